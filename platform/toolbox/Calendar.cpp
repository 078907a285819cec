// The calendar on whole days counted in 400-year eras, so that every date
// of a 16-bit year converts without a table.
#include "platform/toolbox/Calendar.h"

#include <cstdlib>

#include "platform/os/Clock.h"

namespace mac {

namespace {

// Converts dates to day numbers and seconds and back by integer arithmetic, with 1 January 1904 as
// day 0. Years are counted from March inside, so a leap day falls at a year's end. Month carry is
// settled before the era arithmetic, and the seconds functions add the time of day on top.
constexpr int64_t kSecondsPerDay = 86400;

// Rounds toward minus infinity where C++ division truncates: FloorDiv(-1, 12) is -1, so dates
// before the origin work too.
int64_t FloorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

// Days from 1 March of year 0, for a month counted from March.
int64_t DaysFromEra(int64_t year, int64_t month, int64_t day) {
    year -= month <= 2;
    const int64_t era = FloorDiv(year, 400);
    const int64_t yearOfEra = year - era * 400;
    // March becomes month 0 and February 11; (153 * m + 2) / 5 gives the days before month m: 0
    // for March, 31 for April, 61 for May.
    const int64_t dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + dayOfEra;
}

const int64_t kOriginDays = DaysFromEra(1904, 1, 1);

}  // namespace

int64_t CalendarDayNumber(int32_t year, int32_t month, int32_t day) {
    int64_t m = int64_t(month) - 1;
    // Month 14 of 1904 becomes February 1905, and month 0 becomes December 1903.
    const int64_t y = int64_t(year) + FloorDiv(m, 12);
    m = m - FloorDiv(m, 12) * 12 + 1;
    return DaysFromEra(y, m, 1) - kOriginDays + int64_t(day) - 1;
}

DateTimeRecord CalendarDate(int64_t dayNumber) {
    const int64_t z = dayNumber + kOriginDays;
    const int64_t era = FloorDiv(z, 146097);
    const int64_t dayOfEra = z - era * 146097;
    // Takes out the leap days before dividing. On the era's last day, 146096, the final term keeps
    // the result at 399 instead of 400.
    const int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const int64_t mp = (5 * dayOfYear + 2) / 153;
    const int64_t day = dayOfYear - (153 * mp + 2) / 5 + 1;
    const int64_t month = mp < 10 ? mp + 3 : mp - 9;
    const int64_t year = yearOfEra + era * 400 + (month <= 2);
    DateTimeRecord r;
    r.year = int16_t(year);
    r.month = int16_t(month);
    r.day = int16_t(day);
    // 1 January 1904 was a Friday (6).
    r.dayOfWeek = int16_t((dayNumber % 7 + 7 + 5) % 7 + 1);
    return r;
}

int32_t DaysInMonth(int32_t year, int32_t month) {
    return int32_t(CalendarDayNumber(year, month + 1, 1) - CalendarDayNumber(year, month, 1));
}

int64_t DateToSeconds(const DateTimeRecord& date) {
    return CalendarDayNumber(date.year, date.month, date.day) * kSecondsPerDay + int64_t(date.hour) * 3600 +
           int64_t(date.minute) * 60 + date.second;
}

DateTimeRecord SecondsToDate(int64_t seconds) {
    // Second -1 gives day -1 and a rest of 86399, which is 23:59:59 on 31 December 1903.
    const int64_t days = FloorDiv(seconds, kSecondsPerDay);
    const int64_t rest = seconds - days * kSecondsPerDay;
    DateTimeRecord r = CalendarDate(days);
    r.hour = int16_t(rest / 3600);
    r.minute = int16_t(rest / 60 % 60);
    r.second = int16_t(rest % 60);
    return r;
}

int64_t CurrentSeconds() {
    const os::LocalTime now = os::CurrentLocalTime();
    return CalendarDayNumber(now.year, now.month, now.day) * kSecondsPerDay + int64_t(now.hour) * 3600 +
           int64_t(now.minute) * 60 + now.second;
}

}  // namespace mac
