// The cooperative scheduler as the rest of the engine calls it: yield points,
// waits, process control and the per-process state codes. Every engine
// process is a fiber of the one engine thread; another process can run only
// inside the calls below that give up the processor.
#pragma once

#include <cassert>
#include <cstdint>

// State codes of GetProcessState.
inline constexpr int32_t kProcessNoSuchNumber = -100;
inline constexpr int32_t kProcessNotAlive = -1;
inline constexpr int32_t kProcessExecuting = 0;
inline constexpr int32_t kProcessDelayed = 1;
inline constexpr int32_t kProcessWaitingForEvent = 2;
inline constexpr int32_t kProcessWaitingForIO = 3;
inline constexpr int32_t kProcessWaitingForFlag = 4;
inline constexpr int32_t kProcessPaused = 5;
inline constexpr int32_t kProcessHidden = 6;

// The kernel state a yield point reads, so that its common case (the slice
// goes on, no clock read due) is inlined: the interpreter yields at every line.
namespace kernel_cells {
struct YieldCells {
    const bool* noYield;
    const bool* processRunning;
    const bool* borrowedContexts;
    uint32_t* yieldsBeforeClock;
};
extern const YieldCells yield;
}  // namespace kernel_cells
// Yield beyond its common case: reads the clock, or runs a round.
void YieldSlowly();
// Its case inside a process whose yields before a clock read are spent, the
// no-yield switch off: reads the clock and gives the processor up when the
// slice has ended.
void YieldReadingClock();
// The reading of the clock a yield in a slice would make, ahead of it, for a walk that counts
// the yields on copies: true when the slice goes on, the count to the next reading begun
// again; false (nothing changed) otherwise, or under a clock set by a caller, whose yield
// then reads it itself.
bool ReadClockGoingOn();

// Yield point: gives the processor up when the running slice has ended (one
// clock read otherwise); on the scheduler fiber runs one round.
inline void Yield() {
    const kernel_cells::YieldCells& k = kernel_cells::yield;
    assert(!*k.borrowedContexts);
    if (*k.noYield) return;
    if (!*k.processRunning) {
        YieldSlowly();
    } else if (*k.yieldsBeforeClock != 0) {
        --*k.yieldsBeforeClock;
    } else {
        YieldReadingClock();
    }
}
// Whether the next yield gives the processor up to no one and reads no clock: it only counts
// (or, the no-yield switch on, does nothing), so that what holds before it holds after it.
inline bool YieldOnlyCounts() {
    const kernel_cells::YieldCells& k = kernel_cells::yield;
    return *k.noYield || (*k.processRunning && *k.yieldsBeforeClock != 0);
}
// Gives the processor up now; on the scheduler fiber runs one round.
void YieldAbsolute();
// Marks the running process for deletion and gives the processor up; never
// returns.
[[noreturn]] void AbortCurrentProcess();

void PutProcessToSleep(int16_t process, uint32_t ticks);
void FreezeProcess(int16_t process);
// A negative number unfreezes that process and keeps its running sleep.
void UnfreezeProcess(int16_t process);

// The running process's number, read in place: the index and journal
// layers ask for it at every step.
namespace kernel_state {
extern const uint16_t& gCurrentProcess;
}  // namespace kernel_state
// 0 on the scheduler fiber.
inline uint16_t GetCurrentProcessNumber() { return kernel_state::gCurrentProcess; }
// Moves whenever a process's slice opens: what a process found before a
// possible yield still holds while this stands where it was (nothing else
// ran meanwhile).
uint64_t SlicesOpened();
// Entries of the process table (alive or not).
int16_t GetProcessCount();
bool IsProcessAlive(int16_t process);
int32_t GetProcessState(int16_t process);
uint32_t GetProcessTimes(int16_t process, uint32_t* io);

void SetProcessLowPriority(int16_t process, int32_t value);
int16_t GetProcessLowPriority(int16_t process);
uint8_t IsProcessHidden(int16_t process);
void HideProcess(int16_t process);
void ShowProcess(int16_t process);
void AdjustProcessBusyCount(int16_t process, bool decrement);
void AdjustUpdateDepth(bool decrement);

// Waits of the running process: while *counter > 0, or while *word != 0.
// The addresses must stay valid until the wait is cleared.
void SetProcessIOWait(int32_t* counter);
void SetProcessWaitFlag(uint16_t* word);
void ClearProcessWaitFlag(int16_t process);
bool ReleaseProcessWaitFlag(int16_t process, uint16_t value, uint16_t* word);

// A process that waits for the lock bit i runs exclusively until the holder
// clears it; the holder is let run meanwhile. Lock bits count from the high
// bit of a byte (mac::TestBitMsbFirst).
void LockBitWaiting(uint8_t* bits, int16_t i);
void ClearBitUnlessOwner(uint8_t* bits, int16_t i);

int32_t GetProcessSleepStart(int16_t process);
int16_t AnyProcessReady();
bool CanProcessTakeEvent(int16_t process, bool needEmptyQueue);

// Scheduler fiber only.
void RunSchedulerRound(bool pollEvents);
// As many rounds one after the other, as RunSchedulerRound called that often:
// a round that ends on a process's fiber passes the processor straight to
// the next round's first process when nothing needs this fiber in between.
void RunSchedulerRounds(bool pollEvents, uint32_t rounds);
// The same with goOn asked before each round after the first, given the
// clock's ticks as that round starts, as a loop asking it before each call
// of RunSchedulerRound would: the rounds end where it answers false.
void RunSchedulerRounds(bool pollEvents, uint32_t rounds, bool (*goOn)(uint64_t nowTicks));
int16_t RunProcessSlice(int16_t process);
// Process fibers only.
void SwitchToScheduler();
