// Selections in index order (see IndexOrder.h). Walks are bounded in depth
// like every walk of the index layer.
#include "engine/index/IndexOrder.h"

#include <vector>

#include "engine/cache/CacheZone.h"
#include "engine/index/IndexAccess.h"
#include "engine/index/IndexKeys.h"
#include "engine/index/IndexTrees.h"
#include "engine/records/RecordAddressTables.h"
#include "engine/records/RecordBuffers.h"
#include "engine/records/TableEntries.h"
#include "engine/selection/BitTables.h"
#include "engine/selection/EngineStop.h"
#include "engine/selection/Selections.h"

namespace {

// Sorting and picking records by key share one walk over the index's tree. The callers first set a
// bit for each record that counts; the walk appends a record at its first key met and clears its
// bit, so a record with several keys is taken once. The walk ends when enough records are placed,
// on an index error or on an engine stop. It needs the index access begun before it, which gives
// the tree's root.
constexpr int16_t kOrderSetBlockKind = 3;

struct OrderWalk {
    Handle bits = 0;
    int32_t bitCount = 0;
    bool reverse = false;
    int32_t wanted = 0;  // positions to fill
    int32_t placed = 0;
    int32_t visited = 0;
    int32_t total = 0;
    std::vector<int32_t>* out = nullptr;
};

bool OrderWalkEnded(const OrderWalk& w) { return w.placed >= w.wanted || IndexIOError() || EngineStopRaised(); }

void PlaceEntry(OrderWalk& w, int32_t record) {
    // Keys passed over count too, as this number feeds the progress.
    ++w.visited;
    if (record < 0 || record >= w.bitCount) return;
    uint8_t* bytes = CacheHandleData(w.bits);
    if (!TestBit(bytes, record)) return;
    ClearBit(bytes, record);
    w.out->push_back(record);
    ++w.placed;
}

// In-order walk: the first child holds the keys below entry 0, an entry's child those after it.
// With entries A and B, ascending visits first child, A, A's child, B, B's child; descending is
// the mirror of it. Damaged links that form a loop run into the depth bound.
void WalkIndexForOrder(int32_t page, OrderWalk& w, int32_t depth) {
    if (page == kNoIndexPage || OrderWalkEnded(w)) return;
    if (depth > kMaxIndexDepth) {
        ReportIndexError(kIndexPageDamagedErr);
        return;
    }
    Handle h = 0;
    LoadIndexPage(page, &h);
    if (IndexIOError()) return;
    IndexPageContents c;
    const bool decoded = DecodeIndexPage(h, &c);
    // The entries are copied out by now, so the page is let go before the recursion and no level
    // holds one while deeper pages are read.
    ReleaseIndexPage(&h);
    if (!decoded) {
        ReportIndexError(kIndexPageDamagedErr);
        return;
    }
    if (UpdateProgress(w.visited, w.total)) return;
    const int32_t n = int32_t(c.entries.size());
    if (!w.reverse) {
        WalkIndexForOrder(c.firstChild, w, depth + 1);
        for (int32_t k = 0; k < n && !OrderWalkEnded(w); ++k) {
            PlaceEntry(w, c.entries[size_t(k)].record);
            WalkIndexForOrder(c.entries[size_t(k)].child, w, depth + 1);
        }
        return;
    }
    for (int32_t k = n - 1; k >= 0 && !OrderWalkEnded(w); --k) {
        WalkIndexForOrder(c.entries[size_t(k)].child, w, depth + 1);
        // The child's walk may have placed the last record wanted, so the end is tested again;
        // without it one record too many could be placed.
        if (!OrderWalkEnded(w)) PlaceEntry(w, c.entries[size_t(k)].record);
    }
    WalkIndexForOrder(c.firstChild, w, depth + 1);
}

int32_t RootOfAccess() {
    const IndexEntry* e = GetIndexEntry(CurrentIndexAccess().index);
    return e ? e->root : kNoIndexPage;
}

}  // namespace

void SortSelectionByIndex(Handle definitions, int16_t field, int16_t table, bool ascending) {
    const int32_t index = FieldIndexNumber(definitions, field);
    if (index < 1 || !BeginTableIndexAccess(int16_t(index))) return;
    TableSelectionEntry* e = TableEntryOf(table);
    if (!e) {
        EndTableIndexAccess();
        return;
    }
    const int32_t s = e->recordCount;
    OpenProgress(6, 64);
    const Handle bits = NewRecordBlock(0, kOrderSetBlockKind);
    if (bits == 0 || !ResizeSetForTable(bits, table)) {
        if (bits) DisposeRecordBlock(bits);
        CloseProgress();
        EndTableIndexAccess();
        return;
    }
    for (int32_t p = 0; p < s; ++p) {
        const int32_t r = GetSelectedRecordNumber(p, table);
        if (r >= 0 && r / 8 < RecordBlockSize(bits)) SetBit(CacheHandleData(bits), r);
    }
    std::vector<int32_t> order;
    OrderWalk w;
    w.bits = bits;
    w.bitCount = TableBitCount(table);
    w.reverse = !ascending;
    w.wanted = s;
    w.total = CountTableRecords(table);
    w.out = &order;
    order.reserve(size_t(s));
    // An error left from earlier would end the walk before its first page.
    ClearIndexIOError();
    WalkIndexForOrder(RootOfAccess(), w, 0);
    if (EngineStopRaised()) {
        ResizeSelection(table, 0);
    } else {
        // What the index did not hold keeps its place after the rest.
        const int32_t bitCount = TableBitCount(table);
        // Bits still set are records whose key was not met, taken in record-number order; after an
        // index error this keeps the unvisited ones selected. A selection of 2, 5, 9 with keys met
        // for 9, then 2, becomes 9, 2, 5.
        for (int32_t r = NextSetBit(bits, 0, table); r >= 0 && r < bitCount; r = NextSetBit(bits, r + 1, table))
            order.push_back(r);
        if (e->bitTable) ResizeSelection(table, 0);
        ResizeSelection(table, int32_t(order.size()));
        for (size_t p = 0; p < order.size(); ++p) SetSelectedRecordNumber(int32_t(p), table, order[p]);
    }
    DisposeRecordBlock(bits);
    EndTableIndexAccess();
    CloseProgress();
    if (TableSelectionEntry* after = TableEntryOf(table)) ++after->selectionChanges;
}

bool ScanIndex(int16_t table, int16_t field, int32_t n) {
    const bool largest = table < 0;
    const int16_t t = int16_t(largest ? -table : table);
    const int32_t index = FieldIndexNumber(StateTableDefinitions(t), field);
    const Handle bits = NewRecordBlock(0, kOrderSetBlockKind);
    if (bits == 0 || !ResizeSetForTable(bits, t)) {
        if (bits) DisposeRecordBlock(bits);
        return false;
    }
    if (index < 1 || !BeginTableIndexAccess(int16_t(index))) {
        DisposeRecordBlock(bits);
        return false;
    }
    // Every record counts; the walk's placing clears the bits it takes.
    FillBitTable(bits, t);
    std::vector<int32_t> marked;
    OrderWalk w;
    w.bits = bits;
    w.bitCount = TableBitCount(t);
    w.reverse = largest;
    // With n of 0 or less the walk ends at once and the selection comes out empty.
    w.wanted = n;
    w.total = CountTableRecords(t);
    w.out = &marked;
    ClearIndexIOError();
    WalkIndexForOrder(RootOfAccess(), w, 0);
    EndTableIndexAccess();
    // The bits left are the records not taken, so the set is emptied and rebuilt from the marked
    // ones. Being a set, it does not carry their key order.
    ClearBitTable(bits, t);
    for (int32_t r : marked) SetBit(CacheHandleData(bits), r);
    SelectionFromSet(bits, t);
    DisposeRecordBlock(bits);
    return true;
}

bool VerifyIndex(int16_t index) {
    if (!BeginTableIndexAccess(index)) return false;
    OpenProgress(6, 64);
    int32_t keys = 0;
    // A stop can leave pages unchecked, so it answers false like a bad page.
    const bool ok = VerifyIndexTree(RootOfAccess(), &keys) && !EngineStopRaised();
    CloseProgress();
    EndTableIndexAccess();
    return ok;
}
