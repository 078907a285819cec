// Conversion between the in-memory real (an IEEE double) and the 10-byte
// extended real of stored and exchanged data: sign and 15-bit exponent (bias
// 16,383), then a 64-bit significand with an explicit integer bit, most
// significant byte first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace extended_real_detail {
// Zeros, denormals, infinities and NaNs.
void UnusualToExtended80(uint64_t bits, uint8_t* ext);
}  // namespace extended_real_detail

// The exact widening of *in; ext may be the address of in (the 10 bytes then
// overwrite the 8 and the 2 that follow). Inline: every real packed or
// stored comes here, and normal numbers only rebias the exponent and make
// the integer bit explicit.
// Whether the double of these bits is a normal number, whose widening
// NormalToExtended80 makes without a call.
inline bool IsNormalDouble(uint64_t bits) { return (uint32_t(bits >> 52) & 0x7FF) - 1 < 0x7FE; }

inline void NormalToExtended80(uint64_t bits, uint8_t* ext) {
    constexpr uint32_t kRebias = 16383 - 1023;
    const uint32_t exponent = uint32_t(bits >> 52) & 0x7FF;
    const uint16_t head = uint16_t(((bits >> 48) & 0x8000u) | (exponent + kRebias));
    const uint16_t headBE = uint16_t((head >> 8) | (head << 8));
    const uint64_t significand = __builtin_bswap64((uint64_t(1) << 63) | (bits << 11));
    std::memcpy(ext, &headBE, 2);
    std::memcpy(ext + 2, &significand, 8);
}

inline void DoubleToExtended80(const double* in, uint8_t* ext) {
    uint64_t bits;
    std::memcpy(&bits, in, 8);  // before ext, which may overlap *in, is written
    if (!IsNormalDouble(bits)) {
        extended_real_detail::UnusualToExtended80(bits, ext);
        return;
    }
    NormalToExtended80(bits, ext);
}

// The same for count doubles stored one after the other in machine order
// (in need not be aligned); the extended reals follow each other at out.
void DoublesToExtended80(const uint8_t* in, uint8_t* out, std::size_t count);

// Rounded to nearest (ties to even); too large values become infinities,
// NaN payloads keep their high bits.
void Extended80ToDouble(const uint8_t* ext, double* out);

// The narrowing of an extended real that is a normal double exactly, as
// every normal double widened gives it back; false for every other, which
// Extended80ToDouble rounds. Inline: every stored real read in a loop comes here.
inline bool ExactExtended80ToDouble(const uint8_t* ext, double* out) {
    constexpr uint32_t kRebias = 16383 - 1023;
    uint16_t headBE;
    uint64_t significandBE;
    std::memcpy(&headBE, ext, 2);
    std::memcpy(&significandBE, ext + 2, 8);
    const uint16_t head = uint16_t((headBE >> 8) | (headBE << 8));
    const uint64_t significand = __builtin_bswap64(significandBE);
    const uint32_t exponent = uint32_t(head & 0x7FFF) - kRebias;
    // The integer bit set, nothing below the double's 52 bits, an exponent of a normal double.
    if ((significand >> 63) == 0 || (significand & 0x7FF) != 0 || exponent - 1 >= 0x7FE) return false;
    const uint64_t bits = (uint64_t(head >> 15) << 63) | (uint64_t(exponent) << 52) | ((significand << 1) >> 12);
    std::memcpy(out, &bits, 8);
    return true;
}
