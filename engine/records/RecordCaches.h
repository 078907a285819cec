// The shared record cache: per table, a three-level index on the record
// number (bits 16-23, 8-15, 0-7) whose leaves are cached record images (byte
// 0 flags, byte 1 use count as of its leaf's agings, then the block's data
// address and the image).
// Additions are serialised by a busy mark that names its process.
#pragma once

#include <array>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/cache/CacheZone.h"
#include "engine/records/RecordBuffers.h"
#include "platform/toolbox/ByteOrder.h"
#include "platform/toolbox/Memory.h"

inline constexpr int32_t kRecordCacheLimit = 16777216;
inline constexpr uint8_t kCachedImageModified = 0x01;
inline constexpr uint8_t kCachedImageBeingWritten = 0x02;
inline constexpr uint8_t kMaxRecordUseCount = 10;
inline constexpr uint32_t kCacheAdderWaitTicks = 1200;

// The cached image of a record, or 0; raises its use count (up to 10).
Handle FindCachedRecord(int32_t number, int16_t table);
// The same, the image's data and size as SizedCacheBlock gives them in *image (good until
// blocks may move; *image left as it was without an image): the record's load reads them
// without looking the block up again.
Handle FindCachedRecord(int32_t number, int16_t table, mac::HandleBytes* image);
// The same for records of a table looked up in turn (the hint is in
// RecordBuffers.h).
Handle FindCachedRecord(int32_t number, int16_t table, CachedLeafHint& hint);
// A record about to be looked up (an index has just named it): what its look-up will read asked
// of the memory ahead, so that the look-up does not wait for each in turn after the work between.
// First the line of its slot in the leaf kept for it: where the slot lies in the zone is answered
// (0 for none: no leaf kept, or one outside the zone), for the later steps to read it there, each
// what the one before asked for: the image's master pointer named in the slot, then the image.
// Nothing is counted or changed, and whatever has moved or gone since only makes a step miss:
// every place is held within the zone's bounds as they stand before it is read.
uint32_t PrefetchCachedRecordSlot(int32_t number, int16_t table);
// PrefetchRecordMasterPointer answers whether the slot held an image of the zone's (false: the
// record is likely to be read from the file).
[[gnu::always_inline]] inline bool PrefetchRecordMasterPointer(uint32_t slotAt) {
    using namespace cache_zone_detail;
    if (slotAt == 0 || gBounds.used < 4 || slotAt > gBounds.used - 4) return false;
    const Handle image = Handle(mac::LoadLE32(gBounds.base + slotAt));
    if (!IsCacheZoneHandle(image)) return false;
    __builtin_prefetch(gBounds.base + MasterPointerOf(image));
    return true;
}
[[gnu::always_inline]] inline void PrefetchRecordImage(uint32_t slotAt) {
    using namespace cache_zone_detail;
    if (slotAt == 0 || gBounds.used < 4 || slotAt > gBounds.used - 4) return;
    const Handle image = Handle(mac::LoadLE32(gBounds.base + slotAt));
    if (!IsCacheZoneHandle(image)) return;
    // The block's header, which the look-up reads first, the image's head beside it.
    if (const uint32_t data = WordAt(MasterPointerOf(image)); data >= sizeof(CacheBlockHeader) && data < gBounds.used)
        __builtin_prefetch(gBounds.base + data - sizeof(CacheBlockHeader));
}
// The cached image of a record, or 0, for a reader about to let it go (a
// deletion reading its keys): its use count and its leaf's agings are left
// as they stand, so that the look-up does not age the leaf's other images.
Handle PeekCachedRecord(int32_t number, int16_t table);
// Whether the cache holds an image of the record, asked of a leaf kept in the
// hint: nothing counted, nothing aged, its use count left as it stands.
bool RecordImageCached(int32_t number, int16_t table, CachedLeafHint& hint);
// The image the record's slot holds, or 0: nothing counted, nothing aged.
Handle CachedImageInSlot(int32_t number, int16_t table);
// RecordImageCached for the 256 numbers from first (a multiple of 256), one look at their leaf:
// bit i of held[i / 64] for first + i.
void RecordImagesCachedInLeaf(int32_t first, int16_t table, CachedLeafHint& hint, uint64_t held[4]);
// The use count of the record's cached image as a purge reads it (0: none),
// nothing counted or aged.
int32_t RecordUseCount(int32_t number, int16_t table);
// True when kept: the cache takes the handle (and frees the old image).
// known: the table's runtime entry, where the caller has it in hand.
bool AddCachedRecord(int32_t number, int16_t table, Handle image, TableRuntimeEntry* known = nullptr);
// How many images the record cache has taken: unchanged, no record became
// cached in between.
uint32_t RecordCacheAdditions();
// A count that moves whenever an image enters or leaves a slot but by the
// purge's walk, which passes a locked image by.
uint32_t RecordCacheSlotChanges();
// Whether any image of the table is in the cache.
bool TableHasCachedRecords(int16_t table);
void RemoveCachedRecord(int32_t number, int16_t table);
// Frees a table's whole record cache (at close).
void DisposeRecordCache(int16_t table);

// The flush writes the images named to it since it last wrote them: every
// image AddCachedRecord takes modified, and one whose modified bit is set
// where it lies once this names it.
void NoteCachedRecordModified(int32_t number, int16_t table);

// The shared index-page cache: per index a two-level index (page / 512,
// page mod 512) whose leaves are cached index pages (16-bit use count at 0,
// modified flag at byte 13).
inline constexpr int32_t kIndexPageModifiedOffset = 13;
inline constexpr int16_t kIndexPageUseReset = 100;
inline constexpr int16_t kIndexPageUseLimit = 32000;
Handle FindCachedIndexPage(int32_t page, int16_t index, bool countIt);
// FindCachedIndexPage with the page's block as the raise of its use looked
// it up (empty when none is cached), valid until a call that can move it.
Handle FindCachedIndexPageBlock(int32_t page, int16_t index, bool countIt, mac::HandleBytes* block);
// The page's block in the cache (0: none), its use count left as it is.
Handle PeekCachedIndexPage(int32_t page, int16_t index);

// The pages the table last gave, by number: read in line by a descent's look-ups.
namespace index_page_cache_detail {
// A page the table gave for an index's page number, while pagesGone was stamp, and where
// its block's data lay then (CacheBlockDataAt's).
struct FoundIndexPage {
    int32_t page = 0;
    int16_t index = 0;
    Handle handle = 0;
    uint32_t stamp = 0;
    uint32_t dataAt = 0;
};
static_assert(sizeof(FoundIndexPage) == 20);
// Room for every leaf of a few indexes of some hundred thousand keys: a
// save's leaf is seldom one of the last few found.
inline constexpr size_t kFoundIndexPages = 8192;
struct FoundIndexPages {
    // Moved whenever a page leaves the table or the table goes: a page
    // remembered as found under an earlier count may no longer be there.
    uint32_t pagesGone = 0;
    // Pages found, by number: a save's descent meets its root and inner
    // pages again, and its leaf up to three times.
    std::array<FoundIndexPage, kFoundIndexPages> found{};
};
extern FoundIndexPages gFoundPages;
// A few indexes' pages of the same numbers apart.
inline size_t FoundSlotOf(int32_t page, int16_t index) {
    return (uint32_t(page) * 4 + uint32_t(index)) % kFoundIndexPages;
}
void NotePageAboveOne(Handle page);
// The raise on the page's block as looked up once for it.
[[gnu::always_inline]] inline void RaiseIndexPageUseIn(Handle page, const mac::HandleBytes& block) {
    if (block.size < 2) return;
    uint8_t* bytes = block.data;
    int16_t use = int16_t(mac::LoadLE16(bytes));
    use = use >= kIndexPageUseLimit ? kIndexPageUseReset : int16_t(use + 1);
    mac::StoreLE16(bytes, uint16_t(use));
    // Past 1 only from 1: once until an ageing brings it back.
    if (use == 2) [[unlikely]]
        NotePageAboveOne(page);
}
}  // namespace index_page_cache_detail

// FindCachedIndexPageBlock of a page remembered as found, in line, for an index of 1 or
// more: its handle in *handle and its block, its use raised, the look-up left for
// CountIndexPageHits to count. False, nothing set, for any other page (only valid numbers
// are remembered).
[[gnu::always_inline]] inline bool RememberedIndexPageBlock(int32_t page, int16_t index, Handle* handle,
                                                            mac::HandleBytes* block) {
    using namespace index_page_cache_detail;
    assert(index >= 1);
    const FoundIndexPage& f = gFoundPages.found[FoundSlotOf(page, index)];
    if (f.page != page || f.index != index || f.stamp != gFoundPages.pagesGone) return false;
    const Handle h = f.handle;
    assert(h == PeekCachedIndexPage(page, index));
    *handle = h;
    *block = SizedCacheBlockSeenAt(h, f.dataAt);
    RaiseIndexPageUseIn(h, *block);
    return true;
}
// Counts as many look-ups of pages found as FindCachedIndexPageBlock counts one.
void CountIndexPageHits(uint32_t pages);

bool AddCachedIndexPage(int32_t page, int16_t index, Handle pageHandle);
void RemoveCachedIndexPage(int32_t page, int16_t index);
// How the index layer lets a page go; missing: the block is freed.
void SetIndexPageRelease(void (*release)(Handle page));
// The purge's walk of the cached pages, for the index layer, which alone
// knows which pages are free to go: visit sees every cached page of every
// index; a page it answers kDrop for leaves the table and its block is
// freed, and kStop ends the walk. Answers the bytes of the zone freed. The
// levels stay (a change under way may put a page back).
enum class CachedPageStep : uint8_t { kKeep, kDrop, kStop };
using CachedPageVisit = CachedPageStep (*)(void* context, int16_t index, int32_t page, Handle pageHandle);
int32_t VisitCachedIndexPages(CachedPageVisit visit, void* context);
// Frees every index's cached pages and levels (at close), and the spares.
void DisposeIndexPageCache();
// Blocks of index pages a change under way copied for putting back and let
// go when it ended well, kept for the next copies: every store copies a
// leaf or two, and a block taken from a full zone and freed each time left
// holes that later blocks were moved around. Take answers a spare of
// exactly size bytes (0: none); Give keeps the block, freeing another when
// the spares are full. They go with the cached pages.
inline constexpr size_t kSpareIndexPageBlocks = 8;
Handle TakeSpareIndexPageBlock(int32_t size);
void GiveSpareIndexPageBlock(Handle block);
// Counted whenever a cached page may have become clean (its modified flag
// cleared, or a clean page added): while the count stays, no page is
// clean that a walk found dirty.
void NoteIndexPageCleaned();
uint32_t IndexPageCleanings();
// The ageing's walk: age is called once for each cached page whose use
// count may be above 1 (at most every page); a page whose count is 0 or 1
// may be passed over, for age must leave those as they are. It may lower
// counts; it must not raise them, free a page or move a block.
using CachedPageAgeing = void (*)(Handle pageHandle);
void AgeCachedIndexPages(CachedPageAgeing age);

// The purge's steps: frees unmodified images (not locked, not being
// written) whose use count is at most bound, answering the bytes released;
// and the ageing, by which use counts above 1 lose 1 (counted at once, and
// applied to a leaf of the cache when its counts are next read or written).
int32_t PurgeRecordCacheImages(int16_t bound, int32_t wanted);
void AgeRecordCaches();

// A running transaction's private record images and index pages, per
// process: for each table two three-level indexes like the record cache's
// (record numbers below and from 18,000,000, rebased; levels of kind 13),
// and for each index a two-level one (page / 512, page mod 512; levels of
// kind 14). A leaf is 0 (nothing private), -1 (deleted in the transaction),
// a handle of a block in memory (zone handles have the top bit set), or an
// odd value: the transaction-file position + 1 where the block was set
// aside (a 32-bit length, then the block). The roots live in the process's
// table entries and the transaction file is the transaction's own, reached
// through TransactionStoreHooks; the defaults keep the roots here and have
// no file.
inline constexpr Handle kTransactionDeleted = 0xFFFFFFFF;
inline constexpr int32_t kTransactionLevelSlots = 256;
inline constexpr int32_t kTransactionIndexSlots = 512;
inline constexpr int32_t kMaxTransactionIndexPage = kTransactionIndexSlots * kTransactionIndexSlots;

struct TransactionStoreHooks {
    // The running process's two roots of a table (numbers below and from
    // 18,000,000); null when it has none.
    Handle* (*recordRoots)(int16_t table) = nullptr;
    // The running process's root of an index's private pages; null when none.
    Handle* (*indexPageRoot)(int16_t index) = nullptr;
    // count bytes of the transaction file at position; false when they
    // cannot be read (default: no file).
    bool (*readTransactionFile)(int32_t position, void* bytes, int32_t count) = nullptr;
};
void SetTransactionStoreHooks(const TransactionStoreHooks& hooks);
const TransactionStoreHooks& GetTransactionStoreHooks();

// The leaf of a record: a handle (an image read back from the file when it
// was set aside, unless lookOnly), kTransactionDeleted or 0; lookOnly
// answers an odd leaf as it stands.
Handle GetTransactionRecord(int32_t number, bool lookOnly, int16_t table);
// Stores an image handle or kTransactionDeleted; an image taking a slot that
// was set aside keeps its file position in its first word. The image it
// replaces is freed. False when the levels cannot be had.
bool SetTransactionRecord(int32_t number, int16_t table, Handle image);
// The transaction file's side: the record's image now lies at position
// (even) of the file; an image in memory there is freed.
bool SetTransactionRecordAside(int32_t number, int16_t table, int32_t position);
Handle GetTransactionIndexPage(int32_t page, int16_t index, bool lookOnly);
bool SetTransactionIndexPage(int32_t page, int16_t index, Handle pageHandle);
// Releases the page (as the index-page cache releases), clears the slot and
// frees the levels that became empty.
void RemoveTransactionIndexPage(int32_t page, int16_t index);
// The numbers with a leaf in the running process's map of a table (records
// created in the transaction: from 18,000,000), in ascending order.
std::vector<int32_t> TransactionRecordNumbers(int16_t table, bool created);
// Frees every private image, page and level of the running process (its
// transaction ended).
void DisposeTransactionStore();
// The same for any process (the clean-up of one ended by force runs on
// another).
void DisposeTransactionStoreOf(uint16_t process);
// The purge's side of a process's transaction: every image in memory of
// its private maps that nothing holds (not locked, not being written) is
// handed to place with its record, which writes it to the process's
// transaction file and answers where (-1: not written); a placed image is freed and its slot
// keeps the place + 1, so it is read back when next asked for. Answers the
// bytes released, stopping once wanted are.
using TransactionBlockPlacer = int32_t (*)(uint16_t process, int16_t table, int32_t number, Handle block);
int32_t SetAsideTransactionImages(uint16_t process, TransactionBlockPlacer place, int32_t wanted);
// A slot's word that is a place in the transaction file (position + 1),
// not a block; and the block at a place, read back from the running
// process's file (0 when it cannot be).
bool IsSetAsideTransactionBlock(Handle leaf);
Handle ReadSetAsideTransactionBlock(Handle leaf, int16_t kind);

// The flush's record-image step: a block (tag 0x5555, the image's XOR
// checksum, the write date, record x 256 + table, the length, then the
// image without its prefix) for every modified image named to it and not
// being written, at the address its prefix holds; the modified bit is
// cleared once the block is in place.
class FlushPieces;
inline constexpr int32_t kRecordImagePrefixBytes = 6;
inline constexpr int32_t kRecordBlockHeaderBytes = 14;
inline constexpr uint16_t kRecordBlockTag = 0x5555;
OSErr GatherModifiedRecordImages(FlushPieces& pieces);
// Between changes, the blocks of the modified images named since the last
// call that lie where no state an opening restores reaches (new records
// past the used end) are written there ahead of the flush, not waited for,
// and their images cleared as a flush clears them (see
// WriteUnreachedAhead); the others are left to the flush. Those named
// once the blocks gathered reach wanted bytes wait for the next call; when
// they come short of least bytes, nothing is written and all of them wait;
// so too, with memFullErr, when the memory for the copies runs short.
struct AheadWritten {
    int64_t passed = 0;   // numbers of the lists gone through
    int64_t written = 0;  // bytes of the blocks written, padded
};
OSErr WriteNewRecordImagesAhead(int64_t wanted = INT64_MAX, int64_t least = 0, AheadWritten* done = nullptr);

// The process inside AddCachedRecord, 0 when none.
uint16_t RecordCacheAdder();
void ResetRecordCaches();
