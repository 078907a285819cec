// The TCP/IP component's entry: the context, the selectors and the option
// codes of the call block (see TcpComponent.h).
#include "server/tcp/TcpComponent.h"

#include <sys/stat.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "platform/net/NetAddress.h"
#include "platform/net/Sockets.h"
#include "server/SecurityLibrary.h"
#include "server/tcp/TcpContext.h"

namespace tcp {

// Built on the first call and shared by all contexts. ResetTcpComponent assigns over this same
// object, so a reference taken earlier stays valid.
TcpGlobals& Globals() {
    static TcpGlobals globals;
    return globals;
}

// Any of the four may still be null here, as CloseServer leaves the first two, and deleting null
// does nothing.
TcpContext::~TcpContext() {
    delete serverListener;
    delete discovery;
    delete webListener;
    delete secureWebListener;
}

namespace {

// A Pascal string: the leading 12 counts the characters of "TCP/IP v2004", and the bytes after
// them are zero. Change the count together with the text.
uint8_t gComponentName[16] = {12, 'T', 'C', 'P', '/', 'I', 'P', ' ', 'v', '2', '0', '0', '4'};
// 0 until the first successful Init registers the name. Later contexts hand out the same id, so
// Close must leave it registered.
mac::PointerId gComponentNameId = 0;

// The contexts, owned here so that none outlives the program unfreed.
std::list<std::unique_ptr<TcpContext>>& Contexts() {
    static std::list<std::unique_ptr<TcpContext>> contexts;
    return contexts;
}

// The block carries a registry id, not a pointer. Both callers test the result for null before
// they use it.
TcpContext* ContextOf(NetworkCallBlock* b) { return mac::PointerFromId<TcpContext>(b->context); }

// A host version below 0x670 has its security word ignored. An id that resolves to nothing keeps
// the manager taken earlier, while a Security object that is not a SecurityManager sets the global
// to null.
void TakeSecurity(NetworkCallBlock* b) {
    if (Globals().hostVersion < 0x670) return;
    if (auto* s = mac::PointerFromId<Security>(b->security)) Globals().security = dynamic_cast<SecurityManager*>(s);
}

// Copies a length-prefixed string, cut to limit: a length byte of 40 with a limit of 31 gives 31
// characters. A null pointer gives an empty string.
std::string PascalText(mac::PointerId id, size_t limit) {
    const uint8_t* p = mac::PointerFromId<uint8_t>(id);
    if (!p) return {};
    return std::string(reinterpret_cast<const char*>(p + 1), std::min<size_t>(p[0], limit));
}

// The target needs room for the text and its length byte: "Q7 Server" takes 10 bytes, a 9 and nine
// characters. The cut at 255 keeps the count within its byte, so it always agrees with what is
// copied.
void PutPascal(mac::PointerId id, const std::string& text) {
    uint8_t* p = mac::PointerFromId<uint8_t>(id);
    if (!p) return;
    const size_t n = std::min<size_t>(text.size(), 255);
    p[0] = uint8_t(n);
    std::memcpy(p + 1, text.data(), n);
}

// Makes a context and answers with its registry id. The value word works both ways: the host's
// version comes in and the component kind goes out, so it must be read before it is overwritten.
// Both failures answer -1 with a context of 0.
void Init(NetworkCallBlock* b) {
    Globals().hostVersion = b->value & 0xFFFF;
    if (b->marker == kMarkerNewerHost) Globals().marker = true;
    // A socket made and closed proves the layer works.
    const int32_t probe = net::CreateSocket(1, net::kProtocolTcp);
    if (probe < 0) {
        b->result = -1;
        b->context = 0;
        return;
    }
    net::CloseSocket(probe);
    auto owned = std::make_unique<TcpContext>();
    TcpContext* c = owned.get();
    // The context is not in the list yet, so returning here destroys it through owned.
    if (!c->wake.Valid()) {
        b->result = -1;
        b->context = 0;
        return;
    }
    // Moving the unique_ptr does not move the object, so c still points to it.
    Contexts().push_back(std::move(owned));
    c->registryId = mac::RegisterPointer(c);
    ++Globals().contexts;
    if (!gComponentNameId) gComponentNameId = mac::RegisterPointer(gComponentName);
    b->context = c->registryId;
    b->name = gComponentNameId;
    b->value = kTcpKind;
    b->option = FourChar("NEWC");
}

// The order matters: links and raw streams go while the context still exists, then the id stops
// resolving, and only then does leaving the list destroy the context, whose destructor deletes the
// listeners. Nothing may use c after that.
void Close(NetworkCallBlock* b) {
    TcpContext* c = ContextOf(b);
    if (!c) return;
    FreeContextLinks(*c);
    FreeRaw(*c);
    mac::UnregisterPointer(c->registryId);
    Contexts().remove_if([c](const std::unique_ptr<TcpContext>& p) { return p.get() == c; });
    --Globals().contexts;
    b->context = 0;
}

// Starts the listener and, when broadcast is on, discovery. A leading '^' in the name asks for
// encryption and is not part of the name: "^Sales" sets encryptingServer and stores "Sales". The
// 63-character limit counts the '^'.
void OpenServer(TcpContext& c, NetworkCallBlock* b) {
    TakeSecurity(b);
    // A second open keeps the running listener and its name and still answers 0, though the
    // security manager above has been taken anew.
    if (c.serverListener) return;
    std::string name = PascalText(b->name, 63);
    c.encryptingServer = !name.empty() && name[0] == '^';
    if (c.encryptingServer) name.erase(0, 1);
    c.databaseName = name;
    auto* s = new SockGen;
    if (s->Open(3) != 0) {
        delete s;
        b->result = kNetFailed;
        return;
    }
    // The context owns s only once serverListener is set, so the failing paths before that must
    // delete it themselves.
    const int32_t r = s->Listen(c.serverPort, c.serverBindAddress);
    if (r != 0) {
        delete s;
        b->result = r;
        return;
    }
    c.serverListener = s;
    // A peer may connect between Listen and Arm, so the first accept is tried without waiting for
    // a report.
    c.listenerReady = true;
    // A port of 0 is the kernel's choice; the option then reads it.
    if (c.serverPort == 0) {
        uint16_t port = 0;
        net::LocalAddressOf(s->Slot(), nullptr, &port);
        // The chosen port replaces the 0, so closing and reopening the server asks for the same
        // number again.
        c.serverPort = ntohs(port);
    }
    c.wake.Arm(s->Descriptor(), net::kWantRead, kListenerKey);
    // What OpenDiscovery returns is not looked at: the server counts as open even if discovery
    // could not start.
    if (c.broadcast) {
        PrepareAnswers(c);
        OpenDiscovery(c);
    }
}

// Stops listening and discovery; connections already accepted and the web listeners are not
// touched. Forget comes before the delete because the descriptor is read from the socket object,
// and because the kernel may reuse its number once it is closed.
void CloseServer(TcpContext& c) {
    // Pointers to the fields, so that the null lands in the context itself and a later open or
    // second close sees it.
    for (SockGen** s : {&c.serverListener, &c.discovery}) {
        if (!*s) continue;
        c.wake.Forget((*s)->Descriptor());
        delete *s;
        *s = nullptr;
    }
}

// Null both for an unknown link and for a link without a connection; callers treat the two alike.
TcpConnection* ConnectionOfLink(mac::PointerId id) {
    TcpLink* link = LinkFromId(id);
    return link ? link->connection : nullptr;
}

// The entry has already set result to 0, so a case writes it only to report something else.
void SetOption(TcpContext& c, NetworkCallBlock* b) {
    const uint32_t v = uint32_t(b->value);
    switch (b->option) {
        case FourChar("port"): c.serverPort = uint16_t(v); break;
        case FourChar("srvA"): c.serverBindAddress = v; break;
        case FourChar("altp"): c.webPort = uint16_t(v); break;
        case FourChar("sslp"): c.secureWebPort = uint16_t(v); break;
        case FourChar("alta"): c.webBindAddress = v; break;
        // The link word carries a raw stream's id here, not a link's.
        case FourChar("altT"): SetRawTimeout(c, b->link, int32_t(v)); break;
        // Only the low byte counts: 1 turns broadcast on, 256 leaves it off.
        case FourChar("brst"): c.broadcast = (v & 0xFF) != 0; break;
        case FourChar("reco"): Globals().resumeOption = v != 0; break;
        // Kept as a whole third, so the remainder is lost: 100 is stored as 33 and reads back as
        // 99. The third must fit 16 bits, which holds for values up to 98303.
        case FourChar("time"): c.timeoutThird = int16_t(int32_t(v) / 3); break;
        case FourChar("tpub"): c.publishedName = PascalText(b->buffer, 31); break;
        case FourChar("tsel"): c.browseName = PascalText(b->buffer, 31); break;
        // The string's id comes in value, or in buffer when value is 0.
        case FourChar("tfin"): c.findName = PascalText(b->value ? uint32_t(b->value) : b->buffer, 31); break;
        case FourChar("IPTa"): {
            // An array of ids of C strings; each is copied and bounded.
            c.accessPatterns.clear();
            const uint32_t* ids = mac::PointerFromId<uint32_t>(b->buffer);
            // The old patterns are already cleared, so a null array or a length of 0 leaves none,
            // which CheckAccess takes as admitting everyone. At most 1024 entries are read, and
            // null ones are skipped.
            for (int32_t i = 0; ids && i < b->length && i < 1024; ++i) {
                const char* text = mac::PointerFromId<char>(ids[i]);
                if (text) c.accessPatterns.emplace_back(text, strnlen(text, 255));
            }
            break;
        }
        // Setting this changes nothing. It answers 0 if the link already runs encrypted, otherwise
        // kNetUnknownOption, also when there is no such link.
        case FourChar("cryp"): {
            TcpConnection* conn = ConnectionOfLink(b->link);
            b->result = conn && conn->socket.Encrypted() ? 0 : kNetUnknownOption;
            break;
        }
        case FourChar("ndel"): {
            // With a link, just that connection's socket changes. Without one, the default shared
            // by all contexts does.
            if (TcpConnection* conn = ConnectionOfLink(b->link)) {
                net::SetNoDelay(conn->socket.Slot(), v != 0);
            } else {
                Globals().noDelayDefault = v != 0;
            }
            break;
        }
        case kOptionLoggedIn: {
            TcpConnection* conn = ConnectionOfLink(b->link);
            if (!conn) {
                b->result = kNetFailed;
                break;
            }
            // Trust is never taken back: once set, a later value of 0 leaves it. It belongs to the
            // connection, so one link's login counts for the others on it.
            conn->trusted = conn->trusted || v != 0;
            break;
        }
        case kOptionLoopbackOnly: c.loopbackOnly = v != 0; break;
        // v is unsigned, so a caller's -1 arrives as 0xFFFFFFFF and becomes INT32_MAX instead of a
        // negative bound. A 0 passes through and means no bound.
        case kOptionMaxUnidentified: c.maxUnidentified = int32_t(std::min<uint32_t>(v, INT32_MAX)); break;
        case kOptionMaxPerAddress: c.maxUnidentifiedPerAddress = int32_t(std::min<uint32_t>(v, INT32_MAX)); break;
        default: b->result = kNetUnknownOption; break;
    }
}

// Numbers come back in value. For the three names, value instead holds the id of a buffer that
// receives a Pascal string, and is left as it was.
void GetOption(TcpContext& c, NetworkCallBlock* b) {
    switch (b->option) {
        case FourChar("port"): b->value = c.serverPort; break;
        case FourChar("altp"): b->value = c.webPort; break;
        case FourChar("sslp"): b->value = c.secureWebPort; break;
        case FourChar("time"): b->value = c.timeoutThird * 3; break;
        case FourChar("tpub"): PutPascal(uint32_t(b->value), c.publishedName); break;
        case FourChar("tsel"): PutPascal(uint32_t(b->value), c.browseName); break;
        case FourChar("tfin"): PutPascal(uint32_t(b->value), c.findName); break;
        case FourChar("cryp"): {
            // Only a link whose transport runs over TLS is reported encrypted.
            TcpConnection* conn = ConnectionOfLink(b->link);
            b->result = conn && conn->socket.Encrypted() ? 0 : kNetUnknownOption;
            break;
        }
        case FourChar("ndel"): {
            // Starts from the default, which is the answer when no link is given.
            bool on = Globals().noDelayDefault;
            if (TcpConnection* conn = ConnectionOfLink(b->link)) net::GetNoDelay(conn->socket.Slot(), &on);
            b->value = on ? 1 : 0;
            break;
        }
        case kOptionLoopbackOnly: b->value = c.loopbackOnly ? 1 : 0; break;
        case kOptionMaxUnidentified: b->value = c.maxUnidentified; break;
        case kOptionMaxPerAddress: b->value = c.maxUnidentifiedPerAddress; break;
        case kOptionLoggedIn: {
            TcpConnection* conn = ConnectionOfLink(b->link);
            if (!conn) {
                b->result = kNetFailed;
                break;
            }
            b->value = conn->trusted ? 1 : 0;
            break;
        }
        case FourChar("ipcl"): {
            TcpConnection* conn = ConnectionOfLink(b->link);
            if (!conn) {
                b->result = kNetFailed;
                break;
            }
            // The cast keeps the bits, so an address with its top bit set reads as negative until
            // cast back to unsigned.
            b->value = int32_t(conn->peerAddress);
            break;
        }
        default: b->result = kNetUnknownOption; break;
    }
}

// One service pass over the connections, then over the secure raw streams. The security word
// brings in a probe value; it is saved first because ServiceConnections works on the same block,
// and is put back before PollRaw reads it.
void Idle(TcpContext& c, NetworkCallBlock* b) {
    const int32_t probe = int32_t(b->security);
    ServiceConnections(c, b);
    // Errors stay negative; a positive result is turned into 0.
    b->result = b->result < 0 ? b->result : 0;
    if (Globals().security && !c.secureRaw.empty()) {
        b->security = uint32_t(probe);
        PollRaw(c, b, true);
        b->result = 0;
    }
    // The flag is shared by all contexts, so the first idle call to see it reports it and clears
    // it for the rest.
    if (Globals().resumedFlag) {
        b->length = 33;
        Globals().resumedFlag = false;
    }
    b->link = b->aux = 0;
}

void LocalAddresses(NetworkCallBlock* b) {
    uint32_t* out = mac::PointerFromId<uint32_t>(b->buffer);
    if (!out || b->length <= 0) {
        b->marker = 0;
        return;
    }
    const int32_t n = net::LocalAddresses(std::span<uint32_t>(out, size_t(b->length)));
    for (int32_t i = 0; i < n; ++i) out[i] = ntohl(out[i]);
    b->marker = uint32_t(n);
}

// The id is unregistered before the delete, so it never resolves to freed memory, and the zeroed
// word keeps the block from naming it again.
void FreeAddress(NetworkCallBlock* b) {
    if (auto* a = mac::PointerFromId<net::NetAddress>(b->address)) {
        mac::UnregisterPointer(b->address);
        delete a;
    }
    b->address = 0;
}

}  // namespace

}  // namespace tcp

using namespace tcp;

// Selector 0 is served first, as it alone needs no context. An unknown context or a selector above
// 34 returns with nothing done and result still 0.
void TcpComponentEntry(NetworkCallBlock* b) {
    if (!b) return;
    b->result = 0;
    if (b->selector == 0) {
        Init(b);
        return;
    }
    TcpContext* c = ContextOf(b);
    if (!c || b->selector > 34) return;
    // Entries can nest, so the previous call and ticks are put back on leaving. Only the outermost
    // reads the clock: if it reads 5000, a nested call keeps 5000 and restores 5000, and the
    // outermost then restores 0. The destructor touches the globals alone, so it may run after
    // Close has destroyed the context.
    struct CurrentCall {
        explicit CurrentCall(const NetworkCallBlock* b)
            : saved(Globals().currentCall), savedTicks(Globals().callTicks) {
            Globals().currentCall = b;
            if (savedTicks == 0) Globals().callTicks = NowTicks();
        }
        ~CurrentCall() {
            Globals().currentCall = saved;
            Globals().callTicks = savedTicks;
        }
        const NetworkCallBlock* saved;
        uint64_t savedTicks;
    } current(b);
    switch (b->selector) {
        case 1: Idle(*c, b); break;
        case 2: Close(b); break;
        case 3: OpenServer(*c, b); break;
        case 4: CloseServer(*c); break;
        case 5:
            // The length picks the operation here and is not a size; selector 8 does the same with
            // 666.
            if (b->length == 667) {
                ResumeCheck(*c, b);
            } else {
                AcceptConnections(*c, b);
            }
            break;
        case 6:
            // The server's module holds no connection dialog.
            b->text = 0;
            b->result = -1;
            break;
        case 7:
            if (b->option == FourChar("dele")) {
                FreeAddress(b);
            } else {
                ResolveAddress(*c, b);
            }
            break;
        case 8:
            TakeSecurity(b);
            if (b->length == 666) {
                ReconnectConnection(*c, b);
            } else {
                OpenLink(*c, b);
            }
            break;
        case 9:
        case 10:
        case 11:
        case 19:
        case 23: {
            TcpLink* link = LinkFromId(b->link);
            if (!link) {
                b->result = kNetFailed;
                break;
            }
            // A close may leave its connection links to clean up: the next
            // pass looks at it.
            if (b->selector == 9) WantService(link->connection);
            if (b->selector == 9) CloseLink(link, b);
            if (b->selector == 10) ReceiveOnLink(link, b);
            if (b->selector == 11) SendOnLink(link, b);
            if (b->selector == 19) b->result = LinkPending(link);
            if (b->selector == 23) SendMoreOnLink(link, b);
            // A result of 1 marks a call still pending. Selector 19 is left out because its result
            // is a message size, where 1 means a one-byte message.
            if (b->selector != 19 && b->result == 1) {
                // Move what can move now, so a call often answers at once:
                // a receive reads whatever has come, a send moves its own
                // connection only.
                if (b->selector == 10) {
                    // The pass gets a block of its own, so its answers do not overwrite the words
                    // of the caller's pending receive.
                    NetworkCallBlock idle{};
                    idle.selector = 1;
                    ServiceConnections(*c, &idle);
                } else if (link->connection) {
                    ServiceOneConnection(*c, link->connection);
                }
            }
            break;
        }
        case 12: SetOption(*c, b); break;
        case 13: GetOption(*c, b); break;
        case 14: AcceptRaw(*c, b); break;
        // Polls the plain streams, then the secure ones if there is a security manager. Both polls
        // use the security word, so the probe is put back in between. For an activity probe, a 1
        // from the plain poll is written again at the end, or the secure poll's answer would hide
        // it.
        case 15: {
            const uint32_t probe = b->security;
            PollRaw(*c, b, false);
            if (Globals().security) {
                const uint32_t first = b->security;
                b->security = probe;
                PollRaw(*c, b, true);
                if (probe == uint32_t(kActivityProbe) && first == 1) b->security = 1;
            }
            break;
        }
        case 16: CloseRaw(*c, b); break;
        case 17: ReceiveRaw(*c, b); break;
        case 18: SendRaw(*c, b); break;
        case 21:
            TakeSecurity(b);
            OpenWebListeners(*c, b);
            break;
        case 22: CloseWebListeners(*c); break;
        case 24: IsSecureRaw(*c, b); break;
        case 25: LocalAddresses(b); break;
        case 27: BrowseOpen(*c, b); break;
        case 28: BrowseClose(b); break;
        case 29: BrowseSend(b); break;
        case 30: BrowseReceive(b); break;
        case 31: b->result = -1; break;
        case 32:
            // The setting lives in the socket objects, so it reaches just those open now and goes
            // when CloseServer deletes them.
            for (SockGen* s : {c->serverListener, c->discovery})
                if (s) s->refuse = b->value != 0;
            break;
        case 33: OpenRaw(*c, b); break;
        // Stricter than TakeSecurity: there is no version test, and without a SecurityManager the
        // call fails with -1 and leaves the global as it was.
        case 34: {
            auto* s = mac::PointerFromId<Security>(b->security);
            auto* sm = s ? dynamic_cast<SecurityManager*>(s) : nullptr;
            if (!sm) {
                b->result = -1;
                break;
            }
            Globals().security = sm;
            StartSecure(*c, b);
            break;
        }
        default: break;  // 20 and 26 do nothing
    }
}

// The block is stored beside the address to show which call the bytes belong to. The earlier pair
// is restored afterwards, so a nested call does not lose the outer one's buffer.
void TcpComponentEntryWithBuffer(NetworkCallBlock* b, uint8_t* buffer) {
    TcpGlobals& g = Globals();
    const NetworkCallBlock* savedBlock = g.directBlock;
    uint8_t* savedBuffer = g.directBuffer;
    g.directBlock = b;
    g.directBuffer = buffer;
    TcpComponentEntry(b);
    g.directBlock = savedBlock;
    g.directBuffer = savedBuffer;
}

int TcpComponentWakeDescriptor(uint32_t contextId) {
    TcpContext* c = mac::PointerFromId<TcpContext>(contextId);
    return c ? c->wake.Descriptor() : -1;
}

int TcpComponentPlainRawDescriptor(uint32_t contextId, uint32_t connection) {
    TcpContext* c = mac::PointerFromId<TcpContext>(contextId);
    return c ? tcp::PlainRawDescriptor(*c, connection) : -1;
}

// Asking and registering happen in one call. With a 120-byte message waiting it returns 120 and
// clears any watcher; with nothing waiting it returns 0 and process becomes the watcher, replacing
// an earlier one.
int32_t TcpComponentWatchLink(uint32_t linkId, int16_t process) {
    TcpLink* link = LinkFromId(linkId);
    if (!link) return kNetFailed;
    const int32_t pending = LinkPending(link);
    link->watcher = pending == 0 ? process : 0;
    return pending;
}

void TcpComponentCancel(uint32_t contextId, NetworkCallBlock* block) {
    if (TcpContext* c = mac::PointerFromId<TcpContext>(contextId)) CancelCall(*c, block);
}

// The +1 and -1 must pair up while the context lives; a delta for an unknown context is dropped.
void TcpComponentWaiting(uint32_t contextId, int32_t delta) {
    if (TcpContext* c = mac::PointerFromId<TcpContext>(contextId)) c->waiters += delta;
}

// A variable counts only if it holds an absolute path; otherwise the next is tried. With
// XDG_CONFIG_HOME unset and HOME=/home/u the result is /home/u/.config/Q7/Q7NCTCP.INI.
std::string AddressBookPath() {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    std::string folder;
    if (config && config[0] == '/') {
        folder = config;
    } else if (const char* home = std::getenv("HOME"); home && home[0] == '/') {
        folder = std::string(home) + "/.config";
    } else {
        return {};
    }
    return folder + "/Q7/Q7NCTCP.INI";
}

bool EnsureAddressBook() {
    const std::string path = AddressBookPath();
    if (path.empty()) return false;
    struct stat st {};
    // Something already at that path is left alone, and counts as the book only if it is a regular
    // file.
    if (stat(path.c_str(), &st) == 0) return S_ISREG(st.st_mode);
    const std::string folder = path.substr(0, path.rfind('/'));
    // The parent comes first, since mkdir makes one level at a time. The results are not checked
    // because the folders often exist already; one that could not be made shows when the file
    // fails to open.
    mkdir(folder.substr(0, folder.rfind('/')).c_str(), 0700);
    mkdir(folder.c_str(), 0700);
    std::ofstream out(path, std::ios::binary);
    out << "\n\n";
    return bool(out);
}

// Finds the first line containing the name anywhere and returns its start up to a space or line
// end. For "@Main" the search text is a TAB and "Main", so the line "host1:19813 X", TAB, "Main"
// gives "host1:19813".
std::string AddressBookLookup(const std::string& name) {
    std::string wanted = name;
    for (char& ch : wanted)
        if (ch == '@') ch = '\t';
    std::ifstream in(AddressBookPath(), std::ios::binary);
    std::string line;
    for (int32_t number = 1; number <= 10000 && std::getline(in, line); ++number) {
        // The first line is never searched; entries start on the second.
        if (number < 2) continue;
        // The cut comes before the search, so a name reaching past column 80 is not found.
        if (line.size() > 80) line.resize(80);
        if (line.find(wanted) == std::string::npos) continue;
        const size_t end = line.find_first_of(" \r\n");
        // Without a space or line end, end is npos and the whole line is returned.
        return line.substr(0, end);
    }
    return {};
}

void SetTcpRefusalLog(void (*log)(const std::string& line)) { Globals().refusalLog = log; }

// Also drops the security manager, the host version and the refusal log, so the log must be set
// again afterwards. The message cap, discovery target and ranges are kept outside TcpGlobals and
// so are reset one by one.
void ResetTcpComponent() {
    TcpGlobals& g = Globals();
    g = TcpGlobals{};
    SetMessageCap(kDefaultMessageCap);
    SetDiscoveryTarget(0xFFFFFFFFu);
    SetDiscoveryRanges({});
}
