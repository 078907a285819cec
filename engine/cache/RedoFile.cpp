// The redo file (see RedoFile.h).
#include "engine/cache/RedoFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <string_view>

#include "engine/core/DataSegmentIO.h"
#include "platform/toolbox/ByteOrder.h"
#include "platform/toolbox/FileManager.h"
#include "toolbox/system/memory/CheckedMemory.h"

namespace {

constexpr std::string_view kHeadMagic = "Q7REDO01";
constexpr std::string_view kTailMagic = "Q7REDEND";
constexpr uint64_t kFnvOffset = 14695981039346656037ull;
constexpr uint64_t kFnvPrime = 1099511628211ull;
// Far more than any flush writes: a longer count is damage, not a size.
constexpr uint64_t kMaxBody = uint64_t(1) << 40;
// The file keeps its length from flush to flush (a sync of bytes written
// over is a sync of data alone, without the file system's own records),
// unless it is longer than this beyond what the last flush wrote.
constexpr int64_t kKeptRedoSlack = int64_t(8) << 20;

struct RedoState {
    bool notePending = false;
    bool rebuildAsked = false;
};
RedoState& Redo() {
    static RedoState state;
    return state;
}

// FNV-1a over 64-bit words (then the last bytes one by one): eight times
// fewer steps than over bytes, for redo files of many megabytes.
uint64_t RedoFnv(uint64_t hash, const uint8_t* bytes, size_t count) {
    size_t i = 0;
    for (; i + 8 <= count; i += 8) {
        uint64_t word;
        std::memcpy(&word, bytes + i, 8);
        hash = (hash ^ word) * kFnvPrime;
    }
    for (; i < count; ++i) hash = (hash ^ bytes[i]) * kFnvPrime;
    return hash;
}

// The checksum of head and body; the flags word is left out, so that a note
// can be added to a whole file without making it partial.
uint64_t RedoChecksum(const uint8_t* bytes, size_t count) {
    uint8_t head[kRedoHeadSize];
    std::memcpy(head, bytes, kRedoHeadSize);
    std::memset(head + 8, 0, 4);
    return RedoFnv(RedoFnv(kFnvOffset, head, kRedoHeadSize), bytes + kRedoHeadSize, count - kRedoHeadSize);
}

void RedoStore64(uint8_t* p, uint64_t v) {
    mac::StoreLE32(p, uint32_t(v));
    mac::StoreLE32(p + 4, uint32_t(v >> 32));
}
uint64_t RedoLoad64(const uint8_t* p) { return uint64_t(mac::LoadLE32(p)) | (uint64_t(mac::LoadLE32(p + 4)) << 32); }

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

// Writes bytes as the whole file, synced.
OSErr RedoReplaceContents(const std::vector<uint8_t>& bytes) {
    int16_t ref = 0;
    OSErr err = RedoOpenForWriting(RedoFilePath(), &ref);
    if (err != mac::noErr) return err;
    if (!bytes.empty()) err = RedoWriteAt(ref, 0, bytes.data(), int32_t(bytes.size()));
    if (err == mac::noErr) err = mac::SetEOF(ref, int64_t(bytes.size()));
    if (err == mac::noErr) err = mac::FlushFile(ref);
    const OSErr closed = mac::FSClose(ref);
    return err != mac::noErr ? err : closed;
}

// Writes a redo file from its start through a buffer, keeping the
// checksum of what it has been given (the head as summed, with its flags
// word zeroed; the tail not summed).
class RedoStreamWriter {
public:
    explicit RedoStreamWriter(int16_t ref) : fRef(ref) { fBuffer.reserve(kBufferBytes + 64); }

    void Put(const uint8_t* bytes, size_t count, const uint8_t* summedAs = nullptr, bool summed = true) {
        if (fError != mac::noErr || count == 0) return;
        if (summed) Sum(summedAs != nullptr ? summedAs : bytes, count);
        if (fBuffer.size() + count > kBufferBytes) Drain();
        if (count >= kBufferBytes) {
            Write(bytes, count);
            return;
        }
        fBuffer.insert(fBuffer.end(), bytes, bytes + count);
    }
    uint64_t Sum() {
        // The last bytes short of a word, one by one, as the whole-file sum has them.
        uint64_t hash = fHash;
        for (size_t i = 0; i < fCarryCount; ++i) hash = (hash ^ fCarry[i]) * kFnvPrime;
        return hash;
    }
    OSErr Finish() {
        Drain();
        return fError;
    }
    uint64_t Written() const { return fWritten; }

private:
    static constexpr size_t kBufferBytes = 1 << 20;

    // Sums in whole words across the pieces: bytes short of a word wait
    // for the next ones.
    void Sum(const uint8_t* bytes, size_t count) {
        while (count > 0 && (fCarryCount > 0 || count < 8)) {
            fCarry[fCarryCount++] = *bytes++;
            --count;
            if (fCarryCount == 8) {
                fHash = RedoFnv(fHash, fCarry, 8);
                fCarryCount = 0;
            }
        }
        const size_t whole = count & ~size_t(7);
        fHash = RedoFnv(fHash, bytes, whole);
        for (size_t i = whole; i < count; ++i) fCarry[fCarryCount++] = bytes[i];
    }
    void Drain() {
        if (!fBuffer.empty()) Write(fBuffer.data(), fBuffer.size());
        fBuffer.clear();
    }
    void Write(const uint8_t* bytes, size_t count) {
        if (fError != mac::noErr) return;
        fError = RedoWriteAt(fRef, int64_t(fWritten), bytes, int32_t(count));
        fWritten += count;
    }

    int16_t fRef;
    std::vector<uint8_t> fBuffer;
    uint64_t fWritten = 0;
    uint64_t fHash = kFnvOffset;
    uint8_t fCarry[8] = {};
    size_t fCarryCount = 0;
    OSErr fError = mac::noErr;
};

std::vector<uint8_t> RedoHead(uint32_t pieces, uint64_t body) {
    std::vector<uint8_t> head(kRedoHeadSize);
    std::memcpy(head.data(), kHeadMagic.data(), kHeadMagic.size());
    mac::StoreLE32(head.data() + 8, Redo().notePending ? kRedoNoteFlag : 0);
    mac::StoreLE32(head.data() + 12, pieces);
    RedoStore64(head.data() + 16, body);
    return head;
}

bool RedoReadWholeFile(const std::string& path, std::vector<uint8_t>* bytes) {
    int16_t ref = 0;
    if (mac::OpenFileByPath(path.c_str(), mac::fsRdPerm, &ref) != mac::noErr) return false;
    int64_t size = 0;
    bool ok = mac::GetEOF(ref, &size) == mac::noErr && size >= 0 && uint64_t(size) < kMaxBody;
    if (ok) {
        bytes->resize(size_t(size));
        int32_t count = int32_t(size);
        ok = size == 0 || mac::FSRead(ref, &count, bytes->data()) == mac::noErr;
    }
    mac::FSClose(ref);
    return ok;
}

// The pieces of a whole file, their bytes where they lie in it; false for
// a partial or damaged one.
bool RedoParseWhole(const std::vector<uint8_t>& bytes, std::vector<FlushPiece>* pieces) {
    if (bytes.size() < size_t(kRedoHeadSize + kRedoTailSize)) return false;
    const uint8_t* p = bytes.data();
    if (std::memcmp(p, kHeadMagic.data(), kHeadMagic.size()) != 0) return false;
    const uint32_t count = mac::LoadLE32(p + 12);
    const uint64_t body = RedoLoad64(p + 16);
    if (body > kMaxBody || bytes.size() < kRedoHeadSize + body + kRedoTailSize) return false;
    const uint8_t* tail = p + kRedoHeadSize + body;
    if (std::memcmp(tail + 8, kTailMagic.data(), kTailMagic.size()) != 0) return false;
    if (RedoLoad64(tail) != RedoChecksum(p, size_t(kRedoHeadSize + body))) return false;
    size_t at = kRedoHeadSize;
    const size_t end = kRedoHeadSize + size_t(body);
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
        pieces->push_back(std::move(piece));
    }
    return at == end;
}

bool RedoHasNote(const std::vector<uint8_t>& bytes) {
    return bytes.size() >= 12 && std::memcmp(bytes.data(), kHeadMagic.data(), kHeadMagic.size()) == 0 &&
           (mac::LoadLE32(bytes.data() + 8) & kRedoNoteFlag) != 0;
}

OSErr RedoWritePieceInPlace(const FlushPiece& piece) {
    const DataFileContext& data = TheDataFile();
    if (piece.segment < 1 || size_t(piece.segment) > data.segments.size()) return mac::eofErr;
    const int16_t ref = data.segments[size_t(piece.segment - 1)].fileRef;
    return RedoWriteAt(ref, piece.position, piece.bytes.data(), int32_t(piece.bytes.size()));
}

OSErr RedoSyncSegments() {
    OSErr err = mac::noErr;
    for (const SegmentEntry& segment : TheDataFile().segments) {
        const OSErr flushed = mac::FlushFile(segment.fileRef);
        if (err == mac::noErr) err = flushed;
    }
    return err;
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

OSErr WriteRedoFile(const FlushPieces& pieces) {
    uint64_t body = 0;
    for (const FlushPiece& piece : pieces.Pieces()) body += kRedoPieceHeadSize + piece.bytes.size();
    int16_t ref = 0;
    OSErr err = RedoOpenForWriting(RedoFilePath(), &ref);
    if (err != mac::noErr) return err;
    // Written through one buffer of about a megabyte, and summed as it
    // goes: the file is the same as if built whole, without a second copy
    // of everything the flush writes.
    RedoStreamWriter out(ref);
    const std::vector<uint8_t> head = RedoHead(uint32_t(pieces.Pieces().size()), body);
    uint8_t summedHead[kRedoHeadSize];
    std::memcpy(summedHead, head.data(), kRedoHeadSize);
    std::memset(summedHead + 8, 0, 4);
    out.Put(head.data(), head.size(), summedHead);
    for (const FlushPiece& piece : pieces.Pieces()) {
        uint8_t pieceHead[kRedoPieceHeadSize];
        mac::StoreLE32(pieceHead, uint32_t(piece.segment));
        RedoStore64(pieceHead + 4, uint64_t(piece.position));
        mac::StoreLE32(pieceHead + 12, uint32_t(piece.bytes.size()));
        out.Put(pieceHead, kRedoPieceHeadSize);
        out.Put(piece.bytes.data(), piece.bytes.size());
    }
    uint8_t tail[kRedoTailSize];
    RedoStore64(tail, out.Sum());
    std::memcpy(tail + 8, kTailMagic.data(), kTailMagic.size());
    out.Put(tail, kRedoTailSize, nullptr, false);
    err = out.Finish();
    // What lies after the tail (an earlier, longer flush) is not read.
    int64_t size = 0;
    if (err == mac::noErr) err = mac::GetEOF(ref, &size);
    if (err == mac::noErr && size > int64_t(out.Written()) + kKeptRedoSlack)
        err = mac::SetEOF(ref, int64_t(out.Written()));
    if (err == mac::noErr) err = mac::FlushFile(ref);
    const OSErr closed = mac::FSClose(ref);
    return err != mac::noErr ? err : closed;
}

OSErr EmptyRedoFile() {
    const std::string path = RedoFilePath();
    if (path.empty()) return mac::noErr;
    int16_t ref = 0;
    OSErr err = mac::OpenFileByPath(path.c_str(), mac::fsRdWrPerm, &ref);
    if (err == mac::fnfErr) {
        Redo().notePending = false;
        return mac::noErr;
    }
    if (err != mac::noErr) return err;
    int64_t size = 0;
    err = mac::GetEOF(ref, &size);
    // Not synced: it is emptied only behind a clean state on disk, and an
    // opening of a clean file never applies a redo file, whole or not. The
    // head's mark is cleared rather than the file cut, so the next flush
    // writes over bytes the file already has.
    if (err == mac::noErr && size > kKeptRedoSlack) {
        err = mac::SetEOF(ref, 0);
    } else if (err == mac::noErr && size >= int64_t(kHeadMagic.size())) {
        static constexpr uint8_t kCleared[8] = {};
        err = RedoWriteAt(ref, 0, kCleared, 8);
    } else if (err == mac::noErr && size != 0) {
        err = mac::SetEOF(ref, 0);
    }
    const OSErr closed = mac::FSClose(ref);
    if (err == mac::noErr) err = closed;
    if (err == mac::noErr) Redo().notePending = false;
    return err;
}

OSErr LeaveRedoNote() {
    if (Redo().notePending) return mac::noErr;
    Redo().notePending = true;
    // A flush's pieces still there (its writes in place failed) stay whole:
    // only their flags word changes.
    std::vector<uint8_t> bytes;
    OSErr err = mac::noErr;
    if (RedoReadWholeFile(RedoFilePath(), &bytes) && bytes.size() >= size_t(kRedoHeadSize) &&
        std::memcmp(bytes.data(), kHeadMagic.data(), kHeadMagic.size()) == 0) {
        int16_t ref = 0;
        err = RedoOpenForWriting(RedoFilePath(), &ref);
        if (err == mac::noErr) {
            uint8_t flags[4];
            mac::StoreLE32(flags, mac::LoadLE32(bytes.data() + 8) | kRedoNoteFlag);
            err = RedoWriteAt(ref, 8, flags, 4);
            if (err == mac::noErr) err = mac::FlushFile(ref);
            const OSErr closed = mac::FSClose(ref);
            if (err == mac::noErr) err = closed;
        }
    } else {
        err = RedoReplaceContents(RedoHead(0, 0));
    }
    if (err != mac::noErr) Redo().notePending = false;
    return err;
}

bool RedoNotePending() { return Redo().notePending; }

RedoRecovery ApplyRedoFile() {
    RedoRecovery result;
    const std::string path = RedoFilePath();
    std::vector<uint8_t> bytes;
    if (path.empty() || !RedoReadWholeFile(path, &bytes) || bytes.empty()) return result;
    result.note = RedoHasNote(bytes);
    std::vector<FlushPiece> pieces;
    if (!RedoParseWhole(bytes, &pieces) || pieces.empty()) {
        result.outcome = RedoOutcome::kDropped;
    } else {
        for (const FlushPiece& piece : pieces) {
            result.error = RedoWritePieceInPlace(piece);
            if (result.error != mac::noErr) return result;
        }
        result.error = RedoSyncSegments();
        if (result.error != mac::noErr) return result;
        result.outcome = RedoOutcome::kCompleted;
        result.pieces = int32_t(pieces.size());
    }
    return result;
}

bool RecoverFromRedoFile(uint8_t state) {
    if (state != 6 && state != 7) return false;
    const RedoRecovery recovery = ApplyRedoFile();
    if (recovery.error != mac::noErr) return false;
    // The work was the flush's: no table or index is left to name.
    mac::StoreLE16(TheDataFile().header + kHeaderWorkNumberOffset, 0xFFFF);
    SetDataFileState(state == 7 ? 8 : 0, 0xFF);
    if (LastToolboxError() != 0) return false;
    if (EmptyRedoFile() != mac::noErr) return false;
    if (recovery.note) Redo().rebuildAsked = true;
    return true;
}

bool RecoveryAskedIndexRebuild() {
    const bool asked = Redo().rebuildAsked;
    Redo().rebuildAsked = false;
    return asked;
}

void ResetRedoFile() { Redo() = RedoState{}; }
