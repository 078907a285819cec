// The toolbox layer's calendar: a broken-down date and time with its day of
// the week, converted to and from seconds counted from midnight, 1 January
// 1904, in the proleptic Gregorian calendar; and the clock in those seconds.
#pragma once

#include <cstdint>

namespace mac {

struct DateTimeRecord {
    int16_t year = 0;
    int16_t month = 0;  // 1..12
    int16_t day = 0;    // 1..31
    int16_t hour = 0;
    int16_t minute = 0;
    int16_t second = 0;
    int16_t dayOfWeek = 0;  // 1 Sunday .. 7 Saturday
};
static_assert(sizeof(DateTimeRecord) == 14);

// Days from 1 January 1904 to the date; months and days out of their range
// carry into the next field (day 0 is the last day of the month before).
int64_t CalendarDayNumber(int32_t year, int32_t month, int32_t day);
// The date of a day number; the day of the week is filled in.
DateTimeRecord CalendarDate(int64_t dayNumber);
int32_t DaysInMonth(int32_t year, int32_t month);

// Seconds of the record (fields out of range carry) and back; the long
// form, which covers every 16-bit year.
int64_t DateToSeconds(const DateTimeRecord& date);
DateTimeRecord SecondsToDate(int64_t seconds);

// The local clock in seconds from 1 January 1904.
int64_t CurrentSeconds();

}  // namespace mac
