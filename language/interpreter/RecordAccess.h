// How the interpreter reaches the structure's fields and the running
// process's records, record contexts, locks, selections and the data file:
// one interface that the database engine installs at start-up (the tests
// install a double). Field references, field values, assignments to
// fields, record deletion, triggers and selecting all records run only
// through it; without one installed no field resolves and no record is
// deleted.
//
// Descriptors and records are the engine's 32-bit names (0 = none).
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

#include "engine/records/RecordBuffers.h"
#include "platform/toolbox/Memory.h"

namespace lang {

enum FieldType : uint8_t {
    kFieldAlpha = 0,
    kFieldReal = 1,
    kFieldText = 2,
    kFieldPicture = 3,
    kFieldDate = 4,
    kFieldBoolean = 6,
    kFieldSubTable = 7,
    kFieldInteger = 8,
    kFieldLongint = 9,
    kFieldTime = 11,
    kFieldInt64 = 25,
    kFieldBlob = 30,
};

// A field's content as the record layer's field reader and writer exchange
// it; only the member of the field's type is meaningful.
struct FieldContent {
    // The content to build a whole value in: every member zero but the
    // characters past the alpha length, which no reader looks at.
    struct Fresh {};
    FieldContent() : alpha{} {}
    explicit FieldContent(Fresh) { alpha[0] = 0; }
    uint8_t alpha[256];  // Pascal string
    double real = 0;
    uint16_t length = 0;  // text, picture, BLOB: 65535 means the handle's size
    Handle handle = 0;
    uint16_t date[3] = {};  // day, month, year
    uint16_t boolean = 0;
    int16_t integer = 0;
    int32_t longint = 0;
    int64_t int8 = 0;
};
inline constexpr uint16_t kLargeBlockLength = 65535;

// Where an assignment to a table's field goes (see ReadyTableFieldAssignment).
struct TableFieldTarget {
    uint32_t descriptor = 0;
    uint32_t record = 0;
    uint8_t type = 0;
    int16_t alphaLength = 0;
};

// A number field of a table's current record as FindNumberField finds it.
struct QuickFieldCell {
    NumberFieldCell number;
    uint8_t* tableModified = nullptr;  // set when an assignment marks the table modified
    uint32_t descriptor = 0;           // the table's definitions it was found by
};

// RecordAccess::FindNumberFieldBeside's answer where cell was last found as that field by
// found's definitions, in a buffer laid out as found's (see PlaceNumberFieldCellBeside): its
// place taken in found's buffer, the definitions' size query leaving the memory error as there.
// False, cell untouched, where the access decides. Inline: the quick lines place each field
// of a record's assignments after the first here, without a call.
[[gnu::always_inline]] inline bool PlaceQuickFieldCellBeside(const QuickFieldCell& found, int16_t field,
                                                            QuickFieldCell& cell) {
    if (cell.descriptor != found.descriptor || !PlaceNumberFieldCellBeside(found.number, field, &cell.number))
        return false;
    mac::detail::gHandleTable.lastError = mac::noErr;
    cell.tableModified = found.tableModified;
    return true;
}

// Trigger events.
enum TriggerEvent : uint8_t { kTriggerSaveNew = 1, kTriggerSaveExisting = 2, kTriggerDelete = 3, kTriggerLoad = 4 };

class RecordAccess {
public:
    virtual ~RecordAccess() = default;

    // --- the structure
    virtual uint32_t TableDescriptor(int16_t table) = 0;
    virtual int16_t FieldCount(uint32_t descriptor) = 0;
    virtual uint8_t FieldType(uint32_t descriptor, int16_t field) = 0;
    virtual int16_t AlphaLength(uint32_t descriptor, int16_t field) = 0;
    // FieldType and AlphaLength at one look, for an assignment that needs both.
    virtual uint8_t FieldTypeAndLength(uint32_t descriptor, int16_t field, int16_t& alphaLength) {
        const uint8_t type = FieldType(descriptor, field);
        alphaLength = AlphaLength(descriptor, field);
        return type;
    }
    virtual uint32_t SubTableDescriptor(uint32_t descriptor, int16_t field) = 0;

    // --- the running process's records
    // The loaded current record of a table, 0 when there is none.
    virtual uint32_t CurrentRecordBuffer(int16_t table) = 0;
    // The current sub-record of a sub-table field of a record (0 none).
    virtual uint32_t CurrentSubRecord(uint32_t record, int16_t field) = 0;
    // The current sub-record of the sub-table a descriptor describes.
    virtual uint32_t SubTableCurrentRecord(uint32_t subTableDescriptor) = 0;
    // A text, picture or BLOB comes as a lent handle: readable until the
    // next call of the access, never freed by the reader.
    virtual bool ReadField(uint32_t record, uint32_t descriptor, int16_t field, FieldContent& out) = 0;
    // ReadField of a field whose type (as FieldType answers it) the caller has just read.
    virtual bool ReadFieldOfType(uint32_t record, uint32_t descriptor, int16_t field, uint8_t /*type*/,
                                 FieldContent& out) {
        return ReadField(record, descriptor, field, out);
    }
    // A field of a table's own (no sub-table path) read from its loaded current record as the
    // resolution and ReadFieldOfType read it, when the field is within the table's count and a
    // number, date or boolean held as it lies: its type (as FieldType answers it) and out's
    // members of that type; false, nothing read, where those calls decide.
    virtual bool ReadCurrentScalarField(int16_t /*table*/, int16_t /*field*/, uint8_t& /*type*/,
                                        FieldContent& /*out*/) {
        return false;
    }
    // A text, picture or BLOB handle is taken over when the write succeeds
    // (0: the field empty), and what the field held before is freed.
    virtual bool WriteField(uint32_t record, uint32_t descriptor, int16_t field, const FieldContent& in) = 0;
    // WriteField of a field whose type (as FieldType answers it) the caller has just read.
    virtual bool WriteFieldOfType(uint32_t record, uint32_t descriptor, int16_t field, uint8_t /*type*/,
                                  const FieldContent& in) {
        return WriteField(record, descriptor, field, in);
    }
    virtual void MarkModified(int16_t table) = 0;
    virtual void MarkFieldChanged(uint32_t record, int16_t field) = 0;
    // A table's field made ready for an assignment in one call, as the calls
    // above make it: the table's descriptor, its loaded current record, the
    // field's type and alpha length, the table marked modified and the field
    // changed. False, nothing marked, when the field does not resolve (no
    // descriptor, no record, or a field out of the table's range).
    virtual bool ReadyTableFieldAssignment(int16_t table, int16_t field, TableFieldTarget& out) {
        out.descriptor = TableDescriptor(table);
        out.record = CurrentRecordBuffer(table);
        if (out.descriptor == 0 || field < 1 || field > FieldCount(out.descriptor) || out.record == 0) return false;
        MarkModified(table);
        MarkFieldChanged(out.record, field);
        out.type = FieldTypeAndLength(out.descriptor, field, out.alphaLength);
        return true;
    }
    // ReadyTableFieldAssignment of an alpha field only: false, nothing marked, for a field of
    // another type too (the general assignment then decides).
    virtual bool ReadyAlphaFieldAssignment(int16_t /*table*/, int16_t /*field*/, TableFieldTarget& /*out*/) {
        return false;
    }

    // --- numbers in fields, for the quick lines
    // A real, integer or longint field of a table's loaded current record found where it lies
    // (see NumberFieldCell), with the table's modified mark, for reads and writes made while
    // no block moves; false where the field does not resolve so or the general read decides.
    virtual bool FindNumberField(int16_t /*table*/, int16_t /*field*/, QuickFieldCell& /*cell*/) { return false; }
    // FindNumberField of a field whose cell was found before (in an earlier run of the quick
    // lines, say, in a buffer since gone): where the table's current buffer is laid out as the
    // one the cell was found in, its places are taken there without the full look.
    virtual bool FindNumberFieldAgain(int16_t table, int16_t field, QuickFieldCell& cell) {
        return FindNumberField(table, field, cell);
    }
    // FindNumberField of another field of the table whose cell found was found while no block
    // moved and no record was loaded since; false where the full look decides. cell: as it was
    // last found, whose places serve again where its buffer was laid out as found's.
    virtual bool FindNumberFieldBeside(const QuickFieldCell& /*found*/, int16_t /*field*/, QuickFieldCell& /*cell*/) {
        return false;
    }
    // ReadyAlphaFieldAssignment of a field of the table whose cell found was found so, its
    // blocks not looked up again, and the write of the field that assignment makes ready: its
    // value length characters at chars, cut to the field's length as the assignment cuts a
    // text, written where the found cell's blocks lie while none has moved since. False,
    // nothing marked or written, where that call decides.
    virtual bool AssignAlphaFieldBeside(const QuickFieldCell& /*found*/, int16_t /*table*/, int16_t /*field*/,
                                        const uint8_t* /*chars*/, int32_t /*length*/) {
        return false;
    }

    // --- deletion
    // Another process has suspended the writes.
    virtual bool WritesSuspendedByOther() = 0;
    virtual void EnterExclusive() = 0;
    virtual void LeaveExclusive() = 0;
    virtual bool UserMayDelete(int16_t table) = 0;
    virtual bool ProcessMayChange(int16_t table) = 0;
    // Sets or clears the table in the process's read-only set; answers the previous state.
    virtual bool SetTableReadOnly(int16_t table, bool readOnly) = 0;
    virtual int32_t CurrentRecordNumber(int16_t table) = 0;
    virtual bool LoadCurrentRecord(int16_t table, int32_t record) = 0;
    virtual void UnloadCurrentRecord(int16_t table) = 0;
    virtual bool CurrentLockedByOther(int16_t table) = 0;
    virtual bool KeepsRecordLocked(int16_t table) = 0;
    virtual bool LockRecord(int16_t table, int32_t record) = 0;
    virtual void UnlockRecord(int16_t table, int32_t record) = 0;
    // A deletion trigger, deletion control or index keys apply to the table.
    virtual bool DeletionNeedsRecord(int16_t table) = 0;
    virtual bool DeletionControlApplies() = 0;
    // Related records deleted or refused (false: the deletion is refused).
    virtual bool DeleteRelatedRecords(int16_t table, int32_t record) = 0;
    virtual void RemoveIndexKeys(int16_t table, int32_t record) = 0;
    // The index keys of several records, gathered while each is current and
    // removed at once (see GatherIndexKeys).
    class GatheredIndexKeys {
    public:
        virtual ~GatheredIndexKeys() = default;
        // The current record's keys gathered, the record unloaded and left
        // locked by the process (the caller unlocks it once deleted).
        virtual void Take(int16_t table, int32_t record) = 0;
        // The record's keys gathered from its stored image, which is not
        // loaded, and the record locked by the process, where loading it
        // would run nothing and refuse nothing. False, nothing done, when it
        // must be loaded (then Take) or another process holds its lock.
        virtual bool TakeStored(int16_t /*table*/, int32_t /*record*/) { return false; }
        // The records about to be taken, in the order they will be: their
        // stored images may be read ahead, together.
        virtual void WillTake(int16_t /*table*/, std::span<const int32_t> /*records*/) {}
        // Every gathered key removed, then then() run; no flush writes the
        // file in between, so that it never holds a record without its keys
        // or keys without their record.
        virtual void RemoveThen(const std::function<void()>& then) = 0;
    };
    // A gathering for a selection's deletion outside a transaction: the
    // table has index keys, no deletion trigger and no deletion control.
    // Null: each record's keys go with it.
    virtual std::unique_ptr<GatheredIndexKeys> GatherIndexKeys(int16_t /*table*/) { return nullptr; }
    // The record's data-file address and size (false when it cannot be read).
    virtual bool ReadRecordAddress(int16_t table, int32_t record, uint32_t* address, int32_t* size) = 0;
    // The free chain: its head and a slot's link (the address slot).
    virtual int32_t FreeChainHead(int16_t table) = 0;
    virtual void SetFreeChainHead(int16_t table, int32_t record) = 0;
    virtual int32_t RecordSlotLink(int16_t table, int32_t record) = 0;
    virtual void SetRecordSlotLink(int16_t table, int32_t record, int32_t link) = 0;
    // The record leaves the running process's selection of the table: every
    // place it holds there, found by a walk of the whole selection.
    virtual void RemoveFromSelections(int16_t table, int32_t record) = 0;
    // The same in a selection that holds each record once, the record found
    // at position: only the positions from there on are looked at, so that
    // deleting a selection from its end costs each record one look. When the
    // position holds another record, the whole walk.
    virtual void RemoveFromSelectionAt(int16_t table, int32_t record, int32_t /*position*/) {
        RemoveFromSelections(table, record);
    }
    // The selection holds no record twice (false when that is not known).
    virtual bool SelectionHoldsEachRecordOnce(int16_t /*table*/) { return false; }
    virtual void FreeDataFileSpace(uint32_t address, int32_t size) = 0;
    virtual void AddFreedRecordAddress(int16_t table, uint32_t address) = 0;
    virtual void RecordDeleted(int16_t table, int32_t record) = 0;  // count, journal, stamp, table modified
    // In a transaction: whether it knows the record, and its deletion there.
    virtual bool InTransaction() = 0;
    virtual bool TransactionKnowsRecord(int16_t table, int32_t record) = 0;
    virtual void TransactionDeleteRecord(int16_t table, int32_t record) = 0;
    virtual void ReportDatabaseError(int16_t code, int16_t table, int16_t action) = 0;

    // --- indexes
    // The record whose field holds the value, found through the field's
    // index; -1 when the field has no index, its index is busy or refused,
    // or no record holds the value.
    virtual int32_t FindRecordByIndexedKey(int16_t /*table*/, int16_t /*field*/, const FieldContent& /*value*/) {
        return -1;
    }

    // --- relations with deletion control
    // Tables of the structure (1 to n).
    virtual int16_t TableCount() { return 0; }
    // A field's relation (a field of a table's or a sub-table's
    // descriptor): the table and field it relates to and its relation
    // flags; false when it relates to nothing.
    virtual bool FieldRelation(uint32_t /*descriptor*/, int16_t /*field*/, int16_t* /*relatedTable*/,
                               int16_t* /*relatedField*/, uint16_t* /*flags*/) {
        return false;
    }
    // Every record of the table whose field holds the value, through the
    // field's index, the running transaction's records included; the field
    // is one of the descriptor's, the table's own or one of its sub-tables'
    // (then the records one of whose sub-records holds it). False when the
    // index cannot be used.
    virtual bool FindRecordsByIndexedKey(int16_t /*table*/, uint32_t /*descriptor*/, int16_t /*field*/,
                                         const FieldContent& /*value*/, std::vector<int32_t>* /*records*/) {
        return false;
    }
    // The transaction a cascade opens, and its end (validated or cancelled).
    virtual void StartTransaction() {}
    virtual void EndTransaction(bool /*validate*/) {}
    // The records the running transaction deleted, and those it created
    // (numbered from 18,000,000) that still exist.
    virtual std::vector<int32_t> TransactionDeletedRecords(int16_t /*table*/) { return {}; }
    virtual std::vector<int32_t> TransactionCreatedRecords(int16_t /*table*/) { return {}; }

    // --- triggers
    virtual bool TriggerSet(int16_t table, uint8_t event) = 0;
    // The trigger method's line list and signed count (0 when none).
    virtual Handle TriggerLines(int16_t table, int16_t* lineCount) = 0;
    virtual uint32_t RecordChangeCounter(int16_t table) = 0;

    // --- selections
    virtual int32_t SlotCount(int16_t table) = 0;
    // The selection becomes the records whose bits are set (one per slot).
    virtual void SetSelection(int16_t table, std::span<const uint8_t> bits, int32_t count) = 0;
    // The selection becomes the records 0 to count - 1, as SetSelection with
    // their bits set would make it.
    virtual void SelectLeadingRecords(int16_t table, int32_t count) {
        std::vector<uint8_t> bits(size_t((std::max(count, 0) + 7) / 8), 0xFF);
        if (count % 8 != 0) bits.back() = uint8_t(0xFF << (8 - count % 8));
        SetSelection(table, bits, std::max(count, 0));
    }
    // The selection becomes these records, in this order (a transaction's
    // view, whose new records lie beyond the slots).
    virtual void SetSelectionRecords(int16_t /*table*/, std::span<const int32_t> /*records*/) {}
    // The current selection: its size and the record at a 0-based position.
    virtual int32_t SelectionSize(int16_t table) = 0;
    virtual int32_t SelectionRecord(int16_t table, int32_t position) = 0;
    // The process's named set "LockedSet" of the table becomes these records.
    virtual void SetLockedSet(int16_t table, std::span<const int32_t> records) = 0;
    // The selection emptied and its position cleared.
    virtual void ClearSelection(int16_t table) = 0;
};

// The installed access (null when none).
void SetRecordAccess(RecordAccess* access);
RecordAccess* GetRecordAccess();

}  // namespace lang
