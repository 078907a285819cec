// The record stream (see VRecordStream.h).
#include "engine/objects/VRecordStream.h"

#include <cstring>

#include "engine/objects/EngineBinding.h"
#include "engine/objects/EngineRequests.h"
#include "engine/objects/VEngine.h"
#include "toolbox/streams/StreamErrors.h"
#include "toolbox/values/LangValueLayout.h"

namespace {

// Streams one field's bytes through a memory handle that reading borrows from the record and
// writing allocates itself. Opening locks the handle, the data calls copy at fPosition, and
// closing unlocks it and clears fData, which doubles as the sign that the stream is open. fWriting
// decides whether the destructor disposes of the handle or just unlocks it. Errors stick in
// fError: reads, writes and searches stop on a non-zero code, while seeking can clear an
// end-of-data error.
bool IsStreamableFieldType(int16_t type) {
    return type == lang::kKindText || type == lang::kKindReference || type == lang::kKindBlob;
}

int16_t StreamFieldType(int16_t table, int16_t field, bool isVirtual) {
    VEngine* engine = GetLayerEngine();
    return engine ? engine->GetFieldType(table, field, isVirtual) : int16_t(-1);
}

}  // namespace

bool LoadFromField(VRecordStream& stream, int16_t table, int16_t field, bool isVirtual) {
    stream.fData = 0;
    stream.fCapacity = 0;
    if (!IsStreamableFieldType(StreamFieldType(table, field, isVirtual))) return false;
    EngineFrame frame;
    EngineBlock& b = frame.block;
    b.tableNumber = table;
    b.fieldNumber = field;
    b.param4 = VirtualMarker(isVirtual);
    SendEngineRequest(engine_request::kGetFieldValue, b);
    const Handle h = b.valueHandle;
    // An empty field counts as a failed load, so OpenReading reports kRecordStreamNoField for it
    // instead of opening a stream of size 0.
    if (b.error != 0 || h == 0 || b.valueLength == 0 || !mac::IsValidHandle(h)) return false;
    stream.fData = h;
    stream.fCapacity = stream.fSize = uint32_t(mac::GetHandleSize(h));
    stream.fPosition = 0;
    return true;
}

bool StoreInField(VRecordStream& stream) {
    if (!IsStreamableFieldType(StreamFieldType(stream.fTable, stream.fField, stream.fVirtual != 0))) return false;
    EngineFrame frame;
    EngineBlock& b = frame.block;
    b.tableNumber = stream.fTable;
    b.fieldNumber = stream.fField;
    b.param4 = VirtualMarker(stream.fVirtual != 0);
    b.valueHandle = stream.fData;
    // A size that does not fit 16 bits goes as -1, never cut.
    b.valueLength = stream.fSize > 32767 ? int16_t(-1) : int16_t(stream.fSize);
    SendEngineRequest(engine_request::kSetFieldValue, b);
    return b.error == 0;
}

VRecordStream::VRecordStream(int16_t table, int16_t field, bool isVirtual)
    : fTable(table), fField(field), fVirtual(isVirtual ? 1 : 0) {}

VRecordStream::~VRecordStream() {
    if (!fData) return;
    if (fWriting) {
        mac::DisposeHandle(fData);
    } else {
        mac::HUnlock(fData);
    }
    fData = 0;
}

int16_t VRecordStream::OpenReading() {
    if (fData) return kStreamErrAlreadyOpen;
    if (!LoadFromField(*this, fTable, fField, fVirtual != 0)) {
        fData = 0;
        fError = kRecordStreamNoField;
        return fError;
    }
    // The lock keeps the block from moving while the record's data is read in place.
    mac::HLock(fData);
    fError = 0;
    fWriting = 0;
    return 0;
}

int16_t VRecordStream::OpenWriting() {
    if (fData) return kStreamErrAlreadyOpen;
    fData = mac::NewHandle(0);
    if (!fData) {
        fError = kStreamErrCannotGrow;
        return fError;
    }
    mac::HLock(fData);
    fPosition = fSize = fCapacity = 0;
    fError = 0;
    fWriting = 1;
    return 0;
}

// Copies what remains and reports a shortfall through both count and error: with fSize 100 and
// fPosition 90, a request for 20 copies 10, sets count to 10 and returns kStreamErrEndOfData. A
// request for exactly 10 succeeds without an error.
int16_t VRecordStream::DoGetData(void* p, int32_t* count) {
    if (fError != 0) {
        *count = 0;
        return fError;
    }
    if (fWriting) {
        *count = 0;
        return kStreamErrOpenForWriting;
    }
    if (*count < 0) *count = 0;
    // SetPos accepts positions past the end; testing for them first keeps the unsigned fSize -
    // fPosition below from wrapping.
    if (fPosition > fSize) {
        fError = kStreamErrEndOfData;
        *count = 0;
        return fError;
    }
    if (uint32_t(*count) > fSize - fPosition) {
        *count = int32_t(fSize - fPosition);
        fError = kStreamErrEndOfData;
    }
    if (*count > 0) std::memcpy(p, mac::HandleData(fData) + fPosition, size_t(*count));
    fPosition += uint32_t(*count);
    return fError;
}

int16_t VRecordStream::DoPutData(const void* p, int32_t count) {
    if (fError != 0) return fError;
    if (!fWriting) return kRecordStreamNotWriting;
    if (count <= 0) return fError;
    const int64_t end = int64_t(fPosition) + count;
    if (end > fCapacity) {
        // A 10-byte write into an empty block asks for 1,034 bytes, so the small writes that
        // follow need no resize.
        const int64_t wanted = end + kRecordStreamGrowth;
        // A locked block may not move, so it is unlocked to grow and locked again before its
        // address is taken.
        mac::HUnlock(fData);
        if (wanted <= mac::kMaxBlockSize) mac::SetHandleSize(fData, int32_t(wanted));
        mac::HLock(fData);
        // The capacity is read back, so a refused or skipped resize shows as fCapacity below end
        // and becomes an error with nothing copied.
        fCapacity = uint32_t(mac::GetHandleSize(fData));
        if (fCapacity < end) fError = kStreamErrCannotGrow;
    }
    if (fError == 0) {
        std::memcpy(mac::HandleData(fData) + fPosition, p, size_t(count));
        fPosition = uint32_t(end);
        if (fPosition > fSize) fSize = fPosition;
    }
    return fError;
}

// The position stays readable at the end of data; codes above kStreamErrEndOfData and a closed
// stream give -1.
int32_t VRecordStream::GetPos() { return !fData || fError > kStreamErrEndOfData ? -1 : int32_t(fPosition); }

int16_t VRecordStream::SetSize(int32_t size) {
    if (fError != 0) return fError;
    if (!fWriting) return kRecordStreamSizeRefused;
    if (size < 0) size = 0;
    mac::HUnlock(fData);
    mac::SetHandleSize(fData, size);
    fCapacity = uint32_t(mac::GetHandleSize(fData));
    if (fCapacity == uint32_t(size)) {
        mac::HLock(fData);
        return fError;
    }
    fError = kStreamErrCannotGrow;
    return fError;
}

int16_t VRecordStream::SetPos(int32_t pos) {
    if (fError > kStreamErrEndOfData) return fError;
    if (pos < 0) {
        // Before the start: nothing to read there.
        fError = kStreamErrEndOfData;
        return fError;
    }
    fError = 0;
    fPosition = uint32_t(pos);
    return fError;
}

int16_t VRecordStream::SetPosByOffset(int32_t delta) {
    const int64_t pos = int64_t(fPosition) + delta;
    // The lower side needs no clamp, because fPosition is never negative; a sum below zero is left
    // for SetPos to turn into an end-of-data error.
    return SetPos(pos > INT32_MAX ? INT32_MAX : int32_t(pos));
}

int16_t VRecordStream::CloseReading() {
    if (!fData) return fError;
    if (fWriting) return kStreamErrOpenForWriting;
    if (fError > kStreamErrEndOfData) return fError;
    mac::HUnlock(fData);
    fData = 0;
    const int16_t result = fError;
    // Data calls now fail until the next open, while the caller gets the error that was pending at
    // the close.
    fError = kStreamErrNotOpen;
    return result;
}

int16_t VRecordStream::CloseWriting(bool shrink) {
    if (!fData) return fError;
    if (!fWriting) return kRecordStreamNotWriting;
    if (fError > kStreamErrEndOfData) return fError;
    mac::HUnlock(fData);
    if (shrink) mac::SetHandleSize(fData, int32_t(fSize));
    int16_t result = fError;
    // After a successful store the handle is the engine's and just the reference is dropped; after
    // a refusal it is still the stream's and must be disposed of here.
    if (!StoreInField(*this)) {
        mac::DisposeHandle(fData);
        result = kRecordStreamNotStored;
    }
    fError = kStreamErrNotOpen;
    fData = 0;
    fCapacity = fSize = 0;
    fWriting = 0;
    return result;
}

// Returns the 1-based offset of the first match at or after fPosition, or 0 for none, and leaves
// the position alone: a match on the first byte of the data gives 1. Words and longs are compared
// as they lie in memory, at any alignment.
int32_t VRecordStream::Find(const void* value, int32_t width) {
    if (fError != 0 || !fData) return 0;
    const uint8_t* data = mac::HandleData(fData);
    for (int64_t at = fPosition; at + width <= int64_t(fSize); ++at) {
        if (std::memcmp(data + at, value, size_t(width)) == 0) return int32_t(at + 1);
    }
    return 0;
}

int32_t VRecordStream::FindByte(uint8_t value) { return Find(&value, 1); }
int32_t VRecordStream::FindWord(uint16_t value) { return Find(&value, 2); }
int32_t VRecordStream::FindLong(uint32_t value) { return Find(&value, 4); }
