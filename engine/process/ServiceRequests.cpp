// The engine's side of the service requests (see ServiceRequests.h).
#include "engine/process/ServiceRequests.h"

#include <sys/epoll.h>

#include <cerrno>

namespace {

// Takes service requests through installed hooks and answers them, and has the wake descriptor
// watched by an epoll set. The hooks and the pair last registered share one store, so replacing
// the hooks also clears the pair and the next watch call registers afresh.
struct ServiceRequestState {
    ServiceRequestHooks hooks;
    int watchedEpoll = -1;
    int watchedFd = -1;
};

ServiceRequestState& ServiceRequestStore() {
    static ServiceRequestState state;
    return state;
}

}  // namespace

void SetServiceRequestHooks(const ServiceRequestHooks& hooks) {
    ServiceRequestStore().hooks = hooks;
    ServiceRequestStore().watchedEpoll = ServiceRequestStore().watchedFd = -1;
}
const ServiceRequestHooks& GetServiceRequestHooks() { return ServiceRequestStore().hooks; }

void WatchServiceRequestDescriptor(int epfd) {
    ServiceRequestState& s = ServiceRequestStore();
    const int fd = s.hooks.wakeDescriptor ? s.hooks.wakeDescriptor() : -1;
    // The remembered pair makes repeated calls cheap: epoll is called again only when either
    // descriptor differs.
    if (fd < 0 || epfd < 0 || (s.watchedEpoll == epfd && s.watchedFd == fd)) return;
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.u32 = 0;  // no process
    // EEXIST counts as registered; after another error the pair stays unrecorded, so the next call
    // tries again.
    if (epoll_ctl(epfd, EPOLL_CTL_ADD, fd, &ev) != 0 && errno != EEXIST) return;
    s.watchedEpoll = epfd;
    s.watchedFd = fd;
}

void ForgetServiceRequestWatch() { ServiceRequestStore().watchedEpoll = ServiceRequestStore().watchedFd = -1; }

// Controls are taken even when no request is pending, and one call handles at most one request.
void PollServiceRequests() {
    const ServiceRequestHooks& h = ServiceRequestStore().hooks;
    if (h.takeControls) h.takeControls();
    ServiceRequest request;
    if (!h.getPendingRequest || !h.getPendingRequest(&request)) return;
    switch (request.code) {
        case kServiceRequestStart: request.state = kServiceStateStartPending; break;
        case kServiceRequestStop:
            if (h.requestQuit) h.requestQuit(1);
            request.state = kServiceStateStopPending;
            break;
        case kServiceRequestShutdown:
            if (h.requestQuit) h.requestQuit(0);
            request.state = kServiceStateStopPending;
            break;
        // An unknown code is still completed, its state left as getPendingRequest filled it.
        default: break;
    }
    if (h.completeRequest) h.completeRequest(request);
}
