// The layer's device geometry and pixel rules, read back from a canvas:
// shapes with and without a pen, lines without their last point, thick
// pens, the mixes, patterns and hatches anchored at the device origin, the
// clip, flood fills, and the live-object counter.
#include <gtest/gtest.h>

#include "tests/platform/gdi/GdiTestSupport.h"

namespace {

using namespace gdi_test;

constexpr gdi::COLORREF kRed = gdi::Rgb(255, 0, 0);
constexpr uint32_t kRedPixel = 0xFF0000;

TEST(GdiGeometry, ShapesCoverTheirBoxAndOnePixelLessWithoutAPen) {
    struct Case {
        const char* what;
        bool pen;
        int kind;  // 0 rectangle, 1 ellipse, 2 round rectangle
        gdi::Rect expected;
    };
    const Case cases[] = {
        {"rectangle framed", true, 0, {5, 5, 15, 15}},
        {"rectangle without pen", false, 0, {5, 5, 14, 14}},
        {"ellipse framed", true, 1, {5, 5, 15, 15}},
        {"ellipse without pen", false, 1, {5, 5, 14, 14}},
        {"round rectangle framed", true, 2, {5, 5, 15, 15}},
        {"round rectangle without pen", false, 2, {5, 5, 14, 14}},
    };
    for (const Case& c : cases) {
        Canvas canvas(24, 24);
        Selected brush(canvas.DC(), gdi::CreateSolidBrush(kRed));
        Selected pen(canvas.DC(), c.pen ? gdi::CreatePen(gdi::kPenSolid, 1, 0) : gdi::GetStockObject(gdi::kNullPen));
        if (c.kind == 0) gdi::Rectangle(canvas.DC(), 5, 5, 15, 15);
        if (c.kind == 1) gdi::Ellipse(canvas.DC(), 5, 5, 15, 15);
        if (c.kind == 2) gdi::RoundRect(canvas.DC(), 5, 5, 15, 15, 4, 4);
        EXPECT_TRUE(SameRect(canvas.Drawn(), c.expected)) << c.what << "\n" << canvas.Picture();
    }
}

TEST(GdiGeometry, AFramedRectangleIsAOnePixelOutlineAroundItsFill) {
    Canvas canvas(12, 12);
    Selected brush(canvas.DC(), gdi::CreateSolidBrush(kRed));
    gdi::Rectangle(canvas.DC(), 2, 2, 8, 8);
    for (int32_t y = 0; y < 12; ++y) {
        for (int32_t x = 0; x < 12; ++x) {
            const bool inside = x >= 2 && x < 8 && y >= 2 && y < 8;
            const bool edge = inside && (x == 2 || x == 7 || y == 2 || y == 7);
            EXPECT_EQ(canvas.At(x, y), edge ? kBlack : inside ? kRedPixel : kWhite) << x << "," << y;
        }
    }
}

TEST(GdiGeometry, AnEllipseIsSymmetricAndTouchesEverySide) {
    Canvas canvas(40, 30);
    gdi::Ellipse(canvas.DC(), 3, 2, 36, 27);
    EXPECT_TRUE(SameRect(canvas.Drawn(), gdi::Rect{3, 2, 36, 27})) << canvas.Picture();
    for (int32_t y = 2; y < 27; ++y)
        for (int32_t x = 3; x < 36; ++x) {
            EXPECT_EQ(canvas.At(x, y), canvas.At(3 + 35 - x, y)) << x << "," << y;
            EXPECT_EQ(canvas.At(x, y), canvas.At(x, 2 + 26 - y)) << x << "," << y;
        }
}

TEST(GdiGeometry, ThinLinesLeaveOutTheirLastPoint) {
    Canvas canvas(20, 10);
    gdi::MoveToEx(canvas.DC(), 0, 0, nullptr);
    gdi::LineTo(canvas.DC(), 10, 0);
    EXPECT_TRUE(SameRect(canvas.Drawn(), gdi::Rect{0, 0, 10, 1})) << canvas.Picture();
    gdi::Point at;
    gdi::GetCurrentPositionEx(canvas.DC(), &at);
    EXPECT_EQ(at.x, 10);
    canvas.Fill(kWhite);
    gdi::MoveToEx(canvas.DC(), 3, 2, nullptr);
    gdi::LineTo(canvas.DC(), 3, 8);
    EXPECT_TRUE(SameRect(canvas.Drawn(), gdi::Rect{3, 2, 4, 8})) << canvas.Picture();
}

TEST(GdiGeometry, AThickPenCoversItsWidthAcrossAndFlatEndsStopAtTheEnds) {
    Canvas canvas(20, 12);
    gdi::LogBrush solid{gdi::kBrushSolid, 0, 0};
    Selected pen(canvas.DC(), gdi::ExtCreatePen(gdi::kPenGeometric | gdi::kPenEndCapFlat | gdi::kPenJoinMiter, 4, solid));
    gdi::MoveToEx(canvas.DC(), 2, 5, nullptr);
    gdi::LineTo(canvas.DC(), 12, 5);
    // Four rows about the line, x from its start to its end.
    EXPECT_TRUE(SameRect(canvas.Drawn(), gdi::Rect{2, 3, 12, 7})) << canvas.Picture();
}

TEST(GdiMixes, EveryMixIsItsTruthTableOnThePixels) {
    // Pen red (0xFF0000 here) over a destination of 0x00FF0F.
    struct Case {
        int32_t mix;
        uint32_t expected;
    };
    const uint32_t d = 0x00FF0F, p = kRedPixel, m = 0xFFFFFF;
    const Case cases[] = {
        {gdi::kR2CopyPen, p},           {gdi::kR2MaskPen, p & d},      {gdi::kR2NotXorPen, ~(p ^ d) & m},
        {gdi::kR2Not, ~d & m},          {gdi::kR2XorPen, p ^ d},       {gdi::kR2MergePen, p | d},
        {gdi::kR2Black, 0},             {gdi::kR2White, m},            {gdi::kR2Nop, d},
        {gdi::kR2MaskNotPen, d & ~p & m}, {gdi::kR2NotMergePen, ~(p | d) & m},
    };
    for (const Case& c : cases) {
        Canvas canvas(4, 4);
        canvas.Fill(d);
        Selected brush(canvas.DC(), gdi::CreateSolidBrush(kRed));
        Selected pen(canvas.DC(), gdi::GetStockObject(gdi::kNullPen));
        gdi::SetROP2(canvas.DC(), c.mix);
        gdi::Rectangle(canvas.DC(), 0, 0, 5, 5);
        EXPECT_EQ(canvas.At(1, 1), c.expected) << "mix " << c.mix;
    }
}

TEST(GdiMixes, RasterOperationsOfCopiesFollowTheirCodesTruthTable) {
    // Source black and white halves, destination a colour, pattern red.
    struct Case {
        uint32_t rop;
    };
    const uint32_t codes[] = {gdi::kSrcCopy, gdi::kSrcPaint, gdi::kSrcAnd, gdi::kSrcInvert, gdi::kSrcErase,
                              gdi::kNotSrcCopy, gdi::kMergeCopy, gdi::kPatInvert, gdi::kDstInvert, 0x00B8074A,
                              0x00E20746, 0x001D0000};
    for (uint32_t rop : codes) {
        Canvas source(2, 1);
        Canvas target(2, 1);
        gdi::SetPixel(source.DC(), 0, 0, gdi::Rgb(0, 0, 0));
        gdi::SetPixel(source.DC(), 1, 0, gdi::Rgb(0x12, 0x34, 0x56));
        target.Fill(0x00A5C3);
        Selected brush(target.DC(), gdi::CreateSolidBrush(kRed));
        ASSERT_TRUE(gdi::BitBlt(target.DC(), 0, 0, 2, 1, source.DC(), 0, 0, rop));
        for (int32_t x = 0; x < 2; ++x) {
            const uint32_t s = source.At(x, 0), dd = 0x00A5C3, p = kRedPixel;
            uint32_t expected = 0;
            const uint32_t table = (rop >> 16) & 0xFF;
            for (uint32_t b = 0; b < 8; ++b)
                if (table >> b & 1) expected |= ((b & 4) ? p : ~p) & ((b & 2) ? s : ~s) & ((b & 1) ? dd : ~dd);
            EXPECT_EQ(target.At(x, 0), expected & 0xFFFFFF) << std::hex << rop << " at " << x;
        }
    }
}

TEST(GdiPatterns, APatternBrushRepeatsFromTheDeviceOriginInTheTextAndBackColours) {
    // Rows with one set bit at column y (bit 7 the left pixel).
    const uint16_t rows[8] = {0x7F, 0xBF, 0xDF, 0xEF, 0xF7, 0xFB, 0xFD, 0xFE};  // 0 bits: text colour
    const gdi::HBITMAP bitmap = gdi::CreateBitmap(8, 8, 1, 1, rows);
    Canvas canvas(20, 20);
    Selected brush(canvas.DC(), gdi::CreatePatternBrush(bitmap));
    gdi::DeleteObject(bitmap);
    Selected pen(canvas.DC(), gdi::GetStockObject(gdi::kNullPen));
    gdi::SetTextColor(canvas.DC(), kRed);
    gdi::SetBkColor(canvas.DC(), gdi::Rgb(0, 0, 255));
    gdi::Rectangle(canvas.DC(), 3, 5, 19, 19);
    for (int32_t y = 5; y < 18; ++y)
        for (int32_t x = 3; x < 18; ++x)
            EXPECT_EQ(canvas.At(x, y), (x % 8) == (y % 8) ? kRedPixel : 0x0000FF) << x << "," << y;
}

TEST(GdiPatterns, HatchBackgroundsFollowTheBackgroundMode) {
    for (const int32_t mode : {gdi::kOpaque, gdi::kTransparent}) {
        Canvas canvas(16, 16);
        Selected brush(canvas.DC(), gdi::CreateHatchBrush(gdi::kHatchForwardDiagonal, kRed));
        Selected pen(canvas.DC(), gdi::GetStockObject(gdi::kNullPen));
        gdi::SetBkMode(canvas.DC(), mode);
        gdi::SetBkColor(canvas.DC(), gdi::Rgb(0, 0, 255));
        gdi::Rectangle(canvas.DC(), 0, 0, 17, 17);
        for (int32_t y = 0; y < 16; ++y)
            for (int32_t x = 0; x < 16; ++x)
                EXPECT_EQ(canvas.At(x, y), (x % 8) == (y % 8) ? kRedPixel : mode == gdi::kOpaque ? 0x0000FF : kWhite);
    }
}

TEST(GdiClipping, DrawingStaysWithinTheClipAndRestoresWithout) {
    Canvas canvas(20, 20);
    Selected brush(canvas.DC(), gdi::CreateSolidBrush(kRed));
    Selected pen(canvas.DC(), gdi::GetStockObject(gdi::kNullPen));
    const gdi::HRGN a = gdi::CreateRectRgn(0, 0, 5, 5);
    const gdi::HRGN b = gdi::CreateRectRgn(10, 10, 15, 20);
    gdi::CombineRgn(a, a, b, gdi::kRgnOr);
    gdi::SelectClipRgn(canvas.DC(), a);
    gdi::ExcludeClipRect(canvas.DC(), 12, 12, 13, 13);
    gdi::Rectangle(canvas.DC(), 0, 0, 21, 21);
    EXPECT_EQ(canvas.Count(kRedPixel), 25 + 50 - 1);
    EXPECT_EQ(canvas.At(12, 12), kWhite);
    gdi::HRGN out = gdi::CreateRectRgn(0, 0, 0, 0);
    EXPECT_EQ(gdi::GetClipRgn(canvas.DC(), out), 1);
    gdi::SelectClipRgn(canvas.DC(), 0);
    EXPECT_EQ(gdi::GetClipRgn(canvas.DC(), out), 0);
    gdi::Rectangle(canvas.DC(), 0, 0, 21, 21);
    EXPECT_EQ(canvas.Count(kRedPixel), 400);
    for (gdi::HRGN r : {a, b, out}) gdi::DeleteObject(r);
}

TEST(GdiFills, AFloodFillTakesOnlyTheConnectedAreaOfItsColour) {
    Canvas canvas(12, 12);
    // A black square ring splits the white inside from the white outside.
    Selected brush(canvas.DC(), gdi::GetStockObject(gdi::kNullBrush));
    gdi::Rectangle(canvas.DC(), 2, 2, 10, 10);
    Selected fill(canvas.DC(), gdi::CreateSolidBrush(kRed));
    ASSERT_TRUE(gdi::ExtFloodFill(canvas.DC(), 5, 5, gdi::Rgb(255, 255, 255), gdi::kFloodFillSurface));
    EXPECT_EQ(canvas.Count(kRedPixel), 36);
    EXPECT_EQ(canvas.At(0, 0), kWhite);
    EXPECT_FALSE(gdi::ExtFloodFill(canvas.DC(), 2, 2, gdi::Rgb(255, 255, 255), gdi::kFloodFillSurface));
}

TEST(GdiObjects, SelectedObjectsStayAndTheCounterReturnsToItsBaseline) {
    const int32_t before = gdi::LiveObjectCount();
    {
        Canvas canvas(4, 4);
        const gdi::HPEN pen = gdi::CreatePen(gdi::kPenSolid, 1, kRed);
        const gdi::HGDIOBJ old = gdi::SelectObject(canvas.DC(), pen);
        EXPECT_FALSE(gdi::DeleteObject(pen));
        EXPECT_EQ(gdi::GetObjectType(pen), gdi::ObjectType::kPen);
        gdi::SelectObject(canvas.DC(), old);
        EXPECT_TRUE(gdi::DeleteObject(pen));
        EXPECT_EQ(gdi::GetObjectType(pen), gdi::ObjectType::kNone);
        // A handle of a deleted object names nothing, even once its slot is used again.
        const gdi::HPEN next = gdi::CreatePen(gdi::kPenSolid, 1, 0);
        EXPECT_NE(next, pen);
        EXPECT_FALSE(gdi::DeleteObject(pen));
        gdi::DeleteObject(next);
        EXPECT_TRUE(gdi::DeleteObject(gdi::GetStockObject(gdi::kBlackPen)));
        EXPECT_EQ(gdi::GetObjectType(gdi::GetStockObject(gdi::kBlackPen)), gdi::ObjectType::kPen);
    }
    EXPECT_EQ(gdi::LiveObjectCount(), before);
}

TEST(GdiObjects, TheDefaultPaletteHasTwentyEntriesBlackFirstWhiteLast) {
    const gdi::HPALETTE palette = gdi::HPALETTE(gdi::GetStockObject(gdi::kDefaultPalette));
    uint16_t count = 0;
    ASSERT_EQ(gdi::GetObject(palette, sizeof count, &count), int32_t(sizeof count));
    EXPECT_EQ(count, gdi::kDefaultPaletteEntries);
    gdi::PaletteEntry entries[20];
    ASSERT_EQ(gdi::GetPaletteEntries(palette, 0, entries), 20u);
    EXPECT_EQ(entries[0].red + entries[0].green + entries[0].blue, 0);
    EXPECT_EQ(entries[19].red & entries[19].green & entries[19].blue, 255);
}

}  // namespace

namespace {

TEST(GdiRegions, CombiningIntoAnOperandUsesItBeforeItChanges) {
    const gdi::HRGN a = gdi::CreateRectRgn(0, 0, 10, 10);
    const gdi::HRGN b = gdi::CreateRectRgn(5, 0, 15, 10);
    // b becomes a less b: the old b is what is taken away.
    EXPECT_EQ(gdi::CombineRgn(b, a, b, gdi::kRgnDiff), gdi::kSimpleRegion);
    gdi::Rect box;
    gdi::GetRgnBox(b, &box);
    EXPECT_EQ(box.left, 0);
    EXPECT_EQ(box.right, 5);
    EXPECT_EQ(gdi::CombineRgn(a, a, b, gdi::kRgnXor), gdi::kSimpleRegion);
    gdi::GetRgnBox(a, &box);
    EXPECT_EQ(box.left, 5);
    EXPECT_EQ(gdi::CombineRgn(a, a, a, 9), gdi::kRegionError);
    gdi::DeleteObject(a);
    gdi::DeleteObject(b);
}

}  // namespace
