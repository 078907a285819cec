// Single bits of a bit string, in the two orders stored data uses. Bit i is
// in byte i / 8 in both; LsbFirst counts a byte's bits from its least
// significant (bit i is 1 << (i % 8): record sets, free-space pages, boolean
// arrays), MsbFirst from its most significant (bit i is 0x80 >> (i % 8):
// lock bits, icons and pixel rows). The caller keeps i inside the string.
#pragma once

#include <cstdint>

namespace mac {

inline bool TestBitLsbFirst(const uint8_t* bytes, uint32_t i) { return (bytes[i >> 3] >> (i & 7)) & 1; }
inline void SetBitLsbFirst(uint8_t* bytes, uint32_t i) { bytes[i >> 3] = uint8_t(bytes[i >> 3] | (1u << (i & 7))); }
inline void ClearBitLsbFirst(uint8_t* bytes, uint32_t i) { bytes[i >> 3] = uint8_t(bytes[i >> 3] & ~(1u << (i & 7))); }

inline bool TestBitMsbFirst(const uint8_t* bytes, uint32_t i) { return (bytes[i >> 3] >> (7 - (i & 7))) & 1; }
inline void SetBitMsbFirst(uint8_t* bytes, uint32_t i) { bytes[i >> 3] = uint8_t(bytes[i >> 3] | (0x80u >> (i & 7))); }
inline void ClearBitMsbFirst(uint8_t* bytes, uint32_t i) {
    bytes[i >> 3] = uint8_t(bytes[i >> 3] & ~(0x80u >> (i & 7)));
}

}  // namespace mac
