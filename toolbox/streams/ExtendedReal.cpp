// Bit-exact conversion between doubles and 10-byte big-endian extended
// reals, done on the bit patterns so that it neither depends on the host's
// long double nor quiets signalling NaNs.
#include "toolbox/streams/ExtendedReal.h"

#include <bit>
#include <cstring>

namespace {

constexpr int kExtendedBias = 16383;
constexpr int kDoubleBias = 1023;
constexpr uint64_t kIntegerBit = uint64_t(1) << 63;

void StoreExtended(uint8_t* ext, bool negative, uint32_t exponent, uint64_t significand) {
    uint16_t head = uint16_t((negative ? 0x8000u : 0u) | (exponent & 0x7FFFu));
    ext[0] = uint8_t(head >> 8);
    ext[1] = uint8_t(head);
    for (int i = 0; i < 8; ++i) ext[2 + i] = uint8_t(significand >> (56 - 8 * i));
}

// significand / 2^shift rounded to nearest, ties to even.
uint64_t ShiftRounded(uint64_t significand, int shift) {
    if (shift <= 0) return significand;
    if (shift > 64) return 0;
    uint64_t kept = shift == 64 ? 0 : significand >> shift;
    uint64_t rest = shift == 64 ? significand : significand & ((uint64_t(1) << shift) - 1);
    uint64_t half = uint64_t(1) << (shift - 1);
    if (rest > half || (rest == half && (kept & 1))) ++kept;
    return kept;
}

}  // namespace

void DoubleToExtended80(const double* in, uint8_t* ext) {
    uint64_t bits;
    std::memcpy(&bits, in, 8);  // before ext, which may overlap *in, is written
    bool negative = (bits >> 63) != 0;
    uint32_t exponent = uint32_t(bits >> 52) & 0x7FF;
    uint64_t fraction = bits & ((uint64_t(1) << 52) - 1);

    if (exponent == 0x7FF) {  // infinities and NaNs keep their payload
        StoreExtended(ext, negative, 0x7FFF, kIntegerBit | (fraction << 11));
    } else if (exponent == 0) {
        if (fraction == 0) {
            StoreExtended(ext, negative, 0, 0);
        } else {  // denormal doubles are normal extended numbers
            uint64_t significand = fraction << 11;
            int lead = std::countl_zero(significand);
            significand <<= lead;
            StoreExtended(ext, negative, uint32_t(kExtendedBias - kDoubleBias + 1 - lead), significand);
        }
    } else {
        StoreExtended(ext, negative, exponent - kDoubleBias + kExtendedBias, kIntegerBit | (fraction << 11));
    }
}

void Extended80ToDouble(const uint8_t* ext, double* out) {
    uint16_t head = uint16_t((ext[0] << 8) | ext[1]);
    uint64_t significand = 0;
    for (int i = 0; i < 8; ++i) significand = (significand << 8) | ext[2 + i];
    uint64_t sign = uint64_t(head >> 15) << 63;
    int exponent = head & 0x7FFF;
    uint64_t bits;

    if (exponent == 0x7FFF) {
        uint64_t fraction = significand & ~kIntegerBit;
        if (fraction == 0) {
            bits = sign | (uint64_t(0x7FF) << 52);
        } else {
            uint64_t payload = fraction >> 11;
            if (payload == 0) payload = uint64_t(1) << 51;  // stays a NaN
            bits = sign | (uint64_t(0x7FF) << 52) | payload;
        }
    } else if (significand == 0) {
        bits = sign;
    } else {
        // Value = significand * 2^(e - bias - 63), e = 1 for denormal forms.
        int e = exponent == 0 ? 1 : exponent;
        int lead = std::countl_zero(significand);  // unnormal forms too
        significand <<= lead;
        int unbiased = e - kExtendedBias - lead;  // exponent of the leading bit
        if (unbiased > 1023) {
            bits = sign | (uint64_t(0x7FF) << 52);
        } else if (unbiased >= -1022) {
            uint64_t kept = ShiftRounded(significand, 11);  // 2^52 .. 2^53
            // A carry out of the significand lands in the exponent field,
            // up to infinity.
            bits = sign + (uint64_t(unbiased + kDoubleBias - 1) << 52) + kept;
        } else {
            int shift = 11 + (-1022 - unbiased);
            // A carry to 2^52 makes the smallest normal number by itself.
            bits = sign | ShiftRounded(significand, shift);
        }
    }
    std::memcpy(out, &bits, 8);
}
