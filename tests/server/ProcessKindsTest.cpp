// Process kinds and the lookup by name: the higher of two live processes of
// one name, never a dead one, and a dead process's kind left alone.
#include <gtest/gtest.h>

#include "engine/process/ProcessRecords.h"
#include "engine/process/Scheduler.h"
#include "server/ProcessKinds.h"
#include "tests/support/ProcessHarness.h"

namespace {

TEST(ProcessKindsTest, TheHigherLiveProcessOfANameIsFoundAndDeadOnesAreLeftAlone) {
    ProcessHarness harness;
    bool release = false;
    auto waiter = [&] { ProcessHarness::WaitUntil([&] { return release; }); };
    const int16_t first = harness.Launch(waiter, "Reports");
    const int16_t second = harness.Launch(waiter, "Reports");
    const int16_t shortLived = harness.Launch([] {}, "Gone");
    ASSERT_TRUE(first > 0 && second > first && shortLived > 0);
    harness.RunUntil([&] { return !IsProcessAlive(shortLived); });
    const uint8_t reports[] = {7, 'R', 'e', 'p', 'o', 'r', 't', 's'};
    const uint8_t gone[] = {4, 'G', 'o', 'n', 'e'};
    EXPECT_EQ(shell::FindProcessByName(reports), second);
    EXPECT_EQ(shell::FindProcessByName(gone), 0);
    shell::SetProcessKind(first, -3);
    EXPECT_EQ(GetProcessKindByNumber(first), -3);
    const int32_t before = GetProcessKindByNumber(shortLived);
    shell::SetProcessKind(shortLived, -8);
    EXPECT_EQ(GetProcessKindByNumber(shortLived), before);
    shell::SetProcessKind(0, -8);  // nothing
    release = true;
    harness.RunUntil([&] { return !IsProcessAlive(first) && !IsProcessAlive(second); });
}

}  // namespace
