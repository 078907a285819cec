// The painter's state and device geometry, read back from an off-screen
// painter: rectangles, ovals and lines at an origin, the brushes and pens
// made from patterns and widths, looks, origin and zoom, clipping, and the
// drawing layer's objects and selections back at their baseline after
// every operation.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/gdi/Gdi.h"
#include "tests/ui/graphics/PainterTestSupport.h"

namespace {

using namespace painter_test;

// Most tests draw on a small off-screen painter cleared to white and compare the box of changed
// pixels, or single pixels, with hand-made values. What pixels can't show, such as the order of
// selections or the end point of a line, is read from the records of a metafile made by a picture
// recorder. Brushes and pens are checked by asking the drawing layer to describe the objects the
// painter made. The last tests compare object counts and current selections before and after
// drawing, so a painter that leaks an object or leaves one selected fails there. The fixture
// starts the painter module before each test.
class PainterTest : public ::testing::Test {
protected:
    void SetUp() override { StartPainters(); }
};

TEST_F(PainterTest, RectanglesAndOvalsAtAnOriginMeetPixelForPixel) {
    struct Case {
        const char* what;
        int kind;
        gdi::Rect expected;
    };
    // The boxes are half-open: 10 pixels from the origin 5 cover 5 to 14 and give a right edge of
    // 15. PaintOval is expected one pixel short on the right and at the bottom, while FrameOval
    // fills the full box.
    const Case cases[] = {
        {"PaintRect", 0, {5, 5, 15, 15}},
        {"FrameRect", 1, {5, 5, 15, 15}},
        {"EraseRect", 2, {5, 5, 15, 15}},
        {"PaintOval", 3, {5, 5, 14, 14}},
        {"FrameOval", 4, {5, 5, 15, 15}},
        {"FillFrameRect", 5, {5, 5, 15, 15}},
    };
    for (const Case& c : cases) {
        VOffscreenPainter p(30, 30, 0);
        Clear(p);
        // All three colours are red, so whichever one an operation uses shows up against the
        // white.
        p.SetFillColor(kRed);
        p.SetPenColor(kRed);
        p.SetBackColor(kRed);
        p.PushOrigin(5, 5);
        switch (c.kind) {
            case 0: p.PaintRect(0, 0, 10, 10); break;
            case 1: p.FrameRect(0, 0, 10, 10); break;
            case 2: p.EraseRect(0, 0, 10, 10); break;
            case 3: p.PaintOval(0, 0, 10, 10); break;
            case 4: p.FrameOval(0, 0, 10, 10); break;
            case 5: p.FillFrameRect(0, 0, 10, 10); break;
        }
        EXPECT_TRUE(Same(DrawnBox(p), c.expected)) << c.what << "\n" << Picture(p);
    }
}

TEST_F(PainterTest, PaintedAndErasedBoxesFollowThePenModeAndARecordingKeepsTheSelections) {
    struct Case {
        int16_t mode;
        uint32_t expected;  // red over 0x00A5C3
    };
    // The mask modes give red & 0x00A5C3 = 0, since the two share no bits. The last mode gives the
    // complement of their exclusive or: 0xFF0000 ^ 0x00A5C3 = 0xFFA5C3, whose complement is
    // 0x005A3C.
    for (const Case c : {Case{kPenModeCopy, kRedPixel}, Case{kPenModeMask, 0x000000}, Case{kPenModeMaskToo, 0x000000},
                         Case{kPenModeNotXor, 0x005A3C}}) {
        VOffscreenPainter p(8, 4, 0);
        // The background is painted before the pen mode is set, so that it goes down unchanged in
        // each case.
        p.SetFillColor(gdi::Rgb(0x00, 0xA5, 0xC3));
        p.PaintRect(0, 0, 8, 4);
        p.SetPenMode(c.mode);
        p.SetFillColor(kRed);
        p.PaintRect(1, 1, 3, 2);
        EXPECT_EQ(PixelOf(p, 1, 1), c.expected) << c.mode;
        EXPECT_EQ(PixelOf(p, 3, 2), c.expected) << c.mode;
        // The box covers x 1 to 3 and y 1 to 2, so these two pixels lie just outside it.
        EXPECT_EQ(PixelOf(p, 4, 1), 0x00A5C3u) << c.mode;
        EXPECT_EQ(PixelOf(p, 1, 3), 0x00A5C3u) << c.mode;
        // Erasing is in the copy mode whatever the pen mode.
        p.SetBackColor(gdi::Rgb(0, 0, 255));
        p.EraseRect(5, 0, 2, 2);
        EXPECT_EQ(PixelOf(p, 6, 1), 0x0000FFu) << c.mode;
        EXPECT_EQ(PixelOf(p, 7, 1), 0x00A5C3u) << c.mode;
    }
    // A recorded box is the brush and the null pen selected, the rectangle,
    // and both selected back.
    gdi::DeviceMetrics device;
    device.horzRes = device.vertRes = 100;
    device.horzSizeMm = device.vertSizeMm = 26;
    const gdi::HDC reference = gdi::CreateInformationContext(device);
    VPictureRecorder recorder(reference, 0, 0, 100, 100, false);
    recorder.PaintRect(10, 10, 20, 20);
    const gdi::HENHMETAFILE m = recorder.StopRecording();
    std::vector<uint8_t> bytes(gdi::GetEnhMetaFileBits(m, 0, nullptr));
    gdi::GetEnhMetaFileBits(m, uint32_t(bytes.size()), bytes.data());
    std::vector<uint32_t> types;
    // Each metafile record starts with its type and its size in bytes, and the size leads to the
    // next record. The loop condition keeps both reads inside the buffer, and a size under 8 ends
    // the walk, since a size of 0 would repeat the same record for ever.
    for (size_t at = 0; at + 8 <= bytes.size();) {
        uint32_t type, size;
        std::memcpy(&type, &bytes[at], 4);
        std::memcpy(&size, &bytes[at + 4], 4);
        if (type == 37 || type == 43) types.push_back(type);  // a selection, a rectangle
        if (size < 8) break;
        at += size;
    }
    const auto rectangle = std::find(types.begin(), types.end(), 43u);
    ASSERT_NE(rectangle, types.end());
    const size_t at = size_t(rectangle - types.begin());
    // These two checks keep the five-record window, from two before the rectangle to two after it,
    // inside the list before iterators are formed from it.
    ASSERT_GE(at, 2u);
    ASSERT_LE(at + 3, types.size());
    EXPECT_EQ(std::vector<uint32_t>(rectangle - 2, rectangle + 3), (std::vector<uint32_t>{37, 37, 43, 37, 37}));
    gdi::DeleteEnhMetaFile(m);
    gdi::DeleteDC(reference);
}

TEST_F(PainterTest, LinesLeaveOutTheirEndAtOnePixelAndHoldItWhenWider) {
    struct Case {
        double width;
        int32_t x2, y2;
        gdi::Rect expected;
    };
    // At width 1 the end point is left out, so a line from 0 to 10 covers x 0 to 9. At width 2 it
    // reaches x 10 and takes the rows -1 and 0, one on each side of the line.
    const Case cases[] = {
        {1.0, 10, 0, {0, 0, 10, 1}},
        {2.0, 10, 0, {0, -1, 11, 1}},
        // A pen of 1.5 is one pixel wide, its end extended.
        {1.5, 10, 0, {0, 0, 11, 1}},
    };
    for (const Case& c : cases) {
        VOffscreenPainter p(20, 10, 0);
        Clear(p);
        p.PushOrigin(2, 4);
        p.SetPenWidth(c.width);
        p.DrawLine(0, 0, c.x2, c.y2);
        gdi::Rect e = c.expected;
        // The table is written relative to the line's start, so the origin (2, 4) is added here:
        // {0, -1, 11, 1} becomes {2, 3, 13, 5}.
        e.left += 2, e.right += 2, e.top += 4, e.bottom += 4;
        EXPECT_TRUE(Same(DrawnBox(p), e)) << c.width << "\n" << Picture(p);
    }
}

TEST_F(PainterTest, AWidePenExtendsADiagonalsEndAsTheRuleSays) {
    // (0, 0) to (10, 3): |dy| = 3 is under |dx| / 2 = 5, so only x moves: the
    // device line ends at (11, 3), as a recording of it shows.
    gdi::DeviceMetrics device;
    device.horzRes = device.vertRes = 100;
    device.horzSizeMm = device.vertSizeMm = 26;
    const gdi::HDC reference = gdi::CreateInformationContext(device);
    VPictureRecorder recorder(reference, 0, 0, 100, 100, false);
    recorder.SetPenWidth(2.0);
    recorder.DrawLine(0, 0, 10, 3);
    const gdi::HENHMETAFILE m = recorder.StopRecording();
    std::vector<uint8_t> bytes(gdi::GetEnhMetaFileBits(m, 0, nullptr));
    gdi::GetEnhMetaFileBits(m, uint32_t(bytes.size()), bytes.data());
    bool found = false;
    // The condition asks for 16 bytes because a line record is read up to its two coordinates.
    for (size_t at = 0; at + 16 <= bytes.size();) {
        uint32_t type, size;
        int32_t x, y;
        std::memcpy(&type, &bytes[at], 4);
        std::memcpy(&size, &bytes[at + 4], 4);
        if (type == 54) {  // the line's end
            std::memcpy(&x, &bytes[at + 8], 4);
            std::memcpy(&y, &bytes[at + 12], 4);
            EXPECT_EQ(x, 11);
            EXPECT_EQ(y, 3);
            found = true;
        }
        if (size < 8) break;
        at += size;
    }
    // Without this the test would pass when no line was recorded at all, as the comparisons sit
    // inside the loop.
    EXPECT_TRUE(found);
    gdi::DeleteEnhMetaFile(m);
    gdi::DeleteDC(reference);
}

TEST_F(PainterTest, PatternsBecomeHatchesPatternBrushesOrStockGreys) {
    struct Case {
        Pattern8 rows;
        bool printer;
        uint32_t style;
        uint32_t hatch;
        int32_t stock;  // -1: none
    };
    // The first two patterns are the same diagonal, four rows apart; just the one starting at 0x80
    // turns into a hatch, the shifted one keeps its phase as a pattern brush. The checker becomes
    // the stock grey at the printer's scale of 4 and stays a pattern at scale 1. All ones give a
    // solid brush, all zeros the stock white one.
    const Case cases[] = {
        {{0x08, 0x04, 0x02, 0x01, 0x80, 0x40, 0x20, 0x10}, false, gdi::kBrushPattern, 0, -1},
        {{0x80, 0x40, 0x20, 0x10, 0x08, 0x04, 0x02, 0x01}, false, gdi::kBrushHatched, gdi::kHatchForwardDiagonal, -1},
        {{0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA}, true, gdi::kBrushSolid, 0, gdi::kGrayBrush},
        {{0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA}, false, gdi::kBrushPattern, 0, -1},
        {{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, false, gdi::kBrushSolid, 0, -1},
        {{0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}, false, gdi::kBrushSolid, gdi::kWhiteBrush, gdi::kWhiteBrush},
    };
    const gdi::HDC dc = gdi::CreateCompatibleDC(0);
    for (const Case& c : cases) {
        VPrinterPainter p(dc, c.printer ? 4.0 : 1.0, c.printer ? 4.0 : 1.0);
        const gdi::HBRUSH brush = p.MakeBrush(c.rows, kRed);
        gdi::LogBrush made;
        ASSERT_GT(gdi::GetObject(brush, sizeof made, &made), 0);
        EXPECT_EQ(made.style, c.style) << int(c.rows[0]);
        // The hatch is compared for hatched brushes alone, so that column has no effect in the
        // other rows.
        if (c.style == gdi::kBrushHatched) {
            EXPECT_EQ(made.hatch, c.hatch);
        }
        if (c.stock >= 0) {
            // Stock brushes are compared by handle, which shows that no new object was made for
            // them.
            EXPECT_EQ(brush, gdi::GetStockObject(c.stock));
        }
        gdi::DeleteObject(brush);
    }
    gdi::DeleteDC(dc);
    // Standard pattern 3 draws its checker from the device origin.
    VOffscreenPainter p(8, 8, 0);
    Clear(p);
    p.SetFillPattern(3);
    p.SetFillColor(kRed);
    p.SetBackColor(0xFFFFFF);
    p.PaintRect(0, 0, 8, 8);
    // The fill colour falls where x + y is odd, so (1, 0) is red and (0, 0) has the back colour.
    for (int32_t y = 0; y < 8; ++y)
        for (int32_t x = 0; x < 8; ++x) EXPECT_EQ(PixelOf(p, x, y), ((x + y) % 2 == 1) ? kRedPixel : kWhite);
}

TEST_F(PainterTest, PenWidthsGiveTheirCapsAndDevicePixels) {
    struct Case {
        double width;
        double scale;
        int32_t pixels;
        uint32_t cap;
    };
    // The device width is cut down, not rounded: 1.5 gives 1 pixel. The cap follows the width that
    // was set and not the device pixels, so 1.0 at scale 4 is 4 pixels wide and still has round
    // caps, while 2.0 has flat ones.
    const Case cases[] = {{1.5, 1.0, 1, gdi::kPenEndCapRound}, {2.0, 1.0, 2, gdi::kPenEndCapFlat},
                          {1.0, 4.0, 4, gdi::kPenEndCapRound}};
    const gdi::HDC dc = gdi::CreateCompatibleDC(0);
    for (const Case& c : cases) {
        VPrinterPainter p(dc, c.scale, c.scale);
        p.SetPenWidth(c.width);
        const gdi::HPEN pen = p.MakePen();
        gdi::PenDescription d;
        ASSERT_GT(gdi::GetObject(pen, sizeof d, &d), 0);
        EXPECT_EQ(d.width, c.pixels) << c.width;
        // The style also holds other bits, so the cap is masked out of it first.
        EXPECT_EQ(d.style & gdi::kPenEndCapMask, c.cap) << c.width;
        gdi::DeleteObject(pen);
    }
    gdi::DeleteDC(dc);
}

TEST_F(PainterTest, LooksOriginAndZoom) {
    VComputingPainter p;
    // SetLook returns the look in force before the call, and a number may be replaced by another:
    // 5 reads back as 4, while 2 and -2 read back as 6. GetPainterLook likewise gives look 6 for
    // 0, 8 and -1.
    EXPECT_EQ(p.GetLook(), 6);
    EXPECT_EQ(p.SetLook(5), 6);
    EXPECT_EQ(p.GetLook(), 4);
    EXPECT_EQ(p.SetLook(2), 4);
    EXPECT_EQ(p.GetLook(), 6);
    EXPECT_EQ(p.SetLook(-2), 6);
    EXPECT_EQ(p.GetLook(), 6);
    EXPECT_EQ(GetPainterLook(0), GetPainterLook(6));
    EXPECT_EQ(GetPainterLook(8), GetPainterLook(6));
    EXPECT_EQ(GetPainterLook(-1), GetPainterLook(6));
    EXPECT_NE(GetPainterLook(2), GetPainterLook(3));
    int32_t x = 0, y = 0;
    p.PushOrigin(10, 20);
    p.PopOrigin();
    p.GetOrigin(&x, &y);
    EXPECT_EQ(x, 0);
    p.PushOrigin(3, 4);
    // The zoom multiplies the stored origin, (3, 4) to (6, 8), and PopZoom does not divide it
    // again. Code that zooms inside an origin must allow for the changed value afterwards.
    p.PushZoom(2, 2);
    p.GetOrigin(&x, &y);
    EXPECT_EQ(x, 3);  // painter units: the doubled origin divided by the zoom
    p.PopZoom();
    p.GetOrigin(&x, &y);
    EXPECT_EQ(x, 6);  // the origin stays doubled
    EXPECT_EQ(y, 8);
}

TEST_F(PainterTest, ClipsNestAndRestore) {
    VOffscreenPainter p(20, 20, 0);
    Clear(p);
    p.SetFillColor(kRed);
    p.SaveClip(false);
    // The clip covers 2 to 6 both ways, so the region at (6, 6) shares one pixel with it and the
    // one at (8, 8) shares none.
    p.SetClipRect(VRect(2, 2, 5, 5), false);
    p.PaintRect(0, 0, 20, 20);
    EXPECT_TRUE(Same(DrawnBox(p), gdi::Rect{2, 2, 7, 7}));
    VRegion clip;
    p.GetClipRegion(clip);
    EXPECT_EQ(clip.GetWidth(), 5);
    EXPECT_TRUE(p.ClipIntersectsRegion(VRegion(6, 6, 4, 4)));
    EXPECT_FALSE(p.ClipIntersectsRegion(VRegion(8, 8, 4, 4)));
    p.RestoreClip();
    p.GetClipRegion(clip);
    // With no clip set the region spans the 16-bit coordinate range: -32768 + 65535 = 32767.
    EXPECT_EQ(clip.GetX(), -32768);
    EXPECT_EQ(clip.GetWidth(), 65535);
    p.PaintRect(0, 0, 20, 20);
    EXPECT_TRUE(Same(DrawnBox(p), gdi::Rect{0, 0, 20, 20}));
}

TEST_F(PainterTest, RegionsPolygonsAndThemeFallbacks) {
    VOffscreenPainter p(40, 30, 0);
    Clear(p);
    p.SetFillColor(kRed);
    p.PushOrigin(2, 3);
    const VRegion region(0, 0, 5, 5);
    p.PaintRegion(region);
    EXPECT_TRUE(Same(DrawnBox(p), gdi::Rect{2, 3, 7, 8}));
    // Painting needs the region moved by the origin and, further down, scaled by the zoom. The
    // caller's region must come back unchanged, so its position and width are read again after
    // each call.
    EXPECT_EQ(region.GetX(), 0);
    p.PushZoom(2, 2);
    p.PaintRegion(region);
    EXPECT_EQ(region.GetX(), 0);
    EXPECT_EQ(region.GetWidth(), 5);
    p.PopZoom();
    VOffscreenPainter q(40, 30, 0);
    Clear(q);
    q.PushOrigin(2, 3);
    VPolygon two;
    two.AddPoint(0, 0);
    two.AddPoint(10, 10);
    // Two points enclose no area, and none of the three polygon calls may draw a pixel for them.
    q.PaintPolygon(two);
    q.FillFramePolygon(two);
    q.InvertPolygon(two);
    EXPECT_TRUE(Same(DrawnBox(q), gdi::Rect{}));
    // A declining look: a filled, framed box in look colours 0 and 10.
    q.DrawThemeElement(9, 0, 10, 10, 12, 8, nullptr, 0);
    // The element at (10, 10) lands on (12, 13) with the origin (2, 3), so this is the corner of
    // its frame; (15, 16) is three pixels further in, inside the box.
    EXPECT_EQ(PixelOf(q, 12, 13), kBlack);
    EXPECT_EQ(PixelOf(q, 15, 16), kWhite);
}

TEST_F(PainterTest, EveryOperationLeavesTheLayersObjectsAndSelectionsAsItFoundThem) {
    VOffscreenPainter p(30, 30, 0);
    p.SetPenWidth(2.0);
    p.SetFillPattern(3);
    // The first drawing of each kind makes the objects kept for the next.
    const auto everything = [&] {
        p.PaintRect(1, 1, 10, 10);
        p.FrameRect(1, 1, 10, 10);
        p.EraseRect(1, 1, 10, 10);
        p.PaintOval(1, 1, 10, 10);
        p.FrameRoundRect(VRoundRect(1, 1, 10, 10, 4, 4));
        p.DrawLine(0, 0, 20, 7);
        p.FrameRegion(VRegion(2, 2, 6, 6));
        p.FrameRectXor(3, 3, 9, 9);
        p.DrawThemeElement(9, 0, 2, 2, 12, 8, nullptr, 0);
        p.FloodFill(25, 25, gdi::Rgb(0, 0, 255), 0);
    };
    everything();
    // The baseline comes after a first run, when the objects the painter keeps already exist.
    // Anything added by the second run is a leak.
    const int32_t live = gdi::LiveObjectCount();
    const gdi::HGDIOBJ pen = gdi::GetCurrentObject(p.GetDC(), gdi::ObjectType::kPen);
    const gdi::HGDIOBJ brush = gdi::GetCurrentObject(p.GetDC(), gdi::ObjectType::kBrush);
    everything();
    EXPECT_EQ(gdi::LiveObjectCount(), live);
    EXPECT_EQ(gdi::GetCurrentObject(p.GetDC(), gdi::ObjectType::kPen), pen);
    EXPECT_EQ(gdi::GetCurrentObject(p.GetDC(), gdi::ObjectType::kBrush), brush);
    // State changes make objects, unchanged state none.
    p.SetFillPattern(6);
    p.PaintRect(0, 0, 3, 3);
    // This count only grows as objects are made, unlike the live count, so it also shows an object
    // that was made and freed at once.
    const uint64_t made = gdi::CreatedObjectCount();
    for (int i = 0; i < 10; ++i) p.PaintRect(0, 0, 3, 3);
    EXPECT_EQ(gdi::CreatedObjectCount(), made);
    for (int i = 0; i < 10; ++i) {
        p.SetFillColor(i % 2 ? kRed : 0);
        p.PaintRect(0, 0, 3, 3);
    }
    // The ten colour changes make ten brushes, one each. As the live count has not moved, each new
    // brush took the place of one that was freed.
    EXPECT_EQ(gdi::CreatedObjectCount(), made + 10);
    EXPECT_EQ(gdi::LiveObjectCount(), live);
}

TEST_F(PainterTest, ADrawBracketGivesTheContextBackAsItWas) {
    const int32_t live = gdi::LiveObjectCount();
    const gdi::HDC dc = gdi::CreateCompatibleDC(0);
    const gdi::HBITMAP bitmap = gdi::CreateCompatibleBitmap(dc, 10, 10);
    const gdi::HGDIOBJ oldBitmap = gdi::SelectObject(dc, bitmap);
    // The context gets a pen, a text alignment and a viewport origin of its own, so that a bracket
    // which put back defaults instead of the former values would be noticed.
    const gdi::HPEN pen = gdi::CreatePen(gdi::kPenSolid, 1, kRed);
    const gdi::HGDIOBJ oldPen = gdi::SelectObject(dc, pen);
    gdi::SetTextAlign(dc, gdi::kTextAlignTop);
    gdi::SetViewportOrgEx(dc, 3, 4, nullptr);
    {
        VPainter painter(0, false);
        painter.PushOrigin(7, 8);
        painter.BeginDraw(dc);
        int32_t x = 0, y = 0;
        painter.GetOrigin(&x, &y);
        // Inside the bracket the painter counts from a fresh origin. The (7, 8) pushed before is
        // set aside by BeginDraw and is back after EndDraw.
        EXPECT_EQ(x, 0);
        painter.SetFillColor(0xFF);
        painter.PaintRect(0, 0, 4, 4);
        painter.DrawLine(0, 0, 5, 5);
        painter.EndDraw();
        painter.GetOrigin(&x, &y);
        EXPECT_EQ(x, 7);
        EXPECT_EQ(y, 8);
    }
    EXPECT_EQ(gdi::GetCurrentObject(dc, gdi::ObjectType::kPen), pen);
    EXPECT_EQ(gdi::GetTextAlign(dc), gdi::kTextAlignTop);
    gdi::Point origin;
    gdi::GetViewportOrgEx(dc, &origin);
    EXPECT_EQ(origin.x, 3);
    // The first pen and bitmap are selected back before the test's own are deleted, since a
    // selected object can't be deleted properly and would upset the final count.
    gdi::SelectObject(dc, oldPen);
    gdi::SelectObject(dc, oldBitmap);
    gdi::DeleteObject(pen);
    gdi::DeleteObject(bitmap);
    gdi::DeleteDC(dc);
    EXPECT_EQ(gdi::LiveObjectCount(), live);
}

}  // namespace
