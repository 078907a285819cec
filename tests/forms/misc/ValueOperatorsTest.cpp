// The value operators: longint arithmetic and shifts, texts joined and
// repeated within 32,000 characters, strings joined, reals compared within
// the epsilon, dates moved by days (the interpreter's shortcut for them
// too), and the undefined left operand.
#include "forms/misc/ValueOperators.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "language/interpreter/InterpreterInternal.h"
#include "language/values/LangValueOps.h"

namespace {

using namespace lang;

// Applies the value operators to hand-made operands and checks the kind, payload and returned
// code. The builders start from an undefined value and give it one kind; Apply runs the operator
// on two of them, clears both and returns the result, which the tests clear in turn when it holds
// text. The last test runs the interpreter's date shortcut on the same operands and compares the
// two results byte by byte.
LangValue Long(int32_t n) {
    LangValue v = UndefinedValue();
    SetValueToLongint(v, n);
    return v;
}
LangValue Real(double d) {
    LangValue v = UndefinedValue();
    SetValueToReal(v, d);
    return v;
}
// The length is kept in 16 bits beside the handle, so s must stay under 65,536 characters; an
// empty text still gets a handle, of size 0.
LangValue Text(const std::string& s) {
    LangValue v = UndefinedValue();
    v.SetKind(kKindText);
    const Handle h = mac::NewHandle(int32_t(s.size()));
    if (!s.empty()) std::memcpy(mac::HandleData(h), s.data(), s.size());
    v.SetU16(kOffTextLength, uint16_t(s.size()));
    v.SetHandleAt(kOffTextHandle, h);
    return v;
}
// The first byte of p is the length, which leaves room for 255 characters; a longer s would
// overrun the buffer.
LangValue String(const std::string& s) {
    LangValue v = UndefinedValue();
    uint8_t p[256] = {uint8_t(s.size())};
    std::memcpy(p + 1, s.data(), s.size());
    SetValueToString(v, uint8_t(s.size()), p);
    return v;
}
int32_t TextLength(const LangValue& v) { return v.U16(kOffTextLength); }

// The operands are cleared before the result is returned, so what a test reads must not depend on
// them. A non-zero expected is the code for operands the operator refuses.
LangValue Apply(LangValue left, LangValue right, uint8_t op, uint16_t expected = 0) {
    LangValue out;
    EXPECT_EQ(forms::ApplyOperator(left, right, op, out, false), expected);
    ClearValue(left);
    ClearValue(right);
    return out;
}

TEST(ValueOperators, LongintsDivideIntoRealsAndShiftWithinTheirBits) {
    // Operator 2 keeps the fraction, 7 / 2 = 3.5, as a real; operator 16 on the same operands
    // gives the longint 3.
    const LangValue q = Apply(Long(7), Long(2), 2);
    ASSERT_EQ(q.Kind(), kKindReal);
    EXPECT_EQ(q.Real(kOffPayload), 3.5);
    EXPECT_EQ(Apply(Long(7), Long(2), 16).I32(kOffPayload), 3);
    // A zero on the right gives 0 and no error code, here and for operator 16.
    EXPECT_EQ(Apply(Long(7), Long(0), 17).I32(kOffPayload), 0);
    EXPECT_EQ(Apply(Long(7), Long(0), 16).I32(kOffPayload), 0);
    // C++ leaves a 32-bit shift by 32 undefined, so the operator must deal with that count itself.
    EXPECT_EQ(Apply(Long(1), Long(32), 21).I32(kOffPayload), 0);
    EXPECT_EQ(Apply(Long(int32_t(0x80000000)), Long(-1), 20).I32(kOffPayload), 1);
    // The sum wraps round to the lowest longint.
    EXPECT_EQ(Apply(Long(0x7FFFFFFF), Long(1), 0).I32(kOffPayload), int32_t(0x80000000));
    EXPECT_EQ(Apply(Long(5), Long(3), 24).U8(kOffPayload), 0);
    EXPECT_EQ(Apply(Real(5.4), Long(1), 22).I32(kOffPayload), 7);  // a real is rounded for the bit operators
    EXPECT_EQ(Apply(Long(2), Real(0.5), 0).Kind(), kKindReal);
}

TEST(ValueOperators, TextsStayWithin32000Characters) {
    LangValue three = Apply(Text("abc"), Real(3), 3);
    EXPECT_EQ(TextLength(three), 9);
    ClearValue(three);
    LangValue joined = Apply(Text(std::string(20000, 'a')), Text(std::string(20000, 'b')), 0);
    // The full 40,000 would still fit the 16-bit length, so the cut comes from the operator's own
    // limit.
    EXPECT_EQ(TextLength(joined), 32000);
    ClearValue(joined);
    LangValue many = Apply(Text("abc"), Real(20000), 3);
    // Only a ceiling is checked, since 32,000 is no multiple of 3: whole repeats of "abc" would
    // end at 31,998.
    EXPECT_LE(TextLength(many), 32000);
    ClearValue(many);
    LangValue strings = Apply(String(std::string(200, 's')), String(std::string(200, 't')), 0);
    // 400 characters exceed what a string's single length byte can count, so the result changes
    // kind; the short pair below stays a string.
    ASSERT_EQ(strings.Kind(), kKindText);
    EXPECT_EQ(TextLength(strings), 400);
    ClearValue(strings);
    LangValue shortStrings = Apply(String("ab"), String("cd"), 0);
    EXPECT_EQ(shortStrings.Kind(), kKindString);
    EXPECT_EQ(Apply(Text("abc"), String("abc"), 6).U8(kOffPayload), 1);
    // With an undefined left operand the result is the right one's text, though this operator
    // takes a number there when the left is a text.
    LangValue copy = Apply(UndefinedValue(), Text("xyz"), 3);
    EXPECT_EQ(TextLength(copy), 3);
    ClearValue(copy);
    Apply(Text("a"), Text("b"), 2, 13);
}

TEST(ValueOperators, RealsCompareWithinTheEpsilonAndDatesMoveByDays) {
    // A difference of 1e-9 counts as equal, so operator 6 answers 1 and both orderings, 4 and 5,
    // answer 0.
    EXPECT_EQ(Apply(Real(1.0), Real(1.0 + 1e-9), 6).U8(kOffPayload), 1);
    EXPECT_EQ(Apply(Real(1.0), Real(1.0 + 1e-9), 4).U8(kOffPayload), 0);
    EXPECT_EQ(Apply(Real(1.0), Real(1.0 + 1e-9), 5).U8(kOffPayload), 0);
    LangValue null = UndefinedValue();
    null.SetKind(kKindDate);
    null.SetU16(kOffDateDay, 0);
    const LangValue later = Apply(null, Real(5), 0);
    EXPECT_EQ(later.Kind(), kKindDate);
    // The or is 0 only when day, month and year all are: adding days to a null date leaves it
    // null.
    EXPECT_EQ(later.U16(kOffDateDay) | later.U16(kOffDateMonth) | later.U16(kOffDateYear), 0);
    LangValue day = null;
    day.SetU16(kOffDateDay, 28);
    day.SetU16(kOffDateMonth, 2);
    day.SetU16(kOffDateYear, 2024);
    // 2024 is a leap year, so two days after 28 February pass the 29th and reach 1 March.
    const LangValue next = Apply(day, Real(2), 0);
    EXPECT_EQ(next.U16(kOffDateDay), 1);
    EXPECT_EQ(next.U16(kOffDateMonth), 3);
    const LangValue diff = Apply(next, day, 1);
    EXPECT_EQ(diff.Real(kOffPayload), 2.0);
    LangValue yes = UndefinedValue();
    SetValueToBoolean(yes, true);
    Apply(yes, Real(1), 0, 15);
    Apply(yes, yes, 0, 11);
}

// Nothing is validated, which lets the tests build the null date and a month 13.
LangValue Date(int16_t day, int16_t month, int16_t year) {
    LangValue v = UndefinedValue();
    v.SetKind(kKindDate);
    v.SetI16(kOffDateDay, day);
    v.SetI16(kOffDateMonth, month);
    v.SetI16(kOffDateYear, year);
    return v;
}

// The interpreter moves a date by a number (either first, by plus or minus,
// the right one negated or not) without the operators, to the same head.
TEST(ValueOperators, TheInterpretersDateShortcutLeavesWhatTheOperatorsLeave) {
    const LangValue dates[] = {Date(0, 0, 0), Date(28, 2, 2024), Date(1, 1, 2000), Date(31, 12, 32767),
                               Date(1, 1, 1), Date(31, 13, 2001)};
    // INT_MIN has no positive longint counterpart, and 1e12 and -4e9 lie outside the longint
    // range, so negating and converting are both tried at their limits.
    const LangValue numbers[] = {Long(0),     Long(3),    Long(INT_MIN), Long(-400), Real(2.5),
                                 Real(-1.5), Real(1e12), Real(-4e9),    Real(1e7)};
    for (const LangValue& date : dates)
        for (const LangValue& number : numbers)
            for (const uint8_t op : {uint8_t(0), uint8_t(1)})
                for (const bool negate : {false, true})
                    for (const bool dateFirst : {true, false}) {
                        LangValue left = dateFirst ? date : number, right = dateFirst ? number : date;
                        LangValue expected, negated = right;
                        // This must run before the shortcut, which leaves its own result in left;
                        // the right operand goes in as a copy so that the shortcut still gets the
                        // original.
                        ASSERT_EQ(forms::ApplyOperator(left, negated, op, expected, negate), 0);
                        ASSERT_TRUE(ApplyNumberOperator(left, right, op, negate));
                        EXPECT_EQ(std::memcmp(left.bytes, expected.bytes, kValueHeadBytes), 0)
                            << date.I16(kOffDateYear) << " " << int(number.Kind()) << " " << int(op) << negate
                            << dateFirst;
                    }
}

}  // namespace
