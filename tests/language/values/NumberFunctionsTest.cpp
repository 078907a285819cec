// Tests of the integer part's cut through the text form: its shortcuts over
// floor (the cut's and the integer part's in line) must answer what writing
// the text, cutting it at the point and reading it back answers, near whole
// numbers, for reals written with an exponent and at every noise setting;
// and the sine and cosine, whose sums must answer what the long double
// functions rounded to a double answer.
#include "language/values/NumberFunctions.h"

#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "engine/core/NumberText.h"
#include "language/values/RealRounding.h"
#include "toolbox/intl/NumberRoutines.h"

namespace {

double CutByText(double x) {
    uint8_t text[256];
    RealToText(&x, text, true);
    const void* point = std::memchr(text + 1, '.', text[0]);
    if (point != nullptr) text[0] = uint8_t(static_cast<const uint8_t*>(point) - (text + 1));
    double cut = 0;
    TextToReal(text, &cut, true);
    return cut;
}

TEST(NumberFunctions, CutThroughTextAnswersWhatTheTextCuts) {
    const double values[] = {1e-16,
                             4.5e-16,
                             1e-15,
                             1e-7,
                             1e-6,
                             0.25,
                             0.999999999999,
                             0.99999999999999,
                             0.9999999999999999,
                             1,
                             2.5,
                             5.99999999999999,
                             5.9999999999999,
                             5.999999999999,
                             75000.25,
                             99999.9999999999,
                             99999.999999999,
                             123456789.99999,
                             123456789.9999,
                             1234567890123.95,
                             1234567890123.85,
                             1234567890123.05,
                             999999999999.99,
                             9999999999999.5,
                             1e13 - 0.01,
                             1e13 + 0.5,
                             4.2e15 + 0.5,
                             -2.75,
                             -0.5,
                             -5.99999999999999};
    NumberTextSettings& settings = NumberTextState();
    const NumberTextSettings saved = settings;
    for (const int16_t noise : {0, 2, 5, 9, 14, 18}) {
        settings.realNoiseDigits = noise;
        for (const int mode : {FE_TONEAREST, FE_DOWNWARD}) {
            std::fesetround(mode);
            for (double x : values) {
                for (const double step : {0.0, 1e-9, 1.0 / 3}) {
                    const double y = x + step;
                    const double expected = CutByText(y), got = lang::CutThroughText(y);
                    EXPECT_TRUE(got == expected && std::signbit(got) == std::signbit(expected))
                        << y << " noise " << noise << " mode " << mode << ": " << got << " against " << expected;
                    // The integer part: the cut below 10^13 (its shortcut in line), the floor elsewhere.
                    const double part = lang::IntegerPartOfReal(y), whole = y > 0 && y < 1e13 ? expected : std::floor(y);
                    EXPECT_TRUE(part == whole && std::signbit(part) == std::signbit(whole))
                        << "integer part of " << y << " noise " << noise << " mode " << mode << ": " << part;
                }
            }
            std::fesetround(FE_TONEAREST);
        }
    }
    settings = saved;
}

// The inline rounding of loops and expressions answers as the engine's rounding, in every
// direction, halves, the edges of the 8-byte range and reals that are no number included.
TEST(NumberFunctions, InlineRoundingAnswersAsTheEnginesRounding) {
    const double values[] = {0.5,   -0.5, 1.5,  -1.5, 2.5, -2.5, 0.49999999999999994, -7.25,  4503599627370495.5,
                             -4503599627370495.5, 9007199254740993.0, 9223372036854775807.0, -9223372036854775808.0,
                             1e300, -1e300, INFINITY, -INFINITY, NAN, 2147483647.5, -2147483648.5};
    for (const int16_t mode : {kRoundToNearest, kRoundUpward, kRoundDownward, kRoundTowardZero}) {
        SetRoundingMode(mode);
        for (const double x : values) EXPECT_EQ(lang::RealRoundedToInt64(x), RoundRealToInt64(&x)) << x << " " << mode;
    }
    SetRoundingMode(kRoundToNearest);
}

// Sine and cosine answer sinl and cosl rounded, to the bit: whole numbers as loops give them,
// reals across the range the sums take and beyond it, doubles beside multiples of pi/2 (where
// the reduction cancels most), and under each rounding direction.
TEST(NumberFunctions, SineAndCosineAnswerTheLongDoubleFunctionsRounded) {
    std::vector<double> xs;
    for (int32_t i = 1; i <= 300000; ++i) xs.push_back(i);
    std::mt19937_64 random(64);
    const auto uniform = [&](double low, double high, int32_t count) {
        std::uniform_real_distribution<double> d(low, high);
        for (int32_t i = 0; i < count; ++i) xs.push_back(d(random));
    };
    uniform(-0x1p20, 0x1p20, 200000);
    uniform(0x1p-11, 4, 100000);
    uniform(-0x1p21, 0x1p21, 20000);
    for (int32_t k = 1; k < 3000; ++k) {
        double x = k * (M_PI / 2);
        for (int32_t j = 0; j < 4; ++j) x = std::nextafter(x, 0.0);
        for (int32_t j = 0; j < 9; ++j, x = std::nextafter(x, HUGE_VAL)) xs.push_back(x);
    }
    for (const double x : {0.0, -0.0, 0x1p-10, -0x1p-10, 0x1p20, 0x1p-30, 1e300, double(HUGE_VAL), double(-HUGE_VAL), double(NAN)})
        xs.push_back(x);
    for (const int mode : {FE_TONEAREST, FE_UPWARD, FE_DOWNWARD, FE_TOWARDZERO}) {
        ASSERT_EQ(std::fesetround(mode), 0);
        int32_t wrong = 0;
        const size_t step = mode == FE_TONEAREST ? 1 : 37;
        for (size_t n = 0; n < xs.size(); n += step) {
            const double x = xs[n];
            const double sine = double(sinl(x)), cosine = double(cosl(x));
            const double ourSine = lang::ElementaryFunctionOf(17, x), ourCosine = lang::ElementaryFunctionOf(18, x);
            if (std::memcmp(&sine, &ourSine, 8) != 0 || std::memcmp(&cosine, &ourCosine, 8) != 0) {
                if (++wrong <= 5) ADD_FAILURE() << std::hexfloat << x << " mode " << mode;
            }
        }
        EXPECT_EQ(wrong, 0);
    }
    std::fesetround(FE_TONEAREST);
}

}  // namespace
