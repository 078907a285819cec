// A real rounded to an 8-byte integer as RoundRealToInt64 rounds it, inline
// for the numbers of loops and expressions, which round at every pass.
#pragma once

#include <cstdint>

#if defined(__x86_64__)
#include <emmintrin.h>
#endif

namespace lang {

// The nearest integer in the current rounding mode (a real of 2^52 or more
// is one already), the least 8-byte integer for a real beyond their range or
// no number at all.
[[gnu::always_inline]] inline int64_t RealRoundedToInt64(double x) {
#if defined(__x86_64__)
    // The processor's conversion rounds in the same mode, and answers that least integer
    // itself for a real beyond the range or no number.
    return _mm_cvtsd_si64(_mm_set_sd(x));
#else
    constexpr double kTwo52 = 4503599627370496.0;
    constexpr double kLimit = 9223372036854775808.0;
    double r = x;
    // Adding 2^52 leaves no fraction, rounded as the mode rounds; taking it off again is exact.
    if (x >= 0 && x < kTwo52)
        r = (x + kTwo52) - kTwo52;
    else if (x < 0 && x > -kTwo52)
        r = (x - kTwo52) + kTwo52;
    if (!(r >= -kLimit && r < kLimit)) return INT64_MIN;
    return int64_t(r);
#endif
}

}  // namespace lang
