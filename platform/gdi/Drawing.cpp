// Drawing into a context: lines and paths with the pen, rectangles,
// ellipses, rounded rectangles, arcs and polygons outlined with the pen and
// filled with the brush under the context's mix, fills, frames and
// inversions of rectangles and regions, single pixels and flood fills. A
// metafile context records each call with the bounds it covers.
#include <algorithm>
#include <vector>

#include "platform/gdi/EmfRecorder.h"
#include "platform/gdi/GdiInternal.h"
#include "platform/raster/PixelMap.h"
#include "platform/toolbox/WindowSystem.h"

namespace gdi {

using namespace detail;

namespace {

// A context about to draw: its pixels when it has some.
struct Target {
    // Non-null once Begin has succeeded; the functions below rely on that and use it without
    // another check.
    DCObject* dc = nullptr;
    Surface surface;
    // False for a context that has no surface to draw on. The drawing calls then skip the painting
    // but can still record and succeed.
    bool pixels = false;
};

// Fails only for a handle that names no context. Missing pixels are not a failure here, so a
// caller that needs them has to test t->pixels itself.
bool Begin(HDC handle, Target* t) {
    t->dc = FindDC(handle);
    if (!t->dc) return false;
    t->pixels = SurfaceOf(*t->dc, &t->surface);
    return true;
}

// The pen as it draws.
struct PenUse {
    bool visible = false;
    bool wide = false;
    int32_t width = 1;
    uint32_t style = 0;
    BrushData brush;
};

// A missing pen and a null pen both give the default PenUse, with visible false and width 1.
// Callers must therefore test visible, as the width alone does not tell whether anything is drawn.
PenUse PenOf(DCObject& dc) {
    PenUse use;
    PenObject* pen = FindPen(dc.state.pen);
    if (!pen || pen->IsNull()) return use;
    use.visible = true;
    use.brush = pen->brush;
    // A width of zero or less still draws a line one pixel thick. Width 0 gives 1 and not wide, 1
    // gives 1 and not wide, 5 gives 5 and wide.
    use.width = std::max(pen->width, 1);
    use.wide = pen->width > 1;
    // A plain pen wider than a pixel has round ends and joins.
    use.style = pen->extended ? pen->style : (kPenEndCapRound | kPenJoinRound);
    return use;
}

// Null means there is nothing to fill with, whether the brush is missing or is the null brush.
// Otherwise the pointer leads into the brush object itself, so it must not be used after that
// object is gone.
const BrushData* BrushOf(DCObject& dc) {
    BrushObject* b = FindBrush(dc.state.brush);
    if (!b || b->data.style == kBrushNull) return nullptr;
    return &b->data;
}

// Does nothing without pixels or with an empty region, so callers may pass whatever they computed,
// even for a context that merely records.
void PaintWith(Target& t, const Region& covered, const BrushData& brush, int32_t rop2) {
    if (!t.pixels || covered.IsEmpty()) return;
    PaintCoverage(*t.dc, t.surface, covered, PaintOf(*t.dc, t.surface, brush), rop2);
}

// The pixels of a line (device points) as the pen draws it.
Region LinePixels(const PenUse& pen, Point from, Point to) {
    // One-pixel lines take the simpler route, which needs no end or join style.
    if (!pen.wide) return ThinLine(from, to, false);
    const Point ends[2] = {from, to};
    return WideLine(ends, pen.width, pen.style, false);
}

// Fewer than two points give an empty region. A wide pen hands over all points at once, so the
// joins between segments can be formed. Thin segments are merged into one region, so a pixel
// shared by two of them is painted once; a mix such as inversion would otherwise undo itself where
// they meet.
Region PolylinePixels(const PenUse& pen, std::span<const Point> points, bool closed) {
    if (points.size() < 2) return Region();
    if (pen.wide) return WideLine(points, pen.width, pen.style, closed);
    Region out;
    for (size_t i = 0; i + 1 < points.size(); ++i) out.Union(ThinLine(points[i], points[i + 1], false));
    if (closed) out.Union(ThinLine(points.back(), points.front(), false));
    return out;
}

// Tells the recorder the device area a call covers. Without a recorder it does nothing, so callers
// need no test of their own.
void BoundIfRecording(Target& t, const Region& a, const Region& b = Region()) {
    if (!t.dc->recorder) return;
    t.dc->recorder->Bound(a.Bounds());
    t.dc->recorder->Bound(b.Bounds());
}

// A closed shape: the outline with the pen, the inside with the brush.
// `shape(box)` gives the region of the shape filling a device box.
template <typename Shape>
bool DrawClosedShape(Target& t, const Rect& logical, Shape shape) {
    DCObject& dc = *t.dc;
    // The corners may come in either order, and the mapping may flip an axis, so the box is put in
    // order after the conversion. The shrinking and growing below count on left being below right
    // and top below bottom.
    const Rect box = Normalized(dc.ToDevice(logical));
    const PenUse pen = PenOf(dc);
    const BrushData* brush = BrushOf(dc);
    Region outline, inside;
    if (!pen.visible) {
        // Without a pen the shape is a pixel smaller on the right and below.
        inside = shape(Rect{box.left, box.top, box.right - 1, box.bottom - 1});
    } else {
        // A wide pen is centred on the edge, so the box first grows by half the pen width, rounded
        // down: width 1 grows by 0, 3 by 1, 4 by 1 and 5 by 2. With width 3, a box from 10 to 20
        // becomes 9 to 21 before the outline is taken from it.
        const int32_t grow = (pen.width - 1) / 2;
        const Region outer = shape(Rect{box.left - grow, box.top - grow, box.right + grow, box.bottom + grow});
        outline = OutlineOf(outer, pen.width, pen.width);
        inside = outer;
        // Taking the outline out of the inside keeps brush and pen from painting the same pixel.
        // Under a mix that reads the destination, a second pass there would change the result.
        inside.Subtract(outline);
    }
    // The inside counts towards the bounds only when a brush fills it.
    BoundIfRecording(t, outline, brush ? inside : Region());
    if (brush) PaintWith(t, inside, *brush, dc.state.rop2);
    if (pen.visible) PaintWith(t, outline, pen.brush, dc.state.rop2);
    return true;
}

std::vector<Point> ToDevice(const DCObject& dc, std::span<const Point> points) {
    std::vector<Point> out;
    out.reserve(points.size());
    for (const Point& p : points) out.push_back(dc.ToDevice(p.x, p.y));
    return out;
}

// Right and bottom are the largest coordinates themselves, not one past them: points 2,3 and 8,5
// give 2,3,8,5. No points give a zero rectangle. The callers pass logical points, so the result is
// logical too.
Rect BoundsOf(std::span<const Point> points) {
    if (points.empty()) return Rect{};
    Rect r{points[0].x, points[0].y, points[0].x, points[0].y};
    for (const Point& p : points) {
        r.left = std::min(r.left, p.x);
        r.top = std::min(r.top, p.y);
        r.right = std::max(r.right, p.x);
        r.bottom = std::max(r.bottom, p.y);
    }
    return r;
}

// Shared by Arc, Pie and Chord. The recorder receives the box and the two points in logical
// coordinates, while the regions are built from the same values converted to the device.
bool ArcShape(HDC handle, const Rect& logical, Point start, Point end, ArcKind kind) {
    Target t;
    if (!Begin(handle, &t)) return false;
    DCObject& dc = *t.dc;
    if (dc.recorder) {
        const Rect n = Normalized(logical);
        if (kind == ArcKind::kArc) dc.recorder->Arc(n, start, end);
        if (kind == ArcKind::kPie) dc.recorder->Pie(n, start, end);
        if (kind == ArcKind::kChord) dc.recorder->Chord(n, start, end);
    }
    const PenUse pen = PenOf(dc);
    Region outline, inside;
    ArcRegions(Normalized(dc.ToDevice(logical)), dc.ToDevice(start.x, start.y), dc.ToDevice(end.x, end.y), kind,
               pen.width, &outline, &inside);
    // An open arc encloses nothing, so the brush is ignored for it; pies and chords are filled.
    const BrushData* brush = kind == ArcKind::kArc ? nullptr : BrushOf(dc);
    BoundIfRecording(t, pen.visible ? outline : Region(), brush ? inside : Region());
    if (brush) PaintWith(t, inside, *brush, dc.state.rop2);
    if (pen.visible) PaintWith(t, outline, pen.brush, dc.state.rop2);
    return true;
}

// The figures of a path stroked with the pen.
Region StrokeOf(DCObject& dc, const PenUse& pen) {
    // All figures go into one region before painting, so places where figures cross are mixed with
    // the destination once.
    Region out;
    for (const PathFigure& f : dc.path) out.Union(PolylinePixels(pen, f.points, f.closed));
    return out;
}

// Figures with fewer than three points enclose no area and are skipped. The closed flag is not
// consulted, so an open figure is filled as well.
Region FillOf(DCObject& dc) {
    Region out;
    for (const PathFigure& f : dc.path)
        if (f.points.size() >= 3) out.Union(PolygonRegion(f.points, dc.state.polyFillMode));
    return out;
}

// A region handle's shape moved from logical to device coordinates.
bool DeviceRegionOf(const DCObject& dc, HRGN handle, Region* out) {
    // The result is in device coordinates. Callers that record look the handle up again, because
    // the record needs the logical shape.
    RegionObject* r = FindRegion(handle);
    if (!r) return false;
    *out = r->region;
    const Point origin = dc.ToDevice(0, 0);
    out->Offset(origin.x, origin.y);
    return true;
}

}  // namespace

bool LineTo(HDC handle, int32_t x, int32_t y) {
    Target t;
    if (!Begin(handle, &t)) return false;
    DCObject& dc = *t.dc;
    // Must be read before the position is overwritten below, or the line would start at its own
    // end.
    const Point from = dc.ToDevice(dc.state.position.x, dc.state.position.y);
    const Point to = dc.ToDevice(x, y);
    // The position is kept in logical coordinates and moves before the early returns, so it
    // advances even while a path is being collected or when the pen is null.
    dc.state.position = Point{x, y};
    if (dc.recorder) dc.recorder->LineTo(Point{x, y});
    if (dc.inPath) {
        // The first line of a path begins a figure at the current position; later ones extend the
        // last figure. The points are stored in device coordinates, so a mapping changed before
        // the path is used does not move them. Nothing is painted until then.
        if (dc.path.empty()) dc.path.push_back(PathFigure{{from}, false});
        dc.path.back().points.push_back(to);
        return true;
    }
    const PenUse pen = PenOf(dc);
    if (!pen.visible) return true;
    const Region pixels = LinePixels(pen, from, to);
    BoundIfRecording(t, pixels);
    PaintWith(t, pixels, pen.brush, dc.state.rop2);
    return true;
}

// Neither uses nor moves the current position. Fewer than two points fail before anything is
// recorded.
bool Polyline(HDC handle, std::span<const Point> points) {
    Target t;
    if (!Begin(handle, &t) || points.size() < 2) return false;
    DCObject& dc = *t.dc;
    const std::vector<Point> device = ToDevice(dc, points);
    if (dc.recorder) dc.recorder->Polyline(points, BoundsOf(points));
    if (dc.inPath) {
        // Each call adds an open figure of its own instead of continuing the previous one.
        dc.path.push_back(PathFigure{device, false});
        return true;
    }
    const PenUse pen = PenOf(dc);
    if (!pen.visible) return true;
    const Region pixels = PolylinePixels(pen, device, false);
    BoundIfRecording(t, pixels);
    PaintWith(t, pixels, pen.brush, dc.state.rop2);
    return true;
}

bool Polygon(HDC handle, std::span<const Point> points) {
    Target t;
    if (!Begin(handle, &t) || points.size() < 2) return false;
    DCObject& dc = *t.dc;
    const std::vector<Point> device = ToDevice(dc, points);
    if (dc.recorder) dc.recorder->Polygon(points, BoundsOf(points));
    const PenUse pen = PenOf(dc);
    const BrushData* brush = BrushOf(dc);
    // The pen also draws the side from the last point back to the first, so callers need not
    // repeat the first point.
    Region outline = pen.visible ? PolylinePixels(pen, device, true) : Region();
    Region inside = brush ? PolygonRegion(device, dc.state.polyFillMode) : Region();
    // As with the other closed shapes, the outline is removed so that no pixel is mixed twice.
    // With a null pen the outline is empty and the whole inside stays.
    inside.Subtract(outline);
    BoundIfRecording(t, outline, inside);
    if (brush) PaintWith(t, inside, *brush, dc.state.rop2);
    if (pen.visible) PaintWith(t, outline, pen.brush, dc.state.rop2);
    return true;
}

bool Rectangle(HDC handle, int32_t left, int32_t top, int32_t right, int32_t bottom) {
    Target t;
    if (!Begin(handle, &t)) return false;
    DCObject& dc = *t.dc;
    const Rect logical{left, top, right, bottom};
    if (dc.recorder) dc.recorder->Rectangle(Normalized(logical));
    // The painters' most frequent call: a box painted without a pen.
    if (!dc.recorder && t.pixels && FindPen(dc.state.pen) && FindPen(dc.state.pen)->IsNull()) {
        // With neither pen nor brush there is nothing to draw, which counts as success.
        const BrushData* brush = BrushOf(dc);
        if (!brush) return true;
        const Rect box = Normalized(dc.ToDevice(logical));
        // Uses the same smaller box as DrawClosedShape without a pen, so both routes must change
        // together: a box from 0 to 10 fills columns 0 to 8. Recording contexts do not come this
        // way, since they must also note the bounds.
        PaintBox(dc, t.surface, Rect{box.left, box.top, box.right - 1, box.bottom - 1},
                 PaintOf(dc, t.surface, *brush), dc.state.rop2);
        return true;
    }
    return DrawClosedShape(t, logical, [](const Rect& box) { return Region(box); });
}

bool Ellipse(HDC handle, int32_t left, int32_t top, int32_t right, int32_t bottom) {
    Target t;
    if (!Begin(handle, &t)) return false;
    const Rect logical{left, top, right, bottom};
    if (t.dc->recorder) t.dc->recorder->Ellipse(Normalized(logical));
    return DrawClosedShape(t, logical, [](const Rect& box) { return EllipseRegion(box); });
}

bool RoundRect(HDC handle, int32_t left, int32_t top, int32_t right, int32_t bottom, int32_t ovalWidth,
               int32_t ovalHeight) {
    Target t;
    if (!Begin(handle, &t)) return false;
    const Rect logical{left, top, right, bottom};
    if (t.dc->recorder) t.dc->recorder->RoundRect(Normalized(logical), Size{ovalWidth, ovalHeight});
    return DrawClosedShape(t, logical, [&](const Rect& box) { return RoundRectRegion(box, ovalWidth, ovalHeight); });
}

bool Arc(HDC dc, int32_t left, int32_t top, int32_t right, int32_t bottom, int32_t xStart, int32_t yStart, int32_t xEnd,
         int32_t yEnd) {
    return ArcShape(dc, Rect{left, top, right, bottom}, Point{xStart, yStart}, Point{xEnd, yEnd}, ArcKind::kArc);
}

bool Pie(HDC dc, int32_t left, int32_t top, int32_t right, int32_t bottom, int32_t xStart, int32_t yStart, int32_t xEnd,
         int32_t yEnd) {
    return ArcShape(dc, Rect{left, top, right, bottom}, Point{xStart, yStart}, Point{xEnd, yEnd}, ArcKind::kPie);
}

bool Chord(HDC dc, int32_t left, int32_t top, int32_t right, int32_t bottom, int32_t xStart, int32_t yStart,
           int32_t xEnd, int32_t yEnd) {
    return ArcShape(dc, Rect{left, top, right, bottom}, Point{xStart, yStart}, Point{xEnd, yEnd}, ArcKind::kChord);
}

// ---------------------------------------------------------------- paths

bool BeginPath(HDC handle) {
    // Starting a path discards the one held before, even a finished path that was not yet used.
    DCObject* dc = FindDC(handle);
    if (!dc) return false;
    dc->inPath = true;
    dc->pathReady = false;
    dc->path.clear();
    if (dc->recorder) dc->recorder->BeginPath();
    return true;
}

// Valid only after BeginPath. Setting pathReady is what lets UsePath accept the figures.
bool EndPath(HDC handle) {
    DCObject* dc = FindDC(handle);
    if (!dc || !dc->inPath) return false;
    dc->inPath = false;
    dc->pathReady = true;
    if (dc->recorder) dc->recorder->EndPath();
    return true;
}

// Succeeds for any known context, even when no path was begun.
bool AbortPath(HDC handle) {
    DCObject* dc = FindDC(handle);
    if (!dc) return false;
    dc->inPath = false;
    dc->pathReady = false;
    dc->path.clear();
    if (dc->recorder) dc->recorder->AbortPath();
    return true;
}

// Only marks the last figure and adds no point; PolylinePixels draws the closing line when the
// path is stroked. Fails outside a path or before the path has a figure.
bool CloseFigure(HDC handle) {
    DCObject* dc = FindDC(handle);
    if (!dc || !dc->inPath || dc->path.empty()) return false;
    dc->path.back().closed = true;
    if (dc->recorder) dc->recorder->CloseFigure();
    return true;
}

namespace {

// Bits, so that stroking and filling can be asked for together.
enum PathUse : uint8_t { kStroke = 1, kFill = 2 };

// Draws the finished path and uses it up. It fails before EndPath has been called, and again on a
// second call for the same path.
bool UsePath(HDC handle, uint8_t use) {
    Target t;
    if (!Begin(handle, &t)) return false;
    DCObject& dc = *t.dc;
    if (!dc.pathReady) return false;
    const PenUse pen = PenOf(dc);
    const BrushData* brush = BrushOf(dc);
    Region stroke = (use & kStroke) && pen.visible ? StrokeOf(dc, pen) : Region();
    Region fill = (use & kFill) && brush ? FillOf(dc) : Region();
    // The stroke wins where the two overlap, so each pixel is painted by the pen or the brush, not
    // by both.
    fill.Subtract(stroke);
    if (dc.recorder) {
        Rect b = UnionRect(stroke.Bounds(), fill.Bounds());
        // The path was stored in device coordinates, so its bounds are mapped back for the record,
        // while Bound below takes the device rectangle.
        const Point a = dc.ToLogical(b.left, b.top), c = dc.ToLogical(b.right, b.bottom);
        const Rect logical{a.x, a.y, c.x, c.y};
        if (use == kStroke) dc.recorder->StrokePath(logical);
        if (use == kFill) dc.recorder->FillPath(logical);
        if (use == (kStroke | kFill)) dc.recorder->StrokeAndFillPath(logical);
        dc.recorder->Bound(b);
    }
    if (brush && !fill.IsEmpty()) PaintWith(t, fill, *brush, dc.state.rop2);
    if (!stroke.IsEmpty()) PaintWith(t, stroke, pen.brush, dc.state.rop2);
    // The path is dropped even when a null pen or brush left nothing to paint.
    dc.path.clear();
    dc.pathReady = false;
    return true;
}

}  // namespace

bool StrokePath(HDC dc) { return UsePath(dc, kStroke); }
bool FillPath(HDC dc) { return UsePath(dc, kFill); }
bool StrokeAndFillPath(HDC dc) { return UsePath(dc, kStroke | kFill); }

// ---------------------------------------------------------------- fills and frames

namespace {

// The painters' boxes, their most frequent call: one colour into 32-bit
// pixels without a clip, written straight into the bitmap or the port's
// map without describing a surface. False, drawing nothing, for any other
// case.
bool FillSolidBox32(DCObject& dc, const Rect& rect, const BrushData& brush) {
    // A clip needs region work and a recorder needs the call itself, so both are left to
    // FillRectOnSurface.
    if (brush.style != kBrushSolid || dc.state.hasClip || dc.recorder) return false;
    uint8_t* row0 = nullptr;
    ptrdiff_t stride = 0;
    int32_t width = 0, height = 0;
    mac::GrafPort* damagePort = nullptr;
    if (dc.kind == DCKind::kMemory) {
        const BitmapObject* b = FindBitmap(dc.state.bitmap);
        // A top-down bitmap begins with its top row, so row0 is row zero and the stride runs
        // forward.
        if (!b || !b->storage || b->bitsPerPixel != 32 || !b->topDown) return false;
        row0 = b->storage.get();
        stride = b->rowBytes;
        width = b->width;
        height = b->height;
    } else if (dc.kind == DCKind::kPort) {
        raster::PixelMap* map = mac::GetPortPixelMap(dc.port);
        if (!map || !map->Data()) return false;
        row0 = map->Data();
        stride = map->RowBytes();
        width = map->Width();
        height = map->Height();
        damagePort = dc.port;
    } else {
        return false;
    }
    // pixman_fill counts the stride in 32-bit units, so it must divide evenly by four: 400 bytes
    // become 100.
    if (!row0 || width <= 0 || height <= 0 || stride <= 0 || stride % 4 != 0) return false;
    // The fill writes raw memory, so the box is first cut to the pixels that exist.
    const Rect b = Intersect(Normalized(dc.ToDevice(rect)), Rect{0, 0, width, height});
    // A box wholly outside is reported as handled, which spares the caller the slower route.
    if (IsEmpty(b)) return true;
    const COLORREF c = brush.color;
    // Reorders the colour to red, green, blue from the high byte down: red 0x12, green 0x34 and
    // blue 0x56 give 0x00123456. The top byte stays zero.
    const uint32_t value = (uint32_t(RedOf(c)) << 16) | (uint32_t(GreenOf(c)) << 8) | BlueOf(c);
    pixman_fill(reinterpret_cast<uint32_t*>(row0), int(stride / 4), 32, b.left, b.top, b.right - b.left,
                b.bottom - b.top, value);
    // The pixels were written behind the port's back, so the changed box is reported to it. A
    // memory bitmap has no port to tell.
    if (damagePort) {
        Surface damage;
        damage.damagePort = damagePort;
        AddDamage(damage, b);
    }
    return true;
}

// Every other fill of a box, kept apart so that the box fills above stay
// small.
[[gnu::noinline]] bool FillRectOnSurface(HDC handle, DCObject& dc, const Rect& rect, BrushObject* brush,
                                         HBRUSH brushHandle) {
    Target t;
    if (!Begin(handle, &t)) return false;
    const Rect box = dc.ToDevice(rect);
    if (dc.recorder) {
        dc.recorder->FillRegion(Region(rect), brushHandle);
        dc.recorder->Bound(box);
    }
    // A null brush succeeds without painting, but the call has been recorded by then.
    if (!t.pixels || brush->data.style == kBrushNull) return true;
    // Rectangle fills replace the pixels whatever mix the context has set, whereas FillRgn follows
    // rop2.
    PaintBox(dc, t.surface, Intersect(box, box), PaintOf(dc, t.surface, brush->data), kR2CopyPen);
    return true;
}

// Tries the direct fill first. False from it means that nothing was drawn, so falling through
// cannot paint the box twice.
inline bool FillRectOn(HDC handle, DCObject& dc, const Rect& rect, HBRUSH brushHandle) {
    BrushObject* brush = FindBrush(brushHandle);
    if (!brush) return false;
    if (FillSolidBox32(dc, rect, brush->data)) return true;
    return FillRectOnSurface(handle, dc, rect, brush, brushHandle);
}

}  // namespace

bool FillRect(HDC handle, const Rect& rect, HBRUSH brushHandle) {
    DCObject* dc = FindDC(handle);
    return dc && FillRectOn(handle, *dc, rect, brushHandle);
}

// Refuses contexts with another mix and metafile contexts, leaving them untouched. True says that
// these conditions held; the result of the fill itself is not passed on.
bool FillRectInCopyMode(HDC handle, const Rect& rect, HBRUSH brushHandle) {
    DCObject* dc = FindDC(handle);
    if (!dc || dc->state.rop2 != kR2CopyPen || dc->type == ObjectType::kEnhMetaDC) return false;
    FillRectOn(handle, *dc, rect, brushHandle);
    return true;
}

bool FrameRect(HDC handle, const Rect& rect, HBRUSH brushHandle) {
    Target t;
    if (!Begin(handle, &t)) return false;
    BrushObject* brush = FindBrush(brushHandle);
    if (!brush) return false;
    DCObject& dc = *t.dc;
    // An empty rectangle succeeds and leaves no record.
    if (IsEmpty(rect)) return true;
    // The frame is one device pixel thick and is painted with the given brush, not with the
    // context's pen.
    const Region outline = OutlineOf(Region(dc.ToDevice(rect)), 1, 1);
    if (dc.recorder) {
        dc.recorder->FrameRegion(Region(rect), brushHandle, Size{1, 1});
        dc.recorder->Bound(outline.Bounds());
    }
    if (brush->data.style != kBrushNull) PaintWith(t, outline, brush->data, kR2CopyPen);
    return true;
}

bool InvertRect(HDC handle, const Rect& rect) {
    Target t;
    if (!Begin(handle, &t)) return false;
    DCObject& dc = *t.dc;
    const Rect box = dc.ToDevice(rect);
    if (dc.recorder) {
        dc.recorder->InvertRegion(Region(rect));
        dc.recorder->Bound(box);
    }
    // This mix inverts what is already there and ignores the paint, so the colour 0 has no effect.
    // Inverting the same box twice restores it.
    if (t.pixels) PaintBox(dc, t.surface, Intersect(box, box), SolidPaint(0), kR2Not);
    return true;
}

bool FillRgn(HDC handle, HRGN region, HBRUSH brushHandle) {
    Target t;
    Region device;
    if (!Begin(handle, &t) || !DeviceRegionOf(*t.dc, region, &device)) return false;
    BrushObject* brush = FindBrush(brushHandle);
    if (!brush) return false;
    if (t.dc->recorder) {
        // The second lookup cannot return null, because DeviceRegionOf has just found the same
        // handle.
        t.dc->recorder->FillRegion(FindRegion(region)->region, brushHandle);
        t.dc->recorder->Bound(device.Bounds());
    }
    if (brush->data.style != kBrushNull) PaintWith(t, device, brush->data, t.dc->state.rop2);
    return true;
}

bool PaintRgn(HDC handle, HRGN region) {
    Target t;
    Region device;
    if (!Begin(handle, &t) || !DeviceRegionOf(*t.dc, region, &device)) return false;
    if (t.dc->recorder) {
        t.dc->recorder->PaintRegion(FindRegion(region)->region);
        t.dc->recorder->Bound(device.Bounds());
    }
    // Takes the brush selected in the context, where FillRgn is given one. With none the call
    // still succeeds.
    if (const BrushData* brush = BrushOf(*t.dc)) PaintWith(t, device, *brush, t.dc->state.rop2);
    return true;
}

bool InvertRgn(HDC handle, HRGN region) {
    Target t;
    Region device;
    if (!Begin(handle, &t) || !DeviceRegionOf(*t.dc, region, &device)) return false;
    if (t.dc->recorder) {
        t.dc->recorder->InvertRegion(FindRegion(region)->region);
        t.dc->recorder->Bound(device.Bounds());
    }
    if (t.pixels) PaintCoverage(*t.dc, t.surface, device, SolidPaint(0), kR2Not);
    return true;
}

bool FrameRgn(HDC handle, HRGN region, HBRUSH brushHandle, int32_t width, int32_t height) {
    Target t;
    Region device;
    if (!Begin(handle, &t) || !DeviceRegionOf(*t.dc, region, &device)) return false;
    BrushObject* brush = FindBrush(brushHandle);
    if (!brush) return false;
    // A zero or negative thickness still draws a frame of one pixel.
    const Region outline = OutlineOf(device, std::max(width, 1), std::max(height, 1));
    if (t.dc->recorder) {
        t.dc->recorder->FrameRegion(FindRegion(region)->region, brushHandle, Size{width, height});
        t.dc->recorder->Bound(outline.Bounds());
    }
    if (brush->data.style != kBrushNull) PaintWith(t, outline, brush->data, t.dc->state.rop2);
    return true;
}

// ---------------------------------------------------------------- pixels

COLORREF GetPixel(HDC handle, int32_t x, int32_t y) {
    Target t;
    if (!Begin(handle, &t) || !t.pixels) return kInvalidColor;
    const Point p = t.dc->ToDevice(x, y);
    // The range test comes before the read. With a width of 100, column 99 is the last one
    // accepted.
    if (p.x < 0 || p.y < 0 || p.x >= t.surface.width || p.y >= t.surface.height) return kInvalidColor;
    if (t.dc->state.hasClip && !t.dc->state.clip.Contains(p.x, p.y)) return kInvalidColor;
    return t.surface.ColorOf(t.surface.Get(p.x, p.y));
}

COLORREF SetPixel(HDC handle, int32_t x, int32_t y, COLORREF color) {
    Target t;
    if (!Begin(handle, &t)) return kInvalidColor;
    const Point p = t.dc->ToDevice(x, y);
    if (t.dc->recorder) {
        t.dc->recorder->SetPixel(Point{x, y}, color);
        t.dc->recorder->Bound(Rect{p.x, p.y, p.x + 1, p.y + 1});
        // While recording there is no pixel to read back, so the requested colour is returned as
        // it came.
        return color;
    }
    if (!t.pixels) return kInvalidColor;
    if (p.x < 0 || p.y < 0 || p.x >= t.surface.width || p.y >= t.surface.height) return kInvalidColor;
    if (t.dc->state.hasClip && !t.dc->state.clip.Contains(p.x, p.y)) return kInvalidColor;
    const uint32_t value = t.surface.ValueOf(color);
    t.surface.Set(p.x, p.y, value);
    AddDamage(t.surface, Rect{p.x, p.y, p.x + 1, p.y + 1});
    // Returns the colour the surface can actually hold, which may differ from the one asked for
    // when its format has fewer colours.
    return t.surface.ColorOf(value);
}

bool ExtFloodFill(HDC handle, int32_t x, int32_t y, COLORREF color, uint32_t kind) {
    Target t;
    if (!Begin(handle, &t)) return false;
    DCObject& dc = *t.dc;
    if (dc.recorder) {
        // The area depends on pixels that exist when the record is played, so no bounds are given
        // here.
        dc.recorder->FloodFill(Point{x, y}, color, kind);
        return true;
    }
    const BrushData* brush = BrushOf(dc);
    if (!t.pixels || !brush) return false;
    const Point start = dc.ToDevice(x, y);
    const Surface& s = t.surface;
    const Region clip = EffectiveClip(dc);
    if (!clip.Contains(start.x, start.y)) return false;
    // The colour is converted once to the surface's own pixel value, so the tests below compare
    // raw values.
    const uint32_t target = s.ValueOf(color);
    const auto fills = [&](int32_t px, int32_t py) {
        const uint32_t v = s.Get(px, py);
        // One kind spreads over pixels of the given colour; otherwise the fill spreads until it
        // meets that colour.
        return kind == kFloodFillSurface ? v == target : v != target;
    };
    if (!fills(start.x, start.y)) return false;
    // Scan lines of the area, 4-connected, within the clip.
    std::vector<uint8_t> seen(size_t(s.width) * size_t(s.height), 0);
    // The order of the tests matters: the range checks come first, because the index into seen and
    // the pixel read need a position on the surface.
    const auto open = [&](int32_t px, int32_t py) {
        return px >= 0 && py >= 0 && px < s.width && py < s.height && !seen[size_t(py) * size_t(s.width) + size_t(px)] &&
               clip.Contains(px, py) && fills(px, py);
    };
    std::vector<Point> stack{start};
    std::vector<pixman_box32_t> runs;
    while (!stack.empty()) {
        const Point p = stack.back();
        stack.pop_back();
        // A point may be pushed several times, or be covered by a run after it was pushed, so it
        // is tested again when it is taken off.
        if (!open(p.x, p.y)) continue;
        int32_t left = p.x, right = p.x + 1;
        while (open(left - 1, p.y)) --left;
        while (open(right, p.y)) ++right;
        // The whole run is marked before its neighbours are looked at, so the rows above and below
        // cannot lead back into it. The right end is exclusive: left 3 and right 7 mark columns 3
        // to 6.
        for (int32_t i = left; i < right; ++i) seen[size_t(p.y) * size_t(s.width) + size_t(i)] = 1;
        runs.push_back(pixman_box32_t{left, p.y, right, p.y + 1});
        for (int32_t i = left; i < right; ++i) {
            if (open(i, p.y - 1)) stack.push_back(Point{i, p.y - 1});
            if (open(i, p.y + 1)) stack.push_back(Point{i, p.y + 1});
        }
    }
    // Painting waits until the search is over. Colours changed midway would alter what fills sees,
    // and with it the shape of the area.
    PaintWith(t, Region::FromBoxes(runs), *brush, dc.state.rop2);
    return true;
}

}  // namespace gdi
