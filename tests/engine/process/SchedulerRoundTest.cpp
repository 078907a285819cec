// Tests of rounds whose slices end in every way (plain yields, waits,
// sleeps, creations, main-stack calls, ends, low priority, an exclusive
// process set from inside): the order processes run in, the state the
// context hooks see, the activity depth and the time counted to each.
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/process/ActivityStats.h"
#include "engine/process/ProcessHooks.h"
#include "engine/process/ProcessRecords.h"
#include "engine/process/ProcessTable.h"
#include "engine/process/Scheduler.h"
#include "engine/process/SchedulerControl.h"
#include "platform/fiber/Fiber.h"
#include "toolbox/system/memory/CheckedMemory.h"

namespace {

// Moves just when a test or a process adds to it, so ticks and counted times are exact: 1000 ms
// make 60 ticks.
uint64_t gRoundClockMs = 0;
uint64_t RoundClock() { return gRoundClockMs; }

std::vector<std::string> gLog;
void Log(const std::string& what) { gLog.push_back(what); }
// Gives 0 when no process is current, as in the context hooks and in calls on the main stack.
std::string Number() { return std::to_string(GetCurrentProcessNumber()); }

const uint8_t kRoundProcessName[] = "\x05Round";

// The new process runs its first slice before this returns, so its first log lines come ahead of
// anything the caller logs afterwards.
int16_t LaunchInRound(ProcessEntry entry) {
    return LaunchProcess(entry, 0, 65536, kRoundProcessName, false, kOrdinaryProcessKind);
}

class SchedulerRoundTest : public ::testing::Test {
protected:
    // The clock is installed before the scheduler is initialised, so no time is ever read from the
    // real one.
    void SetUp() override {
        gLog.clear();
        gRoundClockMs = 5000000;
        SetSchedulerClock(RoundClock);
        InitScheduler();
    }
    // Hooks and clock are global and would otherwise carry over into the next test.
    void TearDown() override {
        DisposeSchedulerTables();
        DisposeProcessRecords();
        SetProcessHooks({});
        SetSchedulerClock(nullptr);
    }
};

// Process 3 stays out of the rounds while it waits on this flag, until Plain releases it.
uint16_t gRoundFlag = 1;
int gPlainSlices = 0;

void Plain() {
    for (;;) {
        Log("1");
        // Counted from the first round, the second slice falls in round 2. Process 3 comes after
        // process 1 in the order, so it runs in that same round. The number 3 is fixed here and
        // depends on the launch order.
        if (++gPlainSlices == 2) ReleaseProcessWaitFlag(3, 0, &gRoundFlag);
        YieldAbsolute();
    }
}

uint32_t NoteMainCall(std::span<const uint32_t>) {
    Log("main call in " + Number());
    return 0;
}

// The main-stack call happens within the slice: no other process gets in between "2" and "2 after
// its call".
void CallsOnMain() {
    for (;;) {
        Log("2");
        CallOnMainStack(NoteMainCall, nullptr, {});
        Log("2 after its call");
        YieldAbsolute();
    }
}

// Setting the flag does not stop the running slice; the process is held back from its next turn
// on.
void WaitsForTheFlag() {
    SetProcessWaitFlag(&gRoundFlag);
    for (;;) {
        Log("3");
        YieldAbsolute();
    }
}

// Sleeps 30 ticks from its launch while the rounds start at ticks 0, 18, 36 and 54, so it first
// runs in round 3.
void SleepsInRound() {
    PutProcessToSleep(int16_t(GetCurrentProcessNumber()), 30);
    for (;;) {
        Log("4");
        YieldAbsolute();
    }
}

void RoundChild() {
    for (;;) {
        Log("child " + Number());
        YieldAbsolute();
    }
}

void Creates() {
    YieldAbsolute();  // the first run ends here; the rounds start
    Log("5");
    // The child's first slice runs inside this call, which puts "child 8" between "5" and "5 made
    // 8". As number 8 it gets a second turn at the end of the same round.
    const int16_t child = LaunchInRound(RoundChild);
    Log("5 made " + std::to_string(child));
    for (;;) {
        YieldAbsolute();
        Log("5");
    }
}

// Takes part in every second round: 1 and 3 of the four.
void LowPriority() {
    SetProcessLowPriority(int16_t(GetCurrentProcessNumber()), 1);
    for (;;) {
        Log("6");
        YieldAbsolute();
    }
}

// The first yield uses up the launch slice, so "7" belongs to round 1 and the end to round 2.
void EndsInItsSecondRound() {
    YieldAbsolute();
    Log("7");
    YieldAbsolute();
    Log("7 ends");
    EndCurrentProcess();
}

TEST_F(SchedulerRoundTest, EveryKindOfSliceEndKeepsTheRoundsOrder) {
    gRoundFlag = 1;
    gPlainSlices = 0;
    // The launch order gives the numbers 1 to 7 that the log lines and the flag release count on.
    for (ProcessEntry entry :
         {Plain, CallsOnMain, WaitsForTheFlag, SleepsInRound, Creates, LowPriority, EndsInItsSecondRound})
        LaunchInRound(entry);
    // Each launch ran a first slice. Its lines and Plain's count are dropped so that both start
    // with round 1.
    gLog.clear();
    gPlainSlices = 0;
    for (int round = 1; round <= 4; ++round) {
        Log("round " + std::to_string(round));
        RunSchedulerRound(false);
        gRoundClockMs += 300;  // 18 ticks
    }
    // Process 3 joins in round 2 and 4 in round 3, 6 skips rounds 2 and 4, 7 is gone after round
    // 2, and the child made in round 1 stays last.
    const std::vector<std::string> expected = {"round 1",
                                               "1",
                                               "2",
                                               "main call in 0",
                                               "2 after its call",
                                               "5",
                                               "child 8",
                                               "5 made 8",
                                               "6",
                                               "7",
                                               "child 8",
                                               "round 2",
                                               "1",
                                               "2",
                                               "main call in 0",
                                               "2 after its call",
                                               "3",
                                               "5",
                                               "7 ends",
                                               "child 8",
                                               "round 3",
                                               "1",
                                               "2",
                                               "main call in 0",
                                               "2 after its call",
                                               "3",
                                               "4",
                                               "5",
                                               "6",
                                               "child 8",
                                               "round 4",
                                               "1",
                                               "2",
                                               "main call in 0",
                                               "2 after its call",
                                               "3",
                                               "4",
                                               "5",
                                               "child 8"};
    EXPECT_EQ(gLog, expected);
    EXPECT_FALSE(IsProcessAlive(7));
    // However a slice ended, the depth must come back to the same level; a missed step would add
    // up over the rounds.
    EXPECT_EQ(GetActivityDepth(), 1);
}

// Each process writes its own number times ten, so process 2 writes 20. Others write 10 and 30
// before it resumes, and it finds 20 again only if each switch saves and restores the word.
void YieldsAndNotes() {
    for (;;) {
        SetPendingErrorWord(int16_t(GetCurrentProcessNumber() * 10));
        YieldAbsolute();
        const bool own = PendingErrorWord() == GetCurrentProcessNumber() * 10 && CurrentProcessRecord() &&
                         CurrentProcessRecord()->processNumber == GetCurrentProcessNumber();
        Log(Number() + (own ? " own" : " other"));
    }
}

TEST_F(SchedulerRoundTest, TheContextHooksSeeTheSameStateAtEachSwitch) {
    ProcessHooks hooks;
    // The expected log fixes when the hooks run: save while the process leaving is still current,
    // restore before the next one has become current.
    hooks.saveContext = [](ProcessContext*) { Log("save in " + Number()); };
    hooks.restoreContext = [](const ProcessContext*, bool) { Log("restore in " + Number()); };
    SetProcessHooks(hooks);
    LaunchInRound(YieldsAndNotes);
    LaunchInRound(YieldsAndNotes);
    LaunchInRound(YieldsAndNotes);
    // The launches left each process inside its first yield, so every slice of the round begins
    // with the check and ends with a save.
    gLog.clear();
    SetPendingErrorWord(5);
    RunSchedulerRound(false);
    EXPECT_EQ(PendingErrorWord(), 5);  // the scheduler fiber keeps its own
    const std::vector<std::string> expected = {"restore in 0", "1 own",        "save in 1", "restore in 0", "2 own",
                                               "save in 2",    "restore in 0", "3 own",     "save in 3"};
    EXPECT_EQ(gLog, expected);
}

// The same processes without hooks, over two rounds, so each error word also has to survive from
// one round to the next.
TEST_F(SchedulerRoundTest, PassesKeepEachProcesssErrorsAndTheSchedulersOwn) {
    LaunchInRound(YieldsAndNotes);
    LaunchInRound(YieldsAndNotes);
    LaunchInRound(YieldsAndNotes);
    gLog.clear();
    SetPendingErrorWord(5);
    SetLastToolboxError(9);
    RunSchedulerRound(false);
    RunSchedulerRound(false);
    EXPECT_EQ(PendingErrorWord(), 5);
    EXPECT_EQ(gLog, (std::vector<std::string>{"1 own", "2 own", "3 own", "1 own", "2 own", "3 own"}));
}

// Round 1 gives "1" and "exclusive 2", and process 3 is held. In round 2 process 1 is passed over;
// process 2 logs "still 2" and lets go, so 3 runs. Round 3 is ordinary again.
void TakesTheProcessorThenGivesItBack() {
    YieldAbsolute();
    SetExclusiveProcess(uint16_t(GetCurrentProcessNumber()));
    Log("exclusive " + Number());
    YieldAbsolute();
    Log("still " + Number());
    SetExclusiveProcess(0);
    for (;;) {
        YieldAbsolute();
        Log(Number());
    }
}

// Yields before it logs, so its launch leaves no line and each round adds exactly one.
void Counts() {
    for (;;) {
        YieldAbsolute();
        Log(Number());
    }
}

TEST_F(SchedulerRoundTest, AnExclusiveProcessSetFromInsideHoldsTheRestOfTheRound) {
    LaunchInRound(Counts);
    LaunchInRound(TakesTheProcessorThenGivesItBack);
    LaunchInRound(Counts);
    gLog.clear();
    for (int round = 0; round < 3; ++round) RunSchedulerRound(false);
    // The third waits out the second round's exclusive part, then runs in it.
    EXPECT_EQ(gLog, (std::vector<std::string>{"1", "exclusive 2", "still 2", "3", "1", "2", "3"}));
}

// The clock moves within the slice, so 1000 ms have to be counted to this process as 60 ticks.
void RunsSixtyTicks() {
    for (;;) {
        gRoundClockMs += 1000;
        YieldAbsolute();
    }
}

void RunsThirtyTicks() {
    for (;;) {
        gRoundClockMs += 500;
        YieldAbsolute();
    }
}

TEST_F(SchedulerRoundTest, EachPassCountsItsTimeToTheRightProcess) {
    const int16_t a = LaunchInRound(RunsSixtyTicks);
    const int16_t b = LaunchInRound(RunsThirtyTicks);
    // The launch slices have already moved the clock, so the figures from before the rounds are
    // subtracted. Three rounds then give 3 x 60 = 180 and 3 x 30 = 90 ticks.
    const uint32_t aBefore = GetProcessTimes(a, nullptr), bBefore = GetProcessTimes(b, nullptr);
    for (int round = 0; round < 3; ++round) RunSchedulerRound(false);
    EXPECT_EQ(GetProcessTimes(a, nullptr) - aBefore, 180u);
    EXPECT_EQ(GetProcessTimes(b, nullptr) - bBefore, 90u);
}

TEST_F(SchedulerRoundTest, MeasuredSlicesAreCountedOneByOne) {
    LaunchInRound(Counts);
    LaunchInRound(Counts);
    LaunchInRound(Counts);
    SetActivityStatsEnabled(true);
    InitActivityStats();
    for (int round = 0; round < 2; ++round) RunSchedulerRound(false);
    EXPECT_EQ(GetActivityDepth(), 1);
    // Switched off again because the setting is global and the fixture does not reset it.
    SetActivityStatsEnabled(false);
    EXPECT_EQ(gLog.size(), 6u);
}

// Rounds run back to back: each kind of process that needs the scheduler
// fiber between two rounds (a sleeper whose time comes, a descriptor wait
// woken by the poll, a low priority, an abort, a freeze, a creation).
void RunsSevenMs() {
    // 7 ms is less than half a tick, so tick boundaries fall in different slices as the rounds go
    // on.
    for (;;) {
        Log(Number());
        gRoundClockMs += 7;
        Yield();
    }
}

// A sleep of one tick ends between rounds again and again, which makes the scheduler look for
// sleepers to wake.
void SleepsATick() {
    for (;;) {
        Log("sleeps " + Number());
        PutProcessToSleep(int16_t(GetCurrentProcessNumber()), 1);
        YieldAbsolute();
    }
}

// The read end comes first, then the write end. RunRoundsOf opens a new pipe for each run and
// closes it afterwards.
int gRoundPipe[2] = {-1, -1};

void WaitsForThePipe() {
    for (;;) {
        if (WaitForDescriptor(gRoundPipe[0], false) != 0) Log("wait failed");
        char c = 0;
        // Takes one byte for each wake-up, so every byte written gives one "read" line.
        if (read(gRoundPipe[0], &c, 1) == 1) Log("read " + Number());
    }
}

void FillsThePipe() {
    for (int i = 1;; ++i) {
        Log("fills " + Number());
        // Writes in every third slice, so the reader has to wait in between and the poll has
        // something to find.
        if (i % 3 == 0 && write(gRoundPipe[1], "x", 1) != 1) Log("write failed");
        gRoundClockMs += 5;
        Yield();
    }
}

void RunsEveryOtherRound() {
    SetProcessLowPriority(int16_t(GetCurrentProcessNumber()), 1);
    for (;;) {
        Log("low " + Number());
        Yield();
    }
}

void AbortsInItsFourthSlice() {
    for (int i = 1;; ++i) {
        Log("aborts " + Number());
        if (i == 4) AbortCurrentProcess();
        Yield();
    }
}

// Freezes from its third slice to its sixth, counting the launch slice as the first. It names
// process 1, so the process to be frozen must be launched first.
void FreezesTheFirstAWhile() {
    for (int i = 1;; ++i) {
        Log("freezer " + Number());
        if (i == 3) FreezeProcess(1);
        if (i == 6) UnfreezeProcess(1);
        Yield();
    }
}

void EndsInItsThirdSlice() {
    for (int i = 1;; ++i) {
        Log("child " + Number());
        if (i == 3) EndCurrentProcess();
        Yield();
    }
}

// The launch slice counts as the first, so the child appears in the middle of the run, when rounds
// are already being chained.
void CreatesInItsFifthSlice() {
    for (int i = 1;; ++i) {
        Log("creator " + Number());
        if (i == 5) LaunchInRound(EndsInItsThirdSlice);
        Yield();
    }
}

// The supervising loop's quit flag, raised from inside a slice, and its
// check before each round, which notes the tick it is given.
bool gQuitRaised = false;
bool TicksAndGoesOn(uint64_t nowTicks) {
    // Logs even when it answers false, so a run stopped by the flag ends with a "tick" line.
    Log("tick " + std::to_string(nowTicks));
    return !gQuitRaised;
}

void QuitsInItsSixthSlice() {
    for (int i = 1;; ++i) {
        Log("quitter " + Number());
        // The flag is looked at just before a round, so processes later in this round still get
        // their turn.
        if (i == 6) gQuitRaised = true;
        gRoundClockMs += 20;
        Yield();
    }
}

// What one run leaves behind for comparison. Log, times and clock must match between single and
// chained rounds; the switches differ by design and have checks of their own.
struct RoundsRun {
    std::vector<std::string> log;
    // Entry 0 belongs to process 1.
    std::vector<uint32_t> times;
    uint64_t clockMs = 0;
    // Fiber jumps during the rounds alone, without those of the launches.
    uint64_t switches = 0;
};

// With checked, each round is asked for as the supervising loop asks: a
// check before it, the rounds ending where it answers false.
RoundsRun RunRoundsOf(const std::vector<ProcessEntry>& entries, bool poll, bool backToBack, uint32_t rounds,
                      bool checked = false) {
    // Starts from empty tables each time, so that process numbers begin at 1 and two runs can be
    // compared line by line.
    DisposeSchedulerTables();
    DisposeProcessRecords();
    InitScheduler();
    gRoundClockMs = 5000000;
    gLog.clear();
    if (pipe(gRoundPipe) != 0) ADD_FAILURE() << "no pipe";
    for (ProcessEntry entry : entries) LaunchInRound(entry);
    gQuitRaised = false;
    // Read after the launches, since each of those jumps into the new process and back.
    const uint64_t switchesBefore = fiber::SwitchCount();
    if (checked && backToBack) {
        // The first check is made here and the later ones between the chained rounds, so the log
        // gets one "tick" line before each round, as in the loop below.
        if (TicksAndGoesOn(SchedulerTicks())) RunSchedulerRounds(poll, rounds, &TicksAndGoesOn);
    } else if (checked) {
        // The round limit is tested first, so no check is logged after the last permitted round.
        for (uint32_t i = 0; i < rounds && TicksAndGoesOn(SchedulerTicks()); ++i) RunSchedulerRound(poll);
    } else if (backToBack) {
        RunSchedulerRounds(poll, rounds);
    } else {
        for (uint32_t i = 0; i < rounds; ++i) RunSchedulerRound(poll);
    }
    // Copied before the tables are disposed, which also keeps any jumps made by the disposal out
    // of the count.
    RoundsRun run{gLog, {}, gRoundClockMs, fiber::SwitchCount() - switchesBefore};
    for (int16_t n = 1; n <= GetProcessCount(); ++n) run.times.push_back(GetProcessTimes(n, nullptr));
    DisposeSchedulerTables();
    // Closed after the tables are gone, when no process can still be waiting on the pipe.
    close(gRoundPipe[0]);
    close(gRoundPipe[1]);
    return run;
}

TEST_F(SchedulerRoundTest, RoundsBackToBackRunAsRoundsOneByOne) {
    // The order within a case matters: a process that needs the scheduler fiber is placed first,
    // in the middle and last, so the chain is broken at different points of the round.
    const std::vector<std::vector<ProcessEntry>> cases = {
        {RunsSevenMs},
        {RunsSevenMs, RunsSevenMs},
        {RunsSevenMs, SleepsATick, RunsSevenMs},
        {SleepsATick, RunsSevenMs},
        {RunsSevenMs, SleepsATick},
        {WaitsForThePipe, FillsThePipe, RunsSevenMs},
        {FillsThePipe, WaitsForThePipe},
        {RunsSevenMs, FillsThePipe, WaitsForThePipe},
        {RunsSevenMs, WaitsForThePipe, FillsThePipe},
        {RunsEveryOtherRound, RunsSevenMs},
        {RunsSevenMs, RunsEveryOtherRound},
        {RunsSevenMs, AbortsInItsFourthSlice, RunsSevenMs},
        {RunsSevenMs, FreezesTheFirstAWhile},
        {RunsSevenMs, CreatesInItsFifthSlice, RunsSevenMs},
    };
    for (std::size_t c = 0; c < cases.size(); ++c) {
        for (const bool poll : {false, true}) {
            const RoundsRun single = RunRoundsOf(cases[c], poll, false, 40);
            const RoundsRun chained = RunRoundsOf(cases[c], poll, true, 40);
            EXPECT_EQ(chained.log, single.log) << "case " << c << (poll ? " polling" : "");
            EXPECT_EQ(chained.times, single.times) << "case " << c << (poll ? " polling" : "");
            EXPECT_EQ(chained.clockMs, single.clockMs) << "case " << c << (poll ? " polling" : "");
            // Keeps two empty or stalled logs from passing as equal: 40 rounds must leave at least
            // 40 lines.
            EXPECT_GE(single.log.size(), 40u) << "case " << c;
        }
    }
}

// Two processes over 50 rounds make 100 slices. Chained, each is entered by one jump and a last
// one returns to the scheduler fiber: 101. One by one, a round goes in, across and back out: 150.
// A lone process needs one jump in and one out.
TEST_F(SchedulerRoundTest, RoundsBackToBackPassFromProcessToProcess) {
    // Two jumps a round instead of three; one process runs on without any.
    EXPECT_EQ(RunRoundsOf({Counts, Counts}, true, true, 50).switches, 2u * 50 + 1);
    EXPECT_EQ(RunRoundsOf({Counts, Counts}, true, false, 50).switches, 3u * 50);
    EXPECT_EQ(RunRoundsOf({Counts}, true, true, 50).switches, 2u);
}

// Checked before each round, back to back (passed on from process to
// process, or through the scheduler fiber where a sleeper or a pipe needs
// it): the same checks with the same ticks as before each call of a round,
// and no round after the flag is raised.
TEST_F(SchedulerRoundTest, RoundsBackToBackAreCheckedBeforeEachAsOneByOne) {
    const std::vector<std::vector<ProcessEntry>> cases = {
        {RunsSevenMs, QuitsInItsSixthSlice},
        {QuitsInItsSixthSlice, RunsSevenMs, RunsSevenMs},
        {RunsSevenMs, SleepsATick, QuitsInItsSixthSlice},
        {WaitsForThePipe, FillsThePipe, QuitsInItsSixthSlice},
    };
    for (std::size_t c = 0; c < cases.size(); ++c) {
        for (const bool poll : {false, true}) {
            const RoundsRun single = RunRoundsOf(cases[c], poll, false, 40, true);
            const RoundsRun chained = RunRoundsOf(cases[c], poll, true, 40, true);
            EXPECT_EQ(chained.log, single.log) << "case " << c << (poll ? " polling" : "");
            EXPECT_EQ(chained.clockMs, single.clockMs) << "case " << c << (poll ? " polling" : "");
            // The last line is a check, so the flag ended the run and not the limit of 40 rounds.
            EXPECT_EQ(single.log.back().rfind("tick ", 0), 0u) << "case " << c;
        }
    }
    // Passed on from process to process still: two jumps a round (a check
    // before each round and the last one's).
    const RoundsRun passed = RunRoundsOf({RunsSevenMs, QuitsInItsSixthSlice}, false, true, 40, true);
    // The check that answered false has no round after it, so there is one round fewer than "tick"
    // lines.
    const auto rounds = std::count_if(passed.log.begin(), passed.log.end(),
                                      [](const std::string& line) { return line.rfind("tick ", 0) == 0; }) - 1;
    // The flag goes up in the sixth slice and the launch took the first, which leaves at least
    // five rounds.
    EXPECT_GE(rounds, 5);
    EXPECT_EQ(passed.switches, 2u * uint64_t(rounds) + 1);
}

}  // namespace
