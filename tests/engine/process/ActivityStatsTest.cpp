// Tests of the activity statistics: the depth with measurement off, the
// 3-second periods and the idle ring.
#include "engine/process/ActivityStats.h"

#include <gtest/gtest.h>

namespace {

uint64_t gMicroseconds = 0;
uint64_t FakeMicroseconds() { return gMicroseconds; }

class ActivityStatsTest : public ::testing::Test {
protected:
    void SetUp() override {
        gMicroseconds = 1000;
        SetActivityClock(FakeMicroseconds);
        SetActivityStatsEnabled(true);
        InitActivityStats();
    }
    void TearDown() override {
        SetActivityStatsEnabled(false);
        SetActivityClock(nullptr);
        InitActivityStats();
    }
};

TEST_F(ActivityStatsTest, TheDepthReturnsToOneAlsoWithMeasurementOff) {
    SetActivityStatsEnabled(false);
    BeginTimedActivity(kActivityRunningProcess);
    EXPECT_EQ(GetActivityDepth(), 0);
    BeginTimedActivity(kActivityPolling);
    EXPECT_EQ(GetActivityDepth(), -1);
    EndTimedActivity();
    EndTimedActivity();
    EXPECT_EQ(GetActivityDepth(), 1);
}

TEST_F(ActivityStatsTest, PeriodsSnapshotTheirFiguresAndTheRingWraps) {
    // 1 s idle, then 1 s running: no snapshot within 3 s.
    gMicroseconds += 1000000;
    BeginTimedActivity(kActivityRunningProcess);
    gMicroseconds += 1000000;
    EXPECT_EQ(EndTimedActivity(), kActivityRunningProcess);
    EXPECT_EQ(GetActivitySnapshot().count[kActivityRunningProcess], 0u);
    // 2 s more idle closes the period at the next begin: 3 of 4 s idle.
    gMicroseconds += 2000000;
    BeginTimedActivity(kActivityWaitingForEvent);
    EndTimedActivity();
    ActivitySnapshot s = GetActivitySnapshot();
    EXPECT_EQ(s.time[kActivityRunningProcess], 1000000u);
    EXPECT_EQ(s.count[kActivityRunningProcess], 1u);
    EXPECT_EQ(s.time[kActivityIdle], 3000000u);
    EXPECT_EQ(s.idleRing[0], 75u);
    EXPECT_EQ(s.ringIndex, 1u);
    for (int i = 0; i < 9; ++i) {
        gMicroseconds += 3000001;
        BeginTimedActivity(kActivityPolling);
        EndTimedActivity();
    }
    s = GetActivitySnapshot();
    EXPECT_EQ(s.ringIndex, 0u);
    EXPECT_EQ(s.idleRing[9], 100u);
}

}  // namespace
