// The ticker thread (see SchedulerTicker.h): it wakes as each tick of the
// coarse monotonic clock begins, and touches nothing of the engine but the
// one published word.
#include "engine/process/SchedulerTicker.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cassert>
#include <ctime>
#include <new>

#include "platform/os/Clock.h"

constinit scheduler_ticker::PublishedTick scheduler_ticker::gTick;

namespace {

constexpr uint64_t kNsPerMs = 1000000;
constexpr uint64_t kNsPerSecond = 1000000000;

// Each thread has its own lock and wake-up, so that a copy made by fork,
// which may have copied them held, never uses them: it makes its own.
struct Ticker {
    pthread_mutex_t mutex;
    pthread_cond_t wake;
    bool stop = false;
    pthread_t thread{};
    pid_t owner = 0;  // the process the thread runs in
};

Ticker* gTicker = nullptr;
// A copy's inherited ticker, whose thread is not in it: kept, never used.
Ticker* gInherited = nullptr;

uint64_t Nanoseconds(const timespec& ts) { return uint64_t(ts.tv_sec) * kNsPerSecond + uint64_t(ts.tv_nsec); }

// The smallest count of milliseconds that makes t ticks.
uint64_t FirstMsOfTick(uint64_t t) { return (t * 100 + 5) / 6; }

// The coarse clock's step: it shows a new time only this often.
uint64_t CoarseStepNs() {
    timespec ts{};
    if (clock_getres(CLOCK_MONOTONIC_COARSE, &ts) != 0 || Nanoseconds(ts) == 0) return 4 * kNsPerMs;
    return Nanoseconds(ts);
}

// When the coarse clock shows the step that begins the next tick, on the
// fine clock: a step shows a time a while after that time (about 3 ms with
// a 4 ms step on a virtual machine), and that lateness is learnt from the
// wakes. A wake that finds the step not yet shown proves it later than that
// and raises it; a wake that finds it shown tries a little earlier the next
// time, so a lateness that falls is followed too.
class StepWatch {
public:
    explicit StepWatch(uint64_t step) : step_(step) {}

    // The wake for the tick after the one just published at coarseNs: the
    // coarse clock steps on from coarseNs and shows that tick from its first
    // step at or after the tick's start.
    uint64_t FirstWake(uint64_t coarseNs, uint64_t nextTickNs, uint64_t nowNs) {
        if (awaitedNs_ != 0 && misses_ == 0) lateNs_ -= std::min(lateNs_, step_ / 32);
        const uint64_t steps = std::max<uint64_t>((nextTickNs - coarseNs + step_ - 1) / step_, 1);
        awaitedNs_ = coarseNs + steps * step_;
        misses_ = 0;
        return std::max(awaitedNs_ + lateNs_, nowNs + step_ / 8);
    }

    // The wake after one that did not find the awaited step: it raises the
    // lateness to what it proved (bounded, as a clock held back proves more
    // than it will keep to), and a step later still is waited for in growing
    // steps.
    uint64_t NextWake(uint64_t nowNs) {
        assert(awaitedNs_ != 0);
        if (nowNs < awaitedNs_ + lateNs_) return awaitedNs_ + lateNs_;  // woken before its time
        lateNs_ = std::min(nowNs - awaitedNs_ + step_ / 8, 2 * step_);
        const uint64_t retry = std::min(step_ / 8 << std::min<uint32_t>(misses_, 3), step_);
        ++misses_;
        return std::max(awaitedNs_ + lateNs_, nowNs + retry);
    }

private:
    const uint64_t step_;
    uint64_t lateNs_ = 0;
    uint64_t awaitedNs_ = 0;  // the time the step that shows the next tick shows; 0 before the first
    uint32_t misses_ = 0;     // wakes that did not find it
};

void* RunTicker(void* argument) {
    Ticker& t = *static_cast<Ticker*>(argument);
    StepWatch watch(CoarseStepNs());
    uint64_t published = 0;
    pthread_mutex_lock(&t.mutex);
    while (!t.stop) {
        timespec coarse{}, now{};
        clock_gettime(CLOCK_MONOTONIC_COARSE, &coarse);
        clock_gettime(CLOCK_MONOTONIC, &now);
        const uint64_t coarseNs = Nanoseconds(coarse);
        const uint64_t tick = os::TicksFromMilliseconds(coarseNs / kNsPerMs);
        uint64_t wakeNs;
        if (FirstMsOfTick(tick) != published) {
            published = FirstMsOfTick(tick);
            scheduler_ticker::gTick.startMs.store(published, std::memory_order_release);
            wakeNs = watch.FirstWake(coarseNs, FirstMsOfTick(tick + 1) * kNsPerMs, Nanoseconds(now));
        } else {
            wakeNs = watch.NextWake(Nanoseconds(now));
        }
        const timespec until{time_t(wakeNs / kNsPerSecond), long(wakeNs % kNsPerSecond)};
        pthread_cond_timedwait(&t.wake, &t.mutex, &until);
    }
    pthread_mutex_unlock(&t.mutex);
    return nullptr;
}

void DestroyTicker(Ticker* t) {
    pthread_cond_destroy(&t->wake);
    pthread_mutex_destroy(&t->mutex);
    delete t;
}

// A ticker still running when the program ends is joined then.
struct JoinAtExit {
    ~JoinAtExit() { StopTicker(); }
} gJoinAtExit;

}  // namespace

void StartTicker() {
    if (gTicker && gTicker->owner == getpid()) return;
    if (gTicker) {
        gInherited = gTicker;
        gTicker = nullptr;
    }
    Ticker* t = new (std::nothrow) Ticker;
    if (!t) return;
    pthread_mutex_init(&t->mutex, nullptr);
    pthread_condattr_t attributes;
    pthread_condattr_init(&attributes);
    pthread_condattr_setclock(&attributes, CLOCK_MONOTONIC);
    pthread_cond_init(&t->wake, &attributes);
    pthread_condattr_destroy(&attributes);
    t->owner = getpid();
    // Every signal stays blocked in the thread (it inherits the mask it is
    // made with): the engine's signals go to the engine thread's descriptor.
    sigset_t all, before;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &before);
    const int made = pthread_create(&t->thread, nullptr, RunTicker, t);
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    if (made != 0) {
        DestroyTicker(t);
        return;
    }
    gTicker = t;
}

void StopTicker() {
    Ticker* t = gTicker;
    if (!t) return;
    gTicker = nullptr;
    if (t->owner != getpid()) {
        gInherited = t;
        return;
    }
    pthread_mutex_lock(&t->mutex);
    t->stop = true;
    pthread_cond_signal(&t->wake);
    pthread_mutex_unlock(&t->mutex);
    pthread_join(t->thread, nullptr);
    DestroyTicker(t);
}
