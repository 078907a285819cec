// The backup scheduler (see BackupScheduler.h).
//
// Hand-edited settings can hold any number: every interval below 1 counts
// as 1 and every time of day outside the day as midnight here as well as
// when the file is read, and each walk over days is bounded, so the cache
// process that asks never loops.
#include "backup/scheduler/BackupScheduler.h"

#include <algorithm>
#include <ctime>

#include "toolbox/values/VDate.h"

namespace backup {

namespace {

constexpr int32_t kSecondsPerHour = 3600;
// Bounds of the weekly walk: to the week's end, and back to its Monday.
constexpr int32_t kWeekWalkForward = 14;
constexpr int32_t kWeekWalkBack = 7;
constexpr int32_t kMonthsPerYear = 12;

VDateRecord SchLocalToday() {
    VDate date;
    date.SetToday();
    return date.GetDate(-1);
}

int32_t SchLocalNow() {
    const std::time_t t = std::time(nullptr);
    std::tm local{};
    localtime_r(&t, &local);
    return local.tm_hour * kSecondsPerHour + local.tm_min * 60 + local.tm_sec;
}

int32_t SchAtLeastOne(int32_t every) { return every < 1 ? 1 : every; }
int32_t SchTimeOfDay(int32_t seconds) { return seconds < 0 || seconds >= kSecondsPerDayOfTime ? 0 : seconds; }

VDateRecord SchAddDays(const VDateRecord& date, int32_t days) {
    return DayOfInstant(date, int64_t(days) * kSecondsPerDay);
}

// False for a date the calendar cannot take: the walks end there.
bool SchWeekDayOf(const VDateRecord& date, int32_t* weekday) {
    VDate d(date);
    if (!d.IsValid()) return false;
    *weekday = d.GetWeekDay();
    return true;
}

}  // namespace

SchedulerClock SystemSchedulerClock() { return SchedulerClock{SchLocalToday, SchLocalNow}; }

namespace {
SchedulerClock& InstalledClock() {
    static SchedulerClock clock = SystemSchedulerClock();
    return clock;
}
}  // namespace

void SetBackupClock(const SchedulerClock& clock) {
    InstalledClock() = clock.today != nullptr && clock.now != nullptr ? clock : SystemSchedulerClock();
}
SchedulerClock TheBackupClock() { return InstalledClock(); }

int64_t BackupClockInstant(const SchedulerClock& clock) {
    VDate day(clock.today());
    return day.GetSeconds() + clock.now();
}

VDateRecord DayOfInstant(const VDateRecord& date, int64_t seconds) {
    VDate d(date);
    const int64_t start = d.GetSeconds();
    d.SetFromSeconds(start + seconds);
    return d.GetDate(-1);
}

bool SameDate(const VDateRecord& a, const VDateRecord& b) {
    return a.day == b.day && a.month == b.month && a.year == b.year;
}

bool DateBefore(const VDateRecord& a, const VDateRecord& b) {
    if (a.year != b.year) return a.year < b.year;
    if (a.month != b.month) return a.month < b.month;
    return a.day < b.day;
}

VBackupScheduler::VBackupScheduler(const BackupSettings* settings, SchedulerClock clock)
    : fSettings(settings), fClock(clock) {
    if (fClock.today == nullptr) fClock.today = SchLocalToday;
    if (fClock.now == nullptr) fClock.now = SchLocalNow;
}

void VBackupScheduler::ComputeNextBackup(VDateRecord& date, int32_t& time, bool fromGiven) {
    const BackupSettings& s = *fSettings;
    VDateRecord refDate;
    int32_t refTime = -1;
    if (fromGiven) {
        refDate = date;
        refTime = time;
    } else if (fFailedAttempts > 0) {
        refDate = fClock.today();
        refTime = fClock.now();
        int32_t k = s.frequency == kFrequencyHourly && SameDate(s.lastBackupDate, refDate) ? 0 : 1;
        while (k < fFailedAttempts) {
            ++k;
            ComputeNextBackup(refDate, refTime, true);
        }
    } else {
        refDate = s.lastBackupDate;
        refTime = s.lastBackupTime;
    }
    if (refDate.year <= 0) {
        date = fClock.today();
        time = fClock.now();
        return;
    }
    switch (s.frequency) {
        case kFrequencyNever:
            date = VDateRecord{};
            time = 0;
            return;
        case kFrequencyHourly: HourlyStep(refDate, refTime, date, time); return;
        case kFrequencyDaily:
            date = SchAddDays(refDate, SchAtLeastOne(s.dailyEvery));
            time = SchTimeOfDay(s.dailyHour);
            return;
        case kFrequencyWeekly: WeeklyStep(refDate, refTime, date, time); return;
        case kFrequencyMonthly: MonthlyStep(refDate, date, time); return;
        default: return;
    }
}

// The slots of a day run from the starting time every h hours; when the
// reference plus h hours falls on a later day, that day's first slot is
// next even if a slot of the reference day was still ahead.
void VBackupScheduler::HourlyStep(const VDateRecord& refDate, int32_t refTime, VDateRecord& date,
                                  int32_t& time) const {
    const int64_t step = int64_t(SchAtLeastOne(fSettings->hourlyEvery)) * kSecondsPerHour;
    const int32_t start = SchTimeOfDay(fSettings->hourlyStartingAt);
    // A reference past the day's end would leave no later slot.
    refTime = std::min(refTime, kSecondsPerDayOfTime - 1);
    int64_t slot = start;
    VDateRecord slotDate = DayOfInstant(refDate, int64_t(std::max(refTime, 0)) + step);
    // At most one slot an hour of the day.
    for (int32_t guard = 0; guard <= 24 && slot <= refTime && SameDate(slotDate, refDate); ++guard) {
        slot += step;
        while (slot >= kSecondsPerDayOfTime) slot -= kSecondsPerDayOfTime;
        slotDate = DayOfInstant(refDate, slot);
    }
    date = slotDate;
    time = SameDate(slotDate, refDate) ? int32_t(slot) : start;
}

void VBackupScheduler::WeeklyStep(const VDateRecord& refDate, int32_t refTime, VDateRecord& date,
                                  int32_t& time) const {
    const BackupSettings& s = *fSettings;
    int32_t weekday = 0;
    if (SameDate(fClock.today(), refDate) && SchWeekDayOf(refDate, &weekday)) {
        const int32_t i = WeekListIndex(weekday);
        if (s.weekdaySave[i] && SchTimeOfDay(s.weekdayHour[i]) > refTime) {
            date = refDate;
            time = SchTimeOfDay(s.weekdayHour[i]);
            return;
        }
    }
    VDateRecord d = refDate;
    time = refTime;
    if (!SchWeekDayOf(d, &weekday)) {
        date = refDate;
        return;
    }
    // The rest of the reference week, up to its Sunday.
    for (int32_t steps = 0; weekday != 0 && steps < kWeekWalkForward; ++steps) {
        d = SchAddDays(d, 1);
        if (!SchWeekDayOf(d, &weekday)) {
            date = refDate;
            return;
        }
        const int32_t i = WeekListIndex(weekday);
        if (s.weekdaySave[i]) {
            date = d;
            time = SchTimeOfDay(s.weekdayHour[i]);
            return;
        }
    }
    // Then the Monday w weeks on and its first enabled day.
    d = SchAddDays(d, kDaysInWeek * SchAtLeastOne(s.weeklyEvery));
    for (int32_t steps = 0; steps < kWeekWalkBack; ++steps) {
        if (!SchWeekDayOf(d, &weekday)) {
            date = refDate;
            return;
        }
        if (weekday == 1) break;
        d = SchAddDays(d, -1);
    }
    for (int32_t i = 0; i < kDaysInWeek; ++i) {
        if (!s.weekdaySave[i]) continue;
        date = SchAddDays(d, i);
        time = SchTimeOfDay(s.weekdayHour[i]);
        return;
    }
    date = d;
}

// The day is clamped to the month reached, never carried into the next:
// the last day of January plus a month is the last day of February.
void VBackupScheduler::MonthlyStep(const VDateRecord& refDate, VDateRecord& date, int32_t& time) const {
    const BackupSettings& s = *fSettings;
    int32_t months = int32_t(refDate.month) - 1 + SchAtLeastOne(s.monthlyEvery);
    int32_t year = refDate.year + months / kMonthsPerYear;
    int32_t month = months % kMonthsPerYear + 1;
    if (month < 1) {
        month += kMonthsPerYear;
        --year;
    }
    const int16_t last = VDateInMem::DaysInMonth(int16_t(month), int16_t(year));
    const int32_t day = s.monthlyDay >= kLastDayOfMonth ? last : std::clamp<int32_t>(s.monthlyDay, 1, last);
    date = VDateRecord{int16_t(day), int16_t(month), int16_t(year)};
    time = SchTimeOfDay(s.monthlyHour);
}

bool VBackupScheduler::IsBackupDue() {
    if (fBackupRequested) return true;
    if (!fStarted) return false;
    VDateRecord next;
    int32_t nextTime = 0;
    ComputeNextBackup(next, nextTime, false);
    const VDateRecord today = fClock.today();
    const int32_t now = fClock.now();
    if (fSettings->frequency == kFrequencyNever) return false;
    if (fSettings->lastBackupDate.year <= 0) return true;
    if (DateBefore(next, today)) return true;
    return now >= nextTime && SameDate(today, next);
}

}  // namespace backup
