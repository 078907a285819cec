// A picture of every shape opcode (lines with a thin and a wide pen, a
// framed oval, a round rectangle, an arc, a polygon, a region, an inverted
// oval over them) drawn into a port shows the pixels the shapes' spans
// give: in a colour port and a one-bit port at its own size, at twice its
// size, and within the port's clip.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/raster/PixelMap.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/PictShapes.h"
#include "platform/toolbox/QuickDrawPorts.h"

namespace {

constexpr int32_t kWidth = 40, kHeight = 30;

struct Pict {
    std::vector<uint8_t> bytes;
    Pict& Word(uint32_t v) {
        bytes.push_back(uint8_t(v >> 8));
        bytes.push_back(uint8_t(v));
        return *this;
    }
    Pict& Rect(int32_t top, int32_t left, int32_t bottom, int32_t right) {
        for (const int32_t v : {top, left, bottom, right}) Word(uint32_t(v) & 0xFFFF);
        return *this;
    }
    Pict& Point(int32_t h, int32_t v) { return Word(uint32_t(v) & 0xFFFF).Word(uint32_t(h) & 0xFFFF); }
};

// Big-endian, version 2.
std::vector<uint8_t> EveryShape() {
    Pict p;
    p.Word(0).Rect(0, 0, kHeight, kWidth).Word(0x0011).Word(0x02FF).Word(0x0C00);
    for (int i = 0; i < 12; ++i) p.Word(i == 0 ? 0xFFFE : 0);
    p.Word(0x0020).Point(1, 1).Point(30, 9);                      // thin line
    p.Word(0x0007).Word(6).Word(6).Word(0x0020).Point(2, 24).Point(14, 27);  // wide pen sweeps
    p.Word(0x0007).Word(2).Word(2).Word(0x0050).Rect(2, 20, 14, 38);         // framed oval, pen 2
    p.Word(0x000B).Word(6).Word(6).Word(0x0041).Rect(12, 2, 22, 16);         // round rectangle
    p.Word(0x0061).Rect(14, 18, 28, 32).Word(45).Word(200);                   // arc
    p.Word(0x0071).Word(10 + 4 * 4).Rect(16, 30, 29, 39).Point(30, 16).Point(39, 29).Point(30, 29).Point(30, 16);
    // A region of two boxes.
    p.Word(0x0081).Word(10 + 2 + 4 + 2 + 2 + 8 + 2 + 2 + 4 + 2 + 2).Rect(0, 32, 6, 40);
    p.Word(0).Word(32).Word(36).Word(0x7FFF);
    p.Word(3).Word(32).Word(36).Word(38).Word(40).Word(0x7FFF);
    p.Word(6).Word(38).Word(40).Word(0x7FFF).Word(0x7FFF);
    p.Word(0x0053).Rect(4, 4, 20, 24);  // invert an oval over the rest
    p.Word(0x00FF);
    return p.bytes;
}

// What the spans give, as '#' (fore) and '.' (white) a pixel.
class SpanPicture : public mac::PictShapeSink {
public:
    SpanPicture() : PictShapeSink(mac::PictRect{0, 0, kHeight, kWidth}), fText(size_t(kWidth * kHeight), '.') {}
    void Pixels(const mac::PictPixels&, const mac::PictRect&, const mac::PictRect&, const mac::PictRect&) override {}
    char At(int32_t x, int32_t y) const { return fText[size_t(y * kWidth + x)]; }
    const std::string& Text() const { return fText; }

protected:
    void Span(int32_t y, int32_t x0, int32_t x1, mac::PictInk ink) override {
        for (int32_t x = x0; x < x1; ++x) {
            char& c = fText[size_t(y * kWidth + x)];
            c = ink == mac::PictInk::kFore ? '#' : ink == mac::PictInk::kBack ? '.' : (c == '#' ? '.' : '#');
        }
    }

private:
    std::string fText;
};

Handle HostOrderPicture(std::vector<uint8_t> pict) {
    // The header's five words in host order, as a picture handle holds them.
    for (int i = 0; i < 5; ++i) {
        const uint16_t v = uint16_t(pict[size_t(2 * i)] << 8 | pict[size_t(2 * i + 1)]);
        std::memcpy(&pict[size_t(2 * i)], &v, 2);
    }
    Handle h = 0;
    EXPECT_EQ(mac::PtrToHand(pict.data(), &h, int32_t(pict.size())), mac::noErr);
    return h;
}

class PictShapesPort : public ::testing::Test {
protected:
    void SetUp() override {
        const std::vector<uint8_t> pict = EveryShape();
        mac::PictRect frame;
        ASSERT_EQ(mac::PlayPict(pict, false, 1 << 20, fSpans, &frame), mac::kPictPlayed);
        fPicture = HostOrderPicture(pict);
        // Every shape is there to be drawn.
        ASSERT_GT(std::count(fSpans.Text().begin(), fSpans.Text().end(), '#'), 400);
    }
    void TearDown() override {
        mac::DisposeHandle(fPicture);
        mac::SetPort(nullptr);
    }
    // The port's pixels at scale, against the spans: "" when equal, else
    // the first pixel that differs.
    std::string Compare(const raster::PixelMap& map, int32_t scale, int32_t clipBottom = 32767) const {
        for (int32_t y = 0; y < kHeight * scale; ++y)
            for (int32_t x = 0; x < kWidth * scale; ++x) {
                const bool dark = map.PixelAt(x, y) == raster::MakePixel(0, 0, 0);
                const bool want = y < clipBottom && fSpans.At(x / scale, y / scale) == '#';
                if (dark != want) return "at " + std::to_string(x) + ", " + std::to_string(y);
            }
        return "";
    }
    SpanPicture fSpans;
    Handle fPicture = 0;
};

TEST_F(PictShapesPort, AColourPortShowsTheSpansAtOneAndTwiceTheSize) {
    for (const int32_t scale : {1, 2}) {
        raster::PixelMap map;
        map.Allocate(kWidth * scale, kHeight * scale, raster::MakePixel(0xFF, 0xFF, 0xFF));
        mac::GrafPort port;
        port.portRect = mac::Rect{0, 0, int16_t(kHeight * scale), int16_t(kWidth * scale)};
        port.pixels = &map;
        mac::SetPort(&port);
        mac::DrawPicture(fPicture, port.portRect);
        EXPECT_EQ(Compare(map, scale), "") << "scale " << scale;
        mac::SetPort(nullptr);
    }
}

TEST_F(PictShapesPort, AOneBitPortAndTheClipOfTheColourPort) {
    // One bit a pixel, set for black.
    std::vector<uint8_t> bits(size_t(kHeight) * 6, 0);
    mac::GrafPort oneBit;
    oneBit.portBits.baseAddr = bits.data();
    oneBit.portBits.rowBytes = 6;
    oneBit.portBits.bounds = mac::Rect{0, 0, kHeight, kWidth};
    oneBit.portRect = oneBit.portBits.bounds;
    mac::SetPort(&oneBit);
    mac::DrawPicture(fPicture, oneBit.portRect);
    int32_t differ = 0;
    for (int32_t y = 0; y < kHeight; ++y)
        for (int32_t x = 0; x < kWidth; ++x)
            differ += ((bits[size_t(y * 6 + x / 8)] >> (7 - x % 8)) & 1) != (fSpans.At(x, y) == '#');
    EXPECT_EQ(differ, 0);

    raster::PixelMap map;
    map.Allocate(kWidth, kHeight, raster::MakePixel(0xFF, 0xFF, 0xFF));
    mac::GrafPort port;
    port.portRect = mac::Rect{0, 0, kHeight, kWidth};
    port.pixels = &map;
    mac::SetPort(&port);
    mac::ClipRect(mac::Rect{0, 0, 15, kWidth});
    mac::DrawPicture(fPicture, port.portRect);
    EXPECT_EQ(Compare(map, 1, 15), "");
    mac::ClosePort(&port);
}

}  // namespace
