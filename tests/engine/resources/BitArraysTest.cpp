// Bit strings, zero runs of free-space pages, word arrays and byte helpers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "engine/resources/BitArrays.h"
#include "platform/toolbox/BitOrder.h"
#include "platform/toolbox/ByteOrder.h"

using namespace bits;

namespace {

TEST(BitArraysTest, CountsFindsAndListsSetBits) {
    // Counts are in bits, so 5 looks at only part of the byte.
    const uint8_t ff = 0xFF;
    EXPECT_EQ(CountSetBits(&ff, 5), 5);
    EXPECT_EQ(CountSetBits(&ff, 0), 0);
    std::vector<uint8_t> b(64, 0);
    EXPECT_EQ(FindNextSetBit(b.data(), 0, 512), -1);
    mac::SetBitLsbFirst(b.data(), 3);
    mac::SetBitLsbFirst(b.data(), 300);
    mac::SetBitLsbFirst(b.data(), 301);
    EXPECT_EQ(CountSetBits(b.data(), 512), 3);
    // The end is exclusive: a count of 301 covers bits 0 to 300 and so leaves out bit 301. The
    // searches below treat their end in the same way.
    EXPECT_EQ(CountSetBits(b.data(), 301), 2);
    EXPECT_EQ(FindNextSetBit(b.data(), 4, 512), 300);
    EXPECT_EQ(FindNextSetBit(b.data(), 4, 300), -1);
    EXPECT_EQ(FindNextSetBit(b.data(), 10, 10), -1);
    // The rank counts from zero, so 0 asks for the first set bit and 2 for the third.
    EXPECT_EQ(FindNthSetBit(b.data(), 0), 3);
    EXPECT_EQ(FindNthSetBit(b.data(), 2), 301);
    // The call is given no room for the output, so the array needs one entry for each set bit in
    // the range, here three.
    uint32_t out[3] = {};
    ListSetBits(b.data(), out, 512);
    EXPECT_EQ(out[1], 300u);
    // The cursor keeps its place between calls. After bit 3 the next call goes on to 300 and 301,
    // and the index then rests one past the last bit found, at 302.
    SetBitCursor cursor{b.data(), 0, 0};
    ListNextSetBits(&cursor, out, 1);
    EXPECT_EQ(out[0], 3u);
    ListNextSetBits(&cursor, out, 2);
    EXPECT_EQ(out[0], 300u);
    EXPECT_EQ(out[1], 301u);
    EXPECT_EQ(cursor.index, 302);
}

TEST(BitArraysTest, FirstNonFullWord) {
    const uint32_t words[] = {0xFFFFFFFF, 0xFFFFFFFF, 0x0000FFFF};
    // Two answers are packed into one value: the low half is the index of the word and the high
    // half a mask of its lowest clear bit. Word 2 is 0x0000FFFF, whose first clear bit is 16,
    // hence 0x00010000.
    uint64_t r = FindFirstNonFullWord(words);
    EXPECT_EQ(uint32_t(r), 2u);
    EXPECT_EQ(uint32_t(r >> 32), 0x00010000u);
}

// The search a bit at a time inside words that are neither empty nor full
// (as it was written first): what the faster search must answer, start and
// carried run, on any page.
int32_t ZeroRunBitByBit(const uint8_t* page, int32_t* carried, int32_t wanted) {
    // The carried value is the free run that ended the page before. A run begun there has no start
    // in this page, so -1 can also come with success; the caller tells by whether carried reached
    // wanted.
    int32_t run = *carried > 0 ? *carried : 0;
    int32_t start = -1;
    for (int32_t w = 0; w < 128; ++w) {
        // Loading as little endian makes bit b of word w the page's bit w * 32 + b on any machine.
        const uint32_t word = mac::LoadLE32(page + 4 * w);
        if (word == 0) {
            if (run == 0) start = w * 32;
            run += 32;
            // An empty word is added whole, so carried may end above wanted. With 10 carried and
            // 20 wanted, an empty first word gives 42.
            if (run >= wanted) {
                *carried = run;
                return start;
            }
            continue;
        }
        for (int32_t b = 0; b < 32; ++b) {
            if ((word >> b) & 1) {
                run = 0;
                start = -1;
                continue;
            }
            if (run == 0) start = w * 32 + b;
            if (++run >= wanted) {
                *carried = run;
                return start;
            }
        }
    }
    *carried = run;
    // Without a success this is the start of the free run that touches the page's end, or -1 if
    // there is none or it came from the page before. Its length goes out in carried for the next
    // page.
    return start;
}

TEST(BitArraysTest, ZeroRunsAgreeWithABitByBitSearch) {
    // The fixed seed makes a failing round repeatable, and the round number is printed with it.
    std::mt19937 seeded(61);
    std::vector<uint8_t> page(512);
    for (int32_t round = 0; round < 3000; ++round) {
        // Pages from nearly empty to nearly full, in runs as allocation leaves them.
        const int32_t fill = int32_t(seeded() % 101);
        // The page is reused between rounds, but each of its 4096 bits is set or cleared here.
        // Runs of up to 70 bits give whole empty words as well as runs that cross word borders.
        for (int32_t i = 0; i < 4096;) {
            const bool used = int32_t(seeded() % 100) < fill;
            const int32_t length = 1 + int32_t(seeded() % 70);
            for (int32_t j = i; j < i + length && j < 4096; ++j)
                used ? mac::SetBitLsbFirst(page.data(), uint32_t(j)) : mac::ClearBitLsbFirst(page.data(), uint32_t(j));
            i += length;
        }
        const int32_t wanted = 1 + int32_t(seeded() % 120);
        // About two rounds in three carry nothing in. The others carry up to 129, which may
        // already exceed what is wanted.
        const int32_t before = int32_t(seeded() % 3) == 0 ? int32_t(seeded() % 130) : 0;
        int32_t expectedCarried = before, carried = before;
        const int32_t expected = ZeroRunBitByBit(page.data(), &expectedCarried, wanted);
        int32_t longest = -1;
        ASSERT_EQ(FindZeroRunInPage(page.data(), &carried, wanted, 0, &longest), expected) << round;
        ASSERT_EQ(carried, expectedCarried) << round;
        // Not found: the longest run met, the one carried in counted whole.
        if (carried < wanted) {
            // A run carried in joins the free bits at the page's front: 10 carried and 5 leading
            // count as 15. The check is confined to failed searches because a successful one stops
            // before it has seen the whole page.
            int32_t leading = 0;
            while (leading < 4096 && !mac::TestBitLsbFirst(page.data(), uint32_t(leading))) ++leading;
            ASSERT_EQ(longest, std::max(LongestZeroRun(page.data()), before + leading)) << round;
        }
    }
}

TEST(BitArraysTest, ZeroRunsAcrossPages) {
    std::vector<uint8_t> page(512, 0);
    int32_t carried = 10;
    // The run began on an earlier page, so the start is -1 although the search succeeded. Only
    // carried, now at least 20, shows it.
    EXPECT_EQ(FindZeroRunInPage(page.data(), &carried, 20), -1);
    EXPECT_GE(carried, 20);
    // Bit 4090 set, the last five bits free.
    std::memset(page.data(), 0xFF, 512);
    page[511] = 0x04;  // bits 4088, 4089 free, 4090 set, 4091..4095 free
    carried = 0;
    // 100 bits are not found, yet the start of the last free run is returned with its length of 5,
    // so the search can go on in the next page.
    EXPECT_EQ(FindZeroRunInPage(page.data(), &carried, 100), 4091);
    EXPECT_EQ(carried, 5);
    // A run found inside the page.
    std::memset(page.data(), 0xFF, 512);
    for (uint32_t i = 100; i < 140; ++i) mac::ClearBitLsbFirst(page.data(), i);
    // The 7 carried bits are lost because bit 0 of this page is set. The run found is counted from
    // bit 100 alone.
    carried = 7;
    EXPECT_EQ(FindZeroRunInPage(page.data(), &carried, 30), 100);
    EXPECT_EQ(carried, 30);
    EXPECT_EQ(LongestZeroRun(page.data()), 40);
    carried = 0;
    EXPECT_EQ(FindZeroRunInPage(page.data(), &carried, 50), -1);
    EXPECT_EQ(carried, 0) << "the last bit is set";
}

TEST(BitArraysTest, WordArrays) {
    uint16_t a[4] = {0xF0F0, 0x00FF, 0x1234, 0};
    const uint16_t b[4] = {0xFF00, 0x0F0F, 0xFFFF, 1};
    // The calls build on each other's results. a[1] becomes 0x000F here and 0x0F0F after the OR;
    // a[0] goes from 0xF000 to 0xFF00, is cleared by the AND NOT and then inverted to 0xFFFF.
    AndWords(a, b, 4);
    EXPECT_EQ(a[0], 0xF000);
    OrWords(a, b, 2);
    EXPECT_EQ(a[1], 0x0F0F);
    AndNotWords(a, b, 4);
    EXPECT_EQ(a[2], 0);
    InvertWords(a, 1);
    EXPECT_EQ(a[0], 0xFFFF);
    FillWordsWithOnes(a, 4);
    EXPECT_EQ(a[3], 0xFFFF);
    ClearWords(a, 4);
    EXPECT_EQ(a[3], 0);
    int16_t entries[] = {7, -7, 0, -6, 6};
    // The sign is ignored in the match, so both 7 and -7 are cleared while -6 and 6 stay.
    ClearWordsMatching(entries, 5, 7);
    EXPECT_EQ(entries[0], 0);
    EXPECT_EQ(entries[1], 0);
    EXPECT_EQ(entries[3], -6);
    EXPECT_EQ(entries[4], 6);
    const uint8_t block[] = {0x01, 0x02, 0x03, 0x04, 0x05};
    // Bytes are taken in pairs, low byte first, and an odd last byte is left out: 0x0201 ^ 0x0403
    // = 0x0602 without the 5. A single byte therefore gives 0.
    EXPECT_EQ(XorChecksum16(block, 5), uint16_t(0x0201 ^ 0x0403));
    EXPECT_EQ(XorChecksum16(block, 1), 0);
}

TEST(BitArraysTest, BytesStringsAndNibbles) {
    uint8_t buf[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    // Source and target overlap, so the copy has to run from the last byte down. Going forward
    // would overwrite the 3 with a 1 before it was copied.
    CopyBytesBackward(buf, buf + 2, 5);
    EXPECT_EQ(buf[2], 1);
    EXPECT_EQ(buf[6], 5);
    EXPECT_TRUE(BytesEqual(buf, buf, 0));
    EXPECT_FALSE(BytesEqual(buf, buf + 1, 2));
    EXPECT_EQ(FindByteInRange(5, buf, 0, 8), 6);
    EXPECT_EQ(FindByteInRange(5, buf, 0, 6), -1);
    const uint8_t p[] = {3, 'a', 'b', 'c'};
    uint8_t chars[3];
    // The result points behind the last character read; SetPStringFromBytes below returns the
    // place behind the last one written.
    EXPECT_EQ(CopyPStringChars(p, chars), p + 4);
    EXPECT_EQ(chars[2], 'c');
    uint8_t q[5];
    EXPECT_EQ(SetPStringFromBytes(chars, q, 3), q + 4);
    EXPECT_EQ(std::memcmp(p, q, 4), 0);
    const uint8_t byte = 0x4F;
    char nibbles[2];
    // Each half byte becomes 0x40 plus its value, the high half first: 4 gives 'D' and 15 gives
    // 'O'.
    EncodeNibbles(&byte, 1, nibbles);
    EXPECT_EQ(nibbles[0], 'D');
    EXPECT_EQ(nibbles[1], 'O');
    uint8_t back = 0;
    DecodeNibbles("DO", 1, &back);
    EXPECT_EQ(back, 0x4F);
}

}  // namespace
