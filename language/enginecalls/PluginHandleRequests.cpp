// The plug-in library's handle lock and set conversions (see
// PluginHandleRequests.h).
#include "language/enginecalls/PluginHandleRequests.h"

#include <algorithm>
#include <cstring>
#include <span>

#include "engine/cache/CacheZone.h"
#include "platform/toolbox/Memory.h"
#include "toolbox/intl/VIntlCodecs.h"

void LockHandleForPlugin(EngineBlock& b) {
    b.param3 = 0;
    b.param4 = 0;
    const Handle h = Handle(b.handle);
    if (h == 0 || !mac::IsValidHandle(h)) return;
    // The lock comes before the address is read, because an unlocked block may move and leave the
    // plug-in with a stale pointer. Nothing here unlocks it again.
    mac::HLock(h);
    const uint64_t address = uint64_t(uintptr_t(mac::HandleData(h)));
    // The halves are bit patterns, so a low half with its top bit set reads as negative:
    // 0x00007FF690000000 gives param3 0x90000000 and param4 0x7FF6. Widen both as unsigned when
    // joining them.
    b.param3 = int32_t(uint32_t(address));
    b.param4 = int32_t(uint32_t(address >> 32));
}

int32_t MacToAnsiText(const uint8_t* text, int32_t length, uint8_t* out, int32_t capacity) {
    // A negative length or capacity becomes 0, so nothing is written.
    const int32_t n = std::clamp(std::min(length, capacity), 0, INT32_MAX);
    for (int32_t i = 0; i < n; ++i) out[i] = MacToAnsiByte(text[i]);
    return n;
}

int32_t AnsiToMacText(const uint8_t* text, int32_t length, uint8_t* out, int32_t capacity) {
    const int32_t n = std::clamp(std::min(length, capacity), 0, INT32_MAX);
    for (int32_t i = 0; i < n; ++i) out[i] = AnsiToMacByte(text[i]);
    return n;
}

void ReadRecordBlockOut(EngineBlock& b, uint8_t* out) {
    const std::span<uint8_t> block = b.handle != 0 ? CheckedCacheBlock(Handle(b.handle)) : std::span<uint8_t>();
    if (block.data() == nullptr) return;
    const int32_t size = int32_t(block.size());
    // Taken before param4 is overwritten, since the field carries the capacity in and the count
    // out.
    const int32_t room = std::max(int32_t(b.param4), 0);
    if (out == nullptr) {
        b.param4 = size;
        return;
    }
    // Conversion maps one byte to one byte, so the size answered for a null out also fits the ANSI
    // text.
    if (b.param1 == 2) {
        b.param4 = MacToAnsiText(block.data(), size, out, room);
        return;
    }
    std::memcpy(out, block.data(), size_t(std::min(room, size)));
    b.param4 = size;
}
