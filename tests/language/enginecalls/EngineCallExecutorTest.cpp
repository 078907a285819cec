// The executor's entry and exit, the busy rule, its own requests, the
// process, window and event forwarders, the text comparison, the block codecs
// and the toolbox's requests, each sent as a block through ExecuteEngineCall.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/core/CheckedMemory.h"
#include "engine/core/EngineSecurityHooks.h"
#include "engine/core/EngineUtilities.h"
#include "engine/core/WindowHelpers.h"
#include "engine/objects/EngineBinding.h"
#include "engine/process/ProcessRecords.h"
#include "engine/process/Scheduler.h"
#include "engine/resources/PseudoResManager.h"
#include "language/commands/support/FastCodec.h"
#include "language/enginecalls/EngineCallExecutor.h"
#include "language/values/RuntimeErrors.h"
#include "platform/toolbox/ObjectRegistry.h"
#include "tests/support/ProcessHarness.h"
#include "tests/support/RandomData.h"
#include "toolbox/intl/ToolboxRequests.h"
#include "toolbox/intl/registry/VKeyboards.h"

namespace {

// A block as a caller leaves it: every byte 0x5A, so an untouched field shows.
EngineFrame FilledFrame() {
    EngineFrame frame;
    std::memset(&frame.block, 0x5A, sizeof frame.block);
    return frame;
}

std::vector<uint8_t> BlockBytesWithout(const EngineBlock& b) {
    // Works on a copy, so the block itself is not altered. Bytes 270 and 271 hold error and byte
    // 399 holds nativeReals. With these zeroed, two copies are equal exactly when a call changed
    // nothing else.
    std::vector<uint8_t> bytes(b.Bytes(), b.Bytes() + sizeof b);
    // The two fields every call sets.
    std::memset(bytes.data() + 270, 0, 2);
    bytes[399] = 0;
    return bytes;
}

TEST(EngineCallEntry, BothSignsNameTheSameRequestAndNumbersOutsideTheTableAnswerMinusOne) {
    for (int16_t selector : {int16_t(91), int16_t(-91)}) {
        EngineFrame frame = FilledFrame();
        ExecuteEngineCall(selector, &frame.block);
        EXPECT_EQ(+frame.block.error, 0) << selector;
        EXPECT_EQ(+frame.block.param1, 0) << selector;  // the main fiber
        EXPECT_EQ(frame.block.nativeReals, 1);
    }
    // 0 and 608 lie on the edges of the table, while 21 and 505 lie inside its range and are not
    // served either. INT16_MIN is the special case among the signs: its positive counterpart,
    // 32768, does not fit an int16_t.
    for (int16_t selector : {int16_t(0), int16_t(608), int16_t(-608), int16_t(INT16_MIN), int16_t(21), int16_t(-505)}) {
        EngineFrame frame = FilledFrame();
        // Taken after the filling and before the call. An unknown request may set error and
        // nativeReals and must leave the rest of the block at 0x5A.
        const std::vector<uint8_t> before = BlockBytesWithout(frame.block);
        ExecuteEngineCall(selector, &frame.block);
        EXPECT_EQ(+frame.block.error, kEngineCallUnknown) << selector;
        EXPECT_EQ(frame.block.nativeReals, 1) << selector;
        EXPECT_EQ(BlockBytesWithout(frame.block), before) << "request " << selector << " changed a field";
    }
}

TEST(EngineCallEntry, StateIsRestoredAndTheRuntimeErrorClearedOnTheWayOut) {
    int traces = 0;
    // The hooks are lambdas without captures, so they reach the counter through a static pointer.
    // It is aimed at this run's local variable before the hooks are installed.
    static int* sTraces;
    sTraces = &traces;
    static std::vector<int16_t> sSeen;
    sSeen.clear();
    EngineCallHooks hooks;
    hooks.traceBegin = [](int16_t s) {
        ++*sTraces;
        sSeen.push_back(s);
    };
    hooks.traceEnd = [](int16_t s) {
        ++*sTraces;
        sSeen.push_back(s);
    };
    SetEngineCallHooks(hooks);
    // Three pieces of state are set up to tell restoring from clearing. The busy level and the
    // reserve switch must still be 1 after the call, while the pending error 55 must be gone.
    IncrementBusyLevel();
    ReserveState().emergencyReserveSwitch = 1;
    lang::SetPendingRuntimeError(55);
    EngineFrame frame = FilledFrame();
    ExecuteEngineCall(-95, &frame.block);
    EXPECT_EQ(lang::PendingRuntimeError(), 0);
    EXPECT_EQ(BusyLevel(), 1);
    EXPECT_EQ(ReserveState().emergencyReserveSwitch, 1);
    EXPECT_EQ(traces, 2);
    // One begin and one end, both given the selector with the sign it was sent with, -95, not the
    // plain request number.
    EXPECT_EQ(sSeen, (std::vector<int16_t>{-95, -95}));
    // Balances the increment above. The level is shared state, and leaving it at 1 would make
    // later tests run as if the engine were busy.
    DecrementBusyLevel();
}

// Plug-ins negate every request: the semaphore requests act the same
// whichever sign they arrive with.
TEST(EngineCallEntry, SemaphoreRequestsBypassTheFrameWhateverTheirSign) {
    static int sTraces;
    sTraces = 0;
    EngineCallHooks hooks;
    hooks.traceBegin = [](int16_t) { ++sTraces; };
    SetEngineCallHooks(hooks);
    EngineFrame frame;
    frame.block.name[0] = 3;
    std::memcpy(frame.block.name + 1, "sem", 3);
    // An ordinary call sets nativeReals to 1 and runs the trace hooks. A 0 that stays 0, with no
    // trace counted, shows that 604 did not go through that entry and exit.
    frame.block.nativeReals = 0;
    ExecuteEngineCall(604, &frame.block);
    EXPECT_EQ(sTraces, 0);
    EXPECT_EQ(frame.block.nativeReals, 0);
    ExecuteEngineCall(-604, &frame.block);
    EXPECT_EQ(sTraces, 0);
    EXPECT_EQ(frame.block.nativeReals, 0);
    // Each negated request leaves the block exactly as the positive one.
    for (int16_t request : {int16_t(602), int16_t(603), int16_t(604)}) {
        // Two blocks with identical contents, one for each sign. Comparing all their bytes catches
        // a difference in any answer, and the 0x5A left in nativeReals shows that the negated form
        // skipped the frame as well.
        EngineFrame positive = FilledFrame(), negated = FilledFrame();
        ExecuteEngineCall(request, &positive.block);
        ExecuteEngineCall(int16_t(-request), &negated.block);
        EXPECT_EQ(std::memcmp(positive.block.Bytes(), negated.block.Bytes(), sizeof(EngineBlock)), 0) << request;
        EXPECT_EQ(negated.block.nativeReals, 0x5A) << request;
    }
}

TEST(EngineCallEntry, RecordRequestsAreDroppedWhileTheMainProcessIsBusy) {
    ProcessHarness harness;
    // 99 is none of the expected answers, so it marks an outcome not yet written. The record is
    // static because the process's lambda captures nothing.
    struct Outcome {
        int16_t createRecord = 99;
        int16_t gotoRecord = 99;
        int16_t notRecord = 99;
        int16_t idle = 99;
    };
    static Outcome sOutcome;
    sOutcome = Outcome();
    const int16_t process = harness.Launch([] {
        // The level is raised inside the process, so requests 1 and 96 meet a busy main process
        // while 9 passes. Table 0 is reported only after the decrement, which shows that the busy
        // rule is applied before the table check.
        IncrementBusyLevel();
        EngineFrame frame;
        frame.block.tableNumber = 0;  // even a bad table number
        ExecuteEngineCall(-1, &frame.block);
        sOutcome.createRecord = frame.block.error;
        ExecuteEngineCall(96, &frame.block);
        sOutcome.gotoRecord = frame.block.error;
        ExecuteEngineCall(9, &frame.block);
        sOutcome.notRecord = frame.block.error;
        DecrementBusyLevel();
        ExecuteEngineCall(1, &frame.block);
        sOutcome.idle = frame.block.error;
    });
    // The busy rule concerns the main process, so the launched process has to be number 1 for the
    // outcomes to mean anything.
    ASSERT_EQ(process, 1);
    // idle is the last field the process writes. Once it is no longer 99, the other three outcomes
    // are in place.
    ASSERT_TRUE(harness.RunUntil([] { return sOutcome.idle != 99; }));
    // Dropped requests answer -1, never success; 9 is no record request
    // and answers; once idle the table check runs.
    EXPECT_EQ(sOutcome.createRecord, kEngineCallUnknown);
    EXPECT_EQ(sOutcome.gotoRecord, kEngineCallUnknown);
    EXPECT_EQ(sOutcome.notRecord, 0);
    EXPECT_EQ(sOutcome.idle, kEngineCallBadTable);
}

TEST(EngineCallOwnRequests, FixedAnswers) {
    EngineFrame frame = FilledFrame();
    ExecuteEngineCall(-119, &frame.block);
    EXPECT_EQ(+frame.block.error, -1);
    EXPECT_EQ(+frame.block.param2, 10000);
    ExecuteEngineCall(45, &frame.block);
    EXPECT_EQ(+frame.block.param1, 1);
    ExecuteEngineCall(593, &frame.block);
    EXPECT_EQ(+frame.block.error, -108);
    // The calls above left their answers in the block. It is filled again so that the comparison
    // for 52 starts from a known state.
    frame = FilledFrame();
    const std::vector<uint8_t> before = BlockBytesWithout(frame.block);
    ExecuteEngineCall(-52, &frame.block);  // accepted and ignored
    EXPECT_EQ(+frame.block.error, 0);
    EXPECT_EQ(BlockBytesWithout(frame.block), before);
}

// 81 has no edited object to answer; 550 follows the print job, both signs.
TEST(EngineCallOwnRequests, TheEditedTextAndThePrintingPortFollowTheEngineState) {
    // Each row gives both fields after the call, and 0x5A5A5A5A stands for untouched. 81 clears
    // handle and leaves param1 alone; 550 does the opposite, answering 0 or 1 in param1 and
    // leaving handle alone.
    struct Case {
        int16_t selector;
        bool printing;
        uint32_t handle;  // the handle after the call
        int32_t param1;
    };
    const Case cases[] = {
        {81, false, 0u, 0x5A5A5A5A},   {-81, true, 0u, 0x5A5A5A5A}, {550, false, 0x5A5A5A5Au, 0},
        {-550, false, 0x5A5A5A5Au, 0}, {550, true, 0x5A5A5A5Au, 1}, {-550, true, 0x5A5A5A5Au, 1},
    };
    for (const Case& c : cases) {
        // New hooks for each row, so a print job from one row does not reach the next. With
        // printJobOpen left empty, 550 answers as if nothing were being printed.
        EngineCallHooks hooks;
        if (c.printing) hooks.printJobOpen = [] { return true; };
        SetEngineCallHooks(hooks);
        EngineFrame frame = FilledFrame();
        ExecuteEngineCall(c.selector, &frame.block);
        EXPECT_EQ(+frame.block.error, 0) << c.selector;
        EXPECT_EQ(uint32_t(frame.block.handle), c.handle) << c.selector;
        EXPECT_EQ(int32_t(frame.block.param1), c.param1) << c.selector << " printing " << c.printing;
        EXPECT_EQ(lang::PendingRuntimeError(), 0) << c.selector;
    }
    // The hooks are shared by the whole program, so the empty set goes back in before other tests
    // run.
    SetEngineCallHooks(EngineCallHooks());
}

TEST(EngineCallServices, TheCurrentUserIsTheSecurityManagersAnswer) {
    EngineFrame frame = FilledFrame();
    ExecuteEngineCall(-400, &frame.block);
    EXPECT_EQ(+frame.block.param1, 1);  // no database: the first user
    EngineSecurityHooks hooks;
    // 0 differs from the 1 that is answered without a hook, so the second check shows that the
    // hook was asked.
    hooks.currentUserId = [] { return int16_t(0); };  // a tokenless process: nobody
    SetEngineSecurityHooks(hooks);
    ExecuteEngineCall(-400, &frame.block);
    EXPECT_EQ(+frame.block.param1, 0);
    SetEngineSecurityHooks(EngineSecurityHooks());
    // 403: the user's name, at most 80 characters, empty without a user.
    EngineUtilityHooks utilities;
    // The hook writes a Pascal string of 90 characters, 91 bytes with its length. The executor has
    // to shorten it to 80 for the block, and the six characters put at the front show that the
    // beginning is the part kept.
    utilities.currentUserName = [](uint8_t* out) {
        out[0] = 90;
        std::memset(out + 1, 'n', 90);
        std::memcpy(out + 1, "Dr Ada", 6);
    };
    SetEngineUtilityHooks(utilities);
    ExecuteEngineCall(-403, &frame.block);
    EXPECT_EQ(+frame.block.error, 0);
    EXPECT_EQ(+frame.block.name[0], 80);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(frame.block.name + 1), 6), "Dr Ada");
    SetEngineUtilityHooks(EngineUtilityHooks());
    // The block still holds the 80-character name. Without a hook the request must set the length
    // to 0 rather than leave the last user's name there.
    ExecuteEngineCall(-403, &frame.block);
    EXPECT_EQ(+frame.block.name[0], 0);
}

int gQuitsAsked = 0;

// 136 hands the quit to whoever the program installed; without one it is
// refused rather than taken as done.
TEST(EngineCallOwnRequests, TheQuitGoesToTheProgramsQuitOrIsRefused) {
    EngineFrame frame = FilledFrame();
    ExecuteEngineCall(-136, &frame.block);
    EXPECT_EQ(+frame.block.error, -1);
    EngineCallHooks hooks;
    hooks.quitProgram = [] { ++gQuitsAsked; };
    SetEngineCallHooks(hooks);
    gQuitsAsked = 0;
    // Filled again so that the -1 of the refused quit is gone, and the 0 expected next must come
    // from the second call.
    frame = FilledFrame();
    ExecuteEngineCall(-136, &frame.block);
    EXPECT_EQ(+frame.block.error, 0);
    EXPECT_EQ(gQuitsAsked, 1);
    SetEngineCallHooks(EngineCallHooks());
}

TEST(EngineCallOwnRequests, DatabaseFilesAndEngineInformation) {
    EngineCallHooks hooks;
    hooks.secondResourceFile = [] { return int16_t(17); };
    hooks.databaseName = [](uint8_t* out) {
        // Seven bytes: the length 6 and the six letters. The literal is in two pieces because a
        // hex escape takes in all hex digits after it, and the C of the name would otherwise be
        // read as part of the number.
        std::memcpy(out,
                    "\x06"
                    "Clinic",
                    7);
    };
    hooks.runsCompiledCode = [] { return true; };
    hooks.databaseReadOnly = [] { return true; };
    SetEngineCallHooks(hooks);
    EngineFrame frame = FilledFrame();
    ExecuteEngineCall(-347, &frame.block);
    EXPECT_EQ(+frame.block.tableNumber, 0);  // no structure open
    // The 17 is the answer of the secondResourceFile hook. 347 returns it in fieldNumber, while 56
    // below returns the same number in shortValue.
    EXPECT_EQ(+frame.block.fieldNumber, 17);

    frame = FilledFrame();
    ExecuteEngineCall(-56, &frame.block);
    const EngineBlock& b = frame.block;
    EXPECT_EQ(+b.shortValue, 17);
    EXPECT_EQ(+b.param2, kEngineVersion);
    EXPECT_EQ(+b.handle, 1u << 30);
    const uint32_t mode = uint32_t(b.param1);
    // The mode word is compared whole, so an extra bit fails the test just as a missing one does.
    // Bits 30, 28, 27 and 25 must be set and all others clear.
    EXPECT_EQ(mode, (1u << 30) | (1u << 28) | (1u << 27) | (1u << 25));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(b.name + 1), b.name[0]), "Clinic");
    EXPECT_EQ(b.stringValue[0], 0);
    EXPECT_EQ(b.oneToMany, 0);
}

TEST(EngineCallOwnRequests, PlatformInterfaceOnlyInsideAnOrdinaryProcess) {
    EngineFrame frame;
    ExecuteEngineCall(-164, &frame.block);
    EXPECT_EQ(+frame.block.param1, -1);  // no current process
    ProcessHarness harness;
    static int32_t sPlain, sPlugin, sOld;
    sPlain = sPlugin = sOld = 99;
    // One process asks three times: plainly, then with a plug-in call reported, then with a
    // structure version of 15. The frame is reused, so each call has to write param1 itself.
    harness.Launch([] {
        EngineFrame f;
        ExecuteEngineCall(-164, &f.block);
        sPlain = f.block.param1;
        EngineCallHooks hooks;
        hooks.inPluginCall = [] { return true; };
        SetEngineCallHooks(hooks);
        ExecuteEngineCall(-164, &f.block);
        sPlugin = f.block.param1;
        // Taking the plug-in hook out again leaves the version as the only reason for the last -1.
        hooks.inPluginCall = nullptr;
        hooks.structureVersion = [] { return uint8_t(15); };
        SetEngineCallHooks(hooks);
        ExecuteEngineCall(-164, &f.block);
        sOld = f.block.param1;
    });
    // sOld is written last, so it also tells that sPlain and sPlugin are ready.
    ASSERT_TRUE(harness.RunUntil([] { return sOld != 99; }));
    EXPECT_EQ(sPlain, kPlatformInterfaceCode);
    EXPECT_EQ(sPlugin, -1);
    EXPECT_EQ(sOld, -1);
}

// --- processes

int32_t gStartedRuns = 0;
void CountingProcessEntry() {
    // The first slice runs inside the launch, before the record knows its number.
    YieldAbsolute();
    ++gStartedRuns;
    // The entry ends its own process, which lets the test wait for IsProcessAlive to turn false
    // and then ask 414 about a process that is gone.
    EndCurrentProcess();
}

TEST(EngineCallProcesses, NewProcessStartsARealProcessOfThePluginKind) {
    ProcessHarness harness;
    gStartedRuns = 0;
    EngineLongStringFrame frame;
    // The entry function travels as a registry id in handle. The id is tied to this scope and
    // lasts until the test ends, well past the moment the process starts.
    ScopedPointerId<void()> entry(&CountingProcessEntry);
    frame.block.handle = entry.Id();
    frame.block.param3 = -32000;
    const char name[] = "$worker";
    // Here stringValue holds a Pascal string. sizeof counts the literal's NUL, so one is taken
    // off: "$worker" gives a length of 7 and seven characters copied after it.
    frame.block.stringValue[0] = uint8_t(sizeof name - 1);
    std::memcpy(frame.block.stringValue + 1, name, sizeof name - 1);
    ExecuteEngineCall(-158, &frame.block);
    const int16_t process = int16_t(frame.block.param1);
    ASSERT_GT(process, 0);
    EXPECT_EQ(+frame.block.error, 0);
    EXPECT_EQ(GetProcessKindByNumber(process), -9);
    const taskuser* record = GetProcessRecordByNumber(process);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(record->name + 1), record->name[0]), "$worker");

    EngineFrame dying;
    dying.block.param1 = process;
    ExecuteEngineCall(-414, &dying.block);
    EXPECT_EQ(dying.block.manyToOne, 0);
    // Waits for both signs, the count and the end of the process. The 414 before this line must
    // answer 0 for a living process, and the one after it 1.
    ASSERT_TRUE(harness.RunUntil([&] { return gStartedRuns == 1 && !IsProcessAlive(process); }));
    ExecuteEngineCall(-414, &dying.block);
    EXPECT_EQ(dying.block.manyToOne, 1);
    for (int32_t outside : {-1, 5000}) {
        dying.block.param1 = outside;
        // Numbers outside the process table are not reported as dead: both -1 and 5000 answer 0.
        // The preset 7 shows that the 0 is written by the call.
        dying.block.manyToOne = 7;
        ExecuteEngineCall(-414, &dying.block);
        EXPECT_EQ(dying.block.manyToOne, 0) << outside;
    }

    EngineFrame none;
    // With no entry to run, 158 answers process number 0, the value the first launch is asserted
    // to exceed.
    none.block.handle = 0;
    ExecuteEngineCall(-158, &none.block);
    EXPECT_EQ(+none.block.param1, 0);
}

TEST(EngineCallProcesses, YieldSleepAndCountsActOnTheScheduler) {
    ProcessHarness harness;
    static int32_t sNumber, sRounds;
    sNumber = sRounds = 0;
    // sRounds marks how far the process has come: 1 after the yield, 2 only after the sleep. For
    // 89, param1 = 0 means the process itself, and param2 is the delay in ticks.
    const int16_t process = harness.Launch([] {
        EngineFrame f;
        ExecuteEngineCall(-91, &f.block);
        sNumber = f.block.param1;
        ExecuteEngineCall(-122, &f.block);
        ++sRounds;
        f.block.param1 = 0;
        f.block.param2 = 600;
        ExecuteEngineCall(-89, &f.block);
        ++sRounds;
    });
    ASSERT_TRUE(harness.RunUntil([] { return sRounds == 1; }));
    EXPECT_EQ(sNumber, process);
    ASSERT_TRUE(harness.RunUntil([&] { return GetProcessState(process) == kProcessDelayed; }, 5));
    EngineFrame count;
    ExecuteEngineCall(-95, &count.block);
    EXPECT_GE(+count.block.param1, 1);
    EXPECT_EQ(+count.block.param2, 1);
    // Asleep for 600 ticks: a few rounds do not wake it.
    harness.RunUntil([] { return false; }, 5);
    EXPECT_EQ(sRounds, 1);
    // The ticks are advanced by hand, one more than the 600 asked for, so the test does not wait
    // in real time.
    ProcessHarness::AdvanceTicks(601);
    ASSERT_TRUE(harness.RunUntil([] { return sRounds == 2; }));
}

TEST(EngineCallProcesses, FreezeUnfreezeAndKillReachTheScheduler) {
    ProcessHarness harness;
    static int32_t sLoops;
    static bool sAfterKill;
    sLoops = 0;
    sAfterKill = false;
    // This process has no end of its own. It yields after each count, so sLoops grows only while
    // the scheduler lets it run, which makes it a measure of frozen and unfrozen.
    const int16_t looping = harness.Launch([] {
        for (;;) {
            ++sLoops;
            YieldAbsolute();
        }
    });
    ASSERT_TRUE(harness.RunUntil([] { return sLoops > 2; }));
    EngineFrame frame;
    frame.block.param1 = looping;
    ExecuteEngineCall(-87, &frame.block);
    EXPECT_EQ(GetProcessState(looping), kProcessPaused);
    // The count is noted after the freeze. Five further rounds must leave it the same, and after
    // 88 it must pass this value.
    const int32_t frozenAt = sLoops;
    harness.RunUntil([] { return false; }, 5);
    EXPECT_EQ(sLoops, frozenAt);
    ExecuteEngineCall(-88, &frame.block);
    ASSERT_TRUE(harness.RunUntil([&] { return sLoops > frozenAt; }));

    const int16_t killed = harness.Launch([] {
        EngineFrame f;
        // 86 ends the process that sends it and does not return there, so the assignment on the
        // next line must not be reached.
        ExecuteEngineCall(-86, &f.block);
        sAfterKill = true;
    });
    ASSERT_TRUE(harness.RunUntil([&] { return !IsProcessAlive(killed); }));
    EXPECT_FALSE(sAfterKill);
    // On the main fiber there is no process to end.
    EngineFrame onMain;
    ExecuteEngineCall(-86, &onMain.block);
    EXPECT_EQ(+onMain.block.error, 0);
}

TEST(EngineCallProcesses, FreeStackBelowTheLimitGivesTheStackError) {
    EngineFrame frame;
    // param1 is the amount of stack asked for, and param2 answers what is free. A limit of 0 is
    // always met, so this call just measures.
    frame.block.param1 = 0;
    ExecuteEngineCall(-255, &frame.block);
    EXPECT_EQ(+frame.block.error, 0);
    const int32_t free = frame.block.param2;
    // Asks for 100000 more than was just found free. The wide margin keeps small differences in
    // depth between the two calls from mattering.
    frame.block.param1 = free + 100000;
    ExecuteEngineCall(-255, &frame.block);
    EXPECT_EQ(+frame.block.error, -9996);
}

// --- services

TEST(EngineCallServices, CompareStringsByTheInternationalRules) {
    // The expected answers are 0 for equal, 1 for a after b and 2 for a before b. A negative
    // lengthA compares that many leading characters: -5 takes "apple" from "applesauce".
    struct Case {
        const char* a;
        const char* b;
        int32_t lengthA;
        int32_t expected;
    };
    const Case cases[] = {
        {"apple", "apple", 5, 0},       {"apple", "banana", 5, 2},  // a before b
        {"pear", "apple", 4, 1},                                    // a after b
        {"applesauce", "apple", -5, 0},                             // the first five characters, no wildcard
        {"apple", "ap@", 5, 0},                                     // the wildcard in the second text
    };
    for (const Case& c : cases) {
        // The copies have no NUL, so the lengths in param3 and param4 are all that bounds the
        // texts.
        std::vector<uint8_t> a(c.a, c.a + std::strlen(c.a));
        std::vector<uint8_t> b(c.b, c.b + std::strlen(c.b));
        ScopedPointerId<uint8_t> idA(a.data());
        ScopedPointerId<uint8_t> idB(b.data());
        EngineFrame frame;
        frame.block.param1 = idA.AsParam();
        frame.block.param2 = idB.AsParam();
        frame.block.param3 = c.lengthA;
        frame.block.param4 = int32_t(b.size());
        ExecuteEngineCall(-60, &frame.block);
        EXPECT_EQ(+frame.block.error, 0) << c.a;
        EXPECT_EQ(+frame.block.param1, c.expected) << c.a << " / " << c.b;
    }
    EngineFrame unknown;
    // 12345 was not registered by this test and stands for an unknown id. The request must answer
    // -1 instead of comparing.
    unknown.block.param1 = 12345;
    unknown.block.param3 = 3;
    ExecuteEngineCall(-60, &unknown.block);
    EXPECT_EQ(+unknown.block.error, -1);
}

struct CodecBuffers {
    std::vector<uint8_t> source;
    std::vector<uint8_t> packed;
    std::vector<uint8_t> unpacked;
};

int32_t RunCodec(bool fast, bool compress, uint8_t* a, int32_t sizeA, uint8_t* c, int32_t p2, int32_t p4) {
    // The roles of a and c swap with the direction. Compressing reads sizeA bytes from a and
    // writes to c, and p2 is ignored; expanding reads from c and writes to a, and sizeA is
    // ignored. handle 1 selects the fast codec and 2 the compact one, and the resulting size comes
    // back in longValue.
    ScopedPointerId<uint8_t> idA(a);
    ScopedPointerId<uint8_t> idC(c);
    EngineFrame frame;
    frame.block.manyToOne = compress ? 1 : 0;
    frame.block.handle = fast ? 1 : 2;
    frame.block.param1 = idA.AsParam();
    frame.block.param2 = compress ? sizeA : p2;
    frame.block.param3 = idC.AsParam();
    frame.block.param4 = p4;
    ExecuteEngineCall(441, &frame.block);
    return frame.block.longValue;
}

TEST(EngineCallServices, BlockCodecsRoundTripAndKeepWithinTheirSizes) {
    std::string text;
    // 400 copies of 27 characters make 10800 bytes, repetitive enough for both codecs to shrink.
    for (int i = 0; i < 400; ++i) text += "audiogram left ear 250 Hz; ";
    for (bool fast : {true, false}) {
        std::vector<uint8_t> source(text.begin(), text.end());
        const int32_t n = int32_t(source.size());
        std::vector<uint8_t> packed(size_t(n) + 64, 0xEE);
        const int32_t packedSize = RunCodec(fast, true, source.data(), n, packed.data(), 0, 0);
        ASSERT_GT(packedSize, 0) << fast;
        ASSERT_LT(packedSize, n);
        // The check starts right after the packed bytes, not at the end of the buffer. The codec
        // may not use the remaining room as scratch space, even where it would lie within the
        // source's size.
        for (size_t i = size_t(packedSize); i < packed.size(); ++i) ASSERT_EQ(packed[i], 0xEE) << i;
        std::vector<uint8_t> unpacked(size_t(n) + 16, 0xEE);
        // Expansion: destination param1, source param3; fast: capacity param2,
        // source length param4; compact: source length param2, output param4.
        const int32_t out = fast ? RunCodec(fast, false, unpacked.data(), 0, packed.data(), n, packedSize)
                                 : RunCodec(fast, false, unpacked.data(), 0, packed.data(), packedSize, n);
        ASSERT_EQ(out, n) << fast;
        EXPECT_TRUE(std::equal(source.begin(), source.end(), unpacked.begin()));
        EXPECT_EQ(unpacked[size_t(n)], 0xEE);
        // A destination too small for the expansion gets nothing written past it.
        if (fast) {
            // Half the size is offered as capacity: 5400 bytes in a buffer of 5408. The expansion
            // does not fit, so the answer must be 0 and the bytes from 5400 on must still be 0xEE.
            std::vector<uint8_t> small(size_t(n) / 2 + 8, 0xEE);
            EXPECT_EQ(RunCodec(true, false, small.data(), 0, packed.data(), n / 2, packedSize), 0);
            for (size_t i = size_t(n / 2); i < small.size(); ++i) ASSERT_EQ(small[i], 0xEE) << i;
        }
    }
    // Data that does not shrink answers 0 and writes nothing past its own size.
    std::vector<uint8_t> noise = test_support::RandomBytes(1000, 7);
    for (bool fast : {true, false}) {
        std::vector<uint8_t> packed(noise.size() + 16, 0xEE);
        EXPECT_EQ(RunCodec(fast, true, noise.data(), int32_t(noise.size()), packed.data(), 0, 0), 0);
        // Here the guard begins at the source's size. The first 1000 bytes may have been written
        // during the attempt, but nothing after them.
        for (size_t i = noise.size(); i < packed.size(); ++i) ASSERT_EQ(packed[i], 0xEE) << i;
        if (fast) {
            // The fast codec marks the data as copied in its first byte even though the size it
            // answers is 0.
            EXPECT_EQ(packed[0], kFastFlagCopied);
        }
    }
}

TEST(EngineCallServices, ToolboxAndKeyboardRequests) {
    // 156 through the toolbox's own registry.
    static bool sCalled;
    sCalled = false;
    // Registering answers the handler that was there before. It is kept and registered again
    // below, because the registry outlives this test.
    ToolboxRequestHandler original =
        RegisterToolboxRequest(kRequestExtendedRealsFromDoubles, [](int16_t, ToolboxRequestFields& f) {
            sCalled = true;
            // The values are arbitrary and easy to recognise. Finding 4242 and 3 in the block
            // afterwards shows that the handler's fields are copied back to the caller.
            f.handle = 4242;
            f.error = 3;
        });
    EngineFrame frame;
    ExecuteEngineCall(-156, &frame.block);
    EXPECT_TRUE(sCalled);
    EXPECT_EQ(+frame.block.handle, 4242u);
    EXPECT_EQ(+frame.block.error, 3);
    RegisterToolboxRequest(kRequestExtendedRealsFromDoubles, original);

    // 591 without keyboard settings: an empty settings object for the caller.
    frame = EngineFrame();
    ExecuteEngineCall(-591, &frame.block);
    auto* settings = mac::PointerFromId<VKeyboardSettings>(frame.block.handle);
    ASSERT_NE(settings, nullptr);
    EXPECT_EQ(settings->fKeyboards.GetCount(), 0);
    // The settings object now belongs to the caller. Its id is withdrawn before the object is
    // deleted, so that the registry does not keep an id for memory already freed.
    mac::UnregisterPointer(frame.block.handle);
    delete settings;

    // 598 with nobody to ask.
    frame = EngineFrame();
    ExecuteEngineCall(-598, &frame.block);
    EXPECT_EQ(+frame.block.error, -1);
    EXPECT_EQ(+frame.block.handle, 0u);
    // 599 disposes the record it is given.
    Handle record = mac::NewHandleClear(24);
    frame.block.handle = record;
    ExecuteEngineCall(-599, &frame.block);
    // The request takes over the record and frees it, so the caller must not dispose it a second
    // time.
    EXPECT_FALSE(mac::IsValidHandle(record));
}

}  // namespace
