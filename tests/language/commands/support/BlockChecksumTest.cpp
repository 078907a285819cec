// Checks the block checksum's values and the header word swap.
#include "language/commands/support/BlockChecksum.h"

#include <gtest/gtest.h>

#include "platform/toolbox/ByteOrder.h"
#include "tests/support/RandomData.h"

TEST(BlockChecksum, KnownValues) {
    struct Case {
        std::vector<uint8_t> data;
        uint32_t start;
        uint32_t expected;
    };
    const Case cases[] = {
        {{}, 0, 0},
        {{}, 0x1234, 0x1234},
        {{0x00, 0x00, 0x00, 0x01}, 0, 2},
        {{0x80}, 0, 0x100},
        // Two groups: 1 -> 2, then 2 ^ 1 = 3 -> 6.
        {{0, 0, 0, 1, 0, 0, 0, 1}, 0, 6},
        // The rotation carries the top bit round to bit 0.
        {{0x80, 0x00, 0x00, 0x00}, 0, 1},
        // A group then a tail byte: 0x01020304 -> 0x02040608, ^ 0xFF -> rotated.
        {{1, 2, 3, 4, 0xFF}, 0, ((0x02040608u ^ 0xFFu) << 1)},
        // The start value takes part like the data.
        {{0, 0, 0, 0}, 0x80000001u, 0x00000003u},
    };
    for (const auto& c : cases) EXPECT_EQ(BlockChecksum(c.start, c.data.data(), int32_t(c.data.size())), c.expected);
}

TEST(BlockChecksum, SwapHeaderWordsReversesEachWord) {
    uint8_t h[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    SwapHeaderWords(h);
    const uint8_t expected[12] = {4, 3, 2, 1, 8, 7, 6, 5, 12, 11, 10, 9};
    EXPECT_EQ(0, memcmp(h, expected, 12));
    SwapHeaderWords(h);
    EXPECT_EQ(h[0], 1);
    EXPECT_EQ(h[11], 12);
}

TEST(BlockChecksum, LongDataGivesTheSumOfOneRotationAWord) {
    // Long data is summed in interleaved lanes; every length and alignment
    // must give what the word-by-word definition gives.
    const std::vector<uint8_t> data = test_support::RandomBytes(5000, 3);
    auto reference = [](uint32_t c, const uint8_t* p, int32_t n) {
        int32_t i = 0;
        for (; n - i >= 4; i += 4) c = ((c ^ mac::LoadBE32(p + i)) << 1) | ((c ^ mac::LoadBE32(p + i)) >> 31);
        for (; i < n; ++i) c = ((c ^ p[i]) << 1) | ((c ^ p[i]) >> 31);
        return c;
    };
    for (int32_t n = 0; n <= 4000; n += n < 300 ? 1 : 97)
        for (int32_t offset = 0; offset < 4; ++offset)
            ASSERT_EQ(BlockChecksum(0x9E3779B9u + uint32_t(n), data.data() + offset, n),
                      reference(0x9E3779B9u + uint32_t(n), data.data() + offset, n))
                << n << " at " << offset;
}
