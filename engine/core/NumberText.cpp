// Number text. Reals are written from their 19-digit decimal form, whose
// last digits are binary noise: a run of nines or zeros there is rounded
// away, so 0.1 reads "0.1" and 0.3 reads "0.3".
#include "engine/core/NumberText.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>

#include "engine/core/PascalStringHelpers.h"
#include "toolbox/intl/IntlSettings.h"
#include "toolbox/intl/NumberRoutines.h"
#include "toolbox/intl/VIntlMgr.h"

namespace {

NumberTextSettings gNumberTextSettings;

void StoreText(uint8_t* out, const std::string& text) {
    const size_t n = std::min<size_t>(text.size(), size_t(kNumberTextMax));
    out[0] = uint8_t(n);
    std::memcpy(out + 1, text.data(), n);
}

// Whether the byte at p starts a two-byte character.
bool IsLeadByte(const uint8_t* p) {
    if (!gNumberTextSettings.doubleByteSystem) return false;
    VIntlMgr* manager = GetDefaultIntlMgr();
    const VIntlConverterData* converter = manager ? manager->GetConverter() : nullptr;
    return converter && converter->IsLeadByte(p, false);
}

int32_t CutLength(const uint8_t* text) { return std::min<int32_t>(text[0], kNumberTextMax); }

// The digits of |value| with their exponent: value = d.ddd x 10^exponent.
std::string FloatingDigits(double value, int16_t count, int32_t* exponent) {
    DecimalRecord record;
    RealToDecimal(DecimalFormat{kDecimalFloating, count}, &value, &record);
    std::string digits(reinterpret_cast<const char*>(record.digits + 1), record.digits[0]);
    *exponent = record.exponent + int32_t(digits.size()) - 1;
    digits.resize(size_t(count), '0');
    return digits;
}

// The fixed form of d.ddd x 10^exponent with sep as the point.
std::string FixedForm(const std::string& digits, int32_t exponent, char sep) {
    if (exponent >= 0) return digits.substr(0, size_t(exponent) + 1) + sep + digits.substr(size_t(exponent) + 1);
    return std::string("0") + sep + std::string(size_t(-exponent - 1), '0') + digits;
}

// Adds one at the end of text, carrying through nines and over the point.
void AddOneAtEnd(std::string& text, char sep) {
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

void RoundNoise(std::string& text, char sep, int32_t noise) {
    const size_t point = text.find(sep);
    if (text.size() <= 15 || point == std::string::npos || point + 1 + size_t(noise) >= text.size()) return;
    size_t at = text.size() - size_t(noise) - 1;  // the digit looked at
    if (text[at] == '9') {
        while (at > point + 1 && text[at - 1] == '9') --at;
        text.resize(at);
        AddOneAtEnd(text, sep);
    } else if (text[at] == '0') {
        while (at > 0 && text[at - 1] == '0') --at;
        text.resize(at > 0 && text[at - 1] == sep ? at - 1 : at);
    }
}

void TrimZeros(std::string& text, char sep) {
    if (text.find(sep) == std::string::npos) return;
    while (text.size() > 1 && text.back() == '0') text.pop_back();
    if (text.size() > 1 && text.back() == sep) text.pop_back();
}

// The layer's check of a decimal text: [-] digits [. digits] [e [-] digits],
// at least one mantissa digit.
bool IsValidDecimal(std::string_view t) {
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
        if (i < t.size() && t[i] == '-') ++i;
        size_t exponentDigits = 0;
        while (isDigit(i)) ++i, ++exponentDigits;
        if (exponentDigits == 0) return false;
    }
    return i == t.size();
}

double ConvertDecimal(std::string_view t) {
    double value = 0;
    const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), value);
    if (ec == std::errc::result_out_of_range) {
        const bool negative = !t.empty() && t[0] == '-';
        const size_t e = t.find_first_of("eE");
        const bool tiny = e != std::string_view::npos && e + 1 < t.size() && t[e + 1] == '-';
        value = tiny ? 0.0 : std::numeric_limits<double>::infinity();
        return negative ? -value : value;
    }
    return ec == std::errc() ? value : 0.0;
}

}  // namespace

NumberTextSettings& NumberTextState() { return gNumberTextSettings; }

uint8_t DecimalSeparatorChar() {
    const uint16_t c = IntlDecimalSeparator();
    return c > 0 && c < 256 ? uint8_t(c) : uint8_t('.');
}

void NumberToPString(int32_t value, uint8_t* out) {
    char text[16];
    const auto [end, ec] = std::to_chars(text, text + sizeof text, value);
    StoreText(out, std::string(text, ec == std::errc() ? end : text));
}

void PStringFromNumber(uint8_t* out, int32_t value) { NumberToPString(value, out); }

void LongToHexPString(uint32_t value, uint8_t* out, bool padded) {
    static const char kDigits[] = "0123456789ABCDEF";
    std::string text;
    do {
        text.insert(text.begin(), kDigits[value & 15]);
        value >>= 4;
    } while (value != 0);
    if (padded) {
        text.insert(0, (text.size() <= 4 ? 4 : 8) - text.size(), '0');
        text.insert(0, "0x");
    }
    StoreText(out, text);
}

uint32_t HexPStringToLong(const uint8_t* text) {
    uint32_t value = 0;
    for (int32_t i = 1; i <= text[0]; ++i) {
        uint8_t c = text[i];
        if (c >= '0' && c <= '9') {
            value = value * 16 + uint32_t(c - '0');
            continue;
        }
        if (c >= 'a') c = uint8_t(c - 32);
        if (c >= 'A' && c <= 'F') value = value * 16 + uint32_t(c - 'A' + 10);
    }
    return value;
}

int32_t PStringToLong(const uint8_t* text) {
    const int32_t n = CutLength(text);
    uint32_t value = 0;
    bool negative = false;
    for (int32_t i = 1; i <= n; ++i) {
        const uint8_t c = text[i];
        if (i < n && gNumberTextSettings.doubleByteSystem && ByteKindAtOffset(text, i - 1) == -1) {
            ++i;  // a two-byte character is skipped whole
        } else if (c >= '0' && c <= '9') {
            value = value * 10 + uint32_t(c - '0');
        } else if (c == '-') {
            negative = !negative;
        }
    }
    return int32_t(negative ? 0u - value : value);
}

void RealToText(const double* value, uint8_t* out, bool usePeriod, double* exact) {
    out[0] = 0;
    if (exact) *exact = *value;
    const char sep = usePeriod ? '.' : char(DecimalSeparatorChar());
    const int32_t noise = gNumberTextSettings.realNoiseDigits > 0 ? gNumberTextSettings.realNoiseDigits : 5;
    double v = *value;
    if (std::isnan(v)) return;
    const bool negative = v < 0;
    if (negative) v = -v;

    std::string text = "0";
    if (v != 0) {
        int32_t exponent = 0;
        const std::string digits = FloatingDigits(v, 19, &exponent);
        if (exponent < -15 || exponent > 15 || std::isinf(v)) {
            // Scientific form, six significant digits.
            std::string six = std::isinf(v) ? "INF" : FloatingDigits(v, 6, &exponent);
            if (!std::isinf(v)) {
                char exp[16];
                std::snprintf(exp, sizeof exp, "e%+d", int(exponent));
                six = six.substr(0, 1) + sep + six.substr(1) + exp;
            }
            StoreText(out, negative ? "-" + six : six);
            return;
        }
        text = FixedForm(digits, exponent, sep);
        RoundNoise(text, sep, noise);
    }
    if (negative && text != "0") text.insert(text.begin(), '-');
    TrimZeros(text, sep);
    StoreText(out, text);
}

void TextToReal(const uint8_t* text, double* out, bool usePeriod) {
    const uint8_t sep = usePeriod ? uint8_t('.') : DecimalSeparatorChar();
    const int32_t n = CutLength(text);
    char kept[kNumberTextMax];
    size_t count = 0;
    for (int32_t i = 1; i <= n; ++i) {
        const uint8_t c = text[i];
        if (c == sep)
            kept[count++] = '.';
        else if ((c >= '0' && c <= '9') || c == '-' || c == 'E' || c == 'e')
            kept[count++] = char(c);
    }
    std::string_view t(kept, count);
    if (t == ".") t = {};
    while (!t.empty() && !IsValidDecimal(t)) t.remove_prefix(1);
    *out = t.empty() ? 0.0 : ConvertDecimal(t);
}

bool EqualReals(const double* a, const double* b) { return std::fabs(*b - *a) <= gNumberTextSettings.realEpsilon; }
bool RealLessOrEqual(const double* a, const double* b) { return !(*a > *b); }
bool RealGreaterOrEqual(const double* a, const double* b) { return !(*a < *b); }
bool RealBelowBeyondEpsilon(const double* a, const double* b) { return *b - *a > gNumberTextSettings.realEpsilon; }
bool RealAboveBeyondEpsilon(const double* a, const double* b) { return *a - *b > gNumberTextSettings.realEpsilon; }

int16_t PStringCharPosition(uint8_t ch, const uint8_t* text) {
    for (int32_t i = 0; i < text[0]; ++i)
        if (text[i + 1] == ch && (!gNumberTextSettings.doubleByteSystem || ByteKindAtOffset(text, i) != 1))
            return int16_t(i + 1);
    return 0;
}

int32_t FindCharInBuffer(uint8_t ch, const uint8_t* buffer, int32_t end, int32_t start) {
    for (int32_t i = std::max<int32_t>(start, 0); i < end; ++i) {
        if (i + 1 < end && IsLeadByte(buffer + i)) {
            ++i;  // neither byte of a two-byte character is a match
            continue;
        }
        if (buffer[i] == ch) return i;
    }
    return -1;
}
