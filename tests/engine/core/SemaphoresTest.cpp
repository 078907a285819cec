// Named semaphores: the list's own rules, then waiters as real processes.
#include "engine/core/Semaphores.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/PascalStrings.h"
#include "tests/support/ProcessHarness.h"

namespace {

using test_support::PascalText;

// A Pascal name from text (at most 255 characters).
struct Name {
    // The length goes in the first byte and the text after it. With 256 bytes, 255 characters just
    // fit, so "job" is stored as 3, 'j', 'o', 'b'.
    explicit Name(const std::string& s) {
        bytes[0] = uint8_t(s.size());
        for (size_t i = 0; i < s.size(); ++i) bytes[i + 1] = uint8_t(s[i]);
    }
    // Lets a Name stand wherever a Pascal string pointer is wanted. The pointer leads into this
    // object, so that of a temporary such as Name("job") is good only until the end of the full
    // expression.
    operator const uint8_t*() const { return bytes; }
    uint8_t bytes[256] = {};
};

// Drives the list directly. Process numbers are plain integers passed in by the test, and no
// process is launched.
class SemaphoreListTest : public ::testing::Test {
protected:
    void SetUp() override { CreateSemaphoreList(); }
    void TearDown() override { DeleteSemaphoreList(); }
    ASemaList& List() { return *SemaphoreList(); }
};

TEST_F(SemaphoreListTest, OwnershipDoesNotNestAndOneClearFrees) {
    Name job("job");
    // The answer means "busy", so false tells the caller that it now owns the name.
    EXPECT_FALSE(List().TestAndSet(job, 3));
    EXPECT_FALSE(List().TestAndSet(job, 3));  // the owner again: not busy
    EXPECT_TRUE(List().TestAndSet(job, 4));
    EXPECT_EQ(List().OwnerOf(job), 3);
    List().Release(job, 4);  // not the owner: nothing
    EXPECT_EQ(List().OwnerOf(job), 3);
    // Process 3 set the name twice, yet one release is enough: the owner becomes 0 and the
    // semaphore leaves the list.
    List().Release(job, 3);
    EXPECT_EQ(List().OwnerOf(job), 0);
    EXPECT_EQ(List().GetCount(), 0);
    EXPECT_FALSE(List().TestAndSet(job, 4));
}

TEST_F(SemaphoreListTest, NamesAreKeptSortedByteByByte) {
    // Bytes compare as unsigned: 'B' is 66, 'a' is 97 and \xE9 is 233, so the accented name comes
    // last. A comparison of signed characters would put it first.
    for (const char* n : {"b", "ab", "a", "\xE9t\xE9", "B"}) EXPECT_FALSE(List().TestAndSet(Name(n), 1));
    uint8_t out[32];
    std::string order;
    // GetNameAt counts from 1 and answers false past the last name, which ends the loop. The 32
    // bytes of out take a length byte and 31 characters.
    for (int32_t i = 1; List().GetNameAt(i, out); ++i) order += PascalText(out) + ",";
    EXPECT_EQ(order, "B,a,ab,b,\xE9t\xE9,");
    EXPECT_FALSE(List().GetNameAt(0, out));
    // FindByName counts from 0, unlike GetNameAt: B is 0, a is 1, ab is 2. A name that isn't in
    // the list gives -1, even if another name is its prefix.
    EXPECT_EQ(List().FindByName(Name("ab")), 2);
    EXPECT_EQ(List().FindByName(Name("abc")), -1);
}

TEST_F(SemaphoreListTest, NamesLongerThanTheFieldAreRefusedEverywhere) {
    std::string longest(31, 'x');
    EXPECT_FALSE(List().TestAndSet(Name(longest), 2));
    EXPECT_EQ(List().OwnerOf(Name(longest)), 2);
    // Two names equal in their first 31 characters are not merged: both are refused.
    Name tooLong(longest + "1");
    // A refused name answers busy although nobody owns it, so a caller that only looks at the
    // result won't go on as if it held the semaphore.
    EXPECT_TRUE(List().TestAndSet(tooLong, 2));
    EXPECT_TRUE(List().TestAndSet(Name(longest + "2"), 3));
    EXPECT_TRUE(List().Acquire(tooLong, 0));
    EXPECT_EQ(List().OwnerOf(tooLong), 0);
    EXPECT_EQ(List().FindByName(tooLong), -1);
    List().Release(tooLong, 2);
    // Only the 31-character name is in the list; none of the refused calls left an entry.
    EXPECT_EQ(List().GetCount(), 1);
    EXPECT_TRUE(SetSemaphore(tooLong, 0));
    EXPECT_EQ(SemaphoreOwner(tooLong), 0);
}

TEST_F(SemaphoreListTest, DelayZeroAnswersBusyAtOnceAndMissingListIsBusy) {
    Name job("job");
    EXPECT_FALSE(List().TestAndSet(job, 7));
    EXPECT_TRUE(SetSemaphore(job, 0));  // the scheduler fiber asks: busy, no wait
    ReleaseProcessSemaphores(7);
    EXPECT_EQ(SemaphoreOwner(job), 0);
    // Without a list, setting answers busy, the owner reads as 0, and clearing and releasing must
    // simply return.
    DeleteSemaphoreList();
    EXPECT_TRUE(SetSemaphore(job, 0));
    EXPECT_EQ(SemaphoreOwner(job), 0);
    ClearSemaphore(job);
    ReleaseProcessSemaphores(7);
    CreateSemaphoreList();
}

TEST_F(SemaphoreListTest, ShortageWhileSettingAnswersBusyAndAddsNothing) {
    for (const char* n : {"a", "b", "c", "d", "e"}) EXPECT_FALSE(List().TestAndSet(Name(n), 1));
    // Counted before the failure, to show afterwards that the semaphore and block already made
    // were given back.
    int32_t handles = mac::LiveHandleCount();
    {
        // The semaphore and its block are made (allocations 1 and 2), then
        // the list cannot grow.
        mac::ScopedAllocationFailure fail(3);
        EXPECT_TRUE(List().TestAndSet(Name("job"), 1));
    }
    EXPECT_EQ(List().GetCount(), 5);
    EXPECT_EQ(List().FindByName(Name("job")), -1);
    EXPECT_EQ(mac::LiveHandleCount(), handles);
    // The same call succeeds once memory is available, so the failed attempt left nothing behind
    // that blocks the name.
    EXPECT_FALSE(List().TestAndSet(Name("job"), 1));
}

TEST_F(SemaphoreListTest, NoMemoryForTheSemaphoreItselfAnswersBusyAndAddsNothing) {
    EXPECT_FALSE(List().TestAndSet(Name("a"), 1));
    int32_t handles = mac::LiveHandleCount();
    {
        // Here the very first allocation fails, so there is nothing to undo, in contrast to the
        // test above where two blocks already exist.
        mac::ScopedAllocationFailure fail(1);
        EXPECT_TRUE(List().TestAndSet(Name("job"), 1));
    }
    EXPECT_EQ(List().GetCount(), 1);
    EXPECT_EQ(List().FindByName(Name("job")), -1);
    EXPECT_EQ(mac::LiveHandleCount(), handles);
    EXPECT_FALSE(List().TestAndSet(Name("job"), 1));
}

// ---- With processes ----

struct Shared {
    // The test raises step to let the processes go on; the flags report back. A step of 9 lets
    // processes that hold on for inspection finish.
    int32_t step = 0;
    bool bWaiting = false;
    bool bDone = false;
    bool bBusy = false;
    uint16_t ownerSeenByB = 0;
};
// Global because the process bodies are mostly lambdas without captures; SetUp resets it so that
// no step carries over from one test to the next.
Shared gShared;

class SemaphoreProcessTest : public ::testing::Test {
protected:
    void SetUp() override {
        gShared = Shared{};
        CreateSemaphoreList();
    }
    void TearDown() override { DeleteSemaphoreList(); }
    // As a member it is built before SetUp and destroyed after TearDown, so the semaphore list
    // goes while the harness still exists.
    ProcessHarness fKernel;
};

// B waits for "job"; records what it got.
void WaitForJob(int32_t delay) {
    Name job("job");
    // Set before the call, so it only says that B is about to wait. The tests run the processes a
    // little longer before they check that B is blocked.
    gShared.bWaiting = true;
    gShared.bBusy = SetSemaphore(job, delay);
    gShared.ownerSeenByB = SemaphoreOwner(job);
    gShared.bDone = true;
    // Keeps B alive, and owner if it got the semaphore, until the test has looked at the state.
    ProcessHarness::WaitUntil([] { return gShared.step >= 9; });
    ClearSemaphore(job);
}

TEST_F(SemaphoreProcessTest, OwnersClearHandsTheSemaphoreToTheWaiterAtOnce) {
    Name job("job");
    int16_t a = fKernel.Launch([] {
        EXPECT_FALSE(SetSemaphore(Name("job"), 0));
        EXPECT_FALSE(SetSemaphore(Name("job"), 0));
        ProcessHarness::WaitUntil([] { return gShared.step >= 1; });
        ClearSemaphore(Name("job"));
        ProcessHarness::WaitUntil([] { return gShared.step >= 9; });
    });
    ASSERT_GT(a, 0);
    ASSERT_TRUE(fKernel.RunUntil([&] { return SemaphoreOwner(job) == uint16_t(a); }));
    int16_t b = fKernel.Launch([] { WaitForJob(600); });
    ASSERT_GT(b, 0);
    ASSERT_TRUE(fKernel.RunUntil([] { return gShared.bWaiting; }));
    // The condition can't become true, so this is just a bounded run that gives B the chance to
    // enter its wait.
    fKernel.RunUntil([] { return false; }, 5);
    EXPECT_FALSE(gShared.bDone);  // still waiting: the clock has not moved
    // A semaphore's own count is the number of its waiters, here B alone. The list's GetCount
    // counts semaphores.
    EXPECT_EQ(SemaphoreList()->GetSemaphore(0)->GetCount(), 1);

    gShared.step = 1;  // A clears; the clock stays put, so only the hand-over wakes B
    ASSERT_TRUE(fKernel.RunUntil([] { return gShared.bDone; }));
    EXPECT_FALSE(gShared.bBusy);
    // Ownership is already B's when its SetSemaphore returns, so no third process can take the
    // name between A's clear and B's wake-up.
    EXPECT_EQ(gShared.ownerSeenByB, uint16_t(b));
    EXPECT_EQ(SemaphoreList()->GetSemaphore(0)->GetCount(), 0);  // B removed its entry
    gShared.step = 9;
    ASSERT_TRUE(fKernel.RunUntil([&] { return !IsProcessAlive(a) && !IsProcessAlive(b); }));
    EXPECT_EQ(SemaphoreOwner(job), 0);
}

TEST_F(SemaphoreProcessTest, OwnerEndingWakesTheWaiterBusyAndTheNameIsFreeAgain) {
    ProcessHooks hooks;
    // The process number is read from the record, so the semaphores are released first, and only
    // then is the record released and retired.
    hooks.endProcessCleanup = [](int16_t slot) {
        if (TaskUserBasic* r = GetProcessRecordBySlot(slot)) ReleaseProcessSemaphores(r->processNumber);
        ReleaseProcessRecord(slot);
        RetireProcessRecord(slot);
    };
    SetProcessHooks(hooks);
    Name job("job");
    int16_t a = fKernel.Launch([] {
        EXPECT_FALSE(SetSemaphore(Name("job"), 0));
        ProcessHarness::WaitUntil([] { return gShared.step >= 1; });
    });  // ends holding "job"
    ASSERT_TRUE(fKernel.RunUntil([&] { return SemaphoreOwner(job) == uint16_t(a); }));
    fKernel.Launch([] { WaitForJob(600); });
    ASSERT_TRUE(fKernel.RunUntil([] { return gShared.bWaiting; }));

    gShared.step = 1;
    ASSERT_TRUE(fKernel.RunUntil([] { return gShared.bDone; }));  // no tick has passed
    // B wakes with busy although the name is now free: an owner's end does not hand the semaphore
    // over, as a clear does. B would have to ask again to get it.
    EXPECT_TRUE(gShared.bBusy);
    EXPECT_EQ(gShared.ownerSeenByB, 0);
    EXPECT_EQ(SemaphoreList()->GetCount(), 0);
    EXPECT_FALSE(SemaphoreList()->TestAndSet(job, 5));  // nobody is left holding it
    gShared.step = 9;
}

TEST_F(SemaphoreProcessTest, WaitEndsBusyWhenTheDelayRunsOut) {
    Name job("job");
    // 40 is only a number here; no process with it was launched, so nothing but the delay can end
    // B's wait.
    ASSERT_FALSE(SemaphoreList()->TestAndSet(job, 40));  // held by a process that never clears
    fKernel.Launch([] { WaitForJob(10); });
    ASSERT_TRUE(fKernel.RunUntil([] { return gShared.bWaiting; }));
    fKernel.RunUntil([] { return false; }, 5);
    EXPECT_FALSE(gShared.bDone);
    // B waits 10 ticks, so 11 are past its limit. Before this step the clock stood still and B
    // stayed blocked.
    ProcessHarness::AdvanceTicks(11);
    ASSERT_TRUE(fKernel.RunUntil([] { return gShared.bDone; }));
    EXPECT_TRUE(gShared.bBusy);
    EXPECT_EQ(SemaphoreOwner(job), 40);
    // The timed-out waiter took itself off the semaphore, while the owner stays 40.
    EXPECT_EQ(SemaphoreList()->GetSemaphore(0)->GetCount(), 0);
    gShared.step = 9;
}

TEST_F(SemaphoreProcessTest, ExclusiveSectionIsForProcessesInsideATransaction) {
    int16_t a = fKernel.Launch([] {
        CurrentProcessRecord()->transactionId = 12;
        // Unlike named semaphores, the exclusive section nests: two entries give depth 2, and A
        // must leave twice before B can enter.
        EnterProcessExclusive();
        EnterProcessExclusive();
        gShared.step = 1;
        ProcessHarness::WaitUntil([] { return gShared.step >= 2; });
        LeaveProcessExclusive();
        LeaveProcessExclusive();
        ProcessHarness::WaitUntil([] { return gShared.step >= 9; });
    });
    ASSERT_TRUE(fKernel.RunUntil([] { return gShared.step == 1; }));
    EXPECT_EQ(ProcessExclusiveOwner(), uint16_t(a));
    EXPECT_EQ(ProcessExclusiveDepth(), 2);
    int16_t b = fKernel.Launch([] {
        EnterProcessExclusive();  // not in a transaction: passes at once
        gShared.bWaiting = true;
        CurrentProcessRecord()->transactionId = 13;
        EnterProcessExclusive();  // waits for A
        gShared.bDone = true;
        // One leave balances B's two entries, because the one made outside a transaction took
        // nothing.
        LeaveProcessExclusive();
    });
    ASSERT_TRUE(fKernel.RunUntil([] { return gShared.bWaiting; }));
    fKernel.RunUntil([] { return false; }, 5);
    EXPECT_FALSE(gShared.bDone);
    gShared.step = 2;
    ASSERT_TRUE(fKernel.RunUntil([] { return gShared.bDone; }));
    ASSERT_TRUE(fKernel.RunUntil([&] { return !IsProcessAlive(b); }));
    EXPECT_EQ(ProcessExclusiveOwner(), 0);
    EXPECT_EQ(ProcessExclusiveDepth(), 0);
    gShared.step = 9;
}

}  // namespace
