// The cache flush (see CacheFlush.h): gather every phase's pieces, mark the
// data file as being written, commit the pieces to the redo file (its one
// sync), clear what was written, then mark the file clean (unsynced). The
// pieces are written in place when the redo file is next begun afresh; the
// redo file holds them until then.
#include "engine/cache/CacheFlush.h"

#include <sys/mman.h>

#include <algorithm>
#include <cassert>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "engine/cache/CacheProcess.h"
#include "engine/cache/CachePurge.h"
#include "engine/cache/ChangeJournal.h"
#include "engine/cache/CacheZone.h"
#include "engine/cache/OffsetRadixSort.h"
#include "engine/cache/RedoFile.h"
#include "engine/core/DataSegmentIO.h"
#include "engine/core/FlushWriteAccounting.h"
#include "engine/process/Scheduler.h"
#include "platform/toolbox/ByteOrder.h"
#include "platform/toolbox/Events.h"
#include "platform/toolbox/FileManager.h"
#include "toolbox/system/memory/CheckedMemory.h"

int32_t FlushSegmentOf(uint32_t address) { return int32_t(address & 63) + 1; }
int64_t FlushPositionOf(uint32_t address, int32_t offset) { return int64_t(address & ~uint32_t(63)) + offset; }

namespace {

constexpr uint8_t kStateWriting = 6;
constexpr uint8_t kStateWritingInTransaction = 7;
constexpr uint8_t kStateClean = 0;
constexpr uint8_t kStateCleanInTransaction = 8;
constexpr int16_t kJournalFlushBegin = 9;
constexpr int16_t kJournalFlushEnd = 10;
constexpr int32_t kMaxThrottle = 60;
constexpr int32_t kMaxFlushPasses = 8;
constexpr uint32_t kFlushDrawTicks = 60;
constexpr int32_t kPiecesBetweenProgress = 64;
// The most zeros written to join two pieces (an index page's block is at
// most this much larger than the page).
constexpr int32_t kMaxJoiningZeros = 4096;
// A piece at least this long that follows or joins others is written on
// its own: copying it into their run costs more than the one more write.
constexpr int64_t kWrittenWhereItLies = 65536;
// Two pieces whose gap holds no page of the file of its own (so at most two
// pages) are joined by the file's own bytes there.
constexpr int64_t kFilePageBytes = 4096;
constexpr int64_t kMaxJoiningFileBytes = 2 * kFilePageBytes;

struct ReleasedRecord {
    uint32_t address = 0;
    int32_t size = 0;
};

OSErr GatherReleasedRecords(FlushPieces& pieces);

struct FlushState {
    FlushGatherStep steps[kFlushPhaseCount + 1] = {nullptr, GatherReleasedRecords};
    CacheFlushHooks hooks;
    VCacheManager* current = nullptr;
    bool running = false;
    int32_t count = 0;
    int32_t writesInProgress = 0;
    std::vector<int32_t> writesOf;  // by process number
    OSErr lastError = 0;
    bool deferred = false;
    bool modified = false;
    std::vector<ReleasedRecord> released;
    CacheFlushStatistics statistics;
    bool statisticsDisplay = false;
    bool windowShown = false;
    std::string windowText;
    uint32_t lastDrawTick = 0;
};
// Made before anything runs: asked several times a store, it is then no
// guarded first use.
constinit FlushState gFlushing;
FlushState& Flushing() { return gFlushing; }

OSErr FlushLastError() { return OSErr(int16_t(LastToolboxError())); }

bool FlushTransactionOpen() {
    const CacheFlushHooks& hooks = Flushing().hooks;
    return hooks.transactionOpen != nullptr && hooks.transactionOpen();
}

void FlushJournal(int16_t kind) {
    if (auto write = Flushing().hooks.writeJournalEntry) write(kind);
}

// The header (its state the writing one, since the header lands in place
// before the flush ends) and the table directory, in the file's order.
void FlushGatherHeaderArea(FlushPieces& pieces, uint8_t writingState) {
    DataFileContext& data = TheDataFile();
    const DataFileHooks& hooks = GetDataFileHooks();
    uint8_t header[kDataFileHeaderSize];
    std::memcpy(header, data.header, sizeof header);
    header[kHeaderStateOffset] = writingState;
    if (!data.native) hooks.convertBlock(kConvertDataFileHeader, header, kDataFileHeaderSize, true);
    pieces.AddAt(1, 0, header);
    const Handle directory = hooks.tableDirectory ? hooks.tableDirectory() : Handle(0);
    if (directory == 0) return;
    const int32_t held = mac::GetHandleSize(directory);
    const uint8_t* bytes = mac::HandleData(directory);
    if (bytes == nullptr || held < kTableDirectoryHeaderSize) return;
    const int32_t tables = int16_t(mac::LoadLE16(bytes));
    const int32_t size = kTableDirectoryHeaderSize + kTableDirectoryEntrySize * tables;
    const uint32_t at = mac::LoadLE32(data.header + kHeaderDirectoryOffset);
    if (tables < 0 || size > held || int32_t(at) <= 0 || at == kUnsetDataAddress1) return;
    std::vector<uint8_t> copy(bytes, bytes + size);
    if (!data.native) hooks.convertBlock(kConvertTableDirectory, copy.data(), size, true);
    pieces.Add(at, 0, copy);
}

// The gap between two pieces holds no page of its own: writing them in
// place as one costs the kernel far less than two.
bool GapJoinsByPages(int64_t end, int64_t nextPosition) {
    return nextPosition > end && nextPosition - end <= kMaxJoiningFileBytes &&
           nextPosition / kFilePageBytes <= (end - 1) / kFilePageBytes + 1;
}

// The released records' step: four zero bytes at each block whose space is
// still free; the list is done with once they are in place. Blocks that
// follow each other with only free space between them (records deleted one
// after another) are zeroed in one piece from the first block's start to
// the last one's fourth byte, so that they go out in one write.
constexpr int32_t kMaxReleasedRun = 65536;

OSErr GatherReleasedRecords(FlushPieces& pieces) {
    FlushState& s = Flushing();
    if (s.released.empty()) return mac::noErr;
    static constexpr uint8_t kZeros[kMaxReleasedRun + 4] = {};
    // A deletion releases its records in the selection's order, all over
    // the file: sorted by digits, so a large one costs in proportion.
    std::vector<ReleasedRecord> sorted = s.released;
    SortByKeyDigits(sorted, [](const ReleasedRecord& r) { return r.address; });
    const auto free = [&](uint32_t address, int64_t size) {
        return s.hooks.isSpaceFree != nullptr && size <= int64_t(INT32_MAX) &&
               s.hooks.isSpaceFree(address, int32_t(size));
    };
    bool open = false;
    uint32_t runStart = 0, runLast = 0;
    const auto close = [&] {
        if (open)
            pieces.AddConstant(
                runStart, 0,
                std::span<const uint8_t>(kZeros, size_t(FlushPositionOf(runLast, 4) - FlushPositionOf(runStart, 0))));
        open = false;
    };
    uint32_t lastAddress = 0;
    for (const ReleasedRecord& r : sorted) {
        if (r.address == lastAddress) continue;
        lastAddress = r.address;
        if (!free(r.address, r.size)) continue;
        // The space from the run's last block to this block's fourth byte:
        // free, it joins the run.
        const int64_t from = FlushPositionOf(runLast, 0);
        const int64_t to = FlushPositionOf(r.address, 4);
        if (open && FlushSegmentOf(r.address) == FlushSegmentOf(runLast) &&
            to - FlushPositionOf(runStart, 0) <= kMaxReleasedRun && free(runLast, to - from)) {
            runLast = r.address;
            continue;
        }
        close();
        open = true;
        runStart = runLast = r.address;
    }
    close();
    const size_t gathered = s.released.size();
    pieces.OnInPlace([gathered] {
        std::vector<ReleasedRecord>& list = Flushing().released;
        list.erase(list.begin(), list.begin() + ptrdiff_t(std::min(gathered, list.size())));
    });
    return mac::noErr;
}

// The state byte of the header, written in place without a sync: it shows
// a cut in the middle of a flush; the redo file is what an opening relies
// on after a power cut.
OSErr FlushWriteState(uint8_t state) {
    DataFileContext& data = TheDataFile();
    if (data.segments.empty()) return mac::eofErr;
    data.header[kHeaderStateOffset] = state;
    // A backup copies the header as it stands on disk: clean.
    if (SegmentsFrozenOnDisk()) return mac::noErr;
    const int16_t ref = data.segments.front().fileRef;
    OSErr err = mac::SetFPos(ref, mac::fsFromStart, kHeaderStateOffset);
    int32_t count = 1;
    if (err == mac::noErr) err = mac::FSWrite(ref, &count, &state);
    if (err == mac::noErr && count != 1) err = mac::ioErr;
    return err;
}

// Writes the clean state, not synced: a cut that loses it, or any of the
// flush's writes in place, leaves the flush in the redo file for an opening
// to apply again. The mark of earlier direct writes is covered too: they
// were synced as they were made.
OSErr FlushMarkClean(uint8_t writingState) {
    const OSErr err =
        FlushWriteState(writingState == kStateWritingInTransaction ? kStateCleanInTransaction : kStateClean);
    if (err == mac::noErr) TheDataFile().markedWriting = false;
    return err;
}

}  // namespace

// ---- pieces

namespace {

constexpr size_t kPieceChunkBytes = size_t(1) << 20;
// Chunks flushes gave back, for the next ones: memory fresh from the system
// costs a page fault a page on its first touch. As many as the redo file
// holds flushes of, and a few more, while a flush runs (its batches and the
// held flushes it lets go feed the next pieces); a few between flushes, so
// that a large flush's memory goes back to the system once it is done.
constexpr size_t kKeptChunks = size_t(kRedoCycleBytes) / kPieceChunkBytes + 8;
constexpr size_t kChunksKeptBetweenFlushes = 4;
static_assert(kChunksKeptBetweenFlushes <= kKeptChunks);

// Never destroyed: flushes still held give their chunks back at exit.
// Room for all it keeps from the start: chunks are given back where memory
// ran short, and in destructors, where a list that grew could throw.
std::vector<FlushPieces::Chunk>& SpareChunks() {
    static auto* spare = [] {
        auto* chunks = new std::vector<FlushPieces::Chunk>();
        chunks->reserve(kKeptChunks);
        return chunks;
    }();
    return *spare;
}

// A chunk of pages of its own: they go back to the system whole when it is
// freed, where the heap would keep them. Its pages are made resident a run
// at a time as the pieces reach them: faulted in one at a time they cost a
// trap each, which in a virtual machine outweighs the copying, and mapped
// whole at once a small flush held until the next checkpoint would keep
// the whole chunk resident.
FlushPieces::Chunk NewChunk() {
    void* pages = mmap(nullptr, kPieceChunkBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (pages == MAP_FAILED) throw std::bad_alloc();
    return FlushPieces::Chunk(static_cast<uint8_t*>(pages));
}

constexpr size_t kPopulatedRun = size_t(128) << 10;

// The chunk's pages from *populated up to end (within it) made resident at
// once, a run at a time; where the system cannot, they are faulted in as
// they are touched.
void PopulateChunkUpTo(uint8_t* chunk, uint8_t** populated, const uint8_t* end) {
    if (end <= *populated) return;
    const size_t reach = (size_t(end - chunk) + kPopulatedRun - 1) / kPopulatedRun * kPopulatedRun;
    uint8_t* to = chunk + std::min(reach, kPieceChunkBytes);
    madvise(*populated, size_t(to - *populated), MADV_POPULATE_WRITE);
    *populated = to;
}

void KeepFewSpareChunks() {
    std::vector<FlushPieces::Chunk>& spare = SpareChunks();
    if (spare.size() > kChunksKeptBetweenFlushes) spare.resize(kChunksKeptBetweenFlushes);
}

}  // namespace

void FlushPieces::ChunkRelease::operator()(uint8_t* chunk) const { munmap(chunk, kPieceChunkBytes); }

FlushPieces::~FlushPieces() { Clear(); }

uint8_t* FlushPieces::Room(size_t size) {
    // A large piece has storage of its own, leaving the current chunk's
    // rest for the small ones after it.
    if (size > kPieceChunkBytes / 4) {
        fOwnStorage.push_back(std::unique_ptr<uint8_t[]>(new uint8_t[size]));
        return fOwnStorage.back().get();
    }
    if (size > fChunkFree) {
        std::vector<Chunk>& spare = SpareChunks();
        if (spare.empty()) {
            fChunks.push_back(NewChunk());
        } else {
            fChunks.push_back(std::move(spare.back()));
            spare.pop_back();
        }
        fChunkNext = fChunks.back().get();
        fChunkFree = kPieceChunkBytes;
        fChunkPopulated = fChunkNext;
    }
    PopulateChunkUpTo(fChunks.back().get(), &fChunkPopulated, fChunkNext + size);
    uint8_t* at = fChunkNext;
    fChunkNext += size;
    fChunkFree -= size;
    return at;
}

void FlushPieces::Add(uint32_t address, int32_t offset, std::span<const uint8_t> bytes) {
    AddAt(FlushSegmentOf(address), FlushPositionOf(address, offset), bytes);
}

bool FlushPieces::LaidRoomGrows(int32_t segment, int64_t position, size_t size) const {
    return fRoomLast && fLaidLastInChunk && size <= kPieceChunkBytes / 4 && size <= fLaidFree && !fPieces.empty() &&
           fPieces.back().segment == segment &&
           fPieces.back().position + int64_t(fPieces.back().bytes.size()) == position;
}

void FlushPieces::LayOut(size_t size, bool room) {
    const bool inChunk = size <= kPieceChunkBytes / 4;
    if (inChunk) {
        if (size > fLaidFree) fLaidFree = kPieceChunkBytes;
        fLaidFree -= size;
    }
    fRoomLast = room;
    fLaidLastInChunk = room && inChunk;
}

void FlushPieces::Lend(Handle block) {
    if (block == 0 || IsCacheHandleLocked(block)) return;
    fLenders.push_back(block);
    LockCacheHandle(block);
}

void FlushPieces::ReleaseLenders() {
    for (const Handle block : fLenders) UnlockCacheHandle(block);
    fLenders.clear();
}

void FlushPieces::AddPart(int32_t segment, int64_t position, std::span<const uint8_t> bytes, bool joined) {
    if (bytes.empty()) return;
    FlushPiece piece{segment, position, bytes};
    piece.joined = joined && !fPieces.empty();
    fHasParts = fHasParts || piece.joined;
    fPieces.push_back(piece);
}

void FlushPieces::Add(uint32_t address, int32_t offset, std::vector<uint8_t>&& bytes, int32_t slack) {
    if (bytes.empty()) return;
    fRoomLast = fLaidLastInChunk = false;
    fTaken.push_back(std::move(bytes));
    const std::vector<uint8_t>& taken = fTaken.back();
    fBytes += int64_t(taken.size());
    fPieces.push_back(
        {FlushSegmentOf(address), FlushPositionOf(address, offset), {taken.data(), taken.size()}, slack > 0 ? slack : 0});
}

void FlushPieces::AddConstant(uint32_t address, int32_t offset, std::span<const uint8_t> bytes) {
    if (bytes.empty()) return;
    fRoomLast = fLaidLastInChunk = false;
    fBytes += int64_t(bytes.size());
    fPieces.push_back({FlushSegmentOf(address), FlushPositionOf(address, offset), bytes});
}

void FlushPieces::AddLent(uint32_t address, int32_t offset, std::span<const uint8_t> bytes, Handle block) {
    if (bytes.empty()) return;
    Lend(block);
    // Laid out as the copy AddAt makes.
    LayOut(bytes.size(), false);
    fBytes += int64_t(bytes.size());
    FlushPiece piece{FlushSegmentOf(address), FlushPositionOf(address, offset), bytes};
    piece.lent = true;
    fPieces.push_back(piece);
}

void FlushPieces::AddAt(int32_t segment, int64_t position, std::span<const uint8_t> bytes) {
    if (bytes.empty()) return;
    LayOut(bytes.size(), false);
    uint8_t* at = Room(bytes.size());
    std::memcpy(at, bytes.data(), bytes.size());
    fBytes += int64_t(bytes.size());
    fPieces.push_back({segment, position, {at, bytes.size()}});
}

std::span<uint8_t> FlushPieces::AddRoom(uint32_t address, int32_t offset, size_t size, int32_t slack) {
    const std::span<uint8_t> room = AddRoomToFill(address, offset, size, slack);
    if (!room.empty()) std::memset(room.data(), 0, room.size());
    return room;
}

std::span<uint8_t> FlushPieces::AddRoomToFill(uint32_t address, int32_t offset, size_t size, int32_t slack) {
    if (size == 0) return {};
    const int32_t segment = FlushSegmentOf(address);
    const int64_t position = FlushPositionOf(address, offset);
    // Right after the room last made, in the file as in storage: the last
    // piece grows. Blocks stored one after another are one piece for the
    // redo file and the sort, rather than one each. Whether it grows is
    // asked of the storage as it would be had no block lent its bytes, so
    // the redo file's pieces are the same either way.
    const bool grows = LaidRoomGrows(segment, position, size);
    const bool adjoins = grows && !fPieces.back().lent && size <= fChunkFree &&
                         fPieces.back().bytes.data() + fPieces.back().bytes.size() == fChunkNext;
    LayOut(size, true);
    uint8_t* at = Room(size);
    fBytes += int64_t(size);
    if (adjoins) {
        FlushPiece& last = fPieces.back();
        last.bytes = std::span<const uint8_t>(last.bytes.data(), last.bytes.size() + size);
        last.slack = slack > 0 ? slack : 0;
    } else {
        AddPart(segment, position, {at, size}, grows);
        fPieces.back().slack = slack > 0 ? slack : 0;
    }
    return {at, size};
}

FlushPieces::RoomAround FlushPieces::AddRoomAroundLent(uint32_t address, int32_t offset, size_t headSize,
                                                       std::span<const uint8_t> lent, size_t tailSize, int32_t slack,
                                                       Handle block) {
    const size_t size = headSize + lent.size() + tailSize;
    if (size == 0) return {};
    const int32_t segment = FlushSegmentOf(address);
    const int64_t position = FlushPositionOf(address, offset);
    const bool grows = LaidRoomGrows(segment, position, size);
    LayOut(size, true);
    if (!lent.empty()) Lend(block);
    fBytes += int64_t(size);
    RoomAround room;
    if (headSize > 0) room.head = {Room(headSize), headSize};
    if (tailSize > 0) room.tail = {Room(tailSize), tailSize};
    const size_t before = fPieces.size();
    AddPart(segment, position, room.head, grows);
    AddPart(segment, position + int64_t(headSize), lent, grows || fPieces.size() > before);
    if (!lent.empty()) fPieces.back().lent = true;
    AddPart(segment, position + int64_t(headSize + lent.size()), room.tail, grows || fPieces.size() > before);
    fPieces.back().slack = slack > 0 ? slack : 0;
    return room;
}

void FlushPieces::JoinParts() {
    if (!fHasParts && fLenders.empty()) return;
    std::vector<FlushPiece> joined;
    joined.reserve(fPieces.size());
    std::vector<uint8_t> scratch;
    for (size_t first = 0; first < fPieces.size();) {
        const size_t end = FlushPieceGroupEnd(fPieces, first);
        FlushPiece piece = fPieces[first];
        piece.slack = fPieces[end - 1].slack;
        piece.joined = piece.lent = false;
        if (end - first > 1 || fPieces[first].lent) {
            const std::span<const uint8_t> bytes = FlushPieceGroupBytes(fPieces, first, end, scratch);
            uint8_t* at = Room(bytes.size());
            std::memcpy(at, bytes.data(), bytes.size());
            piece.bytes = {at, bytes.size()};
        }
        joined.push_back(piece);
        first = end;
    }
    fPieces = std::move(joined);
    fHasParts = false;
    fRoomLast = false;
    ReleaseLenders();
}

void FlushPieces::Sort() {
    // Stable: of two pieces at one place the later one is written last.
    const auto before = [](const FlushPiece& a, const FlushPiece& b) {
        return a.segment != b.segment ? a.segment < b.segment : a.position < b.position;
    };
    if (std::is_sorted(fPieces.begin(), fPieces.end(), before)) return;
    if (!fHasParts) {
        std::stable_sort(fPieces.begin(), fPieces.end(), before);
        return;
    }
    // A group of parts moves whole, placed by its first.
    std::vector<std::pair<size_t, size_t>> groups;
    for (size_t first = 0; first < fPieces.size();) {
        const size_t end = FlushPieceGroupEnd(fPieces, first);
        groups.emplace_back(first, end);
        first = end;
    }
    std::stable_sort(groups.begin(), groups.end(),
                     [&](const auto& a, const auto& b) { return before(fPieces[a.first], fPieces[b.first]); });
    std::vector<FlushPiece> sorted;
    sorted.reserve(fPieces.size());
    for (const auto& [first, end] : groups)
        sorted.insert(sorted.end(), fPieces.begin() + ptrdiff_t(first), fPieces.begin() + ptrdiff_t(end));
    fPieces = std::move(sorted);
}

size_t FlushPieceGroupEnd(std::span<const FlushPiece> pieces, size_t first) {
    size_t end = first + 1;
    while (end < pieces.size() && pieces[end].joined) ++end;
    return end;
}

std::span<const uint8_t> FlushPieceGroupBytes(std::span<const FlushPiece> pieces, size_t first, size_t end,
                                              std::vector<uint8_t>& scratch) {
    if (end - first == 1) return pieces[first].bytes;
    scratch.clear();
    for (size_t i = first; i < end; ++i) scratch.insert(scratch.end(), pieces[i].bytes.begin(), pieces[i].bytes.end());
    return scratch;
}

void FlushPieces::RunInPlace() {
    for (auto& done : fDone) done();
    fDone.clear();
}

void FlushPieces::Clear() {
    fPieces.clear();
    fDone.clear();
    std::vector<Chunk>& spare = SpareChunks();
    const size_t kept = CurrentCacheManager() != nullptr ? kKeptChunks : kChunksKeptBetweenFlushes;
    for (auto& chunk : fChunks)
        if (spare.size() < kept) spare.push_back(std::move(chunk));
    fChunks.clear();
    fOwnStorage.clear();
    fTaken.clear();
    fChunkFree = 0;
    fChunkNext = nullptr;
    fChunkPopulated = nullptr;
    fRoomLast = false;
    fLaidFree = 0;
    fLaidLastInChunk = false;
    fHasParts = false;
    ReleaseLenders();
    fBytes = 0;
}

void SetCacheFlushStep(int16_t phase, FlushGatherStep step) {
    assert(phase >= 1 && phase <= kFlushPhaseCount);
    if (phase >= 1 && phase <= kFlushPhaseCount) Flushing().steps[phase] = step;
}

FlushGatherStep GetCacheFlushStep(int16_t phase) {
    return phase >= 1 && phase <= kFlushPhaseCount ? Flushing().steps[phase] : nullptr;
}

WriteInProgressScope::WriteInProgressScope() : fProcess(GetCurrentProcessNumber()) {
    FlushState& s = Flushing();
    ++s.writesInProgress;
    if (s.writesOf.size() <= fProcess) s.writesOf.resize(size_t(fProcess) + 1, 0);
    ++s.writesOf[fProcess];
}
WriteInProgressScope::~WriteInProgressScope() {
    FlushState& s = Flushing();
    assert(s.writesInProgress > 0 && fProcess < s.writesOf.size() && s.writesOf[fProcess] > 0);
    --s.writesInProgress;
    if (fProcess < s.writesOf.size() && s.writesOf[fProcess] > 0) --s.writesOf[fProcess];
}
int32_t WritesInProgress() { return Flushing().writesInProgress; }
int32_t WritesInProgressOf(uint16_t process) {
    const FlushState& s = Flushing();
    return process < s.writesOf.size() ? s.writesOf[process] : 0;
}
void DropWritesInProgressOf(uint16_t process) {
    FlushState& s = Flushing();
    if (process >= s.writesOf.size()) return;
    s.writesInProgress -= s.writesOf[process];
    s.writesOf[process] = 0;
}

void SetCacheFlushHooks(const CacheFlushHooks& hooks) { Flushing().hooks = hooks; }
const CacheFlushHooks& GetCacheFlushHooks() { return Flushing().hooks; }

// ---- the write buffer

VCacheWriteBuffer::VCacheWriteBuffer(VCacheManager* owner) : fOwner(owner) {
    (void)fOwner;
    fBuffer.reserve(kWriteBufferCapacity);
}

VCacheWriteBuffer::~VCacheWriteBuffer() {
    const OSErr err = FlushWriteBuffer();
    if (err != mac::noErr) Flushing().lastError = err;
}

OSErr VCacheWriteBuffer::FlushWriteBuffer() {
    if (fBuffer.empty()) return mac::noErr;
    OSErr err = FillHoles();
    if (err == mac::noErr) err = WriteDataBlock(fRunStart, 0, fBuffer.data(), int32_t(fBuffer.size()));
    fBuffer.clear();
    return err;
}

bool VCacheWriteBuffer::AppendFileBytes(int32_t length) {
    if (fBuffer.empty() || length <= 0 || int64_t(fBuffer.size()) + length > int64_t(fBuffer.capacity())) return false;
    fHoles.push_back({fBuffer.size(), size_t(length)});
    fBuffer.resize(fBuffer.size() + size_t(length));
    return true;
}

OSErr VCacheWriteBuffer::FillHoles() {
    const DataFileContext& data = TheDataFile();
    const int32_t segment = FlushSegmentOf(fRunStart);
    OSErr err = size_t(segment) > data.segments.size() ? OSErr(mac::eofErr) : OSErr(mac::noErr);
    // Holes close to each other are read at once, with the run's own bytes
    // between them, which are then left as they are.
    for (size_t first = 0; first < fHoles.size() && err == mac::noErr;) {
        size_t last = first;
        while (last + 1 < fHoles.size() &&
               fHoles[last + 1].first - (fHoles[last].first + fHoles[last].second) <= size_t(kFilePageBytes))
            ++last;
        const size_t from = fHoles[first].first;
        const size_t to = fHoles[last].first + fHoles[last].second;
        const int16_t ref = data.segments[size_t(segment - 1)].fileRef;
        fScratch.assign(to - from, 0);
        int32_t count = int32_t(to - from);
        err = mac::SetFPos(ref, mac::fsFromStart, FlushPositionOf(fRunStart, int32_t(from)));
        if (err == mac::noErr) err = mac::FSRead(ref, &count, fScratch.data());
        // Past the file's end it reads as zeros, as the write makes it.
        if (err == mac::eofErr) err = mac::noErr;
        if (err == mac::noErr)
            for (size_t k = first; k <= last; ++k)
                std::memcpy(fBuffer.data() + fHoles[k].first, fScratch.data() + (fHoles[k].first - from),
                            fHoles[k].second);
        first = last + 1;
    }
    fHoles.clear();
    return err;
}

bool VCacheWriteBuffer::AppendContinuing(int32_t segment, int64_t position, const uint8_t* bytes, int32_t length,
                                         const uint8_t* zeros, int32_t zeroCount) {
    if (fBuffer.empty() || FlushSegmentOf(fRunStart) != segment ||
        FlushPositionOf(fRunStart, int32_t(fBuffer.size())) != position ||
        int64_t(fBuffer.size()) + length + zeroCount > int64_t(fBuffer.capacity()))
        return false;
    fBuffer.insert(fBuffer.end(), bytes, bytes + length);
    fBuffer.insert(fBuffer.end(), zeros, zeros + zeroCount);
    return true;
}

bool VCacheWriteBuffer::Continues(uint32_t address) const {
    return !fBuffer.empty() && FlushSegmentOf(fRunStart) == FlushSegmentOf(address) &&
           FlushPositionOf(fRunStart, int32_t(fBuffer.size())) == FlushPositionOf(address, 0);
}

OSErr VCacheWriteBuffer::WriteBufferedPieces(uint32_t address, bool coalesce, const uint8_t* piece1, int32_t length1,
                                             const uint8_t* piece2, int32_t length2, const uint8_t* piece3,
                                             int32_t length3) {
    const int64_t total = int64_t(length1) + length2 + length3;
    const bool fits = total <= int64_t(fBuffer.capacity());
    if (!coalesce || !fits) {
        if (OSErr err = FlushWriteBuffer(); err != mac::noErr) return err;
        int32_t offset = 0;
        for (auto [piece, length] : {std::pair{piece1, length1}, {piece2, length2}, {piece3, length3}}) {
            if (length <= 0) continue;
            if (OSErr err = WriteDataBlock(address, offset, piece, length); err != mac::noErr) return err;
            offset += length;
        }
        return mac::noErr;
    }
    // Runs hold bytes of one segment that follow each other exactly.
    if (!Continues(address) || int64_t(fBuffer.size()) + total > int64_t(fBuffer.capacity())) {
        if (OSErr err = FlushWriteBuffer(); err != mac::noErr) return err;
        fRunStart = address;
    }
    for (auto [piece, length] : {std::pair{piece1, length1}, {piece2, length2}, {piece3, length3}})
        if (length > 0) fBuffer.insert(fBuffer.end(), piece, piece + length);
    return mac::noErr;
}

OSErr WriteDataBlock(uint32_t address, int32_t offset, const uint8_t* buffer, int32_t length) {
    const DataFileContext& data = TheDataFile();
    const int32_t segment = FlushSegmentOf(address);
    if (size_t(segment) > data.segments.size()) return mac::eofErr;
    const int16_t ref = data.segments[size_t(segment - 1)].fileRef;
    OSErr err = mac::SetFPos(ref, mac::fsFromStart, FlushPositionOf(address, offset));
    if (err == mac::noErr) {
        WriteFlushData(buffer, length, ref);
        err = FlushLastError();
    }
    return err;
}

// ---- the manager

VCacheManager::VCacheManager() {
    assert(Flushing().current == nullptr);
    if (Flushing().current == nullptr) Flushing().current = this;
}

VCacheManager::~VCacheManager() {
    if (Flushing().current == this) Flushing().current = nullptr;
}

OSErr VCacheManager::Gather(FlushPieces& pieces) {
    for (int16_t phase = 1; phase <= kFlushPhaseCount; ++phase) {
        fPhase = phase;
        if (FlushGatherStep step = Flushing().steps[phase])
            if (OSErr err = step(pieces); err != mac::noErr) return err;
    }
    return mac::noErr;
}

OSErr WritePiecesInPlace(const std::vector<FlushPiece>& all) {
    static constexpr uint8_t kZeros[kMaxJoiningZeros] = {};
    VCacheWriteBuffer buffer(CurrentCacheManager());
    OSErr err = mac::noErr;
    int32_t sinceProgress = 0;
    // A group of parts is written as the one piece it stands for, its parts
    // copied together (a chunk's worth at most: a group is as long as the
    // rooms that would have grown into each other in one chunk).
    std::vector<uint8_t> scratch;
    for (size_t i = 0, groupEnd = 0; i < all.size(); i = groupEnd) {
        groupEnd = FlushPieceGroupEnd(all, i);
        FlushPiece piece = all[i];
        piece.bytes = FlushPieceGroupBytes(all, i, groupEnd, scratch);
        piece.slack = all[groupEnd - 1].slack;
        if (piece.position > int64_t(0xFFFFFFC0)) {
            err = mac::paramErr;
            break;
        }
        const uint32_t address = (uint32_t(piece.position) & ~uint32_t(63)) | uint32_t(piece.segment - 1);
        const int32_t within = int32_t(piece.position & 63);
        const int64_t end = piece.position + int64_t(piece.bytes.size());
        // The zeros that join the next piece, when it starts within this
        // one's slack (index pages lie in blocks a little larger than them).
        const FlushPiece* next = groupEnd < all.size() ? &all[groupEnd] : nullptr;
        const int64_t gap = next != nullptr && next->segment == piece.segment ? next->position - end : -1;
        const int32_t pad = gap > 0 && gap <= piece.slack && gap <= kMaxJoiningZeros ? int32_t(gap) : 0;
        // A wider gap that holds no page of its own lies in pages this write
        // and the next dirty anyway: the file's own bytes there join them.
        const bool joinsByFile = gap > pad && GapJoinsByPages(end, next->position);
        const bool joinsNext = gap == pad || joinsByFile;
        if (within != 0) {
            // Off the 64-byte grid (the header's fields, the rest of a longer
            // page held past a shorter one): it joins the run it follows
            // exactly, or is written on its own.
            if (buffer.AppendContinuing(piece.segment, piece.position, piece.bytes.data(),
                                        int32_t(piece.bytes.size()), kZeros, pad)) {
                if (joinsByFile && !buffer.AppendFileBytes(int32_t(gap))) err = buffer.FlushWriteBuffer();
            } else {
                err = buffer.FlushWriteBuffer();
                if (err == mac::noErr)
                    err = WriteDataBlock(address, within, piece.bytes.data(), int32_t(piece.bytes.size()));
            }
        } else if (!buffer.Continues(address) && !joinsNext) {
            // A run of one piece: written from where it lies, as the buffer
            // would have written it on its own.
            err = buffer.FlushWriteBuffer();
            if (err == mac::noErr) err = WriteDataBlock(address, 0, piece.bytes.data(), int32_t(piece.bytes.size()));
        } else if (int64_t(piece.bytes.size()) >= kWrittenWhereItLies && pad == 0 && !joinsByFile) {
            // Large (records stored one after another): written from where
            // it lies rather than copied into the run. The pages it shares
            // with the pieces beside it are written just before and after.
            err = buffer.FlushWriteBuffer();
            if (err == mac::noErr) err = WriteDataBlock(address, 0, piece.bytes.data(), int32_t(piece.bytes.size()));
        } else {
            err = buffer.WriteBufferedPieces(address, true, piece.bytes.data(), int32_t(piece.bytes.size()), kZeros,
                                             pad);
            if (err == mac::noErr && joinsByFile && !buffer.AppendFileBytes(int32_t(gap)))
                err = buffer.FlushWriteBuffer();
        }
        if (err != mac::noErr) break;
        if (++sinceProgress == kPiecesBetweenProgress) {
            sinceProgress = 0;
            UpdateFlushProgress();
        }
    }
    if (err == mac::noErr) err = buffer.FlushWriteBuffer();
    return err;
}

namespace {

// New records' images go where they belong ahead of the passes, a batch at
// a time, made clean as a pass makes them: gathered by the pass, every
// modified image the zone holds would be copied at once beside the zone.
// Only for a large flush, whose pass would write them in place before its
// record anyway: the first batch must be whole.
void WriteRecordImagesAheadOfPasses() {
    const auto ahead = GetCachePurgeHooks().writeRecordImagesAhead;
    if (ahead == nullptr) return;
    constexpr auto kBatch = int32_t(kRedoLargeFlushBytes);
    for (int32_t least = kBatch; ahead(kBatch, least) > 0;) least = 0;
}

}  // namespace

int32_t VCacheManager::Flush() {
    FlushState& s = Flushing();
    fThrottleDelay = 1;
    s.deferred = false;
    if (s.running || TheDataFile().segments.empty()) {
        fThrottleDelay = 0;
        return s.count;
    }
    WriteRecordImagesAheadOfPasses();
    s.running = true;
    fStartTick = mac::TickCount();
    fLastYieldTick = fStartTick;
    s.statistics = CacheFlushStatistics{};
    s.statistics.startTick = fStartTick;
    // A pass put off by a change half done is tried again once the other
    // processes have run; those about to start a change sleep the throttle
    // delay meanwhile (WaitWhileFlushing), so the ones under way can end.
    // Only the cache process waits so: any other caller may be the one in
    // the middle of the change, and must not let others in.
    const bool canWait = GetCurrentProcessNumber() != 0 && GetCurrentProcessNumber() == uint16_t(CacheProcessNumber());
    OSErr err = mac::noErr;
    for (int32_t pass = 1;; ++pass) {
        s.statistics.passes = pass;
        err = Pass();
        if (!s.deferred || !canWait || pass == kMaxFlushPasses) break;
        YieldAbsolute();
        fLastYieldTick = mac::TickCount();
        if (fThrottleDelay < kMaxThrottle) fThrottleDelay *= 2;
    }
    s.lastError = err;
    KeepFewSpareChunks();
    s.statistics.ticks = mac::TickCount() - fStartTick;
    s.statistics.phase = 0;
    s.running = false;
    fPhase = 0;
    fThrottleDelay = 0;
    return ++s.count;
}

OSErr VCacheManager::Pass() {
    FlushState& s = Flushing();
    s.deferred = false;
    if (s.writesInProgress > 0) {
        // A change half done would be caught half written: it waits for the
        // next pass, everything staying modified.
        s.deferred = true;
        return mac::noErr;
    }
    const bool wasModified = s.modified;
    s.modified = false;
    const uint8_t writing = FlushTransactionOpen() ? kStateWritingInTransaction : kStateWriting;
    // Held once committed, until the redo file is begun afresh.
    auto owned = std::make_unique<FlushPieces>();
    FlushPieces& pieces = *owned;
    // Gathering only copies what is to be written: without memory for the
    // copies the pass writes nothing, and everything stays modified.
    OSErr err = mac::noErr;
    try {
        err = Gather(pieces);
    } catch (const std::bad_alloc&) {
        err = mac::memFullErr;
        pieces.Clear();
    }
    if (err == kFlushItemBusy) {
        s.deferred = true;
        err = mac::noErr;
        pieces.Clear();
    }
    const bool empty = pieces.Empty();
    bool written = false;
    if (err == mac::noErr && !empty) {
        // The header area's copies and the sort take memory too: short of
        // it, as for the gathering.
        try {
            FlushGatherHeaderArea(pieces, writing);
            pieces.Sort();
        } catch (const std::bad_alloc&) {
            err = mac::memFullErr;
            pieces.Clear();
        }
        // Every piece has a data address: none can fail in place for that
        // once the flush is committed.
        for (const FlushPiece& piece : pieces.Pieces())
            if (piece.position < 0 || piece.position > int64_t(0xFFFFFFC0) || piece.bytes.size() > size_t(INT32_MAX))
                err = mac::paramErr;
    }
    if (err == mac::noErr && !empty) {
        FlushJournal(kJournalFlushBegin);
        SetFlushByteCounter(0);
        SetFlushDataWritten(0);
        // The flush is on disk once its record in the redo file is: the
        // writing state before it shows a cut, unsynced.
        const uint8_t stateBefore = TheDataFile().header[kHeaderStateOffset];
        err = FlushWriteState(writing);
        if (err == mac::noErr) {
            try {
                err = WriteUnreachedPiecesInPlace(pieces);
                if (err == mac::noErr) err = CommitFlushToRedoFile(pieces);
            } catch (const std::bad_alloc&) {
                err = mac::memFullErr;
            }
        }
        // Not surely on disk: direct writes must still mark the file first.
        if (err != mac::noErr) TheDataFile().header[kHeaderStateOffset] = stateBefore;
        if (err == mac::noErr) {
            fPhase = kFlushPhaseCount;
            s.statistics.phase = fPhase;
            s.statistics.bytesWritten += pieces.Bytes();
            UpdateFlushProgress();
            // Its pieces are read back from the redo file's keeping until
            // they are written in place with the next start afresh.
            pieces.RunInPlace();
            written = true;
            err = FlushMarkClean(writing);
            HoldFlushUntilInPlace(std::move(owned));
            FlushJournal(kJournalFlushEnd);
        }
    }
    // What was not written stays modified for the next flush.
    if (!written && (s.deferred || err != mac::noErr)) s.modified = s.modified || wasModified || !empty;
    return err;
}

VCacheManager* CurrentCacheManager() { return Flushing().current; }

void WaitWhileFlushing() {
    const VCacheManager* manager = Flushing().current;
    if (manager == nullptr || manager->ThrottleDelay() <= 0 || GetCurrentProcessNumber() == 0) return;
    const uint32_t until = mac::TickCount() + uint32_t(std::min(manager->ThrottleDelay(), kMaxThrottle + 4));
    while (Flushing().current != nullptr && mac::TickCount() < until) YieldAbsolute();
}

void FlushDataCache(bool immediately) {
    // A request made during a flush returns at once. Not immediately: the
    // cache process flushes, the caller waiting; without one (or from the
    // cache process itself) the caller flushes.
    if (Flushing().running || Flushing().current != nullptr) return;
    if (!immediately && AskCacheProcessToFlush()) return;
    if (Flushing().running || Flushing().current != nullptr) return;
    VCacheManager manager;
    manager.Flush();
}

void MarkCacheModified() { Flushing().modified = true; }
bool IsCacheModified() { return Flushing().modified; }
bool IsCacheFlushRunning() { return Flushing().running; }

void NoteReleasedRecord(uint32_t address, int32_t size) {
    FlushState& s = Flushing();
    // A change that fails takes its space again: its releases go with it.
    static uint32_t noted = 0;
    if (ChangeJournalActive() && noted != ChangeGeneration()) {
        noted = ChangeGeneration();
        const size_t before = s.released.size();
        NoteUndo([before] {
            std::vector<ReleasedRecord>& released = Flushing().released;
            if (released.size() > before) released.resize(before);
        });
    }
    s.released.push_back(ReleasedRecord{address, size});
    s.modified = true;
}
size_t ReleasedRecordCount() { return Flushing().released.size(); }

const CacheFlushStatistics& GetCacheFlushStatistics() { return Flushing().statistics; }
void SetFlushStatisticsDisplay(bool on) { Flushing().statisticsDisplay = on; }

void UpdateFlushProgress() {
    FlushState& s = Flushing();
    const bool window = s.windowShown || s.hooks.drawFlushProgress != nullptr;
    if (!s.statisticsDisplay || !window || s.current == nullptr) return;
    const uint32_t now = mac::TickCount();
    if (s.lastDrawTick != 0 && now - s.lastDrawTick < kFlushDrawTicks) return;
    s.lastDrawTick = now;
    const uint32_t ticks = now - s.statistics.startTick;
    const int64_t perSecond = ticks == 0 ? 0 : s.statistics.bytesWritten * 60 / int64_t(ticks);
    const int16_t phase = int16_t(s.current->Phase());
    if (s.windowShown)
        s.windowText = std::string(FlushPhaseName(phase)) + "\tFlushed: " + std::to_string(s.statistics.bytesWritten) +
                       "\tBytes/s: " + std::to_string(perSecond);
    if (s.hooks.drawFlushProgress) s.hooks.drawFlushProgress(phase, s.statistics.bytesWritten, perSecond);
}

void ShowFlushWindow() {
    Flushing().windowShown = true;
    Flushing().windowText.clear();
    Flushing().lastDrawTick = 0;
}
void CloseFlushWindow() { Flushing().windowShown = false; }
bool IsFlushWindowShown() { return Flushing().windowShown; }
const std::string& FlushWindowText() { return Flushing().windowText; }

const char* FlushPhaseName(int16_t phase) {
    static constexpr const char* kNames[kFlushPhaseCount + 1] = {"",
                                                                 "Released records",
                                                                 "Record images",
                                                                 "Index pages",
                                                                 "Record address tables",
                                                                 "Index address tables",
                                                                 "Table records",
                                                                 "Segment bitmaps"};
    return phase >= 1 && phase <= kFlushPhaseCount ? kNames[phase] : "";
}

int32_t CacheFlushCount() { return Flushing().count; }
OSErr LastCacheFlushError() { return Flushing().lastError; }
bool LastCacheFlushDeferred() { return Flushing().deferred; }

void ResetCacheFlush() {
    Flushing() = FlushState{};
    ResetChangeJournal();
    ResetRedoFile();
    ResetCacheProcess();
}
