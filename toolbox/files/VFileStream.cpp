// The buffered file stream: opening and closing over a VFile, the buffer,
// the raw transfers and the searches.
#include "toolbox/files/VFileStream.h"

#include <climits>
#include <cstring>

#include "toolbox/system/memory/VMemoryMgr.h"

namespace {

constexpr int32_t kFindWindow = 1024;

// Positions and sizes beyond 32 bits are reported as -1, not cut.
int32_t To32(int64_t v) { return v >= 0 && v <= INT32_MAX ? int32_t(v) : -1; }

}  // namespace

// The stream uses the file but doesn't delete it; the file must outlive the stream.
VFileStream::VFileStream(VFile* file, bool openFlags) : fOpenFlags(openFlags ? 1 : 0), fFile(file) {}

VFileStream::~VFileStream() {
    // Closing writes out what the buffer still holds.
    if (fOpen && fWriting) {
        // Errors can't be reported from here, so a caller that must know whether the last bytes
        // were written calls CloseWriting itself. With false, the file's end is not set to fSize.
        CloseWriting(false);
    } else if (fOpen) {
        CloseReading();
    }
    ReleaseBuffer();
    // Still needed when Open succeeded but the file did not reach the wanted state: the stream
    // then owns an opening without being open.
    if (fOwnsOpening && fFile != nullptr) fFile->Close(true);
}

// ---- buffer

void VFileStream::AllocateBuffer(bool cutToSize) {
    if (fCapacity == 0) return;
    // A reader needs no more than the file holds: a 300-byte file gets a 300-byte buffer, an empty
    // one none.
    if (cutToSize && int64_t(fCapacity) > fSize) fCapacity = uint32_t(fSize);
    // Asks for half as much after each refusal, down to no buffer at all.
    while (fCapacity != 0 && fBuffer == nullptr) {
        fBuffer = static_cast<uint8_t*>(DefaultMemoryMgr()->NewPointer(fCapacity));
        if (fBuffer == nullptr) fCapacity /= 2;
    }
    fBufStart = 0;
    fFill = 0;
    // Having no buffer is an error only if the file has contents; an empty file can do without, as
    // transfers then go straight to the file.
    if (fSize != 0 && fBuffer == nullptr) fError = kStreamErrMemory;
}

// Drops pending bytes, so a writer must call Flush first. The capacity is kept for a later
// AllocateBuffer.
void VFileStream::ReleaseBuffer() {
    if (fBuffer != nullptr) DefaultMemoryMgr()->DisposePointer(fBuffer);
    fBuffer = nullptr;
    fFill = 0;
}

void VFileStream::CopyFileError() {
    if (fFile == nullptr) return;
    if (VFileError* e = fFile->GetErrorStack().GetLastError()) fErrors.PushCopy(*e);
}

// ---- opening and closing

int16_t VFileStream::OpenReading() {
    if (fOpen) return kStreamErrAlreadyOpen;
    if (fFile == nullptr) return kStreamErrMissing;
    // A file that is already open is used as it stands and left open afterwards; only an opening
    // made here is closed by the stream.
    if (fFile->GetState() < kFileStateRead) {
        if (fFile->Open(kFileOpenRead, fOpenFlags) == kFileNoErr) fOwnsOpening = true;
    }
    if (fFile->GetState() < kFileStateRead) return kStreamErrCannotOpenFile;
    fError = kStreamNoErr;
    fOpen = true;
    fWriting = false;
    fPos = 0;
    fBufStart = 0;
    fFill = 0;
    int64_t size = fFile->GetSize(kDataFork);
    fSize = size > 0 ? size : 0;
    // A size given to SetBufferSize before opening is kept; closing resets it to 0, so the next
    // opening takes the default.
    if (fCapacity == 0) fCapacity = kFileStreamBufferSize;
    AllocateBuffer(true);
    // The stream counts as open even when the buffer failed, and must still be closed.
    return fError;
}

int16_t VFileStream::OpenWriting() {
    if (fOpen) return kStreamErrAlreadyOpen;
    if (fFile == nullptr) return kStreamErrCannotOpenFile;
    // A file takes one writing stream at a time.
    if (fFile->GetAttachedStream() != nullptr) return kStreamErrAlreadyOpen;
    if (fFile->GetState() == kFileStateRead) return kStreamErrFileOpenForReading;
    if (fFile->GetState() < kFileStateRead) {
        if (fFile->Open(kFileOpenWrite, fOpenFlags) == kFileNoErr) fOwnsOpening = true;
    }
    if (fFile->GetState() < kFileStateWrite) return kStreamErrCannotOpenFile;
    fError = kStreamNoErr;
    fOpen = true;
    fWriting = true;
    // Writing starts at the beginning, over existing contents. fSize keeps the old length, so a
    // shorter text leaves the old tail unless SetSize cuts it.
    fPos = 0;
    fBufStart = 0;
    fFill = 0;
    int64_t size = fFile->GetSize(kDataFork);
    fSize = size > 0 ? size : 0;
    // Lets a reading stream on the same file find this one and have its pending bytes written
    // first, in DoGetData.
    fFile->AttachStream(this);
    if (fCapacity == 0) fCapacity = kFileStreamBufferSize;
    // The buffer is not cut to the file's size, since the file is expected to grow.
    AllocateBuffer(false);
    return fError;
}

int16_t VFileStream::CloseReading() {
    if (!fOpen) return fError;
    if (fWriting) return kStreamErrOpenForWriting;
    ReleaseBuffer();
    fCapacity = 0;
    fOpen = false;
    // Saved because fError now becomes the mark of a closed stream.
    int16_t held = fError;
    fError = kStreamErrNotOpen;
    if (fOwnsOpening) {
        fOwnsOpening = false;
        return fFile->Close(true);
    }
    return held;
}

int16_t VFileStream::CloseWriting(bool setSize) {
    if (!fOpen) return fError;
    if (!fWriting) return kStreamErrNotWriting;
    // Must come before ReleaseBuffer, which would drop the pending bytes. A failure stays in
    // fError and is returned at the end.
    Flush();
    fFile->AttachStream(nullptr);
    ReleaseBuffer();
    fCapacity = 0;
    fOpen = false;
    fWriting = false;
    if (setSize) fFile->SetEndOfFile(fSize);
    int16_t held = fError;
    fError = kStreamErrNotOpen;
    int16_t result = held;
    if (fOwnsOpening) {
        fOwnsOpening = false;
        result = fFile->Close(true);
    }
    // A write that failed is the answer even when the close went well.
    if (held != kStreamNoErr) result = held;
    return result;
}

// Writes fFill bytes at fBufStart, then restarts an empty buffer at the current position. The
// bytes are dropped even when the write fails; fError then makes DoPutData refuse more.
int16_t VFileStream::Flush() {
    if (fError > 0) return fError;
    if (fOpen && fWriting && fFill > 0 && fBuffer != nullptr) {
        int16_t code = fFile->SetPosition(fBufStart);
        if (code == kFileNoErr) code = fFile->Write(fBuffer, int32_t(fFill));
        if (code != kFileNoErr) {
            fError = code;
            CopyFileError();
        }
    }
    fFill = 0;
    fBufStart = fPos;
    return fError;
}

int16_t VFileStream::SetBufferSize(int32_t capacity) {
    // Pending bytes go out before their buffer does. A capacity of 0 on an open stream means
    // unbuffered transfers.
    if (fOpen && fWriting) Flush();
    ReleaseBuffer();
    fCapacity = capacity > 0 ? uint32_t(capacity) : 0;
    if (fOpen && fCapacity != 0) AllocateBuffer(!fWriting);
    return fError;
}

// ---- transfers

int16_t VFileStream::DoPutData(const void* p, int32_t count) {
    if (fError != 0) return fError;
    if (!fOpen || !fWriting) return kStreamErrNotWriting;
    if (count <= 0) return kStreamNoErr;
    int64_t end = fPos + count;
    // A position past the pending bytes (after SetSize cut them) would
    // leave stale buffer bytes in the gap: write out first.
    if (fPos < fBufStart || end > fBufStart + int64_t(fCapacity) || (fFill > 0 && fPos > fBufStart + int64_t(fFill))) {
        // With a capacity of 4096 and 4000 bytes pending from 0, putting 200 more would end at
        // 4200. The 4000 are written, and the buffer restarts at 4000 with the new bytes.
        int16_t code = Flush();
        if (code != kStreamNoErr) return code;
    }
    if (fFill == 0) fBufStart = fPos;
    if (fBuffer != nullptr && end <= fBufStart + int64_t(fCapacity)) {
        uint32_t offset = uint32_t(fPos - fBufStart);
        std::memcpy(fBuffer + offset, p, size_t(count));
        // Overwriting inside the pending bytes leaves the fill alone: 10 bytes at offset 20 of 100
        // keep it at 100.
        if (offset + uint32_t(count) > fFill) fFill = offset + uint32_t(count);
    } else {
        // Reached when there is no buffer or the data exceeds it. A failure here is returned
        // without being held in fError, and the position doesn't move.
        int16_t code = fFile->SetPosition(fPos);
        if (code == kFileNoErr) code = fFile->Write(p, count);
        if (code != kFileNoErr) {
            CopyFileError();
            return code;
        }
    }
    fPos = end;
    if (fPos > fSize) fSize = fPos;
    if (fFill == 0) fBufStart = fPos;
    return kStreamNoErr;
}

int16_t VFileStream::ReadDirect(void* p, int32_t* count) {
    int16_t code = fFile->SetPosition(fPos);
    int32_t n = *count;
    if (code == kFileNoErr) code = fFile->Read(p, &n);
    // A short read still delivers its bytes: *count tells how many, and the position moves past
    // them.
    if (code == kFileErrEndOfFile) {
        *count = n;
        fPos += n;
        return kStreamErrEndOfData;
    }
    if (code != kFileNoErr) {
        *count = 0;
        return code;
    }
    *count = n;
    fPos += n;
    return kStreamNoErr;
}

int16_t VFileStream::DoGetData(void* p, int32_t* count) {
    if (fError != 0) {
        *count = 0;
        return fError;
    }
    if (!fOpen) {
        *count = 0;
        return kStreamErrNotOpen;
    }
    if (fWriting) {
        *count = 0;
        return kStreamErrOpenForWriting;
    }
    if (*count <= 0) {
        *count = 0;
        return kStreamNoErr;
    }
    VFileStream* writer = fFile->GetAttachedStream();
    if (writer != nullptr && writer != this) {
        // The writer's pending bytes belong to the file as it stands.
        writer->Flush();
        // Makes the file's end agree with the writer's size before reading, so that a size set by
        // the writer also holds for this reader.
        int16_t code = fFile->SetEndOfFile(writer->fSize);
        if (code != kFileNoErr) {
            *count = 0;
            return code;
        }
        fSize = writer->fSize;
        // Bypasses this stream's own buffer, whose bytes may be older than what the writer just
        // wrote.
        return ReadDirect(p, count);
    }
    int64_t end = fPos + *count;
    // Copies only when the whole request is buffered. One that is partly buffered reloads from
    // fPos: with bytes 0 to 4095 held, 200 bytes at 4000 cause a refill starting at 4000.
    if (fPos >= fBufStart && end <= fBufStart + int64_t(fFill)) {
        std::memcpy(p, fBuffer + (fPos - fBufStart), size_t(*count));
        fPos = end;
        return kStreamNoErr;
    }
    if (uint32_t(*count) > fCapacity || fBuffer == nullptr) return ReadDirect(p, count);

    int16_t code = fFile->SetPosition(fPos);
    int32_t got = int32_t(fCapacity);
    if (code == kFileNoErr) code = fFile->Read(fBuffer, &got);
    if (code != kFileNoErr && code != kFileErrEndOfFile) {
        // A failed read may have changed part of the buffer, so none of it is used again.
        fFill = 0;
        *count = 0;
        return code;
    }
    fBufStart = fPos;
    fFill = uint32_t(got);
    int16_t result = kStreamNoErr;
    // If 30 of 100 bytes remain, *count becomes 30 and these are still copied, together with the
    // end-of-data code.
    if (got < *count) {
        *count = got;
        result = kStreamErrEndOfData;
    }
    if (*count > 0) std::memcpy(p, fBuffer, size_t(*count));
    fPos += *count;
    return result;
}

// ---- sizes and positions

int32_t VFileStream::GetSize() { return To32(fSize); }

int32_t VFileStream::GetPos() {
    // The end-of-data state still has a meaningful position; any other error gives -1.
    if (!fOpen || (fError != 0 && fError != kStreamErrEndOfData)) return -1;
    return To32(fPos);
}

int16_t VFileStream::SetSize(int32_t size) {
    if (fError != 0) return fError;
    if (!fOpen || !fWriting) return kStreamErrNotWriting;
    if (size < 0) return kStreamErrNotSupported;
    fSize = size;
    // Cuts pending bytes beyond the new end, or the next Flush would write them back. With the
    // buffer at 1000 holding 500 bytes, a size of 1200 keeps 200 and a size of 800 keeps none. The
    // position is not moved.
    if (fBufStart + int64_t(fFill) > fSize) fFill = fSize > fBufStart ? uint32_t(fSize - fBufStart) : 0;
    return fFile->SetEndOfFile(size);
}

int16_t VFileStream::SetPos64(int64_t pos) {
    // End of data does not block a move, so a reader can go back and continue.
    if (fError > kStreamErrEndOfData) return fError;
    if (pos < 0) return kStreamErrNotSupported;
    fPos = pos;
    if (fOpen && fWriting) {
        // Moves within the pending bytes, or back before them, cost no write here.
        if (pos > fBufStart + int64_t(fFill)) {
            int16_t code = Flush();
            if (code != kStreamNoErr) return code;
        }
        // Moving a writer past the end extends the file at once, before anything is written there.
        if (pos > fSize) {
            int16_t code = fFile->SetEndOfFile(pos);
            if (code == kFileNoErr) fSize = pos;
            return code;
        }
        return kStreamNoErr;
    }
    // The position is taken even beyond the end; reads then fail until a move back clears the
    // error.
    fError = pos > fSize ? kStreamErrEndOfData : kStreamNoErr;
    return fError;
}

int16_t VFileStream::SetPos(int32_t pos) { return SetPos64(pos); }

int16_t VFileStream::SetPosByOffset(int32_t delta) { return SetPos64(fPos + delta); }

// ---- searches

int32_t VFileStream::Find(const uint8_t* value, int32_t width) {
    if (fError != 0 || !fOpen || fWriting) return 0;
    uint8_t window[kFindWindow];
    int64_t windowStart = 0;
    int32_t windowFill = 0;
    // Looks in the stream's buffer first, then in a window loaded at the wanted offset. Neither
    // the buffer nor fPos changes, so a search leaves the reading position alone.
    auto byteAt = [&](int64_t off, uint8_t* out) -> int32_t {
        if (fBuffer != nullptr && off >= fBufStart && off < fBufStart + int64_t(fFill)) {
            *out = fBuffer[off - fBufStart];
            return 0;
        }
        // The lower bound matters too: a value that straddles the window's end reloads it further
        // on, and the next candidate may then lie before its start.
        if (off < windowStart || off >= windowStart + windowFill) {
            int32_t n = kFindWindow;
            int16_t code = fFile->ReadAt(window, &n, off);
            if (code != kFileNoErr && code != kFileErrEndOfFile) return code;
            windowStart = off;
            windowFill = n;
            if (n == 0) return kFileErrEndOfFile;
        }
        *out = window[off - windowStart];
        return 0;
    };
    // The upper limit keeps off + 1 within 32 bits.
    for (int64_t off = fPos; off + width <= fSize && off < INT32_MAX; ++off) {
        bool match = true;
        for (int32_t i = 0; i < width; ++i) {
            uint8_t b = 0;
            if (byteAt(off + i, &b) != 0) return 0;
            if (b != value[i]) {
                match = false;
                break;
            }
        }
        // Positions are 1-based so that 0 can mean not found: a match at the file's first byte
        // gives 1.
        if (match) return int32_t(off + 1);
    }
    return 0;
}

int32_t VFileStream::FindByte(uint8_t value) { return Find(&value, 1); }

int32_t VFileStream::FindWord(uint16_t value) {
    uint8_t bytes[2];
    // Searches for the value as it lies in memory, so the byte order is the machine's: on a
    // little-endian one 0x1234 matches 34 12.
    std::memcpy(bytes, &value, 2);
    return Find(bytes, 2);
}

int32_t VFileStream::FindLong(uint32_t value) {
    uint8_t bytes[4];
    std::memcpy(bytes, &value, 4);
    return Find(bytes, 4);
}
