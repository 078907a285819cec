// The process table: one entry per process number, the fibers of the
// processes, the per-process context switched with the processor, the
// scheduler fiber (the thread's own context), calls on its stack and the
// remaining-stack check.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>

#include "engine/process/ProcessRecords.h"
#include "platform/fiber/Fiber.h"

namespace fiber {
class Fiber;
}

// The engine state that belongs to the running process and is swapped with
// it. Items owned by subsystems not built here are saved and restored by
// their context hooks (ProcessHooks.h). What every switch saves, restores
// or looks at comes first, in one cache line.
struct ProcessContext {
    // In the order of the kernel's own copies (KernelState), so that a
    // switch moves them as one block.
    taskuser* record = nullptr;
    uint32_t recordContexts = 0;
    uint16_t eventWaitFlag = 0;
    uint16_t runtimeError = 0;
    uint16_t lastToolboxError = 0;
    int16_t resourceFile = -1;
    uint32_t graphicsPort = 0;
    uint16_t lastOperationError = 0;
    uint8_t errorState[2] = {};
    // The no-yield switch of a process that gave the processor up while it
    // had another's context borrowed: no one else runs under it.
    bool noYield = false;
    uint32_t formState = 0;
    uint16_t resourceLayerWord = 0;
    uint16_t settingsWord = 0;
    int16_t pseudoResError = 0;
    uint32_t dataFilePosition = 0;
    uint16_t dataFileRef = 0;
    uint32_t dataFileState = 0;
    uint32_t languageState[13] = {};
    uint32_t languageFrame = 0;
};

// One process's entry. The round and the switch read and write the first
// two cache lines only: the flags, waits, times and fiber, then the part of
// the context that every switch swaps; a thousand processes' entries then
// take a switch two lines each.
struct alignas(64) ProcessTableEntry {
    uint8_t frozen = 0;
    uint8_t alive = 0;
    uint8_t waitingForEvent = 0;
    uint8_t hidden = 0;
    uint8_t killRequested = 0;
    uint8_t inUpdateCallback = 0;
    int16_t lowPriority = 0;
    uint64_t runStart = 0;  // ticks
    uint32_t runTicks = 0;
    uint32_t sleepTicks = 0;  // 0 = not sleeping
    uint32_t intervalTicks = 0;
    uint32_t timeSlice = 0;  // ticks of 16 ms
    int32_t* ioWaitCounter = nullptr;
    uint16_t* waitFlag = nullptr;
    fiber::Fiber* fiber = nullptr;
    // Descriptor wait: the fd (-1 = none) and whether epoll reported it.
    int32_t ioFd = -1;
    uint8_t ioReady = 0;
    uint64_t ioDeadline = 0;  // ticks; 0 = wait without a bound
    // A registration kept between waits: the duplicate, what it stands for
    // and the events it is armed with (-1: none).
    int32_t keptFd = -1;
    int32_t keptSource = -1;
    uint32_t keptEvents = 0;
    // The reports that end the running wait (a socket's kept registration
    // reports both directions).
    uint32_t ioWanted = 0;
    ProcessContext savedContext;
    uint64_t sleepStart = 0;  // ticks
    int16_t modalDepth = 0;
    uintptr_t stackLimit = 0;
    uint32_t stackReserve = 0;
    uint32_t eventCallCount = 0;
    uint32_t lastEventTick = 0;
    uint32_t busyCount = 0;
    uint32_t menuBar = 0;
    uint8_t inClickCallback = 0;
    uint32_t eventQueue = 0;
    uint32_t pendingEvent = 0;
    uint16_t waitMask = 0;
    uint8_t lastWasUpdate = 0;
    uint8_t shiftAtStart = 0;
    // Lock-bit wait: the bit the process waits for (nullptr = none).
    uint8_t* lockWaitBits = nullptr;
    int16_t lockWaitIndex = 0;
    // Changed whenever the kept registration is made or dropped or epoll
    // reports it, waiting or not; and whether a report told of the peer's
    // end or an error, which no later report repeats.
    uint64_t keptStamp = 0;
    uint8_t keptHungUp = 0;
};
static_assert(offsetof(ProcessTableEntry, savedContext) + offsetof(ProcessContext, noYield) < 128,
              "a switch looks at the no-yield switch with the context it swaps");

// Builds the empty tables and reads the tuning values; once, before the
// first process is created. Also resets the tables left by an earlier run.
// Starts the ticker thread, which tells the yields when a tick began.
void InitScheduler();
// Frees the tables at quit (the fibers of live processes included) and
// joins the ticker thread.
void DisposeSchedulerTables();
// Back to the state at load: the tables and the process records freed, every
// kernel setting (tuning, depths, pending calls) as it was. Not from inside a
// process.
void ResetProcessKernel();

// Creates the fiber of a process (inside a process: after the caller's
// slice). Answers the process number, 0 on failure.
int16_t CreateProcessFiber(ProcessEntry entry, int32_t slice, int32_t stack, bool keepResFile);
void DeleteProcessFiber(int16_t process);
void DeleteOtherProcessFiber(int16_t process);

// nullptr outside 1..count.
ProcessTableEntry* GetProcessEntry(int16_t process);

void SaveProcessContext(ProcessContext* context);
void RestoreProcessContext(const ProcessContext* context, bool partial);
void ClearProcessSavedErrors(int16_t process);
uint32_t GetProcessContextPtr(int16_t process);

// The cells of the kernel state that every interpreted line reads, so that
// the reads are inlined (the state itself is the kernel's own).
namespace kernel_cells {
extern int16_t* const pendingError;
}  // namespace kernel_cells

// The pending run-time error word of the running process (0 = none). It is
// an engine global switched with the process, so each process keeps its own.
inline int16_t PendingErrorWord() { return *kernel_cells::pendingError; }
inline void SetPendingErrorWord(int16_t word) { *kernel_cells::pendingError = word; }

// A routine run on the scheduler fiber's stack with exactly the arguments
// given (at most nine).
using MainStackRoutine = uint32_t (*)(std::span<const uint32_t> arguments);
void CallOnMainStack(MainStackRoutine routine, uint32_t* result, std::span<const uint32_t> arguments);

// Bytes left between the stack pointer and the running process's limit.
// Inline: the interpreter asks at every expression.
inline int32_t GetFreeStackSpace() {
    return int32_t(std::clamp<int64_t>(fiber::FreeStackBytes(), INT32_MIN, INT32_MAX));
}
// The stack-full error of the engine's checks.
inline constexpr int16_t kStackFullError = -9996;
// 0, or kStackFullError when fewer than 4,000 bytes of stack are left.
int16_t CheckFreeStack();

// Ends the program with a non-zero exit code, from any fiber.
[[noreturn]] void FatalQuit();

// The no-switch depth: while above 0, window callbacks and main-stack calls
// do not enter a process.
int16_t GetNoSwitchDepth();
void AdjustNoSwitchDepth(bool decrement);
// True while a process fiber runs.
bool IsProcessFiberRunning();
