// PackBits rows (see PackBits.h).
#include "platform/toolbox/PackBits.h"

#include <algorithm>
#include <cstring>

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

// The first place from `from` where three equal bytes begin; n when none.
// Sixteen places are tried at once where the processor compares vectors.
size_t NextRunStart(const uint8_t* s, size_t from, size_t n) {
    size_t j = from;
#if defined(__SSE2__)
    while (j + 18 <= n) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + j));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + j + 1));
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + j + 2));
        const int mask = _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(a, b), _mm_cmpeq_epi8(b, c)));
        if (mask != 0) return j + size_t(__builtin_ctz(unsigned(mask)));
        j += 16;
    }
#endif
    for (; j + 2 < n; ++j)
        if (s[j] == s[j + 1] && s[j + 1] == s[j + 2]) return j;
    return n;
}

}  // namespace

void PackBitsRow(std::span<const uint8_t> row, std::vector<uint8_t>* out) {
    const size_t n = row.size();
    const size_t begin = out->size();
    // Room for the longest packing, written through a pointer: a byte at a
    // time through the vector costs more than the packing itself.
    out->resize(begin + n + n / 64 + 2);
    uint8_t* d = out->data() + begin;
    const uint8_t* s = row.data();
    size_t i = 0;
    size_t literalStart = 0;
    auto flushLiterals = [&](size_t end) {
        while (literalStart < end) {
            const size_t count = std::min<size_t>(128, end - literalStart);
            *d++ = uint8_t(count - 1);
            std::memcpy(d, s + literalStart, count);
            d += count;
            literalStart += count;
        }
    };
    while (i < n) {
        // Literals up to the next three equal bytes, a run from there.
        i = NextRunStart(s, i, n);
        if (i >= n) break;
        const uint8_t v = s[i];
        const size_t limit = std::min<size_t>(128, n - i);
        size_t run = 3;
        while (run < limit && s[i + run] == v) ++run;
        flushLiterals(i);
        *d++ = uint8_t(1 - int32_t(run));
        *d++ = v;
        i += run;
        literalStart = i;
    }
    flushLiterals(n);
    out->resize(size_t(d - out->data()));
}

}  // namespace mac
