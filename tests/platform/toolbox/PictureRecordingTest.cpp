// Pictures recorded from the port's calls and played back into a port:
// rectangles, colours and text as version 2 opcodes (a frame once, not as
// its four sides), the playing mapped onto the destination with the port's
// colours kept, bit maps drawn, damaged pictures stopped.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/raster/PixelMap.h"
#include "platform/toolbox/ByteOrder.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/PictPlayback.h"
#include "platform/toolbox/QuickDrawPorts.h"

namespace {

struct PortOnMap {
    mac::GrafPort port;
    raster::PixelMap map;
    explicit PortOnMap(int32_t width = 60, int32_t height = 40) {
        map.Allocate(width, height, raster::MakePixel(0xFF, 0xFF, 0xFF));
        port.portRect = mac::Rect{0, 0, int16_t(height), int16_t(width)};
        port.pixels = &map;
        mac::SetPort(&port);
    }
    ~PortOnMap() { mac::SetPort(nullptr); }
};

std::vector<uint16_t> WordsAfterHeader(mac::PicHandle picture) {
    std::vector<uint16_t> words;
    const uint8_t* p = mac::HandleData(picture);
    for (int32_t at = 10; at + 1 < mac::GetHandleSize(picture); at += 2) words.push_back(mac::LoadBE16(p + at));
    return words;
}

TEST(PictureRecording, PortCallsBecomeOpcodes) {
    PortOnMap port;
    const mac::PicHandle picture = mac::OpenPicture(mac::Rect{0, 0, 20, 30});
    ASSERT_NE(picture, 0u);
    EXPECT_EQ(mac::OpenPicture(mac::Rect{0, 0, 1, 1}), 0u);  // one at a time
    mac::RGBForeColor(mac::RGBColor{0xFFFF, 0, 0});
    mac::PaintRect(mac::Rect{2, 3, 10, 12});
    mac::FrameRect(mac::Rect{0, 0, 20, 30});
    mac::ClosePicture();
    const std::vector<uint16_t> words = WordsAfterHeader(picture);
    // Version 2, its extended header and the default highlight.
    ASSERT_GE(words.size(), 16u);
    EXPECT_EQ(words[0], 0x0011);
    EXPECT_EQ(words[1], 0x02FF);
    EXPECT_EQ(words[2], 0x0C00);
    EXPECT_EQ(words[15], 0x001E);
    const std::vector<uint16_t> body(words.begin() + 16, words.end());
    EXPECT_EQ(body, (std::vector<uint16_t>{0x001A, 0xFFFF, 0, 0, 0x0031, 2, 3, 10, 12, 0x0030, 0, 0, 20, 30, 0x00FF}));
    int16_t size = 0;
    std::memcpy(&size, mac::HandleData(picture), 2);  // host order
    EXPECT_EQ(size, mac::GetHandleSize(picture));
    mac::Rect frame{};
    ASSERT_TRUE(mac::GetPictureFrameOf(picture, &frame));
    EXPECT_EQ(frame.right, 30);
    mac::KillPicture(picture);
}

TEST(PictureRecording, PlayingMapsTheFrameOntoTheDestination) {
    PortOnMap port;
    const mac::PicHandle picture = mac::OpenPicture(mac::Rect{0, 0, 10, 15});
    mac::RGBForeColor(mac::RGBColor{0, 0, 0xFFFF});
    mac::PaintRect(mac::Rect{1, 2, 5, 6});
    mac::ClosePicture();
    mac::RGBForeColor(mac::RGBColor{0, 0xFFFF, 0});
    port.map.Fill(port.map.Bounds(), raster::MakePixel(0xFF, 0xFF, 0xFF));
    // Twice the size, from (10, 20).
    mac::DrawPicture(picture, mac::Rect{10, 20, 30, 50});
    EXPECT_EQ(port.map.PixelAt(24, 12), raster::MakePixel(0, 0, 0xFF));
    EXPECT_EQ(port.map.PixelAt(31, 19), raster::MakePixel(0, 0, 0xFF));
    EXPECT_EQ(port.map.PixelAt(32, 19), raster::MakePixel(0xFF, 0xFF, 0xFF));
    EXPECT_EQ(port.map.PixelAt(23, 12), raster::MakePixel(0xFF, 0xFF, 0xFF));
    // The port's colour is what it was.
    EXPECT_EQ(port.port.foreColor.green, 0xFFFF);
    mac::KillPicture(picture);
}

// A hand-made picture: a 1-bit bit map of 4 x 2 (rows 1010 and 0101).
TEST(PictureRecording, BitMapsAreDrawnAndDamagedPicturesStop) {
    PortOnMap port;
    std::vector<uint8_t> pict = {12, 0, 0, 0, 0, 0, 2, 0, 4, 0,  // host-order header: frame 0, 0, 2, 4
                                 0x00, 0x11, 0x02, 0xFF, 0x00, 0x90, 0x00, 0x02, 0, 0, 0, 0, 0, 2, 0, 4,
                                 0, 0, 0, 0, 0, 2, 0, 4,  // source
                                 0, 0, 0, 0, 0, 2, 0, 4,  // destination
                                 0, 0,                    // copy
                                 0xA0, 0x00, 0x50, 0x00, 0x00, 0xFF};
    Handle h = 0;
    ASSERT_EQ(mac::PtrToHand(pict.data(), &h, int32_t(pict.size())), mac::noErr);
    mac::DrawPicture(h, mac::Rect{0, 0, 2, 4});
    const raster::Pixel black = raster::MakePixel(0, 0, 0), white = raster::MakePixel(0xFF, 0xFF, 0xFF);
    EXPECT_EQ(port.map.PixelAt(0, 0), black);
    EXPECT_EQ(port.map.PixelAt(1, 0), white);
    EXPECT_EQ(port.map.PixelAt(1, 1), black);
    mac::DisposeHandle(h);

    // A region of size -4 before a rectangle: the play stops at it.
    std::vector<uint8_t> damaged = {12, 0, 0, 0, 0, 0, 2, 0, 4, 0, 0x00, 0x11, 0x02, 0xFF,
                                    0x00, 0x01, 0xFF, 0xFC, 0x00, 0x31, 0, 0, 0, 0, 0, 2, 0, 4, 0x00, 0xFF};
    struct Counter : mac::PictSink {
        int rectangles = 0;
        void Pixels(const mac::PictPixels&, const mac::PictRect&, const mac::PictRect&, const mac::PictRect&) override {}
        void Rectangle(mac::PictVerb, const mac::PictRect&) override { ++rectangles; }
    } counter;
    mac::PictRect frame;
    EXPECT_EQ(mac::PlayPict(damaged, true, 1 << 20, counter, &frame), mac::kPictDamaged);
    EXPECT_EQ(counter.rectangles, 0);
    EXPECT_EQ(frame.right, 4);
}

}  // namespace
