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

namespace activity_detail {
// What a begin and an end touch while measurement is off: checked inline,
// so that the scheduler's switches pay no call for it.
struct Gate {
    bool enabled = false;
    int32_t depth = 1;
    uint32_t category = 0;
};
extern Gate gGate;
void BeginMeasured(uint32_t category);
uint32_t EndMeasured();
}  // namespace activity_detail

inline void BeginTimedActivity(uint32_t category) {
    --activity_detail::gGate.depth;
    if (activity_detail::gGate.enabled) activity_detail::BeginMeasured(category);
}
inline uint32_t EndTimedActivity() {
    ++activity_detail::gGate.depth;
    return activity_detail::gGate.enabled ? activity_detail::EndMeasured() : activity_detail::gGate.category;
}

void SetActivityStatsEnabled(bool on);
inline bool ActivityStatsEnabled() { return activity_detail::gGate.enabled; }
int32_t GetActivityDepth();

struct ActivitySnapshot {
    std::array<uint32_t, kActivityCategories> time{};  // microseconds
    std::array<uint32_t, kActivityCategories> count{};
    std::array<uint32_t, 10> idleRing{};  // idle percentages
    uint32_t ringIndex = 0;
};
// The last completed period's figures and the idle ring.
ActivitySnapshot GetActivitySnapshot();

// The microsecond clock of the measurement; nullptr restores the system's.
using ActivityClock = uint64_t (*)();
void SetActivityClock(ActivityClock clock);
