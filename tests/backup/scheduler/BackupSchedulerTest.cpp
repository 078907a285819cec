// The backup scheduler: the next backup for each frequency, the due test
// against an injected clock, and a seeded property run that every call
// returns a later date and never skips a day or a month, across month ends
// and the daylight-saving changes of Europe/Paris.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <random>

#include "backup/scheduler/BackupScheduler.h"
#include "toolbox/values/VDate.h"

namespace {

using backup::BackupSettings;
using backup::VBackupScheduler;

VDateRecord D(int day, int month, int year) { return VDateRecord{int16_t(day), int16_t(month), int16_t(year)}; }
constexpr int32_t H(int hours, int minutes = 0) { return hours * 3600 + minutes * 60; }

struct Clock {
    VDateRecord today = D(5, 3, 2026);
    int32_t now = 0;
};
Clock& TheClock() {
    static Clock clock;
    return clock;
}
backup::SchedulerClock TestClock() {
    return backup::SchedulerClock{[] { return TheClock().today; }, [] { return TheClock().now; }};
}

int64_t Seconds(const VDateRecord& d, int32_t time) { return VDate(d).GetSeconds() + time; }

BackupSettings Weekly(std::initializer_list<int> days, int32_t hour, int32_t every = 1) {
    BackupSettings s;
    s.frequency = backup::kFrequencyWeekly;
    s.weeklyEvery = every;
    for (int day : days) {
        s.weekdaySave[size_t(day)] = true;
        s.weekdayHour[size_t(day)] = hour;
    }
    return s;
}

struct NextCase {
    const char* name;
    BackupSettings settings;
    VDateRecord lastDate;
    int32_t lastTime;
    VDateRecord nextDate;
    int32_t nextTime;
};

BackupSettings Hourly(int32_t every, int32_t start) {
    BackupSettings s;
    s.frequency = backup::kFrequencyHourly;
    s.hourlyEvery = every;
    s.hourlyStartingAt = start;
    return s;
}

BackupSettings Monthly(int32_t day, int32_t every = 1) {
    BackupSettings s;
    s.frequency = backup::kFrequencyMonthly;
    s.monthlyEvery = every;
    s.monthlyDay = day;
    s.monthlyHour = H(3);
    return s;
}

BackupSettings Daily(int32_t every, int32_t hour) {
    BackupSettings s;
    s.frequency = backup::kFrequencyDaily;
    s.dailyEvery = every;
    s.dailyHour = hour;
    return s;
}

// 2026-03-02 is a Monday, 2026-03-05 a Thursday.
TEST(BackupSchedulerTest, NextBackupForEachFrequency) {
    const NextCase cases[] = {
        {"hourly slot later today", Hourly(6, H(8)), D(5, 3, 2026), H(9), D(5, 3, 2026), H(14)},
        {"hourly past the day goes to tomorrow's first", Hourly(6, H(8)), D(5, 3, 2026), H(19), D(6, 3, 2026), H(8)},
        {"hourly every 0 counts as 1", Hourly(0, 0), D(5, 3, 2026), H(9, 30), D(5, 3, 2026), H(10)},
        {"daily", Daily(1, H(2)), D(4, 3, 2026), H(2), D(5, 3, 2026), H(2)},
        {"weekly Monday to Thursday", Weekly({0, 3}, H(22)), D(2, 3, 2026), H(22), D(5, 3, 2026), H(22)},
        {"weekly Thursday to next Monday", Weekly({0, 3}, H(22)), D(5, 3, 2026), H(22), D(9, 3, 2026), H(22)},
        {"every 2 weeks from a Thursday", Weekly({0, 3}, H(22), 2), D(5, 3, 2026), H(22), D(16, 3, 2026), H(22)},
        {"every 2 weeks from a Monday stays in the week", Weekly({0, 3}, H(22), 2), D(2, 3, 2026), H(22),
         D(5, 3, 2026), H(22)},
        {"weekly with no day: the Monday at the reference time", Weekly({}, 0), D(5, 3, 2026), H(7), D(9, 3, 2026),
         H(7)},
        {"monthly day 15 from March 20", Monthly(15), D(20, 3, 2026), H(1), D(15, 4, 2026), H(3)},
        {"monthly day 15 from January 10", Monthly(15), D(10, 1, 2026), H(1), D(15, 2, 2026), H(3)},
        {"monthly last day from January 31", Monthly(29), D(31, 1, 2005), H(1), D(28, 2, 2005), H(3)},
        {"monthly day 15 from January 31", Monthly(15), D(31, 1, 2005), H(1), D(15, 2, 2005), H(3)},
        {"monthly across the year", Monthly(29, 2), D(30, 11, 2024), H(1), D(31, 1, 2025), H(3)},
    };
    TheClock() = Clock{D(1, 1, 2020), 0};
    for (const NextCase& c : cases) {
        BackupSettings s = c.settings;
        s.lastBackupDate = c.lastDate;
        s.lastBackupTime = c.lastTime;
        VBackupScheduler scheduler(&s, TestClock());
        VDateRecord date;
        int32_t time = -5;
        scheduler.ComputeNextBackup(date, time, false);
        EXPECT_TRUE(backup::SameDate(date, c.nextDate))
            << c.name << ": " << date.day << "/" << date.month << "/" << date.year;
        EXPECT_EQ(time, c.nextTime) << c.name;
    }
}

TEST(BackupSchedulerTest, WeeklyTodayTakesTheLaterSlotOfToday) {
    BackupSettings s = Weekly({0, 3}, H(22));
    TheClock() = Clock{D(5, 3, 2026), H(20)};
    VBackupScheduler scheduler(&s, TestClock());
    VDateRecord date = D(5, 3, 2026);
    int32_t time = H(20);
    scheduler.ComputeNextBackup(date, time, true);
    EXPECT_TRUE(backup::SameDate(date, D(5, 3, 2026)));
    EXPECT_EQ(time, H(22));
}

TEST(BackupSchedulerTest, DueFollowsTheClockTheRequestAndTheStart) {
    BackupSettings s = Daily(1, H(2));
    s.lastBackupDate = D(4, 3, 2026);
    s.lastBackupTime = H(2);
    VBackupScheduler scheduler(&s, TestClock());
    TheClock() = Clock{D(5, 3, 2026), H(2) - 1};
    EXPECT_FALSE(scheduler.IsBackupDue()) << "not started";
    scheduler.Start();
    EXPECT_FALSE(scheduler.IsBackupDue()) << "a second early";
    TheClock().now = H(2);
    EXPECT_TRUE(scheduler.IsBackupDue()) << "at 02:00:00";
    TheClock() = Clock{D(6, 3, 2026), H(1)};
    EXPECT_TRUE(scheduler.IsBackupDue()) << "a day late";

    // Never: due only on request, and the next date is cleared.
    s.frequency = backup::kFrequencyNever;
    EXPECT_FALSE(scheduler.IsBackupDue());
    VDateRecord date = D(1, 1, 2000);
    int32_t time = 77;
    scheduler.ComputeNextBackup(date, time, false);
    EXPECT_EQ(date.year, 0);
    EXPECT_EQ(date.day, 0);
    EXPECT_EQ(time, 0);
    scheduler.SetBackupRequested(true);
    EXPECT_TRUE(scheduler.IsBackupDue());
    scheduler.SetBackupRequested(false);
    scheduler.Stop();
    EXPECT_FALSE(scheduler.IsBackupDue());

    // No backup ever made: due at once.
    s.frequency = backup::kFrequencyMonthly;
    s.lastBackupDate = VDateRecord{};
    scheduler.Start();
    EXPECT_TRUE(scheduler.IsBackupDue());
}

TEST(BackupSchedulerTest, FailedAttemptsCountFromNow) {
    BackupSettings s = Daily(1, H(2));
    s.lastBackupDate = D(1, 3, 2026);
    s.lastBackupTime = H(2);
    TheClock() = Clock{D(5, 3, 2026), H(10)};
    VBackupScheduler scheduler(&s, TestClock());
    scheduler.CountFailedAttempt();
    scheduler.CountFailedAttempt();
    VDateRecord date;
    int32_t time = 0;
    scheduler.ComputeNextBackup(date, time, false);
    EXPECT_TRUE(backup::SameDate(date, D(7, 3, 2026))) << date.day;
    scheduler.ClearFailedAttempts();
    scheduler.ComputeNextBackup(date, time, false);
    EXPECT_TRUE(backup::SameDate(date, D(2, 3, 2026)));
}

// Every call returns, later than its reference; a daily or monthly step of
// 1 lands on the next day or month, never further.
TEST(BackupSchedulerTest, SeededReferencesAlwaysMoveForwardWithoutSkipping) {
    const char* oldZone = std::getenv("TZ");
    const std::string saved = oldZone ? oldZone : "";
    ::setenv("TZ", "Europe/Paris", 1);
    ::tzset();
    std::mt19937 random(20260305);
    constexpr int kReferences = 20000;
    for (int32_t frequency = backup::kFrequencyHourly; frequency <= backup::kFrequencyMonthly; ++frequency) {
        for (int i = 0; i < kReferences; ++i) {
            BackupSettings s;
            s.frequency = frequency;
            s.hourlyEvery = int32_t(random() % 30) - 2;  // 0 and below included
            s.hourlyStartingAt = int32_t(random() % 86400);
            s.dailyEvery = 1;
            s.dailyHour = int32_t(random() % 86400);
            s.weeklyEvery = int32_t(random() % 3);
            for (size_t d = 0; d < 7; ++d) {
                s.weekdaySave[d] = random() % 3 == 0;
                s.weekdayHour[d] = int32_t(random() % 86400);
            }
            s.monthlyEvery = 1;
            s.monthlyDay = int32_t(random() % 31);
            s.monthlyHour = int32_t(random() % 86400);
            const int32_t days = int32_t(random() % (366 * 30));
            VDate start(D(1, 1, 2000));
            start.AddToDate(0, 0, int16_t(days % 30000));
            s.lastBackupDate = start.GetDate(-1);
            s.lastBackupTime = int32_t(random() % 86400);
            TheClock() = Clock{s.lastBackupDate, s.lastBackupTime};
            VBackupScheduler scheduler(&s, TestClock());
            VDateRecord date;
            int32_t time = 0;
            scheduler.ComputeNextBackup(date, time, false);
            const int64_t from = Seconds(s.lastBackupDate, s.lastBackupTime);
            const int64_t to = Seconds(date, time);
            ASSERT_GT(to, from) << "frequency " << frequency << " reference " << i;
            if (frequency == backup::kFrequencyDaily) {
                ASSERT_EQ(VDate(date).ToDayNumber() - VDate(s.lastBackupDate).ToDayNumber(), 1);
            }
            if (frequency == backup::kFrequencyWeekly) {
                ASSERT_LE(to - from, int64_t(21) * 86400);
            }
            if (frequency == backup::kFrequencyMonthly) {
                const int32_t months = (date.year - s.lastBackupDate.year) * 12 + date.month - s.lastBackupDate.month;
                ASSERT_EQ(months, 1) << "reference " << i;
            }
        }
    }
    if (oldZone)
        ::setenv("TZ", saved.c_str(), 1);
    else
        ::unsetenv("TZ");
    ::tzset();
}

TEST(BackupSchedulerTest, WeekDayOfTheLocalCalendar) {
    EXPECT_EQ(VDate(D(1, 3, 2026)).GetWeekDay(), 0);  // a Sunday
    EXPECT_EQ(VDate(D(5, 3, 2026)).GetWeekDay(), 4);
    // Day 0 is the last day of the month before.
    EXPECT_EQ(VDate(D(0, 3, 2024)).GetSeconds(), VDate(D(29, 2, 2024)).GetSeconds());
    VDate back;
    back.SetFromSeconds(VDate(D(31, 12, 2025)).GetSeconds() + 86400);
    EXPECT_TRUE(backup::SameDate(back.GetDate(-1), D(1, 1, 2026)));
}

}  // namespace
