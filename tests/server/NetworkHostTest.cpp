// The component host's bookkeeping: calls outside the table, the call
// statistics and their 3-second windows, the idle throttle, the cleared
// interface statistics.
#include <gtest/gtest.h>

#include <cstring>

#include "engine/process/SchedulerControl.h"
#include "server/NetworkHost.h"

namespace {

// The scheduler clock's lambda captures nothing, so the time it reports has to live at namespace
// scope. A test moves time forward by adding milliseconds here.
uint64_t gClockMs = 1000000;

TEST(NetworkHostTest, CallsOutsideTheTableAnswerZeroAndCallNothing) {
    ASSERT_TRUE(LoadNetworkComponentsFrom(""));
    NetworkCallBlock b{};
    b.selector = 13;
    // The odd start value proves that the call writes the zero itself instead of leaving the block
    // alone.
    b.result = -444;
    CallNetworkComponent(&b, 2);
    EXPECT_EQ(b.result, 0);
    CallNetworkComponent(&b, 0);
    EXPECT_EQ(b.result, 0);
    EXPECT_EQ(GetComponentKind(5), 0);
    EXPECT_EQ(GetComponentName(-1), "");
    EXPECT_EQ(NetConnectDialog(1), -1);
    uint8_t record[64];
    // Filled with a nonzero pattern so that the final check shows all 64 bytes being cleared, even
    // with no component to ask.
    std::memset(record, 0xAB, sizeof record);
    EXPECT_EQ(GetNetworkStatistics(record), 0);
    EXPECT_TRUE(std::all_of(record, record + 64, [](uint8_t v) { return v == 0; }));
}

TEST(NetworkHostTest, StatisticsCountTimedSelectorsInThreeSecondWindows) {
    SetSchedulerClock([] { return gClockMs; });
    ASSERT_TRUE(LoadNetworkComponentsFrom(""));
    SetNetworkTimingSwitch(true);
    for (int i = 0; i < 3; ++i) NetGetOption(1, FourChar("port"), nullptr);
    NetworkCallBlock high{};
    high.selector = 40;
    CallNetworkComponent(&high, 1);  // called, not timed
    EXPECT_EQ(GetNetworkCallStatistics().counts[13], 3u);
    // 181 * 1000 / 60 is 3016 in whole numbers, and 20 more makes 3036 ms, just past the window.
    // The next call is still counted in the old window, 3 + 1 = 4, which then becomes the previous
    // one while the current count restarts at 0.
    gClockMs += 181 * 1000 / 60 + 20;
    NetGetOption(1, FourChar("port"), nullptr);
    EXPECT_EQ(GetNetworkCallStatistics().previousCounts[13], 4u);
    EXPECT_EQ(GetNetworkCallStatistics().counts[13], 0u);
    SetNetworkTimingSwitch(false);
    NetGetOption(1, FourChar("port"), nullptr);
    EXPECT_EQ(GetNetworkCallStatistics().counts[13], 0u);
    // Takes the hand-driven clock out again so that it does not reach into later tests.
    SetSchedulerClock(nullptr);
}

TEST(NetworkHostTest, TheThrottleSkipsIdlesWithinItsInterval) {
    ASSERT_TRUE(LoadNetworkComponentsFrom(""));
    EXPECT_EQ(GetNetworkIdleInterval(), -1);
    // With so long an interval the first idle runs and the second falls inside it.
    SetNetworkIdleInterval(10000000);
    EXPECT_NE(IdleNetworkComponentThrottled(1), 0);
    EXPECT_EQ(IdleNetworkComponentThrottled(1), 0);
    SetNetworkIdleInterval(-1);
    EXPECT_NE(IdleNetworkComponentThrottled(1), 0);
    EXPECT_NE(IdleNetworkComponentThrottled(1), 0);  // no throttling when negative
}

}  // namespace
