// Activity statistics of the scheduler fiber, in microseconds of the
// monotonic clock, gathered in 3-second periods.
#include "engine/process/ActivityStats.h"

#include <time.h>

namespace {

constexpr uint64_t kPeriodMicroseconds = 3000000;

// The time and count arrays gather the running period; snapshot holds the last completed one. Idle
// time is the stretch from lastEnd to the next begin.
struct ActivityState {
    uint64_t activityStart = 0;
    uint64_t lastEnd = 0;
    uint64_t periodStart = 0;
    uint64_t periodIdle = 0;
    std::array<uint32_t, kActivityCategories> time{};
    std::array<uint32_t, kActivityCategories> count{};
    ActivitySnapshot snapshot;
    ActivityClock clock = nullptr;
};

ActivityState gActivityState;

inline ActivityState& Activity() { return gActivityState; }
inline activity_detail::Gate& Shared() { return activity_detail::gGate; }

uint64_t StatsNow() {
    ActivityState& s = Activity();
    if (s.clock) return s.clock();
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return uint64_t(ts.tv_sec) * 1000000u + uint64_t(ts.tv_nsec) / 1000u;
}

}  // namespace

namespace activity_detail {
Gate gGate;
}  // namespace activity_detail

// Starts counting afresh but keeps the chosen clock and the enabled switch. The clock must be back
// in place before StatsNow, so that the first period starts on the clock that later readings use.
void InitActivityStats() {
    ActivityState& s = Activity();
    const ActivityClock clock = s.clock;
    s = ActivityState{};
    s.clock = clock;
    const bool enabled = Shared().enabled;
    Shared() = activity_detail::Gate{};
    Shared().enabled = enabled;
    s.periodStart = s.lastEnd = StatsNow();
}

void ResetActivityStats() {
    Activity() = ActivityState{};
    Shared() = activity_detail::Gate{};
}

void activity_detail::BeginMeasured(uint32_t category) {
    ActivityState& s = Activity();
    // Category indexes the arrays in EndMeasured, so an out-of-range one is turned away before it
    // is stored.
    if (category >= uint32_t(kActivityCategories)) return;
    const uint64_t now = StatsNow();
    Shared().category = category;
    s.activityStart = now;
    // A reading behind lastEnd counts as no idle time, where the unsigned subtraction would wrap
    // to a huge value.
    const uint64_t idle = now > s.lastEnd ? now - s.lastEnd : 0;
    s.time[0] += uint32_t(idle);
    s.periodIdle += idle;
    ++s.count[0];
    const uint64_t elapsed = now > s.periodStart ? now - s.periodStart : 0;
    // Periods are closed only when an activity begins, so one may last longer than 3 seconds. The
    // percentage therefore divides by the real length: 1,000,000 idle out of 4,000,000 gives 25.
    if (elapsed > kPeriodMicroseconds) {
        s.snapshot.idleRing[s.snapshot.ringIndex] = uint32_t(s.periodIdle * 100 / elapsed);
        s.snapshot.ringIndex = (s.snapshot.ringIndex + 1) % 10;
        s.periodStart = now;
        s.periodIdle = 0;
        s.snapshot.time = s.time;
        s.snapshot.count = s.count;
        s.time.fill(0);
        s.count.fill(0);
    }
}

// Books the time under the category stored at the begin; an activity thus counts in the period
// open when it ends.
uint32_t activity_detail::EndMeasured() {
    ActivityState& s = Activity();
    const uint32_t category = Shared().category;
    const uint64_t now = StatsNow();
    s.lastEnd = now;
    s.time[category] += uint32_t(now > s.activityStart ? now - s.activityStart : 0);
    ++s.count[category];
    Shared().category = 0;
    return category;
}

void SetActivityStatsEnabled(bool on) { Shared().enabled = on; }
int32_t GetActivityDepth() { return Shared().depth; }
// Returns a copy, all zero until a first period has been completed.
ActivitySnapshot GetActivitySnapshot() { return Activity().snapshot; }
void SetActivityClock(ActivityClock clock) { Activity().clock = clock; }
