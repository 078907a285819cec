// Running under systemd (see ServiceMode.h).
#include "server/ServiceMode.h"

#include <signal.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "engine/process/SchedulerControl.h"
#include "server/ClientTable.h"
#include "server/DialogAvailability.h"
#include "server/ServerMain.h"
#include "server/ServerWindow.h"
#include "server/ServiceUnits.h"
#include "server/StartupLog.h"

namespace shell {

namespace {

// Who posted the pending request decides what its answer reports.
enum class Poster { kNone, kStart, kControl };

// A stop passes through these fields in stages. request, pending and poster describe what waits
// for the engine, quitAsked is set once the engine calls RequestQuit, and quitRaised once the
// server itself was told, which can be later.
struct ServiceState {
    bool initialised = false;
    bool runAsService = false;
    int signalFd = -1;
    int32_t currentState = kServiceStartPending;
    ServiceRequest request;
    bool pending = false;
    Poster poster = Poster::kNone;
    bool quitAsked = false;
    bool quitRaised = false;
    bool readyAnnounced = false;
    std::string (*describeReady)() = nullptr;
    uint64_t quitTick = 0;
    // Written by CompleteServiceRequest for an answer with an error; a later answer without one
    // leaves it standing.
    int32_t exitCode = 0;
};

ServiceState& ServiceStore() {
    static ServiceState state;
    return state;
}

// BlockQuitSignals and the signalfd take the same set. A signal watched by the descriptor but not
// blocked would still get its default action and end the process.
sigset_t QuitSignals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    // The terminal of a foreground server closing: a stop like the others,
    // never a death with the database left open.
    sigaddset(&set, SIGHUP);
    return set;
}

std::vector<std::string> ProgramArguments() {
    // The kernel ends each argument with a zero byte. Empty pieces are dropped, so separators in a
    // row add nothing to the list.
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    const std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::string> pieces;
    std::string piece;
    for (const char c : all) {
        if (c == '\0' || c == ' ') {
            if (!piece.empty()) pieces.push_back(piece);
            piece.clear();
        } else {
            piece.push_back(c);
        }
    }
    if (!piece.empty()) pieces.push_back(piece);
    if (!pieces.empty()) pieces.erase(pieces.begin());  // the program itself
    return pieces;
}

// Accepts an absolute path or an abstract name ('@') with at least one more character. Null means
// there is no manager to talk to, and then "-s" alone does not make the program a service.
const char* NotifySocketPath() {
    const char* path = std::getenv("NOTIFY_SOCKET");
    return path && (path[0] == '/' || path[0] == '@') && path[1] != '\0' ? path : nullptr;
}

bool HasStatusHandle() { return ServiceStore().runAsService && NotifySocketPath() != nullptr; }

// The quit request once the server runs: a stop asked before the server's
// loop started (while the database opened) is raised there. Raised once:
// the server window's shutdown takes it from there (the countdown, the
// clients' leaving), and a second signal changes nothing.
void RaiseServerQuit() {
    ServiceState& st = ServiceStore();
    clientserver::ServerGlobals& s = clientserver::Server();
    // Returning before quitRaised is set keeps an early stop alive: quitAsked stays true, and
    // TakeControls tries again at each later pass until the server runs.
    if (!s.running || s.quit || st.quitRaised) return;
    st.quitRaised = true;
    clientserver::RaiseServerQuitRequest();
}

int WakeDescriptor() { return ServiceStore().signalFd; }

void TakeControls() {
    ServiceState& st = ServiceStore();
    if (st.signalFd >= 0) {
        signalfd_siginfo info;
        // The descriptor does not block, so the loop takes every waiting signal and ends when read
        // has no full record left.
        while (::read(st.signalFd, &info, sizeof info) == ssize_t(sizeof info))
            ServiceControlHandler(int32_t(info.ssi_signo));
    }
    if (st.quitAsked) RaiseServerQuit();
    AnnounceServingNow();
}

void RequestQuit(int32_t) {
    ServiceState& st = ServiceStore();
    // Only the first request sets the tick, so ServiceQuitTick keeps the moment the stop began
    // even when more stops follow.
    if (!st.quitAsked) st.quitTick = SchedulerTicks();
    st.quitAsked = true;
    RaiseServerQuit();
}

}  // namespace

// InitServiceMode calls this again before it makes the signalfd. SIG_BLOCK adds to the mask, so
// the repeat changes nothing.
void BlockQuitSignals() {
    const sigset_t set = QuitSignals();
    sigprocmask(SIG_BLOCK, &set, nullptr);
}

// A test of the first two characters: "-s" and "-site" both count, "--s" does not.
bool HasServiceSwitch(std::span<const std::string> arguments) {
    for (const std::string& a : arguments)
        if (a.size() >= 2 && a[0] == '-' && a[1] == 's') return true;
    return false;
}

int32_t InitServiceMode() {
    ServiceState& st = ServiceStore();
    // A second call returns 0 even when the first one reported an error.
    if (st.initialised) return 0;
    st.initialised = true;
    const std::vector<std::string> arguments = ProgramArguments();
    // From a console "-s" changes nothing: the program runs in the
    // foreground at once.
    st.runAsService = HasServiceSwitch(arguments) && NotifySocketPath() != nullptr;
    st.currentState = kServiceStartPending;
    // A service never has a desktop to interact with.
    SetRunningAsService(st.runAsService, false);
    BlockQuitSignals();
    const sigset_t set = QuitSignals();
    st.signalFd = signalfd(-1, &set, SFD_NONBLOCK | SFD_CLOEXEC);
    // errno is read at once, before a later call can change it. The set-up goes on without a
    // descriptor: the hooks are still installed, and TakeControls then skips the reading.
    const int32_t error = st.signalFd < 0 ? int32_t(errno) : 0;
    ServiceRequestHooks hooks;
    hooks.wakeDescriptor = &WakeDescriptor;
    hooks.takeControls = &TakeControls;
    hooks.getPendingRequest = &GetPendingServiceRequest;
    hooks.completeRequest = &CompleteServiceRequest;
    hooks.requestQuit = &RequestQuit;
    SetServiceRequestHooks(hooks);
    // The service manager's start request, answered at the first event wait.
    if (st.runAsService && PostServiceRequest(kServiceRequestStart)) st.poster = Poster::kStart;
    return error;
}

// The stopped notice goes out first, while runAsService still lets it through. quitAsked, quitTick
// and exitCode are left as they are, so they can still be read for the exit status.
void ShutdownServiceMode() {
    ServiceState& st = ServiceStore();
    if (!st.initialised) return;
    SetServiceState(0, kServiceStopped);
    // WakeDescriptor hands out signalFd, so the hooks are withdrawn before the descriptor is
    // closed.
    SetServiceRequestHooks({});
    if (st.signalFd >= 0) ::close(st.signalFd);
    st.signalFd = -1;
    st.initialised = false;
}

bool IsServiceApiAvailable() { return NotifySocketPath() != nullptr; }
bool IsRunningAsService() { return ServiceStore().runAsService; }
bool ServiceMayInteract() { return !ServiceStore().runAsService; }

bool ReportServiceRunning(int32_t) {
    // The database about to open may have a unit of its own.
    ClearServiceInstalledCache();
    if (HasStatusHandle()) SendServiceNotice("STATUS=Opening the database");
    return false;
}

void AnnounceServingNow() {
    const ServiceState& st = ServiceStore();
    // TakeControls comes here at each pass, so the cheap flags are tested first and describeReady
    // is called only when its text will be used.
    if (!st.readyAnnounced && st.describeReady && !st.quitAsked && clientserver::IsServerServing())
        AnnounceServiceReady(st.describeReady());
}

void AnnounceServiceReady(std::string_view what) {
    ServiceState& st = ServiceStore();
    if (st.readyAnnounced) return;
    st.readyAnnounced = true;
    std::string line = "ready";
    if (!what.empty()) line.append(": ").append(what);
    LogStartupLine(StartupLogLevel::kNotice, line);
    // The log line above is written in both modes. From a console the function ends here, and
    // currentState is not moved to kServiceRunning.
    if (!HasStatusHandle()) return;
    // Both assignments travel in one datagram, separated by a line break. With what = "Sales" the
    // text is "READY=1", then "STATUS=Serving Sales".
    std::string notice = "READY=1\nSTATUS=Serving";
    if (!what.empty()) notice.append(" ").append(what);
    SendServiceNotice(notice);
    st.currentState = kServiceRunning;
}

// Reading does not take the request: it stays pending until CompleteServiceRequest answers it.
// When nothing is pending, *request is left untouched.
bool GetPendingServiceRequest(ServiceRequest* request) {
    const ServiceState& st = ServiceStore();
    if (!st.pending) return false;
    *request = st.request;
    return true;
}

void CompleteServiceRequest(const ServiceRequest& answer) {
    ServiceState& st = ServiceStore();
    if (!st.pending) return;  // an answer nobody waits for is dropped
    st.pending = false;
    st.request = answer;
    // Kept in a local because the field is cleared on the next line, while the choice of the
    // reported state below still needs to know who asked.
    const Poster poster = st.poster;
    st.poster = Poster::kNone;
    if (answer.error == 0) {
        SetServiceState(0, answer.state);
        return;
    }
    st.exitCode = answer.error;
    // A failed start is reported as stopping; a failed control leaves the
    // service running.
    SetServiceState(answer.error, poster == Poster::kStart ? kServiceStopPending : kServiceRunning);
}

bool PostServiceRequest(int32_t code) {
    ServiceState& st = ServiceStore();
    if (st.pending) return false;
    // Nothing becomes pending here, so the engine has no answer to give and a later request is not
    // held up.
    if (code == 5) {  // interrogate: answered from the current state
        st.request = ServiceRequest{5, st.currentState, 0};
        return true;
    }
    st.request.code = code;
    st.request.error = 0;
    st.pending = true;
    // InitServiceMode changes this to kStart right after it posts the start request; requests from
    // elsewhere keep kControl.
    st.poster = Poster::kControl;
    return true;
}

// TakeControls calls this after reading the signalfd, as ordinary code and not inside a signal
// handler, which is why it may log and build strings.
void ServiceControlHandler(int32_t signal) {
    ServiceState& st = ServiceStore();
    if (signal != SIGTERM && signal != SIGINT && signal != SIGHUP) return;
    // A second stop changes nothing.
    if (st.quitAsked || st.currentState == kServiceStopPending || st.currentState == kServiceStopped) return;
    if (st.pending && st.request.code == kServiceRequestStop) return;
    if (st.pending) {
        // The start request still waits: the stop replaces it.
        st.pending = false;
        st.poster = Poster::kNone;
    }
    const char* name = signal == SIGTERM ? "SIGTERM" : signal == SIGINT ? "SIGINT" : "SIGHUP";
    LogStartupLine(StartupLogLevel::kNotice, std::string("stopping (") + name + ")");
    // pending is false by now, so the request is not refused. quitAsked is not set here but in
    // RequestQuit, which the engine reaches through its hook.
    PostServiceRequest(kServiceRequestStop);
}

void SetServiceState(int32_t exitCode, int32_t state) {
    ServiceState& st = ServiceStore();
    // A late "start pending" does not take a running service back.
    if (state == kServiceStartPending && st.currentState == kServiceRunning) return;
    // STOPPING=1 and the stopped text go out only on a change of state, so repeated reports send
    // them once. An error is reported each time.
    const bool changed = state != st.currentState;
    st.currentState = state;
    if (!HasStatusHandle()) return;
    std::string notice;
    if (changed && state == kServiceStopPending) notice = "STOPPING=1";
    if (changed && state == kServiceStopped) notice = "STATUS=Stopped";
    if (exitCode != 0) {
        if (!notice.empty()) notice.push_back('\n');
        notice.append("STATUS=Failed with error ").append(std::to_string(exitCode));
        // The number after ERRNO= is sent without its sign. Moving to kServiceStopPending with
        // error -5 gives "STOPPING=1", "STATUS=Failed with error -5" and "ERRNO=5", one to a line.
        notice.append("\nERRNO=").append(std::to_string(exitCode < 0 ? -exitCode : exitCode));
    }
    if (!notice.empty()) SendServiceNotice(notice);
}

void SetReadyDescription(std::string (*describe)()) { ServiceStore().describeReady = describe; }
uint64_t ServiceQuitTick() { return ServiceStore().quitTick; }
int32_t CurrentServiceState() { return ServiceStore().currentState; }
bool ServiceQuitAsked() { return ServiceStore().quitAsked; }
int32_t ServiceExitCode() { return ServiceStore().exitCode; }

bool SendServiceNotice(std::string_view text) {
    const char* path = NotifySocketPath();
    if (!path) return false;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const size_t length = std::strlen(path);
    // Leaves room for a closing zero, which the zeroed address supplies after the copy.
    if (length >= sizeof address.sun_path) return false;
    std::memcpy(address.sun_path, path, length);
    if (path[0] == '@') address.sun_path[0] = '\0';
    const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    // The exact length matters for an abstract name, where each byte counts, zeros included.
    // "@abc" must be passed as four bytes of name; the full structure size would address another
    // socket.
    const socklen_t size = socklen_t(offsetof(sockaddr_un, sun_path) + length);
    const bool sent = ::sendto(fd, text.data(), text.size(), MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&address),
                               size) == ssize_t(text.size());
    ::close(fd);
    return sent;
}

// Unlike ShutdownServiceMode, this sends no notice and forgets everything, the ready description,
// the quit tick and the exit code included. The signals stay blocked.
void ResetServiceMode() {
    ServiceState& st = ServiceStore();
    if (st.signalFd >= 0) ::close(st.signalFd);
    SetServiceRequestHooks({});
    st = ServiceState{};
}

}  // namespace shell
