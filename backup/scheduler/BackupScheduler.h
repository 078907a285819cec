// The backup scheduler: when the next scheduled backup falls, and whether
// one is due now. The cache process asks it after each flush cycle; an
// immediate backup is asked for through the request flag. Its clock (today,
// now) is a source that tests replace.
#pragma once

#include <cstdint>

#include "backup/scheduler/BackupSettings.h"
#include "toolbox/objects/VObject.h"

namespace backup {

struct SchedulerClock {
    VDateRecord (*today)() = nullptr;
    // Seconds after midnight, local time.
    int32_t (*now)() = nullptr;
    // Not the system's: a wait on it is a wait for its time to move, not
    // for ticks of the scheduler, looking every pollTicks (0: at every
    // turn of the scheduler).
    bool injected = false;
    uint32_t pollTicks = 0;
};
// Local date and time of the C library.
SchedulerClock SystemSchedulerClock();
// The backups' clock: the scheduler's, the dates a run records and the
// waits between its attempts. The system's unless one was installed (a
// test's); a clock missing a member puts the system's back.
void SetBackupClock(const SchedulerClock& clock);
SchedulerClock TheBackupClock();
// Seconds since the clock's day 0 (for differences across midnight).
int64_t BackupClockInstant(const SchedulerClock& clock);

class VBackupScheduler : public VObject {
public:
    explicit VBackupScheduler(const BackupSettings* settings, SchedulerClock clock = TheBackupClock());
    ~VBackupScheduler() override = default;

    void Start() { fStarted = true; }
    void Stop() { fStarted = false; }
    bool IsStarted() const { return fStarted; }
    void SetBackupRequested(bool requested) { fBackupRequested = requested; }
    bool IsBackupRequested() const { return fBackupRequested; }

    // The next scheduled backup after the last one (fromGiven false) or
    // after date and time (fromGiven true).
    void ComputeNextBackup(VDateRecord& date, int32_t& time, bool fromGiven);
    bool IsBackupDue();

    // Failed scheduled attempts put off to a later date since the last
    // backup that succeeded: the backup process counts them, a successful
    // backup and every write or reload of the settings clear them.
    int32_t FailedAttempts() const { return fFailedAttempts; }
    void CountFailedAttempt() { ++fFailedAttempts; }
    void ClearFailedAttempts() { fFailedAttempts = 0; }

private:
    void HourlyStep(const VDateRecord& refDate, int32_t refTime, VDateRecord& date, int32_t& time) const;
    void WeeklyStep(const VDateRecord& refDate, int32_t refTime, VDateRecord& date, int32_t& time) const;
    void MonthlyStep(const VDateRecord& refDate, VDateRecord& date, int32_t& time) const;

    const BackupSettings* fSettings;
    SchedulerClock fClock;
    bool fBackupRequested = false;
    int32_t fFailedAttempts = 0;
    bool fStarted = false;
};

// The day of date + seconds (any count, 64-bit).
VDateRecord DayOfInstant(const VDateRecord& date, int64_t seconds);
bool SameDate(const VDateRecord& a, const VDateRecord& b);
// a before b.
bool DateBefore(const VDateRecord& a, const VDateRecord& b);

}  // namespace backup
