// The cooperative scheduler: the round, the slice, the yields, the waits of
// a process (sleep, flag, counter, descriptor, event), process control, the
// exclusive process and the lock bits, the state codes and the scheduler
// settings resource.
#include "engine/process/Scheduler.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/epoll.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cassert>
#include <cerrno>
#include <cstring>
#include <ctime>

#include "engine/process/ActivityStats.h"
#include "engine/process/KernelState.h"
#include "engine/process/ProcessHooks.h"
#include "engine/process/SchedulerControl.h"
#include "engine/process/SchedulerTicker.h"
#include "engine/process/ServiceRequests.h"
#include "engine/process/WindowTable.h"
#include "platform/fiber/Fiber.h"
#include "platform/os/Clock.h"
#include "platform/toolbox/BitOrder.h"
#include "toolbox/system/memory/CheckedMemory.h"

namespace {

SchedulerClock gClock = nullptr;
// Yields between two readings of the coarse clock: at first, and after a
// reading that finds it moved.
constexpr uint32_t kYieldsPerClockReading = 7;
// At most, while readings in a row find it where it was.
constexpr uint32_t kMostYieldsPerClockReading = 63;
// Yields at most that end their slices on one reading of the clock while
// the ticker publishes no new tick: a ticker kept from running delays the
// charge of a tick by no more yields than this.
constexpr uint32_t kSlicesEndedOnOneReading = 32;
SchedulerResourceHooks gResourceHooks;

constexpr uint64_t kStarvationTicks = 900;
constexpr uint32_t kSliceMsPerTick = 16;

bool SleepElapsed(const ProcessTableEntry& e, uint64_t now) {
    const uint64_t since = now > e.sleepStart ? now - e.sleepStart : e.sleepStart - now;
    return since > e.sleepTicks;
}

bool EventQueued(int16_t process, uint16_t mask) {
    const auto& hooks = GetProcessHooks();
    return hooks.eventQueued && hooks.eventQueued(process, mask);
}

// A bit has one owner entry at most (NoteLockOwner adds one only where
// there is none); the latest taken are last, and are looked for first.
LockBitOwner* FindLockOwner(uint8_t* bits, int16_t i) {
    std::vector<LockBitOwner>& owners = Kernel().lockOwners;
    for (auto it = owners.rbegin(); it != owners.rend(); ++it)
        if (it->bits == bits && it->index == i) return &*it;
    return nullptr;
}

void NoteLockOwner(uint8_t* bits, int16_t i, uint16_t process) {
    KernelState& k = Kernel();
    if (LockBitOwner* owner = FindLockOwner(bits, i)) {
        owner->process = process;
        return;
    }
    try {
        k.lockOwners.push_back(LockBitOwner{bits, i, process});
    } catch (const std::bad_alloc&) {
        // Untracked: the waiter then lets every process that is not waiting run.
    }
}

void ForgetLockOwner(uint8_t* bits, int16_t i) {
    std::vector<LockBitOwner>& owners = Kernel().lockOwners;
    if (LockBitOwner* owner = FindLockOwner(bits, i)) owners.erase(owners.begin() + (owner - owners.data()));
}

// While the exclusive process waits for a lock bit, the bit's holder runs
// too; a holder we do not know (the bit was set directly) is any process
// that does not wait for a lock bit itself.
bool MayRunBesideLockWaiter(int16_t n) {
    KernelState& k = Kernel();
    ProcessTableEntry* waiter = EntryAt(int16_t(k.flags.exclusive));
    if (!waiter || !waiter->lockWaitBits) return false;
    const LockBitOwner* owner = FindLockOwner(waiter->lockWaitBits, waiter->lockWaitIndex);
    const ProcessTableEntry* holder = owner ? EntryAt(int16_t(owner->process)) : nullptr;
    if (holder && holder->alive) return owner->process == uint16_t(n);
    const ProcessTableEntry* e = EntryAt(n);
    return e && !e->lockWaitBits;
}

bool IsEligible(int16_t n, const ProcessTableEntry& e, bool starved) {
    KernelState& k = Kernel();
    if (e.frozen || e.lowPriority > k.parity) return k.flags.quit;
    return k.flags.quit || k.flags.exclusive == 0 || uint16_t(n) == k.flags.exclusive || starved ||
           (uint16_t(n) == k.exempt && !k.exemptHold) || MayRunBesideLockWaiter(n);
}

bool IsReady(int16_t n, ProcessTableEntry& e) {
    KernelState& k = Kernel();
    if (!e.waitFlag && !e.ioWaitCounter && e.ioFd < 0 && e.sleepTicks == 0) return true;
    const uint64_t now = SchedulerTicks();
    const taskuser* record = RecordOfEntry(e);
    const bool stop = record && record->stopRequested;
    const bool runWhileWaiting = record && record->runWhileWaiting;
    if (e.waitFlag) {
        if (*e.waitFlag == 0 || (record && record->debuggerAttached && (k.flags.quit || stop))) {
            e.sleepTicks = 0;
            return true;
        }
        if ((e.sleepTicks && SleepElapsed(e, now)) || k.flags.quit) {
            e.sleepTicks = 0;
            return true;
        }
        return runWhileWaiting || stop;
    }
    if (e.ioWaitCounter) return *e.ioWaitCounter <= 0 || stop || runWhileWaiting;
    if (e.ioFd >= 0) return e.ioReady || stop || (e.ioDeadline != 0 && now >= e.ioDeadline);
    if (e.sleepTicks == 0) return true;
    if (SleepElapsed(e, now) || (e.waitingForEvent && EventQueued(n, e.waitMask)) || k.flags.quit) {
        e.sleepTicks = 0;
        return true;
    }
    return false;
}

void UpdateStarvation(bool* starved) {
    KernelState& k = Kernel();
    *starved = false;
    if (k.starvationHold) return;
    if (k.flags.exclusive == 0) {
        k.starvationStarted = false;
    } else if (!k.starvationStarted) {
        k.starvationStarted = true;
        k.starvationStart = SchedulerTicks();
    } else {
        *starved = SchedulerTicks() - k.starvationStart > kStarvationTicks;
    }
}

// Marks a change of the process's kept registration (see KeptSocketStamp).
void Restamp(ProcessTableEntry& e) { e.keptStamp = ++Kernel().keptStamps; }

int EpollFd() {
    KernelState& k = Kernel();
    if (k.epollFd < 0) k.epollFd = epoll_create1(EPOLL_CLOEXEC);
    return k.epollFd;
}

uint64_t CoarseResolutionMs() {
    static const uint64_t resolution = [] {
        timespec ts{};
        if (clock_getres(CLOCK_MONOTONIC_COARSE, &ts) != 0) return uint64_t(0);
        return uint64_t(ts.tv_sec) * 1000u + (uint64_t(ts.tv_nsec) + 999999u) / 1000000u;
    }();
    return resolution;
}

// Milliseconds until the earliest sleeping process wakes, or the cap.
uint32_t IdleWaitMs() {
    KernelState& k = Kernel();
    const uint64_t nowMs = SchedulerMilliseconds();
    uint64_t wait = kMaxIdleWaitMs;
    for (const ProcessTableEntry& e : k.entries) {
        if (e.alive && !e.frozen && e.ioFd >= 0 && e.ioDeadline != 0) {
            const uint64_t endMs = ((e.ioDeadline + 1) * 100 + 5) / 6;
            wait = std::min(wait, endMs > nowMs ? endMs - nowMs : 0);
        }
        if (!e.alive || e.frozen || e.sleepTicks == 0) continue;
        // Awake once the tick count passes sleepStart + sleepTicks.
        const uint64_t wakeTick = e.sleepStart + e.sleepTicks + 1;
        const uint64_t wakeMs = (wakeTick * 100 + 5) / 6;
        wait = std::min(wait, wakeMs > nowMs ? wakeMs - nowMs : 0);
    }
    if (k.flags.exclusive && k.starvationStarted && !k.starvationHold) {
        const uint64_t endMs = ((k.starvationStart + kStarvationTicks + 1) * 100 + 5) / 6;
        wait = std::min(wait, endMs > nowMs ? endMs - nowMs : 0);
    }
    // The coarse clock may lag the kernel's timer by its resolution.
    if (wait > 0 && wait < kMaxIdleWaitMs && !gClock) wait += CoarseResolutionMs();
    return uint32_t(wait);
}

// Adds the event hook's wake-up descriptor to the epoll set once; false
// when there is none.
bool WatchEventWakeDescriptor() {
    KernelState& k = Kernel();
    const auto& hooks = GetProcessHooks();
    const int wake = hooks.eventWakeDescriptor ? hooks.eventWakeDescriptor() : -1;
    if (wake < 0) return false;
    if (k.watchedWakeFd == wake) return true;
    const int fd = EpollFd();
    if (fd < 0) return false;
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.u32 = 0;  // no process
    if (epoll_ctl(fd, EPOLL_CTL_ADD, wake, &ev) != 0 && errno != EEXIST) return false;
    k.watchedWakeFd = wake;
    return true;
}

uint64_t PreciseMicros() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return uint64_t(ts.tv_sec) * 1000000u + uint64_t(ts.tv_nsec) / 1000u;
}

// The look before a sleep (see SetIdleSpinMicros): the reports it found, 0
// when it found none or did not look.
int SpinForReports(int fd, epoll_event* events, int most) {
    KernelState& k = Kernel();
    if (k.idleSpinMicros == 0) return 0;
    constexpr uint64_t kRecentMicros = 1000;
    const uint64_t start = PreciseMicros();
    if (start - k.lastReportMicros >= kRecentMicros) return 0;
    int n = 0;
    while ((n = epoll_wait(fd, events, most, 0)) == 0 && PreciseMicros() - start < k.idleSpinMicros) {
    }
    return n;
}

void WaitForDescriptors(uint32_t timeoutMs) {
    const int fd = EpollFd();
    if (fd < 0) return;
    epoll_event events[64];
    BeginTimedActivity(kActivityWaitingForEvent);
    int n = timeoutMs > 0 ? SpinForReports(fd, events, 64) : 0;
    if (n <= 0) n = epoll_wait(fd, events, 64, int(timeoutMs));
    if (n > 0) Kernel().lastReportMicros = PreciseMicros();
    EndTimedActivity();
    for (int i = 0; i < n; ++i) {
        ProcessTableEntry* e = EntryAt(int16_t(events[i].data.u32));
        if (!e) continue;
        // A process not waiting has a report only through its kept
        // registration: the edge is gone once taken here.
        if (e->keptFd >= 0) {
            Restamp(*e);
            if ((events[i].events & (EPOLLRDHUP | EPOLLHUP | EPOLLERR)) != 0) e->keptHungUp = 1;
        }
        if (e->ioFd >= 0 && (events[i].events & e->ioWanted) != 0) e->ioReady = 1;
    }
}

}  // namespace

// Clock -------------------------------------------------------------------

void SetSchedulerClock(SchedulerClock clock) {
    gClock = clock;
    // A reading of the clock before stands for neither.
    Kernel().readingMs = 0;
    Kernel().readsSpared = 0;
}
namespace {

using ClockReader = int (*)(clockid_t, timespec*);

// The kernel's own reader of its clocks, mapped into every process, called
// straight rather than through the C library's wrapper around it (a fifth
// of a coarse reading, and the scheduler reads once a switch); the library's
// when the kernel maps none (under valgrind, for one).
ClockReader FindClockReader() {
    if (void* kernelPage = dlopen("linux-vdso.so.1", RTLD_LAZY | RTLD_NOLOAD))
        if (void* reader = dlsym(kernelPage, "__vdso_clock_gettime")) return reinterpret_cast<ClockReader>(reader);
    return &clock_gettime;
}

// The reader in use: at first one that finds the kernel's and puts it here,
// so that a reading (also one during start-up) costs no check that it was
// found.
int FirstClockReading(clockid_t clock, timespec* ts);
constinit ClockReader gClockReader = &FirstClockReading;
int FirstClockReading(clockid_t clock, timespec* ts) {
    gClockReader = FindClockReader();
    return gClockReader(clock, ts);
}

// The coarse monotonic clock: a few nanoseconds a read against tens for the
// precise one, and its resolution (a few ms) is finer than a tick. Inline
// in the yield, which reads it once a switch.
[[gnu::always_inline]] inline uint64_t CoarseMilliseconds() {
    // Filled in by the reader where it succeeds.
    timespec ts;
    if (gClockReader(CLOCK_MONOTONIC_COARSE, &ts) != 0) [[unlikely]]
        return os::MonotonicMilliseconds();
    return uint64_t(ts.tv_sec) * 1000u + uint64_t(ts.tv_nsec) / 1000000u;
}

[[gnu::always_inline]] inline uint64_t ReadSchedulerClock() {
    return __builtin_expect(gClock != nullptr, 0) ? gClock() : CoarseMilliseconds();
}

}  // namespace

uint64_t SchedulerMilliseconds() { return ReadSchedulerClock(); }
uint64_t SchedulerTicks() { return os::TicksFromMilliseconds(SchedulerMilliseconds()); }

// Engine-wide switches ----------------------------------------------------

void SetSchedulerQuitFlag(bool on) { Kernel().flags.quit = on; }
bool GetSchedulerQuitFlag() { return Kernel().flags.quit; }
void SetNoYieldSwitch(bool on) { Kernel().flags.noYield = on; }
bool GetNoYieldSwitch() { return Kernel().flags.noYield; }
void SetExclusiveProcess(uint16_t process) { Kernel().flags.exclusive = process; }
uint16_t GetExclusiveProcess() { return Kernel().flags.exclusive; }
void SetStarvationHold(bool on) { Kernel().starvationHold = on; }
void SetExemptProcess(uint16_t process) { Kernel().exempt = process; }
void SetExemptHold(bool on) { Kernel().exemptHold = on; }
SchedulerTuning GetSchedulerTuning() { return Kernel().tuning; }
void SetSchedulerTuning(const SchedulerTuning& tuning) { Kernel().tuning = tuning; }
void SetIdleSpinMicros(uint32_t micros) { Kernel().idleSpinMicros = std::min(micros, kMostIdleSpinMicros); }
uint32_t GetIdleSpinMicros() { return Kernel().idleSpinMicros; }
int32_t GetUpdateDepth() { return Kernel().updateDepth; }

void ResetSchedulerState() {
    KernelState& k = Kernel();
    k.parity = 0;
    k.currentSleep = 0;
    k.lastPollTick = 0;
    k.flags.noYield = false;
    k.borrowedContexts = false;
    k.flags.exclusive = 0;
    k.starvationStarted = false;
    k.starvationHold = false;
    k.exempt = 0;
    k.exemptHold = false;
    k.flags.quit = false;
    k.updateDepth = 0;
    k.nestedEventWaits = 0;
    k.roundNext = 0;
    k.flags.outOfRound = true;
    k.roundEndedOnFiber = false;
    k.roundsAfter = 0;
    k.roundsPoll = false;
    k.roundsGoOn = nullptr;
    k.mainRuntimeError = 0;
    k.lockOwners.clear();
    k.registeredFds = 0;
    k.watchedWakeFd = -1;
    k.lastReportMicros = 0;
    k.readingMs = 0;
    k.readsSpared = 0;
    ForgetServiceRequestWatch();
    if (k.epollFd >= 0) {
        close(k.epollFd);
        k.epollFd = -1;
    }
}

namespace {

// Ends the wait; a kept registration stays (its one-shot is spent or
// harmless: a report for a process that no longer waits is ignored).
void EndDescriptorWait(ProcessTableEntry& e) {
    if (e.ioFd < 0) return;
    KernelState& k = Kernel();
    if (e.ioFd != e.keptFd) {
        if (k.epollFd >= 0) epoll_ctl(k.epollFd, EPOLL_CTL_DEL, e.ioFd, nullptr);
        close(e.ioFd);
    }
    e.ioFd = -1;
    e.ioReady = 0;
    e.ioDeadline = 0;
    if (k.registeredFds > 0) --k.registeredFds;
}

void DropKeptDescriptor(ProcessTableEntry& e) {
    if (e.keptFd < 0) return;
    KernelState& k = Kernel();
    if (k.epollFd >= 0) epoll_ctl(k.epollFd, EPOLL_CTL_DEL, e.keptFd, nullptr);
    close(e.keptFd);
    e.keptFd = e.keptSource = -1;
    e.keptEvents = 0;
    Restamp(e);
}

}  // namespace

void ReleaseDescriptorWait(ProcessTableEntry& e) {
    EndDescriptorWait(e);
    DropKeptDescriptor(e);
}

void ForgetLockBitsOf(uint16_t process) {
    std::erase_if(Kernel().lockOwners, [&](const LockBitOwner& o) { return o.process == process; });
}

// Yield points ------------------------------------------------------------

constinit const kernel_cells::YieldCells kernel_cells::yield{&gKernel.flags.noYield, &gKernel.processRunning,
                                                             &gKernel.borrowedContexts, &gKernel.yieldsBeforeClock};

void YieldAbsolute() {
    KernelState& k = Kernel();
    assert(!k.borrowedContexts);
    if (k.processRunning)
        SwitchToScheduler();
    else if (k.sliceDepth == 0)
        RunSchedulerRound(true);
}

void AbortCurrentProcess() {
    KernelState& k = Kernel();
    if (ProcessTableEntry* e = EntryAt(int16_t(k.current)); e && k.processRunning) {
        e->killRequested = 1;
        for (;;) SwitchToScheduler();
    }
    // Not inside a process: there is nothing to abort but the program.
    FatalQuit();
}

// The round and the slice ---------------------------------------------------
//
// A slice is opened (the process's context switched in), its fiber run, and
// closed (the context saved, the time counted) on the scheduler fiber. A
// slice that the round's loop started and that ends in a plain switch closes
// itself instead and, continuing the loop, opens the next process's slice
// and passes the processor to it directly: the same steps in the same order,
// one fiber switch instead of two.

namespace {

constexpr uint64_t kNoReading = UINT64_MAX;

// The parity of the round after one of parity p: the two alternate, and a
// division (as a remainder would compile to) is the slowest step of a round.
int16_t NextParity(int16_t p) {
    assert(p == 0 || p == 1);
    return int16_t(1 - p);
}

// The full look for the round's next process, from roundNext on: every
// entry's eligibility and readiness; nullptr when the round is over.
[[gnu::noinline]] ProcessTableEntry* LookForNextOfRound(int16_t* number) {
    KernelState& k = Kernel();
    for (int32_t n = k.roundNext; n <= int32_t(k.entries.size()); ++n) {
        bool starved = false;
        UpdateStarvation(&starved);
        ProcessTableEntry& e = k.entries[std::size_t(n - 1)];  // n is within the count
        if (!e.alive || !IsEligible(int16_t(n), e, starved) || !IsReady(int16_t(n), e)) continue;
        k.roundNext = n + 1;
        *number = int16_t(n);
        return &e;
    }
    k.roundNext = int32_t(k.entries.size()) + 1;
    return nullptr;
}

// The next process of the round that may run now, from roundNext on;
// nullptr when the round is over. Inline: it runs at every round's start
// and end, and its common cases are a few loads.
[[gnu::always_inline]] inline ProcessTableEntry* NextOfRound(int16_t* number) {
    KernelState& k = Kernel();
    const int32_t count = int32_t(k.entries.size());
    if (k.roundNext > count) {  // the round is over: the full look finds no entry either
        k.roundNext = count + 1;
        return nullptr;
    }
    // Without an exclusive process or the quit flag, an entry's own flags
    // tell whether it may run, and one that waits for nothing is ready: the
    // full look comes down to this for every entry up to such a one.
    if (k.flags.exclusive == 0 && !k.flags.quit) {
        if (!k.starvationHold) k.starvationStarted = false;  // as UpdateStarvation does then
        int32_t n = k.roundNext;
        for (; n <= count; ++n) {
            ProcessTableEntry& e = k.entries[std::size_t(n - 1)];
            if (!e.alive || e.frozen || e.lowPriority > k.parity) continue;
            if (e.waitFlag || e.ioWaitCounter || e.ioFd >= 0 || e.sleepTicks) break;  // the full look
            k.roundNext = n + 1;
            *number = int16_t(n);
            return &e;
        }
        k.roundNext = n;
    }
    return LookForNextOfRound(number);
}

bool MaySliceRun(const ProcessTableEntry* e) { return e && e->alive && e->fiber && !Kernel().processRunning; }

// Everything before the fiber runs, the slice starting at startMs.
[[gnu::always_inline]] inline void OpenSlice(int16_t process, ProcessTableEntry* e, uint64_t startMs) {
    KernelState& k = Kernel();
    ++k.sliceDepth;
    ++k.slicesOpened;
    e->runStart = os::TicksFromMilliseconds(startMs);
    if (e->waitingForEvent && !e->inUpdateCallback) {
        e->waitingForEvent = 0;
        e->sleepTicks = 0;
        if (const auto& hooks = GetProcessHooks(); hooks.takePendingEvent) hooks.takePendingEvent(process, e->waitMask);
    }
    k.mainRuntimeError = k.runtimeError;
    k.mainNoYield = k.flags.noYield;
    RestoreContextInline(&e->savedContext, false);
    k.flags.noYield = e->savedContext.noYield;
    k.processRunning = true;
    k.current = uint16_t(process);
    k.sliceEndMs = startMs + uint64_t(e->timeSlice) * kSliceMsPerTick;
    k.yieldsBeforeClock = 0;
    BeginTimedActivity(kActivityRunningProcess);
    k.yieldClockSet = false;
}

// Everything after it: answers the number of a process created after the
// slice (0 for none) and leaves the reading of the slice's end in *clockMs,
// or kNoReading when a creation ran after it: one clock read per switch.
int16_t CloseSlice(int16_t process, ProcessTableEntry* e, uint64_t* clockMs) {
    KernelState& k = Kernel();
    k.processRunning = false;
    const uint64_t endMs = k.yieldClockSet ? k.readingMs : SchedulerMilliseconds();
    k.yieldClockSet = false;
    SaveContextInline(&e->savedContext);
    e->savedContext.noYield = k.flags.noYield;
    k.flags.noYield = k.mainNoYield;
    k.runtimeError = k.mainRuntimeError;
    k.current = 0;
    UseProcessResourceFileInline();
    k.eventWaitFlag = 0;
    const uint64_t endTicks = os::TicksFromMilliseconds(endMs);
    const uint32_t ran = uint32_t(endTicks - std::min(e->runStart, endTicks));
    e->runTicks += ran;
    e->intervalTicks += ran;
    const int16_t created = k.flags.creationPending ? PerformPendingCreationAfterSlice() : 0;
    *clockMs = created > 0 ? kNoReading : endMs;
    if (e->killRequested) DeleteProcessFiber(process);
    k.currentRecord = nullptr;
    k.recordContexts = 0;
    if (k.flags.exclusive == 0) k.starvationStarted = false;
    --k.sliceDepth;
    return created;
}

// Whether a switch between processes from a slice the round's loop opened
// touches nothing but the kernel's and the two processes' own state and
// needs nothing of the scheduler fiber: no switch flag set (no exclusive
// process, no quit, no no-yield switch, nothing posted), no nested slice, no
// context hooks, no measurement. Tested on every switch: the parts are
// or'ed together and tested once, not each by its own branch.
[[gnu::always_inline]] inline bool SwitchesArePlain(const KernelState& k) {
    return (std::bit_cast<uint64_t>(k.flags) | uint32_t(k.sliceDepth ^ 1) | uint32_t(SwitchHooksInstalled()) |
            uint32_t(ActivityStatsEnabled())) == 0;
}

// Whether an entry eligible for the round waits for nothing and may be
// passed to on a plain switch (its fiber there, no no-yield switch of a
// borrowed context saved with it): one test of all its parts, as above.
[[gnu::always_inline]] inline bool PassableWithoutLook(const ProcessTableEntry& e) {
    const uintptr_t waits = reinterpret_cast<uintptr_t>(e.waitFlag) | reinterpret_cast<uintptr_t>(e.ioWaitCounter) |
                            (uint32_t(~e.ioFd) >> 31) | e.sleepTicks | e.waitingForEvent | e.savedContext.noYield;
    return (waits == 0) & (e.fiber != nullptr);
}

constexpr int32_t kPrefetchFromCount = 8;

// The round's next processes are most likely the following numbers: their
// entries, fibers and stacks are brought into the cache a few switches
// ahead, in that order (each needs the one before), so that a round of many
// processes does not wait for memory at each switch. n is the number of the
// process switched to.
inline void PrefetchAhead(KernelState& k, int32_t n, int32_t count) {
    assert(count == int32_t(k.entries.size()));
    // A few processes' entries and stack tops stay in the cache anyway.
    if (count <= kPrefetchFromCount) return;
    if (n + 3 <= count) {
        const char* entry = reinterpret_cast<const char*>(&k.entries[std::size_t(n + 2)]);
        __builtin_prefetch(entry);
        __builtin_prefetch(entry + 64);
    }
    if (n + 2 <= count)
        if (const fiber::Fiber* f = k.entries[std::size_t(n + 1)].fiber) __builtin_prefetch(f);
    if (n + 1 <= count)
        if (const fiber::Fiber* f = k.entries[std::size_t(n)].fiber) f->PrefetchResume();
}

// The poll a round starts with, when the scheduler is busy, as
// RunSchedulerRound does it: true, with its effects done, when it ends
// without pumping (the next pump is not due yet).
[[gnu::always_inline]] inline bool BusyPollPumpsNothing(KernelState& k, uint64_t nowTicks) {
    const auto& hooks = GetProcessHooks();
    const int32_t net = hooks.pollNetworkActivity ? hooks.pollNetworkActivity() : 1;
    if (net == 0) return true;
    if (k.updateDepth != 0 && GetTracedProcessCount() == 0) return true;
    const int32_t minInterval = std::max<int32_t>(k.tuning.ticksBetween, 1);
    if (nowTicks - k.lastPollTick >= uint64_t(minInterval)) return false;
    k.currentSleep = k.tuning.minTime;
    return true;
}

// At a round's end on a process's fiber, when the caller asked for more
// rounds: starts the next one as RunSchedulerRound would and answers its
// first process, when that start needs nothing of the scheduler fiber (no
// pump due, the first process eligible by its own flags and waiting for
// nothing). nullptr, with nothing changed, otherwise. Switches are plain.
// That first process is alive, not frozen and waits for nothing, so the
// round's poll would find a process ready and the scheduler busy, whatever
// the process ending the round waits for.
[[gnu::always_inline]] inline ProcessTableEntry* StartNextRoundPlainly(KernelState& k, uint64_t nowTicks,
                                                                        int32_t* number) {
    assert(k.roundsAfter > 0);
    const int16_t parity = NextParity(k.parity);
    const int32_t count = int32_t(k.entries.size());
    for (int32_t n = 1; n <= count; ++n) {
        ProcessTableEntry& e = k.entries[std::size_t(n - 1)];
        if (!e.alive || e.frozen || e.lowPriority > parity) continue;  // not eligible
        if (!PassableWithoutLook(e)) return nullptr;
        if (k.roundsPoll && !BusyPollPumpsNothing(k, nowTicks)) return nullptr;
        if (k.roundsGoOn && !k.roundsGoOn(nowTicks)) {
            k.roundsAfter = 0;
            return nullptr;
        }
        k.parity = parity;
        --k.roundsAfter;
        *number = n;
        return &e;
    }
    return nullptr;
}

// Whether the yields' last reading, with which a yield ends its slice, was
// spared (taken again without reading): every reading leaves the full count.
[[gnu::always_inline]] inline bool ReadingSpared(const KernelState& k) {
    return k.readsSpared != kSlicesEndedOnOneReading && !gClock;
}

// The common case of passing on, when switches are plain and the round's
// next process is eligible by its own flags and waits for nothing (or there
// is none left): closing and opening the two slices then come down to saving
// one context and restoring the other, with the same end state as the
// steps of CloseSlice and OpenSlice. False, with nothing done, when the
// round's next process needs the full look.
// reading, when given, is the clock read as the slice ended, or the last
// reading of the yields when that was spared (see YieldReadingClock).
// Switches are plain (SwitchesArePlain): a borrowed context's no-yield
// switch, which goes with its process, takes the full switch.
[[gnu::always_inline]] inline bool PassOnPlainly(KernelState& k, ProcessTableEntry* self, const uint64_t* reading) {
    assert(SwitchesArePlain(k));
    const int32_t count = int32_t(k.entries.size());
    int32_t n = k.roundNext;
    ProcessTableEntry* next = nullptr;
    for (; n <= count; ++n) {
        ProcessTableEntry& e = k.entries[std::size_t(n - 1)];
        if (!e.alive || e.frozen || e.lowPriority > k.parity) continue;  // not eligible
        if (!PassableWithoutLook(e)) return false;
        next = &e;
        break;
    }
    // A slice's reading is kept for the scheduler fiber only on the way to it.
    assert(!k.yieldClockSet);
    const uint64_t endMs = reading ? *reading : SchedulerMilliseconds();
    const uint64_t endTicks = os::TicksFromMilliseconds(endMs);
    ProcessContext& saved = self->savedContext;
    saved.record = k.currentRecord;
    saved.recordContexts = k.recordContexts;
    saved.eventWaitFlag = k.eventWaitFlag;
    saved.runtimeError = uint16_t(k.runtimeError);
    saved.lastToolboxError = LastToolboxError();
    saved.resourceFile = CurrentResFile();
    saved.noYield = false;  // cleared since the slice opened, if it opened set
    const uint32_t ran = uint32_t(endTicks - std::min(self->runStart, endTicks));
    self->runTicks += ran;
    self->intervalTicks += ran;
    k.starvationStarted = false;
    // At the round's end, the next round may start here.
    if (!next && k.roundsAfter > 0) next = StartNextRoundPlainly(k, endTicks, &n);
    k.roundNext = next ? n + 1 : n;
    if (!next) {  // back to the scheduler fiber
        k.processRunning = false;
        k.flags.noYield = k.mainNoYield;
        k.runtimeError = k.mainRuntimeError;
        k.current = 0;
        k.eventWaitFlag = 0;
        k.currentRecord = nullptr;
        k.recordContexts = 0;
        --k.sliceDepth;
        EndTimedActivity();
        k.roundEndedOnFiber = true;
        fiber::Fiber::Suspend();
        return true;
    }
    const ProcessContext& restored = next->savedContext;
    next->runStart = endTicks;
    k.currentRecord = restored.record;
    k.recordContexts = restored.recordContexts;
    k.eventWaitFlag = restored.eventWaitFlag;
    k.runtimeError = int16_t(restored.runtimeError);
    SetLastToolboxError(restored.lastToolboxError);
    if (restored.resourceFile != mac::kNoResFile && restored.resourceFile != CurrentResFile())
        mac::UseResFile(restored.resourceFile);
    k.current = uint16_t(n);
    // A slice of a length of its own is measured from a reading of its own:
    // a spared one may be up to a tick old.
    const uint64_t startMs = next->timeSlice != 0 && reading && ReadingSpared(k) ? ReadSchedulerClock() : endMs;
    k.sliceEndMs = startMs + uint64_t(next->timeSlice) * kSliceMsPerTick;
    k.yieldsBeforeClock = 0;
    ++k.slicesOpened;
    PrefetchAhead(k, n, count);
    // A process alone in its rounds runs on; another's fiber is there
    // (looked at above), suspended, and not finished (a process's fiber never
    // ends: its entry ends the process).
    if (next != self) fiber::Fiber::PassToSuspended(next->fiber);
    return true;
}

// On the fiber of a slice the round's loop started: when nothing waits for
// the scheduler fiber (a creation, a main-stack call, an end), closes the
// slice and passes the processor to the round's next process, or back to
// the scheduler fiber when the round is over. True when done (the caller
// has been resumed since). reading as for PassOnPlainly.
[[gnu::always_inline]] inline bool PassOnInRound(const uint64_t* reading) {
    KernelState& k = Kernel();
    const bool plain = SwitchesArePlain(k);
    if (!plain && (uint32_t(k.flags.outOfRound) | uint32_t(k.sliceDepth ^ 1) | uint32_t(k.flags.creationPending) |
                   uint32_t(k.flags.mainCallPending) | uint32_t(k.flags.fatalQuit)) != 0)
        return false;
    const int16_t self = int16_t(k.current);
    // A slice the round opened runs an entry of the table.
    assert(self >= 1 && std::size_t(self) <= k.entries.size());
    ProcessTableEntry* e = &k.entries[std::size_t(self - 1)];
    if (e->killRequested) return false;
    if (plain && PassOnPlainly(k, e, reading)) [[likely]]
        return true;
    // The scheduler fiber measures the slices it opens from the reading
    // kept for it: a spared one is not.
    if (reading && !ReadingSpared(k)) {
        assert(*reading == k.readingMs);
        k.yieldClockSet = true;
    }
    EndTimedActivity();
    uint64_t clockMs = kNoReading;
    CloseSlice(self, e, &clockMs);  // creates nothing: no creation was pending
    int16_t n = 0;
    while (ProcessTableEntry* next = NextOfRound(&n)) {
        if (!MaySliceRun(next)) continue;
        OpenSlice(n, next, clockMs != kNoReading ? clockMs : SchedulerMilliseconds());
        fiber::Fiber::PassTo(next->fiber);
        return true;
    }
    k.roundEndedOnFiber = true;
    fiber::Fiber::Suspend();
    return true;
}

}  // namespace

// The jump to the next process happens in this frame (all the above is
// inlined), so that the process switched to returns through one frame only
// before its own calls: each frame a switch returns through costs a
// mispredicted return.
void SwitchToScheduler() {
    assert(!Kernel().borrowedContexts);
    if (!Kernel().processRunning) return;
    if (!PassOnInRound(nullptr)) fiber::Fiber::Suspend();
}

// The same for a yield whose slice ended at the reading now (read or
// spared), in its own frame: no second prologue, and the reading goes
// straight to the switch.
[[gnu::noinline]] void EndSliceAtYield(uint64_t now) {
    KernelState& k = Kernel();
    if (!PassOnInRound(&now)) {
        assert(now == k.readingMs);
        k.yieldClockSet = !ReadingSpared(k);
        fiber::Fiber::Suspend();
    }
}

// The yields to the next reading after one at now that lets the slice go on. Once the running
// process has run a whole step of the coarse clock (seen it move twice), while readings in a
// row find it where the last one did, its lines run fast beside the step, and the count doubles
// (up to kMostYieldsPerClockReading); a reading that finds it moved starts again from
// kYieldsPerClockReading. A count grows only after the yields of the one before took less
// than a step, so a slice still ends within about a step of the clock of its end, as a
// reading at every yield would; lines slower than that, and another process's first step,
// keep the first count. Its own next slices go on where its last left off.
[[gnu::always_inline]] inline uint32_t YieldsToNextReading(KernelState& k, uint64_t now) {
    const uint32_t process = k.currentRecord != nullptr ? k.currentRecord->serial : 0;
    if (k.strideProcess != process) {
        k.strideProcess = process;
        k.strideSteps = 0;
        k.strideReadingMs = now;
    } else if (k.strideReadingMs != now) {
        k.strideSteps += k.strideSteps < 2 ? 1 : 0;
        k.strideReadingMs = now;
    } else if (k.strideSteps == 2) {
        k.yieldsPerReading = std::min(2 * k.yieldsPerReading + 1, kMostYieldsPerClockReading);
        return k.yieldsPerReading;
    }
    k.yieldsPerReading = kYieldsPerClockReading;
    return k.yieldsPerReading;
}

// Apart from EndSliceAtYield, so that a yield whose slice goes on (most of
// those that read the clock) saves no registers. The ticks charged move
// only as a tick begins: while the ticker has published none begun after
// the last reading, a yield whose slice that reading ended already ends it
// there without reading again (the reading is spared), a bounded number of
// times in a row. A spared reading counts ticks only: a slice of a length of its own
// opened after it is measured from a fresh one.
void YieldReadingClock() {
    KernelState& k = Kernel();
    assert(!k.borrowedContexts && !k.flags.noYield && k.processRunning && k.yieldsBeforeClock == 0);
    if (k.readingMs >= k.sliceEndMs && k.readsSpared != 0 && LatestTickStartMs() <= k.readingMs) {
        --k.readsSpared;
        EndSliceAtYield(k.readingMs);
        return;
    }
    const uint64_t now = ReadSchedulerClock();
    // A clock set by a caller is read at every yield, as it may be stepped between any two.
    k.readingMs = now;
    k.readsSpared = gClock ? 0 : kSlicesEndedOnOneReading;
    if (now < k.sliceEndMs) {
        k.yieldsBeforeClock = gClock ? 0 : YieldsToNextReading(k, now);
        return;
    }
    EndSliceAtYield(now);
}

bool ReadClockGoingOn() {
    KernelState& k = Kernel();
    if (gClock != nullptr || k.flags.noYield || !k.processRunning || k.borrowedContexts) return false;
    const uint64_t now = ReadSchedulerClock();
    if (now >= k.sliceEndMs) return false;
    k.yieldsBeforeClock = YieldsToNextReading(k, now);
    return true;
}

void YieldSlowly() {
    KernelState& k = Kernel();
    assert(!k.borrowedContexts);
    if (k.flags.noYield) return;
    if (k.processRunning) {
        if (k.yieldsBeforeClock != 0) {
            --k.yieldsBeforeClock;
            return;
        }
        YieldReadingClock();
    } else if (k.sliceDepth == 0) {
        RunSchedulerRound(true);
    }
}

namespace {

struct SliceEnd {
    int16_t created;  // the process created after the slice, 0 for none
    int16_t process;  // the process whose slice was closed here
};

// A slice on the scheduler fiber, starting at *clockMs when that holds a
// reading (the end of the slice just before, or the round's poll, with
// nothing run since). A slice of the round may pass the processor on, so
// the one closed here can be a later process's, or none at all.
[[gnu::always_inline]] inline SliceEnd RunSliceFrom(int16_t process, ProcessTableEntry* e, uint64_t* clockMs,
                                                    bool inRound) {
    KernelState& k = Kernel();
    if (!MaySliceRun(e)) return {0, process};
    // A slice run from a main-stack call nests inside another one.
    const bool outerOutOfRound = k.flags.outOfRound;
    const int16_t outerMainError = k.mainRuntimeError;
    const bool outerMainNoYield = k.mainNoYield;
    OpenSlice(process, e, *clockMs != kNoReading ? *clockMs : SchedulerMilliseconds());
    k.flags.outOfRound = !inRound;
    SliceEnd end{0, process};
    for (;;) {
        e->fiber->Resume();
        if (k.roundEndedOnFiber) {
            k.roundEndedOnFiber = false;
            *clockMs = kNoReading;
            end.process = 0;
            break;
        }
        end.process = int16_t(k.current);
        e = EntryAt(end.process);
        EndTimedActivity();
        if (!ServeFiberReturn()) {
            end.created = CloseSlice(end.process, e, clockMs);
            break;
        }
        BeginTimedActivity(kActivityRunningProcess);
        k.yieldClockSet = false;
    }
    k.flags.outOfRound = outerOutOfRound;
    k.mainRuntimeError = outerMainError;
    k.mainNoYield = outerMainNoYield;
    return end;
}

// One round, or more when *roundsAfter asks for more and the round's last
// process starts them; *roundsAfter is left with the rounds still to run.
// False, with nothing run, where no round may start. Inline: a frame more
// between the caller and the fiber's resumption costs a mispredicted return
// each round.
[[gnu::always_inline]] inline bool RunRounds(bool pollEvents, uint32_t* roundsAfter) {
    KernelState& k = Kernel();
    assert(!k.borrowedContexts);
    // Never from a process's fiber, also not between the slices it passes on.
    if (k.processRunning || k.sliceDepth > 0 || fiber::Fiber::Current()) return false;
    assert(k.noSwitchDepth >= 0 && size_t(k.current) <= k.entries.size());
    const auto& hooks = GetProcessHooks();
    uint64_t clockMs = kNoReading;  // the latest reading, while nothing ran since
    if (pollEvents) {
        for (;;) {
            const int32_t net = hooks.pollNetworkActivity ? hooks.pollNetworkActivity() : 1;
            if (net == 0) break;
            if (k.updateDepth != 0 && GetTracedProcessCount() == 0) break;
            const bool busy = net == 2 || AnyProcessReady() == 2;
            int32_t minInterval = k.tuning.ticksBetween;
            if (busy) {
                minInterval = std::max<int32_t>(minInterval, 1);
                k.currentSleep = k.tuning.minTime;
            } else {
                k.currentSleep = std::min<int32_t>(k.currentSleep + k.tuning.stepTime, k.tuning.maxTime);
            }
            clockMs = SchedulerMilliseconds();
            const uint64_t now = os::TicksFromMilliseconds(clockMs);
            if (now - k.lastPollTick < uint64_t(std::max(minInterval, 0))) break;
            clockMs = kNoReading;  // the poll may wait
            k.lastPollTick = now;
            if (!PumpOneEvent(uint32_t(std::max(k.currentSleep, 0)) / 256)) break;
        }
    }
    k.parity = NextParity(k.parity);
    k.roundNext = 1;
    k.roundsAfter = *roundsAfter;
    k.roundsPoll = pollEvents;
    int16_t n = 0;
    while (ProcessTableEntry* e = NextOfRound(&n)) {
        const SliceEnd end = RunSliceFrom(n, e, &clockMs, true);
        if (end.created > 0) k.roundNext = end.process;  // the creator is looked at again
    }
    *roundsAfter = k.roundsAfter;
    k.roundsAfter = 0;
    k.roundNext = 0;
    return true;
}

}  // namespace

void RunSchedulerRound(bool pollEvents) {
    uint32_t none = 0;
    RunRounds(pollEvents, &none);
}

void RunSchedulerRounds(bool pollEvents, uint32_t rounds) { RunSchedulerRounds(pollEvents, rounds, nullptr); }

void RunSchedulerRounds(bool pollEvents, uint32_t rounds, bool (*goOn)(uint64_t nowTicks)) {
    KernelState& k = Kernel();
    for (bool first = true; rounds > 0; first = false) {
        if (!first && goOn && !goOn(SchedulerTicks())) return;
        uint32_t after = rounds - 1;
        k.roundsGoOn = goOn;
        const bool ran = RunRounds(pollEvents, &after);
        k.roundsGoOn = nullptr;
        if (!ran) return;
        rounds = after;
    }
}

int16_t RunProcessSlice(int16_t process) {
    uint64_t clockMs = kNoReading;
    return RunSliceFrom(process, EntryAt(process), &clockMs, false).created;
}

// Process control -----------------------------------------------------------

int16_t GetProcessCount() { return int16_t(Kernel().entries.size()); }

bool IsProcessAlive(int16_t process) {
    const ProcessTableEntry* e = EntryAt(process);
    return e && e->alive;
}

int32_t GetProcessState(int16_t process) {
    const ProcessTableEntry* e = EntryAt(process);
    if (!e) return kProcessNoSuchNumber;
    if (!e->alive) return kProcessNotAlive;
    if (e->frozen) return kProcessPaused;
    if (e->waitingForEvent) return e->hidden ? kProcessHidden : kProcessWaitingForEvent;
    if (e->ioWaitCounter || e->ioFd >= 0) return kProcessWaitingForIO;
    if (e->waitFlag) return kProcessWaitingForFlag;
    if (e->sleepTicks) return kProcessDelayed;
    if (e->hidden && e->modalDepth > 0) return kProcessHidden;
    return kProcessExecuting;
}

uint32_t GetProcessTimes(int16_t process, uint32_t* io) {
    ProcessTableEntry* e = EntryAt(process);
    if (!e) return 0;
    if (io) {
        if (*io == uint32_t(-2)) {
            *io = e->intervalTicks;
        } else if (*io != uint32_t(-1)) {
            *io = e->intervalTicks;
            e->intervalTicks = 0;
        }
    }
    return e->runTicks;
}

void PutProcessToSleep(int16_t process, uint32_t ticks) {
    if (ProcessTableEntry* e = EntryAt(process)) {
        e->sleepTicks = ticks;
        e->sleepStart = SchedulerTicks();
    }
}

void FreezeProcess(int16_t process) {
    if (ProcessTableEntry* e = EntryAt(process)) e->frozen = 1;
}

void UnfreezeProcess(int16_t process) {
    const bool keepSleep = process < 0;
    ProcessTableEntry* e = EntryAt(keepSleep ? int16_t(-process) : process);
    if (!e) return;
    e->frozen = 0;
    if (!keepSleep) e->sleepTicks = 0;
}

void SetProcessLowPriority(int16_t process, int32_t value) {
    if (ProcessTableEntry* e = EntryAt(process)) e->lowPriority = int16_t(std::clamp(value, 0, 1));
}

int16_t GetProcessLowPriority(int16_t process) {
    const ProcessTableEntry* e = EntryAt(process);
    return e ? e->lowPriority : 0;
}

uint8_t IsProcessHidden(int16_t process) {
    const ProcessTableEntry* e = EntryAt(process);
    return e ? e->hidden : 0;
}

void HideProcess(int16_t process) {
    SetLastToolboxError(0);
    if (process == 0 || process == 1) return;
    ProcessTableEntry* e = EntryAt(process);
    if (!e) return;
    if (!CanHideProcessWindows(process)) {
        SetLastToolboxError(kProcessOwnsDialogError);
        return;
    }
    e->hidden = 1;
    HideProcessWindows(process);
}

void ShowProcess(int16_t process) {
    PurgeStaleWindowEntries();
    if (process == 0) return;
    ProcessTableEntry* e = EntryAt(process);
    if (!e) return;
    e->hidden = 0;
    ShowProcessWindows(process);
}

void AdjustProcessBusyCount(int16_t process, bool decrement) {
    if (process == 0) {
        AdjustNoSwitchDepth(decrement);
        return;
    }
    ProcessTableEntry* e = EntryAt(process);
    if (!e) return;
    if (decrement) {
        if (e->busyCount > 0) --e->busyCount;
    } else {
        ++e->busyCount;
    }
}

void AdjustUpdateDepth(bool decrement) { Kernel().updateDepth += decrement ? -1 : 1; }

// Waits ---------------------------------------------------------------------

void SetProcessIOWait(int32_t* counter) {
    if (ProcessTableEntry* e = EntryAt(int16_t(Kernel().current))) e->ioWaitCounter = counter;
}

void SetProcessWaitFlag(uint16_t* word) {
    if (ProcessTableEntry* e = EntryAt(int16_t(Kernel().current))) e->waitFlag = word;
}

void ClearProcessWaitFlag(int16_t process) {
    if (ProcessTableEntry* e = EntryAt(process)) e->waitFlag = nullptr;
}

bool ReleaseProcessWaitFlag(int16_t process, uint16_t value, uint16_t* word) {
    ProcessTableEntry* e = EntryAt(process);
    if (!e || !e->alive) return false;
    if (word && word != e->waitFlag) return false;
    if (e->waitFlag) *e->waitFlag = value;
    return true;
}

int32_t WaitForDescriptor(int fd, bool forWriting) { return WaitForDescriptorFor(fd, forWriting, 0); }

namespace {

enum class Registration { kPerWait, kKept, kKeptEdge };

int32_t WaitOnDescriptor(int fd, bool forWriting, uint32_t maxTicks, Registration how) {
    const bool keep = how != Registration::kPerWait;
    KernelState& k = Kernel();
    const short pollEvents = forWriting ? POLLOUT : POLLIN;
    if (!k.processRunning) {
        pollfd p{fd, pollEvents, 0};
        while (poll(&p, 1, -1) < 0) {
            if (errno != EINTR) return -1;
        }
        return 0;
    }
    ProcessTableEntry* e = EntryAt(int16_t(k.current));
    const int epfd = EpollFd();
    if (!e || epfd < 0 || e->ioFd >= 0) return -1;
    epoll_event ev{};
    ev.events = (forWriting ? EPOLLOUT : EPOLLIN) | EPOLLONESHOT;
    if (how == Registration::kKeptEdge) ev.events = EPOLLIN | EPOLLOUT | EPOLLRDHUP | EPOLLET;
    ev.data.u32 = k.current;
    e->ioWanted = (forWriting ? EPOLLOUT : EPOLLIN | EPOLLRDHUP) | EPOLLERR | EPOLLHUP;
    int own = -1;
    // An edge-triggered registration stays armed: every change after the
    // caller's EAGAIN is reported, and reports of the other direction are
    // passed over.
    if (how == Registration::kKeptEdge && e->keptFd >= 0 && e->keptSource == fd && e->keptEvents == ev.events) {
        own = e->keptFd;
    } else if (how != Registration::kKeptEdge && e->keptFd >= 0 && e->keptSource == fd &&
               (e->keptEvents & EPOLLET) == 0 && epoll_ctl(epfd, EPOLL_CTL_MOD, e->keptFd, &ev) == 0) {
        // Re-arming the kept one-shot also reports a descriptor already
        // ready; it may wait for the other direction this time (a reader
        // that sends).
        own = e->keptFd;
        e->keptEvents = ev.events;
    } else {
        DropKeptDescriptor(*e);
        // A duplicate per wait lets several processes wait for one descriptor.
        own = fcntl(fd, F_DUPFD_CLOEXEC, 0);
        if (own < 0) return -1;
        if (epoll_ctl(epfd, EPOLL_CTL_ADD, own, &ev) != 0) {
            close(own);
            return -1;
        }
        if (keep) {
            e->keptFd = own;
            e->keptSource = fd;
            e->keptEvents = ev.events;
            e->keptHungUp = 0;
            Restamp(*e);
        }
    }
    e->ioFd = own;
    e->ioReady = 0;
    e->ioDeadline = maxTicks != 0 ? SchedulerTicks() + maxTicks : 0;
    ++k.registeredFds;
    int32_t answer = 0;
    while (!e->ioReady) {
        const taskuser* record = CurrentProcessRecord();
        if (record && record->stopRequested) {
            answer = 1;
            break;
        }
        if (e->ioDeadline != 0 && SchedulerTicks() >= e->ioDeadline) {
            answer = 2;
            break;
        }
        SwitchToScheduler();
    }
    EndDescriptorWait(*e);
    return answer;
}

}  // namespace

int32_t WaitForDescriptorFor(int fd, bool forWriting, uint32_t maxTicks) {
    return WaitOnDescriptor(fd, forWriting, maxTicks, Registration::kPerWait);
}

int32_t WaitForKeptDescriptor(int fd, bool forWriting, uint32_t maxTicks) {
    return WaitOnDescriptor(fd, forWriting, maxTicks, Registration::kKept);
}

int32_t WaitForKeptSocket(int fd, bool forWriting, uint32_t maxTicks) {
    return WaitOnDescriptor(fd, forWriting, maxTicks, Registration::kKeptEdge);
}

uint64_t SlicesOpened() { return KernelSlicesOpened(); }

uint64_t KeptSocketStamp(int fd) {
    const KernelState& k = Kernel();
    if (!k.processRunning || fd < 0) return 0;
    const ProcessTableEntry* e = EntryAt(int16_t(k.current));
    if (!e || e->keptFd < 0 || e->keptSource != fd || (e->keptEvents & EPOLLET) == 0 || e->keptHungUp) return 0;
    return e->keptStamp;
}

void ReleaseKeptDescriptor(int fd) {
    ProcessTableEntry* e = EntryAt(int16_t(Kernel().current));
    if (e && e->keptFd >= 0 && e->keptSource == fd) DropKeptDescriptor(*e);
}

bool PumpOneEvent(uint32_t sleepTicks) {
    KernelState& k = Kernel();
    const auto& hooks = GetProcessHooks();
    uint32_t timeoutMs = sleepTicks * 1000 / 60;
    // An event source with a wake-up descriptor is waited for here with the
    // process descriptors; one without does the waiting itself.
    const bool watched = hooks.pumpEvent && WatchEventWakeDescriptor();
    if (hooks.pumpEvent && !watched)
        timeoutMs = 0;
    else if (!k.flags.quit && AnyProcessReady() == 0)
        timeoutMs = IdleWaitMs();
    // A stop asked by a signal ends the wait at once.
    WatchServiceRequestDescriptor(EpollFd());
    if (k.registeredFds > 0 || timeoutMs > 0 || watched) WaitForDescriptors(timeoutMs);
    PollServiceRequests();
    return hooks.pumpEvent ? hooks.pumpEvent(watched ? 0 : sleepTicks) : false;
}

void LockBitWaiting(uint8_t* bits, int16_t i) {
    KernelState& k = Kernel();
    const uint16_t self = k.current;
    if (!bits || i < 0 || (self != 0 && self == k.exempt)) return;
    if (mac::TestBitMsbFirst(bits, uint32_t(i))) {
        const bool heldBefore = k.starvationHold;
        const uint16_t exclusiveBefore = k.flags.exclusive;
        ProcessTableEntry* e = EntryAt(int16_t(self));
        k.starvationHold = true;
        k.flags.exclusive = self;
        if (e) {
            e->lockWaitBits = bits;
            e->lockWaitIndex = i;
        }
        while (mac::TestBitMsbFirst(bits, uint32_t(i))) YieldAbsolute();
        if (e) e->lockWaitBits = nullptr;
        k.flags.exclusive = exclusiveBefore;
        k.starvationHold = heldBefore;
    }
    mac::SetBitMsbFirst(bits, uint32_t(i));
    NoteLockOwner(bits, i, self);
}

void WaitWhileCacheOwner(uint32_t owner) {
    KernelState& k = Kernel();
    if (k.current != 0 && k.current == k.exempt) return;
    const auto& hooks = GetProcessHooks();
    if (!hooks.cacheOperationOwner || owner == 0) return;
    while (hooks.cacheOperationOwner() == owner) {
        if (!k.processRunning && k.sliceDepth > 0) return;  // nobody else could clear it
        YieldAbsolute();
    }
}

void ClearBitUnlessOwner(uint8_t* bits, int16_t i) {
    KernelState& k = Kernel();
    if (!bits || i < 0 || (k.current != 0 && k.current == k.exempt)) return;
    mac::ClearBitMsbFirst(bits, uint32_t(i));
    ForgetLockOwner(bits, i);
}

int32_t GetProcessSleepStart(int16_t process) {
    const ProcessTableEntry* e = EntryAt(process);
    return e && e->alive ? int32_t(uint32_t(e->sleepStart)) : 0;
}

int16_t AnyProcessReady() {
    KernelState& k = Kernel();
    if (k.nestedEventWaits > 0) return 2;
    for (std::size_t i = 0; i < k.entries.size(); ++i) {
        const ProcessTableEntry& e = k.entries[i];
        if (!e.alive || e.frozen) continue;
        if (e.waitFlag) {
            if (*e.waitFlag == 0) return 2;
        } else if (e.ioWaitCounter) {
            if (*e.ioWaitCounter <= 0) return 2;
        } else if (e.ioFd >= 0) {
            if (e.ioReady) return 2;
        } else if (e.sleepTicks) {
            if (e.waitingForEvent && EventQueued(int16_t(i + 1), e.waitMask)) return 2;
        } else {
            return 2;
        }
    }
    return 0;
}

bool CanProcessTakeEvent(int16_t process, bool needEmptyQueue) {
    const ProcessTableEntry* e = EntryAt(process);
    if (!e || !e->alive || e->ioWaitCounter || e->ioFd >= 0 || e->inUpdateCallback ||
        (e->frozen && !e->waitingForEvent) || e->hidden || e->busyCount > 0 || Kernel().noSwitchDepth > 0)
        return false;
    return !needEmptyQueue || !EventQueued(process, 0xFFFF);
}

// Scheduler settings --------------------------------------------------------

namespace {

struct Preset {
    uint16_t ticksBetween, minTime, maxTime;
};
constexpr Preset kPresets[3] = {{0, 256, 4096}, {0, 0, 256}, {5, 0, 256}};
// Older databases stored the second preset with a ceiling of 2048.
constexpr uint16_t kOldSecondPresetMaxTime = 2048;
constexpr int16_t kCustomPreset = 4;
constexpr std::size_t kSettingsSize = 26;

int16_t MatchingPreset(uint16_t ticks, uint16_t minTime, uint16_t maxTime) {
    for (int16_t p = 0; p < 3; ++p)
        if (kPresets[p].ticksBetween == ticks && kPresets[p].minTime == minTime && kPresets[p].maxTime == maxTime)
            return int16_t(p + 1);
    if (ticks == 0 && minTime == 0 && maxTime == kOldSecondPresetMaxTime) return 2;
    return kCustomPreset;
}

// A preset, 0-based, in its current or its old form.
Preset PresetAt(int16_t preset, bool old) {
    Preset p = kPresets[preset];
    if (old && preset == 1) p.maxTime = kOldSecondPresetMaxTime;
    return p;
}

void PresetValues(bool old, int16_t preset, int32_t* ticks, int32_t* minTime, int32_t* maxTime) {
    *ticks = *minTime = *maxTime = 0;
    if (preset < 0 || preset > 2) return;
    const Preset p = PresetAt(preset, old);
    *ticks = p.ticksBetween;
    *minTime = p.minTime;
    *maxTime = p.maxTime;
}

int16_t PresetOf(bool old, int32_t ticks, int32_t minTime, int32_t maxTime) {
    for (int16_t k = 0; k < 3; ++k) {
        const Preset p = PresetAt(k, old);
        if (p.ticksBetween == ticks && p.minTime == minTime && p.maxTime == maxTime) return k;
    }
    return kCustomSchedulerPreset;
}

uint16_t Field(const std::vector<uint8_t>& data, std::size_t index) {
    uint16_t value = 0;
    if (data.size() >= (index + 1) * 2) std::memcpy(&value, data.data() + index * 2, 2);
    return value;
}

}  // namespace

void SetSchedulerResourceHooks(const SchedulerResourceHooks& hooks) { gResourceHooks = hooks; }
const SchedulerResourceHooks& GetSchedulerResourceHooks() { return gResourceHooks; }

int16_t SchedulerPresetCount() { return 2; }

void SchedulerPresetValues(int16_t preset, int32_t* ticks, int32_t* minTime, int32_t* maxTime) {
    PresetValues(false, preset, ticks, minTime, maxTime);
}

void OldSchedulerPresetValues(int16_t preset, int32_t* ticks, int32_t* minTime, int32_t* maxTime) {
    PresetValues(true, preset, ticks, minTime, maxTime);
}

int16_t SchedulerPresetOf(int32_t ticks, int32_t minTime, int32_t maxTime) {
    return PresetOf(false, ticks, minTime, maxTime);
}

int16_t OldSchedulerPresetOf(int32_t ticks, int32_t minTime, int32_t maxTime) {
    return PresetOf(true, ticks, minTime, maxTime);
}

int16_t ReadSchedulerSettings(int16_t id, uint16_t* ticksBetween, uint16_t* minTime, uint16_t* maxTime,
                              int16_t* preset) {
    if (id < 0) id = 2;
    std::vector<uint8_t> data;
    int16_t err = kResourceMissing;
    if (gResourceHooks.getResource) err = gResourceHooks.getResource(kSchedulerSettingsType, id, &data);
    uint16_t ticks = 0, low = 0, high = 256;
    int16_t chosen = 2;
    if (err == 0 && data.size() >= 8) {
        ticks = Field(data, 0);
        high = uint16_t(Field(data, 1) * 256);
        low = uint16_t((Field(data, 2) & 0xFF) * 256);
        const uint16_t stored = Field(data, 3);
        chosen = stored >= 1 && stored <= 4 ? int16_t(stored) : MatchingPreset(ticks, low, high);
        if (chosen != kCustomPreset) {
            ticks = kPresets[chosen - 1].ticksBetween;
            low = kPresets[chosen - 1].minTime;
            high = kPresets[chosen - 1].maxTime;
        }
    } else if (err == 0) {
        err = kResourceMissing;  // too short to hold the settings
    }
    if (int16_t(ticks) < 0) ticks = 0;
    if (ticks > 60) ticks = 60;
    if (ticksBetween) *ticksBetween = ticks;
    if (minTime) *minTime = low;
    if (maxTime) *maxTime = high;
    if (preset) *preset = chosen;
    return err;
}

int16_t WriteSchedulerSettings(int16_t id, uint16_t ticksBetween, int16_t minTime, int16_t maxTime) {
    if (id < 0) id = 2;
    uint8_t data[kSettingsSize] = {};
    const uint16_t fields[4] = {ticksBetween, uint16_t(uint16_t(maxTime) / 256), uint16_t(uint16_t(minTime) / 256),
                                uint16_t(MatchingPreset(ticksBetween, uint16_t(minTime), uint16_t(maxTime)))};
    std::memcpy(data, fields, sizeof fields);
    if (!gResourceHooks.putResource) return kResourceMissing;
    return gResourceHooks.putResource(kSchedulerSettingsType, id, std::span<const uint8_t>(data));
}
