// Cached bitmaps with pixels: pictures drawn by the player into the size
// asked for, a mask picture's first byte giving premultiplied alpha, the mask ignored without the blending function,
// tiles from the area's corner not cut at its edge, and uses of the
// bitmap's context nested; colour icons through their mask as alpha.
#include <gtest/gtest.h>

#include <vector>

#include "platform/gdi/Gdi.h"
#include "platform/media/Codecs.h"
#include "platform/raster/PixelMap.h"
#include "platform/toolbox/QuickDrawPorts.h"
#include "tests/support/TestIcons.h"
#include "tests/ui/graphics/PainterTestSupport.h"
#include "ui/graphics/PainterModule.h"
#include "ui/graphics/VResBitmapCache.h"

namespace {

using painter_test::StartPainters;

// A big-endian PICT of the pixels, as a resource holds it.
Handle PictOf(const std::vector<media::Argb>& pixels, int32_t width) {
    media::Image image;
    media::AllocateImage(&image, width, int32_t(pixels.size()) / width, 0);
    image.pixels.assign(pixels.begin(), pixels.end());
    std::vector<uint8_t> pict;
    EXPECT_EQ(media::EncodePict(image, &pict), 0);
    Handle h = 0;
    mac::PtrToHand(pict.data(), &h, int32_t(pict.size()));
    return h;
}

std::vector<uint8_t> BitsOf(const VCachedBitmap& bitmap) {
    gdi::BitmapDescription d;
    gdi::GetObject(bitmap.GetBitmap(), sizeof d, &d);
    const auto* p = static_cast<const uint8_t*>(d.bits);
    return std::vector<uint8_t>(p, p + size_t(d.width) * size_t(std::abs(d.height)) * 4);
}

class CachedBitmapTest : public ::testing::Test {
protected:
    void SetUp() override { StartPainters(); }
    void TearDown() override {
        ReleasePainterModule();
        gdi::SetImageLibraryMissing(false);
    }
};

TEST_F(CachedBitmapTest, MaskPicturesGivePremultipliedAlpha) {
    const media::Argb colour = media::MakeArgb(0xFF, 200, 100, 50);
    const Handle picture = PictOf({colour, colour, colour}, 3);
    const Handle mask = PictOf({media::MakeArgb(0xFF, 255, 255, 255), media::MakeArgb(0xFF, 0, 0, 0),
                                media::MakeArgb(0xFF, 128, 128, 128)},
                               3);
    VCachedBitmap bitmap;
    ASSERT_TRUE(bitmap.SetFromPicture(picture, mask, 0, 0));
    EXPECT_TRUE(bitmap.HasAlpha());
    EXPECT_EQ(bitmap.GetWidth(), 3);
    const std::vector<uint8_t> bits = BitsOf(bitmap);
    // B, G, R, A: white mask transparent, black opaque, grey 128 alpha 127.
    EXPECT_EQ(bits, (std::vector<uint8_t>{0, 0, 0, 0, 50, 100, 200, 255, 50 * 127 / 255, 100 * 127 / 255,
                                          200 * 127 / 255, 127}));
    // Without the blending function the mask is not used.
    ReleasePainterModule();
    gdi::SetImageLibraryMissing(true);
    StartPainters();
    ASSERT_TRUE(bitmap.SetFromPicture(picture, mask, 0, 0));
    EXPECT_FALSE(bitmap.HasAlpha());
    EXPECT_EQ(BitsOf(bitmap)[4 * 2 + 2], 200);
    mac::DisposeHandle(picture);
    mac::DisposeHandle(mask);
}

// The picture and its mask are drawn by the layer's player into worlds of
// the size asked for, each pixel the nearest of the picture's.
TEST_F(CachedBitmapTest, PicturesAreDrawnByThePlayerIntoTheSizeAskedFor) {
    std::vector<media::Argb> pixels;
    for (int32_t i = 0; i < 6; ++i) pixels.push_back(media::MakeArgb(0xFF, uint8_t(40 * i), uint8_t(255 - 30 * i), 7));
    const Handle picture = PictOf(pixels, 3);
    const Handle mask = PictOf(std::vector<media::Argb>(6, media::MakeArgb(0xFF, 0, 0, 0)), 3);
    const int32_t drawn = mac::DrawnPictureCount();
    VCachedBitmap bitmap;
    ASSERT_TRUE(bitmap.SetFromPicture(picture, mask, 7, 5));
    EXPECT_EQ(mac::DrawnPictureCount(), drawn + 2);
    EXPECT_TRUE(bitmap.HasAlpha());
    const std::vector<uint8_t> bits = BitsOf(bitmap);
    ASSERT_EQ(bits.size(), size_t(7 * 5 * 4));
    for (int32_t y = 0; y < 5; ++y)
        for (int32_t x = 0; x < 7; ++x) {
            const media::Argb p = pixels[size_t(y * 2 / 5 * 3 + x * 3 / 7)];
            const uint8_t* b = &bits[size_t(y * 7 + x) * 4];
            EXPECT_EQ(std::vector<uint8_t>(b, b + 4),
                      (std::vector<uint8_t>{media::BlueOf(p), media::GreenOf(p), media::RedOf(p), 255}))
                << x << ", " << y;
        }
    // A picture shorter than its header makes nothing.
    mac::SetHandleSize(picture, 8);
    EXPECT_FALSE(bitmap.SetFromPicture(picture, mask, 0, 0));
    EXPECT_EQ(bitmap.GetBitmap(), 0u);
    mac::DisposeHandle(picture);
    mac::DisposeHandle(mask);
}

TEST_F(CachedBitmapTest, ColourIconsKeepTheirPixelsWhereTheirMaskIsSet) {
    // The mask covers the left half of the top row only.
    const std::vector<uint8_t> icon = test_support::ColourIconBytes({0xFF, 0x00, 0x00, 0x00}, {0, 0, 0, 0});
    Handle h = 0;
    ASSERT_EQ(mac::PtrToHand(icon.data(), &h, int32_t(icon.size())), mac::noErr);
    const int8_t flags = mac::HGetState(h);
    VCachedBitmap bitmap;
    ASSERT_TRUE(bitmap.SetFromColorIcon(h));
    EXPECT_EQ(mac::HGetState(h), flags);
    EXPECT_TRUE(bitmap.HasAlpha());
    EXPECT_EQ(bitmap.GetWidth(), 16);
    EXPECT_EQ(bitmap.GetHeight(), 2);
    const std::vector<uint8_t> bits = BitsOf(bitmap);
    // B, G, R, A: red then blue where masked, all 0 elsewhere.
    EXPECT_EQ(std::vector<uint8_t>(bits.begin(), bits.begin() + 8), (std::vector<uint8_t>{0, 0, 255, 255, 255, 0, 0, 255}));
    EXPECT_EQ(std::vector<uint8_t>(bits.begin() + 8 * 4, bits.begin() + 8 * 4 + 4), (std::vector<uint8_t>{0, 0, 0, 0}));
    EXPECT_EQ(std::vector<uint8_t>(bits.begin() + 16 * 4, bits.begin() + 16 * 4 + 4), (std::vector<uint8_t>{0, 0, 0, 0}));
    // Data that does not hold its records leaves the bitmap empty.
    mac::SetHandleSize(h, 90);
    EXPECT_FALSE(bitmap.SetFromColorIcon(h));
    EXPECT_EQ(bitmap.GetBitmap(), 0u);
    mac::DisposeHandle(h);
}

struct PortOnMap {
    mac::GrafPort port;
    raster::PixelMap map;
    PortOnMap(int32_t width, int32_t height) {
        map.Allocate(width, height, raster::MakePixel(0xFF, 0xFF, 0xFF));
        port.portRect = mac::Rect{0, 0, int16_t(height), int16_t(width)};
        port.pixels = &map;
        mac::SetPort(&port);
    }
    ~PortOnMap() { mac::SetPort(nullptr); }
};

TEST_F(CachedBitmapTest, TilesStartAtTheCornerAndReachPastTheArea) {
    PortOnMap port(60, 60);
    const Handle picture = PictOf(std::vector<media::Argb>(16 * 16, media::MakeArgb(0xFF, 0xFF, 0, 0)), 16);
    VCachedBitmap bitmap;
    ASSERT_TRUE(bitmap.SetFromPicture(picture, 0, 0, 0));
    bitmap.DrawTiled(mac::Rect{0, 0, 40, 40}, false, mac::RGBColor{});
    const raster::Pixel red = raster::MakePixel(0xFF, 0, 0), white = raster::MakePixel(0xFF, 0xFF, 0xFF);
    // Nine tiles: the last row and column reach 48.
    EXPECT_EQ(port.map.PixelAt(0, 0), red);
    EXPECT_EQ(port.map.PixelAt(47, 47), red);
    EXPECT_EQ(port.map.PixelAt(47, 0), red);
    EXPECT_EQ(port.map.PixelAt(48, 47), white);
    EXPECT_EQ(port.map.PixelAt(47, 48), white);
    // Stretched into a rectangle of another size; transparent red left out.
    bitmap.DrawInRect(mac::Rect{50, 0, 52, 40}, false, mac::RGBColor{});
    EXPECT_EQ(port.map.PixelAt(39, 51), red);
    port.map.Fill(port.map.Bounds(), white);
    bitmap.DrawInRect(mac::Rect{0, 0, 16, 16}, true, mac::RGBColor{0xFFFF, 0, 0});
    EXPECT_EQ(port.map.PixelAt(5, 5), white);
    mac::DisposeHandle(picture);
}

// The bitmap's context stays open until the last of nested uses ends.
TEST_F(CachedBitmapTest, NestedUsesCloseTheContextAtTheLast) {
    const Handle picture = PictOf({media::MakeArgb(0xFF, 1, 2, 3)}, 1);
    VCachedBitmap bitmap;
    ASSERT_TRUE(bitmap.SetFromPicture(picture, 0, 4, 2));
    EXPECT_EQ(bitmap.GetWidth(), 4);
    const gdi::HDC dc = bitmap.GetDC();
    ASSERT_NE(dc, 0u);
    bitmap.BeginUse(0);
    bitmap.EndUse();
    EXPECT_EQ(bitmap.GetUseCount(), 1);
    EXPECT_EQ(gdi::GetPixel(dc, 3, 1), gdi::COLORREF(0x030201));  // still selected
    bitmap.EndUse();
    EXPECT_EQ(bitmap.GetUseCount(), 0);
    mac::DisposeHandle(picture);
}

}  // namespace
