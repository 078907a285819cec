// Tests of the number routines: two-word counters, rounding directions, the
// 64-bit image of a rounded real, the elementary functions and decimal forms.
#include "toolbox/intl/NumberRoutines.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace {

// A low word of 0xFFFFFFFF wraps to 0 and carries one into the high word. The same carry takes -1,
// stored as high -1 and low 0xFFFFFFFF, to zero.
TEST(WideValue, IncrementCarriesIntoTheHighWord) {
    WideValue w{0, 0xFFFFFFFFu};
    WideIncrement(&w);
    EXPECT_EQ(w.hi, 1);
    EXPECT_EQ(w.lo, 0u);

    WideValue minusOne{-1, 0xFFFFFFFFu};
    WideIncrement(&minusOne);
    EXPECT_EQ(minusOne.hi, 0);
    EXPECT_EQ(minusOne.lo, 0u);
}

TEST(WideValue, HighWordSignedLowWordUnsigned) {
    // The high words decide first and count as signed, so {-1, 5} is below {0, 0}. Low words count
    // as unsigned, so 0x80000000 is above 1. The pair of equal values shows that the comparison is
    // strict.
    struct Case {
        WideValue a, b;
        bool greater;
    } cases[] = {
        {{-1, 5}, {0, 0}, false},         {{0, 0}, {-1, 5}, true}, {{0, 0x80000000u}, {0, 1}, true},
        {{1, 0}, {0, 0xFFFFFFFFu}, true}, {{3, 7}, {3, 7}, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(WideGreater(&c.a, &c.b), c.greater) << c.a.hi << "," << c.a.lo;
        EXPECT_EQ(WideEqual(&c.a, &c.b), c.a.hi == c.b.hi && c.a.lo == c.b.lo);
    }
}

// Zero marks an empty slot. The return value is what the slot holds after the call, so the refused
// 9 gets 7 back.
TEST(StoreIfEmpty, FillsOnlyAnEmptySlot) {
    uint32_t slot = 0;
    EXPECT_EQ(StoreIfEmpty(7, &slot), 7u);
    EXPECT_EQ(StoreIfEmpty(9, &slot), 7u);
    EXPECT_EQ(slot, 7u);
}

// The rounding direction stays set after the call that sets it. Restoring it in a destructor
// covers every way out of the test, so later tests start from round-to-nearest.
struct RestoreRounding {
    ~RestoreRounding() { SetRoundingMode(kRoundToNearest); }
};

TEST(Rounding, FollowsTheDirectionSet) {
    RestoreRounding restore;
    struct Case {
        int16_t mode;
        int64_t half, minusHalf, small;  // 2.5, -2.5, 2.4
    } cases[] = {
        {kRoundToNearest, 2, -2, 2},
        {kRoundUpward, 3, -2, 3},
        {kRoundDownward, 2, -3, 2},
        {kRoundTowardZero, 2, -2, 2},
    };
    // Volatile forces a load at run time, so the compiler cannot treat the values as constants and
    // round them under its own default direction.
    volatile double half = 2.5, minusHalf = -2.5, small = 2.4;
    // Round-to-nearest settles ties on the even neighbour, so 2.5 gives 2 and not 3. Upward takes
    // 2.4 to 3 but -2.5 to -2, and downward takes -2.5 to -3.
    for (const Case& c : cases) {
        SetRoundingMode(c.mode);
        double h = half, m = minusHalf, s = small;
        EXPECT_EQ(RoundRealToInt64(&h), c.half) << c.mode;
        EXPECT_EQ(RoundRealToInt64(&m), c.minusHalf) << c.mode;
        EXPECT_EQ(RoundRealToInt64(&s), c.small) << c.mode;
    }
    SetRoundingMode(kRoundDownward);
    SetRoundingMode(42);  // unknown: still downward
    double h = half;
    EXPECT_EQ(RoundRealToInt64(&h), 2);
}

TEST(Rounding, ValuesWithoutA64BitImage) {
    const int64_t indefinite = std::numeric_limits<int64_t>::min();
    // 9223372036854775808.0 is 2^63, one more than the largest int64_t, so it is the smallest
    // positive value without an image.
    for (double x : {std::nan(""), 1e19, -1e19, 9223372036854775808.0, std::numeric_limits<double>::infinity()}) {
        EXPECT_EQ(RoundRealToInt64(&x), indefinite) << x;
    }
    double big = 4611686018427387904.0;  // 2^62
    EXPECT_EQ(RoundRealToInt64(&big), int64_t(1) << 62);
    double lowest = -9223372036854775808.0;
    // The result equals the one for values without an image, so a caller cannot tell the two apart
    // from the result alone.
    EXPECT_EQ(RoundRealToInt64(&lowest), indefinite);  // -2^63 itself is representable
}

TEST(RealFunctions, AgreeWithTheirDefinitions) {
    double one = 1.0, zero = 0.0, two = 2.0, ten = 10.0, inf = std::numeric_limits<double>::infinity();
    double e = RealExp(&one);
    EXPECT_DOUBLE_EQ(e, std::exp(1.0));
    // Takes the result of RealExp back to 1. Rounded results are compared with a tolerance of a
    // few units in the last place, exact ones such as 2^10 with plain equality.
    EXPECT_DOUBLE_EQ(RealLn(&e), 1.0);
    EXPECT_EQ(RealCos(&zero), 1.0);
    EXPECT_EQ(RealSin(&zero), 0.0);
    EXPECT_DOUBLE_EQ(RealTan(&one), std::tan(1.0));
    EXPECT_DOUBLE_EQ(RealArcTan(&inf), std::acos(0.0));
    EXPECT_EQ(RealPower(&two, &ten), 1024.0);
}

// The first byte holds the number of digits, so the text is built from that count and not from a
// terminator.
std::string Digits(const DecimalRecord& d) {
    return std::string(reinterpret_cast<const char*>(d.digits + 1), d.digits[0]);
}

TEST(RealToDecimal, DigitsAndExponent) {
    // The value is digits times 10 to the exponent: 123.456 to five digits is 12346 and -2. The
    // format's number means significant digits when floating, held between 1 and 20 here, and
    // decimal places when fixed. For 1e300 the first 20 of 301 digits are kept, leaving exponent
    // 281. Zero has exponent 0 but keeps its sign.
    struct Case {
        DecimalFormat format;
        double x;
        uint8_t sign;
        const char* digits;
        int16_t exponent;
    } cases[] = {
        {{kDecimalFloating, 5}, 123.456, 0, "12346", -2},
        {{kDecimalFloating, 3}, -0.001234, 1, "123", -5},
        {{kDecimalFloating, 99}, 0.5, 0, "50000000000000000000", -20},
        {{kDecimalFloating, 0}, 7.0, 0, "7", 0},
        {{kDecimalFixed, 2}, 3.14159, 0, "314", -2},
        {{kDecimalFixed, 3}, 0.05, 0, "50", -3},
        {{kDecimalFixed, 2}, 0.001, 0, "0", 0},
        {{kDecimalFixed, 0}, 1e300, 0, "10000000000000000525", 281},
        {{kDecimalFixed, 2}, 0.0, 0, "0", 0},
        {{kDecimalFixed, 2}, -0.0, 1, "0", 0},
        {{kDecimalFloating, 5}, std::numeric_limits<double>::infinity(), 0, "I", 0},
        {{kDecimalFloating, 5}, -std::numeric_limits<double>::quiet_NaN(), 1, "N", 0},
    };
    for (const Case& c : cases) {
        DecimalRecord d;
        RealToDecimal(c.format, &c.x, &d);
        EXPECT_EQ(d.sign, c.sign) << c.x;
        EXPECT_EQ(Digits(d), c.digits) << c.x;
        EXPECT_EQ(d.exponent, c.exponent) << c.x;
    }
}

}  // namespace
