// The read-only stream over a caller's memory block.
#include "toolbox/streams/VPtrStream.h"

#include <cstring>
#include <limits>

#include "toolbox/streams/MemoryRead.h"

// Reads straight from the caller's block, which is neither copied nor freed and so must outlive
// the stream. Reading needs OpenReading first, which also resets position and error; the writing
// calls are refused. A null block or a size below 1 acts as empty data.
VPtrStream::VPtrStream(const void* data, int32_t size)
    : fData(static_cast<const uint8_t*>(data)), fSize(data && size > 0 ? uint32_t(size) : 0) {}

VPtrStream::~VPtrStream() = default;

int16_t VPtrStream::OpenReading() {
    if (fOpen) return kStreamErrAlreadyOpen;
    fOpen = true;
    fPos = 0;
    fError = kStreamNoErr;
    return kStreamNoErr;
}

int16_t VPtrStream::OpenWriting() { return kStreamErrNotSupported; }

int16_t VPtrStream::CloseReading() {
    if (!fOpen) return fError;
    // Closing always closes, so that the stream can be opened again.
    int16_t held = fError;
    fOpen = false;
    fError = kStreamErrNotOpen;
    // Having run into the end of data does not make the close fail; only codes above it are
    // returned.
    return held <= kStreamErrEndOfData ? kStreamNoErr : held;
}

int16_t VPtrStream::CloseWriting(bool) { return kStreamErrNotSupported; }

int16_t VPtrStream::DoPutData(const void*, int32_t) { return kStreamErrNotSupported; }

int16_t VPtrStream::DoGetData(void* p, int32_t* count) {
    if (fError > 0) {
        *count = 0;
        return fError;
    }
    if (!fOpen) {
        *count = 0;
        return kStreamErrNotOpen;
    }
    return ReadFromMemory(fData, fSize, fPos, p, count);
}

int32_t VPtrStream::GetSize() { return int32_t(fSize); }

int32_t VPtrStream::GetPos() { return fOpen && fError <= kStreamErrEndOfData ? int32_t(fPos) : -1; }

int16_t VPtrStream::SetSize(int32_t) { return kStreamErrNotSupported; }

int16_t VPtrStream::SetPos(int32_t pos) {
    if (fError > kStreamErrEndOfData) return fError;
    if (pos < 0) {
        fError = kStreamErrEndOfData;
        return fError;
    }
    fPos = uint32_t(pos);
    // A position past the end is kept but flagged: with 10 bytes, 10 is accepted and 12 gives end
    // of data. A later valid position clears that error.
    fError = fPos > fSize ? kStreamErrEndOfData : kStreamNoErr;
    return fError;
}

int16_t VPtrStream::SetPosByOffset(int32_t delta) {
    int64_t pos = int64_t(fPos) + delta;
    if (pos > std::numeric_limits<int32_t>::max()) pos = std::numeric_limits<int32_t>::max();
    // Any negative target becomes -1, which SetPos refuses.
    if (pos < 0) pos = -1;
    return SetPos(int32_t(pos));
}

// Searches from the current position without moving it. The result is the 1-based offset from the
// start of the block, 0 meaning not found.
int32_t VPtrStream::Find(const void* value, uint32_t width) {
    if (fError > 0 || !fOpen) return 0;
    for (uint64_t i = fPos; i + width <= fSize; ++i) {
        if (std::memcmp(fData + i, value, width) == 0) return int32_t(i + 1);
    }
    return 0;
}

int32_t VPtrStream::FindByte(uint8_t value) { return Find(&value, 1); }

int32_t VPtrStream::FindWord(uint16_t value) { return Find(&value, 2); }

int32_t VPtrStream::FindLong(uint32_t value) { return Find(&value, 4); }
