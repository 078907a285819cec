// Index building and removal (see IndexBuilding.h). The layout keeps the
// current page of every level in memory, pinned, and writes each page once
// when it is full or the build ends.
#include "engine/index/IndexBuilding.h"

#include <algorithm>
#include <cstring>

#include "engine/core/TextComparison.h"
#include "engine/core/StructureEpoch.h"
#include "engine/index/IndexAccess.h"
#include "engine/index/IndexKeys.h"
#include "engine/index/IndexTrees.h"
#include "engine/process/Scheduler.h"
#include "engine/records/CurrentRecord.h"
#include "engine/records/RecordAddressTables.h"
#include "engine/records/RecordBuffers.h"
#include "engine/records/TableDefinition.h"
#include "engine/records/TableEntries.h"
#include "engine/selection/EngineStop.h"
#include "engine/selection/Selections.h"
#include "platform/toolbox/Memory.h"

namespace {

// Equal to kFieldPathKind, so while a build runs BeingBuilt in IndexChanges.cpp can match its path
// and subjectChanged can be raised.
constexpr uint8_t kBuildRunning = 3;
// Being other than 3, this makes IndexBuildRunning false and keeps the finished build's path from
// matching in BeingBuilt.
constexpr uint8_t kBuildIdle = 8;
// TakeUseMark overwrites a mark of 15 or less at once; 16 or more makes it wait.
constexpr uint8_t kUseMarkWaitAbove = 15;

struct BuildGlobals {
    IndexBuildSorter sorter = nullptr;
    IndexStopHooks stopHooks;
    bool stopAll = false;
    bool structureModified = false;
    int32_t structureChanging = 0;
};

BuildGlobals& Building() {
    static BuildGlobals globals;
    return globals;
}

// A page being laid out: its entries name their keys by sorted position,
// each written once from where it lies when the page is closed.
struct BuildLevel {
    int32_t page = kNoIndexPage;
    Handle handle = 0;
    // The child left of the first entry; each entry then carries the child to its own right.
    // Leaves keep kNoIndexPage.
    int32_t firstChild = kNoIndexPage;
    std::vector<BuiltIndexEntry> entries;
};

// The sorted positions 0 to total - 1 are handed out once, through next, to leaves and upper pages
// alike, so a key placed in an upper page is not repeated in a leaf.
struct BuildState {
    int32_t fill = 0;
    int32_t total = 0;
    int32_t next = 0;
    SortedKeyColumns keys;
    std::vector<BuildLevel> upper;  // levels 1, 2, ...
    std::vector<int32_t> budget;    // per level, leaves at 0
    // Set once a level has used its one shortened limit; later pages there go back to the full
    // fill.
    std::vector<bool> budgetUsed;
    int32_t root = kNoIndexPage;
};

BuiltIndexEntry NextBuildKey(BuildState& s) { return BuiltIndexEntry{s.next++, kNoIndexPage}; }

void WriteBuildPage(const BuildState& s, BuildLevel& l) {
    if (!EncodeBuiltIndexPage(l.handle, l.firstChild, l.entries, s.keys)) {
        ReportIndexError(mac::memFullErr);
        return;
    }
    WriteIndexPage(l.page, l.handle);
}

// After an I/O error the page is still released but no longer written, so the cleanup at the end
// of a failed build can run through here too.
void CloseBuildPage(const BuildState& s, BuildLevel& l) {
    if (l.handle == 0) return;
    if (!IndexIOError()) WriteBuildPage(s, l);
    ReleaseIndexPage(&l.handle);
}

bool NewBuildPage(BuildLevel* out) {
    *out = BuildLevel{};
    NewIndexPage(&out->page, &out->handle);
    return !IndexIOError() && out->handle != 0;
}

// The two vectors grow together. Asking for a higher level may move the storage, so a reference
// returned earlier must not be used after such a call.
int32_t& BudgetOf(BuildState& s, size_t level) {
    if (s.budget.size() <= level) {
        s.budget.resize(level + 1, 0);
        s.budgetUsed.resize(level + 1, false);
    }
    return s.budget[level];
}

// F (at level k) was just filled: the next page N at its level, and the
// next key placed above it. N is 0-handle when no key is left.
void BuildIndexPages(BuildState& s, size_t k, int32_t filled, BuildLevel* made) {
    *made = BuildLevel{};
    // With no key left, nothing could separate a further page from the filled one; the zero handle
    // in made tells BuildIndexTree to end its loop.
    if (s.next >= s.total || IndexIOError()) return;
    if (!NewBuildPage(made)) return;
    const size_t u = k + 1;
    // The filled page has no parent yet. It becomes the first child of a new top page, which is
    // the root until another level is added above it.
    if (u > s.upper.size()) {
        BuildLevel top;
        if (!NewBuildPage(&top)) return;
        top.firstChild = filled;
        s.root = top.page;
        s.upper.push_back(std::move(top));
    } else {
        BuildLevel& p = s.upper[u - 1];
        int32_t limit = s.fill;
        int32_t& budget = BudgetOf(s, u);
        // The first time a level's budget is found spent, its page closes one key early. With 9
        // keys and a fill of 2, level 1 has a budget of 1: its first page closes holding only key
        // 2, key 5 goes up to level 2, and key 7 is left for the second page, which would
        // otherwise have none.
        if (budget == 0 && !s.budgetUsed[u]) {
            limit = s.fill - 1;
            s.budgetUsed[u] = true;
        }
        if (int32_t(p.entries.size()) >= limit) {
            // P is full: a new page at level u takes N as its first child.
            BuildLevel fresh;
            const int32_t full = p.page;
            CloseBuildPage(s, p);
            // The recursion puts the next key one level up, between the full page and fresh. That
            // key also separates the full page's last child from made, so made becomes fresh's
            // first child with no entry of its own.
            BuildIndexPages(s, u, full, &fresh);
            if (fresh.handle == 0) return;
            fresh.firstChild = made->page;
            s.upper[u - 1] = std::move(fresh);
            return;
        }
    }
    BuildLevel& p = s.upper[u - 1];
    // This key sorts after everything in the filled page and before everything that will go into
    // made, so made hangs to its right.
    BuiltIndexEntry key = NextBuildKey(s);
    int32_t& budget = BudgetOf(s, u);
    if (budget > 0) --budget;
    key.child = made->page;
    p.entries.push_back(key);
    UpdateProgress(s.next, s.total);
}

void BuildIndexTree(BuildState& s) {
    BuildLevel leaf;
    if (!NewBuildPage(&leaf)) return;
    // If all keys fit in one leaf, it stays the root; otherwise BuildIndexPages replaces the root
    // whenever it adds a level.
    s.root = leaf.page;
    while (s.next < s.total && !IndexIOError()) {
        int32_t& budget = BudgetOf(s, 0);
        leaf.entries.reserve(size_t(s.fill));
        while (int32_t(leaf.entries.size()) < s.fill && s.next < s.total) {
            leaf.entries.push_back(NextBuildKey(s));
            // Stopping when the budget runs out leaves keys for the last leaf. With 9 keys and a
            // fill of 2 the leaves take 0-1, 3-4, 6 and 8; filling the third with 6-7 would send 8
            // upward and leave the fourth empty.
            if (budget > 0 && --budget == 0) break;
        }
        UpdateProgress(s.next, s.total);
        const int32_t filled = leaf.page;
        CloseBuildPage(s, leaf);
        BuildLevel next;
        BuildIndexPages(s, 0, filled, &next);
        if (next.handle == 0) break;
        leaf = std::move(next);
        YieldInWalk();
    }
    // Releases a leaf still open when the loop test itself ended the loop, as after an error.
    CloseBuildPage(s, leaf);
    // The current page of each upper level can gain entries until the last leaf is done, so these
    // are written last.
    for (BuildLevel& l : s.upper) CloseBuildPage(s, l);
}

// The key budget of each level: m0 = n; b = m - floor(m / (f + 1)), one
// less when f + 1 divides m; the next m = floor(m / (f + 1)).
void SetBudgets(BuildState& s) {
    int64_t m = s.total;
    for (size_t k = 0; m > 0; ++k) {
        const int64_t up = m / (s.fill + 1);
        int64_t b = m - up;
        // For 9 keys and a fill of 2, level 0 gets 9 - 3 - 1 = 5, level 1 gets 3 - 1 - 1 = 1 and
        // level 2 gets 1 - 0 = 1. For 8 keys nothing divides evenly and the budgets are 6 and 2.
        if (m % (s.fill + 1) == 0) --b;
        BudgetOf(s, k) = int32_t(b);
        m = up;
    }
}

void ClearIndexedMarks(Handle definitions, int16_t index, bool* changed, int32_t depth) {
    // The depth limit bounds the descent into nested sub-tables, and a block too short for its
    // header or for a field ends the walk of that block.
    if (definitions == 0 || depth > 5 || mac::GetHandleSize(definitions) < kTableDefinitionHeaderSize) return;
    TableDefinition t;
    std::memcpy(&t, mac::HandleData(definitions), sizeof t);
    for (int32_t f = 1; f <= t.fieldCount; ++f) {
        if (FieldDefinitionOffset(f) + kFieldDefinitionRecordSize > mac::GetHandleSize(definitions)) return;
        FieldDefinition d;
        std::memcpy(&d, mac::HandleData(definitions) + FieldDefinitionOffset(f), sizeof d);
        if (d.type == uint8_t(FieldType::subtable)) {
            ClearIndexedMarks(SubtableDefinitionsOf(d), index, changed, depth + 1);
            continue;
        }
        const bool outside =
            d.type == uint8_t(FieldType::text) || d.type == uint8_t(FieldType::picture) || d.type == 30;
        // The number alone is not enough: a field is touched only if its indexed bit is still set,
        // so changed is raised only for a real change.
        if (outside || d.indexNumber != uint16_t(index) || (d.attributes & kFieldIndexed) == 0) continue;
        d.attributes &= uint16_t(~kFieldIndexed);
        std::memcpy(mac::HandleData(definitions) + FieldDefinitionOffset(f), &d, sizeof d);
        StructureChanged();
        *changed = true;
    }
}

void ClearMarksOfIndex(int16_t index) {
    for (int16_t table = 1; table <= StateTableCount(); ++table) {
        bool changed = false;
        ClearIndexedMarks(StateTableDefinitions(table), index, &changed, 0);
        // The hook runs once per changed table, however many of its fields were cleared.
        if (changed && Building().stopHooks.definitionsChanged) Building().stopHooks.definitionsChanged(table);
    }
    if (Building().stopHooks.flushVolumes) Building().stopHooks.flushVolumes();
}

// Waits until no access holds the index and takes its mark.
void TakeUseMark(int16_t index) {
    while (GetIndexEntry(index) && GetIndexEntry(index)->useMark > kUseMarkWaitAbove) YieldAbsolute();
    // The entry is looked up again because other code ran during the yields. No yield lies between
    // the last test of the mark and this line.
    if (IndexEntry* e = GetIndexEntry(index)) e->useMark = kIndexInUse;
}

// Stricter than SameFieldPath: the depths must be equal too, so a path to a sub-table field does
// not match a path to a field further inside it.
bool SamePath(const IndexFieldPath& a, const IndexFieldPath& b) {
    if (a.Field() != b.Field() || a.Table() != b.Table() || a.Depth() != b.Depth()) return false;
    for (int32_t i = 0; i < 5 && i < a.Depth(); ++i)
        if (a.words[3 + i] != b.words[3 + i]) return false;
    return true;
}

// The keys of every sub-record of the table's records, ascending; equal
// keys stay in record order, and in sub-record order within a record, as
// the key-by-key build would leave them. False when a record cannot be
// read or memory runs out.
bool CollectSubtableKeys(const IndexFieldPath& path, std::vector<IndexKeyRecord>* keys) {
    const int16_t table = path.Table();
    const Handle definitions = StateTableDefinitions(table);
    TableSelectionEntry* e = TableEntryOf(table);
    if (definitions == 0 || e == nullptr) return false;
    const int32_t slots = TableSlotCount(table);
    std::vector<bool> free(size_t(std::max(slots, 0)), false);
    int32_t next = TableFreeHead(table);
    // Free slots are chained through their address entries. Counting the steps ends the walk even
    // if the chain loops back on itself.
    for (int32_t walked = 0; next >= 0 && next < kEmptyFreeChain && walked <= slots; ++walked) {
        if (next < slots) free[size_t(next)] = true;
        int32_t size = 0;
        int32_t value = GetRecordAddress(next, table, &size);
        if (RecordTableIOError()) return false;
        // A free slot's entry holds the next slot plus one, with either sign: -8 and 8 both lead
        // to slot 7, and 0 gives -1, which ends the chain.
        if (value < 1) value = -value;
        next = value - 1;
    }
    // Fetching records changes this state (missing is read after each fetch below), so the values
    // from before the walk are put back at the end.
    const uint8_t lockedElsewhere = e->lockedElsewhere, missing = e->missing;
    bool read = true;
    for (int32_t r = 0; r < slots && read && !EngineStopRaised(); ++r) {
        if (free[size_t(r)]) continue;
        Handle buffer = 0;
        FetchRecordBuffer(definitions, &buffer, r, table, false);
        // Deleted since the chain was walked (the walk yields): a freed slot has no keys.
        const TableSelectionEntry* fetched = TableEntryOf(table);
        const bool freed = fetched != nullptr && fetched->missing && LastLoadError() == kRecordMissing;
        read = freed || (buffer != 0 && !LoadFailed());
        if (read && !freed) CollectRecordIndexKeys(definitions, buffer, path, r, keys);
        if (buffer != 0) DisposeRecord(definitions, buffer);
        // Yields after slots 255, 511 and so on; the table entry is therefore looked up again
        // rather than kept across the loop.
        if ((r & 255) == 255) YieldInWalk();
    }
    if ((e = TableEntryOf(table)) != nullptr) {
        e->lockedElsewhere = lockedElsewhere;
        e->missing = missing;
    }
    std::stable_sort(keys->begin(), keys->end(), [](const IndexKeyRecord& a, const IndexKeyRecord& b) {
        return CompareIndexKey(a, b, -1, true) == kTextBefore;
    });
    return read && !EngineStopRaised();
}

}  // namespace

void SetIndexBuildSorter(IndexBuildSorter sorter) { Building().sorter = sorter; }
bool IndexBuildSorterInstalled() { return Building().sorter != nullptr; }

// With a half of 32, 50 percent gives 48 keys and 100 percent gives 63 rather than 64. Percentages
// outside 0 to 100 are clamped.
int32_t BuildFill(int32_t half, int32_t percent) {
    const int32_t p = std::clamp(percent, 0, 100);
    return std::min(half + half * p / 100, 2 * half - 1);
}

bool IndexBuildRunning() { return CurrentIndexWork().kind == kBuildRunning; }

void BuildIndex(const IndexWork& work, int16_t index, int32_t fillPercent) {
    ClearIndexIOError();
    IndexWork& current = CurrentIndexWork();
    // Publishing the path lets QueueIndexDeletion and ResolveIndexBuild find this build and raise
    // subjectChanged while the records are being sorted.
    current = work;
    current.kind = kBuildRunning;
    current.subjectChanged = false;
    if (!BeginTableIndexAccess(index)) {
        CurrentIndexWork().kind = kBuildIdle;
        return;
    }
    OpenProgress(0, 67);
    IndexEntry* entry = GetIndexEntry(index);
    const IndexFieldPath path = entry->path;
    SetIndexBuildPosition(index, -1);
    // The index starts out empty and gets its root only after an error-free layout, so a build
    // that fails or is stopped leaves it without one.
    entry->root = kNoIndexPage;
    entry->firstFree = kNoIndexPage;
    entry->address.pageCount = 0;
    SortedIndexKeys sorted;
    const bool subtable = path.Depth() != 0;
    // A sub-table's index takes a key a sub-record: they are gathered here
    // rather than sorted as the records are.
    std::vector<IndexKeyRecord> subtableKeys;
    bool subtableRead = false;
    if (subtable) {
        subtableRead = CollectSubtableKeys(path, &subtableKeys);
        for (const IndexKeyRecord& k : subtableKeys) sorted.records.push_back(k.record);
        // The callback refers to the local subtableKeys, which must outlive the layout; the key
        // type is ignored because the keys are already complete.
        sorted.keys = [&subtableKeys](size_t p, uint8_t) { return subtableKeys[p]; };
    }
    const bool have = subtable ? subtableRead && !subtableKeys.empty()
                               : Building().sorter != nullptr && Building().sorter(path.Table(), path.Field(), &sorted);
    if (!have) {
        // No records (no sub-records) leave the index empty; anything else
        // is a failure.
        const bool empty =
            subtable ? subtableRead : Building().sorter != nullptr && CountTableRecords(path.Table()) == 0;
        if (!empty) ReportIndexError(kIndexPageMissingErr);
    } else if (!CurrentIndexWork().subjectChanged && !EngineStopRaised()) {
        BuildState s;
        const int32_t half = GetIndexEntry(index)->half;
        // Keeps the fill at one or more even for a half of 0, where BuildFill returns -1 and
        // SetBudgets would divide by zero.
        s.fill = std::max(1, BuildFill(half, fillPercent));
        s.total = int32_t(sorted.records.size());
        s.keys.records = sorted.records;
        s.keys.integers = sorted.integers;
        s.keys.texts = sorted.texts;
        s.keys.textWidth = sorted.textWidth;
        s.keys.textOrder = sorted.textOrder;
        s.keys.value = &sorted.keys;
        SetBudgets(s);
        // Raised for the whole layout, which yields between leaves; the entry is looked up again
        // afterwards to lower it.
        if (TableSelectionEntry* e = TableEntryOf(path.Table())) e->resizing = 1;
        BuildIndexTree(s);
        if (TableSelectionEntry* after = TableEntryOf(path.Table())) after->resizing = 0;
        if (IndexEntry* done = GetIndexEntry(index); done && !IndexIOError()) done->root = s.root;
    }
    // The sort's selection of every record is not the user's.
    if (have && !subtable) ResizeSelection(path.Table(), 0);
    SetIndexBuildPosition(0, -1);
    CloseProgress();
    // The error is saved before the access is ended and reported again after it, so the caller
    // finds the build's own error whatever the release does to the flag.
    const bool failed = IndexIOError();
    const int16_t error = IndexLastError();
    EndTableIndexAccess();
    if (failed) ReportIndexError(error);
    CurrentIndexWork().kind = kBuildIdle;
}

void SetIndexStopHooks(const IndexStopHooks& hooks) { Building().stopHooks = hooks; }
const IndexStopHooks& GetIndexStopHooks() { return Building().stopHooks; }

bool IndexStopDialog() {
    const int16_t answer = Building().stopHooks.run ? Building().stopHooks.run() : 0;
    // Each answer overwrites the word: 2 raises it, while a later 0 or 1 lowers it again. Without
    // a hook the answer is 0.
    Building().stopAll = answer == 2;
    return answer != 0;
}

bool IndexStopAllRequested() { return Building().stopAll; }

void RemoveIndex(int16_t index) {
    const IndexEntry* e = GetIndexEntry(index);
    if (e == nullptr || e->keyType == kDeletedIndexType) return;
    ++Building().structureChanging;
    TakeUseMark(index);
    ClearMarksOfIndex(index);
    // DeleteIndex tests the key type itself, so an index deleted while this waited for the mark is
    // not freed twice.
    DeleteIndex(index);
    if (IndexEntry* after = GetIndexEntry(index)) after->useMark = 0;
    --Building().structureChanging;
    Building().structureModified = true;
}

void RemoveIndexesOfField(const IndexFieldPath& path) {
    // A deleted index keeps its slot, so the numbers still to be visited do not shift.
    for (int16_t i = IndexCount(); i >= 1; --i) {
        const IndexEntry* e = GetIndexEntry(i);
        if (e == nullptr || e->keyType == kDeletedIndexType || !SamePath(e->path, path)) continue;
        ++Building().structureChanging;
        TakeUseMark(i);
        DeleteIndex(i);
        ClearMarksOfIndex(i);
        if (IndexEntry* after = GetIndexEntry(i)) after->useMark = 0;
        --Building().structureChanging;
        Building().structureModified = true;
    }
}

bool IndexStructureModified() { return Building().structureModified; }

// Drops the sorter and the stop hooks as well; they must be installed again before the next build.
void ResetIndexBuilding() { Building() = BuildGlobals{}; }
