// Automatic relations (see AutomaticRelations.h).
#include "engine/query/AutomaticRelations.h"

#include <algorithm>
#include <bitset>
#include <cstddef>
#include <cstring>
#include <map>
#include <vector>

#include "engine/cache/CacheZone.h"
#include "engine/core/DateTimeText.h"
#include "engine/core/NumberText.h"
#include "engine/core/StructureEpoch.h"
#include "engine/core/TextComparison.h"
#include "engine/index/IndexAccess.h"
#include "engine/index/IndexKeys.h"
#include "engine/index/IndexSearch.h"
#include "engine/process/Scheduler.h"
#include "engine/records/CurrentRecord.h"
#include "engine/records/FieldStates.h"
#include "engine/records/RecordBuffers.h"
#include "engine/records/TableDefinition.h"
#include "engine/records/TableEntries.h"
#include "engine/selection/EngineStop.h"
#include "engine/selection/Selections.h"
#include "platform/toolbox/ByteOrder.h"

namespace {

// Rounds of relate one: round r follows the relations that pass r
// sub-table levels of their related table (the path holds four).
constexpr int16_t kMaxRelationLevels = 4;
constexpr int32_t kMaxSubrecordsMatched = 1 << 24;

struct RelationProcessState {
    bool allManyToOne = false;
    bool allOneToMany = false;
    std::bitset<256> visiting;
    RelationSet relationSet;
    int32_t depth = 0;
    bool logging = false;
    std::vector<AutoRelationLogEntry> log;
};

struct RelationGlobals {
    std::map<uint16_t, RelationProcessState> processes;
    // The last process's entry (the map's entries never move): a record's
    // load asks for it at every field, and looks the map up only when
    // another process asks.
    uint16_t lastProcess = 0;
    RelationProcessState* last = nullptr;
};

RelationGlobals& Relations() {
    static RelationGlobals globals;
    return globals;
}

RelationProcessState& RelationState() {
    RelationGlobals& g = Relations();
    const uint16_t process = uint16_t(GetCurrentProcessNumber());
    if (g.last == nullptr || g.lastProcess != process) {
        g.last = &g.processes[process];
        g.lastProcess = process;
    }
    return *g.last;
}

bool RelationField(Handle definitions, int16_t field, FieldDefinition* out) {
    if (definitions == 0 || field < 1) return false;
    return LoadRecordFieldDefinition(definitions, field, out);
}

int16_t FieldCountOf(Handle definitions) {
    if (definitions == 0) return 0;
    const int32_t size = IsValidCacheHandle(definitions) ? GetCacheHandleSize(definitions)
                                                         : mac::GetHandleSize(definitions);
    if (size < kTableDefinitionHeaderSize) return 0;
    TableDefinition t;
    std::memcpy(&t, IsValidCacheHandle(definitions) ? CacheHandleData(definitions) : mac::HandleData(definitions),
                sizeof t);
    return t.fieldCount;
}

bool HasRelation(const FieldDefinition& d) {
    return d.relatedTable != 0 && d.relatedField != 0 && d.type != uint8_t(FieldType::subtable) &&
           d.type != uint8_t(FieldType::picture);
}

Handle SubtableOf(Handle definitions, int16_t field) {
    FieldDefinition d;
    if (!RelationField(definitions, field, &d) || d.type != uint8_t(FieldType::subtable)) return 0;
    return SubtableDefinitionsOf(d);
}

// The state of a field at a level of a record: the table's own fields
// (parent null) or a sub-table's, inside its field's state; null when the
// process never touched it.
const FieldStateEntry* ExistingLevelState(int16_t table, const FieldStateEntry* parent, int16_t field) {
    const std::vector<FieldStateEntry>* states = parent ? &parent->subtableState : ExistingFieldStates(table);
    if (states == nullptr || field < 1 || size_t(field) > states->size()) return nullptr;
    return &(*states)[size_t(field - 1)];
}

// A mode of a field state: 0 as in the structure, 1 manual, 2 automatic.
bool AutomaticBy(bool all, uint8_t mode, bool flag) { return all || (mode != 0 ? mode == 2 : flag); }

bool ManyToOneAutomaticOf(const FieldStateEntry* state, const FieldDefinition& d) {
    return AutomaticBy(RelationState().allManyToOne, state ? state->manyToOneMode : uint8_t(0),
                       (d.attributes & kFieldRelationAutomatic) != 0);
}

bool OneToManyAutomaticOf(const FieldStateEntry* state, const FieldDefinition& d) {
    return AutomaticBy(RelationState().allOneToMany, state ? state->oneToManyMode : uint8_t(0),
                       (d.attributes & kFieldOneToManyAutomatic) != 0);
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

// A table the process's relation set holds out of the walks (a sort or a
// walk along a path narrowing them).
bool HeldOut(int16_t table) { return table < 1 || table > 255 || RelationState().relationSet.test(size_t(table)); }

// A related table the walks may not enter: already entered during this
// load, or held out.
bool Closed(int16_t table) { return HeldOut(table) || RelationState().visiting.test(size_t(table)); }

void Leave(int16_t table) {
    RelationProcessState& s = RelationState();
    if (--s.depth == 0) s.visiting.reset();
    (void)table;
}

// The related record of a plain relation becomes current, and the only
// record of its table's selection.
void RelateOneThroughField(Handle definitions, Handle buffer, int16_t field, const FieldDefinition& d) {
    const int16_t related = d.relatedTable;
    if (Closed(related)) return;
    ClearEngineStop();
    const int32_t record =
        buffer != 0 ? FindRecordByIndexedValue(related, d.relatedField, definitions, buffer, field) : -1;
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

// Two values of a field type equal as a relation compares them.
bool RelatedValuesEqual(uint8_t type, const FieldValue& a, const FieldValue& b) {
    switch (FieldType(type)) {
        case FieldType::alpha: return ComparePStringsIntl(a.alpha, b.alpha, false) == 0;
        case FieldType::real: return EqualReals(&a.real, &b.real);
        case FieldType::date: return EqualDates(&a.date, &b.date);
        case FieldType::boolean:
        case FieldType::integer: return a.word == b.word;
        case FieldType::longInteger:
        case FieldType::time: return a.number == b.number;
        case FieldType::number8: return a.number8 == b.number8;
        default: return false;
    }
}

Handle NextRelatedSubrecord(Handle subrecord) {
    if (!IsValidCacheHandle(subrecord) || GetCacheHandleSize(subrecord) < kRecordHeaderSize) return 0;
    RecordBufferHeader h;
    std::memcpy(&h, CacheHandleData(subrecord), sizeof h);
    return h.next;
}

void SetSubrecordLinks(Handle subrecord, Handle next, Handle selectionNext) {
    std::memcpy(CacheHandleData(subrecord) + offsetof(RecordBufferHeader, next), &next, sizeof next);
    std::memcpy(CacheHandleData(subrecord) + offsetof(RecordBufferHeader, selectionNext), &selectionNext,
                sizeof selectionNext);
}

Handle SelectionNextOf(Handle subrecord) {
    if (!IsValidCacheHandle(subrecord) || GetCacheHandleSize(subrecord) < kRecordHeaderSize) return 0;
    RecordBufferHeader h;
    std::memcpy(&h, CacheHandleData(subrecord), sizeof h);
    return h.selectionNext;
}

// A new empty sub-record at the end of the field's list of all sub-records
// (after last) and of its sub-selection, as a created sub-record is; 0
// when memory runs out.
Handle AppendEmptySubrecord(Handle definitions, Handle holder, int16_t field, Handle subDefinitions, Handle last) {
    Handle added = 0;
    NewRecordBuffer(subDefinitions, &added, true);
    if (added == 0) return 0;
    SetSubrecordLinks(added, 0, 0);
    if (last == 0) {
        FieldValue head;
        head.handle = added;
        SetRecordFieldValue(definitions, holder, field, head);
    } else {
        SetSubrecordLinks(last, added, SelectionNextOf(last));
    }
    Handle selected = GetSubrecordList(definitions, holder, field);
    int32_t walked = 0;
    while (selected != 0 && SelectionNextOf(selected) != 0 && walked++ < kMaxSubrecordsMatched)
        selected = SelectionNextOf(selected);
    if (selected == 0) {
        SetSubrecordList(definitions, holder, field, added);
    } else {
        RecordBufferHeader h;
        std::memcpy(&h, CacheHandleData(selected), sizeof h);
        SetSubrecordLinks(selected, h.next, added);
    }
    return added;
}

// A relation into a sub-table of the related table, from a record's field.
// No record is loaded, so the related table was entered or not without
// loop; only the relation set holds it out.
void RelateFieldIntoSubtable(Handle definitions, Handle buffer, int16_t field, const FieldDefinition& d) {
    if (HeldOut(d.relatedTable)) return;
    FieldValue value;
    if (buffer != 0) GetRecordFieldValue(definitions, buffer, field, &value);
    RelateIntoSubtable(d, buffer != 0 ? &value : nullptr, false);
}

// The field's definition may hold a relation or a sub-table (its bytes read
// where they lie): only those are copied and looked at further.
bool MayRelateOrHoldSubtable(const FieldDefinitionsView& defs, int16_t field) {
    const uint8_t* d = defs.At(field);
    if (d == nullptr) return false;
    if (d[offsetof(FieldDefinition, type)] == uint8_t(FieldType::subtable)) return true;
    int16_t relatedTable, relatedField;
    std::memcpy(&relatedTable, d + offsetof(FieldDefinition, relatedTable), 2);
    std::memcpy(&relatedField, d + offsetof(FieldDefinition, relatedField), 2);
    return relatedTable != 0 && relatedField != 0;
}

// Whether any of the first fields of a level may relate or hold a
// sub-table, their bytes read straight from the view (a field past those
// it holds is neither).
bool LevelMayRelate(const FieldDefinitionsView& defs, int16_t fields) {
    if (fields < 1) return false;
    const int32_t held = std::min<int32_t>(fields, defs.HeldFields());
    const uint8_t* data = defs.Data();
    for (int32_t f = 1; f <= held; ++f) {
        const uint8_t* d = data + FieldDefinitionOffset(f);
        if (d[offsetof(FieldDefinition, type)] == uint8_t(FieldType::subtable)) return true;
        int16_t relatedTable, relatedField;
        std::memcpy(&relatedTable, d + offsetof(FieldDefinition, relatedTable), 2);
        std::memcpy(&relatedField, d + offsetof(FieldDefinition, relatedField), 2);
        if (relatedTable != 0 && relatedField != 0) return true;
    }
    return false;
}

// Relate one over the fields of one level of a record (parent null: the
// table's own), round by round of path length, then through the current
// sub-record of each of its sub-table fields.
void RelateOneLevel(int16_t table, Handle definitions, Handle buffer, const FieldStateEntry* parent, int32_t level) {
    const int16_t fields = FieldCountOf(definitions);
    // Rechecked after each step that may make blocks.
    FieldDefinitionsView defs(definitions);
    // A level none of whose fields relates or holds a sub-table has nothing to follow.
    if (!LevelMayRelate(defs, fields)) return;
    for (int16_t round = 0; round <= kMaxRelationLevels; ++round) {
        bool deeper = false;
        for (int16_t f = 1; f <= fields; ++f) {
            if (!MayRelateOrHoldSubtable(defs, f)) continue;
            FieldDefinition d;
            if (!RelationField(definitions, f, &d) || !HasRelation(d)) continue;
            if (!ManyToOneAutomaticOf(ExistingLevelState(table, parent, f), d)) continue;
            if (d.relationDepth < 0 || d.relationDepth > kMaxRelationLevels) continue;
            if (d.relationDepth > round) deeper = true;
            if (d.relationDepth != round) continue;
            if (round == 0)
                RelateOneThroughField(definitions, buffer, f, d);
            else
                RelateFieldIntoSubtable(definitions, buffer, f, d);
            defs.Recheck();
        }
        if (!deeper) break;
    }
    if (buffer == 0 || level >= kMaxSubrecordDepth) return;
    for (int16_t f = 1; f <= fields; ++f) {
        if (!MayRelateOrHoldSubtable(defs, f)) continue;
        const Handle subDefinitions = SubtableOf(definitions, f);
        const FieldStateEntry* state = subDefinitions ? ExistingLevelState(table, parent, f) : nullptr;
        const Handle current = state ? CurrentSubrecordIn(*state, definitions, buffer, f) : 0;
        if (current != 0) RelateOneLevel(table, subDefinitions, current, state, level + 1);
        defs.Recheck();
    }
}

void RelateManyThroughField(int16_t oneTable, int16_t oneField, int16_t manyTable, Handle manyDefinitions,
                            int16_t manyField) {
    const TableSelectionEntry* one = ExistingTableEntry(oneTable);
    if (one == nullptr || one->recordBuffer == 0 || one->currentRecord < 0) {
        UnloadCurrentRecord(manyTable);
        ResizeSelection(manyTable, 0);
        Log(manyTable, -1, 0);
        return;
    }
    FieldDefinition f, g;
    const Handle oneDefinitions = StateTableDefinitions(oneTable);
    // A field of a sub-table has its own index, whose keys name the
    // records holding the sub-records.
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

// A field of a many table relating to a field of the one table.
struct RelatedMany {
    int16_t oneField;
    int16_t manyTable;
    Handle manyDefinitions;
    int16_t manyField;
};

// For each field 1..oneFields of the one table, the first field of a level
// of manyTable (its own fields, then into its sub-tables) that relates to it
// and whose one-to-many relation is automatic, appended to found; one walk.
void CollectRelatedMany(int16_t manyTable, Handle definitions, const FieldStateEntry* parent, int16_t oneTable,
                        int16_t oneFields, int32_t level, std::vector<RelatedMany>& found) {
    const size_t start = found.size();
    auto take = [&](const RelatedMany& m) {
        for (size_t i = start; i < found.size(); ++i)
            if (found[i].oneField == m.oneField) return;
        found.push_back(m);
    };
    std::vector<RelatedMany> deeper;
    // Nothing in the walk makes blocks: the view holds for all of it.
    const FieldDefinitionsView defs(definitions);
    for (int16_t g = 1, n = FieldCountOf(definitions); g <= n; ++g) {
        if (!MayRelateOrHoldSubtable(defs, g)) continue;
        FieldDefinition m;
        if (!RelationField(definitions, g, &m)) continue;
        if (m.type == uint8_t(FieldType::subtable)) {
            const Handle sub = SubtableDefinitionsOf(m);
            if (sub == 0 || level >= kMaxSubrecordDepth) continue;
            deeper.clear();
            CollectRelatedMany(manyTable, sub, ExistingLevelState(manyTable, parent, g), oneTable, oneFields,
                               level + 1, deeper);
            for (const RelatedMany& r : deeper) take(r);
            continue;
        }
        if (!HasRelation(m) || m.relationDepth != 0 || m.relatedTable != oneTable || m.relatedField < 1 ||
            m.relatedField > oneFields)
            continue;
        if (!OneToManyAutomaticOf(ExistingLevelState(manyTable, parent, g), m)) continue;
        take({m.relatedField, manyTable, definitions, g});
    }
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
    if (RelationState().allManyToOne) return true;
    FieldDefinition d;
    return RelationField(definitions, field, &d) && ManyToOneAutomaticOf(ExistingLevelState(table, nullptr, field), d);
}

bool IsOneToManyAutomatic(Handle definitions, int16_t table, int16_t field) {
    FieldDefinition d;
    if (!RelationField(definitions, field, &d)) return RelationState().allOneToMany;
    return OneToManyAutomaticOf(ExistingLevelState(table, nullptr, field), d);
}

bool SetFieldRelationModes(int16_t table, int16_t field, uint8_t manyToOne, uint8_t oneToMany) {
    FieldDefinition d;
    if (!RelationField(StateTableDefinitions(table), field, &d) || !HasRelation(d)) return false;
    FieldStateEntry* state = FieldStateOf(table, field);
    if (state == nullptr) return false;
    if (manyToOne != 0) state->manyToOneMode = uint8_t(manyToOne - 1);
    if (oneToMany != 0) state->oneToManyMode = uint8_t(oneToMany - 1);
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

namespace {

// Whether a table's own fields may relate or hold a sub-table, kept for the definitions last
// asked about while the structure's epoch stays: every record loaded asks, of the same few
// tables.
bool OwnLevelMayRelate(Handle definitions) {
    struct Kept {
        uint32_t epoch = 0;
        Handle definitions = 0;
        bool mayRelate = false;
    };
    static Kept kept;
    const uint32_t epoch = StructureEpoch();
    if (kept.epoch == epoch && kept.definitions == definitions) return kept.mayRelate;
    const FieldDefinitionsView defs(definitions);
    kept = Kept{epoch, definitions, LevelMayRelate(defs, defs.HeldFields())};
    return kept.mayRelate;
}

}  // namespace

void RelateOneAutomatic(int16_t table, Handle definitions, Handle buffer) {
    // Most tables relate nothing: their fields say so before the walk's state is touched
    // (entering and leaving changes nothing when no field is followed).
    if (!OwnLevelMayRelate(definitions)) return;
    if (!Enter(table)) return;
    RelateOneLevel(table, definitions, buffer, nullptr, 0);
    Leave(table);
}

bool LoadRelatesNothing(int16_t table) {
    const Handle definitions = StateTableDefinitions(table);
    if (definitions == 0) return false;
    return !LevelMayRelate(FieldDefinitionsView(definitions), FieldCountOf(definitions));
}

bool AnyTableMayRelate() {
    for (int16_t t = 1, tables = StateTableCount(); t <= tables; ++t) {
        const Handle definitions = StateTableDefinitions(t);
        if (definitions != 0 && LevelMayRelate(FieldDefinitionsView(definitions), FieldCountOf(definitions)))
            return true;
    }
    return false;
}

void RelateManyAutomatic(int16_t table) {
    if (!Enter(table)) return;
    const Handle definitions = StateTableDefinitions(table);
    const int16_t fields = FieldCountOf(definitions);
    const int16_t tables = StateTableCount();
    // Each open table is walked once for the fields relating to this one (a
    // walk per field of this table made every load cost fields x tables
    // walks); the relations then run in the order of this table's fields,
    // then of the tables, as they always did.
    std::vector<RelatedMany> found;  // stays unallocated without relations
    const RelationProcessState& state = RelationState();
    for (int16_t t = 1; t <= tables; ++t)
        if (t <= 255 && !state.relationSet.test(size_t(t)) && !state.visiting.test(size_t(t)))
            CollectRelatedMany(t, StateTableDefinitions(t), nullptr, table, fields, 0, found);
    std::sort(found.begin(), found.end(), [](const RelatedMany& a, const RelatedMany& b) {
        return a.oneField != b.oneField ? a.oneField < b.oneField : a.manyTable < b.manyTable;
    });
    for (const RelatedMany& m : found) {
        FieldDefinition d;
        if (!RelationField(definitions, m.oneField, &d) || d.type == uint8_t(FieldType::subtable)) continue;
        if (!Closed(m.manyTable)) RelateManyThroughField(table, m.oneField, m.manyTable, m.manyDefinitions, m.manyField);
    }
    Leave(table);
}

bool RelateIntoSubtable(const FieldDefinition& d, const FieldValue* key, bool create) {
    if (d.relationDepth < 1 || d.relationDepth > kMaxRelationLevels) return false;
    const int16_t related = d.relatedTable;
    TableSelectionEntry* e = ExistingTableEntry(related);
    if (e == nullptr || !e->loaded || e->recordBuffer == 0) return false;
    Handle holderDefinitions = StateTableDefinitions(related);
    Handle holder = e->recordBuffer;
    FieldStateEntry* state = nullptr;
    for (int16_t level = 0; level < d.relationDepth; ++level) {
        const int16_t step = d.relationPath[level];
        const Handle subDefinitions = SubtableOf(holderDefinitions, step);
        if (subDefinitions == 0) return false;
        state = level == 0 ? FieldStateOf(related, step) : SubfieldStateOf(*state, step);
        if (state == nullptr) return false;
        if (level + 1 < d.relationDepth) {
            holder = CurrentSubrecordIn(*state, holderDefinitions, holder, step);
            if (holder == 0) return false;
            holderDefinitions = subDefinitions;
            continue;
        }
        FieldDefinition target;
        if (!RelationField(subDefinitions, d.relatedField, &target) || target.type != d.type) return false;
        Handle match = 0;
        Handle last = 0;
        FieldValue list;
        GetRecordFieldValue(holderDefinitions, holder, step, &list);
        int32_t walked = 0;
        for (Handle sub = list.handle; sub != 0 && walked < kMaxSubrecordsMatched;
             sub = NextRelatedSubrecord(sub), ++walked) {
            last = sub;
            if (match != 0 || key == nullptr) continue;
            FieldValue held;
            GetRecordFieldValue(subDefinitions, sub, d.relatedField, &held);
            if (RelatedValuesEqual(d.type, *key, held)) match = sub;
        }
        if (match == 0 && create) match = AppendEmptySubrecord(holderDefinitions, holder, step, subDefinitions, last);
        if (match != 0 && create) e->modified = 1;
        SetCurrentSubrecordState(*state, match);
    }
    return true;
}

void StartAutomaticRelations() {
    RecordStateHooks h = GetRecordStateHooks();
    h.relateOne = RelateOneAutomatic;
    h.relatesNothing = [](Handle definitions) { return !OwnLevelMayRelate(definitions); };
    h.relateMany = RelateManyAutomatic;
    SetRecordStateHooks(h);
}

void ReleaseProcessRelationState(uint16_t process) {
    RelationGlobals& g = Relations();
    g.processes.erase(process);
    if (g.lastProcess == process) g.last = nullptr;
}

void ResetAutomaticRelations() { Relations() = RelationGlobals{}; }
