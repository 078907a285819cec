// The date functions of the value commands on their dates: a date's parts
// and day of the week, and a date moved by years, months and days. The
// commands' bodies and the interpreter's quick lines both compute through
// these, so that both answer the same.
#pragma once

#include <cstdint>

#include "engine/core/DateTimeText.h"

namespace lang {

// The value commands these compute (their numbers are fixed).
inline constexpr int16_t kDayOfCommand = 23;
inline constexpr int16_t kMonthOfCommand = 24;
inline constexpr int16_t kYearOfCommand = 25;
inline constexpr int16_t kDayNumberCommand = 114;
inline constexpr int16_t kAddToDateCommand = 393;

// 1 Sunday .. 7 Saturday; 2 for the empty date.
int16_t DayOfWeekOf(const DateRecord& date);
// 23 the day, 24 the month, 25 the year, 114 the day of the week; 0 for
// another number.
int32_t DatePartOf(int16_t command, const DateRecord& date);
// The date moved by whole years and months (a day past the month's end
// becomes its last day), then by days. A month or year of 0 gives the
// empty date.
DateRecord AddToDate(DateRecord date, int32_t years, int32_t months, int32_t days);
// The same by the calendar's steps whatever is moved (AddToDate takes a shorter way for a
// move by days alone, to the same dates).
DateRecord AddToDateThroughCalendar(DateRecord date, int32_t years, int32_t months, int32_t days);
// The days of a month of a year (0 for a month outside 1..12).
int16_t DaysInMonthOf(int16_t month, int16_t year);
// The date moved by days (rounded to a longint) forward, or back with
// subtract, as the value operators move it (MoveDateByDays): the empty date
// stays empty; a day beyond the years' range gives the empty date.
DateRecord MoveDateRecordByDays(DateRecord date, double days, bool subtract);
// Its first look made in line (the quick lines' moves): the date's day made day when that day
// lies in the date's month (of a year of the valid range), where a move leaves the calendar
// out; false (nothing done) otherwise.
[[gnu::always_inline]] inline bool MoveWithinMonth(DateRecord& date, int64_t day) {
    if (date.year < 1 || date.year > 22000 || day < 1 || date.month < 1 || date.month > 12) return false;
    // Every month has 28 days: the month's own length is asked only beyond.
    if (day > 28 && day > DaysInMonthOf(date.month, date.year)) return false;
    date.day = int16_t(day);
    return true;
}

}  // namespace lang
