// Where the scheduler fiber's time goes: running processes, waiting for
// operating-system events, polling and main-stack calls, dispatching events,
// and the idle time between, in 3-second periods. The activity depth is
// kept even while measurement is off.
#pragma once

#include <array>
#include <cstdint>

inline constexpr uint32_t kActivityIdle = 0;
inline constexpr uint32_t kActivityRunningProcess = 1;
inline constexpr uint32_t kActivityWaitingForEvent = 2;
inline constexpr uint32_t kActivityPolling = 3;
inline constexpr uint32_t kActivityRouting = 5;
inline constexpr int kActivityCategories = 6;

void InitActivityStats();
// Back to the state at load: off, no clock of its own, nothing counted.
void ResetActivityStats();
void BeginTimedActivity(uint32_t category);
uint32_t EndTimedActivity();

void SetActivityStatsEnabled(bool on);
bool ActivityStatsEnabled();
int32_t GetActivityDepth();

struct ActivitySnapshot {
    std::array<uint32_t, kActivityCategories> time{};   // microseconds
    std::array<uint32_t, kActivityCategories> count{};
    std::array<uint32_t, 10> idleRing{};                // idle percentages
    uint32_t ringIndex = 0;
};
// The last completed period's figures and the idle ring.
ActivitySnapshot GetActivitySnapshot();

// The microsecond clock of the measurement; nullptr restores the system's.
using ActivityClock = uint64_t (*)();
void SetActivityClock(ActivityClock clock);
