// The user's locale settings as the process locale gives them: separators,
// the before-noon and after-noon designators, the order of day, month and
// year, the first day of the week, and day and month names. Texts are UTF-8.
// Where the locale gives nothing, the English defaults hold.
#pragma once

#include <cstdint>
#include <string>

namespace os {

inline constexpr int32_t kDateOrderMonthDayYear = 0;
inline constexpr int32_t kDateOrderDayMonthYear = 1;
inline constexpr int32_t kDateOrderYearMonthDay = 2;

struct LocaleSettings {
    std::string decimalSeparator = ".";
    std::string thousandsSeparator = ",";
    std::string dateSeparator = "/";
    std::string timeSeparator = ":";
    std::string amDesignator = "AM";  // may be empty: the locale has no 12-hour clock
    std::string pmDesignator = "PM";
    int32_t dateOrder = kDateOrderMonthDayYear;
    int32_t firstDayOfWeek = 0;  // 0 Sunday .. 6 Saturday
};

// localeName null: the process's current locale; otherwise that locale
// (false, defaults answered, when it is not installed).
bool ReadLocaleSettings(LocaleSettings* out, const char* localeName = nullptr);

// day 0 Sunday .. 6 Saturday, month 1..12; empty outside those ranges.
std::string LocaleDayName(int32_t day, bool abbreviated, const char* localeName = nullptr);
std::string LocaleMonthName(int32_t month, bool abbreviated, const char* localeName = nullptr);

// The order and separator of a strftime date format ("%d.%m.%Y" gives
// day-month-year and "."); false when the format names no day, month and
// year.
bool ParseDateFormat(const std::string& format, int32_t* order, std::string* separator);

}  // namespace os
