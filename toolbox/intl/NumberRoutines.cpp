// Number routines over the host's floating-point unit. The rounding direction
// is the unit's own state, so SetRoundingMode affects every real operation
// that follows, as the engine's rounding commands expect.
#include "toolbox/intl/NumberRoutines.h"

#include <algorithm>
#include <cfenv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

// Compares and steps two-half 64-bit counters, rounds reals and computes elementary functions, and
// turns a real into decimal digits with a power of ten. Counter order is decided by the signed
// high halves, and the unsigned low halves matter only when those are equal. Rounding state is
// shared through the floating-point unit: SetRoundingMode changes it and RoundRealToInt64 reads
// it. RealToDecimal handles zero and the special values itself, then lets printf produce digits
// that the two local helpers pack into the record.
bool WideGreater(const WideValue* a, const WideValue* b) {
    if (a->hi != b->hi) return a->hi > b->hi;
    return a->lo > b->lo;
}

bool WideEqual(const WideValue* a, const WideValue* b) { return a->hi == b->hi && a->lo == b->lo; }

// The carry is added in unsigned arithmetic so that a high half at its maximum wraps without
// signed overflow. From hi 0, lo 0xFFFFFFFF the result is hi 1, lo 0.
void WideIncrement(WideValue* w) {
    if (++w->lo == 0) w->hi = int32_t(uint32_t(w->hi) + 1u);
}

uint32_t StoreIfEmpty(uint32_t value, uint32_t* slot) {
    if (*slot == 0) *slot = value;
    return *slot;
}

void SetRoundingMode(int16_t mode) {
    switch (mode) {
        case kRoundToNearest: std::fesetround(FE_TONEAREST); break;
        case kRoundUpward: std::fesetround(FE_UPWARD); break;
        case kRoundDownward: std::fesetround(FE_DOWNWARD); break;
        case kRoundTowardZero: std::fesetround(FE_TOWARDZERO); break;
        default: break;
    }
}

// The same input depends on the mode in force: 2.5 gives 2 to nearest (ties go to even) and 3
// upward.
int64_t RoundRealToInt64(const double* x) {
    double r = std::nearbyint(*x);
    // 2^63 is exact as a double; anything at or beyond it (or NaN) has no
    // 64-bit image.
    constexpr double kLimit = 9223372036854775808.0;
    // The test is negated because a NaN fails both comparisons; casting such a value would be
    // undefined.
    if (!(r >= -kLimit && r < kLimit)) return std::numeric_limits<int64_t>::min();
    return int64_t(r);
}

double RealLn(const double* x) { return double(std::log((long double)*x)); }
double RealExp(const double* x) { return double(std::exp((long double)*x)); }
double RealCos(const double* x) { return double(std::cos((long double)*x)); }
double RealSin(const double* x) { return double(std::sin((long double)*x)); }
double RealTan(const double* x) { return double(std::tan((long double)*x)); }
double RealArcTan(const double* x) { return double(std::atan((long double)*x)); }

double RealPower(const double* x, const double* y) { return double(std::pow((long double)*x, (long double)*y)); }

namespace {

void SetDigits(DecimalRecord* out, const char* digits, size_t count, int32_t exponent) {
    count = std::min<size_t>(count, kDecimalMaxDigits);
    out->digits[0] = uint8_t(count);
    std::memcpy(out->digits + 1, digits, count);
    out->exponent = int16_t(exponent);
}

// significant digits of a (finite, positive) in scientific form
void FloatingDigits(double a, int32_t significant, DecimalRecord* out) {
    // Three digits of 1234.5 print as 1.23e+03, giving digits "123" and exponent 3 - 3 + 1 = 1,
    // that is 1230.
    char text[64];
    std::snprintf(text, sizeof text, "%.*e", int(significant - 1), a);
    char digits[kDecimalMaxDigits];
    size_t n = 0;
    const char* p = text;
    for (; *p && *p != 'e'; ++p)
        if (*p >= '0' && *p <= '9' && n < sizeof digits) digits[n++] = *p;
    int32_t e = *p == 'e' ? int32_t(std::strtol(p + 1, nullptr, 10)) : 0;
    SetDigits(out, digits, n, e - int32_t(n) + 1);
}

}  // namespace

void RealToDecimal(DecimalFormat format, const double* x, DecimalRecord* out) {
    if (!out) return;
    *out = DecimalRecord{};
    double v = x ? *x : 0.0;
    // Read from the sign bit, so -0.0 keeps sign 1 with digits "0".
    out->sign = std::signbit(v) ? 1 : 0;
    if (std::isnan(v)) return SetDigits(out, "N", 1, 0);
    if (std::isinf(v)) return SetDigits(out, "I", 1, 0);
    double a = std::fabs(v);
    if (a == 0.0) return SetDigits(out, "0", 1, 0);

    if (format.style != kDecimalFixed) {
        FloatingDigits(a, std::clamp<int32_t>(format.digits, 1, kDecimalMaxDigits), out);
        return;
    }
    // Fixed: every digit up to the requested place after the point; the
    // largest double has 309 integral digits.
    int32_t places = std::clamp<int32_t>(format.digits, 0, 40);
    char text[400];
    std::snprintf(text, sizeof text, "%.*f", int(places), a);
    char digits[400];
    size_t n = 0;
    // Leading zeros are dropped: 0.25 with two places gives "25" and exponent -2.
    for (const char* p = text; *p; ++p)
        if (*p >= '0' && *p <= '9' && (n > 0 || *p != '0')) digits[n++] = *p;
    if (n == 0) return SetDigits(out, "0", 1, 0);
    // 1e20 with two places needs 23 digits, so it is redone with 20 significant ones and exponent
    // 1.
    if (n > size_t(kDecimalMaxDigits)) {
        FloatingDigits(a, kDecimalMaxDigits, out);
        return;
    }
    SetDigits(out, digits, n, -places);
}
