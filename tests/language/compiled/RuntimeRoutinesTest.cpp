// The runtime routines and the small routines, called directly: text and
// string joins, characters, 32-bit and real arithmetic, the checks of
// range-checked code, and the 8-byte integers.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <optional>
#include <string>

#include "engine/process/WindowTable.h"
#include "language/compiled/CompiledErrors.h"
#include "language/compiled/RuntimeRoutines.h"
#include "language/compiled/SmallRoutines.h"
#include "language/values/LangValueOps.h"
#include "language/values/RuntimeErrors.h"
#include "platform/toolbox/Windows.h"
#include "tests/language/compiled/CompiledFixture.h"
#include "tests/support/LangValues.h"

namespace {

using namespace compiled;
using namespace compiled_test;
using lang::test_values::P;

// Copies the characters out of the text's handle, so the string stays valid after the value is
// cleared. The length comes from the value's own length field, not from the size of the handle,
// and must not be negative because it is cast to size_t. A zero handle gives an empty string.
std::string TextOf(const lang::LangValue& v) {
    const Handle h = v.HandleAt(lang::kOffTextHandle);
    return h ? std::string(reinterpret_cast<char*>(mac::HandleData(h)), size_t(v.I16(lang::kOffTextLength))) : "";
}

// The Pascal string made by P is a temporary that lives until the end of the call, so
// SetValueToString has to be done with it by then. In the result bytes[4] is the length and the
// characters start at bytes[5], which is how the tests below read it.
lang::LangValue StringValue(uint8_t capacity, const std::string& s) {
    lang::LangValue v = lang::UndefinedValue();
    lang::SetValueToString(v, capacity, P(s).data());
    return v;
}

TEST(RuntimeRoutines, RealOperations) {
    // Operation 22 is a division rounded down, not toward zero: -7 / 2 is -3.5 and gives -4. The
    // even numbers 0, 2, 4 and 6 add, subtract, multiply and divide, with a as the left operand:
    // 1.5 - 2 is -0.5.
    struct Case {
        int32_t op;
        double a, b, result;
    };
    for (const Case& c : {Case{22, 7, 2, 3}, Case{22, -7, 2, -4}, Case{0, 1.5, 2, 3.5}, Case{2, 1.5, 2, -0.5},
                          Case{4, 1.5, 2, 3}, Case{6, 7, 2, 3.5}}) {
        // No case expects 99, so a routine that wrote nothing would fail here.
        double r = 99;
        RealOperation(c.op, &c.a, &c.b, &r);
        EXPECT_EQ(r, c.result) << c.op << " " << c.a;
    }
    // An operation number outside the known ones must leave the result as it was, hence the 99
    // that is still there after operation 5.
    double untouched = 99, a = 1, b = 2;
    RealOperation(5, &a, &b, &untouched);
    EXPECT_EQ(untouched, 99);
}

TEST(RuntimeRoutines, RealComparisonsGiveOppositeSigns) {
    // 2 + 1e-9 is a different double from 2, so the two zeros expected for it show that the
    // comparison works with a tolerance and not bit for bit.
    const double a = 2, b = 1, near = 2 + 1e-9;
    EXPECT_EQ(CompareReals(&a, &b), 1);
    EXPECT_EQ(CompareRealsReversed(&a, &b), -1);
    EXPECT_EQ(CompareReals(&b, &a), -1);
    EXPECT_EQ(CompareRealsReversed(&b, &a), 1);
    EXPECT_EQ(CompareReals(&a, &near), 0);
    EXPECT_EQ(CompareRealsReversed(&a, &near), 0);
}

TEST(RuntimeRoutines, CharactersOfStringsAndTexts) {
    const lang::LangValue s = StringValue(10, "abc");
    // The result starts with two characters, so the lengths 1 and 0 checked below must have been
    // written by the routine.
    lang::LangValue r = StringValue(5, "zz");
    // Index 0 of a string is its length byte, given back as a one-character string: "abc" gives
    // the character with code 3. Index 4 lies past the three characters and gives an empty string,
    // not an error.
    CharOfString(0, &s, &r);
    EXPECT_EQ(r.bytes[4], 1);
    EXPECT_EQ(r.bytes[5], 3);  // the length byte
    CharOfString(2, &s, &r);
    EXPECT_EQ(r.bytes[5], 'b');
    CharOfString(4, &s, &r);
    EXPECT_EQ(r.bytes[4], 0);
    // A text keeps its characters in a handle and has to be cleared at the end. The strings hold
    // theirs inside the value and need no clearing.
    lang::LangValue t = lang::test_values::Text("xyz");
    CharOfText(1, &t, &r);
    EXPECT_EQ(r.bytes[5], 'x');
    CharOfText(0, &t, &r);  // texts start at 1
    EXPECT_EQ(r.bytes[4], 0);
    lang::ClearValue(t);
}

TEST(RuntimeRoutines, JoinsAreCutToTheLargestText) {
    // The two operands are put together by hand: the kind, then the handle at offset 4 and the
    // length at offset 2. From then on the values own the handles, and ClearValue at the end
    // releases them.
    lang::LangValue bx = lang::UndefinedValue(), by = lang::UndefinedValue();
    bx.SetKind(lang::kKindText);
    by.SetKind(lang::kKindText);
    lang::LangValue dst = lang::UndefinedValue();
    dst.SetKind(lang::kKindText);
    // Two texts of 20,000 characters.
    Handle hx = mac::NewHandle(20000), hy = mac::NewHandle(20000);
    std::memset(mac::HandleData(hx), 'x', 20000);
    std::memset(mac::HandleData(hy), 'y', 20000);
    bx.SetHandleAt(4, hx);
    bx.SetI16(2, 20000);
    by.SetHandleAt(4, hy);
    by.SetI16(2, 20000);
    // 20,000 + 20,000 characters are 40,000, which a 16-bit length cannot hold, so the result
    // stops at 32,767. All of y fits and 12,767 characters of x follow, which puts the first x at
    // index 20,000.
    ASSERT_EQ(JoinToText(&bx, &by, &dst), 0);
    EXPECT_EQ(dst.I16(2), 32767);
    const std::string joined = TextOf(dst);
    EXPECT_EQ(joined[0], 'y');  // y first, then x
    EXPECT_EQ(joined[20000], 'x');
    // A join into one of its own operands.
    ASSERT_EQ(JoinToText(&bx, &bx, &bx), 0);
    // Here bx is both operands and the destination, so its 20,000 characters are needed twice
    // although the result replaces them. The sum of 40,000 is cut to 32,767 again.
    EXPECT_EQ(bx.I16(2), 32767);
    // Into a string: cut to its capacity.
    lang::LangValue s = StringValue(5, "");
    const lang::LangValue a = StringValue(20, "0123456789");
    // The capacity of the destination decides, not that of the source: ten digits copied into a
    // string of capacity 5 leave "01234".
    CopyString(&a, &s);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(s.bytes + 5), s.bytes[4]), "01234");
    // The second operand comes first here too. Its 20,000 y's fill the five places, so nothing of
    // the digits is left.
    JoinToString(&a, &by, &s);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(s.bytes + 5), s.bytes[4]), "yyyyy");
    for (lang::LangValue* v : {&bx, &by, &dst}) lang::ClearValue(*v);
}

TEST(RuntimeRoutines, IntegerDivisionNeverTraps) {
    // The divisor is the first argument: Divide32(2, 7) is 7 / 2. The quotient is cut toward zero
    // and the remainder takes the sign of the dividend: -7 is 2 * -3 - 1. Operation 22 on reals
    // rounds down instead.
    EXPECT_EQ(Divide32(2, 7), 3);
    EXPECT_EQ(Divide32(2, -7), -3);
    EXPECT_EQ(Modulo32(2, -7), -1);
    EXPECT_EQ(Divide32(0, 7), 0);
    EXPECT_EQ(Modulo32(0, 7), 0);
    // INT_MIN / -1 would be 2147483648, one more than an int holds, and the processor's own divide
    // instruction traps on it. The routine gives INT_MIN back, with remainder 0.
    EXPECT_EQ(Divide32(-1, INT_MIN), INT_MIN);
    EXPECT_EQ(Modulo32(-1, INT_MIN), 0);
    // 65536 * 65536 is 2^32, whose low 32 bits are all zero: the product wraps and is not held at
    // the limit.
    EXPECT_EQ(Multiply32(65536, 65536), 0);
    EXPECT_EQ(lang::PendingRuntimeError(), 0);  // unchecked code reports nothing
}

// Loads a small compiled structure whose header turns range checking on and starts a process in
// it, so the same routines as above run in their checked form.
class CheckedRoutines : public CompiledTest {
protected:
    void SetUp() override {
        CompiledTest::SetUp();
        // The structure is built only after the base class has set itself up and is destroyed
        // before the base class tears down. That is why it is an optional and not a plain member.
        fFile.emplace();
        HeaderFields fields;
        fields.flags = kRangeCheckingFlag;
        fFile->Add(kTypeMX86, 0, Header(fields));
        fFile->Add(kTypeVART, 0, Vart({}));
        fFile->Add(kTypeVART, 1, Vart({}));
        // The file is reopened once its last resource is in, before anything is loaded from it.
        fFile->Reopen();
        // Loading comes before the new process. Either one failing stops the test here, before its
        // body runs.
        ASSERT_EQ(Select(kSelLoad), 0);
        ASSERT_EQ(Select(kSelNewProcess), 0);
    }
    void TearDown() override {
        // Unload while the structure still exists; resetting fFile first would take it away under
        // the loaded code.
        Select(kSelUnload);
        fFile.reset();
        CompiledTest::TearDown();
    }
    std::optional<CompiledStructure> fFile;
};

TEST_F(CheckedRoutines, DivisionByZeroRaisesElevenAndAsksToAbort) {
    ASSERT_TRUE(RangeChecking());
    // The checked form still returns 0, as the unchecked one does. What differs is the pending
    // error it leaves behind.
    EXPECT_EQ(Divide32(0, 7), 0);
    EXPECT_EQ(lang::PendingRuntimeError(), lang::StoredErrorCode(kCompiledErrorBase - kErrDivideByZero));
    // The abort flag makes the next command end in an abort.
    EXPECT_TRUE(RunCommandForCompiled(1, {}, nullptr, false));
    EXPECT_EQ(CallBlock().resultWord, kResultAbort);
}

TEST_F(CheckedRoutines, IndexErrorsAreReportedWhenChecked) {
    const lang::LangValue s = StringValue(10, "abc");
    lang::LangValue r = StringValue(5, "");
    // Index 9 is within the capacity of 10 but past the length of 3, and it is the length that
    // counts. This first call runs before the counting hook is set.
    CharOfString(9, &s, &r);
    EXPECT_EQ(lang::PendingRuntimeError(), 0);  // a negative code is only shown
    int shown = 0;
    // A lambda without captures can still use a static, so the hook reaches the local count
    // through this pointer. It is set anew on each run because shown is a new variable each time.
    static int* counter = nullptr;
    counter = &shown;
    SetCompiledErrorHooks({nullptr, [](int16_t code, const uint8_t*, int32_t, const uint8_t*) {
                               if (code == kErrCharIndex) ++*counter;
                           }});
    CharOfString(9, &s, &r);
    lang::LangValue t = lang::test_values::Text("x");
    CharOfText(0, &t, &r);
    // One report comes from index 9 of the string and one from index 0 of the text, where counting
    // starts at 1.
    EXPECT_EQ(shown, 2);
    lang::ClearValue(t);
}

TEST_F(CheckedRoutines, AbortSetsTheResultWord) {
    // Cleared first, so that the abort value checked below can only come from AbortCompiled.
    CallBlock().resultWord = 0;
    AbortCompiled();
    EXPECT_EQ(CallBlock().resultWord, kResultAbort);
    EXPECT_TRUE(RunCommandForCompiled(1, {}, nullptr, true));
}

TEST(RuntimeRoutines, DatesAndConversions) {
    lang::LangValue a = lang::UndefinedValue(), b = lang::UndefinedValue();
    a.SetI16(lang::kOffDateYear, 2020);
    a.SetI16(lang::kOffDateMonth, 5);
    a.SetI16(lang::kOffDateDay, 3);
    // The two dates differ in the day alone, so the comparison has to get past equal years and
    // months to reach it.
    b = a;
    b.SetI16(lang::kOffDateDay, 4);
    // 9 is none of the three possible answers, so the first check also shows that the result was
    // written.
    int16_t order = 9;
    CompareDates(&order, &a, &b);
    EXPECT_EQ(order, -1);
    CompareDates(&order, &b, &a);
    EXPECT_EQ(order, 1);
    CompareDates(&order, &a, &a);
    EXPECT_EQ(order, 0);
    const double r = 2.5;
    int32_t n = 0;
    // Halves go upward in both checks: 2.5 gives 3 here and -2.5 gives -2 below, where rounding
    // away from zero would give -3. A real too large for the integer is held at INT_MAX.
    ConvertNumber(2, &r, &n);
    EXPECT_EQ(n, 3);
    const double huge = 1e300;
    ConvertNumber(2, &huge, &n);
    EXPECT_EQ(n, INT_MAX);
    EXPECT_EQ(RoundRealToLong(-2.5), -2);
}

TEST(SmallRoutines, BytesAndPascalStrings) {
    uint8_t buffer[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    // The source comes first, then the destination. The ranges overlap, and a plain ascending copy
    // would read bytes it had already overwritten and give 1 2 1 2 1 2 7 8. The second move
    // overlaps the other way round.
    MoveMemoryBytes(buffer, buffer + 2, 4);
    EXPECT_EQ(std::memcmp(buffer, "\1\2\1\2\3\4\7\10", 8), 0);
    uint8_t back[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    MoveMemoryBytes(back + 2, back, 4);
    EXPECT_EQ(std::memcmp(back, "\3\4\5\6\5\6\7\10", 8), 0);
    uint8_t text[8] = {};
    // The four bytes of the code are taken from the highest down and stored behind a length byte.
    // Code 0 gives an empty string, not four zero characters.
    CodeToText(text, 0x54455854);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(text + 1), text[0]), "TEXT");
    CodeToText(text, 0);
    EXPECT_EQ(text[0], 0);
    // The length is 0 but an 'x' follows it. The C string must end at once and not take that byte
    // in.
    uint8_t empty[4] = {0, 'x'};
    PStringToCStringInPlace(empty);
    EXPECT_EQ(empty[0], 0);
    EXPECT_TRUE(EqualCStringPString("", P("").data()));
    // "AB" is the beginning of "ABC", so comparing only as far as the C string goes would wrongly
    // call them equal.
    EXPECT_FALSE(EqualCStringPString("AB", P("ABC").data()));
    auto dst = P("world");
    // The joined string is built in the destination itself, which therefore needs room for the
    // length byte and all 11 characters, not only for "world".
    PrependPString(dst.data(), P("hello ").data());
    EXPECT_EQ(std::string(reinterpret_cast<char*>(dst.data() + 1), dst[0]), "hello world");
}

TEST(SmallRoutines, TextConversionRecordFieldsAndWindows) {
    uint8_t text[] = {'a', 'b', 'c', 'd'};
    ConvertTextInPlace(text, 3);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(text), 4), "ABCd");  // never past its length
    ConvertTextInPlace(nullptr, 5);
    // The three 16-bit fields start at offset 62 and take 6 bytes, so 68 is the smallest size that
    // holds them. The 64-byte handle below ends inside the triple.
    const Handle record = mac::NewHandleClear(68);
    // Filled with 0x7F so that the zeros read back later must have been written by the reset.
    std::memset(mac::HandleData(record) + 62, 0x7F, 6);
    ResetFieldTriple(record);
    int16_t triple[3];
    std::memcpy(triple, mac::HandleData(record) + 62, 6);
    EXPECT_EQ(triple[0], 0);
    EXPECT_EQ(triple[1], 0);
    EXPECT_EQ(triple[2], 1);
    const Handle small = mac::NewHandleClear(64);
    ResetFieldTriple(small);  // too small: left alone
    mac::DisposeHandle(small);
    mac::DisposeHandle(record);
    // Windows: no entry, a floating window, a document window by its entry
    // and by its form context.
    ASSERT_TRUE(InitWindowTable());
    const mac::Rect bounds{0, 0, 100, 100};
    const mac::WindowRef document = mac::NewWindow(bounds, P("doc").data(), true, 0, 0, false, 0);
    const mac::WindowRef floating = mac::NewWindow(bounds, P("float").data(), true, 0, 0, false, 0);
    EXPECT_FALSE(IsWindowActivatable(document));
    AddWindowEntry(kDocumentWindowKind, document, 1, false);
    AddWindowEntry(kFloatingWindowKind, floating, 1, false);
    WindowTableEntry* entry = nullptr;
    GetWindowEntry(document, &entry, false);
    ASSERT_NE(entry, nullptr);
    // The entry pointer leads into the table itself, so this change is seen by the next
    // IsWindowActivatable. The floating window's entry stays as it was added.
    entry->canActivate = 1;
    EXPECT_TRUE(IsWindowActivatable(document));
    EXPECT_FALSE(IsWindowActivatable(floating));
    WindowRoutineHooks hooks;
    // The hook returns true with active set to false, and that answer wins over the entry's
    // canActivate of 1.
    hooks.formActivation = [](uint32_t, bool* active) {
        *active = false;
        return true;
    };
    SetWindowRoutineHooks(hooks);
    EXPECT_FALSE(IsWindowActivatable(document));
    // The hooks outlast the test, so they are put back to empty before the windows go.
    SetWindowRoutineHooks(WindowRoutineHooks{});
    // These calls have no result to check; they only have to return, even for a window that does
    // not exist.
    InvalidateWholeWindow(document);
    SelectWindowForward(document);
    SelectWindowForward(0xDEAD);  // no such window: nothing
    mac::DisposeWindow(document);
    mac::DisposeWindow(floating);
    DisposeWindowTable();
}

TEST(Long8, OperationsOnRealSixtyFourBitValues) {
    int64_t r = 0;
    // 1099511627776 is 2^40, so a routine that worked on the low 32 bits alone would fail.
    Long8Add(1099511627776LL, 1, &r);
    EXPECT_EQ(r, 1099511627777LL);
    Long8Subtract(0, 1099511627776LL, &r);
    EXPECT_EQ(r, -1099511627776LL);
    Long8Multiply(1LL << 40, 4, &r);
    EXPECT_EQ(r, 1LL << 42);
    Long8Divide(7, 0, &r);
    EXPECT_EQ(r, 0);
    // Here the dividend is the first argument, unlike in Divide32. The true quotient 2^63 does not
    // fit and the dividend comes back. A zero divisor gives 0, and the sum below wraps from the
    // largest value to the smallest.
    Long8Divide(INT64_MIN, -1, &r);
    EXPECT_EQ(r, INT64_MIN);
    Long8Add(INT64_MAX, 1, &r);
    EXPECT_EQ(r, INT64_MIN);
    EXPECT_EQ(Long8Compare(2, 1), 1);
    // Less is 2, not -1 as in CompareReals, so a caller must not test the sign of the answer.
    EXPECT_EQ(Long8Compare(1, 2), 2);
    EXPECT_EQ(Long8Compare(3, 3), 0);
    // Narrowing holds at the nearest limit and does not cut off bits: the low 32 bits of 2^40
    // would be 0. RealToLong8 drops the fraction, so -2.9 becomes -2.
    EXPECT_EQ(Long8ToLong(1LL << 40), INT32_MAX);
    EXPECT_EQ(Long8ToWord(-100000), INT16_MIN);
    EXPECT_EQ(Long8ToReal(1LL << 40), 1099511627776.0);
    EXPECT_EQ(RealToLong8(-2.9), -2);
    uint8_t text[32];
    Long8ToText(-1099511627777LL, text);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(text + 1), text[0]), "-1099511627777");
    int64_t back = 0;
    TextToLong8(text, &back);
    EXPECT_EQ(back, -1099511627777LL);
    // Twenty nines are more than the largest 64-bit value, which has 19 digits. The reading stops
    // at that limit and does not wrap.
    TextToLong8(P("99999999999999999999").data(), &back);
    EXPECT_EQ(back, INT64_MAX);
}

}  // namespace
