// The process kernel's engine-wide state, shared by the process table, the
// scheduler and the process records (internal to this folder).
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

#include "engine/process/ProcessHooks.h"
#include "engine/process/ProcessTable.h"
#include "engine/process/SchedulerControl.h"
#include "platform/toolbox/Resources.h"
#include "toolbox/system/memory/CheckedMemory.h"

struct PendingCreation {
    ProcessEntry entry = nullptr;
    int32_t slice = 0;
    int32_t stack = 0;
    bool keepResFile = false;
    int16_t* result = nullptr;
};

struct PendingMainCall {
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

// The process table's entries by number less one. Entries never move: they
// live in a deque, which grows without relocating them, and are reached
// through a table of their addresses, one load away (the table comes
// first: the switches read it).
class ProcessEntries {
public:
    std::size_t size() const { return fByNumber.size(); }
    ProcessTableEntry& operator[](std::size_t i) { return *fByNumber[i]; }
    const ProcessTableEntry& operator[](std::size_t i) const { return *fByNumber[i]; }
    auto begin() { return fStore.begin(); }
    auto end() { return fStore.end(); }
    auto begin() const { return fStore.begin(); }
    auto end() const { return fStore.end(); }
    // May throw std::bad_alloc, with nothing added.
    void emplace_back() {
        if (fByNumber.size() == fByNumber.capacity()) fByNumber.reserve(fByNumber.size() * 2 + 16);
        fStore.emplace_back();
        fByNumber.push_back(&fStore.back());
    }
    void clear() {
        fByNumber.clear();
        fStore.clear();
    }

private:
    std::vector<ProcessTableEntry*> fByNumber;
    std::deque<ProcessTableEntry> fStore;
};

// Whatever sends a switch between processes off its plain way (through the
// scheduler fiber, or through the full look for the next process): all
// clear in the common case, so that a switch tests them as one word.
struct SwitchFlags {
    // Posted by the running process for the scheduler fiber.
    bool creationPending = false;
    bool mainCallPending = false;
    bool fatalQuit = false;
    bool quit = false;
    bool noYield = false;
    // The running slice was not opened by a round's loop (so it does not
    // pass the processor on).
    bool outOfRound = true;
    uint16_t exclusive = 0;
};
static_assert(sizeof(SwitchFlags) == sizeof(uint64_t));

struct KernelState {
    // What every switch between processes reads or writes comes first, in
    // two cache lines (see the assertion below); what only a round's end
    // reads besides follows them.
    SwitchFlags flags;
    uint16_t current = 0;
    bool processRunning = false;
    bool yieldClockSet = false;
    // Yields left before Yield looks at the clock again. The coarse clock
    // moves in steps of milliseconds, so reading it at every line of a method
    // buys nothing; 0 whenever a slice opens, so that its first Yield looks.
    uint32_t yieldsBeforeClock = 0;
    uint64_t sliceEndMs = 0;
    // The latest reading of the clock a yield made; while yieldClockSet,
    // the one with which the yield ended the slice, so that the scheduler
    // need not read the clock again.
    uint64_t readingMs = 0;
    int32_t sliceDepth = 0;
    // Scheduling round. While its loop runs, roundNext is the number it
    // looks at next (0 otherwise); a slice the loop started passes the
    // processor on to the next process itself when nothing needs the
    // scheduler fiber, and tells it when the round ended so.
    int32_t roundNext = 0;

    // The running process's globals carried by the context.
    taskuser* currentRecord = nullptr;
    uint32_t recordContexts = 0;
    uint16_t eventWaitFlag = 0;
    int16_t runtimeError = 0;
    // Where the resource layer keeps its current file.
    const int16_t* resFileCell = mac::CurResFileCell();
    // Every slice opened, passed on to or run first (see SlicesOpened).
    uint64_t slicesOpened = 0;

    // While a round of RunSchedulerRounds runs its slices: the rounds still
    // to run after it (the round's last process may start the next itself),
    // whether they poll first, and what is asked before each (none: nothing).
    uint32_t roundsAfter = 0;
    int16_t parity = 0;
    bool roundsPoll = false;
    bool starvationStarted = false;
    bool (*roundsGoOn)(uint64_t nowTicks) = nullptr;
    // Yields that may still end their slices on readingMs instead of reading
    // the clock, while the ticker publishes no tick begun after it.
    uint32_t readsSpared = 0;
    int32_t updateDepth = 0;
    SchedulerTuning tuning;
    ProcessEntries entries;
    // Read with the clock, not at a switch: the yields between readings of
    // the running process (see YieldsToNextReading), the moves of the clock
    // it has seen (up to 2), and the process (by its record's serial) and
    // reading they were chosen at.
    uint32_t yieldsPerReading = 0;
    uint32_t strideSteps = 0;
    uint32_t strideProcess = 0;
    uint64_t strideReadingMs = 0;

    uint64_t lastPollTick = 0;
    // The scheduler fiber's pending error, kept aside while a process runs.
    int16_t mainRuntimeError = 0;
    // The scheduler fiber's no-yield switch while a slice runs.
    bool mainNoYield = false;
    bool roundEndedOnFiber = false;

    int32_t currentSleep = 0;
    // Another process's record and contexts are current without a fiber
    // switch; nothing may yield meanwhile.
    bool borrowedContexts = false;
    bool starvationHold = false;
    int16_t noSwitchDepth = 0;

    PendingCreation creation;
    PendingMainCall mainCall;

    uint64_t starvationStart = 0;
    uint16_t exempt = 0;
    bool exemptHold = false;
    uint16_t nestedEventWaits = 0;
    std::vector<LockBitOwner> lockOwners;

    // Descriptor waits.
    int epollFd = -1;
    int32_t registeredFds = 0;
    // The event wake-up descriptor watched by epollFd (-1 = none yet).
    int watchedWakeFd = -1;
    // The idle wait looks again for this long before it sleeps, while the
    // last wait had something to report less than a millisecond ago.
    uint32_t idleSpinMicros = kDefaultIdleSpinMicros;
    uint64_t lastReportMicros = 0;
    // The last stamp given to a kept socket registration (see
    // KeptSocketStamp): one count for all, so that no two are alike.
    uint64_t keptStamps = 0;
};
static_assert(offsetof(KernelState, entries) + sizeof(std::vector<ProcessTableEntry*>) <= 128,
              "a switch finds the entries with the rest of the kernel state it reads");

extern KernelState gKernel;
inline KernelState& Kernel() { return gKernel; }
// SlicesOpened read inline: the record code asks it several times a store.
inline uint64_t KernelSlicesOpened() { return gKernel.slicesOpened; }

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
// Ends the process's descriptor wait and drops a kept registration.
void ReleaseDescriptorWait(ProcessTableEntry& entry);
void ForgetLockBitsOf(uint16_t process);
void RunMainStackCall();
// What the scheduler fiber does each time a process's fiber gives the
// processor back: a fatal quit ends here; a call the process posted for the
// main stack runs. True when such a call ran, so the fiber is resumed again.
// The common case, neither, is checked inline: it is on every switch.
bool ServeQuitOrMainStackCall();
inline bool ServeFiberReturn() {
    const KernelState& k = Kernel();
    return (k.flags.fatalQuit || k.flags.mainCallPending) && ServeQuitOrMainStackCall();
}
// Makes the engine's process resource file current, when one is set.
void UseProcessResourceFile();

// The steps of SaveProcessContext, RestoreProcessContext and
// UseProcessResourceFile, inline for the scheduler's switches.
inline int16_t CurrentResFile() { return *Kernel().resFileCell; }

inline void SaveContextInline(ProcessContext* context) {
    KernelState& k = Kernel();
    context->record = k.currentRecord;
    context->recordContexts = k.recordContexts;
    context->lastToolboxError = LastToolboxError();
    context->eventWaitFlag = k.eventWaitFlag;
    context->runtimeError = uint16_t(k.runtimeError);
    context->resourceFile = CurrentResFile();
    if (const auto& hooks = GetProcessHooks(); hooks.saveContext) hooks.saveContext(context);
}

inline void RestoreContextInline(const ProcessContext* context, bool partial) {
    KernelState& k = Kernel();
    k.currentRecord = context->record;
    k.recordContexts = context->recordContexts;
    if (!partial) {
        k.eventWaitFlag = context->eventWaitFlag;
        k.runtimeError = int16_t(context->runtimeError);
        SetLastToolboxError(context->lastToolboxError);
        if (context->resourceFile != mac::kNoResFile && context->resourceFile != CurrentResFile())
            mac::UseResFile(context->resourceFile);
    }
    if (const auto& hooks = GetProcessHooks(); hooks.restoreContext) hooks.restoreContext(context, partial);
}

inline void UseProcessResourceFileInline() {
    const auto& hooks = GetProcessHooks();
    if (!hooks.processResourceFile) return;
    const int16_t file = hooks.processResourceFile();
    if (file != mac::kNoResFile && file != CurrentResFile()) mac::UseResFile(file);
}
int16_t PerformPendingCreationAfterSlice();
