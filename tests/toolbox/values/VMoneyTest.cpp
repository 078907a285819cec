// Tests of money: scaling of whole units, rounding of reals to ten-thousandths,
// the 12-byte flat form, comparison and cloning.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "tests/support/ToolboxTexts.h"
#include "toolbox/strings/VUniString.h"
#include "toolbox/values/VLong.h"
#include "toolbox/values/VMoney.h"

namespace {

using test_support::TextOfValue;

}  // namespace

TEST(VMoney, AmountsCountTenThousandths) {
    VMoney m;
    // FromLong takes whole units and multiplies by 10000, whereas FromLong8 below takes a count of
    // ten-thousandths as it stands.
    m.FromLong(3, -1);
    EXPECT_EQ(TextOfValue(m), "30000");
    m.FromLong8(125000, -1);
    EXPECT_EQ(TextOfValue(m), "125000");

    struct Case {
        double real;
        const char* text;
    };
    // Halves are rounded away from zero: 1.23455 is 12345.5 ten-thousandths and becomes 12346, and
    // -0.5 becomes -1.
    for (const Case& c : {Case{2.75, "27500"}, Case{-1.23456, "-12346"}, Case{0.00004, "0"}, Case{1.23455, "12346"},
                          Case{-0.00005, "-1"}}) {
        m.FromReal(c.real, -1);
        EXPECT_EQ(TextOfValue(m), c.text) << c.real;
    }

    const VMoney fromUnits(VLong12(static_cast<int32_t>(-5)));
    EXPECT_EQ(TextOfValue(fromUnits), "-50000");
    EXPECT_EQ(fromUnits.GetValueKind(), kValueKindMoney);
    EXPECT_TRUE(fromUnits.IsNumeric());
}

TEST(VMoney, FlatFormCarriesAllTwelveBytes) {
    VMoney m;
    // The number fits in eight bytes, so the four above it must be filled with the sign, which is
    // the 0xFF expected in byte 11.
    m.FromLong8(-0x0102030405060708LL, -1);
    uint8_t buf[16];
    // The fill pattern makes a write beyond the 12 bytes visible in byte 12.
    std::memset(buf, 0xAA, sizeof buf);
    ASSERT_EQ(m.GetFlatSize(), 12);
    EXPECT_EQ(m.ToBytes(buf, -1), buf + 12);
    EXPECT_EQ(buf[12], 0xAA);
    EXPECT_EQ(buf[11], 0xFF);
    VMoney back;
    EXPECT_EQ(back.FromBytes(buf, -1), buf + 12);
    EXPECT_EQ(back.CompareTo(m, true, -1), 0);
    EXPECT_EQ(TextOfValue(back), TextOfValue(m));
}

TEST(VMoney, CompareAndClone) {
    VMoney small, large;
    small.FromLong(2, -1);
    large.FromLong(3, -1);
    EXPECT_EQ(small.CompareTo(large, true, -1), -1);
    EXPECT_EQ(large.CompareTo(small, true, -1), 1);
    // The long is compared as a plain count and is not scaled: 2 units are stored as 20000.
    EXPECT_EQ(small.CompareTo(VLong(20000), true, -1), 0);

    large.SetNull(true, -1);
    // Unlike the clone of a null VLong12, this one keeps its amount along with the flag.
    std::unique_ptr<VValue> clone(large.Clone());
    ASSERT_NE(clone, nullptr);
    EXPECT_EQ(clone->GetValueKind(), kValueKindMoney);
    EXPECT_TRUE(clone->IsNull(-1));
    EXPECT_EQ(TextOfValue(*clone), "30000");
    EXPECT_EQ(clone->CompareTo(large, true, -1), 0);

    VStr<255> digits("1.5");
    // Text goes through the digit reader without scaling, so "1.5" is 15 ten-thousandths and not
    // one and a half units.
    small.FromValueSameKind(digits, -1);
    EXPECT_EQ(TextOfValue(small), "15");
}
