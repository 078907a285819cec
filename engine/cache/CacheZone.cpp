// The cache zone (see CacheZone.h): first-fit blocks from a rover, merged on
// release, compacted in place around the blocks that cannot move. Free
// blocks are also kept in lists by size, so that a search the first fit
// gives up on (too many small holes to walk) finds a hole that fits without
// compacting the whole zone.
#include "engine/cache/CacheZone.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <new>
#include <vector>

#include "engine/cache/CachePurge.h"
#include "engine/cache/CacheSizing.h"
#include "engine/cache/OffsetRadixSort.h"
#include "engine/core/CheckedMemory.h"
#include "engine/core/EngineUtilities.h"
#include "platform/toolbox/BlockChanges.h"
#include "toolbox/system/memory/CheckedMemory.h"

namespace {

// The five fields of an area, at its start (offsets in the zone).
struct CacheAreaFields {
    uint32_t areaSize;
    uint32_t freeBytes;  // kept in the first area for the whole zone
    uint32_t firstBlock;
    uint32_t nextArea;
    uint32_t endBlock;
};
static_assert(sizeof(CacheAreaFields) == 20);

// The zone's fields at offset 0 of the reserved range. The leading word keeps
// offset 0 free to mean "none".
struct CacheZoneFields {
    uint32_t marker;
    uint32_t masterPointers[8];
    uint32_t freeMasterPointers;
    uint32_t rover;
    uint32_t masterPointersPerBlock;
    CacheAreaFields firstArea;
    uint32_t padding[1];
};
static_assert(sizeof(CacheZoneFields) == 72);
static_assert(offsetof(CacheZoneFields, masterPointers) == 4);
static_assert(offsetof(CacheZoneFields, firstArea) == 48);
static_assert(sizeof(CacheZoneFields) % 8 == 0);

inline constexpr uint32_t kCacheZoneMarker = 0x43415A4E;  // 'CAZN'
inline constexpr uint32_t kHeader = sizeof(CacheBlockHeader);
inline constexpr int kMaxCompactionGaps = 32;
inline constexpr int kMaxPurgeRounds = 4096;
// The least free block that draws the rover off a block in use.
inline constexpr uint32_t kRoverHoleSize = 1024;

using cache_zone_detail::gBounds;

// Free blocks of at least kListedFreeSize bytes, by the highest bit of their
// size: a doubly linked list whose links lie in the blocks' data.
inline constexpr uint32_t kListedFreeSize = 8;
inline constexpr int kFreeSizeClasses = 32;
// Each class's range in parts of equal width, the listed blocks counted by part.
inline constexpr int kFreeSizeParts = 64;

// A listed free block as a slide lists them: its place and bytes.
struct ListedHole {
    uint32_t at;
    uint32_t bytes;  // physical, header included
};
static_assert(sizeof(ListedHole) == 8);

// The listed free blocks in zone order as the last slide listed them, and
// every block listed or unlisted since, in the order done (bytes 0: left
// its list). The next slide brings the listing up to date from the changes
// rather than walking every list again: in a full cache each hole walked
// is a miss, tens of thousands of them, where the ten thousand or so
// changes a deletion makes between its slides sort and merge in a pass.
struct KeptHoleListing {
    std::vector<ListedHole> holes;
    std::vector<ListedHole> changes;  // never grown here: full means the listing is dropped
    std::vector<ListedHole> merged;   // the next listing, made beside the last
    bool valid = false;
};

struct CacheZoneState {
    uint32_t freeLists[kFreeSizeClasses] = {};
    // A request none of its own class's blocks holds is told so by the
    // counts and passes the walk of that list: a full cache of small holes
    // otherwise walked thousands of them for every index page it asked
    // room for. Bit p of partsListed[c] is set while listedInPart[c][p] > 0.
    uint32_t listedInPart[kFreeSizeClasses][kFreeSizeParts] = {};
    uint64_t partsListed[kFreeSizeClasses] = {};
    // False while the lists are being made anew (compaction moves blocks
    // over the links); searches then take the first fit alone.
    bool listsValid = false;
    KeptHoleListing listing;
    uint32_t reserved = 0;
    uint32_t lastArea = 0;
    bool compacting = false;
    Handle resizing = 0;
    bool noFallback = false;
    int32_t keepingRoom = 0;  // CacheGrowthRoomScope's held
    uint32_t lentBytes = 0;   // LendCachePointer's blocks out
};
CacheZoneState gZone;

// The zone's end and the handle test's limit, moved together.
void SetZoneEnd(uint32_t used) {
    gBounds.used = used;
    gBounds.handleLimit = gBounds.base != nullptr && used >= 4 ? used - 4 : 0;
}

CacheZoneFields& Fields() { return *reinterpret_cast<CacheZoneFields*>(gBounds.base); }
CacheAreaFields& AreaAt(uint32_t off) { return *reinterpret_cast<CacheAreaFields*>(gBounds.base + off); }
constexpr uint32_t kFirstAreaOffset = offsetof(CacheZoneFields, firstArea);
static_assert(kFirstAreaOffset == cache_zone_detail::kFirstAreaOffset);
CacheBlockHeader& At(uint32_t off) { return *reinterpret_cast<CacheBlockHeader*>(gBounds.base + off); }
uint32_t& Word(uint32_t off) { return *reinterpret_cast<uint32_t*>(gBounds.base + off); }

uint32_t Round4(uint32_t n) { return (n + 3u) & ~3u; }
uint32_t RoundedSize(int32_t size) { return Round4(uint32_t(size < 0 ? 0 : size)); }

bool IsEnd(const CacheBlockHeader& b) { return b.size == kCacheEndBlockSize; }
bool IsFree(const CacheBlockHeader& b) { return b.flags == 0 && !IsEnd(b); }
uint32_t Physical(const CacheBlockHeader& b) { return kHeader + b.size + b.slack; }
uint32_t Space(const CacheBlockHeader& b) { return b.size + b.slack; }
// Next block in the area (an end block has none here).
uint32_t After(uint32_t off) { return off + Physical(At(off)); }

uint32_t& ZoneFreeBytes() { return Fields().firstArea.freeBytes; }

using cache_zone_detail::MasterPointerOf;
Handle HandleOfMasterPointer(uint32_t mp) { return kCacheHandleBit | (mp / 4u); }
uint32_t HeaderOfHandle(Handle h) { return Word(MasterPointerOf(h)) - kHeader; }

void ZoneOk() { SetLastToolboxError(uint16_t(mac::noErr)); }
void ZoneError(OSErr err) { SetLastToolboxError(uint16_t(err)); }

bool Movable(uint32_t off) {
    const CacheBlockHeader& b = At(off);
    if (b.flags == 0 || IsEnd(b) || (b.flags & kCacheBlockLocked) || b.masterPointer == 0) return false;
    return !(gZone.resizing && b.masterPointer == MasterPointerOf(gZone.resizing));
}

// The first block of the next area, or of the first area after the last.
uint32_t FollowEnd(uint32_t endOff) {
    const uint32_t next = At(endOff).masterPointer;
    return next ? next : Fields().firstArea.firstBlock;
}

// --- the free lists -----------------------------------------------------------

int SizeClass(uint32_t size) { return 31 - __builtin_clz(size); }
// The part of its class's range a size lies in: the six bits below the
// highest (kFreeSizeParts of them).
static_assert(kFreeSizeParts == 64);
int SizePart(uint32_t size, int sizeClass) { return int(((uint64_t(size) << 6) >> sizeClass) & 63u); }
uint32_t& NextFree(uint32_t off) { return Word(off + kHeader); }
uint32_t& PreviousFree(uint32_t off) { return Word(off + kHeader + 4); }

// A block joins (bytes) or leaves (0) the lists: noted for the kept listing.
void KeepListingChange(uint32_t off, uint32_t bytes) {
    KeptHoleListing& k = gZone.listing;
    // Allocating here could fail inside any free or carve: room is reserved
    // when the listing is made, and a listing that outgrows it is dropped.
    if (k.changes.size() == k.changes.capacity()) {
        k.valid = false;
        return;
    }
    k.changes.push_back(ListedHole{off, bytes});
}
// Inline: most carves and frees happen with no listing kept.
[[gnu::always_inline]] inline void NoteListingChange(uint32_t off, uint32_t bytes) {
    if (gZone.listing.valid) KeepListingChange(off, bytes);
}

// The free block at off joins the list of its size. Inline where blocks are
// freed: every record image let go relists the hole it joins.
[[gnu::always_inline]] inline void ListFreeInline(uint32_t off) {
    const uint32_t size = At(off).size;
    if (!gZone.listsValid || size < kListedFreeSize) return;
    const int sizeClass = SizeClass(size);
    const int part = SizePart(size, sizeClass);
    ++gZone.listedInPart[sizeClass][part];
    gZone.partsListed[sizeClass] |= uint64_t(1) << part;
    NoteListingChange(off, Physical(At(off)));
    uint32_t& head = gZone.freeLists[sizeClass];
    NextFree(off) = head;
    PreviousFree(off) = 0;
    if (head) PreviousFree(head) = off;
    head = off;
}

void ListFree(uint32_t off) { ListFreeInline(off); }

// The free block at off (still of the size it was listed with) leaves its list.
[[gnu::always_inline]] inline void UnlistFreeInline(uint32_t off) {
    const uint32_t size = At(off).size;
    if (!gZone.listsValid || size < kListedFreeSize) return;
    const int sizeClass = SizeClass(size);
    const int part = SizePart(size, sizeClass);
    assert(gZone.listedInPart[sizeClass][part] > 0);
    if (--gZone.listedInPart[sizeClass][part] == 0) gZone.partsListed[sizeClass] &= ~(uint64_t(1) << part);
    NoteListingChange(off, 0);
    const uint32_t next = NextFree(off), prev = PreviousFree(off);
    if (prev) {
        NextFree(prev) = next;
    } else {
        gZone.freeLists[sizeClass] = next;
    }
    if (next) PreviousFree(next) = prev;
}

void UnlistFree(uint32_t off) { UnlistFreeInline(off); }

// The free block at off cut down to the free block at rest, of restSize
// bytes (the caller writes rest's header after): when off heads its list
// and rest belongs to the same one, rest takes the head in one pass, lists
// and counts as UnlistFree then ListFree leave them. Each block carved from
// the large hole the rover rests on passes the head on so. False, nothing
// done, otherwise.
bool PassListHead(uint32_t off, uint32_t rest, uint32_t restSize) {
    const uint32_t size = At(off).size;
    if (!gZone.listsValid || restSize < kListedFreeSize || size < kListedFreeSize) return false;
    const int sizeClass = SizeClass(size);
    uint32_t& head = gZone.freeLists[sizeClass];
    if (head != off || SizeClass(restSize) != sizeClass) return false;
    const int part = SizePart(size, sizeClass), restPart = SizePart(restSize, sizeClass);
    if (part != restPart) {
        if (--gZone.listedInPart[sizeClass][part] == 0) gZone.partsListed[sizeClass] &= ~(uint64_t(1) << part);
        ++gZone.listedInPart[sizeClass][restPart];
        gZone.partsListed[sizeClass] |= uint64_t(1) << restPart;
    }
    NoteListingChange(off, 0);
    NoteListingChange(rest, kHeader + restSize);
    const uint32_t next = NextFree(off);
    NextFree(rest) = next;
    PreviousFree(rest) = 0;
    if (next) PreviousFree(next) = rest;
    head = rest;
    return true;
}

// Every list empty, to be made anew (the lists valid).
void ClearFreeLists() {
    std::fill(std::begin(gZone.freeLists), std::end(gZone.freeLists), 0u);
    std::fill(std::begin(gZone.partsListed), std::end(gZone.partsListed), uint64_t(0));
    for (auto& counts : gZone.listedInPart) std::fill(std::begin(counts), std::end(counts), 0u);
    gZone.listsValid = true;
    gZone.listing.valid = false;
}

// Whether the list of a class may hold a block of at least rounded bytes:
// false only when every block it holds lies in a part below rounded's.
bool ClassMayHold(int sizeClass, uint32_t rounded) {
    const int lowest = SizeClass(rounded) == sizeClass ? SizePart(rounded, sizeClass) : 0;
    return (gZone.partsListed[sizeClass] >> lowest) != 0;
}

// The lists made anew from the blocks.
void RebuildFreeLists() {
    ClearFreeLists();
    for (uint32_t area = kFirstAreaOffset; area; area = AreaAt(area).nextArea)
        for (uint32_t off = AreaAt(area).firstBlock; !IsEnd(At(off)); off = After(off))
            if (IsFree(At(off))) ListFree(off);
}

// A listed free block of at least rounded bytes: one of rounded's own class
// that is large enough (a few looked at), else any of a larger class, else
// one further down the own class's list. The own list is not walked when
// its counts say none of it is large enough.
uint32_t ListedFit(uint32_t rounded) {
    if (!gZone.listsValid) return 0;
    const uint32_t least = std::max(rounded, kListedFreeSize);
    const int own = SizeClass(least);
    int looked = 0;
    uint32_t off = ClassMayHold(own, least) ? gZone.freeLists[own] : 0;
    for (; off && looked < 64; off = NextFree(off), ++looked)
        if (At(off).size >= rounded) return off;
    for (int c = own + 1; c < kFreeSizeClasses; ++c)
        if (gZone.freeLists[c]) return gZone.freeLists[c];
    for (; off; off = NextFree(off))
        if (At(off).size >= rounded) return off;
    return 0;
}

// --- carving and freeing -----------------------------------------------------

// Uses the free block at off for a block of size (rounded up to rounded).
void Carve(int32_t size, uint32_t rounded, uint32_t off) {
    CacheBlockHeader& b = At(off);
    const uint32_t space = Space(b);
    assert(IsFree(b) && space >= rounded);
    if (space < rounded + kHeader) {
        UnlistFree(off);
        // A hole filled whole: the rover goes on to the next block, unless
        // that one is in use and the rover already rests on another free
        // block; else every later search would walk the used blocks between.
        uint32_t& rover = Fields().rover;
        const uint32_t next = off + kHeader + space;
        if (IsFree(At(next)) || rover == 0 || rover == off || !IsFree(At(rover))) rover = next;
        b.slack = uint8_t(space - uint32_t(size));
    } else {
        const uint32_t rest = off + kHeader + rounded;
        const uint32_t follower = off + kHeader + space;
        const uint32_t restSize = space - rounded - kHeader;
        const bool passed = PassListHead(off, rest, restSize);
        if (!passed) UnlistFree(off);
        CacheBlockHeader& r = At(rest);
        r = CacheBlockHeader{0, off, restSize, 0, 0, 0};
        At(follower).previousBlock = rest;
        if (!passed) ListFree(rest);
        b.slack = uint8_t(rounded - uint32_t(size));
        Fields().rover = rest;
    }
    b.size = uint32_t(size);
    b.flags = kCacheBlockAllocated;
    b.masterPointer = 0;
    b.kind = kCacheKindJustCarved;
    ZoneFreeBytes() -= Physical(b);
}

// Moves the used block at from into the free block at to, carved for size
// (rounded up to rounded): its bytes, flags and kind go with it and its
// master pointer follows. The block at from stays for the caller to hold or
// free.
void MoveBlockInto(uint32_t from, uint32_t to, int32_t size, uint32_t rounded) {
    mac::NoteBlockChange();
    const CacheBlockHeader old = At(from);
    Carve(size, rounded, to);
    std::memcpy(gBounds.base + to + kHeader, gBounds.base + from + kHeader, old.size);
    At(to).masterPointer = old.masterPointer;
    At(to).flags = old.flags;
    At(to).kind = old.kind;
    Word(old.masterPointer) = to + kHeader;
}

// Moves each used block of the window [first, end), its free blocks held,
// into the block find answers for its rounded size, and holds the block it
// left as the free ones are held. False at the first that finds none (those
// moved before it stay where they went).
template <typename Find>
bool MoveWindowOut(uint32_t first, uint32_t end, Find find) {
    for (uint32_t w = first; w != end; w = After(w)) {
        CacheBlockHeader& b = At(w);
        if (b.masterPointer == 0) continue;  // a held block
        const uint32_t to = find(Round4(b.size));
        if (!to) return false;
        MoveBlockInto(w, to, int32_t(b.size), Round4(b.size));
        b.masterPointer = 0;
        b.flags = kCacheBlockAllocated;
    }
    return true;
}

// Whether a listed size and a size it becomes lie in one class and one part
// of it: their seven highest bits agree (false for sizes below 64, whose
// parts are finer than a byte).
bool SameListPart(uint32_t size, uint32_t other) {
    return ((size ^ other) < ((1u << SizeClass(size)) >> 6));
}

// Whether the listed free block at hole, grown to merged bytes, keeps its
// place at the head of its list: it heads it, and stays in its class and
// part, no listing being kept. Unlisting and listing it again would leave
// the lists as they are.
bool KeepsListHead(uint32_t hole, uint32_t merged) {
    const uint32_t size = At(hole).size;
    return gZone.listsValid && !gZone.listing.valid && size >= kListedFreeSize && SameListPart(size, merged) &&
           gZone.freeLists[SizeClass(size)] == hole;
}

// Frees the block at off; answers the merged free block.
uint32_t FreeBlockAt(uint32_t off) {
    mac::NoteBlockChange();
    CacheBlockHeader* b = &At(off);
    assert(b->flags != 0 && !IsEnd(*b));
    const uint32_t phys = Physical(*b);
    ZoneFreeBytes() += phys;
    *b = CacheBlockHeader{0, b->previousBlock, phys - kHeader, 0, 0, 0};
    uint32_t& rover = Fields().rover;
    const uint32_t next = After(off);
    // A merge into a hole that heads its list and stays so (blocks freed in
    // place order, or its reverse) leaves the lists as they are, or passes
    // the head on, in place of unlisting and listing.
    bool listed = false;
    const bool prevFree = b->previousBlock != 0 && IsFree(At(b->previousBlock));
    if (IsFree(At(next))) {
        const uint32_t merged = b->size + kHeader + At(next).size;
        if (!prevFree && KeepsListHead(next, merged)) {
            // Read first: a block of no bytes has its links where next's header lies.
            const uint32_t following = NextFree(next);
            const int sizeClass = SizeClass(At(next).size);
            NextFree(off) = following;
            PreviousFree(off) = 0;
            if (following) PreviousFree(following) = off;
            gZone.freeLists[sizeClass] = off;
            listed = true;
        } else {
            UnlistFreeInline(next);
        }
        b->size = merged;
        At(After(off)).previousBlock = off;
        if (rover == next) rover = off;
    }
    if (prevFree) {
        const uint32_t prev = b->previousBlock;
        const uint32_t merged = At(prev).size + kHeader + b->size;
        listed = KeepsListHead(prev, merged);
        if (!listed) UnlistFreeInline(prev);
        At(prev).size = merged;
        At(After(prev)).previousBlock = prev;
        if (rover == off) rover = prev;
        off = prev;
        b = &At(prev);
    }
    // Only a large hole draws the rover: a small one among blocks in use
    // would make every later search that it cannot serve walk them.
    const bool roverFree = rover != 0 && IsFree(At(rover));
    if (rover == 0 || (b->size >= kRoverHoleSize && (!roverFree || At(rover).size < b->size))) rover = off;
    if (!listed) ListFreeInline(off);
    return off;
}

// Gives the block at off a logical size of newSize (its space holds it): the
// room past it becomes a free block when a header fits, else slack.
void TrimBlock(uint32_t off, uint32_t newSize) {
    CacheBlockHeader& b = At(off);
    const uint32_t space = Space(b);
    const uint32_t rounded = Round4(newSize);
    assert(rounded <= space);
    const uint32_t rest = space - rounded;
    if (rest >= kHeader) {
        const uint32_t tail = off + kHeader + rounded;
        At(tail) = CacheBlockHeader{0, off, rest - kHeader, 0, kCacheBlockAllocated, kCacheKindJustCarved};
        At(After(tail)).previousBlock = tail;
        b.size = newSize;
        b.slack = uint8_t(rounded - newSize);
        FreeBlockAt(tail);
    } else {
        b.size = newSize;
        b.slack = uint8_t(space - newSize);
    }
}

// --- searching -----------------------------------------------------------------

// Holes, and blocks, the first fit passes before the lists are asked: a
// hole close to the rover is taken first, as the first fit takes it. While
// the lists are whole their answer is final: a full cache would otherwise
// walk every block of the zone before each compaction. Few blocks: in a
// full cache of records each block passed is a miss of the processor's
// cache, and a walk of 256 cost a save more than its packing.
inline constexpr int32_t kNearbySmallHoles = 16;
inline constexpr int32_t kNearbyBlocks = 32;

uint32_t SearchFreeBlock(uint32_t rounded) {
    if (rounded > Fields().firstArea.areaSize) return 0;
    uint32_t start = Fields().rover;
    if (start == 0 || IsEnd(At(start))) start = start ? FollowEnd(start) : Fields().firstArea.firstBlock;
    uint32_t off = start;
    int32_t smallFree = 0;
    int32_t walked = 0;
    do {
        const CacheBlockHeader& b = At(off);
        if (IsEnd(b)) {
            off = FollowEnd(off);
            continue;
        }
        if (b.flags == 0) {
            if (b.size >= rounded) return off;
            ++smallFree;
            if (smallFree >= kCacheSearchSmallFreeLimit) return 0;
        }
        ++walked;
        if (gZone.listsValid && (smallFree == kNearbySmallHoles || walked == kNearbyBlocks)) return ListedFit(rounded);
        if (walked >= kCacheSearchBlockLimit) return ListedFit(rounded);
        off = After(off);
    } while (off != start);
    return 0;
}

uint32_t CompactUntilRoomFor(uint32_t rounded);
uint32_t CompactionGather(uint32_t rounded);

// Free bytes enough, though in holes too small, for a bounded compaction to
// find the room without a purge, and soon: a sixteenth of them gathered.
bool RoomInSmallHoles(uint32_t rounded) { return uint64_t(ZoneFreeBytes()) >= 16u * uint64_t(CompactionGather(rounded)); }
uint32_t RoomByMovingOnce(uint32_t rounded);

uint32_t PurgeWanted(uint32_t rounded) {
    return std::max<uint32_t>(rounded + kHeader, uint32_t(std::max(CurrentMinimumPurgeAmount(), 0)));
}

uint32_t MakeFreeCacheBlock(uint32_t rounded);

// First fit, then purging and compaction when nothing fits.
uint32_t FindFreeCacheBlock(uint32_t rounded) {
    const uint32_t found = SearchFreeBlock(rounded);
    return found ? found : MakeFreeCacheBlock(rounded);
}

// Purging and compaction for a block the first fit found no room for.
uint32_t MakeFreeCacheBlock(uint32_t rounded) {
    uint32_t found = 0;
    if (gZone.compacting || rounded > Fields().firstArea.areaSize) return found;
    if (RoomInSmallHoles(rounded)) {
        gZone.compacting = true;
        found = CompactUntilRoomFor(rounded);
        gZone.compacting = false;
        if (found) return found;
    }
    for (int round = 0; round < kMaxPurgeRounds && !found; ++round) {
        const uint32_t wanted = PurgeWanted(rounded);
        if (wanted > ZoneFreeBytes()) {
            // The whole amount, not what the free bytes lack of it: they lie
            // in holes too small for this block, and a purge of the
            // difference only came back a few blocks later, each time
            // ageing every cached record.
            PurgeCache(int32_t(std::min<uint32_t>(wanted, 0x7FFFFFFF)));
            // What the purge let go may hold a hole that fits: the whole
            // zone is compacted only when none does.
            found = SearchFreeBlock(rounded);
            if (found) break;
        }
        // Enough is free, but in holes too small: moving the blocks of one
        // window into them costs a few copies where compaction moves the
        // whole zone (for a full cache of records, a hundred megabytes).
        if (ZoneFreeBytes() >= 2 * (rounded + kHeader)) {
            found = RoomByMovingOnce(rounded);
            if (found) break;
        }
        gZone.compacting = true;
        // Blocks slid down only as far as one hole needs: a full cache would
        // otherwise move and walk the whole zone for every block that grows.
        found = CompactUntilRoomFor(rounded);
        if (!found) {
            CompactCacheZone();
            found = SearchFreeBlock(rounded);
        }
        if (!found) {
            if (PurgeCache(int32_t(std::min<uint32_t>(wanted, 0x7FFFFFFF))) <= 0) {
                gZone.compacting = false;
                return 0;
            }
            found = SearchFreeBlock(rounded);
        }
        gZone.compacting = false;
    }
    return found;
}

// Takes the whole free block at off out of use for a while.
void ReserveFreeBlock(uint32_t off) {
    CacheBlockHeader& b = At(off);
    UnlistFree(off);
    b.flags = kCacheBlockAllocated;
    b.kind = kCacheKindJustCarved;
    ZoneFreeBytes() -= Physical(b);
}

// A window of free or movable blocks low in the zone, emptied by moving its
// blocks elsewhere: the place for blocks that never move.
uint32_t RoomByMovingOnce(uint32_t rounded) {
    uint32_t area = kFirstAreaOffset;
    while (area) {
        uint32_t windowStart = 0;
        uint32_t total = 0;
        for (uint32_t off = AreaAt(area).firstBlock; !IsEnd(At(off)); off = After(off)) {
            // A block as large as the request needs such a hole itself.
            if (!IsFree(At(off)) && (!Movable(off) || At(off).size >= rounded)) {
                windowStart = 0;
                total = 0;
                continue;
            }
            if (!windowStart) windowStart = off;
            const uint32_t phys = Physical(At(off));
            if (total + phys < rounded + kHeader) {
                total += phys;
                continue;
            }
            if (IsFree(At(off))) {
                // Hold only the part of the last free block the window needs.
                const uint32_t part = std::max(rounded + kHeader - total, kHeader);
                if (phys - part >= kHeader) {
                    const uint32_t tail = off + part;
                    UnlistFree(off);
                    At(tail) = CacheBlockHeader{0, off, phys - part - kHeader, 0, 0, 0};
                    At(off + phys).previousBlock = tail;
                    At(off).size = part - kHeader;
                    if (Fields().rover == off) Fields().rover = tail;
                    ListFree(off);
                    ListFree(tail);
                }
            }
            total += Physical(At(off));
            const uint32_t windowEnd = After(off);
            // Hold the window's free blocks so nothing moves into them.
            for (uint32_t w = windowStart; w != windowEnd; w = After(w))
                if (IsFree(At(w))) ReserveFreeBlock(w);
            gZone.compacting = true;
            const bool placed = MoveWindowOut(windowStart, windowEnd, FindFreeCacheBlock);
            gZone.compacting = false;
            // Release the held blocks of the window; they merge into one.
            uint32_t merged = 0;
            for (uint32_t w = windowStart; w != windowEnd;) {
                const uint32_t step = Physical(At(w));
                if (At(w).masterPointer == 0 && At(w).flags != 0) {
                    const uint32_t m = FreeBlockAt(w);
                    if (!merged) merged = m;
                }
                w += step;
            }
            if (placed && merged && IsFree(At(merged)) && At(merged).size >= rounded) return merged;
            return placed ? SearchFreeBlock(rounded) : 0;
        }
        area = AreaAt(area).nextArea;
    }
    return 0;
}

// The block at off grown to size (rounded up to rounded) where it lies, the
// blocks that follow it up to that size moved into listed holes elsewhere:
// in a full cache of records the holes are of a record's size, which a
// growing index page would otherwise find only by a compaction sliding
// megabytes, where its followers are a few records that fit those holes.
// False, nothing grown, when a follower cannot move or finds no hole (those
// moved before it stay where they went).
bool GrowIntoFollowers(uint32_t off, uint32_t size, uint32_t rounded) {
    if (gZone.compacting || !gZone.listsValid) return false;
    const uint32_t first = After(off);
    uint32_t windowEnd = first;
    for (uint32_t room = Space(At(off)); room < rounded; windowEnd = After(windowEnd)) {
        const CacheBlockHeader& b = At(windowEnd);
        // A follower as large as the request needs such a hole itself.
        if (IsEnd(b) || (!IsFree(b) && (!Movable(windowEnd) || b.size >= rounded))) return false;
        room += Physical(b);
    }
    for (uint32_t w = first; w != windowEnd; w = After(w))
        if (IsFree(At(w))) ReserveFreeBlock(w);
    const bool placed = MoveWindowOut(first, windowEnd, ListedFit);
    if (!placed) {
        for (uint32_t w = first; w != windowEnd;) {
            const uint32_t step = Physical(At(w));
            if (At(w).masterPointer == 0 && At(w).flags != 0) FreeBlockAt(w);
            w += step;
        }
        return false;
    }
    // The held blocks, counted in use, become the block's space.
    CacheBlockHeader& b = At(off);
    b.size = windowEnd - off - kHeader;
    b.slack = 0;
    At(windowEnd).previousBlock = off;
    uint32_t& rover = Fields().rover;
    if (rover > off && rover < windowEnd) rover = windowEnd;
    TrimBlock(off, size);
    return true;
}

uint32_t FindCacheRoomByMoving(uint32_t rounded) {
    if (rounded > Fields().firstArea.areaSize) return 0;
    if (const uint32_t off = RoomByMovingOnce(rounded)) return off;
    if (gZone.compacting) return SearchFreeBlock(rounded);
    PurgeCache(int32_t(std::min<uint32_t>(PurgeWanted(rounded), 0x7FFFFFFF)));
    // A full zone had nowhere to move a window's blocks to; what the purge
    // let go usually takes them, where a compaction of a full cache moves
    // the whole zone (a master pointer block is asked for every 1,024 handles).
    if (const uint32_t off = RoomByMovingOnce(rounded)) return off;
    gZone.compacting = true;
    CompactCacheZone();
    gZone.compacting = false;
    if (const uint32_t off = RoomByMovingOnce(rounded)) return off;
    return SearchFreeBlock(rounded);
}

// --- master pointers -------------------------------------------------------------

void PushMasterPointer(uint32_t mp) {
    Word(mp) = Fields().freeMasterPointers;
    Fields().freeMasterPointers = mp;
}

uint32_t TakeMasterPointer() {
    CacheZoneFields& z = Fields();
    if (z.freeMasterPointers == 0) {
        const uint32_t bytes = z.masterPointersPerBlock * 4u;
        const uint32_t off = FindCacheRoomByMoving(bytes);
        if (!off) return 0;
        // The block is placed low in the zone; the rover stays on the free
        // block it rested on, so later searches do not walk up from there.
        const uint32_t rover = z.rover;
        Carve(int32_t(bytes), bytes, off);
        if (rover != 0 && rover != off && IsFree(At(rover))) z.rover = rover;
        At(off).kind = kCacheKindMasterPointers;
        for (uint32_t i = z.masterPointersPerBlock; i-- > 0;) PushMasterPointer(off + kHeader + 4u * i);
    }
    const uint32_t mp = z.freeMasterPointers;
    z.freeMasterPointers = Word(mp);
    Word(mp) = 0;
    return mp;
}

// --- compaction --------------------------------------------------------------

struct CompactionGap {
    uint32_t at;  // header offset of the gap's free block
    uint32_t bytes;
};

void WriteFreeBlock(uint32_t off, uint32_t bytes) {
    assert(bytes >= kHeader);
    At(off) = CacheBlockHeader{0, 0, bytes - kHeader, 0, 0, 0};
}

void RelinkArea(uint32_t area) {
    uint32_t prev = 0;
    uint32_t off = AreaAt(area).firstBlock;
    for (;;) {
        At(off).previousBlock = prev;
        if (IsEnd(At(off))) break;
        prev = off;
        off = After(off);
    }
}

// Moves the movable block at from (header) to to, cutting its slack to the
// alignment part; answers its new physical size.
uint32_t MoveBlock(uint32_t from, uint32_t to) {
    mac::NoteBlockChange();
    CacheBlockHeader h = At(from);
    h.slack = uint8_t(Round4(h.size) - h.size);
    const uint32_t phys = Physical(h);
    std::memmove(gBounds.base + to + kHeader, gBounds.base + from + kHeader, h.size);
    At(to) = h;
    Word(h.masterPointer) = to + kHeader;
    return phys;
}

// What one bounded compaction gathers at least (a sixteenth of the zone,
// within these bounds): enough for the blocks that follow the one asked
// for, so that a full cache is swept once, not once per block.
inline constexpr uint32_t kLeastCompactionGather = 64 << 10;
inline constexpr uint32_t kMostCompactionGather = 1 << 20;

// Slides the movable blocks from off (whose previous block, placed, is in
// use or 0) down to the end of its area, merging the free blocks they pass,
// until a run of free bytes holds gather bytes or an immovable block or the
// area's end closes a run that holds rounded; answers that free block, or 0
// (every run passed is merged all the same). The blocks past it stay where
// they are, and the lists stay whole: each free block passed leaves its
// list first.
uint32_t SlideUntilRoom(uint32_t off, uint32_t placed, uint32_t rounded, uint32_t gather) {
    uint32_t runStart = 0;
    uint32_t runBytes = 0;
    for (;;) {
        const CacheBlockHeader& b = At(off);
        const bool end = IsEnd(b);
        if (!end && b.flags == 0) {
            UnlistFree(off);
            if (!runBytes) runStart = off;
            runBytes += Physical(b);
            off = After(off);
            continue;
        }
        if (runBytes && (runBytes >= gather + kHeader || end || !Movable(off))) {
            WriteFreeBlock(runStart, runBytes);
            At(runStart).previousBlock = placed;
            At(off).previousBlock = runStart;
            ListFree(runStart);
            if (At(runStart).size >= rounded) return runStart;
            placed = runStart;
            runBytes = 0;
        }
        if (end) return 0;
        const uint32_t next = After(off);
        if (runBytes) {  // movable: a run stops only at blocks that are not
            const uint32_t oldPhys = Physical(b);
            const uint32_t phys = MoveBlock(off, runStart);
            At(runStart).previousBlock = placed;
            placed = runStart;
            runStart += phys;
            runBytes += oldPhys - phys;
            ZoneFreeBytes() += oldPhys - phys;
        } else {
            placed = off;
        }
        off = next;
    }
}

// What a slide gathers for a request of rounded bytes.
uint32_t CompactionGather(uint32_t rounded) {
    const uint32_t share = std::clamp(Fields().firstArea.areaSize / 16, kLeastCompactionGather, kMostCompactionGather);
    return std::max(rounded, share);
}

// The listed free blocks in zone order, each with its bytes, walked from
// the lists: each hole's header read once, for in a full cache each is a miss.
void ListHolesByWalk(std::vector<ListedHole>& holes) {
    holes.clear();
    size_t listed = 0;
    for (const auto& counts : gZone.listedInPart)
        for (const uint32_t count : counts) listed += count;
    holes.reserve(listed);
    // Every list a step at a time, in turn: each step of one list waits on
    // a miss, and the steps of different lists do not wait on each other.
    // The order they are gathered in is lost in the sort.
    // A list that ends leaves the turns: most holes are of a record's size,
    // in two or three lists, which otherwise made each turn pass some
    // thirty empty ones.
    uint32_t at[kFreeSizeClasses];
    size_t lists = 0;
    for (const uint32_t head : gZone.freeLists)
        if (head) at[lists++] = head;
    while (lists) {
        for (size_t i = 0; i < lists;) {
            uint32_t& off = at[i];
            holes.push_back(ListedHole{off, Physical(At(off))});
            off = NextFree(off);
            if (off) {
                ++i;
            } else {
                off = at[--lists];
            }
        }
    }
    // Some 20,000 in a full cache: a comparison sort of them cost a slide
    // more than its copies.
    // Holes lie 24 bytes apart at least: their offsets' two lowest bits
    // order none of them.
    SortByKeyDigits(holes, [](const ListedHole& h) { return h.at >> 2; });
}

// The kept listing with the changes since merged in: of the changes at one
// place the last decides, which the stable sort leaves last.
void MergeListingChanges(KeptHoleListing& k) {
    SortByKeyDigits(k.changes, [](const ListedHole& h) { return h.at >> 2; });
    k.merged.clear();
    k.merged.reserve(k.holes.size() + k.changes.size());
    size_t kept = 0;
    for (size_t c = 0; c < k.changes.size(); ++c) {
        const ListedHole change = k.changes[c];
        if (c + 1 < k.changes.size() && k.changes[c + 1].at == change.at) continue;
        while (kept < k.holes.size() && k.holes[kept].at < change.at) k.merged.push_back(k.holes[kept++]);
        if (kept < k.holes.size() && k.holes[kept].at == change.at) ++kept;
        if (change.bytes) k.merged.push_back(change);
    }
    k.merged.insert(k.merged.end(), k.holes.begin() + std::ptrdiff_t(kept), k.holes.end());
    k.holes.swap(k.merged);
}

// Whether the listing holds the listed blocks as a walk lists them.
[[maybe_unused]] bool ListingAgreesWithTheLists(const std::vector<ListedHole>& listing) {
    std::vector<ListedHole> walked;
    ListHolesByWalk(walked);
    return std::equal(walked.begin(), walked.end(), listing.begin(), listing.end(),
                      [](const ListedHole& a, const ListedHole& b) { return a.at == b.at && a.bytes == b.bytes; });
}

// The listed free blocks in zone order, each with its bytes: the kept
// listing brought up to date, else walked anew. Good until the next change
// to the lists; throws bad_alloc (the listing then dropped).
const std::vector<ListedHole>& ListedHolesInOrder() {
    KeptHoleListing& k = gZone.listing;
    const bool upToDate = k.valid;
    k.valid = false;
    if (upToDate) {
        MergeListingChanges(k);
    } else {
        ListHolesByWalk(k.holes);
    }
    assert(ListingAgreesWithTheLists(k.holes));
    k.changes.clear();
    // As many changes as holes before the walk is cheaper again.
    constexpr size_t kLeastChangesKept = 4096;
    k.changes.reserve(std::max(kLeastChangesKept, k.holes.size()));
    k.valid = true;
    return k.holes;
}

// For each listed hole in zone order, the shortest run of holes ending at it
// within its area that holds target bytes: visit(first, last, moved), moved
// being what a slide of the run moves; newArea() as each later area starts.
// Areas lie in the zone in the order they chain: a hole past the end of the
// current one starts the run anew.
template <typename Visit, typename NewArea>
void ForEachShortestRun(const std::vector<ListedHole>& holes, uint64_t target, Visit visit, NewArea newArea) {
    uint64_t held = 0;
    uint32_t area = kFirstAreaOffset;
    for (size_t first = 0, last = 0; last < holes.size(); ++last) {
        if (holes[last].at > AreaAt(area).endBlock) {
            do area = AreaAt(area).nextArea;
            while (holes[last].at > AreaAt(area).endBlock);
            first = last;
            held = 0;
            newArea();
        }
        held += holes[last].bytes;
        while (first < last && held - holes[first].bytes >= target) held -= holes[first++].bytes;
        if (held < target) continue;
        visit(first, last, uint64_t(holes[last].at) + holes[last].bytes - holes[first].at - held);
    }
}

// The free block where a slide gathers target bytes moving the fewest: the
// run of holes within one area that holds them in the shortest stretch. In
// a full cache the free bytes lie thick where blocks were just let go and
// thin elsewhere; a slide from the rover or the area's start could move
// nearly the whole zone for what a stretch a tenth as long holds. Blocks
// that cannot move are not seen here; the slide goes on past them.
uint32_t DensestStretchStart(uint32_t target) {
    const std::vector<ListedHole>* listing = nullptr;
    try {
        listing = &ListedHolesInOrder();
    } catch (const std::bad_alloc&) {
        return 0;
    }
    const std::vector<ListedHole>& holes = *listing;
    uint32_t best = 0;
    uint64_t bestMoved = UINT64_MAX;
    ForEachShortestRun(
        holes, target,
        [&](size_t first, size_t, uint64_t moved) {
            if (moved < bestMoved) {
                bestMoved = moved;
                best = holes[first].at;
            }
        },
        [] {});
    return best;
}

// A free block of rounded bytes made by sliding blocks down: first from the
// densest stretch of holes, then from the rover on (where the last one
// stopped), then from each area's start.
uint32_t CompactUntilRoomFor(uint32_t rounded) {
    if (!gZone.listsValid) return 0;
    const uint32_t gather = CompactionGather(rounded);
    uint32_t found = 0;
    uint32_t from = DensestStretchStart(gather + kHeader);
    // Else from the rover; not both, for after a slide the rover may lie
    // inside a block that moved.
    if (!from) from = Fields().rover;
    if (from != 0 && !IsEnd(At(from))) {
        // A run starts on a free block whose previous block is in use.
        const uint32_t previous = At(from).previousBlock;
        if (previous != 0 && IsFree(At(previous))) from = previous;
        found = SlideUntilRoom(from, At(from).previousBlock, rounded, gather);
    }
    for (uint32_t area = kFirstAreaOffset; area && !found; area = AreaAt(area).nextArea)
        found = SlideUntilRoom(AreaAt(area).firstBlock, 0, rounded, gather);
    // The rover may have rested on a block that moved or merged.
    Fields().rover = found;
    return found;
}

// A stretch of listed holes, first to last, and the bytes a slide of it moves.
struct HoleStretch {
    uint64_t moved;
    uint32_t first;
    uint32_t last;
};

// Disjoint stretches that each hold piece bytes in holes, the fewest moved
// first, until they hold bytes in all: in a full cache the pages that grew
// left their blocks side by side, a few blocks between the holes, where the
// densest single stretch that holds a megabyte slides three or four.
// Each end of a stretch is a hole (listing indexes); empty without memory.
std::vector<HoleStretch> ThickStretches(const std::vector<ListedHole>& holes, uint32_t bytes, uint32_t piece) {
    std::vector<HoleStretch> chosen;
    try {
        // For each last hole the shortest stretch ending there; of those
        // that overlap one another the one that moves fewest, when it moves
        // at most twice what it gathers (and something: a hole that holds a
        // piece alone is room there already). Each stretch kept lies past
        // the last.
        std::vector<HoleStretch> kept;
        HoleStretch pending{UINT64_MAX, 0, 0};
        const auto keep = [&] {
            if (pending.moved != 0 && pending.moved <= 2 * uint64_t(piece)) kept.push_back(pending);
            pending.moved = UINT64_MAX;
        };
        ForEachShortestRun(
            holes, piece,
            [&](size_t first, size_t last, uint64_t moved) {
                if (pending.moved != UINT64_MAX && first > pending.last) keep();
                if (moved < pending.moved) pending = {moved, uint32_t(first), uint32_t(last)};
            },
            keep);
        keep();
        std::sort(kept.begin(), kept.end(), [](const HoleStretch& a, const HoleStretch& b) { return a.moved < b.moved; });
        uint64_t gathered = 0;
        for (size_t c = 0; c < kept.size() && gathered < bytes; ++c, gathered += piece) chosen.push_back(kept[c]);
    } catch (const std::bad_alloc&) {
        chosen.clear();
    }
    return chosen;
}

}  // namespace

uint64_t GetCacheRoomInHoles(uint32_t piece) {
    if (!gBounds.base || !gZone.listsValid) return 0;
    // Each part of a class counted at the least size it holds.
    uint64_t bytes = 0;
    for (int c = SizeClass(std::max(piece, kListedFreeSize)); c < kFreeSizeClasses; ++c)
        for (int p = 0; p < kFreeSizeParts; ++p) {
            const uint64_t least = (uint64_t(1) << c) + ((uint64_t(p) << c) >> 6);
            if (least >= piece) bytes += uint64_t(gZone.listedInPart[c][p]) * least;
        }
    return bytes;
}

void GatherCacheRoom(uint32_t bytes, uint32_t piece) {
    if (!gBounds.base || gZone.compacting || !gZone.listsValid || piece == 0) return;
    piece = Round4(piece);
    // The room there already is not made again.
    const uint64_t there = GetCacheRoomInHoles(piece);
    if (bytes > Fields().firstArea.areaSize || there >= bytes) return;
    bytes -= uint32_t(there);
    const std::vector<ListedHole>* listing = nullptr;
    try {
        listing = &ListedHolesInOrder();
    } catch (const std::bad_alloc&) {
        return;
    }
    const std::vector<ListedHole>& holes = *listing;
    std::vector<HoleStretch> stretches = ThickStretches(holes, bytes, piece + kHeader);
    // From the highest down: a slide changes the zone from its start up only,
    // so each later one starts where nothing has moved yet.
    std::sort(stretches.begin(), stretches.end(),
              [](const HoleStretch& a, const HoleStretch& b) { return a.first > b.first; });
    std::vector<uint32_t> starts;
    starts.reserve(stretches.size());
    for (const HoleStretch& s : stretches) starts.push_back(holes[s.first].at);
    // The listing is good until the lists change, as the first slide changes them.
    gZone.compacting = true;
    uint32_t found = 0;
    for (uint32_t from : starts) {
        // A run starts on a free block whose previous block is in use.
        const uint32_t previous = At(from).previousBlock;
        if (previous != 0 && IsFree(At(previous))) from = previous;
        if (const uint32_t made = SlideUntilRoom(from, At(from).previousBlock, piece, piece)) found = made;
    }
    gZone.compacting = false;
    // The rover may have rested on a block that moved or merged.
    if (!starts.empty()) Fields().rover = found ? found : Fields().firstArea.firstBlock;
}

// --- the zone ------------------------------------------------------------------

bool SetUpCacheZone(std::span<uint8_t> memory, uint32_t areaBytes) {
    TearDownCacheZone();
    const uint64_t overhead = sizeof(CacheZoneFields) + 2 * kHeader;
    if (memory.size() < overhead + 16 || memory.size() > 0xFFFFFFF0ull) return false;
    gBounds.base = memory.data();
    gZone.reserved = uint32_t(memory.size() & ~uint64_t(3));
    uint64_t first = areaBytes ? uint64_t(areaBytes) + overhead : gZone.reserved;
    if (first > gZone.reserved) first = gZone.reserved;
    InitCacheZone(uint32_t(first - overhead) & ~3u);
    Fields().masterPointersPerBlock = kMasterPointersPerBlock;
    return true;
}

void InitCacheZone(uint32_t usable) {
    assert(gBounds.base);
    CacheZoneFields& z = Fields();
    z = CacheZoneFields{};
    z.marker = kCacheZoneMarker;
    const uint32_t first = sizeof(CacheZoneFields);
    const uint32_t end = first + kHeader + usable;
    z.firstArea = CacheAreaFields{usable, usable + kHeader, first, 0, end};
    At(first) = CacheBlockHeader{0, 0, usable, 0, 0, 0};
    At(end) = CacheBlockHeader{0, first, kCacheEndBlockSize, 0, kCacheBlockAllocated, 0};
    z.rover = first;
    z.freeMasterPointers = 0;
    for (int i = 7; i >= 0; --i) PushMasterPointer(uint32_t(offsetof(CacheZoneFields, masterPointers) + 4 * i));
    z.masterPointersPerBlock = kMasterPointersPerBlock;
    SetZoneEnd(end + kHeader);
    gZone.lastArea = kFirstAreaOffset;
    gZone.compacting = false;
    gZone.resizing = 0;
    gZone.lentBytes = 0;
    ++gBounds.layouts;
    RebuildFreeLists();
}

bool AddCacheZoneArea(uint32_t usable) {
    if (!gBounds.base) return false;
    usable = Round4(usable);
    const uint64_t at = Round4(gBounds.used);
    const uint64_t need = sizeof(CacheAreaFields) + 2ull * kHeader + usable;
    if (usable == 0 || at + need > gZone.reserved) return false;
    const uint32_t area = uint32_t(at);
    const uint32_t first = area + sizeof(CacheAreaFields) + 4;  // header after the fields, aligned to 8
    const uint32_t end = first + kHeader + usable;
    if (uint64_t(end) + kHeader > gZone.reserved) return false;
    AreaAt(area) = CacheAreaFields{usable, 0, first, 0, end};
    At(first) = CacheBlockHeader{0, 0, usable, 0, 0, 0};
    At(end) = CacheBlockHeader{0, first, kCacheEndBlockSize, 0, kCacheBlockAllocated, 0};
    At(AreaAt(gZone.lastArea).endBlock).masterPointer = first;
    AreaAt(gZone.lastArea).nextArea = area;
    gZone.lastArea = area;
    SetZoneEnd(end + kHeader);
    ZoneFreeBytes() += usable + kHeader;
    ListFree(first);
    return true;
}

void TearDownCacheZone() {
    const bool noFallback = gZone.noFallback;
    const uint32_t layouts = gBounds.layouts;
    gZone = CacheZoneState{};
    gBounds = cache_zone_detail::ZoneBounds{};
    gZone.noFallback = noFallback;
    gBounds.layouts = layouts + 1;
}

bool CacheZoneExists() { return gBounds.base != nullptr; }
std::span<uint8_t> CacheZoneMemory() { return {gBounds.base, gBounds.base ? gZone.reserved : 0}; }
uint32_t GetCacheZoneFreeBytes() { return gBounds.base ? ZoneFreeBytes() : 0; }
uint32_t GetCacheZoneFirstAreaSize() { return gBounds.base ? Fields().firstArea.areaSize : 0; }

// --- handles -------------------------------------------------------------------

Handle NewCacheHandle(int32_t size, int16_t kind) { return NewCacheHandleWithFallback(size, true, kind); }

Handle NewCacheHandleNoFallback(int32_t size, int16_t kind) {
    return NewCacheHandleWithFallback(size, !gZone.noFallback, kind);
}

void SetCacheNoFallbackSetting(bool fallback) { gZone.noFallback = !fallback; }

CacheGrowthRoomScope::CacheGrowthRoomScope() { ++gZone.keepingRoom; }
CacheGrowthRoomScope::~CacheGrowthRoomScope() { --gZone.keepingRoom; }

namespace {
// A new block goes outside the zone: the room left is kept for growth.
bool KeepRoomFor(uint32_t rounded) {
    return gZone.keepingRoom > 0 && uint64_t(ZoneFreeBytes()) < uint64_t(Fields().firstArea.areaSize) / 4 + rounded + kHeader;
}

// The block a new handle's search and carve make in the common case, in one
// pass with the zone's base held: the rover rests on a free block that holds
// the block and a rest still of its list's class and part, and that block
// heads the list, no listing being kept. The rest takes the hole's place
// as head, as Carve's pass of the head leaves it. 0, nothing done, in any
// other case (the search and Carve then take it).
[[gnu::always_inline]] inline uint32_t CarveAtRover(uint32_t size, uint32_t rounded, uint32_t mp, uint16_t kind) {
    uint8_t* const base = gBounds.base;
    CacheZoneFields& z = *reinterpret_cast<CacheZoneFields*>(base);
    const uint32_t off = z.rover;
    if (off == 0 || !gZone.listsValid || gZone.listing.valid || rounded > z.firstArea.areaSize) return 0;
    CacheBlockHeader& b = *reinterpret_cast<CacheBlockHeader*>(base + off);
    // Free and not an end block (whose size never passes the test below).
    if (b.flags != 0 || b.size == kCacheEndBlockSize) return 0;
    const uint32_t space = b.size + b.slack;
    if (space < rounded + kHeader + kListedFreeSize) return 0;
    const uint32_t restSize = space - rounded - kHeader;
    const int sizeClass = SizeClass(b.size);
    if (!SameListPart(b.size, restSize) || gZone.freeLists[sizeClass] != off) return 0;
    const uint32_t rest = off + kHeader + rounded;
    const uint32_t previous = b.previousBlock;
    uint32_t next;
    std::memcpy(&next, base + off + kHeader, 4);
    const CacheBlockHeader restHeader{0, off, restSize, 0, 0, 0};
    std::memcpy(base + rest, &restHeader, kHeader);
    const uint32_t links[2] = {next, 0};
    std::memcpy(base + rest + kHeader, links, 8);
    if (next) std::memcpy(base + next + kHeader + 4, &rest, 4);
    std::memcpy(base + off + kHeader + space + offsetof(CacheBlockHeader, previousBlock), &rest, 4);
    gZone.freeLists[sizeClass] = rest;
    const CacheBlockHeader made{mp, previous, size, uint8_t(rounded - size), kCacheBlockAllocated, kind};
    std::memcpy(base + off, &made, kHeader);
    z.rover = rest;
    z.firstArea.freeBytes -= kHeader + rounded;
    const uint32_t data = off + kHeader;
    std::memcpy(base + mp, &data, 4);
    return off;
}
}  // namespace

Handle NewCacheHandleWithFallback(int32_t size, bool fallback, int16_t kind) {
    if (size < 0) size = 0;
    if (gBounds.base && fallback && KeepRoomFor(RoundedSize(size))) return NewHandleNoReserve(size);
    if (gBounds.base) {
        if (const uint32_t mp = TakeMasterPointer()) {
            const uint32_t rounded = RoundedSize(size);
            if (CarveAtRover(uint32_t(size), rounded, mp, uint16_t(kind))) {
                ZoneOk();
                return HandleOfMasterPointer(mp);
            }
            if (const uint32_t off = FindFreeCacheBlock(rounded)) {
                Carve(size, rounded, off);
                At(off).masterPointer = mp;
                At(off).kind = uint16_t(kind);
                Word(mp) = off + kHeader;
                ZoneOk();
                return HandleOfMasterPointer(mp);
            }
            PushMasterPointer(mp);
        }
        ZoneError(mac::memFullErr);
    }
    if (!fallback && gBounds.base) return 0;
    const Handle h = NewHandleNoReserve(size);
    return h;
}

void DisposeCacheHandle(Handle h) {
    if (!IsCacheZoneHandle(h)) {
        DisposeHandleChecked(h);
        return;
    }
    const uint32_t mp = MasterPointerOf(h);
    assert(Word(mp) >= kHeader && At(HeaderOfHandle(h)).masterPointer == mp);
    FreeBlockAt(HeaderOfHandle(h));
    PushMasterPointer(mp);
    ZoneOk();
}

void LockCacheHandle(Handle h) {
    if (!IsCacheZoneHandle(h)) return mac::HLock(h);
    At(HeaderOfHandle(h)).flags |= kCacheBlockLocked;
    ZoneOk();
}

void UnlockCacheHandle(Handle h) {
    if (!IsCacheZoneHandle(h)) return mac::HUnlock(h);
    At(HeaderOfHandle(h)).flags &= uint8_t(~kCacheBlockLocked);
    ZoneOk();
}

bool IsCacheHandleLocked(Handle h) {
    if (!IsCacheZoneHandle(h)) return (uint8_t(mac::HGetState(h)) & uint8_t(mac::kHandleLocked)) != 0;
    return (At(HeaderOfHandle(h)).flags & kCacheBlockLocked) != 0;
}

void SetCacheHandlePurgeable(Handle h, bool purgeable) {
    if (!IsCacheZoneHandle(h)) return purgeable ? mac::HPurge(h) : mac::HNoPurge(h);
    uint8_t& flags = At(HeaderOfHandle(h)).flags;
    flags = purgeable ? uint8_t(flags | kCacheBlockPurgeable) : uint8_t(flags & ~kCacheBlockPurgeable);
    ZoneOk();
}

bool IsCacheHandlePurgeable(Handle h) {
    if (!IsCacheZoneHandle(h)) return (mac::HGetState(h) & mac::kHandlePurgeable) != 0;
    return (At(HeaderOfHandle(h)).flags & kCacheBlockPurgeable) != 0;
}

uint8_t GetCacheHandleState(Handle h) {
    if (!IsCacheZoneHandle(h)) return uint8_t(mac::HGetState(h));
    const uint8_t flags = At(HeaderOfHandle(h)).flags;
    uint8_t state = 0;
    if (flags & kCacheBlockLocked) state |= kCacheStateLocked;
    if (flags & kCacheBlockMark2) state |= kCacheStateMark2;
    if (flags & kCacheBlockPurgeable) state |= kCacheStatePurgeable;
    ZoneOk();
    return state;
}

void SetCacheHandleState(Handle h, uint8_t state) {
    if (!IsCacheZoneHandle(h)) return mac::HSetState(h, int8_t(state));
    uint8_t& flags = At(HeaderOfHandle(h)).flags;
    flags &= uint8_t(~(kCacheBlockLocked | kCacheBlockMark2 | kCacheBlockPurgeable));
    if (state & kCacheStateLocked) flags |= kCacheBlockLocked;
    if (state & kCacheStateMark2) flags |= kCacheBlockMark2;
    if (state & kCacheStatePurgeable) flags |= kCacheBlockPurgeable;
    ZoneOk();
}

int32_t GetCacheBlockPhysicalSize(Handle h) {
    if (!IsCacheZoneHandle(h)) return 0;
    return int32_t(Physical(At(HeaderOfHandle(h))));
}

int32_t GetCacheBlockSpace(Handle h) {
    if (!IsCacheZoneHandle(h)) return mac::GetHandleSize(h);
    return int32_t(Space(At(HeaderOfHandle(h))));
}

int16_t GetCacheHandleKind(Handle h) {
    if (!IsCacheZoneHandle(h)) return 0;
    return int16_t(At(HeaderOfHandle(h)).kind);
}

void SetCacheHandleSize(Handle h, int32_t newSize) {
    mac::NoteBlockChange();
    if (!IsCacheZoneHandle(h)) {
        SetHandleSizeChecked(h, newSize);
        return;
    }
    struct ResizeGuard {
        explicit ResizeGuard(Handle h) { gZone.resizing = h; }
        ~ResizeGuard() { gZone.resizing = 0; }
    } guard(h);
    const uint32_t size = uint32_t(newSize < 0 ? 0 : newSize);
    const uint32_t rounded = Round4(size);
    uint32_t off = HeaderOfHandle(h);
    if (At(off).flags & kCacheBlockLocked) {
        ZoneError(mac::memLockedErr);
        return;
    }
    if (rounded <= Space(At(off))) {
        TrimBlock(off, size);
        ZoneOk();
        return;
    }
    const uint32_t next = After(off);
    if (IsFree(At(next)) && Space(At(off)) + Physical(At(next)) >= rounded) {
        // Absorb the free neighbour, then give back what is not needed.
        const uint32_t absorbed = Physical(At(next));
        UnlistFree(next);
        if (Fields().rover == next) Fields().rover = off;
        CacheBlockHeader& b = At(off);
        const uint32_t space = Space(b) + absorbed;
        ZoneFreeBytes() -= absorbed;
        At(off + kHeader + space).previousBlock = off;
        // The space does not fit the slack byte: keep it in the size until trimmed.
        b.size = space;
        b.slack = 0;
        TrimBlock(off, size);
        ZoneOk();
        return;
    }
    uint32_t to = SearchFreeBlock(rounded);
    if (!to && GrowIntoFollowers(off, size, rounded)) {
        ZoneOk();
        return;
    }
    if (!to) to = MakeFreeCacheBlock(rounded);
    if (!to) {
        ZoneError(mac::memFullErr);
        return;
    }
    off = HeaderOfHandle(h);  // the search may have compacted around it
    MoveBlockInto(off, to, int32_t(size), rounded);
    FreeBlockAt(off);
    ZoneOk();
}

Handle CacheBlockBeingResized() { return gZone.resizing; }

void MoveCacheHandleInto(Handle toFree, Handle toMove) {
    if (!IsCacheZoneHandle(toFree) || !IsCacheZoneHandle(toMove)) {
        DisposeCacheHandle(toFree);
        return;
    }
    const uint32_t mpFree = MasterPointerOf(toFree);
    const uint32_t merged = FreeBlockAt(HeaderOfHandle(toFree));
    PushMasterPointer(mpFree);
    const uint32_t from = HeaderOfHandle(toMove);
    const CacheBlockHeader old = At(from);
    const uint32_t rounded = Round4(old.size);
    if (IsFree(At(merged)) && At(merged).size >= rounded && !(old.flags & kCacheBlockLocked)) {
        MoveBlockInto(from, merged, int32_t(old.size), rounded);
        FreeBlockAt(from);
    }
    ZoneOk();
}

bool IsCacheMarkSet(Handle h, int bit) {
    assert(bit >= 1 && bit <= 4);
    if (!IsCacheZoneHandle(h)) return bit == 1 && IsCacheHandlePurgeable(h);
    return (At(HeaderOfHandle(h)).flags & (1u << bit)) != 0;
}

void SetCacheMark(Handle h, int bit, bool on) {
    assert(bit >= 2 && bit <= 4);
    if (!IsCacheZoneHandle(h)) return;
    uint8_t& flags = At(HeaderOfHandle(h)).flags;
    flags = on ? uint8_t(flags | (1u << bit)) : uint8_t(flags & ~(1u << bit));
}

// --- pointer blocks --------------------------------------------------------------

void* NewCachePointer(int32_t size, bool moveOthers) {
    if (!gBounds.base) {
        ZoneError(mac::memFullErr);
        return nullptr;
    }
    if (size < 0) size = 0;
    const uint32_t rounded = RoundedSize(size);
    const uint32_t off = moveOthers ? FindCacheRoomByMoving(rounded) : FindFreeCacheBlock(rounded);
    if (!off) {
        ZoneError(mac::memFullErr);
        return nullptr;
    }
    Carve(size, rounded, off);
    ZoneOk();
    return gBounds.base + off + kHeader;
}

CacheBlockHeader* CacheBlockHeaderOf(void* data) {
    if (!data || !gBounds.base) return nullptr;
    return reinterpret_cast<CacheBlockHeader*>(static_cast<uint8_t*>(data) - kHeader);
}

void FreeCacheBlock(CacheBlockHeader* header) {
    if (!header) return;
    const auto off = uint32_t(reinterpret_cast<uint8_t*>(header) - gBounds.base);
    assert(off < gBounds.used);
    FreeBlockAt(off);
    ZoneOk();
}

namespace {
// Jobs' lent arrays together take at most this share of the first area:
// the rest keeps the records and pages the job reads and writes meanwhile.
constexpr uint32_t kLentShareDivisor = 4;
// Room before the data for its distance from the block's start (4 or 8):
// the zone's blocks are 4-aligned, the arrays' numbers want 8.
constexpr uint32_t kLentLead = 8;
}  // namespace

void* LendCachePointer(uint32_t bytes) {
    if (!gBounds.base || bytes > UINT32_MAX - kLentLead) return nullptr;
    const uint32_t size = bytes + kLentLead;
    const uint32_t share = Fields().firstArea.areaSize / kLentShareDivisor;
    if (uint64_t(gZone.lentBytes) + size > share) return nullptr;
    // A zone with that much free has room it may never have touched: lent,
    // it would stay resident for good, where the heap gives its pages back.
    // Lent arrays take what a full zone purges, pages resident already.
    if (ZoneFreeBytes() >= share) return nullptr;
    auto* block = static_cast<uint8_t*>(NewCachePointer(int32_t(size), false));
    if (block == nullptr) return nullptr;
    gZone.lentBytes += size;
    const uint32_t lead = kLentLead - uint32_t(reinterpret_cast<uintptr_t>(block) & 7u);
    uint8_t* data = block + lead;
    std::memcpy(data - 4, &lead, 4);
    return data;
}

void GiveBackCachePointer(void* data) {
    assert(InCacheZoneRange(data));
    uint32_t lead = 0;
    std::memcpy(&lead, static_cast<uint8_t*>(data) - 4, 4);
    assert(lead == 4 || lead == 8);
    CacheBlockHeader* header = CacheBlockHeaderOf(static_cast<uint8_t*>(data) - lead);
    assert(header->masterPointer == 0 && gZone.lentBytes >= header->size);
    gZone.lentBytes -= header->size;
    FreeCacheBlock(header);
}

// --- compaction --------------------------------------------------------------------

void CompactCacheZone() {
    if (!gBounds.base) return;
    // Blocks move over the links: the lists are made anew at the end.
    gZone.listsValid = false;
    gZone.listing.valid = false;
    CompactionGap gaps[kMaxCompactionGaps];
    int gapCount = 0;
    uint32_t lastRun = 0;
    for (uint32_t area = kFirstAreaOffset; area; area = AreaAt(area).nextArea) {
        uint32_t runStart = 0;
        uint32_t runBytes = 0;
        uint32_t off = AreaAt(area).firstBlock;
        for (;;) {
            const CacheBlockHeader& b = At(off);
            const bool end = IsEnd(b);
            if (!end && b.flags == 0) {
                if (!runBytes) runStart = off;
                runBytes += Physical(b);
                off = After(off);
                continue;
            }
            if (!end && Movable(off)) {
                const uint32_t oldPhys = Physical(b);
                const uint32_t next = off + oldPhys;
                const uint32_t wanted = kHeader + Round4(b.size);
                int gap = -1;
                for (int g = 0; g < gapCount && gap < 0; ++g)
                    if (gaps[g].bytes >= wanted) gap = g;
                if (gap >= 0) {
                    const uint32_t to = gaps[gap].at;
                    MoveBlock(off, to);
                    const uint32_t rest = gaps[gap].bytes - wanted;
                    if (rest < kHeader) {
                        At(to).slack = uint8_t(At(to).slack + rest);
                        gaps[gap] = gaps[--gapCount];
                    } else {
                        gaps[gap].at = to + wanted;
                        gaps[gap].bytes = rest;
                        WriteFreeBlock(gaps[gap].at, rest);
                    }
                    if (!runBytes) runStart = off;
                    runBytes += oldPhys;
                } else if (runBytes) {
                    const uint32_t phys = MoveBlock(off, runStart);
                    runStart += phys;
                    runBytes += oldPhys - phys;
                }
                off = next;
                continue;
            }
            // An immovable block or the area's end closes the run.
            if (runBytes) {
                WriteFreeBlock(runStart, runBytes);
                if (end) lastRun = runStart;
                if (!end || AreaAt(area).nextArea) {
                    if (gapCount < kMaxCompactionGaps) gaps[gapCount++] = CompactionGap{runStart, runBytes};
                }
                runBytes = 0;
            }
            if (end) break;
            off = After(off);
        }
    }
    // Blocks may have moved into an earlier area's gaps: link every area anew.
    // The free bytes counted and the lists made in one walk.
    uint32_t freeBytes = 0;
    for (uint32_t area = kFirstAreaOffset; area; area = AreaAt(area).nextArea) RelinkArea(area);
    ClearFreeLists();
    for (uint32_t area = kFirstAreaOffset; area; area = AreaAt(area).nextArea)
        for (uint32_t off = AreaAt(area).firstBlock; !IsEnd(At(off)); off = After(off))
            if (At(off).flags == 0) {
                freeBytes += Physical(At(off));
                ListFree(off);
            }
    ZoneFreeBytes() = freeBytes;
    Fields().rover = gapCount ? 0 : lastRun;
}

// --- for the runtime explorer ----------------------------------------------------

void NextCacheBlock(uint8_t** data, uint32_t* area) {
    if (!gBounds.base) {
        *data = nullptr;
        return;
    }
    uint32_t off;
    if (*data == nullptr) {
        *area = kFirstAreaOffset;
        off = Fields().firstArea.firstBlock;
    } else {
        off = After(uint32_t(*data - gBounds.base) - kHeader);
    }
    while (IsEnd(At(off))) {
        *area = AreaAt(*area).nextArea;
        if (!*area) {
            *data = nullptr;
            return;
        }
        off = AreaAt(*area).firstBlock;
    }
    *data = gBounds.base + off + kHeader;
}

void CollectCacheBlockStatistics(std::span<CacheKindStatistics, kCacheBlockKindCount> table, int32_t minimumPhysical,
                                 int32_t maximumPhysical) {
    for (auto& row : table) row = CacheKindStatistics{};
    uint8_t* data = nullptr;
    uint32_t area = 0;
    for (NextCacheBlock(&data, &area); data; NextCacheBlock(&data, &area)) {
        const CacheBlockHeader& b = *reinterpret_cast<CacheBlockHeader*>(data - kHeader);
        const int64_t phys = Physical(b);
        if (b.kind >= kCacheBlockKindCount || phys < minimumPhysical || phys > maximumPhysical) continue;
        CacheKindStatistics& row = table[b.kind];
        ++row.count;
        row.logicalBytes += b.size;
        row.physicalBytes += phys;
    }
}

void CacheBlockSizeHistogram(std::span<int32_t> counters, int32_t bucketWidth, bool allBlocks) {
    std::fill(counters.begin(), counters.end(), 0);
    if (counters.empty() || bucketWidth <= 0) return;
    uint8_t* data = nullptr;
    uint32_t area = 0;
    for (NextCacheBlock(&data, &area); data; NextCacheBlock(&data, &area)) {
        const CacheBlockHeader& b = *reinterpret_cast<CacheBlockHeader*>(data - kHeader);
        if (!allBlocks && b.kind == 0) continue;
        const size_t bucket = std::min<size_t>(Physical(b) / uint32_t(bucketWidth), counters.size() - 1);
        ++counters[bucket];
    }
}

// --- start and reset ---------------------------------------------------------------

namespace {
Handle NewCacheHandleForUtilities(int32_t size, int16_t kind) { return NewCacheHandle(size, kind); }
}  // namespace

void StartCacheZone() {
    EngineUtilityHooks hooks = GetEngineUtilityHooks();
    hooks.newCacheHandle = NewCacheHandleForUtilities;
    hooks.cacheHandleSize = GetCacheHandleSize;
    hooks.isCacheHandle = IsCacheZoneHandle;
    hooks.cacheHandleData = CacheHandleData;
    hooks.disposeCacheHandle = DisposeCacheHandle;
    SetEngineUtilityHooks(hooks);
    gZone.noFallback = true;
}

void ResetCacheZone() {
    const uint32_t layouts = gBounds.layouts;
    gZone = CacheZoneState{};
    gBounds = cache_zone_detail::ZoneBounds{};
    gBounds.layouts = layouts + 1;
}

bool CheckCacheZone() {
    if (!gBounds.base) return true;
    uint64_t freeBytes = 0;
    bool roverSeen = Fields().rover == 0;
    for (uint32_t area = kFirstAreaOffset; area; area = AreaAt(area).nextArea) {
        uint32_t prev = 0;
        uint32_t off = AreaAt(area).firstBlock;
        bool lastFree = false;
        for (;;) {
            const CacheBlockHeader& b = At(off);
            if (off == Fields().rover) roverSeen = true;
            if (b.previousBlock != prev) return false;
            if (IsEnd(b)) {
                if (off != AreaAt(area).endBlock) return false;
                break;
            }
            if (off + Physical(b) > AreaAt(area).endBlock) return false;
            if (b.flags == 0) {
                if (lastFree || b.slack != 0 || b.kind != 0) return false;
                freeBytes += Physical(b);
            } else if (b.masterPointer != 0) {
                if (Word(b.masterPointer) != off + kHeader) return false;
            }
            lastFree = b.flags == 0;
            prev = off;
            off = After(off);
        }
    }
    if (!roverSeen || freeBytes != ZoneFreeBytes()) return false;
    // Every listed block free, in the list of its size, linked both ways,
    // and every free block large enough listed once.
    if (!gZone.listsValid) return true;
    uint64_t listed = 0;
    for (int c = 0; c < kFreeSizeClasses; ++c) {
        uint32_t prev = 0;
        uint32_t inPart[kFreeSizeParts] = {};
        for (uint32_t off = gZone.freeLists[c]; off; prev = off, off = NextFree(off)) {
            if (off >= gBounds.used || !IsFree(At(off)) || At(off).size < kListedFreeSize ||
                SizeClass(At(off).size) != c || PreviousFree(off) != prev || ++listed > freeBytes)
                return false;
            ++inPart[SizePart(At(off).size, c)];
        }
        // The counts agree with the list.
        for (int p = 0; p < kFreeSizeParts; ++p)
            if (inPart[p] != gZone.listedInPart[c][p] || (inPart[p] != 0) != ((gZone.partsListed[c] >> p) & 1))
                return false;
    }
    uint64_t large = 0;
    for (uint32_t area = kFirstAreaOffset; area; area = AreaAt(area).nextArea)
        for (uint32_t off = AreaAt(area).firstBlock; !IsEnd(At(off)); off = After(off))
            if (IsFree(At(off)) && At(off).size >= kListedFreeSize) ++large;
    return listed == large;
}
