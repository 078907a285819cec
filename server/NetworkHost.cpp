// The component table and the calls through it (see NetworkHost.h).
#include "server/NetworkHost.h"

#include <dirent.h>
#include <poll.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>

#include "database/open/EngineFolders.h"
#include "engine/core/EngineUtilities.h"
#include "engine/process/ProcessRecords.h"
#include "engine/process/Scheduler.h"
#include "engine/process/SchedulerControl.h"
#include "platform/net/NetErrors.h"
#include "platform/net/Sockets.h"
#include "platform/os/Library.h"
#include "platform/toolbox/FileManager.h"
#include "server/SecurityLibrary.h"
#include "server/tcp/TcpComponent.h"
#include "toolbox/files/VFolder.h"
#include "toolbox/strings/VString.h"

namespace {

// Keeps a table of network components and turns network operations into call blocks handed to a
// component's entry point. Loading fills the table from a folder and adds the built-in TCP
// component when no loaded one has its kind. The Net functions then fill a zeroed block, where the
// selector picks the operation, and CallNetworkComponent adds the component's context. A positive
// result means the call is pending, and WaitForNetworkCall idles the components until it settles.
// Table positions start at 1, and 0 means no component. Table, counters and settings share one
// HostState, which ResetNetworkHost puts back to its defaults.
struct ComponentEntry {
    std::string name;
    // Taken from the value word the component answers at registration; no two entries share one.
    int16_t kind = 0;
    int16_t kindWord = 2;
    NetworkComponentEntryPoint entry = nullptr;
    // Answered by the component at registration and put back into the block on later calls, so the
    // component can find its own state.
    uint32_t context = 0;
    // Null for a component that did not come from a library file; otherwise closed after the
    // component's closing call.
    void* library = nullptr;
    bool builtIn = false;
};

// The one shared state of the host. Its default values matter, because a reset assigns a fresh
// HostState.
struct HostState {
    // Set even when the search finds nothing, so a second load does not scan the folder again.
    bool loaded = false;
    std::vector<ComponentEntry> entries;  // index 1.. is entries[index - 1]
    // How many component calls are under way at this moment; a call made from inside another one
    // raises it above 1.
    int32_t nesting = 0;
    std::string folder;
    // Kept apart from the path, so that an empty path can be set on purpose and means no folder is
    // searched.
    bool folderSet = false;
    std::string serverName;                 // the server the client works with
    std::vector<uint32_t> secureAddresses;  // resolved from a name with '^'
    uint64_t bytesIn = 0;
    uint64_t bytesOut = 0;
    // Microseconds between throttled idles; a negative value switches the throttling off.
    int64_t idleInterval = -1;
    uint64_t lastThrottledIdle = 0;
    bool timing = false;
    NetworkCallStatistics statistics;
    // Tick at which the current statistics window began; 0 means no window is open and the next
    // timed call starts from cleared figures.
    uint64_t windowStart = 0;
    // One counter per tick modulo 60. Slots are not cleared when the ticks wrap round, so their
    // sum is the activity since the last clear, not a rate.
    uint32_t activity[60] = {};
};

HostState& Host() {
    static HostState state;
    return state;
}

// With 60 ticks to the second this makes a window of three seconds.
constexpr uint64_t kStatisticsWindowTicks = 180;

// Uses the steady clock, so a change of the system's time cannot disturb a measured duration. The
// value has meaning only as a difference.
uint64_t NowMicroseconds() {
    return uint64_t(
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
}

void CountActivity() { ++Host().activity[SchedulerTicks() % 60]; }

// Adds one finished call to the running window, then closes the window once it is older than
// kStatisticsWindowTicks. Closing copies the running figures to the previous ones and clears them,
// so the call that closes a window still counts in it. Selectors outside 0 to 34 are ignored,
// which keeps the array indexes in range.
void TimeCall(int32_t selector, uint64_t start) {
    HostState& h = Host();
    if (selector < 0 || selector >= 35) return;
    const uint64_t ticks = SchedulerTicks();
    if (h.windowStart == 0) {
        h.statistics = NetworkCallStatistics{};
        // A tick count of 0 is stored as 1, because 0 would mean that no window is open.
        h.windowStart = ticks ? ticks : 1;
    }
    h.statistics.micros[selector] += uint32_t(NowMicroseconds() - start);
    ++h.statistics.counts[selector];
    // The distance is taken in either direction, since an unsigned subtraction would give a huge
    // number if the tick count were behind the start.
    const uint64_t gap = ticks > h.windowStart ? ticks - h.windowStart : h.windowStart - ticks;
    if (gap > kStatisticsWindowTicks) {
        std::memcpy(h.statistics.previousCounts, h.statistics.counts, sizeof h.statistics.counts);
        std::memcpy(h.statistics.previousMicros, h.statistics.micros, sizeof h.statistics.micros);
        std::memset(h.statistics.counts, 0, sizeof h.statistics.counts);
        std::memset(h.statistics.micros, 0, sizeof h.statistics.micros);
        h.windowStart = ticks;
    }
}

// Turns a 1-based position into an entry: 1 gives entries[0], while 0, negative or too large
// positions give null. The pointer must not be kept across a registration or a close, which can
// move or destroy the entries.
ComponentEntry* EntryAt(int16_t index) {
    HostState& h = Host();
    if (index < 1 || size_t(index) > h.entries.size()) return nullptr;
    return &h.entries[size_t(index - 1)];
}

// A registry id for the length of a call, released when the call returns.
class CallId {
public:
    // A null pointer is not registered and gives id 0, which callers use for an absent argument.
    template <typename T>
    explicit CallId(T* p) : fId(p ? mac::RegisterPointer(p) : 0) {}
    ~CallId() {
        if (fId) mac::UnregisterPointer(fId);
    }
    // A copy would release the same id a second time, so copying is ruled out.
    CallId(const CallId&) = delete;
    CallId& operator=(const CallId&) = delete;
    uint32_t get() const { return fId; }

private:
    uint32_t fId;
};

// Unlike a CallId, this id stays registered between calls. It is replaced only when the security
// object is a different one from last time, and it is 0 while there is none.
uint32_t SecurityId() {
    static uint32_t id = 0;
    static Security* registered = nullptr;
    Security* s = GetSecurityObject();
    if (s != registered) {
        if (id) mac::UnregisterPointer(id);
        id = s ? mac::RegisterPointer(s) : 0;
        registered = s;
    }
    return id;
}

// A call carrying bytes: the built-in component takes their address; another
// one an id registered for the call and its wait.
void CallWithBytes(NetworkCallBlock* b, int16_t index, const uint8_t* bytes, bool wait) {
    ComponentEntry* e = EntryAt(index);
    if (e && e->builtIn) {
        const uint64_t start = Host().timing ? NowMicroseconds() : 0;
        // This path does not go through CallNetworkComponent, so it has to set the context, the
        // nesting count and the timing itself.
        b->context = e->context;
        // The bytes travel beside the block here, so the block's own buffer word stays empty.
        b->buffer = 0;
        ++Host().nesting;
        TcpComponentEntryWithBuffer(b, const_cast<uint8_t*>(bytes));
        --Host().nesting;
        if (Host().timing) TimeCall(b->selector, start);
        if (wait && b->result > 0) WaitForNetworkCall(b, index, false);
        return;
    }
    // Declared before the call and the wait, so the id is released only after both have ended.
    CallId bytesId(const_cast<uint8_t*>(bytes));
    b->buffer = bytesId.get();
    CallNetworkComponent(b, index);
    if (wait && b->result > 0) WaitForNetworkCall(b, index, false);
}

// Makes the call and waits only if it is pending. The answer can still be positive when a stop
// request ended the wait; 0 and negative results are final.
int32_t CallAndWait(NetworkCallBlock* b, int16_t index, bool uninterruptible = false, uint32_t maxWaitTicks = 0) {
    CallNetworkComponent(b, index);
    if (b->result > 0) WaitForNetworkCall(b, index, uninterruptible, maxWaitTicks);
    return b->result;
}

// Builds a length byte followed by the text in a 256-byte buffer: "abc" becomes 3, 'a', 'b', 'c'
// and zeros. A text of 300 bytes is cut to 255, the most a length byte can hold. The caller must
// keep the vector alive as long as an id points into it.
std::vector<uint8_t> PascalOf(const std::string& text) {
    std::vector<uint8_t> p(256, 0);
    const size_t n = std::min<size_t>(text.size(), 255);
    p[0] = uint8_t(n);
    std::memcpy(p.data() + 1, text.data(), n);
    return p;
}

}  // namespace

// The engine's "Network" folder, a '/' path; empty when it does not exist.
std::string EngineNetworkFolder() {
    VFolder* folder = GetEngineFolder(kNetworkFolderKind, false);
    if (!folder) return {};
    char path[4096] = {};
    const int32_t n = folder->GetPathCString(path, int32_t(sizeof path), kCharSetUTF8);
    // The folder object belongs to the caller of GetEngineFolder and is released once its path has
    // been copied out.
    delete folder;
    return n > 0 ? std::string(path) : std::string();
}

// Accepts regular files only. A stored file type decides alone, so a ".so" file with another
// stored type is turned down; the suffix counts only where no type is stored, and a file named
// just ".so" does not pass.
bool IsNetworkComponentFile(const std::string& path, const std::string& name) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    OSType type = 0;
    OSType creator = 0;
    bool stored = false;
    if (mac::GetFileTypeAndCreator(path.c_str(), &type, &creator, &stored) != mac::noErr) return false;
    if (stored) return type == kNetworkComponentFileType;
    // A file system that keeps no type: a library's suffix stands for it.
    return name.size() > 3 && name.compare(name.size() - 3, 3, ".so") == 0;
}

void SetNetworkFolderPath(const std::string& folder) {
    Host().folder = folder;
    Host().folderSet = true;
}

bool LoadNetworkComponents() {
    return LoadNetworkComponentsFrom(Host().folderSet ? Host().folder : EngineNetworkFolder());
}

bool LoadNetworkComponentsFrom(const std::string& folder) {
    HostState& h = Host();
    // A repeated load only reports whether the table has entries; CloseNetworkComponents has to
    // run before another folder can be searched.
    if (h.loaded) return !h.entries.empty();
    h.loaded = true;
    if (!folder.empty()) {
        std::vector<std::string> files;
        if (DIR* d = opendir(folder.c_str())) {
            while (dirent* e = readdir(d)) {
                const std::string name = e->d_name;
                if (name == "." || name == "..") continue;
                if (IsNetworkComponentFile((folder.back() == '/' ? folder : folder + "/") + name, name))
                    files.push_back(name);
            }
            closedir(d);
        }
        // readdir gives no fixed order, so sorting keeps the positions in the table the same from
        // run to run.
        std::sort(files.begin(), files.end());
        // The first failure of a library that did open, either no entry point or a refused
        // registration, ends the search. A library that does not open is merely skipped.
        int16_t remembered = 0;
        for (const std::string& name : files) {
            if (remembered != 0) break;
            const std::string path = (folder.back() == '/' ? folder : folder + "/") + name;
            void* library = os::OpenLibrary(path.c_str(), nullptr);
            if (!library) continue;
            auto entry = reinterpret_cast<NetworkComponentEntryPoint>(
                os::FindLibrarySymbol(library, kNetworkComponentEntryName));
            if (!entry) {
                remembered = -1;
                os::CloseLibrary(library);
                continue;
            }
            const int16_t r = RegisterNetworkComponent(entry, 2, library);
            if (r != 0) {
                remembered = r;
                os::CloseLibrary(library);
            }
        }
    }
    // Comes after the folder search so that a loaded component of the TCP kind takes the place of
    // the built-in one.
    if (FindNetworkComponent(kTcpKind) == 0) RegisterNetworkComponent(&TcpComponentEntry, 2, nullptr, true);
    return !h.entries.empty();
}

// Opens a component with selector 0 and adds it to the table. The component answers in the same
// block with its kind, its name and its context. Returns 0, -1 without an entry point, -2 when the
// kind is already taken, or the component's own error; in the failing cases the library stays the
// caller's to close.
int16_t RegisterNetworkComponent(NetworkComponentEntryPoint entry, int16_t kindWord, void* library, bool builtIn) {
    if (!entry) return -1;
    NetworkCallBlock b{};
    b.selector = 0;
    b.value = kHostVersionWord;
    b.marker = kMarkerNewerHost;
    b.security = SecurityId();
    entry(&b);
    if (b.result != 0) return int16_t(b.result);
    if (FindNetworkComponent(int16_t(b.value)) != 0) {
        // The component has already opened itself, so it gets the closing call, with the context
        // it just answered, before it is turned away.
        b.selector = 2;
        entry(&b);
        return -2;
    }
    ComponentEntry e;
    const uint8_t* name = mac::PointerFromId<uint8_t>(b.name);
    // The name is a Pascal string: its first byte is the length, and at most 63 characters are
    // taken.
    if (name) e.name.assign(reinterpret_cast<const char*>(name + 1), std::min<size_t>(name[0], 63));
    if (!builtIn) {
        // A loaded component is marked with the extensions folder's name, so "Abc" becomes " Abc
        // (folder name)" with a leading space.
        e.name = " " + e.name + " (" + EngineFolderName(kExtensionsFolderNameItem, kExtensionsFolderName) + ")";
    }
    e.kind = int16_t(b.value);
    e.kindWord = kindWord;
    e.entry = entry;
    e.context = b.context;
    e.library = library;
    e.builtIn = builtIn;
    Host().entries.push_back(std::move(e));
    return 0;
}

// Hands the block to the component at a 1-based position and returns at once, perhaps with the
// call still pending. The block must then stay alive until its result settles or the call is
// cancelled.
void CallNetworkComponent(NetworkCallBlock* block, int16_t index) {
    ComponentEntry* e = EntryAt(index);
    if (!e) {
        // The other words stay as the caller set them. NetResolveAddress, for one, takes result 0
        // with address 0 as not found.
        block->result = 0;
        return;
    }
    const uint64_t start = Host().timing ? NowMicroseconds() : 0;
    block->context = e->context;
    ++Host().nesting;
    e->entry(block);
    --Host().nesting;
    if (Host().timing) TimeCall(block->selector, start);
}

void CloseNetworkComponents() {
    HostState& h = Host();
    for (ComponentEntry& e : h.entries) {
        NetworkCallBlock b{};
        // The closing call has to come before the library is closed, because the entry point's
        // code lives in that library.
        b.selector = 2;
        b.context = e.context;
        e.entry(&b);
        if (e.library) os::CloseLibrary(e.library);
    }
    h.entries.clear();
    // Lets a later load search the folder again.
    h.loaded = false;
}

// Answers the 1-based position, or 0 when no component has the kind. Registration refuses a second
// component of a kind, so there is at most one match.
int16_t FindNetworkComponent(int16_t kind) {
    const HostState& h = Host();
    for (size_t i = 0; i < h.entries.size(); ++i)
        if (h.entries[i].kind == kind) return int16_t(i + 1);
    return 0;
}

int16_t CountNetworkComponents() { return int16_t(Host().entries.size()); }

int16_t GetComponentKind(int16_t index) {
    const ComponentEntry* e = EntryAt(index);
    return e ? e->kind : 0;
}

bool IsBuiltInComponent(int16_t index) {
    const ComponentEntry* e = EntryAt(index);
    return e && e->builtIn;
}

uint32_t BuiltInComponentContext(int16_t index) {
    const ComponentEntry* e = EntryAt(index);
    return e && e->builtIn ? e->context : 0;
}

std::string GetComponentName(int16_t index) {
    const ComponentEntry* e = EntryAt(index);
    return e ? e->name : std::string();
}

// Puts kActivityProbe in the security word and reads what the component made of it: 1 gives 2
// (activity, which is also counted), another changed value gives 1, and an untouched probe gives
// 0.
int32_t IdleNetworkComponent(int16_t index) {
    NetworkCallBlock b{};
    b.selector = 1;
    b.security = kActivityProbe;
    CallNetworkComponent(&b, index);
    if (b.security == 1) {
        CountActivity();
        return 2;
    }
    return b.security != uint32_t(kActivityProbe) ? 1 : 0;
}

// Skips the idle and answers 0 while the interval has not passed. With an interval of 1000 and the
// last idle at 5000, a call at 5600 is skipped and one at 6000 goes through. A negative interval
// lets each call through.
int32_t IdleNetworkComponentThrottled(int16_t index) {
    HostState& h = Host();
    const uint64_t now = NowMicroseconds();
    if (h.idleInterval >= 0 && now - h.lastThrottledIdle < uint64_t(h.idleInterval)) return 0;
    h.lastThrottledIdle = now;
    return IdleNetworkComponent(index);
}

// Idles all components in table order and answers the first result that differs from 1. Answers of
// 1, 0 and 2 give 0, and the third component is still idled. An empty table gives 1.
int32_t IdleNetworkComponents() {
    int32_t answer = 1;
    for (int16_t i = 1; i <= CountNetworkComponents(); ++i) {
        const int32_t r = IdleNetworkComponent(i);
        if (r != 1 && answer == 1) answer = r;
    }
    return answer;
}

// Returns when the result drops below 1 or, unless uninterruptible, when the current process is
// asked to stop. maxWaitTicks limits a single sleep, not the whole wait.
void WaitForNetworkCall(NetworkCallBlock* block, int16_t index, bool uninterruptible, uint32_t maxWaitTicks) {
    const ComponentEntry* e = EntryAt(index);
    // Only the built-in component offers a descriptor to sleep on; -1 makes the loop yield or
    // sleep briefly instead.
    const int wake = e && e->builtIn ? TcpComponentWakeDescriptor(e->context) : -1;
    if (Host().idleInterval >= 0) IdleNetworkComponentThrottled(1);
    // Bounded only by the result and the stop request; each round either
    // moves the component or sleeps on its descriptor.
    while (block->result >= 1) {
        IdleNetworkComponents();
        // The idle just made may have completed this call, and sleeping now could wait for a
        // wake-up that has already passed.
        if (block->result < 1) break;
        // The engine's own waits need a current process that may yield; otherwise the loop falls
        // back to a plain poll.
        const bool inProcess = GetCurrentProcessNumber() != 0 && !GetNoYieldSwitch();
        if (inProcess) {
            if (!uninterruptible) {
                const taskuser* record = CurrentProcessRecord();
                if (record && record->stopRequested) break;
            }
            // Tells the component that one more caller sleeps on its descriptor; the matching -1
            // must follow on the same path to keep the count balanced.
            if (wake >= 0) TcpComponentWaiting(e->context, 1);
            const int32_t waited = wake < 0 ? -1
                                   : maxWaitTicks > 0 ? WaitForDescriptorFor(wake, false, maxWaitTicks)
                                                      : WaitForDescriptor(wake, false);
            if (wake >= 0) TcpComponentWaiting(e->context, -1);
            // Without a descriptor, or when the sleep returned a nonzero answer, the other
            // processes get their turn before the next round.
            if (waited != 0) YieldAbsolute();
        } else {
            // With a descriptor this sleeps for up to a second or until there is input; without
            // one, poll watches nothing and acts as a one-millisecond pause.
            pollfd p{wake, POLLIN, 0};
            poll(&p, wake >= 0 ? 1 : 0, wake >= 0 ? 1000 : 1);
        }
    }
    // A call given up while pending must not be answered into a block and
    // a buffer its caller no longer holds.
    if (block->result >= 1 && e && e->builtIn) TcpComponentCancel(e->context, block);
}

int32_t NetPublish(const std::string& name, int16_t index) {
    std::string published = name;
    SecurityManager* sm = GetSecurityManager();
    // On the TCP component a server with SSL enabled publishes its name with a leading '^', so
    // "Sales" goes out as "^Sales". Clients read that mark as a request for TLS.
    if (GetComponentKind(index) == kTcpKind && sm && sm->IsServerSslEnabled()) published = "^" + published;
    std::vector<uint8_t> p = PascalOf(published);
    CallId nameId(p.data());
    NetworkCallBlock b{};
    b.selector = 3;
    b.name = nameId.get();
    b.security = SecurityId();
    b.value = int32_t(b.security);
    CallNetworkComponent(&b, index);
    return b.result;
}

// Gives, for example, "error -10002 (connection lost or not made)"; an unlisted number gets no
// meaning in brackets. For the built-in component the last socket error is added, so call this
// before another socket operation replaces that error.
std::string DescribeNetworkError(int32_t result, int16_t index) {
    const char* meaning = nullptr;
    switch (result) {
        case kNetFailed: meaning = "the call failed"; break;
        case kNetLost: meaning = "connection lost or not made"; break;
        case kNetCancelled: meaning = "cancelled"; break;
        case kNetUnresolved: meaning = "address not found"; break;
        case kNetNotIdle: meaning = "link busy"; break;
        case kNetRawSendBusy: meaning = "a send is under way"; break;
        case kNetSizeMismatch: meaning = "a message of another size came"; break;
        case kNetUnknownOption: meaning = "unknown option"; break;
        case kNetResumed: meaning = "connection resumed"; break;
        default: break;
    }
    std::string text = "error " + std::to_string(result);
    if (meaning) text.append(" (").append(meaning).append(")");
    if (IsBuiltInComponent(index)) {
        if (const std::string why = net::SocketErrorText(net::LastSocketError()); !why.empty())
            text.append(": ").append(why);
    }
    return text;
}

int32_t NetUnpublish(int16_t index) {
    NetworkCallBlock b{};
    b.selector = 4;
    CallNetworkComponent(&b, index);
    return b.result;
}

// Asks once for an incoming link and does not wait. The activity probe rides along, so an accept
// that reports activity counts just like an idle. peer may be null; link and connection may not.
int32_t NetAcceptLink(uint32_t* link, uint32_t* connection, int16_t index, uint32_t* peer) {
    NetworkCallBlock b{};
    b.selector = 5;
    b.security = kActivityProbe;
    CallNetworkComponent(&b, index);
    if (b.security == 1) CountActivity();
    *link = b.link;
    *connection = b.aux;
    if (peer) *peer = b.address;
    return b.result;
}

bool NetRefuseCheck(uint32_t link, uint32_t connection, int16_t index) {
    NetworkCallBlock b{};
    b.selector = 5;
    b.link = link;
    b.aux = connection;
    // This value sets the call apart from NetAcceptLink, which uses the same selector with a
    // length of 0.
    b.length = 667;
    CallNetworkComponent(&b, index);
    // Here 1 is the answer yes rather than a pending call, so nothing waits on it.
    return b.result == 1;
}

int32_t NetResolveAddress(const std::string& name, uint32_t* address, int16_t index) {
    *address = 0;
    // The '^' is a mark for the host and not part of the name to look up; "^" alone leaves nothing
    // and counts as unresolved.
    std::string text = !name.empty() && name[0] == '^' ? name.substr(1) : name;
    if (text.empty()) return kNetUnresolved;
    std::vector<uint8_t> p = PascalOf(text);
    CallId textId(p.data());
    NetworkCallBlock b{};
    b.selector = 7;
    b.text = textId.get();
    CallAndWait(&b, index);
    if (b.result == 0 && b.address == 0) return kNetUnresolved;
    *address = b.address;
    // Remembers the address so that NetOpenLink asks for TLS although it sees only the number.
    if (b.result == 0 && name[0] == '^') Host().secureAddresses.push_back(b.address);
    return b.result;
}

int32_t NetFreeAddress(uint32_t address, int16_t index) {
    NetworkCallBlock b{};
    b.selector = 7;
    b.address = address;
    // The option turns the resolving selector into a release. FourChar packs the first letter
    // highest, so "dele" becomes 0x64656C65.
    b.option = FourChar("dele");
    CallNetworkComponent(&b, index);
    std::vector<uint32_t>& secure = Host().secureAddresses;
    // An address resolved several times is listed several times, so all copies go; one left behind
    // would make a later plain use of that address ask for TLS.
    secure.erase(std::remove(secure.begin(), secure.end(), address), secure.end());
    return b.result;
}

void SetNetworkServerName(const std::string& name) { Host().serverName = name; }

int32_t NetOpenLink(uint32_t address, uint32_t* link, uint32_t* connection, int16_t index, bool reconnect) {
    NetworkCallBlock b{};
    b.selector = 8;
    b.address = address;
    if (reconnect) b.length = 666;
    b.security = SecurityId();
    b.value = int32_t(b.security);
    // A name given with '^' (the address's or the server's) asks for TLS;
    // the request lasts for this opening only, so a later plain server is
    // still reached in the clear.
    const HostState& h = Host();
    const bool caret =
        std::find(h.secureAddresses.begin(), h.secureAddresses.end(), address) != h.secureAddresses.end() ||
        (!h.serverName.empty() && h.serverName[0] == '^');
    // Saved before the call and put back only after the wait, because the opening can still be
    // under way until then.
    const int32_t requested = GetClientSslRequested();
    const bool secure = caret && GetComponentKind(index) == kTcpKind;
    if (secure) SetClientSslRequested(1);
    CallAndWait(&b, index);
    if (secure) SetClientSslRequested(requested);
    *link = b.link;
    *connection = b.aux;
    return b.result;
}

int32_t NetCloseLink(uint32_t link, int16_t index) {
    NetworkCallBlock b{};
    b.selector = 9;
    b.link = link;
    // Uninterruptible, so a process that has been asked to stop still waits for its link to close.
    return CallAndWait(&b, index, true);
}

int32_t NetReceive(uint32_t link, uint8_t* buffer, int32_t length, int16_t index, int32_t timeoutSeconds) {
    NetworkCallBlock b{};
    b.selector = 10;
    b.link = link;
    b.length = length;
    // The security word carries the time-out for this selector.
    b.security = uint32_t(timeoutSeconds);
    CallWithBytes(&b, index, buffer, true);
    // Bytes are counted only on success, and then as the full requested length.
    if (b.result == 0) Host().bytesIn += uint64_t(length);
    return b.result;
}

int32_t NetSend(uint32_t link, const uint8_t* buffer, int32_t length, int16_t index) {
    NetworkCallBlock b{};
    b.selector = 11;
    b.link = link;
    b.length = length;
    CallWithBytes(&b, index, buffer, true);
    if (b.result == 0) Host().bytesOut += uint64_t(length);
    return b.result;
}

// Passes the component's first answer back without waiting, and counts the bytes only when that
// answer is 0.
int32_t NetSendMore(uint32_t link, const uint8_t* buffer, int32_t length, int16_t index) {
    NetworkCallBlock b{};
    b.selector = 23;
    b.link = link;
    b.length = length;
    CallWithBytes(&b, index, buffer, false);
    if (b.result == 0) Host().bytesOut += uint64_t(length);
    return b.result;
}

int32_t NetSetOption(int16_t index, uint32_t option, int32_t value, uint32_t link) {
    NetworkCallBlock b{};
    b.selector = 12;
    b.option = option;
    b.value = value;
    b.link = link;
    // Set beforehand so that a component which leaves the result alone is not taken to have
    // accepted the option.
    b.result = -444;
    CallNetworkComponent(&b, index);
    return b.result;
}

int32_t NetGetOption(int16_t index, uint32_t option, int32_t* value, uint32_t link) {
    NetworkCallBlock b{};
    b.selector = 13;
    b.option = option;
    b.link = link;
    b.result = -444;
    CallNetworkComponent(&b, index);
    if (value) *value = b.value;
    return b.result;
}

bool NetHasEncryption(int16_t index, uint32_t link) {
    return NetGetOption(index, FourChar("cryp"), nullptr, link) == 0;
}

// Passes the patterns as an array of ids, each naming a C string and not a Pascal one. The ids end
// when the function returns, so they serve the component during the call only. Answers -1 without
// a TCP component and otherwise 0, whatever the component replied.
int32_t NetSetAccessFilter(const std::vector<std::string>& patterns) {
    const int16_t index = FindNetworkComponent(kTcpKind);
    if (index == 0) return -1;
    // A CallId can be neither copied nor moved, so the growing vector holds pointers to them.
    std::vector<std::unique_ptr<CallId>> ids;
    std::vector<uint32_t> words;
    for (const std::string& p : patterns) {
        ids.push_back(std::make_unique<CallId>(const_cast<char*>(p.c_str())));
        words.push_back(ids.back()->get());
    }
    // Registered only once the array is complete, since adding words could move its storage and
    // leave the id pointing at the old place.
    CallId arrayId(words.data());
    NetworkCallBlock b{};
    b.selector = 12;
    b.option = FourChar("IPTa");
    b.buffer = arrayId.get();
    b.length = int32_t(words.size());
    CallNetworkComponent(&b, index);
    return 0;
}

int32_t NetSetTimeout(int32_t seconds) {
    for (int16_t i = 1; i <= CountNetworkComponents(); ++i) NetSetOption(i, FourChar("time"), seconds);
    return 0;
}

int32_t NetOpenWebListener(int16_t index) {
    NetworkCallBlock b{};
    b.selector = 21;
    b.security = SecurityId();
    CallNetworkComponent(&b, index);
    return b.result;
}

int32_t NetCloseWebListener(int16_t index) {
    NetworkCallBlock b{};
    b.selector = 22;
    CallNetworkComponent(&b, index);
    return b.result;
}

int32_t NetAcceptRaw(uint32_t* connection, int16_t index, uint32_t* peer, uint32_t* local) {
    *connection = 0;
    if (GetComponentKind(index) != kTcpKind) return -1;
    NetworkCallBlock b{};
    b.selector = 14;
    CallNetworkComponent(&b, index);
    *connection = b.link;
    // The component's byte order is turned round for the caller: 0x04030201 becomes 0x01020304.
    // The text word carries the local address here, not an id.
    if (peer) *peer = __builtin_bswap32(b.address);
    if (local) *local = __builtin_bswap32(b.text);
    return b.result;
}

int32_t NetOpenRaw(uint32_t address, uint32_t* connection, int16_t index, bool secure, const std::string& peerName) {
    *connection = 0;
    if (GetComponentKind(index) != kTcpKind) return -1;
    NetworkCallBlock b{};
    b.selector = 33;
    b.address = address;
    // Without the secure-socket library a secure stream cannot be made: it
    // is refused, never opened in the clear.
    if (secure && (b.security = SecurityId()) == 0) return kNetFailed;
    std::vector<uint8_t> peer = PascalOf(peerName);
    // The peer name is passed for a secure stream only; a plain stream or an empty name sends id
    // 0.
    CallId peerId(secure && !peerName.empty() ? peer.data() : nullptr);
    b.text = peerId.get();
    // The connection may complete in another process's poll of the
    // component, which leaves no wake-up for this one: the wait looks again
    // every tenth of a second.
    constexpr uint32_t kOpenRecheckTicks = 6;
    CallAndWait(&b, index, false, kOpenRecheckTicks);
    *connection = b.link;
    return b.result;
}

// length goes in as the room in the buffer and comes back as the component's answer. Raw traffic
// is not added to the byte totals.
int32_t NetReceiveRaw(uint32_t connection, uint8_t* buffer, int32_t* length, int16_t index) {
    CallId bufferId(buffer);
    NetworkCallBlock b{};
    b.selector = 17;
    b.link = connection;
    b.buffer = bufferId.get();
    b.length = *length;
    CallAndWait(&b, index);
    *length = b.length;
    return b.result;
}

int32_t NetSendRaw(uint32_t connection, const uint8_t* buffer, int32_t length, int16_t index) {
    CallId bufferId(const_cast<uint8_t*>(buffer));
    NetworkCallBlock b{};
    b.selector = 18;
    b.link = connection;
    b.buffer = bufferId.get();
    b.length = length;
    return CallAndWait(&b, index);
}

int32_t NetCloseRaw(uint32_t connection, int16_t index) {
    NetworkCallBlock b{};
    b.selector = 16;
    b.link = connection;
    return CallAndWait(&b, index);
}

// Reads the probe as IdleNetworkComponent does, but does not add to the activity counters.
int32_t NetPollRaw(int16_t index) {
    NetworkCallBlock b{};
    b.selector = 15;
    b.security = kActivityProbe;
    CallNetworkComponent(&b, index);
    if (b.security == 1) return 2;
    return b.security != uint32_t(kActivityProbe) ? 1 : 0;
}

int32_t NetSetRawTimeout(uint32_t connection, int32_t seconds) {
    const int16_t index = FindNetworkComponent(kTcpKind);
    if (index == 0) return -1;
    // Zero seconds is replaced by 5; other values go through unchanged.
    return NetSetOption(index, FourChar("altT"), seconds == 0 ? 5 : seconds, connection);
}

// Asks for security on a connection that is already open. It does not wait, so a positive answer
// reaches the caller as it is.
int32_t NetStartSecure(uint32_t connection, int16_t index, const std::string& peerName) {
    if (GetComponentKind(index) != kTcpKind) return -1;
    NetworkCallBlock b{};
    b.selector = 34;
    b.link = connection;
    b.security = SecurityId();
    std::vector<uint8_t> peer = PascalOf(peerName);
    CallId peerId(peerName.empty() ? nullptr : peer.data());
    b.text = peerId.get();
    CallNetworkComponent(&b, index);
    return b.result;
}

int32_t NetBrowseOpen(int16_t index, uint32_t* handle) {
    NetworkCallBlock b{};
    b.selector = 27;
    CallNetworkComponent(&b, index);
    *handle = b.address;
    return b.result;
}

int32_t NetBrowseClose(int16_t index, uint32_t handle) {
    NetworkCallBlock b{};
    b.selector = 28;
    b.address = handle;
    CallNetworkComponent(&b, index);
    return b.result;
}

int32_t NetBrowseSend(int16_t index, uint32_t handle) {
    NetworkCallBlock b{};
    b.selector = 29;
    b.address = handle;
    CallNetworkComponent(&b, index);
    return b.result;
}

// The answers are not copied: the caller gets a pointer to the bytes whose id the component
// returned, along with their count.
int32_t NetBrowseReceive(int16_t index, uint32_t handle, const uint8_t** answers, int32_t* count) {
    NetworkCallBlock b{};
    b.selector = 30;
    b.address = handle;
    CallNetworkComponent(&b, index);
    *answers = mac::PointerFromId<uint8_t>(b.buffer);
    *count = b.length;
    return b.result;
}

int32_t NetGetLocalAddresses(uint32_t* addresses, int32_t maximum) {
    const int16_t index = FindNetworkComponent(kTcpKind);
    if (index == 0) return 0;
    CallId arrayId(addresses);
    NetworkCallBlock b{};
    b.selector = 25;
    b.buffer = arrayId.get();
    b.length = maximum;
    CallNetworkComponent(&b, index);
    // The number of addresses comes back in the marker word; length only told the component how
    // many fit.
    return int32_t(b.marker);
}

void NetRefuseConnections(int16_t index, bool refuse) {
    NetworkCallBlock b{};
    b.selector = 32;
    b.value = refuse ? 1 : 0;
    CallNetworkComponent(&b, index);
}

int32_t NetIsSecure(uint32_t connection, int16_t index, int32_t* flag) {
    NetworkCallBlock b{};
    b.selector = 24;
    b.link = connection;
    CallNetworkComponent(&b, index);
    *flag = b.result == 0 ? b.value : 0;
    return b.result;
}

int32_t NetConnectDialog(int16_t index) {
    NetworkCallBlock b{};
    b.selector = 6;
    // The number of components besides the one being asked.
    b.value = CountNetworkComponents() - 1;
    CallNetworkComponent(&b, index);
    return b.result;
}

// With 0 the throttled idle always runs; a negative value also drops the extra idle at the start
// of WaitForNetworkCall.
void SetNetworkIdleInterval(int32_t microseconds) { Host().idleInterval = microseconds; }
int32_t GetNetworkIdleInterval() { return int32_t(Host().idleInterval); }

void SetNetworkTimingSwitch(bool on) {
    Host().timing = on;
    // Closing the window leaves the last figures readable until timing is switched on again, when
    // the first timed call clears them.
    if (!on) Host().windowStart = 0;
}

const NetworkCallStatistics& GetNetworkCallStatistics() { return Host().statistics; }

int32_t GetNetworkStatistics(uint8_t out[64]) {
    std::memset(out, 0, 64);
    return 0;
}

uint32_t NetworkActivityCount() {
    uint32_t total = 0;
    for (uint32_t a : Host().activity) total += a;
    return total;
}

void ClearNetworkActivity() { std::memset(Host().activity, 0, sizeof Host().activity); }

uint64_t NetworkBytesIn() { return Host().bytesIn; }
uint64_t NetworkBytesOut() { return Host().bytesOut; }

// The order matters: the components are closed while the table, the SSL library and the TCP
// component's state still exist, and those are cleared afterwards. The folder path, server name,
// byte totals and idle interval go back to their defaults too.
void ResetNetworkHost() {
    CloseNetworkComponents();
    UnloadSslLibrary();
    ResetSecuritySettings();
    Host() = HostState{};
    ResetTcpComponent();
}
