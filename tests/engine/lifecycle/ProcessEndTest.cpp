// The end of processes and the quit on the real scheduler: an ending
// process leaves no lock entries nor empty lock pages; a process that ignores
// the end request is aborted at 600 ticks and cleaned up by force at 780; a
// process asking to quit while a quit runs is ended; the database closes
// only after a flush that leaves nothing modified, with the interprocess
// named selections gone.
#include "engine/lifecycle/ProcessEnd.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/cache/CacheFlush.h"
#include "engine/core/RecordLocks.h"
#include "engine/core/Semaphores.h"
#include "engine/lifecycle/QuitSequence.h"
#include "engine/process/ProcessHooks.h"
#include "engine/process/ProcessRecords.h"
#include "engine/process/ProcessTable.h"
#include "engine/process/Scheduler.h"
#include "engine/process/SchedulerControl.h"
#include "engine/records/RecordAddressTables.h"
#include "engine/records/TableEntries.h"
#include "engine/selection/NamedSelections.h"
#include "tests/support/AddressTableWorld.h"

namespace {

using namespace lifecycle;

uint64_t gClockMs = 0;
uint64_t TestClock() { return gClockMs; }
std::vector<std::string> gCalls;
std::vector<uint64_t> gAbortTicks;
uint64_t gStartTicks = 0;
bool gPastQuit = false;

const uint8_t kName[] = "\x04Test";

int16_t Launch(ProcessEntry entry) { return LaunchProcess(entry, -1, 65536, kName, false, kOrdinaryProcessKind); }

void Rounds(int n) {
    for (int i = 0; i < n; ++i) RunSchedulerRound(false);
}

bool EndRequested() { return ProcessEndRequested(int16_t(GetCurrentProcessNumber())); }

// Holds record 10 in the first mode and 600 in the second, then ends.
void LocksAndEnds() {
    LockRecord(1, 10);
    LockRecord(1, -(600 + 1));
    while (!EndRequested()) YieldAbsolute();
    EndCurrentProcess();
}

void LocksElevenAndWaits() {
    LockRecord(1, 11);
    for (;;) YieldAbsolute();
}

// Never looks at the end request; time goes by while it runs.
void IgnoresTheEnd() {
    for (;;) {
        gClockMs += 250;  // 15 ticks a slice
        YieldAbsolute();
    }
}

void EndsWhenAsked() {
    while (!EndRequested()) YieldAbsolute();
    EndCurrentProcess();
}

void QuitsDuringTheQuit() {
    while (!GetQuitState().quitting) YieldAbsolute();
    QuitEngine(true);
    gPastQuit = true;
    for (;;) YieldAbsolute();
}

class ProcessEndTest : public ::testing::Test {
protected:
    void SetUp() override {
        gClockMs = 1000000;
        gCalls.clear();
        gAbortTicks.clear();
        gPastQuit = false;
        SetSchedulerClock(TestClock);
        InitScheduler();
        StartTableEntries();
        RecordStateHooks state;
        state.tableCount = [] { return int16_t(2); };
        SetRecordStateHooks(state);
        StartProcessEnd();
        ProcessEndHooks end;
        end.abortProcess = [](int16_t) { gAbortTicks.push_back(SchedulerTicks() - gStartTicks); };
        SetProcessEndHooks(end);
        ASSERT_TRUE(LockDirectory(1, 1024));
    }
    void TearDown() override {
        ResetQuitSequence();
        DropLockDirectories();
        DisposeSchedulerTables();
        DisposeProcessRecords();
        ResetProcessEnd();
        ResetTableEntries();
        SetRecordStateHooks({});
        SetSchedulerClock(nullptr);
    }
};

TEST_F(ProcessEndTest, EndingProcessLeavesNoLockEntriesNorEmptyPages) {
    const int16_t ends = Launch(LocksAndEnds);
    const int16_t keeps = Launch(LocksElevenAndWaits);
    Rounds(3);
    ASSERT_EQ(GetRecordLockOwner(1, 10), ends);
    ASSERT_EQ(GetRecordLockOwner(1, 600), ends);
    ASSERT_NE(LockPageOf(1, 1), Handle(0));
    RequestProcessEnd(ends);
    Rounds(3);
    EXPECT_FALSE(IsProcessAlive(ends));
    EXPECT_EQ(GetRecordLockOwner(1, 10), 0);
    EXPECT_EQ(GetRecordLockOwner(1, 600), 0);
    EXPECT_EQ(LockPageOf(1, 1), Handle(0));  // emptied, freed
    EXPECT_NE(LockPageOf(1, 0), Handle(0));  // still holds record 11
    EXPECT_EQ(GetRecordLockOwner(1, 11), keeps);
    // A forced end releases the same way.
    ForceProcessEnd(keeps);
    EXPECT_FALSE(IsProcessAlive(keeps));
    EXPECT_EQ(GetRecordLockOwner(1, 11), 0);
    EXPECT_EQ(LockPageOf(1, 0), Handle(0));
}

// What a process holds between its operations goes with it: the named
// semaphores it set and the exclusive section it entered.
TEST_F(ProcessEndTest, AnEndedProcessLeavesNoSemaphoreNorExclusiveSectionBehind) {
    CreateSemaphoreList();
    static const uint8_t kSemaphore[] = "\x04Lock";
    const int16_t p = Launch([] {
        SetSemaphore(kSemaphore, 0);
        CurrentProcessRecord()->transactionId = int32_t(GetCurrentProcessNumber());
        EnterProcessExclusive();
        EnterProcessExclusive();
        for (;;) YieldAbsolute();
    });
    Rounds(2);
    ASSERT_EQ(SemaphoreOwner(kSemaphore), uint16_t(p));
    ASSERT_EQ(ProcessExclusiveOwner(), uint16_t(p));
    ForceProcessEnd(p);
    EXPECT_FALSE(IsProcessAlive(p));
    EXPECT_EQ(SemaphoreOwner(kSemaphore), 0);
    EXPECT_EQ(ProcessExclusiveOwner(), 0);
    EXPECT_EQ(ProcessExclusiveDepth(), 0);
    DeleteSemaphoreList();
}

// A process ended by force in the middle of a write is let finish it, so
// the flush is not held off for ever; one that does not finish in the time
// a process is given is cut, and what it held no longer holds the flush.
TEST_F(ProcessEndTest, AWriteCutByAForcedEndIsFinishedFirstOrDropped) {
    static bool finished = false;
    finished = false;
    const int16_t finishes = Launch([] {
        {
            WriteInProgressScope writing;
            for (int i = 0; i < 5; ++i) YieldAbsolute();
        }
        finished = true;
        for (;;) YieldAbsolute();
    });
    Rounds(2);
    ASSERT_EQ(WritesInProgressOf(uint16_t(finishes)), 1);
    ForceProcessEnd(finishes);
    EXPECT_TRUE(finished);
    EXPECT_FALSE(IsProcessAlive(finishes));
    EXPECT_EQ(WritesInProgress(), 0);

    const int16_t never = Launch([] {
        WriteInProgressScope writing;
        IgnoresTheEnd();
    });
    Rounds(2);
    ASSERT_EQ(WritesInProgress(), 1);
    const uint64_t start = SchedulerTicks();
    ForceProcessEnd(never);
    EXPECT_GE(SchedulerTicks() - start, kForceAfterTicks);
    EXPECT_FALSE(IsProcessAlive(never));
    EXPECT_EQ(WritesInProgress(), 0);
    EXPECT_EQ(WritesInProgressOf(uint16_t(never)), 0);
}

TEST_F(ProcessEndTest, CleanupOfNothingOrOfAnEndedRecordDoesNothing) {
    const int16_t p = Launch(EndsWhenAsked);
    Rounds(2);
    const int16_t slot = int16_t(GetProcessRecordByNumber(p)->recordNumber);
    RequestProcessEnd(p);
    Rounds(2);
    ASSERT_TRUE(GetProcessRecordBySlot(slot)->ended);
    EndProcessCleanup(slot);
    EndProcessCleanup(0);
    EXPECT_TRUE(GetProcessRecordBySlot(slot)->ended);
}

TEST_F(ProcessEndTest, IgnoredEndRequestIsAbortedAt600AndForcedAt780) {
    const int16_t ignores = Launch(IgnoresTheEnd);
    const int16_t cooperates = Launch(EndsWhenAsked);
    Rounds(2);
    gStartTicks = SchedulerTicks();
    bool go = true;
    EndAllProcesses(true, &go);
    EXPECT_FALSE(go);  // a process had to be cleaned up by force
    EXPECT_FALSE(IsProcessAlive(cooperates));
    EXPECT_FALSE(IsProcessAlive(ignores));
    EXPECT_EQ(GetProcessEntry(ignores)->fiber, nullptr);
    ASSERT_EQ(gAbortTicks.size(), 1u);
    EXPECT_GE(gAbortTicks[0], kAbortAfterTicks);
    EXPECT_LT(gAbortTicks[0], kForceAfterTicks);
    EXPECT_GE(SchedulerTicks() - gStartTicks, kForceAfterTicks);
}

TEST_F(ProcessEndTest, AskingToQuitDuringTheQuitEndsTheProcess) {
    const int16_t p = Launch(QuitsDuringTheQuit);
    Rounds(2);
    const int16_t slot = int16_t(GetProcessRecordByNumber(p)->recordNumber);
    SetFinalQuit(false);
    QuitEngine(true);
    EXPECT_FALSE(gPastQuit);
    EXPECT_FALSE(IsProcessAlive(p));
    EXPECT_TRUE(GetProcessRecordBySlot(slot)->ended);
    EXPECT_EQ(GetQuitState().lastStage, 5);
    EXPECT_FALSE(GetQuitState().quitting);
    EXPECT_FALSE(GetQuitState().finalQuit);  // the engine goes on with another database
}

bool gModified = false;
int gFlushesUntilClean = 0;

TEST_F(ProcessEndTest, DatabaseClosesOnlyAfterAFlushLeavesNothingModified) {
    QuitHooks hooks;
    hooks.stopNetworkComponents = [] { gCalls.push_back("network"); };
    hooks.flushDataCache = [] {
        gCalls.push_back("flush");
        if (gFlushesUntilClean > 0 && --gFlushesUntilClean == 0) gModified = false;
    };
    hooks.cacheModified = [] { return gModified; };
    hooks.closeDataFile = [] { gCalls.push_back("close data"); };
    hooks.closeStructure = [] { gCalls.push_back("close structure"); };
    hooks.closeNetworkComponents = [] { gCalls.push_back("close network"); };
    SetQuitHooks(hooks);
    const struct {
        int flushesUntilClean;  // 0: the cache stays modified
        bool closes;
    } cases[] = {{1, true}, {3, true}, {0, false}};
    for (const auto& c : cases) {
        gCalls.clear();
        gModified = true;
        gFlushesUntilClean = c.flushesUntilClean;
        SetFinalQuit(false);
        SetReopenSwitch(1);
        const uint8_t shared[] = "\x05\xD7list";
        const int32_t numbers[] = {1, 2};
        MakeNamedSelectionFromNumbers(1, shared, 2, numbers);
        bool interprocess = false;
        ASSERT_NE(FindNamedSelection(shared, &interprocess), Handle(0));
        EXPECT_TRUE(interprocess);
        QuitEngine(true);
        const bool closed = std::find(gCalls.begin(), gCalls.end(), "close data") != gCalls.end();
        EXPECT_EQ(closed, c.closes) << c.flushesUntilClean;
        EXPECT_EQ(GetQuitState().dataFileKeptOpen, !c.closes);
        EXPECT_EQ(GetQuitState().lastStage, c.closes ? 5 : 4);
        EXPECT_EQ(GetQuitState().finalQuit, !c.closes);  // ended early: no other database
        EXPECT_EQ(GetQuitState().reopen, c.closes ? 1 : 0);
        EXPECT_EQ(gCalls.front(), "network");
        EXPECT_EQ(std::find(gCalls.begin(), gCalls.end(), "close network"), gCalls.end());
        EXPECT_EQ(FindNamedSelection(shared, &interprocess), Handle(0));
    }
}

TEST_F(ProcessEndTest, QuitWithoutContinuingEndsAtOnceAsAFinalQuit) {
    SetFinalQuit(false);
    SetReopenSwitch(1);
    QuitEngine(false);
    EXPECT_EQ(GetQuitState().lastStage, 0);
    EXPECT_TRUE(GetQuitState().finalQuit);
    EXPECT_EQ(GetQuitState().reopen, 0);
    EXPECT_EQ(GetQuitState().quitRequested, 1);
}

// Draws table 1's next sequence number for a new record, then waits to be
// asked to end.
void DrawsANumberAndEnds() {
    TableSelectionEntry* e = TableEntryOf(1);
    e->sequenceNumber = TableSequenceCounter(1);
    SetTableSequenceCounter(1, e->sequenceNumber + 1);
    e->sequenceTaken = 1;
    while (!EndRequested()) YieldAbsolute();
    EndCurrentProcess();
}

int32_t gModifiedMarks = 0;

TEST_F(ProcessEndTest, OnlyTheLastDrawnSequenceNumberIsGivenBack) {
    AddressTableWorld world;
    SetTableSequenceCounter(1, 41);
    ProcessEndHooks end = GetProcessEndHooks();
    end.setCacheModified = [] { ++gModifiedMarks; };
    SetProcessEndHooks(end);
    gModifiedMarks = 0;
    const int16_t first = Launch(DrawsANumberAndEnds);
    Rounds(2);
    const int16_t second = Launch(DrawsANumberAndEnds);
    Rounds(2);
    ASSERT_EQ(TableSequenceCounter(1), 43);
    RequestProcessEnd(first);  // drew 41, not the last: kept
    Rounds(3);
    EXPECT_FALSE(IsProcessAlive(first));
    EXPECT_EQ(TableSequenceCounter(1), 43);
    EXPECT_EQ(gModifiedMarks, 0);
    RequestProcessEnd(second);  // drew 42, the last: given back
    Rounds(3);
    EXPECT_FALSE(IsProcessAlive(second));
    EXPECT_EQ(TableSequenceCounter(1), 42);
    EXPECT_EQ(gModifiedMarks, 1);
}

}  // namespace
