// The number functions of the value commands (see NumberFunctions.h).
#include "language/values/NumberFunctions.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "engine/core/NumberText.h"
#include "toolbox/intl/NumberRoutines.h"

namespace lang {

namespace {

// Whether the text of a positive x below 10^13 keeps floor(x) as its whole
// part. The text holds 19 significant digits, and its noise rounding carries
// into the whole part only when every fractional digit before the noise
// digits is a nine: x's distance below the next whole number then is under
// 10^-count, the 19-digit rounding's own error a tenth of that at most.
bool TextKeepsFloor(double x, double whole) {
    const int32_t noiseSetting = NumberTextState().realNoiseDigits;
    const int32_t noise = noiseSetting > 0 ? noiseSetting : 5;
    // Below 10^13 the whole part has 13 digits at most, so with 5 noise digits or fewer one
    // fractional digit at least comes before the noise: only x within a fifth below the next
    // whole number needs its digits counted.
    if (noise <= 5 && (whole + 1) - x > 0.2) return true;
    int32_t digits = 0;  // of the whole part, none below 1
    for (double ten = 1; ten <= whole && digits < 14; ten *= 10) ++digits;
    const int32_t count = 19 - noise - std::max(digits, 1);  // fractional digits before the noise
    if (count < 1) return false;
    static constexpr double kTenths[] = {1,     1e-1,  1e-2,  1e-3,  1e-4,  1e-5,  1e-6,
                                         1e-7,  1e-8,  1e-9,  1e-10, 1e-11, 1e-12, 1e-13,
                                         1e-14, 1e-15, 1e-16, 1e-17, 1e-18};
    return (whole + 1) - x > 2 * kTenths[std::min(count, 18)];
}

// ---- sine and cosine of a long double, rounded to a double, without its reduction

// A value held as hi + lo, |lo| at most half an ulp of hi. The sums run only where the
// processor fuses a multiply and an add (the product's error is then one instruction).
struct Pair {
    double hi;
    double lo;
};

[[gnu::always_inline]] inline Pair TwoSum(double a, double b) {
    const double s = a + b;
    const double bb = s - a;
    return {s, (a - (s - bb)) + (b - bb)};
}
[[gnu::always_inline]] inline Pair FastTwoSum(double a, double b) {
    const double s = a + b;
    return {s, b - (s - a)};
}
[[gnu::always_inline]] inline Pair Times(Pair a, Pair b) {
    const double p = a.hi * b.hi;
    const double e = __builtin_fma(a.hi, b.hi, -p) + (a.hi * b.lo + a.lo * b.hi);
    return FastTwoSum(p, e);
}
// The same not renormalised (lo within an ulp of hi or so), for a product only summed or
// multiplied again: hi is the product of the highs rounded.
[[gnu::always_inline]] inline Pair TimesLoose(Pair a, Pair b) {
    const double p = a.hi * b.hi;
    return {p, __builtin_fma(a.hi, b.hi, -p) + (a.hi * b.lo + a.lo * b.hi)};
}
// The series of sin r / r and of cos r in t = r * r, |r| <= pi/4 (t < 0.62): the
// reciprocal factorials to t^4 to 106 bits, the rest in doubles, truncated within 2^-76 of
// the whole.
constexpr Pair kSineHead[] = {{1.0, 0.0},
                              {-0x1.5555555555555p-3, -0x1.5555555555555p-57},
                              {0x1.1111111111111p-7, 0x1.1111111111111p-63},
                              {-0x1.a01a01a01a01ap-13, -0x1.a01a01a01a01ap-73},
                              {0x1.71de3a556c734p-19, -0x1.c154f8ddc6c00p-73}};
constexpr double kSineTail[] = {-0x1.ae64567f544e4p-26, 0x1.6124613a86d09p-33, -0x1.ae7f3e733b81fp-41,
                                0x1.952c77030ad4ap-49,  -0x1.2f49b46814157p-57, 0x1.71b8ef6dcf572p-66,
                                -0x1.761b41316381ap-75, 0x1.3f3ccdd165fa9p-84,  -0x1.d1ab1c2dccea3p-94};
constexpr Pair kCosineHead[] = {{1.0, 0.0},
                                {-0x1.0p-1, 0.0},
                                {0x1.5555555555555p-5, 0x1.5555555555555p-59},
                                {-0x1.6c16c16c16c17p-10, 0x1.f49f49f49f49fp-65},
                                {0x1.a01a01a01a01ap-16, 0x1.a01a01a01a01ap-76}};
constexpr double kCosineTail[] = {-0x1.27e4fb7789f5cp-22, 0x1.1eed8eff8d898p-29, -0x1.93974a8c07c9dp-37,
                                  0x1.ae7f3e733b81fp-45,  -0x1.6827863b97d97p-53, 0x1.e542ba4020225p-62,
                                  -0x1.0ce396db7f853p-70, 0x1.f2cf01972f578p-80,  -0x1.88e85fc6a4e5ap-89,
                                  0x1.0a18a2635085dp-98};

// a + b, neither renormalised: their highs summed exactly, their lows as doubles.
[[gnu::always_inline]] inline Pair Plus(Pair a, Pair b) {
    const Pair s = TwoSum(a.hi, b.hi);
    return {s.hi, s.lo + (a.lo + b.lo)};
}

// The series summed in a tree rather than term after term, for a shorter chain of latency:
// the terms to t^3 in pairs, the rest, below 2^-18, as t^4 times a polynomial of doubles in
// t's high part (Estrin's scheme), within 2^-66 of the series' value.
template <size_t kHead, size_t kTail>
[[gnu::always_inline]] inline Pair Series(const Pair (&head)[kHead], const double (&tail)[kTail], Pair t) {
    static_assert(kHead == 5);
    const double u = t.hi;
    double c[kTail + 1];
    c[0] = head[4].hi;
    for (size_t k = 0; k < kTail; ++k) c[k + 1] = tail[k];
    size_t n = kTail + 1;
    double power = u;
    while (n > 1) {
        size_t m = 0;
        for (size_t k = 0; k + 1 < n; k += 2) c[m++] = __builtin_fma(c[k + 1], power, c[k]);
        if ((n & 1) != 0) c[m++] = c[n - 1];
        n = m;
        power *= power;
    }
    const double u2 = u * u;
    const double rest = c[0] * (u2 * u2);
    const Pair t2 = TimesLoose(t, t);
    const Pair low = Plus(TimesLoose(head[2], t2), TimesLoose(TimesLoose(head[3], t), t2));
    // 1 + the t term (below 1/2 in magnitude) + the rest, while the pairs of t^2 and t^3 are made.
    const Pair first = TimesLoose(head[1], t);
    const Pair one = FastTwoSum(head[0].hi, first.hi);
    const Pair high = Plus(one, Pair{rest, first.lo});
    const Pair sum = Plus(high, low);
    return FastTwoSum(sum.hi, sum.lo);
}

// pi/2 cut into parts of 33, 33, 33 and 53 bits: a whole number below 2^20 times any of the
// first three is exact.
constexpr double kHalfPi1 = 0x1.921fb544p+0;
constexpr double kHalfPi2 = 0x1.0b4611a6p-34;
constexpr double kHalfPi3 = 0x1.3198a2ep-69;
constexpr double kHalfPi4 = 0x1.b839a252049c1p-104;
constexpr double kTwoOverPi = 0x1.45f306dc9c883p-1;
// Added and taken away, it rounds a real below 2^51 to the nearest whole number.
constexpr double kRoundingShift = 0x1.8p52;

#if defined(__x86_64__)
// The rounding both units of the processor are set to is to the nearest, the x87 unit's
// precision its extended one: what the sums above, and the long double functions, assume.
[[gnu::always_inline]] inline bool NearestRounding() {
    uint16_t control = 0;
    uint32_t status = 0;
    asm volatile("fnstcw %0" : "=m"(control));
    asm volatile("stmxcsr %0" : "=m"(status));
    return (control & 0x0F00) == 0x0300 && (status & 0x6000) == 0;
}

// The sine (or cosine) of x as sinl (cosl) of it rounded to a double answers it, taken from
// a sum within 2^-66 of the true value: false, for sinl to answer, when x is out of the
// range the reduction above holds for, when the rounding is not the nearest, or when the
// sum lies within 2^-58 of the half-way point between two doubles (and a margin for its own
// error), where an error of the long double function (within 2^-63 of the value, as
// measured) could round it the other way.
[[gnu::target("fma")]] bool FusedSineOrCosine(double x, bool cosine, double& out) {
    const double magnitude = std::fabs(x);
    if (!(magnitude >= 0x1p-10 && magnitude <= 0x1p20) || !NearestRounding()) return false;
    const double k = (x * kTwoOverPi + kRoundingShift) - kRoundingShift;
    // x - k pi/2: the first difference is exact (k pi/2's first part lies within a factor of
    // two of x), the rest are far below it.
    const double first = x - k * kHalfPi1;
    const Pair second = TwoSum(first, -k * kHalfPi2);
    const Pair r = FastTwoSum(second.hi, second.lo - (k * kHalfPi3 + k * kHalfPi4));
    // Near a multiple of pi/2 the reduction's own error would weigh.
    if (!(std::fabs(r.hi) >= 0x1p-20)) return false;
    const Pair t = TimesLoose(r, r);
    const int32_t quadrant = int32_t(int64_t(k) & 3) + (cosine ? 1 : 0);
    Pair y = (quadrant & 1) == 0 ? Times(r, Series(kSineHead, kSineTail, t)) : Series(kCosineHead, kCosineTail, t);
    if ((quadrant & 2) != 0) y = {-y.hi, -y.lo};
    // The double beside hi on lo's side (one step of the bits moves a magnitude either way).
    uint64_t bits;
    std::memcpy(&bits, &y.hi, 8);
    bits = (y.lo >= 0) == (y.hi > 0) ? bits + 1 : bits - 1;
    double neighbour;
    std::memcpy(&neighbour, &bits, 8);
    const double halfGap = std::fabs(neighbour - y.hi) * 0.5;
    if (!(std::fabs(y.lo) < halfGap - std::fabs(y.hi) * 0x1.04p-58)) return false;
    out = y.hi;
    return true;
}

#endif

bool RoundedSineOrCosine(double x, bool cosine, double& out) {
#if defined(__x86_64__)
    return __builtin_cpu_supports("fma") && FusedSineOrCosine(x, cosine, out);
#else
    return false;
#endif
}

}  // namespace

double CutThroughText(double x) {
    // The text's whole part is floor(x) unless its rounding carries into it; a real too small
    // for the fixed form is written with an exponent, which the cut reads otherwise.
    if (x >= 1e-6 && x < 1e13) {
        const double whole = std::floor(x);
        // A whole part of zero stays +0, as the text "0" reads back, under every rounding direction.
        if (TextKeepsFloor(x, whole)) return whole >= 1 ? whole : 0.0;
    }
    uint8_t text[256];
    RealToText(&x, text, true);
    for (int32_t i = 1; i <= text[0]; ++i) {
        if (text[i] == '.') {
            text[0] = uint8_t(i - 1);
            break;
        }
    }
    double cut = 0;
    TextToReal(text, &cut, true);
    return cut;
}

double ElementaryFunctionOf(int16_t command, double real) {
    if (double quick = 0; (command == 17 || command == 18) && RoundedSineOrCosine(real, command == 18, quick))
        return quick;
    const long double x = real;
    long double y = 0;
    switch (command) {
        case 17: y = sinl(x); break;
        case 18: y = cosl(x); break;
        case 19: y = tanl(x); break;
        case 20: y = atanl(x); break;
        // log2 e and ln 2 to the full 64-bit significand of the formulas.
        case 21: y = exp2l(x * 1.442695040888963407359924681001892137L); break;
        case 22: y = 0.693147180559945309417232121458176568L * log2l(x); break;
        default: return 0;
    }
    return double(y);
}

double SquareRootOf(double x) {
    // The root itself: the power 0.5 would keep pow's last-place error.
    return std::sqrt(x);
}

double RoundHalfAway(double x, int32_t places) {
    const double scale = places != -1 ? std::pow(10.0, places) : 1.0;
    if (places != -1) x *= scale;
    const bool negative = x < 0;
    double a = negative ? -x : x;
    const double whole = std::floor(a);
    a = std::floor(a + (a - whole < 0.4999999 ? 0.5 : 0.51));
    if (negative) a = -a;
    return places != -1 ? a / scale : a;
}

double RoundOrCutOf(int16_t command, double x, double places) {
    const double scale = std::pow(10.0, places);
    double y = x * scale;
    y = command == kRoundCommand ? RoundHalfAway(y, -1) : std::floor(y + 9e-09);
    return y / scale;
}

}  // namespace lang
