// Tests of the byte buffer: growth to the next step multiple and byte ranges.
#include "toolbox/containers/VDataArray.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The explicit length keeps zero bytes in the content and needs no terminator after the last byte.
std::string Content(const VDataArray& a) {
    return std::string(reinterpret_cast<const char*>(a.GetData()), size_t(a.GetCount()));
}

TEST(VDataArray, RoomGrowsToTheNextMultipleAboveTheNeed) {
    VDataArray a(100);
    char bytes[100] = {};
    EXPECT_EQ(a.AppendBytes(bytes, 1), 0);
    EXPECT_EQ(a.GetAllocated(), 100);
    // 1 + 100 = 101 bytes exceed the room of 100, so it grows to 200; the result 1 is the offset
    // where the new bytes begin.
    EXPECT_EQ(a.AppendBytes(bytes, 100), 1);
    EXPECT_EQ(a.GetAllocated(), 200);
    EXPECT_EQ(a.GetCount(), 101);
}

TEST(VDataArray, InsertDeleteGetAndTruncate) {
    VDataArray a(8);
    a.AppendBytes("abef", 4);
    EXPECT_TRUE(a.InsertBytes("cd", 2, 2));
    // Insertion clamps its index: 99 means the end and -5 the front.
    EXPECT_TRUE(a.InsertBytes("gh", 99, 2));
    EXPECT_TRUE(a.InsertBytes("_", -5, 1));
    EXPECT_EQ(Content(a), "_abcdefgh");
    a.DeleteBytes(0, 1);
    // 6 + 3 = 9 exceeds the count of 8, and the range is dropped whole rather than cut.
    a.DeleteBytes(6, 3);  // past the end: nothing
    EXPECT_EQ(Content(a), "abcdefgh");
    char out[4] = {'x', 'x', 'x', 'x'};
    a.GetBytes(out, 6, 4);  // partly outside: not read
    EXPECT_EQ(out[0], 'x');
    a.GetBytes(out, 5, 3);
    EXPECT_EQ(std::string(out, 3), "fgh");
    a.TruncateBy(3);
    EXPECT_EQ(Content(a), "abcde");
    // Truncating by more than the count stops at zero.
    a.TruncateBy(50);
    EXPECT_EQ(a.GetCount(), 0);
}

TEST(VDataArray, ShortageLeavesTheBytesUnchanged) {
    VDataArray a(100);
    const std::string full(99, 'a');
    a.AppendBytes(full.data(), 99);  // room 100: two more bytes must grow
    {
        mac::ScopedAllocationFailure fail(1);
        EXPECT_EQ(a.AppendBytes("ef", 2), -1);
    }
    {
        mac::ScopedAllocationFailure fail(1);
        EXPECT_FALSE(a.InsertBytes("ef", 1, 2));
    }
    EXPECT_EQ(Content(a), full);
    EXPECT_EQ(a.GetAllocated(), 100);
}

TEST(VDataArray, BytesOfTheBufferItselfSurviveGrowth) {
    VDataArray a(4);
    a.AppendBytes("abcd", 4);
    // Growth may move the block, so the source has to be found again inside it.
    EXPECT_EQ(a.AppendBytes(a.GetData(), 4), 4);
    // The buffer holds abcdabcd and the source is its last cd. Opening two bytes at 1 moves that
    // source too, yet cd must still arrive: a + cd + bcdabcd.
    EXPECT_TRUE(a.InsertBytes(a.GetData() + 6, 1, 2));
    EXPECT_EQ(Content(a), "acdbcdabcd");
}

}  // namespace
