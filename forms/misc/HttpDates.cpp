// HTTP dates and wildcards (see HttpDates.h).
#include "forms/misc/HttpDates.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace forms {

namespace {

// Writes moments as HTTP dates, reads such dates back, gives the local offset and matches
// wildcards. Writing runs GmtOf's day arithmetic into a fixed form of 29 characters, with gmtime_r
// only for years outside 0 to 9999; reading takes its fields from the same columns, and the two
// name tables serve both directions. No state is kept between calls.
constexpr const char* kDays[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr const char* kMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                     "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

int NameIndex(std::string_view text, const char* const* names, int count) {
    // Only the first three bytes are compared, so "Friday" finds "Fri"; shorter text is refused
    // before it is indexed.
    if (text.size() < 3) return -1;
    for (int i = 0; i < count; ++i) {
        bool same = true;
        for (int k = 0; k < 3 && same; ++k)
            same = std::tolower(static_cast<unsigned char>(text[k])) == std::tolower(static_cast<unsigned char>(names[i][k]));
        if (same) return i;
    }
    return -1;
}

// Digits at [from, from + width); -1 when one is not a digit.
int DigitsAt(std::string_view text, size_t from, size_t width) {
    // Text that is too short answers like a non-digit, so callers may ask for columns past its
    // end.
    if (from + width > text.size()) return -1;
    int value = 0;
    for (size_t i = from; i < from + width; ++i) {
        if (!std::isdigit(static_cast<unsigned char>(text[i]))) return -1;
        value = value * 10 + (text[i] - '0');
    }
    return value;
}

// A moment's Gregorian date and time of day in GMT, counted from the
// days since 1 January 1970 rather than through the C library's time
// zone machinery.
struct GmtMoment {
    int64_t year;
    int month;    // 1 to 12
    int day;      // 1 to 31
    int weekday;  // 0 is Sunday
    int second;   // of the day
};

GmtMoment GmtOf(std::time_t moment) {
    constexpr int64_t kDaySeconds = 86400;
    const int64_t at = int64_t(moment);
    int64_t days = at / kDaySeconds;
    int64_t second = at % kDaySeconds;
    // Division truncates toward zero, so a moment before 1970 leaves a negative rest: -1 becomes
    // day -1, second 86399.
    if (second < 0) {
        second += kDaySeconds;
        --days;
    }
    GmtMoment t{};
    t.second = int(second);
    // The added 7 and second modulo keep the index from 0 to 6 for early days: day -5 gives -1,
    // then 6, a Saturday.
    t.weekday = int(((days + 4) % 7 + 7) % 7);  // 1 January 1970 was a Thursday
    // Years of 400 (146,097 days) from 1 March of year 0, the leap day last.
    const int64_t shifted = days + 719468;
    // Rounds down for negative days too, so that ofEra stays from 0 to 146096.
    const int64_t era = (shifted >= 0 ? shifted : shifted - 146096) / 146097;
    const int64_t ofEra = shifted - era * 146097;
    // Takes out the leap days passed so far before dividing by 365. The last term keeps day
    // 146096, the leap day that ends the era, in year 399 instead of 400.
    const int64_t yearOfEra = (ofEra - ofEra / 1460 + ofEra / 36524 - ofEra / 146096) / 365;
    const int64_t ofYear = ofEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    // From March, the month lengths repeat in groups of five months and 153 days. Day 60 of the
    // year gives month 1, April, and then day 60 - 31 + 1 = 30.
    const int64_t fromMarch = (5 * ofYear + 2) / 153;
    t.day = int(ofYear - (153 * fromMarch + 2) / 5 + 1);
    t.month = int(fromMarch < 10 ? fromMarch + 3 : fromMarch - 9);
    // The counted year starts in March, so January and February belong to the next calendar year.
    t.year = yearOfEra + era * 400 + (t.month <= 2 ? 1 : 0);
    return t;
}

}  // namespace

HttpDateText HttpDateOf(std::time_t moment) {
    HttpDateText text;
    const GmtMoment t = GmtOf(moment);
    if (t.year < 0 || t.year > 9999) {
        std::tm c{};
        gmtime_r(&moment, &c);
        const int n = std::snprintf(text.bytes, sizeof text.bytes, "%s, %02d %s %04d %02d:%02d:%02d GMT",
                                    kDays[c.tm_wday], c.tm_mday, kMonths[c.tm_mon], c.tm_year + 1900, c.tm_hour,
                                    c.tm_min, c.tm_sec);
        text.size = n < 0 ? 0 : std::min(size_t(n), sizeof text.bytes - 1);
        return text;
    }
    // Written by hand: every answer of the web server carries one or two,
    // and the formatted print cost more than the rest of the header.
    static constexpr char kForm[] = "Sun, 00 Jan 0000 00:00:00 GMT";
    static_assert(sizeof kForm <= sizeof text.bytes);
    char* out = text.bytes;
    std::memcpy(out, kForm, sizeof kForm - 1);
    // Writes exactly two digits, so v must be from 0 to 99; the year goes in as two halves, 2004
    // as 20 and 04.
    const auto two = [out](size_t at, int v) {
        out[at] = char('0' + v / 10);
        out[at + 1] = char('0' + v % 10);
    };
    std::memcpy(out, kDays[t.weekday], 3);
    two(5, t.day);
    std::memcpy(out + 8, kMonths[t.month - 1], 3);
    two(12, int(t.year / 100));
    two(14, int(t.year % 100));
    two(17, t.second / 3600);
    two(20, t.second / 60 % 60);
    two(23, t.second % 60);
    text.size = sizeof kForm - 1;
    return text;
}

std::string FormatHttpDate(std::time_t moment) { return std::string(HttpDateOf(moment).View()); }

std::string MakeHttpDate() { return FormatHttpDate(std::time(nullptr)); }

int32_t GetGmtOffset(std::time_t moment) {
    std::tm t{};
    localtime_r(&moment, &t);
    return int32_t(t.tm_gmtoff / 60);
}

bool ParseHttpDate(std::string_view text, std::time_t* moment) {
    if (NameIndex(text, kDays, 7) < 0) return false;
    const int day = DigitsAt(text, 5, 2);
    // substr throws when its start lies past the end, so the length is tested first.
    const int month = text.size() >= 11 ? NameIndex(text.substr(8), kMonths, 12) : -1;
    const int year = DigitsAt(text, 12, 4);
    const int hour = DigitsAt(text, 17, 2);
    const int minute = DigitsAt(text, 20, 2);
    const int second = DigitsAt(text, 23, 2);
    // Only lower bounds are tested here; timegm carries any excess over, so 31 Feb 2004 becomes 2
    // March 2004. The weekday has to be a known name but is not compared with the date.
    if (day < 1 || month < 0 || year < 1 || hour < 0 || minute < 0 || second < 0) return false;
    std::tm t{};
    t.tm_mday = day;
    t.tm_mon = month;
    t.tm_year = year - 1900;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    *moment = timegm(&t);
    return true;
}

bool MatchWildcardPattern(std::string_view text, std::string_view pattern) {
    // Iterative with one back-track point: linear in practice, never recursive.
    size_t t = 0, p = 0, star = std::string_view::npos, mark = 0;
    while (t < text.size()) {
        if (p < pattern.size() &&
            (pattern[p] == '?' || std::tolower(static_cast<unsigned char>(pattern[p])) ==
                                      std::tolower(static_cast<unsigned char>(text[t])))) {
            ++t;
            ++p;
        } else if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            mark = t;
        } else if (star != std::string_view::npos) {
            // Gives the last star one more byte and retries the pattern behind it. For "a.tar.gz"
            // against "*.gz" the first dot fits, "t" then fails against "g", and mark moves on
            // until the second dot fits.
            p = star + 1;
            t = ++mark;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    // The pattern must be used up as well; stars left at its end stand for empty runs.
    return p == pattern.size();
}

}  // namespace forms
