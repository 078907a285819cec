// Tests of the integer part's cut through the text form: its shortcut over
// floor must answer what writing the text, cutting it at the point and
// reading it back answers, near whole numbers and at every noise setting.
#include "language/values/NumberFunctions.h"

#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <cstring>

#include "engine/core/NumberText.h"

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
    const double values[] = {0.25,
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
                }
            }
            std::fesetround(FE_TONEAREST);
        }
    }
    settings = saved;
}

}  // namespace
