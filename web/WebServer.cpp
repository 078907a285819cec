// The web server's start, listener, dispatch, pool and stop (see WebServer.h).
#include "web/WebServer.h"

#include <cstring>
#include <ctime>

#include "engine/process/ProcessRecords.h"
#include "engine/process/Scheduler.h"
#include "engine/process/SchedulerControl.h"
#include "engine/process/ShellHooks.h"
#include "web/PageCache.h"
#include "web/PageTags.h"
#include "web/WebFiles.h"
#include "web/WebLanguage.h"
#include "web/WebProcess.h"
#include "web/WebProvider.h"
#include "web/WebResponse.h"
#include "web/WebSettings.h"

namespace web {

namespace {

// State and hooks sit in one object, so ResetWebServer clears both with a single assignment.
struct WebServer {
    WebServerState state;
    WebServerHooks hooks;
};

// Built at the first call, so hooks can be installed before anything else here has run.
WebServer& TheServer() {
    static WebServer server;
    return server;
}

const WebServerHooks& TheHooks() { return TheServer().hooks; }

int16_t SelfNumber() { return int16_t(GetCurrentProcessNumber()); }

bool ServerQuitting() { return TheHooks().quitting && TheHooks().quitting(); }

void LogLine(const std::string& line) {
    if (TheHooks().logLine) TheHooks().logLine(line);
}

// The test for n > 0 also turns away 0 and -1, which listenerProcess uses for stopped and setting
// up.
bool Alive(int16_t n) { return n > 0 && IsProcessAlive(n); }

// The live web processes other than the listener.
template <typename Visit>
void ForEachWebProcess(Visit visit) {
    const int16_t listener = TheServer().state.listenerProcess;
    for (auto& [number, p] : WebProcessTable()) {
        // Both listener tests are needed: while listenerProcess is -1 no number equals it, and
        // only isListener keeps the listener out. visit must not yield, since a process that ends
        // takes its entry out of the table this loop walks.
        if (number == listener || p->isListener || !p->webProcess || !Alive(number)) continue;
        visit(*p);
    }
}

// The listener's whole life: it sets up, accepts and hands over connections one at a time until
// asked to stop, then drops the caches and ends itself. StartWebServer and StopWebProcesses follow
// its progress through listenerProcess alone.
void WebListenerProcess() {
    WebServerState& s = TheServer().state;
    const int16_t self = SelfNumber();
    WebProcessState& me = AddWebProcessState(self);
    me.isListener = true;
    me.webProcess = false;
    YieldAbsolute();
    // Clears what an earlier stop left behind; otherwise the accept loops below would end before
    // their first round.
    s.stopRequested = false;
    const WebSettings& settings = TheWebSettings();
    if (settings.webLog != 0 && TheHooks().databaseFolder)
        OpenWebLog((std::filesystem::path(TheHooks().databaseFolder()) / "Q7WebLog.txt").string());
    CacheApplySettings();
    s.stopping = false;
    if (s.provider) {
        // The plug-in's connections: no port is listened on.
        s.listenerProcess = self;
        s.startError = 0;
        s.listeningPort = s.listeningSecurePort = 0;
        LogLine("web server: serving the connections of a plug-in");
        while (!ServerQuitting() && !ProcessAskedToEnd() && !s.stopRequested) {
            uint32_t connection = 0;
            const int32_t r = ProviderAccept(&connection);
            // Below 0 the provider is finished and the loop ends; any other result without a
            // connection just tries again.
            if (r < 0) break;
            if (r != 0 || connection == 0) continue;
            s.listenerBusy = true;
            // The connection stands in pending, with listenerBusy set, only while it is being
            // handed over; both are cleared right after.
            s.pending = PendingWebConnection{kProviderComponent, 0, connection, 0, 0};
            DispatchWebConnection(s.pending);
            s.pending = PendingWebConnection{};
            s.listenerBusy = false;
            YieldAbsolute();
        }
    } else {
        // Anything but 0 counts as running for WebServerRunning, so the server already shows as
        // started while its ports are being opened.
        s.listenerProcess = -1;
        const int32_t port = TheHooks().webPort ? TheHooks().webPort() : 80;
        // A negative port asks the hook for no secure listener.
        const int32_t securePort = settings.sslAllowed != 0 ? settings.sslPort : -1;
        int32_t chosen = 0;
        int32_t secureChosen = 0;
        // Without the hook the start counts as a failed listen (-1), and the accept loop is
        // skipped.
        s.startError = TheHooks().openListener ? TheHooks().openListener(s.componentIndex, port, securePort,
                                                                         settings.listenAddress, &chosen, &secureChosen)
                                               : -1;
        // The port really listened on, which differs from the one asked for when that was 0.
        s.listeningPort = chosen;
        s.listeningSecurePort = s.startError == 0 ? secureChosen : 0;
        s.listenerProcess = self;
        if (s.startError == 0) {
            const std::string address = FormatIpAddress(settings.listenAddress);
            LogLine("web server: serving on " + address + ":" + std::to_string(chosen));
            if (s.listeningSecurePort > 0)
                LogLine("web server: serving securely on " + address + ":" + std::to_string(s.listeningSecurePort));
            while (!ServerQuitting() && !ProcessAskedToEnd() && !s.stopRequested) {
                uint32_t connection = 0;
                uint32_t peer = 0;
                uint32_t local = 0;
                const int32_t r =
                    TheHooks().accept ? TheHooks().accept(s.componentIndex, &connection, &peer, &local) : -1;
                if (r < 0) break;  // the listener is gone
                // Only 0 together with a connection other than 0 is a new connection; the rest
                // means nothing has come in yet.
                if (r != 0 || connection == 0) {
                    if (TheHooks().waitForConnections) {
                        TheHooks().waitForConnections(s.componentIndex);
                    } else {
                        // Without the wait hook the listener sleeps one tick per round, so that it
                        // does not spin and the other processes get their turn.
                        PutProcessToSleep(self, 1);
                        YieldAbsolute();
                    }
                    continue;
                }
                s.listenerBusy = true;
                s.pending = PendingWebConnection{s.componentIndex, 0, connection, peer, local};
                DispatchWebConnection(s.pending);
                s.pending = PendingWebConnection{};
                s.listenerBusy = false;
                YieldAbsolute();
            }
            // Reached only when the listen worked, so a listener that was never opened is not
            // closed.
            if (TheHooks().closeListener) TheHooks().closeListener(s.componentIndex);
        }
    }
    // This 0 is what the waiting loops of StartWebServer and StopWebProcesses look for. startError
    // is left alone, because StartWebServer still reads it after a failed listen.
    s.listenerProcess = 0;
    s.stopRequested = false;
    s.stopping = false;
    CloseWebLog();
    ThePageCache().Empty();
    ForgetKeptPages();
    ForgetCompiledTexts();
    ForgetWebProcessState(self);
    EndCurrentProcess();
}

// LaunchProcess answers a slot, while the rest of the web server works with process numbers. No
// slot or no record gives 0, which callers take as a failed launch.
int16_t ProcessNumberOfSlot(int16_t slot) {
    const TaskUserBasic* record = slot > 0 ? GetProcessRecordBySlot(slot) : nullptr;
    return record ? int16_t(record->processNumber) : 0;
}

int16_t Launch(ProcessEntry entry, const char* name, int32_t stack) {
    uint8_t pascal[32] = {};
    // The name is passed as a Pascal string, its length in the first byte: "Web Server" becomes 10
    // and its ten letters. Longer names are cut at 30 so that they fit the 32 bytes.
    const size_t n = std::min<size_t>(std::strlen(name), 30);
    pascal[0] = uint8_t(n);
    std::memcpy(pascal + 1, name, n);
    // Every process starts under kStartingProcessKind; the callers give it its lasting kind with
    // SetKind.
    return ProcessNumberOfSlot(LaunchProcess(entry, -1, stack, pascal, false, kStartingProcessKind));
}

void SetKind(int16_t process, int32_t kind) {
    if (taskuser* record = GetProcessRecordByNumber(process)) record->kind = kind;
}

void CloseConnection(const PendingWebConnection& c) { CloseOn(c); }

// Both must hold: the connection is marked as a provider's, and this run takes its connections
// from one. Otherwise the transfer functions below use the network hooks.
bool FromProvider(const PendingWebConnection& c) {
    return c.component == kProviderComponent && TheServer().state.provider;
}

}  // namespace

const WebServerState& TheWebServerState() { return TheServer().state; }
WebServerState& MutableWebServerState() { return TheServer().state; }

// Replaces the whole set: a member left null in the new one is missing from then on, even if it
// was installed before.
void SetWebServerHooks(const WebServerHooks& hooks) { TheServer().hooks = hooks; }
const WebServerHooks& GetWebServerHooks() { return TheServer().hooks; }

bool StartWebServer(bool silent) {
    WebServer& server = TheServer();
    WebServerState& s = server.state;
    s.requestCount = 0;
    s.startTime = TheHooks().now ? TheHooks().now() : uint32_t(std::time(nullptr));
    s.counters[0] = s.counters[1] = s.counters[2] = 0;
    s.peakWebProcesses = 0;
    // A silent start goes on only if the startAtLaunch hook exists and says yes. Otherwise true
    // means that nothing had to be done, not that the server runs.
    if (silent && !(TheHooks().startAtLaunch && TheHooks().startAtLaunch())) return true;
    if (s.listenerProcess == 0) {
        // Loaded before the launch, because the listener reads its address, secure port and log
        // setting from them.
        LoadWebSettings();
        s.provider = ProviderInstalled();
        s.componentIndex = TheHooks().findComponent ? TheHooks().findComponent() : 0;
        // A provider is enough by itself; without one a network component is needed.
        if (s.componentIndex == 0 && !s.provider) {
            if (!silent && TheHooks().alert) TheHooks().alert(kWebServerAlertList, kWebServerNoNetworkItem);
            return false;
        }
        SetUpWebFolder(true);
        const int16_t listener = Launch(&WebListenerProcess, "Web Server", kListenerStack);
        if (listener <= 0) return s.startError == 0;
        SetKind(listener, kWebProcessKind);
        while (s.listenerProcess == 0 && Alive(listener)) YieldAbsolute();
    }
    // By now the listener has either set listenerProcess or already ended, and the error fields
    // tell a good start from a failed one.
    if (s.startError == 0 && s.networkError == 0) return true;
    // A failed listen: the listener is ended, nothing stays standing.
    const int32_t error = s.startError;
    // Returns at once if the listener has already put listenerProcess back to 0.
    StopWebProcesses();
    while (s.listenerProcess != 0) YieldAbsolute();
    LogLine("web server: could not listen (error " + std::to_string(error) + ")");
    if (TheHooks().alert) TheHooks().alert(kListenAlertList, error == 0 ? kListenNetworkItem : kListenFailedItem);
    // Cleared only after the log line and the alert, so that the next start is not judged by this
    // failure.
    s.startError = s.networkError = 0;
    return false;
}

bool WebServerRunning() { return TheServer().state.listenerProcess != 0; }

int32_t CountWebProcesses(bool excludeIdle) {
    int32_t n = 0;
    ForEachWebProcess([&](WebProcessState& p) {
        if (!(excludeIdle && p.idleWaiting)) ++n;
    });
    return n;
}

int32_t CountIdleWebProcesses() {
    int32_t n = 0;
    ForEachWebProcess([&](WebProcessState& p) { n += p.idleWaiting ? 1 : 0; });
    return n;
}

int16_t FindIdleWebProcess() {
    int16_t found = 0;
    uint64_t since = 0;
    ForEachWebProcess([&](WebProcessState& p) {
        const taskuser* record = GetProcessRecordByNumber(p.number);
        // A process already asked to stop would end instead of serving, so it is passed over even
        // while it still waits.
        if (!p.idleWaiting || (record && record->stopRequested)) return;
        // The process idle longest wins, and on a tie the one visited later: idleSince values of
        // 50, 20 and 20 choose the third.
        if (found == 0 || p.idleSince <= since) {
            found = p.number;
            since = p.idleSince;
        }
    });
    return found;
}

bool MayCreateWebProcess() {
    const int32_t count = CountWebProcesses(false);
    WebServerState& s = TheServer().state;
    // Asking also records the peak. The count does not yet include the process about to be made;
    // GetWebProcessCounts catches up when it is read.
    if (count > s.peakWebProcesses) s.peakWebProcesses = count;
    const int32_t most = TheWebSettings().maxProcesses;
    // Idle processes count too. With a maximum of 5, a count of 4 allows one more and 5 does not;
    // 0 or less means no limit.
    return most <= 0 || count < most;
}

void AbortIdleWebProcesses() {
    const int16_t self = SelfNumber();
    ForEachWebProcess([&](WebProcessState& p) {
        if (!p.idleWaiting || p.number == self) return;
        // The stop mark is set before the wake-up, so the process finds it when it runs. Clearing
        // idleWaiting keeps FindIdleWebProcess from handing it a connection in between.
        if (taskuser* record = GetProcessRecordByNumber(p.number)) record->stopRequested = 1;
        p.idleWaiting = false;
        PutProcessToSleep(p.number, 0);
    });
}

bool IsWebProcess() {
    const WebProcessState* p = CurrentWebProcess();
    return p && p->webProcess && !p->isListener;
}

void GetWebProcessCounts(int32_t* current, int32_t* peak) {
    WebServerState& s = TheServer().state;
    *current = CountWebProcesses(false);
    if (*current > s.peakWebProcesses) s.peakWebProcesses = *current;
    *peak = s.peakWebProcesses;
}

// Without a hook the connection counts as lost, so a reader stops instead of waiting for data.
int32_t ReceiveOn(const PendingWebConnection& c, uint8_t* buffer, int32_t* length, int32_t timeoutSeconds) {
    if (FromProvider(c)) return ProviderReceive(c.connection, buffer, length, timeoutSeconds);
    return TheHooks().receive ? TheHooks().receive(c.component, c.connection, buffer, length, timeoutSeconds)
                              : kConnectionLost;
}

int32_t SendOn(const PendingWebConnection& c, const uint8_t* data, int32_t length) {
    if (FromProvider(c)) return ProviderSend(c.connection, data, length);
    return TheHooks().send ? TheHooks().send(c.component, c.connection, data, length) : -1;
}

int32_t CloseOn(const PendingWebConnection& c) {
    if (FromProvider(c)) return ProviderClose(c.connection);
    return TheHooks().close ? TheHooks().close(c.component, c.connection) : 0;
}

int32_t SendFileOn(const PendingWebConnection& c, int fd, int64_t offset, int64_t length) {
    // A provider's connection has no file-sending path. This answer makes the caller send the
    // bytes itself.
    if (FromProvider(c) || !TheHooks().sendFile) return kCannotSendFile;
    return TheHooks().sendFile(c.component, c.connection, fd, offset, length);
}

bool IsSecureConnection(const PendingWebConnection& c) {
    return !FromProvider(c) && TheHooks().isSecure && TheHooks().isSecure(c.component, c.connection);
}

int16_t LaunchWebProcess(void (*entry)(), const char* name, int32_t kind) {
    const int16_t n = Launch(entry, name, int32_t(GetProcessStackSize(kWebProcessStackId)));
    if (n > 0) SetKind(n, kind);
    return n;
}

// Tries an idle process, then a new one, then the 503 answer. Once a process has taken the
// connection, the listener no longer touches it.
void DispatchWebConnection(const PendingWebConnection& c) {
    WebServerState& s = TheServer().state;
    bool taken = false;
    // During a stop no process gets the connection, so the pool can only shrink.
    if (!s.stopping) {
        // An idle process takes the connection even at the maximum: it
        // adds no process. A new one only below the maximum.
        const int16_t idle = FindIdleWebProcess();
        if (idle > 0) {
            WebProcessState* p = WebProcessOf(idle);
            // The connection is stored before the wake-up, because the process serves whatever it
            // finds there. idleWaiting is cleared here and not left to the woken process: until
            // that one runs, the next connection would otherwise choose it again.
            p->connection = c;
            p->idleWaiting = false;
            PutProcessToSleep(idle, 0);
            taken = true;
        } else if (MayCreateWebProcess()) {
            const int16_t n =
                Launch(&WebProcessMain, "", int32_t(GetProcessStackSize(kWebProcessStackId)));
            // A failed launch leaves taken false, and the client gets the 503 answer.
            if (n > 0) {
                SetKind(n, kWebProcessKind);
                // The new process may have run to its first yield already and
                // made its state; either way the state gets the connection.
                WebProcessState* p = WebProcessOf(n);
                if (!p) p = &AddWebProcessState(n);
                p->connection = c;
                taken = true;
            }
        }
    }
    if (taken) return;
    // Answer first, then close: no process owns this connection, so nobody else would close it.
    SendServiceUnavailable(c);
    CloseConnection(c);
}

std::string ServiceUnavailableAnswer() {
    std::string body;
    // Used when the page resource cannot be had, so that the refusal still has a body.
    if (!HtmlResource(kPageNoContext, &body)) body = "<H1>HTTP/1.0 503 Service Unavailable<H1>";
    std::string out = "HTTP/1.0 503 Service Unavailable\r\n";
    out.append("Server: ").append(kServerName).append("\r\n");
    // Taken from the body actually chosen, so it is right for the resource and for the fallback
    // text.
    out.append("Content-Length: ").append(std::to_string(body.size())).append("\r\n");
    out.append("Content-Type: text/html\r\n\r\n");
    out.append(body);
    return out;
}

int32_t SendServiceUnavailable(const PendingWebConnection& c) {
    const std::string answer = ServiceUnavailableAnswer();
    const int32_t sent = SendOn(c, reinterpret_cast<const uint8_t*>(answer.data()), int32_t(answer.size()));
    const size_t body = answer.find("\r\n\r\n");
    // The log gets the size of the body alone. If the answer has 150 bytes and the empty line is
    // found at 116, the body starts at 120 and 30 is logged.
    LogRefusedConnection(c.peerAddress, int64_t(answer.size() - (body == std::string::npos ? 0 : body + 4)));
    return sent;
}

// Stops in two steps: first every web process, then the listener, which keeps refusing connections
// with 503 until the pool is empty. It yields while it waits, so it must run in a process that may
// be held up.
void StopWebProcesses() {
    WebServerState& s = TheServer().state;
    // The second test lets a call return at once when the listener has already been told to stop.
    if (s.listenerProcess == 0 || s.stopRequested) return;
    // Set before the loop: otherwise DispatchWebConnection could refill the pool as fast as it
    // empties.
    s.stopping = true;
    const int16_t self = SelfNumber();
    for (;;) {
        int32_t counted = 0;
        ForEachWebProcess([&](WebProcessState& p) {
            // Each round asks again, so a process that went back to sleep or appeared since the
            // last round is reached too.
            if (taskuser* record = GetProcessRecordByNumber(p.number)) record->stopRequested = 1;
            p.idleWaiting = false;
            ClearProcessWaitFlag(p.number);
            PutProcessToSleep(p.number, 0);
            // The caller may itself be a web process. Counting it would make the loop wait for its
            // own end.
            if (p.number != self) ++counted;
        });
        if (counted == 0) break;
        YieldAbsolute();
    }
    // Only now may the listener leave its accept loop.
    s.stopRequested = true;
    ForgetWebFolder();
    // Kept in a copy, because the listener sets the field to 0 on its way out while its number is
    // still needed below.
    const int16_t listener = s.listenerProcess;
    // Wakes a listener asleep for want of connections, so that it sees stopRequested.
    if (listener > 0) PutProcessToSleep(listener, 0);
    while (s.listenerProcess != 0 && (listener <= 0 || Alive(listener))) YieldAbsolute();
    // Also covers a listener that died without clearing the field.
    s.listenerProcess = 0;
}

// Sets the same marks as StopWebProcesses but never yields or waits. As stopRequested is set here
// at once, a later StopWebProcesses returns without waiting.
void AskWebProcessesToEnd() {
    WebServerState& s = TheServer().state;
    if (s.listenerProcess == 0) return;
    s.stopping = true;
    s.stopRequested = true;
    ForEachWebProcess([&](WebProcessState& p) {
        if (taskuser* record = GetProcessRecordByNumber(p.number)) record->stopRequested = 1;
        p.idleWaiting = false;
        ClearProcessWaitFlag(p.number);
        PutProcessToSleep(p.number, 0);
    });
    if (s.listenerProcess > 0) PutProcessToSleep(s.listenerProcess, 0);
}

void WebServerUptime(uint32_t* hits, uint32_t* seconds) {
    const WebServerState& s = TheServer().state;
    if (s.listenerProcess == 0) {
        *hits = *seconds = 0;
        return;
    }
    // Has to be the clock that StartWebServer took startTime from. The unsigned difference stays
    // right when the clock wraps: from 4294967290 to 10 is 16 seconds.
    const uint32_t now = TheHooks().now ? TheHooks().now() : uint32_t(std::time(nullptr));
    *seconds = now - s.startTime;
    *hits = s.requestCount;
}

// Only puts a fresh object in place: no process is asked to end and no connection is closed, so a
// running server has to be stopped first.
void ResetWebServer() { TheServer() = WebServer(); }

}  // namespace web
