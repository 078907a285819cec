// The date functions of the value commands (see DateFunctions.h).
#include "language/values/DateFunctions.h"

#include <algorithm>
#include <cstdint>

#include "language/values/RealRounding.h"
#include "platform/toolbox/Calendar.h"
#include "toolbox/values/VDate.h"

namespace lang {

namespace {

// The last day of the month (0 for a month outside 1..12): a day past it is brought back to
// it, as walking down to the first day that exists would.
int32_t LastDayOf(int32_t year, int32_t month) {
    return month >= 1 && month <= 12 ? VDateInMem::DaysInMonth(int16_t(month), int16_t(year)) : 0;
}

}  // namespace

int16_t DayOfWeekOf(const DateRecord& date) {
    if (date.day == 0 && date.month == 0 && date.year == 0) return 2;
    mac::DateTimeRecord record;
    record.year = date.year;
    record.month = date.month;
    record.day = date.day;
    return mac::SecondsToDate(mac::DateToSeconds(record)).dayOfWeek;
}

int32_t DatePartOf(int16_t command, const DateRecord& date) {
    switch (command) {
        case kDayOfCommand: return date.day;
        case kMonthOfCommand: return date.month;
        case kYearOfCommand: return date.year;
        case kDayNumberCommand: return DayOfWeekOf(date);
        default: return 0;
    }
}

namespace {

// What the last move by days alone found: the date moved and its day number, and the day
// number reached and its date. A loop adds its counter to one constant date: the first is
// found once, and the date reached most often lies in the month of the last one.
struct LastDaysMove {
    DateRecord from{};
    double fromNumber = 0;
    int64_t toNumber = 0;
    DateRecord to{};
};
thread_local LastDaysMove tLastDaysMove;

bool SameDate(const DateRecord& a, const DateRecord& b) {
    return a.day == b.day && a.month == b.month && a.year == b.year;
}

// AddToDate of a date whose month is one of 1..12 and whose year is not 0, by days alone:
// no month or year to carry, so only the day brought into its month and the move through
// the day number are left, with the same limits.
DateRecord AddDaysAlone(DateRecord date, int32_t days) {
    if (date.day != 0 && (date.day < 1 || date.day > 28))
        date.day = int16_t(std::clamp<int32_t>(date.day, 1, LastDayOf(date.year, date.month)));
    if (days == 0) return date;
    LastDaysMove& last = tLastDaysMove;
    if (!SameDate(date, last.from)) {
        DateToDayNumber(&date, &last.fromNumber);
        last.from = date;
    }
    const double number = last.fromNumber + days;
    const int64_t whole = int64_t(number);
    // Within a month of the years 1..22000 (far from the limits) the day number and the day
    // move together; the empty date beyond the limits is no month to move within.
    DateRecord to = last.to;
    if (!MoveWithinMonth(to, int64_t(to.day) + (whole - last.toNumber))) DayNumberToDate(&number, &to);
    last.to = to;
    last.toNumber = whole;
    return to;
}

}  // namespace

DateRecord AddToDate(DateRecord date, int32_t years, int32_t months, int32_t days) {
    if (years == 0 && months == 0 && date.month >= 1 && date.month <= 12 && date.year != 0)
        return AddDaysAlone(date, days);
    return AddToDateThroughCalendar(date, years, months, days);
}

DateRecord AddToDateThroughCalendar(DateRecord date, int32_t years, int32_t months, int32_t days) {
    int64_t d = date.day, m = date.month, y = int64_t(date.year) + years;
    if (months < 0) {
        const int64_t magnitude = -int64_t(months);
        y -= magnitude / 12;
        m -= magnitude % 12;
        if (m <= 0) {
            m += 12;
            y -= 1;
        }
    } else {
        const int64_t shifted = m + months - 1;
        y += shifted / 12;
        m = shifted % 12 + 1;
    }
    // Years beyond 16 bits cannot be held by a date.
    if (m == 0 || y == 0 || y < INT16_MIN || y > INT16_MAX) return {};
    if (d != 0) {
        d = std::min<int64_t>(d, LastDayOf(int32_t(y), int32_t(m)));
        if (d < 1) d = 1;
    }
    DateRecord result{int16_t(d), int16_t(m), int16_t(y)};
    if (days != 0 && m >= 1) {
        double number = 0;
        DateToDayNumber(&result, &number);
        number += days;
        DayNumberToDate(&number, &result);
    }
    return result;
}

int16_t DaysInMonthOf(int16_t month, int16_t year) { return VDateInMem::DaysInMonth(month, year); }

DateRecord MoveDateRecordByDays(DateRecord d, double days, bool subtract) {
    if (d.day == 0 && d.month == 0 && d.year == 0) return d;
    const int32_t whole = int32_t(uint32_t(uint64_t(RealRoundedToInt64(days))));
    // A day number is its month's start plus the day, whatever the day: a move that ends in
    // the same month leaves the calendar out (years of the valid range only, whose day numbers
    // are far from the limits).
    const int64_t day = int64_t(d.day) + (subtract ? -int64_t(whole) : int64_t(whole));
    if (d.year >= 1 && d.year <= 22000 && day >= 1 && day <= VDateInMem::DaysInMonth(d.month, d.year)) {
        d.day = int16_t(day);
        return d;
    }
    // The same date is moved again and again (a constant plus a loop's counter), and its day
    // number depends on it alone: the last one is kept.
    thread_local DateRecord lastDate{};
    thread_local double lastNumber = 0;
    if (d.day != lastDate.day || d.month != lastDate.month || d.year != lastDate.year) {
        DateToDayNumber(&d, &lastNumber);
        lastDate = d;
    }
    const double number = subtract ? lastNumber - double(whole) : lastNumber + double(whole);
    DayNumberToDate(&number, &d);
    return d;
}

}  // namespace lang
