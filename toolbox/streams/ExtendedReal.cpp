// Bit-exact conversion between doubles and 10-byte big-endian extended
// reals, done on the bit patterns so that it neither depends on the host's
// long double nor quiets signalling NaNs.
#include "toolbox/streams/ExtendedReal.h"

#include <bit>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "platform/toolbox/ByteOrder.h"

namespace {

constexpr int kExtendedBias = 16383;
constexpr int kDoubleBias = 1023;
constexpr uint64_t kIntegerBit = uint64_t(1) << 63;

void StoreExtended(uint8_t* ext, bool negative, uint32_t exponent, uint64_t significand) {
    uint16_t head = uint16_t((negative ? 0x8000u : 0u) | (exponent & 0x7FFFu));
    mac::StoreBE16(ext, head);
    mac::StoreBE64(ext + 2, significand);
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

void extended_real_detail::UnusualToExtended80(uint64_t bits, uint8_t* ext) {
    bool negative = (bits >> 63) != 0;
    uint32_t exponent = uint32_t(bits >> 52) & 0x7FF;
    uint64_t fraction = bits & ((uint64_t(1) << 52) - 1);
    if (exponent == 0x7FF) {  // infinities and NaNs keep their payload
        StoreExtended(ext, negative, 0x7FFF, kIntegerBit | (fraction << 11));
    } else if (fraction == 0) {
        StoreExtended(ext, negative, 0, 0);
    } else {  // denormal doubles are normal extended numbers
        uint64_t significand = fraction << 11;
        int lead = std::countl_zero(significand);
        significand <<= lead;
        StoreExtended(ext, negative, uint32_t(kExtendedBias - kDoubleBias + 1 - lead), significand);
    }
}

namespace {

// A double's bits widened, as DoubleToExtended80 does.
inline void BitsToExtended80(uint64_t bits, uint8_t* ext) {
    const double d = std::bit_cast<double>(bits);
    DoubleToExtended80(&d, ext);
}

}  // namespace

#if defined(__x86_64__)
namespace {

// Four normal numbers at a time: each extended real is made in a 16-byte
// lane and stored whole, its last six bytes overwritten by the next one's,
// so a group is only converted while another number follows it. Stops at
// the first group holding a zero, a denormal, an infinity or a NaN, and
// answers how many numbers it converted.
__attribute__((target("avx2"))) std::size_t NormalsToExtended80(const uint8_t* in, uint8_t* out, std::size_t count) {
    const __m256i exponentMask = _mm256_set1_epi64x(0x7FF);
    const __m256i signMask = _mm256_set1_epi64x(0x8000);
    const __m256i integerBit = _mm256_set1_epi64x(int64_t(kIntegerBit));
    const __m256i rebias = _mm256_set1_epi64x(kExtendedBias - kDoubleBias);
    const __m256i zero = _mm256_setzero_si256();
    // Per 128-bit lane holding a significand, then its head in the low word
    // of the upper half: the head's two bytes, then the significand's eight,
    // most significant first.
    const __m256i order = _mm256_setr_epi8(9, 8, 7, 6, 5, 4, 3, 2, 1, 0, -1, -1, -1, -1, -1, -1, 9, 8, 7, 6, 5, 4, 3, 2,
                                           1, 0, -1, -1, -1, -1, -1, -1);
    std::size_t done = 0;
    for (; done + 4 < count; done += 4, in += 32, out += 40) {
        const __m256i bits = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in));
        const __m256i exponent = _mm256_and_si256(_mm256_srli_epi64(bits, 52), exponentMask);
        const __m256i unusual =
            _mm256_or_si256(_mm256_cmpeq_epi64(exponent, zero), _mm256_cmpeq_epi64(exponent, exponentMask));
        if (!_mm256_testz_si256(unusual, unusual)) break;
        const __m256i significand = _mm256_or_si256(_mm256_slli_epi64(bits, 11), integerBit);
        const __m256i head = _mm256_or_si256(_mm256_and_si256(_mm256_srli_epi64(bits, 48), signMask),
                                             _mm256_add_epi64(exponent, rebias));
        const __m256i even = _mm256_shuffle_epi8(_mm256_unpacklo_epi64(significand, head), order);
        const __m256i odd = _mm256_shuffle_epi8(_mm256_unpackhi_epi64(significand, head), order);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm256_castsi256_si128(even));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 10), _mm256_castsi256_si128(odd));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 20), _mm256_extracti128_si256(even, 1));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 30), _mm256_extracti128_si256(odd, 1));
    }
    return done;
}

}  // namespace
#endif

void DoublesToExtended80(const uint8_t* in, uint8_t* out, std::size_t count) {
#if defined(__x86_64__)
    if (__builtin_cpu_supports("avx2")) {
        while (count > 4) {
            const std::size_t done = NormalsToExtended80(in, out, count);
            in += done * 8;
            out += done * 10;
            count -= done;
            if (count <= 4) break;
            // The group that stopped it goes one by one.
            for (int i = 0; i < 4; ++i, in += 8, out += 10, --count) {
                uint64_t bits;
                std::memcpy(&bits, in, 8);
                BitsToExtended80(bits, out);
            }
        }
    }
#endif
    for (std::size_t i = 0; i < count; ++i, in += 8, out += 10) {
        uint64_t bits;
        std::memcpy(&bits, in, 8);
        BitsToExtended80(bits, out);
    }
}

void Extended80ToDouble(const uint8_t* ext, double* out) {
    uint16_t head = mac::LoadBE16(ext);
    uint64_t significand = mac::LoadBE64(ext + 2);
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
