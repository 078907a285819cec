// The end of a process on the started system: whether it ends itself or is
// ended by force, the exclusive transaction lock it holds is given up, and
// another process's exclusive transaction starts at once; what a closed
// transaction left of it is forgotten.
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

// A process whose transaction was closed by a failed validation leaves
// nothing of it: a later process given the same number reads an OK of 1 and
// no error, not the dead one's words.
TEST(TransactionLockReleaseTest, AnEndedProcessesClosedTransactionIsForgotten) {
    ASSERT_TRUE(StartSystem());
    {
        ProcessHarness harness;
        int16_t ok = -1, error = -1;
        const int16_t first = harness.Launch([&] {
            transactions::StartTransaction(false, false);
            transactions::MarkTransactionBad();
            transactions::ValidateTransaction(false);
            ok = transactions::TransactionOK();
            error = transactions::TransactionCurrentError();
        });
        ASSERT_GT(first, 0);
        ASSERT_TRUE(harness.RunUntil([&] { return !IsProcessAlive(first); }));
        EXPECT_EQ(ok, 0);
        EXPECT_EQ(error, transactions::kTransactionWasBad);
        const int16_t second = harness.Launch([&] {
            ok = transactions::TransactionOK();
            error = transactions::TransactionCurrentError();
        });
        ASSERT_EQ(second, first);
        ASSERT_TRUE(harness.RunUntil([&] { return !IsProcessAlive(second); }));
        EXPECT_EQ(ok, 1);
        EXPECT_EQ(error, 0);
    }
    ResetSystem();
}

}  // namespace
