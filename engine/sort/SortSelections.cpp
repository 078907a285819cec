// Sorting selections (see SortSelections.h).
#include "engine/sort/SortSelections.h"

#include <cstring>

#include "engine/core/TableContexts.h"
#include "engine/index/IndexAccess.h"
#include "engine/index/IndexBuilding.h"
#include "engine/index/IndexOrder.h"
#include "engine/records/CurrentRecord.h"
#include "engine/records/RecordAddressTables.h"
#include "engine/records/RecordBuffers.h"
#include "engine/records/TableDefinition.h"
#include "engine/records/TableEntries.h"
#include "engine/selection/EngineStop.h"
#include "engine/selection/Selections.h"

namespace {

struct SortSelectionGlobals {
    SortSelectionHooks hooks;
};

// Built on the first call, so hooks can be installed even while other static objects are still
// being constructed.
SortSelectionGlobals& SelectionSortGlobals() {
    static SortSelectionGlobals globals;
    return globals;
}

// A copy of the entry's criteria, which later changes to its handle do not touch. The shorter of
// the entry's count and what the handle holds wins: a sortCount of 3 over a 13-byte handle gives
// 13 / 6 = 2 criteria. The byte copy relies on SortCriterion's packed 6-byte layout.
std::vector<SortCriterion> CriteriaOf(const TableSelectionEntry& e) {
    std::vector<SortCriterion> out;
    if (e.sortList == 0 || e.sortCount < 1) return out;
    const int32_t held = mac::GetHandleSize(e.sortList) / int32_t(sizeof(SortCriterion));
    const int32_t n = std::min<int32_t>(e.sortCount, held);
    out.resize(size_t(n));
    std::memcpy(out.data(), mac::HandleData(e.sortList), size_t(n) * sizeof(SortCriterion));
    return out;
}

bool IndexOrderType(uint8_t t) {
    return t == 0 || t == 1 || t == 4 || t == 6 || t == 8 || t == 9 || t == 11 || t == 25;
}

// One criterion on an indexed field of the table covering more than the
// table's threshold of its records.
bool IndexServes(int16_t table, const std::vector<SortCriterion>& criteria, int32_t n) {
    if (criteria.size() != 1 || !criteria[0].isField) return false;
    if (criteria[0].table != 0 && criteria[0].table != table) return false;
    if (InTransaction()) return false;
    const Handle definitions = StateTableDefinitions(table);
    if (definitions == 0 || criteria[0].field < 1) return false;
    TableDefinition t;
    std::memcpy(&t, mac::HandleData(definitions), sizeof t);
    // Checked before the offset is computed, so the copy below stays within the fields the table
    // defines.
    if (criteria[0].field > t.fieldCount) return false;
    FieldDefinition d;
    std::memcpy(&d, mac::HandleData(definitions) + FieldDefinitionOffset(criteria[0].field), sizeof d);
    // An index still waiting to be built is passed over, and the sort then reads the records
    // instead.
    if (!IndexOrderType(d.type) || (d.attributes & kFieldIndexed) == 0 || (d.attributes & kFieldIndexToBuild) != 0)
        return false;
    const RecordTableHooks& hooks = GetRecordTableHooks();
    const TableRuntimeEntry* runtime = hooks.runtimeEntry ? hooks.runtimeEntry(table) : nullptr;
    const int64_t threshold = runtime ? runtime->selectionValues[0] : 0;
    const int64_t records = CountTableRecords(table);
    // The share is in thousandths of a percent, rounded down: 30 of 1000 records give 3000, so a
    // threshold of 2999 takes the index and 3000 does not. The product needs 64 bits, as 21475
    // records already exceed a 32-bit integer. Without a runtime entry the threshold is 0.
    return records > 0 && threshold < int64_t(n) * 100000 / records;
}

// The criteria have been used: the next criterion added starts a new list.
void Finish(TableSelectionEntry* e) {
    if (e) {
        ++e->selectionChanges;
        e->sortStale = 1;
    }
    ClearEngineStop();
}

// A field of the sorted table of an indexable type whose automatic
// many-to-one relation leads to the table.
bool AutomaticRelationTo(int16_t sorted, int16_t table) {
    const Handle definitions = StateTableDefinitions(sorted);
    FieldDefinition d;
    // Fields count from 1, and the loop ends at the first number for which no definition loads.
    for (int16_t f = 1; LoadRecordFieldDefinition(definitions, f, &d); ++f)
        if (IndexableFieldType(d.type) && d.relatedTable == table && IsManyToOneAutomatic(definitions, sorted, f))
            return true;
    return false;
}

// Hands a finished sort to the index build. The arrays are moved, not copied, so the context is
// spent afterwards; on false, out is left as it came.
bool BuildSorter(int16_t table, int16_t field, SortedIndexKeys* out) {
    SortContext c;
    if (!SortRecordsForIndex(table, field, &c)) return false;
    out->records = std::move(c.records);
    // Numbers and texts are handed over as they lie; the build reads them in place.
    if (c.keys.kind == SortLevelValues::Kind::integer) {
        out->integers = std::move(c.keys.integers);
    } else if (c.keys.kind == SortLevelValues::Kind::alpha) {
        // Texts kept once each: the build reads a position's by its slot.
        if (!c.keys.textIds.empty() && c.keyOrder.empty()) {
            // With no separate order, position i's text is the one gathered at i, so textIds
            // already serves as the order.
            c.keyOrder = std::move(c.keys.textIds);
        } else if (!c.keys.textIds.empty()) {
            // Turns positions into slots: textIds {1, 2, 1} with keyOrder {1, 0, 2} becomes {2, 1,
            // 1}. When textIds is empty this is not needed, since position and slot are the same
            // number.
            for (uint32_t& k : c.keyOrder) k = c.keys.textIds[k];
        }
        out->texts = std::move(c.keys.alpha);
        out->textWidth = c.keys.width;
        out->textOrder = std::move(c.keyOrder);
    } else {
        // The function takes the values over, as the context holding them ends with this call.
        out->keys = [values = std::move(c.keys)](size_t p, uint8_t keyType) { return values.KeyAt(p, keyType); };
    }
    return true;
}

}  // namespace

void SetSortSelectionHooks(const SortSelectionHooks& hooks) { SelectionSortGlobals().hooks = hooks; }
const SortSelectionHooks& GetSortSelectionHooks() { return SelectionSortGlobals().hooks; }

// Adds to the process's set a bit for each table the sort does not involve: sorting table 3 by a
// field of table 5 sets all but 3 and 5. Bits already set stay set. A formula, or a related table
// no automatic relation reaches, leaves the set as it was. savedRelations is filled either way, so
// callers can restore it unconditionally.
void LimitRelationsToSortCriteria(SortContext& c) {
    RelationSet local;
    local.set();
    if (c.table >= 1 && c.table <= kMaxTables) local.reset(size_t(c.table));
    bool failed = false;
    for (const SortCriterion& k : c.criteria) {
        if (!k.isField) {
            failed = true;
            break;
        }
        if (k.table == 0) continue;
        if (k.table >= 1 && k.table <= kMaxTables) local.reset(size_t(k.table));
        if (!AutomaticRelationTo(c.table, k.table)) {
            failed = true;
            break;
        }
    }
    c.savedRelations = ProcessRelationSet();
    if (!failed) SetProcessRelationSet(c.savedRelations | local);
}

// The status word carries the outcome: it starts at 1, each failure sets it to 0, and the result
// is read from it at the end. A refused sort, or one with formulas that cannot be evaluated,
// returns before Finish, so its criteria are not marked as used.
bool SortSelection(int16_t table, bool refuse) {
    SetStatusWord(1);
    TableSelectionEntry* e = TableEntryOf(table);
    if (e == nullptr) {
        SetStatusWord(0);
        return false;
    }
    if (e->sortStale && !refuse) DisposeTableHandleList(table);
    const std::vector<SortCriterion> criteria = CriteriaOf(*e);
    bool formula = false;
    for (const SortCriterion& k : criteria) formula = formula || !k.isField;
    if (refuse || (formula && !SortFormulasAvailable())) {
        if (refuse && SelectionSortGlobals().hooks.refused) SelectionSortGlobals().hooks.refused(InTransaction());
        SetStatusWord(0);
        return false;
    }
    // A stop left over from earlier work would make a completed index sort look interrupted.
    ClearEngineStop();
    const int32_t n = e->recordCount;
    // Nothing to reorder counts as success, and the criteria are still used up.
    if (n < 2 || criteria.empty()) {
        Finish(e);
        return true;
    }
    SortContext c;
    c.table = table;
    c.criteria = criteria;
    for (const SortCriterion& k : criteria) {
        // A formula may read any table, so it asks for both kinds of relation; a field of another
        // table needs only the first.
        c.relateOne = c.relateOne || !k.isField || (k.table != 0 && k.table != table);
        c.relateMany = c.relateMany || !k.isField;
    }
    LimitRelationsToSortCriteria(c);
    if (IndexServes(table, criteria, n)) {
        SortSelectionByIndex(StateTableDefinitions(table), criteria[0].field, table, criteria[0].ascending != 0);
        if (EngineStopRaised()) SetStatusWord(0);
    } else {
        RecordErrors().lastError = 0;
        if (!RunSort(c)) SetStatusWord(0);
        UnloadCurrentRecord(table);
    }
    SetProcessRelationSet(c.savedRelations);
    // The entry is looked up again rather than trusting the pointer fetched before the sort. A
    // stopped sort uses up its criteria too.
    Finish(TableEntryOf(table));
    return StatusWord() != 0;
}

// Sorts a copy of positions first to last, both included, and leaves the selection alone. Bounds
// are clamped: -5 to 99 over 10 records means 0 to 9. After a stop the result is false and records
// holds the range in selection order.
bool SortSelectionRange(int16_t table, int32_t first, int32_t last, const std::vector<SortCriterion>& criteria,
                        std::vector<int32_t>* records) {
    records->clear();
    TableSelectionEntry* e = TableEntryOf(table);
    if (e == nullptr || e->recordCount < 1) return true;
    first = std::max(first, 0);
    last = std::min(last, e->recordCount - 1);
    if (first > last) return true;
    SortContext c;
    c.table = table;
    c.criteria = criteria;
    c.records.resize(size_t(last - first + 1));
    // Cut to the number actually read; a negative result leaves none.
    c.records.resize(size_t(std::max(ReadSelectedRecordNumbers(table, first, c.records), 0)));
    for (const SortCriterion& k : criteria) {
        c.relateOne = c.relateOne || !k.isField || (k.table != 0 && k.table != table);
        c.relateMany = c.relateMany || !k.isField;
    }
    LimitRelationsToSortCriteria(c);
    RecordErrors().lastError = 0;
    ClearEngineStop();
    UnloadCurrentRecord(table);
    const bool sorted = c.records.size() < 2 || criteria.empty() || SortRecordList(c);
    UnloadCurrentRecord(table);
    SetProcessRelationSet(c.savedRelations);
    records->assign(c.records.begin(), c.records.end());
    return sorted;
}

bool SortRecordsForIndex(int16_t table, int16_t field, SortContext* context) {
    const int32_t slots = TableSlotCount(table);
    // Every record of the table: the slots a free chain does not hold.
    std::vector<uint8_t> free(size_t(std::max(slots, 0)), 0);
    int32_t next = TableFreeHead(table);
    // The step limit ends the walk even if a damaged chain loops back on itself.
    for (int32_t walked = 0; next >= 0 && next < kEmptyFreeChain && walked <= slots; ++walked) {
        if (next < slots) free[size_t(next)] = 1;
        int32_t size = 0;
        int32_t value = GetRecordAddress(next, table, &size);
        if (RecordTableIOError()) break;
        // A free slot's address gives the next free one as its number plus one, possibly negated:
        // -8 leads to slot 7, and 0 gives -1, which ends the chain.
        if (value < 1) value = -value;
        next = value - 1;
    }
    int32_t count = 0;
    for (uint8_t f : free) count += f == 0 ? 1 : 0;
    // Returns before the context or the selection is touched.
    if (count == 0) return false;
    // The records sorted as a list: the selection the build empties after
    // is written only when the sort fails, as it stands then.
    // Its arrays, and the sort's, lent from the cache zone: the zone is
    // full of record images the insert's flush has written, and the build's
    // twelve bytes a record would otherwise lie on the heap beside it.
    context->records = CacheLentVector<int32_t>(CacheLentAllocator<int32_t>(true));
    context->records.reserve(size_t(count));
    // Records enter in increasing number.
    for (int32_t r = 0; r < slots; ++r)
        if (!free[size_t(r)]) context->records.push_back(r);
    std::vector<uint8_t>().swap(free);  // not held through the sort
    context->table = table;
    // One ascending level on a field of the sorted table itself, so equal keys end in increasing
    // record order.
    context->criteria = {SortCriterion{1, 1, field, 0}};
    context->keysWanted = true;
    context->textKeysInPlace = true;
    context->relateOne = context->relateMany = false;
    LimitRelationsToSortCriteria(*context);
    RecordErrors().lastError = 0;
    ClearEngineStop();
    UnloadCurrentRecord(table);
    // A record error fails the sort even if it ran to the end, which is why lastError is zeroed
    // beforehand.
    const bool sorted = SortRecordList(*context) && RecordErrors().lastError == 0;
    if (!sorted) {
        // The selection becomes all the table's records: in increasing order after a stop, in
        // sorted order if only a record error occurred.
        ResizeSelection(table, count);
        WriteSelectedRecordNumbers(table, 0, context->records);
    }
    if (TableSelectionEntry* e = TableEntryOf(table)) ++e->selectionChanges;
    UnloadCurrentRecord(table);
    SetProcessRelationSet(context->savedRelations);
    // The outcome is already held in sorted, so the caller does not meet a raised stop flag.
    ClearEngineStop();
    return sorted;
}

// Makes index builds get their sorted keys from BuildSorter.
void StartSorting() { SetIndexBuildSorter(BuildSorter); }

// Drops the installed selection and formula hooks and the stack probe; the index build's sorter
// stays installed.
void ResetSorting() {
    SelectionSortGlobals() = SortSelectionGlobals{};
    SetSortFormulaHooks(SortFormulaHooks{});
    SetSortStackProbe(nullptr);
}
