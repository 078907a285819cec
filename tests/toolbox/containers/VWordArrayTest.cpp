// Tests of the 16-bit array's signed ordering and of the word-pair ordering.
#include "toolbox/containers/VWordArray.h"

#include <gtest/gtest.h>

namespace {

TEST(VWordArray, OrdersItemsAsSignedNumbers) {
    VWordArray a(4, kArraySorted);
    a.AddWord(1);
    // The cast gives -32768, the smallest 16-bit number. Read as unsigned it would be 32768 and
    // sort last.
    a.AddWord(int16_t(0x8000));
    a.AddWord(-1);
    ASSERT_EQ(a.GetCount(), 3);
    EXPECT_EQ(a.GetWord(0), -32768);
    EXPECT_EQ(a.GetWord(1), -1);
    EXPECT_EQ(a.GetWord(2), 1);
    // Three 2-byte items need 6 bytes; the expected 8 matches the 4 items named in the
    // constructor.
    EXPECT_EQ(a.GetDataSize(), 8);
}

TEST(CompareWordPairs, FirstNumberDecidesThenTheSecond) {
    struct Case {
        int16_t a[2], b[2];
        int32_t expected;
    };
    // An unsigned comparison would fail the pair starting with -1.
    const Case cases[] = {
        {{1, 9}, {2, 0}, -1}, {{-1, 0}, {1, 0}, -1}, {{3, -5}, {3, 2}, -1}, {{3, 2}, {3, -5}, 1}, {{3, 2}, {3, 2}, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(CompareWordPairs(c.a, c.b), c.expected);
}

}  // namespace
