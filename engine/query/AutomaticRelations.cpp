// Automatic relations (see AutomaticRelations.h).
#include "engine/query/AutomaticRelations.h"

#include <bitset>
#include <cstring>
#include <map>

#include "engine/index/IndexAccess.h"
#include "engine/index/IndexKeys.h"
#include "engine/index/IndexSearch.h"
#include "engine/process/Scheduler.h"
#include "engine/records/CurrentRecord.h"
#include "engine/records/RecordBuffers.h"
#include "engine/records/TableDefinition.h"
#include "engine/records/TableEntries.h"
#include "engine/selection/EngineStop.h"
#include "engine/selection/Selections.h"
#include "platform/toolbox/ByteOrder.h"

namespace {

struct RelationProcessState {
    bool allManyToOne = false;
    bool allOneToMany = false;
    std::map<std::pair<int16_t, int16_t>, std::pair<uint8_t, uint8_t>> modes;  // (table, field)
    std::bitset<256> visiting;
    RelationSet relationSet;
    int32_t depth = 0;
    bool logging = false;
    std::vector<AutoRelationLogEntry> log;
};

struct RelationGlobals {
    std::map<uint16_t, RelationProcessState> processes;
};

RelationGlobals& Relations() {
    static RelationGlobals globals;
    return globals;
}

RelationProcessState& RelationState() { return Relations().processes[GetCurrentProcessNumber()]; }

bool RelationField(Handle definitions, int16_t field, FieldDefinition* out) {
    if (definitions == 0 || field < 1 || mac::GetHandleSize(definitions) < kTableDefinitionHeaderSize) return false;
    TableDefinition t;
    std::memcpy(&t, mac::HandleData(definitions), sizeof t);
    if (field > t.fieldCount ||
        FieldDefinitionOffset(field) + kFieldDefinitionRecordSize > mac::GetHandleSize(definitions))
        return false;
    std::memcpy(out, mac::HandleData(definitions) + FieldDefinitionOffset(field), sizeof *out);
    return true;
}

int16_t FieldCountOf(Handle definitions) {
    if (definitions == 0 || mac::GetHandleSize(definitions) < kTableDefinitionHeaderSize) return 0;
    TableDefinition t;
    std::memcpy(&t, mac::HandleData(definitions), sizeof t);
    return t.fieldCount;
}

bool HasRelation(const FieldDefinition& d) {
    return d.relatedTable != 0 && d.relatedField != 0 && d.type != uint8_t(FieldType::subtable) &&
           d.type != uint8_t(FieldType::picture);
}

void Log(int16_t table, int32_t record, int16_t locked) {
    RelationProcessState& s = RelationState();
    if (!s.logging || int32_t(s.log.size()) >= kAutoRelationLogEntries) return;
    const TableSelectionEntry* e = ExistingTableEntry(table);
    s.log.push_back({table, record, locked, e ? e->recordCount : 0});
}

// Marks the table entered for the walks under way; false when it already is.
bool Enter(int16_t table) {
    RelationProcessState& s = RelationState();
    if (table < 1 || table > 255 || s.visiting.test(size_t(table))) return false;
    s.visiting.set(size_t(table));
    ++s.depth;
    return true;
}

// A related table the walks may not enter: already entered during this
// load, or held out by the process's relation set.
bool Closed(int16_t table) {
    const RelationProcessState& s = RelationState();
    return table < 1 || table > 255 || s.visiting.test(size_t(table)) || s.relationSet.test(size_t(table));
}

void Leave(int16_t table) {
    RelationProcessState& s = RelationState();
    if (--s.depth == 0) s.visiting.reset();
    (void)table;
}

void RelateManyThroughField(int16_t oneTable, int16_t oneField, int16_t manyTable, int16_t manyField) {
    const TableSelectionEntry* one = ExistingTableEntry(oneTable);
    if (one == nullptr || one->recordBuffer == 0 || one->currentRecord < 0) {
        UnloadCurrentRecord(manyTable);
        ResizeSelection(manyTable, 0);
        Log(manyTable, -1, 0);
        return;
    }
    FieldDefinition f, g;
    const Handle oneDefinitions = StateTableDefinitions(oneTable);
    const Handle manyDefinitions = StateTableDefinitions(manyTable);
    const int32_t index = FieldIndexNumber(manyDefinitions, manyField);
    if (RelationField(oneDefinitions, oneField, &f) && RelationField(manyDefinitions, manyField, &g) &&
        f.type == g.type && index > 0 && GetIndexEntry(int16_t(index)) &&
        GetIndexEntry(int16_t(index))->useMark < kIndexInUse && BeginTableIndexAccess(int16_t(index))) {
        FieldValue v;
        GetRecordFieldValue(oneDefinitions, one->recordBuffer, oneField, &v);
        SearchValue value = ScalarSearchValue(FieldIndexKey(v, CurrentIndexAccess().keyType));
        SearchIndex(manyDefinitions, manyField, manyTable, &value, nullptr, false, false, false);
        EndTableIndexAccess();
        SearchResults& r = CurrentSearchResults();
        if (RecordErrors().lastError == 0 && r.records) {
            SelectionFromSet(r.records, manyTable);
            if (InTransaction() && r.transaction) AppendTransactionRecords(r.transaction, manyTable);
        }
        DisposeSearchResults();
        if (TableSelectionEntry* e = TableEntryOf(manyTable)) e->currentPosition = 0;
        UnloadCurrentRecord(manyTable);
    }
    Log(manyTable, -1, 0);
}

bool OneToManyAutomaticOf(int16_t table, int16_t field, const FieldDefinition& d) {
    RelationProcessState& s = RelationState();
    if (s.allOneToMany) return true;
    const auto it = s.modes.find({table, field});
    if (it != s.modes.end() && it->second.second != 0) return it->second.second == 2;
    return (d.attributes & kFieldOneToManyAutomatic) != 0;
}

}  // namespace

RelationSet ProcessRelationSet() { return RelationState().relationSet; }
void SetProcessRelationSet(const RelationSet& set) { RelationState().relationSet = set; }
bool AllManyToOneAutomatic() { return RelationState().allManyToOne; }
bool AllOneToManyAutomatic() { return RelationState().allOneToMany; }

void SetAllRelationsAutomatic(bool manyToOne, bool oneToMany) {
    RelationState().allManyToOne = manyToOne;
    RelationState().allOneToMany = oneToMany;
}

bool IsManyToOneAutomatic(Handle definitions, int16_t table, int16_t field) {
    RelationProcessState& s = RelationState();
    if (s.allManyToOne) return true;
    const auto it = s.modes.find({table, field});
    if (it != s.modes.end() && it->second.first != 0) return it->second.first == 2;
    FieldDefinition d;
    return RelationField(definitions, field, &d) && (d.attributes & kFieldRelationAutomatic) != 0;
}

bool IsOneToManyAutomatic(Handle definitions, int16_t table, int16_t field) {
    FieldDefinition d;
    if (!RelationField(definitions, field, &d)) return RelationState().allOneToMany;
    return OneToManyAutomaticOf(table, field, d);
}

bool SetFieldRelationModes(int16_t table, int16_t field, uint8_t manyToOne, uint8_t oneToMany) {
    FieldDefinition d;
    if (!RelationField(StateTableDefinitions(table), field, &d) || !HasRelation(d)) return false;
    auto& modes = RelationState().modes[{table, field}];
    if (manyToOne != 0) modes.first = uint8_t(manyToOne - 1);
    if (oneToMany != 0) modes.second = uint8_t(oneToMany - 1);
    return true;
}

void StartAutoRelationLog() {
    RelationState().logging = true;
    RelationState().log.clear();
}

std::vector<AutoRelationLogEntry> TakeAutoRelationLog() {
    RelationProcessState& s = RelationState();
    s.logging = false;
    std::vector<AutoRelationLogEntry> out;
    out.swap(s.log);
    return out;
}

std::vector<uint8_t> AutoRelationLogBytes(const std::vector<AutoRelationLogEntry>& log, bool big) {
    std::vector<uint8_t> bytes(log.size() * 12);
    for (size_t i = 0; i < log.size(); ++i) {
        uint8_t* p = bytes.data() + 12 * i;
        mac::Store16(p, uint16_t(log[i].table), big);
        mac::Store32(p + 2, uint32_t(log[i].record), big);
        mac::Store16(p + 6, uint16_t(log[i].lockedElsewhere), big);
        mac::Store32(p + 8, uint32_t(log[i].selectionCount), big);
    }
    return bytes;
}

int32_t FindRecordByIndexedValue(int16_t table, int16_t field, Handle fromDefinitions, Handle buffer,
                                 int16_t fromField) {
    const Handle definitions = StateTableDefinitions(table);
    FieldDefinition to, from;
    if (!RelationField(definitions, field, &to) || !RelationField(fromDefinitions, fromField, &from) ||
        to.type != from.type)
        return -1;
    const int32_t index = FieldIndexNumber(definitions, field);
    const IndexEntry* entry = index > 0 ? GetIndexEntry(int16_t(index)) : nullptr;
    if (entry == nullptr || entry->useMark >= kIndexInUse || !BeginTableIndexAccess(int16_t(index))) return -1;
    FieldValue v;
    GetRecordFieldValue(fromDefinitions, buffer, fromField, &v);
    SearchValue value = ScalarSearchValue(FieldIndexKey(v, CurrentIndexAccess().keyType));
    const int32_t record = SearchFieldIndex(&value, table, false);
    EndTableIndexAccess();
    return record;
}

void RelateOneAutomatic(int16_t table, Handle definitions, Handle buffer) {
    if (!Enter(table)) return;
    const int16_t fields = FieldCountOf(definitions);
    for (int16_t f = 1; f <= fields; ++f) {
        FieldDefinition d;
        if (!RelationField(definitions, f, &d) || !HasRelation(d) || d.relationDepth != 0) continue;
        if (!IsManyToOneAutomatic(definitions, table, f)) continue;
        const int16_t related = d.relatedTable;
        if (Closed(related)) continue;
        ClearEngineStop();
        const int32_t record =
            buffer != 0 ? FindRecordByIndexedValue(related, d.relatedField, definitions, buffer, f) : -1;
        if (EngineStopRaised()) SetStatusWord(0);
        ClearEngineStop();
        LoadRecordAsCurrent(record, related, true, false, 0, 0, 0);
        ClearEngineStop();
        ResizeSelection(related, 0);
        if (record >= 0) {
            ResizeSelection(related, 1);
            SetSelectedRecordNumber(0, related, record);
        }
        TableSelectionEntry* e = TableEntryOf(related);
        if (e) e->currentPosition = 0;
        Log(related, record, e ? e->lockedElsewhere : 0);
    }
    Leave(table);
}

void RelateManyAutomatic(int16_t table) {
    if (!Enter(table)) return;
    const Handle definitions = StateTableDefinitions(table);
    const int16_t fields = FieldCountOf(definitions);
    const int16_t tables = StateTableCount();
    for (int16_t f = 1; f <= fields; ++f) {
        FieldDefinition d;
        if (!RelationField(definitions, f, &d) || d.type == uint8_t(FieldType::subtable)) continue;
        for (int16_t t = 1; t <= tables; ++t) {
            if (Closed(t)) continue;
            const Handle many = StateTableDefinitions(t);
            for (int16_t g = 1, n = FieldCountOf(many); g <= n; ++g) {
                FieldDefinition m;
                if (!RelationField(many, g, &m) || !HasRelation(m) || m.relatedTable != table || m.relatedField != f)
                    continue;
                if (!OneToManyAutomaticOf(t, g, m)) continue;
                RelateManyThroughField(table, f, t, g);
                break;
            }
        }
    }
    Leave(table);
}

void StartAutomaticRelations() {
    RecordStateHooks h = GetRecordStateHooks();
    h.relateOne = RelateOneAutomatic;
    h.relateMany = RelateManyAutomatic;
    SetRecordStateHooks(h);
}

void ResetAutomaticRelations() { Relations() = RelationGlobals{}; }
