// The process kernel's engine-wide state, shared by the process table, the
// scheduler and the process records (internal to this folder).
#pragma once

#include <cstdint>
#include <deque>
#include <vector>

#include "engine/process/ProcessTable.h"
#include "engine/process/SchedulerControl.h"

struct PendingCreation {
    bool pending = false;
    ProcessEntry entry = nullptr;
    int32_t slice = 0;
    int32_t stack = 0;
    bool keepResFile = false;
    int16_t* result = nullptr;
};

struct PendingMainCall {
    bool pending = false;
    MainStackRoutine routine = nullptr;
    uint32_t* result = nullptr;
    uint32_t arguments[9] = {};
    std::size_t count = 0;
};

// Who set a lock bit through LockBitWaiting, so that its waiter lets it run.
struct LockBitOwner {
    uint8_t* bits = nullptr;
    int16_t index = 0;
    uint16_t process = 0;
};

struct KernelState {
    // Entries never move: a deque grows without relocating them.
    std::deque<ProcessTableEntry> entries;
    uint16_t current = 0;
    uint64_t sliceEndMs = 0;
    // The reading with which Yield ended the slice, so that the scheduler
    // need not read the clock again; set only while the switch is under way.
    uint64_t yieldClockMs = 0;
    bool yieldClockSet = false;
    int16_t noSwitchDepth = 0;
    bool processRunning = false;
    int32_t sliceDepth = 0;
    PendingCreation creation;
    PendingMainCall mainCall;
    bool fatalQuit = false;

    // The running process's globals carried by the context.
    taskuser* currentRecord = nullptr;
    uint32_t recordContexts = 0;
    uint16_t eventWaitFlag = 0;
    int16_t runtimeError = 0;

    // Scheduling round.
    int16_t parity = 0;
    SchedulerTuning tuning;
    int32_t currentSleep = 0;
    uint64_t lastPollTick = 0;
    bool noYield = false;
    uint16_t exclusive = 0;
    bool starvationStarted = false;
    uint64_t starvationStart = 0;
    bool starvationHold = false;
    uint16_t exempt = 0;
    bool exemptHold = false;
    bool quit = false;
    int32_t updateDepth = 0;
    uint16_t nestedEventWaits = 0;
    std::vector<LockBitOwner> lockOwners;

    // Descriptor waits.
    int epollFd = -1;
    int32_t registeredFds = 0;
    // The event wake-up descriptor watched by epollFd (-1 = none yet).
    int watchedWakeFd = -1;
};

extern KernelState gKernel;
inline KernelState& Kernel() { return gKernel; }

// The entry of a process number; nullptr outside 1..count.
inline ProcessTableEntry* EntryAt(int32_t process) {
    if (process < 1 || std::size_t(process) > gKernel.entries.size()) return nullptr;
    return &gKernel.entries[std::size_t(process - 1)];
}
// The record a process's entry belongs to (its saved context's record).
taskuser* RecordOfEntry(const ProcessTableEntry& entry);
// Drops every reference the kernel keeps to a record about to be deleted.
void ForgetProcessRecord(const TaskUserBasic* record);
// Scheduler internals used by the process table.
void ResetSchedulerState();
void ReleaseDescriptorWait(ProcessTableEntry& entry);
void ForgetLockBitsOf(uint16_t process);
void RunMainStackCall();
// Makes the engine's process resource file current, when one is set.
void UseProcessResourceFile();
int16_t PerformPendingCreationAfterSlice();
