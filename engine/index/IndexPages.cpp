// Index pages in the cache and in the data file (see IndexPages.h). Entry
// changes work on the block where it is; splits, merges and the stored
// form copy a page's entries out and build the block again.
#include "engine/index/IndexPages.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <cstring>
#include <functional>
#include <map>
#include <type_traits>
#include <utility>

#include "engine/cache/CacheFlush.h"
#include "engine/cache/CacheZone.h"
#include "engine/cache/ChangeJournal.h"
#include "engine/core/DataSegmentIO.h"
#include "engine/core/TextComparison.h"
#include "engine/index/IndexAccess.h"
#include "engine/index/IndexTrees.h"
#include "engine/process/Scheduler.h"
#include "engine/records/RecordAddressTables.h"
#include "engine/records/RecordCaches.h"
#include "platform/toolbox/ByteOrder.h"
#include "platform/toolbox/ShortCopy.h"
#include "toolbox/streams/ExtendedReal.h"
#include "toolbox/system/memory/CheckedMemory.h"

namespace {

constexpr int32_t kPrivateSlots = 512 * 512;

// The private pages of each process's transaction, by index.
std::map<std::pair<uint16_t, int16_t>, std::vector<Handle>>& PrivatePages() {
    static std::map<std::pair<uint16_t, int16_t>, std::vector<Handle>> pages;
    return pages;
}

std::vector<Handle>& PrivateTable(int16_t index) { return PrivatePages()[{GetCurrentProcessNumber(), index}]; }

int32_t RoundToBlocks(int32_t bytes) { return (bytes + kIndexPageBlock - 1) / kIndexPageBlock * kIndexPageBlock; }

// Inlined: a page's header is read and written through these at every
// level of every key's way down a tree.
[[gnu::always_inline]] inline uint8_t* Data(Handle h) { return CacheHandleData(h); }
[[gnu::always_inline]] inline int16_t H16(Handle h, int32_t at) { return int16_t(mac::LoadLE16(Data(h) + at)); }
[[gnu::always_inline]] inline int32_t H32(Handle h, int32_t at) { return int32_t(mac::LoadLE32(Data(h) + at)); }
[[gnu::always_inline]] inline void Set16(Handle h, int32_t at, int32_t v) {
    mac::StoreLE16(Data(h) + at, uint16_t(v));
}
[[gnu::always_inline]] inline void Set32(Handle h, int32_t at, int32_t v) {
    mac::StoreLE32(Data(h) + at, uint32_t(v));
}

// As PutEntry writes it: alpha keys beyond the longest are cut.
int32_t EntrySize(uint8_t keyType, const IndexKeyRecord& key) {
    return IndexEntryBytes(keyType, std::min<int32_t>(key.alpha[0], kMaxAlphaKey));
}

bool Fixed(uint8_t keyType) { return keyType != 0; }

// One entry at dst; big selects the other byte order for the swapped parts.
void PutEntry(const IndexKeyRecord& key, uint8_t keyType, bool big, uint8_t* dst) {
    mac::Store32(dst, uint32_t(key.record), big);
    mac::Store32(dst + 4, uint32_t(key.child), big);
    uint8_t* k = dst + 8;
    switch (keyType) {
        case 0: {
            const int32_t n = std::min<int32_t>(key.alpha[0], kMaxAlphaKey);
            k[0] = uint8_t(n);
            std::memcpy(k + 1, key.alpha + 1, size_t(n));
            if ((9 + n) % 2 != 0) k[1 + n] = 0;
            break;
        }
        case 1: DoubleToExtended80(&key.real, k); break;
        case 4:
            for (int i = 0; i < 3; ++i) mac::Store16(k + 2 * i, uint16_t(key.date[i]), big);
            break;
        case 6:
        case 8: mac::Store16(k, uint16_t(int16_t(key.integer)), big); break;
        case 9:
        case 11: mac::Store32(k, uint32_t(int32_t(key.integer)), big); break;
        case 25: std::memcpy(k, &key.integer, 8); break;
        default: break;
    }
}

// The entry at src (avail bytes there): its size, or -1 when it does not fit.
int32_t TakeEntry(const uint8_t* src, int32_t avail, uint8_t keyType, bool big, IndexKeyRecord* out) {
    if (avail < 9) return -1;
    const int32_t size = keyType == 0 ? IndexEntryBytes(0, src[8]) : IndexEntryBytes(keyType, 0);
    if (size <= 0 || size > avail || (keyType == 0 && src[8] > kMaxAlphaKey)) return -1;
    *out = IndexKeyRecord{};
    out->type = keyType;
    out->record = int32_t(mac::Load32(src, big));
    out->child = int32_t(mac::Load32(src + 4, big));
    const uint8_t* k = src + 8;
    switch (keyType) {
        case 0: std::memcpy(out->alpha, k, size_t(k[0]) + 1); break;
        case 1: Extended80ToDouble(k, &out->real); break;
        case 4:
            for (int i = 0; i < 3; ++i) out->date[i] = int16_t(mac::Load16(k + 2 * i, big));
            break;
        case 6:
        case 8: out->integer = int16_t(mac::Load16(k, big)); break;
        case 9:
        case 11: out->integer = int32_t(mac::Load32(k, big)); break;
        case 25: std::memcpy(&out->integer, k, 8); break;
        default: return -1;
    }
    return size;
}

// A page's block taken at the size its entries will need at once: a block
// of a full cache zone that no flush may empty (a transaction's validation)
// cannot grow, while a new one is taken outside the zone.
Handle NewPageBlock(uint8_t keyType, int32_t bytes = kIndexPageBlock) {
    const Handle h = NewCacheHandle(std::max(bytes, kIndexPageBlock), kCacheKindIndexPage);
    if (h == 0) return 0;
    std::memset(Data(h), 0, kIndexPageBlock);
    Data(h)[kPageKeyType] = keyType;
    Set32(h, kPageFirstChild, -1);
    Set16(h, kPageStoredSize, kStoredIndexPageHeader);
    if (keyType == 0) Set16(h, kIndexPageHeaderSize, 2);
    return h;
}

[[gnu::always_inline]] inline void Pin(Handle h) { Set16(h, kPageUseCount, uint16_t(H16(h, kPageUseCount)) + 1); }

[[gnu::always_inline]] inline bool Private() { return CurrentIndexAccess().privateSwitch != 0; }
[[gnu::always_inline]] inline int16_t CurrentIndex() { return CurrentIndexAccess().index; }

void MarkDirty(Handle h, int32_t number) {
    const bool shared = !Private();
    if (Data(h)[kPageDirty] == 0 && shared) {
        if (IndexEntry* e = GetIndexEntry(CurrentIndex())) e->dirtyPages.push_back(number);
    }
    // Looked up once: nothing below moves the block.
    uint8_t* d = Data(h);
    d[kPageDirty] = 1;
    d[kPageChanged] = 0;
    if (shared) MarkCacheModified();
}

// A change under way keeps each shared page as it was before the change
// first changed it, and puts it back in the cache when the change fails;
// a page that was not cached (read from the file, or new) just leaves the
// cache then, the file holding it as it was.
struct PageMarks {
    ChangeMarks<std::pair<int16_t, int32_t>> noted;
    // Pages the change took from the cache, not yet changed.
    ChangeMarks<Handle, std::pair<int16_t, int32_t>> handedOut;
    // Noted pages whose one change so far is a key inserted in place: kept
    // by how to take it out again, copied only if they change once more.
    ChangeMarks<Handle, std::pair<int16_t, int32_t>> keptAsInsertion;
};

PageMarks& Marks() {
    static PageMarks marks;
    return marks;
}

// A page that a failed change leaves out of the cache.
void NotePageOutOfCache(int16_t index, int32_t page) {
    if (!Marks().noted.Insert({index, page})) return;
    NoteUndo([index, page] { RemoveCachedIndexPage(page, index); });
}

// A shared page handed out by the change: from the cache, kept at its
// first change; else not cached before it.
void NoteHandedOutPage(Handle h, int16_t index, int32_t page, bool fromCache) {
    if (!ChangeJournalActive()) return;
    PageMarks& marks = Marks();
    if (marks.noted.Find({index, page}) != nullptr) return;
    if (!fromCache) return NotePageOutOfCache(index, page);
    if (auto* known = marks.handedOut.Find(h))
        *known = {index, page};
    else
        marks.handedOut.Insert(h, {index, page});
}

// A page's block as it was, back in the cache for the page.
void PutBackPage(int16_t index, int32_t page, Handle block) {
    // At rest again: nobody holds it, and it is not being changed.
    uint8_t* d = Data(block);
    mac::StoreLE16(d + kPageUseCount, 0);
    d[kPageChanged] = 0;
    d[kPageFlags] &= uint8_t(~(kPageHeld | kPageFreed));
    if (!AddCachedIndexPage(page, index, block)) DisposeCacheHandle(block);
}

// A block for a copy of a page: one an earlier change let go, else a new one.
Handle CopyBlock(int32_t size) {
    const Handle spare = TakeSpareIndexPageBlock(size);
    return spare != 0 ? spare : NewCacheHandle(size, kCacheKindIndexPage);
}

// A copy of the cached page h as it lies, put back if the change fails;
// false when memory is out.
bool NoteCopyOfPage(Handle h, int16_t index, int32_t page) {
    const int32_t size = GetCacheHandleSize(h);
    const Handle copy = CopyBlock(size);
    if (copy == 0) return false;
    std::memcpy(Data(copy), Data(h), size_t(size));
    NoteUndo([index, page, copy] { PutBackPage(index, page, copy); });
    NoteRelease([copy] { GiveSpareIndexPageBlock(copy); });
    return true;
}

// A copy of the cached page h kept for putting back, at its first change in
// the change under way; false when memory is out (nothing changed).
bool KeepCopyOfPage(Handle h, int16_t index, int32_t page) {
    if (!NoteCopyOfPage(h, index, page)) return false;
    PageMarks& marks = Marks();
    marks.handedOut.Erase(h);
    marks.noted.Insert({index, page});
    return true;
}

// A page kept as a key inserted, about to change again: a copy of it as it
// now lies is put back first when the change fails, the key then taken out
// of that. False when memory is out (nothing changed).
bool KeepInsertedPageWhole(Handle h, std::pair<int16_t, int32_t> kept) {
    // A handle let go with its index and given to another page since.
    if (PeekCachedIndexPage(kept.second, kept.first) == h && !NoteCopyOfPage(h, kept.first, kept.second))
        return false;
    Marks().keptAsInsertion.Erase(h);
    return true;
}

// Before a shared page's first change in a change under way: a copy of it
// is kept for putting back. False when memory is out (nothing changed).
bool KeepPageBeforeChange(Handle h) {
    if (!ChangeJournalActive() || Private()) return true;
    PageMarks& marks = Marks();
    if (const auto* inserted = marks.keptAsInsertion.Find(h)) return KeepInsertedPageWhole(h, *inserted);
    const auto* out = marks.handedOut.Find(h);
    if (out == nullptr) return true;
    const int16_t index = out->first;
    const int32_t page = out->second;
    // A handle number let go and given to another page since is not this
    // page's.
    if (FindCachedIndexPage(page, index, false) != h) {
        marks.handedOut.Erase(h);
        return true;
    }
    return KeepCopyOfPage(h, index, page);
}

// The check at the top of every change of a page's block.
bool MayChangePage(Handle h) {
    if (KeepPageBeforeChange(h)) return true;
    ReportIndexError(mac::memFullErr);
    return false;
}

// Space for a page, retried while the allocator keeps finding some.
int32_t PageSpace(int32_t size) {
    const int32_t address = GetIndexHooks().allocateSpace(size);
    if (address < 1) {
        ReportIndexError(kUnreportedTableErr);
        return -1;
    }
    return address;
}

// Reads one page from the data file into a new block. A page whose space
// is known and lies in the file is read whole at once, its header then
// checked; else the header first tells how much to read.
Handle ReadIndexPageSingle(int32_t address, int32_t space) {
    const IndexAccessState& a = CurrentIndexAccess();
    const bool whole = space >= kStoredIndexPageHeader && IsStoredData(uint32_t(address), 0, space);
    std::vector<uint8_t> bytes(size_t(whole ? space : kStoredIndexPageHeader), 0);
    if (ReadStoredData(bytes.data(), uint32_t(address), 0, int32_t(bytes.size())) != mac::noErr) {
        ReportIndexError(int16_t(LastToolboxError()));
        return 0;
    }
    const bool big = !TheDataFile().native;
    const int32_t entryBytes = int16_t(mac::Load16(bytes.data(), big));
    const int32_t count = int16_t(mac::Load16(bytes.data() + 2, big));
    const int32_t total = kStoredIndexPageHeader + entryBytes + 4 * count;
    if (count < 0 || count > a.capacity || entryBytes < 0 || (space > 0 && total > space)) {
        ReportIndexError(kIndexPageCountErr);
        return 0;
    }
    bytes.resize(size_t(total), 0);
    if (!whole && ReadStoredData(bytes.data(), uint32_t(address), 0, total) != mac::noErr) {
        ReportIndexError(int16_t(LastToolboxError()));
        return 0;
    }
    Handle page = 0;
    const int16_t err = ParseStoredIndexPage(bytes, a.keyType, int16_t(a.capacity), !big, &page);
    if (err != 0) {
        ReportIndexError(err);
        return 0;
    }
    Set32(page, kPageAddress, address);
    return page;
}

}  // namespace

namespace {

struct PagePurge {
    int16_t bound;
    int32_t wanted;
    int32_t released = 0;
    Handle resizing = 0;
    bool stopped = false;
    // The lowest priority of the pages passed for their priority alone.
    int32_t lowestLeft = kNoPageLeftForAHigherBound;
    // A page passed that is not surely dirty.
    bool sawClean = false;
};

// Whether the last walk went through every page and found each dirty, and
// the count of cleanings then: until it moves, no page can be at rest and
// a walk at any bound would free nothing. While records are added every
// page is dirty, and each purge walked them all.
struct DirtyWalkMemo {
    bool everyPageDirty = false;
    uint32_t cleanings = 0;
};
DirtyWalkMemo& LastDirtyWalk() {
    static DirtyWalkMemo memo;
    return memo;
}

// What the walk at bound answers, as PurgeIndexPages does.
int32_t WalkCachedPages(int16_t bound, int32_t wanted, int32_t* lowestLeft);

// Whether a shared page can be read back from the data file as it is and
// nobody needs its block: its priority aside, and whether the change
// under way keeps it.
bool PageAtRest(Handle h, const PagePurge& purge) {
    const mac::HandleBytes block = SizedCacheBlock(h);
    if (block.size < kIndexPageHeaderSize || h == purge.resizing || IsCacheHandleLocked(h)) return false;
    const uint8_t* d = block.data;
    return mac::LoadLE16(d + kPageUseCount) == 0 && d[kPageDirty] == 0 && d[kPageChanged] == 0 &&
           (d[kPageFlags] & (kPageHeld | kPageFreed)) == 0;
}

// A page the change under way read from the file, made or changed is its
// own until the change ends.
bool KeptByTheChange(int16_t index, int32_t number) {
    return ChangeJournalActive() && Marks().noted.Find({index, number}) != nullptr;
}

}  // namespace

int32_t PurgeIndexPages(int16_t bound, int32_t wanted, int32_t* lowestLeft) {
    if (lowestLeft != nullptr) *lowestLeft = 0;
    if (!IndexPagePurgeSetting() || wanted <= 0) return 0;
    const DirtyWalkMemo& memo = LastDirtyWalk();
    if (memo.everyPageDirty && memo.cleanings == IndexPageCleanings()) {
#ifndef NDEBUG
        int32_t left = 0;
        assert(WalkCachedPages(bound, wanted, &left) == 0 && left == kNoPageLeftForAHigherBound);
#endif
        if (lowestLeft != nullptr) *lowestLeft = kNoPageLeftForAHigherBound;
        return 0;
    }
    return WalkCachedPages(bound, wanted, lowestLeft);
}

namespace {

int32_t WalkCachedPages(int16_t bound, int32_t wanted, int32_t* lowestLeft) {
    PagePurge purge{bound, wanted};
    purge.resizing = CacheBlockBeingResized();
    const uint32_t cleanings = IndexPageCleanings();
    VisitCachedIndexPages(
        [](void* context, int16_t index, int32_t number, Handle h) {
            PagePurge& p = *static_cast<PagePurge*>(context);
            if (p.released >= p.wanted) {
                p.stopped = true;
                return CachedPageStep::kStop;
            }
            const mac::HandleBytes block = SizedCacheBlock(h);
            if (block.size < kIndexPageHeaderSize || block.data[kPageDirty] == 0) p.sawClean = true;
            if (!PageAtRest(h, p)) return CachedPageStep::kKeep;
            const int32_t priority = mac::LoadLE16(CacheHandleData(h) + kPagePriority);
            if (priority > p.bound) {
                p.lowestLeft = std::min(p.lowestLeft, priority);
                return CachedPageStep::kKeep;
            }
            if (KeptByTheChange(index, number)) return CachedPageStep::kKeep;
            // Handed out earlier in the change and not changed since: the
            // mark goes with the block, whose number may be given again.
            if (ChangeJournalActive()) Marks().handedOut.Erase(h);
            if (IsCacheZoneHandle(h)) p.released += GetCacheBlockPhysicalSize(h);
            return CachedPageStep::kDrop;
        },
        &purge);
    if (lowestLeft != nullptr && !purge.stopped) *lowestLeft = purge.lowestLeft;
    LastDirtyWalk() = DirtyWalkMemo{!purge.stopped && !purge.sawClean, cleanings};
    return purge.released;
}

}  // namespace

void AgeIndexPages() {
    // A priority of 0 or 1 stays as it is: only the pages above 1 are seen.
    AgeCachedIndexPages([](Handle h) {
        const mac::HandleBytes block = SizedCacheBlock(h);
        if (block.size < kIndexPageHeaderSize || mac::LoadLE16(block.data + kPageUseCount) != 0) return;
        const int32_t priority = mac::LoadLE16(block.data + kPagePriority);
        if (priority >= 1) mac::StoreLE16(block.data + kPagePriority, uint16_t(std::clamp(priority - 1, 1, 10)));
    });
}

IndexKeyRecord IndexKeyAsStored(const IndexKeyRecord& v, uint8_t keyType) {
    IndexKeyRecord k = v;
    k.type = keyType;
    switch (keyType) {
        case 0:
            if (k.alpha[0] > kMaxAlphaKey) k.alpha[0] = kMaxAlphaKey;
            break;
        case 6:
        case 8: k.integer = int16_t(k.integer); break;
        case 9:
        case 11: k.integer = int32_t(k.integer); break;
        default: break;
    }
    return k;
}

int32_t IndexEntryBytes(uint8_t keyType, int32_t alphaLength) {
    switch (keyType) {
        case 0: return (9 + alphaLength + 1) & ~1;
        default: {
            const int32_t fixed = FixedEntryBytes(keyType);
            return fixed != 0 ? fixed : -1;
        }
    }
}

bool DecodeIndexPage(Handle page, IndexPageContents* out) {
    out->entries.clear();
    const int32_t size = GetCacheHandleSize(page);
    if (size < kIndexPageHeaderSize) return false;
    const uint8_t keyType = Data(page)[kPageKeyType];
    const int32_t count = H16(page, kPageKeyCount);
    const int32_t entryBytes = H16(page, kPageEntryBytes);
    if (count < 0 || count > kMaxPageKeys || entryBytes < 0 || IndexEntryBytes(keyType, 0) < 0) return false;
    int32_t table = 0;
    if (keyType == 0) {
        if (size < kIndexPageHeaderSize + 2) return false;
        table = uint16_t(H16(page, kIndexPageHeaderSize));
        if (table < 2 * count + 2) return false;
    }
    const int32_t area = kIndexPageHeaderSize + table;
    if (area + entryBytes > size) return false;
    out->firstChild = H32(page, kPageFirstChild);
    out->entries.reserve(size_t(count) + 1);  // a split adds one before it cuts the page
    int32_t sum = 0;
    for (int32_t i = 0; i < count; ++i) {
        const int32_t offset =
            keyType == 0 ? uint16_t(H16(page, kIndexPageHeaderSize + 2 * (i + 1))) : i * IndexEntryBytes(keyType, 0);
        if (offset > entryBytes) return false;
        // Read into its place in the list (TakeEntry sets every field).
        IndexKeyRecord& key = out->entries.emplace_back();
        const int32_t used = TakeEntry(Data(page) + area + offset, entryBytes - offset, keyType, false, &key);
        if (used < 0) {
            out->entries.pop_back();
            return false;
        }
        sum += used;
    }
    return sum == entryBytes;
}

bool IndexPageView::Open(Handle page) {
    // Looked up once: every visit of a page opens it.
    return Open(page, SizedCacheBlock(page));
}

bool IndexPageView::Open(Handle page, const mac::HandleBytes& held) {
    fPage = page;
    const uint8_t* block = held.data;
    const int32_t size = held.size;
    if (block == nullptr || size < kIndexPageHeaderSize) return false;
    fKeyType = block[kPageKeyType];
    fCount = int16_t(mac::LoadLE16(block + kPageKeyCount));
    fEntryBytes = int16_t(mac::LoadLE16(block + kPageEntryBytes));
    if (fCount < 0 || fCount > kMaxPageKeys || fEntryBytes < 0 || IndexEntryBytes(fKeyType, 0) < 0) return false;
    int32_t table = 0;
    if (fKeyType == 0) {
        if (size < kIndexPageHeaderSize + 2) return false;
        table = mac::LoadLE16(block + kIndexPageHeaderSize);
        if (table < 2 * fCount + 2) return false;
    }
    fArea = kIndexPageHeaderSize + table;
    if (fArea + fEntryBytes > size) return false;
    fFirstChild = int32_t(mac::LoadLE32(block + kPageFirstChild));
    fFixedSize = fKeyType == 0 ? 0 : IndexEntryBytes(fKeyType, 0);
    // Every entry whole in the area and the area theirs, as the decoding finds them.
    if (fFixedSize != 0) return fFixedSize >= 9 && fCount * fFixedSize == fEntryBytes;
    const uint8_t* area = block + fArea;
    int32_t sum = 0;
    for (int32_t i = 0; i < fCount; ++i) {
        const int32_t offset = OffsetIn(block, i);
        const int32_t avail = fEntryBytes - offset;
        if (offset > fEntryBytes || avail < 9 || area[offset + 8] > kMaxAlphaKey) return false;
        const int32_t used = IndexEntryBytes(0, area[offset + 8]);
        if (used <= 0 || used > avail) return false;
        sum += used;
    }
    return sum == fEntryBytes;
}

int32_t IndexPageView::OffsetOf(int32_t k) const {
    return fFixedSize != 0 ? k * fFixedSize : uint16_t(H16(fPage, kIndexPageHeaderSize + 2 * (k + 1)));
}

void IndexPageView::Entry(int32_t k, IndexKeyRecord* out) const {
    const int32_t offset = OffsetOf(k);
    TakeEntry(Data(fPage) + fArea + offset, fEntryBytes - offset, fKeyType, false, out);
}

int64_t IndexPageView::IntegerKey(int32_t k) const {
    assert(IsIntegerIndexKey(fKeyType) && k >= 0 && k < fCount);
    return IntegerKeyOf(Data(fPage) + fArea + OffsetOf(k), fKeyType);
}

const uint8_t* IndexPageView::Block() const { return Data(fPage); }

const uint8_t* IndexPageView::FixedEntries() const {
    assert(fFixedSize != 0);
    return Data(fPage) + fArea;
}

int32_t IndexPageView::ChildAfter(int32_t k) const {
    return int32_t(mac::LoadLE32(Data(fPage) + fArea + OffsetOf(k) + 4));
}

namespace {

// Sizes a page's block for count entries of entryBytes and writes its head
// (and a text page's table size); the block's data, or null without memory.
uint8_t* SizeIndexPage(Handle page, uint8_t keyType, int32_t count, int32_t entryBytes, int32_t firstChild) {
    const int32_t table = keyType == 0 ? 2 * count + 2 : 0;
    const int32_t needed = RoundToBlocks(kIndexPageHeaderSize + table + entryBytes);
    if (GetCacheHandleSize(page) != needed) {
        SetCacheHandleSize(page, needed);
        if (GetCacheHandleSize(page) != needed) return nullptr;
    }
    Set16(page, kPageKeyCount, count);
    Set16(page, kPageEntryBytes, entryBytes);
    Set32(page, kPageFirstChild, firstChild);
    if (keyType == 0) Set16(page, kIndexPageHeaderSize, table);
    return Data(page);
}

}  // namespace

bool EncodeIndexPage(Handle page, const IndexPageContents& contents) {
    if (!KeepPageBeforeChange(page)) return false;
    const uint8_t keyType = Data(page)[kPageKeyType];
    const int32_t count = int32_t(contents.entries.size());
    if (count > kMaxPageKeys) return false;
    int32_t entryBytes = 0;
    for (const IndexKeyRecord& k : contents.entries) entryBytes += EntrySize(keyType, k);
    const int32_t table = keyType == 0 ? 2 * count + 2 : 0;
    uint8_t* d = SizeIndexPage(page, keyType, count, entryBytes, contents.firstChild);
    if (d == nullptr) return false;
    int32_t offset = 0;
    for (int32_t i = 0; i < count; ++i) {
        if (keyType == 0) Set16(page, kIndexPageHeaderSize + 2 * (i + 1), offset);
        PutEntry(contents.entries[size_t(i)], keyType, false, d + kIndexPageHeaderSize + table + offset);
        offset += EntrySize(keyType, contents.entries[size_t(i)]);
    }
    d[kPageChanged] = 1;
    return true;
}

IndexKeyRecord SortedKeyColumns::KeyAt(size_t p, uint8_t keyType) const {
    IndexKeyRecord k;
    if (!integers.empty()) {
        const int64_t v = integers[p];
        if (keyType == 4) {
            k.date[0] = int16_t(v % 100);
            k.date[1] = int16_t(v / 100 % 100);
            k.date[2] = int16_t(v / 10000);
        } else {
            k.integer = v;
        }
    } else if (!texts.empty()) {
        const uint8_t* slot = TextAt(p);
        k.alpha[0] = std::min<uint8_t>(slot[0], kMaxAlphaKey);
        std::memcpy(k.alpha + 1, slot + 1, k.alpha[0]);
    } else if (value != nullptr) {
        k = (*value)(p, keyType);
    }
    k.type = keyType;
    k.record = records[p];
    k.child = kNoIndexPage;
    return k;
}

bool EncodeBuiltIndexPage(Handle page, int32_t firstChild, std::span<const BuiltIndexEntry> entries,
                          const SortedKeyColumns& keys) {
    const uint8_t keyType = Data(page)[kPageKeyType];
    const int32_t count = int32_t(entries.size());
    const int32_t fixed = FixedEntryBytes(keyType);
    const bool texts = keyType == 0 && !keys.texts.empty();
    const bool integers = !keys.integers.empty() && IsIntegerIndexKey(keyType);
    if (count > kMaxPageKeys || (!texts && !integers)) {
        // Reals, dates and keys given by value: through their key records.
        IndexPageContents contents;
        contents.firstChild = firstChild;
        contents.entries.reserve(entries.size());
        for (const BuiltIndexEntry& e : entries) {
            contents.entries.push_back(keys.KeyAt(size_t(e.position), keyType));
            contents.entries.back().child = e.child;
        }
        return EncodeIndexPage(page, contents);
    }
    if (!KeepPageBeforeChange(page)) return false;
    const auto textOf = [&keys](int32_t position) { return keys.TextAt(size_t(position)); };
    const auto textLength = [](const uint8_t* slot) { return std::min<int32_t>(slot[0], kMaxAlphaKey); };
    int32_t entryBytes = count * fixed;
    if (texts)
        for (const BuiltIndexEntry& e : entries) entryBytes += IndexEntryBytes(0, textLength(textOf(e.position)));
    const int32_t table = texts ? 2 * count + 2 : 0;
    uint8_t* d = SizeIndexPage(page, keyType, count, entryBytes, firstChild);
    if (d == nullptr) return false;
    uint8_t* at = d + kIndexPageHeaderSize + table;
    // As PutEntry writes each entry.
    for (int32_t i = 0; i < count; ++i) {
        const BuiltIndexEntry& e = entries[size_t(i)];
        mac::StoreLE32(at, uint32_t(keys.records[size_t(e.position)]));
        mac::StoreLE32(at + 4, uint32_t(e.child));
        uint8_t* k = at + 8;
        if (texts) {
            mac::StoreLE16(d + kIndexPageHeaderSize + 2 * (i + 1), uint16_t(at - (d + kIndexPageHeaderSize + table)));
            const uint8_t* slot = textOf(e.position);
            const int32_t n = textLength(slot);
            k[0] = uint8_t(n);
            mac::CopyShortBytes(k + 1, slot + 1, size_t(n));
            if ((9 + n) % 2 != 0) k[1 + n] = 0;
            at += IndexEntryBytes(0, n);
            continue;
        }
        const int64_t v = keys.integers[size_t(e.position)];
        switch (keyType) {
            case 6:
            case 8: mac::StoreLE16(k, uint16_t(int16_t(v))); break;
            case 9:
            case 11: mac::StoreLE32(k, uint32_t(int32_t(v))); break;
            default: std::memcpy(k, &v, 8); break;
        }
        at += fixed;
    }
    d[kPageChanged] = 1;
    return true;
}

int16_t IndexPageKeyCount(Handle page) { return H16(page, kPageKeyCount); }
int32_t IndexPageFirstChild(Handle page) { return H32(page, kPageFirstChild); }

namespace {

// A page of the transaction's private tree, pinned; 0 (reported) when it has none.
Handle PinPrivatePage(const IndexAccessState& a, int32_t page) {
    const Handle h = GetTransactionIndexPage(a.index, page);
    if (h == 0) {
        ReportIndexError(kTransactionPageMissingErr);
        return 0;
    }
    Pin(h);
    return h;
}

// A page found in the cache, *block as its look-up left it, held for the
// caller; false (reported) when it could not be unpacked. *block is left
// empty when the unpacking rebuilt it.
[[gnu::always_inline]] inline bool HoldCachedPage(Handle h, mac::HandleBytes* block, const IndexAccessState& a,
                                                  int32_t page, bool* owed) {
    // The packed mark read here, as the unpacking reads it: a page visited
    // is seldom packed.
    const bool packed = block->size >= kIndexPageHeaderSize && block->data[kPagePacked] == 1;
    if (packed && !UnpackIndexPage(h)) {
        ReportIndexError(kIndexPageMissingErr);
        return false;
    }
    // Looked up once, after the unpacking that may have rebuilt it.
    uint8_t* d = packed ? Data(h) : block->data;
    if (packed) *block = {};
    mac::StoreLE16(d + kPageUseCount, uint16_t(mac::LoadLE16(d + kPageUseCount) + 1));
    d[kPageChanged] = 0;
    // Held from here, the page cannot leave the cache before it is named.
    if (owed != nullptr)
        *owed = true;
    else if (ChangeJournalActive())
        NoteHandedOutPage(h, a.index, page, true);
    return true;
}

// A page the cache does not hold, read from the file and held; 0 (reported)
// when it cannot be.
Handle ReadPageIn(const IndexAccessState& a, int32_t page) {
    int32_t space = 0;
    const int32_t address = GetIndexPageAddress(page, a.index, &space);
    if (RecordTableIOError()) {
        ReportIndexError(RecordTableLastError() != 0 ? RecordTableLastError() : kIndexPageMissingErr);
        return 0;
    }
    if (address <= 0) {
        ReportIndexError(kIndexPageMissingErr);
        return 0;
    }
    const Handle h = ReadIndexPageSingle(address, space);
    if (h == 0) return 0;
    Set16(h, kPageUseCount, 1);
    Set16(h, kPagePriority, 0);
    if (!AddCachedIndexPage(page, a.index, h)) {
        Set16(h, kPagePriority, kUnlistedPagePriority);
    } else {
        Set16(h, kPagePriority, 0);
    }
    Data(h)[kPageChanged] = 0;
    NoteHandedOutPage(h, a.index, page, false);
    return h;
}

// The page held for the caller (0 when it could not be had: the error
// reported), and the block of a page found in the cache as its look-up left
// it (empty for any other). Inlined: a search's every page visit comes here.
[[gnu::always_inline]] inline mac::HandleBytes LoadPage(int32_t page, Handle* out, bool* owed) {
    ClearIndexIOError();
    *out = 0;
    const IndexAccessState& a = CurrentIndexAccess();
    if (a.privateSwitch) {
        *out = PinPrivatePage(a, page);
        return {};
    }
    mac::HandleBytes block;
    const Handle h = FindCachedIndexPageBlock(page, a.index, a.noPriority == 0, &block);
    if (h != 0) {
        if (!HoldCachedPage(h, &block, a, page, owed)) return {};
        *out = h;
        return block;
    }
    *out = ReadPageIn(a, page);
    return {};
}

}  // namespace

void LoadIndexPage(int32_t page, Handle* out) { LoadPage(page, out, nullptr); }

bool LoadIndexPageToRead(int32_t page, Handle* out, IndexPageView* view) {
    const mac::HandleBytes block = LoadPage(page, out, nullptr);
    if (IndexIOError()) return false;
    // A page found in the cache is opened on the block its look-up checked.
    if (block.data != nullptr ? view->OpenFound(*out, block) : view->Open(*out)) return true;
    ReleaseIndexPage(out);
    ReportIndexError(kIndexPageDamagedErr);
    return false;
}

bool PeekIndexPageHeld(int32_t page, Handle found, mac::HandleBytes block, Handle* held, IndexPageView* view,
                       const uint8_t** where) {
    const IndexAccessState& a = CurrentIndexAccess();
    if (found != 0 && !HoldCachedPage(found, &block, a, page, nullptr)) return false;
    *held = found != 0 ? found : ReadPageIn(a, page);
    if (IndexIOError()) return false;
    if (!view->Open(*held)) {
        ReleaseIndexPage(held);
        ReportIndexError(kIndexPageDamagedErr);
        return false;
    }
    *where = Data(*held);
    return true;
}

void LoadIndexPageToSearch(int32_t page, Handle* out, bool* owed) {
    *owed = false;
    LoadPage(page, out, owed);
}

bool KeepIndexPageBeforeChange(Handle h, int32_t page) {
    assert(h != 0 && !Private() && H16(h, kPageUseCount) > 0);
    if (!ChangeJournalActive()) return true;
    const int16_t index = CurrentIndex();
    // A page kept as a key inserted is copied by the change's first step
    // (KeepPageBeforeChange).
    if (Marks().noted.Find({index, page}) != nullptr) return true;
    // Held since it was found there, the page is still the cache's: the
    // look-up is the one a change by handle makes, counting the page's use.
    if (FindCachedIndexPage(page, index, false) != h) {
        Marks().handedOut.Erase(h);
        return true;
    }
    return KeepCopyOfPage(h, index, page);
}

void ReleaseIndexPage(Handle* page) {
    const Handle h = *page;
    *page = 0;
    if (h == 0) return;
    // Looked up once: nothing here moves the block.
    uint8_t* d = Data(h);
    const int32_t uses = mac::LoadLE16(d + kPageUseCount);
    mac::StoreLE16(d + kPageUseCount, uint16_t(uses > 0 ? uses - 1 : 0));
    d[kPageFlags] &= uint8_t(~kPageHeld);
    if (uses > 1) return;
    // A private page goes once freed; a shared one once out of the cache's table.
    const bool gone =
        Private() ? (d[kPageFlags] & kPageFreed) != 0 : mac::LoadLE16(d + kPagePriority) == kUnlistedPagePriority;
    if (gone) DisposeCacheHandle(h);
}

void RetireIndexPage(int32_t number, Handle* page) {
    FreeIndexPage(number, *page);
    if (!Private()) {
        const int16_t index = CurrentIndex();
        RemoveCachedIndexPage(number, index);
        IndexEntry* entry = GetIndexEntry(index);
        if (entry != nullptr) {
            const int32_t link = entry->firstFree == kNoIndexPage ? -kEmptyFreeChain : -entry->firstFree;
            SetIndexPageAddress(number, index, link, 0);
            entry = GetIndexEntry(index);
            entry->firstFree = number;
        }
    }
    ReleaseIndexPage(page);
}

void NewIndexPage(int32_t* number, Handle* out, int32_t bytes) {
    *number = kNoIndexPage;
    *out = 0;
    IndexAccessState& a = CurrentIndexAccess();
    const Handle h = NewPageBlock(a.keyType, RoundToBlocks(bytes));
    if (h == 0) {
        ReportIndexError(mac::memFullErr);
        return;
    }
    Data(h)[kPageChanged] = 1;
    Data(h)[kPageDirty] = 1;
    Set16(h, kPageUseCount, 1);
    Set16(h, kPagePriority, kUnlistedPagePriority);
    if (a.privateSwitch) {
        std::vector<Handle>& table = PrivateTable(a.index);
        size_t slot = 0;
        while (slot < table.size() && table[slot] != 0) ++slot;
        if (slot >= size_t(kPrivateSlots)) {
            DisposeCacheHandle(h);
            ReportIndexError(mac::memFullErr);
            return;
        }
        if (slot == table.size()) table.push_back(0);
        table[slot] = h;
        Set16(h, kPagePriority, 0);
        *number = int32_t(slot);
        *out = h;
        return;
    }
    IndexEntry* entry = GetIndexEntry(a.index);
    const int32_t address = PageSpace(kIndexPageBlock);
    if (address < 0 || entry == nullptr) {
        DisposeCacheHandle(h);
        return;
    }
    int32_t page = entry->address.pageCount;
    int32_t nextFree = entry->firstFree;
    if (entry->firstFree != kNoIndexPage) {
        page = entry->firstFree;
        int32_t unused = 0;
        const int32_t link = GetIndexPageAddress(page, a.index, &unused);
        if (RecordTableIOError() || link > 0) {
            GetIndexHooks().freeSpace(address, kIndexPageBlock);
            DisposeCacheHandle(h);
            ReportIndexError(kIndexPageDamagedErr);
            return;
        }
        nextFree = link == -kEmptyFreeChain ? kNoIndexPage : -link;
    }
    SetIndexPageAddress(page, a.index, address, kIndexPageBlock);
    if (RecordTableIOError()) {
        GetIndexHooks().freeSpace(address, kIndexPageBlock);
        DisposeCacheHandle(h);
        ReportIndexError(RecordTableLastError());
        return;
    }
    entry = GetIndexEntry(a.index);
    entry->firstFree = nextFree;
    Set32(h, kPageAddress, address);
    if (!AddCachedIndexPage(page, a.index, h)) {
        ReportIndexError(mac::memFullErr);
        DisposeCacheHandle(h);
        return;
    }
    entry->dirtyPages.push_back(page);
    if (ChangeJournalActive()) NotePageOutOfCache(a.index, page);
    *number = page;
    *out = h;
}

namespace {

// Blocks a growing page's new space is given past what it needs, so that
// a page taking keys one by one moves to new space at every third block it
// grows by rather than at every one.
inline constexpr int32_t kGrowthRoom = 2 * kIndexPageBlock;

// The space a shared page has in the data file: at least the whole blocks
// of its stored size (had), more when it was last moved growing.
bool PageSpaceInTable(int32_t number, int16_t index, int32_t had, int32_t* space) {
    int32_t size = 0;
    GetIndexPageAddress(number, index, &size);
    if (RecordTableIOError()) {
        ReportIndexError(RecordTableLastError());
        return false;
    }
    *space = std::max(size, had);
    return true;
}

// The new space of a page of blocks that had fewer: with room when it grew
// by one block, as a page taking keys one by one does, up to what a full
// page of the index's entries can take; a page filled at once (a new one,
// a split's right half, a build's) gets what it needs.
int32_t SpaceToGrowInto(int32_t blocks, int32_t had) {
    if (blocks - had != kIndexPageBlock) return blocks;
    const IndexAccessState& a = CurrentIndexAccess();
    const int32_t entry = a.keyType == 0 ? IndexEntryBytes(0, kMaxAlphaKey) : IndexEntryBytes(a.keyType, 0);
    const int32_t full = RoundToBlocks(kStoredIndexPageHeader + int32_t(a.capacity) * (entry + 4));
    return std::max(blocks, std::min(blocks + kGrowthRoom, full));
}

// The write of a changed page the change under way has kept.
void WriteChangedIndexPage(int32_t number, Handle page) {
    const uint8_t* d = Data(page);
    const int32_t stored = int16_t(mac::LoadLE16(d + kPageEntryBytes)) +
                           4 * int16_t(mac::LoadLE16(d + kPageKeyCount)) + kStoredIndexPageHeader;
    const int32_t before = int16_t(mac::LoadLE16(d + kPageStoredSize));
    if (Private()) {
        Set16(page, kPageStoredSize, stored);
        MarkDirty(page, number);
        return;
    }
    const int16_t index = CurrentIndex();
    const int32_t blocks = RoundToBlocks(stored);
    const int32_t had = RoundToBlocks(before);
    // Within its blocks a page changes where it is, its space as it was.
    int32_t space = had;
    if (blocks != had && !PageSpaceInTable(number, index, had, &space)) return;
    if (blocks < had) {
        // A page shrinking keeps its first blocks and gives the rest back:
        // no new space is looked for (a sorted removal shrinks many pages).
        const int32_t address = H32(page, kPageAddress);
        SetIndexPageAddress(number, index, address, blocks);
        if (RecordTableIOError()) {
            ReportIndexError(RecordTableLastError());
            return;
        }
        GetIndexHooks().freeSpace(address + blocks, space - blocks);
    } else if (blocks > space) {
        const int32_t room = SpaceToGrowInto(blocks, had);
        const int32_t address = PageSpace(room);
        if (address < 0) return;
        SetIndexPageAddress(number, index, address, room);
        if (RecordTableIOError()) {
            GetIndexHooks().freeSpace(address, room);
            ReportIndexError(RecordTableLastError());
            return;
        }
        GetIndexHooks().freeSpace(H32(page, kPageAddress), space);
        Set32(page, kPageAddress, address);
    }
    Set16(page, kPageStoredSize, stored);
    MarkDirty(page, number);
    if (!AddCachedIndexPage(number, index, page)) ReportIndexError(mac::memFullErr);
}

}  // namespace

void WriteIndexPage(int32_t number, Handle page) {
    if (page == 0) return;
    if (Data(page)[kPageChanged] == 0 || !MayChangePage(page)) return;
    WriteChangedIndexPage(number, page);
}

void FreeIndexPage(int32_t number, Handle page) {
    if (!MayChangePage(page)) return;
    if (Private()) {
        RemoveTransactionIndexPage(CurrentIndex(), number);
        Data(page)[kPageDirty] = 0;
        Data(page)[kPageFlags] |= kPageFreed;
        Set16(page, kPagePriority, kUnlistedPagePriority);
        return;
    }
    // All its space, room to grow into included.
    int32_t space = RoundToBlocks(H16(page, kPageStoredSize));
    if (!PageSpaceInTable(number, CurrentIndex(), space, &space)) return;
    Data(page)[kPageDirty] = 0;
    NoteIndexPageCleaned();
    Data(page)[kPageFlags] |= kPageFreed;
    GetIndexHooks().freeSpace(H32(page, kPageAddress), space);
}

namespace {

// The stored form of a page in the machine's byte order, taken from the
// block where its entries lie one after another in key order (as this
// layer keeps them): the entry bytes are the same in both forms. The size
// of that form, or 0 for any other block, which then goes the decoding way.
int32_t RegularPageStoredSize(std::span<const uint8_t> block) {
    const int32_t size = int32_t(block.size());
    if (block.data() == nullptr || size < kIndexPageHeaderSize) return 0;
    const uint8_t* d = block.data();
    const uint8_t keyType = d[kPageKeyType];
    const int32_t count = int16_t(mac::LoadLE16(d + kPageKeyCount));
    const int32_t entryBytes = int16_t(mac::LoadLE16(d + kPageEntryBytes));
    const int32_t fixed = IndexEntryBytes(keyType, 0);
    if (d[kPagePacked] != 0 || count < 0 || count > kMaxPageKeys || entryBytes < 0 || fixed < 0) return 0;
    const int32_t table = keyType == 0 ? 2 * count + 2 : 0;
    if (keyType == 0 && (size < kIndexPageHeaderSize + 2 || mac::LoadLE16(d + kIndexPageHeaderSize) != table))
        return 0;
    if (keyType != 0 && entryBytes != count * fixed) return 0;
    const uint8_t* area = d + kIndexPageHeaderSize + table;
    if (kIndexPageHeaderSize + table + entryBytes > size) return 0;
    if (keyType == 0) {
        int32_t at = 0;
        for (int32_t i = 0; i < count; ++i) {
            // Each entry where the one before it ends, whole, of a known length.
            if (mac::LoadLE16(d + kIndexPageHeaderSize + 2 * (i + 1)) != at) return 0;
            if (entryBytes - at < 9) return 0;
            const int32_t length = area[at + 8];
            if (length > kMaxAlphaKey) return 0;
            const int32_t entry = IndexEntryBytes(0, length);
            if (entry > entryBytes - at) return 0;
            // PutEntry leaves the pad byte of an odd-sized alpha entry zero.
            if ((9 + length) % 2 != 0 && area[at + 9 + length] != 0) return 0;
            at += entry;
        }
        if (at != entryBytes) return 0;
    }
    return kStoredIndexPageHeader + entryBytes + 4 * count;
}

// The form RegularPageStoredSize measured, in its three parts: the head,
// the entries (the block's own bytes) and the offsets.
struct RegularPageParts {
    int32_t count = 0;
    int32_t entryBytes = 0;
    std::span<const uint8_t> entries;
};
RegularPageParts RegularPagePartsOf(std::span<const uint8_t> block) {
    const uint8_t* d = block.data();
    const uint8_t keyType = d[kPageKeyType];
    RegularPageParts parts;
    parts.count = int16_t(mac::LoadLE16(d + kPageKeyCount));
    parts.entryBytes = int16_t(mac::LoadLE16(d + kPageEntryBytes));
    const int32_t table = keyType == 0 ? 2 * parts.count + 2 : 0;
    parts.entries = block.subspan(size_t(kIndexPageHeaderSize + table), size_t(parts.entryBytes));
    return parts;
}

void WriteRegularPageHead(std::span<const uint8_t> block, const RegularPageParts& parts, uint8_t* out) {
    mac::StoreLE16(out, uint16_t(parts.entryBytes));
    mac::StoreLE16(out + 2, uint16_t(parts.count));
    std::memcpy(out + 4, block.data() + kPageFirstChild, 4);
}

void WriteRegularPageOffsets(std::span<const uint8_t> block, const RegularPageParts& parts, uint8_t* offsets) {
    const uint8_t* d = block.data();
    const uint8_t keyType = d[kPageKeyType];
    const int32_t fixed = IndexEntryBytes(keyType, 0);
    for (int32_t i = 0; i < parts.count; ++i)
        mac::StoreLE32(offsets + 4 * i,
                       uint32_t(keyType == 0 ? mac::LoadLE16(d + kIndexPageHeaderSize + 2 * (i + 1)) : i * fixed));
}

// Writes the form RegularPageStoredSize measured.
void WriteRegularPageStored(std::span<const uint8_t> block, uint8_t* out) {
    const RegularPageParts parts = RegularPagePartsOf(block);
    WriteRegularPageHead(block, parts, out);
    std::memcpy(out + kStoredIndexPageHeader, parts.entries.data(), parts.entries.size());
    WriteRegularPageOffsets(block, parts, out + kStoredIndexPageHeader + parts.entryBytes);
}

}  // namespace

std::vector<uint8_t> StoredIndexPageBytes(Handle page, bool native) {
    // The flush writes every changed page: the common case is a copy.
    if (native) {
        const std::span<uint8_t> block = CheckedCacheBlock(page);
        if (const int32_t size = RegularPageStoredSize(block); size > 0) {
            std::vector<uint8_t> bytes(static_cast<size_t>(size));
            WriteRegularPageStored(block, bytes.data());
            return bytes;
        }
    }
    IndexPageContents contents;
    if (!DecodeIndexPage(page, &contents)) return {};
    const uint8_t keyType = Data(page)[kPageKeyType];
    const bool big = !native;
    int32_t entryBytes = 0;
    for (const IndexKeyRecord& k : contents.entries) entryBytes += EntrySize(keyType, k);
    const int32_t count = int32_t(contents.entries.size());
    std::vector<uint8_t> bytes(size_t(kStoredIndexPageHeader + entryBytes + 4 * count), 0);
    mac::Store16(bytes.data(), uint16_t(entryBytes), big);
    mac::Store16(bytes.data() + 2, uint16_t(count), big);
    mac::Store32(bytes.data() + 4, uint32_t(contents.firstChild), big);
    int32_t offset = 0;
    for (int32_t i = 0; i < count; ++i) {
        const IndexKeyRecord& k = contents.entries[size_t(i)];
        PutEntry(k, keyType, big, bytes.data() + kStoredIndexPageHeader + offset);
        mac::Store32(bytes.data() + kStoredIndexPageHeader + entryBytes + 4 * i, uint32_t(offset), big);
        offset += EntrySize(keyType, k);
    }
    return bytes;
}

bool StoredIndexPageBytesInto(Handle page, bool native, const std::function<uint8_t*(size_t)>& room) {
    if (native) {
        const std::span<uint8_t> block = CheckedCacheBlock(page);
        if (const int32_t size = RegularPageStoredSize(block); size > 0) {
            uint8_t* out = room(size_t(size));
            if (out == nullptr) return false;
            WriteRegularPageStored(block, out);
            return true;
        }
    }
    const std::vector<uint8_t> bytes = StoredIndexPageBytes(page, native);
    uint8_t* out = bytes.empty() ? nullptr : room(bytes.size());
    if (out == nullptr) return false;
    std::memcpy(out, bytes.data(), bytes.size());
    return true;
}

bool StoredIndexPageAroundEntries(Handle page, bool native, const IndexPageAroundEntries& room) {
    if (!native) return false;
    const std::span<uint8_t> block = CheckedCacheBlock(page);
    if (RegularPageStoredSize(block) <= 0) return false;
    const RegularPageParts parts = RegularPagePartsOf(block);
    const auto [head, tail] = room(size_t(kStoredIndexPageHeader), parts.entries, 4 * size_t(parts.count));
    assert(head != nullptr && (tail != nullptr || parts.count == 0));
    WriteRegularPageHead(block, parts, head);
    if (parts.count > 0) WriteRegularPageOffsets(block, parts, tail);
    return true;
}

OSErr WriteIndexPageToDisk(Handle page) {
    if (!UnpackIndexPage(page)) return kIndexPageDamagedErr;
    const std::vector<uint8_t> bytes = StoredIndexPageBytes(page, TheDataFile().native);
    if (bytes.empty()) return kIndexPageDamagedErr;
    LockCacheHandle(page);
    SeekDataSegment(uint32_t(H32(page, kPageAddress)), 0);
    OSErr err = OSErr(LastToolboxError());
    if (err == mac::noErr) {
        WriteFileChecked(bytes.data(), int32_t(bytes.size()), TheDataFile().currentDataFile);
        err = OSErr(LastToolboxError());
    }
    UnlockCacheHandle(page);
    return err;
}

OSErr WriteChangedIndexPages(int16_t index) {
    IndexEntry* entry = GetIndexEntry(index);
    if (entry == nullptr) return mac::noErr;
    std::vector<int32_t> pages;
    pages.swap(entry->dirtyPages);
    for (size_t i = 0; i < pages.size(); ++i) {
        const Handle h = FindCachedIndexPage(pages[i], index, false);
        if (h == 0 || Data(h)[kPageDirty] == 0) continue;
        const OSErr err = WriteIndexPageToDisk(h);
        if (err != mac::noErr) {
            // What is left stays to be written by the next flush.
            entry = GetIndexEntry(index);
            entry->dirtyPages.insert(entry->dirtyPages.end(), pages.begin() + ptrdiff_t(i), pages.end());
            return err;
        }
        Data(h)[kPageDirty] = 0;
        NoteIndexPageCleaned();
    }
    return mac::noErr;
}

int16_t ParseStoredIndexPage(std::span<const uint8_t> bytes, uint8_t keyType, int16_t capacity, bool native,
                             Handle* out) {
    *out = 0;
    if (bytes.size() < size_t(kStoredIndexPageHeader) || IndexEntryBytes(keyType, 0) < 0) return kIndexPageDamagedErr;
    const bool big = !native;
    const int32_t entryBytes = int16_t(mac::Load16(bytes.data(), big));
    const int32_t count = int16_t(mac::Load16(bytes.data() + 2, big));
    if (count < 0 || count > capacity || count > kMaxPageKeys || entryBytes < 0 ||
        size_t(kStoredIndexPageHeader + entryBytes + 4 * count) > bytes.size())
        return kIndexPageCountErr;
    IndexPageContents contents;
    contents.firstChild = int32_t(mac::Load32(bytes.data() + 4, big));
    if (contents.firstChild < -1) return kIndexPageDamagedErr;
    const uint8_t* area = bytes.data() + kStoredIndexPageHeader;
    int32_t sum = 0;
    for (int32_t i = 0; i < count; ++i) {
        const int32_t offset = Fixed(keyType) ? i * IndexEntryBytes(keyType, 0)
                                              : int32_t(mac::Load32(area + entryBytes + 4 * i, big) & 0xFFFF);
        if (offset >= entryBytes) return kIndexPageDamagedErr;
        IndexKeyRecord key;
        const int32_t used = TakeEntry(area + offset, entryBytes - offset, keyType, big, &key);
        if (used < 0 || key.record < 0 || key.child < -1) return kIndexPageDamagedErr;
        sum += used;
        contents.entries.push_back(key);
    }
    if (sum != entryBytes) return kIndexPageDamagedErr;
    const int32_t table = keyType == 0 ? 2 * count + 2 : 0;
    const Handle h = NewPageBlock(keyType, RoundToBlocks(kIndexPageHeaderSize + table + entryBytes));
    if (h == 0) return int16_t(mac::memFullErr);
    if (!EncodeIndexPage(h, contents)) {
        DisposeCacheHandle(h);
        return int16_t(mac::memFullErr);
    }
    Data(h)[kPageChanged] = 0;
    Set16(h, kPageStoredSize, kStoredIndexPageHeader + entryBytes + 4 * count);
    *out = h;
    return 0;
}

namespace {

// The entry operations below change a page where it is, without copying
// its entries out (they run at every level of every key added or removed).
using PageLayout = IndexPageLayout;

// Alpha pages whose offset table is exactly one word an entry (as every
// page this layer builds): the layout the in-place operations handle.
bool Regular(const PageLayout& l) { return l.keyType != 0 || l.table == 2 * l.count + 2; }

// The header's counts agree with the block's size (what every entry
// operation relies on); the entries themselves are checked as they are read.
bool ReadLayout(Handle page, PageLayout* out) {
    if (page == 0) return false;
    // One look at the block: every level of every key added comes here.
    const mac::HandleBytes block = SizedCacheBlock(page);
    const int32_t size = block.size;
    if (size < kIndexPageHeaderSize) return false;
    const uint8_t* d = block.data;
    if (d[kPagePacked] != 0) return false;
    PageLayout l;
    l.keyType = d[kPageKeyType];
    l.count = int16_t(mac::LoadLE16(d + kPageKeyCount));
    l.entryBytes = int16_t(mac::LoadLE16(d + kPageEntryBytes));
    const int32_t fixed = IndexEntryBytes(l.keyType, 0);
    if (l.count < 0 || l.count > kMaxPageKeys || l.entryBytes < 0 || fixed < 0) return false;
    if (l.keyType == 0) {
        if (size < kIndexPageHeaderSize + 2) return false;
        l.table = mac::LoadLE16(d + kIndexPageHeaderSize);
        if (l.table < 2 * l.count + 2) return false;
    } else if (l.entryBytes != l.count * fixed) {
        return false;
    }
    if (l.Area() + l.entryBytes > size) return false;
    *out = l;
    return true;
}

// Offset of entry i (0-based) within the entry area.
int32_t OffsetOf(const uint8_t* d, const PageLayout& l, int32_t i) {
    return l.keyType == 0 ? mac::LoadLE16(d + kIndexPageHeaderSize + 2 * (i + 1)) : i * IndexEntryBytes(l.keyType, 0);
}

// The fields of entry i that a comparison reads, or false when it does
// not fit its page.
bool PeekEntry(const uint8_t* d, const PageLayout& l, int32_t i, IndexKeyRecord* out) {
    const int32_t offset = OffsetOf(d, l, i);
    if (offset >= l.entryBytes) return false;
    const uint8_t* src = d + l.Area() + offset;
    const int32_t avail = l.entryBytes - offset;
    if (avail < 9) return false;
    const int32_t size = l.keyType == 0 ? IndexEntryBytes(0, src[8]) : IndexEntryBytes(l.keyType, 0);
    if (size > avail || (l.keyType == 0 && src[8] > kMaxAlphaKey)) return false;
    out->type = l.keyType;
    out->record = int32_t(mac::LoadLE32(src));
    out->child = int32_t(mac::LoadLE32(src + 4));
    const uint8_t* k = src + 8;
    switch (l.keyType) {
        case 0: std::memcpy(out->alpha, k, size_t(k[0]) + 1); break;
        case 1: Extended80ToDouble(k, &out->real); break;
        case 4:
            for (int j = 0; j < 3; ++j) out->date[j] = int16_t(mac::LoadLE16(k + 2 * j));
            break;
        case 6:
        case 8: out->integer = int16_t(mac::LoadLE16(k)); break;
        case 9:
        case 11: out->integer = int32_t(mac::LoadLE32(k)); break;
        case 25: std::memcpy(&out->integer, k, 8); break;
        default: return false;
    }
    return true;
}

// The order of value against entry i (0-based) as CompareIndexKey answers
// it, read where the entry lies: the search's step, without copying the
// key out. Alpha and whole-number keys only, of the page's own type; false
// when the entry does not fit its page or the key is of another kind.
bool CompareWithEntry(const uint8_t* d, const PageLayout& l, int32_t i, const IndexKeyRecord& value, int32_t record,
                      int16_t* order, int32_t* child) {
    if (value.type != l.keyType) return false;
    const int32_t offset = OffsetOf(d, l, i);
    if (offset >= l.entryBytes || l.entryBytes - offset < 9) return false;
    const uint8_t* src = d + l.Area() + offset;
    const uint8_t* k = src + 8;
    int16_t r = 0;
    switch (l.keyType) {
        case 0:
            if (k[0] > kMaxAlphaKey || IndexEntryBytes(0, k[0]) > l.entryBytes - offset) return false;
            r = SameAlphaKey(value.alpha, k) ? 0 : ComparePStringsExact(value.alpha, k);
            break;
        case 6:
        case 8: {
            const int16_t a = int16_t(value.integer), b = int16_t(mac::LoadLE16(k));
            r = a == b ? 0 : (a > b ? 1 : 2);
            break;
        }
        case 9:
        case 11: {
            const int32_t a = int32_t(value.integer), b = int32_t(mac::LoadLE32(k));
            r = a == b ? 0 : (a > b ? 1 : 2);
            break;
        }
        case 25: {
            int64_t b;
            std::memcpy(&b, k, 8);
            r = value.integer == b ? 0 : (value.integer > b ? 1 : 2);
            break;
        }
        default: return false;
    }
    if (l.keyType != 0 && IndexEntryBytes(l.keyType, 0) > l.entryBytes - offset) return false;
    if (r == 0 && record != -1) {
        const int32_t stored = int32_t(mac::LoadLE32(src));
        if (stored < record) r = 1;
        if (stored > record) r = 2;
    }
    *order = r;
    *child = int32_t(mac::LoadLE32(src + 4));
    return true;
}

// Sizes the block for the layout's bytes; false (the block unchanged)
// without memory.
bool FitBlock(Handle page, const PageLayout& l) {
    const int32_t needed = RoundToBlocks(l.Area() + l.entryBytes);
    if (GetCacheHandleSize(page) == needed) return true;
    SetCacheHandleSize(page, needed);
    return GetCacheHandleSize(page) == needed;
}

void PutLayout(Handle page, const PageLayout& l) {
    Set16(page, kPageKeyCount, l.count);
    Set16(page, kPageEntryBytes, l.entryBytes);
    if (l.keyType == 0) Set16(page, kIndexPageHeaderSize, l.table);
    Data(page)[kPageChanged] = 1;
}

// Inserts the key as entry i (0-based, at most the count).
bool InsertInPlace(Handle page, const PageLayout& before, int32_t i, const IndexKeyRecord& key) {
    if (before.count >= kMaxPageKeys) return false;
    const int32_t size = EntrySize(before.keyType, key);
    PageLayout after = before;
    after.count += 1;
    after.entryBytes += size;
    if (before.keyType != 0) {
        if (!FitBlock(page, after)) return false;
        uint8_t* area = Data(page) + before.Area();
        const int32_t at = i * size;
        std::memmove(area + at + size, area + at, size_t(before.entryBytes - at));
        PutEntry(key, before.keyType, false, area + at);
        PutLayout(page, after);
        return true;
    }
    // Alpha: the offset table gains a word, so the entries move 2 bytes
    // on, and the new entry opens a gap at its place.
    assert(Regular(before));
    after.table = before.table + 2;
    if (!FitBlock(page, after)) return false;
    const int32_t at = i < before.count ? OffsetOf(Data(page), before, i) : before.entryBytes;
    uint8_t* d = Data(page);
    const int32_t oldArea = before.Area();
    const int32_t newArea = after.Area();
    std::memmove(d + newArea + at + size, d + oldArea + at, size_t(before.entryBytes - at));
    std::memmove(d + newArea, d + oldArea, size_t(at));
    PutEntry(key, 0, false, d + newArea + at);
    uint8_t* words = d + kIndexPageHeaderSize + 2;
    std::memmove(words + 2 * (i + 1), words + 2 * i, size_t(2 * (before.count - i)));
    // Every offset at or past the gap moves on; the new entry's word is
    // written after, so that the loop has no case of its own to test.
    // In 16-bit words throughout (the gap lies within the entries' bytes,
    // below 32,768), which the compiler then moves on several to a step.
    assert(at >= 0 && at <= 0xFFFF);
    const uint16_t gap = uint16_t(at);
    const uint16_t step = uint16_t(size);
    for (int32_t j = 0; j < after.count; ++j) {
        const uint16_t offset = mac::LoadLE16(words + 2 * j);
        mac::StoreLE16(words + 2 * j, offset >= gap ? uint16_t(offset + step) : offset);
    }
    mac::StoreLE16(words + 2 * i, uint16_t(at));
    PutLayout(page, after);
    return true;
}

// Removes entry i (0-based, below the count), the block left at its size;
// *left is the page's layout after.
bool TakeEntryOut(Handle page, const PageLayout& before, int32_t i, PageLayout* left) {
    IndexKeyRecord gone;
    if (!PeekEntry(Data(page), before, i, &gone)) return false;
    const int32_t size = EntrySize(before.keyType, gone);
    const int32_t at = OffsetOf(Data(page), before, i);
    PageLayout after = before;
    after.count -= 1;
    after.entryBytes -= size;
    uint8_t* d = Data(page);
    if (before.keyType != 0) {
        uint8_t* area = d + before.Area();
        std::memmove(area + at, area + at + size, size_t(before.entryBytes - at - size));
    } else {
        assert(Regular(before));
        after.table = before.table - 2;
        uint8_t* words = d + kIndexPageHeaderSize + 2;
        std::memmove(words + 2 * i, words + 2 * (i + 1), size_t(2 * (before.count - i - 1)));
        for (int32_t j = 0; j < after.count; ++j) {
            const int32_t offset = mac::LoadLE16(words + 2 * j);
            if (offset > at) mac::StoreLE16(words + 2 * j, uint16_t(offset - size));
        }
        const int32_t oldArea = before.Area();
        const int32_t newArea = after.Area();
        std::memmove(d + newArea, d + oldArea, size_t(at));
        std::memmove(d + newArea + at, d + oldArea + at + size, size_t(before.entryBytes - at - size));
    }
    PutLayout(page, after);
    *left = after;
    return true;
}

// Removes entry i (0-based, below the count).
bool DeleteInPlace(Handle page, const PageLayout& before, int32_t i) {
    PageLayout after;
    if (!TakeEntryOut(page, before, i, &after)) return false;
    // Shrinking keeps the bytes it keeps; a failure leaves a larger block.
    FitBlock(page, after);
    return true;
}

// How to take a key inserted in place out of its page again, leaving every
// byte of the block as a copy taken before would have put back: the entry
// removed, the bytes past the entries the insertion wrote over, the
// block's size and the header's marks as they were.
constexpr size_t kInsertionTailBytes = 26;
struct InsertionUndo {
    int32_t page;
    int32_t address;
    int32_t blockSize;
    int16_t index;
    int16_t at;  // the entry, from 0
    int16_t storedSize;
    uint16_t priority;
    uint8_t dirty;
    uint8_t tailLength;
    uint8_t tail[kInsertionTailBytes];
};
static_assert(sizeof(InsertionUndo) <= ChangeStep::kBytes && std::is_trivially_copyable_v<InsertionUndo>);

// The undo of inserting key as entry at of the page h laid out as l, taken
// before; false when the insertion's bytes do not let it (a block that
// would shrink, or too long a key): the page is then copied.
bool DescribeInsertion(Handle h, int16_t index, int32_t number, int32_t at, const IndexKeyRecord& key,
                       const PageLayout& l, InsertionUndo* u) {
    if (!Regular(l)) return false;
    const int32_t usedEnd = l.Area() + l.entryBytes;
    const int32_t grows = EntrySize(l.keyType, key) + (l.keyType == 0 ? 2 : 0);
    const int32_t block = GetCacheHandleSize(h);
    if (RoundToBlocks(usedEnd + grows) < block) return false;
    const int32_t tail = std::min(grows, block - usedEnd);
    if (tail < 0 || tail > int32_t(kInsertionTailBytes)) return false;
    const uint8_t* d = Data(h);
    u->page = number;
    u->address = int32_t(mac::LoadLE32(d + kPageAddress));
    u->blockSize = block;
    u->index = index;
    u->at = int16_t(at);
    u->storedSize = int16_t(mac::LoadLE16(d + kPageStoredSize));
    u->priority = mac::LoadLE16(d + kPagePriority);
    u->dirty = d[kPageDirty];
    u->tailLength = uint8_t(tail);
    // The whole room at once where the block has it: a copy of fixed size.
    if (block - usedEnd >= int32_t(kInsertionTailBytes))
        std::memcpy(u->tail, d + usedEnd, kInsertionTailBytes);
    else
        std::memcpy(u->tail, d + usedEnd, size_t(tail));
    return true;
}

// The failed change's step: the page as the cache holds it now (as the
// insertion left it, later changes of it put back already) becomes, in a
// block of its own, the page before the insertion, put back as a copy is.
void TakeInsertionOut(const InsertionUndo& u) {
    const Handle h = PeekCachedIndexPage(u.page, u.index);
    // Gone with its index.
    if (h == 0 || !UnpackIndexPage(h)) return;
    const int32_t size = GetCacheHandleSize(h);
    const Handle copy = CopyBlock(size);
    // Without memory for one, the page itself is turned back.
    const Handle target = copy != 0 ? copy : h;
    if (copy != 0) std::memcpy(Data(copy), Data(h), size_t(size));
    PageLayout inserted, before;
    if (!ReadLayout(target, &inserted) || !TakeEntryOut(target, inserted, u.at, &before)) {
        assert(false);
        if (copy != 0) DisposeCacheHandle(copy);
        return;
    }
    if (GetCacheHandleSize(target) != u.blockSize) SetCacheHandleSize(target, u.blockSize);
    uint8_t* d = Data(target);
    std::memcpy(d + before.Area() + before.entryBytes, u.tail, u.tailLength);
    mac::StoreLE16(d + kPagePriority, u.priority);
    mac::StoreLE32(d + kPageAddress, uint32_t(u.address));
    mac::StoreLE16(d + kPageStoredSize, uint16_t(u.storedSize));
    d[kPageDirty] = u.dirty;
    PutBackPage(u.index, u.page, target);
}

enum class LeafKeep : uint8_t { kKept, kByInsertion, kNoMemory };

// KeepIndexPageBeforeChange for a leaf about to take a key in place: a
// page met first here in the change is kept by *undo (kByInsertion, to be
// noted once the key is in) where its bytes let it.
LeafKeep KeepLeafBeforeInsertion(PageMarks& marks, Handle h, int32_t number, int32_t at, const IndexKeyRecord& key,
                                 const PageLayout& l, InsertionUndo* undo) {
    assert(h != 0 && !Private() && H16(h, kPageUseCount) > 0);
    if (!ChangeJournalActive()) return LeafKeep::kKept;
    const int16_t index = CurrentIndex();
    if (marks.noted.Find({index, number}) != nullptr) {
        const auto* inserted = marks.keptAsInsertion.Find(h);
        return inserted == nullptr || KeepInsertedPageWhole(h, *inserted) ? LeafKeep::kKept : LeafKeep::kNoMemory;
    }
    // The look-up KeepIndexPageBeforeChange makes, counting the page's use.
    if (FindCachedIndexPage(number, index, false) != h) {
        marks.handedOut.Erase(h);
        return LeafKeep::kKept;
    }
    if (DescribeInsertion(h, index, number, at, key, l, undo)) return LeafKeep::kByInsertion;
    return KeepCopyOfPage(h, index, number) ? LeafKeep::kKept : LeafKeep::kNoMemory;
}

// The key is in: the page is the change's, kept as the insertion (not
// noted before; its handle marked only if let go by a page since).
void NoteInsertion(PageMarks& marks, Handle h, const InsertionUndo& undo) {
    marks.handedOut.Erase(h);
    marks.noted.Add({undo.index, undo.page});
    if (auto* stale = marks.keptAsInsertion.Find(h))
        *stale = {undo.index, undo.page};
    else
        marks.keptAsInsertion.Add(h, {undo.index, undo.page});
    NoteUndo([undo] { TakeInsertionOut(undo); });
}

// The whole-page path for layouts the in-place operations do not handle.
template <typename Change>
void ChangeDecoded(Handle page, Change change) {
    IndexPageContents c;
    if (!DecodeIndexPage(page, &c) || !change(c)) return;
    if (!EncodeIndexPage(page, c)) ReportIndexError(mac::memFullErr);
}

// An entry of a page split in place: where it starts in the entry area
// and its size.
struct EntrySpan {
    int32_t offset = 0;
    int32_t size = 0;
};

// The entries one after another from the area's start, each whole, and an
// alpha key's odd byte after its text zero, as PutEntry writes them: their
// bytes can then be moved as they are.
bool EntrySpans(const uint8_t* d, const PageLayout& l, std::vector<EntrySpan>& out) {
    out.resize(size_t(std::max(l.count, int32_t(0))));
    const uint8_t* area = d + l.Area();
    int32_t sum = 0;
    if (l.keyType == 0) {
        // The offset table read straight, each key's length giving its size
        // as IndexEntryBytes does: a merge walks both pages' entries so.
        const uint8_t* words = d + kIndexPageHeaderSize + 2;
        for (int32_t i = 0; i < l.count; ++i) {
            if (mac::LoadLE16(words + 2 * i) != sum || l.entryBytes - sum < 9) return false;
            const uint8_t* src = area + sum;
            const int32_t n = src[8];
            const int32_t size = (9 + n + 1) & ~1;
            if (n > kMaxAlphaKey || size > l.entryBytes - sum || ((9 + n) % 2 != 0 && src[9 + n] != 0)) return false;
            out[size_t(i)] = {sum, size};
            sum += size;
        }
        return sum == l.entryBytes;
    }
    const int32_t size = IndexEntryBytes(l.keyType, 0);
    if (size <= 0) return false;
    for (int32_t i = 0; i < l.count; ++i) {
        if (l.entryBytes - sum < std::max(size, int32_t(9))) return false;
        out[size_t(i)] = {sum, size};
        sum += size;
    }
    return sum == l.entryBytes;
}

// Entries [from, to) of the page with the key at position at, their bytes
// appended to bytes and their sizes to sizes: at most two runs of the
// page's area and the key.
void GatherEntries(const uint8_t* area, const std::vector<EntrySpan>& spans, int32_t at, const uint8_t* key,
                   int32_t keySize, int32_t from, int32_t to, std::vector<uint8_t>& bytes, std::vector<int32_t>& sizes) {
    bytes.clear();
    sizes.clear();
    auto run = [&](int32_t first, int32_t last) {  // page entries [first, last)
        if (first >= last) return;
        const int32_t begin = spans[size_t(first)].offset;
        const int32_t end = spans[size_t(last - 1)].offset + spans[size_t(last - 1)].size;
        bytes.insert(bytes.end(), area + begin, area + end);
        for (int32_t i = first; i < last; ++i) sizes.push_back(spans[size_t(i)].size);
    };
    run(from, std::min(to, at));
    if (from <= at && at < to) {
        bytes.insert(bytes.end(), key, key + keySize);
        sizes.push_back(keySize);
    }
    run(std::max(from, at + 1) - 1, to - 1);
}

// Writes entries (their bytes one after another) into a block sized and
// laid out as EncodeIndexPage makes it; false without memory.
bool PutEntries(Handle page, uint8_t keyType, std::span<const uint8_t> bytes, std::span<const int32_t> sizes,
                int32_t firstChild) {
    const int32_t count = int32_t(sizes.size());
    const int32_t entryBytes = int32_t(bytes.size());
    const int32_t table = keyType == 0 ? 2 * count + 2 : 0;
    uint8_t* d = SizeIndexPage(page, keyType, count, entryBytes, firstChild);
    if (d == nullptr) return false;
    if (keyType == 0) {
        int32_t offset = 0;
        for (int32_t i = 0; i < count; ++i) {
            Set16(page, kIndexPageHeaderSize + 2 * (i + 1), offset);
            offset += sizes[size_t(i)];
        }
    }
    if (entryBytes > 0) std::memcpy(d + kIndexPageHeaderSize + table, bytes.data(), size_t(entryBytes));
    d[kPageChanged] = 1;
    return true;
}

}  // namespace

bool IndexPageSplitsInPlace(Handle page, int32_t half) {
    PageLayout l;
    if (!ReadLayout(page, &l) || l.keyType == 1 || !Regular(l) || l.count + 1 <= 2 * half || half < 1) return false;
    static std::vector<EntrySpan> spans;
    return EntrySpans(Data(page), l, spans);
}

bool SplitIndexPageInPlace(Handle page, int32_t at, const IndexKeyRecord& key, int32_t half, Handle right,
                           IndexKeyRecord* up) {
    if (!KeepPageBeforeChange(page)) return false;
    PageLayout l;
    if (!ReadLayout(page, &l)) return false;
    // Kept from split to split: a split allocates nothing once they have grown.
    static std::vector<EntrySpan> spans;
    static std::vector<uint8_t> leftBytes, rightBytes;
    static std::vector<int32_t> leftSizes, rightSizes;
    if (!EntrySpans(Data(page), l, spans) || at < 0 || at > l.count || half < 1 || half >= l.count + 1) return false;
    uint8_t keyBytes[16 + kMaxAlphaKey];
    const int32_t keySize = EntrySize(l.keyType, key);
    PutEntry(key, l.keyType, false, keyBytes);
    // Both halves and the middle entry taken before either block changes.
    const uint8_t* area = Data(page) + l.Area();
    GatherEntries(area, spans, at, keyBytes, keySize, 0, half, leftBytes, leftSizes);
    GatherEntries(area, spans, at, keyBytes, keySize, half + 1, l.count + 1, rightBytes, rightSizes);
    IndexKeyRecord middle = key;
    if (half != at) {
        const EntrySpan& e = spans[size_t(half < at ? half : half - 1)];
        if (TakeEntry(area + e.offset, e.size, l.keyType, false, &middle) < 0) return false;
    }
    const int32_t firstChild = H32(page, kPageFirstChild);
    if (!PutEntries(right, l.keyType, rightBytes, rightSizes, middle.child)) return false;
    if (!PutEntries(page, l.keyType, leftBytes, leftSizes, firstChild)) return false;
    *up = middle;
    return true;
}

namespace {

// A page whose entries can be moved as they lie: laid out as this layer
// lays pages out, and not of reals, which a rebuilt page would round; an
// alpha page's entries measured into spans.
bool Movable(Handle page, std::vector<EntrySpan>& spans, PageLayout* l) {
    if (!ReadLayout(page, l) || l->keyType == 1 || !Regular(*l)) return false;
    // Entries of one size lie one after another, as the layout says.
    return l->keyType != 0 || EntrySpans(Data(page), *l, spans);
}

// The sizes of the entries of a page Movable measured, appended to sizes.
void AppendEntrySizes(const PageLayout& l, const std::vector<EntrySpan>& spans, std::vector<int32_t>& sizes) {
    if (l.keyType != 0) {
        sizes.insert(sizes.end(), size_t(l.count), IndexEntryBytes(l.keyType, 0));
        return;
    }
    for (const EntrySpan& e : spans) sizes.push_back(e.size);
}

// The separator and the right page's entries put after the left page's,
// whose entries stay where they lie but for the room its offset table
// grows by: a sorted removal merges many leaves, and copying both pages
// out and back cost more than the rest of a merge. The block is sized as
// PutEntries sizes it; false without memory, the left page unchanged.
bool MergeInPlace(Handle left, Handle right, const IndexKeyRecord& separator, const PageLayout& l,
                  const PageLayout& r) {
    const uint8_t keyType = l.keyType;
    uint8_t separatorBytes[16 + kMaxAlphaKey];
    const int32_t separatorSize = EntrySize(keyType, separator);
    PutEntry(separator, keyType, false, separatorBytes);
    const int32_t count = l.count + 1 + r.count;
    const int32_t entryBytes = l.entryBytes + separatorSize + r.entryBytes;
    const int32_t table = keyType == 0 ? 2 * count + 2 : 0;
    // The entries come before the block's end, so a block sized down to
    // the merged page loses none of them.
    const int32_t needed = RoundToBlocks(kIndexPageHeaderSize + table + entryBytes);
    if (GetCacheHandleSize(left) != needed) {
        SetCacheHandleSize(left, needed);
        if (GetCacheHandleSize(left) != needed) return false;
    }
    // Both looked up after the resize, which may move blocks.
    uint8_t* d = Data(left);
    const uint8_t* rd = Data(right);
    uint8_t* area = d + kIndexPageHeaderSize + table;
    if (table != l.table) std::memmove(area, d + l.Area(), size_t(l.entryBytes));
    std::memcpy(area + l.entryBytes, separatorBytes, size_t(separatorSize));
    std::memcpy(area + l.entryBytes + separatorSize, rd + r.Area(), size_t(r.entryBytes));
    if (keyType == 0) {
        // The left entries' offsets stand; the others follow them.
        uint8_t* words = d + kIndexPageHeaderSize + 2;
        mac::StoreLE16(words + 2 * l.count, uint16_t(l.entryBytes));
        const int32_t base = l.entryBytes + separatorSize;
        const uint8_t* rightWords = rd + kIndexPageHeaderSize + 2;
        for (int32_t j = 0; j < r.count; ++j)
            mac::StoreLE16(words + 2 * (l.count + 1 + j), uint16_t(base + mac::LoadLE16(rightWords + 2 * j)));
        mac::StoreLE16(d + kIndexPageHeaderSize, uint16_t(table));
    }
    mac::StoreLE16(d + kPageKeyCount, uint16_t(count));
    mac::StoreLE16(d + kPageEntryBytes, uint16_t(entryBytes));
    d[kPageChanged] = 1;
    return true;
}

// The block grown to hold count entries of entryBytes when it is smaller
// (the bytes it holds stay); false without memory, the block unchanged.
bool GrowFor(Handle page, uint8_t keyType, int32_t count, int32_t entryBytes) {
    const int32_t table = keyType == 0 ? 2 * count + 2 : 0;
    const int32_t needed = RoundToBlocks(kIndexPageHeaderSize + table + entryBytes);
    if (GetCacheHandleSize(page) >= needed) return true;
    SetCacheHandleSize(page, needed);
    return GetCacheHandleSize(page) == needed;
}

}  // namespace

IndexPageMove RedistributeIndexPagesInPlace(Handle left, Handle right, const IndexKeyRecord& separator,
                                            int32_t leftKeeps, IndexKeyRecord* lifted) {
    // Kept from call to call, as the split's: nothing is allocated once they have grown.
    static std::vector<EntrySpan> spans, rightSpans;
    static std::vector<uint8_t> bytes;
    static std::vector<int32_t> sizes;
    PageLayout l, r;
    if (!Movable(left, spans, &l) || !Movable(right, rightSpans, &r) || l.keyType != r.keyType)
        return IndexPageMove::kNotMovable;
    const int32_t total = l.count + 1 + r.count;
    const bool merge = leftKeeps == total;
    if (leftKeeps < 0 || leftKeeps > total || (merge ? total : std::max(leftKeeps, total - 1 - leftKeeps)) > kMaxPageKeys)
        return IndexPageMove::kNotMovable;
    if (!KeepPageBeforeChange(left) || (!merge && !KeepPageBeforeChange(right))) return IndexPageMove::kNoMemory;
    if (merge) return MergeInPlace(left, right, separator, l, r) ? IndexPageMove::kMoved : IndexPageMove::kNoMemory;
    sizes.clear();
    AppendEntrySizes(l, spans, sizes);
    // The left page's entries, the separator and the right page's, one
    // after another, taken before either block changes.
    const uint8_t keyType = l.keyType;
    uint8_t separatorBytes[16 + kMaxAlphaKey];
    const int32_t separatorSize = EntrySize(keyType, separator);
    PutEntry(separator, keyType, false, separatorBytes);
    bytes.clear();
    bytes.insert(bytes.end(), Data(left) + l.Area(), Data(left) + l.Area() + l.entryBytes);
    bytes.insert(bytes.end(), separatorBytes, separatorBytes + separatorSize);
    bytes.insert(bytes.end(), Data(right) + r.Area(), Data(right) + r.Area() + r.entryBytes);
    sizes.push_back(separatorSize);
    AppendEntrySizes(r, rightSpans, sizes);
    const int32_t leftFirstChild = H32(left, kPageFirstChild);
    // Entry leftKeeps goes up; the ones after it make the right page.
    int32_t liftedAt = 0;
    for (int32_t i = 0; i < leftKeeps; ++i) liftedAt += sizes[size_t(i)];
    const int32_t liftedSize = sizes[size_t(leftKeeps)];
    IndexKeyRecord up;
    if (TakeEntry(bytes.data() + liftedAt, liftedSize, keyType, false, &up) != liftedSize)
        return IndexPageMove::kNotMovable;
    const std::span<const uint8_t> all(bytes);
    const std::span<const int32_t> each(sizes);
    const auto leftBytes = all.first(size_t(liftedAt));
    const auto rightBytes = all.subspan(size_t(liftedAt + liftedSize));
    const auto leftSizes = each.first(size_t(leftKeeps));
    const auto rightPart = each.subspan(size_t(leftKeeps + 1));
    // Both blocks hold their new entries before either is rewritten, so
    // that running out of memory changes neither page.
    if (!GrowFor(left, keyType, leftKeeps, int32_t(leftBytes.size())) ||
        !GrowFor(right, keyType, int32_t(rightPart.size()), int32_t(rightBytes.size())))
        return IndexPageMove::kNoMemory;
    if (!PutEntries(left, keyType, leftBytes, leftSizes, leftFirstChild) ||
        !PutEntries(right, keyType, rightBytes, rightPart, up.child))
        return IndexPageMove::kNoMemory;
    *lifted = up;
    return IndexPageMove::kMoved;
}

bool IndexPageWellFormed(Handle page) {
    PageLayout l;
    return ReadLayout(page, &l);
}

bool PeekIndexEntry(Handle page, int16_t i, IndexKeyRecord* out) {
    PageLayout l;
    return ReadLayout(page, &l) && i >= 1 && i <= l.count && PeekEntry(Data(page), l, i - 1, out);
}

namespace {

// A whole-number key as the page stores it (little-endian; 8-byte keys in
// the machine's order, as PutEntry copies them).
template <typename Key>
Key StoredWholeNumber(const uint8_t* k) {
    if constexpr (sizeof(Key) == 2) return Key(mac::LoadLE16(k));
    if constexpr (sizeof(Key) == 4) return Key(mac::LoadLE32(k));
    Key v;
    std::memcpy(&v, k, sizeof v);
    return v;
}

// The search on a page of whole-number keys of the value's own type: its
// layout says every entry fits, so each step reads a key where it lies and
// compares it as CompareIndexKey does.
template <typename Key>
bool SearchWholeNumbers(const uint8_t* d, const PageLayout& l, Key value, int32_t record, int32_t* hi, bool* found,
                        int32_t* child, int32_t first = 1) {
    // The record, the child and the key: a constant, so each step's entry
    // is found without a multiplication.
    constexpr int32_t size = 8 + int32_t(sizeof(Key));
    assert(size == IndexEntryBytes(l.keyType, 0));
    const uint8_t* area = d + l.Area();
    int32_t lo = first;
    int32_t top = l.count;
    while (lo <= top) {
        const int32_t mid = (lo + top) / 2;
        const uint8_t* entry = area + (mid - 1) * size;
        const Key key = StoredWholeNumber<Key>(entry + 8);
        int16_t r = value == key ? 0 : (value > key ? 1 : 2);
        if (r == 0 && record != -1) {
            const int32_t stored = int32_t(mac::LoadLE32(entry));
            if (stored < record) r = 1;
            if (stored > record) r = 2;
        }
        if (r == 1) {
            lo = mid + 1;
        } else {
            top = mid - 1;
            if (r == 0) {
                *found = true;
                *hi = mid;
                if (child != nullptr) *child = int32_t(mac::LoadLE32(entry + 4));
                return true;
            }
        }
    }
    *hi = top;
    if (child != nullptr) *child = int32_t(mac::LoadLE32(top == 0 ? d + kPageFirstChild : area + (top - 1) * size + 4));
    return true;
}

// The bounds of a page's binary search over keys read whole. It ends past
// the last entry it found below the value (top is that entry), or before
// the first entry, whose child is the page's first.
struct PageSearch {
    // first > 1: only the entries from first on are searched, and the
    // answer's child is not wanted.
    PageSearch(const uint8_t* d, const PageLayout& l, int32_t first = 1)
        : lo(first), top(l.count), belowChild(int32_t(mac::LoadLE32(d + kPageFirstChild))) {}
    // One step on the entry at mid, the value compared with it as r: true
    // when that entry is the value's, the answers written.
    [[gnu::always_inline]] bool Narrow(int16_t r, int32_t mid, int32_t entryChild, int32_t* hi, bool* found,
                                       int32_t* child) {
        if (r == 1) {
            lo = mid + 1;
            belowChild = entryChild;
            return false;
        }
        top = mid - 1;
        if (r != 0) return false;
        *found = true;
        *hi = mid;
        if (child != nullptr) *child = entryChild;
        return true;
    }
    bool End(int32_t* hi, int32_t* child) const {
        *hi = top;
        if (child != nullptr) *child = belowChild;
        return true;
    }
    int32_t lo;
    int32_t top;
    int32_t belowChild;
};

// The search on a page of alpha keys for an alpha value: each step reads
// the key where it lies and compares it as CompareWithEntry does; an entry
// that does not fit its page ends the search with false, as it ends the
// general one (whose copy of it would not fit either). The comparison's way
// is chosen once a page, not at every step.
template <typename Against, bool plain>
bool SearchAlphaKeysBy(const uint8_t* d, const PageLayout& l, const uint8_t* value, const Against& against,
                       std::bool_constant<plain>, int32_t record, int32_t* hi, bool* found, int32_t* child,
                       int32_t first) {
    const uint8_t* words = d + kIndexPageHeaderSize + 2;
    const uint8_t* area = d + l.Area();
    // Not negative: the layout was read so.
    const uint32_t entryBytes = uint32_t(l.entryBytes);
    PageSearch search(d, l, first);
    while (search.lo <= search.top) {
        const int32_t mid = (search.lo + search.top) / 2;
        const uint32_t offset = mac::LoadLE16(words + 2 * (mid - 1));
        // The record, the child and the length byte, then the whole key
        // with its pad byte, within the entries' bytes.
        if (offset + 9 > entryBytes) return false;
        const uint8_t* entry = area + offset;
        const uint8_t* k = entry + 8;
        if (k[0] > kMaxAlphaKey || offset + ((10u + k[0]) & ~1u) > entryBytes) return false;
        // Texts of the same bytes are equal under every setting: the whole
        // way is passed for them.
        int16_t r = !plain && SameAlphaKey(value, k) ? int16_t(0) : int16_t(against(k));
        if (r == 0 && record != -1) {
            const int32_t stored = int32_t(mac::LoadLE32(entry));
            if (stored < record) r = 1;
            if (stored > record) r = 2;
        }
        if (search.Narrow(r, mid, int32_t(mac::LoadLE32(entry + 4)), hi, found, child)) return true;
    }
    return search.End(hi, child);
}

bool SearchAlphaKeys(const uint8_t* d, const PageLayout& l, const IndexKeyRecord& value, int32_t record, int32_t* hi,
                     bool* found, int32_t* child, int32_t first = 1) {
    const ExactTextOrder order(value.alpha);
    return order.WithWay([&](const auto& against, auto plain) {
        return SearchAlphaKeysBy(d, l, value.alpha, against, plain, record, hi, found, child, first);
    });
}

// The search for any key type, each step through the general comparison
// where the entry cannot be compared where it lies.
bool SearchEntries(const uint8_t* d, const PageLayout& l, const IndexKeyRecord& value, int32_t record, int32_t* hi,
                   bool* found, int32_t* child, int32_t first) {
    PageSearch search(d, l, first);
    while (search.lo <= search.top) {
        const int32_t mid = (search.lo + search.top) / 2;
        int16_t r = 0;
        int32_t entryChild = kNoIndexPage;
        if (!CompareWithEntry(d, l, mid - 1, value, record, &r, &entryChild)) {
            IndexKeyRecord entry;
            if (!PeekEntry(d, l, mid - 1, &entry)) return false;
            r = CompareIndexKey(value, entry, record, true);
            entryChild = entry.child;
        }
        if (search.Narrow(r, mid, entryChild, hi, found, child)) return true;
    }
    return search.End(hi, child);
}

}  // namespace

bool SearchIndexPage(Handle page, const IndexKeyRecord& value, int32_t record, int32_t* hi, bool* found,
                     int32_t* child, IndexPageLayout* layout) {
    PageLayout l;
    *found = false;
    *hi = 0;
    if (!ReadLayout(page, &l)) return false;
    if (layout != nullptr) *layout = l;
    // Nothing here allocates: the block stays where it is.
    const uint8_t* d = Data(page);
    // A leaf's lines are asked for together: the leaves of a large index
    // are seldom in the processor's cache, and each step of the search
    // would otherwise wait for its own line, then the insertion's move for
    // the rest. Four lines a turn: a line a turn, the loop's own steps were
    // a quarter of this function's.
    if (int32_t(mac::LoadLE32(d + kPageFirstChild)) == kNoIndexPage) {
        const int32_t end = l.Area() + l.entryBytes;
        int32_t at = kIndexPageHeaderSize;
        for (; at + 192 < end; at += 256) {
            __builtin_prefetch(d + at);
            __builtin_prefetch(d + at + 64);
            __builtin_prefetch(d + at + 128);
            __builtin_prefetch(d + at + 192);
        }
        for (; at < end; at += 64) __builtin_prefetch(d + at);
    }
    if (value.type == l.keyType) {
        switch (l.keyType) {
            case 6:
            case 8: return SearchWholeNumbers<int16_t>(d, l, int16_t(value.integer), record, hi, found, child);
            case 9:
            case 11: return SearchWholeNumbers<int32_t>(d, l, int32_t(value.integer), record, hi, found, child);
            case 25: return SearchWholeNumbers<int64_t>(d, l, value.integer, record, hi, found, child);
            case 0: return SearchAlphaKeys(d, l, value, record, hi, found, child);
            default: break;
        }
    }
    return SearchEntries(d, l, value, record, hi, found, child, 1);
}

namespace {

bool FindEntryAfter(const uint8_t* d, const PageLayout& l, const IndexKeyRecord& value, int32_t record, int32_t after,
                    int32_t* at) {
    bool found = false;
    int32_t hi = 0;
    const int32_t first = after + 1;
    bool ok = false;
    switch (value.type == l.keyType ? l.keyType : -1) {
        case 6:
        case 8: ok = SearchWholeNumbers<int16_t>(d, l, int16_t(value.integer), record, &hi, &found, nullptr, first); break;
        case 9:
        case 11: ok = SearchWholeNumbers<int32_t>(d, l, int32_t(value.integer), record, &hi, &found, nullptr, first); break;
        case 25: ok = SearchWholeNumbers<int64_t>(d, l, value.integer, record, &hi, &found, nullptr, first); break;
        case 0: ok = SearchAlphaKeys(d, l, value, record, &hi, &found, nullptr, first); break;
        default: ok = SearchEntries(d, l, value, record, &hi, &found, nullptr, first); break;
    }
    if (!ok || !found) return false;
    *at = hi;
    return true;
}

}  // namespace

bool FindIndexEntryAfter(Handle page, const IndexKeyRecord& value, int32_t record, int32_t after, int32_t* at) {
    PageLayout l;
    if (!ReadLayout(page, &l) || after < 0) return false;
    return FindEntryAfter(Data(page), l, value, record, after, at);
}

int32_t FindIndexEntriesAfter(Handle page, std::span<const IndexKeyRecord> keys, int32_t after,
                              std::span<int16_t> positions) {
    PageLayout l;
    if (!ReadLayout(page, &l) || after < 0) return 0;
    const uint8_t* d = Data(page);
    size_t found = 0;
    for (; found < keys.size() && found < positions.size(); ++found) {
        const IndexKeyRecord value = IndexKeyAsStored(keys[found], l.keyType);
        int32_t at = 0;
        if (!FindEntryAfter(d, l, value, keys[found].record, after, &at)) break;
        positions[found] = int16_t(at);
        after = at;
    }
    return int32_t(found);
}

int32_t IndexPageChild(Handle page, int16_t i) {
    if (i == 0) return IndexPageFirstChild(page);
    IndexKeyRecord k;
    return PeekIndexEntry(page, i, &k) ? k.child : kNoIndexPage;
}

void GetIndexEntry(Handle page, int16_t i, IndexKeyRecord* out) {
    IndexKeyRecord k;
    if (!PeekIndexEntry(page, i, &k)) return;
    *out = IndexKeyRecord{};
    out->type = k.type;
    out->record = k.record;
    out->child = k.child;
    out->real = k.real;
    out->integer = k.integer;
    std::memcpy(out->date, k.date, sizeof k.date);
    if (k.type == 0) std::memcpy(out->alpha, k.alpha, size_t(k.alpha[0]) + 1);
}

void PutIndexEntry(Handle page, int16_t i, const IndexKeyRecord& key) {
    if (!MayChangePage(page)) return;
    PageLayout l;
    if (!ReadLayout(page, &l) || i < 1) return;
    if (!Regular(l)) {
        ChangeDecoded(page, [&](IndexPageContents& c) {
            if (size_t(i) > c.entries.size()) {
                c.entries.push_back(key);
            } else {
                c.entries[size_t(i - 1)] = key;
            }
            return true;
        });
        return;
    }
    if (i > l.count) {
        if (!InsertInPlace(page, l, l.count, key)) ReportIndexError(mac::memFullErr);
        return;
    }
    IndexKeyRecord old;
    if (!PeekEntry(Data(page), l, i - 1, &old)) return;
    if (EntrySize(l.keyType, old) == EntrySize(l.keyType, key)) {
        PutEntry(key, l.keyType, false, Data(page) + l.Area() + OffsetOf(Data(page), l, i - 1));
        Data(page)[kPageChanged] = 1;
        return;
    }
    if (DeleteInPlace(page, l, i - 1) && ReadLayout(page, &l) && InsertInPlace(page, l, i - 1, key)) return;
    ReportIndexError(mac::memFullErr);
}

void AppendIndexEntry(const IndexKeyRecord& key, Handle page) { PutIndexEntry(page, kMaxPageKeys + 1, key); }

void InsertIndexEntry(int16_t i, const IndexKeyRecord& key, Handle page) {
    if (!MayChangePage(page)) return;
    PageLayout l;
    if (!ReadLayout(page, &l) || i < 1 || i > l.count + 1) return;
    if (!Regular(l)) {
        ChangeDecoded(page, [&](IndexPageContents& c) {
            c.entries.insert(c.entries.begin() + (i - 1), key);
            return true;
        });
        return;
    }
    if (!InsertInPlace(page, l, i - 1, key)) ReportIndexError(mac::memFullErr);
}

void InsertIndexEntryAndWrite(int32_t number, Handle page, int16_t i, const IndexKeyRecord& key,
                              const IndexPageLayout& layout, bool owed) {
#ifndef NDEBUG
    PageLayout now;
    assert(ReadLayout(page, &now) && now.keyType == layout.keyType && now.count == layout.count &&
           now.entryBytes == layout.entryBytes && now.table == layout.table);
#endif
    if (i < 1 || i > layout.count + 1) return;
    InsertionUndo undo;
    PageMarks& marks = Marks();
    const LeafKeep keep =
        owed ? KeepLeafBeforeInsertion(marks, page, number, i - 1, key, layout, &undo) : LeafKeep::kKept;
    if (keep == LeafKeep::kNoMemory) {
        ReportIndexError(mac::memFullErr);
        return;
    }
    if (!Regular(layout)) {
        ChangeDecoded(page, [&](IndexPageContents& c) {
            c.entries.insert(c.entries.begin() + (i - 1), key);
            return true;
        });
    } else if (!InsertInPlace(page, layout, i - 1, key)) {
        // Nothing changed: nothing to take out.
        ReportIndexError(mac::memFullErr);
    } else if (keep == LeafKeep::kByInsertion) {
        NoteInsertion(marks, page, undo);
    }
    assert(!ChangeJournalActive() || Private() || marks.handedOut.Find(page) == nullptr);
    if (!IndexIOError() && Data(page)[kPageChanged] != 0) WriteChangedIndexPage(number, page);
}

void DeleteIndexEntry(Handle page, int16_t i) {
    if (!MayChangePage(page)) return;
    PageLayout l;
    if (!ReadLayout(page, &l) || i < 1 || i > l.count) return;
    if (Regular(l)) {
        DeleteInPlace(page, l, i - 1);
        return;
    }
    ChangeDecoded(page, [&](IndexPageContents& c) {
        if (size_t(i) > c.entries.size()) return false;
        c.entries.erase(c.entries.begin() + (i - 1));
        return true;
    });
}

namespace {

// The in-place pass of DeleteIndexEntries over a page of this layer's
// layout (an alpha page's entries in key order, one after another); false,
// nothing changed, for any other.
bool DeleteSeveralInPlace(Handle page, const PageLayout& before, std::span<const int16_t> positions, bool fit) {
    if (!Regular(before)) return false;
    uint8_t* d = Data(page);
    const int32_t n = before.count;
    const int32_t fixed = IndexEntryBytes(before.keyType, 0);
    // Where each entry starts, read before the smaller offset table and the
    // entries sliding down over it change anything.
    std::array<uint16_t, kMaxPageKeys + 1> offsets;
    for (int32_t j = 0; j < n; ++j)
        offsets[size_t(j)] = uint16_t(before.keyType == 0 ? OffsetOf(d, before, j) : j * fixed);
    offsets[size_t(n)] = uint16_t(before.entryBytes);
    if (n > 0 && offsets[0] != 0) return false;
    for (int32_t j = 0; j < n; ++j)
        if (offsets[size_t(j)] >= offsets[size_t(j + 1)]) return false;
    PageLayout after = before;
    after.count = n - int32_t(positions.size());
    if (before.keyType == 0) after.table = 2 * after.count + 2;
    const uint8_t* const oldArea = d + before.Area();
    uint8_t* const newArea = d + after.Area();
    uint8_t* words = d + kIndexPageHeaderSize + 2;
    int32_t kept = 0;
    int32_t written = 0;
    // Each stretch of kept entries moves at once, down (never past where it was).
    const auto keep = [&](int32_t from, int32_t to) {
        if (from >= to) return;
        const int32_t start = offsets[size_t(from)];
        const int32_t bytes = offsets[size_t(to)] - start;
        std::memmove(newArea + written, oldArea + start, size_t(bytes));
        if (before.keyType == 0)
            for (int32_t j = from; j < to; ++j)
                mac::StoreLE16(words + 2 * kept++, uint16_t(written + offsets[size_t(j)] - start));
        else
            kept += to - from;
        written += bytes;
    };
    int32_t from = 0;
    for (const int16_t p : positions) {
        keep(from, p - 1);
        from = p;
    }
    keep(from, n);
    assert(kept == after.count);
    after.entryBytes = written;
    PutLayout(page, after);
    if (fit) FitBlock(page, after);
    return true;
}

}  // namespace

void DeleteIndexEntries(Handle page, std::span<const int16_t> positions, bool fit) {
    if (positions.empty() || !MayChangePage(page)) return;
    PageLayout l;
    if (!ReadLayout(page, &l)) return;
    for (size_t k = 0; k < positions.size(); ++k)
        if (positions[k] < 1 || positions[k] > l.count || (k > 0 && positions[k] <= positions[k - 1])) return;
    if (DeleteSeveralInPlace(page, l, positions, fit)) return;
    // Any other layout: one at a time from the last, the earlier positions staying put.
    for (size_t k = positions.size(); k-- > 0;) DeleteIndexEntry(page, positions[k]);
}

void TruncateIndexPage(Handle page, int16_t i) {
    if (!MayChangePage(page)) return;
    IndexPageContents c;
    if (!DecodeIndexPage(page, &c) || i < 0 || i >= int16_t(c.entries.size())) return;
    c.entries.resize(size_t(i));
    EncodeIndexPage(page, c);
}

bool VerifyIndexPage(Handle page, int16_t index, IndexKeyRecord* previous) {
    IndexPageContents c;
    if (page == 0 || !DecodeIndexPage(page, &c)) return false;
    const IndexEntry* entry = GetIndexEntry(index);
    const bool repeats = entry != nullptr && entry->path.Depth() != 0;
    if (c.firstChild < -1) return false;
    const IndexKeyRecord* before = previous != nullptr && previous->record >= 0 ? previous : nullptr;
    for (const IndexKeyRecord& k : c.entries) {
        if (k.record < 0 || k.child < -1 || k.alpha[0] > kMaxAlphaKey) return false;
        if (before != nullptr) {
            const int16_t order = CompareIndexKey(k, *before, k.record, true);
            if (order == 2 || (order == 0 && !repeats)) return false;
        }
        before = &k;
    }
    if (previous != nullptr && !c.entries.empty()) *previous = c.entries.back();
    return true;
}

Handle GetTransactionIndexPage(int16_t index, int32_t page) {
    std::vector<Handle>& table = PrivateTable(index);
    if (page < 0 || size_t(page) >= table.size()) return 0;
    const Handle slot = table[size_t(page)];
    if (!IsSetAsideTransactionBlock(slot)) return slot;
    // Set aside by the purge: read back (the read may move blocks, never
    // the table).
    const Handle block = ReadSetAsideTransactionBlock(slot, kCacheKindTransactionIndexPage);
    if (block != 0) PrivateTable(index)[size_t(page)] = block;
    return block;
}

void RemoveTransactionIndexPage(int16_t index, int32_t page) {
    std::vector<Handle>& table = PrivateTable(index);
    if (page >= 0 && size_t(page) < table.size()) table[size_t(page)] = 0;
}

int32_t CountTransactionIndexPages(int16_t index) {
    int32_t n = 0;
    for (Handle h : PrivateTable(index)) n += h != 0 ? 1 : 0;
    return n;
}

void DisposeProcessIndexPages(uint16_t process) {
    auto& all = PrivatePages();
    for (auto it = all.begin(); it != all.end();) {
        if (it->first.first == process) {
            for (Handle h : it->second)
                if (h != 0 && !IsSetAsideTransactionBlock(h)) DisposeCacheHandle(h);
            it = all.erase(it);
        } else {
            ++it;
        }
    }
}

int32_t SetAsideTransactionIndexPages(uint16_t process, TransactionPagePlacer place, int32_t wanted) {
    int64_t released = 0;
    for (auto& [key, table] : PrivatePages()) {
        if (key.first != process) continue;
        for (size_t page = 0; page < table.size() && released < wanted; ++page) {
            const Handle h = table[page];
            if (h == 0 || IsSetAsideTransactionBlock(h) || IsCacheHandleLocked(h) ||
                GetCacheHandleSize(h) < kIndexPageHeaderSize || H16(h, kPageUseCount) != 0 ||
                (Data(h)[kPageFlags] & kPageHeld) != 0)
                continue;
            const int32_t position = place(process, key.second, int32_t(page), h);
            if (position < 0 || (position & 1) != 0) continue;
            // A block outside the zone (a zone not set up) counts its size.
            released += std::max(GetCacheBlockPhysicalSize(h), GetCacheHandleSize(h));
            DisposeCacheHandle(h);
            table[page] = Handle(position + 1);
        }
    }
    return released > 0x7FFFFFFF ? 0x7FFFFFFF : int32_t(released);
}

void DisposeTransactionIndexPages() {
    DisposeProcessIndexPages(GetCurrentProcessNumber());
    CurrentIndexAccess().transactionTrees.clear();
}

void ResetIndexPages() {
    // The blocks go with the cache zone's own reset.
    PrivatePages().clear();
    LastDirtyWalk() = DirtyWalkMemo{};
    SetIndexPagePurgeSetting(true);
}
