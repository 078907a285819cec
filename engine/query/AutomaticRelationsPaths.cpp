// Relation paths and relating through indexes (see AutomaticRelationsPaths.h).
#include "engine/query/AutomaticRelationsPaths.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <cstring>
#include <vector>

#include "engine/cache/CacheZone.h"
#include "engine/index/IndexAccess.h"
#include "engine/index/IndexKeys.h"
#include "engine/index/IndexSearch.h"
#include "engine/query/AutomaticRelationsSelections.h"
#include "engine/records/CurrentRecord.h"
#include "engine/records/RecordBuffers.h"
#include "engine/records/TableDefinition.h"
#include "engine/records/TableEntries.h"
#include "engine/selection/BitTables.h"
#include "engine/selection/EngineStop.h"
#include "engine/selection/Selections.h"

namespace {

// A field of a table that leads to a related table through a key-typed
// field.
bool IsPathRelation(const FieldDefinition& d) {
    // Both numbers must be positive and the relating field's own type must be one an index can
    // hold. FindRelationPath follows nothing else.
    return d.relatedTable > 0 && d.relatedField > 0 && IndexableFieldType(d.type);
}

// SubtableRelation refuses anything deeper, so the loops that read relationPath by level stay
// within indexes 0 to 3.
constexpr int16_t kMaxRelationPathLevels = 4;
// Caps the walk along one list of sub-records, so a chain that links back to itself still ends.
constexpr int32_t kMaxPathSubrecords = 1 << 24;

// The kind of array search over keys of an index's key type.
uint8_t RelationArraySearchKind(uint8_t keyType) {
    switch (keyType) {
        case 0: return kTextArraySearch;
        case 1: return kRealArraySearch;
        case 4: return kDateArraySearch;
        case 6: return kBooleanArraySearch;
        case 8: return kIntegerArraySearch;
        default: return kLongArraySearch;  // long, time and 8-byte keys compare as signed integers
    }
}

// The index of a field when it can be searched (indexed, no build
// pending, of an indexable type); 0 otherwise.
int16_t SearchableFieldIndex(int16_t table, int16_t field) {
    const int32_t index = FieldIndexNumber(StateTableDefinitions(table), field);
    return index > 0 && GetIndexEntry(int16_t(index)) ? int16_t(index) : int16_t(0);
}

// The relation of (from, fromField) to (to, toField) when it passes
// sub-tables of its related table: the field it names lies in the
// innermost sub-table on its path.
bool SubtableRelation(int16_t from, int16_t fromField, int16_t to, int16_t toField, FieldDefinition* out) {
    FieldDefinition d;
    // An ordinary relation has depth 0 and is answered false here. The out definition is written
    // only on success, so callers must not read it after false.
    if (!LoadRecordFieldDefinition(StateTableDefinitions(from), fromField, &d) || d.relatedTable != to ||
        d.relatedField != toField || d.relationDepth <= 0 || d.relationDepth > kMaxRelationPathLevels)
        return false;
    *out = d;
    return true;
}

// The sub-table definitions a relation's path leads to (0 when it breaks).
Handle InnermostSubtable(const FieldDefinition& relation) {
    Handle definitions = StateTableDefinitions(relation.relatedTable);
    // Each step must be a sub-table field of the definitions reached so far. A missing field or
    // one of another type breaks the path and gives 0.
    for (int16_t level = 0; level < relation.relationDepth && definitions != 0; ++level) {
        FieldDefinition s;
        if (!LoadRecordFieldDefinition(definitions, relation.relationPath[level], &s) ||
            s.type != uint8_t(FieldType::subtable))
            return 0;
        definitions = SubtableDefinitionsOf(s);
    }
    return definitions;
}

// The index of a relation's end in table: its field's, or, when the
// relation from the other end passes sub-tables of table, the index of the
// field in the innermost sub-table (whose keys name the records holding
// the sub-records).
int16_t RelationEndIndex(int16_t table, int16_t field, int16_t other, int16_t otherField) {
    FieldDefinition relation;
    // The question is asked from the other end. For table 3, field 2 and other 5, field 4, it is
    // table 5's field 4 that may relate to (3, 2) through sub-tables. If it does, 2 numbers a
    // field of the innermost sub-table and not of table 3, so the index must be looked up in that
    // sub-table's definitions.
    if (!SubtableRelation(other, otherField, table, field, &relation)) return SearchableFieldIndex(table, field);
    const int32_t index = FieldIndexNumber(InnermostSubtable(relation), field);
    return index > 0 && GetIndexEntry(int16_t(index)) ? int16_t(index) : int16_t(0);
}

// The values of field in every sub-record at the end of a relation's
// path through a record of its related table.
void CollectPathValues(Handle definitions, Handle holder, const FieldDefinition& relation, int16_t level,
                       std::vector<FieldValue>* out) {
    if (holder == 0) return;
    // At full depth the holder is a sub-record, and definitions are those of its sub-table, which
    // is what relatedField numbers. The value is added first and then filled in place.
    if (level == relation.relationDepth) {
        out->emplace_back();
        GetRecordFieldValue(definitions, holder, relation.relatedField, &out->back());
        return;
    }
    const int16_t step = relation.relationPath[level];
    FieldDefinition s;
    if (!LoadRecordFieldDefinition(definitions, step, &s) || s.type != uint8_t(FieldType::subtable)) return;
    FieldValue list;
    GetRecordFieldValue(definitions, holder, step, &list);
    int32_t walked = 0;
    // The field's value holds the first sub-record, and each header names the next. Every
    // sub-record is descended into before its link is read, so values come out in list order,
    // depth first.
    for (Handle sub = list.handle; sub != 0 && walked < kMaxPathSubrecords; ++walked) {
        CollectPathValues(SubtableDefinitionsOf(s), sub, relation, int16_t(level + 1), out);
        // The link is read only from a valid handle large enough for a header. Otherwise this list
        // ends there and the values already collected stay.
        if (!IsValidCacheHandle(sub) || GetCacheHandleSize(sub) < kRecordHeaderSize) break;
        RecordBufferHeader h;
        std::memcpy(&h, CacheHandleData(sub), sizeof h);
        sub = h.next;
    }
}

uint8_t RelatedIndexKeyType(int16_t index) {
    const IndexEntry* e = GetIndexEntry(index);
    // 0 is also the key type searched as text, so the answer means something only for an index
    // with an entry. RelateManyByIndex passes numbers from RelationEndIndex, which has checked
    // that.
    return e ? e->keyType : 0;
}

// The target's selection becomes the process's result sets.
void TargetSelectionFromResults(int16_t target) {
    SearchResults& r = CurrentSearchResults();
    // The order matters: the selection is built from the stored records first, then the
    // transaction's records are appended to it.
    if (r.records) SelectionFromSet(r.records, target);
    if (InTransaction() && r.transaction) AppendTransactionRecords(r.transaction, target);
    if (TableSelectionEntry* e = TableEntryOf(target)) e->currentPosition = 0;
}

// Empty result sets for the table (and its transaction records).
bool NewEmptyTargetResults(int16_t table) {
    DisposeSearchResults();
    // Fetched after the disposal, so the new sets replace nothing still owned. On false one set
    // may already exist, and the caller must dispose of the results.
    SearchResults& r = CurrentSearchResults();
    r.records = NewRecordBlock(0, kSelectionBlockKind);
    if (r.records == 0 || !ResizeSetForTable(r.records, table)) return false;
    if (InTransaction()) {
        r.transaction = NewRecordBlock(0, kSelectionBlockKind);
        if (r.transaction == 0 || !ResizeSetForTable(r.transaction, int16_t(-table))) return false;
    }
    return true;
}

// The source selection's records, a run at a time.
template <typename Visit>
void ForEachSourceRecord(int16_t table, Visit visit) {
    std::array<int32_t, 512> run{};
    // Reading goes by position in the selection, so a visitor must leave the source's selection as
    // it is. With 1200 records and full runs, the reads start at 0, 512, 1024 and 1200, and the
    // last one gets nothing and ends the walk. A visitor answering false ends the whole walk, not
    // just the run.
    for (int32_t from = 0;;) {
        const int32_t got = ReadSelectedRecordNumbers(table, from, run);
        if (got <= 0) return;
        for (int32_t i = 0; i < got; ++i)
            if (!visit(run[size_t(i)])) return;
        from += got;
    }
}

bool NumericFieldType(uint8_t t) { return t == 1 || t == 6 || t == 8 || t == 9 || t == 11 || t == 25; }

// A number read as a field of one type given every numeric form, so that
// a relation between fields of two numeric types compares the values.
void SpreadNumber(uint8_t type, FieldValue* v) {
    if (!NumericFieldType(type)) return;
    double real = v->real;
    int64_t whole = 0;
    switch (type) {
        // Clamped before rounding because llround has no defined result for a value outside the
        // 64-bit range.
        case 1: whole = std::llround(std::clamp(real, -9.2e18, 9.2e18)); break;
        case 6:
        case 8: whole = v->word; break;
        case 25: whole = v->number8; break;
        default: whole = v->number; break;
    }
    // A real keeps its fraction in the real form: 70000.6 stays so there, while the whole forms
    // start from 70001.
    if (type != 1) real = double(whole);
    v->real = real;
    v->number8 = whole;
    // The narrower forms saturate instead of wrapping: 70000 as a word becomes 32767, where a
    // plain cast would give 4464, an unrelated value.
    v->number = int32_t(std::clamp<int64_t>(whole, INT32_MIN, INT32_MAX));
    v->word = int16_t(std::clamp<int64_t>(whole, INT16_MIN, INT16_MAX));
}

}  // namespace

void FieldDescriptorArray::Add(uint32_t descriptor) {
    if (!keepSorted) {
        items.push_back(descriptor);
        return;
    }
    // The table sits in the high bits, so ascending order is by table, then field: (2, 5) is
    // 0x00020005 and comes before (3, 1), 0x00030001. Equal descriptors are kept, the new one
    // after the old.
    items.insert(std::upper_bound(items.begin(), items.end(), descriptor), descriptor);
}

void RelationPathSearch::Prepare(int16_t targetTable, FieldDescriptorArray* pathArray) {
    // The array is neither cleared nor owned here: it must outlive the search, and fields it
    // already holds stay.
    excluded.set();
    visited.reset();
    target = targetTable;
    path = pathArray;
}

bool FindRelationPath(int16_t table, RelationPathSearch& search) {
    if (table < 1 || table > kMaxTables) return false;
    // Marked before any relation is followed, so tables that relate to each other in a circle end
    // the recursion.
    search.visited.set(size_t(table));
    // Reaching the target adds no fields, so a search that starts at its target answers true with
    // an empty path.
    if (table == search.target) return true;
    const Handle definitions = StateTableDefinitions(table);
    FieldDefinition d;
    for (int16_t f = 1; LoadRecordFieldDefinition(definitions, f, &d); ++f) {
        // The range test must come before the bit test, since testing a bit outside the set
        // throws. A visited table is either on the present chain or has already failed, so it is
        // not tried again.
        if (!IsPathRelation(d) || d.relatedTable > kMaxTables || search.visited.test(size_t(d.relatedTable))) continue;
        if (!FindRelationPath(d.relatedTable, search)) continue;
        if (search.path) {
            // Added after the recursion returns, so the far end comes first. With (1, 2) relating
            // to (3, 1) and (3, 4) to (5, 1), an unsorted array gets (5, 1), (3, 4), (3, 1), (1,
            // 2).
            search.path->Add(MakeFieldDescriptor(d.relatedTable, d.relatedField));
            search.path->Add(MakeFieldDescriptor(table, f));
        }
        // Clears only the table related to. The starting table is nobody's related table here, so
        // RelationPathExists clears it itself.
        search.excluded.reset(size_t(d.relatedTable));
        return true;
    }
    return false;
}

bool RelationPathExists(int16_t from, int16_t to, FieldDescriptorArray* path) {
    FieldDescriptorArray local;
    FieldDescriptorArray* array = path ? path : &local;
    const size_t before = array->items.size();
    RelationPathSearch search;
    search.Prepare(to, array);
    if (FindRelationPath(from, search) && from >= 1 && from <= kMaxTables) search.excluded.reset(size_t(from));
    // The caller's array may have held fields before, so only growth counts. Each relation adds
    // two descriptors; from a table to itself none are added and the answer is false.
    return array->items.size() - before > 1;
}

// The search must already have been run by FindRelationPath: its excluded set decides which tables
// the loads may enter, and straight after Prepare that is none.
bool RelateSelectionByPath(int16_t source, const RelationPathSearch& search) {
    const int16_t target = search.target;
    ClearEngineStop();
    const RelationSet savedSet = ProcessRelationSet();
    // Replaces the process's own set for the whole walk. Every way out from here has to put
    // savedSet back.
    SetProcessRelationSet(search.excluded);
    Handle records = NewRecordBlock(0, kSelectionBlockKind);
    Handle transaction = InTransaction() ? NewRecordBlock(0, kSelectionBlockKind) : Handle(0);
    if (records == 0 || !ResizeSetForTable(records, target) ||
        (transaction != 0 && !ResizeSetForTable(transaction, int16_t(-target)))) {
        if (records) DisposeRecordBlock(records);
        if (transaction) DisposeRecordBlock(transaction);
        SetProcessRelationSet(savedSet);
        // Lack of memory is reported through lastError while the answer stays true, because false
        // means only that the walk was stopped. The target's selection has not been touched yet.
        RecordErrors().lastError = int16_t(mac::memFullErr);
        return true;
    }
    const TableSelectionEntry* sourceEntry = TableEntryOf(source);
    const int32_t total = sourceEntry ? sourceEntry->recordCount : 0;
    OpenProgress(kRelateOneProgress, kRelationProgressKind);
    int32_t done = 0;
    bool stopped = false;
    ForEachSourceRecord(source, [&](int32_t record) {
        if (UpdateProgress(done++, total)) {
            stopped = true;
            return false;
        }
        const bool allOne = AllManyToOneAutomatic();
        // Switched on around the single load and put back at once, so the progress call and the
        // early exits run with the process's own setting. The one-to-many switch is passed through
        // unchanged.
        SetAllRelationsAutomatic(true, AllOneToManyAutomatic());
        LoadRecordAsCurrent(record, source, true, false, 0, 0, 0);
        SetAllRelationsAutomatic(allOne, AllOneToManyAutomatic());
        const TableSelectionEntry* reached = ExistingTableEntry(target);
        // A source record that leaves the target without a current record adds nothing.
        if (reached && reached->recordBuffer && reached->currentRecord >= 0) {
            const int32_t r = reached->currentRecord;
            // Records of the transaction are numbered from kTransactionRecordBase and have a set
            // of their own: base + 5 sets bit 5 there, while record 5 sets bit 5 of the stored
            // records' set. Several source records reaching the same target record set one bit, so
            // it is selected once.
            const bool own = r >= kTransactionRecordBase;
            const Handle set = own ? transaction : records;
            const int32_t bit = own ? r - kTransactionRecordBase : r;
            // A bit beyond the block is skipped: a block of 2 bytes takes bits 0 to 15, and 16 / 8
            // = 2 fails the test.
            if (set && bit / 8 < RecordBlockSize(set)) SetBit(CacheHandleData(set), bit);
        }
        if (EngineStopRaised()) {
            stopped = true;
            return false;
        }
        return true;
    });
    UnloadCurrentRecord(source);
    // Runs after a stop as well, which is how the records found so far become the selection.
    SelectionFromSet(records, target);
    if (transaction) AppendTransactionRecords(transaction, target);
    if (TableSelectionEntry* e = TableEntryOf(target)) e->currentPosition = 0;
    DisposeRecordBlock(records);
    if (transaction) DisposeRecordBlock(transaction);
    CloseProgress();
    SetProcessRelationSet(savedSet);
    return !stopped;
}

bool RelateManyByIndex(int16_t sourceTable, int16_t sourceField, int16_t targetTable, int16_t targetField) {
    FieldDefinition d;
    // The definition itself is not used further; loading it only proves that the source field
    // exists.
    if (!LoadRecordFieldDefinition(StateTableDefinitions(sourceTable), sourceField, &d)) return false;
    const int16_t sourceIndex = RelationEndIndex(sourceTable, sourceField, targetTable, targetField);
    if (sourceIndex == 0) return false;
    const int16_t targetIndex = RelationEndIndex(targetTable, targetField, sourceTable, sourceField);
    // Values of another key type would be compared as the target's: the
    // loop converts each one instead.
    if (targetIndex != 0 && RelatedIndexKeyType(targetIndex) != RelatedIndexKeyType(sourceIndex)) return false;
    std::vector<IndexKeyRecord> values;
    if (!DistinctSelectionKeys(sourceTable, sourceIndex, &values)) return false;
    // True after a stop too, so the caller does not go on to relate by loop what was just
    // interrupted.
    if (EngineStopRaised() || targetIndex == 0) return true;
    if (!BeginTableIndexAccess(targetIndex)) return true;
    SearchValue array;
    // Read from the index just opened, so this has to follow BeginTableIndexAccess. The key types
    // were found equal above, so the source's keys can be searched for as they are.
    array.type = RelationArraySearchKind(CurrentIndexAccess().keyType);
    array.elements = std::move(values);
    SearchIndex(StateTableDefinitions(targetTable), targetField, targetTable, &array, nullptr, false, false, false);
    EndTableIndexAccess();
    // An error or a stop leaves the target's old selection in place; the result sets are disposed
    // of either way.
    if (RecordErrors().lastError == 0 && !EngineStopRaised()) TargetSelectionFromResults(targetTable);
    DisposeSearchResults();
    return true;
}

int16_t RelateManyByLoop(int16_t targetTable, int16_t targetField, int16_t sourceTable, int16_t sourceField) {
    const Handle targetDefinitions = StateTableDefinitions(targetTable);
    const Handle sourceDefinitions = StateTableDefinitions(sourceTable);
    const int16_t targetIndex = RelationEndIndex(targetTable, targetField, sourceTable, sourceField);
    // The target's field may relate into sub-tables of the source: each
    // record then gives the values of its sub-records there.
    FieldDefinition intoSource;
    // The arguments run from target to source, since it is the target's field that relates into
    // the source's sub-tables.
    const bool throughSubtables = SubtableRelation(targetTable, targetField, sourceTable, sourceField, &intoSource);
    FieldDefinition source;
    const Handle valueDefinitions = throughSubtables ? InnermostSubtable(intoSource) : sourceDefinitions;
    // 0xFF stands for a field that could not be loaded. It is no numeric type, so SpreadNumber
    // then leaves the values alone.
    const uint8_t sourceType =
        LoadRecordFieldDefinition(valueDefinitions, sourceField, &source) ? source.type : uint8_t(0xFF);
    if (targetIndex == 0 || !NewEmptyTargetResults(targetTable)) {
        // No index is not an error: the answer is 0 and the target keeps its selection. Only
        // failing to make the sets gives memFullErr, and the disposal below frees a set made
        // before the failure.
        const int16_t error = targetIndex == 0 ? int16_t(0) : int16_t(mac::memFullErr);
        DisposeSearchResults();
        return error;
    }
    ClearEngineStop();
    OpenProgress(kRelateManyProgress, kRelationProgressKind);
    const TableSelectionEntry* sourceEntry = TableEntryOf(sourceTable);
    const int32_t total = sourceEntry ? sourceEntry->recordCount : 0;
    int32_t done = 0;
    int16_t error = 0;
    std::vector<FieldValue> values;
    ForEachSourceRecord(sourceTable, [&](int32_t record) {
        if (EngineStopRaised() || UpdateProgress(done++, total)) return false;
        LoadRecordAsCurrent(record, sourceTable, false, false, 0, 0, 0);
        const TableSelectionEntry* e = ExistingTableEntry(sourceTable);
        // A record that did not load is passed over, and the walk goes on with the next.
        if (e == nullptr || e->recordBuffer == 0) return true;
        values.clear();
        if (throughSubtables) {
            CollectPathValues(sourceDefinitions, e->recordBuffer, intoSource, 0, &values);
        } else {
            values.emplace_back();
            GetRecordFieldValue(sourceDefinitions, e->recordBuffer, sourceField, &values.back());
        }
        for (FieldValue& v : values) {
            // Must precede the key: the index's key type decides which form is needed, and the
            // source's type may have filled another. A real 12.0 can then be looked up in an
            // integer index as 12.
            SpreadNumber(sourceType, &v);
            if (!BeginTableIndexAccess(targetIndex)) continue;
            const uint8_t keyType = CurrentIndexAccess().keyType;
            const IndexKeyRecord key = FieldIndexKey(v, keyType);
            QueryBounds& bounds = CurrentQueryBounds();
            // Equal low and high bounds make this a search for exactly one value. The result sets
            // are made once before the loop and turned into a selection once after it, not per
            // value.
            bounds.low[BoundKindOf(keyType)] = key;
            bounds.high[BoundKindOf(keyType)] = key;
            SearchIndexWithBounds(targetDefinitions, targetField, int16_t(-targetTable));
            EndTableIndexAccess();
            error = RecordErrors().lastError;
            // The first search error ends the walk over all source records, and the results are
            // then dropped instead of selected.
            if (error != 0) return false;
        }
        return true;
    });
    if (error == 0 && !EngineStopRaised()) TargetSelectionFromResults(targetTable);
    DisposeSearchResults();
    CloseProgress();
    return error;
}

bool RelationPassesSubtables(int16_t table, int16_t field, int16_t relatedTable, int16_t relatedField) {
    FieldDefinition d;
    // Also false when the field relates to some other table or field, or when its path is deeper
    // than kMaxRelationPathLevels.
    return SubtableRelation(table, field, relatedTable, relatedField, &d);
}
