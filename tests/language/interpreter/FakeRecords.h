// A record access double: tables of typed fields whose records live in
// maps, with a current record per table, locks held by another process, a
// free chain, a selection and a deletion trigger.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "language/interpreter/RecordAccess.h"
#include "language/interpreter/RecordDeletion.h"

namespace interpreter_test {

using namespace lang;

// Plain data that a test fills in before a run and reads afterwards. Most of it is stored and
// handed back as given, so related members, such as a count and its lines, must be set to agree.
struct FakeTable {
    struct Field {
        uint8_t type = kFieldReal;
        int16_t alphaLength = 0;
    };
    std::vector<Field> fields;
    // Keyed by record number; field n of a record is at index n-1.
    std::map<int32_t, std::vector<FieldContent>> records;
    // Counts only while loaded is true; -1 stands for no record.
    int32_t current = -1;
    bool loaded = false;
    bool modified = false;
    std::set<int32_t> lockedElsewhere;
    std::set<int32_t> lockedHere;
    std::set<int16_t> changedFields;
    // The first free slot; links then gives the next one for each slot. The chain is only stored
    // here, and the code under test does the linking.
    int32_t freeHead = kFreeChainEnd;
    std::map<int32_t, int32_t> links;
    // One more than the highest record number added. Deleting a record does not lower it.
    int32_t slots = 0;
    // A bit set, kept apart from listed: SetSelection fills this one and SetSelectionRecords the
    // other, and neither updates the other. The count stays -1 until a selection is set.
    std::vector<uint8_t> selection;
    int32_t selectionCount = -1;
    bool deleteTrigger = false;
    Handle triggerLines = 0;
    int16_t triggerCount = 0;
    uint32_t changes = 0;
    // Makes DeletionNeedsRecord answer false.
    bool plainDeletion = false;
    std::vector<int32_t> listed;     // the current selection as a list
    std::vector<int32_t> lockedSet;  // no trigger, relation or index: the record is locked, not loaded
    struct Relation {
        int16_t table = 0, field = 0;
        uint16_t flags = 0;
    };
    std::map<int16_t, Relation> relations;  // by field
    // These records stay in records until the transaction is validated, so a cancelled one has
    // nothing to restore.
    std::set<int32_t> deletedInTransaction;
    std::vector<int32_t> createdInTransaction;
    std::map<int16_t, uint32_t> subTables;  // by field: the sub-table level's descriptor
    // A sub-table level's sub-records: the record holding each, its fields.
    std::vector<std::pair<int32_t, std::vector<FieldContent>>> subRecords;
};

// Calls made through RecordAccess are answered from the public maps, which a test sets up directly
// and inspects afterwards. Permission questions get fixed answers, while locks, transactions,
// selections and the free chain keep real state. Counters and lists such as exclusive, validated
// and selectionVisits record how the code under test behaved.
class FakeRecords : public RecordAccess {
public:
    std::map<int16_t, FakeTable> tables;
    // Sub-table levels, by descriptor (from kSubTableDescriptors on).
    std::map<uint32_t, FakeTable> subTableLevels;
    // Table numbers must stay below this, since Level picks the map by comparing a descriptor with
    // it.
    static constexpr uint32_t kSubTableDescriptors = 0x1000;
    std::vector<int16_t> reported;

    // An unknown number creates an empty table, which TableDescriptor then reports as existing.
    // Lookups that must not do this use find or count instead.
    FakeTable& Table(int16_t t) { return tables[t]; }
    // A table's descriptor is its number; a sub-table level's is its own.
    FakeTable& Level(uint32_t d) { return d >= kSubTableDescriptors ? subTableLevels[d] : tables[int16_t(d)]; }
    // Packs the table into the top byte and the record plus one into the lower 24 bits: table 2,
    // record 5 gives 0x02000006. Tables above 255 do not fit.
    static uint32_t Buffer(int16_t table, int32_t record) { return uint32_t(table) << 24 | uint32_t(record + 1); }
    // Undoes the packing of Buffer. An unknown table, a missing record or a field outside 1 to the
    // record's size gives null. The pointer goes stale once the record is deleted or added again.
    FieldContent* Content(uint32_t buffer, int16_t field) {
        const int16_t t = int16_t(buffer >> 24);
        const int32_t r = int32_t(buffer & 0xFFFFFF) - 1;
        auto it = tables.find(t);
        if (it == tables.end()) return nullptr;
        auto rec = it->second.records.find(r);
        if (rec == it->second.records.end() || field < 1 || size_t(field) > rec->second.size()) return nullptr;
        return &rec->second[size_t(field - 1)];
    }
    // A record of empty fields, current and loaded.
    void AddRecord(int16_t t, int32_t record, bool makeCurrent = true) {
        FakeTable& table = Table(t);
        // The record gets as many fields as the table has now, so the fields must be described
        // first. Adding an existing number replaces its contents.
        table.records[record] = std::vector<FieldContent>(table.fields.size());
        table.slots = std::max(table.slots, record + 1);
        if (makeCurrent) {
            table.current = record;
            table.loaded = true;
        }
    }

    uint32_t TableDescriptor(int16_t table) override { return tables.count(table) ? uint32_t(table) : 0; }
    // Tests for the table first, because Level would create it.
    int16_t FieldCount(uint32_t d) override {
        if (d < kSubTableDescriptors && !tables.count(int16_t(d))) return 0;
        return int16_t(Level(d).fields.size());
    }
    // Fields count from 1, and f must lie within FieldCount because the index is not checked here.
    uint8_t FieldType(uint32_t d, int16_t f) override { return Level(d).fields[size_t(f - 1)].type; }
    int16_t AlphaLength(uint32_t d, int16_t f) override { return Level(d).fields[size_t(f - 1)].alphaLength; }
    uint32_t SubTableDescriptor(uint32_t d, int16_t f) override {
        const auto it = Level(d).subTables.find(f);
        return it != Level(d).subTables.end() ? it->second : 0;
    }
    uint32_t CurrentRecordBuffer(int16_t t) override {
        auto it = tables.find(t);
        return it != tables.end() && it->second.loaded ? Buffer(t, it->second.current) : 0;
    }
    uint32_t CurrentSubRecord(uint32_t, int16_t) override { return 0; }
    uint32_t SubTableCurrentRecord(uint32_t) override { return 0; }
    // The buffer alone names the table and record, so the descriptor is not used. On failure out
    // is left as it was.
    bool ReadField(uint32_t record, uint32_t, int16_t field, FieldContent& out) override {
        const FieldContent* c = Content(record, field);
        if (c) out = *c;
        return c != nullptr;
    }
    bool WriteField(uint32_t record, uint32_t, int16_t field, const FieldContent& in) override {
        FieldContent* c = Content(record, field);
        if (c == nullptr) return false;
        // The stored field takes over the new handle, so the old one is disposed of. Writing back
        // the same handle must not free it, as it is still in use.
        if (c->handle != 0 && c->handle != in.handle) mac::DisposeHandle(c->handle);
        *c = in;
        return true;
    }
    void MarkModified(int16_t t) override { Table(t).modified = true; }
    // Only the table is taken from the buffer, so changed fields are gathered per table and not
    // per record.
    void MarkFieldChanged(uint32_t record, int16_t field) override {
        Table(int16_t(record >> 24)).changedFields.insert(field);
    }

    bool WritesSuspendedByOther() override { return false; }
    // A depth and not a flag: it is back at 0 only when each entry was matched by a leave.
    void EnterExclusive() override { ++exclusive; }
    void LeaveExclusive() override { --exclusive; }
    bool UserMayDelete(int16_t) override { return true; }
    bool ProcessMayChange(int16_t) override { return true; }
    // Answers the earlier state, so a caller can put it back when it is done.
    bool SetTableReadOnly(int16_t t, bool on) override {
        const bool was = readOnly.count(t) != 0;
        if (on)
            readOnly.insert(t);
        else
            readOnly.erase(t);
        return was;
    }
    int32_t CurrentRecordNumber(int16_t t) override { return Table(t).loaded ? Table(t).current : -1; }
    // A missing record leaves the earlier one current. A lock held elsewhere does not prevent
    // loading; CurrentLockedByOther tells of it afterwards.
    bool LoadCurrentRecord(int16_t t, int32_t record) override {
        FakeTable& table = Table(t);
        if (!table.records.count(record)) return false;
        table.current = record;
        table.loaded = true;
        return true;
    }
    void UnloadCurrentRecord(int16_t t) override {
        Table(t).loaded = false;
        Table(t).current = -1;
    }
    bool CurrentLockedByOther(int16_t t) override {
        return Table(t).loaded && Table(t).lockedElsewhere.count(Table(t).current);
    }
    bool KeepsRecordLocked(int16_t) override { return false; }
    // Locks form a set without counts, so locking a record twice and unlocking it once leaves it
    // unlocked.
    bool LockRecord(int16_t t, int32_t r) override {
        if (Table(t).lockedElsewhere.count(r)) return false;
        Table(t).lockedHere.insert(r);
        return true;
    }
    void UnlockRecord(int16_t t, int32_t r) override { Table(t).lockedHere.erase(r); }
    bool DeletionNeedsRecord(int16_t t) override { return !Table(t).plainDeletion; }
    bool DeletionControlApplies() override { return deletionControl; }
    // The lang:: prefix is needed: without it the name would find this member and call itself
    // forever.
    bool DeleteRelatedRecords(int16_t t, int32_t r) override { return lang::DeleteRelatedRecords(t, r); }
    // Nothing to do, since FindRecordsByIndexedKey searches the records themselves and keeps no
    // keys.
    void RemoveIndexKeys(int16_t, int32_t) override {}
    bool ReadRecordAddress(int16_t t, int32_t r, uint32_t* address, int32_t* size) override {
        if (!Table(t).records.count(r)) return false;
        *address = uint32_t(100 + r);
        *size = 10;
        return true;
    }
    int32_t FreeChainHead(int16_t t) override { return Table(t).freeHead; }
    void SetFreeChainHead(int16_t t, int32_t r) override { Table(t).freeHead = r; }
    // A slot that was never linked answers 0, the value of a new map entry.
    int32_t RecordSlotLink(int16_t t, int32_t r) override { return Table(t).links[r]; }
    void SetRecordSlotLink(int16_t t, int32_t r, int32_t link) override { Table(t).links[r] = link; }
    // The selection's positions looked at, by the deletion and its removals.
    int64_t selectionVisits = 0;
    // Drops every occurrence of the record and counts the whole list as visited, since all of it
    // is searched.
    void RemoveFromSelections(int16_t t, int32_t r) override {
        std::vector<int32_t>& listed = Table(t).listed;
        selectionVisits += int64_t(listed.size());
        std::erase(listed, r);
    }
    // Removes just the one entry at the position, counting it and those behind it: position 7 of
    // 10 costs 3 visits. If the position does not hold the record, the full search is used.
    void RemoveFromSelectionAt(int16_t t, int32_t r, int32_t position) override {
        std::vector<int32_t>& listed = Table(t).listed;
        if (position < 0 || size_t(position) >= listed.size() || listed[size_t(position)] != r) {
            RemoveFromSelections(t, r);
            return;
        }
        selectionVisits += int64_t(listed.size()) - position;
        listed.erase(listed.begin() + position);
    }
    // A set drops repeats, so 4, 7, 4 shrinks from three to two and answers false; an empty
    // selection answers true.
    bool SelectionHoldsEachRecordOnce(int16_t t) override {
        const std::vector<int32_t>& listed = Table(t).listed;
        selectionVisits += int64_t(listed.size());
        return std::set<int32_t>(listed.begin(), listed.end()).size() == listed.size();
    }
    void FreeDataFileSpace(uint32_t, int32_t) override {}
    void AddFreedRecordAddress(int16_t, uint32_t) override {}
    // Only the contents go: the slot count, the links and the current record number stay as they
    // were.
    void RecordDeleted(int16_t t, int32_t r) override { Table(t).records.erase(r); }
    // A transaction keeps its deletions apart until it is validated.
    bool InTransaction() override { return inTransaction; }
    bool TransactionKnowsRecord(int16_t t, int32_t r) override {
        return Table(t).records.count(r) && !Table(t).deletedInTransaction.count(r);
    }
    void TransactionDeleteRecord(int16_t t, int32_t r) override { Table(t).deletedInTransaction.insert(r); }
    void StartTransaction() override {
        inTransaction = true;
        ++transactionsStarted;
    }
    // Validating erases the noted records for good, and cancelling just forgets them. The notes
    // are cleared in both cases, so the next transaction starts with none.
    void EndTransaction(bool validate) override {
        inTransaction = false;
        validated.push_back(validate);
        for (auto& [number, table] : tables) {
            if (validate)
                for (const int32_t r : table.deletedInTransaction) table.records.erase(r);
            table.deletedInTransaction.clear();
        }
    }
    std::vector<int32_t> TransactionDeletedRecords(int16_t t) override {
        return {Table(t).deletedInTransaction.begin(), Table(t).deletedInTransaction.end()};
    }
    std::vector<int32_t> TransactionCreatedRecords(int16_t t) override { return Table(t).createdInTransaction; }
    // The highest table number, not how many there are: tables 1 and 5 give 5, so a caller looping
    // up to it meets numbers without a table.
    int16_t TableCount() override { return tables.empty() ? int16_t(0) : tables.rbegin()->first; }
    bool FieldRelation(uint32_t d, int16_t f, int16_t* table, int16_t* field, uint16_t* flags) override {
        auto it = Level(d).relations.find(f);
        if (it == Level(d).relations.end()) return false;
        *table = it->second.table;
        *field = it->second.field;
        *flags = it->second.flags;
        return true;
    }
    // The records whose longint field holds the value, in number order; for
    // a sub-table level's field, the records holding such a sub-record.
    bool FindRecordsByIndexedKey(int16_t t, uint32_t d, int16_t f, const FieldContent& value,
                                 std::vector<int32_t>* out) override {
        out->clear();
        // A record may hold several matching sub-records, so a set keeps it once and in order:
        // holders 5, 2, 5 give 2, 5. Sub-records whose record has been erased are passed over.
        if (d >= kSubTableDescriptors) {
            std::set<int32_t> holding;
            for (const auto& [r, fields] : Level(d).subRecords)
                if (size_t(f) <= fields.size() && fields[size_t(f - 1)].longint == value.longint &&
                    Table(t).records.count(r))
                    holding.insert(r);
            out->assign(holding.begin(), holding.end());
            return true;
        }
        // Compares the longint member whatever the field's type. Finding nothing still answers
        // true, with an empty list.
        for (const auto& [r, fields] : Table(t).records)
            if (size_t(f) <= fields.size() && fields[size_t(f - 1)].longint == value.longint) out->push_back(r);
        return true;
    }
    void ReportDatabaseError(int16_t code, int16_t, int16_t) override { reported.push_back(code); }
    bool TriggerSet(int16_t t, uint8_t event) override { return event == kTriggerDelete && Table(t).deleteTrigger; }
    Handle TriggerLines(int16_t t, int16_t* count) override {
        *count = Table(t).triggerCount;
        return Table(t).triggerLines;
    }
    uint32_t RecordChangeCounter(int16_t t) override { return Table(t).changes; }
    int32_t SlotCount(int16_t t) override { return Table(t).slots; }
    void SetSelection(int16_t t, std::span<const uint8_t> bits, int32_t count) override {
        Table(t).selection.assign(bits.begin(), bits.end());
        Table(t).selectionCount = count;
    }
    int32_t SelectionSize(int16_t t) override { return int32_t(Table(t).listed.size()); }
    // Every read counts as a visit, so a test can tell whether a deletion walks the selection
    // again and again. A position outside the list gives -1.
    int32_t SelectionRecord(int16_t t, int32_t position) override {
        ++selectionVisits;
        const std::vector<int32_t>& listed = Table(t).listed;
        return position >= 0 && size_t(position) < listed.size() ? listed[size_t(position)] : -1;
    }
    void SetLockedSet(int16_t t, std::span<const int32_t> records) override {
        Table(t).lockedSet.assign(records.begin(), records.end());
    }
    void ClearSelection(int16_t t) override { Table(t).listed.clear(); }
    void SetSelectionRecords(int16_t t, std::span<const int32_t> records) override {
        Table(t).listed.assign(records.begin(), records.end());
    }

    // With gathersKeys, a selection's deletion gathers its records' keys
    // a run at a time: the records each run took.
    bool gathersKeys = false;
    std::vector<size_t> gatheredRuns;
    // One object stands for one run. It refers to the FakeRecords that made it and must not
    // outlive it.
    class Gathering final : public GatheredIndexKeys {
    public:
        explicit Gathering(FakeRecords& records) : fRecords(records) {}
        // Unloads the table's current record, so a caller cannot count on it being loaded after
        // handing it over.
        void Take(int16_t t, int32_t) override {
            ++fTaken;
            fRecords.UnloadCurrentRecord(t);
        }
        // The size of the run is noted before then is called, so it is on record even while the
        // removals are going on.
        void RemoveThen(const std::function<void()>& then) override {
            fRecords.gatheredRuns.push_back(fTaken);
            then();
        }

    private:
        FakeRecords& fRecords;
        size_t fTaken = 0;
    };
    // Null tells the caller that keys are not gathered.
    std::unique_ptr<GatheredIndexKeys> GatherIndexKeys(int16_t) override {
        return gathersKeys ? std::make_unique<Gathering>(*this) : nullptr;
    }

    int32_t exclusive = 0;
    bool deletionControl = false;
    bool inTransaction = false;
    int32_t transactionsStarted = 0;
    // One entry per ended transaction, in order: true if validated, false if cancelled.
    std::vector<bool> validated;
    std::set<int16_t> readOnly;
};

}  // namespace interpreter_test
