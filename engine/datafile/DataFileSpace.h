// Space in the data file: every block (record images, address-table pages,
// index pages, the allocation bitmaps themselves) is placed here. Each
// segment keeps a bitmap with one bit per allocation unit (128 bytes in the
// segments we make); a request takes the first run of free units that fits,
// else the segment's used end moves and its file grows. Freeing clears bits.
//
// The bitmaps live in memory, marked modified, until the flush writes them;
// outside the flush only the growth of a segment's file writes here, and
// before it the data file is marked dirty (DataFileWrites.h).
//
// Addresses: the low 6 bits hold the segment number - 1, the rest is the
// byte position in that segment's file.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "platform/toolbox/Memory.h"

// What a transaction's request answers at once: its blocks get real space
// when the transaction is validated.
inline constexpr int32_t kTransactionSpaceAddress = 0x7FFFFFC0;
inline constexpr int16_t kAnySegment = 0;
// The selector of an allocation without the reserve margins.
inline constexpr int16_t kNoMarginSelector = -1;
inline constexpr int32_t kBitmapPageBytes = 512;
inline constexpr int32_t kBitmapBlockBytes = kBitmapPageBytes + 2;  // bytes, then the flags byte
inline constexpr int32_t kBitmapPageUnits = 4096;
inline constexpr int32_t kMaxBitmapPages = 4096;
inline constexpr uint8_t kBitmapPageModified = 0x01;
inline constexpr uint32_t kUnplacedBitmapPage = 0xFFFFFFFF;
inline constexpr int16_t kSpaceErrorAction = 59;
inline constexpr uint64_t kSegmentAddMinimumFree = 67108864;
// Request lengths (units) whose first possible page a search remembers.
inline constexpr int32_t kSpaceRememberedRuns = 64;

// What the allocator keeps per data segment beside the segment table entry
// (used end = SegmentEntry::size, unit = value1, its log = value2, maximum
// size = value3).
struct SegmentSpace {
    bool directoryLoaded = false;
    std::vector<uint32_t> pageAddresses;  // data addresses, machine order
    std::vector<Handle> pages;            // kBitmapBlockBytes each, 0 = not loaded
    std::vector<int16_t> freeCounts;      // -1 = not counted
    std::vector<int16_t> trailingFree;    // free units at the page's end, -1 = not counted
    // Per page, a count of its first 32-bit words known to be all in use:
    // a search for free units starts after them.
    std::vector<int16_t> fullWords;
    // Per page, a length that no run of free units inside it reaches (0:
    // not known): one more than the longest run a search that found none
    // met, moved past the run a freed unit makes. Searches for runs at
    // least that long pass the page by, its free end carried.
    std::vector<int16_t> runBound;
    // Per request length n up to kSpaceRememberedRuns: no run of n free
    // units starts before unit runStarts[n - 1], known from searches; units
    // freed move the ones their joined run reaches back to where it starts.
    // Repeated requests of one length then start where the last one was
    // placed, or where a block was just given back, to the word.
    std::array<int64_t, kSpaceRememberedRuns> runStarts{};
    // Every page below it is known to be full: searches start there.
    int32_t firstOpenPage = 0;
    // The units of the last request whose block ended at the used end, and
    // that end (0, -1: none). While no unit of the segment is freed and the
    // end stays, no run as long lies before it: a request of as many units
    // is placed at the end without a search (records stored one after
    // another each take the next place).
    int32_t endRunUnits = 0;
    int64_t endRunEnd = -1;
    // The segment file's length as last seen (-1: ask the file): every
    // growth checks it, and only the allocator changes it.
    int64_t knownFileEnd = -1;
    uint8_t listChanged = 0;
    uint8_t sizeChanged = 0;
    uint8_t available = 1;
    uint8_t full = 0;
};

// One request's working state.
struct AllocationContext {
    int32_t size = 0;
    int32_t segment = 0;  // 1-based
    int16_t selector = 0;
    int32_t pageCount = 0;
    bool found = false;
    int64_t position = 0;  // bytes
    int32_t page = 0;
    int32_t bit = 0;
    Handle currentPage = 0;
    OSErr error = 0;
};

struct DataFileSpaceHooks {
    // The running process has a transaction open.
    bool (*inTransaction)();
    // The running process writes a validated transaction (smaller margin).
    bool (*writingValidatedTransaction)();
    // The structure's automatic segment setting ('SGGA' id -1, first byte).
    bool (*automaticSegments)();
    // Free bytes of the volume of a segment's file.
    OSErr (*volumeFreeBytes)(int32_t segment, uint64_t* bytes);
    // The database error report.
    void (*reportDatabaseError)(int16_t action, int16_t error);
    // Something is left for the flush to write.
    void (*setCacheModified)();
};
// Defaults: the process kernel's transaction flag, no validated writing,
// the structure resource, the file system's free space, a logged report and
// a local count of changes.
void SetDataFileSpaceHooks(const DataFileSpaceHooks& hooks);
// What this library fills in for an entry left empty.
const DataFileSpaceHooks& DefaultDataFileSpaceHooks();
const DataFileSpaceHooks& GetDataFileSpaceHooks();

// Installs AllocateDataFileSpace as the data file's space hook and the
// bitmap steps of the cache purge and flush.
void StartDataFileSpace();
// The flush's bitmap step: every changed placed page, every changed page
// list, and the segment table when a used size moved; their marks cleared
// once in place.
class FlushPieces;
OSErr GatherSegmentBitmaps(FlushPieces& pieces);
// The purge's bitmap step: drops unchanged pages that lie in the file (they
// are read again when needed); the bytes released.
int32_t PurgeSegmentBitmaps(int32_t wanted);
// Frees every bitmap page and forgets the segments' allocation state.
void ResetDataFileSpace();

// Address, or -1 when no space can be had (the last toolbox error is then
// -34). Adds a segment and tries once more with the automatic setting.
int32_t AllocateDataFileSpace(int32_t size, int16_t kind, int16_t selector);
int32_t AllocateInSegments(int32_t size, int16_t kind, int16_t selector);
void FreeDataFileSpace(int32_t address, int32_t size);
bool IsDataFileSpaceFree(int32_t address, int32_t size);
// 0 when a segment was added; -34 when the last segment's volume has less
// than 64 MB free (nothing added); -1 when creating it failed.
int16_t AddDataSegment();
int32_t RoundToAllocationUnit(int32_t size);
// The unit RoundToAllocationUnit rounds to (the first segment's), for a
// caller that rounds many sizes at once.
int32_t DataFileAllocationUnit();
OSErr LoadSegmentBitmapDirectory(int32_t segment);
Handle GetBitmapPage(AllocationContext& context, int32_t page);

// The allocation state of segment n (1..64), for the flush and the purge.
SegmentSpace& SegmentSpaceOf(int32_t segment);
// The length of segment n's file: the one last seen unless askFile, else
// asked of the file and kept until the allocator grows it (-1 when it
// cannot be had). Files only grow while open: the length seen is at most
// what the file holds.
int64_t SegmentFileLength(int32_t segment, bool askFile = false);
// The error word of the last free (0 or the error met).
OSErr DataFileSpaceError();
// Set by every growth of a segment's used end; the flush clears it.
bool SegmentsChanged();
void ClearSegmentsChanged();
// Blocks the engine keeps in reserve; a new segment gives it back.
void SetReservedBlock(int32_t address, int32_t size);
int32_t ReservedBlockAddress();
// Where the bitmap-page address list of segment n lies in its file.
int32_t BitmapListOffset(int32_t segment);
