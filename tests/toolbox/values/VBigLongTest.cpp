// Tests of the wide integers: byte layout, arithmetic that wraps within the
// width, comparison, the decimal text and the digit reader, the flat form and
// the width of a value built from another.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/ToolboxTexts.h"
#include "tests/toolbox/values/ValueBytes.h"
#include "toolbox/strings/VUniString.h"
#include "toolbox/values/VBigLong.h"
#include "toolbox/values/VLong.h"
#include "toolbox/values/VReal.h"

namespace {

using test_support::Flat;

using test_support::TextOfValue;

// A wide integer read from decimal text.
VLong16 FromText(const char* text) {
    // Goes through a string value and FromValueSameKind, so each number written as text in these
    // tests also exercises the digit reader. The string holds up to 255 characters, far more than
    // the 40 of the longest operand, sign included.
    VLong16 v;
    VStr<255> s(text);
    v.FromValueSameKind(s, -1);
    return v;
}

// A value whose flat form is wider than any wide integer.
class Wide40 : public VValueSingle {
public:
    VValue* Clone() const override { return nullptr; }
    bool IsComparable() const override { return false; }
    int32_t GetValueKind() const override { return 99; }
    int32_t CompareTo(const VValue&, bool, int32_t) const override { return kCompareNotComparable; }
    // Larger than the 16-byte limit, so a wide integer built from this value has to cut its width
    // down.
    int32_t GetFlatSize() const override { return 40; }
    // A negative number shows whether the sign is carried into the upper eight bytes of the value
    // built from it.
    int64_t GetLong8(int32_t) const override { return -2; }
};

}  // namespace

// In two's complement -1 has each bit set, so all 16 bytes are 0xFF. The getters for 4 and 8 bytes
// then read -1 as well, because the low bytes alone already form that number.
TEST(VBigLong, MinusOneFillsTheWidth) {
    std::unique_ptr<VValue> v(VValue::NewValueOfKind(kValueKindBigLong));
    ASSERT_NE(v, nullptr);
    v->FromLong(-1, -1);
    EXPECT_EQ(Flat(*v), std::vector<uint8_t>(16, 0xFF));
    EXPECT_EQ(TextOfValue(*v), "-1");
    EXPECT_EQ(v->GetLong(-1), -1);
    EXPECT_EQ(v->GetLong8(-1), -1);
    EXPECT_TRUE(v->IsNumeric());

    // The lowest byte comes first: 0x01020304 is laid out as 4, 3, 2, 1, and the remaining eight
    // of the 12 bytes are 0 because the number is positive.
    VBigLong small(12, 0x01020304);
    EXPECT_EQ(Flat(small), (std::vector<uint8_t>{4, 3, 2, 1, 0, 0, 0, 0, 0, 0, 0, 0}));
}

// The reader collects digits and passes over other characters. A minus sign counts even between
// digits, so "12-3" is -123, and "1,234.5" becomes 12345 because neither the comma nor the point
// ends the number. Text without digits gives 0.
TEST(VBigLong, DecimalTextAndDigitReader) {
    EXPECT_EQ(TextOfValue(VLong16()), "0");
    // Ten to the 30th needs 100 bits, so neither reading nor writing it can pass through a 64-bit
    // integer.
    const std::string big = "1" + std::string(30, '0');
    EXPECT_EQ(TextOfValue(FromText(big.c_str())), big);
    EXPECT_EQ(TextOfValue(FromText("12-3")), "-123");
    EXPECT_EQ(TextOfValue(FromText("1,234.5")), "12345");
    EXPECT_EQ(TextOfValue(FromText("none")), "0");
    // This is -2^127, the lowest number 16 bytes can hold. Its magnitude has no positive
    // counterpart in that width, so negating it before taking the digits yields the same bit
    // pattern again; reader and writer must both cope with that.
    EXPECT_EQ(TextOfValue(FromText("-170141183460469231731687303715884105728")),
              "-170141183460469231731687303715884105728");
    EXPECT_EQ(FromText("-987654321").GetReal(-1), -987654321.0);

    // The fraction's digits count as well.
    VLong16 r;
    // The point is passed over just as in text, so 2.5 arrives as 25 and not as 2.
    r.FromReal(2.5, -1);
    EXPECT_EQ(r.GetLong(-1), 25);
    // The magnitude lies beyond the 64-bit range of about 9.2e18, so a conversion by way of
    // int64_t would lose it.
    r.FromReal(-1e20, -1);
    EXPECT_EQ(TextOfValue(r), "-100000000000000000000");

    VStr<255> nullText("77");
    nullText.SetNull(true, -1);
    VLong16 kept;
    kept.FromLong(5, -1);
    // A null source hands over its flag but not its digits: the 77 is not read and the 5 stays
    // underneath.
    kept.FromValueSameKind(nullText, -1);
    EXPECT_TRUE(kept.IsNull(-1));
    EXPECT_EQ(kept.GetLong(-1), 5);
}

TEST(VBigLong, NarrowGettersLookOnlyAtTheLowBytes) {
    // The number is 2^32, whose low four bytes are all 0. The boolean and the 4-byte getter
    // therefore see nothing, and the 8-byte getter is the first to reach the set bit. A VLong8
    // holding the same number does read as true.
    VLong16 v = FromText("4294967296");
    EXPECT_FALSE(v.GetBoolean(-1));
    EXPECT_EQ(v.GetLong(-1), 0);
    EXPECT_EQ(v.GetLong8(-1), 4294967296LL);
}

TEST(VBigLong, Arithmetic) {
    struct Case {
        const char* a;
        char op;
        const char* b;
        const char* expected;
    };
    // Quotients are cut toward zero, so -7 / 2 is -3 and not -4. Division by zero does not trap:
    // it gives -1 for the positive dividend and 1 for the negative one. The last row adds 1 to
    // 2^127 - 1 and wraps to -2^127.
    const Case cases[] = {
        {"18446744073709551615", '+', "1", "18446744073709551616"},  // carry across 8 bytes
        {"-5", '+', "3", "-2"},
        {"0", '-', "1", "-1"},
        {"-12345678901234567890", '*', "-3", "37037036703703703670"},
        {"-7", '/', "2", "-3"},
        {"7", '/', "-2", "-3"},
        {"-7", '/', "-2", "3"},
        {"5", '/', "0", "-1"},
        {"-5", '/', "0", "1"},
        {"170141183460469231731687303715884105727", '+', "1", "-170141183460469231731687303715884105728"},
    };
    for (const Case& c : cases) {
        const VLong16 a = FromText(c.a);
        const VLong16 b = FromText(c.b);
        std::unique_ptr<VBigLong> r;
        VLong16 inPlace;
        // The in-place forms overwrite their left operand, so they work on a copy and leave a as
        // it was for the operator form. Both forms must reach the same text.
        inPlace = a;
        switch (c.op) {
            case '+':
                // The operators return a newly made object that the caller owns, hence the
                // unique_ptr.
                r.reset(a + b);
                inPlace.AddTo(b);
                break;
            case '-':
                r.reset(a - b);
                inPlace.SubtractBy(b);
                break;
            case '*':
                r.reset(a * b);
                inPlace.MultiplyBy(b);
                break;
            default:
                r.reset(a / b);
                inPlace.DivideBy(b);
                break;
        }
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(TextOfValue(*r), c.expected) << c.a << c.op << c.b;
        EXPECT_EQ(TextOfValue(inPlace), c.expected) << c.a << c.op << c.b;
    }

    // A 12-byte value wraps at 96 bits; mixed widths give the wider result.
    VLong12 top(static_cast<int64_t>(0x7FFFFFFFFFFFFFFFLL));
    const VLong12 shift(static_cast<int32_t>(1 << 30));
    // The first product, 2^93 - 2^30, still fits in 96 bits. The second is 2^123 - 2^60; the 2^123
    // falls outside the width and -2^60 is left.
    top.MultiplyBy(shift);
    top.MultiplyBy(shift);
    EXPECT_EQ(TextOfValue(top), "-1152921504606846976");  // (2^63 - 1) * 2^60 wrapped at 96 bits
    const VLong12 minusTwo(-2);
    // The narrower operand stands on the left, so the width of the result cannot simply be taken
    // from there. -2 * 10^29 would not fit in 12 bytes.
    std::unique_ptr<VBigLong> mixed(minusTwo * FromText("100000000000000000000000000000"));
    ASSERT_NE(mixed, nullptr);
    EXPECT_EQ(mixed->GetWidth(), 16);
    EXPECT_EQ(TextOfValue(*mixed), "-200000000000000000000000000000");

    // Unary minus makes a new object and leaves its operand alone, while Negate below changes the
    // value itself.
    std::unique_ptr<VBigLong> neg(-minusTwo);
    ASSERT_NE(neg, nullptr);
    EXPECT_EQ(neg->GetLong(-1), 2);
    VLong16 n = FromText("-9");
    n.Negate();
    EXPECT_EQ(n.GetLong(-1), 9);
}

TEST(VBigLong, ComparisonIsSigned) {
    const VLong16 five = FromText("5");
    EXPECT_EQ(five.CompareTo(VLong(7), true, -1), -1);
    EXPECT_EQ(five.CompareTo(VLong(5), true, -1), 0);
    // Seen as unsigned bytes, -7 begins with 0xFF at the top and would rank above 5, so the sign
    // has to be taken into account.
    EXPECT_EQ(five.CompareTo(VLong(-7), true, -1), 1);
    // Ten to the 26th needs 87 bits, so the order is decided by bytes above the low eight.
    const VLong16 hugeNeg = FromText("-100000000000000000000000000");
    const VLong16 hugePos = FromText("100000000000000000000000000");
    EXPECT_EQ(hugeNeg.CompareTo(hugePos, true, -1), -1);
    EXPECT_EQ(hugePos.CompareTo(hugeNeg, true, -1), 1);
    EXPECT_TRUE(hugeNeg.IsLess(five));
    EXPECT_TRUE(five.IsGreaterOrEqual(five));
    // With two negative numbers the larger magnitude is the smaller number.
    EXPECT_FALSE(FromText("-3").IsGreater(FromText("-2")));

    // A negative 12-byte number stays negative in a wider one.
    const VLong12 minusFive(-5);
    VLong16 wider;
    // Widening must fill the four new top bytes with 0xFF. Filled with 0, they would turn -5 into
    // 2^96 - 5. The comparisons below run both ways, since the narrower value can stand on either
    // side.
    wider.CopyFrom(minusFive);
    EXPECT_EQ(TextOfValue(wider), "-5");
    EXPECT_EQ(minusFive.CompareTo(wider, true, -1), 0);
    EXPECT_EQ(wider.CompareTo(minusFive, true, -1), 0);
}

TEST(VBigLong, BuiltFromAnotherValue) {
    // The width follows the source's flat form but never exceeds 16 bytes.
    const Wide40 wide;
    // The 40 bytes are cut to 16, and the number that arrives is the -2 from GetLong8, with its
    // sign intact.
    VBigLong fromWide(wide);
    EXPECT_EQ(fromWide.GetWidth(), 16);
    EXPECT_EQ(fromWide.GetLong8(-1), -2);
    // A width given outright is held to the same limit as one taken from a source.
    VBigLong tooWide(64, 3);
    EXPECT_EQ(tooWide.GetWidth(), 16);

    VLong12 twelve(-77);
    twelve.SetNull(true, -1);
    std::unique_ptr<VValue> clone(twelve.Clone());
    ASSERT_NE(clone, nullptr);
    EXPECT_TRUE(clone->IsNull(-1));
    EXPECT_EQ(clone->GetFlatSize(), 12);
    EXPECT_EQ(clone->GetLong(-1), 0);  // a null source leaves the digits 0
    // The -77 was still stored under the null flag, so clearing the flag is enough for the next
    // clone to receive it.
    twelve.SetNull(false, -1);
    clone.reset(twelve.Clone());
    EXPECT_EQ(clone->GetLong(-1), -77);

    // A copy has storage of its own.
    VBigLong original(16, 9);
    VBigLong copy(original);
    // Changing the original after the copy would show up in the copy if both used the same bytes.
    original.FromLong(1, -1);
    EXPECT_EQ(copy.GetLong(-1), 9);
}

TEST(VBigLong, FlatFormKeepsTheFlagAndThereIsNoStreamForm) {
    VLong12 v(static_cast<int64_t>(-123456789012LL));
    uint8_t buf[12];
    // The result is the address just past the last byte written, which lets a caller lay several
    // values one after another. FromBytes returns the same for reading.
    EXPECT_EQ(v.ToBytes(buf, -1), buf + 12);
    VLong12 back;
    // The flag is set beforehand to show that FromBytes replaces the digits and leaves the flag
    // alone. The scalar values and the dates clear it at this point.
    back.SetNull(true, -1);
    EXPECT_EQ(back.FromBytes(buf, -1), buf + 12);
    EXPECT_TRUE(back.IsNull(-1));
    EXPECT_EQ(back.GetLong8(-1), -123456789012LL);

    uint8_t storage[12] = {};
    VBigLongInMem inMem(12, storage);
    // The value works directly on the caller's array: -1 fills it up to its last byte.
    inMem.FromLong(-1, -1);
    EXPECT_EQ(storage[11], 0xFF);
    Handle h = 0;
    EXPECT_EQ(inMem.SaveToHandle(&h, kTagVVAL), kErrNotSupported);
    mac::DisposeHandle(h);
}

TEST(VBigLong, UnsignedSourcesAreExact) {
    VLong16 v;
    // Taken as signed, this pattern would be -1. The bytes above the source must be filled with 0
    // whatever its top bit is, which gives 2^32 - 1 here and 2^64 - 1 for the 8-byte source below.
    v.FromUnsignedLong(0xFFFFFFFFu);
    EXPECT_EQ(TextOfValue(v), "4294967295");
    v.FromUnsignedLong8(0xFFFFFFFFFFFFFFFFull);
    EXPECT_EQ(TextOfValue(v), "18446744073709551615");
}
