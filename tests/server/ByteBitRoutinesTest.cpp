// Tests of the byte-range and bit routines: ranges that stop at their
// count, bit strings counted from the end that ignore bits outside them.
#include "server/ByteBitRoutines.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>

namespace {

TEST(ByteBitRoutinesTest, ByteRangesTouchOnlyTheirCount) {
    std::array<uint8_t, 6> a{1, 2, 3, 4, 5, 6};
    shell::ZeroBytes(a.data(), 2);
    shell::FillOnes(a.data() + 2, 1);
    EXPECT_EQ(a, (std::array<uint8_t, 6>{0, 0, 0xFF, 4, 5, 6}));
    // The return value points just past the last byte changed: two bytes from index 3 end at index
    // 5. 4 becomes 0xFB, 5 becomes 0xFA, and the 6 stays.
    EXPECT_EQ(shell::InvertBytes(a.data() + 3, 2), a.data() + 5);
    EXPECT_EQ(a, (std::array<uint8_t, 6>{0, 0, 0xFF, 0xFB, 0xFA, 6}));
    const std::array<uint8_t, 6> mask{0xF0, 0xF0, 0x0F, 0x0F, 0xFF, 0x00};
    EXPECT_EQ(shell::AndBytes(a.data() + 2, mask.data() + 2, 3), a.data() + 5);
    EXPECT_EQ(a, (std::array<uint8_t, 6>{0, 0, 0x0F, 0x0B, 0xFA, 6}));
    shell::OrBytes(a.data(), mask.data(), 2);
    EXPECT_EQ(a, (std::array<uint8_t, 6>{0xF0, 0xF0, 0x0F, 0x0B, 0xFA, 6}));
    // A zero or negative count writes nothing, gives back the start pointer and makes any two
    // ranges compare equal.
    for (int32_t none : {0, -5}) {
        const auto before = a;
        shell::ZeroBytes(a.data(), none);
        shell::FillOnes(a.data(), none);
        EXPECT_EQ(shell::InvertBytes(a.data(), none), a.data());
        shell::OrBytes(a.data(), mask.data(), none);
        EXPECT_EQ(a, before);
        EXPECT_TRUE(shell::EqualBytes(a.data(), mask.data(), none));
    }
    // The arrays first differ at index 3, 0x0B against 0x0F, so a count of 3 must not look that
    // far.
    EXPECT_TRUE(shell::EqualBytes(a.data(), mask.data(), 3));
    EXPECT_FALSE(shell::EqualBytes(a.data(), mask.data(), 4));
}

TEST(ByteBitRoutinesTest, BitsOfWordsWrapModulo32) {
    EXPECT_TRUE(shell::TestBit32(0x80000001u, 0));
    EXPECT_TRUE(shell::TestBit32(0x80000001u, 31));
    EXPECT_TRUE(shell::TestBit32(0x80000001u, 32));
    EXPECT_FALSE(shell::TestBit32(0x80000001u, 1));
    uint32_t v = 0xFFFFFFFFu;
    // Bit numbers are taken modulo 32, so 33 clears bit 1 (value 2).
    shell::ClearBit32(&v, 33);
    EXPECT_EQ(v, 0xFFFFFFFDu);
    // The result is wider than a short, so 32768 fits. AbsLong has no such room and returns
    // INT32_MIN unchanged.
    EXPECT_EQ(shell::AbsShort(-32768), 32768);
    EXPECT_EQ(shell::AbsLong(-7), 7);
    EXPECT_EQ(shell::AbsLong(INT32_MIN), INT32_MIN);
}

TEST(ByteBitRoutinesTest, BitStringsCountFromTheEnd) {
    std::array<uint8_t, 4> bits{};
    shell::SetBitFromEnd(bits.data(), 0, 4);
    EXPECT_EQ(bits, (std::array<uint8_t, 4>{0, 0, 0, 0x01}));
    // Four bytes hold bits 0 to 31, so 32 is the first one outside.
    for (int16_t outside : {32, -1, 32767}) {
        shell::SetBitFromEnd(bits.data(), outside, 4);
        shell::ClearBitFromEnd(bits.data(), outside, 4);
        EXPECT_FALSE(shell::TestBitFromEnd(bits.data(), outside, 4));
    }
    EXPECT_EQ(bits, (std::array<uint8_t, 4>{0, 0, 0, 0x01}));
    // Bit 31 is the top bit of the first byte. Bit 9 is bit 1 of the byte before the last, giving
    // 0x02 at index 2.
    shell::SetBitFromEnd(bits.data(), 31, 4);
    shell::SetBitFromEnd(bits.data(), 9, 4);
    EXPECT_EQ(bits, (std::array<uint8_t, 4>{0x80, 0, 0x02, 0x01}));
    EXPECT_TRUE(shell::TestBitFromEnd(bits.data(), 9, 4));
    shell::ClearBitFromEnd(bits.data(), 31, 4);
    EXPECT_FALSE(shell::TestBitFromEnd(bits.data(), 31, 4));

    uint8_t* byte = nullptr;
    uint8_t mask = 0;
    // 12 / 8 = 1 byte back from the end is index 2, and 12 % 8 = 4 gives the mask 0x10.
    shell::BitFromEndAddress(bits.data(), 12, 4, &byte, &mask);
    EXPECT_EQ(byte, bits.data() + 2);
    EXPECT_EQ(mask, 0x10);

    struct Case {
        int16_t first, last;
        std::array<uint8_t, 2> result;
    };
    // Both ends are included and clipped to bits 0 to 15: 14..40 sets 14 and 15, and 7..8 crosses
    // the byte boundary. A range that is reversed or wholly outside sets nothing.
    for (const Case& c : {Case{-5, 3, {0x00, 0x0F}}, Case{14, 40, {0xC0, 0x00}}, Case{4, 3, {0, 0}},
                          Case{-9, -1, {0, 0}}, Case{0, 15, {0xFF, 0xFF}}, Case{7, 8, {0x01, 0x80}}}) {
        std::array<uint8_t, 2> range{};
        shell::SetBitRangeFromEnd(range.data(), c.first, c.last, 2);
        EXPECT_EQ(range, c.result) << c.first << ".." << c.last;
    }
}

}  // namespace
