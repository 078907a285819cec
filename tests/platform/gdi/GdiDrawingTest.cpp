// The layer's device geometry and pixel rules, read back from a canvas:
// shapes with and without a pen, lines without their last point, thick
// pens, the mixes, patterns and hatches anchored at the device origin, the
// clip, flood fills, and the live-object counter.
#include <gtest/gtest.h>

#include "tests/platform/gdi/GdiTestSupport.h"

namespace {

using namespace gdi_test;

// Draws with the layer on small in-memory canvases and compares the pixels read back with values
// each test works out for itself, by arithmetic or by a second, plainer drawing path. A pixel test
// usually makes a Canvas, selects a brush and pen through Selected, draws, then reads the bits
// back. Locals are destroyed in reverse order, so every Selected puts the previous object back
// while its canvas still exists. The object and region tests look at handles, counters and region
// data instead of pixels.
constexpr gdi::COLORREF kRed = gdi::Rgb(255, 0, 0);
// The same red in the form At() and Count() use, 0x00RRGGBB. kRed is for drawing calls, this one
// for comparisons.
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
        // Selected also calls DeleteObject on the stock pen when the scope ends. That does no
        // harm, because a stock object survives its deletion, as the counter test below checks for
        // the black pen.
        Selected pen(canvas.DC(), c.pen ? gdi::CreatePen(gdi::kPenSolid, 1, 0) : gdi::GetStockObject(gdi::kNullPen));
        if (c.kind == 0) gdi::Rectangle(canvas.DC(), 5, 5, 15, 15);
        if (c.kind == 1) gdi::Ellipse(canvas.DC(), 5, 5, 15, 15);
        if (c.kind == 2) gdi::RoundRect(canvas.DC(), 5, 5, 15, 15, 4, 4);
        // Drawn() gives exclusive right and bottom edges. With a pen the box 5 to 15 covers pixels
        // 5 to 14, so the edge reads 15; without one the last column and row drop out and it reads
        // 14.
        EXPECT_TRUE(SameRect(canvas.Drawn(), c.expected)) << c.what << "\n" << canvas.Picture();
    }
}

TEST(GdiGeometry, AFramedRectangleIsAOnePixelOutlineAroundItsFill) {
    Canvas canvas(12, 12);
    Selected brush(canvas.DC(), gdi::CreateSolidBrush(kRed));
    // No pen is selected here, so the outline comes from the pen a new context starts with,
    // expected to be black and one pixel wide. The far edges are exclusive, which puts the right
    // and bottom outline at 7, not 8.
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
            // The ellipse spans columns 3 to 35 and rows 2 to 26, so a mirrored column is 38 - x
            // and a mirrored row 28 - y. Column 3 pairs with 35, and the middle column 19 with
            // itself.
            EXPECT_EQ(canvas.At(x, y), canvas.At(3 + 35 - x, y)) << x << "," << y;
            EXPECT_EQ(canvas.At(x, y), canvas.At(x, 2 + 26 - y)) << x << "," << y;
        }
}

TEST(GdiGeometry, ThinLinesLeaveOutTheirLastPoint) {
    Canvas canvas(20, 10);
    gdi::MoveToEx(canvas.DC(), 0, 0, nullptr);
    gdi::LineTo(canvas.DC(), 10, 0);
    // Pixels 0 to 9 are set and 10 is not, so the exclusive right edge is 10.
    EXPECT_TRUE(SameRect(canvas.Drawn(), gdi::Rect{0, 0, 10, 1})) << canvas.Picture();
    gdi::Point at;
    gdi::GetCurrentPositionEx(canvas.DC(), &at);
    // The current position still moves to the full end point, although that pixel was not drawn. A
    // following LineTo would start at 10 and draw it, so joined segments set each shared point
    // once.
    EXPECT_EQ(at.x, 10);
    // Fill writes straight into the bitmap's bits, so the context's position and selected objects
    // are unaffected.
    canvas.Fill(kWhite);
    gdi::MoveToEx(canvas.DC(), 3, 2, nullptr);
    gdi::LineTo(canvas.DC(), 3, 8);
    EXPECT_TRUE(SameRect(canvas.Drawn(), gdi::Rect{3, 2, 4, 8})) << canvas.Picture();
}

TEST(GdiGeometry, AThickPenCoversItsWidthAcrossAndFlatEndsStopAtTheEnds) {
    Canvas canvas(20, 12);
    gdi::LogBrush solid{gdi::kBrushSolid, 0, 0};
    // Flat caps add nothing past the end points. Caps reaching out by half the width would widen
    // the drawn box from 2..12 to 0..14.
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
    // The complements in the table set the unused top byte, while At() returns 24 bits, so m cuts
    // it off. For kR2NotXorPen, p ^ d is 0xFFFF0F, and its masked complement is 0x0000F0.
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
        // The brush takes the pen's part in the mix: with the null pen selected, only the interior
        // is painted, and it follows the same table.
        Selected brush(canvas.DC(), gdi::CreateSolidBrush(kRed));
        Selected pen(canvas.DC(), gdi::GetStockObject(gdi::kNullPen));
        gdi::SetROP2(canvas.DC(), c.mix);
        // Without a pen the last row and column are left out, so 5 by 5 is needed to cover the 4
        // by 4 canvas.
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
        // Pixel 0 is all zero bits and pixel 1 has both set and clear bits in every channel, so
        // the copy is tested with the source bit off and on.
        gdi::SetPixel(source.DC(), 1, 0, gdi::Rgb(0x12, 0x34, 0x56));
        target.Fill(0x00A5C3);
        Selected brush(target.DC(), gdi::CreateSolidBrush(kRed));
        ASSERT_TRUE(gdi::BitBlt(target.DC(), 0, 0, 2, 1, source.DC(), 0, 0, rop));
        for (int32_t x = 0; x < 2; ++x) {
            // The source value is read back from its canvas, so the expectation rests on what the
            // bitmap really holds.
            const uint32_t s = source.At(x, 0), dd = 0x00A5C3, p = kRedPixel;
            uint32_t expected = 0;
            // Bits 16 to 23 of the code are an eight-entry truth table, indexed by pattern (4),
            // source (2) and destination (1). 0x00B8074A has table 0xB8, entries 3, 4, 5 and 7:
            // where the source bit is 0 the pattern shows, where it is 1 the destination stays.
            // Pixel 0, with its black source, therefore turns red.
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
    // Each row of eight 1-bit pixels is padded to 16 bits, and the pixels sit in the low byte. Row
    // 0 is 0x7F, whose clear bit 7 is the leftmost pixel, so row y has its text-coloured pixel in
    // column y.
    const gdi::HBITMAP bitmap = gdi::CreateBitmap(8, 8, 1, 1, rows);
    Canvas canvas(20, 20);
    Selected brush(canvas.DC(), gdi::CreatePatternBrush(bitmap));
    // The bitmap goes before anything is drawn, so the brush has to keep its own copy of the
    // pattern.
    gdi::DeleteObject(bitmap);
    Selected pen(canvas.DC(), gdi::GetStockObject(gdi::kNullPen));
    gdi::SetTextColor(canvas.DC(), kRed);
    gdi::SetBkColor(canvas.DC(), gdi::Rgb(0, 0, 255));
    // The box starts off the 8-pixel grid on purpose. Anchored at the device origin, row 5 has red
    // at x = 5 and 13; a pattern anchored at the box would put red at its corner (3, 5).
    gdi::Rectangle(canvas.DC(), 3, 5, 19, 19);
    for (int32_t y = 5; y < 18; ++y)
        for (int32_t x = 3; x < 18; ++x)
            EXPECT_EQ(canvas.At(x, y), (x % 8) == (y % 8) ? kRedPixel : 0x0000FF) << x << "," << y;
}

TEST(GdiPatterns, HatchBackgroundsFollowTheBackgroundMode) {
    // The hatch lines are red in both modes. Only the gaps differ: opaque fills them with the
    // background colour, transparent leaves the white canvas showing.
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
    // Takes the single pixel (12, 12) out of the clip, inside the second rectangle.
    gdi::ExcludeClipRect(canvas.DC(), 12, 12, 13, 13);
    gdi::Rectangle(canvas.DC(), 0, 0, 21, 21);
    // The clip holds 5 x 5 = 25 and 5 x 10 = 50 pixels, which do not overlap, less the excluded
    // one.
    EXPECT_EQ(canvas.Count(kRedPixel), 25 + 50 - 1);
    EXPECT_EQ(canvas.At(12, 12), kWhite);
    // GetClipRgn fills a region that already exists, so an empty one is made first. It returns 1
    // when a clip is set and 0 when there is none.
    gdi::HRGN out = gdi::CreateRectRgn(0, 0, 0, 0);
    EXPECT_EQ(gdi::GetClipRgn(canvas.DC(), out), 1);
    // A zero region removes the clip altogether rather than clipping everything away, so the next
    // rectangle reaches all 20 x 20 = 400 pixels.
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
    // A second Selected on the same context nests: its destructor puts the null brush back before
    // the outer one restores the original brush.
    Selected fill(canvas.DC(), gdi::CreateSolidBrush(kRed));
    ASSERT_TRUE(gdi::ExtFloodFill(canvas.DC(), 5, 5, gdi::Rgb(255, 255, 255), gdi::kFloodFillSurface));
    // The ring lies on rows and columns 2 and 9, leaving 3 to 8 inside, 6 x 6 = 36 pixels.
    EXPECT_EQ(canvas.Count(kRedPixel), 36);
    EXPECT_EQ(canvas.At(0, 0), kWhite);
    // The start point lies on the black ring, not on the white surface asked for, so the fill
    // fails.
    EXPECT_FALSE(gdi::ExtFloodFill(canvas.DC(), 2, 2, gdi::Rgb(255, 255, 255), gdi::kFloodFillSurface));
}

TEST(GdiObjects, SelectedObjectsStayAndTheCounterReturnsToItsBaseline) {
    // Taken before the canvas exists. The inner scope then destroys the canvas's context and
    // bitmap before the final comparison, so any object still alive would show as a difference.
    const int32_t before = gdi::LiveObjectCount();
    {
        Canvas canvas(4, 4);
        const gdi::HPEN pen = gdi::CreatePen(gdi::kPenSolid, 1, kRed);
        const gdi::HGDIOBJ old = gdi::SelectObject(canvas.DC(), pen);
        // A selected object cannot be deleted: the call fails and the handle stays valid until
        // another pen takes its place.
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
        // Deleting a stock object reports success but leaves it usable.
        EXPECT_TRUE(gdi::DeleteObject(gdi::GetStockObject(gdi::kBlackPen)));
        EXPECT_EQ(gdi::GetObjectType(gdi::GetStockObject(gdi::kBlackPen)), gdi::ObjectType::kPen);
    }
    EXPECT_EQ(gdi::LiveObjectCount(), before);
}

TEST(GdiObjects, ARemadeBrushIsANewObjectInTheOldOnesPlace) {
    Canvas canvas(4, 4);
    // Taken after the canvas is made, so the canvas's own objects are part of the baseline.
    const int32_t live = gdi::LiveObjectCount();
    const gdi::HBRUSH first = gdi::CreateSolidBrush(kRed);
    // Not selected: the old one goes, one object is made, the live count stays.
    const uint64_t made = gdi::CreatedObjectCount();
    const gdi::HBRUSH second = gdi::RemakeSolidBrush(first, gdi::Rgb(0, 0, 255));
    EXPECT_EQ(gdi::CreatedObjectCount(), made + 1);
    EXPECT_EQ(gdi::LiveObjectCount(), live + 1);
    EXPECT_NE(second, first);
    EXPECT_EQ(gdi::GetObjectType(first), gdi::ObjectType::kNone);
    gdi::LogBrush log{};
    // GetObject returns the number of bytes written, so a full LogBrush is required before its
    // fields are read.
    ASSERT_EQ(gdi::GetObject(second, sizeof log, &log), int32_t(sizeof log));
    EXPECT_EQ(log.style, gdi::kBrushSolid);
    EXPECT_EQ(log.color, gdi::Rgb(0, 0, 255));
    // Selected, it stays as DeleteObject leaves it; a stock brush stays too.
    const gdi::HGDIOBJ old = gdi::SelectObject(canvas.DC(), second);
    // The brush being replaced is still selected, so it survives and a new one is made beside it.
    // From here both second and third need deleting.
    const gdi::HBRUSH third = gdi::RemakeSolidBrush(second, kRed);
    EXPECT_EQ(gdi::GetObjectType(second), gdi::ObjectType::kBrush);
    gdi::SelectObject(canvas.DC(), old);
    const gdi::HBRUSH white = gdi::HBRUSH(gdi::GetStockObject(gdi::kWhiteBrush));
    const gdi::HBRUSH fourth = gdi::RemakeSolidBrush(white, kRed);
    EXPECT_EQ(gdi::GetObjectType(white), gdi::ObjectType::kBrush);
    // With a recording open the deletion is recorded the usual way.
    const gdi::HDC recording = gdi::CreateEnhMetaFileW(0, nullptr, nullptr, nullptr);
    const gdi::HBRUSH fifth = gdi::RemakeSolidBrush(fourth, 0);
    EXPECT_EQ(gdi::GetObjectType(fourth), gdi::ObjectType::kNone);
    gdi::DeleteEnhMetaFile(gdi::CloseEnhMetaFile(recording));
    // These are the brushes still owned here: first and fourth went when they were remade, and
    // white is a stock object.
    for (const gdi::HBRUSH b : {second, third, fifth}) EXPECT_TRUE(gdi::DeleteObject(b));
    EXPECT_EQ(gdi::LiveObjectCount(), live);
}

TEST(GdiFills, ACopyModeFillIsTheBrushFillAndDeclinesElsewhere) {
    Canvas direct(12, 12), plain(12, 12);
    const gdi::HBRUSH red = gdi::CreateSolidBrush(kRed);
    const gdi::HBRUSH hatch = gdi::CreateHatchBrush(gdi::kHatchCross, kRed);
    // Both canvases get the same shifted origin, so the fill has to map logical to device
    // coordinates: box {0, 0, 5, 5} lands on device pixels (1, 2) to (5, 6).
    for (const gdi::HDC dc : {direct.DC(), plain.DC()}) gdi::SetViewportOrgEx(dc, 1, 2, nullptr);
    // Solid, hatched, reversed and partly outside the bitmap.
    const struct {
        gdi::Rect box;
        gdi::HBRUSH brush;
    } cases[] = {{{0, 0, 5, 5}, red}, {{4, 3, 9, 9}, hatch}, {{9, 9, 6, 7}, red}, {{-5, 8, 1, 20}, hatch}};
    // The oracle: a rectangle of the brush without a pen, a pixel larger.
    Selected noPen(plain.DC(), gdi::GetStockObject(gdi::kNullPen));
    for (const auto& c : cases) {
        EXPECT_TRUE(gdi::FillRectInCopyMode(direct.DC(), c.box, c.brush));
        const gdi::HGDIOBJ old = gdi::SelectObject(plain.DC(), c.brush);
        // The corners are put in order first, then one is added for the row and column a penless
        // rectangle leaves out. {9, 9, 6, 7} becomes 6, 7, 10, 10 and covers columns 6 to 8 and
        // rows 7 to 8.
        gdi::Rectangle(plain.DC(), std::min(c.box.left, c.box.right), std::min(c.box.top, c.box.bottom),
                       std::max(c.box.left, c.box.right) + 1, std::max(c.box.top, c.box.bottom) + 1);
        gdi::SelectObject(plain.DC(), old);
    }
    EXPECT_EQ(direct.Pixels(), plain.Pixels()) << direct.Picture() << plain.Picture();
    EXPECT_EQ(direct.At(1, 2), kRedPixel);
    EXPECT_EQ(direct.At(0, 1), kWhite);
    // Under another mix, or into a recording, nothing is done.
    gdi::SetROP2(direct.DC(), gdi::kR2NotXorPen);
    // False means nothing was drawn, so a caller can still take the ordinary drawing path without
    // painting twice.
    EXPECT_FALSE(gdi::FillRectInCopyMode(direct.DC(), gdi::Rect{0, 0, 12, 12}, red));
    EXPECT_EQ(direct.Pixels(), plain.Pixels());
    const gdi::HDC recording = gdi::CreateEnhMetaFileW(0, nullptr, nullptr, nullptr);
    EXPECT_FALSE(gdi::FillRectInCopyMode(recording, gdi::Rect{0, 0, 12, 12}, red));
    gdi::DeleteEnhMetaFile(gdi::CloseEnhMetaFile(recording));
    gdi::DeleteObject(red);
    gdi::DeleteObject(hatch);
}

TEST(GdiObjects, TheDefaultPaletteHasTwentyEntriesBlackFirstWhiteLast) {
    const gdi::HPALETTE palette = gdi::HPALETTE(gdi::GetStockObject(gdi::kDefaultPalette));
    // For a palette, GetObject writes only the 16-bit number of entries.
    uint16_t count = 0;
    ASSERT_EQ(gdi::GetObject(palette, sizeof count, &count), int32_t(sizeof count));
    EXPECT_EQ(count, gdi::kDefaultPaletteEntries);
    gdi::PaletteEntry entries[20];
    ASSERT_EQ(gdi::GetPaletteEntries(palette, 0, entries), 20u);
    // A sum of 0 needs all three channels to be 0, and the AND below gives 255 only when all three
    // are 255.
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
    // a spans 0 to 10 and b now 0 to 5, so the exclusive or leaves 5 to 10, a single rectangle.
    EXPECT_EQ(gdi::CombineRgn(a, a, b, gdi::kRgnXor), gdi::kSimpleRegion);
    gdi::GetRgnBox(a, &box);
    EXPECT_EQ(box.left, 5);
    // 9 is no combine mode, so an error must come back instead of a region shape.
    EXPECT_EQ(gdi::CombineRgn(a, a, a, 9), gdi::kRegionError);
    gdi::DeleteObject(a);
    gdi::DeleteObject(b);
}

TEST(GdiRegions, ARectangleNarrowsARegionAsARectangularRegionDoes) {
    // One box against overlapping, disjoint, touching, reversed and
    // covering rectangles; two boxes against one.
    const struct {
        std::vector<gdi::Rect> boxes;
        gdi::Rect with;
    } cases[] = {{{{0, 0, 10, 10}}, {5, 5, 20, 20}},
                 {{{0, 0, 10, 10}}, {20, 20, 30, 30}},
                 {{{0, 0, 10, 10}}, {10, 0, 15, 5}},
                 {{{0, 0, 10, 10}}, {8, 9, 2, 3}},
                 {{{0, 0, 10, 10}}, {-5, -5, 50, 50}},
                 {{{0, 0, 10, 10}}, {3, 3, 3, 8}},
                 {{{0, 0, 10, 10}, {20, 0, 30, 10}}, {5, 2, 25, 8}}};
    for (const auto& c : cases) {
        // Both regions are built from the same boxes. fast is then narrowed by the rectangle
        // directly and plain through a temporary region, which makes plain the reference, also for
        // reversed and zero-width rectangles.
        gdi::HRGN fast = gdi::CreateRectRgn(0, 0, 0, 0), plain = gdi::CreateRectRgn(0, 0, 0, 0);
        for (const gdi::Rect& b : c.boxes) {
            const gdi::HRGN box = gdi::CreateRectRgn(b.left, b.top, b.right, b.bottom);
            gdi::CombineRgn(fast, fast, box, gdi::kRgnOr);
            gdi::CombineRgn(plain, plain, box, gdi::kRgnOr);
            gdi::DeleteObject(box);
        }
        const gdi::HRGN with = gdi::CreateRectRgn(c.with.left, c.with.top, c.with.right, c.with.bottom);
        // Starts with values no case yields, so bounds left unwritten would be noticed, even when
        // the result is empty.
        gdi::Rect bounds{-1, -1, -1, -1}, expected;
        const int32_t shape = gdi::CombineRgnRect(fast, c.with, gdi::kRgnAnd, &bounds);
        EXPECT_EQ(shape, gdi::CombineRgn(plain, plain, with, gdi::kRgnAnd));
        gdi::GetRgnBox(plain, &expected);
        EXPECT_TRUE(SameRect(bounds, expected)) << bounds.left << " " << bounds.top << " " << bounds.right;
        EXPECT_TRUE(gdi::EqualRgn(fast, plain));
        // With no buffer the call returns the size needed. Comparing the bytes asks more than
        // EqualRgn: the rectangles must also be stored in the same form and order. The two-box
        // case leaves {5, 2, 10, 8} and {20, 2, 25, 8}.
        const uint32_t size = gdi::GetRegionData(plain, 0, nullptr);
        std::vector<uint8_t> a(size), b(size);
        ASSERT_EQ(gdi::GetRegionData(fast, size, a.data()), size);
        gdi::GetRegionData(plain, size, b.data());
        EXPECT_EQ(a, b);
        for (const gdi::HRGN r : {fast, plain, with}) gdi::DeleteObject(r);
    }
}

}  // namespace
