// The cache flush: everything the cache holds modified (record images, index
// pages, address tables, the table directory, allocation bitmaps, the
// header) reaches the data file in one flush that a cut cannot leave half
// done. The layers that own the modified items install a gathering step per
// phase; each step copies its items into the flush's pieces and says what to
// clear once they are in place. The pieces go to the redo file beside the
// data file and are synced there before any is written in place (see
// RedoFile.h), so an opening after a cut completes or drops the flush.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "platform/toolbox/Memory.h"

inline constexpr int16_t kFlushPhaseCount = 7;
inline constexpr int16_t kFlushReleasedRecords = 1;
inline constexpr int16_t kFlushRecordImages = 2;
inline constexpr int16_t kFlushIndexPages = 3;
inline constexpr int16_t kFlushRecordAddressTables = 4;
inline constexpr int16_t kFlushIndexAddressTables = 5;
inline constexpr int16_t kFlushTableRecords = 6;
inline constexpr int16_t kFlushSegmentBitmaps = 7;
inline constexpr int32_t kWriteBufferCapacity = 1048576;
inline constexpr int32_t kSmallWriteBufferCapacity = 32768;
inline constexpr int32_t kUncachedWriteBytes = 32768;

// Where a data address, with offset added, lies: its 1-based segment and
// the position in that segment's file.
int32_t FlushSegmentOf(uint32_t address);
int64_t FlushPositionOf(uint32_t address, int32_t offset);

// One piece: bytes at a segment's file position (data address with the
// offset added; the segment is the address's low 6 bits + 1). The bytes lie
// in the storage of the FlushPieces that holds the piece (or in a redo
// file's bytes as read) and live as long as it does.
struct FlushPiece {
    int32_t segment = 1;
    int64_t position = 0;
    std::span<const uint8_t> bytes;
    // Bytes after the piece that its own block holds and no reader looks
    // at: the writing in place may fill them with zeros to join the next
    // piece into one write. Not kept in the redo file.
    int32_t slack = 0;
    // Written in place and synced before the flush's record was: the
    // record leaves it out and nothing writes it again.
    bool inPlace = false;
    // Goes on from the piece before it as one piece of the redo file (and
    // of the writing in place): a piece laid out in parts, some lent by a
    // cache block, or one that follows another exactly as a room would
    // have grown it. The group's slack is its last part's.
    bool joined = false;
    // Its bytes lie in a cache block that lends them to the flush.
    bool lent = false;
};

// The index past the group of parts that starts at first.
size_t FlushPieceGroupEnd(std::span<const FlushPiece> pieces, size_t first);
// A group's bytes, the parts' copied together into scratch when there are
// several.
std::span<const uint8_t> FlushPieceGroupBytes(std::span<const FlushPiece> pieces, size_t first, size_t end,
                                              std::vector<uint8_t>& scratch);

// What one flush writes, and what its steps clear once it is in place.
// Pieces are copied into storage taken a megabyte at a time: a flush of
// many small record blocks makes no allocation per block.
class FlushPieces {
public:
    FlushPieces() = default;
    ~FlushPieces();
    FlushPieces(const FlushPieces&) = delete;
    FlushPieces& operator=(const FlushPieces&) = delete;

    void Add(uint32_t address, int32_t offset, std::span<const uint8_t> bytes);
    // The same, taking the bytes over rather than copying them; slack as
    // the piece's.
    void Add(uint32_t address, int32_t offset, std::vector<uint8_t>&& bytes, int32_t slack = 0);
    void AddAt(int32_t segment, int64_t position, std::span<const uint8_t> bytes);
    // The same, not copied: for bytes that never change and outlive every
    // flush (constant zeros).
    void AddConstant(uint32_t address, int32_t offset, std::span<const uint8_t> bytes);
    // A piece of size bytes, all zero, for the caller to fill in where it
    // lies (slack as the piece's); empty for a size of 0. Room asked right
    // after the room last made and for the bytes that follow its own in the
    // file extends that piece.
    std::span<uint8_t> AddRoom(uint32_t address, int32_t offset, size_t size, int32_t slack = 0);
    // The same, not zeroed: for a caller that writes every byte of it.
    std::span<uint8_t> AddRoomToFill(uint32_t address, int32_t offset, size_t size, int32_t slack = 0);
    // A piece whose bytes a cache block lends rather than copied: the block
    // is locked and must stay unchanged until the pieces are cleared or
    // joined (a flush holds every block it gathers from unchanged until its
    // pieces are written). Laid out in the redo file as Add's copy would be.
    void AddLent(uint32_t address, int32_t offset, std::span<const uint8_t> bytes, Handle block);
    // Room for the head and the tail of a piece whose middle the block
    // lends, for the caller to fill: laid out in the redo file as the
    // room AddRoomToFill made of their whole size would be.
    struct RoomAround {
        std::span<uint8_t> head;
        std::span<uint8_t> tail;
    };
    RoomAround AddRoomAroundLent(uint32_t address, int32_t offset, size_t headSize, std::span<const uint8_t> lent,
                                 size_t tailSize, int32_t slack, Handle block);
    // Every group of parts copied into one piece of the flush's own storage,
    // and the lending blocks let go: for a flush held past its end.
    void JoinParts();
    // Runs once the flush is on disk (its record in the redo file synced)
    // and its pieces read back at their places, never after a failure.
    void OnInPlace(std::function<void()> done) { fDone.push_back(std::move(done)); }

    const std::vector<FlushPiece>& Pieces() const { return fPieces; }
    void MarkInPlace(size_t index) { fPieces.at(index).inPlace = true; }
    bool Empty() const { return fPieces.empty(); }
    int64_t Bytes() const { return fBytes; }
    // In segment and position order: the order they are written in place.
    void Sort();
    void RunInPlace();
    void Clear();

    // A chunk's own pages, given back to the system when it is freed.
    struct ChunkRelease {
        void operator()(uint8_t* chunk) const;
    };
    using Chunk = std::unique_ptr<uint8_t[], ChunkRelease>;

private:
    uint8_t* Room(size_t size);
    // The room as laid out had every piece been copied: whether a room
    // asked now grows the last one, and taken.
    bool LaidRoomGrows(int32_t segment, int64_t position, size_t size) const;
    void LayOut(size_t size, bool room);
    void Lend(Handle block);
    void AddPart(int32_t segment, int64_t position, std::span<const uint8_t> bytes, bool joined);
    void ReleaseLenders();

    std::vector<FlushPiece> fPieces;
    std::vector<std::function<void()>> fDone;
    std::vector<Chunk> fChunks;  // whole chunks, kept for the next flush when freed
    std::vector<std::unique_ptr<uint8_t[]>> fOwnStorage;
    std::vector<std::vector<uint8_t>> fTaken;
    size_t fChunkFree = 0;
    uint8_t* fChunkNext = nullptr;
    uint8_t* fChunkPopulated = nullptr;  // the current chunk's pages resident up to here
    bool fRoomLast = false;
    // The chunk room left had every piece been copied, and whether the last
    // piece ends at its cursor (its last part a room from the chunk).
    size_t fLaidFree = 0;
    bool fLaidLastInChunk = false;
    bool fHasParts = false;
    std::vector<Handle> fLenders;  // blocks locked for the bytes they lend
    int64_t fBytes = 0;
};

// A phase's step: adds its modified items; an error stops the flush, which
// then writes nothing and keeps every mark. A step that meets an item in
// the middle of an operation (a held lock, an image being stored) answers
// kFlushItemBusy: the flush is put off whole rather than written without
// that item, which could leave the file naming space its bitmap has free.
inline constexpr OSErr kFlushItemBusy = 1;
using FlushGatherStep = OSErr (*)(FlushPieces& pieces);
void SetCacheFlushStep(int16_t phase, FlushGatherStep step);
FlushGatherStep GetCacheFlushStep(int16_t phase);

// The flush commits only between whole changes: a store, deletion, key
// change or validation holds one of these while it runs, and a flush asked
// for meanwhile leaves everything modified for the next one.
class WriteInProgressScope {
public:
    WriteInProgressScope();
    ~WriteInProgressScope();
    WriteInProgressScope(const WriteInProgressScope&) = delete;
    WriteInProgressScope& operator=(const WriteInProgressScope&) = delete;

private:
    uint16_t fProcess;
};
int32_t WritesInProgress();
// Those a process holds. The stack of a process cut short is never
// unwound: its end drops what it held, or no flush would commit again.
int32_t WritesInProgressOf(uint16_t process);
void DropWritesInProgressOf(uint16_t process);

struct CacheFlushHooks {
    // A transaction is open somewhere (states 7 and 8 instead of 6 and 0).
    bool (*transactionOpen)() = nullptr;
    // The log's flush-begin (9) and flush-end (10) entries; missing: no log.
    void (*writeJournalEntry)(int16_t kind) = nullptr;
    // The data file's space at an address is still free (the released
    // records' step zeroes only those); missing: none is.
    bool (*isSpaceFree)(uint32_t address, int32_t size) = nullptr;
    // The flush window's progress: the phase, the bytes written and the
    // bytes a second; missing: nothing is drawn.
    void (*drawFlushProgress)(int16_t phase, int64_t bytes, int64_t bytesPerSecond) = nullptr;
};
void SetCacheFlushHooks(const CacheFlushHooks& hooks);
const CacheFlushHooks& GetCacheFlushHooks();

class VCacheManager;

// Coalesces the flush's writes into runs of adjacent bytes of one segment.
class VCacheWriteBuffer {
public:
    explicit VCacheWriteBuffer(VCacheManager* owner);
    ~VCacheWriteBuffer();
    VCacheWriteBuffer(const VCacheWriteBuffer&) = delete;
    VCacheWriteBuffer& operator=(const VCacheWriteBuffer&) = delete;

    OSErr WriteBufferedPieces(uint32_t address, bool coalesce, const uint8_t* piece1, int32_t length1,
                              const uint8_t* piece2 = nullptr, int32_t length2 = 0, const uint8_t* piece3 = nullptr,
                              int32_t length3 = 0);
    OSErr FlushWriteBuffer();
    int32_t Capacity() const { return int32_t(fBuffer.capacity()); }
    // The buffered run ends exactly at this address.
    bool Continues(uint32_t address) const;
    // The bytes, then the zeros, added to the run when they follow it
    // exactly at this segment's position (on the grid or not) and fit;
    // false otherwise, nothing added.
    bool AppendContinuing(int32_t segment, int64_t position, const uint8_t* bytes, int32_t length, const uint8_t* zeros,
                          int32_t zeroCount);
    // The run extended by the length bytes the file holds after it, read
    // when the run is written; false when they do not fit.
    bool AppendFileBytes(int32_t length);

private:
    OSErr FillHoles();

    VCacheManager* fOwner;
    std::vector<uint8_t> fBuffer;
    uint32_t fRunStart = 0;
    std::vector<std::pair<size_t, size_t>> fHoles;  // offset and length in the buffer
    std::vector<uint8_t> fScratch;
};

// One flush, on the stack of the process that flushes.
class VCacheManager {
public:
    VCacheManager();
    ~VCacheManager();
    VCacheManager(const VCacheManager&) = delete;
    VCacheManager& operator=(const VCacheManager&) = delete;

    // One flush; answers the engine's flush count.
    int32_t Flush();
    int32_t ThrottleDelay() const { return fThrottleDelay; }
    int32_t Phase() const { return fPhase; }

private:
    // One atomic write of everything modified (or nothing, when put off).
    OSErr Pass();
    OSErr Gather(FlushPieces& pieces);

    uint32_t fStartTick = 0;
    uint32_t fLastYieldTick = 0;
    int32_t fThrottleDelay = 0;
    int32_t fPhase = 0;
    Handle fFlushWindowPicture = 0;
    VCacheWriteBuffer* fWriteBuffer = nullptr;
};

// The flush running now, or null.
VCacheManager* CurrentCacheManager();
// Pieces in segment and position order written at their places through a
// write buffer, not synced: a piece's slack is filled with zeros when the
// next piece starts within it, and two pieces whose gap holds no page of
// the file of its own are joined by the file's bytes there.
OSErr WritePiecesInPlace(const std::vector<FlushPiece>& pieces);
// A synchronous write at a data address + offset; -39 for a segment beyond
// the count. Counts the bytes written.
OSErr WriteDataBlock(uint32_t address, int32_t offset, const uint8_t* buffer, int32_t length);
// Storing and loading sleep the throttle delay while a flush runs.
void WaitWhileFlushing();

// The engine's cache-modified flag: every change that leaves something to
// write sets it; a flush clears it when it starts and sets it again when it
// writes nothing or fails, as everything stays modified then.
void MarkCacheModified();
bool IsCacheModified();
bool IsCacheFlushRunning();

// A record's space given back since the last flush: its block's first four
// bytes are zeroed by the next flush while the space is still free, so no
// stale block is taken for a record.
void NoteReleasedRecord(uint32_t address, int32_t size);
size_t ReleasedRecordCount();

// What the flush window shows, and the last flush's figures.
struct CacheFlushStatistics {
    int16_t phase = 0;
    int64_t bytesWritten = 0;
    uint32_t startTick = 0;
    uint32_t ticks = 0;  // of the last flush that wrote
    int32_t passes = 0;  // of the last flush
};
const CacheFlushStatistics& GetCacheFlushStatistics();
// The statistics display of the flush window (off at start).
void SetFlushStatisticsDisplay(bool on);
// The flush window the cache process shows while it flushes. The server
// runs without a screen: the window is its line of text, kept for whoever
// shows it (the phase's name, "\tFlushed: " and the bytes written,
// "\tBytes/s: " and the rate), drawn while the statistics display is on.
void ShowFlushWindow();
void CloseFlushWindow();
bool IsFlushWindowShown();
const std::string& FlushWindowText();
// The name of a phase as the window shows it (empty outside 1 to 7).
const char* FlushPhaseName(int16_t phase);
// Called by the writing phases every few pieces: draws the figures at most
// once every 60 ticks. The flush does not give up the processor within a
// pass: its steps clear their marks once everything is in place, so a
// change let in between could lose its mark; it yields between passes.
void UpdateFlushProgress();

// The engine's flush count, the error of the last flush, and whether the
// last one was put off because a change was half done.
int32_t CacheFlushCount();
OSErr LastCacheFlushError();
bool LastCacheFlushDeferred();

void ResetCacheFlush();
