// Rectangles drawn into a port's one-bit pixel map: erased, painted, framed
// and inverted, clipped to the map.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/toolbox/QuickDrawPorts.h"

namespace {

class QuickDrawRects : public ::testing::Test {
protected:
    void SetUp() override {
        mac::OpenPort(&fPort);
        fPort.portBits = mac::BitMap{fPixels.data(), 2, mac::Rect{0, 0, 8, 16}};
    }
    void TearDown() override { mac::ClosePort(&fPort); }
    // The map as rows of '#' (set) and '.' (clear).
    std::string Row(int y) const {
        std::string out;
        for (int x = 0; x < 16; ++x) out += (fPixels[size_t(y * 2 + x / 8)] & (0x80 >> (x % 8))) ? '#' : '.';
        return out;
    }
    std::vector<uint8_t> fPixels = std::vector<uint8_t>(16, 0);
    mac::GrafPort fPort;
};

TEST_F(QuickDrawRects, PaintFrameEraseAndInvertTouchOnlyTheirPixels) {
    mac::PaintRect(mac::Rect{1, 2, 3, 6});
    EXPECT_EQ(Row(0), "................");
    EXPECT_EQ(Row(1), "..####..........");
    EXPECT_EQ(Row(2), "..####..........");
    mac::EraseRect(mac::Rect{1, 3, 2, 5});
    EXPECT_EQ(Row(1), "..#..#..........");
    mac::FrameRect(mac::Rect{4, 8, 8, 13});
    EXPECT_EQ(Row(4), "........#####...");
    EXPECT_EQ(Row(5), "........#...#...");
    EXPECT_EQ(Row(7), "........#####...");
    mac::InvertRect(mac::Rect{5, 7, 6, 10});
    EXPECT_EQ(Row(5), ".......#.#..#...");
    // Clipped to the map; an empty rectangle frames nothing.
    mac::PaintRect(mac::Rect{-5, 14, 1, 40});
    EXPECT_EQ(Row(0), "..............##");
    mac::FrameRect(mac::Rect{3, 3, 3, 9});
    EXPECT_EQ(Row(3), "................");
}

}  // namespace
