// The hold of every change: it waits for the change under way to end, a
// change of another process then waits for the hold to go, and the holder's
// end (or the holder's process ending) lets them go on.
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "engine/cache/ChangeJournal.h"
#include "tests/support/ProcessHarness.h"

namespace {

TEST(ChangeHold, WaitsForTheChangeUnderWayThenHoldsTheOthersUntilItGoes) {
    ResetChangeJournal();
    ProcessHarness harness;
    std::vector<int> order;
    bool releaseWriter = false, releaseHold = false, holdTaken = false;
    const int16_t writer = harness.Launch([&] {
        ChangeScope change;
        order.push_back(1);
        ProcessHarness::WaitUntil([&] { return releaseWriter; });
        order.push_back(2);
    });
    ASSERT_NE(writer, 0);
    ASSERT_TRUE(harness.RunUntil([&] { return order.size() == 1; }));
    const int16_t holder = harness.Launch([&] {
        ChangeHold hold;
        holdTaken = true;
        order.push_back(3);
        ProcessHarness::WaitUntil([&] { return releaseHold; });
        order.push_back(4);
    });
    ASSERT_NE(holder, 0);
    harness.RunUntil([] { return false; }, 10);
    EXPECT_FALSE(holdTaken) << "a change under way ends first";
    releaseWriter = true;
    ASSERT_TRUE(harness.RunUntil([&] { return holdTaken; }));
    EXPECT_EQ(ChangeHolder(), uint16_t(holder));
    bool changed = false;
    ASSERT_NE(harness.Launch([&] {
        ChangeScope change;
        changed = true;
    }),
              0);
    harness.RunUntil([] { return false; }, 10);
    EXPECT_FALSE(changed) << "held";
    releaseHold = true;
    ASSERT_TRUE(harness.RunUntil([&] { return changed; }));
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3, 4}));
    EXPECT_EQ(ChangeHolder(), 0);
}

TEST(ChangeHold, AHolderThatEndsCutShortLetsTheChangesGo) {
    ResetChangeJournal();
    ProcessHarness harness;
    std::optional<ChangeHold>* kept = nullptr;
    std::optional<ChangeHold> hold;
    kept = &hold;
    const int16_t holder = harness.Launch([&] { kept->emplace(); });
    ASSERT_NE(holder, 0);
    ASSERT_TRUE(harness.RunUntil([&] { return ChangeHolder() == uint16_t(holder); }));
    // The process's end drops what it held, as an aborted one's does.
    DropChangeOf(uint16_t(holder));
    EXPECT_EQ(ChangeHolder(), 0);
    hold.reset();
    EXPECT_EQ(ChangeHolder(), 0);
}

}  // namespace
