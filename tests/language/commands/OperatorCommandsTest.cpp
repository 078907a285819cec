// Tests of the operator operations: the comparisons of texts, strings and
// dates, text repetition at its limit, date arithmetic against std::chrono
// on every day 1904-2100, the raise that leaves the method running, and
// the field byte operations over a field double.
#include "language/commands/OperatorCommands.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <vector>

#include "engine/process/ProcessRecords.h"
#include "language/values/LangValueOps.h"
#include "language/values/RuntimeErrors.h"
#include "tests/language/commands/ValueCommandCall.h"
#include "tests/support/ProcessVariables.h"

namespace lang {
namespace {

using namespace test_values;

// Calls the operator routines directly through their table, with operands and a result slot made
// by the test.
class OperatorCommandsTest : public ProcessVariablesTest {
protected:
    // Runs operation number on a and b (and the number), into a result slot
    // of the kind given.
    LangValue Run(int16_t number, LangValue a, LangValue b, uint8_t resultKind = kKindUndefined, int32_t n = 0) {
        // The slot's kind is set beforehand because some operations shape their answer by it, as
        // the date difference does for a longint slot.
        LangValue result = Slot(resultKind);
        CommandCall call;
        call.commandNumber = number;
        call.result = &result;
        // A number that is not in the table runs nothing, and the slot comes back as it was
        // prepared.
        for (const OperatorEntry& e : OperatorCommandRoutines())
            if (e.number == number) e.routine(call, OperatorOperands{&a, &b, n});
        // The operands are released here, so callers can pass fresh values inline. The result is
        // handed over unreleased; a caller that gets a text clears it before reusing the variable.
        ClearValue(a);
        ClearValue(b);
        return result;
    }
    // The slot starts out undefined, so the kind check shows that the routine itself set an
    // integer.
    int16_t Compare(int16_t number, LangValue a, LangValue b) {
        const LangValue r = Run(number, a, b);
        EXPECT_EQ(r.Kind(), kKindInteger);
        return r.I16(kOffPayload);
    }
};

// Sets the kind alone and attaches no handle, to reach the case of a text that has no block behind
// it.
LangValue EmptyText() {
    LangValue v = UndefinedValue();
    v.SetKind(kKindText);
    return v;
}

TEST_F(OperatorCommandsTest, ComparisonsAnswerEqualGreaterOrLess) {
    EXPECT_EQ(Compare(2051, Text("abc"), Text("abc")), 0);
    EXPECT_EQ(Compare(2051, Text("abd"), Text("abc")), 1);
    EXPECT_EQ(Compare(2051, Text("ab"), Text("abc")), -1);
    // The @ at the end stands for whatever follows, so "abc@" equals "abcdef"; the strings below
    // follow the same rule.
    EXPECT_EQ(Compare(2051, Text("abcdef"), Text("abc@")), 0);
    // By day number alone the first date would be the smaller; the month has to decide before the
    // day, and in the next line the year before both.
    EXPECT_EQ(Compare(2052, DateValue(1, 2, 2001), DateValue(31, 1, 2001)), 1);
    EXPECT_EQ(Compare(2052, DateValue(31, 12, 2000), DateValue(1, 1, 2001)), -1);
    EXPECT_EQ(Compare(2052, DateValue(5, 5, 2005), DateValue(5, 5, 2005)), 0);
    EXPECT_EQ(Compare(2053, StringValue(10, "ab"), StringValue(10, "a@")), 0);
    EXPECT_EQ(Compare(2053, StringValue(10, "b"), StringValue(10, "a")), 1);
    // A text without block against a string.
    EXPECT_EQ(Compare(2054, StringValue(5, ""), EmptyText()), 0);
    EXPECT_EQ(Compare(2054, StringValue(5, "x"), EmptyText()), 1);
    // 2054 takes the string first and 2055 the text first, so the same pair swapped turns 1 into
    // -1.
    EXPECT_EQ(Compare(2055, EmptyText(), StringValue(5, "x")), -1);
    EXPECT_EQ(Compare(2054, StringValue(5, "a"), Text("b")), -1);
    EXPECT_EQ(Compare(2055, Text("b"), StringValue(5, "a")), 1);
}

TEST_F(OperatorCommandsTest, RepetitionStopsAtTheLongestText) {
    LangValue r = Run(2056, Text("abc"), Longint(20000), kKindText);
    // 20000 repetitions would need 60000 bytes. The result stops after 10922 whole ones, 32766
    // bytes, as one more would make 32769 and pass 32767.
    EXPECT_EQ(TextOfValue(r, INT32_MAX).size(), size_t(10922 * 3));
    ClearValue(r);
    // The count may also be the first operand.
    r = Run(2056, Longint(3), Text("ab"), kKindText);
    EXPECT_EQ(TextOfValue(r), "ababab");
    ClearValue(r);
    r = Run(2056, Text("ab"), Longint(0), kKindText);
    EXPECT_EQ(TextOfValue(r), "");
    ClearValue(r);
    // Run makes its own slot, so the routine is called directly here to give the string a capacity
    // first. Four times "ab" is 8 bytes, cut at 5 to "ababa": a string is filled to its capacity
    // even in the middle of a repetition.
    LangValue into = Slot(kKindString);
    into.SetU16(kOffStringCapacity, 5);
    CommandCall call;
    call.commandNumber = 2056;
    call.result = &into;
    LangValue a = Text("ab"), b = Longint(4);
    RepeatTextOperation(call, {&a, &b, 0});
    EXPECT_EQ(TextOfValue(into), "ababa");
    ClearValue(a);
}

TEST_F(OperatorCommandsTest, DateArithmeticEqualsTheCalendarOnEveryDay) {
    using namespace std::chrono;
    const sys_days origin{year{1904} / January / 1};
    // The walk meets every month end and leap day of the range, including 2000, which has a 29
    // February, and 2100, which has none.
    for (sys_days day = origin; day <= sys_days{year{2100} / December / 31}; day += days{1}) {
        const year_month_day ymd{day};
        const auto date = [](const year_month_day& d) {
            return DateValue(int16_t(unsigned(d.day())), int16_t(unsigned(d.month())), int16_t(int(d.year())));
        };
        const LangValue next = Run(2059, date(ymd), Longint(1));
        const year_month_day expected{day + days{1}};
        ASSERT_EQ(next.I16(kOffDateDay), int16_t(unsigned(expected.day()))) << int(ymd.year());
        ASSERT_EQ(next.I16(kOffDateMonth), int16_t(unsigned(expected.month())));
        ASSERT_EQ(next.I16(kOffDateYear), int16_t(int(expected.year())));
        // Going back 31 days always lands in an earlier month, since no day number exceeds 31. For
        // January 1904 it goes below the origin: the 1st gives 1 December 1903.
        const LangValue before = Run(2058, date(ymd), Longint(31));
        const year_month_day back{day - days{31}};
        ASSERT_EQ(before.I16(kOffDateDay), int16_t(unsigned(back.day())));
        const LangValue difference = Run(2057, date(ymd), DateValue(1, 1, 1904), kKindLongint);
        // The origin itself gives 0 and the last day 71953, which is more than 16 bits can hold.
        ASSERT_EQ(difference.I32(kOffPayload), (day - origin).count());
    }
    EXPECT_EQ(Run(2057, DateValue(3, 3, 2003), DateValue(3, 3, 2003)).Real(kOffPayload), 0.0);
    LangValue wide = Slot(kKindInt64);
    wide = Run(2057, DateValue(3, 3, 2003), DateValue(1, 3, 2003), kKindInt64);
    EXPECT_EQ(wide.I32(kOffPayload), 0);
}

TEST_F(OperatorCommandsTest, RaisingACodeLeavesTheMethodRunning) {
    Run(2061, Longint(12), Longint(0));
    EXPECT_EQ(PendingRuntimeError(), 0);
    // Emptied so that the values checked below can only come from the second raise.
    gActionReport = {};
    Run(2061, Longint(-43), Longint(0));
    // The negative code is found in the report, with no action set and no runtime error pending,
    // so the method would go on.
    EXPECT_EQ(gActionReport.action, 0);
    EXPECT_EQ(gActionReport.error, -43);
    EXPECT_EQ(PendingRuntimeError(), 0);
}

// The bytes behind the field, shared by the two doubles and the test: reading copies them out,
// writing replaces them as a whole.
std::vector<uint8_t> gField;
bool ReadFieldDouble(const LangValue& reference, std::vector<uint8_t>& bytes, uint8_t& type) {
    // Only a reference with 1 at offset 4 is answered, which is why the test sets that value.
    if (reference.I16(4) != 1) return false;
    type = 30;
    bytes = gField;
    return true;
}
bool WriteFieldDouble(const LangValue&, std::span<const uint8_t> bytes) {
    gField.assign(bytes.begin(), bytes.end());
    return true;
}

TEST_F(OperatorCommandsTest, FieldBytesOnlyInsideTheData) {
    SetFieldDataAccess({ReadFieldDouble, WriteFieldDouble});
    gField = {10, 20, 30};
    LangValue reference = UndefinedValue();
    reference.SetKind(kKindReference);
    reference.SetI16(2, 1);
    reference.SetI16(4, 1);
    // Positions count from 0, so 1 reads the second byte, 20.
    EXPECT_EQ(Run(2064, reference, Longint(0), kKindLongint, 1).I32(kOffPayload), 20);
    // Outside the data the result stays as it was.
    const int32_t untouched = Slot(kKindLongint).I32(kOffPayload);
    // With three bytes, 3 is the first position past the end; -1 in the next check lies before the
    // start.
    EXPECT_EQ(Run(2064, reference, Longint(0), kKindLongint, 3).I32(kOffPayload), untouched);
    EXPECT_EQ(Run(2064, reference, Longint(0), kKindLongint, -1).I32(kOffPayload), untouched);
    // Only the low byte of the value is stored, so 0x1FF writes 0xFF, here into the last valid
    // position.
    Run(2065, reference, Longint(0x1FF), kKindUndefined, 2);
    EXPECT_EQ(gField, (std::vector<uint8_t>{10, 20, 0xFF}));
    // A write one past the end must not lengthen the data.
    Run(2065, reference, Longint(1), kKindUndefined, 3);
    EXPECT_EQ(gField.size(), 3u);
    // Takes the doubles out again, as the access functions are set outside the fixture and would
    // stay in place for later tests.
    SetFieldDataAccess({});
}

}  // namespace
}  // namespace lang
