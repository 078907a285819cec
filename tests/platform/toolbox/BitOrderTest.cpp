// Single bits in both orders: the same index lands in the same byte, at the
// opposite ends of it.
#include "platform/toolbox/BitOrder.h"

#include <gtest/gtest.h>

TEST(BitOrder, LsbFirstCountsFromTheLowBit) {
    uint8_t bytes[2] = {};
    mac::SetBitLsbFirst(bytes, 0);
    mac::SetBitLsbFirst(bytes, 9);
    EXPECT_EQ(bytes[0], 0x01);
    EXPECT_EQ(bytes[1], 0x02);
    EXPECT_TRUE(mac::TestBitLsbFirst(bytes, 9));
    EXPECT_FALSE(mac::TestBitLsbFirst(bytes, 8));
    mac::ClearBitLsbFirst(bytes, 9);
    EXPECT_EQ(bytes[1], 0x00);
}

TEST(BitOrder, MsbFirstCountsFromTheHighBit) {
    uint8_t bytes[2] = {};
    mac::SetBitMsbFirst(bytes, 0);
    mac::SetBitMsbFirst(bytes, 9);
    EXPECT_EQ(bytes[0], 0x80);
    EXPECT_EQ(bytes[1], 0x40);
    EXPECT_TRUE(mac::TestBitMsbFirst(bytes, 9));
    EXPECT_FALSE(mac::TestBitLsbFirst(bytes, 9));
    mac::ClearBitMsbFirst(bytes, 0);
    EXPECT_EQ(bytes[0], 0x00);
}
