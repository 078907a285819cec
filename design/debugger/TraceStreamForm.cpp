// Record-stream fields of the break and catch records.
#include "design/debugger/TraceStreamForm.h"

#include <cstring>
#include <span>

#include "engine/resources/ResourceByteOrder.h"
#include "engine/resources/TokenByteOrder.h"
#include "platform/toolbox/ByteOrder.h"
#include "platform/toolbox/HandleLock.h"
#include "toolbox/containers/VHandleStreamVIT.h"
#include "toolbox/containers/VObjectPtrArray.h"

namespace {

// Code blocks: a 16-byte header, at most 32,767 bytes of tokens, room for the
// end token and the slack the token routines keep.
constexpr int32_t kCodeHeaderSize = 16;
constexpr int32_t kCodeMaxSize = kCodeHeaderSize + 32767 + 20;

// A count the rest of a handle stream cannot hold is refused before any
// allocation; other streams are bounded by kCodeMaxSize alone.
bool StreamCanHold(VStreamVIT& stream, int32_t count) {
    if (auto* handleStream = dynamic_cast<VHandleStreamVIT*>(&stream)) return count <= handleStream->GetAvailable();
    return true;
}

// The header words and the tokens of a code block from the other byte order;
// false when the block is not well formed.
bool ConvertCodeToMachineOrder(uint8_t* data, int32_t size) {
    for (int32_t offset : {0, 2, 4}) mac::StoreLE16(data + offset, mac::SwapU16(mac::LoadLE16(data + offset)));
    int16_t used = int16_t(mac::LoadLE16(data + 2));
    if (used == -1) return true;  // compiled code: no tokens to convert
    if (used < 0 || used > size - kCodeHeaderSize) return false;
    std::span<uint8_t> tokens(data + kCodeHeaderSize, size_t(size - kCodeHeaderSize));
    return !SwapTokens(kToMachineOrder, used, tokens);
}

bool CodeHeaderIsSound(const uint8_t* data, int32_t size) {
    int16_t used = int16_t(mac::LoadLE16(data + 2));
    return used == -1 || (used >= 0 && used <= size - kCodeHeaderSize);
}

}  // namespace

int32_t WriteTraceWord(VStreamVIT& stream, int16_t value) {
    uint16_t v = uint16_t(value);
    if (stream.GetSwapFlag()) v = mac::SwapU16(v);
    return stream.WriteBytes(&v, 2);
}

int32_t ReadTraceWord(VStreamVIT& stream, int16_t* value) {
    uint16_t v = 0;
    if (int32_t err = stream.ReadBytes(&v, 2)) return err;
    *value = int16_t(stream.GetSwapFlag() ? mac::SwapU16(v) : v);
    return 0;
}

int32_t WriteTraceByte(VStreamVIT& stream, uint8_t value) { return stream.WriteBytes(&value, 1); }

int32_t ReadTraceByte(VStreamVIT& stream, uint8_t* value) { return stream.ReadBytes(value, 1); }

int32_t WriteTracePString(VStreamVIT& stream, const uint8_t* text, int32_t maxLength) {
    int16_t length = text ? int16_t(text[0] < maxLength ? text[0] : maxLength) : 0;
    if (int32_t err = WriteTraceWord(stream, length)) return err;
    return length > 0 ? stream.WriteBytes(text + 1, length) : 0;
}

int32_t ReadTracePString(VStreamVIT& stream, uint8_t* out, int32_t maxLength) {
    out[0] = 0;
    int16_t length = 0;
    if (int32_t err = ReadTraceWord(stream, &length)) return err;
    if (length < 0 || length > maxLength || length > 255) return kTraceRecordDamaged;
    if (length > 0) {
        if (int32_t err = stream.ReadBytes(out + 1, length)) return err;
    }
    out[0] = uint8_t(length);
    return 0;
}

int32_t WriteTraceCode(VStreamVIT& stream, Handle code) {
    int32_t size = code ? mac::GetHandleSize(code) : 0;
    if (int32_t err = stream.WriteLong(&size)) return err;
    if (size <= 0) return 0;
    mac::HandleLock lock(code);
    return stream.WriteBytes(lock.Data(), size);
}

int32_t ReadTraceCode(VStreamVIT& stream, Handle* code) {
    *code = 0;
    int32_t size = 0;
    if (int32_t err = stream.ReadLong(&size)) return err;
    if (size == 0) return 0;
    if (size < kCodeHeaderSize || size > kCodeMaxSize || !StreamCanHold(stream, size)) return kTraceRecordDamaged;
    Handle h = mac::NewHandle(size);
    if (!h) return kArrayErrMemory;
    mac::HLock(h);
    uint8_t* data = mac::HandleData(h);
    int32_t err = stream.ReadBytes(data, size);
    if (err == 0) {
        bool sound = stream.GetSwapFlag() ? ConvertCodeToMachineOrder(data, size) : CodeHeaderIsSound(data, size);
        if (!sound) err = kTraceRecordDamaged;
    }
    mac::HUnlock(h);
    if (err != 0) {
        mac::DisposeHandle(h);
        return err;
    }
    *code = h;
    return 0;
}
