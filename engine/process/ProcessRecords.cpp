// The record table, the creation of processes and the retirement of their
// records.
#include "engine/process/ProcessRecords.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "engine/process/KernelState.h"
#include "engine/process/ProcessHooks.h"
#include "engine/process/ProcessTable.h"
#include "engine/process/Scheduler.h"
#include "engine/process/SchedulerControl.h"
#include "toolbox/system/memory/CheckedMemory.h"

namespace {

constexpr int32_t kLanguageFrameSize = 124;
constexpr int32_t kMemoryCheckSize = 100000;
// LaunchProcess caps the stack size at INT32_MAX minus this amount, so that adding it back in
// PassMemoryChecks cannot overflow.
constexpr int32_t kStackCheckExtra = 10000;
constexpr uint8_t kMaxProcessNameLength = 30;
constexpr int32_t kProcessCreatedSelector = -3;

struct RecordTable {
    std::vector<TaskUserBasic*> slots;  // slot n at index n - 1
    uint32_t serial = 0;
    int16_t lastCreated = 0;
    int32_t tracedCount = 0;
};

// Built on first use and kept until exit. The functions below reach the table through here, and
// DisposeProcessRecords empties it but does not destroy it.
RecordTable& Records() {
    static RecordTable table;
    return table;
}

// Tells a full record from a retired one: the cast gives nullptr for a basic copy, and also for an
// empty slot.
taskuser* AsFull(TaskUserBasic* record) { return dynamic_cast<taskuser*>(record); }

// The first ended slot no process uses any more, or a new slot; 0 when the
// table cannot grow.
// A free record whose number is free in the process table too (a process
// whose record was given back may not have left it yet): the process gets
// that number for both.
int16_t TakeSlot(bool* grown) {
    RecordTable& t = Records();
    *grown = false;
    for (std::size_t i = 0; i < t.slots.size(); ++i) {
        // An empty slot is passed over as well. A record still being set up has ended 1 but inUse
        // 1, which keeps a nested creation off it.
        if (!t.slots[i] || !t.slots[i]->ended || t.slots[i]->inUse) continue;
        const ProcessTableEntry* e = GetProcessEntry(int16_t(i + 1));
        if (e == nullptr || (!e->alive && !e->fiber)) return int16_t(i + 1);
    }
    // Slot numbers travel as int16_t, with 0 kept for failure, so 32767 is the highest number that
    // can be given out.
    if (t.slots.size() >= 32767) return 0;
    try {
        t.slots.push_back(nullptr);
    } catch (const std::bad_alloc&) {
        return 0;
    }
    *grown = true;
    return int16_t(t.slots.size());
}

// Undoes TakeSlot. A reused slot keeps its record, now free for the next creation. A slot added
// for this launch is removed, but only while it is still the last one, because slot numbers are
// positions and must not shift.
void GiveSlotBack(int16_t slot, bool grown) {
    RecordTable& t = Records();
    TaskUserBasic*& held = t.slots[std::size_t(slot - 1)];
    if (held) held->inUse = 0;
    if (grown && std::size_t(slot) == t.slots.size()) {
        ForgetProcessRecord(held);
        delete held;
        t.slots.pop_back();
    }
}

// dest must hold 32 bytes. A name of 40 characters is cut to 30: byte 0 becomes 30, bytes 1 to 30
// take the text and byte 31 stays zero. A null name gives an empty one.
void CopyName(uint8_t* dest, const uint8_t* name) {
    std::memset(dest, 0, 32);
    if (!name) return;
    const uint8_t length = std::min<uint8_t>(name[0], kMaxProcessNameLength);
    dest[0] = length;
    std::memcpy(dest + 1, name + 1, length);
}

Handle NewEmptyBlock() { return NewHandleChecked(0); }

// Zeroes the caller's handle, so a second release of the same record finds nothing left to
// dispose.
void DisposeBlock(Handle* h) {
    if (*h) mac::DisposeHandle(*h);
    *h = 0;
}

// Frees what the creation gave the record.
void ReleaseOwned(taskuser& record) {
    // Must run before a full record is deleted. It copes with a half-filled record, since zero
    // handles and zero ids are skipped. releaseLanguageState has no such test: after a failed
    // launch in a reused slot, DisposeProcessRecords calls it again for the same record.
    const ProcessHooks& hooks = GetProcessHooks();
    DisposeBlock(&record.languageFrame);
    DisposeBlock(&record.processHandle);
    for (Handle& h : record.recordHandles) DisposeBlock(&h);
    DisposeBlock(&record.extraHandle);
    if (hooks.releaseLanguageState) hooks.releaseLanguageState(record);
    if (record.securityToken && hooks.releaseSecurityToken) hooks.releaseSecurityToken(record);
    record.securityToken = 0;
    if (record.processVariables && hooks.disposeProcessVariables)
        hooks.disposeProcessVariables(record.processVariables);
    record.processVariables = 0;
    if (record.recordContexts && hooks.disposeRecordContexts) hooks.disposeRecordContexts(record.recordContexts);
    record.recordContexts = 0;
}

// Gives the new record its blocks; false (error kept) when memory runs out.
bool AllocateOwned(taskuser& record) {
    // Stops at the first failure and leaves the earlier blocks in the record; the caller frees
    // them with ReleaseOwned.
    record.processHandle = NewEmptyBlock();
    if (!record.processHandle) return false;
    for (Handle& h : record.recordHandles) {
        h = NewEmptyBlock();
        if (!h) return false;
    }
    record.extraHandle = NewEmptyBlock();
    if (!record.extraHandle) return false;
    record.languageFrame = NewHandleChecked(kLanguageFrameSize);
    if (!record.languageFrame) return false;
    std::memset(mac::HandleData(record.languageFrame), 0, kLanguageFrameSize);
    mac::HLock(record.languageFrame);
    return true;
}

// Tries out the memory before anything is built: one relocatable block, then one fixed block of
// the stack size plus the extra. Both are given back at once, so success reserves nothing.
bool PassMemoryChecks(int32_t stack) {
    const Handle probe = NewHandleChecked(kMemoryCheckSize);
    if (!probe) return false;
    mac::DisposeHandle(probe);
    Ptr block = mac::NewPtr(stack + kStackCheckExtra);
    if (!block) {
        SetLastToolboxError(uint16_t(mac::memFullErr));
        return false;
    }
    mac::DisposePtr(block);
    return true;
}

// The creator's state kept around a creation.
struct CreatorState {
    taskuser* record = nullptr;
    uint32_t recordContexts = 0;
    bool inProcess = false;
};

// Makes the creator current again and balances the AdjustNoSwitchDepth(false) at the start of
// LaunchProcess. Each way out after that call must come through here or do the same, as the branch
// without an entry does.
int16_t FinishLaunch(const CreatorState& creator, int16_t answer) {
    KernelState& k = Kernel();
    k.currentRecord = creator.record;
    k.recordContexts = creator.recordContexts;
    AdjustNoSwitchDepth(true);
    if (creator.record && creator.inProcess) creator.record->creatingProcess = 0;
    return answer;
}

}  // namespace

// Records --------------------------------------------------------------------

TaskUserBasic::~TaskUserBasic() = default;

// Copies field by field, so a field added to TaskUserBasic is lost at retirement unless it gets a
// line here.
void TaskUserBasic::CopyBasicFrom(const TaskUserBasic& other) {
    ended = other.ended;
    inUse = other.inUse;
    processNumber = other.processNumber;
    recordNumber = other.recordNumber;
    std::memcpy(name, other.name, sizeof name);
    startPending = other.startPending;
    startFailed = other.startFailed;
    std::memcpy(clearedBytes, other.clearedBytes, sizeof clearedBytes);
    clearedWord = other.clearedWord;
    stopRequested = other.stopRequested;
    clearedByte = other.clearedByte;
}

taskuser::taskuser() {
    for (int i = 0; i < 256; ++i) inputCharMap[i] = outputCharMap[i] = uint8_t(i);
    argumentValue.MakeUndefined();
    argumentCurrent.MakeUndefined();
}

taskuser::~taskuser() = default;

// Creation -------------------------------------------------------------------

int16_t LaunchProcess(ProcessEntry entry, int32_t slice, int32_t stack, const uint8_t* name, bool keepResFile,
                      int32_t kind) {
    KernelState& k = Kernel();
    RecordTable& t = Records();
    const ProcessHooks& hooks = GetProcessHooks();

    // Taken before anything changes, because the new record and its contexts become current while
    // they are being set up.
    CreatorState creator{k.currentRecord, k.recordContexts, k.processRunning};
    if (creator.record && creator.inProcess) creator.record->creatingProcess = 1;
    AdjustNoSwitchDepth(false);

    // The sign is only a flag; the size is the absolute value, capped and rounded down to a
    // multiple of four. A stack of -50001 gives flag 0 and 50000 bytes. The 64-bit type lets
    // INT32_MIN be negated.
    const bool stackFlag = stack >= 0;
    int64_t stackBytes = stack < 0 ? -int64_t(stack) : stack;
    stackBytes = std::min<int64_t>(stackBytes, INT32_MAX - kStackCheckExtra) & ~int64_t(3);
    SetNoYieldSwitch(false);
    const bool wait = slice >= 0;
    // A slice of -5 means 5 ticks and no waiting. INT32_MIN has no positive counterpart in 32
    // bits, so it becomes INT32_MAX.
    const int32_t sliceTicks = slice < 0 ? (slice == INT32_MIN ? INT32_MAX : -slice) : slice;

    bool grown = false;
    const int16_t slot = TakeSlot(&grown);
    if (slot == 0) {
        SetLastToolboxError(uint16_t(mac::memFullErr));
        return FinishLaunch(creator, 0);
    }
    TaskUserBasic*& held = t.slots[std::size_t(slot - 1)];
    auto* record = new (std::nothrow) taskuser;
    if (!record) {
        SetLastToolboxError(uint16_t(mac::memFullErr));
        GiveSlotBack(slot, grown);
        return FinishLaunch(creator, 0);
    }
    // The slot's old record goes only once the new one exists, so a failed allocation leaves the
    // slot as it was.
    if (held) {
        ForgetProcessRecord(held);
        delete held;
    }
    held = record;
    record->ended = 1;
    record->inUse = 1;
    k.currentRecord = record;

    // On failure GiveSlotBack may delete the record while it is still the current one;
    // FinishLaunch then puts the creator's record back.
    if (!PassMemoryChecks(int32_t(stackBytes)) || !AllocateOwned(*record)) {
        ReleaseOwned(*record);
        GiveSlotBack(slot, grown);
        return FinishLaunch(creator, 0);
    }

    // The record's fields as a new process starts with them.
    record->stackFlag = stackFlag ? 1 : 0;
    CopyName(record->name, name);
    // The first serial is 1, which leaves 0 as GetProcessSerial's answer for no process.
    record->serial = ++t.serial;
    record->kind = kind;
    record->recordNumber = uint16_t(slot);
    if (hooks.newProcessVariables) record->processVariables = hooks.newProcessVariables();
    if (hooks.databaseOpen && hooks.databaseOpen() && hooks.allocateRecordContexts) {
        record->recordContexts = hooks.allocateRecordContexts();
        k.recordContexts = record->recordContexts;
    } else {
        k.recordContexts = 0;
    }
    // From here on the record counts as live for the look-ups that test ended.
    record->ended = 0;
    record->inUse = 1;
    SetLastToolboxError(0);
    if (hooks.setCurrentLanguageFrame) hooks.setCurrentLanguageFrame(record->languageFrame);
    // Balanced by a call with -1, either below when no fiber can be created or in
    // ReleaseProcessRecord.
    if (hooks.debuggerProcessCount) hooks.debuggerProcessCount(1);
    t.lastCreated = slot;
    if (hooks.callPackages) hooks.callPackages(kProcessCreatedSelector);
    record->startFailed = 0;
    // Set before the fiber exists. Set any later, it could overwrite the report of a process that
    // has already run, and the creator would wait for a report that had already come.
    record->startPending = wait ? 1 : 0;

    // With no entry the running process takes over the new record. The record and its contexts
    // therefore stay current, and FinishLaunch, which would restore the creator's, is not used.
    if (!entry) {
        record->processNumber = GetCurrentProcessNumber();
        record->startPending = 0;
        AdjustNoSwitchDepth(true);
        if (creator.record && creator.inProcess) creator.record->creatingProcess = 0;
        return slot;
    }

    // Kept in a local because the record may be deleted once the new process runs; after a
    // successful creation, record must not be used.
    const uint32_t serial = record->serial;
    const int16_t number = CreateProcessFiber(entry, sliceTicks, int32_t(stackBytes), keepResFile);
    // The slot stays in the table even if it was added for this launch. With ended 1 and inUse 0,
    // TakeSlot can hand it out again.
    if (number == 0) {
        if (hooks.debuggerProcessCount) hooks.debuggerProcessCount(-1);
        ReleaseOwned(*record);
        record->processNumber = 0;
        record->ended = 1;
        record->inUse = 0;
        if (k.currentRecord == record) k.currentRecord = nullptr;
        SetLastToolboxError(uint16_t(mac::memFullErr));
        return FinishLaunch(creator, 0);
    }

    // The record again, by slot: the new process may have retired it.
    auto same = [&]() -> TaskUserBasic* {
        TaskUserBasic* r = GetProcessRecordBySlot(slot);
        taskuser* full = AsFull(r);
        // A full record must carry the remembered serial, otherwise the slot has passed to another
        // process. A basic copy has no serial and is accepted as it is.
        return (r && (!full || full->serial == serial)) ? r : nullptr;
    };
    k.currentRecord = creator.record;
    k.recordContexts = creator.recordContexts;
    if (taskuser* full = AsFull(same()); full && !full->ended && full->inUse) {
        full->processNumber = uint16_t(number);
        if (wait) {
            for (;;) {
                // Looked up afresh in each round, since the yield below lets other processes run
                // and the record may be retired or replaced meanwhile.
                taskuser* again = AsFull(same());
                if (!again || again->ended || !again->startPending) break;
                // Ends the wait for a process that died without reporting its start.
                if (!IsProcessAlive(number) && !GetProcessEntry(number)->fiber) break;
                YieldAbsolute();
                // Other processes have run during the yield and may have left their own record and
                // contexts current.
                k.currentRecord = creator.record;
                k.recordContexts = creator.recordContexts;
            }
        }
    }
    int16_t answer = slot;
    // CopyBasicFrom carries startFailed over, so a failed start is seen even when the new process
    // has already ended and been retired.
    if (TaskUserBasic* r = same(); r && r->startFailed) {
        if (!r->ended) r->processNumber = 0;
        answer = 0;
    }
    return FinishLaunch(creator, answer);
}

void ReportProcessStart(bool failed) {
    if (taskuser* record = CurrentProcessRecord()) {
        record->startFailed = failed ? 1 : 0;
        record->startPending = 0;
    }
}

// Retirement -----------------------------------------------------------------

void RetireProcessRecord(int16_t slot) {
    RecordTable& t = Records();
    if (slot < 1 || std::size_t(slot) > t.slots.size()) return;
    TaskUserBasic*& held = t.slots[std::size_t(slot - 1)];
    if (!held) {
        // An empty slot gets a fresh record, whose starting values (ended 1, inUse 0) make it
        // reusable.
        held = new (std::nothrow) taskuser;
        return;
    }
    auto* copy = new (std::nothrow) TaskUserBasic;
    if (!copy) {
        held->ended = 1;  // keeps the full record, marked ended
        return;
    }
    // inUse is copied unchanged, so the slot stays taken until inUse is cleared. What the full
    // record owns must have been released before, as the delete below loses its handles and ids.
    copy->CopyBasicFrom(*held);
    copy->ended = 1;
    // Each deletion of a table record in this file is preceded by this call.
    ForgetProcessRecord(held);
    delete held;
    held = copy;
}

void ReleaseProcessRecord(int16_t slot) {
    if (taskuser* record = AsFull(GetProcessRecordBySlot(slot))) {
        ReleaseOwned(*record);
        if (const auto& hooks = GetProcessHooks(); hooks.debuggerProcessCount) hooks.debuggerProcessCount(-1);
        // Has to happen before the record is marked ended: SetProcessTraceFlag ignores ended
        // records, and the traced count would stay one too high.
        if (record->traced) SetProcessTraceFlag(uint16_t(slot), false);
    }
}

void EndCurrentProcess() {
    if (taskuser* record = CurrentProcessRecord()) {
        // Read first, because the clean-up below may delete the record.
        const int16_t slot = int16_t(record->recordNumber);
        const auto& hooks = GetProcessHooks();
        // An installed hook replaces the whole clean-up. Without one the order matters: release
        // needs the full record, and retirement deletes it.
        if (hooks.endProcessCleanup) {
            hooks.endProcessCleanup(slot);
        } else {
            ReleaseProcessRecord(slot);
            if (TaskUserBasic* r = GetProcessRecordBySlot(slot)) r->inUse = 0;
            RetireProcessRecord(slot);
        }
    }
    AbortCurrentProcess();
}

// Look-ups -------------------------------------------------------------------

taskuser* GetProcessRecordByNumber(int16_t process) {
    const ProcessTableEntry* e = GetProcessEntry(process);
    if (!e || !e->alive) return nullptr;
    // The number is compared because the entry and the record can disagree: LaunchProcess fills in
    // processNumber only after the fiber is created. This path does not test ended, so callers
    // that care test it themselves.
    if (taskuser* r = RecordOfEntry(*e); r && r->processNumber == uint16_t(process)) return r;
    for (TaskUserBasic* r : Records().slots)
        if (r && r->processNumber == uint16_t(process))
            if (taskuser* full = AsFull(r); full && !full->ended) return full;
    return nullptr;
}

// constinit sets the pointer at compile time, so the inline CurrentProcessRecord can be used even
// while other static objects are being constructed.
constinit taskuser** const kernel_cells::currentRecord = &gKernel.currentRecord;
void SetCurrentProcessRecord(taskuser* record) { Kernel().currentRecord = record; }
uint32_t CurrentRecordContexts() { return Kernel().recordContexts; }
void SetCurrentRecordContexts(uint32_t contexts) { Kernel().recordContexts = contexts; }
void SetBorrowedContexts(bool on) { Kernel().borrowedContexts = on; }
bool BorrowedContexts() { return Kernel().borrowedContexts; }

// nullptr may also mean a slot within range that holds no record.
TaskUserBasic* GetProcessRecordBySlot(int16_t slot) {
    RecordTable& t = Records();
    if (slot < 1 || std::size_t(slot) > t.slots.size()) return nullptr;
    return t.slots[std::size_t(slot - 1)];
}

int16_t GetProcessRecordCount() { return int16_t(Records().slots.size()); }
int16_t GetLastCreatedRecordNumber() { return Records().lastCreated; }

uint32_t GetProcessSerial(int16_t process) {
    const taskuser* r = GetProcessRecordByNumber(process);
    return r ? r->serial : 0;
}

int32_t GetProcessKindByNumber(int16_t process) {
    const taskuser* r = GetProcessRecordByNumber(process);
    return r ? r->kind : 0;
}

uint32_t GetProcessFormContext(int16_t process) {
    const taskuser* r = GetProcessRecordByNumber(process);
    return r && !r->ended ? r->formContext : 0;
}

namespace {
// The engine's all-processes word: -1 once every process's variables are
// to be redrawn.
int32_t& AllVariablesChangedWord() {
    static int32_t word = 0;
    return word;
}
}  // namespace

void MarkProcessVariablesChanged(int16_t process) {
    if (process == -1) {
        AllVariablesChangedWord() = -1;
        return;
    }
    if (taskuser* r = GetProcessRecordByNumber(process); r != nullptr && !r->ended) r->variablesChanged = 1;
}

bool ProcessVariablesChanged(int16_t process) {
    const taskuser* r = GetProcessRecordByNumber(process);
    // The engine's word wins: while it is -1 the answer is true for any number, even one with no
    // process.
    return AllVariablesChangedWord() == -1 || (r != nullptr && !r->ended && r->variablesChanged != 0);
}

void ClearProcessVariablesChanged(int16_t process) {
    // Clears only the engine's word; marks on single processes stay. Likewise, clearing one
    // process's mark does not make it unchanged while the word is -1.
    if (process == -1) {
        AllVariablesChangedWord() = 0;
        return;
    }
    if (taskuser* r = GetProcessRecordByNumber(process)) r->variablesChanged = 0;
}

void SetProcessTraceFlag(uint16_t recordNumber, bool traced) {
    RecordTable& t = Records();
    taskuser* record =
        recordNumber == 0 ? CurrentProcessRecord() : AsFull(GetProcessRecordBySlot(int16_t(recordNumber)));
    if (!record || record->ended) return;
    // The count moves only when the flag really changes, so tracing a process twice counts it
    // once.
    if (record->traced && !traced) --t.tracedCount;
    if (!record->traced && traced) ++t.tracedCount;
    record->traced = traced ? 1 : 0;
}

int32_t GetTracedProcessCount() { return Records().tracedCount; }

// The serial count is not reset, so records created afterwards continue the numbering and are not
// mistaken for earlier ones.
void DisposeProcessRecords() {
    RecordTable& t = Records();
    for (TaskUserBasic*& r : t.slots) {
        if (taskuser* full = AsFull(r)) ReleaseOwned(*full);
        ForgetProcessRecord(r);
        delete r;
        r = nullptr;
    }
    t.slots.clear();
    t.lastCreated = 0;
    t.tracedCount = 0;
    AllVariablesChangedWord() = 0;
}
