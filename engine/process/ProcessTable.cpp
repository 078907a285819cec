// The process table, the fibers of the processes, the context switched with
// them, calls on the scheduler fiber's stack and the remaining-stack check.
#include "engine/process/ProcessTable.h"

#include <unistd.h>

#include <algorithm>
#include <cassert>
#include <new>

#include "engine/process/ActivityStats.h"
#include "engine/process/KernelState.h"
#include "engine/process/ProcessHooks.h"
#include "engine/process/ProcessRecords.h"
#include "engine/process/Scheduler.h"
#include "engine/process/SchedulerTicker.h"
#include "engine/process/ShellHooks.h"
#include "engine/process/WindowTable.h"
#include "platform/fiber/Fiber.h"
#include "platform/toolbox/Resources.h"
#include "toolbox/system/memory/CheckedMemory.h"

namespace {

// Bytes of stack reserved beyond the size a creator asks for.
constexpr uint32_t kStackReserveExtra = 40960;
// Process numbers are 1-based int16_t values, so the table stops at the largest one that type
// holds.
constexpr std::size_t kMaxProcesses = 32767;

void ProcessFiberEntry(void* argument) {
    KernelState& k = Kernel();
    // PerformCreation cleared the entry and set current before the first Resume, so the limit can
    // only be filled in here, on the new fiber.
    if (ProcessTableEntry* entry = GetProcessEntry(int16_t(k.current)))
        entry->stackLimit = fiber::Fiber::Current()->StackLimit();
    auto procedure = reinterpret_cast<ProcessEntry>(argument);
    procedure();
    EndCurrentProcess();
}

uint64_t ElapsedTicks(uint64_t since) {
    const uint64_t now = SchedulerTicks();
    // The distance is taken in either direction, so a start later than now does not wrap to a huge
    // unsigned count.
    return now > since ? now - since : since - now;
}

void AddRunTime(ProcessTableEntry& entry) {
    const uint32_t ran = uint32_t(ElapsedTicks(entry.runStart));
    entry.runTicks += ran;
    entry.intervalTicks += ran;
}

// The entry of the new process: the number of the record its launch took
// when that entry is free (made when the table is shorter), so that the
// number the launcher is answered is the one the process runs under;
// else the lowest free one.
int16_t FindOrAddSlot(uint16_t preferred) {
    KernelState& k = Kernel();
    if (preferred > 0 && preferred <= kMaxProcesses) {
        const std::size_t at = std::size_t(preferred - 1);
        // Both tests are needed: during its first run a process already has a fiber while alive is
        // still 0.
        if (at < k.entries.size() && !k.entries[at].alive && !k.entries[at].fiber) return int16_t(preferred);
        if (at >= k.entries.size()) {
            // With 2 entries and preferred 5, three are added. Numbers 3 and 4 stay free and the
            // scan below can hand them out later. If memory runs out, the entries already added
            // stay as free ones.
            try {
                while (k.entries.size() <= at) k.entries.emplace_back();
                return int16_t(preferred);
            } catch (const std::bad_alloc&) {
                return 0;
            }
        }
    }
    for (std::size_t i = 0; i < k.entries.size(); ++i)
        if (!k.entries[i].alive && !k.entries[i].fiber) return int16_t(i + 1);
    if (k.entries.size() >= kMaxProcesses) return 0;
    try {
        k.entries.emplace_back();
    } catch (const std::bad_alloc&) {
        return 0;
    }
    return int16_t(k.entries.size());
}

int16_t PerformCreation(ProcessEntry entry, int32_t slice, int32_t stack, bool keepResFile);

// A creation posted by a process while it ran: performed now, its number
// handed to the requester.
int16_t PerformPendingCreation() {
    KernelState& k = Kernel();
    if (!k.flags.creationPending) return 0;
    // The request is copied and cleared first, because the new process may post a creation of its
    // own during its first run, and PerformCreation ends by serving that one.
    PendingCreation request = k.creation;
    k.creation = PendingCreation{};
    k.flags.creationPending = false;
    const int16_t number = PerformCreation(request.entry, request.slice, request.stack, request.keepResFile);
    // result points into the requester's suspended stack frame (see CreateProcessFiber), which
    // stays valid until that fiber is resumed.
    if (request.result) *request.result = number;
    return number;
}

// Runs on the scheduler's side: takes a slot, makes the fiber, runs it until it first gives the
// processor up, then saves its context and puts back what the creator's side had. Answers 0 if
// there is no entry procedure, slot or fiber.
int16_t PerformCreation(ProcessEntry entry, int32_t slice, int32_t stack, bool keepResFile) {
    KernelState& k = Kernel();
    if (!entry) return 0;
    const int16_t slot = FindOrAddSlot(k.currentRecord ? k.currentRecord->recordNumber : 0);
    if (slot == 0) return 0;
    ProcessTableEntry& e = k.entries[std::size_t(slot - 1)];
    // The sign of stack is dropped and the size rounded down to a multiple of 4: 10003 and -10003
    // both give 10000 + 40960 = 50960. Widening before the negation keeps the lowest int32_t value
    // from overflowing.
    const uint32_t reserve = (uint32_t(stack < 0 ? -int64_t(stack) : stack) & ~3u) + kStackReserveExtra;
    e.stackLimit = 0;
    fiber::Fiber* f = fiber::Fiber::Create(reserve, ProcessFiberEntry, reinterpret_cast<void*>(entry));
    // Nothing in the kernel state has changed yet, and without a fiber the slot still counts as
    // free.
    if (!f) return 0;

    k.current = uint16_t(slot);
    k.eventWaitFlag = 0;
    // The new process starts with no pending error; the main fiber keeps its own.
    const int16_t mainRuntimeError = k.runtimeError;
    k.runtimeError = 0;
    e = ProcessTableEntry{};
    e.fiber = f;
    e.stackReserve = reserve;
    e.runStart = SchedulerTicks();
    e.timeSlice = uint32_t(slice);
    if (!keepResFile) UseProcessResourceFile();

    // The record the creation made for this process (the current record).
    const uint16_t recordNumber = k.currentRecord ? k.currentRecord->recordNumber : 0;
    // Number and serial are noted before the run, so that afterwards startPending is cleared only
    // if the same record is still in that place.
    const uint32_t serial = k.currentRecord ? k.currentRecord->serial : 0;

    // The first run always comes back here, also when a round's slice is
    // being closed around it.
    const bool outerOutOfRound = k.flags.outOfRound;
    const bool creatorNoYield = k.flags.noYield;
    k.flags.noYield = false;
    // This flag makes PassOnInRound decline, so a switch suspends to the loop below instead of
    // passing to another process's fiber.
    k.flags.outOfRound = true;
    k.processRunning = true;
    // A slice of 4 ends 64 ms from now; one of 0 has ended by the first reading of the clock.
    k.sliceEndMs = SchedulerMilliseconds() + uint64_t(e.timeSlice) * 16;
    k.yieldsBeforeClock = 0;
    ++k.slicesOpened;
    // A true answer means the return was only a request, such as a main-stack call, and the same
    // fiber must go on.
    do {
        BeginTimedActivity(kActivityRunningProcess);
        f->Resume();
        EndTimedActivity();
    } while (ServeFiberReturn());
    k.processRunning = false;
    k.flags.outOfRound = outerOutOfRound;

    // A start not reported before the first yield counts as done.
    if (auto* own = dynamic_cast<taskuser*>(GetProcessRecordBySlot(int16_t(recordNumber)));
        own && own->serial == serial)
        own->startPending = 0;

    if (!e.killRequested) {
        // Only now can the rounds pick the process. Its context is saved while the kernel's cells
        // still hold its values, before the creator's are put back below.
        e.alive = 1;
        SaveProcessContext(&e.savedContext);
        // Its no-yield switch is its own; the creator's comes back.
        e.savedContext.noYield = k.flags.noYield;
        AddRunTime(e);
    } else {
        DeleteProcessFiber(slot);
    }
    k.flags.noYield = creatorNoYield;
    k.current = 0;
    k.runtimeError = mainRuntimeError;
    // Serves a creation the new process posted in its first run. The number reaches its requester
    // through the request, so the answer is not needed here.
    PerformPendingCreation();
    return slot;
}

}  // namespace

KernelState gKernel;
constinit const uint16_t& kernel_state::gCurrentProcess = gKernel.current;
// Bound at compile time, so code run during static initialization can already use it.
constinit int16_t* const kernel_cells::pendingError = &gKernel.runtimeError;

taskuser* RecordOfEntry(const ProcessTableEntry& entry) { return entry.savedContext.record; }

void ForgetProcessRecord(const TaskUserBasic* record) {
    KernelState& k = Kernel();
    if (k.currentRecord == record) k.currentRecord = nullptr;
    // Several saved contexts may name the same record, so every entry is looked at.
    for (ProcessTableEntry& e : k.entries)
        if (e.savedContext.record == record) e.savedContext.record = nullptr;
}

ProcessTableEntry* GetProcessEntry(int16_t process) { return EntryAt(process); }

void InitScheduler() {
    DisposeSchedulerTables();
    KernelState& k = Kernel();
    // DisposeSchedulerTables leaves this depth alone, so it is cleared here.
    k.noSwitchDepth = 0;
    SchedulerTuning tuning;
    // RunRounds divides the sleep by 256 to get ticks. With 256 and a step of 128, the first idle
    // poll sleeps 128 / 256 = 0 ticks and the second 256 / 256 = 1.
    tuning.maxTime = int16_t(ReadServerProfileInt("MAXTIME", 256));
    tuning.minTime = int16_t(ReadServerProfileInt("MINTIME", 0));
    tuning.ticksBetween = int16_t(ReadServerProfileInt("TICKSBETWEEN", 0));
    tuning.stepTime = int16_t(ReadServerProfileInt("STEPTIME", 128));
    k.tuning = tuning;
    InitActivityStats();
    InitWindowTable();
    StartTicker();
}

void DisposeSchedulerTables() {
    StopTicker();
    KernelState& k = Kernel();
    for (std::size_t i = 0; i < k.entries.size(); ++i) {
        ProcessTableEntry& e = k.entries[i];
        // Must come before ResetSchedulerState, which closes the epoll descriptor that the
        // registrations are removed from.
        ReleaseDescriptorWait(e);
        if (const auto& hooks = GetProcessHooks(); hooks.releaseProcessEvents)
            hooks.releaseProcessEvents(int16_t(i + 1));
        delete e.fiber;
        e.fiber = nullptr;
        e.alive = 0;
    }
    k.entries.clear();
    DisposeWindowTable();
    k.current = 0;
    k.creation = PendingCreation{};
    k.mainCall = PendingMainCall{};
    k.flags.creationPending = k.flags.mainCallPending = k.flags.fatalQuit = false;
    k.currentRecord = nullptr;
    k.recordContexts = 0;
    k.eventWaitFlag = 0;
    k.runtimeError = 0;
    ResetSchedulerState();
}

void ResetProcessKernel() {
    assert(!Kernel().processRunning);
    DisposeSchedulerTables();
    DisposeProcessRecords();
    // Assigned in place, so the references and pointers bound to gKernel stay valid. The tables
    // must be freed first, as this overwrites the pointers to them.
    gKernel = KernelState{};
}

int16_t CreateProcessFiber(ProcessEntry entry, int32_t slice, int32_t stack, bool keepResFile) {
    KernelState& k = Kernel();
    if (k.processRunning) {
        int16_t result = 0;
        k.creation = PendingCreation{entry, slice, stack, keepResFile, &result};
        // The pending flag keeps PassOnInRound from switching directly to another process, so the
        // slice is closed on the scheduler fiber, which performs the creation. One request slot is
        // enough, since the requester stops right here.
        k.flags.creationPending = true;
        SwitchToScheduler();
        return result;
    }
    return PerformCreation(entry, slice, stack, keepResFile);
}

void DeleteProcessFiber(int16_t process) {
    ProcessTableEntry* e = GetProcessEntry(process);
    if (!e) return;
    if (e->fiber && e->fiber == fiber::Fiber::Current()) return;  // never the running fiber
    DisposeProcessWindows(process);
    ReleaseDescriptorWait(*e);
    ForgetLockBitsOf(uint16_t(process));
    if (const auto& hooks = GetProcessHooks(); hooks.releaseProcessEvents) hooks.releaseProcessEvents(process);
    // With alive and, below, fiber cleared, FindOrAddSlot may give the number out again.
    e->alive = 0;
    e->pendingEvent = 0;
    e->ioWaitCounter = nullptr;
    e->waitFlag = nullptr;
    e->lockWaitBits = nullptr;
    delete e->fiber;
    e->fiber = nullptr;
    KernelState& k = Kernel();
    // A number left here would keep the other processes from being eligible.
    if (k.flags.exclusive == uint16_t(process)) k.flags.exclusive = 0;
}

void DeleteOtherProcessFiber(int16_t process) {
    KernelState& k = Kernel();
    if (k.processRunning && process == int16_t(k.current)) return;
    DeleteProcessFiber(process);
}

void SaveProcessContext(ProcessContext* context) { SaveContextInline(context); }

void RestoreProcessContext(const ProcessContext* context, bool partial) { RestoreContextInline(context, partial); }

// Changes the saved copy only: the running process's live values are untouched and overwrite it at
// its next switch. The saved runtimeError is kept.
void ClearProcessSavedErrors(int16_t process) {
    ProcessTableEntry* e = GetProcessEntry(process);
    if (!e) return;
    e->savedContext.lastOperationError = 0;
    e->savedContext.lastToolboxError = 0;
    e->savedContext.errorState[0] = e->savedContext.errorState[1] = 0;
    e->savedContext.pseudoResError = 0;
}


uint32_t GetProcessContextPtr(int16_t process) {
    ProcessTableEntry* e = GetProcessEntry(process);
    return e ? e->savedContext.languageFrame : 0;
}

void CallOnMainStack(MainStackRoutine routine, uint32_t* result, std::span<const uint32_t> arguments) {
    KernelState& k = Kernel();
    // Arguments past the ninth are dropped.
    const std::size_t count = std::min<std::size_t>(arguments.size(), 9);
    if (!routine) return;
    // Also the path for a routine already on the main stack, because processRunning is false
    // during such a call.
    if (!k.processRunning) {
        const uint32_t answer = routine(arguments.first(count));
        if (result) *result = answer;
        return;
    }
    k.flags.mainCallPending = true;
    k.mainCall.routine = routine;
    k.mainCall.result = result;
    k.mainCall.count = count;
    std::copy_n(arguments.begin(), count, k.mainCall.arguments);
    // When this returns, the routine has run and its answer has been stored.
    SwitchToScheduler();
}

// 3999 bytes left give the error, 4000 do not.
int16_t CheckFreeStack() { return GetFreeStackSpace() < 4000 ? kStackFullError : 0; }

void FatalQuit() {
    KernelState& k = Kernel();
    if (k.processRunning) {
        k.flags.fatalQuit = true;
        // Does not come back: ServeQuitOrMainStackCall sees the flag on the scheduler fiber,
        // clears processRunning and calls FatalQuit again, which then takes the path below.
        fiber::Fiber::Suspend();
    }
    const auto& hooks = GetProcessHooks();
    if (hooks.quitApplication) hooks.quitApplication(1);
    // Reached when there is no hook or it returns; exit handlers and static destructors do not
    // run.
    _exit(1);
}

void UseProcessResourceFile() { UseProcessResourceFileInline(); }

int16_t GetNoSwitchDepth() { return Kernel().noSwitchDepth; }

void AdjustNoSwitchDepth(bool decrement) {
    KernelState& k = Kernel();
    if (decrement) {
        if (k.noSwitchDepth > 0) --k.noSwitchDepth;
    } else {
        ++k.noSwitchDepth;
    }
}

bool IsProcessFiberRunning() { return Kernel().processRunning; }

// Runs a posted main-stack call on the scheduler fiber (from the slice).
void RunMainStackCall() {
    KernelState& k = Kernel();
    // Copied and cleared before the call, so that a slice run from inside the routine does not
    // find it still pending.
    PendingMainCall call = k.mainCall;
    k.mainCall = PendingMainCall{};
    k.flags.mainCallPending = false;
    const uint16_t number = k.current;
    // The routine runs as no process, and the raised depth keeps events from being given to one
    // meanwhile.
    k.current = 0;
    ++k.noSwitchDepth;
    const uint32_t answer = call.routine(std::span<const uint32_t>(call.arguments, call.count));
    if (call.result) *call.result = answer;
    --k.noSwitchDepth;
    k.current = number;
}

// True tells the caller to resume the same fiber, its call having been served; false means the
// fiber gave the processor up for another reason.
bool ServeQuitOrMainStackCall() {
    KernelState& k = Kernel();
    if (k.flags.fatalQuit) {
        k.processRunning = false;
        FatalQuit();
    }
    if (!k.flags.mainCallPending) return false;
    k.processRunning = false;
    BeginTimedActivity(kActivityPolling);
    RunMainStackCall();
    EndTimedActivity();
    k.processRunning = true;
    return true;
}

// CloseSlice calls this only after saving the finished slice's context, since a creation
// overwrites the kernel's current values.
int16_t PerformPendingCreationAfterSlice() { return PerformPendingCreation(); }
