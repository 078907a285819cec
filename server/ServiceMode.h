// Running under systemd: whether the program runs as a service ("-s" on
// its command line while systemd gave it a notification socket), the
// notices it sends there ("STATUS=", "READY=1", "STOPPING=1"), and the
// hand-over of stop requests to the engine. SIGTERM, SIGINT and SIGHUP are read
// from a signalfd that the scheduler watches in its epoll set, so a stop
// reaches the engine at its next event wait, on the engine's one thread.
// From a console the program runs in the foreground and the same signals
// stop it the same way.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "engine/process/ServiceRequests.h"

namespace shell {

// The program's own service states.
inline constexpr int32_t kServiceRunning = 0;
inline constexpr int32_t kServiceStopped = 1;
inline constexpr int32_t kServiceStartPending = 2;
inline constexpr int32_t kServiceStopPending = 3;
inline constexpr int32_t kServicePaused = 4;

// Blocks SIGTERM, SIGINT and SIGHUP for the whole process, first thing at start:
// a signal that comes during the start waits, and is taken once the
// scheduler runs.
void BlockQuitSignals();

// True when a piece of the command line begins with "-s".
bool HasServiceSwitch(std::span<const std::string> arguments);

// Decides the mode from the program's command line and NOTIFY_SOCKET,
// opens the signalfd and installs the engine's request hooks; 0, or the
// system error when the signalfd could not be made. Once.
int32_t InitServiceMode();
// Reports the stopped state and lets go of the socket, the signalfd and
// the hooks.
void ShutdownServiceMode();

// systemd can be told about us: it started the program with a socket.
bool IsServiceApiAvailable();
bool IsRunningAsService();
// A service never interacts with a desktop.
bool ServiceMayInteract();
// Before the database is chosen: "STATUS=" with what the service does now.
bool ReportServiceRunning(int32_t unused);
// Once the database is open and served: "ready" on the log, "READY=1" as a
// service; once.
void AnnounceServiceReady(std::string_view what);

// What the ready line names (the database and where it is served), asked
// once the server serves; the ready notice follows at the next event wait,
// or at once through AnnounceServingNow (nothing before the server serves,
// after a stop was asked or a second time).
void SetReadyDescription(std::string (*describe)());
void AnnounceServingNow();

// The scheduler tick of the first stop asked (0 none).
uint64_t ServiceQuitTick();

bool GetPendingServiceRequest(ServiceRequest* request);
void CompleteServiceRequest(const ServiceRequest& request);
// Posts a request for the engine; false while one is pending.
bool PostServiceRequest(int32_t code);
// A signal: SIGTERM, SIGINT and SIGHUP ask to stop (request 2), once.
void ServiceControlHandler(int32_t signal);
// Reports state (with exitCode when it is not 0) and makes it current.
void SetServiceState(int32_t exitCode, int32_t state);
int32_t CurrentServiceState();

// A stop was asked (by a signal or the service manager).
bool ServiceQuitAsked();
// The error an answer reported, for the exit status (0 none).
int32_t ServiceExitCode();

// One notice datagram to the socket NOTIFY_SOCKET names ('@': abstract);
// false when there is none or it could not be sent.
bool SendServiceNotice(std::string_view text);

void ResetServiceMode();

}  // namespace shell
