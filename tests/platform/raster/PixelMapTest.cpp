// Colour pixel maps: their layout, the limits that refuse a map, and the
// fills, inversion, blending and copies clipped to the map.
#include "platform/raster/PixelMap.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using raster::Box;
using raster::MakePixel;
using raster::PixelMap;

// Checks colour maps by drawing into small ones and reading single pixels back, mostly on both
// sides of an edge. A map starts with Allocate; drawing is then clipped to its bounds, and Resize
// carries the pixels over. Borrow moves the drawing into a caller's buffer until GiveBack, Resize
// or Release ends the loan, so that buffer must outlive it.
TEST(PixelMapTest, RowsAreAlignedAndPixelsStoredBlueGreenRed) {
    PixelMap map;
    ASSERT_TRUE(map.Allocate(5, 3, MakePixel(1, 2, 3)));
    // Five pixels of four bytes make 20, and the next multiple of 16 is 32.
    EXPECT_EQ(map.RowBytes(), 32);  // 20 bytes rounded up to 16
    EXPECT_EQ(reinterpret_cast<uintptr_t>(map.Data()) % 16, 0u);
    const uint8_t* first = map.Data();
    EXPECT_EQ(first[0], 3);  // blue
    EXPECT_EQ(first[1], 2);  // green
    EXPECT_EQ(first[2], 1);  // red
    EXPECT_EQ(map.PixelAt(4, 2), MakePixel(1, 2, 3));
}

TEST(PixelMapTest, ASideOutsideTheLimitsIsRefusedAndTheMapKept) {
    PixelMap map;
    ASSERT_TRUE(map.Allocate(4, 4, 0));
    for (const auto& [w, h] : std::vector<std::pair<int32_t, int32_t>>{
             {32768, 1}, {1, 32768}, {-1, 10}, {10, -1}, {40000, 40000}}) {
        // Both calls must refuse before touching the map, so its 4 x 4 size is checked after every
        // pair of sides.
        EXPECT_FALSE(map.Allocate(w, h, 0)) << w << " x " << h;
        EXPECT_FALSE(map.Resize(w, h, 0)) << w << " x " << h;
        EXPECT_EQ(map.Width(), 4);
        EXPECT_EQ(map.Height(), 4);
    }
    // 32767 is the longest side accepted; 32768 was refused above.
    EXPECT_TRUE(map.Allocate(32767, 1, 0));
}

TEST(PixelMapTest, FillsAndInversionStayInsideTheMap) {
    PixelMap map;
    ASSERT_TRUE(map.Allocate(10, 10, MakePixel(255, 255, 255)));
    // The right and bottom edges are exclusive. Clipped to the map, the box covers columns 0 to 2
    // and rows 0 to 1, so (2, 1) is painted while (3, 1) and (2, 2) are not.
    map.Fill(Box{-5, -5, 3, 2}, MakePixel(255, 0, 0));
    EXPECT_EQ(map.PixelAt(0, 0), MakePixel(255, 0, 0));
    EXPECT_EQ(map.PixelAt(2, 1), MakePixel(255, 0, 0));
    EXPECT_EQ(map.PixelAt(3, 1), MakePixel(255, 255, 255));
    EXPECT_EQ(map.PixelAt(2, 2), MakePixel(255, 255, 255));
    map.Invert(Box{8, 8, 100, 100});
    EXPECT_EQ(map.PixelAt(9, 9), MakePixel(0, 0, 0));
    EXPECT_EQ(map.PixelAt(7, 9), MakePixel(255, 255, 255));
    map.Fill(Box{20, 20, 30, 30}, 0);  // wholly outside: nothing
    // The right edge 2 lies left of the left edge 5; such a box counts as empty and its edges are
    // not swapped.
    map.Fill(Box{5, 5, 2, 8}, 0);      // empty: nothing
    EXPECT_EQ(map.PixelAt(5, 5), MakePixel(255, 255, 255));
}

TEST(PixelMapTest, CoverageBlendsInProportionAndXorTakesHalfOrMore) {
    PixelMap map;
    ASSERT_TRUE(map.Allocate(4, 1, MakePixel(255, 255, 255)));
    const std::vector<uint8_t> coverage = {0, 127, 128, 255};
    map.BlendCoverage(0, 0, coverage, 4, 1, 4, MakePixel(0, 0, 0));
    EXPECT_EQ(map.PixelAt(0, 0), MakePixel(255, 255, 255));
    // Black over white leaves 255 - 127 = 128; the next pixel, with coverage 128, leaves 127. The
    // tolerance of 1 allows for rounding.
    EXPECT_NEAR(raster::RedOf(map.PixelAt(1, 0)), 128, 1);
    EXPECT_NEAR(raster::GreenOf(map.PixelAt(2, 0)), 127, 1);
    EXPECT_EQ(map.PixelAt(3, 0), MakePixel(0, 0, 0));
    PixelMap other;
    ASSERT_TRUE(other.Allocate(4, 1, MakePixel(255, 255, 255)));
    other.XorCoverage(0, 0, coverage, 4, 1, 4);
    // Xor has no partial effect: 127 leaves the pixel alone and 128 flips it from white to black.
    EXPECT_EQ(other.PixelAt(1, 0), MakePixel(255, 255, 255));
    EXPECT_EQ(other.PixelAt(2, 0), 0u);
    // Clipped at the map's right edge: no write past it.
    other.BlendCoverage(2, 0, coverage, 4, 1, 4, MakePixel(0, 0, 255));
    EXPECT_EQ(other.PixelAt(2, 0), MakePixel(0, 0, 0));
}

TEST(PixelMapTest, AResizeKeepsTheOverlapAndFillsTheRest) {
    PixelMap map;
    ASSERT_TRUE(map.Allocate(2, 2, MakePixel(9, 9, 9)));
    // Wider but lower: the overlap is two columns of one row, and column 2 takes the fill colour.
    ASSERT_TRUE(map.Resize(3, 1, MakePixel(1, 1, 1)));
    EXPECT_EQ(map.PixelAt(1, 0), MakePixel(9, 9, 9));
    EXPECT_EQ(map.PixelAt(2, 0), MakePixel(1, 1, 1));
    EXPECT_EQ(map.Height(), 1);
}

TEST(PixelMapTest, ABorrowedMapDrawsIntoTheLendersMemoryAndGivesItBack) {
    PixelMap map;
    ASSERT_TRUE(map.Allocate(3, 2, MakePixel(1, 2, 3)));
    std::vector<uint32_t> lender(2 * 5, 0);  // rows of 5 pixels
    auto* bytes = reinterpret_cast<uint8_t*>(lender.data());
    // A row of three pixels needs 12 bytes, so 8 is refused; the lender's rows are 5 * 4 = 20
    // bytes long.
    EXPECT_FALSE(map.Borrow(bytes, 8));  // rows too short
    ASSERT_TRUE(map.Borrow(bytes, 20));
    EXPECT_TRUE(map.IsBorrowed());
    // Borrowing copies the current pixels over: index 5 + 2 is column 2 of row 1. The mask ignores
    // the top byte, which holds no colour.
    EXPECT_EQ(lender[5 + 2] & 0xFFFFFFu, MakePixel(1, 2, 3));
    map.Fill(Box{0, 1, 1, 2}, MakePixel(9, 9, 9));
    EXPECT_EQ(lender[5] & 0xFFFFFFu, MakePixel(9, 9, 9));
    ASSERT_TRUE(map.GiveBack());
    EXPECT_FALSE(map.IsBorrowed());
    // Wiping the lender shows that GiveBack copied the pixels into the map's own memory.
    lender.assign(lender.size(), 0);
    EXPECT_EQ(map.PixelAt(0, 1), MakePixel(9, 9, 9));
    // A resize of a borrowed map moves it into memory of its own.
    ASSERT_TRUE(map.Borrow(bytes, 20));
    ASSERT_TRUE(map.Resize(4, 2, 0));
    EXPECT_FALSE(map.IsBorrowed());
    EXPECT_EQ(map.PixelAt(0, 1), MakePixel(9, 9, 9));
    // Released while borrowed, the lender's memory is left alone.
    ASSERT_TRUE(map.Resize(3, 2, 0));
    ASSERT_TRUE(map.Borrow(bytes, 20));
    // The vector still owns its buffer, so Release must drop the pointer without freeing it.
    map.Release();
    EXPECT_EQ(map.Data(), nullptr);
}

}  // namespace
