// The layer's bit copies other than the raster operations: nearest-pixel
// stretching and mirroring, copies between one-bit and colour pixels in the
// contexts' colours, the blended copy (constant and premultiplied source
// alpha, over the destination), the copy that leaves out a colour, and the
// image library's entry points with the switch that makes them missing.
#include <gtest/gtest.h>

#include "tests/platform/gdi/GdiTestSupport.h"

namespace gdi_copies_test {

using namespace gdi_test;

constexpr uint32_t kRed = 0xFF0000, kGreen = 0x00FF00, kBlue = 0x0000FF;

gdi::COLORREF Ref(uint32_t rgb) { return gdi::Rgb(uint8_t(rgb >> 16), uint8_t(rgb >> 8), uint8_t(rgb)); }

// A 2 x 2 source: red, blue above green, black.
void PaintQuadrants(Canvas& source) {
    gdi::SetPixel(source.DC(), 0, 0, Ref(kRed));
    gdi::SetPixel(source.DC(), 1, 0, Ref(kBlue));
    gdi::SetPixel(source.DC(), 0, 1, Ref(kGreen));
    gdi::SetPixel(source.DC(), 1, 1, Ref(kBlack));
}

TEST(GdiCopies, StretchingTakesTheNearestPixelAndANegativeSizeMirrors) {
    Canvas source(2, 2);
    PaintQuadrants(source);
    const uint32_t q[2][2] = {{kRed, kBlue}, {kGreen, kBlack}};
    for (const bool mirrored : {false, true}) {
        Canvas target(6, 6);
        ASSERT_TRUE(gdi::StretchBlt(target.DC(), mirrored ? 5 : 1, 1, mirrored ? -4 : 4, 4, source.DC(), 0, 0, 2, 2,
                                    gdi::kSrcCopy));
        for (int32_t y = 0; y < 6; ++y)
            for (int32_t x = 0; x < 6; ++x) {
                uint32_t expected = kWhite;
                if (x >= 1 && x < 5 && y >= 1 && y < 5) {
                    const int32_t column = (x - 1) / 2;
                    expected = q[(y - 1) / 2][mirrored ? 1 - column : column];
                }
                EXPECT_EQ(target.At(x, y), expected) << mirrored << " at " << x << "," << y;
            }
    }
}

TEST(GdiCopies, OneBitPixelsTakeTheContextsColoursAndColoursBecomeBitsByTheBackColour) {
    // Bits 1111 0000 0000 1111: the set bits are the background.
    const uint16_t row = 0x0FF0;  // little-endian: bytes F0 0F
    const gdi::HBITMAP mono = gdi::CreateBitmap(16, 1, 1, 1, &row);
    const gdi::HDC monoDC = gdi::CreateCompatibleDC(0);
    const gdi::HGDIOBJ old = gdi::SelectObject(monoDC, mono);
    Canvas colour(16, 1);
    gdi::SetTextColor(colour.DC(), Ref(kRed));
    gdi::SetBkColor(colour.DC(), Ref(kBlue));
    ASSERT_TRUE(gdi::BitBlt(colour.DC(), 0, 0, 16, 1, monoDC, 0, 0, gdi::kSrcCopy));
    for (int32_t x = 0; x < 16; ++x) EXPECT_EQ(colour.At(x, 0), (x < 4 || x >= 12) ? kBlue : kRed) << x;

    // Back the other way: the source's back colour (blue) becomes 1, the
    // rest 0; read through a second copy in other colours.
    gdi::SetPixel(colour.DC(), 5, 0, Ref(kGreen));
    gdi::SetBkColor(colour.DC(), Ref(kBlue));
    ASSERT_TRUE(gdi::BitBlt(monoDC, 0, 0, 16, 1, colour.DC(), 0, 0, gdi::kSrcCopy));
    Canvas back(16, 1);
    gdi::SetTextColor(back.DC(), Ref(kBlack));
    gdi::SetBkColor(back.DC(), Ref(kWhite));
    ASSERT_TRUE(gdi::BitBlt(back.DC(), 0, 0, 16, 1, monoDC, 0, 0, gdi::kSrcCopy));
    for (int32_t x = 0; x < 16; ++x) EXPECT_EQ(back.At(x, 0), (x < 4 || x >= 12) ? kWhite : kBlack) << x;

    gdi::SelectObject(monoDC, old);
    gdi::DeleteObject(mono);
    gdi::DeleteDC(monoDC);
}

TEST(GdiCopies, TheBlendedCopyIsTheSourceOverTheDestination) {
    struct Case {
        const char* what;
        uint8_t constant;
        bool sourceAlpha;
        uint32_t source;  // 0xAARRGGBB, premultiplied when sourceAlpha
        uint32_t expected;
    };
    // Over white: d + s * k - d * a * k, each product rounded as 8-bit
    // multiplications are (x * y + 127) / 255 here exactly.
    const Case cases[] = {
        {"opaque", 255, false, 0xFF204060, 0x204060},
        {"constant half", 128, false, 0xFFFF0000, 0xFF7F7F},
        {"source half", 255, true, 0x80800000, 0xFF7F7F},
        {"nothing", 0, false, 0xFFFF0000, kWhite},
        {"transparent source", 255, true, 0x00000000, kWhite},
    };
    for (const Case& c : cases) {
        Canvas source(1, 1);
        // The canvas is a 32-bit DIB: its fourth byte is the alpha.
        gdi::BitmapDescription d;
        ASSERT_GT(gdi::GetObject(source.Bitmap(), sizeof d, &d), 0);
        static_cast<uint32_t*>(d.bits)[0] = c.source;
        Canvas target(3, 1);
        gdi::BlendFunction blend;
        blend.sourceConstantAlpha = c.constant;
        blend.alphaFormat = c.sourceAlpha ? gdi::kBlendSourceAlpha : 0;
        ASSERT_TRUE(gdi::AlphaBlend(target.DC(), 1, 0, 1, 1, source.DC(), 0, 0, 1, 1, blend)) << c.what;
        EXPECT_EQ(target.At(1, 0), c.expected) << c.what << std::hex << " got " << target.At(1, 0);
        EXPECT_EQ(target.At(0, 0), kWhite) << c.what;
        EXPECT_EQ(target.At(2, 0), kWhite) << c.what;
    }
    // A source area outside the source is refused.
    Canvas source(1, 1), target(2, 2);
    EXPECT_FALSE(gdi::AlphaBlend(target.DC(), 0, 0, 2, 2, source.DC(), 0, 0, 2, 2, gdi::BlendFunction{}));
    EXPECT_EQ(target.Count(kWhite), 4);
}

TEST(GdiCopies, TheTransparentCopyLeavesOutItsColour) {
    Canvas source(2, 2);
    PaintQuadrants(source);
    Canvas target(4, 4);
    target.Fill(kGreen);
    ASSERT_TRUE(gdi::TransparentBlt(target.DC(), 0, 0, 4, 4, source.DC(), 0, 0, 2, 2, Ref(kBlue)));
    const uint32_t expected[4] = {kRed, kGreen, kGreen, kBlack};  // the quadrants, blue left out
    for (int32_t y = 0; y < 4; ++y)
        for (int32_t x = 0; x < 4; ++x)
            EXPECT_EQ(target.At(x, y), expected[(y / 2) * 2 + x / 2]) << x << "," << y;
}

TEST(GdiCopies, TheImageLibrarysEntryPointsAreFoundUnlessTheSwitchSaysMissing) {
    EXPECT_EQ(gdi::FindImageLibraryFunction("AlphaBlend"), reinterpret_cast<void*>(&gdi::AlphaBlend));
    EXPECT_EQ(gdi::FindImageLibraryFunction("TransparentBlt"), reinterpret_cast<void*>(&gdi::TransparentBlt));
    EXPECT_EQ(gdi::FindImageLibraryFunction("GradientFill"), nullptr);
    EXPECT_EQ(gdi::FindImageLibraryFunction(nullptr), nullptr);
    gdi::SetImageLibraryMissing(true);
    EXPECT_EQ(gdi::FindImageLibraryFunction("AlphaBlend"), nullptr);
    EXPECT_EQ(gdi::FindImageLibraryFunction("TransparentBlt"), nullptr);
    gdi::ResetGdi();
    EXPECT_NE(gdi::FindImageLibraryFunction("AlphaBlend"), nullptr);
}

}  // namespace gdi_copies_test
