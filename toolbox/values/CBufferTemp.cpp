// The growable byte buffer and its two wrappers.
#include "toolbox/values/CBufferTemp.h"

#include <cstring>

#include "platform/toolbox/ByteOrder.h"
#include "toolbox/system/memory/CheckedMemory.h"
#include "toolbox/values/BufferByteSwap.h"

namespace {

constexpr int64_t kGrainMask = ~int64_t(kBufferGrain - 1);
// The largest whole number of grains the memory layer can hand out.
constexpr int64_t kLargestBlock = int64_t(mac::kMaxBlockSize) & kGrainMask;

constexpr uint16_t kMemFull = uint16_t(mac::memFullErr);

// Both checked allocator families map to one allocator here: there is no
// emergency reserve to spare.
bool ResizeBlock(BufferTempRec* rec, int64_t newSize) {
    SetHandleSizeChecked(rec->handle, int32_t(newSize));
    if (uint16_t err = LastToolboxError()) {
        rec->error = err;
        return false;
    }
    rec->size = int32_t(newSize);
    return true;
}

// Grows the block so that `count` more bytes fit after the used length.
// `preferred` is the size the caller's growth rule asks for; when the layer
// cannot give that much, the least whole number of grains is tried.
bool GrowFor(BufferTempRec* rec, int64_t count, int64_t preferred) {
    int64_t needed = int64_t(rec->length) + count;
    if (preferred > kLargestBlock) preferred = (needed + kBufferGrain - 1) & kGrainMask;
    if (preferred < needed || preferred > kLargestBlock) {
        rec->error = kMemFull;
        return false;
    }
    return ResizeBlock(rec, preferred);
}

const BufferByteSwapInterface* gByteSwap = nullptr;

using SwapCall = int16_t (*)(int16_t number, std::span<uint8_t> data);

// Converts data by template; without templates only template 0 (nothing to
// convert) succeeds.
uint16_t ConvertByTemplate(SwapCall BufferByteSwapInterface::*direction, int16_t number, std::span<uint8_t> data) {
    if (number == 0 || data.empty()) return 0;
    SwapCall call = gByteSwap ? gByteSwap->*direction : nullptr;
    if (!call) return kBufferSwapNoTemplate;
    return uint16_t(call(number, data));
}

void InitReader(BufferTempRec* rec, uint8_t swap, Handle h) {
    int32_t size = h ? mac::GetHandleSize(h) : 0;
    rec->handle = h;
    rec->size = size;
    rec->length = size;
    rec->readPos = 0;
    rec->swap = swap;
    rec->allocatorFlag = 1;
    rec->error = 0;
}

}  // namespace

void BufferTempInit(BufferTempRec* rec, uint8_t swap, bool allocatorFlag) {
    rec->handle = NewHandleChecked(kBufferGrain);
    rec->size = rec->handle ? kBufferGrain : 0;
    rec->length = 0;
    rec->readPos = 0;
    rec->swap = swap;
    rec->allocatorFlag = allocatorFlag ? 1 : 0;
    rec->error = LastToolboxError();
}

void BufferTempInitOnHandle(BufferTempRec* rec, uint8_t swap, Handle h) { InitReader(rec, swap, h); }

void BufferTempInitOnHandleWithLength(BufferTempRec* rec, uint8_t swap, Handle h, int32_t length) {
    InitReader(rec, swap, h);
    // Reads never reach past the block, whatever length the caller claims.
    rec->length = length < 0 ? 0 : (length > rec->size ? rec->size : length);
}

void BufferTempInitOnHandleAt(BufferTempRec* rec, uint8_t swap, Handle h, int32_t position) {
    InitReader(rec, swap, h);
    if (position < 0 || position > rec->length)
        rec->error = kBufferReadPastEnd;
    else
        rec->readPos = position;
}

uint16_t BufferTempDispose(BufferTempRec* rec) {
    uint16_t err = 0;
    if (rec->handle) err = DisposeHandleChecked(rec->handle);
    rec->handle = 0;
    rec->size = 0;
    rec->length = 0;
    rec->readPos = 0;
    return err;
}

bool BufferTempReserve(BufferTempRec* rec, int32_t count) {
    if (rec->error) return false;
    if (!rec->handle || count <= 0) return true;
    if (int64_t(rec->length) + count <= rec->size) return true;
    int64_t want = (int64_t(rec->size) + count + kBufferGrain - 1) & kGrainMask;
    return GrowFor(rec, count, want);
}

uint16_t BufferTempPutBytes(BufferTempRec* rec, const void* p, uint32_t count) {
    if (rec->error) return rec->error;
    if (!rec->handle || count == 0 || !p) return 0;
    if (int64_t(rec->length) + count > rec->size) {
        int64_t want = (int64_t(count) + 2 * int64_t(rec->size) + kBufferGrain - 1) & kGrainMask;
        if (!GrowFor(rec, count, want)) return rec->error;
    }
    uint8_t* data = mac::HandleData(rec->handle);
    std::memcpy(data + rec->length, p, count);
    rec->length += int32_t(count);
    return 0;
}

uint16_t BufferTempPutBytesConverted(BufferTempRec* rec, const void* p, int32_t count, int16_t number) {
    if (rec->error) return rec->error;
    if (count < 0) return kMemFull;
    const int32_t start = rec->length;
    if (uint16_t err = BufferTempPutBytes(rec, p, uint32_t(count))) return err;
    if (!rec->swap || rec->length - start != count) return 0;
    std::span<uint8_t> appended(mac::HandleData(rec->handle) + start, size_t(count));
    if (uint16_t err = ConvertByTemplate(&BufferByteSwapInterface::toStored, number, appended)) {
        rec->length = start;
        rec->error = err;
    }
    return rec->error;
}

uint16_t BufferTempPutByte(BufferTempRec* rec, uint8_t value) { return BufferTempPutBytes(rec, &value, 1); }

uint16_t BufferTempPutWord(BufferTempRec* rec, uint16_t value) {
    if (rec->swap) value = mac::SwapU16(value);
    return BufferTempPutBytes(rec, &value, 2);
}

uint16_t BufferTempPutLong(BufferTempRec* rec, uint32_t value) {
    if (rec->swap) value = mac::SwapU32(value);
    return BufferTempPutBytes(rec, &value, 4);
}

uint16_t BufferTempPutPString(BufferTempRec* rec, const uint8_t* pascal) {
    if (!pascal) return rec->error;
    return BufferTempPutBytes(rec, pascal, uint32_t(pascal[0]) + 1);
}

uint16_t BufferTempPutCString(BufferTempRec* rec, const char* text) {
    if (!text || !*text) return 0;
    return BufferTempPutBytes(rec, text, uint32_t(std::strlen(text)));
}

uint16_t BufferTempGetBytes(BufferTempRec* rec, void* p, int32_t count) {
    if (rec->error) return rec->error;
    if (count < 0 || int64_t(rec->readPos) + count > rec->length) {
        rec->error = kBufferReadPastEnd;
        return rec->error;
    }
    if (count > 0 && p) std::memcpy(p, mac::HandleData(rec->handle) + rec->readPos, size_t(count));
    rec->readPos += count;
    return 0;
}

uint16_t BufferTempGetBytesConverted(BufferTempRec* rec, void* p, int32_t count, int16_t number) {
    if (rec->error || !rec->swap || number == 0 || !p || count <= 0) return BufferTempGetBytes(rec, p, count);
    if (int64_t(rec->readPos) + count > rec->length) return BufferTempGetBytes(rec, p, count);
    // Converted aside, so that a failure leaves the caller's bytes alone.
    uint8_t local[256];
    uint8_t* work = count <= int32_t(sizeof local) ? local : static_cast<uint8_t*>(mac::NewPtr(count));
    if (!work) {
        rec->error = kMemFull;
        return rec->error;
    }
    std::memcpy(work, mac::HandleData(rec->handle) + rec->readPos, size_t(count));
    uint16_t err =
        ConvertByTemplate(&BufferByteSwapInterface::toNative, number, std::span<uint8_t>(work, size_t(count)));
    if (err == 0) {
        std::memcpy(p, work, size_t(count));
        rec->readPos += count;
    } else {
        rec->error = err;
    }
    if (work != local) mac::DisposePtr(work);
    return rec->error;
}

uint16_t BufferTempGetPString(BufferTempRec* rec, uint8_t* pascal) {
    if (rec->error) return rec->error;
    // Check the whole string is there before touching the target.
    if (rec->readPos >= rec->length ||
        int64_t(rec->readPos) + 1 + mac::HandleData(rec->handle)[rec->readPos] > rec->length) {
        rec->error = kBufferReadPastEnd;
        return rec->error;
    }
    const uint8_t* data = mac::HandleData(rec->handle) + rec->readPos;
    uint8_t n = data[0];
    if (pascal) std::memcpy(pascal, data, size_t(n) + 1);
    rec->readPos += n + 1;
    return 0;
}

uint16_t BufferTempGetWord(BufferTempRec* rec, uint16_t* error) {
    uint16_t value = 0;
    uint16_t err = BufferTempGetBytes(rec, &value, 2);
    if (error) *error = err;
    if (err) return 0;
    return rec->swap ? mac::SwapU16(value) : value;
}

uint32_t BufferTempGetLong(BufferTempRec* rec, uint16_t* error) {
    uint32_t value = 0;
    uint16_t err = BufferTempGetBytes(rec, &value, 4);
    if (error) *error = err;
    if (err) return 0;
    return rec->swap ? mac::SwapU32(value) : value;
}

uint16_t BufferTempReadLine(BufferTempRec* rec, uint8_t* pascal) {
    if (rec->error) return rec->error;
    if (rec->readPos >= rec->length) {
        rec->error = kBufferReadPastEnd;
        return rec->error;
    }
    const uint8_t* data = mac::HandleData(rec->handle);
    int32_t pos = rec->readPos;
    int32_t stored = 0;
    while (pos < rec->length) {
        uint8_t c = data[pos++];
        if (c == 13 || c == 10) {
            uint8_t partner = c == 13 ? 10 : 13;
            if (pos < rec->length && data[pos] == partner) ++pos;
            break;
        }
        if (stored < 255) {
            if (pascal) pascal[1 + stored] = c;
            ++stored;
        }
    }
    if (pascal) pascal[0] = uint8_t(stored);
    rec->readPos = pos;
    return 0;
}

void BufferTempSetSwap(BufferTempRec* rec, uint8_t swap) { rec->swap = swap; }

void InstallBufferByteSwapInterface(const BufferByteSwapInterface* table) { gByteSwap = table; }

const BufferByteSwapInterface* InstalledBufferByteSwapInterface() { return gByteSwap; }

Handle BufferTempDetachHandle(BufferTempRec* rec) {
    if (rec->handle) {
        SetHandleSizeChecked(rec->handle, rec->length);
        if (!LastToolboxError()) rec->size = rec->length;
    }
    return rec->handle;
}

uint8_t* BufferTempLock(BufferTempRec* rec) {
    if (!rec->handle) return nullptr;
    mac::HLock(rec->handle);
    return mac::HandleData(rec->handle);
}

int32_t BufferTempGetLength(const BufferTempRec* rec) { return rec->length; }

int32_t BufferTempGetReadPos(const BufferTempRec* rec) { return rec->readPos; }

// ---- CBufferTemp ----

CBufferTemp::CBufferTemp(uint8_t swap, bool allocatorFlag) { BufferTempInit(&fRec, swap, allocatorFlag); }

CBufferTemp::~CBufferTemp() { BufferTempDispose(&fRec); }

uint16_t CBufferTemp::PutBytes(const void* p, int32_t count) {
    // A negative count cannot be honoured; it is reported, not written.
    if (count < 0) return fRec.error ? fRec.error : kMemFull;
    return BufferTempPutBytes(&fRec, p, uint32_t(count));
}

uint16_t CBufferTemp::PutWord(uint16_t value) { return BufferTempPutWord(&fRec, value); }

uint16_t CBufferTemp::PutLong(uint32_t value) { return BufferTempPutLong(&fRec, value); }

uint16_t CBufferTemp::PutCString(const char* text) { return text ? BufferTempPutCString(&fRec, text) : 0; }

Handle CBufferTemp::DetachHandle() {
    Handle h = BufferTempDetachHandle(&fRec);
    fRec.handle = 0;
    fRec.size = 0;
    fRec.length = 0;
    fRec.readPos = 0;
    return h;
}

Handle CBufferTemp::GetHandle() { return BufferTempDetachHandle(&fRec); }

// ---- CReadBufferHandle ----

CReadBufferHandle::CReadBufferHandle(Handle h, uint8_t swap) { BufferTempInitOnHandle(&fRec, swap, h); }

// The block is the caller's.
CReadBufferHandle::~CReadBufferHandle() = default;

uint16_t CReadBufferHandle::GetWord() { return BufferTempGetWord(&fRec, nullptr); }

uint32_t CReadBufferHandle::GetLong() { return BufferTempGetLong(&fRec, nullptr); }

int32_t CReadBufferHandle::GetBytes(void* p, int32_t count) {
    return BufferTempGetBytes(&fRec, p, count) == 0 ? count : 0;
}
