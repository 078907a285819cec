// The evaluator: strictly left to right, unary minus, array names, indexes,
// the separator and closing flags, errors raised at the operand.
#include <cstring>

#include "language/interpreter/InterpreterInternal.h"
#include "language/interpreter/ValueOperators.h"
#include "language/values/ArrayValues.h"
#include "language/values/ValueHelpers.h"
#include "tests/language/interpreter/InterpreterFixture.h"

namespace interpreter_test {
namespace {

using Expressions = InterpreterTest;

// Each formula is also checked for a pending error, so the cases with an odd operand must answer
// quietly.
TEST_F(Expressions, OperatorsApplyLeftToRightAndUnaryMinusesCancel) {
    fProcesses.Run([] {
        struct Case {
            const char* formula;
            double value;
        };
        // In 2+3*4 the sum is taken first, 5, and then 5*4 gives 20; the usual precedence would
        // give 14. A remainder by 0, and one of 10^300, which is far beyond a longint, both answer
        // 0.
        const Case cases[] = {{"2+3*4", 20}, {"--5", 5},  {"-5", -5}, {"2*(3+4)", 14},
                              {"10-2-3", 5}, {"7\\2", 3}, {"7%0", 0}, {"-(2+1)", -3},
                              {"10^300%-1", 0}};
        for (const Case& c : cases) {
            const LangValue v = Evaluate(c.formula);
            ASSERT_EQ(v.Kind(), kKindReal) << c.formula;
            EXPECT_EQ(v.Real(kOffPayload), c.value) << c.formula;
            EXPECT_EQ(PendingRuntimeError(), 0) << c.formula;
        }
        LangValue joined = Evaluate("\"ab\"+\"cd\"");
        uint8_t text[256];
        // The text comes back with its length in byte 0 and its characters from byte 1, so 256
        // bytes hold the longest, 255.
        GetValueString255(joined, text);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(text + 1), text[0]), "abcd");
        ClearValue(joined);
        const LangValue less = Evaluate("1<2");
        EXPECT_EQ(less.Kind(), kKindBoolean);
        EXPECT_EQ(less.U8(kOffPayload), 1);
    });
}

// The evaluator answers pairs of reals and longints itself: each answer,
// negated operand and wrap included, must be the value operators' own.
TEST_F(Expressions, NumberPairsAnswerAsTheValueOperatorsDo) {
    fProcesses.Run([] {
        // The values sit on edges: 0.1+0.2 differs from 0.3 in its last bits, 1 and 0 divides by
        // zero, 2147483647+1 and 65536*65536 leave the longint range, and -2147483648 has no
        // positive longint.
        const struct {
            uint8_t kind, kindB;
            double a, b;
        } pairs[] = {{kKindReal, kKindReal, 0.1 + 0.2, 0.3},
                     {kKindReal, kKindReal, 7.5, -2},
                     {kKindReal, kKindReal, 1, 0},
                     {kKindLongint, kKindLongint, 2147483647, 1},
                     {kKindLongint, kKindLongint, -7, 3},
                     {kKindLongint, kKindLongint, 65536, 65536},
                     {kKindLongint, kKindReal, 7, 0.5},
                     {kKindLongint, kKindReal, -2147483648.0, 1},
                     {kKindReal, kKindLongint, 1.5, -2147483648.0},
                     {kKindReal, kKindLongint, 0.1, 3}};
        // The code is the number ApplyOperator takes for the operator written in the text, so the
        // two must be changed together.
        const struct {
            const char* text;
            uint8_t code;
        } ops[] = {{"+", 0}, {"-", 1}, {"/", 2},   {"*", 3},   {"<", 4},   {">", 5},
                   {"=", 6}, {"#", 7}, {"<=", 11}, {">=", 12}, {"\\", 16}, {"%", 17}};
        for (const auto& p : pairs) {
            for (const bool negate : {false, true}) {
                LangValue a = UndefinedValue(), b = UndefinedValue();
                if (p.kind == kKindReal)
                    SetValueToReal(a, p.a);
                else
                    SetValueToLongint(a, int32_t(p.a));
                if (p.kindB == kKindReal)
                    SetValueToReal(b, p.b);
                else
                    SetValueToLongint(b, int32_t(p.b));
                SetVariable(kScopeProcess, *PName("pa"), &a, 0);
                SetVariable(kScopeProcess, *PName("pb"), &b, 0);
                for (const auto& op : ops) {
                    // With negate the minus belongs to the right operand: subtraction becomes
                    // "pa--pb", where the first minus is the operator and the second negates pb.
                    const std::string formula = std::string("pa") + op.text + (negate ? "-pb" : "pb");
                    const LangValue got = Evaluate(formula);
                    // The right operand is copied for each operator, so b keeps its value whatever
                    // ApplyOperator does to the one it is given.
                    LangValue want = UndefinedValue(), right = b;
                    ApplyOperator(a, right, op.code, want, negate);
                    ASSERT_EQ(got.Kind(), want.Kind()) << formula << " " << p.a;
                    // Comparing bytes is stricter than comparing numbers: 0 and -0 are equal as
                    // reals but differ here, and a NaN matches only the same NaN.
                    EXPECT_EQ(std::memcmp(got.bytes, want.bytes, kValueHeadBytes), 0) << formula << " " << p.a;
                    // An error left by one operator must not be pending when the next formula is
                    // evaluated.
                    ClearPendingRuntimeError();
                }
            }
        }
    });
}

// The answer is the number of the current element, 3 of 5, and not what that element holds.
TEST_F(Expressions, ALoneArrayNameGivesItsCurrentElementAsAReal) {
    fProcesses.Run([] {
        LangValue array = UndefinedValue();
        ASSERT_TRUE(ResizeArrayValue(array, kKindLongintArray, 5, true, 0, true));
        array.SetI16(kOffArrayCurrent, 3);
        SetVariable(kScopeProcess, *PName("list"), &array, 0);
        const LangValue v = Evaluate("list");
        ASSERT_EQ(v.Kind(), kKindReal);
        EXPECT_EQ(v.Real(kOffPayload), 3.0);
        // A time is not converted by GetValueAsLong: 3600 in the payload still reads as 0.
        LangValue time = UndefinedValue();
        time.SetKind(kKindTime);
        time.SetI32(kOffPayload, 3600);
        EXPECT_EQ(GetValueAsLong(time), 0);
    });
}

TEST_F(Expressions, ErrorsOfTheEvaluator) {
    fProcesses.Run([] {
        struct Case {
            const char* formula;
            int16_t error;
        };
        // Error 15 comes from an operand of the wrong kind and 50 from an operator where an
        // operand should start. A separator inside parentheses raises nothing.
        const Case cases[] = {{"1/\"a\"", 15}, {"*/2", 50}, {"True+1", 15}, {"(1;2)", 0}};
        for (const Case& c : cases) {
            LangValue v = Evaluate(c.formula);
            EXPECT_EQ(PendingRuntimeError(), c.error) << c.formula;
            ClearValue(v);
            ClearPendingRuntimeError();
        }
    });
}

TEST_F(Expressions, SeparatorAndClosingFlags) {
    fProcesses.Run([] {
        // A whole command call is parsed so that the expressions stand between real separators;
        // the command itself is not run.
        const CodeHandle code = ParseLine("Insert element(a;1+2;3)");
        CodeCursor cursor;
        cursor.code = code;
        int16_t after = 0;
        // PeekToken hands back the position after the command's name, and moving the cursor there
        // steps over it.
        PeekToken(cursor, after);
        cursor.position = after;
        Skip(cursor);  // "("
        Skip(cursor);  // a
        Skip(cursor);  // ;
        LangValue v;
        // This reads 1+2 and also takes the ";" behind it, which is why the next call can start at
        // 3 with no Skip between them.
        EvaluateExpression(v, cursor);
        EXPECT_EQ(v.Real(kOffPayload), 3.0);
        EXPECT_EQ(cursor.separator, 1);
        EXPECT_EQ(cursor.closing, 0);
        EvaluateExpression(v, cursor);
        EXPECT_EQ(cursor.separator, 0);
        EXPECT_EQ(cursor.closing, 1);
        mac::DisposeHandle(code);
    });
}

// Guards against a real constant being remembered by its code block: the handle stays the same
// while the bytes in it change.
TEST_F(Expressions, RealConstantsReadTheirStoredBytesEachTime) {
    fProcesses.Run([] {
        // The same code block read again, then rewritten in place with another real.
        const CodeHandle code = ParseLine("1.5+0.25");
        const CodeHandle other = ParseLine("2.5+0.75");
        // Equal sizes let the copy below replace the whole block without resizing it.
        ASSERT_EQ(mac::GetHandleSize(code), mac::GetHandleSize(other));
        // Two runs with the same answer come first, so anything kept from an earlier run is in
        // place before the rewrite.
        for (const double expected : {1.75, 1.75}) {
            LangValue result;
            RunCode(0, 0, code, false, &result, 0, 0, 0, -1, 0, nullptr);
            ASSERT_EQ(result.Kind(), kKindReal);
            EXPECT_EQ(result.Real(kOffPayload), expected);
        }
        // From here the block reads 2.5+0.75, so 3.25 is right and a remembered constant would
        // show up as 1.75 or another sum.
        std::memcpy(mac::HandleData(code), mac::HandleData(other), size_t(mac::GetHandleSize(code)));
        LangValue result;
        RunCode(0, 0, code, false, &result, 0, 0, 0, -1, 0, nullptr);
        ASSERT_EQ(result.Kind(), kKindReal);
        EXPECT_EQ(result.Real(kOffPayload), 3.25);
        mac::DisposeHandle(code);
        mac::DisposeHandle(other);
    });
}

}  // namespace
}  // namespace interpreter_test
