// The failed-password throttle on a clock of the test's own, and the order
// of the form markers.
#include <gtest/gtest.h>

#include <vector>

#include "language/commands/system/MaintenanceCommands.h"
#include "language/commands/system/UserCommands.h"

namespace system_commands_test {

uint32_t gNow = 0;
std::vector<uint32_t> gSleeps;

class PasswordThrottle : public ::testing::Test {
protected:
    void SetUp() override {
        gNow = 1000;
        gSleeps.clear();
        lang::ResetPasswordThrottle();
        lang::SetPasswordThrottleClock({[] { return gNow; }, [](uint32_t ticks) { gSleeps.push_back(ticks); }});
    }
    void TearDown() override { lang::ResetPasswordThrottle(); }
};

TEST_F(PasswordThrottle, TheThirdFailureWithinTenSecondsSleepsThatCallerOnly) {
    const uint64_t clerk = 3, nurse = 4;
    EXPECT_FALSE(lang::ThrottleFailedPassword(clerk));
    gNow += 200;
    EXPECT_FALSE(lang::ThrottleFailedPassword(clerk));
    EXPECT_FALSE(lang::ThrottleFailedPassword(nurse));
    gNow += 300;
    EXPECT_TRUE(lang::ThrottleFailedPassword(clerk));
    EXPECT_EQ(gSleeps, std::vector<uint32_t>{lang::kPasswordThrottleTicks});
    // The count starts again, and the other user was never slowed.
    EXPECT_FALSE(lang::ThrottleFailedPassword(clerk));
    EXPECT_FALSE(lang::ThrottleFailedPassword(nurse));
    EXPECT_EQ(gSleeps.size(), 1u);
}

TEST_F(PasswordThrottle, FailuresSpreadOverMoreThanTenSecondsDoNotSleep) {
    for (int i = 0; i < 6; ++i) {
        EXPECT_FALSE(lang::ThrottleFailedPassword(3)) << i;
        gNow += 301;
    }
    EXPECT_TRUE(gSleeps.empty());
}

TEST(FormMarkers, NextMarkerFollowsTheOrderOfTheUsedMarkers) {
    struct Case {
        int32_t marker, p, q, next;
    };
    const Case cases[] = {{3, 2, 0, 4},  {4, 2, 0, 0},   {1, 2, 3, 13}, {13, 2, 3, 14}, {14, 2, 3, 15},
                          {15, 2, 3, 2}, {1, 0, 0, 2},   {2, 0, 0, 0},  {2, 2, 0, 3},   {0, 2, 3, -1},
                          {5, 2, 3, -1}, {16, 2, 3, -1}, {13, 2, 0, -1}};
    for (const Case& c : cases) EXPECT_EQ(lang::NextMarker(c.marker, c.p, c.q), c.next) << c.marker << " " << c.p << " " << c.q;
}

}  // namespace system_commands_test
