// The server main, its standing processes and the client processes.
#include "server/ServerMain.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <ctime>
#include <new>
#include <string>
#include <vector>

#include "database/opening/OpenDatabase.h"
#include "database/security/SecurityManager.h"
#include "design/debugger/MethodFrames.h"
#include "engine/cache/CacheProcess.h"
#include "engine/process/ProcessHooks.h"
#include "engine/process/ProcessRecords.h"
#include "engine/process/ProcessTable.h"
#include "engine/process/Scheduler.h"
#include "engine/process/SchedulerControl.h"
#include "engine/process/ShellHooks.h"
#include "server/ClientIdentification.h"
#include "server/ClientTable.h"
#include "server/NetworkHost.h"
#include "server/ReplyPath.h"
#include "server/RequestDispatcher.h"
#include "server/RequestLogs.h"
#include "server/RequestWire.h"
#include "server/ServerHooks.h"
#include "server/ServerWindow.h"
#include "server/tcp/TcpComponent.h"

namespace clientserver {

namespace {

ServerHooks gHooks;

// The loopback rule (see SetLoopbackRule): the setting, who hears it, and
// what the built-in components were last told (-1: nothing yet).
struct LoopbackRule {
    bool addressGiven = true;
    void (*tell)(bool loopbackOnly) = nullptr;
    int8_t told = -1;
};
LoopbackRule gLoopback;
int32_t gStartingRequestLog = 0;

// What the connection process hands the client process it starts.
struct Handover {
    int16_t component = 0;
    uint32_t link = 0;
    uint32_t connection = 0;
    uint32_t peer = 0;
};

int16_t Self() { return int16_t(GetCurrentProcessNumber()); }
uint32_t Ticks() { return uint32_t(SchedulerTicks()); }

void SleepTicks(uint32_t ticks) {
    PutProcessToSleep(Self(), ticks);
    YieldAbsolute();
}

bool StopAsked() {
    const taskuser* record = CurrentProcessRecord();
    return record != nullptr && record->stopRequested != 0;
}

int16_t ProcessNumberOfSlot(int16_t slot) {
    const TaskUserBasic* record = slot > 0 ? GetProcessRecordBySlot(slot) : nullptr;
    return record ? int16_t(record->processNumber) : 0;
}

int16_t Launch(ProcessEntry entry, const char* name, int16_t stackId, int32_t kind) {
    uint8_t pascal[32] = {};
    const size_t n = std::min<size_t>(std::strlen(name), 30);
    pascal[0] = uint8_t(n);
    std::memcpy(pascal + 1, name, n);
    const int16_t slot = LaunchProcess(entry, -1, int32_t(GetProcessStackSize(stackId)), pascal, false, kind);
    return ProcessNumberOfSlot(slot);
}

bool HasMethod(int16_t kind) { return gHooks.hasDatabaseMethod && gHooks.hasDatabaseMethod(kind); }

int32_t RunMethod(int16_t kind, std::span<const int32_t> parameters) {
    // The debugger sees the method on the process's call chain while it runs.
    debugger::ScopedDatabaseMethodFrame frame(kind);
    return gHooks.runDatabaseMethod ? gHooks.runDatabaseMethod(kind, parameters) : 0;
}

// The line of a component that cannot publish; also what the program says
// when no component could.
std::string PublishFailure(int16_t component, int32_t error) {
    return GetComponentName(component).substr(0, 63) + ": the server could not listen, " +
           DescribeNetworkError(error, component);
}

// The rule follows the password system: switched on while serving, it
// lets the other machines in from the next connection.
void ApplyLoopbackRule() {
    const bool on = !gLoopback.addressGiven && !PasswordsOn();
    if (gLoopback.told == int8_t(on)) return;
    gLoopback.told = int8_t(on);
    for (int16_t i = 1; i <= CountNetworkComponents(); ++i)
        if (IsBuiltInComponent(i)) NetSetOption(i, kOptionLoopbackOnly, on ? 1 : 0);
    if (gLoopback.tell) gLoopback.tell(on);
}

void StartRequestLog(VRequestLogger* logger, int32_t fileNumber) {
    logger->Close();
    if (fileNumber > 0) logger->Start(fileNumber);
}

void ReportPublishError(const std::string& text) {
    if (gHooks.logEvent) gHooks.logEvent(text.c_str());
}

std::string PublishedName() {
    const std::string& name = opening::CurrentNetworkSettings().publicationName;
    return name.empty() ? std::string("Q7") : name;
}

// Accepts what waits on every component. Another component goes on while
// it reports activity (new transport connections, hellos, link openings)
// so that a burst of connections is taken at once; the built-in one takes
// every waiting connection in one call and keeps the links it has still to
// hand out for the next, so it is called again only after it handed one out.
bool AcceptPendingLinks() {
    constexpr int32_t kMostCallsPerPass = 16;
    ServerGlobals& s = Server();
    bool took = false;
    for (int16_t i = 1; i <= CountNetworkComponents(); ++i) {
        const bool builtIn = IsBuiltInComponent(i);
        for (int32_t call = 0; call < kMostCallsPerPass; ++call) {
            uint32_t link = 0;
            uint32_t connection = 0;
            uint32_t peer = 0;
            const uint32_t activity = NetworkActivityCount();
            const int32_t result = NetAcceptLink(&link, &connection, i, &peer);
            if (result == 0 && link != 0) {
                s.lastConnectionTick = Ticks();
                s.busy = 1;
                s.pendingComponent = i;
                s.pendingLink = link;
                s.pendingLinkData = connection;
                s.pendingPeer = peer;
                StartClientProcess();
                s.pendingComponent = 0;
                s.pendingLink = s.pendingLinkData = s.pendingPeer = 0;
                s.busy = 0;
                took = true;
                continue;
            }
            if (builtIn || NetworkActivityCount() == activity) break;
        }
    }
    return took;
}

// The size of the oldest message waiting on a link, -1 when the peer
// closed it (an unknown link answers an error).
int32_t LinkPending(int16_t component, uint32_t link) {
    NetworkCallBlock b{};
    b.selector = 19;
    b.link = link;
    CallNetworkComponent(&b, component);
    return b.result;
}

// Client processes between requests sleep instead of each waiting on the
// component: the built-in component wakes the one whose link has a message
// itself; for another the connection process alone waits for the network
// and wakes those, so a message wakes one process, not every process of
// every client.
bool AnyPolledComponent() {
    for (int16_t i = 1; i <= CountNetworkComponents(); ++i)
        if (!IsBuiltInComponent(i)) return true;
    return false;
}

void WakeParkedClients() {
    if (!AnyPolledComponent()) return;
    for (auto& [number, state] : Server().processes) {
        if (!state.parked || state.component <= 0) continue;
        if (LinkPending(state.component, state.link) != 0) {
            state.parked = 0;
            PutProcessToSleep(number, 0);
        }
    }
}

// Waits for the next activity of the built-in component (or a tick for
// other components); a stop request ends the wait.
constexpr uint32_t kNetworkWaitTicks = 6;

void WaitForNetwork() {
    for (int16_t i = 1; i <= CountNetworkComponents(); ++i) {
        const uint32_t context = BuiltInComponentContext(i);
        if (context == 0) continue;
        const int fd = TcpComponentWakeDescriptor(context);
        if (fd < 0) break;
        TcpComponentWaiting(context, 1);
        // Bounded: a wake the component has already taken must not leave
        // the server deaf to the next connection.
        WaitForKeptDescriptor(fd, false, kNetworkWaitTicks);
        TcpComponentWaiting(context, -1);
        return;
    }
    SleepTicks(1);
}

// Between requests: parked until a message is on the link (or it closed).
void WaitForRequest(ClientProcessState& p) {
    constexpr uint32_t kParkTicks = 30;
    const bool watched = IsBuiltInComponent(p.component);
    for (;;) {
        const int32_t pending = watched ? TcpComponentWatchLink(p.link, Self()) : LinkPending(p.component, p.link);
        if (pending != 0 || StopAsked() || p.endOfConnection) return;
        // Only a link nobody watches waits for the connection process's look.
        p.parked = watched ? 0 : 1;
        PutProcessToSleep(Self(), kParkTicks);
        YieldAbsolute();
        p.parked = 0;
    }
}

void SendWord(int16_t component, uint32_t link, int16_t word) {
    const uint8_t bytes[2] = {uint8_t(uint16_t(word)), uint8_t(uint16_t(word) >> 8)};
    Server().lastNetworkError = NetSend(link, bytes, 2, component);
}

// The peer's address as the component gives it (network order) in host order.
uint32_t HostOrder(uint32_t networkOrder) {
    const uint8_t* b = reinterpret_cast<const uint8_t*>(&networkOrder);
    return uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | b[3];
}

void JoinClientEntry(int16_t self, const ClientProcessState& p) {
    ServerGlobals& s = Server();
    for (auto& entry : s.clients) {
        if (entry->processes.empty()) continue;
        const auto it = s.processes.find(entry->processes.front());
        if (it == s.processes.end()) continue;
        const ClientProcessState& first = it->second;
        if (first.component != p.component || first.clientId != p.clientId || first.component == 0) continue;
        if (first.apiMode && entry->processes.size() >= size_t(kApiModeEntryCapacity)) continue;
        entry->processes.push_back(self);
        return;
    }
    auto entry = std::make_unique<ClientEntry>();
    entry->processes.push_back(self);
    s.clients.push_back(std::move(entry));
}

bool Admit(ClientProcessState& p) {
    p.accepted = 1;
    if (!HasMethod(kOpenConnectionMethod)) return true;
    const int32_t parameters[3] = {int32_t(p.clientId), int32_t(p.link), GetComponentKind(p.component)};
    return RunMethod(kOpenConnectionMethod, parameters) == 0;
}

// One request: its header, its data (unscrambled), its dispatch. False when
// the connection is over.
bool ServeOneRequest(ClientProcessState& p) {
    ServerGlobals& s = Server();
    WaitForRequest(p);
    uint8_t header[kRequestHeaderSize];
    s.lastNetworkError = NetReceive(p.link, header, kRequestHeaderSize, p.component);
    if (s.lastNetworkError != 0) return false;
    s.bytesIn += kRequestHeaderSize;
    s.windowBytesIn += kRequestHeaderSize;
    if (!TakeRequestHeader(p, std::span<const uint8_t, kRequestHeaderSize>(header))) return false;
    const RequestHeader h{p.requestCode, p.requestLength};
    // Before a login a request is small whatever its header announces; and
    // room for its data is made once the data came, never on the header's
    // word alone.
    if (!p.loggedIn && uint32_t(h.length) > kPreLoginRequestBytes) return false;
    if (h.length > 0) {
        WaitForRequest(p);
        if (p.endOfConnection || StopAsked()) return false;
        std::vector<uint8_t> data;
        try {
            data.resize(size_t(h.length));
        } catch (const std::bad_alloc&) {
            return false;
        }
        s.lastNetworkError = NetReceive(p.link, data.data(), h.length, p.component);
        if (s.lastNetworkError != 0) return false;
        s.bytesIn += uint64_t(h.length);
        s.windowBytesIn += uint32_t(h.length);
        TakeRequestData(p, std::move(data));
    }
    p.requestTimeout = 0;
    VRequestLogger* logger = s.requestLogger;
    if (logger && logger->IsOpen()) {
        p.bytesSentForRequest = 0;
        const auto start = std::chrono::steady_clock::now();
        DispatchRequest();
        const auto ms =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
        if (s.requestLogger) s.requestLogger->LogRequest(h.code, h.length, int32_t(p.bytesSentForRequest), int32_t(ms));
    } else {
        p.bytesSentForRequest = 0;
        DispatchRequest();
    }
    p.requestData.clear();
    p.requestData.shrink_to_fit();
    p.requestCode = 0;
    if (taskuser* record = CurrentProcessRecord()) record->requestCode = 0;
    return true;
}

[[noreturn]] void EndClientProcess(ClientProcessState& p, bool runCloseMethod) {
    if (runCloseMethod && HasMethod(kCloseConnectionMethod)) {
        const int32_t parameters[3] = {int32_t(p.clientId), int32_t(p.link), GetComponentKind(p.component)};
        RunMethod(kCloseConnectionMethod, parameters);
    }
    if (LeaveClientEntry()) p.clientId = kClientEntryRemoved;
    RequestServerWindowRefresh(0);
    CloseClientLink();
    p.component = kLostLinkComponent;
    CopyClientStateToRecord(Self(), p);
    if (taskuser* record = CurrentProcessRecord()) VSecurityManager::ReleaseProcessToken(*record);
    ForgetClientState(Self());
    EndCurrentProcess();
}

// Ends every live process of [from, to] but skip: asked to stop first, by
// force once the grace period has passed. True when all have ended.
bool EndProcesses(int16_t from, int16_t to, int16_t skip, uint32_t since) {
    bool allEnded = true;
    const bool graceOver = Ticks() - since >= kStopGraceTicks;
    for (int16_t n = from; n <= to; ++n) {
        if (n == skip || !IsProcessAlive(n)) continue;
        // The shutdown's final steps already gave it the grace.
        const bool late = graceOver || ShutdownEndedProcessByForce(n);
        if (!late) {
            ForceEndProcess(n);
        } else if (taskuser* record = GetProcessRecordByNumber(n)) {
            const int16_t slot = int16_t(record->recordNumber);
            ReleaseProcessRecord(slot);
            if (TaskUserBasic* r = GetProcessRecordBySlot(slot)) r->inUse = 0;
            RetireProcessRecord(slot);
            DeleteOtherProcessFiber(n);
            LeaveClientEntry(n);
            ForgetClientState(n);
        }
        if (IsProcessAlive(n)) allEnded = false;
    }
    return allEnded;
}

}  // namespace

bool TakeRequestHeader(ClientProcessState& p, std::span<const uint8_t, kRequestHeaderSize> header) {
    const RequestHeader h = GetRequestHeader(header);
    p.requestData.clear();
    // A length no message can have is a broken or hostile peer: nothing is
    // allocated for it and the connection ends.
    if (!IsAcceptableRequestLength(h.length)) return false;
    p.requestCode = h.code;
    p.requestLength = h.length;
    return true;
}

void TakeRequestData(ClientProcessState& p, std::vector<uint8_t> data) {
    p.requestData = std::move(data);
    ScrambleWords(p.requestData, p.scrambleKey);
}

void SetServerHooks(const ServerHooks& hooks) { gHooks = hooks; }
const ServerHooks& GetServerHooks() { return gHooks; }

void RequestServerQuit() { Server().quit = 1; }
uint64_t ServerLoopTick() { return Server().loopTick; }

bool ServerQuitRequested() { return Server().quit != 0; }
void RequestServerRestart() { Server().restart = 1; }
bool IsServerServing() { return Server().serving != 0; }
const std::string& ServerListenFailure() { return Server().listenFailure; }

void SetLoopbackRule(bool addressGiven, void (*tell)(bool loopbackOnly)) {
    gLoopback = LoopbackRule{addressGiven, tell, -1};
}

void SetStartingRequestLog(int32_t fileNumber) { gStartingRequestLog = std::max(0, fileNumber); }

int32_t RequestLogParameter(bool set, int32_t value) {
    VRequestLogger* logger = Server().requestLogger;
    if (logger == nullptr) return 0;
    if (set) StartRequestLog(logger, std::max(0, value));
    return logger->IsOpen() ? logger->FileNumber() : 0;
}

void RunServer(const std::string& structurePath) {
    do {
        // The database is chosen on the main fiber before each run; the
        // connection process waits for the ready flag.
        bool ready = false;
        if (gHooks.chooseDatabase) {
            ready = gHooks.chooseDatabase(structurePath);
        } else if (!structurePath.empty()) {
            ready = opening::OpenDatabase(structurePath) == 0;
        } else {
            ready = opening::IsDatabaseOpen();
        }
        Server().databaseReady = ready ? 1 : 0;
        if (ServerMain() <= 0) break;
    } while (Server().restart);
    CloseNetworkComponents();
}

namespace {

// Before each round of the supervision: its tick taken, and whether the
// quit flag lets it run. The rounds run back to back, a call at a time.
bool SupervisionGoesOn(uint64_t nowTicks) {
    ServerGlobals& s = Server();
    s.loopTick = nowTicks;
    return !s.quit;
}
inline constexpr uint32_t kSupervisionRounds = 64;

}  // namespace

int16_t ServerMain() {
    ServerGlobals& s = Server();
    ResetServerGlobals();
    CreateClientTable();
    s.lastNetworkError = 0;
    const int16_t components = CountNetworkComponents();
    if (components <= 0) return components;
    NetSetTimeout(2 * 60);
    if (s.lastNetworkError != 0) return 0;
    s.databaseReady = uint8_t(s.databaseReady | uint8_t(s.restart));
    s.running = 0;
    s.restart = 0;
    s.flushProcess = 0;
    s.quit = 0;
    s.running = 1;
    s.stopFlush = 0;
    s.windowProcess = Launch(&ServerWindowProcess, "Server window", kStandingProcessStackId, kServerWindowProcessKind);
    s.connectionProcess = Launch(&ServerConnectionProcess, "Server", kStandingProcessStackId, kServerProcessKind);
    // The cache process writes the database at its interval and a last
    // time when the server stops.
    s.flushProcess = StartCacheProcess();
    s.startDateTime = uint32_t(std::time(nullptr));
    // The supervision; the server-window process runs the chores and the
    // shutdown, and raises the quit flag at its end.
    while (SupervisionGoesOn(SchedulerTicks())) RunSchedulerRounds(true, kSupervisionRounds, &SupervisionGoesOn);
    const uint32_t quitTick = Ticks();
    while (!EndProcesses(4, GetProcessCount(), s.flushProcess, quitTick)) RunSchedulerRound(true);
    // The standing processes end themselves; force only what outlives the grace.
    s.running = 0;
    const uint32_t standingTick = Ticks();
    auto standingAlive = [&] {
        return (s.windowProcess > 0 && IsProcessAlive(s.windowProcess)) ||
               (s.connectionProcess > 0 && IsProcessAlive(s.connectionProcess));
    };
    for (const int16_t standing : {s.windowProcess, s.connectionProcess}) {
        if (standing <= 0) continue;
        if (taskuser* record = GetProcessRecordByNumber(standing)) record->stopRequested = 1;
        // The shutdown's final steps froze the connection process.
        UnfreezeProcess(standing);
        PutProcessToSleep(standing, 0);
    }
    while (standingAlive() && Ticks() - standingTick < kStopGraceTicks) RunSchedulerRound(true);
    s.stopFlush = 1;
    RequestCacheProcessQuit(true);
    const uint32_t flushTick = Ticks();
    while (s.flushProcess > 0 && IsProcessAlive(s.flushProcess) && Ticks() - flushTick < kStopGraceTicks)
        RunSchedulerRound(true);
    EndProcesses(1, 3, 0, 0);
    for (int16_t i = 1; i <= CountNetworkComponents(); ++i) NetUnpublish(i);
    s.serving = 0;
    return components;
}

void ServerConnectionProcess() {
    ServerGlobals& s = Server();
    YieldAbsolute();
    while (!s.databaseReady && !s.quit && !StopAsked()) SleepTicks(6);
    const bool canServe = s.databaseReady && (!gHooks.canServeDatabase || gHooks.canServeDatabase());
    if (canServe && !s.quit) {
        RequestServerWindowRefresh(0);
        s.lastNetworkError = 0;
        s.listenFailure.clear();
        int16_t published = 0;
        std::vector<std::string> failures;
        for (int16_t i = 1; i <= CountNetworkComponents(); ++i) {
            const int32_t error = NetPublish(PublishedName(), i);
            if (error == 0) {
                ++published;
            } else {
                failures.push_back(PublishFailure(i, error));
            }
        }
        // A server that nobody can reach does not pretend to serve: it ends,
        // and the program says why and fails. One that listens somewhere
        // reports the components that could not.
        if (published > 0) {
            for (const std::string& failure : failures) ReportPublishError(failure);
        } else {
            for (const std::string& failure : failures)
                s.listenFailure.append(s.listenFailure.empty() ? "" : "; ").append(failure);
            if (s.listenFailure.empty()) s.listenFailure = "no network component could listen";
            s.quit = 1;
            s.connectionProcess = 0;
            EndCurrentProcess();
        }
        gLoopback.told = -1;
        ApplyLoopbackRule();
        s.requestLogger = new VRequestLogger();
        if (gStartingRequestLog > 0) StartRequestLog(s.requestLogger, gStartingRequestLog);
        if (HasMethod(kServerStartupMethod)) RunMethod(kServerStartupMethod, {});
        s.serving = 1;
        if (gHooks.serving) gHooks.serving();
        while (!s.quit && !StopAsked()) {
            // Links come in bursts, and so do requests while clients are
            // busy: after a pass that moved something the next look comes
            // after the other processes' turn, without a wait.
            const uint32_t before = NetworkActivityCount();
            const bool took = AcceptPendingLinks();
            WakeParkedClients();
            ApplyLoopbackRule();
            if (took || NetworkActivityCount() != before) {
                YieldAbsolute();
            } else {
                WaitForNetwork();
            }
            s.connectionProcessAlive = 1;
        }
        s.shuttingDown = 1;
        delete s.requestLogger;
        s.requestLogger = nullptr;
    }
    s.quit = 1;
    s.connectionProcess = 0;
    EndCurrentProcess();
}

void StartClientProcess() {
    ServerGlobals& s = Server();
    if (NetRefuseCheck(s.pendingLink, s.pendingLinkData, s.pendingComponent)) return;
    ++s.startingClients;
    const int16_t n = Launch(&ClientProcessMain, "", kClientProcessStackId, kServerProcessKind);
    if (n > 0) {
        ClientProcessState& p = *ClientStateOf(n);
        p = ClientProcessState();
        p.component = s.pendingComponent;
        p.link = s.pendingLink;
        p.clientId = s.pendingLinkData;
        p.peerAddress = HostOrder(s.pendingPeer);
        CopyClientStateToRecord(n, p);
        return;
    }
    --s.startingClients;
    SendWord(s.pendingComponent, s.pendingLink, -108);
    s.lastCloseError = NetCloseLink(s.pendingLink, s.pendingComponent);
}

void ClientProcessMain() {
    YieldAbsolute();
    ServerGlobals& s = Server();
    const int16_t self = Self();
    if (s.startingClients > 0) --s.startingClients;
    ClientProcessState& p = *ClientStateOf(self);
    p.apiMode = 0;
    s.lastConnectionTick = Ticks();
    JoinClientEntry(self, p);
    // The peer's address comes from the link's connection (the accept's
    // own report belongs to whichever connection that call took).
    int32_t peer = 0;
    if (NetGetOption(p.component, FourChar("ipcl"), &peer, p.link) == 0) p.peerAddress = HostOrder(uint32_t(peer));
    if (!Admit(p)) {
        LeaveClientEntry();
        SendWord(p.component, p.link, kRefusedByMethod);
        SleepTicks(kRefusedLinkTicks);
        EndClientProcess(p, false);
    }
    RequestServerWindowRefresh(0);
    SendWord(p.component, p.link, kAdmitted);
    p.connectionTick = Ticks();
    p.inRequest = 0;
    p.requestCode = 0;
    p.endOfConnection = p.secondEnd = 0;
    p.clientIdCopy = p.clientId;
    CopyClientStateToRecord(self, p);
    // Every connection starts unidentified.
    if (taskuser* record = CurrentProcessRecord()) VSecurityManager::ReleaseProcessToken(*record);
    p.loggedIn = 0;
    if (s.lastNetworkError != 0) p.endOfConnection = 1;
    while (!p.endOfConnection && !StopAsked()) {
        if (!ServeOneRequest(p)) break;
    }
    EndClientProcess(p, true);
}

}  // namespace clientserver
