// Method lines: For, While, Repeat/Until, If/Else and Case of, the error
// handler, and the kill request that no handler ever sees.
#include <random>

#include "tests/language/interpreter/InterpreterFixture.h"
#include "tests/support/MethodLines.h"

namespace interpreter_test {
namespace {

using MethodLines = InterpreterTest;

TEST_F(MethodLines, ForVisitsEachValueAndTheEndTestComesFirst) {
    fProcesses.Run([] {
        // Each pass appends a digit, 1, 12, 123, so the result proves the order of the values as
        // well as their number.
        RunMethodText("seen:=0\nFor ($i;1;3)\nseen:=seen*10+$i\nEnd for");
        EXPECT_EQ(Real("seen"), 123.0);
        // 3 is past the end by 0.0000005 and is still visited: the end test allows a small
        // tolerance for reals.
        RunMethodText("n:=0\nFor ($i;1;2.9999995)\nn:=n+1\nlast:=$i\nEnd for");
        EXPECT_EQ(Real("n"), 3.0);
        EXPECT_EQ(Real("last"), 3.0);
        // The start is already past the end, so the body does not run at all.
        RunMethodText("n:=0\nFor ($i;5;3)\nn:=n+1\nEnd for");
        EXPECT_EQ(Real("n"), 0.0);
        // The values are 10, 7, 4 and 1, the end included: n goes 10, 1007, 100704, 10070401.
        RunMethodText("n:=0\nFor ($i;10;1;-3)\nn:=n*100+$i\nEnd for");
        EXPECT_EQ(Real("n"), 10070401.0);
        // The body changes the variable: the next value follows from it.
        RunMethodText("n:=0\nFor ($i;1;10)\n$i:=$i+4\nn:=n+1\nEnd for");
        EXPECT_EQ(Real("n"), 2.0);
        EXPECT_EQ(PendingRuntimeError(), 0);
    });
}

// A declared longint counter keeps its kind and moves by the step rounded.
TEST_F(MethodLines, ALongintCounterMovesByTheRoundedStep) {
    fProcesses.Run([] {
        SetLong("k", 0);
        // The variable has to exist before its record can be found and flagged, which is why k is
        // set first.
        const Handle record = FindVariableRecord(ProcessVariablesOf(CurrentProcessRecord()), *PName("k"));
        SetVariableRecordFlags(record, uint16_t(VariableRecordFlags(record) | kVarDeclaredType));
        // -2.6 is rounded to -3, so k takes 10, 7, 4 and 1 and is left at -2, the first value past
        // the end.
        RunMethodText("n:=0\nFor (k;10;1;-2.6)\nn:=n*100+k\nEnd for");
        EXPECT_EQ(Real("n"), 10070401.0);
        const LangValue k = Variable("k");
        EXPECT_EQ(k.Kind(), kKindLongint);
        EXPECT_EQ(k.I32(kOffPayload), -2);
        // 1.4 is rounded to 1: three passes, and k is left at 4. Unrounded steps would give 1 and
        // 2.4, only two passes.
        RunMethodText("n:=0\nFor (k;1;3;1.4)\nn:=n+1\nEnd for");
        EXPECT_EQ(Real("n"), 3.0);
        EXPECT_EQ(Variable("k").I32(kOffPayload), 4);
        EXPECT_EQ(PendingRuntimeError(), 0);
    });
}

TEST_F(MethodLines, ConditionsAndLoops) {
    fProcesses.Run([] {
        RunMethodText("n:=0\nRepeat\nn:=n+1\nUntil (n)");
        EXPECT_EQ(Real("n"), 1.0);  // a condition that is no boolean ends the loop
        RunMethodText("n:=0\nRepeat\nn:=n+1\nUntil (n=4)");
        EXPECT_EQ(Real("n"), 4.0);
        // The condition is tested before each pass: 4 is still below 5, so n goes on to 6.
        RunMethodText("n:=0\nWhile (n<5)\nn:=n+2\nEnd while");
        EXPECT_EQ(Real("n"), 6.0);
        RunMethodText("r:=0\nIf (1>2)\nr:=1\nElse\nr:=2\nEnd if");
        EXPECT_EQ(Real("r"), 2.0);
        RunMethodText("r:=0\nIf (1)\nr:=1\nEnd if");  // not a boolean: the false branch
        EXPECT_EQ(Real("r"), 0.0);
        // Only the branch that matches runs: r stays 20 and is not overwritten by the Else.
        const char* cases = "x:=2\nCase of\n: (x=1)\nr:=10\n: (x=2)\nr:=20\nElse\nr:=30\nEnd case";
        RunMethodText(cases);
        EXPECT_EQ(Real("r"), 20.0);
        RunMethodText("x:=7\nCase of\n: (x=1)\nr:=10\nElse\nr:=30\nEnd case");
        EXPECT_EQ(Real("r"), 30.0);
        // The inner loop starts afresh in each of the three outer passes, 3 * 2 = 6.
        RunMethodText("n:=0\nFor ($i;1;3)\nFor ($j;1;2)\nn:=n+1\nEnd for\nEnd for");
        EXPECT_EQ(Real("n"), 6.0);
        EXPECT_EQ(PendingRuntimeError(), 0);
    });
}

TEST_F(MethodLines, TheHandlerSeesTheErrorAndTheMethodGoesOn) {
    fMethods.Add("Catch", "caught:=ERROR");
    fProcesses.Run([] {
        taskuser* record = CurrentProcessRecord();
        // The name is stored with its length byte, 6 bytes in all. The literal is split because C
        // is a hexadecimal digit and would be taken into the escape.
        std::memcpy(record->handlerMethod,
                    "\x05"
                    "Catch",
                    6);
        record->handlerArmed = 1;
        // The division raises the error in the middle line; the handler runs, nothing stays
        // pending and the last line is still executed.
        RunMethodText("after:=0\nx:=1/\"a\"\nafter:=1");
        EXPECT_EQ(PendingRuntimeError(), 0);
        EXPECT_EQ(Real("after"), 1.0);
        const LangValue caught = Variable("caught");
        // ERROR may reach the variable as a longint or as a real, so both are accepted and only
        // the number counts.
        EXPECT_EQ(caught.Kind() == kKindLongint ? caught.I32(kOffPayload) : int32_t(caught.Real(kOffPayload)), 15);
        EXPECT_EQ(record->handlerArmed, 1);
    });
}

TEST_F(MethodLines, AKillIsNeverHandedToTheHandler) {
    fMethods.Add("Catch", "caught:=1");
    static bool killed = false;
    // The body installed here answers the Insert element lines below: it leaves the list alone and
    // only requests the kill, once killed is set.
    ASSERT_TRUE(InstallCommandBody(
        227, [](CommandCall&, std::span<const int32_t>) { CurrentProcessRecord()->killRequested = killed ? 1 : 0; }));
    fProcesses.Run([] {
        taskuser* record = CurrentProcessRecord();
        std::memcpy(record->handlerMethod,
                    "\x05"
                    "Catch",
                    6);
        record->handlerArmed = 1;
        // Catch would set this to 1, so a 0 afterwards proves that the handler did not run
        // although it was armed.
        SetReal("caught", 0);
        killed = true;
        RunMethodText("after:=0\nInsert element(list;1)\nafter:=1");
        EXPECT_EQ(PendingRuntimeError(), kErrProcessKilled);
        EXPECT_EQ(Real("caught"), 0.0);
        EXPECT_EQ(Real("after"), 0.0);
        ClearPendingRuntimeError();
        // The linked form: line 1 runs the command, its successor is line 2.
        std::vector<CodeHandle> codes = {ParseLine("Insert element(list;1)"), ParseLine("after:=2")};
        // The first two bytes of a line's code give the number of its successor, low byte first.
        mac::HandleData(codes[0])[0] = 2;
        mac::HandleData(codes[0])[1] = 0;
        const Handle lines = LineList(codes);
        CallMethod(lines, 2, 0, 0, 0, 0, 0, -1, 0, 0);
        EXPECT_EQ(PendingRuntimeError(), kErrProcessKilled);
        EXPECT_EQ(Real("caught"), 0.0);
        EXPECT_EQ(Real("after"), 0.0);
        DisposeLineList(lines, codes.size());
        // The request is withdrawn and the flag reset before the error is cleared, so that the
        // process does not end the test with a kill outstanding.
        record->killRequested = 0;
        killed = false;
        ClearPendingRuntimeError();
    });
}

}  // namespace
}  // namespace interpreter_test

namespace interpreter_test {
namespace {

// Lines of every kind the parser makes, run one by one: whatever they
// raise, the interpreter neither crashes nor leaves an error or a frame.
TEST_F(MethodLines, RandomLinesRunWithoutHarm) {
    fMethods.Add("Compute fees", "$0:=$1+$2");
    fProcesses.Run([] {
        // The seed is fixed, so the generator starts from the same state at each run and a failing
        // line can be met again.
        std::mt19937 rng(31);
        for (int i = 0; i < 400; ++i) {
            const std::u16string line16 = test_support::RandomMethodLine(rng);
            const std::string line(line16.begin(), line16.end());
            LangValue result = RunMethodText(line);
            // The value returned is the caller's to clear, and an error left pending would carry
            // over into the next line's run.
            ClearValue(result);
            ClearPendingRuntimeError();
            EXPECT_EQ(CurrentFrame(), nullptr) << line;
        }
    });
}

}  // namespace
}  // namespace interpreter_test
