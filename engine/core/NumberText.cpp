// Number text. Reals are written from their 19-digit decimal form, whose
// last digits are binary noise: a run of nines or zeros there is rounded
// away, so 0.1 reads "0.1" and 0.3 reads "0.3".
#include "engine/core/NumberText.h"

#include <algorithm>
#include <cassert>
#include <cfenv>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <limits>
#include <span>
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

// Whether the rounding mode is to nearest, as std::fegetround answers it (on
// this processor from the x87 unit's control word), without the call.
bool RoundsToNearest() {
#if defined(__x86_64__)
    uint16_t control = 0;
    asm volatile("fnstcw %0" : "=m"(control));
    return (control & 0x0C00) == 0;
#else
    return std::fegetround() == FE_TONEAREST;
#endif
}

// Whether the byte at p starts a two-byte character.
bool IsLeadByte(const uint8_t* p) {
    if (!gNumberTextSettings.doubleByteSystem) return false;
    VIntlMgr* manager = GetDefaultIntlMgr();
    const VIntlConverterData* converter = manager ? manager->GetConverter() : nullptr;
    return converter && converter->IsLeadByte(p, false);
}

int32_t CutLength(const uint8_t* text) { return std::min<int32_t>(text[0], kNumberTextMax); }

// Room for every text a real is written as (at most 37 characters), with a
// slot kept in front for a sign or a carried digit.
class RealText {
public:
    size_t size() const { return fSize; }
    char& operator[](size_t i) { return fText[fStart + i]; }
    char back() const { return fText[fStart + fSize - 1]; }
    void push_back(char c) { fText[fStart + fSize++] = c; }
    void pop_back() { --fSize; }
    void resize(size_t n) { fSize = n; }
    void append(const char* p, size_t n) {
        std::memcpy(fText + fStart + fSize, p, n);
        fSize += n;
    }
    void append(size_t n, char c) {
        std::memset(fText + fStart + fSize, c, n);
        fSize += n;
    }
    void insert_front(char c) {
        if (fStart == 0) {
            std::memmove(fText + 1, fText, fSize);
            fStart = 1;
        }
        fText[--fStart] = c;
        ++fSize;
    }
    void erase(size_t i) {
        std::memmove(fText + fStart + i, fText + fStart + i + 1, fSize - i - 1);
        --fSize;
    }
    // Position of c, npos when absent.
    size_t find(char c) const {
        const void* at = std::memchr(fText + fStart, c, fSize);
        return at ? size_t(static_cast<const char*>(at) - (fText + fStart)) : std::string::npos;
    }
    bool IsZero() const { return fSize == 1 && fText[fStart] == '0'; }
    const char* data() const { return fText + fStart; }

private:
    char fText[66];
    size_t fStart = 2;
    size_t fSize = 0;
};

// count significant digits of the finite positive a as d.ddd x 10^exponent,
// exactly rounded (ties to even) as the layer's conversion does in the
// default rounding mode.
constexpr int32_t kLongDigits = 19;
constexpr uint64_t kTenTo18 = 1000000000000000000u;
constexpr uint64_t kTenTo19 = 10000000000000000000u;

using U128 = unsigned __int128;

// 5^k for k up to 40 (below 2^94).
constexpr int32_t kMaxPowerOfFive = 40;
struct PowersOfFive {
    U128 value[kMaxPowerOfFive + 1];
    constexpr PowersOfFive() : value() {
        value[0] = 1;
        for (int32_t k = 1; k <= kMaxPowerOfFive; ++k) value[k] = value[k - 1] * 5;
    }
};
constexpr PowersOfFive kPowersOfFive;

// m * f as a 192-bit number hi:lo.
struct U192 {
    U128 lo;
    uint64_t hi;
};
U192 Multiply(uint64_t m, U128 f) {
    const U128 low = U128(m) * uint64_t(f);
    const U128 high = U128(m) * uint64_t(f >> 64);
    // Below 2^65: the carry comes out of plain additions, not a comparison.
    const U128 middle = (low >> 64) + uint64_t(high);
    return U192{(middle << 64) | uint64_t(low), uint64_t(high >> 64) + uint64_t(middle >> 64)};
}

// floor(x / 2^r) for 0 < r < 192 (the quotient must fit in 128 bits), with
// the first bit below it (half) and whether any bit below that is set.
U128 ShiftRight(const U192& x, int32_t r, bool* half, bool* sticky) {
    if (r < 128) {
        const U128 below = x.lo & ((U128(1) << r) - 1);
        *half = (below >> (r - 1)) & 1;
        *sticky = (below & ((U128(1) << (r - 1)) - 1)) != 0;
        return (x.lo >> r) | (U128(x.hi) << (128 - r));
    }
    const int32_t h = r - 128;  // bits of hi below the quotient
    const uint64_t below = h == 0 ? 0 : x.hi & ((uint64_t(1) << h) - 1);
    if (h == 0) {
        *half = (x.lo >> 127) & 1;
        *sticky = (x.lo & ((U128(1) << 127) - 1)) != 0;
    } else {
        *half = (below >> (h - 1)) & 1;
        *sticky = (below & ((uint64_t(1) << (h - 1)) - 1)) != 0 || x.lo != 0;
    }
    return h == 0 ? U128(x.hi) : U128(x.hi >> h);
}

// The 19 significant digits of a as an integer in [10^18, 10^19) and the
// decimal exponent of the first one. False outside the range the integer
// arithmetic covers (below about 1e-22 or from 1e19 up).
bool LongDigits(double a, uint64_t* digits, int32_t* exponent) {
    uint64_t bits;
    std::memcpy(&bits, &a, 8);
    const uint32_t biased = uint32_t(bits >> 52) & 0x7FF;
    if (biased == 0) return false;  // denormals are far outside the range
    const uint64_t m = (bits & ((uint64_t(1) << 52) - 1)) | (uint64_t(1) << 52);
    const int32_t e2 = int32_t(biased) - 1075;  // a = m * 2^e2
    // floor(log10 a) is this or one more (the estimate is checked below).
    int32_t e10 = ((e2 + 52) * 78913) >> 18;
    for (int attempt = 0; attempt < 3; ++attempt) {
        const int32_t k = kLongDigits - 1 - e10;  // scale by 10^k = 5^k * 2^k
        if (k < 0 || k > kMaxPowerOfFive) return false;
        const U192 p = Multiply(m, kPowersOfFive.value[k]);
        const int32_t shift = e2 + k;
        U128 d;
        bool half = false, sticky = false;
        if (shift >= 0) {
            if (p.hi != 0 || shift >= 64 || (p.lo >> (127 - shift)) != 0) return false;
            d = p.lo << shift;
        } else {
            if (-shift >= 192 || (-shift < 64 && (p.hi >> -shift) != 0)) return false;
            d = ShiftRight(p, -shift, &half, &sticky);
        }
        if (d >= kTenTo19) {
            ++e10;
            continue;
        }
        if (d < kTenTo18) {
            --e10;
            continue;
        }
        uint64_t n = uint64_t(d);
        if (half && (sticky || (n & 1))) ++n;
        if (n == kTenTo19) {
            n = kTenTo18;
            ++e10;
        }
        *digits = n;
        *exponent = e10;
        return true;
    }
    return false;
}

// The digits of the layer's conversion, which reads the rounding mode.
int32_t LayerDigits(double a, int16_t count, char* out) {
    DecimalRecord record;
    RealToDecimal(DecimalFormat{kDecimalFloating, count}, &a, &record);
    const size_t n = std::min<size_t>(record.digits[0], size_t(count));
    std::memcpy(out, record.digits + 1, n);
    std::memset(out + n, '0', size_t(count) - n);
    return record.exponent + int32_t(record.digits[0]) - 1;
}

// The digit pairs 00 to 99.
struct DigitPairs {
    char text[200];
    constexpr DigitPairs() : text() {
        for (int32_t i = 0; i < 100; ++i) {
            text[2 * i] = char('0' + i / 10);
            text[2 * i + 1] = char('0' + i % 10);
        }
    }
};
constexpr DigitPairs kDigitPairs;

// value (below 10^(2 x pairs)) as exactly 2 x pairs digits, leading zeros
// kept.
void WritePairs(uint32_t value, int32_t pairs, char* out) {
    for (int32_t i = pairs - 1; i >= 0; --i) {
        std::memcpy(out + 2 * i, kDigitPairs.text + 2 * (value % 100), 2);
        value /= 100;
    }
}

// The 19 digits of n, from 10^18 to 10^19 - 1: one digit, then nine groups
// of two, each group from 32-bit arithmetic.
void WriteNineteenDigits(uint64_t n, char* out) {
    const uint64_t high = n / 100000000u;                // 11 digits
    const uint32_t low = uint32_t(n % 100000000u);       // 8 digits
    const uint32_t top = uint32_t(high / 100000000u);    // 3 digits
    const uint32_t middle = uint32_t(high % 100000000u);  // 8 digits
    out[0] = char('0' + top / 100);
    WritePairs(top % 100, 1, out + 1);
    WritePairs(middle, 4, out + 3);
    WritePairs(low, 4, out + 11);
}

// count significant digits of the finite positive a written to out, and the
// exponent of the first; nearest tells that the rounding mode rounds to
// nearest (the layer's conversion serves the other modes).
int32_t FloatingDigits(double a, int16_t count, char* out, bool nearest) {
    if (!nearest) return LayerDigits(a, count, out);
    if (count == kLongDigits) {
        uint64_t digits = 0;
        int32_t exponent = 0;
        if (LongDigits(a, &digits, &exponent)) {
            WriteNineteenDigits(digits, out);
            return exponent;
        }
    }
    // d.ddd...e+x: the same correctly rounded digits, exactly rounded.
    char text[40];
    const auto r = std::to_chars(text, text + sizeof text, a, std::chars_format::scientific, count - 1);
    const char* p = text;
    for (int16_t i = 0; i < count; ++p)
        if (*p != '.') out[i++] = *p;
    int32_t exponent = 0;  // p is at "e+x" or "e-x"
    std::from_chars(p + 2, r.ptr, exponent);
    return p[1] == '-' ? -exponent : exponent;
}

// A separator that is a digit or a minus is found where it first stands,
// as the trimming below reads it; any other stands where it was put.
bool IsPlainSeparator(char sep) { return sep != '-' && (sep < '0' || sep > '9'); }

// The fixed form of d.ddd x 10^exponent with sep as the point; answers
// where the point stands.
size_t FixedForm(RealText& text, const char* digits, int32_t exponent, char sep) {
    if (exponent >= 0) {
        text.append(digits, size_t(exponent) + 1);
        text.push_back(sep);
        text.append(digits + exponent + 1, size_t(kLongDigits - exponent - 1));
        return size_t(exponent) + 1;
    }
    text.push_back('0');
    text.push_back(sep);
    text.append(size_t(-exponent - 1), '0');
    text.append(digits, size_t(kLongDigits));
    return 1;
}

// Adds one at the end of text, carrying through nines and over the point;
// true when it took a separator away.
bool AddOneAtEnd(RealText& text, char sep) {
    bool erased = false;
    for (size_t i = text.size(); i-- > 0;) {
        if (text[i] == sep) {
            text.erase(i);
            erased = true;
        } else if (text[i] == '9') {
            text[i] = '0';
        } else {
            ++text[i];
            return erased;
        }
    }
    text.insert_front('1');
    return erased;
}

// The noise rounding of the digits after the point at point; answers where
// the point stands afterwards, npos when it went.
size_t RoundNoise(RealText& text, char sep, int32_t noise, size_t point) {
    if (!IsPlainSeparator(sep)) point = text.find(sep);
    if (text.size() <= 15 || point == std::string::npos || point + 1 + size_t(noise) >= text.size()) return point;
    size_t at = text.size() - size_t(noise) - 1;  // the digit looked at
    if (text[at] == '9') {
        while (at > point + 1 && text[at - 1] == '9') --at;
        text.resize(at);
        if (AddOneAtEnd(text, sep)) return std::string::npos;
    } else if (text[at] == '0') {
        while (at > 0 && text[at - 1] == '0') --at;
        const bool pointLast = at > 0 && text[at - 1] == sep;
        text.resize(pointLast ? at - 1 : at);
        if (pointLast) return std::string::npos;
    }
    return point;
}

// Trailing zeros after a point, and the point left last; hasPoint tells
// whether a plain separator still stands in the text.
void TrimZeros(RealText& text, char sep, bool hasPoint) {
    if (!IsPlainSeparator(sep)) hasPoint = text.find(sep) != std::string::npos;
    if (!hasPoint) return;
    while (text.size() > 1 && text.back() == '0') text.pop_back();
    if (text.size() > 1 && text.back() == sep) text.pop_back();
}

void StoreText(uint8_t* out, const RealText& text) {
    const size_t n = std::min<size_t>(text.size(), size_t(kNumberTextMax));
    out[0] = uint8_t(n);
    std::memcpy(out + 1, text.data(), n);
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

// The characters a text to read keeps besides its separator: digits, the
// minus sign and the exponent's letter.
struct KeptCharacters {
    bool of[256];
    constexpr KeptCharacters() : of() {
        for (int c = '0'; c <= '9'; ++c) of[c] = true;
        of[int('-')] = of[int('e')] = of[int('E')] = true;
    }
};
constexpr KeptCharacters kKept;

// Exact powers of ten of a double.
constexpr double kExactTens[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                 1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// For k from 1 to kMaxPowerOfFive, 2^s / 5^k rounded down, s chosen so that
// it lies in [2^127, 2^128): W / 10^k is W times it times 2^-(s + k), the
// product short of W 2^s / 5^k by less than W. For k = 0, 2^127 - 1: the
// product short by exactly W.
struct FifthReciprocals {
    U128 value[kMaxPowerOfFive + 1];
    int32_t shift[kMaxPowerOfFive + 1];
    constexpr FifthReciprocals() : value(), shift() {
        value[0] = (U128(1) << 127) - 1;
        shift[0] = 127;
        for (int32_t k = 1; k <= kMaxPowerOfFive; ++k) {
            const U128 five = kPowersOfFive.value[k];
            int32_t bits = 0;
            while ((five >> bits) != 0) ++bits;
            shift[k] = 127 + bits;
            // Long division of 2^shift by 5^k, one bit at a time.
            U128 quotient = 0, remainder = 1;
            for (int32_t i = 0; i < shift[k]; ++i) {
                remainder <<= 1;
                quotient <<= 1;
                if (remainder >= five) {
                    remainder -= five;
                    quotient |= 1;
                }
            }
            value[k] = quotient;
        }
    }
};
constexpr FifthReciprocals kFifthReciprocals;
static_assert(kFifthReciprocals.value[1] >> 127 == 1 && kFifthReciprocals.value[kMaxPowerOfFive] >> 127 == 1);

// w / 10^k for w > 0 and k at most kMaxPowerOfFive, rounded to nearest. The
// product P' of w (shifted to the top of a word) and the reciprocal lies
// below the exact quotient's scaled value P by at most w shifted (W < 2^64).
// Where no multiple of a half unit of the result lies in (P', P' + W], P
// lies strictly between two, so it is neither exact nor a tie and rounds as
// P' does. False otherwise (exact values and ties; the caller decides them).
bool QuotientBits(uint64_t w, int32_t k, uint64_t* bits) {
    assert(w != 0 && k >= 0 && k <= kMaxPowerOfFive);
    const int32_t zeros = __builtin_clzll(w);
    const uint64_t top = w << zeros;
    // The product hi:middle:low, in [2^190 - 2^64, 2^192), in 64-bit words.
    const U128 lowPart = U128(top) * uint64_t(kFifthReciprocals.value[k]);
    const U128 highPart = U128(top) * uint64_t(kFifthReciprocals.value[k] >> 64);
    const U128 sum = (lowPart >> 64) + uint64_t(highPart);  // below 2^65
    const uint64_t low = uint64_t(lowPart), middle = uint64_t(sum);
    const uint64_t hi = uint64_t(highPart >> 64) + uint64_t(sum >> 64);
    const int32_t high = int32_t(hi >> 63);
    const int32_t cut = 9 + high;  // bits of hi below the 53 kept and the half bit
    const uint64_t below = (uint64_t(1) << cut) - 1;
    // A carry out of the bits below the half bit when W is added.
    const uint64_t carry = (middle == ~uint64_t(0)) & (low > ~top);
    if (((hi & below) + carry) >> cut) return false;
    const uint64_t halves = hi >> cut;
    uint64_t mantissa = (halves >> 1) + (halves & 1);
    int32_t exponent = 190 + high - kFifthReciprocals.shift[k] - zeros - k + 1023;
    if (mantissa >> 53) {
        mantissa >>= 1;
        ++exponent;
    }
    assert(mantissa >> 52 == 1 && exponent > 0 && exponent < 0x7FF);
    *bits = (uint64_t(exponent) << 52) | (mantissa & ((uint64_t(1) << 52) - 1));
    return true;
}

constexpr uint64_t kThrees = 0x3030303030303030u;
constexpr uint64_t kLowSevenBits = 0x7F7F7F7F7F7F7F7Fu;
constexpr uint64_t kHighBits = 0x8080808080808080u;
constexpr uint64_t kEightTens[] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000};
// 10^(19 - n): a number from which n more digits reach 10^19.
constexpr uint64_t kDigitsBefore[] = {kTenTo19,         kTenTo18,         100000000000000000, 10000000000000000,
                                      1000000000000000, 100000000000000,  10000000000000,     1000000000000,
                                      100000000000};

// The characters from p on as the bytes of a word, the first in the lowest;
// where fewer than eight are left before end, those left and zero bytes
// above them. All of begin to end is readable, nothing beyond.
uint64_t LoadEight(const char* begin, const char* p, const char* end) {
    uint64_t v = 0;
    const ptrdiff_t left = end - p;
    if (left >= 8) {
        std::memcpy(&v, p, 8);
    } else if (left > 0 && end - begin >= 8) {
        std::memcpy(&v, end - 8, 8);
        v >>= 8 * (8 - left);
    } else {
        for (ptrdiff_t i = left; i-- > 0;) v = (v << 8) | uint8_t(p[i]);
    }
    return v;
}

// How many of the word's bytes, from the lowest, are digits.
int32_t LeadingDigits(uint64_t v) {
    const uint64_t seven = v & kLowSevenBits;
    const uint64_t above = seven + 0x4646464646464646u;  // past '9'
    const uint64_t under = 0xAFAFAFAFAFAFAFAFu - seven;  // before '0'
    const uint64_t others = (above | under | v) & kHighBits;
    // Eight when none is another byte, without a branch on it.
    return (__builtin_ctzll(others | (uint64_t(1) << 63)) >> 3) + (others == 0 ? 1 : 0);
}

// Eight digit values, one a byte, the first in the lowest, as a number.
uint64_t EightDigitsValue(uint64_t d) {
    d = d * 10 + (d >> 8);  // pairs, in bytes 0, 2, 4 and 6
    constexpr uint64_t kPairs = 0x000000FF000000FFu;
    return ((d & kPairs) * (100 + (uint64_t(1000000) << 32)) + ((d >> 16) & kPairs) * (1 + (uint64_t(10000) << 32))) >>
           32;
}

// A text of the form [-] digits [sep digits]: its digits after any leading
// zeros as a whole number, and how many stand after the separator.
struct PlainDecimal {
    uint64_t digits = 0;
    int32_t decimals = 0;
    bool negative = false;
};

// False for any text not of the plain form, or with more than 19
// significant digits or more decimals than the conversion takes.
bool ScanPlainDecimal(std::string_view t, uint8_t sep, PlainDecimal* out) {
    const char* const begin = t.data();
    const char* const end = begin + t.size();
    const char* p = begin;
    PlainDecimal text;
    text.negative = p != end && *p == '-';
    p += text.negative ? 1 : 0;
    // Digits from p on, eight at a time; false past 19 significant ones,
    // which is where the number would reach 10^19.
    auto readDigits = [&]() {
        for (;;) {
            const uint64_t v = LoadEight(begin, p, end);
            const int32_t n = LeadingDigits(v);
            if (n == 0) return true;
            if (text.digits >= kDigitsBefore[n]) return false;
            text.digits = text.digits * kEightTens[n] + EightDigitsValue((v - kThrees) << (64 - 8 * n));
            p += n;
            if (n < 8) return true;
        }
    };
    const char* const wholeStart = p;
    if (!readDigits()) return false;
    bool anyDigit = p != wholeStart;
    if (p != end && uint8_t(*p) == sep) {
        const char* const decimalStart = ++p;
        if (!readDigits()) return false;
        text.decimals = int32_t(p - decimalStart);
        anyDigit = anyDigit || text.decimals > 0;
    }
    if (p != end || !anyDigit || text.decimals > kMaxPowerOfFive) return false;
    *out = text;
    return true;
}

// A text of the form [-] digits [sep digits] with at most 19 significant
// digits and 40 decimals, read correctly rounded to nearest as the full
// conversion reads it: by the reciprocal's product, or where that leaves
// the rounding open, exactly by one division where the digits are below
// 2^53 and the decimals at most 22. False for any other text, in another
// rounding mode and for the ties the product leaves open (the full
// conversion then reads them).
bool ReadPlainDecimal(std::string_view t, uint8_t sep, double* out) {
    if (sep == '-' || (sep >= '0' && sep <= '9')) return false;
    PlainDecimal text;
    if (!ScanPlainDecimal(t, sep, &text) || !RoundsToNearest()) return false;
    double value = 0;
    uint64_t bits = 0;
    if (text.digits == 0) {
        value = 0;
    } else if (QuotientBits(text.digits, text.decimals, &bits)) {
        std::memcpy(&value, &bits, 8);
    } else if (text.digits < (uint64_t(1) << 53) && text.decimals <= 22) {
        value = double(text.digits) / kExactTens[text.decimals];
    } else {
        return false;
    }
    *out = text.negative ? -value : value;
    return true;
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

// Any text of at most 80 characters, by the full conversion. Kept out of
// line, so that the plain reading before it keeps a small frame.
[[gnu::noinline]] void ReadAnyText(std::string_view text, uint8_t sep, double* out) {
    const size_t n = text.size();
    // A text the conversion reads whole to a finite number holds digits, the
    // point, the minus sign, the exponent's letter and its plus sign only:
    // what the characters kept below read to.
    if (sep == '.' && n > 0) {
        double value = 0;
        const auto [end, ec] = std::from_chars(text.data(), text.data() + n, value);
        if (end == text.data() + n && ec == std::errc() && std::isfinite(value)) {
            *out = value;
            return;
        }
    }
    char kept[kNumberTextMax + 1];
    size_t count = 0;
    for (size_t i = 0; i < n; ++i) {
        const uint8_t c = uint8_t(text[i]);
        kept[count] = c == sep ? '.' : char(c);  // written always, kept when counted
        count += (c == sep || kKept.of[c]) ? 1 : 0;
    }
    std::string_view t(kept, count);
    // Over these characters the conversion reads the whole text exactly when
    // IsValidDecimal holds for it, so one call both checks and converts.
    if (!t.empty()) {
        double value = 0;
        const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), value);
        if (end == t.data() + t.size() && (ec == std::errc() || ec == std::errc::result_out_of_range)) {
            *out = ec == std::errc() ? value : ConvertDecimal(t);
            return;
        }
    }
    if (t == ".") t = {};
    while (!t.empty() && !IsValidDecimal(t)) t.remove_prefix(1);
    *out = t.empty() ? 0.0 : ConvertDecimal(t);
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

namespace {

// The text of a positive value whose decimal form is exact and short, as the
// digit path below writes it: the digits of the form, with the point before
// the decimals and no trailing zeros. The digit path pads such a value's
// digits with zeros, which the noise rounding and the trimming take off again
// when the last non-zero digit lies before the digits the noise looks at.
// False for any other value (the digit path then writes it).
bool ShortExactText(double v, char sep, int32_t noise, RealText& text) {
    uint64_t bits;
    std::memcpy(&bits, &v, 8);
    const uint32_t biased = uint32_t(bits >> 52) & 0x7FF;
    if (biased == 0 || biased == 0x7FF || noise > kLongDigits - 2 || !IsPlainSeparator(sep)) return false;
    uint64_t m = (bits & ((uint64_t(1) << 52) - 1)) | (uint64_t(1) << 52);
    int32_t e2 = int32_t(biased) - 1075;
    const int32_t zeros = __builtin_ctzll(m);
    m >>= zeros;
    e2 += zeros;
    uint64_t digits = 0;
    int32_t decimals = 0;
    if (e2 >= 0) {
        if (e2 > 52 || m > (kTenTo18 >> e2)) return false;
        digits = m << e2;
    } else {
        decimals = -e2;  // m / 2^d = m * 5^d / 10^d
        if (decimals > 27) return false;
        const U128 scaled = U128(m) * kPowersOfFive.value[decimals];
        if (scaled >= U128(kTenTo18)) return false;
        digits = uint64_t(scaled);
    }
    char buffer[24];
    const int32_t count = int32_t(std::to_chars(buffer, buffer + sizeof buffer, digits).ptr - buffer);
    int32_t significant = count;
    while (significant > 1 && buffer[significant - 1] == '0') --significant;
    const int32_t whole = count - decimals;  // digits before the point
    const int32_t exponent = whole - 1;
    if (exponent < -15 || exponent > 15 || significant > kLongDigits - 1 - noise) return false;
    if (whole > 0) {
        text.append(buffer, size_t(whole));
        if (decimals > 0) {
            text.push_back(sep);
            text.append(buffer + whole, size_t(decimals));
        }
    } else {
        text.push_back('0');
        text.push_back(sep);
        text.append(size_t(-whole), '0');
        text.append(buffer, size_t(count));
    }
    return true;
}

void RealToTextForm(const double* value, uint8_t* out, bool usePeriod, double* exact, bool shortForm) {
    out[0] = 0;
    if (exact) *exact = *value;
    const char sep = usePeriod ? '.' : char(DecimalSeparatorChar());
    const int32_t noise = gNumberTextSettings.realNoiseDigits > 0 ? gNumberTextSettings.realNoiseDigits : 5;
    double v = *value;
    if (std::isnan(v)) return;
    const bool negative = v < 0;
    if (negative) v = -v;

    RealText text;
    if (std::isinf(v)) {
        if (negative) text.push_back('-');
        text.append("INF", 3);
        StoreText(out, text);
        return;
    }
    const bool nearest = v != 0 && RoundsToNearest();
    if (v == 0) {
        text.push_back('0');
    } else if (shortForm && nearest && ShortExactText(v, sep, noise, text)) {
        // The exact short form, as the digits would have given it; it has
        // no trailing zero after a point to trim.
        if (negative) text.insert_front('-');
        StoreText(out, text);
        return;
    } else {
        char digits[kLongDigits];
        int32_t exponent = FloatingDigits(v, kLongDigits, digits, nearest);
        if (exponent < -15 || exponent > 15) {
            // Scientific form, six significant digits.
            char six[6];
            exponent = FloatingDigits(v, 6, six, nearest);
            if (negative) text.push_back('-');
            text.push_back(six[0]);
            text.push_back(sep);
            text.append(six + 1, 5);
            char exp[16];
            const int n = std::snprintf(exp, sizeof exp, "e%+d", int(exponent));
            text.append(exp, size_t(n));
            StoreText(out, text);
            return;
        }
        const size_t point = RoundNoise(text, sep, noise, FixedForm(text, digits, exponent, sep));
        if (negative && !text.IsZero()) text.insert_front('-');
        TrimZeros(text, sep, point != std::string::npos);
        StoreText(out, text);
        return;
    }
    // Zero: never with a sign.
    TrimZeros(text, sep, false);
    StoreText(out, text);
}

}  // namespace

void RealToText(const double* value, uint8_t* out, bool usePeriod, double* exact) {
    RealToTextForm(value, out, usePeriod, exact, true);
}

// Below 2^53 a whole value's odd part and power of two pass every bound of
// the short exact form, whose text is then the value's digits.
constexpr double kWholeBound = 9007199254740992.0;

int32_t WholeRealDigitsAllowed(bool usePeriod) {
    // The same settings the short form asks before it writes.
    const char sep = usePeriod ? '.' : char(DecimalSeparatorChar());
    const int32_t noise = gNumberTextSettings.realNoiseDigits > 0 ? gNumberTextSettings.realNoiseDigits : 5;
    if (noise > kLongDigits - 2 || !IsPlainSeparator(sep) || !RoundsToNearest()) return 0;
    return kLongDigits - 1 - noise;
}

size_t WholeRealTextWithin(double value, int32_t mostSignificant, std::span<char, kWholeRealTextMost> out) {
    const double v = std::fabs(value);
    if (mostSignificant < 1 || !(v >= 1 && v < kWholeBound) || double(uint64_t(v)) != v) return 0;
    char* const start = out.data() + (value < 0 ? 1 : 0);
    char* const end = std::to_chars(start, out.data() + out.size(), uint64_t(v)).ptr;
    int32_t significant = int32_t(end - start);
    while (significant > 1 && start[significant - 1] == '0') --significant;
    if (significant > mostSignificant) return 0;
    if (value < 0) out[0] = '-';
    return size_t(end - out.data());
}

size_t WholeRealText(double value, bool usePeriod, std::span<char, kWholeRealTextMost> out) {
    const double v = std::fabs(value);
    // The settings are asked only of a value that may take the short text.
    if (!(v >= 1 && v < kWholeBound)) return 0;
    return WholeRealTextWithin(value, WholeRealDigitsAllowed(usePeriod), out);
}

void RealToTextByDigits(const double* value, uint8_t* out, bool usePeriod) {
    RealToTextForm(value, out, usePeriod, nullptr, false);
}

void TextToReal(const uint8_t* text, double* out, bool usePeriod) {
    TextToReal(std::string_view(reinterpret_cast<const char*>(text + 1), size_t(CutLength(text))), out, usePeriod);
}

void TextToReal(std::string_view text, double* out, bool usePeriod) {
    const uint8_t sep = usePeriod ? uint8_t('.') : DecimalSeparatorChar();
    const std::string_view cut = text.substr(0, std::min<size_t>(text.size(), kNumberTextMax));
    if (!ReadPlainDecimal(cut, sep, out)) ReadAnyText(cut, sep, out);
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
