// The end of an engine process (see ProcessEnd.h).
#include "engine/lifecycle/ProcessEnd.h"

#include <algorithm>
#include <vector>

#include "engine/cache/CacheFlush.h"
#include "engine/cache/ChangeJournal.h"
#include "engine/core/RecordLocks.h"
#include "engine/core/Semaphores.h"
#include "engine/process/ProcessHooks.h"
#include "engine/process/ProcessRecords.h"
#include "engine/process/ProcessTable.h"
#include "engine/process/Scheduler.h"
#include "engine/process/SchedulerControl.h"
#include "engine/records/RecordAddressTables.h"
#include "engine/records/TableEntries.h"
#include "engine/selection/NamedSelections.h"

namespace lifecycle {

namespace {

struct EndStore {
    ProcessEndHooks hooks;
    std::vector<int16_t> endRequests;
};

EndStore& EndStoreOf() {
    static EndStore store;
    return store;
}

ProcessEndHooks& EndHooks() { return EndStoreOf().hooks; }

void ForgetEndRequest(int16_t process) { std::erase(EndStoreOf().endRequests, process); }

taskuser* LiveRecordOfSlot(int16_t slot) {
    TaskUserBasic* basic = GetProcessRecordBySlot(slot);
    if (!basic || basic->ended) return nullptr;
    return static_cast<taskuser*>(basic);
}

// A new record that drew the table's last sequence number gives it back, so
// the numbers stay without holes.
void GiveBackSequenceNumbers() {
    bool changed = false;
    for (int16_t t = 1; t <= StateTableCount(); ++t) {
        TableSelectionEntry* e = ExistingTableEntry(t);
        if (!e || !e->sequenceTaken || e->sequenceReset) continue;
        if (TableSequenceCounter(t) == e->sequenceNumber + 1) {
            SetTableSequenceCounter(t, e->sequenceNumber);
            changed = true;
        }
        e->sequenceTaken = 0;
    }
    if (changed && EndHooks().setCacheModified) EndHooks().setCacheModified();
}

void ReleaseTables(int16_t process) {
    const ProcessEndHooks& h = EndHooks();
    for (int16_t t = 1; t <= StateTableCount(); ++t) {
        if (h.removePendingRecords) h.removePendingRecords(t, process);
        TableSelectionEntry* e = ExistingTableEntry(t);
        if (!e) continue;
        // Both lock modes, whatever the current record or a transaction
        // kept: nobody is left to unlock them.
        if (e->recordLockCount > 0) ClearLockOwnerEntries(t, process);
        e->recordLockCount = 0;
    }
}

void ReleaseNamedSelections() {
    if (ProcessRecordLists* lists = CurrentProcessLists(); lists && lists->namedSelections)
        DisposeNamedSelectionList(&lists->namedSelections, false);
}

}  // namespace

void SetProcessEndHooks(const ProcessEndHooks& hooks) { EndHooks() = hooks; }

void RequestProcessEnd(int16_t process) {
    if (!ProcessEndRequested(process)) EndStoreOf().endRequests.push_back(process);
}

bool ProcessEndRequested(int16_t process) {
    const auto& requests = EndStoreOf().endRequests;
    return std::find(requests.begin(), requests.end(), process) != requests.end();
}
const ProcessEndHooks& GetProcessEndHooks() { return EndHooks(); }

void EndProcessCleanup(int16_t slot) {
    taskuser* record = LiveRecordOfSlot(slot);
    if (slot == 0 || !record) return;
    const int16_t process = int16_t(record->processNumber);
    const ProcessEndHooks& h = EndHooks();

    // The process's record and entries are current for the clean-up, the
    // previous ones again afterwards.
    taskuser* previousRecord = CurrentProcessRecord();
    const uint32_t previousContexts = CurrentRecordContexts();
    const bool borrowing = record != previousRecord;
    if (borrowing) {
        SetCurrentProcessRecord(record);
        SetCurrentRecordContexts(record->recordContexts);
        SetBorrowedContexts(true);
    }
    if (h.closeProcessWindows) h.closeProcessWindows(process);
    if (const auto& kernel = GetProcessHooks(); kernel.callPackages) kernel.callPackages(kEndPackagesSelector);
    if (h.closeProcessDebugger) h.closeProcessDebugger(process);
    if (record->recordContexts != 0) {
        GiveBackSequenceNumbers();
        ReleaseTables(process);
    }
    if (h.endPrinting) h.endPrinting(process);
    if (record->recordContexts != 0 && record->transactionId != -1 && h.cancelTransaction) h.cancelTransaction();
    if (h.releaseTransactionLock) h.releaseTransactionLock(process);
    // Nobody is left to give back what the process holds between its
    // operations: its semaphores, the exclusive section, and the writes of
    // a stack cut short, which would hold off every flush, and a change cut
    // short, which is put back.
    ReleaseProcessSemaphores(uint16_t(process));
    ReleaseProcessExclusive(uint16_t(process));
    DropChangeOf(uint16_t(process));
    DropWritesInProgressOf(uint16_t(process));
    if (record->recordContexts != 0) ReleaseNamedSelections();
    if (h.releaseXmlObject) h.releaseXmlObject(*record);
    if (h.releaseChannel) h.releaseChannel(*record);
    // Last of what is above: nothing queries after it, and a later process
    // of the same number must start with none of its query state.
    if (h.releaseQueryState) h.releaseQueryState(*record);

    ReleaseProcessRecord(slot);
    record->inUse = 0;
    ForgetEndRequest(process);
    if (borrowing) {
        SetBorrowedContexts(false);
        SetCurrentProcessRecord(previousRecord);
        SetCurrentRecordContexts(previousContexts);
    } else {
        SetCurrentRecordContexts(0);
    }
    // The record goes last: nothing above may look at it afterwards.
    RetireProcessRecord(slot);
    if (!borrowing) SetCurrentProcessRecord(nullptr);
}

namespace {

// A process in the middle of a write (a store, a deletion, a validation's
// replay) is let run until it has finished it, for as long as a process is
// given to end: cut there, it would leave the cache holding half a change.
void LetFinishWrites(int16_t process) {
    if (WritesInProgressOf(uint16_t(process)) == 0) return;
    UnfreezeProcess(process);
    const uint64_t start = SchedulerTicks();
    while (IsProcessAlive(process) && WritesInProgressOf(uint16_t(process)) > 0 &&
           SchedulerTicks() - start < kForceAfterTicks)
        YieldAbsolute();
}

}  // namespace

void ForceProcessEnd(int16_t process) {
    if (process <= 0 || process == int16_t(GetCurrentProcessNumber())) return;
    LetFinishWrites(process);
    if (!IsProcessAlive(process)) {
        ForgetEndRequest(process);
        return;
    }
    FreezeProcess(process);
    if (taskuser* record = GetProcessRecordByNumber(process)) {
        const int16_t slot = int16_t(record->recordNumber);
        if (const auto& kernel = GetProcessHooks(); kernel.endProcessCleanup)
            kernel.endProcessCleanup(slot);
        else
            EndProcessCleanup(slot);
    }
    DeleteOtherProcessFiber(process);
    ForgetEndRequest(process);
}

void KillProcessAndWait(int16_t process) {
    ProcessTableEntry* entry = GetProcessEntry(process);
    if (!entry || !IsProcessAlive(process) || process == int16_t(GetCurrentProcessNumber())) return;
    RequestProcessEnd(process);
    if (taskuser* record = GetProcessRecordByNumber(process)) record->stopRequested = 1;
    UnfreezeProcess(process);
    PutProcessToSleep(process, 0);
    const uint64_t start = SchedulerTicks();
    while (IsProcessAlive(process) && SchedulerTicks() - start < kForceAfterTicks) YieldAbsolute();
    if (IsProcessAlive(process)) ForceProcessEnd(process);
    ForgetEndRequest(process);
}

void StartProcessEnd() {
    ProcessHooks hooks = GetProcessHooks();
    hooks.endProcessCleanup = EndProcessCleanup;
    SetProcessHooks(hooks);
}

void ResetProcessEnd() {
    ProcessHooks hooks = GetProcessHooks();
    if (hooks.endProcessCleanup == EndProcessCleanup) {
        hooks.endProcessCleanup = nullptr;
        SetProcessHooks(hooks);
    }
    EndStoreOf() = EndStore{};
}

}  // namespace lifecycle
