// The debug log (see DebugLog.h). The file is made private to its owner
// and never opened through a link: it lies in the database's folder, which
// others may write.
#include "server/DebugLog.h"

#include <fcntl.h>
#include <linux/membarrier.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <locale.h>
#include <time.h>
#include <unistd.h>
#if defined(__x86_64__)
#include <x86intrin.h>
#endif

#include <array>
#include <cassert>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <thread>

#include "database/opening/OpenDatabase.h"
#include "database/packages/PackageTable.h"
#include "database/structure/DatabaseParameters.h"
#include "database/structure/StructureState.h"
#include "design/debugger/MethodFrames.h"
#include "engine/process/ProcessRecords.h"
#include "engine/process/Scheduler.h"
#include "forms/plugins/PackageCalls.h"
#include "language/compiled/CompiledProcesses.h"
#include "language/dispatch/CommandDispatcher.h"
#include "language/enginecalls/EngineCallExecutor.h"
#include "language/interpreter/Interpreter.h"
#include "language/values/CommandLookups.h"
#include "platform/toolbox/Resources.h"
#include "server/DatabaseServices.h"
#include "server/PluginServices.h"
#include "server/StructureNames.h"
#include "web/IndexedStrings.h"
#include "web/WebLanguage.h"

namespace shell {

namespace {

// Level 2 adds the plug-ins' event routines, package messages and engine calls.
constexpr uint32_t kPluginDetailLevel = 2;
constexpr int32_t kMaxFolderPath = 3745;
// A URL is a peer's text: a line holds no more of it than this.
constexpr size_t kMaxWebEntryBytes = 4096;

struct DebugLogState {
    std::unique_ptr<VDebugLogger> logger;
    uint32_t level = 0;
    uint32_t startTick = 0;
    bool lineOpen = false;
    bool openedOnce = false;
    bool installed = false;
    structure::DatabaseParameterHooks previousParameters;
};

// Made before anything runs, so that the traces, which ask for it several
// times a line, need not ask whether it is made; destroyed after what was
// made later at the program's end.
constinit DebugLogState gLogState;

[[gnu::always_inline]] inline DebugLogState& Log() { return gLogState; }

// ---- who writes the buffer
// The engine's thread makes lines; the watcher thread and a fatal signal's
// handler write what waits: flags and not a mutex, because the handler may
// only try. The engine's thread makes a line or two for each command, so
// its side takes no locked step: it marks the buffer busy with a plain
// store and then looks whether another side wants it. The other side marks
// that it wants it, has the kernel make every running thread of the
// program pass a full barrier (membarrier), and takes the buffer only when
// it is not busy: one of the two sees the other's mark. Where the kernel
// cannot make that barrier, both sides take one locked flag instead.
class BufferGuard {
public:
    // At the file's opening, before the watcher and the handler are there.
    void Start() {
        fBarriers = ::syscall(SYS_membarrier, MEMBARRIER_CMD_REGISTER_PRIVATE_EXPEDITED, 0, 0) == 0;
        fEngine = std::this_thread::get_id();
    }

    // The engine's thread: its side excludes the others, not a second thread of its own.
    void Hold() {
        assert(!fBarriers || std::this_thread::get_id() == fEngine);
        if (!fBarriers) {
            while (fLocked.test_and_set(std::memory_order_acquire)) std::this_thread::yield();
            return;
        }
        for (;;) {
            fBusy.store(true, std::memory_order_relaxed);
            // The other side's barrier orders the store before the load.
            std::atomic_signal_fence(std::memory_order_seq_cst);
            if (!fWanted.load(std::memory_order_acquire)) return;
            fBusy.store(false, std::memory_order_release);
            while (fWanted.load(std::memory_order_acquire)) std::this_thread::yield();
        }
    }
    void Release() {
        if (!fBarriers)
            fLocked.clear(std::memory_order_release);
        else
            fBusy.store(false, std::memory_order_release);
    }

    // The watcher and the handler: false when the buffer is in use.
    bool TryHoldAside() {
        if (fAside.test_and_set(std::memory_order_acquire)) return false;
        if (!fBarriers) {
            if (!fLocked.test_and_set(std::memory_order_acquire)) return true;
            fAside.clear(std::memory_order_release);
            return false;
        }
        fWanted.store(true, std::memory_order_relaxed);
        if (::syscall(SYS_membarrier, MEMBARRIER_CMD_PRIVATE_EXPEDITED, 0, 0) == 0 &&
            !fBusy.load(std::memory_order_acquire))
            return true;
        ReleaseAside();
        return false;
    }
    void ReleaseAside() {
        if (!fBarriers)
            fLocked.clear(std::memory_order_release);
        else
            fWanted.store(false, std::memory_order_release);
        fAside.clear(std::memory_order_release);
    }

private:
    bool fBarriers = false;
    std::thread::id fEngine;
    std::atomic<bool> fBusy{false};
    std::atomic<bool> fWanted{false};
    std::atomic_flag fLocked = ATOMIC_FLAG_INIT;
    // Between the watcher and the handler.
    std::atomic_flag fAside = ATOMIC_FLAG_INIT;
};

BufferGuard gBuffer;

// The calling thread's own table of descriptors, holding `fd` alone. While
// no other thread shares the engine's thread's table, the kernel finds a
// line's descriptor without counting a reference to it, a tenth of the
// write's own work; and a descriptor the program closes is not kept open
// here. Left shared when the kernel cannot part it.
void KeepOnlyDescriptor(int fd) {
    if (fd < 0 || ::close_range(unsigned(fd) + 1, ~0u, CLOSE_RANGE_UNSHARE) != 0) return;
    if (fd > 0) ::close_range(0, unsigned(fd) - 1, 0);
}

// Writes the ends that wait when no line has come for kEndsWait: a hang
// after a command keeps no "." from the file for longer than that.
class EndsWatcher {
public:
    void Start(VDebugLogger* logger) {
        Stop();
        fStop = false;
        fThread = std::thread([this, logger] { Watch(logger); });
    }
    void Stop() {
        if (!fThread.joinable()) return;
        {
            const std::lock_guard<std::mutex> lock(fMutex);
            fStop = true;
        }
        fWake.notify_one();
        fThread.join();
    }

private:
    void Watch(VDebugLogger* logger) {
        KeepOnlyDescriptor(logger->Descriptor());
        std::unique_lock<std::mutex> lock(fMutex);
        while (!fWake.wait_for(lock, kEndsWait, [this] { return fStop; })) {
            if (!gBuffer.TryHoldAside()) continue;
            logger->FlushWaitingEnds();
            gBuffer.ReleaseAside();
        }
    }

    std::thread fThread;
    std::mutex fMutex;
    std::condition_variable fWake;
    bool fStop = false;
};

// Never destroyed: the logger, destroyed at the program's end, stops it.
EndsWatcher& Watcher() {
    static EndsWatcher* const watcher = new EndsWatcher;
    return *watcher;
}

// ---- a crash's last write
constexpr std::array<int, 5> kFatalSignals{SIGSEGV, SIGBUS, SIGABRT, SIGFPE, SIGILL};
std::atomic<VDebugLogger*> gCrashLogger{nullptr};
struct sigaction gPreviousActions[kFatalSignals.size()];

size_t FatalSignalIndex(int signal) {
    for (size_t i = 0; i < kFatalSignals.size(); ++i)
        if (kFatalSignals[i] == signal) return i;
    return 0;
}

// Writes what waits, then lets the signal do what it did before the log
// was opened: the handler that was there, or the default action.
void OnFatalSignal(int signal, siginfo_t* info, void* context) {
    if (VDebugLogger* logger = gCrashLogger.load(std::memory_order_acquire); logger && gBuffer.TryHoldAside()) {
        logger->WriteMadeBytesNow();
        gBuffer.ReleaseAside();
    }
    const struct sigaction& previous = gPreviousActions[FatalSignalIndex(signal)];
    if ((previous.sa_flags & SA_SIGINFO) != 0 && previous.sa_sigaction != nullptr) {
        previous.sa_sigaction(signal, info, context);
        return;
    }
    if ((previous.sa_flags & SA_SIGINFO) == 0 && previous.sa_handler != SIG_DFL && previous.sa_handler != SIG_IGN) {
        previous.sa_handler(signal);
        return;
    }
    ::sigaction(signal, &previous, nullptr);
    ::raise(signal);
}

void CatchFatalSignals(VDebugLogger* logger) {
    gCrashLogger.store(logger, std::memory_order_release);
    struct sigaction action {};
    action.sa_sigaction = OnFatalSignal;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    for (size_t i = 0; i < kFatalSignals.size(); ++i) ::sigaction(kFatalSignals[i], &action, &gPreviousActions[i]);
}

// Puts back what was there, unless someone has installed a handler since.
void ReleaseFatalSignals() {
    if (gCrashLogger.exchange(nullptr) == nullptr) return;
    for (size_t i = 0; i < kFatalSignals.size(); ++i) {
        struct sigaction current {};
        if (::sigaction(kFatalSignals[i], nullptr, &current) != 0) continue;
        if ((current.sa_flags & SA_SIGINFO) != 0 && current.sa_sigaction == OnFatalSignal)
            ::sigaction(kFatalSignals[i], &gPreviousActions[i], nullptr);
    }
}

uint32_t MillisecondTick() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return uint32_t(uint64_t(now.tv_sec) * 1000u + uint64_t(now.tv_nsec) / 1000000u);
}

// ---- a line's clock
// Most lines come within the millisecond of the line before: the
// processor's time-stamp counter, read in a few cycles, tells that the
// millisecond the clock gave last cannot have ended yet, and the clock is
// read again only when it may have. The counter's rate is measured against
// the clock and taken a hundredth higher, so that the time passed is never
// under-counted. Only where the kernel keeps its own clock on that counter.
constexpr uint64_t kNanosecondsPerTick = 1000000;
// The counter's rate is measured over this long at least.
constexpr uint64_t kMeasuredNanoseconds = 5 * kNanosecondsPerTick;
constexpr double kRateMargin = 1.01;

bool KernelClockOnCounter() {
#if defined(__x86_64__)
    char source[32] = {};
    const int fd = ::open("/sys/devices/system/clocksource/clocksource0/current_clocksource", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const ssize_t n = ::read(fd, source, sizeof source - 1);
    ::close(fd);
    return n >= 3 && std::string_view(source, size_t(n)).substr(0, 3) == "tsc" &&
           (n == 3 || source[3] == '\n');
#else
    return false;
#endif
}

[[gnu::always_inline]] inline uint64_t CounterNow() {
#if defined(__x86_64__)
    return __rdtsc();
#else
    return 0;
#endif
}

// pwrite(2) by its own instruction where the kernel's calling convention is
// known, without the C library's wrapper around any system call (a tenth of
// the user side's steps of a write): a failure as minus its error number.
ssize_t WriteAt(int fd, const char* data, size_t size, int64_t offset) noexcept {
#if defined(__x86_64__)
    long answer = SYS_pwrite64;
    register long place asm("r10") = long(offset);
    asm volatile("syscall"
                 : "+a"(answer)
                 : "D"(long(fd)), "S"(data), "d"(size), "r"(place)
                 : "rcx", "r11", "memory");
    return ssize_t(answer);
#else
    const ssize_t n = ::syscall(SYS_pwrite64, fd, data, size, offset);
    return n < 0 ? -errno : n;
#endif
}

// The second run flag: the process has entered a plug-in's form dialog.
bool InPluginDialog() {
    const taskuser* record = CurrentProcessRecord();
    return record != nullptr && record->savedRunFlags[1] != 0;
}

std::string StructureFolder() {
    const std::string path = OpenStructurePath();
    if (path.empty()) return {};
    std::string folder = std::filesystem::path(path).parent_path().string();
    if (folder.size() > size_t(kMaxFolderPath)) return {};
    if (folder.empty() || folder.back() != '/') folder += '/';
    return folder;
}

std::string PascalText(const uint8_t* pascal) { return std::string(reinterpret_cast<const char*>(pascal + 1), pascal[0]); }

VDebugLogger* Writer() {
    VDebugLogger* logger = Log().logger.get();
    return logger != nullptr && logger->IsOpen() ? logger : nullptr;
}

// The open logger, its buffer held for the caller's lines; empty when the
// file is not open.
// Lines are made on the engine's thread alone; a trace reached while
// another is making its line (nothing does so today) holds on to it rather
// than waiting for itself.
int32_t gHoldDepth = 0;

class HeldWriter {
public:
    HeldWriter() : HeldWriter(Writer()) {}
    explicit HeldWriter(VDebugLogger* logger) : fLogger(logger) {
        if (fLogger && gHoldDepth++ == 0) gBuffer.Hold();
    }
    ~HeldWriter() {
        if (fLogger && --gHoldDepth == 0) gBuffer.Release();
    }
    HeldWriter(const HeldWriter&) = delete;
    HeldWriter& operator=(const HeldWriter&) = delete;
    VDebugLogger* operator->() const { return fLogger; }
    explicit operator bool() const { return fLogger != nullptr; }

private:
    VDebugLogger* fLogger;
};

// The logger when the trace calls write now (DebugLogEnsureOpen, then the
// open file): while the file is open, as it is for all but a run's first
// line, without the opening's steps.
[[gnu::noinline, gnu::cold]] VDebugLogger* OpenedLogger() { return DebugLogEnsureOpen() ? Writer() : nullptr; }

[[gnu::always_inline]] inline VDebugLogger* ReadyLogger() {
    const DebugLogState& s = Log();
    if (VDebugLogger* logger = s.logger.get(); logger != nullptr && logger->IsOpen() && s.level != 0) [[likely]]
        return InPluginDialog() || !opening::IsDatabaseOpen() ? nullptr : logger;
    return OpenedLogger();
}

// The project method's name, empty when no method has that number.
std::string MethodName(int16_t method) {
    const lang::MethodSource& source = lang::GetMethodSource();
    const Handle list = source.methodList ? source.methodList() : Handle(0);
    const int16_t count = source.methodCount ? source.methodCount() : int16_t(0);
    if (list == 0 || method < 1 || method > count) return {};
    const int32_t offset = (int32_t(method) - 1) * lang::kMethodEntrySize;
    if (offset + lang::kMethodEntrySize > mac::GetHandleSize(list)) return {};
    const uint8_t* entry = mac::HandleData(list) + offset + lang::kMethodOffName;
    uint8_t name[32];
    name[0] = std::min<uint8_t>(entry[0], 31);
    std::memcpy(name + 1, entry + 1, name[0]);
    return PascalText(name);
}

const char* PackageMessageName(int32_t selector) {
    switch (selector) {
        case -1: return "PackMsgClientInit";
        case -2: return "PackMsgClientDeInit";
        case -3: return "PackMsgProcessInit";
        case -4: return "PackMsgProcessDeInit";
        case -200: return "PackMsgServerInit";
        case -201: return "PackMsgServerNewClient";
        case -202: return "PackMsgServerKillClient";
        case -205: return "PackMsgServerReadData";
        case -206: return "PackMsgServerWriteData";
        case -207: return "PackMsgServerDisposeData";
        case -220: return "PackMsgServerDeInit";
        default: return "Unknown";
    }
}

// The command's name in the package's list: the text before its "(".
std::string PackageCommandName(const packages::PackageEntry& entry, int32_t selector) {
    uint8_t text[256] = {};
    const int16_t saved = mac::CurResFile();
    if (entry.resourceFile != mac::kNoResFile) mac::UseResFile(entry.resourceFile);
    web::GetIndexedResourceString(web::kStringListType, int16_t(entry.commandListId), int16_t(selector), text);
    mac::UseResFile(saved);
    std::string name = PascalText(text);
    if (const size_t paren = name.find('('); paren != std::string::npos && paren > 0) name.resize(paren);
    return name;
}

bool ParameterGet(int16_t table, int16_t selector, int32_t* value) {
    if (selector == kDebugLogParameter) {
        *value = DebugLogIsOn() ? 1 : 0;
        return true;
    }
    const auto& previous = Log().previousParameters;
    return previous.get && previous.get(table, selector, value);
}

bool ParameterSet(int16_t table, int16_t selector, int32_t value) {
    if (selector == kDebugLogParameter) {
        if (value != 0) DebugLogSetLevel(uint32_t(value));
        else DebugLogStop();
        return true;
    }
    const auto& previous = Log().previousParameters;
    return previous.set && previous.set(table, selector, value);
}

// The trace calls are in place only while the log is on: with the log off
// the interpreter's calls, the commands, the engine calls and the package
// calls need not stop to ask.
void SetTraceHooks(bool on);
// A web entry: its text and the URL's bytes, on a plain line of its own.
void WebEntry(const char* text, const std::string& url) {
    if (!DebugLogEnsureOpen()) return;
    HeldWriter w;
    if (!w) return;
    w->BeginLine(true);
    w->Write(std::string(text) + url.substr(0, kMaxWebEntryBytes));
    w->CloseLine();
}

void WebEntryEnd(const char* endName) {
    if (!DebugLogEnsureOpen()) return;
    if (HeldWriter w; w) w->EndEntry(endName);
}

void TraceWebBegin(web::WebTrace what, const std::string& url) {
    switch (what) {
        case web::WebTrace::kUrl: TraceWebUrlBegin(url); break;
        case web::WebTrace::kConnectionMethod: TraceWebConnectionBegin(url); break;
        case web::WebTrace::kAuthenticationMethod: TraceWebAuthenticationBegin(url); break;
    }
}

void TraceWebEnd(web::WebTrace what) {
    switch (what) {
        case web::WebTrace::kUrl: TraceWebUrlEnd(); break;
        case web::WebTrace::kConnectionMethod: TraceWebConnectionEnd(); break;
        case web::WebTrace::kAuthenticationMethod: TraceWebAuthenticationEnd(); break;
    }
}

}  // namespace

// ---- the logger ---------------------------------------------------------------

VDebugLogger::~VDebugLogger() { Close(); }

void VDebugLogger::Open(const std::string& folder, bool again, uint32_t startTick) {
    fPath = folder + kDebugLogName;
    const int flags = O_CREAT | O_NOFOLLOW | O_CLOEXEC | (again ? (O_RDWR | O_APPEND) : (O_WRONLY | O_TRUNC));
    const int fd = ::open(fPath.c_str(), flags, 0600);
    if (fd < 0) return;
    // A file an earlier run or someone else left is made private too.
    (void)::fchmod(fd, 0600);
    fFd = fd;
    // Appended to in either case: an emptied file from its start.
    const off_t end = again ? ::lseek(fd, 0, SEEK_END) : 0;
    fOffset = end < 0 ? 0 : end;
    fUsed = 0;
    fEndsWaiting = false;
    fHeadMade = false;
    fCounterUsable = KernelClockOnCounter();
    fFirstCounter = 0;
    fTickEndCounter = 0;
    fMostNanosecondsPerCount = 0;
    if (again) Write("\r\n");
    // The date in the C locale, whatever the program's.
    char date[128] = {};
    const time_t now = time(nullptr);
    tm local{};
    localtime_r(&now, &local);
    if (locale_t c = newlocale(LC_ALL_MASK, "C", locale_t(0))) {
        strftime_l(date, sizeof date, "%A, %B %d, %Y %I:%M:%S %p", &local, c);
        freelocale(c);
    }
    Write(std::string("-- Startup on ") + date + " (" + std::to_string(int32_t(startTick)) + ") --");
    Flush();
    gBuffer.Start();
    CatchFatalSignals(this);
    Watcher().Start(this);
}

void VDebugLogger::Close() {
    if (fFd < 0) return;
    // Nothing else writes once the watcher and the handler are gone.
    Watcher().Stop();
    ReleaseFatalSignals();
    Flush();
    ::close(fFd);
    fFd = -1;
}

[[gnu::always_inline]] inline void VDebugLogger::WriteAll(const char* data, size_t size) noexcept {
    // Write errors are ignored: the log never stops what it records.
    while (size > 0 && fFd >= 0) {
        // The system call itself, not the library's write: no thread of the
        // program is ever cancelled, and the cancellation point's atomic
        // steps cost nearly a tenth of a line's write. A write at a place
        // takes no lock of the file's position, which a write must while
        // the watcher thread shares the descriptors (with O_APPEND, Linux
        // writes at the end whatever the place).
        const ssize_t n = WriteAt(fFd, data, size, fOffset);
        if (n == -EINTR) continue;
        if (n <= 0) return;
        fOffset += n;
        data += n;
        size -= size_t(n);
    }
}

void VDebugLogger::Write(std::string_view text) {
    if (fFd < 0) return;
    if (fUsed + text.size() > kBufferBytes) {
        Flush();
        if (text.size() > kBufferBytes) {
            WriteAll(text.data(), text.size());
            return;
        }
    }
    std::memcpy(fBuffer + fUsed, text.data(), text.size());
    fUsed += text.size();
}

[[gnu::always_inline]] inline void VDebugLogger::Flush() {
    WriteAll(fBuffer, fUsed);
    fUsed = 0;
    fEndsWaiting = false;
}

void VDebugLogger::FlushWaitingEnds() {
    if (fEndsWaiting) Flush();
}

void VDebugLogger::WriteMadeBytesNow() noexcept {
    WriteAll(fBuffer, fUsed);
    fUsed = 0;
    fEndsWaiting = false;
}

[[gnu::always_inline]] inline char* VDebugLogger::Room(size_t bytes) {
    assert(bytes <= kBufferBytes);
    if (fUsed + bytes > kBufferBytes) [[unlikely]]
        FlushForRoom();
    return fBuffer + fUsed;
}

[[gnu::noinline]] void VDebugLogger::FlushForRoom() { Flush(); }

size_t VDebugLogger::MakeHeadText(char* text, const HeadKey& key) {
    // Three numbers of at most 11 characters and their marks.
    constexpr int kNumberChars = 11;
    static_assert(3 * kNumberChars + 9 <= kHeadTextBytes);
    char* at = text;
    at = std::to_chars(at, at + kNumberChars, key.elapsed).ptr;
    *at++ = ' ';
    *at++ = '[';
    at = std::to_chars(at, at + kNumberChars, key.process).ptr;
    *at++ = ']';
    *at++ = ' ';
    if (!key.plain) {
        *at++ = '\t';
        if (key.depth >= 0) {
            *at++ = '(';
            at = std::to_chars(at, at + kNumberChars, key.depth).ptr;
            *at++ = ')';
            *at++ = ' ';
        }
    }
    return size_t(at - text);
}

[[gnu::always_inline]] inline VDebugLogger::HeadKey VDebugLogger::CurrentHeadKey(bool plain) {
    HeadKey key;
    key.elapsed = int32_t(LineTick() - Log().startTick);
    key.process = GetCurrentProcessNumber();
    key.plain = plain;
    if (!plain) {
        const taskuser* record = CurrentProcessRecord();
        if (record != nullptr && record->callChain != 0 && !compiled::CompiledCodeRunning())
            key.depth = debugger::CallChainDepth(record->callChain);
    }
    return key;
}

[[gnu::always_inline]] inline void VDebugLogger::KeepHeadText(const HeadKey& key) {
    if (fHeadMade && key == fHeadKey) [[likely]]
        return;
    MakeHeadTextAgain(key);
}

[[gnu::noinline]] void VDebugLogger::MakeHeadTextAgain(const HeadKey& key) {
    fHeadSize = MakeHeadText(fHeadText, key);
    fHeadKey = key;
    fHeadMade = true;
    fLineStale = true;
}

char* VDebugLogger::MakeHead(char* at, bool plain) {
    DebugLogState& s = Log();
    if (s.lineOpen) {
        *at++ = '\r';
        *at++ = '\n';
    }
    s.lineOpen = true;
    KeepHeadText(CurrentHeadKey(plain));
    // The whole text's room is there (Room took kHeadBytes): one copy of
    // a fixed size.
    std::memcpy(at, fHeadText, kHeadTextBytes);
    return at + fHeadSize;
}

[[gnu::always_inline]] inline uint32_t VDebugLogger::LineTick() {
    // Read without a fence: a count from a few cycles early is a time of
    // this line too.
    if (fTickEndCounter != 0) {
        const uint64_t now = CounterNow();
        if (now >= fReadCounter && now < fTickEndCounter) return fReadTick;
    }
    return ReadLineClock();
}

uint32_t VDebugLogger::ReadLineClock() {
    // The count before the reading: what passes after it is over-counted.
    const uint64_t counter = fCounterUsable ? CounterNow() : 0;
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    const uint64_t nanoseconds = uint64_t(now.tv_sec) * 1000000000u + uint64_t(now.tv_nsec);
    fReadTick = uint32_t(nanoseconds / kNanosecondsPerTick);
    fReadCounter = counter;
    fTickEndCounter = 0;
    if (!fCounterUsable) return fReadTick;
    if (fMostNanosecondsPerCount == 0) {
        if (fFirstCounter == 0) {
            fFirstCounter = counter;
            fFirstNanoseconds = nanoseconds;
        } else if (nanoseconds - fFirstNanoseconds >= kMeasuredNanoseconds && counter > fFirstCounter) {
            fMostNanosecondsPerCount =
                double(nanoseconds - fFirstNanoseconds) / double(counter - fFirstCounter) * kRateMargin;
        }
    }
    if (fMostNanosecondsPerCount > 0) {
        // The counts that surely pass within what is left of the millisecond.
        const double left = double(kNanosecondsPerTick - nanoseconds % kNanosecondsPerTick) / fMostNanosecondsPerCount;
        fTickEndCounter = counter + uint64_t(left);
        if (fTickEndCounter <= counter) fTickEndCounter = 0;
    }
    return fReadTick;
}

void VDebugLogger::BeginLine(bool plain) {
    // No flush of its own: nothing but this line's making runs before the
    // caller's flush, so both go in one write.
    fUsed = size_t(MakeHead(Room(kHeadBytes), plain) - fBuffer);
}

[[gnu::always_inline]] inline bool VDebugLogger::NameCommand(int16_t command) {
    if (command == fNamedCommand && lang::CommandNameIndexGeneration() == fNamesGeneration) [[likely]]
        return true;
    return NameNewCommand(command);
}

[[gnu::noinline]] bool VDebugLogger::NameNewCommand(int16_t command) {
    // Nothing between the name's look-up and its copy moves a block.
    const std::string_view name = lang::IndexedCommandName(command);
    if (name.empty()) return false;
    assert(name.size() <= 255);
    std::memcpy(fCommandText, kCommandMark.data(), kCommandMark.size());
    std::memcpy(fCommandText + kCommandMark.size(), name.data(), name.size());
    fCommandTextSize = kCommandMark.size() + name.size();
    fNamedCommand = command;
    fLineStale = true;
    // Asked after the look-up, which builds the index when there is none.
    fNamesGeneration = lang::CommandNameIndexGeneration();
    return true;
}

[[gnu::always_inline]] inline void VDebugLogger::CommandLine(int16_t command) {
    static_assert(kHeadBytes + kCommandTextBytes <= kBufferBytes && kShortLineBytes <= sizeof fLineText);
    if (!NameCommand(command)) [[unlikely]]
        return UnindexedCommandLine(command);
    KeepHeadText(CurrentHeadKey(false));
    if (fLineStale) [[unlikely]]
        JoinLineText();
    char* at = Room(2 + std::max(fLineSize, kShortLineBytes));
    DebugLogState& s = Log();
    if (s.lineOpen) {
        *at++ = '\r';
        *at++ = '\n';
    }
    s.lineOpen = true;
    if (fLineSize <= kShortLineBytes)
        std::memcpy(at, fLineText, kShortLineBytes);
    else
        std::memcpy(at, fLineText, fLineSize);
    fUsed = size_t(at + fLineSize - fBuffer);
    Flush();
}

[[gnu::noinline]] void VDebugLogger::JoinLineText() {
    std::memcpy(fLineText, fHeadText, fHeadSize);
    std::memcpy(fLineText + fHeadSize, fCommandText, fCommandTextSize);
    fLineSize = fHeadSize + fCommandTextSize;
    fLineStale = false;
}

[[gnu::noinline]] void VDebugLogger::UnindexedCommandLine(int16_t command) {
    uint8_t name[256];
    lang::GetCommandName(command, name);
    std::array<char, kCommandTextBytes> own;
    std::memcpy(own.data(), kCommandMark.data(), kCommandMark.size());
    std::memcpy(own.data() + kCommandMark.size(), name + 1, name[0]);
    const size_t size = kCommandMark.size() + name[0];
    char* at = MakeHead(Room(kHeadBytes + size), false);
    std::memcpy(at, own.data(), size);
    fUsed = size_t(at + size - fBuffer);
    Flush();
}

[[gnu::always_inline]] inline void VDebugLogger::EndOpenLine() {
    if (DebugLogState& s = Log(); s.lineOpen) {
        char* at = Room(3);
        at[0] = '.';
        at[1] = '\r';
        at[2] = '\n';
        fUsed += 3;
        s.lineOpen = false;
        fEndsWaiting = true;
    }
}

void VDebugLogger::CloseLine(bool endOfEntry) {
    Write("\r\n");
    Log().lineOpen = false;
    if (!endOfEntry) {
        Flush();
        return;
    }
    // Written with the next line, by the watcher, or at the stop.
    fEndsWaiting = fUsed > 0;
}

void VDebugLogger::EndEntry(const char* endName) {
    if (Log().lineOpen) {
        EndOpenLine();
        return;
    }
    if (endName == nullptr) return;
    BeginLine(true);
    Write("end_");
    Write(endName);
    CloseLine(true);
}

// ---- control ------------------------------------------------------------------

void DebugLogSetLevel(uint32_t level) {
    DebugLogState& s = Log();
    s.level = level;
    s.startTick = MillisecondTick();
    SetTraceHooks(true);
    const bool wasOpen = Writer() != nullptr;
    const bool writes = DebugLogEnsureOpen();
    // Elapsed times count from the level line, not from before the file's
    // opening.
    if (!wasOpen) s.startTick = MillisecondTick();
    if (HeldWriter w; w) {
        if (writes) {
            // The open line's end goes out with the level line.
            w->Write("\r\n");
            s.lineOpen = false;
            w->BeginLine(true);
            w->Write("Log level: " + std::to_string(int32_t(level)));
            w->CloseLine();
        } else {
            w->CloseLine();
        }
    }
}

void DebugLogStop() {
    DebugLogState& s = Log();
    // A line left open (the command that stops the log) is ended, so that
    // the next start begins after an empty line.
    if (s.level != 0 && s.logger && s.logger->IsOpen()) {
        if (HeldWriter w; w && s.lineOpen) w->CloseLine();
        s.logger->Close();
    }
    s.level = 0;
    s.lineOpen = false;
    SetTraceHooks(false);
}

bool DebugLogIsOn() { return Log().level != 0; }

void DebugLogWriteWaiting() {
    if (HeldWriter w; w) w->Flush();
}

bool DebugLogEnsureOpen() {
    if (InPluginDialog()) return false;
    DebugLogState& s = Log();
    if (s.level == 0 || !opening::IsDatabaseOpen()) return false;
    if (!s.logger) s.logger = std::make_unique<VDebugLogger>();
    // Its storage can run out; the next trace tries again.
    if (!s.logger) return false;
    if (!s.logger->IsOpen()) {
        const std::string folder = StructureFolder();
        if (!folder.empty()) {
            s.logger->Open(folder, s.openedOnce, s.startTick);
            s.openedOnce = true;
            s.lineOpen = s.logger->IsOpen();
        }
    }
    return true;
}

// ---- trace functions -----------------------------------------------------------

void TraceMethodBegin(int16_t method) {
    if (!DebugLogEnsureOpen()) return;
    const std::string name = MethodName(method);
    HeldWriter w;
    if (name.empty() || !w) return;
    w->BeginLine(true);
    w->Write("meth: " + name);
    w->CloseLine();
}

void TraceMethodEnd(int16_t method) {
    if (!DebugLogEnsureOpen() || MethodName(method).empty()) return;
    if (HeldWriter w; w) w->EndEntry("meth");
}

void TraceOnErrCallBegin() {
    if (!DebugLogEnsureOpen()) return;
    HeldWriter w;
    if (!w) return;
    w->BeginLine(true);
    w->Write("onErrCall");
    w->CloseLine();
}

void TraceOnErrCallEnd() {
    if (!DebugLogEnsureOpen()) return;
    if (HeldWriter w; w) w->EndEntry("onErrCall");
}

void TraceCommandBegin(int16_t command) {
    if (const HeldWriter w(ReadyLogger()); w) w->CommandLine(command);
}

void TraceTriggerBegin(int16_t table, uint8_t event) {
    if (!DebugLogEnsureOpen()) return;
    HeldWriter w;
    if (!w || table < 1 || table > structure::TableCount()) return;
    uint8_t name[32] = {};
    shell::StructureTableName(table, name);
    if (name[0] == 0) return;
    w->BeginLine(true);
    w->Write("trigger: " + PascalText(name) + ";" + std::to_string(int32_t(event)));
    w->CloseLine();
}

void TraceTriggerEnd() {
    if (!DebugLogEnsureOpen()) return;
    if (HeldWriter w; w) w->EndEntry("trigger");
}

void TraceWebUrlBegin(const std::string& url) { WebEntry("webUrl: ", url); }
void TraceWebUrlEnd() { WebEntryEnd("webUrl"); }
void TraceWebConnectionBegin(const std::string& url) { WebEntry("onWebConnectionCall: ", url); }
void TraceWebConnectionEnd() { WebEntryEnd("onWebConnectionCall"); }
void TraceWebAuthenticationBegin(const std::string& url) { WebEntry("onWebAuthentificationCall: ", url); }
void TraceWebAuthenticationEnd() { WebEntryEnd("onWebAuthentificationCall"); }

void TracePackageCall(int16_t package, int32_t selector, void* params) {
    if (!DebugLogEnsureOpen()) return;
    HeldWriter w;
    const packages::PackageEntry* entry = packages::GetPackage(package);
    if (!w || package < 1 || package > packages::PackageCount() || !entry || !entry->enabled) return;
    const std::string plugin = PascalText(entry->name);
    const bool detail = Log().level == kPluginDetailLevel;
    if (selector >= 1) {
        const std::string command = PackageCommandName(*entry, selector);
        if (command.empty()) return;
        if (command[0] != '_') {
            w->BeginLine(false);
            w->Write("plugInName: " + plugin + "; cmd: " + command);
        } else {
            // An area or event routine: its event code is the first word of
            // its first parameter.
            int16_t event = 0;
            void* const* parameters = static_cast<void* const*>(params);
            if (!detail || parameters == nullptr || parameters[0] == nullptr) return;
            std::memcpy(&event, parameters[0], 2);
            if (event == 0) return;
            w->BeginLine(false);
            w->Write("plugInName: " + plugin + "; cmd: " + command + "; eventCode: " + std::to_string(event));
        }
    } else {
        if (!detail) return;
        w->BeginLine(false);
        w->Write("plugInName: " + plugin + "; packMsg: " + PackageMessageName(selector) + "\r\n");
    }
    w->Flush();
}

void TraceEngineCallBegin(int16_t selector) {
    if (!DebugLogEnsureOpen() || Log().level != kPluginDetailLevel) return;
    const int16_t package = CurrentPackageNumber();
    HeldWriter w;
    if (!w || package < 1 || package > packages::PackageCount()) return;
    const packages::PackageEntry* entry = packages::GetPackage(package);
    if (!entry) return;
    w->BeginLine(false);
    w->Write("plugInName: " + PascalText(entry->name) + "; externCall: " + std::to_string(selector));
    w->Flush();
}

void TraceEngineCallEnd() {
    if (const HeldWriter w(ReadyLogger()); w) w->EndOpenLine();
}

void TraceCommandEnd(int16_t) { TraceEngineCallEnd(); }

// ---- installation --------------------------------------------------------------

bool DebugLogInstalled() { return Log().installed; }


namespace {

void SetTraceHooks(bool on) {
    lang::InterpreterHooks hooks = lang::GetInterpreterHooks();
    hooks.logMethodStart = on ? TraceMethodBegin : nullptr;
    hooks.logMethodEnd = on ? TraceMethodEnd : nullptr;
    hooks.logErrorMethodStart = on ? TraceOnErrCallBegin : nullptr;
    hooks.logErrorMethodEnd = on ? TraceOnErrCallEnd : nullptr;
    hooks.logTriggerStart = on ? TraceTriggerBegin : nullptr;
    hooks.logTriggerEnd = on ? TraceTriggerEnd : nullptr;
    lang::SetInterpreterHooks(hooks);
    lang::DispatcherServices services = lang::GetDispatcherServices();
    services.traceCommandBegin = on ? TraceCommandBegin : nullptr;
    services.traceCommandEnd = on ? TraceCommandEnd : nullptr;
    lang::SetDispatcherServices(services);
    EngineCallHooks calls = GetEngineCallHooks();
    calls.traceBegin = on ? TraceEngineCallBegin : nullptr;
    calls.traceEnd = on ? +[](int16_t) { TraceEngineCallEnd(); } : nullptr;
    SetEngineCallHooks(calls);
    forms::PackageCallHooks packages = forms::GetPackageCallHooks();
    packages.traceCall = on ? TracePackageCall : nullptr;
    packages.traceCallEnd = on ? TraceEngineCallEnd : nullptr;
    forms::SetPackageCallHooks(packages);
    web::WebDynamicHooks webCalls = web::GetWebDynamicHooks();
    webCalls.traceBegin = on ? TraceWebBegin : nullptr;
    webCalls.traceEnd = on ? TraceWebEnd : nullptr;
    web::SetWebDynamicHooks(webCalls);
}

}  // namespace

void InstallDebugLog() {
    DebugLogState& s = Log();
    s.installed = true;
    s.previousParameters = structure::GetDatabaseParameterHooks();
    structure::DatabaseParameterHooks parameters = s.previousParameters;
    parameters.get = ParameterGet;
    parameters.set = ParameterSet;
    structure::SetDatabaseParameterHooks(parameters);
}

void ResetDebugLog() {
    DebugLogState& s = Log();
    if (s.level != 0) DebugLogStop();
    if (s.installed) structure::SetDatabaseParameterHooks(s.previousParameters);
    SetTraceHooks(false);
    // The logger outlives a reset only as the program's end would leave it.
    s.logger.reset();
    s.openedOnce = false;
    s.lineOpen = false;
    s.installed = false;
    s.previousParameters = {};
}

}  // namespace shell
