// Method calls from expressions: parameters in and $0 out, the caller's
// frame after the call, endless recursion that ends with -10000, and
// built-in commands whose arguments are parsed against their syntax.
#include <cstring>
#include <functional>
#include <vector>

#include "engine/resources/ProgramResources.h"
#include "language/dispatch/CallState.h"
#include "language/dispatch/SyntaxFormat.h"
#include "language/dispatch/SyntaxResource.h"
#include "language/interpreter/DecodedCode.h"
#include "language/tokens/TokenizedCode.h"
#include "language/values/CommandArguments.h"
#include "language/values/ValueHelpers.h"
#include "platform/toolbox/Resources.h"
#include "tests/language/interpreter/InterpreterFixture.h"
#include "tests/support/LangValues.h"
#include "tests/support/TempFolder.h"

namespace interpreter_test {
namespace {

using Calls = InterpreterTest;

TEST_F(Calls, ParametersGoInAndTheResultComesOut) {
    fMethods.Add("Twice", "$0:=$1*2");
    fMethods.Add("Echo", "$0:=$1");
    fMethods.Add("Fib", "If ($1<2)\n$0:=$1\nElse\n$0:=Fib($1-1)+Fib($1-2)\nEnd if");
    static std::vector<int16_t> counts;
    counts.clear();
    ASSERT_TRUE(InstallCommandBody(227, [](CommandCall& call, std::span<const int32_t>) {
        counts.push_back(call.frame ? call.frame->parameterCount : int16_t(-2));
    }));
    fMethods.Add("Probe", "Insert element(list;1)");
    fProcesses.Run([] {
        RunMethodText("a:=Twice(21)\nb:=Fib(10)\nc:=Echo\nd:=Twice\nProbe\nProbe(1;2)\nProbe()");
        EXPECT_EQ(PendingRuntimeError(), 0);
        EXPECT_EQ(Real("a"), 42.0);
        EXPECT_EQ(Real("b"), 55.0);
        EXPECT_EQ(Variable("c").Kind(), kKindUndefined);  // no $1: $0 left unset
        EXPECT_EQ(Real("d"), 2.0);                        // an undefined value times 2 is 2
        EXPECT_EQ(counts, std::vector<int16_t>({0, 2, 0}));
    });
}

TEST_F(Calls, DeclarationsAndTypesTakeParametersAndTheFrameCountsThem) {
    // The probe stands in for the bodies: what their arguments are, and the
    // parameters the running frame gives them.
    struct Seen {
        int16_t kind, flags, number;
        int16_t count;
        uint8_t firstKind;
    };
    static std::vector<Seen> seen;
    seen.clear();
    auto probe = [](CommandCall& call, std::span<const int32_t>) {
        for (int16_t i = 1; i <= call.argumentCount; ++i) {
            const LangValue& a = *CommandArgument(call, i);
            const LangValue* first = RunningParameter(1);
            seen.push_back({a.Kind(), a.Flags(), a.I16(kOffPayload), RunningParameterCount(),
                            first ? first->Kind() : uint8_t(255)});
        }
    };
    ASSERT_TRUE(InstallCommandBody(282, probe));
    ASSERT_TRUE(InstallCommandBody(295, probe));
    fMethods.Add("Takes", "Declare longint($1;$2;vLocal)\nType($2)");
    fProcesses.Run([] {
        RunMethodText("Takes(1.5;\"two\")");
        EXPECT_EQ(PendingRuntimeError(), 0);
        RunMethodText("Declare longint($3)");
        EXPECT_EQ(PendingRuntimeError(), 0);
    });
    ASSERT_EQ(seen.size(), 5u);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(seen[size_t(i)].kind, tkParameter);
        EXPECT_EQ(seen[size_t(i)].flags, 1);
        EXPECT_EQ(seen[size_t(i)].number, i + 1);
        EXPECT_EQ(seen[size_t(i)].count, 2);
        EXPECT_EQ(seen[size_t(i)].firstKind, kKindReal);
    }
    EXPECT_NE(seen[2].kind, tkParameter);  // a variable
    EXPECT_EQ(seen[3].kind, tkParameter);  // Type($2)
    EXPECT_EQ(seen[3].number, 2);
    EXPECT_EQ(seen[4].number, 3);  // a method without parameters
    EXPECT_EQ(seen[4].count, 0);
    EXPECT_EQ(seen[4].firstKind, 255);
}

// A declaration of parameters alone gives its body the same designators at
// every call, its argument walk kept after the first one.
TEST_F(Calls, ADeclarationOfParametersGivesItsBodyTheSameArgumentsAtEachCall) {
    static std::vector<std::vector<int32_t>> seen;
    seen.clear();
    auto probe = [](CommandCall& call, std::span<const int32_t>) {
        std::vector<int32_t> one;
        for (int16_t i = 1; i <= call.argumentCount; ++i) {
            const LangValue& a = *CommandArgument(call, i);
            one.insert(one.end(), {a.Kind(), a.Flags(), a.I16(kOffPayload), a.I32(kOffPtrElement)});
        }
        const taskuser* record = CurrentProcessRecord();
        one.insert(one.end(), {record->pendingIndex, record->pendingSecondIndex, RunningParameterCount()});
        seen.push_back(one);
    };
    ASSERT_TRUE(InstallCommandBody(282, probe));
    fMethods.Add("Declares", "Declare longint($1;$0;$2)\n$0:=$1");
    fProcesses.Run([] {
        RunMethodText("For ($i;1;4)\na:=Declares($i;2)\nEnd for\nb:=Declares(3)");
        EXPECT_EQ(PendingRuntimeError(), 0);
    });
    ASSERT_EQ(seen.size(), 5u);
    const std::vector<int32_t> first = {tkParameter, 1, 1, 1, tkParameter, 1, 0, 0, tkParameter, 1, 2, 2, -1, -1};
    for (size_t i = 0; i < seen.size(); ++i) {
        std::vector<int32_t> expected = first;
        expected.push_back(i < 4 ? 2 : 1);
        EXPECT_EQ(seen[i], expected) << i;
    }
}

// Variables of each scope given alone to a command that takes references: the designators
// its body gets and the reference left pending are those of the tokens, at every pass (the
// walk kept after the first) and with or without decoded lines.
TEST_F(Calls, VariablesGivenAloneToACommandReachItAsTheirTokensMakeThem) {
    static std::vector<std::vector<int32_t>> seen;
    auto probe = [](CommandCall& call, std::span<const int32_t>) {
        std::vector<int32_t> one;
        for (int16_t i = 1; i <= call.argumentCount; ++i) {
            const LangValue& a = *CommandArgument(call, i);
            one.insert(one.end(), {a.Kind(), a.Flags(), a.I16(kOffPayload), a.I32(kOffPtrElement),
                                   a.U8(kOffPtrScope), a.U16(kOffPtrFrameKey)});
            for (int32_t k = 0; k < 32; ++k) one.push_back(a.U8(kOffPtrName + k));
        }
        const taskuser* record = CurrentProcessRecord();
        one.insert(one.end(), {record->pendingScope, record->pendingIndex, record->pendingSecondIndex});
        seen.push_back(one);
    };
    ASSERT_TRUE(InstallCommandBody(282, probe));
    const std::vector<std::string> lines = {
        "Declare longint(vA;$b;<>shared)",       // each scope
        "Declare longint($1;vA)",                // a parameter, then a variable
        "Declare longint(<>shared;$1)",          // a variable, then a parameter
        "Declare longint(vAVeryLongNameOfThirtyOneChars)",
        "Declare longint(aList{2})",             // an element: read from its tokens
    };
    for (size_t n = 0; n < lines.size(); ++n) {
        const std::string& line = lines[n];
        SCOPED_TRACE(line);
        const std::string name = "Declares" + std::to_string(n);
        fMethods.Add(name, line + "\n$0:=$1");
        std::vector<std::vector<int32_t>> runs[2];
        for (int decoded = 0; decoded < 2; ++decoded) {
            seen.clear();
            fProcesses.Run([decoded, &name] {
                UseDecodedLines(decoded != 0);
                RunMethodText("For ($i;1;3)\na:=" + name + "($i)\nEnd for");
                EXPECT_EQ(PendingRuntimeError(), 0);
                UseDecodedLines(true);
            });
            ASSERT_EQ(seen.size(), 3u);
            for (const std::vector<int32_t>& pass : seen) EXPECT_EQ(pass, seen[0]);
            runs[decoded] = seen;
        }
        EXPECT_EQ(runs[1], runs[0]);
    }
}

// What a body writes into its output arguments reaches the variables their tokens name,
// however the places a decoded call kept for them went stale: a variable given another
// kind, one the body removes and makes again before it writes, the locals of each level
// of a recursion, an element; through a walk of values and references (477) and one of
// references only, kept (282); the same with decoded lines as from the tokens.
TEST_F(Calls, OutputsReachTheVariablesTheirTokensNameHoweverTheirPlacesWentStale) {
    static int32_t writes;
    auto probe = [](CommandCall& call, std::span<const int32_t>) {
        ++writes;
        if (writes % 3 == 0) {
            VQ7Variables* table = ProcessVariablesOf(CurrentProcessRecord());
            LangValue seven = UndefinedValue();
            SetValueToLongint(seven, 7);
            DeleteVariable(table, *PName("vL"));
            WriteTableVariable(table, *PName("vL"), &seven, nullptr, nullptr);
        }
        DateTimeRec when;
        when.year = int16_t(2000 + writes), when.month = 3, when.day = int16_t(writes), when.hour = 1;
        when.minute = int16_t(writes);
        const int16_t first = call.commandNumber == 477 ? 2 : 1;
        const std::function<void(int16_t)> outputs[] = {
            [&](int16_t n) { SetOutputArgumentToLong(call, n, writes); },
            [&](int16_t n) { SetOutputArgumentToBoolean(call, n, uint8_t(writes % 2)); },
            [&](int16_t n) { SetOutputArgumentToDate(call, n, when); },
            [&](int16_t n) { SetOutputArgumentToTime(call, n, when); },
            [&](int16_t n) { SetOutputArgumentToReal(call, n, writes + 0.25); },
            [&](int16_t n) { SetOutputArgumentToLong(call, n, -writes); },
        };
        for (int16_t n = first; n <= call.argumentCount; ++n) outputs[size_t(n - first)](n);
        SetProcessStatusWord(CurrentProcessRecord(), int16_t(writes % 2));
        UpdateOKVariable();
    };
    ASSERT_TRUE(InstallCommandBody(477, probe));
    ASSERT_TRUE(InstallCommandBody(282, probe));
    fMethods.Add("Deep",
                 "$n:=0\n$l:=0\nGet document properties(\"x\";$l;$b;$d;$t;$r;vDeepLast)\nIf ($1>0)\n$n:=Deep($1-1)\n"
                 "End if\n$0:=$l*1000+$n");
    const std::string method =
        "For ($i;1;4)\nIf ($i=3)\nvL:=\"text\"\nvD:=2.5\nvA:=\"t\"\nEnd if\n"
        "Get document properties(\"x\";vL;vB;vD;vT;vR;aL{$i})\nDeclare longint(aL{1};vA;vC)\nEnd for\n"
        "vDeep:=Deep(2)\nvE1:=aL{1}\nvE2:=aL{2}\nvE3:=aL{3}\nvE4:=aL{4}";
    const char* names[] = {"vL", "vB", "vD", "vT", "vR", "vA", "vC", "vDeep", "vDeepLast",
                           "vE1", "vE2", "vE3", "vE4", "OK"};
    std::vector<std::string> runs[2];
    for (int decoded = 0; decoded < 2; ++decoded) {
        writes = 0;
        fProcesses.Run([&, decoded] {
            LangValue array = UndefinedValue();
            ASSERT_TRUE(ResizeArrayValue(array, kKindLongintArray, 4, true, 0, true));
            SetVariable(kScopeProcess, *PName("aL"), &array, 0);
            UseDecodedLines(decoded != 0);
            RunMethodText(method);
            UseDecodedLines(true);
            EXPECT_EQ(PendingRuntimeError(), 0);
            VQ7Variables* table = ProcessVariablesOf(CurrentProcessRecord());
            for (const char* name : names) {
                const LangValue v = Variable(name);
                std::string one = std::string(name) + " " + std::to_string(v.Kind()) + ":";
                for (int32_t i = kOffPayload; i < kValueHeadSize; ++i) one += std::to_string(v.U8(i)) + ".";
                one += " c" + std::to_string(VariableRecordChangeCount(FindVariableRecord(table, *PName(name))));
                runs[decoded].push_back(one);
            }
            // Each level of the recursion wrote its own $l: 9, 10 and 11.
            EXPECT_EQ(Real("vDeep"), 30000.0);
        });
    }
    EXPECT_EQ(writes, 11);
    EXPECT_EQ(runs[1], runs[0]);
}

// A walk of references only, kept after its first pass and made again straight from the
// decoded line: each level of a recursion has its body see its own frame and write its own
// locals and parameters, with or without decoded lines.
TEST_F(Calls, AKeptWalkOfReferencesRunsInTheFrameOfEachLevel) {
    ASSERT_TRUE(InstallCommandBody(282, [](CommandCall& call, std::span<const int32_t>) {
        const LangValue* level = RunningParameter(1);
        const int32_t base = level != nullptr ? GetValueAsLong(*level) * 10 : -1000;
        for (int16_t n = 1; n <= call.argumentCount; ++n) SetOutputArgumentToLong(call, n, base + n);
    }));
    fMethods.Add("Nest",
                 "For ($i;1;3)\nDeclare longint($a;$b)\nEnd for\naA{$1}:=$a\naB{$1}:=$b\n"
                 "If ($1>1)\nNest($1-1)\nEnd if");
    for (int decoded = 0; decoded < 2; ++decoded)
        fProcesses.Run([decoded] {
            for (const char* name : {"aA", "aB"}) {
                LangValue array = UndefinedValue();
                ASSERT_TRUE(ResizeArrayValue(array, kKindLongintArray, 3, true, 0, true));
                SetVariable(kScopeProcess, *PName(name), &array, 0);
            }
            UseDecodedLines(decoded != 0);
            RunMethodText("Nest(3)\nvA1:=aA{1}\nvA2:=aA{2}\nvA3:=aA{3}\nvB1:=aB{1}\nvB3:=aB{3}");
            UseDecodedLines(true);
            EXPECT_EQ(PendingRuntimeError(), 0);
            EXPECT_EQ(GetValueAsLong(Variable("vA1")), 11);
            EXPECT_EQ(GetValueAsLong(Variable("vA2")), 21);
            EXPECT_EQ(GetValueAsLong(Variable("vA3")), 31);
            EXPECT_EQ(GetValueAsLong(Variable("vB1")), 12);
            EXPECT_EQ(GetValueAsLong(Variable("vB3")), 32);
        });
}

// A walk of parameters only, kept after its first pass: the body sees the reference left
// pending as the tokens leave it (the element a line before read no longer pending), with or
// without decoded lines.
TEST_F(Calls, AKeptWalkOfParametersLeavesTheReferencePendingAsItsTokensDo) {
    static std::vector<std::vector<int32_t>> seen;
    ASSERT_TRUE(InstallCommandBody(282, [](CommandCall& call, std::span<const int32_t>) {
        const taskuser* record = CurrentProcessRecord();
        seen.push_back({call.argumentCount, record->pendingScope, record->pendingIndex, record->pendingSecondIndex});
    }));
    fMethods.Add("Probe", "For ($i;1;3)\nvE:=aL{$i}\nDeclare longint($1)\nEnd for");
    std::vector<std::vector<int32_t>> runs[2];
    for (int decoded = 0; decoded < 2; ++decoded) {
        seen.clear();
        fProcesses.Run([decoded] {
            LangValue array = UndefinedValue();
            ASSERT_TRUE(ResizeArrayValue(array, kKindLongintArray, 3, true, 0, true));
            SetVariable(kScopeProcess, *PName("aL"), &array, 0);
            UseDecodedLines(decoded != 0);
            RunMethodText("Probe(5)");
            UseDecodedLines(true);
            EXPECT_EQ(PendingRuntimeError(), 0);
        });
        runs[decoded] = seen;
    }
    EXPECT_EQ(runs[0].size(), 3u);
    EXPECT_EQ(runs[1], runs[0]);
}

// A walk of values then references, kept after its first pass: what the body gets (each
// argument, the reference left pending) and the errors raised when a value no longer fits
// its node or its reading fails are those of the tokens, with or without decoded lines.
TEST_F(Calls, AKeptWalkOfValuesThenReferencesReadsEachValueAgainAsItsTokensDo) {
    static std::vector<std::vector<int32_t>> seen;
    auto probe = [](CommandCall& call, std::span<const int32_t>) {
        std::vector<int32_t> one;
        for (int16_t i = 1; i <= call.argumentCount; ++i) {
            const LangValue& a = *CommandArgument(call, i);
            one.insert(one.end(), {a.Kind(), a.Flags()});
            if (a.Flags() == 1) one.insert(one.end(), {a.I32(kOffPtrElement), a.U8(kOffPtrScope)});
            if (a.Kind() == kKindText || a.Kind() == kKindString) {
                uint8_t text[256];
                GetValueString255(a, text);
                one.insert(one.end(), text + 1, text + 1 + text[0]);
            }
        }
        const taskuser* record = CurrentProcessRecord();
        one.insert(one.end(), {record->pendingScope, record->pendingIndex, record->pendingSecondIndex});
        SetOutputArgumentToLong(call, 2, int32_t(seen.size()));
        seen.push_back(one);
    };
    ASSERT_TRUE(InstallCommandBody(477, probe));
    const std::vector<std::string> loops = {
        "vP:=aT{$i}+\"a\"\nGet document properties(vP;vL;$b;vD;vT;vM;vN)",            // lent
        "Get document properties(aT{$i};vL;$b;vD;vT;vM;vN)",                          // an element
        "Get document properties(\"x\"+aT{$i};vL;$b;vD;vT;vM;vN)",
        "vP:=\"a\"\nIf ($i=3)\nvP:=3\nEnd if\nGet document properties(vP;vL;$b;vD;vT;vM;vN)",  // no longer fits
        "Get document properties(aT{$i*2};vL;$b;vD;vT;vM;vN)",                        // out of range at 3
    };
    for (const std::string& loop : loops) {
        SCOPED_TRACE(loop);
        std::vector<std::vector<int32_t>> runs[2];
        int16_t errors[2] = {};
        for (int decoded = 0; decoded < 2; ++decoded) {
            seen.clear();
            fProcesses.Run([&, decoded] {
                LangValue array = UndefinedValue();
                ASSERT_TRUE(ResizeArrayValue(array, kKindTextArray, 5, true, 0, true));
                SetVariable(kScopeProcess, *PName("aT"), &array, 0);
                RunMethodText("aT{1}:=\"t1\"\naT{2}:=\"t2\"\naT{3}:=\"t3\"\naT{4}:=\"t4\"\naT{5}:=\"t5\"");
                EXPECT_EQ(PendingRuntimeError(), 0);
                UseDecodedLines(decoded != 0);
                RunMethodText("For ($i;1;4)\n" + loop + "\nEnd for");
                UseDecodedLines(true);
                errors[decoded] = PendingRuntimeError();
                ClearPendingRuntimeError();
            });
            runs[decoded] = seen;
        }
        EXPECT_GE(runs[0].size(), 2u) << errors[0];
        EXPECT_EQ(runs[1], runs[0]);
        EXPECT_EQ(errors[1], errors[0]);
    }
}

TEST_F(Calls, EachCallHasItsOwnLocalsFromNone) {
    // A local set by one call is gone in the next, and each level of a recursion keeps its own.
    fMethods.Add("Keep", "If ($1=1)\n$seen:=5\n$text:=\"ab\"\n$text:=$text+\"c\"\nEnd if\n$0:=$seen*$1");
    fMethods.Add("Depth", "$mine:=$1\nIf ($1>0)\n$r:=Depth($1-1)\nEnd if\n$0:=$mine");
    fProcesses.Run([] {
        const std::string calls = "a:=Keep(1)\nb:=Keep(2)\nc:=Depth(4)\nd:=Keep(3)";
        RunMethodText(calls);
        EXPECT_EQ(PendingRuntimeError(), 0);
        EXPECT_EQ(Real("a"), 5.0);
        EXPECT_EQ(Real("b"), 2.0);  // an undefined value times 2 is 2
        EXPECT_EQ(Real("c"), 4.0);
        EXPECT_EQ(Real("d"), 3.0);
        // Warmed up, the same calls leave no handle behind.
        const int32_t handles = mac::LiveHandleCount();
        for (int round = 0; round < 3; ++round) RunMethodText(calls);
        EXPECT_EQ(mac::LiveHandleCount(), handles);
        EXPECT_EQ(Real("b"), 2.0);
    });
}

// A variable the caller's lines read around calls that change its kind (a longint made a real,
// a time, a longint and a time again, the last three in records of one size): each read after
// a call is of what the call left, as the lines read from their tokens find it.
TEST_F(Calls, AVariableReadAroundCallsIsWhatEachCallLeft) {
    fMethods.Add("Change", "Case of\n: ($1=1)\nt:=2.5\n: ($1=3)\nt:=$1\nElse\nt:=?00:00:10?\nEnd case");
    fProcesses.Run([] {
        const auto run = [](bool decoded) {
            UseDecodedLines(decoded);
            RunMethodText("s:=0\nt:=1\nFor ($i;1;4)\ns:=s+t\nChange($i)\nk:=t\ns:=s+t\nEnd for");
            UseDecodedLines(true);
            EXPECT_EQ(PendingRuntimeError(), 0);
            return std::pair{Variable("s"), Variable("k")};
        };
        const auto [tokensSum, tokensLast] = run(false);
        const auto [sum, last] = run(true);
        // 1 and 2.5, 2.5 and 10 seconds, 10 seconds and 3, 3 and 10 seconds: a real.
        ASSERT_EQ(tokensSum.Kind(), kKindReal);
        EXPECT_EQ(tokensSum.Real(kOffPayload), 42.0);
        EXPECT_EQ(sum.Kind(), kKindReal);
        EXPECT_EQ(sum.Real(kOffPayload), 42.0);
        EXPECT_EQ(last.Kind(), tokensLast.Kind());
        EXPECT_EQ(tokensLast.Kind(), kKindTime);
        EXPECT_EQ(std::memcmp(last.bytes, tokensLast.bytes, 24), 0);
    });
}

// Texts and pointers given as arguments, first, between and last, constants and copies of
// variables: warmed up, calls in a loop leave no block behind (an ended call's blocks are kept
// for the next calls or freed), and each call reads its own arguments (two texts of one size
// each in a block of its own).
TEST_F(Calls, TextAndPointerArgumentsLeaveNoBlockBehind) {
    fMethods.Add("Join", "$2->:=$2->+1\n$0:=$1+\"-\"+$3");
    fProcesses.Run([] {
        const std::string calls =
            "n:=0\nFor ($i;1;4)\nt:=Join(\"ab\";->n;\"c\")\nu:=Join(t;->n;t+\"xyz\")\n"
            "v:=Join(\"x\";->n;\"y\")\nEnd for";
        RunMethodText(calls);
        EXPECT_EQ(PendingRuntimeError(), 0);
        const int32_t handles = mac::LiveHandleCount();
        for (int round = 0; round < 3; ++round) RunMethodText(calls);
        EXPECT_EQ(mac::LiveHandleCount(), handles);
        EXPECT_EQ(Real("n"), 12.0);
        EXPECT_EQ(test_values::TextOf(Variable("u")), "ab-c-ab-cxyz");
        EXPECT_EQ(test_values::TextOf(Variable("v")), "x-y");
    });
}

// A method given a text and a pointer (whose ended block goes back its own way, not the
// numbers' one) answers every kind of $0, or none: the caller's variable takes it as it is,
// each call's in turn, and no block is left behind.
TEST_F(Calls, AResultComesOutOfACallGivenATextWhateverItsKind) {
    const struct {
        const char* method;
        const char* body;
        uint8_t kind;
        const char* expected;  // what the variable equals, in the language (none: undefined)
    } cases[] = {
        {"GivesReal", "$0:=$2->+3", kKindReal, "5"},
        {"GivesDate", "$0:=!02/03/2004!+$2->", kKindDate, "(!02/03/2004!+2)"},
        {"GivesBoolean", "$0:=$1=\"abc\"", kKindBoolean, "(1=1)"},
        {"GivesTime", "$0:=?01:00:00?", kKindTime, "?01:00:00?"},
        {"GivesText", "$0:=$1+\"!\"", kKindText, "\"abc!\""},
        {"GivesNothing", "$2->:=$2->+1", kKindUndefined, nullptr},
    };
    for (const auto& c : cases) fMethods.Add(c.method, c.body);
    fProcesses.Run([&] {
        for (const auto& c : cases) {
            SCOPED_TRACE(c.method);
            const std::string line = std::string("n:=2\nFor ($i;1;3)\nv:=") + c.method + "(\"abc\";->n)\nEnd for";
            RunMethodText(line);
            EXPECT_EQ(PendingRuntimeError(), 0);
            const int32_t handles = mac::LiveHandleCount();
            RunMethodText(line);
            EXPECT_EQ(mac::LiveHandleCount(), handles);
            EXPECT_EQ(Variable("v").Kind(), c.kind);
            if (c.expected == nullptr) continue;
            RunMethodText(std::string("ok:=0\nIf (v=") + c.expected + ")\nok:=1\nEnd if");
            EXPECT_EQ(PendingRuntimeError(), 0);
            EXPECT_EQ(Real("ok"), 1.0);
        }
    });
}

// The blocks ended calls' texts and pointers leave are taken again by the next calls' arguments:
// arguments of one size in one call each take a block of their own, call after call.
TEST_F(Calls, ArgumentsOfOneSizeTakeABlockEach) {
    fMethods.Add("Pair", "$0:=$1+$2");
    fMethods.Add("Both", "$0:=$1->+$2->");
    const struct {
        const char* call;
        const char* expected;  // in the language
    } cases[] = {
        {"Pair(\"ab\";\"cd\")", "\"abcd\""},
        {"Pair(\"ab\";\"ab\")+Pair(\"xy\";\"zw\")", "\"ababxyzw\""},
        {"Both(->x;->y)", "11"},
        {"Both(->y;->x)+Both(->x;->x)", "13"},
    };
    fProcesses.Run([&] {
        for (const auto& c : cases) {
            SCOPED_TRACE(c.call);
            RunMethodText(std::string("x:=1\ny:=10\nok:=0\nFor ($i;1;4)\nIf (") + c.call + "=" + c.expected +
                          ")\nok:=ok+1\nEnd if\nEnd for");
            EXPECT_EQ(PendingRuntimeError(), 0);
            EXPECT_EQ(Real("ok"), 4.0);
        }
    });
}

// Each call starts with no locals, however its last call's table went back (emptied, or
// empty already): a local an ended call set is unset at the next, whose read of it raises
// (each error shown, and the method going on).
TEST_F(Calls, ACallStartsWithoutTheLocalsOfTheLastOne) {
    fMethods.Add("Keeps", "$0:=$1+$k\n$k:=$1");
    fMethods.Add("NoLocal", "$0:=$1*2");
    static int32_t shown;
    shown = 0;
    RuntimeErrorPresenter presenter;
    presenter.open = [](const uint8_t*, int32_t, int32_t, const uint8_t*, bool) {
        ++shown;
        return true;
    };
    presenter.step = [] { return ErrorDialogHit::kContinue; };
    SetRuntimeErrorPresenter(presenter);
    fProcesses.Run([] { RunMethodText("For ($i;1;4)\nv:=Keeps($i)+NoLocal($i)\nw:=Keeps($i)\nEnd for"); });
    SetRuntimeErrorPresenter(RuntimeErrorPresenter{});
    // Each pass: both reads of $k, and the sum of the first call's unset answer.
    EXPECT_EQ(shown, 12);
}

// A variable the arguments read more than once: found once while they fold, found again
// after an argument that runs code (one that makes it a text, one that moves every block
// at every other call), each call reading what the variable holds at its argument; a text
// or a pointer standing alone between the reads runs none.
TEST_F(Calls, ArgumentsReadingAVariableAgainReadWhatItHoldsThen) {
    fMethods.Add("Take", "a:=$1\nb:=$3\n$0:=0");
    fMethods.Add("Retype", "$1->:=\"abc\"\n$0:=0");
    // Its command stands for anything that moves blocks: every block moved.
    ASSERT_TRUE(InstallCommandBody(227, [](CommandCall&, std::span<const int32_t>) { mac::CompactMemory(); }));
    fMethods.Add("Grow", "n:=n+1\nIf (n%2=0)\nInsert element(la;1)\nEnd if\n$1->:=$1->+0.5\n$0:=0");
    struct Case {
        const char* arguments;
        double a;
        const char* bText;  // else b is the number
        double b;
    };
    const Case cases[] = {
        {"x;0;x", 7, nullptr, 7},
        {"x+x;x;x*x", 14, nullptr, 49},
        {"x;Retype(->x);x", 7, "abc", 0},
        {"x*2;Grow(->x);x+(x*2)", 14, nullptr, 22.5},
        {"x%4;Retype(->x);x", 3, "abc", 0},
        {"x;\"t\";x*2", 7, nullptr, 14},
        {"x+1;->y;x-1", 8, nullptr, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments);
        fProcesses.Run([&c] {
            // x is 7 at the last pass, another number at each before: a slot a call left holds none
            // of the last pass's values.
            RunMethodText(std::string("n:=0\nFor ($k;1;4)\nx:=$k+3\nr:=Take(") + c.arguments + ")\nEnd for");
            EXPECT_EQ(PendingRuntimeError(), 0);
            EXPECT_EQ(Real("a"), c.a);
            if (c.bText != nullptr)
                EXPECT_EQ(test_values::TextOf(Variable("b")), c.bText);
            else
                EXPECT_EQ(Real("b"), c.b);
        });
    }
}

// A call whose arguments all fold or stand alone (numbers, a moved date, texts and pointers, a
// command's call) gives its method each argument as its tokens make it while a variable folded among them
// changes its kind from pass to pass (a number, a text, a date: its fold failing first, between
// the others and last), with or without decoded lines.
TEST_F(Calls, ArgumentsThatFoldOrStandAloneReachTheMethodAsTheirTokensMakeThem) {
    static std::vector<std::string> seen;
    // A body that keeps the code: the call is found once and made straight at each pass after.
    ASSERT_TRUE(InstallCommandBody(282, [](CommandCall&, std::span<const int32_t>) {
        std::string one = std::to_string(RunningParameterCount());
        for (int32_t i = 1; i <= RunningParameterCount(); ++i) {
            const LangValue& v = *RunningParameter(i);
            one += " " + std::to_string(v.Kind()) + ":";
            if (v.Kind() == kKindText) {
                one += test_values::TextOf(v);
            } else if (v.Kind() == kKindPointer) {
                const uint8_t* record = mac::HandleData(v.HandleAt(kOffPayload));
                one += std::string(reinterpret_cast<const char*>(record + kOffPtrName + 1), record[kOffPtrName]);
            } else if (v.Kind() == kKindDate) {
                one += std::to_string(v.I32(kOffDateDay)) + "/" + std::to_string(v.U16(kOffDateYear));
            } else if (v.Kind() == kKindReal) {
                one += std::to_string(v.Real(kOffPayload));
            } else if (v.Kind() == kKindLongint) {
                one += std::to_string(v.I32(kOffPayload));
            }
        }
        seen.push_back(one);
    }));
    fMethods.Add("Seen", "Declare longint(vProbe)\n$0:=0");
    // Character stands for a command that moves every block: its argument back as a longint.
    constexpr int16_t kCharacterCommand = 90;
    const CommandBody character = InstalledCommandBody(kCharacterCommand);
    ASSERT_TRUE(InstallCommandBody(kCharacterCommand, [](CommandCall& call, std::span<const int32_t>) {
        mac::CompactMemory();
        const LangValue* a = CommandArgument(call, 1);
        SetValueToLongint(*call.result, a != nullptr ? GetValueAsLong(*a) : 0);
    }));
    const char* const arguments[] = {
        "x;\"t\";d+1;->y",   // the fold failing first
        "\"t\";$k*2;x;->y;2", // between
        "1;\"tt\";->y;d-$k;x", // last
        "x;x;d+($k%3)",         // one after the other
        // Commands alone among them: first, between, last, and one that moves every block.
        "Not(False);x;$k*2",
        "$k+1;Not(True);\"t\";Character(66);->y;x",
        "x;d+1;Not(False)",
        "$k;Character($k+64);x;$k*3",
    };
    for (const char* list : arguments) {
        SCOPED_TRACE(list);
        std::vector<std::string> runs[2];
        for (int decoded = 0; decoded < 2; ++decoded) {
            seen.clear();
            fProcesses.Run([decoded, list] {
                UseDecodedLines(decoded != 0);
                RunMethodText(std::string("d:=!01/01/2000!\ny:=0\nFor ($k;1;6)\nx:=$k+0.5\nIf ($k%3=1)\n"
                                          "x:=\"abc\"\nEnd if\nIf ($k%3=2)\nx:=!02/03/2004!\nEnd if\nr:=Seen(") +
                              list + ")\nEnd for");
                EXPECT_EQ(PendingRuntimeError(), 0);
                UseDecodedLines(true);
            });
            ASSERT_EQ(seen.size(), 6u);
            runs[decoded] = seen;
        }
        EXPECT_EQ(runs[1], runs[0]);
    }
    InstallCommandBody(kCharacterCommand, character);
}

// Arguments of numbers are laid out once when decoded, and a date variable moved by constants,
// parameters and parentheses too; shapes laid out and shapes left to their terms (nested deeper
// than the steps go, a date moved by a variable) reach the method as their tokens make them,
// while a variable among them changes its kind from pass to pass, and fail where they fail.
TEST_F(Calls, ArgumentsLaidOutWhenDecodedFoldAsTheirTokensMakeThem) {
    static std::vector<std::string> seen;
    ASSERT_TRUE(InstallCommandBody(282, [](CommandCall&, std::span<const int32_t>) {
        std::string one;
        for (int32_t i = 1; i <= RunningParameterCount(); ++i) {
            const LangValue& v = *RunningParameter(i);
            one += " " + std::to_string(v.Kind()) + ":";
            if (v.Kind() == kKindDate)
                one += std::to_string(v.I32(kOffDateDay)) + "/" + std::to_string(v.U16(kOffDateYear));
            else if (v.Kind() == kKindReal)
                one += std::to_string(v.Real(kOffPayload));
            else if (v.Kind() == kKindLongint)
                one += std::to_string(v.I32(kOffPayload));
            else if (v.Kind() == kKindBoolean)
                one += std::to_string(v.U8(kOffPayload));
        }
        seen.push_back(one);
    }));
    fMethods.Add("Seen", "Declare longint(vProbe)\n$0:=0");
    const char* const arguments[] = {
        "(($k*7919)%$1)+1;($k%1000)/1000;($k%3)=0",
        "2+($k*3);-$k*2.5;$1-($k/4)",
        "(((($k+1)*2)-3)%5);((((($k+1)*2)-3)%5)+1)*2",
        "$k*($k+($k-($k%3)));$k*($k+($k-($k+($k%3))))",  // as deep as the steps go, and deeper
        "x+1;x*$k;(x%2)+$k",                           // x a number, a text or a date
        "d+($k%28);d-(0-$k);d+2.7;d+$1;d+($k%3)+1-$1",
        "d-d2;d+(d2-d);d2-($k*2)",                     // a date moved by a variable, days between
        "x+($k%2);d+((($k+1)*2)%7)",
        "d+($k=2)",                                    // a parenthesis that is no number
        "d+(x*2)",
        // Commands alone among numbers, failing at the pass after the first, where x is a date.
        "$k*2;Length(x);d+($k%28);($k%3)=0",
        "d+1;Position(\"b\";x);$k;Length(x)",
    };
    for (size_t n = 0; n < std::size(arguments); ++n) {
        const char* const list = arguments[n];
        SCOPED_TRACE(list);
        std::vector<std::string> runs[2];
        int16_t errors[2] = {};
        // A method of its own for each list, read with and without decoded lines.
        const std::string outer = "Outer" + std::to_string(n);
        fMethods.Add(outer.c_str(), std::string("d:=!01/01/2000!\nd2:=!03/02/2000!\nFor ($k;1;6)\nx:=$k+0.5\n"
                                                "If ($k%3=1)\nx:=\"abc\"\nEnd if\nIf ($k%3=2)\nx:=!02/03/2004!\n"
                                                "End if\nr:=Seen(") +
                                  list + ")\nEnd for\n$0:=1");
        for (int decoded = 0; decoded < 2; ++decoded) {
            seen.clear();
            fProcesses.Run([decoded, &errors, &outer] {
                UseDecodedLines(decoded != 0);
                RunMethodText("q:=" + outer + "(3)");
                errors[decoded] = PendingRuntimeError();
                ClearPendingRuntimeError();
                UseDecodedLines(true);
            });
            runs[decoded] = seen;
        }
        EXPECT_EQ(errors[1], errors[0]);
        EXPECT_EQ(runs[1], runs[0]);
    }
}

// An argument standing alone as one text constant or one pointer is read into a block an
// ended call left (of another size first, which is resized); a text put in parentheses stands
// alone too, while a joined or a negated one is the evaluator's, with the evaluator's error.
TEST_F(Calls, TextsAndPointersStandingAloneAreTheArgumentsTheirTokensMake) {
    fMethods.Add("Echo", "$0:=$1");
    fMethods.Add("Through", "$0:=$1->");
    struct Case {
        const char* line;   // run in a loop after a call that left a block of three characters
        const char* alone;  // the same value without the call, as its expression makes it
    };
    const Case cases[] = {
        {"r:=Echo(\"abc\")", "r:=\"abc\""},
        {"r:=Echo(\"a text longer than any block an ended call kept\")",
         "r:=\"a text longer than any block an ended call kept\""},
        {"r:=Echo(\"\")", "r:=\"\""},
        {"r:=Echo((\"abc\"))", "r:=\"abc\""},
        {"r:=Echo(\"ab\"+\"c\")", "r:=\"abc\""},
        {"r:=Echo(-\"abc\")", "r:=-\"abc\""},
        {"x:=7\nr:=Through(->x)", "r:=7"},
        {"x:=\"pointed\"\nr:=Through(->x)", "r:=\"pointed\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        fProcesses.Run([&c] {
            RunMethodText(c.alone);
            const int16_t error = PendingRuntimeError();
            const std::string expected = error == 0 ? test_values::TextOf(Variable("r")) : "";
            const double number = error == 0 && Variable("r").Kind() != kKindText ? Real("r") : 0;
            ClearPendingRuntimeError();
            // Passes after the first call the method found: the block of three characters the
            // call before left is taken first.
            RunMethodText("For ($k;1;3)\nr:=0\nq:=Echo(\"xyz\")\n" + std::string(c.line) + "\nEnd for");
            EXPECT_EQ(PendingRuntimeError(), error);
            ClearPendingRuntimeError();
            if (error != 0) return;
            if (Variable("r").Kind() == kKindText)
                EXPECT_EQ(test_values::TextOf(Variable("r")), expected);
            else
                EXPECT_EQ(Real("r"), number);
        });
    }
}

// The parameter blocks of ended calls are used again: a parameter's slot
// is untyped whatever the bytes there were, so a method may give its
// parameter a value of another kind.
TEST_F(Calls, AnAppendedParameterIsUntypedWhateverItsBlockHeld) {
    fMethods.Add("Retype", "$1:=\"x\"\n$0:=$1");
    fProcesses.Run([] {
        const Handle array = NewParameterArray();
        mac::SetHandleSize(array, 3 * kLangValueSize);
        std::memset(mac::HandleData(array), 0xFF, size_t(3 * kLangValueSize));
        mac::SetHandleSize(array, kLangValueSize);
        LangValue five = UndefinedValue();
        SetValueToReal(five, 5);
        ASSERT_TRUE(AppendParameter(array, five));
        EXPECT_EQ(reinterpret_cast<LangValue*>(mac::HandleData(array))[1].Flags(), 0);
        FinishParameterArray(array, 1, nullptr);
        for (int round = 0; round < 3; ++round) {
            RunMethodText("h:=Retype(5)");
            EXPECT_EQ(PendingRuntimeError(), 0);
            EXPECT_EQ(Variable("h").Kind(), kKindText);
        }
    });
}

TEST_F(Calls, EndlessRecursionStopsWithMinus10000AndTheCallersFrameIsCurrent) {
    fMethods.Add("Deeper", "depth:=depth+1\n$0:=Deeper+1");
    fProcesses.Run(
        [] {
            SetReal("depth", 0);
            MethodCallFrame outer;
            SetCurrentFrame(&outer);
            RunMethodText("x:=Deeper");
            EXPECT_EQ(PendingRuntimeError(), StoredErrorCode(kErrStackOverflow));
            EXPECT_EQ(CurrentFrame(), &outer);
            EXPECT_GT(Real("depth"), 3.0);
            ClearPendingRuntimeError();
            SetCurrentFrame(nullptr);
        },
        1 << 20);
}

// The same through calls of a method of If and Else lines that pass a
// parameter: the frame is the caller's again, no block is left behind, and
// the next call answers.
TEST_F(Calls, EndlessRecursionOfAnIfMethodStopsWithMinus10000AndLeavesNoBlock) {
    fMethods.Add("Down", "If ($1>=0)\n$0:=Down($1+1)+1\nElse\n$0:=$1*10\nEnd if");
    fProcesses.Run(
        [] {
            MethodCallFrame outer;
            SetCurrentFrame(&outer);
            RunMethodText("x:=Down(-2)");
            const int32_t handles = mac::LiveHandleCount();
            RunMethodText("x:=Down(0)");
            EXPECT_EQ(PendingRuntimeError(), StoredErrorCode(kErrStackOverflow));
            EXPECT_EQ(CurrentFrame(), &outer);
            ClearPendingRuntimeError();
            EXPECT_EQ(mac::LiveHandleCount(), handles);
            RunMethodText("y:=Down(-3)");
            EXPECT_EQ(PendingRuntimeError(), 0);
            EXPECT_EQ(Real("y"), -30.0);
            SetCurrentFrame(nullptr);
        },
        1 << 20);
}

TEST_F(Calls, StatementsAndTheirErrors) {
    fProcesses.Run([] {
        RunMethodText("x");
        EXPECT_EQ(PendingRuntimeError(), 37);  // a target without ":="
        ClearPendingRuntimeError();
        SetLong("count", 5);
        RunMethodText("count{3}:=1");
        EXPECT_EQ(PendingRuntimeError(), kErrNotAnArray);
        ClearPendingRuntimeError();
        EXPECT_EQ(Real("count3"), 1.0);
        EXPECT_EQ(Variable("count").I32(kOffPayload), 5);
        LangValue array = UndefinedValue();
        ASSERT_TRUE(ResizeArrayValue(array, kKindRealArray, 5, true, 0, true));
        SetVariable(kScopeProcess, *PName("list"), &array, 0);
        RunMethodText("list:=2\nlist{4}:=7.5\ne:=list{4}");
        EXPECT_EQ(PendingRuntimeError(), 0);
        EXPECT_EQ(Variable("list").I16(kOffArrayCurrent), 2);
        EXPECT_EQ(Real("e"), 7.5);
        RunMethodText("t:=\"abc\"\nt[[2]]:=\"X\"\nu:=t[[3]]");
        uint8_t text[256];
        GetValueString255(Variable("t"), text);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(text + 1), text[0]), "aXc");
        GetValueString255(Variable("u"), text);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(text + 1), text[0]), "c");
    });
}

TEST_F(Calls, CommandsParseTheirArguments) {
    fProcesses.Run([] {
        RunMethodText("a:=Not(False)\nb:=True\nc:=Undefined(nothing)");
        EXPECT_EQ(PendingRuntimeError(), 0);
        EXPECT_EQ(Variable("a").U8(kOffPayload), 1);
        EXPECT_EQ(Variable("b").Kind(), kKindBoolean);
        EXPECT_EQ(Variable("c").U8(kOffPayload), 1);
        RunMethodText("a:=Not");  // the syntax wants an argument
        EXPECT_EQ(PendingRuntimeError(), 1);
        ClearPendingRuntimeError();
        RunMethodText("a:=Not(1)");  // a number where a boolean is wanted
        EXPECT_EQ(PendingRuntimeError(), 59);
        ClearPendingRuntimeError();
        RunMethodText("Insert element(list;1)");  // no body installed
        EXPECT_EQ(PendingRuntimeError(), kErrUnknownCommand);
        ClearPendingRuntimeError();
    });
}

// A damaged graph that the resource check lets through (a group's target
// never set) stops the call with 59 instead of walking outside the entry.
// Compiled code goes to the compiled runtime through the interpreter's
// hooks: a piece of code marked compiled, and methods while compiled code is loaded.
struct CompiledCalls {
    static inline uint32_t entry = 0, header = 0;
    static inline int16_t method = 0, count = 0;
    static inline LangValue answer{};
};

TEST_F(Calls, CompiledCodeGoesToTheCompiledRuntime) {
    const CodeHandle code = mac::NewHandleClear(kCodeHeaderSize + 8);
    uint8_t* bytes = mac::HandleData(code);
    bytes[kCodeOffUsed] = 0xFF;
    bytes[kCodeOffUsed + 1] = 0xFF;
    const uint32_t words[2] = {0x1111, 0x2222};
    std::memcpy(bytes + 16, words, 8);
    LangValue result;
    // No runtime installed: nothing runs, the result is undefined.
    RunCode(0, 0, code, false, &result, 0, 0, 0, -1, 0, nullptr);
    EXPECT_EQ(result.Kind(), kKindUndefined);

    InterpreterHooks hooks = GetInterpreterHooks();
    hooks.runCompiledCode = [](uint32_t e, uint32_t h) -> const LangValue* {
        CompiledCalls::entry = e;
        CompiledCalls::header = h;
        CompiledCalls::answer = UndefinedValue();
        SetValueToLongint(CompiledCalls::answer, 42);
        return &CompiledCalls::answer;
    };
    hooks.callCompiledMethod = [](int16_t m, int16_t n, Handle) {
        CompiledCalls::method = m;
        CompiledCalls::count = n;
    };
    SetInterpreterHooks(hooks);
    RunCode(0, 0, code, false, &result, 0, 0, 0, -1, 0, nullptr);
    EXPECT_EQ(result.Kind(), kKindLongint);
    EXPECT_EQ(result.I32(kOffPayload), 42);
    EXPECT_EQ(CompiledCalls::entry, 0x2222u);
    EXPECT_EQ(CompiledCalls::header, 0x1111u);
    // A statement's result stays undefined.
    RunCode(0, 0, code, true, &result, 0, 0, 0, -1, 0, nullptr);
    EXPECT_EQ(result.Kind(), kKindUndefined);
    mac::DisposeHandle(code);

    // With compiled code loaded a method runs by its number, even without lines.
    SetCompiledCodeLoaded(true);
    CallMethod(0, 0, 0, 0, 0, 0, 0, 2, 0, 7);
    SetCompiledCodeLoaded(false);
    EXPECT_EQ(CompiledCalls::method, 7);
    EXPECT_EQ(CompiledCalls::count, 2);
}

TEST_F(Calls, ADamagedSyntaxEntryRaises59) {
    TempFolder folder("synt");
    ASSERT_TRUE(folder.Ok());
    const std::string path = folder.Join("Damaged.rsrc");
    mac::CreateResourceFile(path);
    const int16_t file = mac::OpenResourceFile(path);
    ASSERT_GE(file, 0);
    const std::span<const uint8_t> program = FindProgramResource(syntax::kSyntaxType, syntax::kSyntaxId);
    std::vector<uint8_t> bytes(program.begin(), program.end());
    uint32_t offset;
    std::memcpy(&offset, bytes.data() + 4 * 227, 4);
    syntax::SyntaxNode node;
    std::memcpy(&node, bytes.data() + offset + 4, sizeof node);
    node.groupRole = syntax::kRoleRepeatLast;
    node.groupTarget = syntax::kUnsetTarget;
    std::memcpy(bytes.data() + offset + 4, &node, sizeof node);
    ASSERT_TRUE(syntax::IsSoundSyntaxResource(bytes));
    Handle h = mac::NewHandle(int32_t(bytes.size()));
    std::memcpy(mac::HandleData(h), bytes.data(), bytes.size());
    mac::AddResourceToFile(h, syntax::kSyntaxType, syntax::kSyntaxId, reinterpret_cast<const uint8_t*>("\0"));
    syntax::ResetSyntaxResources();
    ASSERT_TRUE(syntax::LoadSyntaxResource());
    ASSERT_EQ(syntax::LoadedSyntaxSource(), syntax::SyntaxSource::kResourceFile);
    static int32_t runs = 0;
    runs = 0;
    ASSERT_TRUE(InstallCommandBody(227, [](CommandCall&, std::span<const int32_t>) { ++runs; }));
    fProcesses.Run([] {
        RunMethodText("Insert element(list;1)");
        EXPECT_EQ(PendingRuntimeError(), 59);
        ClearPendingRuntimeError();
    });
    EXPECT_EQ(runs, 0);
    mac::CloseResourceFile(file);
    syntax::ResetSyntaxResources();
}

}  // namespace
}  // namespace interpreter_test
