// Tests of the date and time functions: the day of the week and the month
// arithmetic against std::chrono for every day from 1904 to 2100, the
// century of two-digit years, and the times written as text.
#include "language/commands/DateTimeCommands.h"

#include <gtest/gtest.h>

#include <chrono>

#include "engine/core/DateTimeText.h"
#include "language/values/CommandArguments.h"
#include "tests/language/commands/ValueCommandCall.h"
#include "toolbox/intl/EngineDataHooks.h"

namespace lang {
namespace {

using namespace test_values;
namespace chr = std::chrono;

DateRecord DateOf(const LangValue& v) {
    EXPECT_EQ(v.Kind(), kKindDate);
    return DateRecord{v.I16(kOffDateDay), v.I16(kOffDateMonth), v.I16(kOffDateYear)};
}

DateRecord Moved(const DateRecord& d, int32_t years, int32_t months, int32_t days) {
    ValueCall call(393, {DateValue(d.day, d.month, d.year), Longint(years), Longint(months), Longint(days)});
    call.Run(AddToDateCommand);
    return DateOf(call.Result());
}

bool Same(const DateRecord& d, int16_t day, int16_t month, int16_t year) {
    return d.day == day && d.month == month && d.year == year;
}

TEST(DateTimeCommandsTest, PartsAndTheEmptyDate) {
    for (const auto& [number, expected] : {std::pair{23, 31}, {24, 12}, {25, 1999}, {114, 6}}) {
        ValueCall call(int16_t(number), {DateValue(31, 12, 1999)}, kKindLongint);
        call.Run(DatePartCommand);
        EXPECT_EQ(call.Long(), expected) << number;
    }
    ValueCall empty(114, {DateValue(0, 0, 0)}, kKindLongint);
    empty.Run(DatePartCommand);
    EXPECT_EQ(empty.Long(), 2);
}

TEST(DateTimeCommandsTest, MonthArithmeticKeepsTheDayInTheMonth) {
    EXPECT_TRUE(Same(Moved({31, 1, 2001}, 0, 1, 0), 28, 2, 2001));
    EXPECT_TRUE(Same(Moved({31, 1, 2001}, 0, 13, 0), 28, 2, 2002));
    EXPECT_TRUE(Same(Moved({15, 3, 2001}, 0, -3, 0), 15, 12, 2000));
    EXPECT_TRUE(Same(Moved({29, 2, 2000}, 1, 0, 0), 28, 2, 2001));
    EXPECT_TRUE(Same(Moved({31, 12, 2000}, 0, 0, 1), 1, 1, 2001));
    EXPECT_TRUE(Same(Moved({15, 1, 2001}, 0, -25, -15), 30, 11, 1998));
    EXPECT_TRUE(Same(Moved({0, 0, 0}, 0, 0, 0), 0, 0, 0));
    EXPECT_TRUE(Same(Moved({0, 0, 0}, 0, 5, 3), 0, 0, 0));
    // A year no date can hold gives the empty date.
    EXPECT_TRUE(Same(Moved({1, 1, 2000}, 40000, 0, 0), 0, 0, 0));
}

// The years, months and days given as reals, integers or times read as every long
// argument is read: rounded to the nearest (halves to even), a real beyond 32 bits by its
// low 32 bits and one that is no number as 0.
TEST(DateTimeCommandsTest, NumbersOfEveryKindAreReadAsLongArguments) {
    const LangValue numbers[] = {Real(2.5),  Real(-2.5), Real(1.4999), Real(3.5), Real(-2.7), Real(3.0e10), Real(-3.0e10),
                                 Real(NAN),  Real(4.0e19), Integer(-40), TimeValue(70), Longint(-9)};
    for (const LangValue& n : numbers) {
        ValueCall call(393, {DateValue(15, 6, 2000), n, n, n});
        const int32_t read = GetLongParameter(call.Block(), 2);
        call.Run(AddToDateCommand);
        const DateRecord expected = AddToDate({15, 6, 2000}, read, read, read);
        EXPECT_TRUE(Same(DateOf(call.Result()), expected.day, expected.month, expected.year)) << read;
    }
}

TEST(DateTimeCommandsTest, WeekdaysAndMonthsAgreeWithChronoFrom1904To2100) {
    const chr::sys_days first = chr::year{1904} / 1 / 1, last = chr::year{2100} / 12 / 31;
    int32_t mismatches = 0;
    for (chr::sys_days day = first; day <= last; day += chr::days{1}) {
        const chr::year_month_day ymd{day};
        const DateRecord date{int16_t(unsigned(ymd.day())), int16_t(unsigned(ymd.month())), int16_t(int(ymd.year()))};
        const int16_t expected = int16_t(chr::weekday{day}.c_encoding() + 1);
        if (DayOfWeekOf(date) != expected) ++mismatches;
        for (const int32_t months : {1, -1, 13, -27}) {
            chr::year_month_day moved = ymd + chr::months{months};
            if (!moved.ok()) moved = moved.year() / moved.month() / chr::last;
            const DateRecord got = AddToDate(date, 0, months, 0);
            if (!Same(got, int16_t(unsigned(moved.day())), int16_t(unsigned(moved.month())),
                      int16_t(int(moved.year()))))
                ++mismatches;
        }
        const chr::year_month_day later{day + chr::days{45}};
        if (!Same(AddToDate(date, 0, 0, 45), int16_t(unsigned(later.day())), int16_t(unsigned(later.month())),
                  int16_t(int(later.year()))))
            ++mismatches;
    }
    EXPECT_EQ(mismatches, 0);
}

// Over every year a date holds: a day past its month's end (Februaries of leap and common
// years, years -100 and -400 among them) is brought back to the month's last day, a day below
// 1 to the first, and a move by days lands where std::chrono's calendar does; the date a
// move by days takes beyond about 12 million days of the origin, and a month outside 1..12,
// answer as before.
TEST(DateTimeCommandsTest, DaysPastTheMonthAndMovesByDaysAgreeWithChronoOverEveryYear) {
    int32_t mismatches = 0;
    for (int32_t year = -32767; year <= 32767; ++year) {
        if (year == 0) continue;  // no date of year 0 is held
        for (int32_t month = 1; month <= 12; ++month) {
            const chr::year_month_day_last end{chr::year{year} / chr::month{unsigned(month)} / chr::last};
            const int16_t last = int16_t(unsigned(end.day()));
            for (const int16_t day : {int16_t(28), int16_t(29), int16_t(30), int16_t(31), int16_t(32), int16_t(-4)}) {
                const int16_t expected = day < 1 ? int16_t(1) : std::min(day, last);
                if (!Same(AddToDate({day, int16_t(month), int16_t(year)}, 0, 0, 0), expected, int16_t(month),
                          int16_t(year)))
                    ++mismatches;
            }
        }
        if (year < -30000 || year > 30000 || year % 7 != 0) continue;
        const chr::sys_days from{chr::year{year} / 3 / 1};
        for (const int32_t days : {-1, 1, 365, -366, 146097, -100000}) {
            const chr::year_month_day to{from + chr::days{days}};
            if (!Same(AddToDate({1, 3, int16_t(year)}, 0, 0, days), int16_t(unsigned(to.day())),
                      int16_t(unsigned(to.month())), int16_t(int(to.year()))))
                ++mismatches;
        }
    }
    EXPECT_EQ(mismatches, 0);
    EXPECT_TRUE(Same(AddToDate({1, 1, 1904}, 0, 0, 12'000'001), 0, 0, 0));
    EXPECT_TRUE(Same(AddToDate({1, 1, 1904}, 0, 0, -12'000'001), 0, 0, 0));
    EXPECT_TRUE(Same(AddToDate({31, 20, 2000}, 0, -1, 0), 1, 19, 2000));
    EXPECT_TRUE(Same(AddToDate({31, 20, 2000}, 0, -1, 2), 3, 7, 2001));
    EXPECT_TRUE(Same(AddToDate({0, 2, 2001}, 0, 0, 0), 0, 2, 2001));
    EXPECT_TRUE(Same(AddToDate({5, 5, 0}, 0, 0, 0), 0, 0, 0));
    EXPECT_TRUE(Same(AddToDate({32767, 2, -400}, 0, 0, 0), 29, 2, -400));
}

// A move by days alone takes a shorter way than the calendar's steps: over month ends, leap
// days, the ends of the years a date holds, the limits of the day number, days outside the
// month and the empty date, it lands where they do, whether the move follows one of the
// same date (walked day by day, forward and back) or of another.
TEST(DateTimeCommandsTest, MovesByDaysAloneLandWhereTheCalendarsStepsDo) {
    const DateRecord dates[] = {
        {0, 0, 0},          {31, 1, 2001},      {28, 2, 2001},   {28, 2, 2000},    {29, 2, 2000},
        {29, 2, 1900},      {1, 3, 2100},       {31, 12, 1999},  {1, 1, 1904},     {0, 3, 2004},
        {-4, 2, 2004},      {32767, 2, 2004},   {31, 12, 32767}, {1, 1, -32768},   {15, 6, 21999},
        {31, 12, 22000},    {1, 1, 22001},      {28, 2, -400},   {15, 7, 1},       {1, 1, -1},
        {31, 12, 34},       {5, 13, 2000},      {5, 0, 2000},    {5, 5, 0},        {28, 2, 32700},
    };
    const int32_t days[] = {0,         1,          -1,          27,          28,         29,
                            30,        31,         59,          365,         366,        -366,
                            3650,      146097,     -146097,     11'000'000,  -11'000'000, 12'000'000,
                            -12'000'000, 12'000'001, -12'000'001, 2147483647, -2147483647 - 1};
    int32_t mismatches = 0;
    auto check = [&](const DateRecord& date, int32_t n) {
        const DateRecord fast = AddToDate(date, 0, 0, n), general = AddToDateThroughCalendar(date, 0, 0, n);
        if (Same(fast, general.day, general.month, general.year)) return;
        ADD_FAILURE() << date.day << "/" << date.month << "/" << date.year << " + " << n << ": " << fast.day << "/"
                      << fast.month << "/" << fast.year << " for " << general.day << "/" << general.month << "/"
                      << general.year;
        ++mismatches;
    };
    for (const DateRecord& date : dates) {
        for (const int32_t n : days) check(date, n);
        for (int32_t n = -800; n <= 800; ++n) check(date, n);
        for (int32_t n = 800; n >= -800; n -= 3) check(date, n);
    }
    // The limits of the day number reached day by day from either side.
    const DateRecord origin{1, 1, 1904};
    const double limit = 12'000'000;
    for (const double edge : {limit, -limit}) {
        const int32_t at = int32_t(edge);
        for (int32_t n = at - 40; n <= at + 40; ++n) check(origin, n);
    }
    EXPECT_EQ(mismatches, 0);
}

class DateTextTest : public ::testing::Test {
protected:
    void SetUp() override {
        fSaved = GetEngineDataHooks();
        fSettings = DateTimeTextState();
        EngineDataHooks hooks = fSaved;
        hooks.dateOrder = [] { return int16_t(0); };
        hooks.dateSeparator = [] { return uint16_t('/'); };
        SetEngineDataHooks(hooks);
    }
    void TearDown() override {
        SetEngineDataHooks(fSaved);
        DateTimeTextState() = fSettings;
    }
    static DateRecord Read(const std::string& text) {
        ValueCall call(102, {Text(text)}, kKindDate);
        call.Run(TextToDateCommand);
        return DateOf(call.Result());
    }
    EngineDataHooks fSaved;
    DateTimeTextSettings fSettings;
};

TEST_F(DateTextTest, CenturyOfTwoDigitYears) {
    ValueCall(392, {Longint(19), Longint(30)}).Run(DefaultCenturyCommand);
    EXPECT_EQ(Read("1/2/25").year, 2025);
    EXPECT_EQ(Read("1/2/45").year, 1945);
    // Without a pivot the one set stays.
    ValueCall(392, {Longint(18)}).Run(DefaultCenturyCommand);
    EXPECT_EQ(DateTimeTextState().centuryPivot, 30);
    EXPECT_EQ(Read("1/2/45").year, 1845);
    ValueCall(392, {Longint(0)}).Run(DefaultCenturyCommand);
    EXPECT_EQ(DateTimeTextState().defaultCentury, 0);
}

TEST_F(DateTextTest, TimesAsTextAndBack) {
    ValueCall written(180, {TimeValue(3661)}, kKindText);
    written.Run(TimeToTextCommand);
    EXPECT_EQ(written.Text(), "01:01:01");
    ValueCall read(179, {Text("01:01:01")}, kKindTime);
    read.Run(TextToTimeCommand);
    EXPECT_EQ(read.Result().Kind(), kKindTime);
    EXPECT_EQ(read.Long(), 3661);
    ValueCall cut(180, {Real(3661.4)}, kKindString);
    cut.ResultSlot() = StringValue(2, "");
    cut.Run(TimeToTextCommand);
    EXPECT_EQ(cut.Text(), "01");
}

TEST(DateTimeCommandsTest, TodayAndNowAreInRange) {
    ValueCall today(33, {}, kKindDate);
    today.Run(CurrentDateCommand);
    const DateRecord d = DateOf(today.Result());
    EXPECT_GE(d.year, 2000);
    EXPECT_TRUE(IsValidDate(&d));
    ValueCall now(178, {}, kKindTime);
    now.Run(CurrentTimeCommand);
    EXPECT_GE(now.Long(), 0);
    EXPECT_LT(now.Long(), 86400);
}

}  // namespace
}  // namespace lang
