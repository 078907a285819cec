// Index tree maintenance (see IndexTrees.h). Every step tests the index
// layer's I/O error flag after a page call and stops; pages changed so far
// stay changed in the cache.
#include "engine/index/IndexTrees.h"

#include <array>
#include <set>

#include "engine/cache/CacheZone.h"
#include "engine/core/NumberText.h"
#include "engine/core/TextComparison.h"
#include "engine/index/IndexAccess.h"
#include "engine/records/TableDefinition.h"

namespace {

struct BuildPosition {
    int16_t index = 0;
    int32_t lastKeyed = -1;
};
BuildPosition& Build() {
    static BuildPosition position;
    return position;
}

struct TreeContext {
    IndexKeyRecord value;
    int32_t record = -1;
    int32_t half = 1;
    uint8_t keyType = 0;
    // A sorted removal's keys after this one (none when null): those in
    // the same leaf go with it.
    const IndexKeyRecord** following = nullptr;
    const IndexKeyRecord* end = nullptr;
};

template <typename T>
int16_t Order(T a, T b) {
    return a == b ? 0 : (a > b ? 1 : 2);
}

IndexKeyRecord Normalized(const IndexKeyRecord& v, uint8_t keyType) { return IndexKeyAsStored(v, keyType); }

bool Damaged(int32_t depth) {
    if (depth <= kMaxIndexDepth) return false;
    ReportIndexError(kIndexPageDamagedErr);
    return true;
}

bool Load(int32_t page, Handle* h, IndexPageContents* c) {
    LoadIndexPage(page, h);
    if (IndexIOError()) return false;
    if (!DecodeIndexPage(*h, c)) {
        ReleaseIndexPage(h);
        ReportIndexError(kIndexPageDamagedErr);
        return false;
    }
    return true;
}

void Store(int32_t page, Handle h, const IndexPageContents& c) {
    if (!EncodeIndexPage(h, c)) {
        ReportIndexError(mac::memFullErr);
        return;
    }
    WriteIndexPage(page, h);
}

// The page under way down a tree, read where it lies in its block.
bool LoadInPlace(int32_t page, Handle* h) {
    LoadIndexPage(page, h);
    if (IndexIOError()) return false;
    if (!IndexPageWellFormed(*h)) {
        ReleaseIndexPage(h);
        ReportIndexError(kIndexPageDamagedErr);
        return false;
    }
    return true;
}

// A page about to be searched: the search checks its layout (and reports
// -10504) itself.
bool LoadForSearch(int32_t page, Handle* h) {
    LoadIndexPage(page, h);
    return !IndexIOError();
}

// Search on the block itself; false (and -10504) on a page whose header or
// entries do not fit it.
bool SearchInPlace(Handle page, const TreeContext& t, int32_t* hi, bool* found, int32_t* child,
                   IndexPageLayout* layout = nullptr) {
    if (SearchIndexPage(page, t.value, t.record, hi, found, child, layout)) return true;
    ReportIndexError(kIndexPageDamagedErr);
    return false;
}

// Changes made on a page in place are entered like a rebuilt one's.
void Stored(int32_t page, Handle h) {
    if (!IndexIOError()) WriteIndexPage(page, h);
}

int32_t ChildAt(const IndexPageContents& c, int32_t k) {
    return k == 0 ? c.firstChild : c.entries[size_t(k - 1)].child;
}

void SplitIndexPage(int32_t pageNumber, Handle page, IndexPageContents& c, int32_t i, IndexKeyRecord key, bool* promote,
                    IndexKeyRecord* out, const TreeContext& t) {
    c.entries.insert(c.entries.begin() + i, key);
    if (int32_t(c.entries.size()) <= 2 * t.half) {
        *promote = false;
        Store(pageNumber, page, c);
        return;
    }
    int32_t newNumber = kNoIndexPage;
    Handle added = 0;
    NewIndexPage(&newNumber, &added);
    if (IndexIOError()) return;
    IndexKeyRecord up = c.entries[size_t(t.half)];
    IndexPageContents right;
    right.firstChild = up.child;
    right.entries.assign(c.entries.begin() + t.half + 1, c.entries.end());
    Store(newNumber, added, right);
    ReleaseIndexPage(&added);
    if (IndexIOError()) return;
    up.child = newNumber;
    c.entries.resize(size_t(t.half));
    *out = up;
    *promote = true;
    Store(pageNumber, page, c);
}

// The split of a full page whose entries the page layer moves where they
// lie: the steps and the blocks of SplitIndexPage, without the copy.
void SplitInPlace(int32_t pageNumber, Handle page, int32_t i, const IndexKeyRecord& key, bool* promote,
                  IndexKeyRecord* out, const TreeContext& t) {
    int32_t newNumber = kNoIndexPage;
    Handle added = 0;
    // The right half never needs more than the full page it comes from.
    NewIndexPage(&newNumber, &added, GetCacheHandleSize(page));
    if (IndexIOError()) return;
    IndexKeyRecord up;
    if (!SplitIndexPageInPlace(page, i, key, t.half, added, &up)) {
        ReportIndexError(mac::memFullErr);
        ReleaseIndexPage(&added);
        return;
    }
    WriteIndexPage(newNumber, added);
    ReleaseIndexPage(&added);
    if (IndexIOError()) return;
    up.child = newNumber;
    *out = up;
    *promote = true;
    WriteIndexPage(pageNumber, page);
}

void InsertIndexKey(int32_t pageNumber, bool* promote, IndexKeyRecord* out, const TreeContext& t, int32_t depth) {
    if (pageNumber == kNoIndexPage) {
        *promote = true;
        *out = t.value;
        out->record = t.record;
        out->child = kNoIndexPage;
        return;
    }
    if (Damaged(depth)) return;
    Handle page = 0;
    // Most pages on the way are only searched: the change under way keeps
    // one for putting back when a key comes up to it.
    bool owed = false;
    LoadIndexPageToSearch(pageNumber, &page, &owed);
    if (IndexIOError()) return;
    bool found = false;
    int32_t hi = 0;
    int32_t child = kNoIndexPage;
    IndexPageLayout layout;
    if (!SearchInPlace(page, t, &hi, &found, &child, &layout)) {
        ReleaseIndexPage(&page);
        return;
    }
    if (found) {
        hi -= 1;
        child = IndexPageChild(page, int16_t(hi));
    }
    // A leaf takes the key itself; on the way back up a page takes the
    // key a split below sent up.
    const bool leaf = child == kNoIndexPage;
    bool up = leaf;
    IndexKeyRecord key;
    if (leaf) {
        key = t.value;
        key.record = t.record;
        key.child = kNoIndexPage;
    } else {
        InsertIndexKey(child, &up, &key, t, depth + 1);
    }
    if (!IndexIOError() && up && leaf && layout.count < 2 * t.half) {
        // Nothing since the search changed the leaf: its layout holds.
        *promote = false;
        InsertIndexEntryAndWrite(pageNumber, page, int16_t(hi + 1), key, layout, owed);
    } else if (!IndexIOError() && up) {
        if (owed && !KeepIndexPageBeforeChange(page, pageNumber)) {
            ReportIndexError(mac::memFullErr);
            ReleaseIndexPage(&page);
            return;
        }
        if (IndexPageKeyCount(page) < 2 * t.half) {
            *promote = false;
            InsertIndexEntry(int16_t(hi + 1), key, page);
            Stored(pageNumber, page);
        } else if (IndexPageSplitsInPlace(page, t.half)) {
            SplitInPlace(pageNumber, page, hi, key, promote, out, t);
        } else {
            // A page of another layout copies its entries out to split.
            IndexPageContents c;
            if (DecodeIndexPage(page, &c)) {
                SplitIndexPage(pageNumber, page, c, hi, key, promote, out, t);
            } else {
                ReportIndexError(kIndexPageDamagedErr);
            }
        }
    }
    ReleaseIndexPage(&page);
}

// A short child more than one key below half, as only a sorted removal
// leaves one: the pair is merged when it fits a page, else split evenly,
// so that one step leaves both at least half full. One key short, the
// lender gives half its surplus, as every single removal has it.
bool DeepShortfall(int32_t leftCount, int32_t rightCount, bool hasRight, int32_t half) {
    return (hasRight ? leftCount : rightCount) < half - 1;
}
// Entries the left page keeps of the pair's left entries, separator and
// right entries (all of them: merged).
int32_t EvenLeftKeeps(int32_t leftCount, int32_t rightCount, int32_t half) {
    const int32_t total = leftCount + 1 + rightCount;
    return total <= 2 * half ? total : (leftCount + rightCount) / 2;
}

// The two children dealt out again by copying their entries out and
// rebuilding both pages: for pages whose entries cannot be moved as bytes.
// Answers whether the children were merged; false also on a failure
// (reported).
bool RebalanceDecoded(int32_t parentNumber, Handle parent, int32_t leftPos, bool hasRight, IndexKeyRecord separator,
                      Handle* left, Handle* right, int32_t leftNumber, int32_t rightNumber, const TreeContext& t) {
    IndexPageContents l, r;
    if (!DecodeIndexPage(*left, &l) || !DecodeIndexPage(*right, &r)) {
        ReportIndexError(kIndexPageDamagedErr);
        return false;
    }
    const int32_t h = t.half;
    if (DeepShortfall(int32_t(l.entries.size()), int32_t(r.entries.size()), hasRight, h)) {
        const int32_t keeps = EvenLeftKeeps(int32_t(l.entries.size()), int32_t(r.entries.size()), h);
        separator.child = r.firstChild;
        std::vector<IndexKeyRecord> all = std::move(l.entries);
        all.push_back(separator);
        all.insert(all.end(), r.entries.begin(), r.entries.end());
        if (keeps < int32_t(all.size())) {
            IndexKeyRecord lifted = all[size_t(keeps)];
            r.firstChild = lifted.child;
            lifted.child = rightNumber;
            r.entries.assign(all.begin() + keeps + 1, all.end());
            l.entries.assign(all.begin(), all.begin() + keeps);
            Store(leftNumber, *left, l);
            if (!IndexIOError()) Store(rightNumber, *right, r);
            if (!IndexIOError()) {
                PutIndexEntry(parent, int16_t(leftPos + 1), lifted);
                Stored(parentNumber, parent);
            }
            return false;
        }
        l.entries = std::move(all);
        Store(leftNumber, *left, l);
        if (!IndexIOError()) {
            DeleteIndexEntry(parent, int16_t(leftPos + 1));
            Stored(parentNumber, parent);
        }
        return !IndexIOError();
    }
    // The sibling that lends: the right one when the short child has one.
    const int32_t lender = hasRight ? int32_t(r.entries.size()) : int32_t(l.entries.size());
    const int32_t x = (lender - h + 1) / 2;
    if (lender - h + 1 >= 2 && x >= 1) {
        IndexKeyRecord borrowed;
        if (hasRight) {
            separator.child = r.firstChild;
            l.entries.push_back(separator);
            l.entries.insert(l.entries.end(), r.entries.begin(), r.entries.begin() + (x - 1));
            IndexKeyRecord lifted = r.entries[size_t(x - 1)];
            r.firstChild = lifted.child;
            lifted.child = rightNumber;
            r.entries.erase(r.entries.begin(), r.entries.begin() + x);
            borrowed = lifted;
        } else {
            const int32_t keep = int32_t(l.entries.size()) - x;
            IndexKeyRecord lifted = l.entries[size_t(keep)];
            separator.child = r.firstChild;
            std::vector<IndexKeyRecord> front(l.entries.begin() + keep + 1, l.entries.end());
            front.push_back(separator);
            r.entries.insert(r.entries.begin(), front.begin(), front.end());
            r.firstChild = lifted.child;
            lifted.child = rightNumber;
            l.entries.resize(size_t(keep));
            borrowed = lifted;
        }
        Store(leftNumber, *left, l);
        if (!IndexIOError()) Store(rightNumber, *right, r);
        if (!IndexIOError()) {
            PutIndexEntry(parent, int16_t(leftPos + 1), borrowed);
            Stored(parentNumber, parent);
        }
        return false;
    }
    // Merge: the separator and the right page join the left one.
    separator.child = r.firstChild;
    l.entries.push_back(separator);
    l.entries.insert(l.entries.end(), r.entries.begin(), r.entries.end());
    Store(leftNumber, *left, l);
    if (!IndexIOError()) {
        DeleteIndexEntry(parent, int16_t(leftPos + 1));
        Stored(parentNumber, parent);
    }
    return !IndexIOError();
}

// The same steps with the entries moved where they lie, as bytes, without
// copying either page out; kNotMovable, with nothing done, for pages the
// decoding way must deal out.
IndexPageMove RebalanceInPlace(int32_t parentNumber, Handle parent, int32_t leftPos, bool hasRight,
                               IndexKeyRecord separator, Handle left, Handle right, int32_t leftNumber,
                               int32_t rightNumber, const TreeContext& t, bool* merged) {
    *merged = false;
    const int32_t h = t.half;
    const int32_t leftCount = IndexPageKeyCount(left);
    const int32_t rightCount = IndexPageKeyCount(right);
    const int32_t lender = hasRight ? rightCount : leftCount;
    const int32_t x = (lender - h + 1) / 2;
    const bool borrow = lender - h + 1 >= 2 && x >= 1;
    // In the order left entries, separator, right entries: a borrow from
    // the right moves the separator and x - 1 entries into the left page
    // and lifts the x-th; one from the left lifts the entry x from its end
    // and moves those after it and the separator into the right page.
    const int32_t total = leftCount + 1 + rightCount;
    const bool deep = DeepShortfall(leftCount, rightCount, hasRight, h);
    const int32_t leftKeeps = deep      ? EvenLeftKeeps(leftCount, rightCount, h)
                              : !borrow ? total
                              : hasRight ? leftCount + x
                                         : leftCount - x;
    separator.child = IndexPageFirstChild(right);
    IndexKeyRecord lifted;
    const IndexPageMove move = RedistributeIndexPagesInPlace(left, right, separator, leftKeeps, &lifted);
    if (move == IndexPageMove::kNotMovable) return move;
    if (move == IndexPageMove::kNoMemory) {
        ReportIndexError(mac::memFullErr);
        return move;
    }
    WriteIndexPage(leftNumber, left);
    if (leftKeeps != total) {
        if (!IndexIOError()) WriteIndexPage(rightNumber, right);
        if (!IndexIOError()) {
            lifted.child = rightNumber;
            PutIndexEntry(parent, int16_t(leftPos + 1), lifted);
            Stored(parentNumber, parent);
        }
        return move;
    }
    if (!IndexIOError()) {
        DeleteIndexEntry(parent, int16_t(leftPos + 1));
        Stored(parentNumber, parent);
    }
    *merged = !IndexIOError();
    return move;
}

// The parent's entries are changed where they lie (one replaced or one
// removed); the two children are dealt out again, or merged into the left
// one and the right one retired.
void RebalanceIndexPages(int32_t parentNumber, Handle parent, int32_t k, bool* underflow, const TreeContext& t) {
    *underflow = false;
    if (!IndexPageWellFormed(parent)) {
        ReportIndexError(kIndexPageDamagedErr);
        return;
    }
    const int32_t n = IndexPageKeyCount(parent);
    const bool hasRight = k < n;
    const int32_t leftPos = hasRight ? k : k - 1;  // the pair (leftPos, leftPos + 1)
    if (leftPos < 0) return;
    IndexKeyRecord separator;
    if (!PeekIndexEntry(parent, int16_t(leftPos + 1), &separator)) {
        ReportIndexError(kIndexPageDamagedErr);
        return;
    }
    GetIndexEntry(parent, int16_t(leftPos + 1), &separator);  // the whole entry, as decoding gives it
    const int32_t leftNumber = IndexPageChild(parent, int16_t(leftPos));
    const int32_t rightNumber = separator.child;
    Handle left = 0, right = 0;
    if (!LoadInPlace(leftNumber, &left)) return;
    if (!LoadInPlace(rightNumber, &right)) {
        ReleaseIndexPage(&left);
        return;
    }
    CacheHandleData(left)[kPageFlags] |= kPageHeld;
    CacheHandleData(right)[kPageFlags] |= kPageHeld;
    bool merged = false;
    if (RebalanceInPlace(parentNumber, parent, leftPos, hasRight, separator, left, right, leftNumber, rightNumber, t,
                         &merged) == IndexPageMove::kNotMovable)
        merged = RebalanceDecoded(parentNumber, parent, leftPos, hasRight, separator, &left, &right, leftNumber,
                                  rightNumber, t);
    ReleaseIndexPage(&left);
    if (merged) {
        RetireIndexPage(rightNumber, &right);
        *underflow = IndexPageKeyCount(parent) < t.half;
    } else {
        ReleaseIndexPage(&right);
    }
}

void TakeLastIndexKey(int32_t pageNumber, IndexKeyRecord* last, bool* underflow, const TreeContext& t, int32_t depth) {
    *underflow = false;
    if (Damaged(depth)) return;
    Handle page = 0;
    if (!LoadInPlace(pageNumber, &page)) return;
    const int16_t n = IndexPageKeyCount(page);
    IndexKeyRecord back;
    if (n == 0 || !PeekIndexEntry(page, n, &back)) {
        ReleaseIndexPage(&page);
        ReportIndexError(kIndexPageDamagedErr);
        return;
    }
    if (back.child != kNoIndexPage) {
        bool shortChild = false;
        TakeLastIndexKey(back.child, last, &shortChild, t, depth + 1);
        if (!IndexIOError() && shortChild) RebalanceIndexPages(pageNumber, page, n, &shortChild, t);
        *underflow = IndexPageKeyCount(page) < t.half;
    } else {
        *last = IndexKeyRecord{};
        GetIndexEntry(page, n, last);
        DeleteIndexEntry(page, n);
        *underflow = IndexPageKeyCount(page) < t.half;
        Stored(pageNumber, page);
    }
    ReleaseIndexPage(&page);
}

// The key at position at of the leaf with the following keys of a sorted
// removal that the leaf holds, all taken from it in one pass: no other
// page is visited for them. A leaf left below half keeps its block, which
// dealing it out with a sibling then reshapes; a leaf left far below half
// is dealt out in one step (see DeepShortfall).
void RemoveFromLeaf(Handle page, int32_t at, const TreeContext& t, bool fit) {
    std::array<int16_t, kMaxPageKeys> positions;
    size_t taken = 0;
    positions[taken++] = int16_t(at);
    const int32_t count = IndexPageKeyCount(page);
    if (t.following != nullptr && count > 1) {
        const IndexKeyRecord*& next = *t.following;
        const std::span<int16_t> room(positions.data() + taken, std::min<size_t>(size_t(count), kMaxPageKeys) - taken);
        const int32_t found = FindIndexEntriesAfter(page, std::span(next, t.end), at, room);
        next += found;
        taken += size_t(found);
    }
    const bool shortAfter = count - int32_t(taken) < t.half;
    DeleteIndexEntries(page, std::span<const int16_t>(positions.data(), taken), fit || !shortAfter);
}

// Whether a sorted removal's next key is this page's too: it follows the
// key just removed and comes before the page's upper bound (the parent's
// entry after it; none for the root), and the page, at least half full
// (the root: holding a key), needs no dealing out by its parent first.
bool NextKeyHere(Handle page, const TreeContext& t, const IndexKeyRecord* upper, int32_t depth) {
    if (t.following == nullptr || *t.following == t.end) return false;
    if (IndexPageKeyCount(page) < (depth == 0 ? 1 : t.half)) return false;
    const IndexKeyRecord next = Normalized(**t.following, t.keyType);
    const int32_t record = (*t.following)->record;
    IndexKeyRecord current = t.value;
    current.record = t.record;
    if (CompareIndexKey(next, current, record, true) == 2) return false;
    return upper == nullptr || CompareIndexKey(next, *upper, record, true) == 2;
}

// The key's removal from the tree under the page; the keys of a sorted
// removal that follow it within the page's bounds go in the same visit,
// each from the page down, not from the root.
void RemoveIndexKeyFromPage(int32_t pageNumber, bool* underflow, TreeContext& t, int32_t depth,
                            const IndexKeyRecord* upper, int16_t* keysLeft = nullptr) {
    *underflow = false;
    if (pageNumber == kNoIndexPage || Damaged(depth)) return;
    Handle page = 0;
    if (!LoadForSearch(pageNumber, &page)) return;
    for (;;) {
        bool found = false;
        int32_t at = 0;
        int32_t child = kNoIndexPage;
        if (!SearchInPlace(page, t, &at, &found, &child)) break;
        bool shortChild = false;
        if (!found) {
            // The child's upper bound: the entry after it, else the page's own.
            IndexKeyRecord bound;
            const bool last = at >= IndexPageKeyCount(page);
            if (!last && !PeekIndexEntry(page, int16_t(at + 1), &bound)) {
                ReportIndexError(kIndexPageDamagedErr);
                break;
            }
            RemoveIndexKeyFromPage(child, &shortChild, t, depth + 1, last ? upper : &bound);
            if (!IndexIOError() && shortChild) RebalanceIndexPages(pageNumber, page, at, &shortChild, t);
            *underflow = shortChild;
        } else if (child == kNoIndexPage && IndexPageFirstChild(page) == kNoIndexPage) {
            // The root has no sibling to be dealt out with.
            RemoveFromLeaf(page, at, t, depth == 0);
            *underflow = IndexPageKeyCount(page) < t.half;
            Stored(pageNumber, page);
        } else {
            IndexKeyRecord before;
            TakeLastIndexKey(IndexPageChild(page, int16_t(at - 1)), &before, &shortChild, t, depth + 1);
            if (!IndexIOError()) {
                before.child = IndexPageChild(page, int16_t(at));
                PutIndexEntry(page, int16_t(at), before);
                Stored(pageNumber, page);
                if (!IndexIOError() && shortChild) RebalanceIndexPages(pageNumber, page, at - 1, &shortChild, t);
                *underflow = shortChild;
            }
        }
        if (IndexIOError() || !NextKeyHere(page, t, upper, depth)) break;
        const IndexKeyRecord*& next = *t.following;
        t.value = Normalized(*next, t.keyType);
        t.record = next->record;
        ++next;
    }
    if (keysLeft != nullptr) *keysLeft = IndexPageKeyCount(page);
    ReleaseIndexPage(&page);
}

TreeContext ContextFor(const IndexKeyRecord& value, int32_t record) {
    const IndexAccessState& a = CurrentIndexAccess();
    TreeContext t;
    t.value = Normalized(value, a.keyType);
    t.record = record;
    t.half = a.capacity / 2 > 0 ? a.capacity / 2 : 1;
    t.keyType = a.keyType;
    return t;
}

void InsertIntoTree(int32_t* root, const IndexKeyRecord& value, int32_t record) {
    const TreeContext t = ContextFor(value, record);
    bool promote = false;
    IndexKeyRecord up;
    ClearIndexIOError();
    InsertIndexKey(*root, &promote, &up, t, 0);
    if (IndexIOError() || !promote) return;
    int32_t number = kNoIndexPage;
    Handle page = 0;
    NewIndexPage(&number, &page);
    if (IndexIOError()) return;
    IndexPageContents c;
    c.firstChild = *root;
    c.entries.push_back(up);
    Store(number, page, c);
    ReleaseIndexPage(&page);
    if (!IndexIOError()) *root = number;
}

void RemoveFromTree(int32_t* root, const IndexKeyRecord& value, int32_t record,
                    const IndexKeyRecord** following = nullptr, const IndexKeyRecord* end = nullptr) {
    TreeContext t = ContextFor(value, record);
    t.following = following;
    t.end = end;
    bool underflow = false;
    ClearIndexIOError();
    // The root's count as the removal left it: a root still holding keys
    // need not be looked up again.
    int16_t keysLeft = -1;
    RemoveIndexKeyFromPage(*root, &underflow, t, 0, nullptr, &keysLeft);
    if (IndexIOError() || *root == kNoIndexPage || keysLeft > 0) return;
    Handle page = 0;
    LoadIndexPage(*root, &page);
    if (IndexIOError()) return;
    if (IndexPageKeyCount(page) != 0) {
        ReleaseIndexPage(&page);
        return;
    }
    const int32_t next = IndexPageFirstChild(page);
    RetireIndexPage(*root, &page);
    *root = next;
}

int32_t* TransactionRoot(int32_t which) {
    IndexAccessState& a = CurrentIndexAccess();
    const size_t at = size_t(a.index - 1) * 3 + size_t(which);
    if (a.index < 1 || at >= a.transactionTrees.size()) return nullptr;
    return &a.transactionTrees[at];
}

bool IndexInTransaction() { return GetIndexHooks().inTransaction(); }

// Runs body on a copy of the index's root and stores it back.
template <typename Body>
void OnIndexRoot(Body body) {
    IndexEntry* entry = GetIndexEntry(CurrentIndexAccess().index);
    if (entry == nullptr) return;
    int32_t root = entry->root;
    body(&root);
    GetIndexEntry(CurrentIndexAccess().index)->root = root;
}

bool LeftToBuild(int32_t record) {
    const BuildPosition& b = Build();
    return b.index != 0 && b.index == CurrentIndexAccess().index && record > b.lastKeyed;
}

}  // namespace

int16_t CompareIndexKey(const IndexKeyRecord& value, const IndexKeyRecord& entry, int32_t record, bool exact) {
    int16_t r;
    switch (value.type) {
        case 0: r = SameAlphaKey(value.alpha, entry.alpha) ? 0 : ComparePStringsExact(value.alpha, entry.alpha); break;
        case 1:
            if (!exact && EqualReals(&value.real, &entry.real)) {
                r = 0;
            } else {
                r = Order(value.real, entry.real);
            }
            break;
        case 4:
            r = Order(value.date[2], entry.date[2]);
            if (r == 0) r = Order(value.date[1], entry.date[1]);
            if (r == 0) r = Order(value.date[0], entry.date[0]);
            break;
        case 6:
        case 8: r = Order(int16_t(value.integer), int16_t(entry.integer)); break;
        case 9:
        case 11: r = Order(int32_t(value.integer), int32_t(entry.integer)); break;
        case 25: r = Order(value.integer, entry.integer); break;
        default: return exact ? 1 : 0;
    }
    if (r == 0 && record != -1) {
        if (entry.record < record) return 1;
        if (entry.record > record) return 2;
    }
    return r;
}

void AddIndexKey(const IndexKeyRecord& value, int32_t record) {
    IndexAccessState& a = CurrentIndexAccess();
    if (a.index < 1) return;
    if (!IndexInTransaction()) {
        if (LeftToBuild(record)) return;
        OnIndexRoot([&](int32_t* root) { InsertIntoTree(root, value, record); });
        return;
    }
    if (TransactionRoot(1) == nullptr) return;
    if (a.privateSwitch) {
        int32_t root = *TransactionRoot(2);
        InsertIntoTree(&root, value, record);
        *TransactionRoot(2) = root;
        return;
    }
    a.privateSwitch = 1;
    if (record < kTransactionRecordBase) DeleteIndexKey(value, record);
    int32_t root = *TransactionRoot(1);
    InsertIntoTree(&root, value, record);
    *TransactionRoot(1) = root;
    CurrentIndexAccess().privateSwitch = 0;
}

void DeleteIndexKey(const IndexKeyRecord& value, int32_t record) {
    IndexAccessState& a = CurrentIndexAccess();
    if (a.index < 1) return;
    if (!IndexInTransaction()) {
        if (LeftToBuild(record)) return;
        OnIndexRoot([&](int32_t* root) { RemoveFromTree(root, value, record); });
        return;
    }
    if (TransactionRoot(1) == nullptr) return;
    if (a.privateSwitch) {
        int32_t root = *TransactionRoot(2);
        RemoveFromTree(&root, value, record);
        *TransactionRoot(2) = root;
        return;
    }
    a.privateSwitch = 1;
    if (record < kTransactionRecordBase) AddIndexKey(value, record);
    int32_t root = *TransactionRoot(1);
    RemoveFromTree(&root, value, record);
    *TransactionRoot(1) = root;
    CurrentIndexAccess().privateSwitch = 0;
}

bool DeleteSortedIndexKeys(std::span<const IndexKeyRecord> keys) {
    IndexAccessState& a = CurrentIndexAccess();
    if (a.index < 1) return true;
    bool ok = true;
    // A transaction's private trees, or a build that leaves some keys to
    // itself: key by key.
    if (IndexInTransaction() || (Build().index != 0 && Build().index == a.index)) {
        for (const IndexKeyRecord& k : keys) {
            DeleteIndexKey(k, k.record);
            if (IndexIOError()) ok = false;
        }
        return ok;
    }
    const IndexKeyRecord* next = keys.data();
    const IndexKeyRecord* const end = keys.data() + keys.size();
    while (next != end) {
        const IndexKeyRecord& key = *next++;
        OnIndexRoot([&](int32_t* root) { RemoveFromTree(root, key, key.record, &next, end); });
        if (IndexIOError()) ok = false;
    }
    return ok;
}

void SetIndexBuildPosition(int16_t index, int32_t lastKeyed) { Build() = BuildPosition{index, lastKeyed}; }

int16_t IndexUnderBuild() { return Build().index; }

int32_t TransactionAddedRoot() {
    const int32_t* r = TransactionRoot(1);
    return r ? *r : kNoIndexPage;
}

int32_t TransactionRemovedRoot() {
    const int32_t* r = TransactionRoot(2);
    return r ? *r : kNoIndexPage;
}

namespace {

bool WalkTree(int32_t pageNumber, int32_t depth, std::set<int32_t>& seen, IndexKeyRecord* previous, int32_t* count,
              bool repeats) {
    if (pageNumber == kNoIndexPage) return true;
    if (depth > kMaxIndexDepth || !seen.insert(pageNumber).second) {
        ReportIndexError(kIndexPageDamagedErr);
        return false;
    }
    Handle page = 0;
    IndexPageContents c;
    if (!Load(pageNumber, &page, &c)) return false;
    bool ok = VerifyIndexPage(page, CurrentIndexAccess().index, nullptr);
    for (int32_t k = 0; ok && k <= int32_t(c.entries.size()); ++k) {
        ok = WalkTree(ChildAt(c, k), depth + 1, seen, previous, count, repeats);
        if (!ok || k == int32_t(c.entries.size())) break;
        const IndexKeyRecord& e = c.entries[size_t(k)];
        if (previous->record >= 0) {
            const int16_t order = CompareIndexKey(e, *previous, e.record, true);
            ok = order == 1 || (order == 0 && repeats);
        }
        *previous = e;
        ++*count;
    }
    ReleaseIndexPage(&page);
    if (!ok && !IndexIOError()) ReportIndexError(kIndexPageDamagedErr);
    return ok;
}

}  // namespace

bool VerifyIndexTree(int32_t root, int32_t* keyCount) {
    ClearIndexIOError();
    std::set<int32_t> seen;
    IndexKeyRecord previous;
    previous.record = -1;
    *keyCount = 0;
    const IndexEntry* entry = GetIndexEntry(CurrentIndexAccess().index);
    const bool repeats = entry != nullptr && entry->path.Depth() != 0;
    return WalkTree(root, 0, seen, &previous, keyCount, repeats);
}

namespace {

// Child k of a page lies between entries k - 1 and k: equal keys can only
// be in the children whose bounds admit the value.
int32_t FindHolder(int32_t page, const IndexKeyRecord& value, int32_t except, int32_t depth) {
    if (page == kNoIndexPage || Damaged(depth)) return -1;
    Handle h = 0;
    if (!LoadInPlace(page, &h)) return -1;
    // Read on the block: pinned while the children below are searched.
    const int32_t n = IndexPageKeyCount(h);
    IndexKeyRecord left, right;
    int32_t result = -1;
    for (int32_t k = 0; k <= n && result < 0 && !IndexIOError(); ++k) {
        if (k < n && !PeekIndexEntry(h, int16_t(k + 1), &right)) {
            ReportIndexError(kIndexPageDamagedErr);
            break;
        }
        const bool afterLeft = k == 0 || CompareIndexKey(value, left, -1, true) != 2;
        const int16_t order = k == n ? 2 : CompareIndexKey(value, right, -1, true);
        if (afterLeft && order != 1) result = FindHolder(IndexPageChild(h, int16_t(k)), value, except, depth + 1);
        if (result < 0 && !IndexIOError() && k < n && order == 0 && right.record != except) result = right.record;
        left = right;
    }
    ReleaseIndexPage(&h);
    return IndexIOError() ? -1 : result;
}

}  // namespace

int32_t FindOtherKeyHolder(const IndexKeyRecord& value, int32_t except) {
    const IndexAccessState& a = CurrentIndexAccess();
    const IndexEntry* entry = GetIndexEntry(a.index);
    if (entry == nullptr) return -1;
    return FindHolder(entry->root, Normalized(value, a.keyType), except, 0);
}
