// Tests of the process kernel: creation, slices and priorities, waits,
// exclusive periods, lock bits, the stack check, the descriptor wait and the
// scheduler settings.
#include "engine/process/Scheduler.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <string>
#include <map>
#include <thread>
#include <vector>

#include "engine/process/ProcessHooks.h"
#include "engine/process/ProcessRecords.h"
#include "engine/process/ProcessTable.h"
#include "engine/process/SchedulerControl.h"
#include "engine/process/SchedulerTicker.h"
#include "engine/process/ShellHooks.h"
#include "platform/os/Clock.h"
#include "platform/fiber/Fiber.h"
#include "platform/toolbox/Memory.h"
#include "toolbox/system/memory/CheckedMemory.h"

namespace {

uint64_t gClockMs = 0;
uint64_t SchedulerClock() { return gClockMs; }

std::map<int, int> gSlices;  // process number -> slices run

void Looping() {
    for (;;) {
        ++gSlices[GetCurrentProcessNumber()];
        YieldAbsolute();
    }
}

uint32_t gSerialAtEnd = 0;
void EndsAtOnce() {
    gSerialAtEnd = CurrentProcessRecord()->serial;
    EndCurrentProcess();
}

const uint8_t kProcessName[] = "\x04Test";

int16_t LaunchTest(ProcessEntry entry, int32_t slice = -1) {
    return LaunchProcess(entry, slice, 65536, kProcessName, false, kOrdinaryProcessKind);
}

void Rounds(int n) {
    for (int i = 0; i < n; ++i) RunSchedulerRound(false);
}

class SchedulerTest : public ::testing::Test {
protected:
    void SetUp() override {
        gSlices.clear();
        gClockMs = 1000000;
        SetSchedulerClock(nullptr);
        InitScheduler();
    }
    void TearDown() override {
        DisposeSchedulerTables();
        DisposeProcessRecords();
        SetSchedulerClock(nullptr);
    }
};

TEST_F(SchedulerTest, LowPriorityRunsEveryOtherRoundAndFrozenNever) {
    const int16_t low = LaunchTest(Looping);
    const int16_t a = LaunchTest(Looping);
    const int16_t b = LaunchTest(Looping);
    const int16_t frozen = LaunchTest(Looping);
    ASSERT_EQ(std::vector<int16_t>({low, a, b, frozen}), std::vector<int16_t>({1, 2, 3, 4}));
    SetProcessLowPriority(low, 7);  // clamped to 1
    EXPECT_EQ(GetProcessLowPriority(low), 1);
    FreezeProcess(frozen);
    gSlices.clear();
    Rounds(100);
    EXPECT_EQ(gSlices[low], 50);
    EXPECT_EQ(gSlices[a], 100);
    EXPECT_EQ(gSlices[b], 100);
    EXPECT_EQ(gSlices[frozen], 0);

    EXPECT_EQ(GetProcessState(0), kProcessNoSuchNumber);
    EXPECT_EQ(GetProcessState(5), kProcessNoSuchNumber);
    EXPECT_EQ(GetProcessState(frozen), kProcessPaused);
    PutProcessToSleep(a, 600);
    EXPECT_EQ(GetProcessState(a), kProcessDelayed);
    EXPECT_EQ(GetProcessState(b), kProcessExecuting);

    // The quit flag lets frozen processes run; unfreezing with the negated
    // number keeps a running sleep.
    SetSchedulerQuitFlag(true);
    Rounds(1);
    EXPECT_EQ(gSlices[frozen], 1);
    SetSchedulerQuitFlag(false);
    FreezeProcess(a);
    UnfreezeProcess(int16_t(-a));
    EXPECT_EQ(GetProcessState(a), kProcessExecuting);  // the quit round ended its sleep
    PutProcessToSleep(a, 600);
    FreezeProcess(a);
    UnfreezeProcess(int16_t(-a));
    EXPECT_EQ(GetProcessState(a), kProcessDelayed);
    UnfreezeProcess(a);
    EXPECT_EQ(GetProcessState(a), kProcessExecuting);
}

// Launch from a process: the number, and when the new process first runs.
std::vector<std::string> gEvents;
int16_t gLaunchedFromProcess = 0;

void Child() {
    gEvents.push_back("child runs");
    for (;;) YieldAbsolute();
}

void Requester() {
    YieldAbsolute();
    gEvents.push_back("requester asks");
    gLaunchedFromProcess = LaunchTest(Child);
    gEvents.push_back("requester continues");
    for (;;) YieldAbsolute();
}

TEST_F(SchedulerTest, LaunchFromAProcessAnswersTheSameNumberAfterTheSlice) {
    gEvents.clear();
    const int16_t requester = LaunchTest(Requester);
    ASSERT_EQ(requester, 1);
    ASSERT_TRUE(gEvents.empty());
    Rounds(1);
    EXPECT_EQ(gEvents, (std::vector<std::string>{"requester asks", "child runs", "requester continues"}));
    EXPECT_EQ(gLaunchedFromProcess, 2);
    // The same number as creation from the scheduler fiber would give.
    DisposeSchedulerTables();
    DisposeProcessRecords();
    InitScheduler();
    EXPECT_EQ(LaunchTest(Looping), 1);
    EXPECT_EQ(LaunchTest(Looping), 2);
    EXPECT_EQ(GetProcessRecordByNumber(2)->processNumber, 2);
}

TEST_F(SchedulerTest, NamesKeepThirtyCharactersAndRecordsTheirFields) {
    uint8_t name[41];
    name[0] = 40;
    for (int i = 1; i <= 40; ++i) name[i] = uint8_t('A' + (i - 1) % 26);
    const int16_t n = LaunchProcess(Looping, -2, 65536, name, false, -3);
    ASSERT_EQ(n, 1);
    taskuser* record = GetProcessRecordByNumber(n);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->name[0], 30);
    EXPECT_EQ(std::memcmp(record->name + 1, name + 1, 30), 0);
    EXPECT_EQ(record->kind, -3);
    EXPECT_GT(record->serial, 0u);
    EXPECT_EQ(record->recordNumber, 1);
    EXPECT_EQ(record->transactionId, -1);
    EXPECT_EQ(record->inputCharMap[200], 200);
    EXPECT_EQ(record->stackFlag, 1);
    EXPECT_EQ(record->ended, 0);
    EXPECT_EQ(record->inUse, 1);
    EXPECT_EQ(GetProcessSerial(n), record->serial);
    EXPECT_EQ(GetProcessKindByNumber(n), -3);
    EXPECT_EQ(GetProcessKindByNumber(9), 0);
    EXPECT_EQ(GetProcessRecordByNumber(9), nullptr);
}

TEST_F(SchedulerTest, VariablesChangedMarksOneProcessOrEveryOne) {
    const int16_t a = LaunchTest(Looping), b = LaunchTest(Looping);
    ASSERT_TRUE(a > 0 && b > 0);
    MarkProcessVariablesChanged(a);
    MarkProcessVariablesChanged(99);  // no such process: nothing
    EXPECT_TRUE(ProcessVariablesChanged(a));
    EXPECT_FALSE(ProcessVariablesChanged(b));
    ClearProcessVariablesChanged(a);
    EXPECT_FALSE(ProcessVariablesChanged(a));
    MarkProcessVariablesChanged(-1);
    EXPECT_TRUE(ProcessVariablesChanged(a));
    EXPECT_TRUE(ProcessVariablesChanged(b));
    ClearProcessVariablesChanged(-1);
    EXPECT_FALSE(ProcessVariablesChanged(b));
}

void ReportsFailure() {
    ReportProcessStart(true);
    for (;;) YieldAbsolute();
}

TEST_F(SchedulerTest, EndedRecordsAreReusedWithNewSerialsAndFailedStartsAnswerZero) {
    const int32_t handles = mac::LiveHandleCount();
    const int16_t first = LaunchTest(EndsAtOnce);
    EXPECT_EQ(first, 1);
    EXPECT_FALSE(IsProcessAlive(1));  // ended before its first yield
    TaskUserBasic* retired = GetProcessRecordBySlot(1);
    ASSERT_NE(retired, nullptr);
    EXPECT_EQ(retired->ended, 1);
    EXPECT_EQ(retired->name[0], 4);
    EXPECT_EQ(mac::LiveHandleCount(), handles);
    EXPECT_EQ(LaunchTest(Looping), 1);
    EXPECT_GT(GetProcessSerial(1), gSerialAtEnd);
    // A waiting creator learns of a failed start.
    EXPECT_EQ(LaunchTest(ReportsFailure, 10), 0);
}

TEST_F(SchedulerTest, AFailedAllocationAnswersZeroAndLeavesNothing) {
    const int32_t handles = mac::LiveHandleCount();
    for (int n = 1; n <= 7; ++n) {
        mac::ScopedAllocationFailure failure(n);
        EXPECT_EQ(LaunchTest(Looping), 0) << n;
        EXPECT_EQ(int16_t(LastToolboxError()), mac::memFullErr) << n;
        EXPECT_EQ(mac::LiveHandleCount(), handles) << n;
    }
    EXPECT_EQ(LaunchTest(Looping), 1);
}

// Deep recursion ends with the stack-full error.
int16_t gRecursionResult = 0;
int32_t gDepthReached = 0;

int16_t Recurse(int32_t depth) {
    volatile char frame[512];
    frame[0] = 1;
    if (int16_t err = CheckFreeStack()) {
        gDepthReached = depth;
        return err;
    }
    return int16_t(Recurse(depth + 1) + frame[0] - 1);
}

void DeepRecursion() {
    gRecursionResult = Recurse(0);
    EndCurrentProcess();
}

TEST_F(SchedulerTest, DeepRecursionEndsWithTheStackFullError) {
    gRecursionResult = 0;
    EXPECT_EQ(LaunchTest(DeepRecursion), 1);
    EXPECT_EQ(gRecursionResult, kStackFullError);
    EXPECT_GT(gDepthReached, 50);
}

int gEnded = 0;
void RunsThenEnds() {
    YieldAbsolute();
    ++gEnded;
    EndCurrentProcess();
}

TEST_F(SchedulerTest, AThousandProcessesAreCreatedRunAndEnded) {
    gEnded = 0;
    for (int i = 1; i <= 1000; ++i)
        ASSERT_EQ(LaunchProcess(RunsThenEnds, -1, int32_t(GetProcessStackSize(3)), kProcessName, false, -10), i);
    EXPECT_EQ(GetProcessCount(), 1000);
    Rounds(1);
    EXPECT_EQ(gEnded, 1000);
    for (int16_t n = 1; n <= 1000; ++n) ASSERT_FALSE(IsProcessAlive(n));
    EXPECT_EQ(LaunchTest(Looping), 1);  // the lowest free numbers again
}

int16_t gOwnNumber = 0;
void NotesItsNumber() {
    gOwnNumber = int16_t(GetCurrentProcessNumber());
    for (;;) YieldAbsolute();
}
void YieldsOnceThenEnds() { YieldAbsolute(); }

// The number a launch from the scheduler's fiber answers is the one the
// process runs under and is found by, whatever came before it: a record
// taken without a process, one that ended in a round, one that ended at
// its start.
TEST_F(SchedulerTest, ALaunchedProcessRunsUnderTheNumberItsLaunchAnswers) {
    const struct {
        const char* before;
        ProcessEntry entry;
    } kCases[] = {{"a record without a process", nullptr},
                  {"a process that ended in a round", YieldsOnceThenEnds},
                  {"a process that ended at its start", EndsAtOnce}};
    for (const auto& c : kCases) {
        const int16_t earlier = LaunchProcess(c.entry, 0, 65536, kProcessName, false, kOrdinaryProcessKind);
        ASSERT_NE(earlier, 0) << c.before;
        Rounds(2);
        gOwnNumber = 0;
        const int16_t launched = LaunchTest(NotesItsNumber);
        Rounds(1);
        EXPECT_EQ(gOwnNumber, launched) << c.before;
        EXPECT_TRUE(IsProcessAlive(launched)) << c.before;
        ASSERT_NE(GetProcessRecordByNumber(launched), nullptr) << c.before;
        EXPECT_EQ(GetProcessRecordByNumber(launched)->recordNumber, uint16_t(launched)) << c.before;
    }
}

// What a process finds at its start and what it leaves behind, so that the
// next process of the same number can be compared with it.
struct StartState {
    int16_t number = 0;
    uint16_t slot = 0;
    uint32_t serial = 0;
    int16_t defaultTable = 0;
    int16_t statusWord = 0;
    uint8_t handlerArmed = 0;
    uint8_t inputMapByte = 0;
    uint16_t toolboxError = 0;
    int16_t pendingError = 0;
    int32_t freeStack = 0;
    bool deepStackZero = false;
};
std::vector<StartState> gStarts;
constexpr uintptr_t kDeepStackOffset = uintptr_t(1) << 20;

void LeavesItsMarks() {
    taskuser* record = CurrentProcessRecord();
    StartState s;
    s.number = int16_t(GetCurrentProcessNumber());
    s.slot = record->recordNumber;
    s.serial = record->serial;
    s.defaultTable = record->defaultTable;
    s.statusWord = record->statusWord;
    s.handlerArmed = record->handlerArmed;
    s.inputMapByte = record->inputCharMap[65];
    s.toolboxError = LastToolboxError();
    s.pendingError = PendingErrorWord();
    s.freeStack = GetFreeStackSpace();
    // A page a deep call would have used, well below the stack's top.
    auto* deep = reinterpret_cast<volatile uint8_t*>(fiber::CurrentStackPointer() - kDeepStackOffset);
    s.deepStackZero = *deep == 0;
    *deep = 0x5a;
    gStarts.push_back(s);
    record->defaultTable = 5;
    record->statusWord = 3;
    record->handlerArmed = 1;
    record->inputCharMap[65] = 0;
    SetLastToolboxError(77);
    SetPendingErrorWord(-5);
    YieldAbsolute();  // the marks are saved with the process's context
    EndCurrentProcess();
}

// A process that takes the number, the record slot and the stack of one
// that ended finds nothing of it: its record, its context and the deep
// pages of its stack are as new, and the first one's clean-up ran in full.
TEST_F(SchedulerTest, AProcessOfAReusedNumberFindsNothingOfTheOneBefore) {
    gStarts.clear();
    const int32_t handles = mac::LiveHandleCount();
    constexpr int32_t kStack = 8 << 20;
    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(LaunchProcess(LeavesItsMarks, -1, kStack, kProcessName, false, kOrdinaryProcessKind), 1);
        Rounds(1);
        ASSERT_FALSE(IsProcessAlive(1));
        EXPECT_EQ(mac::LiveHandleCount(), handles);
    }
    ASSERT_EQ(gStarts.size(), 2u);
    for (const StartState& s : gStarts) {
        EXPECT_EQ(s.number, 1);
        EXPECT_EQ(s.slot, 1);
        EXPECT_EQ(s.defaultTable, 0);
        EXPECT_EQ(s.statusWord, 0);
        EXPECT_EQ(s.handlerArmed, 0);
        EXPECT_EQ(s.inputMapByte, 65);
        EXPECT_EQ(s.toolboxError, 0);
        EXPECT_EQ(s.pendingError, 0);
        EXPECT_TRUE(s.deepStackZero);
    }
    EXPECT_GT(gStarts[1].serial, gStarts[0].serial);
    // The same stack (the same room at the start), not a new mapping.
    EXPECT_EQ(gStarts[1].freeStack, gStarts[0].freeStack);
}

TEST_F(SchedulerTest, AnExclusiveProcessStopsBlockingAfter900Ticks) {
    SetSchedulerClock(SchedulerClock);
    const int16_t a = LaunchTest(Looping);
    const int16_t b = LaunchTest(Looping);
    SetExclusiveProcess(uint16_t(a));
    gSlices.clear();
    Rounds(3);
    EXPECT_EQ(gSlices[a], 3);
    EXPECT_EQ(gSlices[b], 0);
    gClockMs += 901 * 1000 / 60 + 20;  // past 900 ticks
    Rounds(1);
    EXPECT_EQ(gSlices[b], 1);
    // The starvation hold keeps the exclusive period.
    SetExclusiveProcess(0);
    Rounds(1);
    SetStarvationHold(true);
    SetExclusiveProcess(uint16_t(a));
    gSlices.clear();
    gClockMs += 100000;
    Rounds(2);
    EXPECT_EQ(gSlices[b], 0);
    SetStarvationHold(false);
    SetExclusiveProcess(0);
}

void RunsOneTickAtATime() {
    for (;;) {
        gClockMs += 1000;  // 60 ticks per slice
        YieldAbsolute();
    }
}

TEST_F(SchedulerTest, ProcessTimesKeepOrResetTheInterval) {
    SetSchedulerClock(SchedulerClock);
    const int16_t n = LaunchTest(RunsOneTickAtATime);
    Rounds(2);
    uint32_t io = uint32_t(-2);
    const uint32_t total = GetProcessTimes(n, &io);
    EXPECT_EQ(total, 180u);  // the first run and two slices
    EXPECT_EQ(io, 180u);
    io = uint32_t(-2);
    GetProcessTimes(n, &io);
    EXPECT_EQ(io, 180u);  // kept
    io = uint32_t(-1);
    GetProcessTimes(n, &io);
    EXPECT_EQ(io, uint32_t(-1));  // nothing else
    io = 0;
    GetProcessTimes(n, &io);
    EXPECT_EQ(io, 180u);
    Rounds(1);
    io = 0;
    EXPECT_EQ(GetProcessTimes(n, &io), 240u);
    EXPECT_EQ(io, 60u);  // what ran since the reset
    EXPECT_EQ(GetProcessTimes(77, &io), 0u);
}

// Processes that yield at every step, each yield ending its slice, on the
// system's clock: most yields end on the last reading, yet every tick the
// two run is charged to one of them, as the ticker thread that starts and
// stops with the scheduler tells the yields when a tick begins.
void YieldsAtEveryStep() {
    for (;;) Yield();
}

int16_t gYielders[2] = {};
uint32_t gChargedBefore = 0;
uint64_t gChargeDeadline = 0;
uint32_t ChargedToYielders() {
    return GetProcessTimes(gYielders[0], nullptr) + GetProcessTimes(gYielders[1], nullptr) - gChargedBefore;
}
bool UntilEightTicksCharged(uint64_t) { return ChargedToYielders() < 8 && SchedulerTicks() < gChargeDeadline; }

int ThreadsOfTheProgram() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("Threads:", 0) == 0) return std::atoi(line.c_str() + 8);
    return -1;
}

// A joined thread can stay in the count for a moment after the join, until
// the kernel reaps it (seen on a loaded machine): the count is read once it
// holds still, and a fall is waited for, a second at most.
int SettledThreadCount() {
    int last = ThreadsOfTheProgram();
    for (int same = 0, turns = 0; same < 3 && turns < 200; ++turns) {
        usleep(5000);
        const int now = ThreadsOfTheProgram();
        same = now == last ? same + 1 : 0;
        last = now;
    }
    return last;
}
bool ThreadCountBecomes(int expected) {
    for (int turns = 0; turns < 200; ++turns) {
        if (ThreadsOfTheProgram() == expected) return true;
        usleep(5000);
    }
    return ThreadsOfTheProgram() == expected;
}

TEST_F(SchedulerTest, YieldsOnTheLastReadingStillChargeEveryTick) {
    const uint64_t start = SchedulerTicks();
    // The ticker publishes the tick it finds the clock in.
    while (LatestTickStartMs() < SchedulerMilliseconds() - 40 && SchedulerTicks() < start + 120) usleep(1000);
    EXPECT_GE(LatestTickStartMs() + 40, SchedulerMilliseconds());

    gYielders[0] = LaunchTest(YieldsAtEveryStep, 0);
    gYielders[1] = LaunchTest(YieldsAtEveryStep, 0);
    gChargedBefore = 0;
    gChargedBefore = ChargedToYielders();
    const uint64_t from = SchedulerTicks();
    gChargeDeadline = from + 120;
    RunSchedulerRounds(false, UINT32_MAX, UntilEightTicksCharged);
    EXPECT_GE(ChargedToYielders(), 8u);
    EXPECT_LE(ChargedToYielders(), SchedulerTicks() - from);

    const int threads = SettledThreadCount();
    DisposeSchedulerTables();
    EXPECT_TRUE(ThreadCountBecomes(threads - 1));
    InitScheduler();
    EXPECT_EQ(ThreadsOfTheProgram(), threads);
}

// The ticker's thread, found as the one its start adds to the program's.
std::set<std::string> TasksOfTheProgram() {
    std::set<std::string> tasks;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task"))
        tasks.insert(entry.path().filename().string());
    return tasks;
}
std::string RestartedTickerTask() {
    StopTicker();
    const std::set<std::string> before = TasksOfTheProgram();
    StartTicker();
    std::string found;
    for (const std::string& task : TasksOfTheProgram())
        if (!before.contains(task)) found = task;
    return found;
}
// The times a thread went to sleep: each of the ticker's waits.
uint64_t TimesAsleep(const std::string& task) {
    std::ifstream status("/proc/self/task/" + task + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("voluntary_ctxt_switches:", 0) == 0) return std::strtoull(line.c_str() + 24, nullptr, 10);
    return 0;
}

// The ticker wakes about once a tick, also where the coarse clock shows
// each step well after its time: not in small waits for the step to show.
TEST_F(SchedulerTest, TheTickerWakesAboutOnceATick) {
    const std::string ticker = RestartedTickerTask();
    ASSERT_FALSE(ticker.empty());
    usleep(200000);  // it learns how late the clock shows a step
    const uint64_t asleep = TimesAsleep(ticker);
    const uint64_t from = SchedulerTicks();
    usleep(500000);
    const uint64_t ticks = SchedulerTicks() - from;
    ASSERT_GE(ticks, 20u);
    EXPECT_LE(TimesAsleep(ticker) - asleep, 3 * ticks);
}

// The published tick never runs ahead of the scheduler's clock, and most
// readings of the clock find it published already (half, at the least: a
// loaded machine may hold the ticker's thread back a few milliseconds).
TEST_F(SchedulerTest, ThePublishedTickIsTheClocksAndNeverAhead) {
    usleep(200000);
    const uint64_t from = SchedulerTicks();
    uint32_t readings = 0, current = 0;
    while (SchedulerTicks() < from + 30) {
        const uint64_t published = LatestTickStartMs();
        const uint64_t ms = SchedulerMilliseconds();
        ASSERT_LE(published, ms);
        ++readings;
        current += os::TicksFromMilliseconds(published) == os::TicksFromMilliseconds(ms);
        usleep(300);
    }
    EXPECT_GE(current * 2, readings);
}

// A slice of a tick opened after a yield that ended its slice on the last
// reading without reading again still lasts its tick: the process before
// works 10 ms before each yield, a reading that old would cut it short.
using SteadyClock = std::chrono::steady_clock;
std::vector<double> gSliceMs;
void WorksTenMsAYield() {
    for (;;) {
        const auto until = SteadyClock::now() + std::chrono::milliseconds(10);
        while (SteadyClock::now() < until) {
        }
        Yield();
    }
}
void NotesItsSlices() {
    for (;;) {
        const uint64_t opened = SlicesOpened();
        const auto start = SteadyClock::now();
        auto last = start;
        while (SlicesOpened() == opened) {
            last = SteadyClock::now();
            Yield();
        }
        gSliceMs.push_back(std::chrono::duration<double, std::milli>(last - start).count());
    }
}
bool UntilTwentySixSlices(uint64_t) { return gSliceMs.size() < 26 && SchedulerTicks() < gChargeDeadline; }

TEST_F(SchedulerTest, ATicksSliceAfterASparedReadingLastsItsTick) {
    gSliceMs.clear();
    LaunchTest(WorksTenMsAYield, 0);
    LaunchTest(NotesItsSlices, 1);
    gChargeDeadline = SchedulerTicks() + 300;
    RunSchedulerRounds(false, UINT32_MAX, UntilTwentySixSlices);
    ASSERT_EQ(gSliceMs.size(), 26u);
    // A tick less the coarse clock's step and lag (about 14 ms; a slice measured from a spared
    // reading lasts about 6). The median: on a loaded machine one slice can be noted late.
    // The first slice is the creation's.
    std::vector<double> slices(gSliceMs.begin() + 1, gSliceMs.end());
    std::nth_element(slices.begin(), slices.begin() + slices.size() / 2, slices.end());
    EXPECT_GE(slices[slices.size() / 2], 11.0);
}

// The yields a reading of the clock leaves before the next: 7 at a process's first reading and
// after one that finds the clock moved, doubled up to 63 while readings find it where it was
// once the process has run a step of the clock, through its slices. Lines far quicker than the
// step reach 63; a process started next starts again from 7; lines of a step each keep 7, so
// that such a slice is not let run eight times longer past its end.
bool gLinesOfAStep = false;
int32_t gSlicesNoted = 0;
std::vector<uint32_t> gCounts;  // the count each reading left, in slices that went on
void NotesItsReadings() {
    for (; gSlicesNoted < 6; ++gSlicesNoted) {
        const uint64_t opened = SlicesOpened();
        while (SlicesOpened() == opened) {
            if (gLinesOfAStep)
                for (const uint64_t ms = SchedulerMilliseconds(); SchedulerMilliseconds() == ms;) {
                }
            const uint32_t left = *kernel_cells::yield.yieldsBeforeClock;
            Yield();
            if (left == 0 && SlicesOpened() == opened) gCounts.push_back(*kernel_cells::yield.yieldsBeforeClock);
        }
    }
    EndCurrentProcess();
}
bool UntilSixSlices(uint64_t) { return gSlicesNoted < 6 && SchedulerTicks() < gChargeDeadline; }

TEST_F(SchedulerTest, ReadingsGrowApartOnlyWhileTheClockStandsStill) {
    for (const bool linesOfAStep : {false, false, true}) {
        SCOPED_TRACE(linesOfAStep ? "lines of a step" : "quick lines");
        gLinesOfAStep = linesOfAStep;
        gSlicesNoted = 0;
        gCounts.clear();
        LaunchTest(NotesItsReadings, 3);
        gChargeDeadline = SchedulerTicks() + 300;
        RunSchedulerRounds(false, UINT32_MAX, UntilSixSlices);
        Rounds(2);
        ASSERT_EQ(gSlicesNoted, 6);
        ASSERT_FALSE(gCounts.empty());
        EXPECT_EQ(gCounts[0], 7u);
        for (size_t r = 1; r < gCounts.size(); ++r) {
            if (gCounts[r] != 7u) {
                EXPECT_EQ(gCounts[r], std::min(2 * gCounts[r - 1] + 1, 63u)) << r;
            }
        }
        EXPECT_EQ(*std::max_element(gCounts.begin(), gCounts.end()), linesOfAStep ? 7u : 63u);
    }
}

// Slices end on the 64-bit clock, also far beyond the 32-bit wrap.
int gYieldsSeen = 0;
void YieldsUntilTheSliceEnds() {
    for (;;) {
        gClockMs += 10;
        ++gYieldsSeen;
        Yield();
    }
}

TEST_F(SchedulerTest, SliceEndsHoldBeyondTheThirtyTwoBitWrap) {
    SetSchedulerClock(SchedulerClock);
    gClockMs = (uint64_t(1) << 32) - 50;  // the slice crosses 2^32 ms
    gYieldsSeen = 0;
    LaunchTest(YieldsUntilTheSliceEnds, -6);  // 6 ticks = 96 ms
    EXPECT_EQ(gYieldsSeen, 10);
}

// Waits on flags, counters and lock bits.
uint16_t gFlag = 1;
int32_t gCounter = 1;
void WaitsOnFlag() {
    SetProcessWaitFlag(&gFlag);
    for (;;) {
        ++gSlices[GetCurrentProcessNumber()];
        YieldAbsolute();
    }
}
void WaitsOnCounter() {
    SetProcessIOWait(&gCounter);
    for (;;) {
        ++gSlices[GetCurrentProcessNumber()];
        YieldAbsolute();
    }
}

TEST_F(SchedulerTest, FlagAndCounterWaitsHoldUntilReleased) {
    gFlag = 1;
    gCounter = 1;
    const int16_t f = LaunchTest(WaitsOnFlag);
    const int16_t c = LaunchTest(WaitsOnCounter);
    gSlices.clear();
    Rounds(3);
    EXPECT_EQ(GetProcessState(f), kProcessWaitingForFlag);
    EXPECT_EQ(GetProcessState(c), kProcessWaitingForIO);
    EXPECT_EQ(gSlices[f] + gSlices[c], 0);
    EXPECT_EQ(AnyProcessReady(), 0);
    uint16_t other = 1;
    EXPECT_FALSE(ReleaseProcessWaitFlag(f, 0, &other));  // not the word it waits on
    EXPECT_FALSE(ReleaseProcessWaitFlag(9, 0, nullptr));
    EXPECT_TRUE(ReleaseProcessWaitFlag(f, 0, &gFlag));
    gCounter = 0;
    EXPECT_EQ(AnyProcessReady(), 2);
    Rounds(2);
    EXPECT_EQ(gSlices[f], 2);
    EXPECT_EQ(gSlices[c], 2);
}

uint8_t gBits[2] = {};
std::vector<std::string> gLockEvents;

void HolderYieldsWhileHolding() {
    LockBitWaiting(gBits, 3);
    gLockEvents.push_back("holder took");
    for (int i = 0; i < 3; ++i) YieldAbsolute();
    gLockEvents.push_back("holder clears");
    ClearBitUnlessOwner(gBits, 3);
    for (;;) YieldAbsolute();
}

void Waiter() {
    gLockEvents.push_back("waiter waits");
    LockBitWaiting(gBits, 3);
    gLockEvents.push_back("waiter took");
    ClearBitUnlessOwner(gBits, 3);
    for (;;) YieldAbsolute();
}

TEST_F(SchedulerTest, ALockBitWaiterLetsTheHolderRun) {
    gBits[0] = gBits[1] = 0;
    gLockEvents.clear();
    LaunchTest(HolderYieldsWhileHolding);
    LaunchTest(Waiter);
    LaunchTest(Looping);
    EXPECT_EQ(gBits[0], 0x10);
    Rounds(6);
    EXPECT_EQ(gLockEvents, (std::vector<std::string>{"holder took", "waiter waits", "holder clears", "waiter took"}));
    EXPECT_EQ(gBits[0], 0);
    EXPECT_EQ(GetExclusiveProcess(), 0);
}

uint32_t SumArguments(std::span<const uint32_t> arguments) {
    uint32_t sum = uint32_t(arguments.size()) * 1000;
    for (uint32_t a : arguments) sum += a;
    return sum;
}

uint32_t gMainResult = 0;
uint16_t gNumberInMainCall = 99;
uint32_t NoteNumber(std::span<const uint32_t>) {
    gNumberInMainCall = GetCurrentProcessNumber();
    return 0;
}

void CallsOnMainStack() {
    const uint32_t arguments[] = {5, 0, 7};
    CallOnMainStack(SumArguments, &gMainResult, arguments);
    CallOnMainStack(NoteNumber, nullptr, {});
    for (;;) YieldAbsolute();
}

TEST_F(SchedulerTest, MainStackCallsPassEveryArgument) {
    LaunchTest(CallsOnMainStack);
    Rounds(1);
    EXPECT_EQ(gMainResult, 3012u);  // three arguments, the 0 included
    EXPECT_EQ(gNumberInMainCall, 0);
}

void QuitsFatally() { FatalQuit(); }

TEST_F(SchedulerTest, FatalQuitExitsWithAnErrorStatus) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(LaunchTest(QuitsFatally), ::testing::ExitedWithCode(1), "");
    EXPECT_EXIT(FatalQuit(), ::testing::ExitedWithCode(1), "");
}

// The idle wait.
int gPipe[2] = {-1, -1};
std::chrono::steady_clock::time_point gReadAt;
char gRead = 0;

void ReadsThePipe() {
    if (WaitForDescriptor(gPipe[0], false) == 0) {
        gReadAt = std::chrono::steady_clock::now();
        if (read(gPipe[0], &gRead, 1) != 1) gRead = '?';
    }
    EndCurrentProcess();
}

// Whether the thread of the test is asleep in epoll_wait (its syscall as
// the kernel shows it); nullopt where the kernel does not show it.
std::optional<bool> MainThreadInEpollWait() {
    std::ifstream in("/proc/self/task/" + std::to_string(getpid()) + "/syscall");
    std::string first;
    if (!(in >> first)) return std::nullopt;
    // A thread on a processor at that moment reads "running": not asleep yet.
    if (first == "running") return false;
    char* end = nullptr;
    const long number = std::strtol(first.c_str(), &end, 10);
    if (end == first.c_str() || *end != 0) return std::nullopt;
    // epoll_wait, epoll_pwait and epoll_pwait2 on x86-64.
    return number == 232 || number == 281 || number == 441;
}

TEST_F(SchedulerTest, AnIdleSchedulerWakesAtOnceWhenAPipeBecomesReadable) {
    ASSERT_EQ(pipe(gPipe), 0);
    gRead = 0;
    const int16_t n = LaunchTest(ReadsThePipe);
    EXPECT_EQ(GetProcessState(n), kProcessWaitingForIO);
    // The byte is written once the scheduler sleeps in the kernel (seen
    // there, or, where the kernel does not show it, after a while), so the
    // wake is the pipe's and not a time-out's, whatever the machine's load.
    std::chrono::steady_clock::time_point wroteAt;
    bool sawSleep = false;
    std::thread writer([&] {
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        for (;;) {
            const std::optional<bool> asleep = MainThreadInEpollWait();
            if (!asleep) {
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
                break;
            }
            if (*asleep) {
                sawSleep = true;
                break;
            }
            if (std::chrono::steady_clock::now() > giveUp) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        wroteAt = std::chrono::steady_clock::now();
        EXPECT_EQ(write(gPipe[1], "x", 1), 1);
    });
    int rounds = 0;
    while (gRead == 0 && rounds < 100) {
        RunSchedulerRound(true);
        ++rounds;
    }
    writer.join();
    EXPECT_EQ(gRead, 'x');
    EXPECT_LE(rounds, 3);  // it slept in the kernel, not in a loop
    if (MainThreadInEpollWait().has_value()) {
        EXPECT_TRUE(sawSleep);
    }
    // Woken by the byte: well before the idle wait's end, the time-out that
    // would have woken it otherwise.
    EXPECT_LT(gReadAt - wroteAt, std::chrono::milliseconds(kMaxIdleWaitMs * 9 / 10));
    EXPECT_FALSE(IsProcessAlive(n));
    close(gPipe[0]);
    close(gPipe[1]);
}

TEST_F(SchedulerTest, AnIdleSchedulerSleepsUntilTheNextWakeTime) {
    const int16_t n = LaunchTest(Looping);
    PutProcessToSleep(n, 12);  // 200 ms
    gSlices.clear();
    const auto start = std::chrono::steady_clock::now();
    int rounds = 0;
    while (gSlices[n] == 0 && rounds < 100) {
        RunSchedulerRound(true);
        ++rounds;
    }
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(gSlices[n], 1);
    EXPECT_LE(rounds, 3);
    EXPECT_GE(waited, std::chrono::milliseconds(180));
    EXPECT_LT(waited, std::chrono::milliseconds(600));
}

// Scheduler settings against a fake resource store.
std::map<int16_t, std::vector<uint8_t>> gStore;
int16_t FakeGet(uint32_t type, int16_t id, std::vector<uint8_t>* data) {
    if (type != kSchedulerSettingsType || !gStore.count(id)) return kResourceMissing;
    *data = gStore[id];
    return 0;
}
int16_t FakePut(uint32_t type, int16_t id, std::span<const uint8_t> data) {
    if (type != kSchedulerSettingsType) return -1;
    gStore[id].assign(data.begin(), data.end());
    return 0;
}

std::vector<uint8_t> Settings(uint16_t ticks, uint16_t maxTicks, uint16_t minTicks, uint16_t preset) {
    std::vector<uint8_t> data(26, 0);
    const uint16_t fields[4] = {ticks, maxTicks, minTicks, preset};
    std::memcpy(data.data(), fields, sizeof fields);
    return data;
}

TEST_F(SchedulerTest, SchedulerSettingsReadPresetsAndWriteTheMatchingOne) {
    uint16_t ticks = 9, low = 9, high = 9;
    int16_t preset = 0;
    SetSchedulerResourceHooks({});
    EXPECT_EQ(ReadSchedulerSettings(2, &ticks, &low, &high), kResourceMissing);
    EXPECT_EQ(std::vector<uint16_t>({ticks, low, high}), std::vector<uint16_t>({0, 0, 256}));

    SetSchedulerResourceHooks({FakeGet, FakePut});
    struct Case {
        std::vector<uint8_t> stored;
        int16_t preset;
        uint16_t ticks, low, high;
    };
    const Case cases[] = {
        {Settings(0, 8, 0, 0), 2, 0, 0, 256},          // older databases' second preset
        {Settings(0, 16, 1, 0), 1, 0, 256, 4096},      // matched
        {Settings(5, 1, 0, 3), 3, 5, 0, 256},          // stored preset
        {Settings(90, 3, 0x102, 4), 4, 60, 512, 768},  // custom: low byte, clamped ticks
    };
    for (const Case& c : cases) {
        gStore[2] = c.stored;
        EXPECT_EQ(ReadSchedulerSettings(-1, &ticks, &low, &high, &preset), 0);
        EXPECT_EQ(preset, c.preset);
        EXPECT_EQ(std::vector<uint16_t>({ticks, low, high}), std::vector<uint16_t>({c.ticks, c.low, c.high}));
    }
    EXPECT_EQ(WriteSchedulerSettings(7, 5, 0, 256), 0);
    EXPECT_EQ(gStore[7], Settings(5, 1, 0, 3));
    EXPECT_EQ(WriteSchedulerSettings(7, 2, 512, 1024), 0);
    EXPECT_EQ(gStore[7], Settings(2, 4, 2, 4));
    gStore[8] = std::vector<uint8_t>(3, 0);  // too short
    EXPECT_EQ(ReadSchedulerSettings(8, &ticks, &low, &high), kResourceMissing);
    SetSchedulerResourceHooks({});
}

}  // namespace

namespace {

TEST_F(SchedulerTest, HidingBusyCountsAndTheNoSwitchDepthGateEvents) {
    SetSchedulerClock(SchedulerClock);
    const int16_t first = LaunchTest(Looping);
    const int16_t second = LaunchTest(Looping);
    HideProcess(first);  // the first process is never hidden
    EXPECT_EQ(IsProcessHidden(first), 0);
    EXPECT_TRUE(CanProcessTakeEvent(second, false));
    HideProcess(second);
    EXPECT_EQ(IsProcessHidden(second), 1);
    EXPECT_FALSE(CanProcessTakeEvent(second, false));
    ShowProcess(second);
    AdjustProcessBusyCount(second, false);
    EXPECT_FALSE(CanProcessTakeEvent(second, false));
    AdjustProcessBusyCount(second, true);
    AdjustProcessBusyCount(0, false);  // process 0: the no-switch depth
    EXPECT_EQ(GetNoSwitchDepth(), 1);
    EXPECT_FALSE(CanProcessTakeEvent(second, false));
    AdjustProcessBusyCount(0, true);
    EXPECT_TRUE(CanProcessTakeEvent(second, true));
    EXPECT_FALSE(CanProcessTakeEvent(9, false));
    EXPECT_EQ(IsProcessHidden(9), 0);

    gClockMs = 2000000;
    PutProcessToSleep(second, 5);
    EXPECT_EQ(GetProcessSleepStart(second), 120000);
    EXPECT_EQ(GetProcessSleepStart(9), 0);
}

}  // namespace

namespace {

std::vector<uint16_t> gErrorsSeen;
void KeepsItsError() {
    const uint16_t own = uint16_t(100 + GetCurrentProcessNumber());
    SetLastToolboxError(own);
    for (;;) {
        YieldAbsolute();
        gErrorsSeen.push_back(LastToolboxError());
        SetLastToolboxError(own);
    }
}

uint32_t gCacheOwner = 0;
uint32_t CacheOwner() { return gCacheOwner; }
int gCacheWaitsDone = 0;
void WaitsForTheCache() {
    WaitWhileCacheOwner(7);
    ++gCacheWaitsDone;
    EndCurrentProcess();
}

TEST_F(SchedulerTest, EachProcessKeepsItsContextAndCacheWaitsEnd) {
    gErrorsSeen.clear();
    LaunchTest(KeepsItsError);
    LaunchTest(KeepsItsError);
    SetLastToolboxError(5);
    Rounds(2);
    EXPECT_EQ(gErrorsSeen, (std::vector<uint16_t>{101, 102, 101, 102}));

    ProcessHooks hooks;
    hooks.cacheOperationOwner = CacheOwner;
    SetProcessHooks(hooks);
    gCacheOwner = 7;
    gCacheWaitsDone = 0;
    const int16_t n = LaunchTest(WaitsForTheCache);
    Rounds(3);
    EXPECT_EQ(gCacheWaitsDone, 0);
    gCacheOwner = 0;
    Rounds(1);
    EXPECT_EQ(gCacheWaitsDone, 1);
    EXPECT_FALSE(IsProcessAlive(n));
    SetProcessHooks({});
}

}  // namespace

namespace {

int32_t gWaitAnswer = 99;
int gSharedPipe[2] = {-1, -1};
void WaitsOnTheSharedPipe() {
    gWaitAnswer = WaitForDescriptor(gSharedPipe[0], false);
    for (;;) YieldAbsolute();
}

void WaitsOnTheSharedPipeForThreeTicks() {
    gWaitAnswer = WaitForDescriptorFor(gSharedPipe[0], false, 3);
    for (;;) YieldAbsolute();
}

// A bounded wait is given up once its ticks have passed, with nothing to read.
TEST_F(SchedulerTest, ABoundedDescriptorWaitEndsAfterItsTicks) {
    SetSchedulerClock(SchedulerClock);
    ASSERT_EQ(pipe(gSharedPipe), 0);
    gWaitAnswer = 99;
    const int16_t a = LaunchTest(WaitsOnTheSharedPipeForThreeTicks);
    Rounds(2);
    EXPECT_EQ(GetProcessState(a), kProcessWaitingForIO);
    EXPECT_EQ(gWaitAnswer, 99);
    gClockMs += 4 * 1000 / 60 + 20;  // past 3 ticks
    Rounds(1);
    EXPECT_EQ(gWaitAnswer, 2);
    EXPECT_EQ(GetProcessState(a), kProcessExecuting);
    close(gSharedPipe[0]);
    close(gSharedPipe[1]);
}

TEST_F(SchedulerTest, ADescriptorWaitEndsOnAStopRequestAndSeveralMayWaitForOneFd) {
    ASSERT_EQ(pipe(gSharedPipe), 0);
    const int16_t a = LaunchTest(WaitsOnTheSharedPipe);
    const int16_t b = LaunchTest(WaitsOnTheSharedPipe);
    EXPECT_EQ(GetProcessState(a), kProcessWaitingForIO);
    EXPECT_EQ(GetProcessState(b), kProcessWaitingForIO);
    GetProcessRecordByNumber(a)->stopRequested = 1;
    Rounds(1);
    EXPECT_EQ(gWaitAnswer, 1);
    EXPECT_EQ(GetProcessState(a), kProcessExecuting);
    EXPECT_EQ(GetProcessState(b), kProcessWaitingForIO);
    gWaitAnswer = 99;
    ASSERT_EQ(write(gSharedPipe[1], "y", 1), 1);
    RunSchedulerRound(true);
    EXPECT_EQ(gWaitAnswer, 0);
    EXPECT_EQ(GetProcessState(b), kProcessExecuting);
    EXPECT_EQ(WaitForDescriptor(gSharedPipe[0], false), 0);  // the scheduler fiber polls
    close(gSharedPipe[0]);
    close(gSharedPipe[1]);
}

int32_t gKeptWaits = 0;
int gOpenBetweenWaits = 0;

int OpenDescriptors() {
    int n = 0;
    for (int fd = 0; fd < 4096; ++fd)
        if (fcntl(fd, F_GETFD) >= 0) ++n;
    return n;
}

void WaitsTwiceOnTheKeptPipe() {
    char byte = 0;
    for (int i = 0; i < 2; ++i) {
        if (WaitForKeptDescriptor(gSharedPipe[0], false, 0) != 0) break;
        EXPECT_EQ(read(gSharedPipe[0], &byte, 1), 1);
        ++gKeptWaits;
        if (i == 0) gOpenBetweenWaits = OpenDescriptors();
    }
    EndCurrentProcess();
}

// A kept registration stays from one wait to the next (no duplicate made
// and closed each time), still reports readiness, and goes with the process.
TEST_F(SchedulerTest, AKeptDescriptorWaitWakesEachTimeAndEndsWithItsProcess) {
    ASSERT_EQ(pipe(gSharedPipe), 0);
    gKeptWaits = 0;
    const int16_t a = LaunchTest(WaitsTwiceOnTheKeptPipe);
    Rounds(1);
    EXPECT_EQ(GetProcessState(a), kProcessWaitingForIO);
    const int waiting = OpenDescriptors();
    ASSERT_EQ(write(gSharedPipe[1], "x", 1), 1);
    RunSchedulerRound(true);
    RunSchedulerRound(true);
    EXPECT_EQ(gKeptWaits, 1);
    EXPECT_EQ(gOpenBetweenWaits, waiting);
    EXPECT_EQ(GetProcessState(a), kProcessWaitingForIO);
    ASSERT_EQ(write(gSharedPipe[1], "y", 1), 1);
    RunSchedulerRound(true);
    RunSchedulerRound(true);
    EXPECT_EQ(gKeptWaits, 2);
    EXPECT_FALSE(IsProcessAlive(a));
    EXPECT_EQ(OpenDescriptors(), waiting - 1);
    close(gSharedPipe[0]);
    close(gSharedPipe[1]);
}

int gSocketPair[2] = {-1, -1};
int gOpenAfterBothWaits = 0;
int gOpenAfterRelease = 0;

// Reads once and waits to write on the same kept socket, then lets the
// registration go and closes the socket.
void ReadsWritesAndReleases() {
    char byte = 0;
    EXPECT_EQ(WaitForKeptDescriptor(gSocketPair[0], false, 0), 0);
    EXPECT_EQ(read(gSocketPair[0], &byte, 1), 1);
    EXPECT_EQ(WaitForKeptDescriptor(gSocketPair[0], true, 0), 0);
    gOpenAfterBothWaits = OpenDescriptors();
    ReleaseKeptDescriptor(gSocketPair[0]);
    gOpenAfterRelease = OpenDescriptors();
    close(gSocketPair[0]);
    for (;;) YieldAbsolute();
}

// The kept registration turns to the other direction without a new
// duplicate, and once released nothing holds the socket open: the peer
// sees the end as soon as the process closes its descriptor.
TEST_F(SchedulerTest, AKeptDescriptorTurnsToWritingAndItsReleaseLetsTheSocketClose) {
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, gSocketPair), 0);
    gOpenAfterRelease = 0;
    const int16_t a = LaunchTest(ReadsWritesAndReleases);
    Rounds(1);
    EXPECT_EQ(GetProcessState(a), kProcessWaitingForIO);
    const int waiting = OpenDescriptors();
    ASSERT_EQ(write(gSocketPair[1], "x", 1), 1);
    for (int round = 0; round < 50 && gOpenAfterRelease == 0; ++round) RunSchedulerRound(true);
    EXPECT_EQ(gOpenAfterBothWaits, waiting);
    EXPECT_EQ(gOpenAfterRelease, waiting - 1);
    char byte = 0;
    EXPECT_EQ(read(gSocketPair[1], &byte, 1), 0);  // the end, not a wait
    close(gSocketPair[1]);
}

int gSocketReads = 0;
bool gWroteAfterFull = false;

// As the web host does: the read or send first, the wait only on EAGAIN.
void ReadsTwiceThenFillsAndWritesOnAKeptSocket() {
    char byte = 0;
    for (int i = 0; i < 2; ++i) {
        while (read(gSocketPair[0], &byte, 1) != 1) {
            EXPECT_EQ(errno, EAGAIN);
            EXPECT_EQ(WaitForKeptSocket(gSocketPair[0], false, 0), 0);
        }
        ++gSocketReads;
        if (i == 0) gOpenBetweenWaits = OpenDescriptors();
    }
    static char block[4096] = {};
    while (write(gSocketPair[0], block, sizeof block) > 0) {
    }
    EXPECT_EQ(errno, EAGAIN);
    EXPECT_EQ(WaitForKeptSocket(gSocketPair[0], true, 0), 0);
    gWroteAfterFull = write(gSocketPair[0], "z", 1) == 1;
    ReleaseKeptDescriptor(gSocketPair[0]);
    gOpenAfterRelease = OpenDescriptors();
    close(gSocketPair[0]);
    for (;;) YieldAbsolute();
}

// A kept socket's one registration serves every wait: each arrival ends a
// wait to read (none is lost between waits), the same duplicate stays,
// a full socket's wait to send ends when the peer reads, and once
// released nothing holds the socket open.
TEST_F(SchedulerTest, AKeptSocketWakesForEachArrivalAndAFullSendOnOneRegistration) {
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, gSocketPair), 0);
    gSocketReads = 0;
    gWroteAfterFull = false;
    gOpenAfterRelease = 0;
    const int16_t a = LaunchTest(ReadsTwiceThenFillsAndWritesOnAKeptSocket);
    Rounds(1);
    // The registration reports the socket writable: taken, and passed over.
    RunSchedulerRound(true);
    EXPECT_EQ(GetProcessState(a), kProcessWaitingForIO);
    EXPECT_EQ(gSocketReads, 0);
    const int waiting = OpenDescriptors();
    ASSERT_EQ(write(gSocketPair[1], "x", 1), 1);
    for (int round = 0; round < 50 && gSocketReads < 1; ++round) RunSchedulerRound(true);
    EXPECT_EQ(gSocketReads, 1);
    EXPECT_EQ(gOpenBetweenWaits, waiting);
    EXPECT_EQ(GetProcessState(a), kProcessWaitingForIO);
    ASSERT_EQ(write(gSocketPair[1], "y", 1), 1);
    for (int round = 0; round < 50 && gSocketReads < 2; ++round) RunSchedulerRound(true);
    EXPECT_EQ(gSocketReads, 2);
    EXPECT_FALSE(gWroteAfterFull);
    EXPECT_EQ(GetProcessState(a), kProcessWaitingForIO);
    char drained[65536];
    while (read(gSocketPair[1], drained, sizeof drained) > 0) {
    }
    for (int round = 0; round < 50 && gOpenAfterRelease == 0; ++round) RunSchedulerRound(true);
    EXPECT_TRUE(gWroteAfterFull);
    EXPECT_EQ(gOpenAfterRelease, waiting - 1);
    while (read(gSocketPair[1], drained, sizeof drained) > 0) {
    }
    char byte = 0;
    EXPECT_EQ(read(gSocketPair[1], &byte, 1), 0);  // the end, not a wait
    close(gSocketPair[1]);
}

}  // namespace

namespace {

int16_t gGrandchild = 0;
void LaunchesAtOnce() {
    gGrandchild = LaunchTest(Looping, 5);  // a waiting creation inside the first run
    for (;;) YieldAbsolute();
}

TEST_F(SchedulerTest, WaitingCreatorsOfNestedCreationsGetTheirAnswers) {
    gGrandchild = 0;
    EXPECT_EQ(LaunchTest(LaunchesAtOnce, 5), 1);
    EXPECT_EQ(GetProcessState(2), kProcessExecuting);  // created after the first run
    Rounds(1);
    EXPECT_EQ(gGrandchild, 2);
    EXPECT_EQ(GetProcessRecordByNumber(2)->processNumber, 2);
}

TEST(SchedulerPresets, CurrentAndOldForms) {
    EXPECT_EQ(SchedulerPresetCount(), 2);
    EXPECT_EQ(SchedulerPresetOf(0, 0, 256), 1);
    EXPECT_EQ(SchedulerPresetOf(0, 0, 2048), 3);
    EXPECT_EQ(OldSchedulerPresetOf(0, 0, 2048), 1);
    EXPECT_EQ(SchedulerPresetOf(0, 256, 4096), 0);
    EXPECT_EQ(SchedulerPresetOf(5, 0, 256), 2);
    int32_t ticks = 9, minTime = 9, maxTime = 9;
    SchedulerPresetValues(0, &ticks, &minTime, &maxTime);
    EXPECT_EQ(maxTime, 4096);
    OldSchedulerPresetValues(1, &ticks, &minTime, &maxTime);
    EXPECT_EQ(maxTime, 2048);
    SchedulerPresetValues(3, &ticks, &minTime, &maxTime);
    EXPECT_EQ(ticks + minTime + maxTime, 0);
}

}  // namespace

// The no-yield switch belongs to the process that set it (as one does while
// it has another's context borrowed): a process that gives the processor up
// anyway takes it along, and the others run with their own.
std::vector<std::pair<char, bool>> gNoYieldSeen;

void SetsNoYieldThenGivesUp() {
    SetNoYieldSwitch(true);
    gNoYieldSeen.emplace_back('A', GetNoYieldSwitch());
    YieldAbsolute();
    gNoYieldSeen.emplace_back('A', GetNoYieldSwitch());
    SetNoYieldSwitch(false);
    EndCurrentProcess();
}

void NotesNoYield() {
    for (int i = 0; i < 2; ++i) {
        gNoYieldSeen.emplace_back('B', GetNoYieldSwitch());
        YieldAbsolute();
    }
    EndCurrentProcess();
}

TEST_F(SchedulerTest, TheNoYieldSwitchGoesWithTheProcessThatSetIt) {
    gNoYieldSeen.clear();
    ASSERT_NE(LaunchTest(SetsNoYieldThenGivesUp), 0);
    ASSERT_NE(LaunchTest(NotesNoYield), 0);
    Rounds(4);
    EXPECT_FALSE(GetNoYieldSwitch());
    int a = 0, b = 0;
    for (const auto& [who, on] : gNoYieldSeen) {
        if (who == 'A') {
            EXPECT_TRUE(on) << "A's own switch, seen " << a;
            ++a;
        } else {
            EXPECT_FALSE(on) << "B runs with its own switch, seen " << b;
            ++b;
        }
    }
    EXPECT_EQ(a, 2);
    EXPECT_EQ(b, 2);
}

// A process that took its no-yield switch along, cleared it and then gave the
// processor up plainly runs with it cleared from then on.
std::vector<bool> gClearedNoYieldSeen;

void ClearsItsNoYieldSwitchAfterTakingItAlong() {
    SetNoYieldSwitch(true);
    YieldAbsolute();
    SetNoYieldSwitch(false);
    for (;;) {
        YieldAbsolute();
        gClearedNoYieldSeen.push_back(GetNoYieldSwitch());
    }
}

TEST_F(SchedulerTest, AClearedNoYieldSwitchStaysClearedAfterAPlainSwitch) {
    gClearedNoYieldSeen.clear();
    ASSERT_NE(LaunchTest(ClearsItsNoYieldSwitchAfterTakingItAlong), 0);
    ASSERT_NE(LaunchTest(Looping), 0);
    Rounds(5);
    ASSERT_GE(gClearedNoYieldSeen.size(), 3u);
    for (const bool on : gClearedNoYieldSeen) EXPECT_FALSE(on);
    EXPECT_FALSE(GetNoYieldSwitch());
}
