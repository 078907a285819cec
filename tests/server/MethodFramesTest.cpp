// The call chain the debugger sees, in real processes: frames nest and
// drop, the chain goes with its last frame, the end of a process drops a
// chain no pop reached, and the processes' chains stay apart.
#include "design/debugger/MethodFrames.h"

#include <gtest/gtest.h>

#include "engine/process/ProcessRecords.h"
#include "tests/support/ProcessHarness.h"

namespace {

using debugger::FrameKind;

uint32_t MyChain() { return CurrentProcessRecord() ? CurrentProcessRecord()->callChain : 0; }

TEST(MethodFramesTest, FramesNestAndTheChainGoesWithItsLastFrame) {
    ProcessHarness harness;
    bool done = false;
    harness.Launch([&] {
        EXPECT_EQ(MyChain(), 0u);
        {
            debugger::ScopedDatabaseMethodFrame open(5);
            debugger::PushProjectMethodFrame(12, 7);
            const auto frames = debugger::CallChainFrames(MyChain());
            ASSERT_EQ(frames.size(), 2u);
            EXPECT_EQ(frames[0].kind, FrameKind::kDatabaseMethod);
            EXPECT_EQ(frames[0].number, 5);
            EXPECT_EQ(frames[1].kind, FrameKind::kProjectMethod);
            EXPECT_EQ(frames[1].number, 12);
            EXPECT_EQ(frames[1].argument, 7);
            debugger::PopMethodFrame();
            EXPECT_EQ(debugger::CallChainDepth(MyChain()), 1);
        }
        EXPECT_EQ(MyChain(), 0u);
        debugger::PopMethodFrame();  // nothing left: no harm
        done = true;
    });
    ASSERT_TRUE(harness.RunUntil([&] { return done; }));
    debugger::ResetMethodFrames();
}

TEST(MethodFramesTest, AnEndedProcessLeavesNoChainAndChainsStayApart) {
    ProcessHarness harness;
    uint32_t firstChain = 0;
    bool end = false;
    const int16_t first = harness.Launch([&] {
        debugger::PushDatabaseMethodFrame(2);
        firstChain = MyChain();
        ProcessHarness::WaitUntil([&] { return end; });
    });
    bool second = false;
    harness.Launch([&] {
        debugger::PushDatabaseMethodFrame(7);
        EXPECT_NE(MyChain(), 0u);
        EXPECT_NE(MyChain(), firstChain);
        EXPECT_EQ(debugger::CallChainDepth(MyChain()), 1);
        debugger::PopMethodFrame();
        second = true;
    });
    ASSERT_TRUE(harness.RunUntil([&] { return second && firstChain != 0; }));
    EXPECT_EQ(debugger::CallChainDepth(firstChain), 1);
    debugger::EndProcessCallChain(first);
    EXPECT_EQ(debugger::CallChainDepth(firstChain), 0);
    EXPECT_EQ(GetProcessRecordByNumber(first)->callChain, 0u);
    end = true;
    ASSERT_TRUE(harness.RunUntil([&] { return !IsProcessAlive(first); }));
    // Outside a process nothing is kept.
    debugger::PushDatabaseMethodFrame(2);
    EXPECT_EQ(debugger::CallChainDepth(1), 0);
    debugger::ResetMethodFrames();
}

}  // namespace
