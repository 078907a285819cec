// Integer and real text, the noise rounding of reals and real comparisons.
#include "engine/core/NumberText.h"

#include <gtest/gtest.h>

#include <array>
#include <cfenv>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "engine/core/PascalStringHelpers.h"
#include "tests/support/PascalStrings.h"
#include "tests/support/DecimalSeparator.h"
#include "toolbox/intl/EngineDataHooks.h"

namespace {

using test_support::PascalBytes;
using test_support::PascalText;

// With usePeriod true the text has a period whatever separator the settings hold, so tests of
// other behaviour leave the argument out.
std::string Real(double value, bool usePeriod = true) {
    uint8_t out[256];
    RealToText(&value, out, usePeriod);
    return PascalText(out);
}

// Starts at -1, so that a reading that stored nothing would not pass for the 0 expected of texts
// such as "abc".
double Read(const std::string& text, bool usePeriod = true) {
    double value = -1;
    TextToReal(PascalBytes(text).c_str(), &value, usePeriod);
    return value;
}

}  // namespace

// INT32_MIN is the case to keep when changing the sign handling: its magnitude does not fit an
// int32_t. Both routines must give the same text, though they take their arguments in opposite
// order.
TEST(NumberText, IntegersToText) {
    uint8_t out[256];
    struct Case {
        int32_t value;
        const char* text;
    } cases[] = {{INT32_MIN, "-2147483648"}, {INT32_MAX, "2147483647"}, {0, "0"}, {-42, "-42"}};
    for (const Case& c : cases) {
        NumberToPString(c.value, out);
        EXPECT_EQ(PascalText(out), c.text);
        PStringFromNumber(out, c.value);
        EXPECT_EQ(PascalText(out), c.text);
    }
}

// Padded text has the 0x prefix and four digits, or eight once the value needs more than four: 31
// gives 0x001F, 0xABCD gives 0xABCD and 0x12345 gives 0x00012345. Unpadded text has neither prefix
// nor leading zeros.
TEST(NumberText, HexadecimalText) {
    uint8_t out[256];
    struct Case {
        uint32_t value;
        bool padded;
        const char* text;
    } cases[] = {{0x12345, true, "0x00012345"}, {0, true, "0x0000"}, {31, false, "1F"},
                 {31, true, "0x001F"},          {0, false, "0"},     {0xFFFFFFFF, true, "0xFFFFFFFF"},
                 {0xABCD, true, "0xABCD"}};
    for (const Case& c : cases) {
        LongToHexPString(c.value, out, c.padded);
        EXPECT_EQ(PascalText(out), c.text) << c.value;
    }
    EXPECT_EQ(HexPStringToLong(PascalBytes("0x1f").c_str()), 0x1Fu);  // "x" is skipped
    // The hyphen is skipped like the "x" above, and both letter cases count as digits.
    EXPECT_EQ(HexPStringToLong(PascalBytes("ab-CD").c_str()), 0xABCDu);
    EXPECT_EQ(HexPStringToLong(PascalBytes("123456789").c_str()), 0x23456789u);  // wraps around
}

// A minus counts wherever it stands and each one turns the sign: "12-3" gives -123 and "--5" gives
// 5. Other characters are passed over, so "a1b2" gives 12. Overflow keeps the low 32 bits:
// 4294967297 is 2^32 + 1 and gives 1.
TEST(NumberText, TextToInteger) {
    struct Case {
        const char* text;
        int32_t value;
    } cases[] = {{"12-3", -123}, {"--5", 5}, {"", 0}, {"a1b2", 12}, {"-2147483648", INT32_MIN}, {"4294967297", 1}};
    for (const Case& c : cases) EXPECT_EQ(PStringToLong(PascalBytes(c.text).c_str()), c.value) << c.text;
    // Only the first 80 characters are read.
    EXPECT_EQ(PStringToLong(PascalBytes(std::string(80, '0') + "7").c_str()), 0);
}

// Digits that are only the noise of binary storage disappear, while real ones stay: 0.1 is written
// as typed, but 1.0 / 3 keeps all 19 significant digits because no run of zeros or nines is found
// there. Very large and very small values change to six digits with an exponent. Negative zero
// loses its sign.
TEST(NumberText, RealsToText) {
    struct Case {
        double value;
        const char* text;
    } cases[] = {
        {0.1, "0.1"},
        {0.3, "0.3"},
        {1.5, "1.5"},
        {100, "100"},
        {-2.5, "-2.5"},
        {0.0, "0"},
        {-0.0, "0"},
        {1.0 / 3, "0.3333333333333333148"},
        {0.015, "0.015"},
        {0.99999999999999999, "1"},
        {9.999999999999999, "10"},
        {123456.789, "123456.789"},
        {1e15, "1000000000000000"},
        {1e20, "1.00000e+20"},
        {-1e-20, "-1.00000e-20"},
        {2.0 / 3, "0.6666666666666666297"},
        {1e-5, "0.00001"},
    };
    for (const Case& c : cases) EXPECT_EQ(Real(c.value), c.text) << c.value;
    // A NaN has no text: the length byte is 0.
    EXPECT_EQ(Real(std::numeric_limits<double>::quiet_NaN()), "");
}

TEST(NumberText, RealTextLeavesTheBufferAfterTheText) {
    uint8_t out[256];
    // The fill shows how far the routine writes. "0.1" takes the length byte and three characters,
    // out[0] to out[3], so out[4] is the first byte that must still hold 0xEE.
    std::memset(out, 0xEE, sizeof out);
    const double value = 0.1;
    double exact = 0;
    RealToText(&value, out, true, &exact);
    EXPECT_EQ(PascalText(out), "0.1");
    EXPECT_EQ(out[4], 0xEE);  // nothing written past the text
    EXPECT_EQ(exact, 0.1);
}

// The separator of the settings counts only when usePeriod is false; with true the same value
// still gives "1.5" while the comma is set.
TEST(NumberText, SeparatorOfTheSettings) {
    DecimalSeparator<uint16_t(',')> comma;
    EXPECT_EQ(Real(1.5, false), "1,5");
    EXPECT_EQ(Real(0.1, false), "0,1");
    EXPECT_EQ(Real(100, false), "100");
    EXPECT_EQ(Real(1.5, true), "1.5");
    EXPECT_EQ(Read("1,5", false), 1.5);
    EXPECT_EQ(Read("1.5", false), 15);  // the period is not the separator here
}

// Characters that cannot belong to a number are dropped first, so "12e3x" reads as 12e3. If the
// rest is no number, it is shortened from the front until it is one: "1-2" becomes "-2". Nothing
// left gives 0. An exponent too large gives infinity, one too small gives 0.
TEST(NumberText, TextToReals) {
    struct Case {
        const char* text;
        double value;
    } cases[] = {{"12e3x", 12000}, {"abc", 0},  {".", 0},          {"", 0},
                 {"-2.5", -2.5},   {"1-2", -2}, {"3.25 kg", 3.25}, {"1e999", std::numeric_limits<double>::infinity()},
                 {"1e-999", 0}};
    for (const Case& c : cases) EXPECT_EQ(Read(c.text), c.value) << c.text;
}

TEST(NumberText, RealComparisonsWithinTolerance) {
    // The settings are shared state that other tests read too, so the tolerance is put back at the
    // end.
    NumberTextSettings& s = NumberTextState();
    const double saved = s.realEpsilon;
    s.realEpsilon = 0.5;
    // These values and their differences are exact in binary, so b lies precisely on the tolerance
    // of 0.5 from a, and c, at 0.75, lies beyond it. A difference equal to the tolerance still
    // counts as equal.
    const double a = 1.0, b = 1.5, c = 1.75, nan = std::nan("");
    EXPECT_TRUE(EqualReals(&a, &b));  // exactly the tolerance apart
    EXPECT_FALSE(EqualReals(&a, &c));
    EXPECT_TRUE(RealBelowBeyondEpsilon(&a, &c));
    EXPECT_FALSE(RealBelowBeyondEpsilon(&a, &b));
    EXPECT_TRUE(RealAboveBeyondEpsilon(&c, &a));
    EXPECT_TRUE(RealLessOrEqual(&a, &b));
    EXPECT_FALSE(RealLessOrEqual(&c, &a));
    EXPECT_TRUE(RealGreaterOrEqual(&c, &a));
    // A NaN is beyond nothing on either side, so both or-equal comparisons hold for it.
    EXPECT_TRUE(RealLessOrEqual(&a, &nan));  // unordered
    EXPECT_TRUE(RealGreaterOrEqual(&a, &nan));
    s.realEpsilon = saved;
}

// The two searches count differently. In a Pascal string positions start at 1 and 0 means not
// found; in a buffer they start at 0 and -1 means not found.
TEST(NumberText, CharacterPositions) {
    EXPECT_EQ(PStringCharPosition('c', PascalBytes("abcabc").c_str()), 3);
    EXPECT_EQ(PStringCharPosition('z', PascalBytes("abc").c_str()), 0);
    const uint8_t buffer[] = {'a', 'b', 'c', 'a', 'b', 'c'};
    // The last argument is where the search starts: from index 1 the 'a' at 0 is passed over and
    // the one at 3 is found. In the next call the length of 2 ends the search before the 'c' at
    // index 2.
    EXPECT_EQ(FindCharInBuffer('a', buffer, 6, 1), 3);
    EXPECT_EQ(FindCharInBuffer('c', buffer, 2, 0), -1);
}

TEST(NumberText, TwoByteCharactersAreSkippedWhole) {
    TextHooks hooks;
    // Makes 0x82 the first byte of a two-byte character, so that the byte after it is no character
    // of its own, even when it looks like a digit.
    hooks.isLeadByte = [](const uint8_t* p) { return *p == 0x82; };
    SetTextHooks(hooks);
    NumberTextState().doubleByteSystem = true;
    // The literal is split because a hexadecimal escape takes in every hex digit that follows;
    // written together, "52" would become part of it.
    EXPECT_EQ(PStringToLong(PascalBytes("1\x82"
                                        "52")
                                .c_str()),
              12);  // 0x82 '5' is one character
    // Positions count bytes, not characters: the '5' in byte 2 belongs to the pair, so the first
    // real '5' is in byte 3. With the setting off, below, byte 2 is the match.
    EXPECT_EQ(PStringCharPosition('5', PascalBytes("\x82"
                                                   "55")
                                           .c_str()),
              3);
    NumberTextState().doubleByteSystem = false;
    SetTextHooks(TextHooks{});
    EXPECT_EQ(PStringToLong(PascalBytes("1\x82"
                                        "52")
                                .c_str()),
              152);
    EXPECT_EQ(PStringCharPosition('5', PascalBytes("\x82"
                                                   "55")
                                           .c_str()),
              2);
}

namespace {

// The reference for the short-form test: the same value written by way of its digits, with the
// same separator choice.
std::string ByDigits(double value, bool usePeriod) {
    uint8_t out[256];
    RealToTextByDigits(&value, out, usePeriod);
    return PascalText(out);
}

// Values whose decimal form is exact and short (whole numbers, halves,
// quarters and other sums of powers of two) and values around them.
std::vector<double> ValuesAroundShortForms() {
    std::vector<double> values = {1, -1, 0.5, 0.25, 1e15, 1e15 - 1, 1e15 + 2, 1e16, 9.5e14, 1e-15, 0.0078125,
                                  -1234567.8125, 4503599627370496.0, 1.0 / 1024, 123456789012.5, 3.0517578125e-05,
                                  0.1, 2.5e-16, 1e-16, 99999999999999.5};
    // The fixed seed gives the same values on each run, so a failure can be repeated.
    std::mt19937_64 random(71);
    for (int32_t i = 0; i < 20000; ++i) {
        // From -10^15 up to 10^15 - 1. The shift below then varies the number of digits, and the
        // halvings add binary places: 5 halved twice is 1.25.
        const int64_t whole = int64_t(random() % 2000000000000000) - 1000000000000000;
        const int32_t halvings = int32_t(random() % 60);
        values.push_back(std::ldexp(double(whole >> (random() % 50)), -halvings));
        // Any bit pattern read as a double reaches exponents that the sums above do not;
        // infinities and NaNs are left out.
        uint64_t bits = random();
        double any;
        std::memcpy(&any, &bits, 8);
        if (std::isfinite(any)) values.push_back(any);
    }
    return values;
}

}  // namespace

// Whatever the noise setting and separator, a value written through its short
// exact form reads as the digit path writes it.
TEST(NumberText, ShortExactFormsEqualTheDigitPath) {
    const std::vector<double> values = ValuesAroundShortForms();
    DecimalSeparator<uint16_t(',')> comma;
    // The noise count decides which digits are rounded away, so it can change the text of a value;
    // a short form has to agree at every count, from the smallest to nearly all 19 digits.
    for (const int16_t noise : {0, 1, 3, 10, 16, 17, 18}) {
        NumberTextState().realNoiseDigits = noise;
        for (const double v : values) {
            ASSERT_EQ(Real(v, true), ByDigits(v, true)) << v << " noise " << noise;
            ASSERT_EQ(Real(v, false), ByDigits(v, false)) << v << " noise " << noise;
        }
    }
    // Back to 0, which the checks below and later tests rely on.
    NumberTextState().realNoiseDigits = 0;
    EXPECT_EQ(Real(-1234567.8125), "-1234567.8125");
    EXPECT_EQ(Real(0.0078125), "0.0078125");
}

namespace {

// The quick text, which the two steps of a loop over many values give too.
std::string Whole(double value, bool usePeriod) {
    // WholeRealText fills the buffer and returns the length. As an argument it is evaluated before
    // the string's constructor runs, so the constructor copies finished text. A length of 0 means
    // that there is no quick text for the value.
    std::array<char, kWholeRealTextMost> out, split;
    const std::string quick(out.data(), WholeRealText(value, usePeriod, out));
    // The allowed digit count depends on the separator choice and the settings, not on the value,
    // so a loop can fetch it once before its first value.
    const std::string_view twoSteps(split.data(), WholeRealTextWithin(value, WholeRealDigitsAllowed(usePeriod), split));
    EXPECT_EQ(twoSteps, quick) << value;
    return quick;
}

}  // namespace

// A whole value's quick text is the conversion's under every noise setting,
// separator and rounding mode, and the quick text is there for the usual ones.
TEST(NumberText, WholeTextsEqualTheConversion) {
    std::vector<double> values = ValuesAroundShortForms();
    for (const double v : {1.0, -1.0, 20.0, 100.0, -4096.0, 123456789.0, 1e15, 1e15 + 1, 9999999999999998.0,
                           9007199254740991.0, 9007199254740992.0, -9007199254740992.0, 1e16, 1e17, 0.0, -0.0,
                           0.5, 1.5, std::numeric_limits<double>::infinity(), std::nan("")})
        values.push_back(v);
    const auto all = [&](const char* setting) {
        // Runs all values under each noise count and sets the count back to 0, so the checks
        // between the calls start from the default.
        for (const int16_t noise : {0, 1, 3, 5, 10, 15, 16, 17, 18}) {
            NumberTextState().realNoiseDigits = noise;
            for (const double v : values)
                for (const bool period : {true, false}) {
                    const std::string quick = Whole(v, period);
                    // An empty result sends the caller to the full conversion, so it is not an
                    // error. A text that is there must match exactly.
                    if (!quick.empty()) {
                        ASSERT_EQ(quick, Real(v, period)) << v << " noise " << noise << " " << setting;
                    }
                }
        }
        NumberTextState().realNoiseDigits = 0;
    };
    all("default");
    {
        DecimalSeparator<uint16_t(',')> comma;
        all("comma");
    }
    {
        // With a digit as separator, the separator could not be told from the digits of the
        // number, so 20 gets no quick text. With the period asked for, the setting does not matter
        // and "20" is back.
        DecimalSeparator<uint16_t('7')> digit;
        all("digit separator");
        EXPECT_EQ(Whole(20, false), "");
        EXPECT_EQ(Whole(20, true), "20");
    }
    // The quick text is given only when rounding to nearest; under the directed modes even 20 has
    // to go through the conversion.
    for (const int mode : {FE_UPWARD, FE_DOWNWARD, FE_TOWARDZERO}) {
        ASSERT_EQ(std::fesetround(mode), 0);
        all("directed rounding");
        EXPECT_EQ(Whole(20, true), "");
    }
    // The rounding mode belongs to the thread and would outlast this test, so it is set back
    // before the remaining checks.
    ASSERT_EQ(std::fesetround(FE_TONEAREST), 0);
    for (const double v : {1.0, 20.0, -7.0, 1234567.0, -1234567890123.0})
        EXPECT_EQ(Whole(v, true), Real(v)) << v;
    // No quick text for zero, for fractions or for too many digits, though the conversion writes
    // them all. At noise 0 the 13 digits above are accepted and the 14 here are not.
    for (const double v : {0.0, 0.5, 12345678901234.0, 9007199254740992.0, 1e16})
        EXPECT_EQ(Whole(v, true), "") << v;
    // The limit moves with the noise count: at 10, eight digits pass and nine do not. Both limits
    // fit a sum of 18 for digits and noise, with a setting of 0 counting as 5: 13 + 5 and 8 + 10.
    NumberTextState().realNoiseDigits = 10;
    EXPECT_EQ(Whole(12345678, true), "12345678");
    EXPECT_EQ(Whole(123456789, true), "");
    NumberTextState().realNoiseDigits = 0;
}

// Short decimal texts read in one exact division equal the correctly rounded
// conversion, with either separator.
TEST(NumberText, ShortDecimalTextsReadAsTheFullConversion) {
    // 9007199254740993 is 2^53 + 1, halfway between two doubles, and so shows whether a tie is
    // rounded correctly. The 19 and 20 digit texts lie on either side of what a signed 64-bit
    // integer can hold.
    std::vector<std::string> texts = {"0", "-0", "5.", ".5", "-.5", "9007199254740991", "9007199254740993",
                                      "0.0000000000000000000001", "1234567890123456789", "12345678901234567890",
                                      "4503599627370497.5", "-1234567.8125"};
    std::mt19937 random(73);
    for (int32_t i = 0; i < 50000; ++i) {
        std::string t = random() % 2 ? "-" : "";
        // The loop includes n = 0, so there are 1 to 20 digits before the point. Up to 23 may
        // follow it; none at all leaves a text such as "5.", which must be read as well.
        for (int32_t n = int32_t(random() % 20); n >= 0; --n) t += char('0' + random() % 10);
        if (random() % 4 != 0) {
            t += '.';
            for (int32_t n = int32_t(random() % 24); n > 0; --n) t += char('0' + random() % 10);
        }
        texts.push_back(t);
    }
    DecimalSeparator<uint16_t(',')> comma;
    for (const std::string& t : texts) {
        double want = 0;
        // from_chars gives the correctly rounded value. It must also use the whole text, or the
        // wanted value would belong to a shorter number.
        const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), want);
        ASSERT_TRUE(ec == std::errc() && end == t.data() + t.size()) << t;
        ASSERT_EQ(Read(t, true), want) << t;
        std::string withComma = t;
        for (char& c : withComma)
            if (c == '.') c = ',';
        ASSERT_EQ(Read(withComma, false), want) << withComma;
    }
}
