// Deletion, triggers and selecting all records, over the record access.
#include "language/interpreter/RecordDeletion.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/process/Scheduler.h"
#include "language/dispatch/CallState.h"
#include "language/interpreter/Interpreter.h"
#include "language/interpreter/RecordAccess.h"
#include "language/values/LangValueOps.h"
#include "language/values/RuntimeErrors.h"
#include "language/values/ValueHelpers.h"

namespace lang {

namespace {

// The exclusive section and the read-only mark of the table, left on every path.
class DeletionScope {
public:
    DeletionScope(RecordAccess& a, int16_t table) : fAccess(a), fTable(table) { fAccess.EnterExclusive(); }
    ~DeletionScope() {
        if (fMarked) fAccess.SetTableReadOnly(fTable, fWasReadOnly);
        fAccess.LeaveExclusive();
    }
    DeletionScope(const DeletionScope&) = delete;
    DeletionScope& operator=(const DeletionScope&) = delete;
    void MarkReadOnly() {
        fWasReadOnly = fAccess.SetTableReadOnly(fTable, true);
        fMarked = true;
    }

private:
    RecordAccess& fAccess;
    int16_t fTable;
    bool fMarked = false;
    bool fWasReadOnly = false;
};

void ReportPendingError(RecordAccess& a, int16_t table) {
    if (const int16_t pending = PendingRuntimeError(); pending != 0)
        a.ReportDatabaseError(pending, table, kActionDelete);
}

void RefuseLocked(RecordAccess& a, int16_t table, bool reportLocked, bool* locked) {
    if (locked) *locked = true;
    if (!reportLocked) return;
    a.ReportDatabaseError(kErrRecordLocked, table, kActionDelete);
    SetPendingRuntimeError(kErrRecordLocked);
}

// Where a deleted record was found in its table's selection: at a position
// of a selection holding each record once, or not known.
inline constexpr int32_t kSelectedAnywhere = -1;

// Steps b to e of a deletion outside a transaction: the record's slot,
// selection, space and journal, its index keys already gone.
void FreeRecord(RecordAccess& a, int16_t table, int32_t record, uint32_t address, int32_t size, int32_t selectedAt) {
    a.SetRecordSlotLink(table, record, -a.FreeChainHead(table));
    a.SetFreeChainHead(table, record);
    if (selectedAt != kSelectedAnywhere)
        a.RemoveFromSelectionAt(table, record, selectedAt);
    else
        a.RemoveFromSelections(table, record);
    if (address != 0) a.FreeDataFileSpace(address, size);
    a.AddFreedRecordAddress(table, address);
    a.RecordDeleted(table, record);
}

// Steps a to e of a deletion outside a transaction.
void RemoveRecord(RecordAccess& a, int16_t table, int32_t record, uint32_t address, int32_t size, int32_t selectedAt) {
    a.RemoveIndexKeys(table, record);
    FreeRecord(a, table, record, address, size, selectedAt);
}

bool DeleteInTransaction(RecordAccess& a, int16_t table, int32_t record, bool reportLocked, bool* locked) {
    if (!a.TransactionKnowsRecord(table, record)) return false;
    if (!a.LoadCurrentRecord(table, record) || a.CurrentLockedByOther(table)) {
        RefuseLocked(a, table, reportLocked, locked);
        return false;
    }
    // A refusal of deletion control was reported where it was made.
    if (record < kFirstTransactionRecord && a.DeletionControlApplies() && !a.DeleteRelatedRecords(table, record))
        return false;
    if (a.CurrentRecordNumber(table) == record && !RunTableTrigger(kTriggerDelete, table)) {
        ReportPendingError(a, table);
        return false;
    }
    a.RemoveIndexKeys(table, record);
    a.TransactionDeleteRecord(table, record);
    a.UnloadCurrentRecord(table);
    return true;
}

bool DeleteRecord(int16_t table, int32_t record, bool reportLocked, bool checkReadOnly, bool* locked,
                  int32_t selectedAt) {
    RecordAccess* access = GetRecordAccess();
    if (access == nullptr) return false;
    RecordAccess& a = *access;
    while (a.WritesSuspendedByOther() && !a.InTransaction()) {
        PutProcessToSleep(int16_t(GetCurrentProcessNumber()), 10);
        Yield();
    }
    DeletionScope scope(a, table);
    if (!a.UserMayDelete(table)) {
        a.ReportDatabaseError(kErrDeleteAccess, table, kActionDelete);
        return false;
    }
    if (checkReadOnly && !a.ProcessMayChange(table)) {
        a.ReportDatabaseError(kErrTableReadOnly, table, kActionDelete);
        return false;
    }
    if (PendingRuntimeError() != 0) return false;
    scope.MarkReadOnly();
    a.UnloadCurrentRecord(table);
    if (a.InTransaction()) return DeleteInTransaction(a, table, record, reportLocked, locked);
    uint32_t address = 0;
    int32_t size = 0;
    if (!a.ReadRecordAddress(table, record, &address, &size)) return false;
    if (!a.DeletionNeedsRecord(table)) {
        bool lockedByOther = a.KeepsRecordLocked(table) || !a.LockRecord(table, record);
        if (lockedByOther) {
            lockedByOther = !(a.LoadCurrentRecord(table, record) && !a.CurrentLockedByOther(table));
            if (!lockedByOther) a.UnloadCurrentRecord(table);
        }
        if (lockedByOther) {
            RefuseLocked(a, table, reportLocked, locked);
            return false;
        }
        RemoveRecord(a, table, record, address, size, selectedAt);
        a.UnlockRecord(table, record);
        return true;
    }
    if (!a.LoadCurrentRecord(table, record) || a.CurrentLockedByOther(table) ||
        a.CurrentRecordNumber(table) != record) {
        if (a.CurrentLockedByOther(table)) RefuseLocked(a, table, reportLocked, locked);
        a.UnloadCurrentRecord(table);
        return false;
    }
    const bool related = !a.DeletionControlApplies() || a.DeleteRelatedRecords(table, record);
    if (!related || !RunTableTrigger(kTriggerDelete, table)) {
        if (related) ReportPendingError(a, table);
        a.UnloadCurrentRecord(table);
        return false;
    }
    RemoveRecord(a, table, record, address, size, selectedAt);
    a.UnloadCurrentRecord(table);
    return true;
}

// Records of a selection deleted from its end a run at a time: their keys
// gathered record by record, then removed at once in each index's key
// order, then the records freed. Short enough that the removal, which
// yields to no other process, keeps the others waiting little; yet a
// sixteenth of the selection at least, up to a bound: each run's keys lie
// all over an index's range (the selection is in record order), so each
// run walks nearly every leaf the selection's keys lie in, and runs of a
// fixed length made a selection ten times larger cost some fifteen times
// as much.
inline constexpr int32_t kLeastGatheredRun = 2048;
inline constexpr int32_t kMostGatheredRun = 16384;
inline constexpr int32_t kGatheredRunsPerSelection = 16;

int32_t GatheredRunLength(int32_t selected) {
    return std::clamp(selected / kGatheredRunsPerSelection, kLeastGatheredRun, kMostGatheredRun);
}

struct GatheredRecord {
    int32_t record;
    uint32_t address;
    int32_t size;
    int32_t position;
};

// One run from position from down, checked as DeleteRecord checks each
// record; answers the position the next run starts from, or from itself
// (nothing done) where DeleteRecord must decide, one record at a time.
int32_t DeleteGatheredRun(RecordAccess& a, int16_t table, int32_t from, int32_t length, bool reportLocked,
                          std::vector<int32_t>& locked) {
    if (a.InTransaction() || a.WritesSuspendedByOther()) return from;
    std::unique_ptr<RecordAccess::GatheredIndexKeys> keys = a.GatherIndexKeys(table);
    if (!keys) return from;
    DeletionScope scope(a, table);
    if (!a.UserMayDelete(table) || PendingRuntimeError() != 0) return from;
    scope.MarkReadOnly();
    a.UnloadCurrentRecord(table);
    // The run's records, in the order taken: the process's own selection,
    // which nothing changes until the run's records are freed.
    std::vector<int32_t> records;
    records.reserve(size_t(std::min(length, from + 1)));
    for (int32_t p = from; p >= 0 && from - p < length; --p) records.push_back(a.SelectionRecord(table, p));
    keys->WillTake(table, records);
    std::vector<GatheredRecord> taken;
    int32_t position = from;
    while (position >= 0 && from - position < length) {
        // The records taken stay locked: others run meanwhile but change none of them.
        if (position != from) Yield();
        const int32_t record = records[size_t(from - position--)];
        uint32_t address = 0;
        int32_t size = 0;
        if (!a.ReadRecordAddress(table, record, &address, &size)) continue;
        if (keys->TakeStored(table, record)) {
            taken.push_back({record, address, size, position + 1});
            continue;
        }
        if (!a.LoadCurrentRecord(table, record) || a.CurrentLockedByOther(table) ||
            a.CurrentRecordNumber(table) != record) {
            const bool lockedByOther = a.CurrentLockedByOther(table);
            a.UnloadCurrentRecord(table);
            if (!lockedByOther) continue;
            locked.push_back(record);
            RefuseLocked(a, table, reportLocked, nullptr);
            // A reported refusal ends the deletion, as it does record by record.
            if (reportLocked) break;
            continue;
        }
        keys->Take(table, record);
        taken.push_back({record, address, size, position + 1});
    }
    keys->RemoveThen([&] {
        for (const GatheredRecord& g : taken) {
            FreeRecord(a, table, g.record, g.address, g.size, g.position);
            a.UnlockRecord(table, g.record);
        }
    });
    return position;
}

}  // namespace

bool DeleteRecordOfTable(int16_t table, int32_t record, bool reportLocked, bool checkReadOnly) {
    return DeleteRecord(table, record, reportLocked, checkReadOnly, nullptr, kSelectedAnywhere);
}

int32_t DeleteSelectionOfTable(int16_t table, bool reportLocked) {
    RecordAccess* access = GetRecordAccess();
    if (access == nullptr) return 0;
    std::vector<int32_t> locked;
    // Each deleted record leaves the selection where it was found, which
    // the walk from the end keeps near the end: deleting the whole selection
    // costs no walk of it per record.
    const bool once = access->SelectionHoldsEachRecordOnce(table);
    const int32_t selected = access->SelectionSize(table);
    const int32_t run = GatheredRunLength(selected);
    for (int32_t position = selected - 1; position >= 0; --position) {
        Yield();
        // A record selected twice would be taken twice: such a selection
        // goes record by record.
        if (once) {
            const int32_t next = DeleteGatheredRun(*access, table, position, run, reportLocked, locked);
            if (next != position) {
                position = next + 1;
                continue;
            }
        }
        const int32_t record = access->SelectionRecord(table, position);
        bool stayedLocked = false;
        if (!DeleteRecord(table, record, reportLocked, false, &stayedLocked, once ? position : kSelectedAnywhere) &&
            stayedLocked)
            locked.push_back(record);
    }
    access->SetLockedSet(table, locked);
    access->UnloadCurrentRecord(table);
    access->ClearSelection(table);
    return int32_t(locked.size());
}

bool TableTriggerIdle(uint8_t event, int16_t table) {
    RecordAccess* access = GetRecordAccess();
    const LanguageProcessState& state = CurrentLanguageState();
    if (access == nullptr || state.triggersOff || state.replaying) return true;
    return PendingRuntimeError() == 0 &&
           (event < kTriggerSaveNew || event > kTriggerLoad || !access->TriggerSet(table, event));
}

bool RunTableTrigger(uint8_t event, int16_t table) {
    RecordAccess* access = GetRecordAccess();
    LanguageProcessState& state = CurrentLanguageState();
    if (access == nullptr || state.triggersOff || state.replaying) return true;
    if (PendingRuntimeError() != 0) return false;
    if (event < kTriggerSaveNew || event > kTriggerLoad || !access->TriggerSet(table, event)) return true;
    int16_t lineCount = 0;
    const Handle lines = access->TriggerLines(table, &lineCount);
    if (lines == 0 || lineCount == 0) return true;
    // The trigger stack entry: record, table, event.
    const int32_t depth = state.triggerDepth;
    if (state.triggerStack == 0)
        state.triggerStack = mac::NewHandle(8);
    else
        mac::SetHandleSize(state.triggerStack, (depth + 1) * 8);
    if (state.triggerStack == 0 || mac::GetHandleSize(state.triggerStack) < (depth + 1) * 8) return true;
    uint8_t* entry = mac::HandleData(state.triggerStack) + depth * 8;
    const int32_t record = access->CurrentRecordNumber(table);
    std::memcpy(entry, &record, 4);
    std::memcpy(entry + 4, &table, 2);
    entry[6] = event;
    entry[7] = 0;
    state.triggerDepth = int16_t(depth + 1);
    if (state.triggerDepth > state.triggerMaxDepth) state.triggerMaxDepth = state.triggerDepth;
    const uint8_t savedEvent = state.currentEvent;
    state.currentEvent = event;
    const uint32_t changesBefore = access->RecordChangeCounter(table);

    Handle parameters = NewParameterArray();
    const InterpreterHooks& hooks = GetInterpreterHooks();
    if (hooks.logTriggerStart) hooks.logTriggerStart(table, event);
    ExecuteMethodChecked(lines, lineCount, access->TableDescriptor(table), 0, table, 0, 0, 0, parameters, 0);
    if (hooks.logTriggerEnd) hooks.logTriggerEnd();
    LangValue result;
    result.MakeUndefined();
    FinishParameterArray(parameters, 0, &result);
    // The whole 32-bit answer decides: 65,536 refuses like any other non-zero number.
    const int32_t answer = result.Kind() == kKindLongint || result.Kind() == kKindReal || result.Kind() == kKindInt64
                               ? GetValueAsLong(result)
                               : 0;
    ClearValue(result);
    bool goOn = answer == 0;
    if (PendingRuntimeError() != 0)
        goOn = false;
    else if (answer != 0)
        SetPendingRuntimeError(answer >= INT16_MIN && answer <= INT16_MAX ? int16_t(answer) : -1);
    if (goOn && access->RecordChangeCounter(table) != changesBefore)
        access->ReportDatabaseError(kErrChangedInTrigger, table, kActionTriggerChange);

    LanguageProcessState& after = CurrentLanguageState();
    after.currentEvent = savedEvent;
    if (GetDebuggerHooks().hideWindowIfPending) GetDebuggerHooks().hideWindowIfPending();
    after.triggerDepth = int16_t(depth);
    if (depth == 0 && after.triggerStack != 0) {
        mac::DisposeHandle(after.triggerStack);
        after.triggerStack = 0;
    } else if (after.triggerStack != 0) {
        mac::SetHandleSize(after.triggerStack, depth * 8);
    }
    return goOn;
}

namespace {

bool HasIndexKeys(uint8_t type) {
    switch (type) {
        case kFieldAlpha:
        case kFieldReal:
        case kFieldDate:
        case kFieldBoolean:
        case kFieldInteger:
        case kFieldLongint:
        case kFieldTime:
        case kFieldInt64: return true;
        default: return false;
    }
}

// The related records of one field of another table: refused (-9987, the
// pending error), or made the other table's selection and deleted within a
// transaction (the one open, else one of their own).
bool DeleteRecordsRelatedBy(RecordAccess& a, int16_t table, int16_t other, const std::vector<int32_t>& related,
                            uint16_t flags) {
    if (flags & kRelationRefuses) {
        a.ReportDatabaseError(kErrRelatedRecords, table, kActionDelete);
        SetPendingRuntimeError(kErrRelatedRecords);
        return false;
    }
    a.SetSelectionRecords(other, related);
    const bool opened = !a.InTransaction();
    if (opened) a.StartTransaction();
    bool ok = true;
    for (const int32_t r : related) {
        if (!DeleteRecordOfTable(other, r, true, true) || PendingRuntimeError() != 0) {
            ok = false;
            break;
        }
    }
    if (opened) a.EndTransaction(ok);
    a.ClearSelection(other);
    return ok;
}

// What deletion control looks at: the deleted record's table, its
// descriptor and buffer.
struct DeletedRecord {
    int16_t table;
    uint32_t descriptor;
    uint32_t buffer;
};

// The fields of one level of another table (its own, or a sub-table's,
// searched in turn) that relate to a field of the deleted record with
// deletion control: each one's related records refused or deleted. False
// when the deletion is refused.
bool ControlRelationsAt(RecordAccess& a, const DeletedRecord& deleted, int16_t other, uint32_t level, int32_t depth) {
    const int16_t fields = level != 0 ? a.FieldCount(level) : 0;
    for (int16_t f = 1; f <= fields; ++f) {
        if (a.FieldType(level, f) == kFieldSubTable) {
            const uint32_t sub = a.SubTableDescriptor(level, f);
            if (sub != 0 && depth < kMaxRelatedSubTableDepth && !ControlRelationsAt(a, deleted, other, sub, depth + 1))
                return false;
            continue;
        }
        int16_t relatedTable = 0, relatedField = 0;
        uint16_t flags = 0;
        if (!a.FieldRelation(level, f, &relatedTable, &relatedField, &flags) || relatedTable != deleted.table ||
            (flags & kRelationRelated) == 0 || (flags & kRelationDeletionControl) == 0)
            continue;
        if (relatedField < 1 || relatedField > a.FieldCount(deleted.descriptor)) continue;
        const uint8_t type = a.FieldType(deleted.descriptor, relatedField);
        if (!HasIndexKeys(type) || a.FieldType(level, f) != type) continue;
        FieldContent key;
        if (!a.ReadField(deleted.buffer, deleted.descriptor, relatedField, key)) continue;
        std::vector<int32_t> related;
        if (!a.FindRecordsByIndexedKey(other, level, f, key, &related) || related.empty()) continue;
        if (!DeleteRecordsRelatedBy(a, deleted.table, other, related, flags)) return false;
    }
    return true;
}

}  // namespace

bool DeleteRelatedRecords(int16_t table, int32_t record) {
    (void)record;
    RecordAccess* access = GetRecordAccess();
    if (access == nullptr) return true;
    RecordAccess& a = *access;
    const DeletedRecord deleted{table, a.TableDescriptor(table), a.CurrentRecordBuffer(table)};
    if (deleted.descriptor == 0 || deleted.buffer == 0) return true;
    const int16_t tables = a.TableCount();
    for (int16_t other = 1; other <= tables; ++other)
        if (!ControlRelationsAt(a, deleted, other, a.TableDescriptor(other), 0)) return false;
    return true;
}

int32_t SelectAllRecords(int16_t table) {
    RecordAccess* access = GetRecordAccess();
    if (access == nullptr) return 0;
    const int32_t slots = access->SlotCount(table);
    if (slots < 1 && !access->InTransaction()) {
        access->SetSelection(table, {}, 0);
        return 0;
    }
    // No free number: every slot holds a record, and no bit need be read.
    const int32_t head = access->FreeChainHead(table);
    if ((head < 0 || head >= kFreeChainEnd || head >= slots) && !access->InTransaction()) {
        access->SelectLeadingRecords(table, slots);
        return slots;
    }
    // One bit per record number 0..slots-1, the first number in the high bit.
    std::vector<uint8_t> bits(size_t((slots + 7) / 8), 0xFF);
    if (slots % 8 != 0) bits.back() = uint8_t(0xFF << (8 - slots % 8));
    int32_t count = slots;
    // The free chain: each free number clears its bit; a damaged chain (a
    // number beyond the slots, or a loop) ends the walk.
    int32_t link = head;
    int32_t steps = 0;
    while (link >= 0 && link < kFreeChainEnd && link < slots && steps++ <= slots) {
        const uint8_t mask = uint8_t(0x80 >> (link % 8));
        if (bits[size_t(link / 8)] & mask) {
            bits[size_t(link / 8)] &= uint8_t(~mask);
            --count;
        }
        link = -access->RecordSlotLink(table, link);
    }
    if (!access->InTransaction()) {
        access->SetSelection(table, bits, count);
        return count;
    }
    // The running transaction's view: its deletions gone, its new records added.
    for (const int32_t r : access->TransactionDeletedRecords(table)) {
        const uint8_t mask = uint8_t(0x80 >> (r % 8));
        if (r >= 0 && r < slots && (bits[size_t(r / 8)] & mask)) {
            bits[size_t(r / 8)] &= uint8_t(~mask);
            --count;
        }
    }
    const std::vector<int32_t> created = access->TransactionCreatedRecords(table);
    if (created.empty()) {
        access->SetSelection(table, bits, count);
        return count;
    }
    std::vector<int32_t> records;
    records.reserve(size_t(count) + created.size());
    for (int32_t r = 0; r < slots; ++r)
        if (bits[size_t(r / 8)] & (0x80 >> (r % 8))) records.push_back(r);
    records.insert(records.end(), created.begin(), created.end());
    access->SetSelectionRecords(table, records);
    return int32_t(records.size());
}

}  // namespace lang
