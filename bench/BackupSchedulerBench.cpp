// The backup scheduler's guard: one ComputeNextBackup for each frequency
// (and an hourly interval of 0 from a hand-edited file) must stay far under
// 1 ms, and 20,000 seeded references of one frequency far under 10 s; the
// cache process asks every 10 seconds.
#include <benchmark/benchmark.h>

#include <random>

#include "backup/scheduler/BackupScheduler.h"

namespace {

backup::BackupSettings SettingsOf(int32_t frequency, int32_t hourlyEvery) {
    backup::BackupSettings s;
    s.frequency = frequency;
    s.hourlyEvery = hourlyEvery;
    s.hourlyStartingAt = 8 * 3600;
    s.dailyEvery = 1;
    s.dailyHour = 2 * 3600;
    s.weeklyEvery = 2;
    s.weekdaySave[3] = true;
    s.weekdayHour[3] = 22 * 3600;
    s.monthlyEvery = 1;
    s.monthlyDay = backup::kLastDayOfMonth;
    s.monthlyHour = 3600;
    s.lastBackupDate = VDateRecord{31, 1, 2026};
    s.lastBackupTime = 19 * 3600;
    return s;
}

backup::SchedulerClock FixedClock() {
    return backup::SchedulerClock{[] { return VDateRecord{5, 3, 2026}; }, [] { return int32_t(3600); }};
}

// Argument: frequency, or 0 for hourly every 0.
void BM_ComputeNextBackup(benchmark::State& state) {
    const int32_t frequency = state.range(0) == 0 ? backup::kFrequencyHourly : int32_t(state.range(0));
    backup::BackupSettings s = SettingsOf(frequency, state.range(0) == 0 ? 0 : 6);
    backup::VBackupScheduler scheduler(&s, FixedClock());
    for (auto _ : state) {
        VDateRecord date;
        int32_t time = 0;
        scheduler.ComputeNextBackup(date, time, false);
        benchmark::DoNotOptimize(date);
    }
}
BENCHMARK(BM_ComputeNextBackup)->Arg(0)->Arg(1)->Arg(2)->Arg(3)->Arg(4)->Unit(benchmark::kMicrosecond);

void BM_TwentyThousandReferences(benchmark::State& state) {
    backup::BackupSettings s = SettingsOf(int32_t(state.range(0)), 6);
    backup::VBackupScheduler scheduler(&s, FixedClock());
    for (auto _ : state) {
        std::mt19937 random(7);
        for (int i = 0; i < 20000; ++i) {
            VDateRecord date{int16_t(1 + random() % 28), int16_t(1 + random() % 12), int16_t(2000 + random() % 40)};
            int32_t time = int32_t(random() % 86400);
            scheduler.ComputeNextBackup(date, time, true);
            benchmark::DoNotOptimize(date);
        }
    }
}
BENCHMARK(BM_TwentyThousandReferences)->Arg(1)->Arg(2)->Arg(3)->Arg(4)->Unit(benchmark::kMillisecond);

}  // namespace
