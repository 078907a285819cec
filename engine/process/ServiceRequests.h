// The engine's side of the service requests: at every event wait the
// scheduler takes the request the service layer has pending (a stop asked
// by the service manager or by a signal), carries it out and hands the
// answer back. The service layer lives above the engine and installs its
// hooks at start-up; its wake-up descriptor (a signalfd) is watched in the
// scheduler's epoll set, so a signal ends the wait at once and no second
// thread is needed.
#pragma once

#include <cstdint>

// The record handed between the service layer and the engine.
struct ServiceRequest {
    int32_t code = 0;   // 1 start, 2 stop, 3 pause, 4 continue, 5 interrogate, 6 system shutdown
    int32_t state = 0;  // the service state the answer asks to report
    int32_t error = 0;  // 0 when carried out, else the exit code to report
};
static_assert(sizeof(ServiceRequest) == 12);

inline constexpr int32_t kServiceRequestStart = 1;
inline constexpr int32_t kServiceRequestStop = 2;
inline constexpr int32_t kServiceRequestShutdown = 6;
inline constexpr int32_t kServiceStateStartPending = 2;
inline constexpr int32_t kServiceStateStopPending = 3;

struct ServiceRequestHooks {
    // Readable while a control may wait to be taken (-1: none).
    int (*wakeDescriptor)() = nullptr;
    // Turns what woke the descriptor into a pending request.
    void (*takeControls)() = nullptr;
    bool (*getPendingRequest)(ServiceRequest* request) = nullptr;
    void (*completeRequest)(const ServiceRequest& request) = nullptr;
    // Raises the engine's quit request (1: quit, 0: the system shuts down).
    void (*requestQuit)(int32_t quitArgument) = nullptr;
};
void SetServiceRequestHooks(const ServiceRequestHooks& hooks);
const ServiceRequestHooks& GetServiceRequestHooks();

// Takes and answers the pending request, if any.
void PollServiceRequests();

// Adds the wake-up descriptor to the epoll set epfd once (the scheduler's
// descriptor wait); forgotten when the scheduler closes its set.
void WatchServiceRequestDescriptor(int epfd);
void ForgetServiceRequestWatch();
