// One epoll set per network component, itself a descriptor: it becomes
// readable when one of its sockets is ready for what the component wants
// of it, or when the component's next deadline passes (a timerfd in the
// set). A call waiting on the component waits on this one descriptor, so
// the scheduler sleeps in the kernel instead of polling.
//
// Sockets are watched one-shot: once reported, a socket is quiet until the
// component arms it again, so readiness nobody acts on (a listener nobody
// accepts on, data for an idle stream) never wakes a waiter twice.
#pragma once

#include <cstdint>
#include <functional>

namespace net {

inline constexpr uint32_t kWantRead = 1;
inline constexpr uint32_t kWantWrite = 2;

class WakeSet {
public:
    WakeSet();
    ~WakeSet();
    WakeSet(const WakeSet&) = delete;
    WakeSet& operator=(const WakeSet&) = delete;

    bool Valid() const { return fEpoll >= 0 && fTimer >= 0; }
    // The descriptor to wait on (readable when something is due).
    int Descriptor() const { return fEpoll; }

    // Watches fd for want (kWantRead | kWantWrite; 0 watches only errors
    // and hang-ups), tagged with key. Arming again replaces the want. A
    // socket whose readiness is always consumed may be watched level-
    // triggered (oneShot false), which spares the re-arming.
    void Arm(int fd, uint32_t want, uint64_t key, bool oneShot = true);
    void Forget(int fd);
    // The deadline, in milliseconds of steady time from now (0: none).
    void ArmDeadlineIn(uint64_t milliseconds);

    // Makes the set readable until the next Drain: a call answered on
    // behalf of another waiter wakes it.
    void Poke();

    // Takes what is ready without waiting: each reported key once with
    // what it is ready for (kWant* bits; errors and hang-ups read as both);
    // a passed deadline and pokes are consumed. Answers the number of reports.
    int32_t Drain(const std::function<void(uint64_t key, uint32_t ready)>& ready);

private:
    int fEpoll = -1;
    int fTimer = -1;
    int fPoke = -1;
};

}  // namespace net
