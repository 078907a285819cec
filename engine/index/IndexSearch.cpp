// Index searches (see IndexSearch.h). The scans walk the pages recursively
// in key order with their depth bounded: a damaged index whose pages loop
// ends with -10504 instead of recursing without end.
#include "engine/index/IndexSearch.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <iterator>
#include <limits>
#include <map>
#include <optional>
#include <utility>

#include "engine/cache/CacheZone.h"
#include "engine/core/NumberText.h"
#include "engine/core/TextComparison.h"
#include "engine/index/IndexAccess.h"
#include "engine/index/IndexPagePeek.h"
#include "engine/index/IndexTrees.h"
#include "engine/process/Scheduler.h"
#include "engine/records/RecordAddressTables.h"
#include "engine/records/RecordBuffers.h"
#include "engine/records/RecordCaches.h"
#include "engine/selection/BitTables.h"
#include "engine/selection/EngineStop.h"
#include "platform/toolbox/ByteOrder.h"

// Constant-initialized: read in place by CurrentSearchResults. Apart from the search state,
// so that the answer needs no guard of its making.
constinit SearchResults* index_search::gLastResults = nullptr;
constinit uint16_t index_search::gLastResultsProcess = 0;

namespace {

enum class SearchBitOperation { Set, Clear, Test };

// Result sets are selection blocks.
constexpr int16_t kSearchSetBlockKind = 3;

int16_t DefaultSearchNames(const uint8_t* key, const uint8_t* pattern) {
    return ComparePStringsIntl(key, pattern, true);
}

struct SearchState {
    std::map<uint16_t, SearchResults> results;  // by process number
    std::map<uint16_t, QueryBounds> bounds;
    NameComparison names = DefaultSearchNames;
    // A zone block with no bit set, for the next search, and the zone's
    // layout it was kept in.
    Handle clearedSet = 0;
    uint32_t clearedLayout = 0;
    int32_t clearedBytes = 0;  // the kept block's size, asked once at keeping
};

SearchState& SearchGlobals() {
    static SearchState state;
    return state;
}

// The kept block and its size, while the zone it lies in is still the one it was kept in.
Handle TakeClearedSet(int32_t* bytes) {
    SearchState& s = SearchGlobals();
    const Handle set = std::exchange(s.clearedSet, Handle(0));
    *bytes = s.clearedBytes;
    return set != 0 && s.clearedLayout == CacheZoneLayout() ? set : Handle(0);
}

// Normalised to the key type under access.
IndexKeyRecord SearchKeyOf(const IndexKeyRecord& v) {
    IndexKeyRecord k = v;
    k.type = CurrentIndexAccess().keyType;
    if (k.type == 0 && k.alpha[0] > kMaxAlphaKey) k.alpha[0] = kMaxAlphaKey;
    return k;
}

// The bounds themselves of a scan whose bounds stand as their heads.
struct SiftBounds {
    IndexKeyRecord low;
    IndexKeyRecord high;
    bool excludeLow = false;
    bool excludeHigh = false;
};

// The search descriptor of one scan. The keys a scan may never need are
// made only when it does: every find makes a descriptor.
struct SearchDescriptor {
    SearchDescriptor(const IndexKeyRecord& lowKey, const IndexKeyRecord* highKey)
        : low(SearchKeyOf(lowKey)), high(highKey ? SearchKeyOf(*highKey) : IndexKeyRecord{}) {}
    IndexKeyRecord low;
    IndexKeyRecord high;
    bool hasHigh = false;
    bool openLow = false;
    bool openHigh = false;
    bool excludeLow = false;
    bool excludeHigh = false;
    // Bounds whose wildcard stands short of their end: low and high are
    // then their heads, which find the keys' span in the tree's order, and
    // each key of the span is tested against the bounds themselves.
    std::optional<SiftBounds> sift;
    bool findOne = false;
    const SearchValue* array = nullptr;
    int32_t element = 1;
    SearchBitOperation operation = SearchBitOperation::Set;
    int32_t limit = 0;
    int32_t visited = 0;
    int32_t matches = 0;
    int32_t remembered = -1;
    std::optional<IndexKeyRecord> rememberedKey;  // with remembered
    int32_t tableRecords = 0;                     // counted only for a dial shown
    bool done = false;
    // The span of the bits the scan set in the records' set.
    int32_t firstSet = INT32_MAX;
    int32_t endSet = 0;
    // The searching process's sets and their sizes, found once a search
    // rather than at every entry taken (nothing resizes them meanwhile).
    Handle records = 0, transaction = 0;
    int32_t recordsBytes = 0, transactionBytes = 0;
    bool showProgress = false;  // the process's, found once a search
};

int16_t SwappedOrder(int16_t r) { return r == kTextAfter ? kTextBefore : (r == kTextBefore ? kTextAfter : r); }

// value against an entry's key, not exact: alpha through the wildcard
// comparison, reals within the tolerance that equality uses.
int16_t CompareSearchBound(const IndexKeyRecord& value, const IndexKeyRecord& entry) {
    if (value.type == 0) return SwappedOrder(ComparePStringsIntl(entry.alpha, value.alpha, true));
    return CompareIndexKey(value, entry, -1, false);
}

bool SearchStopped(const SearchDescriptor& d) { return d.done || IndexIOError() || EngineStopRaised(); }

bool SearchDepthExceeded(int32_t depth) {
    if (depth <= kMaxIndexDepth) return false;
    ReportIndexError(kIndexPageDamagedErr);
    return true;
}

// The page's entries; the block stays pinned until Release.
struct SearchPage {
    Handle handle = 0;
    IndexPageContents contents;
    bool Load(int32_t page) {
        LoadIndexPage(page, &handle);
        if (IndexIOError()) return false;
        if (!DecodeIndexPage(handle, &contents)) {
            ReleaseIndexPage(&handle);
            ReportIndexError(kIndexPageDamagedErr);
            return false;
        }
        return true;
    }
    ~SearchPage() {
        if (handle) ReleaseIndexPage(&handle);
    }
    int32_t ChildBefore(size_t k) const { return k == 0 ? contents.firstChild : contents.entries[k - 1].child; }
    // Popular ranges stay longer in the cache.
    void RaisePriority(int32_t taken) {
        if (taken <= 0 || handle == 0 || CurrentIndexAccess().noPriority) return;
        uint8_t* p = CacheHandleData(handle);
        const uint16_t priority = mac::LoadLE16(p);
        if (priority >= 1 && priority <= 99) mac::StoreLE16(p, uint16_t(std::min(priority + taken / 16 + 1, 99)));
    }
};

// Inlined: every page of a search steps here, most only counting a yield.
[[gnu::always_inline]] inline void SearchPageStep(SearchDescriptor& d, int32_t entries) {
    d.visited += entries;
    if (d.showProgress) {
        UpdateProgress(d.visited, d.tableRecords);
    } else {
        YieldInWalk();
    }
}

Handle ResultSetFor(int32_t record, int32_t* bit) {
    SearchResults& r = CurrentSearchResults();
    if (record >= kTransactionRecordBase) {
        *bit = record - kTransactionRecordBase;
        return r.transaction;
    }
    *bit = record;
    return r.records;
}

bool BitInResultSet(Handle set, int32_t bit) { return set != 0 && bit >= 0 && bit / 8 < RecordBlockSize(set); }

// Applies the operation to a taken entry; true when the scan must end.
bool TakeSearchEntry(SearchDescriptor& d, const IndexKeyRecord& e) {
    const bool ofTransaction = e.record >= kTransactionRecordBase;
    const int32_t bit = ofTransaction ? e.record - kTransactionRecordBase : e.record;
    const Handle set = ofTransaction ? d.transaction : d.records;
    const bool inSet = set != 0 && bit >= 0 && bit / 8 < (ofTransaction ? d.transactionBytes : d.recordsBytes);
    switch (d.operation) {
        case SearchBitOperation::Set:
            if (inSet) {
                SetBit(CacheHandleData(set), bit);
                if (!ofTransaction) {
                    d.firstSet = std::min(d.firstSet, bit);
                    d.endSet = std::max(d.endSet, bit + 1);
                }
            }
            break;
        case SearchBitOperation::Clear:
            if (inSet) ClearBit(CacheHandleData(set), bit);
            return false;  // removed keys count as absent, without limit
        case SearchBitOperation::Test:
            if (!inSet || !TestBit(CacheHandleData(set), bit)) return false;
            break;
    }
    ++d.matches;
    if (d.findOne) {
        if (d.remembered < 0) {
            d.remembered = e.record;
            d.rememberedKey.emplace(e);
        }
        d.done = true;
        return true;
    }
    if (d.limit > 0 && d.matches >= d.limit) {
        d.done = true;
        return true;
    }
    return false;
}

// Whether a taken record's bit is set in place: the search sets bits and keeps no entry, and the
// record is the data file's, within the set.
[[gnu::always_inline]] inline bool RecordBitInPlace(const SearchDescriptor& d, int32_t bit) {
    return d.operation == SearchBitOperation::Set && !d.findOne && bit >= 0 && bit < kTransactionRecordBase &&
           bit / 8 < d.recordsBytes;
}

// TakeSearchEntry for a RecordBitInPlace.
[[gnu::always_inline]] inline bool SetSearchRecordBit(SearchDescriptor& d, int32_t bit) {
    uint8_t* bits = CacheHandleData(d.records);
    bits[bit / 8] = uint8_t(bits[bit / 8] | (1u << (bit % 8)));
    d.firstSet = std::min(d.firstSet, bit);
    d.endSet = std::max(d.endSet, bit + 1);
    ++d.matches;
    if (d.limit > 0 && d.matches >= d.limit) {
        d.done = true;
        return true;
    }
    return false;
}

// TakeSearchEntry, a record of the data file set in place when the search
// sets bits and keeps no entry: a range's every entry comes here.
[[gnu::always_inline]] inline bool TakeSearchRecord(SearchDescriptor& d, const IndexKeyRecord& e) {
    return RecordBitInPlace(d, e.record) ? SetSearchRecordBit(d, e.record) : TakeSearchEntry(d, e);
}

// TakeSearchRecord of an integer entry where its page holds it: the entry's record is made only
// for TakeSearchEntry, which a find's equal bounds never need.
// Out of line, apart from the bit set in place that a find takes.
[[gnu::noinline]] bool TakeSearchRecordEntryAt(SearchDescriptor& d, const uint8_t* entry) {
    IndexKeyRecord e;
    e.record = int32_t(mac::LoadLE32(entry));
    e.child = int32_t(mac::LoadLE32(entry + 4));
    return TakeSearchEntry(d, e);
}

[[gnu::always_inline]] inline bool TakeSearchRecordAt(SearchDescriptor& d, const uint8_t* entry) {
    const int32_t bit = int32_t(mac::LoadLE32(entry));
    if (RecordBitInPlace(d, bit)) return SetSearchRecordBit(d, bit);
    return TakeSearchRecordEntryAt(d, entry);
}

// The bound tests below, on an entry given by how a bound orders against
// it (CompareSearchBound's answer).
template <typename Order>
bool WithinHighBoundBy(const SearchDescriptor& d, Order order) {
    if (!d.hasHigh || d.openHigh) return true;
    const int16_t r = order(d.high);
    return r == kTextAfter || (r == kTextsEqual && !d.excludeHigh);
}

template <typename Order>
bool PassesLowBoundBy(const SearchDescriptor& d, Order order) {
    if (d.openLow) return true;
    const int16_t r = order(d.low);
    return r == kTextBefore || (r == kTextsEqual && !d.excludeLow);
}

// Whether a key of the heads' span meets the bounds themselves.
template <typename Order>
bool PassesSieveBy(const SearchDescriptor& d, Order order) {
    if (!d.sift) return true;
    if (!d.openLow) {
        const int16_t r = order(d.sift->low);
        if (r == kTextAfter || (r == kTextsEqual && d.sift->excludeLow)) return false;
    }
    if (d.hasHigh && !d.openHigh) {
        const int16_t r = order(d.sift->high);
        if (r == kTextBefore || (r == kTextsEqual && d.sift->excludeHigh)) return false;
    }
    return true;
}

auto OrderAgainst(const IndexKeyRecord& e) {
    return [&e](const IndexKeyRecord& bound) { return CompareSearchBound(bound, e); };
}

// A text key where its page holds it (length byte and characters), as
// CompareSearchBound orders a text bound against an entry of that key.
auto OrderAgainstText(const uint8_t* key) {
    return [key](const IndexKeyRecord& bound) { return SwappedOrder(ComparePStringsIntl(key, bound.alpha, true)); };
}

bool WithinHighBound(const SearchDescriptor& d, const IndexKeyRecord& e) {
    return WithinHighBoundBy(d, OrderAgainst(e));
}
bool PassesLowBound(const SearchDescriptor& d, const IndexKeyRecord& e) { return PassesLowBoundBy(d, OrderAgainst(e)); }
bool PassesSieve(const SearchDescriptor& d, const IndexKeyRecord& e) { return PassesSieveBy(d, OrderAgainst(e)); }

// The length byte of the bound's head up to its inner wildcard, with that
// wildcard; -1 when the bound has none.
int32_t WildcardHeadLengthByte(const IndexKeyRecord& bound) {
    if (bound.type != 0) return -1;
    const int16_t n = WildcardHeadLength(bound.alpha + 1, bound.alpha[0]);
    return n >= bound.alpha[0] ? -1 : n + 1;
}

// Bounds with an inner wildcard replaced by their heads, taken in. A bound
// stands as its head by its length byte alone.
void SiftByHeads(SearchDescriptor& d) {
    if (d.sift) return;
    const int32_t lowHead = d.openLow ? -1 : WildcardHeadLengthByte(d.low);
    const int32_t highHead = d.hasHigh && !d.openHigh ? WildcardHeadLengthByte(d.high) : -1;
    if (lowHead < 0 && highHead < 0) return;
    d.sift.emplace(SiftBounds{d.low, d.high, d.excludeLow, d.excludeHigh});
    if (lowHead >= 0) {
        d.low.alpha[0] = uint8_t(lowHead);
        d.excludeLow = false;
    }
    if (highHead >= 0) {
        d.high.alpha[0] = uint8_t(highHead);
        d.excludeHigh = false;
    }
}

// A page of the comparison scan, its entries read where the page lies: the scan reads
// only the keys from the low bound on. The block stays pinned until the page goes.
struct ComparedPage {
    Handle handle = 0;
    IndexPageView view;
    bool Load(int32_t page) { return LoadIndexPageToRead(page, &handle, &view); }
    ~ComparedPage() {
        if (handle) ReleaseIndexPage(&handle);
    }
    int32_t ChildBefore(int32_t k) const { return k == 0 ? view.FirstChild() : view.ChildAfter(k - 1); }
    void RaisePriority(int32_t taken) {
        if (taken <= 0 || handle == 0 || CurrentIndexAccess().noPriority) return;
        uint8_t* p = CacheHandleData(handle);
        const uint16_t priority = mac::LoadLE16(p);
        if (priority >= 1 && priority <= 99) mac::StoreLE16(p, uint16_t(std::min(priority + taken / 16 + 1, 99)));
    }
};

// An integer as CompareIndexKey compares it, as a bound of type, with an entry of that type.
int64_t IntegerBoundAs(int64_t integer, uint8_t type) {
    switch (type) {
        case 6:
        case 8: return int16_t(integer);
        case 9:
        case 11: return int32_t(integer);
        default: return integer;
    }
}

int64_t IntegerBoundOf(const IndexKeyRecord& bound) { return IntegerBoundAs(bound.integer, bound.type); }

bool IntegerKeysOf(const IndexKeyRecord& bound, const IndexPageView& view) {
    return view.KeyType() == bound.type && IsIntegerIndexKey(bound.type);
}

// Whether the page's keys are texts that the bounds, texts too, are compared
// with where they lie.
bool TextKeysOf(const SearchDescriptor& d, const IndexPageView& view) {
    return view.KeyType() == 0 && d.low.type == 0 && d.high.type == 0;
}

// WithinHighBound of a key of the bound's integer type.
bool IntegerWithinHighBound(const SearchDescriptor& d, int64_t key) {
    if (!d.hasHigh || d.openHigh) return true;
    const int64_t bound = IntegerBoundOf(d.high);
    return bound > key || (bound == key && !d.excludeHigh);
}

// WithinHighBound of the page's last entry (count > 0), an integer read alone.
bool LastWithinHighBound(const SearchDescriptor& d, const IndexPageView& view, IndexKeyRecord& e) {
    const int32_t last = view.Count() - 1;
    if (!d.hasHigh || d.openHigh) return true;
    if (TextKeysOf(d, view)) return WithinHighBoundBy(d, OrderAgainstText(view.EntryIn(view.Block(), last) + 8));
    if (!IntegerKeysOf(d.high, view)) {
        view.Entry(last, &e);
        return WithinHighBound(d, e);
    }
    return IntegerWithinHighBound(d, view.IntegerKey(last));
}

// FirstPassingLowBound for integer keys, which are halved on their bytes
// without the entries decoded.
int32_t FirstPassingIntegerBound(const SearchDescriptor& d, const IndexPageView& view) {
    if (d.openLow) return 0;
    const int64_t bound = IntegerBoundOf(d.low);
    const uint8_t* entries = view.FixedEntries();
    const int32_t size = view.FixedSize();
    const uint8_t type = view.KeyType();
    int32_t low = 0, high = view.Count();
    while (low < high) {
        const int32_t middle = low + (high - low) / 2;
        const int64_t key = IntegerKeyOf(entries + size_t(middle) * size_t(size), type);
        if (bound < key || (bound == key && !d.excludeLow))
            high = middle;
        else
            low = middle + 1;
    }
    return low;
}

// The first entry of the page past the low bound. Number keys are in their order, so that
// it is found by halving; texts (whose comparison may take a wildcard) are read in turn.
int32_t FirstPassingLowBound(const SearchDescriptor& d, const IndexPageView& view, IndexKeyRecord& e) {
    const int32_t count = view.Count();
    if (IntegerKeysOf(d.low, view)) return FirstPassingIntegerBound(d, view);
    if (TextKeysOf(d, view)) {
        // The comparison moves no block.
        const uint8_t* block = view.Block();
        for (int32_t k = 0; k < count; ++k)
            if (PassesLowBoundBy(d, OrderAgainstText(view.EntryIn(block, k) + 8))) return k;
        return count;
    }
    if (view.KeyType() == 0) {
        for (int32_t k = 0; k < count; ++k) {
            view.Entry(k, &e);
            if (PassesLowBound(d, e)) return k;
        }
        return count;
    }
    int32_t low = 0, high = count;
    while (low < high) {
        const int32_t middle = low + (high - low) / 2;
        view.Entry(middle, &e);
        if (PassesLowBound(d, e))
            high = middle;
        else
            low = middle + 1;
    }
    return low;
}

// The entries of a leaf from first on, all within the bounds, taken in one pass when the
// search only sets bits, without a limit or a sieve: false, nothing done, otherwise.
bool TakeLeafRun(SearchDescriptor& d, const IndexPageView& view, int32_t first) {
    if (d.operation != SearchBitOperation::Set || d.findOne || d.sift.has_value() || d.limit > 0 || d.records == 0 ||
        view.FirstChild() != kNoIndexPage)
        return false;
    const int32_t count = view.Count();
    const uint8_t* block = view.Block();
    // No page before, between or after the entries taken.
    for (int32_t k = std::max(first - 1, 0); k < count; ++k)
        if (int32_t(mac::LoadLE32(view.EntryIn(block, k) + 4)) != kNoIndexPage) return false;
    uint8_t* const bits = CacheHandleData(d.records);
    const int32_t bytes = d.recordsBytes;
    int32_t low = d.firstSet, high = d.endSet, taken = 0;
    for (int32_t k = first; k < count; ++k) {
        const int32_t bit = int32_t(mac::LoadLE32(view.EntryIn(block, k)));
        if (bit >= 0 && bit < kTransactionRecordBase && bit / 8 < bytes) {
            bits[bit / 8] = uint8_t(bits[bit / 8] | (1u << (bit % 8)));
            low = std::min(low, bit);
            high = std::max(high, bit + 1);
            ++taken;
            continue;
        }
        // A record of the transaction's, or outside the set: taken as any entry is (which
        // moves no block and, without a limit, never ends the scan).
        d.firstSet = low;
        d.endSet = high;
        d.matches += taken;
        taken = 0;
        IndexKeyRecord e;
        e.record = bit;
        TakeSearchEntry(d, e);
        low = d.firstSet;
        high = d.endSet;
    }
    d.firstSet = low;
    d.endSet = high;
    d.matches += taken;
    return true;
}

void ScanIndexCompare(int32_t page, SearchDescriptor& d, bool lowNeeded, bool highKnown, int32_t depth) {
    if (page == kNoIndexPage || SearchStopped(d) || SearchDepthExceeded(depth)) return;
    ComparedPage p;
    if (!p.Load(page)) return;
    const int32_t count = p.view.Count();
    IndexKeyRecord e;
    bool pageHighKnown = highKnown;
    if (!pageHighKnown && count > 0) pageHighKnown = LastWithinHighBound(d, p.view, e);
    SearchPageStep(d, count);
    if (SearchStopped(d)) return;
    // The entries below the low bound are passed over, and the pages between them.
    bool passed = !lowNeeded;
    const int32_t first = passed ? 0 : FirstPassingLowBound(d, p.view, e);
    if (pageHighKnown && TakeLeafRun(d, p.view, first)) return;
    int32_t takenWithChildren = 0;
    // Integer and text keys are compared, and their entries taken, on their bytes: only the
    // record and the child of an entry are read (a find that keeps its entry decodes it whole).
    const bool integers = !d.findOne && !d.sift.has_value() && IntegerKeysOf(d.high, p.view);
    const bool texts = !d.findOne && !integers && TextKeysOf(d, p.view);
    const bool highOpen = !d.hasHigh || d.openHigh;
    const int64_t bound = integers && !highOpen ? IntegerBoundOf(d.high) : 0;
    int32_t before = p.ChildBefore(first);
    // The page's block, found again after each child's pages.
    const uint8_t* block = texts ? p.view.Block() : nullptr;
    for (int32_t k = first; k < count; ++k) {
        bool eWithin = pageHighKnown;
        bool sieved = true;
        if (integers) {
            const uint8_t* entry = p.view.FixedEntries() + size_t(k) * size_t(p.view.FixedSize());
            e.record = int32_t(mac::LoadLE32(entry));
            e.child = int32_t(mac::LoadLE32(entry + 4));
            if (!eWithin) {
                // As IntegerWithinHighBound, the bound read once a page.
                const int64_t key = IntegerKeyOf(entry, p.view.KeyType());
                eWithin = highOpen || bound > key || (bound == key && !d.excludeHigh);
            }
        } else if (texts) {
            const uint8_t* entry = p.view.EntryIn(block, k);
            e.record = int32_t(mac::LoadLE32(entry));
            e.child = int32_t(mac::LoadLE32(entry + 4));
            if (!eWithin) eWithin = WithinHighBoundBy(d, OrderAgainstText(entry + 8));
            if (eWithin) sieved = PassesSieveBy(d, OrderAgainstText(entry + 8));
        } else {
            p.view.Entry(k, &e);
            if (!eWithin) eWithin = WithinHighBound(d, e);
            if (eWithin) sieved = PassesSieve(d, e);
        }
        bool childNeedsLow = false;
        if (!passed) {
            passed = true;
            childNeedsLow = true;
        }
        // A leaf's entries have no pages between them: nothing stops the scan there but a take.
        if (before != kNoIndexPage) {
            ScanIndexCompare(before, d, childNeedsLow, eWithin, depth + 1);
            if (SearchStopped(d)) {
                if (!eWithin) d.done = true;
                p.RaisePriority(takenWithChildren);
                return;
            }
            if (texts) block = p.view.Block();
        }
        before = e.child;
        if (!eWithin) {
            d.done = true;
            p.RaisePriority(takenWithChildren);
            return;
        }
        if (e.child != kNoIndexPage) ++takenWithChildren;
        if (sieved && TakeSearchRecord(d, e)) return;
    }
    p.RaisePriority(takenWithChildren);
    const int32_t last = count == 0 ? p.view.FirstChild() : p.view.ChildAfter(count - 1);
    ScanIndexCompare(last, d, !passed, highKnown, depth + 1);
}

// Whether the scan's bounds are one integer, both taken: a find's search, whose scan needs
// no decoded entry and no test of a high bound apart from the low one.
bool IntegerPointBounds(const SearchDescriptor& d) {
    return !d.findOne && !d.sift.has_value() && d.array == nullptr && d.hasHigh && !d.openLow && !d.openHigh &&
           !d.excludeLow && !d.excludeHigh && IsIntegerIndexKey(d.low.type) && d.low.type == d.high.type &&
           IntegerBoundOf(d.low) == IntegerBoundOf(d.high);
}

// The first entry whose key is not below key, halved on the keys' bytes at their width, the
// entries kSize bytes apart (as IndexPageView::Open holds a page of their key type). Each
// halving moves the span's start by a select rather than a branch: a find's keys fall
// anywhere, so a branch on the comparison missed half the time.
template <typename Key, size_t kSize>
int32_t FirstNotBelow(const uint8_t* entries, int32_t count, int64_t key) {
    if (count <= 0) return 0;
    // By value: the halving keeps the keys' start in a register.
    const auto below = [keys = entries + 8, key](uint32_t k) {
        Key stored;
        std::memcpy(&stored, keys + size_t(k) * kSize, sizeof stored);
        return int64_t(stored) < key;
    };
    // The answer lies in [start, start + span]; unsigned, the halving is one shift.
    uint32_t start = 0;
    for (uint32_t span = uint32_t(count); span > 1;) {
        const uint32_t half = span / 2;
        start = below(start + half - 1) ? start + half : start;
        span -= half;
    }
    return int32_t(start + (below(start) ? 1 : 0));
}

// FirstNotBelow first guessed where key falls between the page's first and last keys, as if
// they lay evenly apart: the keys of a counter, an index's most usual, lie one apart, and so
// nearly do the keys parting its leaves, so the guess or its neighbour answers in two or
// three reads where the halving reads once a halving. Keys spread otherwise are halved
// over the side of the guess the answer lies on.
template <typename Key, size_t kSize>
[[gnu::always_inline]] inline int32_t FirstNotBelowGuessed(const uint8_t* entries, int32_t count, int64_t key) {
    const auto at = [keys = entries + 8](int32_t k) {
        Key stored;
        std::memcpy(&stored, keys + size_t(k) * kSize, sizeof stored);
        return int64_t(stored);
    };
    if (count < 3) return FirstNotBelow<Key, kSize>(entries, count, key);
    const int64_t first = at(0);
    const int64_t last = at(count - 1);
    if (key <= first) return 0;
    if (key > last) return count;
    // first < key <= last: the answer lies in [1, count - 1], the guess in [0, count - 1].
    const uint64_t span = uint64_t(last) - uint64_t(first);
    const uint64_t offset = uint64_t(key) - uint64_t(first);
    // Eight-byte keys far apart would overflow the product.
    if (span >> 48 != 0) return FirstNotBelow<Key, kSize>(entries, count, key);
    const int32_t guess = int32_t(offset * uint64_t(count - 1) / span);
    if (at(guess) < key) {
        // Above the guess; at most count - 1, whose key is not below.
        if (at(guess + 1) >= key) return guess + 1;
        const int32_t from = guess + 2;
        return from + FirstNotBelow<Key, kSize>(entries + size_t(from) * kSize, count - 1 - from, key);
    }
    // At or below the guess, and above 0, whose key is below: the guess is not 0.
    if (at(guess - 1) < key) return guess;
    return 1 + FirstNotBelow<Key, kSize>(entries + kSize, guess - 2, key);
}

// The key of the entry at entry, of the width Key.
template <typename Key>
[[gnu::always_inline]] inline int64_t IntegerKeyAt(const uint8_t* entry) {
    Key stored;
    std::memcpy(&stored, entry + 8, sizeof stored);
    return int64_t(stored);
}

template <typename Key, size_t kSize>
void ScanIntegerPoint(int32_t page, SearchDescriptor& d, int64_t key, int32_t depth);

// A page of the descent to one integer, read where the cache holds it: held only from
// when the walk must come back to it after something that can move or drop it.
struct PeekedPage {
    Handle held = 0;
    IndexPageView view;
    const uint8_t* block = nullptr;
    // Inlined into each width's descent, as the look-up it makes.
    [[gnu::always_inline]] bool Open(const IndexAccessState& a, int32_t page, uint8_t keyType, int32_t fixed) {
        return PeekIndexPageToRead(a, page, keyType, fixed, &held, &view, &block);
    }
    // Held as a load holds it (its use count raised), to be released as a load's.
    [[gnu::always_inline]] void Hold() {
        if (held != 0) return;
        held = view.Page();
        uint8_t* d = CacheHandleData(held);
        mac::StoreLE16(d + kPageUseCount, uint16_t(mac::LoadLE16(d + kPageUseCount) + 1));
    }
    ~PeekedPage() {
        if (held) ReleaseIndexPage(&held);
    }
    void RaisePriority(int32_t taken) {
        if (taken <= 0 || CurrentIndexAccess().noPriority) return;
        uint8_t* p = CacheHandleData(view.Page());
        const uint16_t priority = mac::LoadLE16(p);
        if (priority >= 1 && priority <= 99) mac::StoreLE16(p, uint16_t(std::min(priority + taken / 16 + 1, 99)));
    }
};

// The entries of key on a held page from its first, k, on, with the pages before each, as
// the comparison scan takes them: the scan done at the first key past it. entries: where the
// block lies, found again after each child's pages.
template <typename Key, size_t kSize>
void TakeIntegerPointRun(PeekedPage& p, SearchDescriptor& d, int64_t key, int32_t depth, int32_t k,
                         const uint8_t* entries) {
    const int32_t count = p.view.Count();
    int32_t takenWithChildren = 0;
    constexpr size_t size = kSize;
    auto childBefore = [&](int32_t at) {
        return at == 0 ? p.view.FirstChild() : int32_t(mac::LoadLE32(entries + size_t(at - 1) * size + 4));
    };
    for (; k < count; ++k) {
        if (const int32_t before = childBefore(k); before != kNoIndexPage) {
            ScanIntegerPoint<Key, kSize>(before, d, key, depth + 1);
            if (SearchStopped(d)) {
                p.RaisePriority(takenWithChildren);
                return;
            }
            entries = p.view.FixedEntries();
        }
        const uint8_t* entry = entries + size_t(k) * size;
        if (IntegerKeyAt<Key>(entry) != key) {
            d.done = true;
            p.RaisePriority(takenWithChildren);
            return;
        }
        if (int32_t(mac::LoadLE32(entry + 4)) != kNoIndexPage) ++takenWithChildren;
        if (TakeSearchRecordAt(d, entry)) return;
    }
    p.RaisePriority(takenWithChildren);
    ScanIntegerPoint<Key, kSize>(childBefore(count), d, key, depth + 1);
}

// ScanIndexCompare for IntegerPointBounds: the entries of key, each page halved once to the
// first of them. A page whose first key not below key lies past it (or that has none) holds
// none of key's entries: they lie only in the child before that key, where the walk goes
// on with the page let go, and the scan is done once that child is walked (as the
// comparison scan, back at that key, would find). A page holding some takes them in turn.
// It takes, visits, counts and raises what the comparison scan would. A page is halved
// before the step that may yield, and held over it only when it holds key: a page passed
// through is done with by then.
// Key and kSize: the width of the keys and the entries' size, as IndexPageView::Open holds
// a page of the bounds' key type, which every page walked is checked to be.
template <typename Key, size_t kSize>
void ScanIntegerPoint(int32_t page, SearchDescriptor& d, int64_t key, int32_t depth) {
    if (SearchStopped(d)) return;
    bool pastKeyAbove = false;
    // The process's own access, the same over the yields between pages.
    const IndexAccessState& a = CurrentIndexAccess();
    const uint8_t keyType = d.low.type;
    assert(IsIntegerIndexKey(keyType));
    // Tested once a page, after its step: nothing after it stops the scan before the next.
    for (;; ++depth) {
        if (page == kNoIndexPage || SearchDepthExceeded(depth)) break;
        PeekedPage p;
        if (!p.Open(a, page, keyType, int32_t(kSize))) break;
        if (p.view.KeyType() != keyType) {
            // A page of another key type (a damaged tree) is the comparison scan's.
            if (p.held) ReleaseIndexPage(&p.held);
            ScanIndexCompare(page, d, true, false, depth);
            break;
        }
        const int32_t count = p.view.Count();
        constexpr size_t size = kSize;
        const uint8_t* entries = p.view.FixedEntriesIn(p.block);
        const int32_t k = FirstNotBelowGuessed<Key, kSize>(entries, count, key);
        const bool holdsKey = k < count && IntegerKeyAt<Key>(entries + size_t(k) * size) == key;
        const int32_t child =
            holdsKey || k == 0 ? p.view.FirstChild() : int32_t(mac::LoadLE32(entries + size_t(k - 1) * size + 4));
        if (holdsKey) p.Hold();
        SearchPageStep(d, count);
        if (SearchStopped(d)) break;
        if (holdsKey) {
            TakeIntegerPointRun<Key, kSize>(p, d, key, depth, k, p.view.FixedEntries());
            break;
        }
        pastKeyAbove = pastKeyAbove || k < count;
        page = child;
    }
    if (pastKeyAbove && !SearchStopped(d)) d.done = true;
}

// ScanIntegerPoint at the width of the bounds' key type.
void ScanIntegerPointOf(int32_t root, SearchDescriptor& d, int32_t depth) {
    const int64_t key = IntegerBoundOf(d.low);
    switch (d.low.type) {
        case 6:
        case 8: ScanIntegerPoint<int16_t, 10>(root, d, key, depth); break;
        case 9:
        case 11: ScanIntegerPoint<int32_t, 12>(root, d, key, depth); break;
        default: ScanIntegerPoint<int64_t, 16>(root, d, key, depth); break;
    }
}

// Where the descent to an integer key for its record alone ended: at the key's one record,
// or at the page the search goes on from with its result sets made (none: nothing is left
// to walk, an error or a stop left raised for the search to see).
struct KeyAlone {
    int32_t record = -1;
    int32_t from = kNoIndexPage;
    int32_t depth = 0;
};

// A page of the descent to a key alone the cache did not hold as it stands, held
// (PeekIndexPageHeld's way): where its entries lie, how many, its first child and its
// handle (to be released, also after a failure that left it set).
struct HeldKeyPage {
    const uint8_t* entries = nullptr;
    int32_t count = 0;
    int32_t firstChild = kNoIndexPage;
    Handle held = 0;
};
enum class KeyPageOpened : uint8_t { kOpened, kOther, kFailed };

// kOther for a page of another key type or entry size, kFailed on an error (reported).
// Apart from the descent, whose registers its calls would otherwise take.
template <size_t kSize>
[[gnu::noinline]] KeyPageOpened OpenHeldPageOfKey(const IndexAccessState& a, int32_t page, Handle found,
                                                  const mac::HandleBytes& block, HeldKeyPage* p) {
    ClearIndexIOError();
    IndexPageView view;
    const uint8_t* where = nullptr;
    if (!PeekIndexPageHeld(page, found, block, &p->held, &view, &where))
        return KeyPageOpened::kFailed;
    if (view.KeyType() != a.keyType || view.FixedSize() != int32_t(kSize)) return KeyPageOpened::kOther;
    p->entries = view.FixedEntriesIn(where);
    p->count = view.Count();
    p->firstChild = view.FirstChild();
    return KeyPageOpened::kOpened;
}

// FirstNotBelowGuessed for the descent to one key: on a page below the root, the key that
// parted it off on its right (or off an ancestor's, for a last child), above key, stands
// for the page's last in the guess (bounded), which so reads the page's head and the
// guess's place only, not the line of its last key too. The few entries of a root of two
// or fewer are read in turn.
template <typename Key, size_t kSize>
[[gnu::always_inline]] inline int32_t FirstNotBelowUnder(const uint8_t* entries, int32_t count, int64_t key,
                                                         bool bounded, int64_t above) {
    const auto at = [keys = entries + 8](int32_t k) {
        Key stored;
        std::memcpy(&stored, keys + size_t(k) * kSize, sizeof stored);
        return int64_t(stored);
    };
    if (count < 3) return int32_t(count > 0 && at(0) < key) + int32_t(count > 1 && at(1) < key);
    const int64_t first = at(0);
    if (key <= first) return 0;
    if (!bounded) {
        const int64_t last = at(count - 1);
        if (key > last) return count;
        // Wrapped for the greatest key: the span's test below then halves the page.
        above = int64_t(uint64_t(last) + 1);
    }
    // first < key < above: the guess lies in [0, count - 1], the answer in [1, count]. Any
    // keys, even of a damaged tree, keep it there: the answer is checked at the guess.
    const uint64_t span = uint64_t(above) - uint64_t(first);
    const uint64_t offset = uint64_t(key) - uint64_t(first);
    if (span >> 48 != 0) return FirstNotBelow<Key, kSize>(entries, count, key);
    const int32_t guess = int32_t(offset * uint64_t(count) / span);
    if (at(guess) < key) {
        if (guess + 1 == count) return count;
        if (at(guess + 1) >= key) return guess + 1;
        const int32_t from = guess + 2;
        return from + FirstNotBelow<Key, kSize>(entries + size_t(from) * kSize, count - from, key);
    }
    // At or below the guess, and above 0, whose key is below: the guess is not 0.
    if (at(guess - 1) < key) return guess;
    return 1 + FirstNotBelow<Key, kSize>(entries + kSize, guess - 2, key);
}

// How a page of the descent to a key alone leaves it: to go on to the child before the
// first key not below it, at the key's one record, or at the key held with entries around
// it (the search goes on from the page).
enum class AloneStep : uint8_t { kOn, kAlone, kHeld };

// The step on a page's entries: *next the child to go on to, *record the key's when alone;
// *bounded and *above, the key that parts the child off on its right, kept for the guess
// on the child's page.
template <typename Key, size_t kSize>
[[gnu::always_inline]] inline AloneStep StepTowardsKey(const uint8_t* entries, int32_t count, int32_t firstChild,
                                                     int64_t key, bool* bounded, int64_t* above, int32_t* next,
                                                     int32_t* record) {
    const int32_t k = FirstNotBelowUnder<Key, kSize>(entries, count, key, *bounded, *above);
    const uint8_t* entry = entries + size_t(k) * kSize;
    *next = k == 0 ? firstChild : int32_t(mac::LoadLE32(entry - kSize + 4));
    if (k == count) return AloneStep::kOn;
    const int64_t at = IntegerKeyAt<Key>(entry);
    if (at != key) {
        *above = at;
        *bounded = true;
        return AloneStep::kOn;
    }
    const bool alone = *next == kNoIndexPage && int32_t(mac::LoadLE32(entry + 4)) == kNoIndexPage &&
                       (k + 1 == count || IntegerKeyAt<Key>(entry + kSize) != key);
    if (!alone) return AloneStep::kHeld;
    // Its child before is none: a record below 0 ends the walk past the last page.
    const int32_t r = int32_t(mac::LoadLE32(entry));
    if (r < 0) return AloneStep::kOn;
    *record = r;
    return AloneStep::kAlone;
}

// The descent of ScanIntegerPoint, nothing taken: a page without the key passed through as
// it passes it; the first page holding it ends it, at its one record when that entry is the
// key's only one in the tree (no page before or after it, the next entry's key another:
// every page above led here past keys on either side of it), else at that page, as at a
// page of another key type or one too deep, or inside a change under way or a private
// tree (whose pages are read their own way). A descent that ends at the record or past the
// last page yields once there, not at each page as a walk does: its pages are a few, its
// first search done with each before the next, none held. Nothing is taken, so no page's
// priority is raised, as the scan raises none for an entry without pages around it.
// A page the cache holds as it stands is opened where it lies, not held (PeekIndexPageToRead's
// way, its marks left as a load and its release leave them); any other is held over its
// step. The error flag is cleared once: a page opened where it lies raises none, and one
// held clears it first. A page remembered as found is looked up in line, the look-ups
// counted together as the descent leaves.
template <typename Key, size_t kSize>
KeyAlone DescendToKeyAlone(const IndexAccessState& a, int32_t page, int64_t key) {
    ClearIndexIOError();
    // Above every key of the page, from the pages above it (none above the root and the
    // pages down its right edge).
    int64_t above = 0;
    bool bounded = false;
    int32_t record = -1;
    int32_t depth = 0;
    // Each look-up sets it whole (empty when the page is not cached).
    mac::HandleBytes found;
    const int16_t index = a.index;
    const bool countIt = a.noPriority == 0;
    // Asked once: a descent opens no change and switches to no private tree.
    if (a.privateSwitch || ChangeJournalActive()) [[unlikely]]
        return {-1, page, 0};
    uint32_t hits = 0;
    // The look-ups remembered, counted as the descent leaves.
    const auto leave = [&hits, countIt](KeyAlone end) {
        if (countIt && hits != 0) CountIndexPageHits(hits);
        return end;
    };
    for (; page != kNoIndexPage; ++depth) {
        if (depth > kMaxIndexDepth) [[unlikely]]
            return leave({-1, page, depth});
        // A tree with pages is an index's under access.
        assert(index >= 1);
        Handle h = 0;
        if (RememberedIndexPageBlock(page, index, &h, &found)) {
            ++hits;
        } else {
            mac::HandleBytes looked;
            h = FindCachedIndexPageBlock(page, index, countIt, &looked);
            found = looked;
        }
        uint8_t* d = found.data;
        int32_t next = kNoIndexPage;
        AloneStep step = AloneStep::kHeld;  // each way below sets it or returns
        if (found.size < kIndexPageHeaderSize || d[kPagePacked] == 1 ||
            mac::LoadLE16(d + kPagePriority) == kUnlistedPagePriority) [[unlikely]] {
            HeldKeyPage p;
            const KeyPageOpened opened = OpenHeldPageOfKey<kSize>(a, page, h, found, &p);
            if (opened == KeyPageOpened::kOpened)
                step = StepTowardsKey<Key, kSize>(p.entries, p.count, p.firstChild, key, &bounded, &above, &next,
                                                  &record);
            if (p.held) ReleaseIndexPage(&p.held);
            if (opened != KeyPageOpened::kOpened)
                return leave(opened == KeyPageOpened::kOther ? KeyAlone{-1, page, depth} : KeyAlone{});
        } else {
            d[kPageChanged] = 0;
            d[kPageFlags] &= uint8_t(~kPageHeld);
            if (d[kPageKeyType] != a.keyType) [[unlikely]]
                return leave({-1, page, depth});
            const int32_t n = int16_t(mac::LoadLE16(d + kPageKeyCount));
            const int32_t bytes = int16_t(mac::LoadLE16(d + kPageEntryBytes));
            // A count within bounds, bytes of that many entries, bounds the bytes too.
            if (uint32_t(n) > uint32_t(kMaxPageKeys) || n * int32_t(kSize) != bytes ||
                kIndexPageHeaderSize + bytes > found.size) [[unlikely]] {
                ReportIndexError(kIndexPageDamagedErr);
                return leave({});
            }
            step = StepTowardsKey<Key, kSize>(d + kIndexPageHeaderSize, n, int32_t(mac::LoadLE32(d + kPageFirstChild)),
                                              key, &bounded, &above, &next, &record);
        }
        if (step == AloneStep::kHeld) return leave({-1, page, depth});
        if (step == AloneStep::kAlone) break;
        page = next;
    }
    leave({});  // counted before the yield, as each page's look-up was
    YieldInWalk();
    return IndexIOError() || EngineStopRaised() ? KeyAlone{} : KeyAlone{record, kNoIndexPage, depth};
}

// The array scan: the index and the ascending array walked together.
bool SearchArrayExhausted(const SearchDescriptor& d) { return d.element > int32_t(d.array->elements.size()); }

void ScanIndexRange(int32_t page, SearchDescriptor& d, int32_t depth) {
    if (page == kNoIndexPage || SearchStopped(d) || SearchArrayExhausted(d) || SearchDepthExceeded(depth)) return;
    SearchPage p;
    if (!p.Load(page)) return;
    const std::vector<IndexKeyRecord>& entries = p.contents.entries;
    SearchPageStep(d, int32_t(entries.size()));
    int32_t taken = 0;
    for (size_t k = 0; k < entries.size(); ++k) {
        const IndexKeyRecord& e = entries[k];
        // Keys left of e are below it: not needed when the element is above e.
        if (CompareSearchValue(*d.array, e, d.element) != kTextAfter) ScanIndexRange(p.ChildBefore(k), d, depth + 1);
        if (SearchStopped(d)) return;
        while (!SearchArrayExhausted(d) && CompareSearchValue(*d.array, e, d.element) == kTextBefore) ++d.element;
        if (SearchArrayExhausted(d)) {
            d.done = true;
            return;
        }
        if (CompareSearchValue(*d.array, e, d.element) == kTextsEqual) {
            if (e.child != kNoIndexPage) ++taken;
            if (TakeSearchEntry(d, e)) return;
        }
    }
    p.RaisePriority(taken);
    ScanIndexRange(entries.empty() ? p.contents.firstChild : entries.back().child, d, depth + 1);
}

bool SearchPatternMatches(const IndexKeyRecord& key, const IndexKeyRecord& pattern) {
    return SearchGlobals().names(key.alpha, pattern.alpha) == kTextsEqual;
}

void ScanIndexAlphaPattern(int32_t page, SearchDescriptor& d, int32_t depth) {
    if (page == kNoIndexPage || SearchStopped(d) || SearchDepthExceeded(depth)) return;
    SearchPage p;
    if (!p.Load(page)) return;
    const std::vector<IndexKeyRecord>& entries = p.contents.entries;
    SearchPageStep(d, int32_t(entries.size()));
    const bool uniform =
        entries.size() >= 2 && ComparePStringsIntl(entries.front().alpha, entries.back().alpha, false) == kTextsEqual;
    if (uniform && !SearchPatternMatches(entries.front(), d.low)) {
        // Every key of the page and between its keys is this one.
        ScanIndexAlphaPattern(p.contents.firstChild, d, depth + 1);
        ScanIndexAlphaPattern(entries.back().child, d, depth + 1);
        return;
    }
    for (size_t k = 0; k < entries.size(); ++k) {
        ScanIndexAlphaPattern(p.ChildBefore(k), d, depth + 1);
        if (SearchStopped(d)) return;
        if ((uniform || SearchPatternMatches(entries[k], d.low)) && TakeSearchEntry(d, entries[k])) return;
    }
    ScanIndexAlphaPattern(entries.empty() ? p.contents.firstChild : entries.back().child, d, depth + 1);
}

bool IsSearchPattern(const IndexKeyRecord& key) {
    return key.type == 0 && key.alpha[0] > 1 && key.alpha[1] == uint8_t(TextComparisonState().wildcardChar);
}

void RunIndexScan(int32_t root, SearchDescriptor& d, int32_t depth = 0) {
    d.done = false;
    d.element = 1;
    if (d.array != nullptr) {
        ScanIndexRange(root, d, 0);
    } else if (!d.hasHigh && IsSearchPattern(d.low)) {
        ScanIndexAlphaPattern(root, d, 0);
    } else {
        if (!d.hasHigh) {
            d.high = d.low;
            d.hasHigh = true;
            d.excludeHigh = d.excludeLow;
        }
        SiftByHeads(d);
        if (IntegerPointBounds(d))
            ScanIntegerPointOf(root, d, depth);
        else
            ScanIndexCompare(root, d, true, false, depth);
    }
}

// The private trees are walked with the private switch raised.
void ScanPrivateTree(int32_t root, SearchDescriptor& d) {
    if (root == kNoIndexPage) return;
    IndexAccessState& a = CurrentIndexAccess();
    const uint8_t saved = a.privateSwitch;
    a.privateSwitch = 1;
    RunIndexScan(root, d);
    CurrentIndexAccess().privateSwitch = saved;
}

int32_t SearchedIndexRoot() {
    const IndexEntry* e = GetIndexEntry(CurrentIndexAccess().index);
    return e ? e->root : kNoIndexPage;
}

void DisposeSearchSets(SearchResults& r) {
    if (r.records) DisposeRecordBlock(r.records);
    if (r.transaction) DisposeRecordBlock(r.transaction);
    r.records = r.transaction = 0;
}

// r: the running process's results, looked up once a search; *recordsBytes: the size its
// records' set is left at.
bool NewSearchResultSets(SearchResults& r, int16_t table, bool transaction, int32_t* recordsBytes) {
    DisposeSearchSets(r);
    // A kept block has no bit set: resizing it clears what it grows by. Already the
    // table's size (the table neither grown nor shrunk since), it is left as it is.
    int32_t keptBytes = 0;
    r.records = TakeClearedSet(&keptBytes);
    const bool kept = r.records != 0;
    if (!kept) r.records = NewRecordBlock(0, kSearchSetBlockKind);
    if (r.records == 0) return false;
    const int32_t had = kept ? keptBytes : RecordBlockSize(r.records);
    const bool cleared = kept || had == 0;
    *recordsBytes = TableSetBytes(table);
    if (*recordsBytes != had && !ResizeSetForTable(r.records, table)) return false;
    r.firstSet = cleared ? INT32_MAX : 0;
    r.endSet = cleared ? 0 : INT32_MAX;
    if (transaction) {
        r.transaction = NewRecordBlock(0, kSearchSetBlockKind);
        if (r.transaction == 0 || !ResizeSetForTable(r.transaction, int16_t(-table))) return false;
    }
    return true;
}

int16_t SearchOrderOf(int64_t a, int64_t b) { return a == b ? kTextsEqual : (a > b ? kTextAfter : kTextBefore); }

}  // namespace

SearchValue ScalarSearchValue(const IndexKeyRecord& key) {
    SearchValue v;
    v.type = key.type;
    v.key = key;
    return v;
}

SearchValue OpenSearchBound() {
    SearchValue v;
    v.type = kOpenSearchBound;
    return v;
}

// Out of line, so that the last process's answer costs no saved registers.
[[gnu::noinline]] SearchResults& index_search::FindSearchResults(uint16_t process) {
    gLastResults = &SearchGlobals().results[process];
    gLastResultsProcess = process;
    return *gLastResults;
}

void DisposeSearchResults() { DisposeSearchSets(CurrentSearchResults()); }

void KeepClearedSearchSet(Handle set, int32_t first, int32_t end) {
    if (set == 0) return;
    SearchState& s = SearchGlobals();
    if (s.clearedSet != 0 && s.clearedLayout != CacheZoneLayout()) s.clearedSet = 0;
    if (s.clearedSet != 0 || end == INT32_MAX || !IsCacheZoneHandle(set)) {
        DisposeRecordBlock(set);
        return;
    }
    const int32_t bytes = RecordBlockSize(set);
    const int64_t from = std::max(first, 0) / 8;
    const int64_t to = std::min<int64_t>(bytes, (int64_t(std::max(end, 0)) + 7) / 8);
    uint8_t* p = CacheHandleData(set);
    // A find of one record leaves one byte: cleared without a call.
    if (to == from + 1)
        p[from] = 0;
    else if (to > from)
        std::memset(p + from, 0, size_t(to - from));
    assert(std::all_of(p, p + bytes, [](uint8_t b) { return b == 0; }) && "a member outside the set's span");
    s.clearedSet = set;
    s.clearedLayout = CacheZoneLayout();
    s.clearedBytes = bytes;
}

namespace {

// The sets a search fills, as the results hold them, handed to its descriptor.
void TakeResultSets(SearchDescriptor& d, const SearchResults& r, int32_t recordsBytes) {
    d.showProgress = r.showProgress;
    d.records = r.records;
    d.transaction = r.transaction;
    d.recordsBytes = recordsBytes >= 0 ? recordsBytes : RecordBlockSize(r.records);
    d.transactionBytes = r.transaction != 0 ? RecordBlockSize(r.transaction) : 0;
}

// A transaction's private trees, their roots taken before the search walks any page.
struct PrivateRoots {
    int32_t added = kNoIndexPage, removed = kNoIndexPage;
    explicit PrivateRoots(bool transaction) {
        if (!transaction) return;
        added = TransactionAddedRoot();
        removed = TransactionRemovedRoot();
    }
};

// The search that sets the bits of the keys within d's bounds: the index's tree (from its
// page at depth, the root unless a descent passed the pages above it), then a transaction's
// private trees.
void RunSettingSearch(SearchDescriptor& d, const SearchResults& r, bool transaction, const PrivateRoots& roots,
                      int32_t from, int32_t depth) {
    d.limit = r.matchLimit;
    d.operation = SearchBitOperation::Set;
    RunIndexScan(from, d, depth);
    if (transaction) {
        d.limit = 0;
        d.operation = SearchBitOperation::Clear;
        ScanPrivateTree(roots.removed, d);
        d.operation = SearchBitOperation::Set;
        d.matches = 0;
        ScanPrivateTree(roots.added, d);
    }
}

// The search's span and error into the results.
void EndSearch(const SearchDescriptor& d, SearchResults& done) {
    done.firstSet = std::min(done.firstSet, d.firstSet);
    done.endSet = std::max(done.endSet, d.endSet);
    RecordErrors().lastError = IndexIOError() ? IndexLastError() : 0;
}

}  // namespace

void SearchIndex(Handle, int16_t, int16_t table, SearchValue* low, const SearchValue* high, bool excludeLow,
                 bool excludeHigh, bool findOne) {
    const bool adding = table < 0;
    const int16_t t = int16_t(adding ? -table : table);
    const bool transaction = GetIndexHooks().inTransaction();
    SearchResults& results = CurrentSearchResults();
    int32_t recordsBytes = -1;  // unknown: the sets added to are sized as they were left
    if (!adding || results.records == 0) {
        if (!NewSearchResultSets(results, t, transaction, &recordsBytes)) {
            DisposeSearchSets(results);
            RecordErrors().lastError = int16_t(mac::memFullErr);
            return;
        }
    }
    SearchDescriptor d(low->key, high ? &high->key : nullptr);
    d.openLow = low->type == kOpenSearchBound;
    d.openHigh = high != nullptr && high->type == kOpenSearchBound;
    d.array = low->IsArray() && high == nullptr ? low : nullptr;
    d.hasHigh = high != nullptr;
    d.excludeLow = excludeLow;
    d.excludeHigh = excludeHigh;
    // For the progress dial alone: a count may walk the table's free chain.
    if (results.showProgress) d.tableRecords = CountTableRecords(t);
    const PrivateRoots roots(transaction);
    TakeResultSets(d, results, recordsBytes);
    if (findOne) {
        SearchResults& r = results;
        // Every record counts as present but those the transaction removed.
        FillBitTable(r.records, t);
        if (r.transaction) FillBitTable(r.transaction, int16_t(-t));
        d.operation = SearchBitOperation::Clear;
        ScanPrivateTree(roots.removed, d);
        d.findOne = true;
        d.operation = SearchBitOperation::Test;
        ScanPrivateTree(roots.added, d);
        if (d.remembered < 0) RunIndexScan(SearchedIndexRoot(), d);
        SearchResults& after = results;
        ClearBitTable(after.records, t);
        if (after.transaction) ClearBitTable(after.transaction, int16_t(-t));
        if (d.remembered >= 0) {
            int32_t bit = 0;
            const Handle set = ResultSetFor(d.remembered, &bit);
            if (BitInResultSet(set, bit)) SetBit(CacheHandleData(set), bit);
            if (BitInResultSet(set, bit) && set == after.records) {
                d.firstSet = bit;
                d.endSet = bit + 1;
            }
            if (low->type == 0 && d.array == nullptr)
                std::memcpy(low->key.alpha, d.rememberedKey->alpha, kMaxAlphaKey + 1);
        }
    } else {
        RunSettingSearch(d, results, transaction, roots, SearchedIndexRoot(), 0);
    }
    EndSearch(d, results);
}

namespace {

// SearchIndexKey from the index's page at depth.
void SearchIndexKeyFrom(int16_t table, const IndexKeyRecord& key, int32_t from, int32_t depth) {
    assert(table > 0);
    const bool transaction = GetIndexHooks().inTransaction();
    SearchResults& results = CurrentSearchResults();
    int32_t recordsBytes = -1;
    if (!NewSearchResultSets(results, table, transaction, &recordsBytes)) {
        DisposeSearchSets(results);
        RecordErrors().lastError = int16_t(mac::memFullErr);
        return;
    }
    SearchDescriptor d(key, &key);
    d.hasHigh = true;
    if (results.showProgress) d.tableRecords = CountTableRecords(table);
    const PrivateRoots roots(transaction);
    TakeResultSets(d, results, recordsBytes);
    RunSettingSearch(d, results, transaction, roots, from, depth);
    EndSearch(d, results);
}

}  // namespace

void SearchIndexKey(int16_t table, const IndexKeyRecord& key) { SearchIndexKeyFrom(table, key, SearchedIndexRoot(), 0); }

int32_t SearchIndexKeyAlone(int16_t table, const IndexKeyRecord& key) {
    const IndexAccessState& a = CurrentIndexAccess();
    SearchResults& results = CurrentSearchResults();
    const IndexEntry* entry = GetIndexEntry(a.index);
    KeyAlone end{-1, entry ? entry->root : kNoIndexPage, 0};
    // What SearchIndexKey would walk first: the index's own tree, shown no dial.
    if (IsIntegerIndexKey(a.keyType) && a.privateSwitch == 0 && !results.showProgress && a.inTransaction == 0) {
        const int64_t k = IntegerBoundAs(key.integer, a.keyType);
        switch (a.keyType) {
            case 6:
            case 8: end = DescendToKeyAlone<int16_t, 10>(a, end.from, k); break;
            case 9:
            case 11: end = DescendToKeyAlone<int32_t, 12>(a, end.from, k); break;
            default: end = DescendToKeyAlone<int64_t, 16>(a, end.from, k); break;
        }
        if (end.record >= 0) {
            // The sets a search leaves gone, as a search of new sets first lets them go.
            DisposeSearchSets(results);
            RecordErrors().lastError = 0;
            return end.record;
        }
    }
    SearchIndexKeyFrom(table, key, end.from, end.depth);
    return -1;
}

QueryBounds& CurrentQueryBounds() { return SearchGlobals().bounds[GetCurrentProcessNumber()]; }

int32_t BoundKindOf(uint8_t keyType) {
    switch (keyType) {
        case 0: return 0;
        case 1: return 1;
        case 4: return 2;
        case 6:
        case 8: return 3;
        case 9:
        case 11: return 4;
        default: return 5;
    }
}

void SearchIndexWithBounds(Handle definitions, int16_t field, int16_t table) {
    QueryBounds& b = CurrentQueryBounds();
    if (definitions == 0) {
        SearchValue value = b.value;
        SearchIndex(definitions, field, table, &value, nullptr, false, false, false);
        return;
    }
    const int32_t kind = BoundKindOf(CurrentIndexAccess().keyType);
    SearchValue low = ScalarSearchValue(b.low[kind]);
    const SearchValue high = ScalarSearchValue(b.high[kind]);
    SearchIndex(definitions, field, table, &low, &high, false, false, false);
}

int32_t SearchFieldIndex(SearchValue* value, int16_t table, bool copyKey) {
    // A value with an inner wildcard compares with the keys out of their
    // order: the scan finds it by its head.
    if (GetIndexHooks().inTransaction() || WildcardHeadLengthByte(SearchKeyOf(value->key)) >= 0) {
        SearchIndex(0, 0, table, value, nullptr, false, false, true);
        SearchResults& r = CurrentSearchResults();
        int32_t found = r.records ? NextSetBit(r.records, 0, table) : -1;
        if (found < 0 && r.transaction) {
            const int32_t t = NextSetBit(r.transaction, 0, int16_t(-table));
            if (t >= 0) found = t + kTransactionRecordBase;
        }
        DisposeSearchResults();
        return found;
    }
    ClearIndexIOError();
    const IndexKeyRecord key = SearchKeyOf(value->key);
    int32_t page = SearchedIndexRoot();
    for (int32_t depth = 0; page != kNoIndexPage; ++depth) {
        if (SearchDepthExceeded(depth)) return -1;
        SearchPage p;
        if (!p.Load(page)) return -1;
        const std::vector<IndexKeyRecord>& entries = p.contents.entries;
        int32_t lo = 1;
        int32_t hi = int32_t(entries.size());
        while (hi >= lo) {
            const int32_t mid = (lo + hi) / 2;
            const int16_t r = CompareSearchBound(key, entries[size_t(mid - 1)]);
            if (r == kTextBefore || r == kTextsEqual) hi = mid - 1;
            if (r == kTextAfter || r == kTextsEqual) lo = mid + 1;
        }
        if (lo - hi == 2) {
            const IndexKeyRecord& e = entries[size_t(lo - 2)];
            if (copyKey && value->type == 0) std::memcpy(value->key.alpha, e.alpha, kMaxAlphaKey + 1);
            return e.record;
        }
        page = p.ChildBefore(size_t(hi));
    }
    return -1;
}

int16_t CompareSearchValue(const SearchValue& value, const IndexKeyRecord& key, int32_t element) {
    if (element < 1 || element > int32_t(value.elements.size())) return kTextAfter;
    const IndexKeyRecord& v = value.elements[size_t(element - 1)];
    switch (value.type) {
        case kRealArraySearch:
            if (EqualReals(&v.real, &key.real)) return kTextsEqual;
            return v.real > key.real ? kTextAfter : kTextBefore;
        case kDateArraySearch: {
            const int64_t a = (int64_t(v.date[2]) * 100 + v.date[1]) * 100 + v.date[0];
            const int64_t b = (int64_t(key.date[2]) * 100 + key.date[1]) * 100 + key.date[0];
            return SearchOrderOf(a, b);
        }
        case kTextArraySearch:
        case kStringArraySearch:
        case kPictureArraySearch: return SwappedOrder(SearchGlobals().names(key.alpha, v.alpha));
        default:
            // Integers, longs, booleans, pointers and 8-byte integers: signed.
            return SearchOrderOf(v.integer, key.integer);
    }
}

bool ValueNotAfter(const IndexKeyRecord& a, const IndexKeyRecord& b) {
    return CompareIndexKey(SearchKeyOf(a), SearchKeyOf(b), -1, false) != kTextAfter;
}

bool ValueNotBefore(const IndexKeyRecord& a, const IndexKeyRecord& b) {
    return CompareIndexKey(SearchKeyOf(a), SearchKeyOf(b), -1, false) != kTextBefore;
}

namespace {

struct DistinctKeyWalk {
    Handle records = 0;
    Handle transaction = 0;
    int32_t left = 0;
    std::vector<IndexKeyRecord>* out = nullptr;
    int32_t visited = 0;
    // The entries the running transaction removed, in tree order: they
    // count as absent.
    const std::vector<IndexKeyRecord>* removed = nullptr;
};

// Key, then record, as the tree orders its entries.
bool EntryBefore(const IndexKeyRecord& a, const IndexKeyRecord& b) {
    return CompareIndexKey(a, b, a.record, true) == kTextBefore;
}

bool RemovedEntry(const DistinctKeyWalk& w, const IndexKeyRecord& e) {
    return w.removed != nullptr && std::binary_search(w.removed->begin(), w.removed->end(), e, EntryBefore);
}

// Every entry of a tree in key order.
void CollectTreeEntries(int32_t page, std::vector<IndexKeyRecord>* out, int32_t depth) {
    if (page == kNoIndexPage || IndexIOError() || SearchDepthExceeded(depth)) return;
    SearchPage p;
    if (!p.Load(page)) return;
    for (size_t k = 0; k <= p.contents.entries.size(); ++k) {
        CollectTreeEntries(p.ChildBefore(k), out, depth + 1);
        if (k < p.contents.entries.size()) out->push_back(p.contents.entries[k]);
    }
}

bool DistinctSelected(const DistinctKeyWalk& w, int32_t record) {
    const Handle set = record >= kTransactionRecordBase ? w.transaction : w.records;
    const int32_t bit = record >= kTransactionRecordBase ? record - kTransactionRecordBase : record;
    return BitInResultSet(set, bit) && TestBit(CacheHandleData(set), bit);
}

void WalkDistinctKeys(int32_t page, DistinctKeyWalk& w, int32_t depth) {
    if (page == kNoIndexPage || w.left <= 0 || IndexIOError() || EngineStopRaised() || SearchDepthExceeded(depth))
        return;
    SearchPage p;
    if (!p.Load(page)) return;
    w.visited += int32_t(p.contents.entries.size());
    if (UpdateProgress(w.visited, -1)) return;
    for (size_t k = 0; k <= p.contents.entries.size(); ++k) {
        WalkDistinctKeys(p.ChildBefore(k), w, depth + 1);
        if (k == p.contents.entries.size() || w.left <= 0 || IndexIOError() || EngineStopRaised()) return;
        const IndexKeyRecord& e = p.contents.entries[k];
        if (!DistinctSelected(w, e.record) || RemovedEntry(w, e)) continue;
        --w.left;
        if (w.out->empty() || CompareIndexKey(e, w.out->back(), -1, true) != kTextsEqual) {
            IndexKeyRecord key = e;
            key.record = key.child = -1;
            w.out->push_back(key);
        }
    }
}

}  // namespace

void CollectDistinctKeys(Handle records, Handle transaction, int32_t count, std::vector<IndexKeyRecord>* out) {
    DistinctKeyWalk w;
    w.records = records;
    w.transaction = transaction;
    w.left = count;
    w.out = out;
    ClearIndexIOError();
    const bool privateTrees = GetIndexHooks().inTransaction();
    const int32_t addedRoot = privateTrees ? TransactionAddedRoot() : kNoIndexPage;
    const int32_t removedRoot = privateTrees ? TransactionRemovedRoot() : kNoIndexPage;
    if (addedRoot == kNoIndexPage && removedRoot == kNoIndexPage) {
        WalkDistinctKeys(SearchedIndexRoot(), w, 0);
        return;
    }
    // Inside a transaction the index holds the keys as the data file has
    // them: those the transaction removed are passed over, those it added
    // are walked from its own tree and merged in; the count no longer ends
    // the walk, some of its records having their keys apart.
    IndexAccessState& a = CurrentIndexAccess();
    const uint8_t saved = a.privateSwitch;
    std::vector<IndexKeyRecord> removed, added;
    a.privateSwitch = 1;
    CollectTreeEntries(removedRoot, &removed, 0);
    CurrentIndexAccess().privateSwitch = saved;
    std::sort(removed.begin(), removed.end(), EntryBefore);
    w.removed = &removed;
    w.left = std::numeric_limits<int32_t>::max();
    WalkDistinctKeys(SearchedIndexRoot(), w, 0);
    DistinctKeyWalk own = w;
    own.removed = nullptr;
    own.out = &added;
    CurrentIndexAccess().privateSwitch = 1;
    WalkDistinctKeys(addedRoot, own, 0);
    CurrentIndexAccess().privateSwitch = saved;
    std::vector<IndexKeyRecord> merged;
    std::merge(out->begin(), out->end(), added.begin(), added.end(), std::back_inserter(merged),
               [](const IndexKeyRecord& x, const IndexKeyRecord& y) {
                   return CompareIndexKey(x, y, -1, true) == kTextBefore;
               });
    merged.erase(std::unique(merged.begin(), merged.end(),
                             [](const IndexKeyRecord& x, const IndexKeyRecord& y) {
                                 return CompareIndexKey(x, y, -1, true) == kTextsEqual;
                             }),
                 merged.end());
    *out = std::move(merged);
}

void SetIndexNameComparison(NameComparison compare) { SearchGlobals().names = compare ? compare : DefaultSearchNames; }

void ReleaseProcessSearchState(uint16_t process) {
    SearchState& s = SearchGlobals();
    if (const auto it = s.results.find(process); it != s.results.end()) {
        if (it->second.records) DisposeRecordBlock(it->second.records);
        if (it->second.transaction) DisposeRecordBlock(it->second.transaction);
        s.results.erase(it);
    }
    s.bounds.erase(process);
    if (index_search::gLastResultsProcess == process) index_search::gLastResults = nullptr;
}

void ResetIndexSearch() {
    for (auto& [process, r] : SearchGlobals().results) {
        if (r.records) DisposeRecordBlock(r.records);
        if (r.transaction) DisposeRecordBlock(r.transaction);
    }
    int32_t keptBytes = 0;
    if (const Handle kept = TakeClearedSet(&keptBytes)) DisposeRecordBlock(kept);
    SearchGlobals() = SearchState{};
    index_search::gLastResults = nullptr;
}
