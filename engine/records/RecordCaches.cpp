// The shared record cache (see RecordCaches.h).
#include "engine/records/RecordCaches.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <cstring>
#include <ctime>
#include <functional>
#include <map>
#include <new>
#include <type_traits>
#include <utility>

#include "engine/cache/CacheFlush.h"
#include "engine/cache/CacheZone.h"
#include "engine/cache/ChangeJournal.h"
#include "engine/cache/RedoFile.h"
#include "engine/core/DataSegmentIO.h"
#include "engine/datafile/DataFileSpace.h"
#include "engine/process/Scheduler.h"
#include "engine/process/SchedulerControl.h"
#include "engine/records/RecordAddressTables.h"
#include "engine/records/RecordImages.h"
#include "engine/records/TableDefinition.h"
#include "platform/toolbox/ByteOrder.h"

namespace {

constexpr int32_t kCacheLevelSlots = 256;
constexpr int32_t kCacheLevelBytes = kCacheLevelSlots * 4;
// After its slots, a level block holds the count of agings its images have
// had (a leaf's; unused in the levels above).
constexpr int32_t kCacheLevelAgedAt = kCacheLevelBytes;
constexpr int32_t kCacheLevelBlockBytes = kCacheLevelBytes + 4;

// A table's leaf found once by a look-up, with the count of levels freed
// then: it is still that table's leaf while the count stands. slotsAt: where
// its slots lay in the zone (0 for a block outside it), which holds while
// the leaf's master pointer still points there: a look-up reads its slot
// there as it checks the master pointer, the two reads side by side rather
// than one waiting on the other (in a large cache each is a miss).
struct KeptLeaf {
    Handle leaf = 0;
    uint32_t levelsFreed = 0;
    uint32_t slotsAt = 0;
};

struct RecordCacheState {
    bool busy = false;
    uint16_t adder = 0;
    uint32_t additions = 0;  // images taken, so a reader knows none came since it looked
    // Agings of the whole cache so far: each leaf applies the ones it has
    // not had when its use counts are next read, or one image's written
    // as of the leaf's, so that an aging costs the same however many
    // images are cached.
    uint32_t agings = 0;
    uint32_t modifiedCleared = 0;  // flushes that made cached images purgeable
    // Per table, how far the modified numbers were looked at for writing
    // new blocks ahead of the flush.
    std::vector<size_t> aheadFrom;
    // Level blocks of the record caches freed so far, so that a reader who
    // kept a leaf knows it still stands while the count does.
    uint32_t levelsFreed = 0;
    // Images that left their slots but by the purge (which passes locked
    // ones): with the additions, a reader that pinned an image knows it
    // still lies in its slot while neither count moved.
    uint32_t removals = 0;
    // Per table, the leaves look-ups found, by number / 256: a find of a
    // record anywhere in a large table reads one entry here rather than
    // the table's entry and the two levels above its leaf. A leaf made
    // since is not here yet (only leaves found are kept), one freed since
    // moved levelsFreed.
    std::vector<std::vector<KeptLeaf>> keptLeaves;
};

// What the purge's last walk through the whole cache left: every image it
// could free at its bound was freed, and the lowest use count of those it
// passed that a higher bound could free. While no image is added, aged or
// written out, a walk at a higher bound below that count would free
// nothing, and is not made (a purge asks for bounds 1, 2, 3, 4 and 32767
// in a row, most often of a cache whose images are all modified). The few
// unmodified images passed for a lock, a write or a resize are kept by
// their slots: while each is still held so, they stand in no such walk's
// way (one record is nearly always held while the cache fills with new
// records).
struct HeldImage {
    Handle leaf = 0;
    int32_t slot = 0;
    Handle image = 0;
};
struct PurgeWalkMemo {
    bool valid = false;
    uint32_t additions = 0;
    uint32_t agings = 0;
    uint32_t modifiedCleared = 0;
    uint32_t levelsFreed = 0;
    int16_t bound = 0;
    int32_t lowestLeft = 0;
    std::array<HeldImage, 4> held{};
    int32_t heldCount = 0;
};
PurgeWalkMemo& LastPurgeWalk() {
    static PurgeWalkMemo memo;
    return memo;
}

constexpr int32_t kIndexLevelSlots = 512;
constexpr int32_t kIndexLevelBytes = kIndexLevelSlots * 4;

using index_page_cache_detail::FoundIndexPage;
using index_page_cache_detail::kFoundIndexPages;

struct IndexPageCacheState {
    Handle perIndex = 0;  // one level-1 handle per index, 1-based at 4 x (index - 1)
    void (*release)(Handle) = nullptr;
    // Whether PagesAboveOne holds every cached page whose use count may be
    // above 1: while no page has left the table since it was made.
    bool aboveOneKnown = true;
    uint32_t cleanings = 0;
    // Blocks a change's copies of pages let go, for the next copies, with
    // their sizes (a look at a block's header is a miss in a full zone).
    std::array<Handle, kSpareIndexPageBlocks> spares{};
    std::array<int32_t, kSpareIndexPageBlocks> spareSizes{};
    uint8_t nextSpare = 0;
};
// Kept as plain data: every look-up of a page reads it.
static_assert(std::is_trivially_destructible_v<IndexPageCacheState>);

// Both made before any code runs, with no guard to test: every look-up of
// an image or a page reads one.
constinit IndexPageCacheState gIndexCacheState;
[[gnu::always_inline]] inline IndexPageCacheState& IndexCacheState() { return gIndexCacheState; }
[[gnu::always_inline]] inline index_page_cache_detail::FoundIndexPages& FoundPages() {
    return index_page_cache_detail::gFoundPages;
}

// Every cached page whose use count may be above 1 (the others' is 0 or 1,
// which an ageing leaves as it is), some perhaps twice: a count rises past
// 1 only through RaiseIndexPageUse or a page added with it. When not known,
// the next ageing walks every page and makes it anew.
std::vector<Handle>& PagesAboveOne() {
    static std::vector<Handle> pages;
    return pages;
}

constinit RecordCacheState gCacheState;
[[gnu::always_inline]] inline RecordCacheState& CacheState() { return gCacheState; }

// Per table, the numbers of the records whose images were cached modified
// since the flush last wrote them (an image may be named more than once):
// the flush's step looks at these rather than at every cached image.
// Made before any code runs and read inline (no guard to test): every image
// cached modified is named here.
constinit std::vector<std::vector<int32_t>> gModifiedNumbers;
[[gnu::always_inline]] inline std::vector<std::vector<int32_t>>& ModifiedNumbers() { return gModifiedNumbers; }

// A table's first list is made apart: every store asks for its table's.
[[gnu::noinline]] std::vector<int32_t>& MakeModifiedNumbersOf(int16_t table) {
    ModifiedNumbers().resize(size_t(table) + 1);
    return ModifiedNumbers()[size_t(table)];
}

[[gnu::always_inline]] inline std::vector<int32_t>& ModifiedNumbersOf(int16_t table) {
    std::vector<std::vector<int32_t>>& lists = ModifiedNumbers();
    if (size_t(table) >= lists.size()) [[unlikely]]
        return MakeModifiedNumbersOf(table);
    return lists[size_t(table)];
}

// In number order, each once. New records are named in rising order: a
// list already so is left as it is, and one of two rising runs (records
// made, then changed again) is merged rather than sorted.
void SortModifiedNumbers(std::vector<int32_t>& numbers) {
    const auto fall = std::adjacent_find(numbers.begin(), numbers.end(), std::greater_equal<int32_t>());
    if (fall == numbers.end()) return;
    const auto secondRun = fall + 1;
    if (std::adjacent_find(secondRun, numbers.end(), std::greater_equal<int32_t>()) == numbers.end())
        std::inplace_merge(numbers.begin(), secondRun, numbers.end());
    else
        std::sort(numbers.begin(), numbers.end());
    numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
}

// A long list that a flush emptied, or cut well below its room, lets the
// room go: a million records saved leave 4 MB of it otherwise, held
// through every later step while the list stays short.
void LetGoOfSpareRoom(std::vector<int32_t>& numbers) {
    constexpr size_t kRoomKept = size_t(1) << 14;
    if (numbers.capacity() > kRoomKept && numbers.size() < numbers.capacity() / 4) numbers.shrink_to_fit();
}

void NoteModifiedNumber(int16_t table, int32_t number) {
    std::vector<int32_t>& numbers = ModifiedNumbersOf(table);
    numbers.push_back(number);
    // Records changed again and again between flushes are named once.
    static constexpr size_t kSortFrom = 1 << 20;
    if (numbers.size() >= kSortFrom && (numbers.size() & (numbers.size() - 1)) == 0) SortModifiedNumbers(numbers);
}

// Per table, a bit per leaf (record number / 256), set when the purge's
// last walk through the leaf left only modified images there: no walk can
// free one of them before an image is added unmodified or put back there,
// or the flush writes one out, and each of those clears the bit. A purge
// mostly comes while a method saves record after record, every one
// modified: its walk then passes over the leaves marked. A bit not set
// only means the leaf is walked.
constexpr int32_t kLeafBitWords = kRecordCacheLimit / kCacheLevelSlots / 64;
constinit std::vector<std::vector<uint64_t>> gModifiedLeaves;
[[gnu::always_inline]] inline std::vector<std::vector<uint64_t>>& ModifiedLeaves() { return gModifiedLeaves; }

bool LeafAllModified(int16_t table, int32_t leafNumber) {
    const std::vector<std::vector<uint64_t>>& bits = ModifiedLeaves();
    if (size_t(table) >= bits.size() || bits[size_t(table)].empty()) return false;
    return (bits[size_t(table)][size_t(leafNumber >> 6)] >> (leafNumber & 63)) & 1u;
}

void MarkLeafAllModified(int16_t table, int32_t leafNumber) {
    std::vector<std::vector<uint64_t>>& bits = ModifiedLeaves();
    if (size_t(table) >= bits.size()) bits.resize(size_t(table) + 1);
    std::vector<uint64_t>& words = bits[size_t(table)];
    if (words.empty()) words.assign(size_t(kLeafBitWords), 0);
    words[size_t(leafNumber >> 6)] |= uint64_t(1) << (leafNumber & 63);
}

// The leaf of the record may hold an image a walk can free.
void ClearLeafAllModified(int16_t table, int32_t number) {
    std::vector<std::vector<uint64_t>>& bits = ModifiedLeaves();
    if (size_t(table) >= bits.size() || bits[size_t(table)].empty()) return;
    const int32_t leafNumber = number >> 8;
    bits[size_t(table)][size_t(leafNumber >> 6)] &= ~(uint64_t(1) << (leafNumber & 63));
}

TableRuntimeEntry* CacheRuntime(int16_t table) {
    auto hook = GetRecordTableHooks().runtimeEntry;
    return hook ? hook(table) : nullptr;
}

// Inlined: every cached record and index page is reached through these.
[[gnu::always_inline]] inline Handle LevelSlot(Handle level, int32_t i) {
    return Handle(mac::LoadLE32(CacheHandleData(level) + 4 * i));
}
[[gnu::always_inline]] inline void SetLevelSlot(Handle level, int32_t i, Handle h) {
    mac::StoreLE32(CacheHandleData(level) + 4 * i, h);
}

Handle NewCacheLevel() {
    const Handle h = NewCacheHandle(kCacheLevelBlockBytes, kCacheKindRecordCacheLevel);
    if (h != 0) {
        std::memset(CacheHandleData(h), 0, kCacheLevelBytes);
        mac::StoreLE32(CacheHandleData(h) + kCacheLevelAgedAt, CacheState().agings);
    }
    return h;
}

// An image's use count stands as of the agings its leaf has had: each one
// the leaf missed takes 1 off a count above 1 when the leaf catches up.
// Inlined: every image found reads it.
[[gnu::always_inline]] inline uint32_t MissedAgings(Handle leaf) {
    return CacheState().agings - mac::LoadLE32(CacheHandleData(leaf) + kCacheLevelAgedAt);
}

// The count an image's stored one stands for after the agings missed.
uint32_t AgedUse(uint32_t stored, uint32_t missed) {
    return stored <= 1 ? stored : (stored - 1 < missed ? 1u : stored - missed);
}

// The agings a leaf has not had, applied to its images, as if it had
// walked them then.
void CatchUpAgings(Handle leaf) {
    const uint32_t missed = MissedAgings(leaf);
    if (missed == 0) return;
    for (int32_t c = 0; c < kCacheLevelSlots; ++c) {
        const Handle image = LevelSlot(leaf, c);
        if (image == 0 || GetCacheHandleSize(image) < 2) continue;
        uint8_t& use = CacheHandleData(image)[1];
        use = uint8_t(AgedUse(use, missed));
    }
    mac::StoreLE32(CacheHandleData(leaf) + kCacheLevelAgedAt, CacheState().agings);
}

// One image's count set to use, stored higher by the agings its leaf
// missed, which the leaf's catching up takes off again: its other images
// stay behind untouched (in a full cache every purge ages, and a find
// or an addition met a leaf behind nearly every time, walking its 256
// images for one).
void SetUseCount(Handle leaf, uint8_t* bytes, uint32_t use, uint32_t missed) {
    if (use > 1 && missed != 0) {
        if (use + missed <= 0xFF) {
            bytes[1] = uint8_t(use + missed);
            return;
        }
        CatchUpAgings(leaf);
    }
    bytes[1] = uint8_t(use);
}

// Eight bytes at a time: a removal asks this of its leaf each time.
bool LevelEmpty(Handle level) {
    const uint8_t* slots = CacheHandleData(level);
    for (int32_t at = 0; at < kCacheLevelBytes; at += 8) {
        uint64_t word;
        std::memcpy(&word, slots + at, 8);
        if (word != 0) return false;
    }
    return true;
}

// Calls visit(leaf) for every level-3 block under a three-level root; a
// false answer stops the walk, which then answers false.
template <typename Visit>
bool ForEachLeafLevel(Handle root, Visit visit) {
    for (int32_t a = 0; a < kCacheLevelSlots; ++a) {
        const Handle middle = LevelSlot(root, a);
        if (middle == 0) continue;
        for (int32_t b = 0; b < kCacheLevelSlots; ++b) {
            const Handle leaf = LevelSlot(middle, b);
            if (leaf != 0 && !visit(leaf)) return false;
        }
    }
    return true;
}

int32_t LevelIndex(int32_t number, int32_t depth) { return (number >> (16 - 8 * depth)) & 0xFF; }

// Levels 2 and 3 and the leaf's level-3 block; 0 where missing.
Handle LeafLevel(int16_t table, int32_t number) {
    TableRuntimeEntry* entry = CacheRuntime(table);
    if (entry == nullptr || entry->recordCacheRoot == 0) return 0;
    Handle level = entry->recordCacheRoot;
    for (int32_t depth = 0; depth < 2 && level != 0; ++depth) level = LevelSlot(level, LevelIndex(number, depth));
    return level;
}

// The cached images of a table's numbers asked in order (sorted lists): each leaf is looked up
// once for its run of numbers. 0 where none is cached.
class ImagesInOrder {
public:
    explicit ImagesInOrder(int16_t table) : table_(table) {}
    Handle Of(int32_t number) {
        if ((number & ~0xFF) != leafFirst_) {
            leafFirst_ = number & ~0xFF;
            leaf_ = LeafLevel(table_, number);
        }
        return leaf_ != 0 ? LevelSlot(leaf_, number & 0xFF) : 0;
    }

private:
    int16_t table_;
    Handle leaf_ = 0;
    int32_t leafFirst_ = -1;
};

bool ValidNumber(int32_t number) { return number >= 0 && number < kRecordCacheLimit; }

// LeafLevel for a valid number, the leaf found kept for the next look-ups.
[[gnu::noinline]] Handle FindAndKeepLeafLevel(int16_t table, int32_t number) {
    const Handle leaf = LeafLevel(table, number);
    if (leaf == 0 || table < 0) return leaf;
    RecordCacheState& s = CacheState();
    if (size_t(table) >= s.keptLeaves.size()) s.keptLeaves.resize(size_t(table) + 1);
    std::vector<KeptLeaf>& leaves = s.keptLeaves[size_t(table)];
    const size_t at = size_t(number >> 8);
    if (at >= leaves.size())
        leaves.resize(std::min(std::max(at + 1, 2 * leaves.size()), size_t(kRecordCacheLimit / kCacheLevelSlots)));
    leaves[at] = KeptLeaf{leaf, s.levelsFreed, CacheBlockDataAt(leaf)};
    return leaf;
}

// The kept leaf's entry for a valid number; nullptr when none stands.
[[gnu::always_inline]] inline KeptLeaf* KeptEntryFor(int16_t table, int32_t number) {
    RecordCacheState& s = CacheState();
    // A negative table falls beyond every table kept.
    if (const size_t t = size_t(uint16_t(table)); t < s.keptLeaves.size()) {
        std::vector<KeptLeaf>& leaves = s.keptLeaves[t];
        if (const size_t at = size_t(number >> 8); at < leaves.size()) {
            KeptLeaf& kept = leaves[at];
            if (kept.leaf != 0 && kept.levelsFreed == s.levelsFreed) return &kept;
        }
    }
    return nullptr;
}

// The leaf kept for a valid number, 0 when none stands. Inlined: every
// look-up of a record's image starts here.
[[gnu::always_inline]] inline Handle LeafKeptFor(int16_t table, int32_t number) {
    const KeptLeaf* const kept = KeptEntryFor(table, number);
    return kept != nullptr ? kept->leaf : 0;
}

// LeafLevel for a valid number, through the leaves kept.
[[gnu::always_inline]] inline Handle KeptLeafLevel(int16_t table, int32_t number) {
    const Handle kept = LeafKeptFor(table, number);
    return kept != 0 ? kept : FindAndKeepLeafLevel(table, number);
}

void CountRecordLookup(bool hit) {
    CacheStatistics& s = TheCacheStatistics();
    ++s.lookups;
    ++s.recordLookups;
    if (hit) {
        ++s.hits;
        ++s.recordHits;
    }
}

void SetModified() {
    if (auto hook = GetRecordTableHooks().setCacheModified) hook();
}

bool BeingWritten(Handle image) { return image != 0 && (CacheHandleData(image)[0] & kCachedImageBeingWritten) != 0; }

// Its store may be writing the slot's image: wait, yielding, while it
// does. The slot is looked up afresh after each yield, never the image
// waited on: meanwhile the store may have put another image back, or a
// removal freed this one and its emptied levels. True when it yielded:
// the caller then looks its level and slot up again.
bool WaitWhileBeingWritten(int16_t table, int32_t number, Handle image) {
    if (GetCurrentProcessNumber() == 0) return false;
    bool waited = false;
    while (BeingWritten(image)) {
        YieldAbsolute();
        waited = true;
        const Handle level = LeafLevel(table, number);
        image = level != 0 ? LevelSlot(level, number & 0xFF) : 0;
    }
    return waited;
}

// Whether the other adder still holds the mark: not once its process ended.
bool AdderInside() {
    const RecordCacheState& s = CacheState();
    if (!s.busy) return false;
    if (s.adder == 0) return true;
    return IsProcessAlive(int16_t(s.adder));
}

class AdderMark {
public:
    AdderMark() {
        CacheState().busy = true;
        CacheState().adder = GetCurrentProcessNumber();
    }
    // The count of images taken outlives the mark: readers compare it
    // across additions.
    ~AdderMark() {
        CacheState().busy = false;
        CacheState().adder = 0;
    }
    AdderMark(const AdderMark&) = delete;
    AdderMark& operator=(const AdderMark&) = delete;
};

// A change under way keeps the image each slot held when it first touched
// it, so that a failed change puts the slot back; the image it replaced is
// freed once the change ended well.
ChangeMarks<std::pair<int16_t, int32_t>>& NotedSlots() {
    static ChangeMarks<std::pair<int16_t, int32_t>> slots;
    return slots;
}

// The slot put back to what it held before the change (levels are kept
// while a change runs, so the slot's level is there).
void PutBackCachedRecord(int16_t table, int32_t number, Handle before) {
    const Handle level = LeafLevel(table, number);
    if (level == 0) return;
    // The image put back was out of the cache for the agings meanwhile.
    CatchUpAgings(level);
    ClearLeafAllModified(table, number);
    const Handle now = LevelSlot(level, number & 0xFF);
    if (now != 0 && now != before) DisposeCacheHandle(now);
    if (now != before) ++CacheState().removals;
    SetLevelSlot(level, number & 0xFF, before);
}

// KeepSlotForChange for a slot holding an image: noted once a change.
[[gnu::noinline]] bool KeepFilledSlotForChange(int16_t table, int32_t number, Handle before) {
    if (!NotedSlots().Insert({table, number})) return false;
    NoteUndo([table, number, before] { PutBackCachedRecord(table, number, before); });
    if (before != 0) NoteRelease([before] { DisposeCacheHandle(before); });
    return true;
}

// True when the change under way keeps the slot's image for putting back:
// the caller then must not free it. Inline for an empty slot, which every
// new record's addition notes.
[[gnu::always_inline]] inline bool KeepSlotForChange(int16_t table, int32_t number, Handle before) {
    if (!ChangeJournalActive()) return false;
    // An empty slot (a new record's) is put back empty, which stays right
    // whatever the change put there after it, as the steps run last noted
    // first, and holds nothing to free: it is noted without being marked,
    // and a later touch of the slot in the change is noted again.
    if (before == 0) {
        PlaceChangeStep(NewUndoStep(), [table, number] { PutBackCachedRecord(table, number, 0); });
        return true;
    }
    return KeepFilledSlotForChange(table, number, before);
}

// The image's count set past the agings its leaf missed, which no longer
// fit in its byte: the leaf catches up first.
[[gnu::noinline]] Handle CatchUpAndSetUseCount(Handle leaf, Handle image, uint32_t use) {
    CatchUpAgings(leaf);
    CacheHandleData(image)[1] = uint8_t(use);
    return image;
}

// A look-up in the leaf level whose slots are at hand.
[[gnu::always_inline]] inline Handle FindInLeafSlots(Handle level, const uint8_t* slots, int32_t number,
                                                     mac::HandleBytes* found) {
    const Handle image = Handle(mac::LoadLE32(slots + 4 * (number & 0xFF)));
    CountRecordLookup(image != 0);
    if (image == 0) return 0;
    const mac::HandleBytes block = SizedCacheBlock(image);
    if (found != nullptr) *found = block;
    if (block.size < 2) return image;
    // The agings missed, read once for the count read and the one written
    // (as SetUseCount writes it).
    const uint32_t missed = CacheState().agings - mac::LoadLE32(slots + kCacheLevelAgedAt);
    const uint32_t use = std::min<uint32_t>(AgedUse(block.data[1], missed) + 1, kMaxRecordUseCount);
    if (use > 1 && missed != 0) {
        if (use + missed > 0xFF) return CatchUpAndSetUseCount(level, image, use);
        block.data[1] = uint8_t(use + missed);
    } else {
        block.data[1] = uint8_t(use);
    }
    return image;
}

// FindInLeafSlots of a leaf outside the zone, out of line: its look-up's call would have every
// look-up set up a frame.
[[gnu::noinline]] Handle FindInLeafOutsideZone(Handle level, int32_t number, mac::HandleBytes* found) {
    return FindInLeafSlots(level, CacheHandleData(level), number, found);
}

// A look-up in the leaf level that holds the number (0: none), the leaf's
// and the image's blocks each looked up once, the image's given in *found
// when asked. Inlined into each look-up, its rare ways out calls at their end:
// a find through a kept leaf or hint sets up no frame for the walk.
[[gnu::always_inline]] inline Handle FindInLeaf(Handle level, int32_t number, mac::HandleBytes* found = nullptr) {
    if (level == 0) {
        CountRecordLookup(false);
        return 0;
    }
    if (!IsCacheZoneHandle(level)) return FindInLeafOutsideZone(level, number, found);
    return FindInLeafSlots(level, CacheHandleData(level), number, found);
}

// FindInLeaf where the leaf is not at hand: through the levels, the leaf
// then kept.
[[gnu::noinline]] Handle FindWalkingLevels(int32_t number, int16_t table, mac::HandleBytes* found = nullptr) {
    return FindInLeaf(FindAndKeepLeafLevel(table, number), number, found);
}

// The same for a hint that does not hold the number's leaf, which it
// then keeps.
[[gnu::noinline]] Handle FindRenewingHint(int32_t number, int16_t table, CachedLeafHint& hint) {
    hint = CachedLeafHint{KeptLeafLevel(table, number), table, number & ~0xFF, CacheState().levelsFreed};
    return FindInLeaf(hint.leaf, number);
}

// The leaf the last addition reached: records stored one after another
// share a leaf 255 times in 256. It stands while its root does and no
// level has been freed (every freeing of a level counts).
struct AddedLeaf {
    int16_t table = 0;
    int32_t first = -1;
    uint32_t levelsFreed = 0;
    Handle root = 0;
    Handle leaf = 0;
};
constinit AddedLeaf gAddedLeaf;

// MadeLeafLevel past the kept leaf: the levels walked, and made where missing.
[[gnu::noinline]] Handle WalkedLeafLevel(int16_t table, int32_t number, TableRuntimeEntry* entry) {
    const int32_t first = number & ~0xFF;
    if (entry->recordCacheRoot == 0) {
        const Handle root = NewCacheLevel();
        if (root == 0) return 0;
        entry = CacheRuntime(table);
        entry->recordCacheRoot = root;
    }
    const Handle root = entry->recordCacheRoot;
    Handle level = root;
    for (int32_t depth = 0; depth < 2; ++depth) {
        const int32_t i = LevelIndex(number, depth);
        Handle next = LevelSlot(level, i);
        if (next == 0) {
            next = NewCacheLevel();
            if (next == 0) return 0;
            SetLevelSlot(level, i, next);
        }
        level = next;
    }
    gAddedLeaf = AddedLeaf{table, first, CacheState().levelsFreed, root, level};
    return level;
}

// The number's level-3 block, made with the levels above it where
// missing; 0 without memory. The table's entry is looked up again only
// after a level was made. The kept leaves inline: every record added asks,
// and a record read from the file was looked for first, its leaf kept then.
[[gnu::always_inline]] inline Handle MadeLeafLevel(int16_t table, int32_t number, TableRuntimeEntry* entry) {
    if (entry == nullptr) return 0;
    if (const AddedLeaf& kept = gAddedLeaf; kept.leaf != 0 && kept.table == table &&
                                            kept.first == (number & ~0xFF) && kept.root == entry->recordCacheRoot &&
                                            kept.levelsFreed == CacheState().levelsFreed)
        return kept.leaf;
    if (const Handle found = LeafKeptFor(table, number); found != 0 && entry->recordCacheRoot != 0) return found;
    return WalkedLeafLevel(table, number, entry);
}

}  // namespace

namespace {

// FindInLeaf of a kept leaf whose block moved since it was kept (or lies
// outside the zone), its place kept anew.
[[gnu::noinline]] Handle FindInMovedKeptLeaf(KeptLeaf& kept, int32_t number, mac::HandleBytes* found) {
    kept.slotsAt = CacheBlockDataAt(kept.leaf);
    return FindInLeaf(kept.leaf, number, found);
}

// FindInLeaf through the leaf kept for a valid number, or through the levels.
[[gnu::always_inline]] inline Handle FindThroughKeptLeaf(int32_t number, int16_t table, mac::HandleBytes* found) {
    using namespace cache_zone_detail;
    KeptLeaf* const kept = KeptEntryFor(table, number);
    if (kept == nullptr) return FindWalkingLevels(number, table, found);
    // The slot read where the leaf lay, the master pointer checked beside it.
    const uint32_t at = kept->slotsAt;
    if (!CacheBlockLiesAt(kept->leaf, at)) return FindInMovedKeptLeaf(*kept, number, found);
    return FindInLeafSlots(kept->leaf, gBounds.base + at, number, found);
}

}  // namespace

Handle FindCachedRecord(int32_t number, int16_t table) {
    if (!ValidNumber(number)) return 0;
    return FindThroughKeptLeaf(number, table, nullptr);
}

Handle FindCachedRecord(int32_t number, int16_t table, mac::HandleBytes* image) {
    if (!ValidNumber(number)) return 0;
    return FindThroughKeptLeaf(number, table, image);
}

uint32_t PrefetchCachedRecordSlot(int32_t number, int16_t table) {
    using namespace cache_zone_detail;
    if (!ValidNumber(number)) return 0;
    // Where the leaf lay when kept, its master pointer not checked (which would wait for it).
    const KeptLeaf* kept = KeptEntryFor(table, number);
    if (kept == nullptr || kept->slotsAt == 0 || kept->slotsAt + uint32_t(kCacheLevelBytes) > gBounds.used) return 0;
    const uint32_t at = kept->slotsAt + 4 * uint32_t(number & 0xFF);
    __builtin_prefetch(gBounds.base + at);
    // What the look-up reads beside the slot: the leaf's master pointer (whether it still lies
    // there) and, for an image found, the agings the leaf missed, past its slots.
    if (IsCacheZoneHandle(kept->leaf)) __builtin_prefetch(gBounds.base + MasterPointerOf(kept->leaf));
    if (kept->slotsAt + uint32_t(kCacheLevelAgedAt) + 4 <= gBounds.used)
        __builtin_prefetch(gBounds.base + kept->slotsAt + kCacheLevelAgedAt);
    return at;
}

Handle FindCachedRecord(int32_t number, int16_t table, CachedLeafHint& hint) {
    if (!ValidNumber(number)) return 0;
    if (hint.leaf == 0 || hint.table != table || hint.first != (number & ~0xFF) ||
        hint.levelsFreed != CacheState().levelsFreed)
        return FindRenewingHint(number, table, hint);
    return FindInLeaf(hint.leaf, number);
}

bool RecordImageCached(int32_t number, int16_t table, CachedLeafHint& hint) {
    if (!ValidNumber(number)) return false;
    const int32_t first = number & ~0xFF;
    const uint32_t freed = CacheState().levelsFreed;
    if (hint.leaf == 0 || hint.table != table || hint.first != first || hint.levelsFreed != freed)
        hint = CachedLeafHint{KeptLeafLevel(table, number), table, first, freed};
    return hint.leaf != 0 && LevelSlot(hint.leaf, number & 0xFF) != 0;
}

void RecordImagesCachedInLeaf(int32_t first, int16_t table, CachedLeafHint& hint, uint64_t held[4]) {
    held[0] = held[1] = held[2] = held[3] = 0;
    if (!ValidNumber(first) || (first & 0xFF) != 0) return;
    const uint32_t freed = CacheState().levelsFreed;
    if (hint.leaf == 0 || hint.table != table || hint.first != first || hint.levelsFreed != freed)
        hint = CachedLeafHint{KeptLeafLevel(table, first), table, first, freed};
    if (hint.leaf == 0) return;
    // A word of bits at a time, without a branch for each slot: a leaf's images come and go
    // in no pattern a branch could learn.
    const uint8_t* slots = CacheHandleData(hint.leaf);
    for (int32_t w = 0; w < kCacheLevelSlots / 64; ++w) {
        uint64_t bits = 0;
        for (int32_t b = 0; b < 64; ++b) bits |= uint64_t(mac::LoadLE32(slots + 4 * (64 * w + b)) != 0) << b;
        held[w] = bits;
    }
}

int32_t RecordUseCount(int32_t number, int16_t table) {
    if (!ValidNumber(number)) return 0;
    const Handle level = KeptLeafLevel(table, number);
    const Handle image = level ? LevelSlot(level, number & 0xFF) : 0;
    if (image == 0 || GetCacheHandleSize(image) < 2) return 0;
    return int32_t(AgedUse(CacheHandleData(image)[1], MissedAgings(level)));
}

Handle PeekCachedRecord(int32_t number, int16_t table) {
    if (!ValidNumber(number)) return 0;
    const Handle level = KeptLeafLevel(table, number);
    const Handle image = level ? LevelSlot(level, number & 0xFF) : 0;
    CountRecordLookup(image != 0);
    return image;
}

Handle CachedImageInSlot(int32_t number, int16_t table) {
    if (!ValidNumber(number)) return 0;
    const Handle level = KeptLeafLevel(table, number);
    return level ? LevelSlot(level, number & 0xFF) : 0;
}

uint32_t RecordCacheAdditions() { return CacheState().additions; }
uint32_t RecordCacheSlotChanges() { return CacheState().additions + CacheState().removals; }

bool TableHasCachedRecords(int16_t table) {
    const TableRuntimeEntry* entry = CacheRuntime(table);
    return entry != nullptr && entry->recordCacheRoot != 0 && !LevelEmpty(entry->recordCacheRoot);
}

bool AddCachedRecord(int32_t number, int16_t table, Handle image, TableRuntimeEntry* known) {
    assert(known == nullptr || known == CacheRuntime(table));
    TableRuntimeEntry* const runtime = known != nullptr ? known : CacheRuntime(table);
    if (!ValidNumber(number) || image == 0 || GetCacheHandleSize(image) < 2 || runtime == nullptr) return false;
    const uint16_t self = GetCurrentProcessNumber();
    const bool waits = AdderInside() && CacheState().adder != self;
    if (waits) {
        // Only a process can wait; the wait is bounded.
        if (self == 0) return false;
        const uint64_t start = SchedulerTicks();
        while (AdderInside() && SchedulerTicks() - start < kCacheAdderWaitTicks) YieldAbsolute();
        if (AdderInside()) return false;
    }
    AdderMark mark;
    // Looked up again after a wait: another process may have run.
    Handle level = MadeLeafLevel(table, number, waits ? CacheRuntime(table) : runtime);
    if (level == 0) return false;
    Handle old = LevelSlot(level, number & 0xFF);
    // An empty slot (a new record's) has no image being written to wait for.
    if (old != 0 && WaitWhileBeingWritten(table, number, old)) {
        // The wait may have let another process replace or remove it, and
        // free its level once empty.
        level = MadeLeafLevel(table, number, CacheRuntime(table));
        if (level == 0) return false;
        old = LevelSlot(level, number & 0xFF);
    }
    uint32_t use = 1;
    const bool kept = old != image && KeepSlotForChange(table, number, old);
    if (old != 0) {
        // Kept for a failed change to put back, the old image holds its
        // count as of now, as it would at any other look-up.
        if (kept) CatchUpAgings(level);
        const uint32_t oldUse = GetCacheHandleSize(old) >= 2 ? AgedUse(CacheHandleData(old)[1], MissedAgings(level)) : 0;
        use = std::min<uint32_t>(oldUse + 1, kMaxRecordUseCount);
        // The new image takes the old one's space when it fits.
        if (old != image && !kept) MoveCacheHandleInto(old, image);
    }
    // An image cached modified is named to the flush; one cached
    // unmodified is for the purge's walk to find. (Nothing below writes its
    // flags: they are read once.) Nothing below moves a block either: the
    // image's bytes are looked up once.
    uint8_t* const bytes = CacheHandleData(image);
    const bool modified = (bytes[0] & kCachedImageModified) != 0;
    if (modified)
        NoteModifiedNumber(table, number);
    else
        ClearLeafAllModified(table, number);
    // A first use stands for itself whatever the agings missed.
    SetUseCount(level, bytes, use, use > 1 ? MissedAgings(level) : 0);
    SetLevelSlot(level, number & 0xFF, image);
    ++CacheState().additions;
    if (modified) SetModified();
    return true;
}

void NoteCachedRecordModified(int32_t number, int16_t table) {
    if (!ValidNumber(number) || table < 1) return;
    NoteModifiedNumber(table, number);
    SetModified();
}

void RemoveCachedRecord(int32_t number, int16_t table) {
    if (!ValidNumber(number)) return;
    Handle level = LeafLevel(table, number);
    if (level == 0) return;
    Handle image = LevelSlot(level, number & 0xFF);
    // Nothing cached: nothing to wait for or note (a deletion asks again
    // for records whose images it dropped as it read their keys).
    if (image == 0) return;
    // Looked up again only after a yield: a deletion removes every record
    // it frees, most of them written by no store then.
    if (WaitWhileBeingWritten(table, number, image)) {
        level = LeafLevel(table, number);
        if (level == 0) return;
        image = LevelSlot(level, number & 0xFF);
    }
    if (image != 0) {
        ++CacheState().removals;
        if (KeepSlotForChange(table, number, image)) {
            // Kept for a failed change to put back, it holds its count as
            // of now, as it would at any other look-up.
            CatchUpAgings(level);
        } else {
            DisposeCacheHandle(image);
        }
    }
    SetLevelSlot(level, number & 0xFF, 0);
    SetModified();
    // Empty levels go at once, from the leaves up; not while a change that
    // may put a slot back runs, the running process's or another's (the
    // main fiber goes on inside a process's change).
    if (change_journal::gHeld) return;
    TableRuntimeEntry* entry = CacheRuntime(table);
    const Handle root = entry->recordCacheRoot;
    const Handle middle = LevelSlot(root, LevelIndex(number, 0));
    if (LevelEmpty(level)) {
        ++CacheState().levelsFreed;
        DisposeCacheHandle(level);
        SetLevelSlot(middle, LevelIndex(number, 1), 0);
        if (LevelEmpty(middle)) {
            DisposeCacheHandle(middle);
            SetLevelSlot(root, LevelIndex(number, 0), 0);
            if (LevelEmpty(root)) {
                DisposeCacheHandle(root);
                CacheRuntime(table)->recordCacheRoot = 0;
            }
        }
    }
}

void DisposeRecordCache(int16_t table) {
    TableRuntimeEntry* entry = CacheRuntime(table);
    if (entry == nullptr || entry->recordCacheRoot == 0) return;
    ++CacheState().levelsFreed;
    ++CacheState().removals;
    const Handle root = entry->recordCacheRoot;
    ForEachLeafLevel(root, [](Handle leaf) {
        for (int32_t c = 0; c < kCacheLevelSlots; ++c)
            if (LevelSlot(leaf, c) != 0) DisposeCacheHandle(LevelSlot(leaf, c));
        DisposeCacheHandle(leaf);
        return true;
    });
    for (int32_t a = 0; a < kCacheLevelSlots; ++a)
        if (LevelSlot(root, a) != 0) DisposeCacheHandle(LevelSlot(root, a));
    DisposeCacheHandle(root);
    CacheRuntime(table)->recordCacheRoot = 0;
    if (size_t(table) < ModifiedNumbers().size()) ModifiedNumbers()[size_t(table)].clear();
    if (size_t(table) < ModifiedLeaves().size()) ModifiedLeaves()[size_t(table)].clear();
}

namespace {

int16_t CachedTableCount() {
    const Handle directory = GetDataFileHooks().tableDirectory();
    if (directory == 0 || GetCacheHandleSize(directory) < kTableDirectoryHeaderSize) return 0;
    return int16_t(mac::LoadLE16(CacheHandleData(directory)));
}

// What a purge's walk did with an image.
enum class WalkStep : uint8_t {
    kFreed,
    kLeftModified,  // no walk frees it before the flush writes it out
    kLeft,          // a later walk may free it
    kStop,          // freed, and the walk has released what it wanted
};

// Calls visit(level-3 block, slot) for every cached image of every table
// but those of leaves marked all modified; false when a visit stopped the
// walk. A leaf walked whole that was left only modified images is marked.
template <typename Visit>
bool ForEachCachedImage(Visit visit) {
    for (int16_t t = 1; t <= CachedTableCount(); ++t) {
        TableRuntimeEntry* entry = CacheRuntime(t);
        if (entry == nullptr || entry->recordCacheRoot == 0) continue;
        const Handle root = entry->recordCacheRoot;
        for (int32_t a = 0; a < kCacheLevelSlots; ++a) {
            const Handle middle = LevelSlot(root, a);
            if (middle == 0) continue;
            for (int32_t b = 0; b < kCacheLevelSlots; ++b) {
                const Handle leaf = LevelSlot(middle, b);
                const int32_t leafNumber = (a << 8) | b;
                if (leaf == 0 || LeafAllModified(t, leafNumber)) continue;
                CatchUpAgings(leaf);
                bool onlyModified = true;
                for (int32_t c = 0; c < kCacheLevelSlots; ++c) {
                    if (LevelSlot(leaf, c) == 0) continue;
                    const WalkStep step = visit(leaf, c);
                    if (step == WalkStep::kStop) return false;
                    if (step == WalkStep::kLeft) onlyModified = false;
                }
                if (onlyModified) MarkLeafAllModified(t, leafNumber);
            }
        }
    }
    return true;
}

bool SameCacheAsLastWalk(const PurgeWalkMemo& memo) {
    const RecordCacheState& s = CacheState();
    return memo.valid && memo.additions == s.additions && memo.agings == s.agings &&
           memo.modifiedCleared == s.modifiedCleared && memo.levelsFreed == s.levelsFreed;
}

// Why a walk passes an image whatever its bound.
bool ImageHeld(Handle image, Handle resizing) {
    return image == resizing || IsCacheHandleLocked(image) ||
           (CacheHandleData(image)[0] & kCachedImageBeingWritten) != 0;
}

// The images the last walk passed as held are in their slots and held yet.
bool HeldAsLastWalkLeftThem(const PurgeWalkMemo& memo) {
    const Handle resizing = CacheBlockBeingResized();
    for (int32_t i = 0; i < memo.heldCount; ++i) {
        const HeldImage& h = memo.held[size_t(i)];
        if (LevelSlot(h.leaf, h.slot) != h.image || !ImageHeld(h.image, resizing)) return false;
    }
    return true;
}

}  // namespace

int32_t PurgeRecordCacheImages(int16_t bound, int32_t wanted) {
    PurgeWalkMemo& memo = LastPurgeWalk();
    if (SameCacheAsLastWalk(memo) && memo.bound < bound && memo.lowestLeft > bound && HeldAsLastWalkLeftThem(memo)) {
        memo.bound = bound;
        return 0;
    }
    int32_t released = 0;
    int32_t lowestLeft = 0x7FFFFFFF;
    std::array<HeldImage, 4> held{};
    int32_t heldCount = 0;
    const Handle resizing = CacheBlockBeingResized();
    // Level blocks stay: an adder inside may hold them; RemoveCachedRecord
    // frees the empty ones later.
    const bool whole = ForEachCachedImage([&](Handle leaf, int32_t slot) {
        const Handle image = LevelSlot(leaf, slot);
        if (GetCacheHandleSize(image) < 2) return WalkStep::kLeft;
        const uint8_t* bytes = CacheHandleData(image);
        // Held or not, a modified image waits for the flush.
        if (image != resizing && (bytes[0] & kCachedImageModified) != 0) return WalkStep::kLeftModified;
        if (ImageHeld(image, resizing)) {
            // Freed by a later walk once let go; too many to keep count
            // as the lowest use left.
            if (heldCount < int32_t(held.size())) {
                held[size_t(heldCount++)] = HeldImage{leaf, slot, image};
            } else {
                lowestLeft = std::min<int32_t>(lowestLeft, bytes[1]);
            }
            return WalkStep::kLeft;
        }
        if (bytes[1] > bound) {
            lowestLeft = std::min<int32_t>(lowestLeft, bytes[1]);
            return WalkStep::kLeft;
        }
        released += GetCacheBlockSpace(image);
        SetLevelSlot(leaf, slot, 0);
        DisposeCacheHandle(image);
        return released < wanted ? WalkStep::kFreed : WalkStep::kStop;
    });
    const RecordCacheState& s = CacheState();
    memo = whole ? PurgeWalkMemo{true, s.additions, s.agings, s.modifiedCleared, s.levelsFreed, bound, lowestLeft, held,
                                 heldCount}
                 : PurgeWalkMemo{};
    return released;
}

// Counted here; each leaf applies it when it is next reached.
void AgeRecordCaches() { ++CacheState().agings; }

namespace {

Handle NewIndexLevel(int16_t kind) {
    const Handle h = NewCacheHandle(kIndexLevelBytes, kind);
    if (h != 0) std::memset(CacheHandleData(h), 0, kIndexLevelBytes);
    return h;
}

bool IndexLevelEmpty(Handle level) {
    for (int32_t i = 0; i < kIndexLevelSlots; ++i)
        if (LevelSlot(level, i) != 0) return false;
    return true;
}

int32_t IndexSlots() {
    const Handle array = IndexCacheState().perIndex;
    return array == 0 ? 0 : GetCacheHandleSize(array) / 4;
}

[[gnu::always_inline]] inline Handle IndexRoot(int16_t index) {
    if (index < 1 || index > IndexSlots()) return 0;
    return LevelSlot(IndexCacheState().perIndex, index - 1);
}

bool ValidIndexPage(int32_t page, int16_t index) { return index >= 1 && page >= 0 && page < kMaxIndexPages; }

// A page's use count as the ageing reads it.
uint16_t IndexPageUse(Handle page) {
    const mac::HandleBytes block = SizedCacheBlock(page);
    return block.size < 2 ? 0 : mac::LoadLE16(block.data);
}

}  // namespace

// Made before any code runs, as the state above: the descents read it in line.
constinit index_page_cache_detail::FoundIndexPages index_page_cache_detail::gFoundPages;

[[gnu::noinline]] void index_page_cache_detail::NotePageAboveOne(Handle page) {
    if (IndexCacheState().aboveOneKnown) PagesAboveOne().push_back(page);
}

namespace {

using index_page_cache_detail::NotePageAboveOne;
using index_page_cache_detail::RaiseIndexPageUseIn;

void RaiseIndexPageUse(Handle page) { RaiseIndexPageUseIn(page, SizedCacheBlock(page)); }

// A page left the table, or the table went: no page remembered before is
// taken as found. The count coming round again clears them all, as an
// entry may stand untouched that long.
void NotePagesGone() {
    index_page_cache_detail::FoundIndexPages& f = FoundPages();
    if (++f.pagesGone == 0) f.found.fill(FoundIndexPage{});
}

// A page left the table: its handle may go to another block.
void ForgetPagesAboveOne() {
    PagesAboveOne().clear();
    IndexCacheState().aboveOneKnown = false;
    NotePagesGone();
}

FoundIndexPage& FoundSlot(int32_t page, int16_t index) {
    return FoundPages().found[index_page_cache_detail::FoundSlotOf(page, index)];
}

// The page remembered as found at this number, 0 when none is or it may
// have left since. A slot never set (index 0) matches no valid page: only a
// found one is remembered.
Handle RememberedIndexPage(int32_t page, int16_t index) {
    assert(index >= 1);
    const FoundIndexPage& f = FoundSlot(page, index);
    return f.page == page && f.index == index && f.stamp == FoundPages().pagesGone ? f.handle : 0;
}

void RememberIndexPage(int32_t page, int16_t index, Handle h) {
    FoundSlot(page, index) = FoundIndexPage{page, index, h, FoundPages().pagesGone, CacheBlockDataAt(h)};
}

// The table's own walk to the page's slot.
Handle LookUpIndexPage(const IndexPageCacheState& state, int32_t page, int16_t index) {
    const Handle array = state.perIndex;
    const mac::HandleBytes slots = array != 0 ? SizedCacheBlock(array) : mac::HandleBytes{};
    const Handle root = index <= slots.size / 4 ? Handle(mac::LoadLE32(slots.data + 4 * (index - 1))) : 0;
    const Handle level = root ? LevelSlot(root, page / kIndexLevelSlots) : 0;
    return level ? LevelSlot(level, page % kIndexLevelSlots) : 0;
}

// A page added, or written again, tells the cache whether it waits for
// the file.
void NoteAddedIndexPage(Handle page) {
    const mac::HandleBytes added = SizedCacheBlock(page);
    if (added.size > kIndexPageModifiedOffset && added.data[kIndexPageModifiedOffset] != 0) {
        SetModified();
    } else {
        NoteIndexPageCleaned();
    }
}

void ReleaseIndexPage(Handle page) {
    if (IndexCacheState().release) {
        IndexCacheState().release(page);
    } else {
        DisposeCacheHandle(page);
    }
}

}  // namespace

Handle FindCachedIndexPage(int32_t page, int16_t index, bool countIt) {
    mac::HandleBytes block;
    return FindCachedIndexPageBlock(page, index, countIt, &block);
}

namespace {

// A page found: its block handed back, its use raised, the look-up counted.
[[gnu::always_inline]] inline Handle TakeFoundIndexPage(Handle found, bool countIt, mac::HandleBytes* block) {
    *block = SizedCacheBlock(found);
    RaiseIndexPageUseIn(found, *block);
    if (countIt) {
        CacheStatistics& s = TheCacheStatistics();
        ++s.lookups;
        ++s.indexPageLookups;
        ++s.hits;
        ++s.indexPageHits;
    }
    return found;
}

// A look-up of a page not remembered as found. Apart from the hit path, whose
// registers its calls would otherwise make it save and restore.
[[gnu::noinline]] Handle FindUnrememberedIndexPage(int32_t page, int16_t index, bool countIt,
                                                   mac::HandleBytes* block) {
    IndexPageCacheState& state = IndexCacheState();
    const Handle found = LookUpIndexPage(state, page, index);
    if (found == 0) {
        *block = {};
        if (countIt) {
            CacheStatistics& s = TheCacheStatistics();
            ++s.lookups;
            ++s.indexPageLookups;
        }
        return 0;
    }
    RememberIndexPage(page, index, found);
    return TakeFoundIndexPage(found, countIt, block);
}

}  // namespace

Handle FindCachedIndexPageBlock(int32_t page, int16_t index, bool countIt, mac::HandleBytes* block) {
    if (!ValidIndexPage(page, index)) {
        *block = {};
        return 0;
    }
    // Every level of every key added or looked for comes here.
    const Handle found = RememberedIndexPage(page, index);
    if (found == 0) return FindUnrememberedIndexPage(page, index, countIt, block);
    assert(found == LookUpIndexPage(IndexCacheState(), page, index));
    return TakeFoundIndexPage(found, countIt, block);
}

void CountIndexPageHits(uint32_t pages) {
    CacheStatistics& s = TheCacheStatistics();
    s.lookups += pages;
    s.indexPageLookups += pages;
    s.hits += pages;
    s.indexPageHits += pages;
}

Handle PeekCachedIndexPage(int32_t page, int16_t index) {
    return ValidIndexPage(page, index) ? LookUpIndexPage(IndexCacheState(), page, index) : 0;
}

bool AddCachedIndexPage(int32_t page, int16_t index, Handle pageHandle) {
    if (!ValidIndexPage(page, index) || pageHandle == 0) return false;
    IndexPageCacheState& state = IndexCacheState();
    // A page written again where it was found: its slot holds it already.
    if (RememberedIndexPage(page, index) == pageHandle) {
        assert(LookUpIndexPage(state, page, index) == pageHandle);
        RaiseIndexPageUse(pageHandle);
        NoteAddedIndexPage(pageHandle);
        return true;
    }
    // The array looked at once when it already holds the index's slot, as
    // for every page but an index's first.
    const mac::HandleBytes slots = state.perIndex != 0 ? SizedCacheBlock(state.perIndex) : mac::HandleBytes{};
    Handle root = 0;
    if (state.perIndex == 0) {
        state.perIndex = NewCacheHandle(index * 4, kCacheKindIndexTableArray);
        if (state.perIndex == 0) return false;
        std::memset(CacheHandleData(state.perIndex), 0, size_t(index) * 4);
        root = IndexRoot(index);
    } else if (slots.size / 4 < index) {
        const int32_t had = IndexSlots();
        SetCacheHandleSize(state.perIndex, index * 4);
        if (GetCacheHandleSize(state.perIndex) != index * 4) return false;
        std::memset(CacheHandleData(state.perIndex) + had * 4, 0, size_t(index - had) * 4);
        root = IndexRoot(index);
    } else {
        root = Handle(mac::LoadLE32(slots.data + 4 * (index - 1)));
    }
    if (root == 0) {
        root = NewIndexLevel(kCacheKindIndexPageCache);
        if (root == 0) return false;
        SetLevelSlot(state.perIndex, index - 1, root);
    }
    Handle level = LevelSlot(root, page / kIndexLevelSlots);
    if (level == 0) {
        level = NewIndexLevel(kCacheKindIndexPageCache);
        if (level == 0) return false;
        SetLevelSlot(IndexRoot(index), page / kIndexLevelSlots, level);
    }
    const Handle old = LevelSlot(level, page % kIndexLevelSlots);
    if (old != 0 && old != pageHandle) {
        ReleaseIndexPage(old);
        ForgetPagesAboveOne();
    }
    RaiseIndexPageUse(pageHandle);
    // A page put back keeps the count it had (RaiseIndexPageUse noted 2; a
    // page already here was noted before).
    if (old != pageHandle && IndexPageUse(pageHandle) > 2) NotePageAboveOne(pageHandle);
    SetLevelSlot(level, page % kIndexLevelSlots, pageHandle);
    NoteAddedIndexPage(pageHandle);
    return true;
}

void RemoveCachedIndexPage(int32_t page, int16_t index) {
    if (!ValidIndexPage(page, index)) return;
    const Handle root = IndexRoot(index);
    const Handle level = root ? LevelSlot(root, page / kIndexLevelSlots) : 0;
    if (level == 0) return;
    const Handle found = LevelSlot(level, page % kIndexLevelSlots);
    if (found != 0) {
        ReleaseIndexPage(found);
        ForgetPagesAboveOne();
    }
    SetLevelSlot(level, page % kIndexLevelSlots, 0);
    SetModified();
    // A change under way may put the page back: its levels stay.
    if (ChangeJournalActive()) return;
    if (IndexLevelEmpty(level)) {
        DisposeCacheHandle(level);
        SetLevelSlot(IndexRoot(index), page / kIndexLevelSlots, 0);
        if (IndexLevelEmpty(IndexRoot(index))) {
            DisposeCacheHandle(IndexRoot(index));
            SetLevelSlot(IndexCacheState().perIndex, index - 1, 0);
        }
    }
}

void SetIndexPageRelease(void (*release)(Handle page)) { IndexCacheState().release = release; }

int32_t VisitCachedIndexPages(CachedPageVisit visit, void* context) {
    int32_t released = 0;
    // Freeing a page moves no other block: the levels' slots are read anew
    // at each step all the same.
    for (int16_t i = 1; i <= IndexSlots(); ++i) {
        if (IndexRoot(i) == 0) continue;
        for (int32_t a = 0; a < kIndexLevelSlots; ++a) {
            const Handle level = IndexRoot(i) ? LevelSlot(IndexRoot(i), a) : 0;
            if (level == 0) continue;
            for (int32_t b = 0; b < kIndexLevelSlots; ++b) {
                const Handle page = LevelSlot(level, b);
                if (page == 0) continue;
                const CachedPageStep step = visit(context, i, a * kIndexLevelSlots + b, page);
                if (step == CachedPageStep::kStop) return released;
                if (step != CachedPageStep::kDrop) continue;
                // A block outside the zone makes no room in it.
                if (IsCacheZoneHandle(page)) released += GetCacheBlockPhysicalSize(page);
                SetLevelSlot(level, b, 0);
                ReleaseIndexPage(page);
                ForgetPagesAboveOne();
            }
        }
    }
    return released;
}

void DisposeIndexPageCache() {
    IndexPageCacheState& state = IndexCacheState();
    for (int16_t i = 1; i <= IndexSlots(); ++i) {
        const Handle root = IndexRoot(i);
        if (root == 0) continue;
        for (int32_t a = 0; a < kIndexLevelSlots; ++a) {
            const Handle level = LevelSlot(root, a);
            if (level == 0) continue;
            for (int32_t b = 0; b < kIndexLevelSlots; ++b)
                if (LevelSlot(level, b) != 0) ReleaseIndexPage(LevelSlot(level, b));
            DisposeCacheHandle(level);
        }
        DisposeCacheHandle(root);
    }
    if (state.perIndex != 0) DisposeCacheHandle(state.perIndex);
    state.perIndex = 0;
    NotePagesGone();
    PagesAboveOne().clear();
    state.aboveOneKnown = true;
    for (Handle& spare : state.spares) {
        if (spare != 0) DisposeCacheHandle(spare);
        spare = 0;
    }
}

Handle TakeSpareIndexPageBlock(int32_t size) {
    IndexPageCacheState& state = IndexCacheState();
    for (size_t i = 0; i < state.spares.size(); ++i) {
        if (state.spares[i] == 0 || state.spareSizes[i] != size) continue;
        const Handle h = state.spares[i];
        assert(GetCacheHandleSize(h) == size);
        state.spares[i] = 0;
        return h;
    }
    return 0;
}

void GiveSpareIndexPageBlock(Handle block) {
    IndexPageCacheState& state = IndexCacheState();
    size_t place = 0;
    while (place < state.spares.size() && state.spares[place] != 0) ++place;
    if (place == state.spares.size()) {
        // Full: the places are taken in turn, so the sizes kept follow
        // those the copies take now.
        place = state.nextSpare;
        state.nextSpare = uint8_t((place + 1) % state.spares.size());
        DisposeCacheHandle(state.spares[place]);
    }
    state.spares[place] = block;
    state.spareSizes[place] = GetCacheHandleSize(block);
}

void NoteIndexPageCleaned() { ++IndexCacheState().cleanings; }
uint32_t IndexPageCleanings() { return IndexCacheState().cleanings; }

namespace {
struct AgeingWalk {
    CachedPageAgeing age;
    std::vector<Handle> aboveOne;
};

// Whether every cached page above 1 is among the sorted pages noted.
[[maybe_unused]] bool EveryPageAboveOneNoted(const std::vector<Handle>& noted) {
    bool every = true;
    std::pair<const std::vector<Handle>*, bool*> context{&noted, &every};
    VisitCachedIndexPages(
        [](void* c, int16_t, int32_t, Handle page) {
            auto& [pages, all] = *static_cast<std::pair<const std::vector<Handle>*, bool*>*>(c);
            if (IndexPageUse(page) > 1 && !std::binary_search(pages->begin(), pages->end(), page)) *all = false;
            return CachedPageStep::kKeep;
        },
        &context);
    return every;
}
}  // namespace

void AgeCachedIndexPages(CachedPageAgeing age) {
    IndexPageCacheState& state = IndexCacheState();
    AgeingWalk walk{age, {}};
    if (state.aboveOneKnown) {
        std::vector<Handle> pages = std::move(PagesAboveOne());
        std::sort(pages.begin(), pages.end());
        pages.erase(std::unique(pages.begin(), pages.end()), pages.end());
        assert(EveryPageAboveOneNoted(pages));
        for (const Handle page : pages) {
            age(page);
            if (IndexPageUse(page) > 1) walk.aboveOne.push_back(page);
        }
    } else {
        VisitCachedIndexPages(
            [](void* context, int16_t, int32_t, Handle page) {
                AgeingWalk& w = *static_cast<AgeingWalk*>(context);
                w.age(page);
                if (IndexPageUse(page) > 1) w.aboveOne.push_back(page);
                return CachedPageStep::kKeep;
            },
            &walk);
    }
    PagesAboveOne() = std::move(walk.aboveOne);
    state.aboveOneKnown = true;
}

uint16_t RecordCacheAdder() { return CacheState().busy ? CacheState().adder : 0; }

// --- the transaction's private images and pages

namespace {

struct TransactionStoreState {
    TransactionStoreHooks hooks;
    std::map<std::pair<uint16_t, int16_t>, std::array<Handle, 2>> recordRoots;
    std::map<std::pair<uint16_t, int16_t>, Handle> indexRoots;
};

TransactionStoreState& TransactionStore() {
    static TransactionStoreState state;
    return state;
}

Handle* DefaultTransactionRecordRoots(int16_t table) {
    if (table < 1) return nullptr;
    return TransactionStore().recordRoots[{GetCurrentProcessNumber(), table}].data();
}

Handle* DefaultTransactionIndexRoot(int16_t index) {
    if (index < 1) return nullptr;
    return &TransactionStore().indexRoots[{GetCurrentProcessNumber(), index}];
}

const TransactionStoreHooks& TransactionCalls() {
    TransactionStoreHooks& h = TransactionStore().hooks;
    if (!h.recordRoots) h.recordRoots = DefaultTransactionRecordRoots;
    if (!h.indexPageRoot) h.indexPageRoot = DefaultTransactionIndexRoot;
    if (!h.readTransactionFile) h.readTransactionFile = [](int32_t, void*, int32_t) { return false; };
    return h;
}

// A block in memory is a live handle whatever its bits; an odd value that
// is none is a place in the file.
bool IsBlockLeaf(Handle leaf) { return leaf != 0 && leaf != kTransactionDeleted && IsValidCacheHandle(leaf); }
bool IsSetAside(Handle leaf) {
    return (leaf & 1u) != 0 && (leaf & kCacheHandleBit) == 0 && leaf != kTransactionDeleted && !IsBlockLeaf(leaf);
}

Handle NewTransactionLevel(int32_t slots, int16_t kind) {
    const Handle h = NewCacheHandle(slots * 4, kind);
    if (h != 0) std::memset(CacheHandleData(h), 0, size_t(slots) * 4);
    return h;
}

bool TransactionLevelEmpty(Handle level, int32_t slots) {
    for (int32_t i = 0; i < slots; ++i)
        if (LevelSlot(level, i) != 0) return false;
    return true;
}

// The path of slots to a leaf: the root's word, then a slot in each level.
struct TransactionPath {
    Handle* root = nullptr;
    int32_t index[3] = {};
    int32_t depth = 0;  // levels under the root
    int32_t slots = 0;
    int16_t kind = 0;
};

bool RecordPath(int32_t number, int16_t table, TransactionPath* path) {
    const bool created = number >= kTransactionRecordBase;
    const int32_t n = created ? number - kTransactionRecordBase : number;
    if (n < 0 || n >= kRecordCacheLimit) return false;
    Handle* roots = TransactionCalls().recordRoots(table);
    if (roots == nullptr) return false;
    path->root = &roots[created ? 1 : 0];
    path->index[0] = (n >> 16) & 0xFF;
    path->index[1] = (n >> 8) & 0xFF;
    path->index[2] = n & 0xFF;
    path->depth = 3;
    path->slots = kTransactionLevelSlots;
    path->kind = kCacheKindTransactionRecordLevel;
    return true;
}

bool IndexPagePath(int32_t page, int16_t index, TransactionPath* path) {
    if (page < 0 || page >= kMaxTransactionIndexPage) return false;
    path->root = TransactionCalls().indexPageRoot(index);
    if (path->root == nullptr) return false;
    path->index[0] = page / kTransactionIndexSlots;
    path->index[1] = page % kTransactionIndexSlots;
    path->depth = 2;
    path->slots = kTransactionIndexSlots;
    path->kind = kCacheKindTransactionIndexLevel;
    return true;
}

// The last level of the path (0 when missing), made on demand.
Handle PathLeafLevel(const TransactionPath& path, bool make) {
    if (*path.root == 0) {
        if (!make) return 0;
        *path.root = NewTransactionLevel(path.slots, path.kind);
        if (*path.root == 0) return 0;
    }
    Handle level = *path.root;
    for (int32_t d = 0; d + 1 < path.depth; ++d) {
        Handle next = LevelSlot(level, path.index[d]);
        if (next == 0) {
            if (!make) return 0;
            next = NewTransactionLevel(path.slots, path.kind);
            if (next == 0) return 0;
            SetLevelSlot(level, path.index[d], next);
        }
        level = next;
    }
    return level;
}

// Frees the levels of the path that became empty, from the leaf up.
void FreeEmptyPathLevels(const TransactionPath& path) {
    Handle levels[3] = {};
    levels[0] = *path.root;
    for (int32_t d = 1; d < path.depth && levels[d - 1] != 0; ++d)
        levels[d] = LevelSlot(levels[d - 1], path.index[d - 1]);
    for (int32_t d = path.depth - 1; d >= 0; --d) {
        if (levels[d] == 0 || !TransactionLevelEmpty(levels[d], path.slots)) return;
        DisposeCacheHandle(levels[d]);
        if (d == 0)
            *path.root = 0;
        else
            SetLevelSlot(levels[d - 1], path.index[d - 1], 0);
    }
}

// A block set aside at position, read back: its length, then its bytes.
Handle ReadSetAside(Handle leaf, int16_t kind, bool markPosition) {
    const int32_t position = int32_t(leaf - 1);
    uint8_t word[4];
    if (!TransactionCalls().readTransactionFile(position, word, 4)) return 0;
    const int32_t length = int32_t(mac::LoadLE32(word));
    if (length < 4 || length > mac::kMaxBlockSize) return 0;
    const Handle block = NewCacheHandle(length, kind);
    if (block == 0) return 0;
    LockCacheHandle(block);
    const bool read = TransactionCalls().readTransactionFile(position + 4, CacheHandleData(block), length);
    UnlockCacheHandle(block);
    if (!read) {
        DisposeCacheHandle(block);
        return 0;
    }
    if (markPosition) mac::StoreLE32(CacheHandleData(block), uint32_t(position));
    return block;
}

Handle GetTransactionLeaf(const TransactionPath& path, bool lookOnly, int16_t kind, bool markPosition) {
    const Handle level = PathLeafLevel(path, false);
    if (level == 0) return 0;
    const int32_t slot = path.index[path.depth - 1];
    const Handle leaf = LevelSlot(level, slot);
    if (lookOnly || !IsSetAside(leaf)) return leaf;
    const Handle block = ReadSetAside(leaf, kind, markPosition);
    // The read may have moved blocks, never the levels' words it reads again.
    if (block != 0) SetLevelSlot(PathLeafLevel(path, false), slot, block);
    return block;
}

}  // namespace

void SetTransactionStoreHooks(const TransactionStoreHooks& hooks) { TransactionStore().hooks = hooks; }
const TransactionStoreHooks& GetTransactionStoreHooks() { return TransactionStore().hooks; }

Handle GetTransactionRecord(int32_t number, bool lookOnly, int16_t table) {
    TransactionPath path;
    if (!RecordPath(number, table, &path)) return 0;
    return GetTransactionLeaf(path, lookOnly, kCacheKindTransactionImage, true);
}

bool SetTransactionRecord(int32_t number, int16_t table, Handle image) {
    TransactionPath path;
    if (!RecordPath(number, table, &path) || (image != 0 && image != kTransactionDeleted && !IsBlockLeaf(image)))
        return false;
    const Handle level = PathLeafLevel(path, true);
    if (level == 0) return false;
    const int32_t slot = path.index[2];
    // The flush never writes a transaction's images, and their first word
    // holds their place in the file, not the cache's flags: nothing to wait for.
    const Handle old = LevelSlot(level, slot);
    if (IsBlockLeaf(image)) {
        // Where the image was set aside stays its place in the file.
        if (IsSetAside(old) && GetCacheHandleSize(image) >= 4)
            mac::StoreLE32(CacheHandleData(image), uint32_t(old - 1));
        if (IsBlockLeaf(old) && old != image && GetCacheHandleSize(old) >= 4 && GetCacheHandleSize(image) >= 4)
            std::memcpy(CacheHandleData(image), CacheHandleData(old), 4);
    }
    if (IsBlockLeaf(old) && old != image) DisposeCacheHandle(old);
    SetLevelSlot(PathLeafLevel(path, false), slot, image);
    if (image == 0) FreeEmptyPathLevels(path);
    return true;
}

bool SetTransactionRecordAside(int32_t number, int16_t table, int32_t position) {
    TransactionPath path;
    if (!RecordPath(number, table, &path) || position < 0 || (position & 1) != 0) return false;
    const Handle level = PathLeafLevel(path, true);
    if (level == 0) return false;
    const Handle now = LevelSlot(level, path.index[2]);
    if (IsBlockLeaf(now)) DisposeCacheHandle(now);
    SetLevelSlot(PathLeafLevel(path, false), path.index[2], Handle(position + 1));
    return true;
}

Handle GetTransactionIndexPage(int32_t page, int16_t index, bool lookOnly) {
    TransactionPath path;
    if (!IndexPagePath(page, index, &path)) return 0;
    return GetTransactionLeaf(path, lookOnly, kCacheKindTransactionIndexPage, false);
}

bool SetTransactionIndexPage(int32_t page, int16_t index, Handle pageHandle) {
    TransactionPath path;
    if (!IndexPagePath(page, index, &path) ||
        (pageHandle != 0 && pageHandle != kTransactionDeleted && !IsBlockLeaf(pageHandle)))
        return false;
    const Handle level = PathLeafLevel(path, true);
    if (level == 0) return false;
    SetLevelSlot(level, path.index[1], pageHandle);
    if (IsBlockLeaf(pageHandle) && CacheHandleData(pageHandle)[kIndexPageModifiedOffset] != 0) SetModified();
    return true;
}

void RemoveTransactionIndexPage(int32_t page, int16_t index) {
    TransactionPath path;
    if (!IndexPagePath(page, index, &path)) return;
    const Handle level = PathLeafLevel(path, false);
    if (level == 0) return;
    const Handle leaf = LevelSlot(level, path.index[1]);
    SetLevelSlot(level, path.index[1], 0);
    if (IsBlockLeaf(leaf)) {
        if (IndexCacheState().release)
            IndexCacheState().release(leaf);
        else
            DisposeCacheHandle(leaf);
    }
    SetModified();
    FreeEmptyPathLevels(path);
}

void DisposeTransactionStore() { DisposeTransactionStoreOf(GetCurrentProcessNumber()); }

void DisposeTransactionStoreOf(uint16_t process) {
    TransactionStoreState& state = TransactionStore();
    auto freeTree = [](Handle root, int32_t depth, int32_t slots, auto& self) -> void {
        if (root == 0) return;
        for (int32_t i = 0; i < slots; ++i) {
            const Handle slot = LevelSlot(root, i);
            if (depth > 1)
                self(slot, depth - 1, slots, self);
            else if (IsBlockLeaf(slot))
                DisposeCacheHandle(slot);
        }
        DisposeCacheHandle(root);
    };
    for (auto& [key, roots] : state.recordRoots) {
        if (key.first != process) continue;
        for (Handle& root : roots) {
            freeTree(root, 3, kTransactionLevelSlots, freeTree);
            root = 0;
        }
    }
    for (auto& [key, root] : state.indexRoots) {
        if (key.first != process) continue;
        freeTree(root, 2, kTransactionIndexSlots, freeTree);
        root = 0;
    }
}

bool IsSetAsideTransactionBlock(Handle leaf) { return IsSetAside(leaf); }
Handle ReadSetAsideTransactionBlock(Handle leaf, int16_t kind) {
    return IsSetAside(leaf) ? ReadSetAside(leaf, kind, false) : 0;
}

int32_t SetAsideTransactionImages(uint16_t process, TransactionBlockPlacer place, int32_t wanted) {
    int64_t released = 0;
    // The leaf under slots a, b, c of a root: record a x 65,536 + b x 256 + c.
    auto setAside = [&](int16_t table, int32_t base, Handle level, int32_t number) {
        for (int32_t c = 0; c < kTransactionLevelSlots && released < wanted; ++c) {
            const Handle slot = LevelSlot(level, c);
            // The first word is the image's place in the file, not the cache's
            // flags: a transaction's images are never written by the flush.
            if (!IsBlockLeaf(slot) || IsCacheHandleLocked(slot)) continue;
            const int32_t position = place(process, table, base + number + c, slot);
            if (position < 0 || (position & 1) != 0) continue;
            // A block outside the zone (a zone not set up) counts its size.
            released += std::max(GetCacheBlockPhysicalSize(slot), GetCacheHandleSize(slot));
            DisposeCacheHandle(slot);
            SetLevelSlot(level, c, Handle(position + 1));
        }
    };
    for (auto& [key, roots] : TransactionStore().recordRoots) {
        if (key.first != process) continue;
        for (size_t r = 0; r < roots.size(); ++r) {
            const int32_t base = r == 1 ? kTransactionRecordBase : 0;
            const Handle root = roots[r];
            if (root == 0) continue;
            for (int32_t a = 0; a < kTransactionLevelSlots && released < wanted; ++a) {
                const Handle middle = LevelSlot(root, a);
                if (middle == 0) continue;
                for (int32_t b = 0; b < kTransactionLevelSlots && released < wanted; ++b)
                    if (const Handle leaves = LevelSlot(middle, b); leaves != 0)
                        setAside(key.second, base, leaves, (a << 16) | (b << 8));
            }
        }
    }
    return released > 0x7FFFFFFF ? 0x7FFFFFFF : int32_t(released);
}

void ResetRecordCaches() {
    TransactionStore() = TransactionStoreState{};
    // Levels still made keep the agings they had: the count goes on; leaves
    // kept by readers are looked for again.
    const uint32_t agings = CacheState().agings;
    const uint32_t levelsFreed = CacheState().levelsFreed;
    CacheState() = RecordCacheState{};
    CacheState().agings = agings;
    CacheState().levelsFreed = levelsFreed + 1;
    LastPurgeWalk() = PurgeWalkMemo{};
    ModifiedNumbers().clear();
    ModifiedLeaves().clear();
    const uint32_t cleanings = IndexCacheState().cleanings;
    IndexCacheState() = IndexPageCacheState{};
    IndexCacheState().cleanings = cleanings + 1;
    FoundPages() = index_page_cache_detail::FoundIndexPages{};
    PagesAboveOne().clear();
}

// ---- the flush's record-image step

namespace {

// The write date of a block: day x 2048 + month x 128 + year mod 128.
uint16_t BlockWriteDate() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return uint16_t(local.tm_mday * 2048 + (local.tm_mon + 1) * 128 + (local.tm_year + 1900) % 128);
}

bool UsableBlockAddress(uint32_t address) {
    return int32_t(address) > 0 && address != kUnsetDataAddress1 && address != kUnsetDataAddress2;
}

// The image's block added to the pieces at the address its prefix holds;
// false when it has none to be written at. image: the cached block's data
// and size, as the caller has just looked them up; unit: the data file's
// allocation unit, taken once for all the images.
bool AddRecordBlock(FlushPieces& pieces, mac::HandleBytes image, int32_t number, int16_t t, uint16_t date,
                    int32_t unit) {
    const uint8_t* bytes = image.data;
    const uint32_t address = mac::LoadLE32(bytes + 2);
    if (!UsableBlockAddress(address)) return false;
    const int32_t length = image.size - kRecordImagePrefixBytes;
    // Padded to its allocation units, which are the block's own:
    // neighbouring blocks then go out in one write.
    const int32_t used = kRecordBlockHeaderBytes + length;
    const int32_t room = std::max(used, int32_t((int64_t(used) + unit - 1) / unit * unit));
    uint8_t* out = pieces.AddRoomToFill(address, 0, size_t(room)).data();
    const uint16_t checksum =
        CopyRecordImageSummed(out + kRecordBlockHeaderBytes, bytes + kRecordImagePrefixBytes, length, true);
    std::memset(out + used, 0, size_t(room - used));
    mac::StoreLE16(out, kRecordBlockTag);
    mac::StoreLE16(out + 2, checksum);
    mac::StoreLE16(out + 4, date);
    mac::StoreLE32(out + 6, uint32_t(number * 256 + t));
    mac::StoreLE32(out + 10, uint32_t(length));
    return true;
}

}  // namespace

OSErr GatherModifiedRecordImages(FlushPieces& pieces) {
    const uint16_t date = BlockWriteDate();
    // Nothing here places or frees space: the unit holds for every image.
    const int32_t unit = DataFileAllocationUnit();
    for (int16_t t = 1; t <= CachedTableCount(); ++t) {
        TableRuntimeEntry* entry = CacheRuntime(t);
        if (entry == nullptr || entry->recordCacheRoot == 0 || size_t(t) >= ModifiedNumbers().size()) continue;
        std::vector<int32_t>& numbers = ModifiedNumbers()[size_t(t)];
        if (numbers.empty()) continue;
        SortModifiedNumbers(numbers);
        std::vector<std::pair<int32_t, Handle>> written;
        written.reserve(numbers.size());
        ImagesInOrder images(t);
        for (const int32_t number : numbers) {
            const Handle image = images.Of(number);
            if (image == 0) continue;
            const mac::HandleBytes held = SizedCacheBlock(image);
            if (held.size < kRecordImagePrefixBytes) continue;
            const uint8_t* bytes = held.data;
            // Being moved or written by its store: the store is half
            // done, so is anything this flush would write.
            if ((bytes[0] & kCachedImageBeingWritten) != 0) return kFlushItemBusy;
            if ((bytes[0] & kCachedImageModified) == 0) continue;
            if (!AddRecordBlock(pieces, held, number, t, date, unit)) continue;
            written.emplace_back(number, image);
        }
        const size_t gathered = numbers.size();
        pieces.OnInPlace([t, gathered, written = std::move(written)] {
            Handle level = 0;
            int32_t levelFirst = -1;
            for (const auto& [number, image] : written) {
                if ((number & ~0xFF) != levelFirst) {
                    levelFirst = number & ~0xFF;
                    level = LeafLevel(t, number);
                }
                // The same image still cached (nothing ran since).
                if (level != 0 && LevelSlot(level, number & 0xFF) == image) {
                    CacheHandleData(image)[0] &= uint8_t(~kCachedImageModified);
                    ClearLeafAllModified(t, number);
                }
            }
            ++CacheState().modifiedCleared;
            // Numbers named since the gathering stay for the next flush.
            std::vector<int32_t>& list = ModifiedNumbersOf(t);
            list.erase(list.begin(), list.begin() + ptrdiff_t(std::min(gathered, list.size())));
            LetGoOfSpareRoom(list);
            std::vector<size_t>& ahead = CacheState().aheadFrom;
            if (size_t(t) < ahead.size()) ahead[size_t(t)] -= std::min(gathered, ahead[size_t(t)]);
        });
    }
    return mac::noErr;
}

OSErr WriteNewRecordImagesAhead(int64_t wanted, int64_t least, AheadWritten* done) {
    AheadWritten ignored;
    AheadWritten& outcome = done != nullptr ? *done : ignored;
    outcome = AheadWritten{};
    if (WritesInProgress() > 0 || ChangeJournalActive()) return mac::noErr;
    const uint16_t date = BlockWriteDate();
    const int32_t unit = DataFileAllocationUnit();
    struct Ahead {
        int16_t table;
        int32_t number;
        Handle image;
        size_t piece;
        size_t listed;  // its place in the table's list of modified numbers
        int64_t bytes;  // its block's, padded
    };
    FlushPieces pieces;
    // Kept from call to call: a few thousand blocks each time. The room of
    // a large batch (5 MB for 4 MB of small records) goes once it is
    // written, rather than staying for every later step.
    static std::vector<Ahead> blocks;
    blocks.clear();
    struct LetGoOfLargeRoom {
        ~LetGoOfLargeRoom() {
            if (blocks.capacity() > size_t(1) << 13) std::vector<Ahead>().swap(blocks);
        }
    } const letGo;
    std::vector<size_t>& from = CacheState().aheadFrom;
    std::vector<size_t> fromBefore;
    bool copied = false;
    // The blocks' copies, the lists and the write's own take memory: short
    // of it nothing is cleared, and every image stays modified and named
    // where it was, for a later call or the flush. (The lists only grew
    // since the copy: it goes back without an allocation.)
    try {
        fromBefore = from;
        copied = true;
        // Each block takes at least a unit of the bound: room for them all at
        // once, rather than the list doubling (the old room beside the new).
        if (wanted < INT64_MAX) {
            size_t named = 0;
            for (int16_t t = 1; t <= CachedTableCount() && size_t(t) < ModifiedNumbers().size(); ++t)
                named += ModifiedNumbers()[size_t(t)].size() -
                         std::min(size_t(t) < from.size() ? from[size_t(t)] : 0, ModifiedNumbers()[size_t(t)].size());
            blocks.reserve(std::min(named, size_t(wanted / std::max(unit, 1)) + 1));
        }
        for (int16_t t = 1; t <= CachedTableCount(); ++t) {
            TableRuntimeEntry* entry = CacheRuntime(t);
            if (entry == nullptr || entry->recordCacheRoot == 0 || size_t(t) >= ModifiedNumbers().size()) continue;
            const std::vector<int32_t>& numbers = ModifiedNumbers()[size_t(t)];
            if (from.size() <= size_t(t)) from.resize(size_t(t) + 1, 0);
            // Only the numbers named since the last time: the list is cut by
            // each flush, and one missed is the flush's to write.
            ImagesInOrder images(t);
            size_t i = std::min(from[size_t(t)], numbers.size());
            for (; i < numbers.size() && pieces.Bytes() < wanted; ++i) {
                const int32_t number = numbers[i];
                const Handle image = images.Of(number);
                if (image == 0) continue;
                const mac::HandleBytes held = SizedCacheBlock(image);
                if (held.size < kRecordImagePrefixBytes) continue;
                const uint8_t flags = held.data[0];
                if ((flags & kCachedImageBeingWritten) != 0 || (flags & kCachedImageModified) == 0) continue;
                const int64_t before = pieces.Bytes();
                if (AddRecordBlock(pieces, held, number, t, date, unit))
                    blocks.push_back({t, number, image, pieces.Pieces().size() - 1, i, pieces.Bytes() - before});
            }
            // Those past the bound are named since the last time still.
            outcome.passed += int64_t(i - std::min(from[size_t(t)], numbers.size()));
            from[size_t(t)] = i;
        }
        if (pieces.Bytes() < least) {
            // Left whole for a later call, or the flush.
            from = fromBefore;
            outcome.passed = 0;
            return mac::noErr;
        }
        if (blocks.empty()) return mac::noErr;
        const OSErr err = WriteUnreachedAhead(pieces);
        if (err != mac::noErr) return err;
    } catch (const std::bad_alloc&) {
        if (copied) from = fromBefore;
        outcome = AheadWritten{};
        return mac::memFullErr;
    }
    // Written where they belong: as after a flush the images may go, and
    // their numbers leave the list, which the flush would otherwise walk
    // only to pass them by (a later change names them again). The blocks
    // are in list order within each table.
    bool cleared = false;
    for (size_t b = 0; b < blocks.size();) {
        const int16_t t = blocks[b].table;
        std::vector<int32_t>& numbers = ModifiedNumbers()[size_t(t)];
        const size_t reached = from[size_t(t)];
        size_t kept = blocks[b].listed;
        size_t next = kept;
        for (; b < blocks.size() && blocks[b].table == t; ++b) {
            const Ahead& block = blocks[b];
            if (!pieces.Pieces()[block.piece].inPlace) continue;
            outcome.written += block.bytes;
            CacheHandleData(block.image)[0] &= uint8_t(~kCachedImageModified);
            ClearLeafAllModified(t, block.number);
            cleared = true;
            for (; next < block.listed; ++next) numbers[kept++] = numbers[next];
            next = block.listed + 1;
        }
        const size_t removed = next - kept;
        for (; next < numbers.size(); ++next) numbers[kept++] = numbers[next];
        numbers.resize(kept);
        LetGoOfSpareRoom(numbers);
        from[size_t(t)] = reached - removed;
    }
    if (cleared) ++CacheState().modifiedCleared;
    return mac::noErr;
}

std::vector<int32_t> TransactionRecordNumbers(int16_t table, bool created) {
    std::vector<int32_t> numbers;
    Handle* roots = TransactionCalls().recordRoots(table);
    if (roots == nullptr || roots[created ? 1 : 0] == 0) return numbers;
    const Handle root = roots[created ? 1 : 0];
    const int32_t base = created ? kTransactionRecordBase : 0;
    for (int32_t a = 0; a < kTransactionLevelSlots; ++a) {
        const Handle middle = LevelSlot(root, a);
        if (middle == 0) continue;
        for (int32_t b = 0; b < kTransactionLevelSlots; ++b) {
            const Handle leaf = LevelSlot(middle, b);
            if (leaf == 0) continue;
            for (int32_t c = 0; c < kTransactionLevelSlots; ++c)
                if (LevelSlot(leaf, c) != 0) numbers.push_back(base + ((a << 16) | (b << 8) | c));
        }
    }
    return numbers;
}
