// The dispatcher: numbers that are no commands, the inline commands, the
// result rule, bodies with their selectors, the abort skip and the folder
// guard, which moves only the running process's own default folder.
#include "language/dispatch/CommandDispatcher.h"

#include <gtest/gtest.h>

#include <vector>

#include "engine/process/ProcessRecords.h"
#include "language/dispatch/CommandTable.h"
#include "language/values/LangValueOps.h"
#include "language/values/RuntimeErrors.h"
#include "language/values/RuntimeState.h"
#include "tests/support/ProcessHarness.h"

namespace {

using namespace lang;

// Installed bodies and services belong to the dispatcher as a whole and not to a test, so they are
// reset on both sides of each one.
class Dispatcher : public ::testing::Test {
protected:
    void SetUp() override { ResetDispatcher(); }
    void TearDown() override { ResetDispatcher(); }

    // Runs command number with the given arguments into a result of the given
    // kind, negated: on the main fiber a yield would run a scheduling round.
    static LangValue Run(int16_t number, std::vector<LangValue*> arguments = {}, uint8_t resultKind = kKindUndefined,
                         MethodCallFrame* frame = nullptr) {
        // The dispatcher writes through a pointer to this local, so the pointer is taken back
        // before the function returns.
        LangValue result = UndefinedValue();
        // The kind set beforehand tells a command which type is wanted. Command 100 gives a
        // longint or a real by it, while 214 gives a boolean whatever is asked.
        result.SetKind(resultKind);
        SetCurrentFrame(frame);
        SetCurrentCommandResult(&result);
        // Zero and negative numbers pass unchanged. This matters for -32768, which has no positive
        // partner in 16 bits.
        SetCurrentCommandNumber(number > 0 ? int16_t(-number) : number);
        DispatchCommand(arguments.empty() ? nullptr : arguments.data(), int16_t(arguments.size()));
        SetCurrentCommandResult(nullptr);
        SetCurrentFrame(nullptr);
        return result;
    }
};

TEST_F(Dispatcher, NumbersThatAreNoCommands) {
    MethodCallFrame frame;
    frame.code = Handle(7);
    // 69 is a gap in the table, 1000 is past its end at 971, and 2047 is the last number below
    // those that raise nothing.
    for (int16_t number : {int16_t(0), int16_t(1000), int16_t(69), int16_t(2047)}) {
        ClearPendingRuntimeError();
        Run(number, {}, kKindUndefined, &frame);
        EXPECT_EQ(PendingRuntimeError(), kErrUnknownCommand) << number;
    }
    // Numbers from 2048 up, by absolute value, raise no error here even though this test has
    // installed nothing for them.
    for (int16_t number : {int16_t(2048), int16_t(3000), int16_t(-3000), int16_t(-32768), int16_t(2063)}) {
        ClearPendingRuntimeError();
        Run(number, {}, kKindUndefined, &frame);
        EXPECT_EQ(PendingRuntimeError(), 0) << number;
    }
    // Without a frame nothing shows where the error is: it is not raised.
    ClearPendingRuntimeError();
    Run(0);
    EXPECT_EQ(PendingRuntimeError(), 0);
    ClearPendingRuntimeError();
}

TEST_F(Dispatcher, ABodyNotInstalledRaises67AndAnInstalledOneGetsItsSelectors) {
    MethodCallFrame frame;
    frame.code = Handle(7);
    // Command 40 is in the table but its body is not installed yet, and that raises the same error
    // as an unknown number.
    Run(40, {}, kKindUndefined, &frame);
    EXPECT_EQ(PendingRuntimeError(), kErrUnknownCommand);
    ClearPendingRuntimeError();
    // Static, because the installed lambdas have no captures. They outlive a run, so seen is
    // emptied before use.
    static std::vector<int32_t> seen;
    static int16_t number = 0;
    seen.clear();
    ASSERT_TRUE(InstallCommandBody(5, [](CommandCall& call, std::span<const int32_t> selectors) {
        seen.assign(selectors.begin(), selectors.end());
        number = call.commandNumber;
    }));
    // Command 40 has no body of its own: it runs body 5 with selector 8. The body still learns
    // which command was meant, as 40, although Run passed -40.
    Run(40);
    EXPECT_EQ(seen, std::vector<int32_t>({8}));
    EXPECT_EQ(number, 40);
    ASSERT_TRUE(InstallCommandBody(
        48, [](CommandCall&, std::span<const int32_t> selectors) { seen.assign(selectors.begin(), selectors.end()); }));
    // Command 70 takes its selector at index 2 from the language state. With the byte set to 1 the
    // body gets 1, 0, 1.
    CurrentLanguageState().evaluatorByte = 1;
    Run(70);
    EXPECT_EQ(seen, std::vector<int32_t>({1, 0, 1}));
    EXPECT_EQ(PendingRuntimeError(), 0);
}

// A body may change any method: the interpreter looks at their tokens again
// after it, unless the body is one that keeps them.
TEST_F(Dispatcher, OnlyABodyThatKeepsTheCodeLeavesTheCodeEpoch) {
    const auto noBody = [](CommandCall&, std::span<const int32_t>) {};
    // The body does nothing, so the different outcomes for 539 and 40 come from the table's trait
    // and not from what the body did.
    ASSERT_TRUE(InstallCommandBody(539, noBody));
    ASSERT_TRUE(InstallCommandBody(5, noBody));  // 40's
    uint64_t epoch = CodeEpoch();
    Run(539);
    EXPECT_EQ(CodeEpoch(), epoch);
    Run(40);
    EXPECT_GT(CodeEpoch(), epoch);
    // Read again before each run, since the run before has moved it. The checks ask only for a
    // larger number, not for a step of one.
    epoch = CodeEpoch();
    Run(214);  // inline
    EXPECT_GT(CodeEpoch(), epoch);
    epoch = CodeEpoch();
    Run(2050);  // an internal operation
    EXPECT_GT(CodeEpoch(), epoch);
}

TEST_F(Dispatcher, ACountOfMinusOneReturnsAtOnce) {
    LangValue result = UndefinedValue();
    SetCurrentCommandResult(&result);
    SetCurrentCommandNumber(-214);
    // Called directly, because Run passes the true number of arguments. An ordinary run of 214
    // would set a boolean and turn the number positive; here both the number and the result stay
    // as they were.
    DispatchCommand(nullptr, kArgumentCountSkip);
    EXPECT_EQ(CurrentCommandNumber(), -214);
    EXPECT_EQ(result.Kind(), kKindUndefined);
    SetCurrentCommandResult(nullptr);
}

TEST_F(Dispatcher, InlineResults) {
    EXPECT_EQ(Run(214, {}, kKindLongint).Kind(), kKindBoolean);
    EXPECT_EQ(Run(214).U8(kOffPayload), 1);
    EXPECT_EQ(Run(215, {}, kKindText).Kind(), kKindBoolean);
    EXPECT_EQ(Run(215).U8(kOffPayload), 0);
    LangValue yes = UndefinedValue();
    SetValueToBoolean(yes, true);
    // Command 34 turns true into 0. Command 82 answers 1 for an undefined argument and 0 for the
    // boolean.
    EXPECT_EQ(Run(34, {&yes}).U8(kOffPayload), 0);
    LangValue undefined = UndefinedValue();
    EXPECT_EQ(Run(82, {&undefined}).U8(kOffPayload), 1);
    EXPECT_EQ(Run(82, {&yes}).U8(kOffPayload), 0);
    // Each call of command 100 gives another number, so fifty rounds check the limits 0 and 32767,
    // both included, for the longint and for the real form.
    for (int i = 0; i < 50; ++i) {
        const LangValue asLong = Run(100, {}, kKindLongint);
        ASSERT_EQ(asLong.Kind(), kKindLongint);
        EXPECT_GE(asLong.I32(kOffPayload), 0);
        EXPECT_LE(asLong.I32(kOffPayload), 32767);
        const LangValue asReal = Run(100);
        ASSERT_EQ(asReal.Kind(), kKindReal);
        EXPECT_GE(asReal.Real(kOffPayload), 0.0);
        EXPECT_LE(asReal.Real(kOffPayload), 32767.0);
    }
    MethodCallFrame frame;
    frame.flags = 12;
    // The value comes from the flags of the current frame and is given back as a real.
    EXPECT_EQ(Run(388, {}, kKindUndefined, &frame).Real(kOffPayload), 12.0);
    // Error 2000 is raised without a frame, unlike the error for an unknown number.
    Run(156);
    EXPECT_EQ(PendingRuntimeError(), 2000);
    ClearPendingRuntimeError();
}

TEST_F(Dispatcher, RecordFlagReadsOnlyALiveHandle) {
    LangValue stale = UndefinedValue();
    // A number that belongs to no handle. The command has to find that out before it reads any
    // memory, and answers 0.
    SetValueToLongint(stale, 0x7FFF1234);
    EXPECT_EQ(Run(294, {&stale}).U8(kOffPayload), 0);
    const Handle h = mac::NewHandle(4);
    mac::HandleData(h)[0] = 1;
    LangValue live = UndefinedValue();
    // The handle travels as a plain longint, which works because its number fits in 32 bits.
    SetValueToLongint(live, int32_t(h));
    EXPECT_EQ(Run(294, {&live}).U8(kOffPayload), 1);
    mac::DisposeHandle(h);
    // The argument still holds the same number, but the handle behind it is gone, so the answer
    // changes from 1 to 0.
    EXPECT_EQ(Run(294, {&live}).U8(kOffPayload), 0);
}

TEST_F(Dispatcher, CloseDocumentClosesOnlyTheProcessesOwnDocuments) {
    static std::vector<int16_t> closed;
    closed.clear();
    DispatcherServices services;
    // Records each reference it is asked to close. The command's real argument 5 must arrive here
    // as the 16-bit integer 5.
    services.closeProcessDocument = [](int16_t reference) {
        closed.push_back(reference);
        return reference == 5;
    };
    SetDispatcherServices(services);
    LangValue five = UndefinedValue();
    SetValueToReal(five, 5);
    Run(267, {&five});
    EXPECT_EQ(closed, std::vector<int16_t>({5}));
    // Without the document table nothing is closed at all.
    SetDispatcherServices({});
    Run(267, {&five});
    // The count is still the 1 from the first run: with the services emptied, the command reached
    // no close routine.
    EXPECT_EQ(closed.size(), 1u);
}

// Two processes take turns. The first enters the guarded command 39 and yields inside its body,
// and the second looks at its own default folder at just that moment.
TEST_F(Dispatcher, InProcessesTheProcessNumberTheAbortSkipAndTheFolderGuard) {
    ProcessHarness harness;
    static int32_t bodyRuns = 0;
    static bool done = false;
    static FolderRef insideBody, otherSaw;
    bodyRuns = 0;
    done = false;
    ASSERT_TRUE(InstallCommandBody(5, [](CommandCall&, std::span<const int32_t>) { ++bodyRuns; }));
    ASSERT_TRUE(InstallCommandBody(39, [](CommandCall&, std::span<const int32_t>) {
        // While the body runs, the default folder of its process is the database folder {3, 77}
        // and not the {1, 10} set before the call.
        insideBody = ProcessDefaultFolder();
        YieldAbsolute();  // another process runs while this body waits
    }));
    DispatcherServices services;
    services.databaseFolder = [](FolderRef* out) {
        *out = FolderRef{3, 77};
        return true;
    };
    SetDispatcherServices(services);
    const int16_t first = harness.Launch([] {
        LangValue result = UndefinedValue();
        result.SetKind(kKindLongint);
        SetCurrentCommandResult(&result);
        SetCurrentCommandNumber(-322);
        DispatchCommand(nullptr, 0);
        EXPECT_EQ(result.I32(kOffPayload), int32_t(GetCurrentProcessNumber()));
        // The number was set as -322; the dispatcher leaves it positive.
        EXPECT_EQ(CurrentCommandNumber(), 322);
        SetProcessDefaultFolder(FolderRef{1, 10});
        SetCurrentCommandNumber(39);
        DispatchCommand(nullptr, 0);
        // The guard has put the process's own folder back after the body.
        EXPECT_EQ(ProcessDefaultFolder(), (FolderRef{1, 10}));
        SetCurrentCommandNumber(40);
        DispatchCommand(nullptr, 0);
        // The command number is still 40 from the dispatch before, so this one would run body 5
        // again. The abort flag makes the dispatcher skip it, which is why bodyRuns ends at 1 and
        // not 2.
        CurrentProcessRecord()->abortFlag = 1;
        DispatchCommand(nullptr, 0);
        CurrentProcessRecord()->abortFlag = 0;
        SetCurrentCommandResult(nullptr);
        done = true;
    });
    ASSERT_NE(first, 0);
    harness.Launch([] {
        SetProcessDefaultFolder(FolderRef{2, 20});
        // The folder seen by the body becomes nonzero just before the body yields, so from here on
        // this process runs while the guard is still in force.
        ProcessHarness::WaitUntil([] { return insideBody.folder != 0; });
        otherSaw = ProcessDefaultFolder();
    });
    ASSERT_TRUE(harness.RunUntil([] { return done; }, 500));
    EXPECT_EQ(insideBody, (FolderRef{3, 77}));
    EXPECT_EQ(otherSaw, (FolderRef{2, 20}));
    EXPECT_EQ(bodyRuns, 1);
}

}  // namespace
