// What the CSharedString sources share among themselves and nobody else: the
// layout of a character block, its size classes, small unit helpers, and the
// language services (character-set conversion, case-insensitive matching)
// the string calls through one narrow seam.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "toolbox/strings/CSharedString.h"

namespace shared_string {

// A character block: this header, then capacity + 1 units; the string points
// at the first unit, just past the header.
struct BlockHeader {
    int32_t count;     // strings sharing the block; -1: locked (one owner, never shared)
    int32_t length;    // units of the text
    int32_t capacity;  // units the block can hold, the terminator not counted
};
static_assert(sizeof(BlockHeader) == 12, "block header is three 32-bit integers");

// Most units a block may hold: keeps every byte size within the allocator's
// limit and every length sum within 32 bits.
inline constexpr int32_t kMaxUnits = (mac::kMaxBlockSize - 64) / 2 / 12 * 10;

// Capacity of the size class of a text of n units (0 for n <= 0, which is the
// shared empty block).
inline int32_t CapacityFor(int32_t n) noexcept {
    if (n <= 0) return 0;
    if (n < 64) return 64;
    if (n < 128) return 128;
    if (n < 256) return 256;
    if (n < 512) return 512;
    return int32_t(int64_t(n) * 12 / 10 - 1);
}

// Length of a NUL-terminated text; null counts 0.
inline int32_t UnitLength(const char16_t* text) noexcept {
    if (!text) return 0;
    const char16_t* p = text;
    while (*p) ++p;
    return int32_t(p - text);
}

// Length up to the first 0 unit, at most limit.
inline int32_t UnitLength(const char16_t* text, int32_t limit) noexcept {
    int32_t n = 0;
    while (n < limit && text[n]) ++n;
    return n;
}

// A set of units up to 0xFF, from a NUL-terminated text.
class UnitSet {
public:
    explicit UnitSet(const char16_t* set) noexcept {
        for (uint32_t& w : fBits) w = 0;
        if (!set) return;
        for (; *set; ++set)
            if (*set <= 0xFF) fBits[*set >> 5] |= 1u << (*set & 31);
    }
    bool Contains(char16_t c) const noexcept { return c <= 0xFF && (fBits[c >> 5] >> (c & 31)) & 1u; }

private:
    uint32_t fBits[8];
};

// A new block for a text of n units (count 1, length n, a 0 unit at n; the
// units before it are not set), the shared empty block for n <= 0, or null
// when the heap refuses.
char16_t* NewBlockFor(int32_t n) noexcept;
// Lets go of one hold on the block of chars (never the shared empty block's).
void ReleaseChars(char16_t* chars) noexcept;

inline void CopyUnits(char16_t* dest, const char16_t* source, int32_t count) noexcept {
    if (count > 0) std::memmove(dest, source, size_t(count) * 2);
}

// Scratch units for text work: on the stack for short texts, from the heap
// above that; Get() is null when the heap refuses.
class ScratchUnits {
public:
    explicit ScratchUnits(int32_t count) noexcept {
        if (count <= kOnStack) {
            fUnits = fLocal;
        } else if (count <= kMaxUnits) {
            fHeap = static_cast<char16_t*>(mac::NewPtr(count * 2));
            fUnits = fHeap;
        }
    }
    ~ScratchUnits() {
        if (fHeap) mac::DisposePtr(fHeap);
    }
    ScratchUnits(const ScratchUnits&) = delete;
    ScratchUnits& operator=(const ScratchUnits&) = delete;
    char16_t* Get() const noexcept { return fUnits; }

private:
    static constexpr int32_t kOnStack = 256;
    char16_t fLocal[kOnStack];
    char16_t* fHeap = nullptr;
    char16_t* fUnits = nullptr;
};

// Wide-character white space.
bool IsSpace(char16_t c) noexcept;

// ---- language services ------------------------------------------------------
// Whole-text conversions of the default language manager: each converts up to
// count source units or bytes, advances both pointers, and stops without
// writing past dstEnd; true when all of the input was taken.
bool MacToUni(const uint8_t** src, char16_t** dst, char16_t* dstEnd, uint32_t count) noexcept;
bool WinToUni(const uint8_t** src, char16_t** dst, char16_t* dstEnd, uint32_t count) noexcept;
bool UniToMac(const char16_t** src, uint8_t** dst, uint8_t* dstEnd, uint32_t count) noexcept;
bool UniToWin(const char16_t** src, uint8_t** dst, uint8_t* dstEnd, uint32_t count) noexcept;

// Whether two units match when letter case is ignored (the language's
// non-strict character comparison answers 0).
bool SameUnitNoCase(char16_t a, char16_t b) noexcept;

}  // namespace shared_string
