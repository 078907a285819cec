// The bounded byte cursor: fields in both orders, and a step past the end
// that does nothing and fails every later step.
#include "platform/toolbox/ByteCursor.h"

#include <gtest/gtest.h>

#include <vector>

// The field sizes add up to thirteen bytes, 1 + 2 + 2 + 4 + 4, so the last read lands exactly on
// the end. Reaching the end is not a failure: Ok and AtEnd hold together.
TEST(ByteCursor, ReadsFieldsInEitherOrder) {
    const std::vector<uint8_t> bytes = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13};
    mac::ConstByteCursor c(bytes);
    EXPECT_EQ(c.Get8(), 1);
    EXPECT_EQ(c.GetBE16(), 0x0203);
    EXPECT_EQ(c.GetLE16(), 0x0504);
    EXPECT_EQ(c.GetBE32(), 0x06070809u);
    // With false the four bytes are taken low byte first, so 10, 11, 12, 13 give 0x0D0C0B0A.
    EXPECT_EQ(c.Get32(false), 0x0D0C0B0Au);
    EXPECT_TRUE(c.Ok());
    EXPECT_TRUE(c.AtEnd());
    EXPECT_EQ(c.Position(), bytes.size());
}

TEST(ByteCursor, AStepPastTheEndFailsAndStaysFailed) {
    const std::vector<uint8_t> bytes = {1, 2, 3};
    mac::ConstByteCursor c(bytes);
    EXPECT_EQ(c.GetBE16(), 0x0102);
    uint8_t out[2] = {9, 9};
    // One byte is left and two are asked for; the call copies neither instead of a part.
    EXPECT_FALSE(c.GetBytes(out, 2));
    EXPECT_EQ(out[0], 9) << "nothing copied";
    EXPECT_TRUE(c.Failed());
    EXPECT_EQ(c.Position(), 2u);
    EXPECT_EQ(c.Get8(), 0) << "the byte that is there is refused too";
    // Offset 0 is within the data, so only the earlier failure can refuse this move.
    EXPECT_FALSE(c.MoveTo(0));
    EXPECT_EQ(c.Position(), 2u);
}

TEST(ByteCursor, MovesAndSkipsOnlyWithinTheData) {
    const std::vector<uint8_t> bytes(8, 0);
    mac::ConstByteCursor c(bytes);
    EXPECT_TRUE(c.MoveTo(8));
    EXPECT_TRUE(c.AtEnd());
    EXPECT_TRUE(c.MoveTo(3));
    EXPECT_TRUE(c.Skip(5));
    EXPECT_TRUE(c.Ok());
    EXPECT_FALSE(c.Skip(1));
    // A start beyond the data must count as nothing remaining; 8 - 20 in unsigned arithmetic would
    // wrap to a huge length.
    mac::ConstByteCursor far(bytes, 20);
    EXPECT_EQ(far.Remaining(), 0u);
    EXPECT_TRUE(far.Rest().empty());
    EXPECT_FALSE(far.Need(1));
}

TEST(ByteCursor, WritesStayInsideTheRoom) {
    std::vector<uint8_t> room(7, 0xEE);
    mac::ByteCursor c(room);
    EXPECT_TRUE(c.PutBE16(0x0102));
    EXPECT_TRUE(c.Put32(0x03040506u, false));
    EXPECT_FALSE(c.PutLE16(0x0708));
    EXPECT_EQ(room, (std::vector<uint8_t>{1, 2, 6, 5, 4, 3, 0xEE}));
    EXPECT_FALSE(c.Put8(0)) << "failed once, failed for good";
    EXPECT_EQ(room[6], 0xEE);
}
