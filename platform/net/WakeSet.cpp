// The component's epoll set and deadline (see WakeSet.h).
#include "platform/net/WakeSet.h"

#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <cerrno>

namespace net {

namespace {

constexpr uint64_t kTimerKey = ~uint64_t(0);
constexpr uint64_t kPokeKey = ~uint64_t(0) - 1;

uint32_t EventsOf(uint32_t want, bool oneShot) {
    uint32_t events = uint32_t(EPOLLRDHUP);
    if (oneShot) events |= uint32_t(EPOLLONESHOT);
    if (want & kWantRead) events |= EPOLLIN;
    if (want & kWantWrite) events |= EPOLLOUT;
    return events;
}

}  // namespace

WakeSet::WakeSet() {
    fEpoll = epoll_create1(EPOLL_CLOEXEC);
    fTimer = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    if (fEpoll >= 0 && fTimer >= 0) {
        epoll_event ev{};
        ev.events = EPOLLIN;
        ev.data.u64 = kTimerKey;
        epoll_ctl(fEpoll, EPOLL_CTL_ADD, fTimer, &ev);
        fPoke = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        ev.data.u64 = kPokeKey;
        if (fPoke >= 0) epoll_ctl(fEpoll, EPOLL_CTL_ADD, fPoke, &ev);
    }
}

WakeSet::~WakeSet() {
    if (fPoke >= 0) close(fPoke);
    if (fTimer >= 0) close(fTimer);
    if (fEpoll >= 0) close(fEpoll);
}

void WakeSet::Arm(int fd, uint32_t want, uint64_t key, bool oneShot) {
    if (fEpoll < 0 || fd < 0) return;
    epoll_event ev{};
    ev.events = EventsOf(want, oneShot);
    ev.data.u64 = key;
    if (epoll_ctl(fEpoll, EPOLL_CTL_MOD, fd, &ev) != 0 && errno == ENOENT) epoll_ctl(fEpoll, EPOLL_CTL_ADD, fd, &ev);
}

void WakeSet::Forget(int fd) {
    if (fEpoll >= 0 && fd >= 0) epoll_ctl(fEpoll, EPOLL_CTL_DEL, fd, nullptr);
}

void WakeSet::ArmDeadlineIn(uint64_t milliseconds) {
    if (fTimer < 0) return;
    itimerspec when{};
    when.it_value.tv_sec = time_t(milliseconds / 1000);
    when.it_value.tv_nsec = long(milliseconds % 1000) * 1000000L;
    timerfd_settime(fTimer, 0, &when, nullptr);
}

void WakeSet::Poke() {
    const uint64_t one = 1;
    if (fPoke >= 0 && write(fPoke, &one, sizeof one) < 0) {
        // A counter already at its maximum is readable anyway.
    }
}

int32_t WakeSet::Drain(const std::function<void(uint64_t key, uint32_t ready)>& ready) {
    if (fEpoll < 0) return 0;
    int32_t reports = 0;
    // Level-triggered sockets not yet read are reported again by the next
    // round: a round takes as many as a server has clients, so that a second
    // is made only when more are ready than one round holds.
    constexpr int kRound = 256;
    epoll_event events[kRound];
    for (int round = 0; round < 16; ++round) {
        const int n = epoll_wait(fEpoll, events, kRound, 0);
        if (n <= 0) break;
        for (int i = 0; i < n; ++i) {
            if (events[i].data.u64 == kTimerKey || events[i].data.u64 == kPokeKey) {
                const int fd = events[i].data.u64 == kTimerKey ? fTimer : fPoke;
                uint64_t count = 0;
                while (read(fd, &count, sizeof count) > 0) {
                }
                continue;
            }
            ++reports;
            const uint32_t e = events[i].events;
            uint32_t what = 0;
            if (e & (EPOLLIN | EPOLLRDHUP | EPOLLHUP | EPOLLERR)) what |= kWantRead;
            if (e & (EPOLLOUT | EPOLLHUP | EPOLLERR)) what |= kWantWrite;
            ready(events[i].data.u64, what);
        }
        if (n < kRound) break;
    }
    return reports;
}

}  // namespace net
