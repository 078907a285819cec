// Date and time text. The calendar is the toolbox's (VDate); day numbers
// count from 1 January 1904, the date origin, which also sets the automatic
// century window: two-digit years 30 to 99 are 1930 to 1999, 00 to 29 are
// 2000 to 2029.
#include "engine/core/DateTimeText.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "engine/core/NumberText.h"
#include "engine/core/PascalStringHelpers.h"
#include "engine/core/ResourceStrings.h"
#include "platform/toolbox/ScriptManager.h"
#include "toolbox/intl/EngineDataHooks.h"
#include "toolbox/intl/IntlSettings.h"
#include "toolbox/values/VDate.h"

namespace {

// The one set of settings behind the conversions below: SetDefaultCentury writes the century
// window, the digit tests read zeroDigitChars and TextToTime reports through timeTextValid.
// DateTimeTextState hands it out by reference, so a change made through it counts from the next
// conversion on.
DateTimeTextSettings gDateTimeTextSettings;

// Bounds both directions: Store cuts what it writes to this length, and the readers look at no
// more than this many bytes of their input.
constexpr int32_t kMaxText = 80;
constexpr int32_t kMaxRun = 20;

const char* const kMonthNames[12] = {"January", "February", "March",     "April",   "May",      "June",
                                     "July",    "August",   "September", "October", "November", "December"};
const char* const kDayNames[7] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};

// Built-in time words for a list no resource file holds.
const char* const kTimeWords[10] = {" hour",    " minute", " second", " hours", " minutes",
                                    " seconds", ":",       " AM",     " PM",    "P"};

std::string PString(const uint8_t* p) { return std::string(reinterpret_cast<const char*>(p + 1), p[0]); }

// Needs room for at most 81 bytes in out: longer text is cut, which also keeps the length within
// its one byte.
void Store(uint8_t* out, const std::string& text) {
    const size_t n = std::min<size_t>(text.size(), size_t(kMaxText));
    out[0] = uint8_t(n);
    std::memcpy(out + 1, text.data(), n);
}

std::string Decimal(int32_t value) {
    uint8_t text[256];
    NumberToPString(value, text);
    return PString(text);
}

// The width is a minimum: 7 in width 2 gives "07", 123 stays "123", and width 0 never pads.
std::string Padded(int32_t value, size_t width) {
    std::string text = Decimal(value);
    if (text.size() < width) text.insert(0, width - text.size(), '0');
    return text;
}

std::string TimeWord(int16_t item) {
    uint8_t text[256];
    GetResourceString(text, kTimeWordsList, item);
    // The built-in word steps in only when both the resource string and BuiltInString are empty.
    // Items count from 1; outside 1 to 10 the answer stays empty.
    if (text[0] == 0 && BuiltInString(kTimeWordsList, item).empty() && item >= 1 && item <= 10)
        return kTimeWords[item - 1];
    return PString(text);
}

char DateSeparator() {
    const uint16_t c = IntlDateSeparator();
    // The setting is 16 bits wide, but the text takes one byte for it; zero or a wider code
    // becomes a slash.
    return c > 0 && c < 256 ? char(c) : '/';
}

// Year, month and day as one decimal number, so that comparing keys compares dates: 15 March 2024
// gives 20240315. The order holds while month and day stay within 0 to 99.
int32_t DateKey(const DateRecord* d) { return (int32_t(d->year) * 100 + d->month) * 100 + d->day; }

bool IsDigitChar(uint8_t c) {
    // Each entry is the code of some digit set's zero, and the nine codes after it count as its
    // other digits.
    for (uint16_t zero : gDateTimeTextSettings.zeroDigitChars)
        if (c >= zero && c <= zero + 9) return true;
    return false;
}

// Whether the ASCII digits of a run are worth more than a long holds (the
// run's value has then wrapped).
bool RunExceedsLong(const uint8_t* run) {
    uint64_t value = 0;
    for (int32_t i = 1; i <= run[0]; ++i) {
        // A run can hold digits of another set that IsDigitChar accepts; they add nothing to this
        // sum.
        if (run[i] < '0' || run[i] > '9') continue;
        value = value * 10 + uint64_t(run[i] - '0');
        // Tested after each digit, so the 64-bit sum cannot overflow however long the run:
        // 2147483647 still fits, 2147483648 answers true.
        if (value > uint64_t(INT32_MAX)) return true;
    }
    return false;
}

// Up to three runs of digits of text, each as its ASCII value; a missing
// run is -1. *tooLarge, when given, tells whether a run's value wrapped.
void DigitRuns(const uint8_t* text, int32_t values[3], bool* tooLarge = nullptr) {
    if (tooLarge) *tooLarge = false;
    const int32_t n = std::min<int32_t>(text[0], kMaxText);
    // The position carries over from run to run: "12/31/99" gives 12, 31 and 99, "5-7" gives 5, 7
    // and -1. A fourth run is never looked at.
    int32_t i = 1;
    for (int r = 0; r < 3; ++r) {
        values[r] = -1;
        while (i <= n && !IsDigitChar(text[i])) ++i;
        uint8_t run[kMaxRun + 1];
        run[0] = 0;
        while (i <= n && IsDigitChar(text[i])) {
            // From the 21st digit on the length stays put, so the buffer is not overrun, while the
            // loop still consumes the whole run; the surplus digits would otherwise be taken for
            // the next run.
            if (run[0] < kMaxRun) ++run[0];
            run[run[0]] = text[i++];  // further digits overwrite the last
        }
        if (run[0] > 0) values[r] = PStringToLong(run);
        if (tooLarge && RunExceedsLong(run)) *tooLarge = true;
    }
}

// The date in words: short (numeric), abbreviated or long.
enum class DateStyle { kShort, kAbbreviated, kLong };

std::string LongDateText(const DateRecord& date, DateStyle style) {
    VDate normal(date);
    // Done on a copy, before the fields and the weekday are read, so that both describe the same
    // normalized date and the caller's record stays as it was.
    normal.Normalize();
    const VDateRecord d = normal.GetDate(-1);
    if (style == DateStyle::kShort) {
        // Numeric with the four-digit year.
        const std::string day = Padded(d.day, 2), month = Padded(d.month, 2), year = Decimal(d.year);
        // Indexed by IntlDateOrder, each letter naming the field at that place. DateToText has the
        // same table and TextToDate's switch the same numbering, so the three must change
        // together.
        static const char* const kOrders[] = {"mdy", "dmy", "ymd", "myd", "dym", "ydm"};
        const int16_t order = IntlDateOrder();
        // An unknown order falls back to month, day, year here, whereas DateToText answers it with
        // an empty string.
        const char* fields = kOrders[order >= 0 && order <= 5 ? order : 0];
        std::string out;
        for (int i = 0; i < 3; ++i) {
            if (i > 0) out += DateSeparator();
            out += fields[i] == 'd' ? day : (fields[i] == 'm' ? month : year);
        }
        return out;
    }
    // Keeps a month outside 1 to 12 from indexing past the names; it is written as an empty name.
    const bool known = d.month >= 1 && d.month <= 12;
    std::string month = known ? kMonthNames[d.month - 1] : "";
    std::string weekday = kDayNames[std::clamp<int16_t>(normal.GetDayOfWeek(), 0, 6)];
    if (style == DateStyle::kAbbreviated) {
        month = month.substr(0, 3);
        weekday = weekday.substr(0, 3);
    }
    // 15 March 2024 reads "Friday, March 15, 2024", or "Fri, Mar 15, 2024" abbreviated.
    return weekday + ", " + month + " " + Decimal(d.day) + ", " + Decimal(d.year);
}

}  // namespace

DateTimeTextSettings& DateTimeTextState() { return gDateTimeTextSettings; }

void SetDefaultCentury(int32_t century, int32_t pivot) {
    // Zero is the mark for the automatic window, which CenturyWindow then works out itself; any
    // century below 1 selects it.
    gDateTimeTextSettings.defaultCentury = century < 1 ? 0 : uint16_t(century);
    // Only the last two digits of the pivot count: 130 is stored as 30, and a negative remainder
    // as 0.
    const int32_t r = pivot % 100;
    gDateTimeTextSettings.centuryPivot = r < 0 ? 0 : uint16_t(r);
}

// The window is the hundred years from base + pivot: century 19 with pivot 50 covers 1950 to 2049.
// Two-digit years below the pivot belong to the century after base.
void CenturyWindow(int32_t* base, int32_t* pivot) {
    if (gDateTimeTextSettings.defaultCentury != 0) {
        *base = int32_t(gDateTimeTextSettings.defaultCentury) * 100;
        *pivot = gDateTimeTextSettings.centuryPivot;
        return;
    }
    *base = (kDateOriginYear / 100) * 100;
    *pivot = *base == 1900 ? 30 : 0;
}

void DateTimeToISOText(const DateRecord* date, uint8_t* out, int32_t seconds) {
    out[0] = 0;
    if (seconds < 0) return;  // the form has no sign
    // The remainders hold the date fields to their fixed widths, which ISOTextToDateTime counts
    // on. The hours are not reduced to a day: 90000 seconds end in "T25:00:00".
    std::string text =
        Padded(date->year % 10000, 4) + "-" + Padded(date->month % 100, 2) + "-" + Padded(date->day % 100, 2) + "T";
    text += Padded(seconds / 3600, 2) + ":" + Padded(seconds % 3600 / 60, 2) + ":" + Padded(seconds % 60, 2);
    Store(out, text);
}

// Checks the form, not the values: month 13 or minute 75 passes. Both results are cleared first,
// so text of another form leaves them zero.
bool ISOTextToDateTime(const uint8_t* text, DateRecord* date, uint32_t* seconds) {
    *date = DateRecord{};
    *seconds = 0;
    if (text[0] != 19) return false;
    const uint16_t zero = gDateTimeTextSettings.zeroDigitChars[0];
    for (int32_t i = 1; i <= 19; ++i) {
        const uint8_t c = text[i];
        // Positions count from 1, as in the Pascal string; 0 stands for a place where a digit of
        // the first digit set must be.
        const char expected = i == 11 ? 'T' : (i == 5 || i == 8) ? '-' : (i == 14 || i == 17) ? ':' : 0;
        if (expected ? c != uint8_t(expected) : (c < zero || c > zero + 9)) return false;
    }
    // PStringToLong wants a Pascal string, so the digits are copied out behind a length byte of
    // their own. The buffer takes at most 7 of them; the longest field here has 4.
    auto field = [&](int32_t first, int32_t count) {
        uint8_t part[8];
        part[0] = uint8_t(count);
        std::memcpy(part + 1, text + first, size_t(count));
        return PStringToLong(part);
    };
    date->year = int16_t(field(1, 4));
    date->month = int16_t(field(6, 2));
    date->day = int16_t(field(9, 2));
    *seconds = uint32_t((field(12, 2) * 60 + field(15, 2)) * 60 + field(18, 2));
    return true;
}

void DateToText(const DateRecord* date, uint8_t* out, int16_t format) {
    // Comes before the test for an empty date, so a zero date in this format is written out in
    // full ISO form, at midnight.
    if (format == kDateFormatISO) return DateTimeToISOText(date, out, 0);
    const std::string sep(1, DateSeparator());
    // The day is not looked at: year and month both zero are enough to make the date an empty one.
    if (date->year == 0 && date->month == 0) return Store(out, "00" + sep + "00" + sep + "00");
    // These formats write the fields as they stand; the others go through LongDateText, which
    // normalizes the date first.
    if (format == 0 || format == 4 || format == 7 || format == 15) {
        int32_t base = 0, pivot = 0;
        CenturyWindow(&base, &pivot);
        const std::string day = Padded(date->day, 2), month = Padded(date->month, 2);
        // The century is dropped only where the window gives it back on reading: with 1930 to
        // 2029, 2029 becomes "29" but 2030 stays "2030". Formats 7 and 15 keep the full year
        // throughout.
        const bool twoDigits =
            format != 7 && format != 15 && base + pivot <= date->year && date->year < base + pivot + 100;
        const std::string year = twoDigits ? Padded(date->year % 100, 2) : Decimal(date->year);
        static const char* const kOrders[] = {"mdy", "dmy", "ymd", "myd", "dym", "ydm"};
        const int16_t order = IntlDateOrder();
        if (order < 0 || order > 5) return Store(out, "");  // an order we cannot write
        std::string text;
        for (int i = 0; i < 3; ++i) {
            if (i > 0) text += sep;
            const char f = kOrders[order][i];
            text += f == 'd' ? day : (f == 'm' ? month : year);
        }
        return Store(out, text);
    }
    if (format < 5) {
        const DateStyle style = format == 2   ? DateStyle::kAbbreviated
                                : format == 3 ? DateStyle::kLong
                                              : DateStyle::kShort;
        return Store(out, LongDateText(*date, style));
    }
    Store(out, LongDateText(*date, format == 5 ? DateStyle::kLong : DateStyle::kAbbreviated));
}

bool TextToDate(const uint8_t* text, DateRecord* out) {
    uint8_t copy[256];
    copy[0] = uint8_t(std::min<int32_t>(text[0], kMaxText));
    std::memcpy(copy + 1, text + 1, copy[0]);
    uint32_t seconds = 0;
    // Tried first, since the digit runs would take "2024-03-15T00:00:00" in the order of the
    // settings and could make 2024 the month. The time part is dropped.
    if (ISOTextToDateTime(copy, out, &seconds)) return true;
    int32_t base = 0, pivot = 0;
    CenturyWindow(&base, &pivot);
    int32_t v[3];
    DigitRuns(copy, v);
    *out = DateRecord{};
    // Fewer than three numbers leave the zero date in out.
    if (v[0] < 0 || v[1] < 0 || v[2] < 0) return false;
    int32_t day, month, year;
    switch (IntlDateOrder()) {
        case 1: day = v[0], month = v[1], year = v[2]; break;
        case 2: year = v[0], month = v[1], day = v[2]; break;
        case 3: month = v[0], year = v[1], day = v[2]; break;
        case 4: day = v[0], year = v[1], month = v[2]; break;
        case 5: year = v[0], day = v[1], month = v[2]; break;
        default: month = v[0], day = v[1], year = v[2]; break;
    }
    // With base 1900 and pivot 30, 29 becomes 2029 and 30 becomes 1930. Three zeros are left
    // alone, so an empty date does not acquire a century.
    if (year < 100 && (day != 0 || month != 0 || year != 0)) year += year < pivot ? base + 100 : base;
    // Only lower limits are tested here; IsValidDate is the one that knows the lengths of the
    // months.
    if (day < 1 || month < 1 || year < 0) return false;
    *out = DateRecord{int16_t(day), int16_t(month), int16_t(year)};
    return false;
}

void TimeToText(int32_t seconds, uint8_t* out, int16_t format) {
    if (format == kTimeFormatISO) {
        const DateRecord none{};
        return DateTimeToISOText(&none, out, seconds);
    }
    // 3725 seconds split into 1, 2 and 5, which the default form writes as "01:02:05" with a colon
    // as separator.
    const int32_t hours = seconds / 3600, minutes = seconds % 3600 / 60, secs = seconds % 60;
    const size_t hourWidth = format < 3 ? 2 : 0;
    const std::string h = Padded(hours, hourWidth), s = Padded(secs, hourWidth);
    const std::string m = Padded(minutes, format < 3 || format == 5 ? 2 : 0);
    const std::string sep = TimeWord(kTimeSeparatorItem);
    std::string text;
    switch (format) {
        case 2: text = h + sep + m; break;
        case 3:
        case 4:
            // Items 1 to 3 of the word list are the singular words and 4 to 6 the plural ones; 0
            // takes the singular too. Format 3 leaves out zero hours and minutes but always writes
            // seconds; format 4 always writes minutes and no seconds.
            if (hours > 0) text += h + TimeWord(hours < 2 ? 1 : 4);
            if (format == 4 || minutes > 0) text += m + TimeWord(minutes < 2 ? 2 : 5);
            if (format == 3) text += s + TimeWord(secs < 2 ? 3 : 6);
            break;
        case 5: {
            // Whole days are dropped before the twelve-hour clock is applied: 0 shows as 12 with
            // the morning word, 12 as 12 and 13 as 1 with the afternoon word.
            const int32_t hour = hours % 24;
            const int32_t shown = hour == 0 ? 12 : (hour > 12 ? hour % 12 : hour);
            const int16_t suffix = hour >= 12 ? kAfternoonItem : kMorningItem;
            text = Decimal(shown) + sep + m + TimeWord(suffix);
            break;
        }
        default: text = h + sep + m + sep + s; break;
    }
    Store(out, text);
}

bool TextToTime(const uint8_t* text, uint32_t* seconds) {
    DateRecord date;
    if (ISOTextToDateTime(text, &date, seconds)) return true;
    uint8_t copy[256];
    copy[0] = uint8_t(std::min<int32_t>(text[0], kMaxText));
    std::memcpy(copy + 1, text + 1, copy[0]);
    uint8_t mark[256];
    Store(mark, TimeWord(kAfternoonMarkItem));
    auto contains = [&](const uint8_t* word) { return PStringPosition(word, copy) > 0; };
    static const uint8_t kSmallP[] = {1, 'p'}, kSmallA[] = {1, 'a'}, kCapitalA[] = {1, 'A'};
    // The letter counts wherever it stands in the text, so "3p", "3 pm" and "pm 3" all mean
    // afternoon. The mark from the word list lets a resource supply a different one.
    const bool afternoon = contains(mark) || contains(kSmallP);
    const bool morning = contains(kSmallA) || contains(kCapitalA);
    // Assumed good until a check below clears it. It is separate from the result: "1:75" clears
    // it, yet still delivers 8100 seconds and answers true.
    gDateTimeTextSettings.timeTextValid = 1;
    int32_t v[3];
    bool tooLarge = false;
    DigitRuns(copy, v, &tooLarge);
    // A missing run is -1 and counts as zero here, so "7" alone means 7:00:00.
    int32_t h = std::max(v[0], 0), m = std::max(v[1], 0), s = std::max(v[2], 0);
    // "12 am" becomes 0 and "3 pm" becomes 15, while "15 pm" stays 15 because only hours below 12
    // are moved.
    if (h == 12 && morning)
        h = 0;
    else if (h < 12 && afternoon)  // 12 with the afternoon mark is noon
        h += 12;
    if (m > 59 || s > 59) gDateTimeTextSettings.timeTextValid = 0;
    // Every field is bounded before the sum, which then cannot overflow.
    constexpr int64_t kMaxSeconds = INT32_MAX;
    const bool fieldsFit = !tooLarge && h <= kMaxSeconds / 3600 && m <= kMaxSeconds / 60;
    // Fields that do not fit get a total one above the limit, so the single test below handles
    // them together with sums that come out too large.
    const int64_t total = fieldsFit ? (int64_t(h) * 60 + m) * 60 + s : kMaxSeconds + 1;
    if (total > kMaxSeconds) {
        gDateTimeTextSettings.timeTextValid = 0;
        *seconds = 0;
        return false;
    }
    *seconds = uint32_t(total);
    return true;
}

bool IsValidDate(const DateRecord* d) {
    // The all-zero record is the empty date and counts as valid.
    if (d->day == 0 && d->month == 0 && d->year == 0) return true;
    if (d->month < 1 || d->month > 12 || d->year < 0 || d->year > 22000) return false;
    // Reached only with a month from 1 to 12. DaysInMonth gets the year as well, so 29 February
    // passes in leap years only.
    return d->day >= 1 && d->day <= VDateInMem::DaysInMonth(d->month, d->year);
}

// All five comparisons go through DateKey. The empty date has key 0 and so sorts before every
// valid date.
bool EqualDates(const DateRecord* a, const DateRecord* b) { return DateKey(a) == DateKey(b); }
bool DateBefore(const DateRecord* a, const DateRecord* b) { return DateKey(a) < DateKey(b); }
bool DateAfter(const DateRecord* a, const DateRecord* b) { return DateKey(a) > DateKey(b); }
bool DateNotBefore(const DateRecord* a, const DateRecord* b) { return DateKey(a) >= DateKey(b); }
bool DateNotAfter(const DateRecord* a, const DateRecord* b) { return DateKey(a) <= DateKey(b); }

bool DateMatchesPattern(const DateRecord* pattern, const DateRecord* date) {
    // The wildcard works in the pattern only; the same value in date is compared like any other.
    return (pattern->day == kAnyDateField || pattern->day == date->day) &&
           (pattern->month == kAnyDateField || pattern->month == date->month) &&
           (pattern->year == kAnyDateField || pattern->year == date->year);
}

namespace {
// Reckoned once: a date made from a number, as a method's field set from
// a date expression, comes here for every record.
int32_t OriginDayNumber() {
    // Subtracted in DateToDayNumber and added back in DayNumberToDate, so 1 January 1904 is day 0
    // and 2 January is day 1.
    static const int32_t origin = VDateInMem::DayNumberOf(1, 1, kDateOriginYear);
    return origin;
}
}  // namespace

// Both ways without a date value: a date's move by days comes here for every record saved
// from a method.
void DateToDayNumber(const DateRecord* date, double* out) {
    *out = double(VDateInMem::DayNumberOf(date->day, date->month, date->year) - OriginDayNumber());
}

void DayNumberToDate(const double* days, DateRecord* out) {
    // Beyond these the year no longer fits its 16 bits.
    constexpr double kLimit = 12'000'000;
    *out = DateRecord{};
    // Has to precede the conversion to int32_t, which is undefined for NaN or values out of range;
    // such input leaves the zero date. The floor then drops the time of day: 1.75 is day 1 and
    // -0.5 is day -1, 31 December 1903.
    if (!std::isfinite(*days) || std::fabs(*days) > kLimit) return;
    *out = VDateInMem::DateOfDayNumber(OriginDayNumber() + int32_t(std::floor(*days)));
}

uint16_t PackedCurrentDate(uint16_t* out) {
    VDate today;
    today.SetToday();
    // The day goes into the top 5 bits, the month into the next 4 and the year into the low 7,
    // which repeat every 128 years. 15 March 2024 packs as 30720 + 384 + 104 = 31208.
    const DateRecord d = today.GetDate(-1);
    *out = uint16_t(uint16_t(d.day) << 11 | (uint16_t(d.month) & 15) << 7 | (uint16_t(d.year) & 127));
    return *out;
}

void GetYesNoText(bool flag, uint8_t* out) {
    GetResourceString(out, kMainStringList, flag ? kYesItem : kNoItem);
    if (out[0] != 0) return;
    const uint8_t* word = flag ? IntlTrueWord() : IntlFalseWord();
    // Copies the length byte along with the characters, hence one more than the length.
    std::memcpy(out, word, size_t(word[0]) + 1);
}

void InstallEngineTextHooks() {
    // Starts from the hooks now installed, so that those not set below keep their present
    // functions.
    EngineDataHooks hooks = GetEngineDataHooks();
    hooks.formatReal = [](double value, uint8_t* out) { RealToText(&value, out, false); };
    hooks.dateToText = [](int16_t day, int16_t month, int16_t year, int16_t format, uint8_t* out) {
        const DateRecord d{day, month, year};
        DateToText(&d, out, format);
    };
    hooks.timeToText = [](int32_t seconds, int16_t format, uint8_t* out) { TimeToText(seconds, out, format); };
    hooks.textToTime = [](const uint8_t* text) {
        uint32_t seconds = 0;
        // The answer is dropped: a time too large arrives as 0, and only timeTextValid tells it
        // from midnight.
        TextToTime(text, &seconds);
        return int32_t(seconds);
    };
    hooks.centuryInfo = [](int32_t* pivot, int32_t* century) {
        int32_t base = 0;
        // CenturyWindow gives the first year of the century, while the hook hands out its number:
        // 1900 becomes 19.
        CenturyWindow(&base, pivot);
        *century = base / 100;
    };
    SetEngineDataHooks(hooks);
    // The platform layer's text calls see the engine's double-byte switch.
    mac::SetCurrentScriptLeadByteTest(&IsDoubleByteLead);
}
