// Off-screen painters as PICT pictures: the pixel opcode's bounds, rows
// and counts by depth, the size field 0, a 1-bit painter's pixels kept,
// and every picture played back with the painter's pixels, by our player
// and by ImageMagick.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "platform/gdi/Gdi.h"
#include "platform/media/Codecs.h"
#include "platform/toolbox/ByteOrder.h"
#include "tests/support/HandleBytes.h"
#include "tests/support/ImageMagick.h"
#include "ui/graphics/VPainterKinds.h"
#include "ui/pictures/OffscreenPict.h"

namespace {

using test_support::HandleBytes;

// The picture as a file holds it and the media layer reads it: its header
// big-endian.
std::vector<uint8_t> FileBytes(const VPictData& pict) {
    std::vector<uint8_t> bytes = HandleBytes(pict.GetData());
    for (size_t i = 0; i < 10; i += 2) std::swap(bytes[i], bytes[i + 1]);
    return bytes;
}

media::Image Played(const VPictData& pict) {
    media::Image image;
    EXPECT_EQ(media::DecodePict(FileBytes(pict), &image), 0);
    return image;
}

gdi::BitmapDescription Describe(VOffscreenPainter& painter) {
    gdi::BitmapDescription d;
    gdi::GetObject(painter.GetBitmap(), sizeof d, &d);
    if (d.height < 0) d.height = -d.height;
    return d;
}

constexpr size_t kPixelOpcode = 52;

TEST(OffscreenPict, EightBitsAsPackedBitsWithOneByteCounts) {
    VOffscreenPainter painter(3, 2, 8);
    const gdi::BitmapDescription d = Describe(painter);
    ASSERT_EQ(d.width, 8);
    auto* bits = static_cast<uint8_t*>(d.bits);
    const int32_t rowLength = (8 * d.width + 31) / 32 * 4;
    for (int32_t y = 0; y < 2; ++y)
        for (int32_t x = 0; x < 8; ++x) bits[y * rowLength + x] = uint8_t(x + y * 3);
    std::unique_ptr<VPictData> pict(GetPictData(painter));
    ASSERT_TRUE(pict);
    const std::vector<uint8_t> b = HandleBytes(pict->GetData());
    EXPECT_EQ(mac::LoadLE16(&b[0]), 0);   // the size field
    EXPECT_EQ(mac::LoadLE16(&b[6]), 2);   // frame bottom, host order
    EXPECT_EQ(mac::LoadLE16(&b[8]), 3);   // frame right
    EXPECT_EQ(mac::LoadBE16(&b[40]), 0x0001);
    ASSERT_EQ(mac::LoadBE16(&b[kPixelOpcode]), 0x0098);
    EXPECT_EQ(mac::LoadBE16(&b[kPixelOpcode + 2]), 0x8008);
    const std::vector<uint16_t> bounds = {mac::LoadBE16(&b[kPixelOpcode + 4]), mac::LoadBE16(&b[kPixelOpcode + 6]),
                                          mac::LoadBE16(&b[kPixelOpcode + 8]), mac::LoadBE16(&b[kPixelOpcode + 10])};
    EXPECT_EQ(bounds, (std::vector<uint16_t>{0, 0, 2, 8}));
    // After the 46-byte pixel map and the 8-byte table head, 256 entries.
    const size_t rects = kPixelOpcode + 2 + 46 + 8 + 256 * 8;
    EXPECT_EQ(mac::LoadBE16(&b[rects + 4]), 2);  // source bottom
    EXPECT_EQ(mac::LoadBE16(&b[rects + 6]), 3);  // source right
    EXPECT_EQ(mac::LoadBE16(&b[rects + 14]), 3);  // destination right
    // Two rows, each a one-byte count and its runs, then the end.
    const size_t rows = rects + 18;
    const size_t first = b[rows];
    EXPECT_EQ(b[rows + 1 + first], b[rows]);  // both rows pack alike
    EXPECT_EQ(mac::LoadBE16(&b[b.size() - 2]), 0x00FF);
    // The frame's 3 x 2 plays back in the painter's colours.
    const media::Image image = Played(*pict);
    ASSERT_EQ(image.width, 3);
    gdi::RgbQuad colours[256];
    ASSERT_EQ(painter.GetIndexedColours(colours, 256), 256);
    const gdi::RgbQuad c = colours[4];  // row 1, column 1
    EXPECT_EQ(image.At(1, 1), media::MakeArgb(0xFF, c.red, c.green, c.blue));
}

TEST(OffscreenPict, ThirtyTwoBitsAsComponentPlanesWithTwoByteCounts) {
    VOffscreenPainter painter(100, 3, 32);
    const gdi::BitmapDescription d = Describe(painter);
    auto* bits = static_cast<uint8_t*>(d.bits);
    for (int32_t y = 0; y < 3; ++y)
        for (int32_t x = 0; x < 100; ++x) {
            uint8_t* p = bits + size_t(y) * 400 + size_t(x) * 4;
            p[0] = uint8_t(x);      // blue
            p[1] = uint8_t(y * 80);  // green
            p[2] = uint8_t(255 - x);  // red
        }
    std::unique_ptr<VPictData> pict(GetPictData(painter));
    ASSERT_TRUE(pict);
    const std::vector<uint8_t> b = HandleBytes(pict->GetData());
    ASSERT_EQ(mac::LoadBE16(&b[kPixelOpcode]), 0x009A);
    EXPECT_EQ(mac::LoadBE16(&b[kPixelOpcode + 6]), 0x8190);
    EXPECT_EQ(mac::LoadBE16(&b[kPixelOpcode + 18]), 4);  // packing by component
    const size_t rows = kPixelOpcode + 2 + 4 + 46 + 18;
    const size_t count = mac::LoadBE16(&b[rows]);
    EXPECT_GT(count, 0u);
    EXPECT_LT(count, 400u);
    const media::Image image = Played(*pict);
    ASSERT_EQ(image.width, 100);
    for (int32_t y = 0; y < 3; ++y)
        for (int32_t x = 0; x < 100; x += 33)
            EXPECT_EQ(image.At(x, y), media::MakeArgb(0xFF, uint8_t(255 - x), uint8_t(y * 80), uint8_t(x)));
}

// A 1-bit painter keeps its pixels as a 1-bit packed pixel map.
TEST(OffscreenPict, OneBitPaintersKeepTheirPixels) {
    VOffscreenPainter painter(16, 2, 1);
    const gdi::BitmapDescription d = Describe(painter);
    auto* bits = static_cast<uint8_t*>(d.bits);
    bits[0] = 0xF0;  // row 0: four black, then white
    std::unique_ptr<VPictData> pict(GetPictData(painter));
    ASSERT_TRUE(pict);
    const std::vector<uint8_t> b = HandleBytes(pict->GetData());
    ASSERT_EQ(mac::LoadBE16(&b[kPixelOpcode]), 0x0098);
    EXPECT_EQ(mac::LoadBE16(&b[kPixelOpcode + 30]), 1);  // pixel size
    const media::Image image = Played(*pict);
    ASSERT_EQ(image.width, 16);
    EXPECT_EQ(image.At(0, 0), media::MakeArgb(0xFF, 0, 0, 0));
    EXPECT_EQ(image.At(4, 0), media::MakeArgb(0xFF, 0xFF, 0xFF, 0xFF));
}

// Painters of every depth that has pixels, filled with a pattern of all
// their bytes, read back by ImageMagick with the pixels our player draws.
// Left out are ImageMagick's own limits: it takes the counts of packed rows
// as words past 200 bytes of row (3 bytes a direct pixel), where the picture
// says past 250 row bytes, so 8-bit rows of 202 to 250 bytes and 32-bit
// widths of 63 to 66 are avoided; and it reads every row of 8 bytes or more
// as packed whatever the packing type, so the 16-bit pictures' unpacked
// rows (packing type 1) are beyond it.
TEST(OffscreenPict, ImageMagickReadsEveryDepthWithOurPixels) {
    if (test_support::ImageMagickTool().empty()) GTEST_SKIP() << "ImageMagick is not installed (scripts/install-deps)";
    struct Case {
        int16_t depth;
        int32_t width;
    };
    for (const Case c : {Case{1, 16}, Case{2, 21}, Case{4, 40}, Case{8, 3}, Case{8, 300}, Case{24, 50},
                         Case{32, 45}, Case{32, 100}}) {
        SCOPED_TRACE(testing::Message() << c.depth << " bits, " << c.width << " wide");
        VOffscreenPainter painter(c.width, 7, c.depth);
        const gdi::BitmapDescription d = Describe(painter);
        auto* bits = static_cast<uint8_t*>(d.bits);
        const int32_t rowLength = (c.depth * d.width + 31) / 32 * 4;
        for (int32_t y = 0; y < d.height; ++y)
            for (int32_t i = 0; i < rowLength; ++i) bits[y * rowLength + i] = uint8_t(i * 7 + y * 29 + (i / 5) * 3);
        std::unique_ptr<VPictData> pict(GetPictData(painter));
        ASSERT_TRUE(pict);
        const std::vector<uint8_t> bytes = FileBytes(*pict);
        media::Image ours;
        ASSERT_EQ(media::DecodePict(bytes, &ours), 0);
        ASSERT_EQ(ours.width, c.width);
        const test_support::MagickPixels theirs = test_support::ReadPictWithImageMagick(bytes);
        ASSERT_EQ(theirs.width, ours.width) << "ImageMagick read no picture of our size";
        ASSERT_EQ(theirs.height, ours.height);
        int32_t differing = 0;
        for (int32_t y = 0; y < ours.height; ++y)
            for (int32_t x = 0; x < ours.width; ++x) differing += theirs.At(x, y) != (ours.At(x, y) & 0xFFFFFFu);
        EXPECT_EQ(differing, 0);
    }
}

}  // namespace
