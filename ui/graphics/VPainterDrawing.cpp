// The painter's drawing operations: lines, rectangles, ovals, rounded
// rectangles, regions and polygons, each with its temporary selections and
// its own conversion to device coordinates, so that shapes drawn by
// different operations meet pixel for pixel; inversions, pixels, flood
// fills and the fall-back drawing of a standard element.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "platform/gdi/Gdi.h"
#include "ui/graphics/PainterModule.h"
#include "ui/graphics/VLookHandler.h"
#include "ui/graphics/VPainter.h"
#include "ui/graphics/VRegion.h"
#include "ui/graphics/VShape.h"

namespace {

// The checkered background of disabled areas.
constexpr Pattern8 kCheckerPattern{0xF0, 0xF0, 0xF0, 0xF0, 0x0F, 0x0F, 0x0F, 0x0F};

// Line ends are extended by one pixel on these platforms.
bool ExtendsLineEnds(int32_t version) { return version == 3 || version == 5; }

// Tells PolygonWith how to draw. kPaint has no case of its own there and is handled by the default
// branch.
enum PolygonUse : int32_t { kPaint, kErase, kFillFrame, kInvert };

}  // namespace

// Scales and truncates the coordinate first and then adds the origin, so rounding does not depend
// on where the origin lies. The line operations use this form.
int32_t VPainter::OffsetX(int32_t x) const { return Scaled() ? fOrgX + int32_t(std::trunc(x * Kx())) : fOrgX + x; }
int32_t VPainter::OffsetY(int32_t y) const { return Scaled() ? fOrgY + int32_t(std::trunc(y * Ky())) : fOrgY + y; }
// Adds the origin before truncating, unlike OffsetX. The two can differ for negative coordinates:
// with x = -3, a factor of 0.5 and an origin of 10, OffsetX gives 9 and CornerX gives 8. Boxes and
// lines rounded in different forms may therefore miss each other by a pixel.
int32_t VPainter::CornerX(int32_t x) const { return Scaled() ? int32_t(std::trunc(x * Kx() + fOrgX)) : fOrgX + x; }
int32_t VPainter::CornerY(int32_t y) const { return Scaled() ? int32_t(std::trunc(y * Ky() + fOrgY)) : fOrgY + y; }

// The right and bottom edges are converted as positions, not as scaled sizes, so neighbouring
// boxes share an edge. At a factor of 1.5 and origin 0, x = 1 with width 1 spans 1 to 3, and the
// box starting at 2 begins at 3.
gdi::Rect VPainter::FrameBox(int32_t x, int32_t y, int32_t width, int32_t height) const {
    return gdi::Rect{CornerX(x), CornerY(y), CornerX(x + width), CornerY(y + height)};
}

// One pixel larger than FrameBox on the right and below, to make up for the pixel a shape loses
// when drawn without a pen. Unscaled with origin 0, x = 10 and width 5 give edges 10 and 16, and
// pixels 10 to 14 are painted.
gdi::Rect VPainter::PaintBox(int32_t x, int32_t y, int32_t width, int32_t height) const {
    if (!Scaled()) return gdi::Rect{fOrgX + x, fOrgY + y, fOrgX + x + width + 1, fOrgY + y + height + 1};
    return gdi::Rect{CornerX(x), CornerY(y), int32_t(std::trunc((x + width) * Kx() + fOrgX + 1)),
                     int32_t(std::trunc((y + height) * Ky() + fOrgY + 1))};
}

// Takes device coordinates, so callers convert first, and they must already have selected the pen.
void VPainter::DeviceLine(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    const gdi::Point points[2] = {{x1, y1}, {x2, y2}};
    DevicePath(points, 2);
}

// Draws connected lines through device points with the pen the caller has selected. The points are
// copied because the last one may be moved. Fewer than two points draw nothing.
void VPainter::DevicePath(const gdi::Point* given, int32_t count) {
    if (count < 2) return;
    std::vector<gdi::Point> points(given, given + count);
    // Only the last segment is lengthened; inner points are reached anyway as the start of the
    // next segment. Note that b refers into the vector, so changing it changes the drawn line.
    const gdi::Point a = points[size_t(count - 2)];
    gdi::Point& b = points[size_t(count - 1)];
    if (fPenWidth > 1.0 || ExtendsLineEnds(PainterSystemVersion())) {
        // The end moves one pixel on, so that the line holds its last point.
        const int32_t adx = std::abs(b.x - a.x), ady = std::abs(b.y - a.y);
        // A line from (0,0) to (10,0) ends at (11,0). If both points coincide, this branch moves
        // the end one pixel down, so a single pixel is still drawn.
        if (a.x == b.x) {
            b.y += b.y >= a.y ? 1 : -1;
        } else if (a.y == b.y) {
            b.x += b.x >= a.x ? 1 : -1;
        } else {
            const int32_t sx = b.x >= a.x ? 1 : -1, sy = b.y >= a.y ? 1 : -1;
            // A slanted end moves along both axes unless one clearly dominates. With distances 10
            // and 5 both x and y move; with 10 and 4 only x moves, because 4 is less than 10 / 2.
            const bool moveX = adx >= ady / 2, moveY = ady >= adx / 2;
            if (moveX) b.x += sx;
            if (moveY) b.y += sy;
        }
    }
    if (fPatternLineFallback) {
        // Point by point along each line, each point's pattern bit counted
        // from the low bit of row y mod 8.
        for (int32_t k = 0; k + 1 < count; ++k) {
            int32_t x = points[size_t(k)].x, y = points[size_t(k)].y;
            const int32_t x2 = points[size_t(k + 1)].x, y2 = points[size_t(k + 1)].y;
            // Integer line stepping: dx is kept positive and dy negative, and error is their
            // running balance. From (0,0) to (3,1) it visits (0,0), (1,0) and (2,1) before
            // reaching the end.
            const int32_t dx = std::abs(x2 - x), dy = -std::abs(y2 - y);
            const int32_t sx = x < x2 ? 1 : -1, sy = y < y2 ? 1 : -1;
            int64_t error = int64_t(dx) + dy;
            // The end point of each segment is left out. Inner points are drawn once, as the start
            // of the following segment.
            while (!(x == x2 && y == y2)) {
                // The remainder of a negative number is negative in C++, so 8 is added and the
                // remainder taken again: y = -3 gives row 5. The pattern is tied to device
                // coordinates, which lets adjoining lines continue it without a break.
                const bool set = (fPenPattern[size_t(((y % 8) + 8) % 8)] >> (((x % 8) + 8) % 8)) & 1;
                // The copy mode paints clear pattern bits in the background colour; in the other
                // modes a clear bit leaves its pixel alone.
                if (fPenMode == kPenModeCopy) {
                    gdi::SetPixel(fDC, x, y, set ? fPenColor : fBackColor);
                } else if (set &&
                           (fPenMode == kPenModeMask || fPenMode == kPenModeNotXor || fPenMode == kPenModeMaskToo)) {
                    gdi::SetPixel(fDC, x, y, fPenColor);
                }
                // Both tests must use the balance from before this step, so it is doubled into its
                // own variable. If both pass, the step is diagonal.
                const int64_t e2 = 2 * error;
                if (e2 >= dy) {
                    error += dy;
                    x += sx;
                }
                if (e2 <= dx) {
                    error += dx;
                    y += sy;
                }
            }
        }
        return;
    }
    // One path stroked as a whole lets the pen join the segments at inner points, which separately
    // drawn lines would not do.
    gdi::BeginPath(fDC);
    gdi::MoveToEx(fDC, points[0].x, points[0].y, nullptr);
    for (int32_t k = 1; k < count; ++k) gdi::LineTo(fDC, points[size_t(k)].x, points[size_t(k)].y);
    gdi::EndPath(fDC);
    gdi::StrokePath(fDC);
}

// Both ends are converted as absolute positions, so lines that share a point in painter
// coordinates also share it on the device.
void VPainter::DrawLine(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    SelectPen(false);
    DeviceLine(OffsetX(x1), OffsetY(y1), OffsetX(x2), OffsetY(y2));
    RestorePen(false);
}

// The distance is scaled by itself and added to the converted start, so a given delta has the same
// device length everywhere. At a factor of 1.5 and origin 0, x = 1 with dx = 1 ends at 2, while
// DrawLine to x = 2 would end at 3.
void VPainter::DrawLineDelta(int32_t x, int32_t y, int32_t dx, int32_t dy) {
    SelectPen(false);
    const int32_t sx = OffsetX(x), sy = OffsetY(y);
    const int32_t ex = sx + (Scaled() ? int32_t(std::trunc(dx * Kx())) : dx);
    const int32_t ey = sy + (Scaled() ? int32_t(std::trunc(dy * Ky())) : dy);
    DeviceLine(sx, sy, ex, ey);
    RestorePen(false);
}

// Draws two joined lines, the second delta counting from the end of the first. Each delta is
// truncated separately, so at a factor of 1.5 two deltas of 1 advance 2 device pixels, not 3.
void VPainter::DrawLine2Rel(int32_t x, int32_t y, int32_t dx1, int32_t dy1, int32_t dx2, int32_t dy2) {
    const auto scaledX = [&](int32_t d) { return Scaled() ? int32_t(std::trunc(d * Kx())) : d; };
    const auto scaledY = [&](int32_t d) { return Scaled() ? int32_t(std::trunc(d * Ky())) : d; };
    const int32_t x0 = OffsetX(x), y0 = OffsetY(y);
    const int32_t x1 = x0 + scaledX(dx1), y1 = y0 + scaledY(dy1);
    const int32_t x2 = x1 + scaledX(dx2), y2 = y1 + scaledY(dy2);
    const gdi::Point points[3] = {{x0, y0}, {x1, y1}, {x2, y2}};
    SelectPen(false);
    DevicePath(points, 3);
    RestorePen(false);
}

// Takes three absolute points, each converted by itself, so unlike DrawLine2Rel no truncation
// carries over from one leg to the next.
void VPainter::DrawPolyline3(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t x3, int32_t y3) {
    const gdi::Point points[3] = {{OffsetX(x1), OffsetY(y1)}, {OffsetX(x2), OffsetY(y2)}, {OffsetX(x3), OffsetY(y3)}};
    SelectPen(false);
    DevicePath(points, 3);
    RestorePen(false);
}

// The most frequent drawing of all. Selecting the brush and a null pen and
// restoring them afterwards leaves the context as it was, so in the copy
// mode the layer's brush fill of the same pixels is the same drawing; a
// recording context still records the selections.
bool VPainter::PaintBoxDirectly(const gdi::Rect& box, gdi::HBRUSH brush) {
    // A false result, here or from the fill below, means nothing was painted, and the caller then
    // draws the rectangle the longer way.
    if (!brush) return false;
    // A shape without a pen is a pixel smaller on the right and below.
    const gdi::Rect n{std::min(box.left, box.right), std::min(box.top, box.bottom), std::max(box.left, box.right),
                      std::max(box.top, box.bottom)};
    // Takes off the extra pixel that PaintBox added, as a brush fill already stops short of the
    // right and bottom edges. Edges 10 and 16 become 10 and 15, which again paints pixels 10 to
    // 14.
    return gdi::FillRectInCopyMode(fDC, gdi::Rect{n.left, n.top, n.right - 1, n.bottom - 1}, brush);
}

// Brush and context are prepared by hand because the direct fill skips SelectFill. Only when that
// fill declines are the brush selected and Rectangle called, with the same pixels as the result.
void VPainter::PaintRect(int32_t x, int32_t y, int32_t width, int32_t height) {
    UpdateFillBrush();
    PrepareDC(kPreparedFill);
    if (PaintBoxDirectly(PaintBox(x, y, width, height), fFillBrush)) return;
    SelectFill(true);
    const gdi::Rect b = PaintBox(x, y, width, height);
    gdi::Rectangle(fDC, b.left, b.top, b.right, b.bottom);
    RestoreFill(true);
}

void VPainter::PaintRect(const VRect& r) { PaintRect(r.GetX(), r.GetY(), r.GetWidth(), r.GetHeight()); }

// Follows the same two routes as PaintRect, but with the erase brush and its own preparation.
void VPainter::EraseRect(int32_t x, int32_t y, int32_t width, int32_t height) {
    UpdateEraseBrush();
    PrepareDC(kPreparedErase);
    if (PaintBoxDirectly(PaintBox(x, y, width, height), fEraseBrush)) return;
    SelectErase();
    const gdi::Rect b = PaintBox(x, y, width, height);
    gdi::Rectangle(fDC, b.left, b.top, b.right, b.bottom);
    RestoreErase();
}

void VPainter::EraseRect(const VRect& r) { EraseRect(r.GetX(), r.GetY(), r.GetWidth(), r.GetHeight()); }

// Uses FrameBox because a pen draws inside the right and bottom edges. Unscaled, a one-pixel frame
// at x = 10 with width 5 covers columns 10 to 14, the same extent PaintRect fills.
void VPainter::FrameRect(int32_t x, int32_t y, int32_t width, int32_t height) {
    SelectPen(true);
    const gdi::Rect b = FrameBox(x, y, width, height);
    gdi::Rectangle(fDC, b.left, b.top, b.right, b.bottom);
    RestorePen(true);
}

void VPainter::FrameRect(const VRect& r) { FrameRect(r.GetX(), r.GetY(), r.GetWidth(), r.GetHeight()); }

// Interior and outline come from one Rectangle call with both brush and pen selected. The restores
// run in reverse order of the selections and with the same arguments.
void VPainter::FillFrameRect(int32_t x, int32_t y, int32_t width, int32_t height) {
    SelectFill(false);
    SelectPen(false);
    const gdi::Rect b = FrameBox(x, y, width, height);
    gdi::Rectangle(fDC, b.left, b.top, b.right, b.bottom);
    RestorePen(false);
    RestoreFill(false);
}

void VPainter::FillFrameRect(const VRect& r) { FillFrameRect(r.GetX(), r.GetY(), r.GetWidth(), r.GetHeight()); }

// The oval is the ellipse inscribed in FrameBox, so it touches the sides of the rectangle
// FillFrameRect would draw for the same bounds.
void VPainter::FillFrameOval(const VOval& oval) {
    SelectFill(false);
    SelectPen(false);
    const gdi::Rect b = FrameBox(oval.GetX(), oval.GetY(), oval.GetWidth(), oval.GetHeight());
    gdi::Ellipse(fDC, b.left, b.top, b.right, b.bottom);
    RestorePen(false);
    RestoreFill(false);
}

// Paints with a temporary background colour, fill colour and pattern, then puts back the painter's
// own.
void VPainter::PaintRectChecker(const VRect& r) {
    const gdi::COLORREF back = fBackColor, fill = fFillColor;
    const Pattern8 pattern = fFillPattern;
    SetBackLookColor(0);
    SetFillLookColor(2);
    SetFillPatternBytes(kCheckerPattern);
    PaintRect(r);
    // The saved values are written straight into the fields, not through the setters. The pen and
    // brushes must therefore be marked out of date, or later drawing could go on using the
    // checkered brush.
    fBackColor = back;
    fFillColor = fill;
    fFillPattern = pattern;
    fPenDirty = fFillDirty = fEraseDirty = true;
}

// Works on unscaled coordinates and needs no extra pixel, since GDI's inversion leaves out the
// right and bottom edges itself. Inverting the same rectangle twice restores it.
void VPainter::InvertRect(int32_t x, int32_t y, int32_t width, int32_t height) {
    gdi::InvertRect(fDC, gdi::Rect{x + fOrgX, y + fOrgY, x + fOrgX + width, y + fOrgY + height});
}

void VPainter::InvertRect(const VRect& r) { InvertRect(r.GetX(), r.GetY(), r.GetWidth(), r.GetHeight()); }

// The origin is applied to a copy, so the caller's region keeps its position. Scaling is not
// applied.
void VPainter::InvertRegion(const VRegion& region) {
    VRegion moved(region);
    moved.SetPosition(region.GetX() + fOrgX, region.GetY() + fOrgY);
    gdi::InvertRgn(fDC, moved.GetRegion());
}

// Outlines a region with a brush, since FrameRgn does not use a pen. While the painter is scaled
// it draws nothing.
void VPainter::FrameRegion(const VRegion& region) {
    if (Scaled()) return;
    // The brush is cached together with the pattern and colour it was made from, and rebuilt only
    // when the pen's differ. The old brush is deleted first, so the painter holds one at a time.
    if (!fFrameBrush || fFramePattern != fPenPattern || fFrameColor != fPenColor) {
        if (fFrameBrush) gdi::DeleteObject(fFrameBrush);
        fFrameBrush = MakeBrush(fPenPattern, fPenColor);
        fFramePattern = fPenPattern;
        fFrameColor = fPenColor;
    }
    PrepareDC(kPreparedPen);
    VRegion moved(region);
    moved.SetPosition(region.GetX() + fOrgX, region.GetY() + fOrgY);
    // The pen width is cut to whole pixels and used both ways: a width of 2.7 gives a border of 2.
    const int32_t width = int32_t(std::trunc(fPenWidth));
    gdi::FrameRgn(fDC, moved.GetRegion(), fFrameBrush, width, width);
}

void VPainter::DrawThemeElement(int32_t kind, int32_t state, int32_t x, int32_t y, int32_t width, int32_t height,
                                const VString* title, intptr_t param) {
    // The look gets the first chance, and a true result means it has drawn the element. Otherwise
    // a plain framed box with the optional title stands in, and the look colours set for it remain
    // in the painter.
    if (fLook && fLook->DrawElement(*this, kind, state, x, y, width, height, title, param)) return;
    SetFillLookColor(0);
    SetPenLookColor(10);
    FillFrameRect(x, y, width, height);
    if (title) {
        SetTextLookColor(10);
        DrawTextInRect(title, 0, 1, x, y, width, height, false);
    }
}

// Uses the same box as FrameOval, so an outline drawn with the same numbers fits the painted oval.
void VPainter::PaintOval(int32_t x, int32_t y, int32_t width, int32_t height) {
    SelectFill(true);
    const gdi::Rect b = FrameBox(x, y, width, height);
    gdi::Ellipse(fDC, b.left, b.top, b.right, b.bottom);
    RestoreFill(true);
}

void VPainter::PaintOval(const VOval& oval) { PaintOval(oval.GetX(), oval.GetY(), oval.GetWidth(), oval.GetHeight()); }

void VPainter::EraseOval(const VOval& oval) {
    SelectErase();
    const gdi::Rect b = FrameBox(oval.GetX(), oval.GetY(), oval.GetWidth(), oval.GetHeight());
    gdi::Ellipse(fDC, b.left, b.top, b.right, b.bottom);
    RestoreErase();
}

void VPainter::FrameOval(int32_t x, int32_t y, int32_t width, int32_t height) {
    SelectPen(true);
    const gdi::Rect b = FrameBox(x, y, width, height);
    gdi::Ellipse(fDC, b.left, b.top, b.right, b.bottom);
    RestorePen(true);
}

void VPainter::FrameOval(const VOval& oval) { FrameOval(oval.GetX(), oval.GetY(), oval.GetWidth(), oval.GetHeight()); }

namespace {

// GDI takes w and h as the full width and height of the corner ellipse, not its radii: a width of
// 8 rounds each corner over 4 pixels.
void RoundRectOn(gdi::HDC dc, const gdi::Rect& b, int32_t w, int32_t h) {
    gdi::RoundRect(dc, b.left, b.top, b.right, b.bottom, w, h);
}

}  // namespace

// The corner sizes are scaled separately across and down, and truncated, to keep step with the
// box: an oval width of 5 at a factor of 1.5 becomes 7. The other rounded rectangle operations do
// the same.
void VPainter::PaintRoundRect(const VRoundRect& r) {
    SelectFill(true);
    RoundRectOn(fDC, FrameBox(r.GetX(), r.GetY(), r.GetWidth(), r.GetHeight()),
                Scaled() ? int32_t(std::trunc(r.GetOvalWidth() * Kx())) : r.GetOvalWidth(),
                Scaled() ? int32_t(std::trunc(r.GetOvalHeight() * Ky())) : r.GetOvalHeight());
    RestoreFill(true);
}

void VPainter::EraseRoundRect(const VRoundRect& r) {
    SelectErase();
    RoundRectOn(fDC, FrameBox(r.GetX(), r.GetY(), r.GetWidth(), r.GetHeight()),
                Scaled() ? int32_t(std::trunc(r.GetOvalWidth() * Kx())) : r.GetOvalWidth(),
                Scaled() ? int32_t(std::trunc(r.GetOvalHeight() * Ky())) : r.GetOvalHeight());
    RestoreErase();
}

void VPainter::FrameRoundRect(const VRoundRect& r) {
    SelectPen(true);
    RoundRectOn(fDC, FrameBox(r.GetX(), r.GetY(), r.GetWidth(), r.GetHeight()),
                Scaled() ? int32_t(std::trunc(r.GetOvalWidth() * Kx())) : r.GetOvalWidth(),
                Scaled() ? int32_t(std::trunc(r.GetOvalHeight() * Ky())) : r.GetOvalHeight());
    RestorePen(true);
}

// The pen is restored before the fill, undoing the two selections in reverse order around a single
// RoundRect call.
void VPainter::FillFrameRoundRect(const VRoundRect& r) {
    SelectFill(false);
    SelectPen(false);
    RoundRectOn(fDC, FrameBox(r.GetX(), r.GetY(), r.GetWidth(), r.GetHeight()),
                Scaled() ? int32_t(std::trunc(r.GetOvalWidth() * Kx())) : r.GetOvalWidth(),
                Scaled() ? int32_t(std::trunc(r.GetOvalHeight() * Ky())) : r.GetOvalHeight());
    RestorePen(false);
    RestoreFill(false);
}

// Shared body of PaintRegion and EraseRegion, which differ only in the brush selected. The same
// flag must choose the restore at the end, so that it matches the selection.
void VPainter::PaintRegionWith(const VRegion& region, bool erase) {
    if (erase) {
        SelectErase();
    } else {
        SelectFill(true);
    }
    // The caller's region is never moved: a copy stands where it is drawn.
    VRegion copy(region);
    if (!Scaled()) {
        copy.SetPosition(region.GetX() + fOrgX, region.GetY() + fOrgY);
    } else {
        // The size is scaled by itself, not as the distance between two converted edges. At a
        // factor of 1.5 and origin 0, a region at x = 1 with width 5 spans 1 to 8, while FrameBox
        // would end at 9.
        copy.SetSize(int32_t(std::trunc(region.GetWidth() * Kx())), int32_t(std::trunc(region.GetHeight() * Ky())));
        copy.SetPosition(CornerX(region.GetX()), CornerY(region.GetY()));
    }
    gdi::PaintRgn(fDC, copy.GetRegion());
    if (erase) {
        RestoreErase();
    } else {
        RestoreFill(true);
    }
}

void VPainter::PaintRegion(const VRegion& region) { PaintRegionWith(region, false); }
void VPainter::EraseRegion(const VRegion& region) { PaintRegionWith(region, true); }

// Converts the points to device coordinates once and then draws them in the way asked for. Fewer
// than three points enclose no area and draw nothing.
void VPainter::PolygonWith(const VPolygon& polygon, int32_t how) {
    const int32_t count = polygon.GetCount();
    if (count < 3) return;
    std::vector<gdi::Point> points(static_cast<size_t>(count));
    const int32_t minX = polygon.GetMinX(), minY = polygon.GetMinY();
    for (int32_t i = 0; i < count; ++i) {
        int32_t px = 0, py = 0;
        polygon.GetPointAt(i, &px, &py);
        if (!Scaled()) {
            points[size_t(i)] = gdi::Point{px + fOrgX, py + fOrgY};
        } else {
            // Scaled about the polygon's corner, the corner in corner form.
            points[size_t(i)] = gdi::Point{int32_t(std::trunc((px - minX) * Kx())) + CornerX(minX),
                                           int32_t(std::trunc((py - minY) * Ky())) + CornerY(minY)};
        }
    }
    switch (how) {
        // Inversion needs neither pen nor brush, only a region, which is created for this call and
        // deleted after it. With the alternate rule, areas that a self-crossing outline encloses
        // twice stay uninverted.
        case kInvert: {
            const gdi::HRGN region = gdi::CreatePolygonRgn(points, gdi::kAlternate);
            gdi::InvertRgn(fDC, region);
            gdi::DeleteObject(region);
            return;
        }
        case kErase:
            SelectErase();
            gdi::Polygon(fDC, points);
            RestoreErase();
            return;
        case kFillFrame:
            SelectFill(false);
            SelectPen(false);
            gdi::Polygon(fDC, points);
            RestorePen(false);
            RestoreFill(false);
            return;
        default:
            SelectFill(true);
            gdi::Polygon(fDC, points);
            RestoreFill(true);
            return;
    }
}

void VPainter::PaintPolygon(const VPolygon& polygon) { PolygonWith(polygon, kPaint); }
void VPainter::ErasePolygon(const VPolygon& polygon) { PolygonWith(polygon, kErase); }
void VPainter::FillFramePolygon(const VPolygon& polygon) { PolygonWith(polygon, kFillFrame); }
void VPainter::InvertPolygon(const VPolygon& polygon) { PolygonWith(polygon, kInvert); }

void VPainter::FrameLine(const VLine& line) {
    SelectPen(false);
    const int32_t x = line.GetX(), y = line.GetY(), w = line.GetWidth(), h = line.GetHeight();
    // A rising segment joins the box's bottom-left and top-right corners.
    if (line.GetSlope()) {
        // A set slope runs from (x, y) to (x + w, y + h); a clear one runs between the other two
        // corners. Corner conversion is used here so that the ends fall on the corners FrameBox
        // gives for the same bounds.
        DeviceLine(CornerX(x), CornerY(y), CornerX(x + w), CornerY(y + h));
    } else {
        DeviceLine(CornerX(x), CornerY(y + h), CornerX(x + w), CornerY(y));
    }
    RestorePen(false);
}

// Drawing the same frame a second time in this mode restores the pixels beneath, which suits
// outlines that follow the mouse. The previous pen mode is put back, so later drawing is
// unaffected.
void VPainter::FrameRectXor(int32_t x, int32_t y, int32_t width, int32_t height) {
    const int16_t previous = SetPenMode(kPenModeNotXor);
    FrameRect(x, y, width, height);
    SetPenMode(previous);
}

// Restoring by a second call works only if region, pen colour, pattern and width are the same both
// times. When scaled, FrameRegion returns at once, and just the mode is changed and put back.
void VPainter::FrameRegionXor(const VRegion& region) {
    const int16_t previous = SetPenMode(kPenModeNotXor);
    SelectPen(false);
    FrameRegion(region);
    RestorePen(false);
    SetPenMode(previous);
}

// Only the origin is added, with no scaling. GDI returns its invalid colour value for a point
// outside the clipping area.
gdi::COLORREF VPainter::GetPixel(int32_t x, int32_t y) { return gdi::GetPixel(fDC, x + fOrgX, y + fOrgY); }

void VPainter::SetPixel(int32_t x, int32_t y, gdi::COLORREF color) { gdi::SetPixel(fDC, x + fOrgX, y + fOrgY, color); }

// Fills the connected area that has the colour found at the starting point, using the painter's
// fill brush in the given colour. The last parameter is ignored.
void VPainter::FloodFill(int32_t x, int32_t y, gdi::COLORREF color, int32_t) {
    // The start colour is read before anything is drawn, and the flag asks GDI to match it through
    // the palette. A surface fill spreads as long as it meets this colour.
    const gdi::COLORREF replaced = GetPixel(x, y) | gdi::kPaletteRgbFlag;
    const gdi::COLORREF fill = fFillColor;
    SetFillColor(color);
    SelectFill(true);
    gdi::ExtFloodFill(fDC, x + fOrgX, y + fOrgY, replaced, gdi::kFloodFillSurface);
    RestoreFill(true);
    // The old colour is assigned directly, so the brush has to be marked out of date, or the next
    // fill would still use the flood colour.
    fFillColor = fill;
    fFillDirty = true;
}
