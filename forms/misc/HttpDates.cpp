// HTTP dates and wildcards (see HttpDates.h).
#include "forms/misc/HttpDates.h"

#include <cctype>
#include <cstdio>

namespace forms {

namespace {

constexpr const char* kDays[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr const char* kMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                     "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

int NameIndex(std::string_view text, const char* const* names, int count) {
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
    if (from + width > text.size()) return -1;
    int value = 0;
    for (size_t i = from; i < from + width; ++i) {
        if (!std::isdigit(static_cast<unsigned char>(text[i]))) return -1;
        value = value * 10 + (text[i] - '0');
    }
    return value;
}

}  // namespace

std::string FormatHttpDate(std::time_t moment) {
    std::tm t{};
    gmtime_r(&moment, &t);
    const int year = t.tm_year + 1900;
    if (year < 0 || year > 9999) {
        char out[64];
        std::snprintf(out, sizeof out, "%s, %02d %s %04d %02d:%02d:%02d GMT", kDays[t.tm_wday], t.tm_mday,
                      kMonths[t.tm_mon], year, t.tm_hour, t.tm_min, t.tm_sec);
        return out;
    }
    // Written by hand: every answer of the web server carries one or two,
    // and the formatted print cost more than the rest of the header.
    std::string out = "Sun, 00 Jan 0000 00:00:00 GMT";
    const auto two = [&out](size_t at, int v) {
        out[at] = char('0' + v / 10);
        out[at + 1] = char('0' + v % 10);
    };
    out.replace(0, 3, kDays[t.tm_wday], 3);
    two(5, t.tm_mday);
    out.replace(8, 3, kMonths[t.tm_mon], 3);
    two(12, year / 100);
    two(14, year % 100);
    two(17, t.tm_hour);
    two(20, t.tm_min);
    two(23, t.tm_sec);
    return out;
}

std::string MakeHttpDate() { return FormatHttpDate(std::time(nullptr)); }

int32_t GetGmtOffset(std::time_t moment) {
    std::tm t{};
    localtime_r(&moment, &t);
    return int32_t(t.tm_gmtoff / 60);
}

bool ParseHttpDate(std::string_view text, std::time_t* moment) {
    if (NameIndex(text, kDays, 7) < 0) return false;
    const int day = DigitsAt(text, 5, 2);
    const int month = text.size() >= 11 ? NameIndex(text.substr(8), kMonths, 12) : -1;
    const int year = DigitsAt(text, 12, 4);
    const int hour = DigitsAt(text, 17, 2);
    const int minute = DigitsAt(text, 20, 2);
    const int second = DigitsAt(text, 23, 2);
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
            p = star + 1;
            t = ++mark;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}

}  // namespace forms
