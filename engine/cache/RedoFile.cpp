// The redo file (see RedoFile.h).
#include "engine/cache/RedoFile.h"

#include <fcntl.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cassert>
#include <cstring>
#include <iterator>
#include <map>
#include <memory>
#include <random>
#include <string_view>
#include <new>
#include <tuple>
#include <utility>
#include <vector>

#include "engine/core/DataSegmentIO.h"
#include "platform/os/Files.h"
#include "platform/toolbox/ByteOrder.h"
#include "platform/toolbox/FileManager.h"
#include "toolbox/system/memory/CheckedMemory.h"

namespace {

constexpr std::string_view kHeadMagic = "Q7REDO02";
constexpr std::string_view kRecordMagic = "Q7REDREC";
constexpr std::string_view kTailMagic = "Q7REDEND";
constexpr std::string_view kEarlierHeadMagic = "Q7REDO01";
constexpr int32_t kEarlierHeadSize = 24;
constexpr int32_t kHeadSummed = 56;
constexpr uint64_t kFnvOffset = 14695981039346656037ull;
constexpr uint64_t kFnvPrime = 1099511628211ull;
// Far more than any flush writes: a longer count is damage, not a size.
constexpr uint64_t kMaxBody = uint64_t(1) << 40;
// The file keeps its length from cycle to cycle (a sync of bytes written
// over is a sync of data alone), unless a flush far larger than a cycle
// left it longer than this.
constexpr int64_t kKeptRedoLength = 2 * kRedoCycleBytes;

struct RedoState {
    bool notePending = false;
    bool rebuildAsked = false;
    bool unapplied = false;  // the last recovery found flushes it could not put in place
    // This run's cycle: the records written since the data file was last
    // synced. It belongs to the open data file while the file's context
    // carries its token (a new opening starts a new one).
    uint32_t token = 0;
    uint32_t lastToken = 0;
    uint64_t generation = 0;
    uint64_t sequence = 0;  // records of the cycle
    int64_t end = kRedoRecordsStart;
    bool headOnDisk = false;
    // Writing the held pieces in place failed: the records are applied
    // again from the file instead.
    bool applyAgain = false;
    // What a recovery found carried and could not write back.
    std::vector<CarriedFile> kept;
    // Per segment, where the bytes begin that neither the data file as an
    // opening restores it nor any record of the cycle holds: at least the
    // used end at the cycle's last commit (at its start, before one) and
    // the end of every piece its records hold. Used ends only grow while a
    // file is open, so it only moves on.
    std::vector<int64_t> unreachedFrom;
    // Unreached bytes were written ahead of a flush since the data file was
    // last synced: the next record must not be durable before them.
    bool aheadUnsynced = false;
};
RedoState& Redo() {
    static RedoState state;
    return state;
}

// The pieces of the cycle's flushes, not yet in place: the latest bytes
// at each place, in the storage of the flushes that hold them. A flush is
// let go once every place it held is held by later ones, and the few
// places still read of flushes mostly held over are copied together, so
// the memory held is about that of the places, not of the whole cycle.
struct HeldPiece {
    int64_t end = 0;
    const uint8_t* bytes = nullptr;
    int32_t slack = 0;
    uint32_t flush = 0;
};
using HeldPlace = std::pair<int32_t, int64_t>;  // segment, position
struct HeldFlush {
    std::unique_ptr<FlushPieces> pieces;
    std::vector<uint8_t> copied;  // the storage of places copied together
    int64_t bytes = 0;            // of its storage
    int64_t read = 0;             // of it still held at a place
    int32_t places = 0;
};
struct Held {
    uint32_t token = 0;
    std::map<HeldPlace, HeldPiece> pieces;
    std::map<uint32_t, HeldFlush> flushes;
    uint32_t lastFlush = 0;
    int64_t bytes = 0;  // of the flushes' storage
};
Held& Holding() {
    static Held held;
    return held;
}

RedoCarryHooks& CarryHooks() {
    static RedoCarryHooks hooks;
    return hooks;
}

// What the records carry is made durable where it belongs before they go.
void BeforeRecordsDropped() {
    if (auto before = CarryHooks().beforeRecordsDropped) before();
}
void RecordsDropping() {
    if (auto dropping = CarryHooks().recordsDropping) dropping();
}

bool CycleOfOpenFile() {
    const RedoState& r = Redo();
    return r.token != 0 && TheDataFile().redoCycle == r.token;
}

// A place of a held flush's storage taken (a count of 1) or let go (-1);
// the flush goes once nothing of it is read, unless it is being held.
void CountHeldPlace(uint32_t flush, int32_t places, int64_t bytes, uint32_t holding) {
    Held& held = Holding();
    const auto it = held.flushes.find(flush);
    if (it == held.flushes.end()) return;
    it->second.places += places;
    it->second.read += bytes;
    if (it->second.places > 0 || flush == holding) return;
    held.bytes -= it->second.bytes;
    held.flushes.erase(it);
}

uint32_t NewHeldFlush() {
    Held& held = Holding();
    do {
        ++held.lastFlush;
    } while (held.lastFlush == 0 || held.flushes.count(held.lastFlush) != 0);
    return held.lastFlush;
}

// Bytes at [start, end) of a segment in the storage of a held flush, over
// whatever was held there (none: only what was held there let go).
void HoldPiece(int32_t segment, int64_t start, int64_t end, const uint8_t* bytes, int32_t slack, uint32_t flush) {
    auto& held = Holding().pieces;
    auto it = held.lower_bound({segment, start});
    if (it != held.begin()) {
        const auto before = std::prev(it);
        if (before->first.first == segment && before->second.end > start) it = before;
    }
    while (it != held.end() && it->first.first == segment && it->first.second < end) {
        const int64_t from = it->first.second;
        const HeldPiece old = it->second;
        it = held.erase(it);
        int32_t places = -1;
        int64_t bytesKept = from - old.end;
        if (from < start && held.emplace(HeldPlace{segment, from}, HeldPiece{start, old.bytes, 0, old.flush}).second) {
            ++places;
            bytesKept += start - from;
        }
        if (old.end > end &&
            held.emplace(HeldPlace{segment, end}, HeldPiece{old.end, old.bytes + (end - from), old.slack, old.flush})
                .second) {
            ++places;
            bytesKept += old.end - end;
        }
        CountHeldPlace(old.flush, places, bytesKept, flush);
    }
    if (bytes != nullptr && held.emplace(HeldPlace{segment, start}, HeldPiece{end, bytes, slack, flush}).second)
        CountHeldPlace(flush, 1, end - start, flush);
}

// The places still read of flushes less than a quarter read, copied into
// storage of their own, and those flushes let go.
void CopyMostlyHeldOver(uint32_t holding) {
    Held& held = Holding();
    std::vector<uint32_t> sparse;
    int64_t total = 0;
    for (const auto& [id, flush] : held.flushes)
        if (id != holding && flush.read * 4 < flush.bytes) {
            sparse.push_back(id);
            total += flush.read;
        }
    if (sparse.size() < 2 && (sparse.empty() || held.flushes[sparse.front()].pieces == nullptr)) return;
    const uint32_t id = NewHeldFlush();
    HeldFlush& copy = held.flushes[id];
    copy.copied.resize(size_t(total));
    copy.bytes = total;
    held.bytes += total;
    size_t at = 0;
    for (auto& [place, piece] : held.pieces) {
        if (!std::binary_search(sparse.begin(), sparse.end(), piece.flush)) continue;
        const size_t n = size_t(piece.end - place.second);
        std::memcpy(copy.copied.data() + at, piece.bytes, n);
        piece.bytes = copy.copied.data() + at;
        piece.flush = id;
        at += n;
        ++copy.places;
        copy.read += int64_t(n);
    }
    for (const uint32_t old : sparse) {
        held.bytes -= held.flushes[old].bytes;
        held.flushes.erase(old);
    }
    if (copy.places == 0) {
        held.bytes -= copy.bytes;
        held.flushes.erase(id);
    }
}

// The cycle's token stays: the cycle goes on after its pieces are in
// place, and what it holds next must still be read.
void DropHeld() {
    const uint32_t token = Holding().token;
    Holding() = Held{};
    Holding().token = token;
    SetDataReadOverlay(nullptr);
}

// Reads of the data file find the held bytes.
void OverlayHeld(int32_t segment, int64_t position, uint8_t* bytes, int32_t count) {
    const Held& held = Holding();
    if (held.pieces.empty() || !CycleOfOpenFile() || held.token != Redo().token) return;
    const int64_t end = position + count;
    auto it = held.pieces.lower_bound({segment, position});
    if (it != held.pieces.begin()) {
        const auto before = std::prev(it);
        if (before->first.first == segment && before->second.end > position) it = before;
    }
    for (; it != held.pieces.end() && it->first.first == segment && it->first.second < end; ++it) {
        const int64_t from = std::max(position, it->first.second);
        const int64_t to = std::min(end, it->second.end);
        if (from < to) std::memcpy(bytes + (from - position), it->second.bytes + (from - it->first.second), size_t(to - from));
    }
}

uint64_t NewGeneration() {
    std::random_device device;
    const uint64_t g = (uint64_t(device()) << 32) ^ device();
    return g == 0 ? 1 : g;
}

int64_t AlignRecord(int64_t at) { return (at + kRedoRecordAlign - 1) / kRedoRecordAlign * kRedoRecordAlign; }

void RedoStore64(uint8_t* p, uint64_t v) {
    mac::StoreLE32(p, uint32_t(v));
    mac::StoreLE32(p + 4, uint32_t(v >> 32));
}
uint64_t RedoLoad64(const uint8_t* p) { return uint64_t(mac::LoadLE32(p)) | (uint64_t(mac::LoadLE32(p + 4)) << 32); }

// The records' checksum: four FNV-1a lanes over 64-bit words, so that the
// multiplications of a megabyte do not wait on each other, then folded
// with the length. Bytes given in any slicing sum the same.
class RedoSum {
public:
    void Add(const uint8_t* bytes, size_t count) {
        fLength += count;
        if (fCarried > 0) {
            const size_t take = std::min(count, kBlock - fCarried);
            std::memcpy(fCarry + fCarried, bytes, take);
            fCarried += take;
            bytes += take;
            count -= take;
            if (fCarried < kBlock) return;
            Block(fLanes, fCarry);
            fCarried = 0;
        }
        // The lanes in locals: stores through the bytes could otherwise
        // reach them, and the compiler would reload them every word.
        uint64_t lanes[4] = {fLanes[0], fLanes[1], fLanes[2], fLanes[3]};
        for (; count >= kBlock; bytes += kBlock, count -= kBlock) Block(lanes, bytes);
        std::memcpy(fLanes, lanes, sizeof lanes);
        std::memcpy(fCarry, bytes, count);
        fCarried = count;
    }
    uint64_t Value() const {
        uint64_t lanes[4];
        std::memcpy(lanes, fLanes, sizeof lanes);
        if (fCarried > 0) {
            uint8_t last[kBlock] = {};
            std::memcpy(last, fCarry, fCarried);
            Block(lanes, last);
        }
        uint64_t h = (kFnvOffset ^ fLength) * kFnvPrime;
        for (const uint64_t lane : lanes) {
            h = (h ^ lane) * kFnvPrime;
            h ^= h >> 31;
        }
        return h;
    }

private:
    static constexpr size_t kBlock = 32;
    static void Block(uint64_t* lanes, const uint8_t* bytes) {
        for (int i = 0; i < 4; ++i) {
            uint64_t word;
            std::memcpy(&word, bytes + 8 * i, 8);
            lanes[i] = (lanes[i] ^ word) * kFnvPrime;
        }
    }

    uint64_t fLanes[4] = {kFnvOffset, kFnvOffset ^ 1, kFnvOffset ^ 2, kFnvOffset ^ 3};
    uint8_t fCarry[kBlock] = {};
    size_t fCarried = 0;
    uint64_t fLength = 0;
};

uint64_t SumOf(const uint8_t* bytes, size_t count) {
    RedoSum sum;
    sum.Add(bytes, count);
    return sum.Value();
}

std::string RedoFolderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash + 1);
}

// The folder's entry for a new file reaches the disk with it.
void RedoSyncFolder(const std::string& path) {
    const int fd = ::open(RedoFolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

// Opens the redo file for writing, made when missing.
OSErr RedoOpenForWriting(const std::string& path, int16_t* ref) {
    if (path.empty()) return mac::fnfErr;
    OSErr err = mac::OpenFileByPath(path.c_str(), mac::fsRdWrPerm, ref);
    if (err != mac::fnfErr) return err;
    const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
    if (fd < 0) return mac::ErrorFromErrno(errno);
    ::close(fd);
    RedoSyncFolder(path);
    return mac::OpenFileByPath(path.c_str(), mac::fsRdWrPerm, ref);
}

OSErr RedoWriteAt(int16_t ref, int64_t position, const uint8_t* bytes, int32_t count) {
    if (OSErr err = mac::SetFPos(ref, mac::fsFromStart, position); err != mac::noErr) return err;
    int32_t moved = count;
    OSErr err = mac::FSWrite(ref, &moved, bytes);
    if (err == mac::noErr && moved != count) err = mac::ioErr;
    return err;
}

OSErr RedoReadAt(int16_t ref, int64_t position, uint8_t* bytes, int64_t count) {
    if (count < 0 || count > INT32_MAX) return mac::paramErr;
    if (OSErr err = mac::SetFPos(ref, mac::fsFromStart, position); err != mac::noErr) return err;
    int32_t moved = int32_t(count);
    return mac::FSRead(ref, &moved, bytes);
}

OSErr RedoClose(int16_t ref, OSErr err) {
    const OSErr closed = mac::FSClose(ref);
    return err != mac::noErr ? err : closed;
}

// A record written past the file's end makes its sync a commit of the file
// system's journal as well (the file's length changed), which costs a small
// record more than its bytes do. Before such a record the file is made
// longer with zeros, a step at a time up to a cycle's length, synced with
// the record: the records of the next many commits are then written over
// bytes the file holds, and their syncs are of data alone (the file keeps
// its length from cycle to cycle after that). Zeros after the last record
// end an opening's walk as the file's end or an earlier cycle's bytes do,
// and they are no part of what is committed: when they cannot be written
// the record grows the file itself. Large records go as before: zeros
// ahead of them would cost about as much as their own bytes; and so do the
// first step's, so that a file of a few records stays as short as they are.
constexpr int64_t kRedoLengthenStep = int64_t(1) << 20;
constexpr int64_t kRedoLengthenBelow = kRedoLengthenStep / 4;
static_assert(kRedoCycleBytes % kRedoLengthenStep == 0);

void LengthenAhead(int16_t ref, int64_t recordAt, int64_t recordSize) {
    const int64_t recordEnd = recordAt + recordSize;
    if (recordSize >= kRedoLengthenBelow || recordEnd <= kRedoLengthenStep || recordEnd > kRedoCycleBytes) return;
    int64_t size = 0;
    if (mac::GetEOF(ref, &size) != mac::noErr || size >= recordEnd) return;
    const int64_t to = std::min(kRedoCycleBytes, (recordEnd + kRedoLengthenStep) & ~(kRedoLengthenStep - 1));
    // Never over the record's own place, nor anything before it.
    const int64_t from = std::max(size, recordEnd);
    if (to <= from) return;
    const std::vector<uint8_t> zeros(size_t(to - from), 0);
    RedoWriteAt(ref, from, zeros.data(), int32_t(zeros.size()));
}

void FillHead(uint8_t* head, uint64_t generation, bool note) {
    std::memset(head, 0, kRedoHeadSize);
    std::memcpy(head, kHeadMagic.data(), kHeadMagic.size());
    mac::StoreLE32(head + 8, note ? kRedoNoteFlag : 0);
    RedoStore64(head + 16, generation);
    RedoStore64(head + kHeadSummed, SumOf(head, kHeadSummed));
}

struct Head {
    bool valid = false;
    bool earlier = false;
    bool note = false;
    uint64_t generation = 0;
};

Head ParseHead(const uint8_t* bytes, int64_t size) {
    Head head;
    if (size >= kRedoHeadSize && std::memcmp(bytes, kHeadMagic.data(), kHeadMagic.size()) == 0 &&
        RedoLoad64(bytes + kHeadSummed) == SumOf(bytes, kHeadSummed)) {
        head.valid = true;
        head.note = (mac::LoadLE32(bytes + 8) & kRedoNoteFlag) != 0;
        head.generation = RedoLoad64(bytes + 16);
    } else if (size >= kEarlierHeadSize && std::memcmp(bytes, kEarlierHeadMagic.data(), kEarlierHeadMagic.size()) == 0) {
        head.earlier = true;
        head.note = (mac::LoadLE32(bytes + 8) & kRedoNoteFlag) != 0;
    }
    return head;
}

bool PlaceBefore(const FlushPiece& a, const FlushPiece& b) {
    return a.segment != b.segment ? a.segment < b.segment : a.position < b.position;
}

// A carried piece as its record holds it: its bytes, or where they lie
// among the record's data pieces.
struct CarriedPart {
    int64_t position = 0;
    std::span<const uint8_t> bytes;
    uint32_t source = 0;  // the data piece holding them, from 1; 0: they follow
    uint32_t offset = 0;
};
constexpr uint64_t kCarriedSectionHead = 16;  // path length, identity, count
constexpr uint64_t kCarriedPartHead = 16;     // position, length, source
constexpr uint64_t kCarriedSourceOffset = 4;

// The bytes of a group of parts from an offset in it are these.
bool GroupHolds(std::span<const FlushPiece> parts, int64_t from, std::span<const uint8_t> bytes) {
    for (const FlushPiece& part : parts) {
        const int64_t size = int64_t(part.bytes.size());
        if (from >= size) {
            from -= size;
            continue;
        }
        const size_t n = std::min(bytes.size(), size_t(size - from));
        if (std::memcmp(part.bytes.data() + from, bytes.data(), n) != 0) return false;
        bytes = bytes.subspan(n);
        from = 0;
        if (bytes.empty()) return true;
    }
    return bytes.empty();
}

// The data piece (from 1, numbered in the record: a group of parts is one)
// of pieces in place order that holds a carried piece's bytes byte for
// byte, and where in it; 0 when none does.
uint32_t SourceOf(std::span<const FlushPiece> pieces, std::span<const uint32_t> numbers, const CarriedPiece& carried,
                  uint32_t* offset) {
    if (carried.segment == 0 || carried.bytes.empty()) return 0;
    const FlushPiece place{carried.segment, carried.dataPosition, {}};
    const auto after = std::upper_bound(pieces.begin(), pieces.end(), place, PlaceBefore);
    if (after == pieces.begin()) return 0;
    size_t first = size_t(after - pieces.begin()) - 1;
    while (first > 0 && pieces[first].joined) --first;
    const size_t end = FlushPieceGroupEnd(pieces, first);
    const FlushPiece& holder = pieces[first];
    const int64_t size = pieces[end - 1].position + int64_t(pieces[end - 1].bytes.size()) - holder.position;
    const int64_t from = carried.dataPosition - holder.position;
    if (holder.segment != carried.segment || from < 0 || from > int64_t(UINT32_MAX) ||
        size - from < int64_t(carried.bytes.size()) || !GroupHolds(pieces.subspan(first, end - first), from, carried.bytes))
        return 0;
    *offset = uint32_t(from);
    return numbers[first];
}

// The carried pieces as the record holds them, beside its data pieces;
// answers the bytes of the carried section.
uint64_t PlanCarried(std::span<const FlushPiece> pieces, size_t pathLength, std::span<const CarriedPiece> carried,
                     std::vector<CarriedPart>* parts) {
    parts->clear();
    const bool ordered = std::is_sorted(pieces.begin(), pieces.end(), PlaceBefore);
    std::vector<uint32_t> numbers(pieces.size());
    for (size_t i = 0, n = 0; i < pieces.size(); ++i) numbers[i] = uint32_t(n += pieces[i].joined ? 0 : 1);
    uint64_t bytes = kCarriedSectionHead + pathLength;
    for (const CarriedPiece& piece : carried) {
        CarriedPart part{piece.position, piece.bytes};
        if (ordered) part.source = SourceOf(pieces, numbers, piece, &part.offset);
        bytes += kCarriedPartHead + (part.source != 0 ? kCarriedSourceOffset : part.bytes.size());
        parts->push_back(part);
    }
    return bytes;
}

// Writes a record from its start in gathered writes, summing what it is
// given: small bytes (heads, words) are copied together, the rest is
// written from where it lies, which must hold it until Finish.
class RecordWriter {
public:
    RecordWriter(int16_t ref, int64_t at) : fRef(ref), fAt(at), fCopied(Kept()) {
        fCopied.clear();
        fCopied.reserve(kCopiedBytes);
        fParts.reserve(kMostParts);
    }

    void Put(const uint8_t* bytes, size_t count, bool summed = true) {
        if (fError != mac::noErr || count == 0) return;
        if (summed) fSum.Add(bytes, count);
        if (fParts.size() == kMostParts || (count < kCopiedBelow && fCopied.size() + count > kCopiedBytes)) Drain();
        if (count >= kCopiedBelow) {
            fParts.push_back({const_cast<uint8_t*>(bytes), count});
            return;
        }
        // Reserved whole: what is copied never moves until drained.
        uint8_t* at = fCopied.data() + fCopied.size();
        fCopied.insert(fCopied.end(), bytes, bytes + count);
        assert(at == fCopied.data() + fCopied.size() - count);
        if (!fParts.empty() && static_cast<uint8_t*>(fParts.back().iov_base) + fParts.back().iov_len == at)
            fParts.back().iov_len += count;
        else
            fParts.push_back({at, count});
    }
    uint64_t Sum() const { return fSum.Value(); }
    OSErr Finish() {
        Drain();
        return fError;
    }

private:
    static constexpr size_t kCopiedBelow = 512;
    static constexpr size_t kCopiedBytes = size_t(64) << 10;
    static constexpr size_t kMostParts = 1024;

    // One store for every record: memory fresh from the system costs a
    // page fault a page on its first touch.
    static std::vector<uint8_t>& Kept() {
        static std::vector<uint8_t> copied;
        return copied;
    }

    void Drain() {
        if (fParts.empty() || fError != mac::noErr) return;
        int64_t wanted = 0;
        for (const struct iovec& part : fParts) wanted += int64_t(part.iov_len);
        int64_t written = 0;
        fError = mac::SetFPos(fRef, mac::fsFromStart, fAt);
        if (fError == mac::noErr) fError = mac::FSWriteGathered(fRef, fParts.data(), int32_t(fParts.size()), &written);
        if (fError == mac::noErr && written != wanted) fError = mac::ioErr;
        fAt += wanted;
        fParts.clear();
        fCopied.clear();
    }

    int16_t fRef;
    int64_t fAt;
    std::vector<uint8_t>& fCopied;
    std::vector<struct iovec> fParts;
    RedoSum fSum;
    OSErr fError = mac::noErr;
};

OSErr RedoSyncSegments() {
    OSErr err = mac::noErr;
    for (const SegmentEntry& segment : TheDataFile().segments) {
        const OSErr flushed = mac::FlushFile(segment.fileRef);
        if (err == mac::noErr) err = flushed;
    }
    if (err == mac::noErr) Redo().aheadUnsynced = false;
    return err;
}

OSErr RedoWritePieceInPlace(const FlushPiece& piece) {
    const DataFileContext& data = TheDataFile();
    if (piece.segment < 1 || size_t(piece.segment) > data.segments.size()) return mac::eofErr;
    if (piece.bytes.size() > size_t(INT32_MAX)) return mac::paramErr;
    const int16_t ref = data.segments[size_t(piece.segment - 1)].fileRef;
    return RedoWriteAt(ref, piece.position, piece.bytes.data(), int32_t(piece.bytes.size()));
}

// The pieces of a record's body (or of an earlier layout's) from *at on,
// their bytes where they lie in it; *at then follows the last.
bool ParsePiecesUpTo(const uint8_t* p, size_t* from, size_t end, uint32_t count, std::vector<FlushPiece>* pieces) {
    size_t at = *from;
    for (uint32_t i = 0; i < count; ++i) {
        if (end - at < size_t(kRedoPieceHeadSize)) return false;
        FlushPiece piece;
        piece.segment = int32_t(mac::LoadLE32(p + at));
        piece.position = int64_t(RedoLoad64(p + at + 4));
        const uint32_t length = mac::LoadLE32(p + at + 12);
        at += kRedoPieceHeadSize;
        if (end - at < length || piece.position < 0 || piece.segment < 1 || piece.segment > kMaxDataSegments)
            return false;
        piece.bytes = std::span<const uint8_t>(p + at, length);
        at += length;
        pieces->push_back(piece);
    }
    *from = at;
    return true;
}

// The same, filling the body exactly.
bool ParsePieces(const uint8_t* p, size_t at, size_t end, uint32_t count, std::vector<FlushPiece>* pieces) {
    return ParsePiecesUpTo(p, &at, end, count, pieces) && at == end;
}

// What one record holds: its pieces, and what it carries of another file.
struct RecordRead {
    std::vector<FlushPiece> pieces;
    bool carries = false;
    std::string_view carriedPath;
    uint64_t carriedIdentity = 0;
    std::vector<CarriedPiece> carried;
};

// A record's carried bytes added, copied, to what earlier records carried.
void KeepCarried(const RecordRead& read, std::vector<CarriedFile>* files) {
    CarriedFile* file = nullptr;
    for (CarriedFile& f : *files)
        if (f.path == read.carriedPath && f.identity == read.carriedIdentity) file = &f;
    if (file == nullptr) {
        files->push_back(CarriedFile{std::string(read.carriedPath), read.carriedIdentity, {}});
        file = &files->back();
    }
    for (const CarriedPiece& piece : read.carried)
        file->pieces.emplace_back(piece.position, std::vector<uint8_t>(piece.bytes.begin(), piece.bytes.end()));
}

// The carried section that ends a body of a record with the flag; false
// when it does not fill the body exactly or refers past the record's data
// pieces.
bool ParseCarried(const uint8_t* p, size_t at, size_t end, bool refers, RecordRead* read) {
    if (end - at < 4) return false;
    const uint32_t pathLength = mac::LoadLE32(p + at);
    at += 4;
    if (end - at < size_t(pathLength) + 12) return false;
    read->carriedPath = std::string_view(reinterpret_cast<const char*>(p + at), pathLength);
    at += pathLength;
    read->carriedIdentity = RedoLoad64(p + at);
    at += 8;
    const uint32_t count = mac::LoadLE32(p + at);
    at += 4;
    for (uint32_t i = 0; i < count; ++i) {
        if (end - at < 12) return false;
        const int64_t position = int64_t(RedoLoad64(p + at));
        const uint32_t length = mac::LoadLE32(p + at + 8);
        at += 12;
        if (position < 0) return false;
        uint32_t source = 0;
        if (refers) {
            if (end - at < 4) return false;
            source = mac::LoadLE32(p + at);
            at += 4;
        }
        if (source == 0) {
            if (end - at < length) return false;
            read->carried.push_back({position, std::span<const uint8_t>(p + at, length)});
            at += length;
            continue;
        }
        if (end - at < 4 || source > read->pieces.size()) return false;
        const uint32_t offset = mac::LoadLE32(p + at);
        at += 4;
        const std::span<const uint8_t> held = read->pieces[source - 1].bytes;
        if (offset > held.size() || held.size() - offset < length) return false;
        read->carried.push_back({position, held.subspan(offset, length)});
    }
    read->carries = true;
    return at == end;
}

// Walks the whole records of the file's cycle in order, each handed over
// with its pieces; stops at the first that is not whole, or when told to.
// Answers whether a torn one was met (a record head of the cycle that is
// not whole).
template <typename EachRecord>
bool WalkRecords(int16_t ref, int64_t size, uint64_t generation, EachRecord&& each) {
    int64_t at = kRedoRecordsStart;
    std::vector<uint8_t> bytes;
    for (uint64_t sequence = 1;; ++sequence) {
        uint8_t head[kRedoRecordHeadSize];
        if (size - at < kRedoRecordHeadSize + kRedoTailSize || RedoReadAt(ref, at, head, sizeof head) != mac::noErr)
            return false;
        if (std::memcmp(head, kRecordMagic.data(), kRecordMagic.size()) != 0 || RedoLoad64(head + 8) != generation ||
            RedoLoad64(head + 16) != sequence)
            return false;
        const uint32_t count = mac::LoadLE32(head + 24);
        const uint32_t flags = mac::LoadLE32(head + 28);
        const uint64_t body = RedoLoad64(head + 32);
        if (body > kMaxBody || uint64_t(size - at) < kRedoRecordHeadSize + body + kRedoTailSize) return true;
        bytes.resize(size_t(kRedoRecordHeadSize + body + kRedoTailSize));
        if (RedoReadAt(ref, at, bytes.data(), int64_t(bytes.size())) != mac::noErr) return true;
        const uint8_t* tail = bytes.data() + kRedoRecordHeadSize + body;
        if (std::memcmp(tail + 8, kTailMagic.data(), kTailMagic.size()) != 0 ||
            RedoLoad64(tail) != SumOf(bytes.data(), size_t(kRedoRecordHeadSize + body)))
            return true;
        RecordRead read;
        const size_t end = size_t(kRedoRecordHeadSize + body);
        if ((flags & kRedoCarriesFlag) == 0) {
            if (!ParsePieces(bytes.data(), kRedoRecordHeadSize, end, count, &read.pieces)) return true;
        } else {
            size_t at = kRedoRecordHeadSize;
            if (!ParsePiecesUpTo(bytes.data(), &at, end, count, &read.pieces) ||
                !ParseCarried(bytes.data(), at, end, (flags & kRedoRefersFlag) != 0, &read))
                return true;
        }
        if (!each(read)) return false;
        at = AlignRecord(at + int64_t(bytes.size()));
    }
}

// The earlier layout: FNV-1a over 64-bit words (then the last bytes one by
// one), with the flags word left out.
uint64_t EarlierFnv(uint64_t hash, const uint8_t* bytes, size_t count) {
    size_t i = 0;
    for (; i + 8 <= count; i += 8) {
        uint64_t word;
        std::memcpy(&word, bytes + i, 8);
        hash = (hash ^ word) * kFnvPrime;
    }
    for (; i < count; ++i) hash = (hash ^ bytes[i]) * kFnvPrime;
    return hash;
}

bool ParseEarlierWhole(const std::vector<uint8_t>& bytes, std::vector<FlushPiece>* pieces) {
    if (bytes.size() < size_t(kEarlierHeadSize + kRedoTailSize)) return false;
    const uint8_t* p = bytes.data();
    const uint32_t count = mac::LoadLE32(p + 12);
    const uint64_t body = RedoLoad64(p + 16);
    if (body > kMaxBody || bytes.size() < kEarlierHeadSize + body + kRedoTailSize) return false;
    const uint8_t* tail = p + kEarlierHeadSize + body;
    if (std::memcmp(tail + 8, kTailMagic.data(), kTailMagic.size()) != 0) return false;
    uint8_t head[kEarlierHeadSize];
    std::memcpy(head, p, kEarlierHeadSize);
    std::memset(head + 8, 0, 4);
    if (RedoLoad64(tail) != EarlierFnv(EarlierFnv(kFnvOffset, head, kEarlierHeadSize), p + kEarlierHeadSize, body))
        return false;
    return ParsePieces(p, kEarlierHeadSize, size_t(kEarlierHeadSize + body), count, pieces);
}

bool RedoReadWholeFile(int16_t ref, int64_t size, std::vector<uint8_t>* bytes) {
    if (size < 0 || uint64_t(size) >= kMaxBody || size > INT32_MAX) return false;
    bytes->resize(size_t(size));
    return size == 0 || RedoReadAt(ref, 0, bytes->data(), size) == mac::noErr;
}

// A head of a new generation (the note as pending), written at the start of
// the file; synced when asked. The cycle's records, if any, are then no
// longer read.
OSErr RedoWriteHead(uint64_t generation, bool synced) {
    int16_t ref = 0;
    OSErr err = RedoOpenForWriting(RedoFilePath(), &ref);
    if (err != mac::noErr) return err;
    uint8_t head[kRedoHeadSize];
    FillHead(head, generation, Redo().notePending);
    err = RedoWriteAt(ref, 0, head, kRedoHeadSize);
    int64_t size = 0;
    if (err == mac::noErr) err = mac::GetEOF(ref, &size);
    if (err == mac::noErr && size > kKeptRedoLength) err = mac::SetEOF(ref, kRedoCycleBytes);
    if (err == mac::noErr && synced) err = mac::FlushFile(ref);
    return RedoClose(ref, err);
}

// A new cycle for the open data file, with nothing in it yet. What an
// earlier opening in this run left unsynced in place goes to disk first,
// as the records that covered it will be written over.
OSErr BeginCycle() {
    RedoState& r = Redo();
    BeforeRecordsDropped();
    DropHeld();
    if (OSErr err = RedoSyncSegments(); err != mac::noErr) return err;
    if (++r.lastToken == 0) ++r.lastToken;
    r.token = r.lastToken;
    TheDataFile().redoCycle = r.token;
    r.generation = NewGeneration();
    r.sequence = 0;
    r.end = kRedoRecordsStart;
    r.headOnDisk = false;
    r.applyAgain = false;
    r.unreachedFrom.clear();
    for (const SegmentEntry& segment : TheDataFile().segments) r.unreachedFrom.push_back(segment.size);
    Holding().token = r.token;
    SetDirectWriteGuard(CheckpointRedoFile);
    return mac::noErr;
}

// The state marker as the header in memory has it: the held header piece
// carries the writing state.
OSErr RestoreStateMarker() {
    const DataFileContext& data = TheDataFile();
    if (data.segments.empty()) return mac::eofErr;
    return RedoWriteAt(data.segments.front().fileRef, kHeaderStateOffset, data.header + kHeaderStateOffset, 1);
}

OSErr WriteHeldInPlace() {
    const Held& held = Holding();
    if (held.pieces.empty()) return mac::noErr;
    OSErr err = mac::noErr;
    // Without memory for the list and the write buffer nothing is written:
    // the records are applied again from the file, as after a failed write.
    try {
        std::vector<FlushPiece> pieces;
        pieces.reserve(held.pieces.size());
        for (const auto& [place, piece] : held.pieces)
            pieces.push_back({place.first, place.second, {piece.bytes, size_t(piece.end - place.second)}, piece.slack});
        err = WritePiecesInPlace(pieces);
    } catch (const std::bad_alloc&) {
        err = mac::memFullErr;
    }
    return err != mac::noErr ? err : RestoreStateMarker();
}

// Every record of the cycle durable in place: the held pieces written (or,
// when that failed before, the records applied again from the file), then
// the data file synced and the pieces let go.
OSErr WriteCycleInPlace() {
    RedoState& r = Redo();
    if (!r.applyAgain) {
        if (OSErr err = WriteHeldInPlace(); err != mac::noErr) {
            r.applyAgain = true;
            return err;
        }
    } else {
        int16_t ref = 0;
        OSErr err = mac::OpenFileByPath(RedoFilePath().c_str(), mac::fsRdPerm, &ref);
        if (err != mac::noErr) return err;
        int64_t size = 0;
        err = mac::GetEOF(ref, &size);
        if (err == mac::noErr) {
            WalkRecords(ref, size, r.generation, [&](const RecordRead& read) {
                for (const FlushPiece& piece : read.pieces)
                    if ((err = RedoWritePieceInPlace(piece)) != mac::noErr) return false;
                return true;
            });
        }
        err = RedoClose(ref, err);
        if (err == mac::noErr) err = RestoreStateMarker();
        if (err != mac::noErr) return err;
    }
    if (OSErr err = RedoSyncSegments(); err != mac::noErr) return err;
    r.applyAgain = false;
    DropHeld();
    return mac::noErr;
}

// The cycle durable in place, and what its records carried durable in its
// own file before they can be given up: that file's sync begun first, so
// that the disk takes it along with the data file's.
OSErr MakeCycleDurable() {
    RecordsDropping();
    const OSErr err = WriteCycleInPlace();
    BeforeRecordsDropped();
    return err;
}

// The cycle begun afresh once the data file holds its records on disk: a
// new generation, its head written now (synced) or with the next record.
OSErr StartFresh(bool headNow) {
    RedoState& r = Redo();
    r.generation = NewGeneration();
    r.sequence = 0;
    r.end = kRedoRecordsStart;
    r.headOnDisk = false;
    if (!headNow) return mac::noErr;
    const OSErr err = RedoWriteHead(r.generation, true);
    r.headOnDisk = err == mac::noErr;
    return err;
}

// Bytes of a piece that differ from what the cycle already holds there,
// in whole 8-byte words (the bytes written are the new ones, equal or
// not), joined across equal runs shorter than this (a piece head costs 16).
constexpr size_t kEqualRunToSplit = 32;

// A group of parts read as the one piece it stands for, where its parts
// lie: nothing is copied together.
class GroupBytes {
public:
    explicit GroupBytes(std::span<const FlushPiece> parts) : fParts(parts) {
        if (parts.size() == 1) return;  // the common case makes nothing
        fStarts.reserve(parts.size());
        size_t at = 0;
        for (const FlushPiece& part : parts) {
            fStarts.push_back(at);
            at += part.bytes.size();
        }
    }
    // The n bytes from at where they lie, when one part holds them all.
    const uint8_t* Within(size_t at, size_t n) const {
        const size_t k = PartOf(at);
        const size_t within = at - StartOf(k);
        return fParts[k].bytes.size() - within >= n ? fParts[k].bytes.data() + within : nullptr;
    }
    // n bytes from at copied into out.
    void Copy(size_t at, size_t n, uint8_t* out) const {
        for (size_t k = PartOf(at); n > 0; ++k) {
            const std::span<const uint8_t> bytes = fParts[k].bytes;
            const size_t within = at - StartOf(k);
            const size_t take = std::min(n, bytes.size() - within);
            std::memcpy(out, bytes.data() + within, take);
            out += take;
            at += take;
            n -= take;
        }
    }
    // [from, to) as pieces of the record: one, or one a part joined by the
    // rest where it crosses from one part to the next.
    void Emit(size_t from, size_t to, std::vector<FlushPiece>* out) const {
        bool first = true;
        for (size_t k = PartOf(from); from < to; ++k) {
            const FlushPiece& part = fParts[k];
            const size_t within = from - StartOf(k);
            const size_t take = std::min(to - from, part.bytes.size() - within);
            out->push_back({part.segment, part.position + int64_t(within), part.bytes.subspan(within, take), 0, false,
                            !first});
            first = false;
            from += take;
        }
    }

private:
    size_t StartOf(size_t k) const { return fStarts.empty() ? 0 : fStarts[k]; }
    size_t PartOf(size_t at) const {
        if (fStarts.empty()) return 0;
        if (fStarts[fHint] <= at && at - fStarts[fHint] < fParts[fHint].bytes.size()) return fHint;
        fHint = size_t(std::upper_bound(fStarts.begin(), fStarts.end(), at) - fStarts.begin()) - 1;
        return fHint;
    }

    std::span<const FlushPiece> fParts;
    std::vector<size_t> fStarts;
    mutable size_t fHint = 0;
};

// Of count bytes of now from offset from, those that differ from before.
void AppendDiffering(const GroupBytes& now, size_t from, const uint8_t* before, size_t count,
                     std::vector<FlushPiece>* out) {
    const auto differs = [&](size_t at) {
        const size_t n = std::min<size_t>(8, count - at);
        uint8_t word[8];
        const uint8_t* bytes = now.Within(from + at, n);
        if (bytes == nullptr) {
            now.Copy(from + at, n, word);
            bytes = word;
        }
        if (n < 8) return std::memcmp(bytes, before + at, n) != 0;
        uint64_t a, b;
        std::memcpy(&a, bytes, 8);
        std::memcpy(&b, before + at, 8);
        return a != b;
    };
    for (size_t i = 0;;) {
        while (i < count && !differs(i)) i += 8;
        if (i >= count) return;
        const size_t start = i;
        size_t end = std::min(i + 8, count);
        for (size_t j = end; j < count && j - end < kEqualRunToSplit; j += 8)
            if (differs(j)) end = std::min(j + 8, count);
        now.Emit(from + start, from + end, out);
        i = end;
    }
}

// What a record of the flush holds: each piece whole, or, where the cycle
// holds bytes of its place (the latest its records wrote there), only the
// bytes that differ from them. An opening applies the cycle's records in
// order over the data file as last synced, so the bytes left out are
// there once the earlier records are applied. A piece that overlaps an
// earlier one of the same flush goes whole: the earlier one may have
// changed what lies there (pieces out of place order all go whole).
// A group of parts goes as its parts when it goes whole, and its changes
// against held bytes as parts of them.
bool TouchesHeld(int32_t segment, int64_t start, int64_t end) {
    const auto& held = Holding().pieces;
    auto it = held.lower_bound({segment, start});
    if (it != held.end() && it->first.first == segment && it->first.second < end) return true;
    return it != held.begin() && std::prev(it)->first.first == segment && std::prev(it)->second.end > start;
}

// Room for a record's parts taken at once: grown by doubling, the list
// was held half again beside itself as it moved (3.9 MB for a deletion's
// 1.8 MB of parts at 10^5 records). Going whole, a piece is a part at most.
// Against held bytes, a differing run is a word at least and ends at a
// run of equal ones, so the bytes bound the parts, beside a few a piece
// where it crosses held ones; room never written is never made resident,
// but no more than eight parts a piece is asked for (a large flush would
// ask for room out of measure with its list), and past it the list grows.
size_t PartsRoomFor(const std::vector<FlushPiece>& all, bool againstHeld) {
    if (!againstHeld) return all.size();
    size_t bytes = 0;
    for (const FlushPiece& piece : all) bytes += piece.bytes.size();
    return std::min(2 * all.size() + bytes / (8 + kEqualRunToSplit), 8 * all.size());
}

void RecordedParts(const std::vector<FlushPiece>& all, bool againstHeld, std::vector<FlushPiece>* out) {
    out->clear();
    const Held& holding = Holding();
    const auto before = [](const FlushPiece& a, const FlushPiece& b) {
        return a.segment != b.segment ? a.segment < b.segment : a.position < b.position;
    };
    againstHeld = againstHeld && holding.token == Redo().token && !holding.pieces.empty() &&
                  std::is_sorted(all.begin(), all.end(), before);
    out->reserve(PartsRoomFor(all, againstHeld));
    int32_t lastSegment = 0;
    int64_t coveredTo = 0;
    for (size_t first = 0, groupEnd = 0; first < all.size(); first = groupEnd) {
        groupEnd = FlushPieceGroupEnd(all, first);
        if (all[first].inPlace) continue;
        const FlushPiece& last = all[groupEnd - 1];
        const int64_t end = last.position + int64_t(last.bytes.size());
        const bool overlaps = all[first].segment == lastSegment && all[first].position < coveredTo;
        if (all[first].segment != lastSegment) coveredTo = 0;
        lastSegment = all[first].segment;
        coveredTo = std::max(coveredTo, end);
        if (!againstHeld || overlaps || (groupEnd - first > 1 && !TouchesHeld(lastSegment, all[first].position, end))) {
            for (size_t i = first; i < groupEnd; ++i)
                out->push_back({all[i].segment, all[i].position, all[i].bytes, 0, false, all[i].joined});
            continue;
        }
        const FlushPiece& piece = all[first];
        const GroupBytes now(std::span<const FlushPiece>(all).subspan(first, groupEnd - first));
        const auto whole = [&](int64_t from, int64_t to) {
            now.Emit(size_t(from - piece.position), size_t(to - piece.position), out);
        };
        int64_t at = piece.position;
        auto it = holding.pieces.lower_bound({piece.segment, piece.position});
        if (it != holding.pieces.begin()) {
            const auto prior = std::prev(it);
            if (prior->first.first == piece.segment && prior->second.end > piece.position) it = prior;
        }
        for (; it != holding.pieces.end() && it->first.first == piece.segment && it->first.second < end; ++it) {
            const int64_t from = std::max(at, it->first.second);
            const int64_t to = std::min(end, it->second.end);
            if (from >= to) continue;
            if (from > at) whole(at, from);
            AppendDiffering(now, size_t(from - piece.position), it->second.bytes + (from - it->first.second),
                            size_t(to - from), out);
            at = to;
        }
        if (at < end) whole(at, end);
    }
}

// The pieces not yet in place, written there.
OSErr WriteNotInPlace(const std::vector<FlushPiece>& pieces) {
    if (std::none_of(pieces.begin(), pieces.end(), [](const FlushPiece& p) { return p.inPlace; }))
        return WritePiecesInPlace(pieces);
    std::vector<FlushPiece> rest;
    const auto notInPlace = [](const FlushPiece& p) { return !p.inPlace; };
    std::copy_if(pieces.begin(), pieces.end(), std::back_inserter(rest), notInPlace);
    return WritePiecesInPlace(rest);
}

// A record committed: what it holds and the state it leaves are what an
// opening may now restore.
void MoveUnreachedPast(std::span<const FlushPiece> pieces) {
    std::vector<int64_t>& from = Redo().unreachedFrom;
    const std::vector<SegmentEntry>& segments = TheDataFile().segments;
    if (from.size() < segments.size()) from.resize(segments.size(), 0);
    for (size_t i = 0; i < segments.size(); ++i) from[i] = std::max<int64_t>(from[i], segments[i].size);
    for (const FlushPiece& piece : pieces) {
        if (piece.inPlace || piece.segment < 1) continue;
        if (size_t(piece.segment) > from.size()) from.resize(size_t(piece.segment), 0);
        int64_t& at = from[size_t(piece.segment - 1)];
        at = std::max(at, piece.position + int64_t(piece.bytes.size()));
    }
}

// Of pieces in place order, those that lie wholly past where the unreached
// bytes of their segment begin and share no byte with another piece.
std::vector<size_t> UnreachedAlonePieces(std::span<const FlushPiece> pieces, const std::vector<int64_t>& from,
                                         int64_t* bytes) {
    std::vector<size_t> chosen;
    *bytes = 0;
    int32_t segment = 0;
    int64_t coveredTo = 0;
    // A group of parts is one piece: chosen whole or not at all.
    for (size_t i = 0, groupEnd = 0; i < pieces.size(); i = groupEnd) {
        groupEnd = FlushPieceGroupEnd(pieces, i);
        const FlushPiece& piece = pieces[i];
        if (piece.segment != segment) coveredTo = 0;
        segment = piece.segment;
        const int64_t end = pieces[groupEnd - 1].position + int64_t(pieces[groupEnd - 1].bytes.size());
        const bool lastOfSegment = groupEnd == pieces.size() || pieces[groupEnd].segment != segment;
        const bool apart = piece.position >= coveredTo && (lastOfSegment || pieces[groupEnd].position >= end);
        coveredTo = std::max(coveredTo, end);
        if (!apart || piece.inPlace || end == piece.position || segment < 1 || size_t(segment) > from.size() ||
            piece.position < from[size_t(segment - 1)])
            continue;
        for (size_t k = i; k < groupEnd; ++k) chosen.push_back(k);
        *bytes += end - piece.position;
    }
    return chosen;
}

// No held piece lies where the unreached bytes are: held pieces are the
// records'.
[[maybe_unused]] bool NoneHeldPast(std::span<const FlushPiece> pieces, std::span<const size_t> chosen) {
    const auto& held = Holding().pieces;
    for (const size_t i : chosen) {
        const FlushPiece& piece = pieces[i];
        auto it = held.lower_bound({piece.segment, piece.position});
        if (it != held.end() && it->first.first == piece.segment &&
            it->first.second < piece.position + int64_t(piece.bytes.size()))
            return false;
        if (it != held.begin() && std::prev(it)->first.first == piece.segment &&
            std::prev(it)->second.end > piece.position)
            return false;
    }
    return true;
}

}  // namespace

std::string RedoFilePathFor(const std::string& dataFilePath) {
    if (dataFilePath.empty()) return {};
    const size_t slash = dataFilePath.rfind('/');
    const size_t dot = dataFilePath.rfind('.');
    const bool hasExtension = dot != std::string::npos && (slash == std::string::npos || dot > slash);
    return (hasExtension ? dataFilePath.substr(0, dot) : dataFilePath) + ".Q7W";
}

std::string RedoFilePath() {
    const DataFileContext& data = TheDataFile();
    if (data.segments.empty()) return {};
    const uint8_t* path = data.segments.front().path;
    return RedoFilePathFor(std::string(reinterpret_cast<const char*>(path + 1), path[0]));
}

OSErr CommitFlushToRedoFile(const FlushPieces& pieces) {
    RedoState& r = Redo();
    const std::string path = RedoFilePath();
    if (path.empty()) return mac::fnfErr;
    // What was written ahead is what this record's tables and bitmaps name.
    if (r.aheadUnsynced)
        if (OSErr err = RedoSyncSegments(); err != mac::noErr) return err;
    std::vector<FlushPiece> changed;
    RecordedParts(pieces.Pieces(), CycleOfOpenFile(), &changed);
    uint64_t body = 0;
    for (const FlushPiece& piece : changed) body += (piece.joined ? 0 : kRedoPieceHeadSize) + piece.bytes.size();
    std::string carriedPath;
    uint64_t carriedIdentity = 0;
    std::vector<CarriedPiece> carried;
    std::vector<CarriedPart> parts;
    // Against the data pieces as they are then: what the carried pieces
    // refer to must be in this record.
    const auto gather = [&] {
        carried.clear();
        parts.clear();
        const bool carries =
            CarryHooks().gather != nullptr && CarryHooks().gather(&carriedPath, &carriedIdentity, &carried);
        const uint64_t bytes = carries ? PlanCarried(changed, carriedPath.size(), carried, &parts) : 0;
        return std::pair{carries, bytes};
    };
    auto [carries, carriedBytes] = gather();
    const int64_t size = kRedoRecordHeadSize + int64_t(body + carriedBytes) + kRedoTailSize;
    if (!CycleOfOpenFile()) {
        if (OSErr err = BeginCycle(); err != mac::noErr) return err;
        std::tie(carries, carriedBytes) = gather();
    } else if (r.sequence > 0 && r.end + size > kRedoCycleBytes && !SegmentsFrozenOnDisk()) {
        // Full: the data file holds the records on disk before they are
        // written over; the new head goes with this record's sync. The
        // new cycle holds nothing yet: the flush goes whole.
        if (OSErr err = MakeCycleDurable(); err != mac::noErr) return err;
        StartFresh(false);
        RecordedParts(pieces.Pieces(), false, &changed);
        body = 0;
        for (const FlushPiece& piece : changed) body += (piece.joined ? 0 : kRedoPieceHeadSize) + piece.bytes.size();
        // Made durable in its own file before the records went.
        std::tie(carries, carriedBytes) = gather();
    }
    body += carriedBytes;
    const int64_t recordSize = kRedoRecordHeadSize + int64_t(body) + kRedoTailSize;
    int16_t ref = 0;
    OSErr err = RedoOpenForWriting(path, &ref);
    if (err != mac::noErr) return err;
    if (!r.headOnDisk) {
        uint8_t head[kRedoHeadSize];
        FillHead(head, r.generation, r.notePending);
        err = RedoWriteAt(ref, 0, head, kRedoHeadSize);
    }
    if (err != mac::noErr) return RedoClose(ref, err);
    LengthenAhead(ref, r.end, recordSize);
    RecordWriter out(ref, r.end);
    uint8_t head[kRedoRecordHeadSize] = {};
    std::memcpy(head, kRecordMagic.data(), kRecordMagic.size());
    RedoStore64(head + 8, r.generation);
    RedoStore64(head + 16, r.sequence + 1);
    mac::StoreLE32(head + 24, uint32_t(std::count_if(changed.begin(), changed.end(),
                                                     [](const FlushPiece& p) { return !p.joined; })));
    mac::StoreLE32(head + 28, carries ? kRedoCarriesFlag | kRedoRefersFlag : 0);
    RedoStore64(head + 32, body);
    out.Put(head, sizeof head);
    for (size_t first = 0, groupEnd = 0; first < changed.size(); first = groupEnd) {
        groupEnd = FlushPieceGroupEnd(changed, first);
        const FlushPiece& last = changed[groupEnd - 1];
        const FlushPiece& piece = changed[first];
        uint8_t pieceHead[kRedoPieceHeadSize];
        mac::StoreLE32(pieceHead, uint32_t(piece.segment));
        RedoStore64(pieceHead + 4, uint64_t(piece.position));
        mac::StoreLE32(pieceHead + 12, uint32_t(last.position + int64_t(last.bytes.size()) - piece.position));
        out.Put(pieceHead, kRedoPieceHeadSize);
        // A group's parts from where each lies, summed as they go.
        for (size_t i = first; i < groupEnd; ++i) out.Put(changed[i].bytes.data(), changed[i].bytes.size());
    }
    if (carries) {
        uint8_t word[kCarriedPartHead + kCarriedSourceOffset];
        mac::StoreLE32(word, uint32_t(carriedPath.size()));
        out.Put(word, 4);
        out.Put(reinterpret_cast<const uint8_t*>(carriedPath.data()), carriedPath.size());
        RedoStore64(word, carriedIdentity);
        out.Put(word, 8);
        mac::StoreLE32(word, uint32_t(parts.size()));
        out.Put(word, 4);
        for (const CarriedPart& part : parts) {
            RedoStore64(word, uint64_t(part.position));
            mac::StoreLE32(word + 8, uint32_t(part.bytes.size()));
            mac::StoreLE32(word + 12, part.source);
            mac::StoreLE32(word + 16, part.offset);
            if (part.source != 0) {
                out.Put(word, kCarriedPartHead + kCarriedSourceOffset);
            } else {
                out.Put(word, kCarriedPartHead);
                out.Put(part.bytes.data(), part.bytes.size());
            }
        }
    }
    uint8_t tail[kRedoTailSize];
    RedoStore64(tail, out.Sum());
    std::memcpy(tail + 8, kTailMagic.data(), kTailMagic.size());
    out.Put(tail, kRedoTailSize, false);
    err = out.Finish();
    if (err == mac::noErr) err = mac::FlushFile(ref);
    err = RedoClose(ref, err);
    // Not committed: the next flush writes its record in the same place.
    if (err != mac::noErr) return err;
    r.headOnDisk = true;
    ++r.sequence;
    r.end = AlignRecord(r.end + recordSize);
    MoveUnreachedPast(pieces.Pieces());
    if (carries && CarryHooks().carried) CarryHooks().carried();
    return mac::noErr;
}

void HoldFlushUntilInPlace(std::unique_ptr<FlushPieces> pieces) {
    RedoState& r = Redo();
    if (!CycleOfOpenFile()) return;
    Held& held = Holding();
    // A large flush has few places that a later one writes again: it goes
    // in place at once, unsynced, over the held pieces it covers; held
    // after all when that fails.
    const bool large = pieces->Bytes() > kRedoLargeFlushBytes && !SegmentsFrozenOnDisk();
    if (large)
        for (const FlushPiece& piece : pieces->Pieces())
            HoldPiece(piece.segment, piece.position, piece.position + int64_t(piece.bytes.size()), nullptr, 0, 0);
    // Its header piece carries the writing state over the clean one the
    // flush wrote: the state is put back as memory has it, as when held
    // pieces go in place.
    if (!large || WriteNotInPlace(pieces->Pieces()) != mac::noErr || RestoreStateMarker() != mac::noErr) {
        // Held past the flush: the bytes cache blocks lent are copied, as
        // the blocks change once it ends.
        pieces->JoinParts();
        const uint32_t flush = NewHeldFlush();
        FlushPieces& kept = *pieces;
        HeldFlush& entry = held.flushes[flush];
        entry.bytes = kept.Bytes();
        entry.pieces = std::move(pieces);
        held.bytes += entry.bytes;
        for (const FlushPiece& piece : kept.Pieces())
            if (!piece.inPlace)
                HoldPiece(piece.segment, piece.position, piece.position + int64_t(piece.bytes.size()),
                          piece.bytes.data(), piece.slack, flush);
        CountHeldPlace(flush, 0, 0, 0);
        CopyMostlyHeldOver(flush);
        SetDataReadOverlay(OverlayHeld);
    }
    // The note's direct writes are covered by the flush that followed them;
    // it is cleared once that flush is on disk in place, as the head can be
    // rewritten only then. A failure leaves it for the next flush. Flushes
    // still read that take more than a cycle's bytes are not held longer
    // (nor a flush larger than a cycle past its own end).
    if (SegmentsFrozenOnDisk()) return;
    if (r.notePending || held.bytes > kRedoCycleBytes) {
        const bool clearsNote = r.notePending;
        if (MakeCycleDurable() != mac::noErr) return;
        r.notePending = false;
        if (StartFresh(true) != mac::noErr) r.notePending = clearsNote;
    }
}

namespace {
// Where the unreached bytes begin for the open file's next flush: its
// cycle's, or before the first cycle the used ends at the opening that
// emptied the redo file (nothing held then); null where not known.
const std::vector<int64_t>* UnreachedFromForFlush() {
    if (CycleOfOpenFile()) return &Redo().unreachedFrom;
    const DataFileContext& data = TheDataFile();
    if (data.redoCycle != 0 || data.usedEndsEmptied.empty() || !Holding().pieces.empty()) return nullptr;
    return &data.usedEndsEmptied;
}
}  // namespace

OSErr WriteUnreachedPiecesInPlace(FlushPieces& pieces) {
    const std::vector<int64_t>* from = UnreachedFromForFlush();
    if (pieces.Bytes() <= kRedoLargeFlushBytes || SegmentsFrozenOnDisk() || from == nullptr ||
        !std::is_sorted(pieces.Pieces().begin(), pieces.Pieces().end(), PlaceBefore))
        return mac::noErr;
    int64_t bytes = 0;
    const std::vector<size_t> chosen = UnreachedAlonePieces(pieces.Pieces(), *from, &bytes);
    if (bytes * 2 < pieces.Bytes()) return mac::noErr;
    assert(NoneHeldPast(pieces.Pieces(), chosen));
    std::vector<FlushPiece> alone;
    alone.reserve(chosen.size());
    for (const size_t i : chosen) alone.push_back(pieces.Pieces()[i]);
    if (OSErr err = WritePiecesInPlace(alone); err != mac::noErr) return err;
    if (OSErr err = RedoSyncSegments(); err != mac::noErr) return err;
    for (const size_t i : chosen) pieces.MarkInPlace(i);
    return mac::noErr;
}

OSErr WriteUnreachedAhead(FlushPieces& pieces) {
    const std::vector<int64_t>* from = UnreachedFromForFlush();
    if (pieces.Empty() || SegmentsFrozenOnDisk() || from == nullptr) return mac::noErr;
    // In place order for the choice; the caller's order (and indexes) stay.
    std::vector<size_t> order(pieces.Pieces().size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    const auto& all = pieces.Pieces();
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return PlaceBefore(all[a], all[b]); });
    std::vector<FlushPiece> sorted;
    sorted.reserve(order.size());
    for (const size_t i : order) sorted.push_back(all[i]);
    int64_t bytes = 0;
    const std::vector<size_t> chosen = UnreachedAlonePieces(sorted, *from, &bytes);
    if (chosen.empty() || !NoneHeldPast(sorted, chosen)) return mac::noErr;
    std::vector<FlushPiece> alone;
    alone.reserve(chosen.size());
    for (const size_t i : chosen) alone.push_back(sorted[i]);
    Redo().aheadUnsynced = true;
    // Each from where it lies: runs of new blocks a few bytes apart (the
    // rest of a page between them is another's) are not worth copying
    // together with the file's bytes between them.
    for (const FlushPiece& piece : alone)
        if (OSErr err = RedoWritePieceInPlace(piece); err != mac::noErr) return err;
    // Handed to the disk now, so that the next record's sync finds them
    // written while the caller went on.
    const std::vector<SegmentEntry>& segments = TheDataFile().segments;
    for (size_t first = 0; first < alone.size();) {
        size_t last = first;
        while (last + 1 < alone.size() && alone[last + 1].segment == alone[first].segment) ++last;
        const int64_t start = alone[first].position;
        const int64_t end = alone[last].position + int64_t(alone[last].bytes.size());
        if (size_t(alone[first].segment) <= segments.size())
            os::StartWritingOut(mac::GetRefNumHandle(segments[size_t(alone[first].segment - 1)].fileRef), start,
                                end - start);
        first = last + 1;
    }
    for (const size_t i : chosen) pieces.MarkInPlace(order[i]);
    return mac::noErr;
}

bool RedoFileHoldsFlushes() { return CycleOfOpenFile() && Redo().sequence > 0; }

OSErr CheckpointRedoFile() {
    if (!RedoFileHoldsFlushes()) return mac::noErr;
    if (SegmentsFrozenOnDisk()) return mac::fBsyErr;
    if (OSErr err = MakeCycleDurable(); err != mac::noErr) return err;
    return StartFresh(true);
}

namespace {
// The redo file holds nothing an opening applies: before a cycle begins,
// the bytes past the used ends are reached by no opening.
void NoteUsedEndsEmptied() {
    DataFileContext& data = TheDataFile();
    if (CycleOfOpenFile() || data.redoCycle != 0) return;
    data.usedEndsEmptied.clear();
    for (const SegmentEntry& segment : data.segments) data.usedEndsEmptied.push_back(segment.size);
}
}  // namespace

OSErr EmptyRedoFile() {
    if (RedoFileHoldsFlushes()) return CheckpointRedoFile();
    BeforeRecordsDropped();
    const std::string path = RedoFilePath();
    if (path.empty()) return mac::noErr;
    int16_t ref = 0;
    OSErr err = mac::OpenFileByPath(path.c_str(), mac::fsRdWrPerm, &ref);
    if (err == mac::fnfErr) {
        Redo().notePending = false;
        NoteUsedEndsEmptied();
        return mac::noErr;
    }
    if (err != mac::noErr) return err;
    int64_t size = 0;
    err = mac::GetEOF(ref, &size);
    // Not synced: what it held was applied, or is not applied by any
    // opening. The head's mark is cleared rather than the file cut, so the
    // next cycle writes over bytes the file already has.
    if (err == mac::noErr && size > kKeptRedoLength) {
        err = mac::SetEOF(ref, 0);
    } else if (err == mac::noErr && size >= int64_t(kHeadMagic.size())) {
        static constexpr uint8_t kCleared[8] = {};
        err = RedoWriteAt(ref, 0, kCleared, 8);
    } else if (err == mac::noErr && size != 0) {
        err = mac::SetEOF(ref, 0);
    }
    err = RedoClose(ref, err);
    if (err == mac::noErr) {
        Redo().notePending = false;
        // A cycle begun on this file must write its head again.
        if (CycleOfOpenFile()) Redo().headOnDisk = false;
        NoteUsedEndsEmptied();
    }
    return err;
}

OSErr LeaveRedoNote() {
    RedoState& r = Redo();
    if (r.notePending) return mac::noErr;
    if (SegmentsFrozenOnDisk()) return mac::fBsyErr;
    OSErr err = CycleOfOpenFile() ? MakeCycleDurable() : BeginCycle();
    if (err != mac::noErr) return err;
    r.notePending = true;
    err = StartFresh(true);
    if (err != mac::noErr) r.notePending = false;
    return err;
}

bool RedoNotePending() { return Redo().notePending; }

RedoRecovery ApplyRedoFile(bool earlierLayoutToo) {
    RedoRecovery result;
    const std::string path = RedoFilePath();
    if (path.empty()) return result;
    int16_t ref = 0;
    if (mac::OpenFileByPath(path.c_str(), mac::fsRdPerm, &ref) != mac::noErr) return result;
    int64_t size = 0;
    uint8_t first[kRedoHeadSize] = {};
    if (mac::GetEOF(ref, &size) != mac::noErr ||
        RedoReadAt(ref, 0, first, std::min<int64_t>(size, kRedoHeadSize)) != mac::noErr)
        size = 0;
    const Head head = ParseHead(first, size);
    if (head.valid) {
        result.note = head.note;
        const bool torn = WalkRecords(ref, size, head.generation, [&](const RecordRead& read) {
            for (const FlushPiece& piece : read.pieces)
                if ((result.error = RedoWritePieceInPlace(piece)) != mac::noErr) return false;
            if (read.carries) KeepCarried(read, &result.carried);
            result.pieces += int32_t(read.pieces.size());
            ++result.flushes;
            return true;
        });
        if (result.error == mac::noErr && result.flushes > 0) result.error = RedoSyncSegments();
        result.outcome = result.flushes > 0 ? RedoOutcome::kCompleted : torn ? RedoOutcome::kDropped : RedoOutcome::kNone;
    } else if (head.earlier && earlierLayoutToo) {
        result.note = head.note;
        std::vector<uint8_t> bytes;
        std::vector<FlushPiece> pieces;
        if (!RedoReadWholeFile(ref, size, &bytes) || !ParseEarlierWhole(bytes, &pieces) || pieces.empty()) {
            result.outcome = RedoOutcome::kDropped;
        } else {
            for (const FlushPiece& piece : pieces)
                if ((result.error = RedoWritePieceInPlace(piece)) != mac::noErr) break;
            if (result.error == mac::noErr) result.error = RedoSyncSegments();
            if (result.error == mac::noErr) {
                result.outcome = RedoOutcome::kCompleted;
                result.pieces = int32_t(pieces.size());
                result.flushes = 1;
            }
        }
    }
    mac::FSClose(ref);
    return result;
}

int32_t CountRedoFileFlushes(const std::string& path) {
    int16_t ref = 0;
    if (mac::OpenFileByPath(path.c_str(), mac::fsRdPerm, &ref) != mac::noErr) return 0;
    int64_t size = 0;
    uint8_t first[kRedoHeadSize] = {};
    int32_t flushes = 0;
    if (mac::GetEOF(ref, &size) == mac::noErr &&
        RedoReadAt(ref, 0, first, std::min<int64_t>(size, kRedoHeadSize)) == mac::noErr) {
        const Head head = ParseHead(first, size);
        std::vector<uint8_t> bytes;
        std::vector<FlushPiece> pieces;
        if (head.valid)
            WalkRecords(ref, size, head.generation, [&](const RecordRead&) { return ++flushes > 0; });
        else if (head.earlier && RedoReadWholeFile(ref, size, &bytes) && ParseEarlierWhole(bytes, &pieces) &&
                 !pieces.empty())
            flushes = 1;
    }
    mac::FSClose(ref);
    return flushes;
}

bool RecoverFromRedoFile(uint8_t state) {
    const bool writing = state == 6 || state == 7;
    Redo().unapplied = false;
    if (!writing && state != 0 && state != 8) return false;
    RedoRecovery recovery = ApplyRedoFile(writing);
    if (recovery.error != mac::noErr) {
        Redo().unapplied = true;
        return false;
    }
    if (!writing && recovery.outcome != RedoOutcome::kCompleted && !recovery.note) return false;
    // From here the file differs from what the opening read of it: a failure
    // leaves it to a later opening, which applies the redo file again.
    // The work was the flush's: no table or index is left to name.
    mac::StoreLE16(TheDataFile().header + kHeaderWorkNumberOffset, 0xFFFF);
    SetDataFileState(state == 7 || state == 8 ? 8 : 0, 0xFF);
    Redo().unapplied = LastToolboxError() != 0;
    if (Redo().unapplied) return false;
    // What the records carried goes back to its own file before they go.
    for (CarriedFile& carried : recovery.carried)
        if (CarryHooks().writeBack == nullptr || !CarryHooks().writeBack(carried)) KeepCarriedFile(std::move(carried));
    // Begun afresh, synced: no later write in place is ever met by these
    // records again.
    Redo().notePending = false;
    Redo().unapplied = RedoWriteHead(NewGeneration(), true) != mac::noErr;
    if (Redo().unapplied) return false;
    if (recovery.note) Redo().rebuildAsked = true;
    return true;
}

bool RecoveryLeftFlushesOut() {
    const bool left = Redo().unapplied;
    Redo().unapplied = false;
    return left;
}

bool RecoveryAskedIndexRebuild() {
    const bool asked = Redo().rebuildAsked;
    Redo().rebuildAsked = false;
    return asked;
}

void SetRedoCarryHooks(const RedoCarryHooks& hooks) { CarryHooks() = hooks; }
const RedoCarryHooks& GetRedoCarryHooks() { return CarryHooks(); }

std::vector<CarriedFile> TakeKeptCarriedFiles() { return std::exchange(Redo().kept, {}); }

void KeepCarriedFile(CarriedFile carried) {
    for (CarriedFile& kept : Redo().kept)
        if (kept.path == carried.path && kept.identity == carried.identity) {
            for (auto& piece : carried.pieces) kept.pieces.push_back(std::move(piece));
            return;
        }
    Redo().kept.push_back(std::move(carried));
}

void ResetRedoFile() {
    const uint32_t lastToken = Redo().lastToken;
    DropHeld();
    Redo() = RedoState{};
    // A context still carrying an old token never meets a new cycle's.
    Redo().lastToken = lastToken;
    SetDirectWriteGuard(nullptr);
    SetSegmentsFrozenOnDisk(false);
}
