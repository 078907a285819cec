// PackBits rows (see PackBits.h).
#include "platform/toolbox/PackBits.h"

#include <algorithm>
#include <cassert>
#include <memory>
#include <cstring>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace mac {

bool UnpackBitsRow(const uint8_t** source, const uint8_t* sourceEnd, uint8_t** destination,
                   uint8_t* destinationEnd, int32_t packedLength) {
    const uint8_t* s = *source;
    uint8_t* d = *destination;
    if (packedLength < 0 || sourceEnd - s < packedLength) {
        return false;
    }
    const uint8_t* end = s + packedLength;
    bool ok = true;
    while (s < end) {
        const int8_t count = int8_t(*s++);
        if (count >= 0) {
            const int32_t n = count + 1;
            if (end - s < n || destinationEnd - d < n) {
                ok = false;
                break;
            }
            std::memcpy(d, s, size_t(n));
            s += n;
            d += n;
        } else if (count != -128) {
            const int32_t n = 1 - count;
            if (end - s < 1 || destinationEnd - d < n) {
                ok = false;
                break;
            }
            std::memset(d, *s++, size_t(n));
            d += n;
        }
    }
    *source = s;
    *destination = d;
    return ok;
}

namespace {

// Runs this long or longer become repeats. Within literals a repeat of r
// bytes saves r - 3 (its two bytes and the next literal's count), so three
// save nothing and shorter runs than this cost more time than they save.
constexpr size_t kShortestRepeat = 4;

// Bit j of the words: s[j] == s[j + 1] (j + 1 < n); the words past the
// row's end are zero.
void EqualNeighbours(const uint8_t* s, size_t n, uint64_t* words, size_t wordCount) {
    std::memset(words, 0, wordCount * sizeof *words);
    size_t j = 0;
#if defined(__SSE2__)
    for (; j + 65 <= n; j += 64) {
        uint64_t bits = 0;
        for (size_t t = 0; t < 4; ++t) {
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + j + t * 16));
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + j + t * 16 + 1));
            bits |= uint64_t(uint32_t(_mm_movemask_epi8(_mm_cmpeq_epi8(a, b)))) << (t * 16);
        }
        words[j / 64] = bits;
    }
#endif
    for (; j + 1 < n; ++j)
        if (s[j] == s[j + 1]) words[j / 64] |= uint64_t(1) << (j % 64);
}

// The set bits of a word, in a few instructions where the processor the
// build targets has no counting instruction (a library call otherwise).
inline size_t BitCount(uint64_t v) {
    v = v - ((v >> 1) & 0x5555555555555555u);
    v = (v & 0x3333333333333333u) + ((v >> 2) & 0x3333333333333333u);
    v = (v + (v >> 4)) & 0x0F0F0F0F0F0F0F0Fu;
    return size_t((v * 0x0101010101010101u) >> 56);
}

// The places of the bits of `bits` (word at `base`) written from out[count]
// on; answers the new count. Eight are written whether there are or not, so
// that a word of few costs no branch a bit; `out` has room for them.
inline size_t Places(uint64_t bits, uint32_t base, uint32_t* out, size_t count) {
    const size_t total = BitCount(bits);
    uint32_t* o = out + count;
    for (int i = 0; i < 8; ++i) {
        // The top bit stands in for none, without a test.
        o[i] = base + uint32_t(__builtin_ctzll(bits | (uint64_t(1) << 63)));
        bits &= bits - 1;
    }
    for (size_t i = 8; i < total; ++i) {
        o[i] = base + uint32_t(__builtin_ctzll(bits));
        bits &= bits - 1;
    }
    return count + total;
}

// 32 bytes as two vectors (left to itself, the copy may become a string
// move, which starts slowly).
inline void Copy32(uint8_t* to, const uint8_t* from) {
#if defined(__SSE2__)
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + 16));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to), a);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to + 16), b);
#else
    std::memcpy(to, from, 32);
#endif
}

}  // namespace

size_t PackBitsRowInto(std::span<const uint8_t> row, uint8_t* out) {
    const size_t n = row.size();
    uint8_t* d = out;
    const uint8_t* s = row.data();
    // The equal neighbours as bits; from them where each run of
    // kShortestRepeat or more equal bytes begins and ends, as places in
    // order, found a word at a time without a branch a run.
    const size_t wordCount = n / 64 + 2;
    const size_t most = n / kShortestRepeat + 64;
    std::unique_ptr<uint64_t[]> words(new uint64_t[wordCount]);
    std::unique_ptr<uint32_t[]> places(new uint32_t[2 * most]);
    uint64_t* equal = words.get();
    uint32_t* firsts = places.get();
    uint32_t* lasts = firsts + most;
    EqualNeighbours(s, n, equal, wordCount);
    size_t runs = 0, ends = 0;
    uint64_t carry = 0, carryLast = 0;
    for (size_t w = 0; w + 1 < wordCount; ++w) {
        // Bit j: s[j] to s[j + kShortestRepeat - 1] are equal.
        uint64_t m = equal[w];
        for (size_t k = 1; k + 1 < kShortestRepeat; ++k) m &= (equal[w] >> k) | (equal[w + 1] << (64 - k));
        // A long run's first place, and its last: the byte unlike its next
        // that closes a long stretch.
        constexpr size_t kReach = kShortestRepeat - 1;
        const uint64_t first = m & ~((m << 1) | carry);
        const uint64_t last = ~equal[w] & ((m << kReach) | carryLast);
        carry = m >> 63;
        carryLast = m >> (64 - kReach);
        runs = Places(first, uint32_t(w * 64), firsts, runs);
        ends = Places(last, uint32_t(w * 64), lasts, ends);
    }
    assert(runs == ends);
    size_t literalStart = 0;
    // Literals are copied 32 bytes at a time where the row has them, the
    // room's slack taking what passes their end; a literal of none writes
    // its count where the next byte goes, without a branch on it.
    auto flushLiterals = [&](size_t end) {
        size_t count = end - literalStart;
        if (count <= 32 && literalStart + 32 <= n) {
            *d = uint8_t(count - 1);
            Copy32(d + 1, s + literalStart);
            d += count + (count != 0);
            literalStart = end;
            return;
        }
        while (count > 0) {
            const size_t take = std::min<size_t>(128, count);
            *d++ = uint8_t(take - 1);
            std::memcpy(d, s + literalStart, take);
            d += take;
            literalStart += take;
            count -= take;
        }
    };
    // Each long run whole: repeats of at most 128 bytes, a last byte left
    // over joining the literals after it.
    for (size_t r = 0; r < runs; ++r) {
        const size_t start = firsts[r];
        const size_t end = size_t(lasts[r]) + 1;
        flushLiterals(start);
        size_t left = end - start;
        do {
            const size_t take = std::min<size_t>(128, left);
            *d++ = uint8_t(1 - int32_t(take));
            *d++ = s[start];
            left -= take;
        } while (left >= 2);
        literalStart = end - left;
    }
    flushLiterals(n);
    return size_t(d - out);
}

void PackBitsRow(std::span<const uint8_t> row, std::vector<uint8_t>* out) {
    const size_t begin = out->size();
    // Written through a pointer: a byte at a time through the vector costs
    // more than the packing itself.
    out->resize(begin + PackBitsRoom(row.size()));
    out->resize(begin + PackBitsRowInto(row, out->data() + begin));
}

}  // namespace mac
