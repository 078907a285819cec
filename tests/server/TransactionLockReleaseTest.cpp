// The end of a process that holds the exclusive transaction lock, on the
// started system: whether it ends itself or is ended by force, the lock is
// given up, and another process's exclusive transaction starts at once.
#include <gtest/gtest.h>

#include "design/transactions/ProcessTransactions.h"
#include "engine/lifecycle/ProcessEnd.h"
#include "engine/process/ProcessTable.h"
#include "server/SystemStart.h"
#include "tests/support/ProcessHarness.h"

namespace {

TEST(TransactionLockReleaseTest, AnEndedOwnersExclusiveLockIsGivenUp) {
    for (const bool byForce : {false, true}) {
        SCOPED_TRACE(byForce ? "ended by force" : "ends itself");
        ASSERT_TRUE(StartSystem());
        {
            ProcessHarness harness;
            bool holding = false;
            bool end = false;
            const int16_t owner = harness.Launch([&] {
                transactions::StartTransaction(true, false);
                holding = true;
                ProcessHarness::WaitUntil([&] { return end; });
            });
            ASSERT_GT(owner, 0);
            ASSERT_TRUE(harness.RunUntil([&] { return holding; }));
            EXPECT_EQ(transactions::ExclusiveTransactionOwner(), uint16_t(owner));
            if (byForce) {
                bool ended = false;
                harness.Launch([&] {
                    lifecycle::ForceProcessEnd(owner);
                    ended = true;
                });
                ASSERT_TRUE(harness.RunUntil([&] { return ended; }));
            } else {
                end = true;
            }
            ASSERT_TRUE(harness.RunUntil([&] { return !IsProcessAlive(owner); }));
            EXPECT_EQ(transactions::ExclusiveTransactionOwner(), 0);

            // The next exclusive transaction does not wait for the dead owner.
            bool started = false;
            int16_t next = 0;
            next = harness.Launch([&] {
                transactions::StartTransaction(true, false);
                started = true;
            });
            ASSERT_TRUE(harness.RunUntil([&] { return started; }, 50));
            ASSERT_TRUE(harness.RunUntil([&] { return !IsProcessAlive(next); }));
            EXPECT_EQ(transactions::ExclusiveTransactionOwner(), 0);
        }
        ResetSystem();
    }
}

}  // namespace
