// Relations and computations over a selection (see
// AutomaticRelationsSelections.h). The index walks are bounded in depth
// like every walk of the index layer and let other processes run.
#include "engine/query/AutomaticRelationsSelections.h"

#include <array>
#include <limits>
#include <map>

#include "engine/core/TextComparison.h"
#include "engine/index/IndexAccess.h"
#include "engine/index/IndexSearch.h"
#include "engine/index/IndexTrees.h"
#include "engine/query/AutomaticRelationsPaths.h"
#include "engine/records/RecordAddressTables.h"
#include "engine/records/RecordBuffers.h"
#include "engine/records/TableDefinition.h"
#include "engine/records/TableEntries.h"
#include "engine/selection/BitTables.h"
#include "engine/selection/EngineStop.h"
#include "engine/selection/Selections.h"
#include "platform/toolbox/Events.h"

namespace {

// Computes over a table's current selection through bit tables and index trees rather than by
// loading each record. SelectionBitTables turns the selection into bits, one table for the data
// file's records and one for the transaction's own. WalkSelectionKeys then visits a tree in key
// order and hands the keys of marked records to a visit callback that adds them up, takes the
// first or collects them. Inside a transaction the stored tree is corrected by two private trees,
// the removed and the added keys. The two relation functions instead replace selections step by
// step, trying an index first and falling back to slower ways.
constexpr uint32_t kComputationYieldTicks = 60;

struct SelectionRelationGlobals {
    SelectionRelationHooks hooks;
};

// Built on first use and kept for the whole run; ResetSelectionRelations assigns a fresh value
// over it, so the hooks fall back to none.
SelectionRelationGlobals& SelectionRelationState() {
    static SelectionRelationGlobals globals;
    return globals;
}

void ReplyEmptyToClient(int16_t status) {
    if (SelectionRelationState().hooks.emptyReply) SelectionRelationState().hooks.emptyReply(status);
}

// A null set, a negative number or a bit past the end of the block all count as not selected, so
// callers may pass a number without checking its range first.
bool InSelectionBits(Handle set, int32_t bit) {
    return set != 0 && bit >= 0 && bit / 8 < RecordBlockSize(set) && TestBit(mac::HandleData(set), bit);
}

// A key as a number: reals as they are, integers and booleans from 16
// bits, longs and times from 32, 8-byte integers converted.
bool IndexKeyAsReal(const IndexKeyRecord& k, uint8_t keyType, double* out) {
    // The casts cut the stored integer to the key's own width and keep its sign: with key type 6
    // an integer of 65535 reads as -1, while with type 9 it stays 65535. An unknown key type
    // answers false and leaves out untouched.
    switch (keyType) {
        case 1: *out = k.real; return true;
        case 6:
        case 8: *out = double(int16_t(k.integer)); return true;
        case 9:
        case 11: *out = double(int32_t(k.integer)); return true;
        case 25: *out = double(k.integer); return true;
        default: return false;
    }
}

// One walk over the keys of a tree of the index under access.
struct SelectionKeyWalk {
    // Both blocks belong to the caller: the walk only reads them, and copies of this struct share
    // them.
    Handle records = 0;
    Handle transaction = 0;
    int32_t replaced = kNoReplacedRecord;
    uint8_t keyType = 0;
    bool descending = false;
    uint32_t lastYield = 0;
    // Answers false to end the walk.
    bool (*visit)(SelectionKeyWalk& walk, const IndexKeyRecord& key, double value) = nullptr;
    void* context = nullptr;
    bool ended = false;

    // The replaced record is refused before any bit is looked at, so its outdated keys are never
    // visited. Numbers from kTransactionRecordBase on are tested in the transaction's table,
    // counted from 0; outside a transaction that table is null and they are all refused.
    bool Selected(int32_t record) const {
        if (record == replaced) return false;
        if (record >= kTransactionRecordBase) return InSelectionBits(transaction, record - kTransactionRecordBase);
        return InSelectionBits(records, record);
    }
};

// Gives way only once more than kComputationYieldTicks have passed. The unsigned difference stays
// right when the tick counter wraps, and the clock is read again after the yield so that time
// spent in other processes does not count against the next stretch.
void ShareTimeInWalk(SelectionKeyWalk& w) {
    const uint32_t now = mac::TickCount();
    if (now - w.lastYield <= kComputationYieldTicks) return;
    YieldInWalk();
    w.lastYield = mac::TickCount();
}

// Visits one page and its subtrees in key order by recursion, the root being at depth 0. The depth
// limit ends the walk on a damaged tree whose pages lead back to each other. An ended walk or an
// index error stops every level, since each call tests both on entry.
void WalkSelectionKeys(int32_t page, SelectionKeyWalk& w, int32_t depth) {
    if (page == kNoIndexPage || w.ended || IndexIOError()) return;
    if (depth > kMaxIndexDepth) {
        ReportIndexError(kIndexPageDamagedErr);
        w.ended = true;
        return;
    }
    Handle h = 0;
    LoadIndexPage(page, &h);
    if (IndexIOError()) return;
    IndexPageContents c;
    const bool decoded = DecodeIndexPage(h, &c);
    // The contents are decoded into c and the page is given back before the yield and the
    // recursion, so no level keeps a page while deeper ones load theirs.
    ReleaseIndexPage(&h);
    if (!decoded) {
        ReportIndexError(kIndexPageDamagedErr);
        w.ended = true;
        return;
    }
    ShareTimeInWalk(w);
    // A key that is not selected or is no number is passed over without ending the walk; only a
    // visit that answers false ends it.
    const auto take = [&](const IndexKeyRecord& e) {
        double value = 0;
        if (!w.ended && w.Selected(e.record) && IndexKeyAsReal(e, w.keyType, &value) && !w.visit(w, e, value))
            w.ended = true;
    };
    const int32_t n = int32_t(c.entries.size());
    if (!w.descending) {
        // The keys below firstChild come before entry 0, and those below an entry's child come
        // between that entry and the next one.
        WalkSelectionKeys(c.firstChild, w, depth + 1);
        for (int32_t k = 0; k < n && !w.ended; ++k) {
            take(c.entries[size_t(k)]);
            WalkSelectionKeys(c.entries[size_t(k)].child, w, depth + 1);
        }
        return;
    }
    // The exact mirror of the ascending order: the child of an entry holds larger keys than the
    // entry, so it is walked first, and firstChild comes last.
    for (int32_t k = n - 1; k >= 0 && !w.ended; --k) {
        WalkSelectionKeys(c.entries[size_t(k)].child, w, depth + 1);
        take(c.entries[size_t(k)]);
    }
    WalkSelectionKeys(c.firstChild, w, depth + 1);
}

// The transaction's private trees are walked with the private switch raised.
void WalkPrivateSelectionKeys(int32_t root, SelectionKeyWalk& w) {
    if (root == kNoIndexPage) return;
    IndexAccessState& a = CurrentIndexAccess();
    const uint8_t saved = a.privateSwitch;
    a.privateSwitch = 1;
    WalkSelectionKeys(root, w, 0);
    // The state is asked for again here because the walk may have let other processes run. The
    // saved value is put back, not 0, so a switch that was already raised stays raised.
    CurrentIndexAccess().privateSwitch = saved;
}

int32_t ComputedIndexRoot() {
    const IndexEntry* e = GetIndexEntry(CurrentIndexAccess().index);
    return e ? e->root : kNoIndexPage;
}

// The sign lets one visit function serve all three trees. With stored keys 10 and 20, and 20
// changed to 25 by the transaction, the stored tree gives 30, the removed tree takes away 20 and
// the added tree brings 25, which makes 35.
struct KeySum {
    double sum = 0;
    double sign = 1;
};

bool AddSelectedKey(SelectionKeyWalk& w, const IndexKeyRecord&, double value) {
    auto* c = static_cast<KeySum*>(w.context);
    c->sum += c->sign * value;
    return true;
}

// The first key met that the transaction has not removed.
struct FirstSelectedKey {
    const std::multimap<int32_t, IndexKeyRecord>* removed = nullptr;
    bool found = false;
    double value = 0;
};

// A removed key must match by record and by value: the same record may hold several keys, and the
// removal of one leaves the others in place.
bool RemovedByTransaction(const FirstSelectedKey& c, const IndexKeyRecord& key) {
    if (c.removed == nullptr) return false;
    const auto [from, to] = c.removed->equal_range(key.record);
    for (auto it = from; it != to; ++it)
        if (CompareIndexKey(key, it->second, -1, true) == kTextsEqual) return true;
    return false;
}

// Keys arrive in the direction wanted, so the first one that still stands is the extreme and false
// ends the walk there. Removed keys answer true and the search goes on to the next.
bool TakeFirstKey(SelectionKeyWalk& w, const IndexKeyRecord& key, double value) {
    auto* c = static_cast<FirstSelectedKey*>(w.context);
    if (RemovedByTransaction(*c, key)) return true;
    c->found = true;
    c->value = value;
    return false;
}

bool CollectRemovedKey(SelectionKeyWalk& w, const IndexKeyRecord& key, double) {
    static_cast<std::multimap<int32_t, IndexKeyRecord>*>(w.context)->emplace(key.record, key);
    return true;
}

// Finds the extreme as the best of at most three candidates: the first standing key of the stored
// tree, the first key of the added tree and the replacement value. For a maximum with stored keys
// 9 and 7, 9 removed and 5 added, the stored walk passes over 9 and gives 7, the added walk gives
// 5, and the answer is 7; a replacement of 8 would make it 8. With no candidate the answer is 0.
double ExtremeOfSelection(SelectionKeyWalk& w, bool largest, bool transaction, bool replacement,
                          double replacementValue) {
    std::multimap<int32_t, IndexKeyRecord> removed;
    // The removed keys have to be collected before the stored walk, which looks each key up among
    // them.
    if (transaction) {
        SelectionKeyWalk r = w;
        r.visit = CollectRemovedKey;
        r.context = &removed;
        WalkPrivateSelectionKeys(TransactionRemovedRoot(), r);
    }
    w.descending = largest;
    w.visit = TakeFirstKey;
    FirstSelectedKey stored;
    stored.removed = transaction ? &removed : nullptr;
    w.context = &stored;
    WalkSelectionKeys(ComputedIndexRoot(), w, 0);
    FirstSelectedKey added;
    if (transaction) {
        SelectionKeyWalk a = w;
        // The copy comes from a walk that ended when it found its key, so the flag must be lowered
        // or the added tree would not be visited at all. Its new context has no removed keys, so
        // its first selected key is taken as it is.
        a.ended = false;
        a.context = &added;
        WalkPrivateSelectionKeys(TransactionAddedRoot(), a);
    }
    bool found = false;
    double best = 0;
    for (const auto& [have, value] : {std::pair{stored.found, stored.value}, std::pair{added.found, added.value},
                                      std::pair{replacement, replacementValue}}) {
        if (!have) continue;
        // The first candidate is taken whatever its value; comparing it with the initial 0 would
        // lose a maximum below zero or a minimum above it.
        if (!found || (largest ? value > best : value < best)) best = value;
        found = true;
    }
    return best;
}

}  // namespace

void SetSelectionRelationHooks(const SelectionRelationHooks& hooks) { SelectionRelationState().hooks = hooks; }
const SelectionRelationHooks& GetSelectionRelationHooks() { return SelectionRelationState().hooks; }

// On success the caller owns both blocks and must dispose of them; transaction is 0 outside a
// transaction. The count covers only the numbers that found a place in a table.
bool SelectionBitTables(int16_t table, Handle* records, Handle* transaction, int32_t* count) {
    *records = NewRecordBlock(0, kSelectionBlockKind);
    *transaction = InTransaction() ? NewRecordBlock(0, kSelectionBlockKind) : Handle(0);
    *count = 0;
    if (*records == 0 || !ResizeSetForTable(*records, table) || (InTransaction() && *transaction == 0) ||
        (*transaction != 0 && !ResizeSetForTable(*transaction, int16_t(-table)))) {
        if (*records) DisposeRecordBlock(*records);
        if (*transaction) DisposeRecordBlock(*transaction);
        *records = *transaction = 0;
        return false;
    }
    std::array<int32_t, 1024> run{};
    // The selection is read in runs of at most 1024 numbers, from moving on by what each run
    // really gave, until a read gives none.
    for (int32_t from = 0;;) {
        const int32_t got = ReadSelectedRecordNumbers(table, from, run);
        if (got <= 0) break;
        for (int32_t i = 0; i < got; ++i) {
            const int32_t r = run[size_t(i)];
            // A record created by the transaction is marked by its distance from the base:
            // kTransactionRecordBase + 5 sets bit 5 of the transaction's table.
            const bool own = r >= kTransactionRecordBase;
            const Handle set = own ? *transaction : *records;
            const int32_t bit = own ? r - kTransactionRecordBase : r;
            if (set == 0 || bit < 0 || bit / 8 >= RecordBlockSize(set)) continue;
            SetBit(mac::HandleData(set), bit);
            ++*count;
        }
        from += got;
    }
    return true;
}

bool DistinctSelectionKeys(int16_t table, int16_t index, std::vector<IndexKeyRecord>* out) {
    Handle records = 0, transaction = 0;
    int32_t count = 0;
    if (!SelectionBitTables(table, &records, &transaction, &count)) return false;
    // When access is refused the bit tables are still disposed of below. A caller may use out only
    // when the answer is true, since an index error during the walk also gives false.
    const bool granted = BeginTableIndexAccess(index);
    if (granted) {
        // A sub-table's index holds a record once a sub-record: meeting
        // every record does not mean every key was met.
        const IndexEntry* entry = GetIndexEntry(index);
        if (entry && entry->path.Depth() > 0) count = std::numeric_limits<int32_t>::max();
        CollectDistinctKeys(records, transaction, count, out);
        EndTableIndexAccess();
    }
    DisposeRecordBlock(records);
    if (transaction) DisposeRecordBlock(transaction);
    return granted && !IndexIOError();
}

int16_t RelateManySelection(int16_t table, int16_t field) {
    ClearEngineStop();
    FieldDefinition d;
    if (!LoadRecordFieldDefinition(StateTableDefinitions(table), field, &d) || d.relatedTable == 0 ||
        d.relatedField == 0 || d.type == uint8_t(FieldType::subtable)) {
        RecordErrors().lastError = kNoRelationError;
        ReplyEmptyToClient(kNoRelationError);
        return kNoRelationError;
    }
    OpenProgress(kRelateManyProgress, kRelationProgressKind);
    // The two ways take their pairs in opposite order: the index way names the table whose
    // selection is the source first, the loop names the table whose selection is replaced first.
    // Swapping them would relate the wrong way round.
    if (!RelateManyByIndex(d.relatedTable, d.relatedField, table, field))
        RelateManyByLoop(table, field, d.relatedTable, d.relatedField);
    CloseProgress();
    RecordErrors().lastError = 0;
    return 0;
}

bool RelateOneSelection(int16_t manyTable, int16_t oneTable) {
    FieldDescriptorArray path;
    // The order of the items is the path itself, so the array must not sort them.
    path.keepSorted = false;
    RelationPathSearch search;
    search.Prepare(oneTable, &path);
    if (FindRelationPath(manyTable, search) && manyTable >= 1 && manyTable <= kMaxTables)
        search.excluded.reset(size_t(manyTable));
    const int32_t count = int32_t(path.items.size());
    if (count <= 1) {
        ReplyEmptyToClient(0);
        return false;
    }
    OpenProgress(kRelateOneProgress, kRelationProgressKind);
    ClearEngineStop();
    // A walk along the path loads no record through a relation into a
    // sub-table: such a path goes step by step, by index or by loop.
    bool intoSubtables = false;
    // The path holds pairs of descriptors, read from the end. With 4 items the steps go from item
    // 3 to item 2, then from item 1 to item 0. All steps are looked at beforehand because the walk
    // along the path covers every one of them: a single step into a sub-table rules it out.
    for (int32_t i = count - 1; i > 0; i -= 2) {
        const uint32_t from = path.items[size_t(i)], to = path.items[size_t(i - 1)];
        intoSubtables = intoSubtables || RelationPassesSubtables(DescriptorTable(from), DescriptorField(from),
                                                                 DescriptorTable(to), DescriptorField(to));
    }
    bool answer = true;
    for (int32_t i = count - 1; i > 0; i -= 2) {
        const uint32_t from = path.items[size_t(i)];
        const uint32_t to = path.items[size_t(i - 1)];
        if (RelateManyByIndex(DescriptorTable(from), DescriptorField(from), DescriptorTable(to), DescriptorField(to)))
            continue;
        if (EngineStopRaised()) break;
        if (!intoSubtables) {
            // This covers the whole path from the many table, not just the step that failed, so no
            // further step follows.
            answer = RelateSelectionByPath(manyTable, search);
            break;
        }
        if (RelateManyByLoop(DescriptorTable(to), DescriptorField(to), DescriptorTable(from), DescriptorField(from)) !=
                0 ||
            EngineStopRaised()) {
            answer = false;
            break;
        }
    }
    CloseProgress();
    return answer;
}

double ComputeOverSelectionByIndex(int16_t index, IndexComputation kind, int16_t table, int32_t replacedRecord,
                                   double replacementValue) {
    SelectionKeyWalk w;
    w.lastYield = mac::TickCount();
    int32_t count = 0;
    if (!SelectionBitTables(table, &w.records, &w.transaction, &count)) {
        RecordErrors().lastError = int16_t(mac::memFullErr);
        return 0;
    }
    double result = 0;
    // This must come before w.replaced is set, since Selected refuses the replaced record. The
    // replacement counts only when its record belongs to the selection.
    const bool replacement = replacedRecord != kNoReplacedRecord && w.Selected(replacedRecord);
    w.replaced = replacedRecord;
    // An empty selection stops here with 0, which also keeps the average below from dividing by
    // zero.
    if (count > 0 && BeginTableIndexAccess(index)) {
        w.keyType = CurrentIndexAccess().keyType;
        const bool transaction = InTransaction();
        double probe = 0;
        // An empty key is converted only to learn whether the key type is a number at all; its
        // value is not used.
        if (!IndexKeyAsReal(IndexKeyRecord{}, w.keyType, &probe)) {
            // Keys that are not numbers are not counted.
        } else if (kind == IndexComputation::sum || kind == IndexComputation::average) {
            KeySum sum;
            w.visit = AddSelectedKey;
            w.context = &sum;
            WalkSelectionKeys(ComputedIndexRoot(), w, 0);
            if (transaction) {
                sum.sign = -1;
                w.ended = false;
                WalkPrivateSelectionKeys(TransactionRemovedRoot(), w);
                sum.sign = 1;
                w.ended = false;
                WalkPrivateSelectionKeys(TransactionAddedRoot(), w);
            }
            if (replacement) sum.sum += replacementValue;
            // The divisor is the number of selected records, with the replaced one and the
            // transaction's own included, and not the number of keys added.
            result = kind == IndexComputation::sum ? sum.sum : sum.sum / double(count);
        } else {
            result =
                ExtremeOfSelection(w, kind == IndexComputation::maximum, transaction, replacement, replacementValue);
        }
        EndTableIndexAccess();
    }
    DisposeRecordBlock(w.records);
    if (w.transaction) DisposeRecordBlock(w.transaction);
    return result;
}

void ResetSelectionRelations() { SelectionRelationState() = SelectionRelationGlobals{}; }
