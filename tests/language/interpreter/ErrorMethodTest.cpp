// The process's error method where the method walk finds a pending error:
// a stack error runs it with a stack reserve kept back, a method that is
// itself killed leaves it disarmed, and a name no method has runs nothing
// and leaves the error standing.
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

}  // namespace
}  // namespace interpreter_test
