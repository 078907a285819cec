// Plug-in commands called from code: a variable given alone is written
// back and an expression is not, strings are cut to 255 characters, reals
// are rounded to nearest, the errors of a function called as a statement
// and of a procedure used as a value, and calls run from decoded lines do
// what their tokens do.
#include <cfenv>
#include <string>

#include "language/interpreter/DecodedCode.h"
#include "language/interpreter/PluginCalls.h"
#include "tests/language/interpreter/InterpreterFixture.h"

namespace interpreter_test {
namespace {

struct Declared {
    const char* name;
    PluginCommandInfo info;
};
// 1 PBump(&L) adds one; 2 PLen(&S):L answers the string's length;
// 3 PSeven:L answers 7; 4 PSwap(&Y) sets its variable to 9.
const Declared kCommands[] = {
    {"PBump", {1, {2}, 0}},
    {"PLen", {1, {4}, 2}},
    {"PSeven", {0, {}, 2}},
    {"PSwap", {1, {19}, 0}},
    {"PClobber", {0, {}, 2}},
    {"PFrame", {0, {}, 2}},
};
MethodCallFrame* gSeenFrame = nullptr;
int32_t gLastLong = 0;
int16_t gCalls = 0;

void CallCommand(int16_t command, void** parameters, int16_t, void* result) {
    ++gCalls;
    int32_t n = 0;
    switch (command) {
        case 1:
            std::memcpy(&n, parameters[0], 4);
            gLastLong = n;
            n = int32_t(uint32_t(n) + 1u);  // the largest longint wraps, as a package's would
            std::memcpy(parameters[0], &n, 4);
            break;
        case 2:
            n = static_cast<const uint8_t*>(parameters[0])[0];
            std::memcpy(result, &n, 4);
            break;
        case 3:
            n = 7;
            std::memcpy(result, &n, 4);
            break;
        case 4: {
            auto* value = static_cast<LangValue*>(parameters[0]);
            ClearValue(*value);
            SetValueToLongint(*value, 9);
            break;
        }
        case 5: SetCurrentFrame(nullptr); break;  // as code run by the package could leave it
        case 6: gSeenFrame = CurrentFrame(); break;
        default: break;
    }
}

class PluginCalls : public InterpreterTest {
protected:
    void SetUp() override {
        InterpreterTest::SetUp();
        gCalls = 0;
        PluginSource source;
        source.packageCount = [] { return int16_t(1); };
        source.package = [](int16_t, PackageInfo* out) {
            out->id = 15000;
            out->key = 0;
            out->firstCommand = 0;
            return true;
        };
        source.commandCount = [] { return int16_t(std::size(kCommands)); };
        source.command = [](int16_t position, uint8_t* pname, int16_t* package) {
            if (position < 1 || position > int16_t(std::size(kCommands))) return false;
            std::memcpy(pname, PName(kCommands[position - 1].name).bytes, 32);
            *package = 1;
            return true;
        };
        SetPluginSource(source);
        PluginCallHooks hooks;
        hooks.commandInfo = [](int16_t command, PluginCommandInfo* out) {
            if (command < 1 || command > int16_t(std::size(kCommands))) return false;
            *out = kCommands[command - 1].info;
            return true;
        };
        hooks.callCommand = CallCommand;
        SetPluginCallHooks(hooks);
    }
    void TearDown() override {
        SetPluginCallHooks({});
        InterpreterTest::TearDown();
    }
    static double Number(const char* name) {
        const LangValue v = Variable(name);
        return v.Kind() == kKindLongint ? v.I32(kOffPayload) : v.Real(kOffPayload);
    }
};

TEST_F(PluginCalls, AVariableGivenAloneIsWrittenBackAnExpressionIsNot) {
    fProcesses.Run([] {
        RunMethodText("x:=5\nPBump(x)\ny:=5\nPBump((y+0))\nPSwap(z)");
        EXPECT_EQ(PendingRuntimeError(), 0);
        EXPECT_EQ(Number("x"), 6.0);
        EXPECT_EQ(Number("y"), 5.0);
        EXPECT_EQ(Number("z"), 9.0);
        EXPECT_EQ(gCalls, 3);
    });
}

TEST_F(PluginCalls, AWrittenBackValueTakesTheKindItsVariableHolds) {
    fProcesses.Run([] {
        RunMethodText("r:=5\nPBump(r)\nPBump(r)\nt:=\"abc\"\nPBump(t)");
        EXPECT_EQ(PendingRuntimeError(), 0);
        EXPECT_EQ(Variable("r").Kind(), kKindReal);
        EXPECT_EQ(Real("r"), 7.0);
        EXPECT_EQ(Variable("t").Kind(), kKindLongint);  // an undeclared text becomes what came back
        EXPECT_EQ(Variable("t").I32(kOffPayload), 1);
    });
}

// The first command renames itself when called: the second pass of the
// loop finds the table changed and no command of the name it was written with.
bool gRenamed = false;
TEST_F(PluginCalls, ACommandRenamedBetweenTwoPassesIsNoLongerCalled) {
    PluginSource source = GetPluginSource();
    source.command = [](int16_t position, uint8_t* pname, int16_t* package) {
        if (position < 1 || position > int16_t(std::size(kCommands))) return false;
        std::memcpy(pname, PName(gRenamed && position == 1 ? "POther" : kCommands[position - 1].name).bytes, 32);
        *package = 1;
        return true;
    };
    gRenamed = false;
    SetPluginSource(source);
    PluginCallHooks hooks;
    hooks.commandInfo = [](int16_t command, PluginCommandInfo* out) {
        if (command < 1 || command > int16_t(std::size(kCommands))) return false;
        *out = kCommands[command - 1].info;
        return true;
    };
    hooks.callCommand = [](int16_t command, void** parameters, int16_t count, void* result) {
        CallCommand(command, parameters, count, result);
        gRenamed = true;
        ReleasePluginCommandIndex();
    };
    SetPluginCallHooks(hooks);
    fProcesses.Run([] {
        RunMethodText("x:=1\nFor ($i;1;2)\nPBump(x)\nEnd for");
        EXPECT_EQ(PendingRuntimeError(), kErrUnknownPluginCommand);
        ClearPendingRuntimeError();
        EXPECT_EQ(gCalls, 1);
        EXPECT_EQ(Number("x"), 2.0);
    });
    gRenamed = false;
}

// The command of the first pass removes x and makes it again: the passes
// after it read and write the new variable, and a local of the same name
// is a variable of its own.
TEST_F(PluginCalls, AVariableMadeAgainBetweenPassesIsTheOneReadAndWritten) {
    PluginCallHooks hooks;
    hooks.commandInfo = [](int16_t command, PluginCommandInfo* out) {
        if (command < 1 || command > int16_t(std::size(kCommands))) return false;
        *out = kCommands[command - 1].info;
        return true;
    };
    hooks.callCommand = [](int16_t command, void** parameters, int16_t count, void* result) {
        CallCommand(command, parameters, count, result);
        if (gCalls != 1) return;
        VQ7Variables* table = ProcessVariablesOf(CurrentProcessRecord());
        DeleteVariable(table, *PName("x"));
        SetLong("x", 100);
    };
    SetPluginCallHooks(hooks);
    fProcesses.Run([] {
        RunMethodText("x:=5\n$x:=20\nFor ($i;1;3)\nPBump(x)\nPBump($x)\nEnd for\ny:=$x");
        EXPECT_EQ(PendingRuntimeError(), 0);
        EXPECT_EQ(gCalls, 6);
        // The first write went to the new x, over its 100.
        EXPECT_EQ(Number("x"), 8.0);
        EXPECT_EQ(Number("y"), 23.0);
    });
}

TEST_F(PluginCalls, TheCallersFrameIsCurrentAgainAfterACall) {
    fProcesses.Run([] {
        gSeenFrame = nullptr;
        RunMethodText("v:=PClobber+PFrame");
        EXPECT_EQ(PendingRuntimeError(), 0);
        EXPECT_NE(gSeenFrame, nullptr);
        EXPECT_EQ(gCalls, 2);
    });
}

TEST_F(PluginCalls, RealsRoundToNearestAndTheRoundingModeStays) {
    fProcesses.Run([] {
        std::fesetround(FE_DOWNWARD);
        RunMethodText("PBump(2.5)");
        EXPECT_EQ(gLastLong, 2);  // ties to even, not down
        RunMethodText("PBump(2.7)");
        EXPECT_EQ(gLastLong, 3);
        const struct {
            const char* text;
            int32_t expected;
        } cases[] = {{"3.5", 4},
                     {"-2.5", -2},
                     {"-2.7", -3},
                     {"-3.5", -4},
                     {"0.49", 0},
                     {"2147483646.5", 2147483646},
                     {"2147483647.6", INT32_MAX},
                     {"-2147483648.6", INT32_MIN},
                     {"10000000000", INT32_MAX},
                     {"-10000000000", INT32_MIN}};
        for (const auto& c : cases) {
            RunMethodText(std::string("PBump(") + c.text + ")");
            EXPECT_EQ(gLastLong, c.expected) << c.text;
        }
        EXPECT_EQ(std::fegetround(), FE_DOWNWARD);
        std::fesetround(FE_TONEAREST);
    });
}

TEST_F(PluginCalls, ALongTextReachesAStringParameterCutTo255) {
    fProcesses.Run([] {
        RunMethodText("t:=\"" + std::string(300, 'a') + "\"\nn:=PLen(t)\nm:=PSeven+1");
        EXPECT_EQ(PendingRuntimeError(), 0);
        EXPECT_EQ(Real("n"), 255.0);  // an integer result comes back as a real
        EXPECT_EQ(Real("m"), 8.0);
    });
}

TEST_F(PluginCalls, FunctionsAreNoStatementsAndProceduresNoValues) {
    fProcesses.Run([] {
        RunMethodText("PSeven");
        EXPECT_EQ(PendingRuntimeError(), kErrPluginFunctionAsStatement);
        ClearPendingRuntimeError();
        RunMethodText("v:=PBump(1)");
        EXPECT_EQ(PendingRuntimeError(), kErrPluginProcedureInExpression);
        ClearPendingRuntimeError();
        EXPECT_EQ(gCalls, 0);
    });
}

// The same programs run from their decoded lines and from their tokens
// leave the same variables and make the same calls, and raise the same
// errors at the same tokens (seen by an error dialog that continues).
TEST_F(PluginCalls, DecodedCallsDoWhatTheirTokensDo) {
    static std::vector<std::string> shown;
    RuntimeErrorPresenter presenter;
    presenter.open = [](const uint8_t* message, int32_t, int32_t position, const uint8_t*, bool) {
        shown.push_back(std::string(reinterpret_cast<const char*>(message + 1), message[0]) + " at " +
                        std::to_string(position));
        return true;
    };
    presenter.step = [] { return ErrorDialogHit::kContinue; };
    SetRuntimeErrorPresenter(presenter);
    static constexpr const char* kPrograms[] = {
        "x:=5\nPBump(x)\ny:=5\nPBump((y+0))\nPSwap(z)\nn:=PLen(\"abc\")+PSeven",
        "x:=1\nPBump(x;x+1;3)\nPBump()\nPBump\nv:=PSeven*2+PLen(\"ab\"+\"c\")",
        "t:=\"abc\"\nPBump(t)\nq:=PLen(t)\nr:=2.5\nPBump(r)\nPBump(-r)",
        "PSeven\nx:=1\nv:=PBump(1)+1\nw:=2",
        "PNone(1)\nx:=2\nPBump(1+\"a\")\ny:=PLen(3)\nz:=PSeven+\"a\"",
        "$a:=4\nPBump($a)\nPBump(u)\nb:=$a",
        // arguments beyond the command's parameters, variables standing alone among them
        "x:=1\ny:=2\nPBump(x;y;x)\nPSeven(x)\nn:=PLen(\"ab\";q;x)",
    };
    const auto run = [](const char* program, bool decoded) {
        UseDecodedLines(decoded);
        shown.clear();
        gCalls = 0;
        gLastLong = 0;
        VQ7Variables* table = ProcessVariablesOf(CurrentProcessRecord());
        for (const char* name : {"b", "n", "q", "r", "t", "u", "v", "w", "x", "y", "z"}) DeleteVariable(table, *PName(name));
        RunMethodText(program);
        std::vector<std::string> outcome = shown;
        outcome.push_back("pending " + std::to_string(PendingRuntimeError()));
        ClearPendingRuntimeError();
        outcome.push_back("calls " + std::to_string(gCalls) + " last " + std::to_string(gLastLong));
        for (const char* name : {"b", "n", "q", "r", "t", "u", "v", "w", "x", "y", "z"}) {
            const LangValue v = Variable(name);
            std::string text = std::string(name) + " " + std::to_string(int(v.Kind()));
            if (v.Kind() == kKindReal) text += " " + std::to_string(v.Real(kOffPayload));
            if (v.Kind() == kKindLongint) text += " " + std::to_string(v.I32(kOffPayload));
            outcome.push_back(text);
        }
        UseDecodedLines(true);
        return outcome;
    };
    fProcesses.Run([&] {
        for (const char* program : kPrograms) EXPECT_EQ(run(program, true), run(program, false)) << program;
    });
    SetRuntimeErrorPresenter({});
}

}  // namespace
}  // namespace interpreter_test
