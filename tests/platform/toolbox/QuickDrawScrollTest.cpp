// ScrollRect over a port's one-bit pixel map: pixels move within the
// rectangle, the uncovered part is cleared and reported, and a port without
// pixels still reports it.
#include "platform/toolbox/QuickDrawScroll.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/toolbox/Memory.h"

namespace {

class QuickDrawScrollTest : public ::testing::Test {
protected:
    void SetUp() override {
        fPort.portBits.baseAddr = fPixels.data();
        fPort.portBits.rowBytes = 2;
        fPort.portBits.bounds = mac::Rect{0, 0, 16, 16};
        mac::SetPort(&fPort);
    }
    void TearDown() override { mac::SetPort(nullptr); }
    bool Pixel(int h, int v) const { return (fPixels[size_t(v * 2 + h / 8)] & (0x80 >> (h % 8))) != 0; }
    void SetPixel(int h, int v) { fPixels[size_t(v * 2 + h / 8)] |= uint8_t(0x80 >> (h % 8)); }

    std::vector<uint8_t> fPixels = std::vector<uint8_t>(32, 0);
    mac::GrafPort fPort;
};

TEST_F(QuickDrawScrollTest, PixelsMoveInsideTheRectangleAndTheUncoveredPartIsReported) {
    SetPixel(2, 2);
    SetPixel(9, 9);  // outside the rectangle: stays
    SetPixel(7, 7);  // moved out of the rectangle: lost
    mac::RgnHandle update = mac::NewRgn();
    mac::ScrollRect(mac::Rect{0, 0, 8, 8}, 3, 1, update);
    EXPECT_TRUE(Pixel(5, 3));
    EXPECT_FALSE(Pixel(2, 2));
    EXPECT_TRUE(Pixel(9, 9));
    EXPECT_FALSE(Pixel(7, 7));
    EXPECT_FALSE(Pixel(10, 8));
    // Uncovered: the three left columns and the top row.
    mac::RgnHandle expected = mac::NewRgn();
    mac::RgnHandle top = mac::NewRgn();
    mac::RectRgn(expected, mac::Rect{0, 0, 8, 3});
    mac::RectRgn(top, mac::Rect{0, 0, 1, 8});
    mac::UnionRgn(expected, top, expected);
    EXPECT_TRUE(mac::EqualRgn(update, expected));

    // Cut to the pixel map; without pixels only the report.
    mac::ScrollRect(mac::Rect{-4, -4, 4, 4}, 0, -2, update);
    mac::RectRgn(expected, mac::Rect{2, 0, 4, 4});
    EXPECT_TRUE(mac::EqualRgn(update, expected));
    mac::GrafPort bare;
    mac::SetPort(&bare);
    mac::ScrollRect(mac::Rect{0, 0, 4, 4}, 0, 0, update);
    EXPECT_TRUE(mac::EmptyRgn(update));
    mac::ScrollRect(mac::Rect{0, 0, 4, 4}, 0, 10, update);
    mac::RectRgn(expected, mac::Rect{0, 0, 4, 4});
    EXPECT_TRUE(mac::EqualRgn(update, expected));
    for (mac::RgnHandle r : {update, expected, top}) mac::DisposeRgn(r);
}

}  // namespace
