// CSharedString character-set conversions: text in from Pascal and C strings
// of the Mac and Windows ANSI sets (and raw UTF-16 units), text out into
// callers' Pascal and C buffers bounded by their size, and into a new block
// of the default memory manager.
#include <cstring>

#include "toolbox/strings/CSharedString.h"
#include "toolbox/strings/CSharedStringInternal.h"
#include "toolbox/system/memory/VMemoryMgr.h"

using shared_string::kMaxUnits;

static constexpr int32_t kRoomToCapacity = -1;

// Replaces the text by count bytes converted from ANSI or Mac, letting the
// converter write at most room units (and never past the capacity). Answers
// the new length, -1 (text unchanged) when no block could be had. A room of
// kRoomToCapacity lets it fill the block but for one unit.
int32_t CSharedString::ConvertIn(const uint8_t* bytes, int32_t count, bool ansi, int32_t room) noexcept {
    if (!bytes || count < 0) count = 0;
    if (count > 0 && PointsInto(bytes)) {
        // The bytes lie in this string's own block, which the write may free.
        CSharedString converted;
        int32_t n = converted.ConvertIn(bytes, count, ansi, room);
        if (n < 0 || !AssignCopy(n, converted.GetChars())) return -1;
        return n;
    }
    int64_t want = 2 * int64_t(count) + 40;
    if (want > kMaxUnits || !PrepareWrite(int32_t(want))) return -1;
    int32_t capacity = GetCapacity();
    if (room == kRoomToCapacity) room = capacity - 1;
    if (room > capacity) room = capacity;
    if (room < 0) room = 0;
    const uint8_t* source = bytes;
    char16_t* out = fChars;
    if (count > 0) {
        if (ansi)
            shared_string::WinToUni(&source, &out, fChars + room, uint32_t(count));
        else
            shared_string::MacToUni(&source, &out, fChars + room, uint32_t(count));
    }
    int32_t n = int32_t(out - fChars);
    SetLength(n);
    return n;
}

int32_t CSharedString::AssignPString(const uint8_t* pascal, bool ansi) noexcept {
    int32_t n = pascal ? pascal[0] : 0;
    int32_t length = ConvertIn(pascal ? pascal + 1 : nullptr, n, ansi, n + 20);
    return length < 0 ? 0 : length;
}

int32_t CSharedString::AssignMacPString(const uint8_t* pascal) noexcept { return AssignPString(pascal, false); }
int32_t CSharedString::AssignAnsiPString(const uint8_t* pascal) noexcept { return AssignPString(pascal, true); }

int32_t CSharedString::AssignMacCString(const char* text) noexcept {
    size_t n = text ? std::strlen(text) : 0;
    if (n > size_t(kMaxUnits)) return 0;
    int32_t length = ConvertIn(reinterpret_cast<const uint8_t*>(text), int32_t(n), false, int32_t(n) + 20);
    return length < 0 ? 0 : length;
}

int32_t CSharedString::AssignAnsiCString(const char* text) noexcept {
    size_t n = text ? std::strlen(text) : 0;
    if (n > size_t(kMaxUnits)) return 0;
    int32_t length = ConvertIn(reinterpret_cast<const uint8_t*>(text), int32_t(n), true, int32_t(n) + 20);
    return length < 0 ? 0 : length;
}

char16_t* CSharedString::AssignChars(const void* text, int32_t count, int32_t charset) noexcept {
    if (!text || count < 0) count = 0;
    if (charset == kCharsetMac || charset == kCharsetAnsi) {
        if (ConvertIn(static_cast<const uint8_t*>(text), count, charset == kCharsetAnsi, kRoomToCapacity) < 0)
            return nullptr;
        return fChars;
    }
    if (charset == kCharsetUTF16) {
        if (count > 0 && PointsInto(text)) {
            CSharedString copy;
            if (!copy.AssignChars(text, count, charset) || !AssignCopy(count, copy.GetChars())) return nullptr;
            return fChars;
        }
        int64_t want = 2 * int64_t(count) + 40;
        if (want > kMaxUnits || !PrepareWrite(int32_t(want))) return nullptr;
        if (count > 0) std::memcpy(fChars, text, size_t(count) * 2);
        SetLength(count);
        return fChars;
    }
    int64_t want = 2 * int64_t(count) + 40;
    if (want > kMaxUnits || !PrepareWrite(int32_t(want))) return nullptr;
    SetLength(0);
    return fChars;
}

// Writes the whole text converted to ANSI or Mac into dest, at most room
// bytes; answers the bytes written.
int32_t CSharedString::ConvertOut(uint8_t* dest, int32_t room, bool ansi) const noexcept {
    int32_t length = GetLength();
    if (!dest || room <= 0 || length == 0) return 0;
    const char16_t* source = fChars;
    uint8_t* out = dest;
    if (ansi)
        shared_string::UniToWin(&source, &out, dest + room, uint32_t(length));
    else
        shared_string::UniToMac(&source, &out, dest + room, uint32_t(length));
    return int32_t(out - dest);
}

void CSharedString::ToAnsiPString(uint8_t* dest, int16_t size) const noexcept {
    if (!dest || size < 1) return;
    if (size > 256) size = 256;
    dest[0] = uint8_t(ConvertOut(dest + 1, size - 1, true));
}

void CSharedString::ToMacPString(uint8_t* dest, int16_t size) const noexcept {
    if (!dest || size < 1) return;
    if (size > 256) size = 256;
    dest[0] = uint8_t(ConvertOut(dest + 1, size - 1, false));
}

char* CSharedString::ToMacCString(char* dest, int32_t size) const noexcept {
    if (!dest || size < 1) return nullptr;
    int32_t n = ConvertOut(reinterpret_cast<uint8_t*>(dest), size - 1, false);
    dest[n] = 0;
    return dest + n;
}

char* CSharedString::ToAnsiCString(char* dest, int16_t size) const noexcept {
    if (!dest || size < 1) return nullptr;
    int32_t n = ConvertOut(reinterpret_cast<uint8_t*>(dest), size - 1, true);
    dest[n] = 0;
    return dest + n;
}

Handle CSharedString::NewMacHandle() const noexcept {
    int64_t bytes = 4 * int64_t(GetLength()) + 4;
    if (bytes > mac::kMaxBlockSize) return 0;
    VMemoryMgr* manager = DefaultMemoryMgr();
    if (!manager) return 0;
    Handle h = manager->NewBlock(uint32_t(bytes), 0);
    if (!h) return 0;
    auto* data = static_cast<uint8_t*>(manager->LockBlock(h));
    if (!data) {
        manager->DisposeBlock(h);
        return 0;
    }
    int32_t n = ConvertOut(data, int32_t(bytes) - 1, false);
    data[n] = 0;
    size_t size = std::strlen(reinterpret_cast<const char*>(data));
    manager->UnlockBlock(h);
    manager->SetBlockSize(h, uint32_t(size));
    return h;
}
