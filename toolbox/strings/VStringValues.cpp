// Text forms of values: how a string answers the typed getters by reading
// its text and the typed setters by writing one, the number texts (decimal,
// four-character codes, hexadecimal), display formats and "%" argument
// substitution. International settings and formatters come from the
// engine's installed table (IntlSettings.h).
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string_view>

#include "platform/toolbox/FourCharCode.h"
#include "toolbox/intl/IntlSettings.h"
#include "toolbox/strings/VString.h"
#include "toolbox/strings/VStringInternal.h"
#include "toolbox/strings/VUniString.h"

namespace {

// The getters read at most this many characters, as a Windows ANSI C string.
constexpr int32_t kScanBytes = 80;

// GetHour cannot produce this value from a real time: its totals stop at 2147483647 before the
// sign is applied, so the lowest valid result is -2147483647.
inline constexpr int32_t kInvalidTime = INT32_MIN;

struct ScanText {
    char text[kScanBytes];
    int32_t length = 0;
};

// The first byte is cleared up front so that an empty string gives length 0 without any
// conversion.
void TakeScanText(const VString& s, ScanText& out) {
    out.text[0] = 0;
    if (!s.IsEmpty()) s.ToCString(out.text, kScanBytes, kCharSetAnsi);
    out.length = int32_t(std::strlen(out.text));
}

// A 16-bit setting as the ANSI byte it has in the scanned text; a
// character beyond ASCII never matches (0 cannot occur in a C string).
char SettingByte(uint16_t c) { return c < 0x80 ? char(c) : 0; }

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsExponentMark(char c) { return c == 'e' || c == 'E'; }

// Number text of the codes 0 and 16..21, built right to left; false for
// any other code. value is the magnitude for decimal, the bits otherwise.
bool BuildNumberText(uint64_t value, bool negative, int32_t code, uint8_t* pascal) {
    // Far more than needed: the longest text is 20 decimal digits and a sign. The length therefore
    // fits the Pascal count byte.
    char buffer[256];
    char* end = buffer + sizeof buffer;
    char* p = end;
    static const char kHex[] = "0123456789ABCDEF";
    switch (code) {
        case 0:
            // The test stands at the end so that zero still gives one digit.
            do {
                *--p = char('0' + value % 10);
                value /= 10;
            } while (value != 0);
            if (negative) *--p = '-';
            break;
        case 16:
            // The low byte is written last in the text, so the high byte is read first: 0x54455854
            // gives "TEXT".
            for (int i = 0; i < 4; ++i) {
                *--p = char(value & 0xFF);
                value >>= 8;
            }
            break;
        case 17:
            while (value != 0) {
                *--p = kHex[value & 0xF];
                value >>= 4;
            }
            break;
        case 18:
        case 19:
        case 20:
        case 21: {
            // The shift yields 2, 4, 8 and 16 digits for codes 18 to 21. Short values are padded
            // with zeros and higher digits are dropped: 0x1234 under code 18 gives "34".
            const int digits = 2 << (code - 18);
            for (int i = 0; i < digits; ++i) {
                *--p = kHex[value & 0xF];
                value >>= 4;
            }
            break;
        }
        default: return false;
    }
    pascal[0] = uint8_t(end - p);
    std::memcpy(pascal + 1, p, size_t(end - p));
    return true;
}

// Has to name the same codes as the switch in BuildNumberText. AppendReal relies on it to hand
// AppendLong only codes that are built there; otherwise the two would call each other without end.
bool IsLongCode(int32_t code) { return code == 0 || (code >= 16 && code <= 21); }

// Converting a NaN or an out-of-range double to an integer is undefined in C++, so both are
// settled before the cast: NaN gives 0 and large values stop at the limits.
int32_t TruncateToLong(double v) {
    if (std::isnan(v)) return 0;
    if (v >= 2147483647.0) return INT32_MAX;
    if (v <= -2147483648.0) return INT32_MIN;
    return int32_t(v);
}

// A Pascal string of the Mac set as a string.
void PStringToString(const uint8_t* pascal, VStr<255>& out) { out.FromPString(pascal); }

// Whether text ends with suffix (not strict); when it does, the length of
// what stands before it, spaces just before it dropped.
bool CutSuffix(const VString& text, const uint8_t* suffixPascal, int32_t* rest) {
    // An empty suffix setting means no match, and rest keeps the caller's value.
    if (suffixPascal[0] == 0) return false;
    VStr<255> suffix;
    PStringToString(suffixPascal, suffix);
    const int32_t n = text.GetLength();
    const int32_t m = suffix.GetLength();
    if (m == 0 || m > n) return false;
    // The search starts at the only position where the suffix still fits, so a hit must be at the
    // very end. For "9:30 PM" and "PM" it starts at 6; the 5 characters before it then shrink to 4
    // as the space is dropped.
    if (text.Find(suffix, n - m + 1, false) == 0) return false;
    int32_t r = n - m;
    while (r > 0 && text.GetUniCharAt(r) == ' ') --r;
    *rest = r;
    return true;
}

int32_t CurrentYear() {
    std::time_t now = std::time(nullptr);
    std::tm parts{};
    // tm_year counts from 1900. The fixed year is used only when the local time cannot be had.
    return localtime_r(&now, &parts) ? parts.tm_year + 1900 : 2000;
}

constexpr bool IsLeapYear(int32_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// month indexes the table directly and must be 1 to 12; GetDate tests it earlier in the same
// condition.
int32_t DaysInMonth(int32_t month, int32_t year) {
    static const int8_t kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

}  // namespace

// ---- getters ----

bool VString::GetBoolean(int32_t) const {
    // Three spellings count as true, none of them case-sensitive: the word from the international
    // settings, "1" and "true". Any other text, including an empty one, is false.
    VStr<255> trueWord;
    PStringToString(IntlTrueWord(), trueWord);
    return CompareStrings(trueWord, false) == 0 || CompareToCString("1", kCharSetAnsi, false) == 0 ||
           CompareToCString("true", kCharSetAnsi, false) == 0;
}

// Keeps the low 16 bits instead of clamping: "70000" reads as 4464.
int16_t VString::GetWord(int32_t index) const { return int16_t(GetLong(index)); }

// Reads the integer part digit by digit and skips characters it does not know, so "1,234" is 1234
// where the decimal separator is a point. An exponent scales that integer part after the fraction
// has been dropped: "1.5E3" gives 1000.
int32_t VString::GetLong(int32_t) const {
    ScanText scan;
    TakeScanText(*this, scan);
    if (scan.length == 0) return 0;
    const char separator = SettingByte(IntlDecimalSeparator());
    // Wraps like the 32-bit arithmetic it stands for; no signed overflow.
    uint32_t value = 0;
    bool negative = false;
    int32_t i = 0;
    for (; i < scan.length; ++i) {
        const char c = scan.text[i];
        // A minus counts only while the value is still 0; after that it is skipped like other
        // stray characters.
        if (c == '-' && value == 0) {
            negative = true;
        } else if (c == separator) {
            // The fraction does not take part.
            while (i < scan.length && !IsExponentMark(scan.text[i])) ++i;
            // Leaves i on the exponent mark, or at the end when there is none. The test after the
            // loop depends on this.
            break;
        } else if (IsExponentMark(c)) {
            break;
        } else if (IsDigit(c)) {
            value = value * 10 + uint32_t(c - '0');
        }
    }
    // Reaching the end means no exponent follows. The sign is applied in unsigned arithmetic,
    // where negating any value is defined.
    if (i >= scan.length) return int32_t(negative ? 0u - value : value);
    int32_t exponent = 0;
    bool negativeExponent = false;
    for (++i; i < scan.length; ++i) {
        const char c = scan.text[i];
        if (IsDigit(c)) {
            // Stops growing after at most six digits, so a long run of digits cannot overflow;
            // powers that large are already infinite or zero as doubles.
            if (exponent < 100000) exponent = exponent * 10 + (c - '0');
        } else if (c == '-') {
            negativeExponent = true;
        }
    }
    const double magnitude = double(int32_t(value)) * std::pow(10.0, negativeExponent ? -exponent : exponent);
    // Also settles the extremes: "1E99" is clamped to the largest long, and "0E999", zero times
    // infinity, is a NaN and becomes 0.
    return TruncateToLong(negative ? -magnitude : magnitude);
}

// Works in 64 bits throughout, without a detour through double, so large whole numbers keep all
// their digits. The scan ends at the decimal separator, which cuts the fraction off towards zero.
// An empty text never enters the loop and gives 0.
int64_t VString::GetLong8(int32_t) const {
    ScanText scan;
    TakeScanText(*this, scan);
    const char separator = SettingByte(IntlDecimalSeparator());
    uint64_t value = 0;
    bool negative = false;
    for (int32_t i = 0; i < scan.length; ++i) {
        const char c = scan.text[i];
        if (c == '-' && value == 0) {
            negative = true;
        } else if (c == separator) {
            break;
        } else if (IsDigit(c)) {
            value = value * 10 + uint64_t(c - '0');
        }
    }
    return int64_t(negative ? 0u - value : value);
}

// The digits the scan accepts are gathered into "int.fracEexp" and read in
// one correctly rounded conversion, so a fraction of any length keeps its
// precision.
double VString::GetReal(int32_t) const {
    ScanText scan;
    TakeScanText(*this, scan);
    if (scan.length == 0) return 0.0;
    const char separator = SettingByte(IntlDecimalSeparator());
    // The spare bytes hold a supplied leading zero and the rebuilt exponent, at most "e-999999"
    // with its NUL.
    char number[kScanBytes + 16];
    int32_t n = 0;
    bool negative = false;
    bool anyDigit = false;
    int32_t i = 0;
    for (; i < scan.length; ++i) {
        const char c = scan.text[i];
        if (c == '-') {
            negative = true;
        } else if (c == separator || IsExponentMark(c)) {
            break;
        } else if (IsDigit(c)) {
            number[n++] = c;
            anyDigit = true;
        }
    }
    // The conversion gets a digit before the point in every case: ".5" becomes "0.5", and a text
    // without digits reads as zero.
    if (!anyDigit) number[n++] = '0';
    // Whatever the separator setting is, a point is written, because std::from_chars ignores the
    // locale and accepts nothing else. With a comma setting "1,5" becomes "1.5e0".
    if (i < scan.length && scan.text[i] == separator) {
        number[n++] = '.';
        for (++i; i < scan.length && !IsExponentMark(scan.text[i]); ++i) {
            if (IsDigit(scan.text[i])) number[n++] = scan.text[i];
        }
    }
    int32_t exponent = 0;
    bool negativeExponent = false;
    if (i < scan.length) {
        for (++i; i < scan.length; ++i) {
            const char c = scan.text[i];
            if (IsDigit(c)) {
                if (exponent < 100000) exponent = exponent * 10 + (c - '0');
            } else if (c == '-') {
                negativeExponent = true;
            }
        }
    }
    if (negativeExponent) exponent = -exponent;
    char* end = number + n;
    end += std::snprintf(end, number + sizeof number - end, "e%d", int(exponent));
    double value = 0.0;
    auto [ptr, ec] = std::from_chars(number, end, value);
    (void)ptr;
    // On a range error std::from_chars leaves value untouched, so the sign of the exponent
    // decides: "1e400" gives infinity and "1e-400" gives zero.
    if (ec == std::errc::result_out_of_range) {
        value = exponent > 0 ? HUGE_VAL : 0.0;
    } else if (ec != std::errc()) {
        value = 0.0;
    }
    // The gathered text never carries the sign of the number, so it is applied here, to infinity
    // as well.
    return negative ? -value : value;
}

// Accepts hours, minutes and seconds split by the time separator, with an optional leading minus
// and an optional AM or PM text. The result is in seconds; anything unreadable gives kInvalidTime.
// "1:30 PM" becomes 13 hours and 30 minutes, 48600.
int32_t VString::GetHour(int32_t) const {
    int32_t length = GetLength();
    int32_t offset = -1;  // -1: no suffix, else the hours it adds
    // On a match, length shrinks to the part before the suffix, and the scan below stops there.
    // Without one it remains the full length.
    if (CutSuffix(*this, IntlAMText(), &length)) {
        offset = 0;
    } else if (CutSuffix(*this, IntlPMText(), &length)) {
        offset = 12;
    }
    // Covers an empty string and also a text that is nothing but the suffix.
    if (length == 0) return kInvalidTime;
    const uint16_t separator = IntlTimeSeparator();
    // -1 marks a field that has received no digit. "12::30" leaves the minutes at -1 and is
    // refused by the range test below.
    int64_t fields[3] = {-1, -1, -1};
    int32_t field = 0;
    bool negative = false;
    for (int32_t pos = 1; pos <= length; ++pos) {
        const uint16_t c = GetUniCharAt(pos);
        if (pos == 1 && c == '-') {
            negative = true;
        } else if (pos > 1 && c == separator) {
            if (++field > 2) return kInvalidTime;
        } else if (c >= '0' && c <= '9') {
            // The field is 64 bits wide and checked after each digit, so the multiplication cannot
            // overflow before the limit is noticed.
            int64_t& f = fields[field];
            f = f < 0 ? c - '0' : f * 10 + (c - '0');
            if (f > 0x7FFFFFFF) return kInvalidTime;
        } else {
            return kInvalidTime;
        }
    }
    // A bare number is a time only with a suffix: "9 PM" is accepted, "9" is not.
    if (field == 0 && offset < 0) return kInvalidTime;
    int64_t hours = fields[0];
    const int64_t minutes = field >= 1 ? fields[1] : 0;
    const int64_t seconds = field >= 2 ? fields[2] : 0;
    if (hours < 0 || minutes < 0 || minutes > 59 || seconds < 0 || seconds > 59) return kInvalidTime;
    // On the 12-hour clock 12 AM is midnight and 12 PM is noon.
    if (offset >= 0) hours = hours == 12 ? offset : hours + offset;
    // Hours have no upper limit of 24, so durations can be read too; only the total has to fit a
    // long.
    const int64_t total = hours * 3600 + minutes * 60 + seconds;
    if (total > 0x7FFFFFFF) return kInvalidTime;
    return int32_t(negative ? -total : total);
}

// Splits the text at the date separator, assigns the three numbers by the configured order,
// completes short years and then checks the calendar. Every refusal returns a default-constructed
// record, never a partly filled one.
VDateRecord VString::GetDate(int32_t) const {
    VDateRecord out;
    const int32_t length = GetLength();
    if (length == 0) return out;
    // Digits only build values from 0 up, so a negative marker cannot be mistaken for a number
    // that was read.
    constexpr int32_t kUnset = -10;
    const uint16_t separator = IntlDateSeparator();
    int32_t fields[3] = {kUnset, kUnset, kUnset};
    bool negativeField[3] = {false, false, false};
    int32_t field = 0;
    for (int32_t pos = 1; pos <= length; ++pos) {
        const uint16_t c = GetUniCharAt(pos);
        if (pos > 1 && c == separator) {
            if (++field > 2) return VDateRecord{};
        } else if (c >= '0' && c <= '9') {
            int32_t& f = fields[field];
            f = f == kUnset ? c - '0' : f * 10 + (c - '0');
            // Checking after each digit keeps the next multiplication within 32 bits, and keeps
            // each field within the 16 bits of the record.
            if (f > 0x7FFF) return VDateRecord{};
        } else if (c == '-' && fields[field] == kUnset) {
            // Reached only when the minus is not taken as the separator, which is tested first
            // from the second character on.
            negativeField[field] = true;
        } else {
            return VDateRecord{};
        }
    }
    // A text without a separator is not a date. With just one, the third field remains unset, and
    // its negative marker fails the range test below.
    if (field == 0) return out;
    for (int k = 0; k < 3; ++k) {
        if (negativeField[k] && fields[k] != kUnset) fields[k] = -fields[k];
    }
    int32_t day;
    int32_t month;
    int32_t year;
    switch (IntlDateOrder()) {
        case 0: month = fields[0], day = fields[1], year = fields[2]; break;
        case 1: day = fields[0], month = fields[1], year = fields[2]; break;
        case 2: year = fields[0], month = fields[1], day = fields[2]; break;
        case 3: month = fields[0], year = fields[1], day = fields[2]; break;
        case 4: day = fields[0], year = fields[1], month = fields[2]; break;
        case 5: year = fields[0], day = fields[1], month = fields[2]; break;
        // An unknown order code gives the default record, so the three variables are never read
        // unset.
        default: return out;
    }
    // Must run before the calendar check, since 29 February depends on the full year: 0 taken as
    // 1900 has no such day, taken as 2000 it has.
    if (year >= 0 && year <= 99) {
        int32_t pivot = 0;
        int32_t century = 0;
        EngineCenturyInfo(&pivot, &century);
        if (pivot != 0) {
            // Years below the pivot belong to the following century. With pivot 30 and century 19,
            // 29 becomes 2029 and 30 becomes 1930.
            year += (year < pivot ? century + 1 : century) * 100;
        } else {
            // A pivot of 0 places the year in the current century: when the clock says 2024, 85
            // becomes 2085.
            year += CurrentYear() / 100 * 100;
        }
    }
    // A day or month beyond the calendar is refused like one below 1.
    if (day < 1 || month < 1 || month > 12 || year < 0 || year > 0x7FFF || day > DaysInMonth(month, year)) {
        return out;
    }
    out.day = int16_t(day);
    out.month = int16_t(month);
    out.year = int16_t(year);
    return out;
}

// ---- setters ----

void VString::FromBoolean(bool v, int32_t) {
    // Writes the same settings word that GetBoolean compares against, so true reads back as true
    // while the settings stay the same.
    FromPString(v ? IntlTrueWord() : IntlFalseWord());
    SetNull(false, -1);
}

void VString::FromWord(int16_t v, int32_t index) { FromLong(v, index); }

// Empties the text, appends the decimal form and only then marks the value as not null. The other
// setters built on an append keep this order.
void VString::FromLong(int32_t v, int32_t) {
    SetEmpty(false);
    AppendLong(v, 0);
    SetNull(false, -1);
}

void VString::FromLong8(int64_t v, int32_t) {
    SetEmpty(false);
    AppendLong8(v, 0);
    SetNull(false, -1);
}

void VString::FromReal(double v, int32_t) {
    SetEmpty(false);
    // Code 3 is the highest that AppendReal hands to the engine's real formatter; anything above
    // it is written as a whole number.
    AppendReal(v, 3, 0);
    SetNull(false, -1);
}

void VString::FromHour(int32_t seconds, int32_t) { FromHourWithFormat(seconds, 0); }

void VString::FromDate(const VDateRecord* d, int32_t) { FromDateWithFormat(d, 0); }

void VString::FromULong(uint32_t v, int32_t code) {
    SetEmpty(false);
    AppendULong(v, code);
    SetNull(false, -1);
}

void VString::FromRealWithFormat(double v, int32_t code) {
    SetEmpty(false);
    AppendReal(v, code, 0);
    SetNull(false, -1);
}

// A null date leaves the string as Clear left it, because AppendDate then adds nothing.
void VString::FromDateWithFormat(const VDateRecord* d, int32_t format) {
    Clear();
    AppendDate(d, format);
}

void VString::FromHourWithFormat(int32_t seconds, int32_t format) {
    Clear();
    AppendTimeSeconds(seconds, format);
}

void VString::FromHourValue(const VValue& time) {
    Clear();
    AppendTime(time, 0);
}

void VString::FromDateValue(const VValue& date) {
    Clear();
    AppendDateValue(date, 0);
}

// ---- four-character codes ----

void VString::GetTypeCode(uint32_t* out) const {
    // Room for four characters and a NUL, zeroed first. The view below has a fixed length of 4, so
    // a shorter text still supplies four bytes.
    char text[5] = {};
    ToCString(text, sizeof text, kCharSetAnsi);
    *out = mac::FourCharCode(std::string_view(text, 4));
}

// The counterpart of GetTypeCode: code 16 writes the four bytes of the long as characters, high
// byte first.
void VString::FromTypeCode(int32_t code) {
    SetEmpty(false);
    AppendLong(code, 16);
    SetNull(false, -1);
}

// ---- appends ----

void VString::AppendLong(int32_t v, int32_t code) {
    uint8_t pascal[256];
    const bool negative = v < 0;
    // Decimal text needs the magnitude, taken in unsigned arithmetic so that -2147483648 gives
    // 2147483648 without overflow. The other codes show the bit pattern, so -1 under code 20 is
    // "FFFFFFFF".
    const uint64_t bits = code == 0 ? (negative ? 0u - uint32_t(v) : uint32_t(v)) : uint32_t(v);
    if (BuildNumberText(bits, negative, code, pascal)) {
        AppendPString(pascal, kCharSetAnsi);
    } else {
        // Codes without a number text go to AppendReal. Up to 3 the engine formats them; a higher
        // one, such as 7, comes back here once as code 0 and ends in plain decimal.
        AppendReal(double(v), code, 0);
    }
}

void VString::AppendLong8(int64_t v, int32_t code) {
    uint8_t pascal[256];
    const bool negative = v < 0;
    const uint64_t bits = code == 0 ? (negative ? 0u - uint64_t(v) : uint64_t(v)) : uint32_t(uint64_t(v));
    if (BuildNumberText(bits, negative, code, pascal)) {
        AppendPString(pascal, kCharSetAnsi);
    } else {
        AppendReal(double(v), code, 0);
    }
}

// Treats the value as unsigned under every number code, so 4294967295 is written in full and not
// as -1.
void VString::AppendULong(uint32_t v, int32_t code) {
    uint8_t pascal[256];
    if (BuildNumberText(v, false, code, pascal)) {
        AppendPString(pascal, kCharSetMac);
    } else {
        AppendReal(double(v), code, 0);
    }
}

void VString::AppendReal(double v, int32_t code, int32_t) {
    // The value loses its fraction and is clamped to the range of a long: 2.9 under code 17 gives
    // "2".
    if (code > 3) {
        // A code no number text knows would come straight back here:
        // such values are written in decimal.
        AppendLong(TruncateToLong(v), IsLongCode(code) ? code : 0);
        return;
    }
    uint8_t pascal[256];
    EngineFormatReal(v, pascal);
    // Shortens the text by lowering the Pascal count byte; no characters have to move.
    if (pascal[0] > 82) pascal[0] = 82;
    AppendPString(pascal, kCharSetMac);
}

void VString::AppendDate(const VDateRecord* d, int32_t format) {
    if (!d) return;
    uint8_t pascal[256];
    EngineDateToText(d->day, d->month, d->year, int16_t(format), pascal);
    AppendPString(pascal, kCharSetMac);
}

void VString::AppendDateValue(const VValue& date, int32_t format) {
    const VDateRecord d = date.GetDate(-1);
    AppendDate(&d, format);
}

void VString::AppendTime(const VValue& time, int32_t format) { AppendTimeSeconds(time.GetHour(-1), format); }

void VString::AppendTimeSeconds(int32_t seconds, int32_t format) {
    uint8_t pascal[256];
    EngineTimeToText(seconds, int16_t(format), pascal);
    AppendPString(pascal, kCharSetMac);
}

// ---- display formats ----

void VString::GetText(VString& out, const VValue* format, int32_t) const {
    // The copy comes first, so out holds the plain text even when there is no format or when the
    // format is not a string.
    out.CopyFrom(*this);
    // The kind test is what makes the cast below valid.
    if (format && format->GetValueKind() == kValueKindString) {
        out.FormatAsText(static_cast<const VString&>(*format));
    }
}

namespace {

// Works through two Pascal buffers of a count byte and 255 characters, and apply rewrites the
// first one in place. The whole string is then replaced, so formatting limits it to 255 characters
// of the Mac set. An empty format returns before any of this and leaves longer texts whole.
void ApplyFormat(VString& s, const VString& format, void (*apply)(uint8_t*, const uint8_t*)) {
    if (format.IsEmpty()) return;
    uint8_t text[256];
    uint8_t pattern[256];
    s.ToPString(text, 255, kCharSetMac);
    format.ToPString(pattern, 255, kCharSetMac);
    apply(text, pattern);
    s.FromPString(text);
}

}  // namespace

void VString::FormatAsText(const VString& format) { ApplyFormat(*this, format, EngineApplyTextFormat); }

void VString::FormatAsNumber(const VString& format) { ApplyFormat(*this, format, EngineApplyNumberFormat); }

// ---- argument substitution ----

void VString::FormatArguments(int32_t, const void* const* args) {
    int32_t pos = 1;
    int32_t next = 0;
    // The length is read anew on each pass because replacements change it. Stopping one short of
    // the end ensures a character after each "%", so a single "%" at the very end stays as it is.
    while (pos < GetLength()) {
        if (GetUniCharAt(pos) != '%') {
            ++pos;
            continue;
        }
        const uint16_t kind = GetUniCharAt(pos + 1);
        if (kind == '%') {
            // Steps over both signs; otherwise the second could be taken as the start of a new
            // sequence.
            pos += 2;
            continue;
        }
        // The array carries no count, so the caller must supply an entry for every sequence that
        // takes one. A null array makes every argument null.
        const void* arg = args ? args[next] : nullptr;
        ++next;
        VStr<255> replacement;
        if (kind == 'S') {
            // With a null argument the replacement stays empty, and the sequence vanishes from the
            // text.
            if (arg) replacement.CopyFrom(*static_cast<const VString*>(arg));
        } else if (kind == 'd') {
            // The number travels in the pointer value itself and is never dereferenced, so a null
            // argument is written as 0.
            replacement.AppendLong(int32_t(reinterpret_cast<intptr_t>(arg)), 0);
        } else if (kind == 's') {
            if (arg) replacement.AppendCString(static_cast<const char*>(arg), kCharSetMac);
        } else {
            pos += 2;
            continue;
        }
        if (kind == 'S' && arg && static_cast<const VString*>(arg)->GetLength() > 255) {
            // Longer than the scratch string holds: take it whole.
            VText whole(*static_cast<const VString*>(arg));
            Replace(whole, pos, 2);
            pos += whole.GetLength();
        } else {
            Replace(replacement, pos, 2);
            // Continues behind the inserted text, so a "%" inside an argument is not expanded
            // again. In "a%db" with 42, position 2 becomes "42" and the scan resumes at 4, on the
            // "b".
            pos += replacement.GetLength();
        }
    }
}
