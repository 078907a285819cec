// RealToText and TextToReal against the plain routines they replaced (kept
// here as the references): for writing, the digits of the layer's printf
// conversion, then the fixed form, the noise rounding and the trimming on
// strings, compared for reals of every kind in each separator and noise
// setting and rounding mode; for reading, the filter and the check of the
// text, retried one character shorter until it holds, on texts of every
// shape.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfenv>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/NumberText.h"
#include "tests/support/DecimalSeparator.h"
#include "toolbox/intl/EngineDataHooks.h"
#include "toolbox/intl/NumberRoutines.h"

namespace {

// Gives exactly count digits and the power of ten of the first one. The record's exponent belongs
// to the last digit, so the number of digits less one is added: digits "15" with exponent -1 stand
// for 1.5 and give 0. This has to happen before the padding, which would change the length.
std::string ReferenceDigits(double value, int16_t count, int32_t* exponent) {
    DecimalRecord record;
    RealToDecimal(DecimalFormat{kDecimalFloating, count}, &value, &record);
    std::string digits(reinterpret_cast<const char*>(record.digits + 1), record.digits[0]);
    *exponent = record.exponent + int32_t(digits.size()) - 1;
    // Zeros fill up a record with fewer digits, so the callers can cut at fixed places.
    digits.resize(size_t(count), '0');
    return digits;
}

// The exponent places the separator: digits "1234" give "123.4" for 2 and "0.001234" for -3, with
// two zeros put in. The caller passes exponents up to 15 with 19 digits, so the cut always lies
// within the digits.
std::string ReferenceFixedForm(const std::string& digits, int32_t exponent, char sep) {
    if (exponent >= 0) return digits.substr(0, size_t(exponent) + 1) + sep + digits.substr(size_t(exponent) + 1);
    return std::string("0") + sep + std::string(size_t(-exponent - 1), '0') + digits;
}

// Adds one to the last digit and carries to the left. A separator is met only when it ends the
// text, and it is then removed: "0.2" becomes "0.3", while "9." becomes "10" with a new first
// digit.
void ReferenceAddOne(std::string& text, char sep) {
    for (size_t i = text.size(); i-- > 0;) {
        if (text[i] == sep) {
            text.erase(i, 1);
        } else if (text[i] == '9') {
            text[i] = '0';
        } else {
            ++text[i];
            return;
        }
    }
    text.insert(text.begin(), '1');
}

// Looks at the digit just before the last noise digits; if it is a 0 or 9, the whole run it
// belongs to is taken as noise. With 5, 0.1 is "0.1000000000000000056": the digit at index 15 is
// 0, and cutting the run leaves "0.1". For 0.3, "0.2999999999999999889", it is 9, so the text is
// cut to "0.2" and one is added.
void ReferenceRoundNoise(std::string& text, char sep, int32_t noise) {
    const size_t point = text.find(sep);
    // Short texts, texts without a separator and those with too few decimals stay as they are,
    // which also keeps the index below to the right of the separator.
    if (text.size() <= 15 || point == std::string::npos || point + 1 + size_t(noise) >= text.size()) return;
    size_t at = text.size() - size_t(noise) - 1;
    // The run of nines stops at the first decimal and never crosses the separator:
    // 9.999999999999998224 is cut to "9.", and adding one makes it "10".
    if (text[at] == '9') {
        while (at > point + 1 && text[at - 1] == '9') --at;
        text.resize(at);
        ReferenceAddOne(text, sep);
    } else if (text[at] == '0') {
        while (at > 0 && text[at - 1] == '0') --at;
        // When the zeros reach back to the separator it goes too, so 100 becomes "100" and not
        // "100.".
        text.resize(at > 0 && text[at - 1] == sep ? at - 1 : at);
    }
}

void ReferenceTrimZeros(std::string& text, char sep) {
    // Without a separator the zeros at the end are part of a whole number: "100" must not become
    // "1".
    if (text.find(sep) == std::string::npos) return;
    while (text.size() > 1 && text.back() == '0') text.pop_back();
    if (text.size() > 1 && text.back() == sep) text.pop_back();
}

// Works on the magnitude and puts the sign on last, so the length check and the carry never see a
// minus. Since -0.0 is not below 0, it is written as "0".
std::string ReferenceRealToText(double v, char sep, int32_t noise) {
    if (std::isnan(v)) return "";
    const bool negative = v < 0;
    if (negative) v = -v;
    std::string text = "0";
    if (v != 0) {
        int32_t exponent = 0;
        const std::string digits = ReferenceDigits(v, 19, &exponent);
        // The fixed form covers exponents from -15 to 15; 1e16 already becomes "1.00000e+16". The
        // noise rounding is not applied to the exponent form.
        if (exponent < -15 || exponent > 15 || std::isinf(v)) {
            // The second call sets the exponent again, because rounding to six digits can carry:
            // 9.999999999999999e18 has exponent 18 at 19 digits but is written "1.00000e+19".
            std::string six = std::isinf(v) ? "INF" : ReferenceDigits(v, 6, &exponent);
            if (!std::isinf(v)) {
                char exp[16];
                std::snprintf(exp, sizeof exp, "e%+d", int(exponent));
                six = six.substr(0, 1) + sep + six.substr(1) + exp;
            }
            return negative ? "-" + six : six;
        }
        text = ReferenceFixedForm(digits, exponent, sep);
        ReferenceRoundNoise(text, sep, noise);
    }
    // Noise rounding can leave "0" of a value that is not zero, and that gets no minus. With noise
    // 30, -1e-15 is 35 characters long before the sign, so the digit looked at is index 4, one of
    // the zeros after the point.
    if (negative && text != "0") text.insert(text.begin(), '-');
    ReferenceTrimZeros(text, sep);
    return text.substr(0, size_t(kNumberTextMax));
}

// Accepts an optional minus, digits with at most one point and an optional exponent, and only if
// that is the whole text. One digit on either side of the point is enough, so "5." and ".5" pass
// but "." and "1e" do not.
bool ReferenceIsValidDecimal(std::string_view t) {
    size_t i = 0, digits = 0;
    auto isDigit = [&](size_t k) { return k < t.size() && t[k] >= '0' && t[k] <= '9'; };
    if (i < t.size() && t[i] == '-') ++i;
    while (isDigit(i)) ++i, ++digits;
    if (i < t.size() && t[i] == '.') {
        ++i;
        while (isDigit(i)) ++i, ++digits;
    }
    if (digits == 0) return false;
    if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
        ++i;
        // No plus is accepted here, since the filter in ReferenceTextToReal has already dropped
        // it.
        if (i < t.size() && t[i] == '-') ++i;
        size_t exponentDigits = 0;
        while (isDigit(i)) ++i, ++exponentDigits;
        if (exponentDigits == 0) return false;
    }
    return i == t.size();
}

double ReferenceConvertDecimal(std::string_view t) {
    double value = 0;
    const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), value);
    // from_chars leaves the value unchanged when it is out of range, so the result is chosen here
    // by the sign of the exponent: "1e999" gives infinity and "-1e-999" gives -0.0.
    if (ec == std::errc::result_out_of_range) {
        const bool negative = !t.empty() && t[0] == '-';
        const size_t e = t.find_first_of("eE");
        const bool tiny = e != std::string_view::npos && e + 1 < t.size() && t[e + 1] == '-';
        value = tiny ? 0.0 : std::numeric_limits<double>::infinity();
        return negative ? -value : value;
    }
    return ec == std::errc() ? value : 0.0;
}

// Keeps digits, minus signs, exponent letters and the separator, turned into a period; the rest is
// dropped. So "1e+5" reads as 1e5, and "nan(1)" as 1.
double ReferenceTextToReal(const std::string& text, char sep) {
    char kept[kNumberTextMax];
    size_t count = 0;
    for (size_t i = 0; i < std::min<size_t>(text.size(), size_t(kNumberTextMax)); ++i) {
        const char c = text[i];
        if (c == sep)
            kept[count++] = '.';
        else if ((c >= '0' && c <= '9') || c == '-' || c == 'E' || c == 'e')
            kept[count++] = c;
    }
    std::string_view t(kept, count);
    // Characters then come off the front until a valid number remains. "1e+" is filtered to "1e",
    // shortened to "e" and then to nothing, which gives 0.
    if (t == ".") t = {};
    while (!t.empty() && !ReferenceIsValidDecimal(t)) t.remove_prefix(1);
    return t.empty() ? 0.0 : ReferenceConvertDecimal(t);
}

// Calls the routine under test, not the reference. The length byte holds at most 255, so a longer
// text is cut there to keep length and content in step.
double ReadReference(const std::string& text, bool usePeriod) {
    std::basic_string<uint8_t> p(1, uint8_t(std::min<size_t>(text.size(), 255)));
    p.append(text.begin(), text.begin() + long(p[0]));
    double value = -1;
    TextToReal(p.c_str(), &value, usePeriod);
    return value;
}

// Comparing the bits tells 0.0 from -0.0, which == would not; any two NaNs count as the same.
bool SameReal(double a, double b) { return std::memcmp(&a, &b, 8) == 0 || (std::isnan(a) && std::isnan(b)); }

std::string Written(double v, bool usePeriod) {
    uint8_t out[256];
    RealToText(&v, out, usePeriod);
    return std::string(reinterpret_cast<const char*>(out + 1), out[0]);
}

// Reals of every kind: any bit pattern, mantissas times powers of ten, short
// decimals, integers, binary fractions (whose expansions end in 5, so that
// some fall exactly halfway at the nineteenth digit), powers of ten and the
// neighbours of each.
std::vector<double> Reals(size_t count, uint32_t seed) {
    std::mt19937_64 rng(seed);
    std::uniform_real_distribution<double> mantissa(1.0, 10.0);
    std::vector<double> reals;
    reals.reserve(count);
    while (reals.size() < count) {
        double v = 0;
        switch (rng() % 7) {
            case 0: {
                const uint64_t bits = rng();
                std::memcpy(&v, &bits, 8);
                break;
            }
            // Powers from -25 to 25, so values fall on both sides of the change to the exponent
            // form.
            case 1: v = mantissa(rng) * std::pow(10.0, int(rng() % 51) - 25); break;
            case 2: v = double(int64_t(rng() % 10000000)) / std::pow(10.0, int(rng() % 9)); break;
            case 3: v = double(rng() >> (rng() % 64)); break;
            // At least 11 bits are shifted out, so at most 53 remain and the conversion to double
            // is exact; the value is a true binary fraction.
            case 4: v = std::ldexp(double(rng() >> (11 + rng() % 53)), -int(rng() % 90)); break;
            case 5: v = std::pow(10.0, int(rng() % 45) - 22); break;
            // Values just below 1 start with long runs of nines, which test the carry of the noise
            // rounding.
            default: v = 1.0 - std::ldexp(1.0, -int(1 + rng() % 60)); break;
        }
        if (rng() % 2) v = -v;
        // One step to the neighbouring double in a quarter of the cases, to catch results that
        // hold only for the round value itself.
        if (rng() % 4 == 0) v = std::nextafter(v, rng() % 2 ? 0.0 : std::numeric_limits<double>::infinity());
        reals.push_back(v);
    }
    // Added after the random values, so the result holds more than count. The last one is 1 +
    // 2^-19, with 20 significant digits ending in 5: a tie when written with 19.
    const double special[] = {0.0,
                              -0.0,
                              std::numeric_limits<double>::infinity(),
                              -std::numeric_limits<double>::infinity(),
                              std::numeric_limits<double>::quiet_NaN(),
                              std::numeric_limits<double>::max(),
                              std::numeric_limits<double>::min(),
                              std::numeric_limits<double>::denorm_min(),
                              1e16,
                              9999999999999999.0,
                              1e-15,
                              1e-16,
                              0.1,
                              0.3,
                              1e19,
                              9.999999999999999e18,
                              1e-22,
                              1.0000019073486328125};
    reals.insert(reals.end(), std::begin(special), std::end(special));
    return reals;
}

}  // namespace

// The noise setting is left at its default, which the reference takes as 5.
TEST(RealTextReference, EveryKindOfRealReadsAsBefore) {
    for (double v : Reals(300000, 1)) ASSERT_EQ(Written(v, true), ReferenceRealToText(v, '.', 5)) << v;
}

TEST(RealTextReference, EverySeparatorAndNoiseSettingReadsAsBefore) {
    NumberTextSettings& settings = NumberTextState();
    const int16_t saved = settings.realNoiseDigits;
    DecimalSeparator<uint16_t(',')> comma;
    const std::vector<double> reals = Reals(15000, 2);
    for (int16_t noise : {-1, 1, 2, 3, 4, 6, 9, 13, 14, 15, 18, 30}) {
        settings.realNoiseDigits = noise;
        // Settings of 0 or less stand for 5 digits, so -1 must give the same texts as the default.
        const int32_t used = noise > 0 ? noise : 5;
        for (double v : reals) {
            ASSERT_EQ(Written(v, true), ReferenceRealToText(v, '.', used)) << v << " noise " << noise;
            ASSERT_EQ(Written(v, false), ReferenceRealToText(v, ',', used)) << v << " noise " << noise;
        }
    }
    settings.realNoiseDigits = saved;
}

TEST(RealTextReference, EveryRoundingModeReadsAsBefore) {
    const std::vector<double> reals = Reals(5000, 3);
    for (int mode : {FE_UPWARD, FE_DOWNWARD, FE_TOWARDZERO}) {
        ASSERT_EQ(std::fesetround(mode), 0);
        for (double v : reals) {
            // Both texts are made while the mode is set. The reference uses the layer's
            // conversion, which then rounds under the same mode, so the two can be compared.
            const std::string written = Written(v, true), reference = ReferenceRealToText(v, '.', 5);
            if (written != reference) {
                // FAIL leaves the test at once, so the normal rounding has to be restored before
                // it.
                std::fesetround(FE_TONEAREST);
                FAIL() << v << " mode " << mode << ": " << written << " against " << reference;
            }
        }
    }
    std::fesetround(FE_TONEAREST);
}

TEST(RealTextReference, TextsOfEveryShapeReadAsBefore) {
    DecimalSeparator<uint16_t(',')> comma;
    std::mt19937 rng(4);
    // The digits are listed twice, so that they come up more often than signs and separators and
    // more texts hold a number. The - 1 below leaves out the terminating zero.
    static const char kAlphabet[] = "0123456789-.,eE x0123456789";
    std::vector<std::string> texts;
    // Texts that the writer produced, about half with each separator; each is then read under both
    // settings, so the separator is also met where it does not count.
    for (double v : Reals(20000, 5)) texts.push_back(Written(v, rng() % 2 == 0));
    for (int i = 0; i < 200000; ++i) {
        std::string text(size_t(rng() % 12), ' ');
        for (char& c : text) c = kAlphabet[rng() % (sizeof kAlphabet - 1)];
        texts.push_back(text);
    }
    // Whole pieces put together give near-numbers, such as repeated signs, exponents without
    // digits and words, far more often than single characters do.
    static const char* const kPieces[] = {"-", "0", "12", "345", ".", ",", "e", "E", "-", "7", "99", " ", "x",
                                          "+", "inf", "nan", "0x"};
    for (int i = 0; i < 100000; ++i) {
        std::string text;
        for (int k = int(rng() % 7); k >= 0; --k) text += kPieces[rng() % (sizeof kPieces / sizeof *kPieces)];
        texts.push_back(text);
    }
    texts.push_back(std::string(100, '1'));  // read up to 80 characters
    texts.push_back("1e99999999999999999999");
    texts.push_back("5.");
    texts.push_back("-.5e-3");
    texts.push_back("1e999");
    texts.push_back("-1e-999");
    // What the conversion reads but the kept characters do not hold.
    for (const char* text : {"1e+5", "-2.5E+3", "+5", "1+5", "inf", "-inf", "infinity", "nan", "nan(1)", "0x1p3",
                             "1e+", "12345678901234567890123.5e+2"})
        texts.push_back(text);
    for (const std::string& text : texts) {
        ASSERT_TRUE(SameReal(ReadReference(text, true), ReferenceTextToReal(text, '.'))) << text;
        ASSERT_TRUE(SameReal(ReadReference(text, false), ReferenceTextToReal(text, ','))) << text;
    }
}

namespace {

// The decimal text of (2m + 1) x 2^(e - 1), halfway between the doubles m x
// 2^e and (m + 1) x 2^e, for m in [2^52, 2^53) and e from -4 to 11.
std::string HalfwayText(uint64_t m, int32_t e) {
    const uint64_t odd = 2 * m + 1;
    // odd is below 2^54 and e at most 11, so the shift of up to 10 places still fits in 64 bits.
    if (e >= 1) return std::to_string(odd << (e - 1));
    const int32_t s = 1 - e;  // binary places, each a decimal one
    // A fraction f / 2^s equals f x 5^s / 10^s, so it has exactly s decimals: for s = 2, a
    // remainder of 1 gives 25, that is .25.
    std::string decimals = std::to_string((odd & ((uint64_t(1) << s) - 1)) * uint64_t(std::pow(5, s)));
    // Leading zeros are lost in the number and put back here: for s = 4, a remainder of 1 gives
    // 625, which must read .0625.
    decimals.insert(0, size_t(s) - decimals.size(), '0');
    return std::to_string(odd >> s) + "." + decimals;
}

// text with one added to or taken from its last digit, carried over the point.
std::string StepLastDigit(std::string text, int step) {
    // The digit that cannot take the step turns over, and the step moves on to the left: "2.0"
    // with -1 becomes "1.9".
    const char wraps = step > 0 ? '9' : '0';
    for (size_t at = text.size(); at-- > 0;) {
        if (text[at] == '.') continue;
        if (text[at] != wraps) {
            text[at] = char(text[at] + step);
            return text;
        }
        text[at] = step > 0 ? '0' : '9';
    }
    return text;
}

// Digits with a point anywhere, after any number of zeros: every count of
// significant digits and decimals around the bounds of the plain reading.
std::string RandomPlainText(std::mt19937_64& rng) {
    // Up to 22 digits, and possibly none; the text is then as bare as "-" or ".", which reads as
    // 0.
    std::string digits(size_t(rng() % 23), '0');
    for (char& c : digits) c = char('0' + rng() % 10);
    // A quarter of the texts get up to 44 zeros in front. They add length, and decimals if the
    // point comes before them, but no significant digits.
    digits.insert(0, size_t(rng() % 4 == 0 ? rng() % 45 : 0), '0');
    std::string text = rng() % 3 == 0 ? "-" : "";
    if (rng() % 5 == 0) return text + digits;
    const size_t point = size_t(rng() % (digits.size() + 1));
    return text + digits.substr(0, point) + "." + digits.substr(point);
}

}  // namespace

TEST(RealTextReference, PlainDecimalTextsReadAsBefore) {
    std::mt19937_64 rng(6);
    std::vector<std::string> texts = {"0", "-0", "0.", ".0", "-.0", "00.00", "1", "5.", ".5", "-.5", "0.5",
                                      "0.25", "123.125", "9007199254740991", "9007199254740992",
                                      "9007199254740993", "9223372036854775808", "9999999999999999999",
                                      "10000000000000000000", "18446744073709551615", "1000000000000000000.0",
                                      "0.0000000000000000000000000000000000000001",
                                      "0.00000000000000000000000000000000000000001",
                                      "1234567890123456789.", ".1234567890123456789", "0.1", "0.3", "0.7",
                                      "1.7976931348623157", "2.2250738585072014", "4.9406564584124654"};
    // Read up to 80 characters: the cut may fall among the zeros or the digits.
    for (const size_t zeros : {70, 77, 78, 79, 85})
        for (const char* head : {"0.", "-", "7", "-0.00"})
            texts.push_back(std::string(head) + std::string(zeros, '0') + "123456789");
    for (double v : Reals(20000, 7))
        if (std::isfinite(v) && v != 0) texts.push_back(Written(v, true));
    for (int i = 0; i < 200000; ++i) texts.push_back(RandomPlainText(rng));
    for (int i = 0; i < 20000; ++i) {
        // The fixed top bit and 52 random ones keep m in the range that HalfwayText needs; the
        // exponents below run from -4 to 11.
        const uint64_t m = (uint64_t(1) << 52) | (rng() >> 12);
        const std::string half = HalfwayText(m, int32_t(rng() % 16) - 4);
        texts.push_back(half);
        // Zeros after a point leave the tie as it is, so a longer text must give the same double.
        // After a whole number they multiply it by ten.
        texts.push_back(half + std::string(size_t(rng() % 3), '0'));
        // The neighbours of a tie, one unit of its last digit away.
        texts.push_back(StepLastDigit(half, 1));
        texts.push_back(StepLastDigit(half, -1));
    }
    DecimalSeparator<uint16_t(',')> comma;
    for (const std::string& text : texts) {
        std::string withComma = text;
        std::replace(withComma.begin(), withComma.end(), '.', ',');
        const double reference = ReferenceTextToReal(text, '.');
        ASSERT_TRUE(SameReal(ReadReference(text, true), reference)) << text;
        double inPlace = -1;
        // The overload for a string_view reads the characters directly, without a length byte, and
        // must give the same bits.
        TextToReal(std::string_view(text), &inPlace, true);
        ASSERT_TRUE(SameReal(inPlace, reference)) << text;
        ASSERT_TRUE(SameReal(ReadReference(withComma, false), ReferenceTextToReal(withComma, ','))) << withComma;
    }
    // The other rounding modes are the full conversion's.
    for (int mode : {FE_UPWARD, FE_DOWNWARD, FE_TOWARDZERO}) {
        // Every twentieth text is enough here, as each is read again in all three modes.
        for (size_t i = 0; i < texts.size(); i += 20) {
            // Set again for every text, because the normal mode is restored before each assertion:
            // a failing one leaves the test at once and must not leave the mode behind.
            ASSERT_EQ(std::fesetround(mode), 0);
            const double read = ReadReference(texts[i], true), reference = ReferenceTextToReal(texts[i], '.');
            std::fesetround(FE_TONEAREST);
            ASSERT_TRUE(SameReal(read, reference)) << texts[i] << " mode " << mode;
        }
    }
}
