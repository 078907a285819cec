// The painters' module: the image library's functions bound at set-up or,
// when the library is missing, none and a blended copy that draws nothing;
// the screen's density; a true-colour display's palette count and the
// colours stored without the palette flag.
#include <gtest/gtest.h>

#include "platform/gdi/Gdi.h"
#include "tests/ui/graphics/PainterTestSupport.h"

namespace {

using namespace painter_test;

// A red one-pixel source blended at half over a white painter's pixel.
uint32_t BlendedRedOverWhite() {
    VOffscreenPainter source(1, 1, 0), target(8, 1, 0);
    source.SetFillColor(kRed);
    source.PaintRect(0, 0, 1, 1);
    Clear(target);
    gdi::BlendFunction half;
    half.sourceConstantAlpha = 128;
    EXPECT_TRUE(AlphaBlendCopy(target.GetDC(), 0, 0, 1, 1, source.GetDC(), 0, 0, 1, 1, half));
    return PixelOf(target, 0, 0);
}

TEST(PainterModule, TheImageFunctionsAreBoundOrMissingAndABlendedCopyThenDrawsNothing) {
    StartPainters();
    EXPECT_NE(AlphaBlendFunction(), nullptr);
    EXPECT_NE(TransparentBltFunction(), nullptr);
    EXPECT_EQ(BlendedRedOverWhite(), 0xFF7F7Fu);
    ReleasePainterModule();
    EXPECT_EQ(AlphaBlendFunction(), nullptr);

    gdi::SetImageLibraryMissing(true);
    StartPainters();
    EXPECT_EQ(AlphaBlendFunction(), nullptr);
    EXPECT_EQ(TransparentBltFunction(), nullptr);
    EXPECT_EQ(BlendedRedOverWhite(), kWhite);
}

TEST(PainterModule, ATrueColourScreenHasNoPaletteAndItsColoursNoPaletteFlag) {
    StartPainters();
    EXPECT_EQ(ScreenPixelsPerInchX(), 96);
    EXPECT_EQ(ScreenPixelsPerInchY(), 96);
    EXPECT_EQ(PaletteCount(), 0);
    VOffscreenPainter p(8, 1, 0);
    EXPECT_EQ(PaletteCount(), -1);
    EXPECT_EQ(PaletteEntries(), nullptr);
    p.SetPenColor(gdi::Rgb(1, 2, 3) | 0xFF000000u);
    EXPECT_EQ(p.GetPenColor(), gdi::Rgb(1, 2, 3));
    // Painter numbers count up from the set-up.
    VComputingPainter a, b;
    EXPECT_EQ(b.GetSerial(), a.GetSerial() + 1);
}

}  // namespace
