// The engine's cache zone: its own relocatable-block allocator over one
// reserved range of memory, with handles like the toolbox layer's, so the
// engine's data (records, tables, index pages, selections) can be compacted
// without the platform heap. Every call takes any handle: a zone handle is
// served here, any other handle goes to the toolbox layer's own call.
//
// A zone handle is the top bit plus its master pointer's offset in the zone
// divided by 4; the toolbox layer's ids keep that bit clear. Headers and
// master pointers hold 32-bit offsets from the zone's base, so the zone can
// be moved in tests and is independent of the machine's pointer width.
#pragma once

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

#include "platform/toolbox/Memory.h"
#include "toolbox/system/memory/CheckedMemory.h"

inline constexpr uint32_t kCacheHandleBit = 0x80000000u;

// Header before each block's data; all positions are zone offsets.
struct CacheBlockHeader {
    uint32_t masterPointer;  // 0: not a handle (master-pointer and pointer blocks)
    uint32_t previousBlock;  // header offset of the previous block of the area
    uint32_t size;           // logical size; kCacheEndBlockSize marks an area's end
    uint8_t slack;           // bytes past the logical size that belong to the block
    uint8_t flags;
    uint16_t kind;
};
static_assert(sizeof(CacheBlockHeader) == 16);
static_assert(offsetof(CacheBlockHeader, masterPointer) == 0);
static_assert(offsetof(CacheBlockHeader, previousBlock) == 4);
static_assert(offsetof(CacheBlockHeader, size) == 8);
static_assert(offsetof(CacheBlockHeader, slack) == 12);
static_assert(offsetof(CacheBlockHeader, flags) == 13);
static_assert(offsetof(CacheBlockHeader, kind) == 14);

inline constexpr uint32_t kCacheEndBlockSize = 0xFFFFFFFFu;
inline constexpr uint8_t kCacheBlockLocked = 0x01;
inline constexpr uint8_t kCacheBlockPurgeable = 0x02;
inline constexpr uint8_t kCacheBlockMark2 = 0x04;
inline constexpr uint8_t kCacheBlockMark3 = 0x08;
inline constexpr uint8_t kCacheBlockMark4 = 0x10;
inline constexpr uint8_t kCacheBlockAllocated = 0x20;

// The state byte in the toolbox form.
inline constexpr uint8_t kCacheStateLocked = 0x80;
inline constexpr uint8_t kCacheStateMark2 = 0x40;
inline constexpr uint8_t kCacheStatePurgeable = 0x20;

// Block kinds.
enum CacheBlockKind : int16_t {
    kCacheKindFree = 0,
    kCacheKindMasterPointers = 1,
    kCacheKindRecordImage = 2,
    kCacheKindSelection = 3,
    kCacheKindSegmentBitmap = 4,
    kCacheKindAddressTablePage = 5,
    kCacheKindIndexTableBlock = 6,
    kCacheKindIndexPage = 7,
    kCacheKindFieldText = 8,
    kCacheKindWaitingRecordList = 9,
    kCacheKindRecordBufferCopy = 10,
    kCacheKindRecordCacheLevel = 11,
    kCacheKindAddressTableDirectory = 12,
    kCacheKindTransactionRecordLevel = 13,
    kCacheKindTransactionIndexLevel = 14,
    kCacheKindTransactionImage = 15,
    kCacheKindTransactionIndexPage = 16,
    kCacheKindSegmentPageList = 17,
    kCacheKindSegmentFreeCounts = 18,
    kCacheKindRecordBuffer = 19,
    kCacheKindSortBuffer = 20,
    kCacheKindJustCarved = 21,
    kCacheKindIndexTableArray = 22,
    kCacheKindIndexPageCache = 23,
};
inline constexpr int kCacheBlockKindCount = 24;

inline constexpr uint32_t kMasterPointersPerBlock = 1024;
inline constexpr int32_t kCacheSearchSmallFreeLimit = 1200;
inline constexpr int32_t kCacheSearchBlockLimit = 1200000;

// --- the zone itself -----------------------------------------------------

// Lays the zone over memory (the whole reserved range): the first area takes
// areaBytes of it (all of it when 0), the rest stays for AddCacheZoneArea.
// Clears the resize guard and the compaction flag. False when the memory is
// too small for the zone's fields or larger than 32-bit offsets reach.
bool SetUpCacheZone(std::span<uint8_t> memory, uint32_t areaBytes = 0);
// Lays the first area out anew with a usable size of m bytes (everything in
// the zone is lost).
void InitCacheZone(uint32_t usableBytes);
// Chains a further area of usable size bytes, taken from the reserved range
// behind the areas so far. False when the range has no room left.
bool AddCacheZoneArea(uint32_t usableBytes);
// Forgets the zone (its memory belongs to whoever reserved it).
void TearDownCacheZone();
bool CacheZoneExists();
// Changes whenever the zone is laid out anew or forgotten: a handle kept
// from before is no longer its holder's. Inline, below: a store asks it
// several times.
inline uint32_t CacheZoneLayout();
// Base and length of the reserved range, for the sizing code that frees it.
std::span<uint8_t> CacheZoneMemory();

uint32_t GetCacheZoneFreeBytes();
// Usable size of the first area: the largest request the zone can serve.
uint32_t GetCacheZoneFirstAreaSize();

// The zone's range as the inline readers below see it (set up and grown
// by the zone alone).
namespace cache_zone_detail {
struct ZoneBounds {
    uint8_t* base = nullptr;
    uint32_t used = 0;  // end of the last area within the reserved range
    // used - 4 while there is a zone, else 0: a handle's master pointer
    // less 4 below it is one of the zone's, in a single unsigned test.
    uint32_t handleLimit = 0;
    // CacheZoneLayout's count, kept through the zone's resets.
    uint32_t layouts = 0;
};
inline ZoneBounds gBounds;
inline constexpr uint32_t kFirstAreaOffset = 48;  // the zone's own fields come first
[[gnu::always_inline]] inline uint32_t MasterPointerOf(Handle h) { return (h & ~kCacheHandleBit) * 4u; }
[[gnu::always_inline]] inline uint32_t WordAt(uint32_t offset) {
    uint32_t w;
    std::memcpy(&w, gBounds.base + offset, 4);
    return w;
}
[[gnu::always_inline]] inline const CacheBlockHeader& HeaderAt(uint32_t offset) {
    return *reinterpret_cast<const CacheBlockHeader*>(gBounds.base + offset);
}
}  // namespace cache_zone_detail

inline uint32_t CacheZoneLayout() { return cache_zone_detail::gBounds.layouts; }

// Always inline: every reader of the engine's blocks goes through these,
// many times a record, and the batched build's large units stop the
// compiler's own inlining early.
// The handle bit set and a master pointer from 4 up to the zone's end: the
// shift drops the bit as MasterPointerOf's product does, and one unsigned
// test against the limit takes both bounds (none passes without a zone).
[[gnu::always_inline]] inline bool IsCacheZoneHandle(Handle h) {
    using namespace cache_zone_detail;
    return (h & kCacheHandleBit) != 0 && (uint32_t(h << 2) - 4u) < gBounds.handleLimit;
}
// Whether bytes lie in the zone's areas (a block's data read where it lies).
[[gnu::always_inline]] inline bool InCacheZoneRange(const void* p) {
    using namespace cache_zone_detail;
    const uint8_t* at = static_cast<const uint8_t*>(p);
    return gBounds.base != nullptr && at >= gBounds.base && at < gBounds.base + gBounds.used;
}
// A live block of the zone, or a valid toolbox handle: what the readers of
// stored structures test before they trust a handle word.
[[gnu::always_inline]] inline bool IsValidCacheHandle(Handle h) {
    using namespace cache_zone_detail;
    if (!IsCacheZoneHandle(h)) return mac::IsValidHandle(h);
    const uint32_t data = WordAt(MasterPointerOf(h));
    if (data < kFirstAreaOffset + sizeof(CacheBlockHeader) || data > gBounds.used || (data & 3u) != 0) return false;
    const CacheBlockHeader& header = HeaderAt(data - uint32_t(sizeof(CacheBlockHeader)));
    return header.masterPointer == MasterPointerOf(h) && (header.flags & kCacheBlockAllocated) != 0 &&
           header.size != kCacheEndBlockSize && data + header.size <= gBounds.used;
}
// The data and logical size of a handle IsValidCacheHandle accepts, in one
// call, for readers that check a block before every read; a null span for
// any other handle. Good until the next call that can move blocks.
[[gnu::always_inline]] inline std::span<uint8_t> CheckedCacheBlock(Handle h) {
    using namespace cache_zone_detail;
    if (!IsCacheZoneHandle(h)) {
        const mac::HandleBytes bytes = mac::BytesOfHandle(h);
        return bytes.data ? std::span<uint8_t>(bytes.data, size_t(bytes.size)) : std::span<uint8_t>();
    }
    // The same tests as IsValidCacheHandle, made once.
    const uint32_t data = WordAt(MasterPointerOf(h));
    if (data < kFirstAreaOffset + sizeof(CacheBlockHeader) || data > gBounds.used || (data & 3u) != 0) return {};
    const CacheBlockHeader& header = HeaderAt(data - uint32_t(sizeof(CacheBlockHeader)));
    if (header.masterPointer != MasterPointerOf(h) || (header.flags & kCacheBlockAllocated) == 0 ||
        header.size == kCacheEndBlockSize || header.size > gBounds.used - data)
        return {};
    return {gBounds.base + data, header.size};
}

// CheckedCacheBlock of a zone handle its holder knows to be live in the zone's present layout
// (checked so before and held since, whatever moved it): its data and size read from its master
// pointer and header without the tests.
[[gnu::always_inline]] inline std::span<uint8_t> HeldCacheBlock(Handle h) {
    using namespace cache_zone_detail;
    assert(IsCacheZoneHandle(h) && IsValidCacheHandle(h));
    const uint32_t data = WordAt(MasterPointerOf(h));
    return {gBounds.base + data, HeaderAt(data - uint32_t(sizeof(CacheBlockHeader))).size};
}

// --- handles ---------------------------------------------------------------

Handle NewCacheHandle(int32_t size, int16_t kind);
Handle NewCacheHandleNoFallback(int32_t size, int16_t kind);
Handle NewCacheHandleWithFallback(int32_t size, bool fallback, int16_t kind);
// Whether NewCacheHandleNoFallback falls back to the toolbox layer (engine
// start-up turns it off).
void SetCacheNoFallbackSetting(bool fallback);
// While one is held, no flush can empty the zone until it ends (a
// transaction's validation writes the whole transaction into the cache
// first): a block of the zone that cannot grow then could not grow at all,
// and an index page would lose its key. So new blocks that may fall back
// go outside the zone once its free space is down to a quarter, which is
// kept for the blocks it holds to grow.
class CacheGrowthRoomScope {
public:
    CacheGrowthRoomScope();
    ~CacheGrowthRoomScope();
    CacheGrowthRoomScope(const CacheGrowthRoomScope&) = delete;
    CacheGrowthRoomScope& operator=(const CacheGrowthRoomScope&) = delete;
};

void DisposeCacheHandle(Handle h);

// The data address; valid until the next call that can move an unlocked block.
[[gnu::always_inline]] inline uint8_t* CacheHandleData(Handle h) {
    using namespace cache_zone_detail;
    // The toolbox layer's look-up, inlined: a record's every field and every
    // index page visit comes through here.
    if (!IsCacheZoneHandle(h)) {
        const mac::detail::MasterPointer* mp = mac::detail::Lookup(h);
        return mp ? mp->data : mac::detail::MissingHandleData();
    }
    return gBounds.base + WordAt(MasterPointerOf(h));
}

void LockCacheHandle(Handle h);
void UnlockCacheHandle(Handle h);
bool IsCacheHandleLocked(Handle h);
// IsCacheHandleLocked and LockCacheHandle for a holder of the block's data (CacheHandleData's,
// nothing moved since): a zone block's header lies just before it, with no look-up. A found
// record's image is asked and pinned so at each find.
[[gnu::always_inline]] inline bool IsCacheBlockLockedAt(Handle h, const uint8_t* data) {
    if (!IsCacheZoneHandle(h)) return IsCacheHandleLocked(h);
    return (reinterpret_cast<const CacheBlockHeader*>(data - sizeof(CacheBlockHeader))->flags & kCacheBlockLocked) != 0;
}
[[gnu::always_inline]] inline void LockCacheBlockAt(Handle h, uint8_t* data) {
    if (!IsCacheZoneHandle(h)) return LockCacheHandle(h);
    reinterpret_cast<CacheBlockHeader*>(data - sizeof(CacheBlockHeader))->flags |= kCacheBlockLocked;
    SetLastToolboxError(uint16_t(mac::noErr));
}

void SetCacheHandlePurgeable(Handle h, bool purgeable);
bool IsCacheHandlePurgeable(Handle h);

// State byte: 0x80 locked, 0x40 mark bit 2, 0x20 purgeable for zone handles;
// the toolbox layer's own state for its handles.
uint8_t GetCacheHandleState(Handle h);
void SetCacheHandleState(Handle h, uint8_t state);

[[gnu::always_inline]] inline int32_t GetCacheHandleSize(Handle h) {
    using namespace cache_zone_detail;
    if (!IsCacheZoneHandle(h)) return mac::GetHandleSize(h);
    SetLastToolboxError(uint16_t(mac::noErr));
    return int32_t(HeaderAt(WordAt(MasterPointerOf(h)) - uint32_t(sizeof(CacheBlockHeader))).size);
}
// The data and size CacheHandleData and GetCacheHandleSize give, the error
// words left as the size query leaves them, with one look-up of a toolbox
// handle (size 0 for a bad one): for a block read many times over.
[[gnu::always_inline]] inline mac::HandleBytes SizedCacheBlock(Handle h) {
    using namespace cache_zone_detail;
    if (IsCacheZoneHandle(h)) return {CacheHandleData(h), GetCacheHandleSize(h)};
    return mac::SizedBytesOfHandle(h);
}
// Where a zone block's data lies, from the zone's start; 0 for a toolbox handle. A holder
// that keeps it reads the block there with SizedCacheBlockSeenAt.
[[gnu::always_inline]] inline uint32_t CacheBlockDataAt(Handle h) {
    using namespace cache_zone_detail;
    return IsCacheZoneHandle(h) ? WordAt(MasterPointerOf(h)) : 0;
}
// The zone block's data still lies at dataAt (CacheBlockDataAt's when last seen; 0 never does).
[[gnu::always_inline]] inline bool CacheBlockLiesAt(Handle h, uint32_t dataAt) {
    using namespace cache_zone_detail;
    return dataAt != 0 && IsCacheZoneHandle(h) && WordAt(MasterPointerOf(h)) == dataAt;
}
// SizedCacheBlock of a block whose data lay at dataAt (CacheBlockDataAt's) when last seen:
// read there while its master pointer is checked, rather than after it (in a large zone each
// read is a miss); looked up as SizedCacheBlock does once it moved.
[[gnu::always_inline]] inline mac::HandleBytes SizedCacheBlockSeenAt(Handle h, uint32_t dataAt) {
    using namespace cache_zone_detail;
    if (!CacheBlockLiesAt(h, dataAt)) return SizedCacheBlock(h);
    SetLastToolboxError(uint16_t(mac::noErr));
    return {gBounds.base + dataAt, int32_t(HeaderAt(dataAt - uint32_t(sizeof(CacheBlockHeader))).size)};
}
// 16 + size + slack; 0 for a toolbox handle.
int32_t GetCacheBlockPhysicalSize(Handle h);
// Logical size plus slack (the toolbox handle's size for a toolbox handle).
int32_t GetCacheBlockSpace(Handle h);
int16_t GetCacheHandleKind(Handle h);

// -117 for a locked block (even when shrinking), -108 when there is no room;
// the block is unchanged on failure.
void SetCacheHandleSize(Handle h, int32_t newSize);
// Takes a block its holder kept unused as if it were new, at a logical size
// within its space (size plus slack), the rest kept as its slack, nothing
// moved or split off: for a block used again at many sizes, which would
// otherwise leave a hole behind each time it grew. As for a new block, no
// change is noted: no reader may hold it. False, nothing changed, for a
// toolbox handle or when the size does not fit the space or leaves more than
// the slack byte holds.
// Inline: a new record's buffer, entry table and alpha value each come
// through here.
[[gnu::always_inline]] inline bool ReuseCacheBlockAtSize(Handle h, int32_t newSize) {
    using namespace cache_zone_detail;
    if (!IsCacheZoneHandle(h) || newSize < 0) return false;
    CacheBlockHeader& b = *reinterpret_cast<CacheBlockHeader*>(gBounds.base + WordAt(MasterPointerOf(h)) -
                                                               uint32_t(sizeof(CacheBlockHeader)));
    const uint32_t space = b.size + b.slack;
    const uint32_t size = uint32_t(newSize);
    if (((size + 3u) & ~3u) > space || space - size > 0xFFu) return false;
    b.size = size;
    b.slack = uint8_t(space - size);
    SetLastToolboxError(uint16_t(mac::noErr));
    return true;
}
// The handle SetCacheHandleSize is working on (0 when none): purging and
// compaction leave it in place.
Handle CacheBlockBeingResized();

// Frees toFree's block and moves toMove's data into the space when it fits.
void MoveCacheHandleInto(Handle toFree, Handle toMove);

// Mark bits: bit 1 is the purgeable bit (test only), bits 2 to 4 are free marks.
bool IsCacheMarkSet(Handle h, int bit);
void SetCacheMark(Handle h, int bit, bool on);

// --- pointer blocks (never moved) ------------------------------------------

void* NewCachePointer(int32_t size, bool moveOthers);
CacheBlockHeader* CacheBlockHeaderOf(void* data);
void FreeCacheBlock(CacheBlockHeader* header);
// A pointer block lent to a job's large array (CacheLentArrays.h): its
// data 8-aligned, room made as for any block (purging, compaction); null
// when there is no zone, no room, a quarter of the first area or more is
// free (room perhaps never touched), or the arrays lent so far and this
// one would pass a quarter of it. GiveBackCachePointer frees it.
void* LendCachePointer(uint32_t bytes);
void GiveBackCachePointer(void* data);

// --- compaction and search -------------------------------------------------

void CompactCacheZone();
// Holes of at least piece bytes each, bytes in all with those there already,
// made ahead of many blocks that will grow: the blocks of the stretches
// thickest with holes slide down, nothing is purged.
void GatherCacheRoom(uint32_t bytes, uint32_t piece);
// The bytes listed holes of at least piece bytes hold, at least (from the
// lists' counts, nothing walked).
uint64_t GetCacheRoomInHoles(uint32_t piece);

// --- for the runtime explorer ----------------------------------------------

// Steps *data to the next block's data (the first block when null), passing
// from area to area; null at the end. *area is the cursor: 0 to start.
void NextCacheBlock(uint8_t** data, uint32_t* area);

struct CacheKindStatistics {
    int32_t count;
    int64_t logicalBytes;
    int64_t physicalBytes;
};
void CollectCacheBlockStatistics(std::span<CacheKindStatistics, kCacheBlockKindCount> table, int32_t minimumPhysical,
                                 int32_t maximumPhysical);
void CacheBlockSizeHistogram(std::span<int32_t> counters, int32_t bucketWidth, bool allBlocks);

// --- start and reset -------------------------------------------------------

// Installs the zone's copies behind the engine utilities' cache hooks.
void StartCacheZone();
// No zone, no guard, no hooks: the state at load.
void ResetCacheZone();

// Checks every area's block chain (sizes, back links, free count, master
// pointers); tests assert it.
bool CheckCacheZone();
