// The process's error method where the method walk finds a pending error:
// a stack error runs it with a stack reserve kept back, a method that is
// itself killed leaves it disarmed, and a name no method has runs nothing
// and leaves the error standing. At the entry's safe point the error
// recorded for it runs it (not on an update); a run by name of no method
// leaves the started flag; an argument expression is copied up to its own
// separator.
#include "engine/process/ProcessTable.h"
#include "language/interpreter/ErrorMethod.h"
#include "tests/language/interpreter/InterpreterFixture.h"
#include "tests/support/MethodLines.h"

namespace interpreter_test {
namespace {

using ErrorMethod = InterpreterTest;

// What the command body does: raise the stack error, note the reserve (and
// whether the handler's run is marked), or ask for the process's end.
enum class Step { raiseStackError, noteReserve, kill };
struct Seen {
    Step step = Step::raiseStackError;
    uint32_t reserve = 99;
    uint8_t armed = 99;
};
Seen& Observed() {
    static Seen seen;
    return seen;
}

constexpr int16_t kBody = 227;  // "Insert element"

void ArmHandler(const char* name) {
    taskuser* record = CurrentProcessRecord();
    record->handlerMethod[0] = uint8_t(std::strlen(name));
    std::memcpy(record->handlerMethod + 1, name, record->handlerMethod[0]);
    record->handlerArmed = 1;
}

void InstallBody() {
    ASSERT_TRUE(InstallCommandBody(kBody, [](CommandCall&, std::span<const int32_t>) {
        Seen& seen = Observed();
        switch (seen.step) {
            case Step::raiseStackError:
                SetPendingRuntimeError(kErrStackOverflow);
                seen.step = Step::noteReserve;
                break;
            case Step::noteReserve:
                seen.reserve = CurrentLanguageState().stackReserve;
                seen.armed = CurrentProcessRecord()->handlerArmed;
                break;
            case Step::kill: CurrentProcessRecord()->killRequested = 1; break;
        }
    }));
}

TEST_F(ErrorMethod, AStackErrorRunsTheHandlerWithAReserveKeptBack) {
    fMethods.Add("Catch", "Insert element(list;1)\ncaught:=1");
    InstallBody();
    fProcesses.Run([] {
        Observed() = Seen{};
        ArmHandler("Catch");
        RunMethodText("after:=0\nInsert element(list;1)\nafter:=1");
        EXPECT_EQ(Real("caught"), 1.0);
        EXPECT_EQ(Observed().reserve, 4000u);
        EXPECT_EQ(Observed().armed, 0);  // disarmed while it runs
        EXPECT_EQ(CurrentLanguageState().stackReserve, 0u);
        EXPECT_EQ(CurrentProcessRecord()->handlerArmed, 1);
        EXPECT_EQ(PendingRuntimeError(), 0);
        EXPECT_EQ(Real("after"), 1.0);
    });
}

TEST_F(ErrorMethod, AHandlerThatIsKilledStaysDisarmed) {
    fMethods.Add("Catch", "Insert element(list;1)\ncaught:=1");
    InstallBody();
    fProcesses.Run([] {
        Observed() = Seen{Step::kill};
        ArmHandler("Catch");
        SetReal("caught", 0);
        RunMethodText("x:=1/\"a\"\nafter:=1");
        EXPECT_EQ(Real("caught"), 0.0);
        EXPECT_EQ(PendingRuntimeError(), kErrProcessKilled);
        EXPECT_EQ(CurrentProcessRecord()->handlerArmed, 0);
        CurrentProcessRecord()->killRequested = 0;
        ClearPendingRuntimeError();
    });
}

TEST_F(ErrorMethod, AnUnknownHandlerNameRunsNothingAndTheErrorStands) {
    fProcesses.Run([] {
        ArmHandler("Nobody");
        SetReal("after", 0);
        RunMethodText("x:=1/\"a\"\nafter:=1");
        EXPECT_NE(PendingRuntimeError(), 0);
        EXPECT_EQ(Real("after"), 0.0);
        EXPECT_EQ(CurrentLanguageState().handlerCall, 0);
        EXPECT_EQ(CurrentProcessRecord()->handlerArmed, 1);
        ClearPendingRuntimeError();
    });
}

TEST_F(ErrorMethod, AnErrorRecordedForTheEntryRunsTheMethodWithAReserveForAStackError) {
    fMethods.Add("Catch", "Insert element(list;1)\ncaught:=caught+1");
    InstallBody();
    fProcesses.Run([] {
        Observed() = Seen{Step::noteReserve};
        ArmHandler("Catch");
        SetReal("caught", 0);
        taskuser* record = CurrentProcessRecord();
        record->pendingErrorCode = kStackFullError;
        // An update is no safe point.
        RunErrorMethodAtEntryEvent(kUpdateEntryEvent);
        EXPECT_EQ(Real("caught"), 0.0);
        EXPECT_EQ(record->pendingErrorCode, kStackFullError);
        RunErrorMethodAtEntryEvent(1);
        EXPECT_EQ(Real("caught"), 1.0);
        EXPECT_EQ(Observed().reserve, kErrorMethodStackReserve);
        EXPECT_EQ(CurrentLanguageState().stackReserve, 0u);
        EXPECT_EQ(record->pendingErrorCode, 0);
        EXPECT_EQ(record->handlerArmed, 1);
        EXPECT_EQ(PendingRuntimeError(), 0);
        // A stop is not the method's to see.
        record->pendingErrorCode = kErrUserAbort;
        RunErrorMethodAtEntryEvent(1);
        EXPECT_EQ(Real("caught"), 1.0);
        record->pendingErrorCode = 0;
    });
}

TEST_F(ErrorMethod, ARunByNameOfNoMethodLeavesTheStartedFlagAndClearsThePendingCode) {
    fMethods.Add("Known", "ran:=1");
    fProcesses.Run([] {
        taskuser* record = CurrentProcessRecord();
        SetReal("ran", 0);
        for (uint8_t flag : {uint8_t(0), uint8_t(1)}) {
            uint8_t started = flag;
            record->pendingErrorCode = 77;
            RunMethodByName(*PName("Nobody"), &started);
            EXPECT_EQ(started, flag);
            EXPECT_EQ(record->pendingErrorCode, 0);
        }
        uint8_t started = 0;
        record->pendingErrorCode = 78;
        RunMethodByName(*PName("Known"), &started);
        EXPECT_EQ(started, 1);
        EXPECT_EQ(Real("ran"), 1.0);
        EXPECT_EQ(record->pendingErrorCode, 0);
        EXPECT_EQ(CurrentLanguageState().methodsByName, 0);
    });
}

TEST_F(ErrorMethod, AnArgumentExpressionIsCopiedUpToItsOwnSeparator) {
    const CodeHandle line = ParseLine("x:=Command((a;b);c)");
    ASSERT_NE(line, 0u);
    // The first argument starts after the command's "(".
    CodeToken token;
    int16_t at = 0;
    do
        ReadCodeToken(line, token, at);
    while (token.Kind() != tkOpenParen && token.Kind() != tkEnd);
    ASSERT_EQ(token.Kind(), tkOpenParen);
    int16_t end = 0;
    const CodeHandle first = CopyArgumentExpression(line, at, &end);
    ASSERT_NE(first, 0u);
    std::vector<uint8_t> kinds;
    for (int16_t p = 0;;) {
        ReadCodeToken(first, token, p);
        if (token.Kind() == tkEnd) break;
        kinds.push_back(token.Kind());
    }
    EXPECT_EQ(kinds.size(), 5u);  // ( a ; b )
    ASSERT_GE(kinds.size(), 5u);
    EXPECT_EQ(kinds.front(), tkOpenParen);
    EXPECT_EQ(kinds[2], tkSeparator);
    EXPECT_EQ(kinds.back(), tkCloseParen);
    // It stopped at the separator after the ")", which the copy leaves out.
    int16_t after = end;
    ReadCodeToken(line, token, after);
    EXPECT_EQ(token.Kind(), tkSeparator);
    mac::DisposeHandle(first);
    mac::DisposeHandle(line);
}

TEST_F(ErrorMethod, ForLoopArgumentsRunOnTheirOwn) {
    fProcesses.Run([] {
        RunMethodText("n:=0\nFor (i;(1+1);((2*3)+(0));(4-2))\nn:=n+i\nEnd for");
        EXPECT_EQ(Real("n"), 12.0);  // 2 + 4 + 6
        EXPECT_EQ(PendingRuntimeError(), 0);
    });
}

}  // namespace
}  // namespace interpreter_test
