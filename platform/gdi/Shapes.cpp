// The pixels shapes cover, as regions in device coordinates: thin lines by
// Bresenham's steps without their last point, thick lines as polygons
// around their segments with the pen's caps and joins, ellipses and rounded
// corners row by row about their centre, polygons by the centres of their
// pixels, outlines as a shape less its inside, and the sectors of arcs.
#include <algorithm>
#include <cmath>

#include "platform/gdi/GdiInternal.h"

namespace gdi::detail {

namespace {

// A position in device space where whole numbers are pixel corners, so pixel (x, y) has its centre
// at (x + 0.5, y + 0.5).
struct PointF {
    double x = 0;
    double y = 0;
};

constexpr double kPi = 3.14159265358979323846;
// The longest mitre, in half pen widths, before a join is bevelled.
constexpr double kMiterLimit = 10.0;

// Runs of pixels on one row, in any order, into a region.
class RunCollector {
public:
    // Lengthens the latest run when the pixel touches either of its ends on the same row, and
    // starts a new run otherwise. Pixels 5, 6 and 7 of row 2 become one box 5..8, and pixel 4 then
    // moves its left edge to 4. A pixel plotted twice may add an overlapping box, which FromBoxes
    // merges.
    void Plot(int32_t x, int32_t y) {
        if (!fRuns.empty()) {
            pixman_box32_t& last = fRuns.back();
            if (last.y1 == y && last.x2 == x) {
                ++last.x2;
                return;
            }
            if (last.y1 == y && last.x1 == x + 1) {
                --last.x1;
                return;
            }
        }
        fRuns.push_back(pixman_box32_t{x, y, x + 1, y + 1});
    }
    Region Build() const { return Region::FromBoxes(fRuns); }

private:
    std::vector<pixman_box32_t> fRuns;
};

// The pixels whose centres the polygon holds, by the fill rule.
Region FillPolygonF(std::span<const PointF> points, int32_t fillMode) {
    if (points.size() < 3) return Region();
    double minY = points[0].y, maxY = points[0].y;
    for (const PointF& p : points) {
        minY = std::min(minY, p.y);
        maxY = std::max(maxY, p.y);
    }
    struct Crossing {
        double x;
        // 1 for an edge going down the screen, -1 for one going up; the winding rule adds these
        // up.
        int32_t direction;
    };
    std::vector<Crossing> crossings;
    SpanCollector spans;
    const int32_t top = int32_t(std::floor(minY));
    const int32_t bottom = int32_t(std::ceil(maxY));
    for (int32_t y = top; y < bottom; ++y) {
        const double yc = y + 0.5;
        crossings.clear();
        for (size_t i = 0; i < points.size(); ++i) {
            const PointF& a = points[i];
            const PointF& b = points[(i + 1) % points.size()];
            // Level edges cross no row and would divide by zero below.
            if (a.y == b.y) continue;
            const double lo = std::min(a.y, b.y), hi = std::max(a.y, b.y);
            // The upper end counts and the lower does not, so a row passing exactly through a
            // vertex between two descending edges crosses one of them, not both. Counting both
            // would upset the parity.
            if (yc < lo || yc >= hi) continue;
            const double x = a.x + (yc - a.y) * (b.x - a.x) / (b.y - a.y);
            crossings.push_back(Crossing{x, b.y > a.y ? 1 : -1});
        }
        std::sort(crossings.begin(), crossings.end(), [](const Crossing& l, const Crossing& r) { return l.x < r.x; });
        int32_t winding = 0;
        for (size_t i = 0; i + 1 < crossings.size(); ++i) {
            winding += fillMode == kWinding ? crossings[i].direction : 1;
            const bool inside = fillMode == kWinding ? winding != 0 : (winding & 1) != 0;
            if (!inside) continue;
            // Rounds to the first pixel whose centre is at or right of the crossing: 2.5 gives 2,
            // and 2.6 gives 3. As the right end rounds the same way, shapes sharing an edge
            // neither overlap nor leave a gap.
            const int32_t x0 = int32_t(std::ceil(crossings[i].x - 0.5));
            const int32_t x1 = int32_t(std::ceil(crossings[i + 1].x - 0.5));
            spans.Add(y, x0, x1);
        }
    }
    return spans.Build();
}

// Takes the pixels whose centres lie in the circle. Diameter 1 about (5.5, 5.5) gives just pixel
// (5, 5): half is 0.5, and the span runs from ceil(4.5) = 5 to ceil(5.5) = 6.
Region Disc(PointF centre, double diameter) {
    const double r = diameter / 2;
    SpanCollector spans;
    const int32_t top = int32_t(std::floor(centre.y - r));
    const int32_t bottom = int32_t(std::ceil(centre.y + r));
    for (int32_t y = top; y < bottom; ++y) {
        const double dy = y + 0.5 - centre.y;
        // Rows whose centre is at or beyond the radius hold nothing, and would give the square
        // root zero or less.
        if (std::fabs(dy) >= r) continue;
        const double half = std::sqrt(r * r - dy * dy);
        spans.Add(y, int32_t(std::ceil(centre.x - half - 0.5)), int32_t(std::ceil(centre.x + half - 0.5)));
    }
    return spans.Build();
}

// The span of row j of an ellipse w x h: [x0, w - x0); every row has one.
int32_t EllipseRowInset(int32_t w, int32_t h, int32_t j) {
    const double cx = w / 2.0, cy = h / 2.0;
    const double dy = (j + 0.5) - cy;
    const double t = 1.0 - (dy / cy) * (dy / cy);
    const double half = cx * std::sqrt(std::max(t, 0.0));
    int32_t x0 = int32_t(std::floor(cx - half + 0.5));
    // The upper limit leaves at least one pixel in a row of odd width and two in one of even
    // width.
    return std::clamp(x0, 0, (w - 1) / 2);
}

}  // namespace

// With equal ends, the result is one pixel if lastPoint is set and empty otherwise. From (0, 0) to
// (3, 1) without the last point it plots (0, 0), (1, 0) and (2, 1).
Region ThinLine(Point from, Point to, bool lastPoint) {
    RunCollector runs;
    int32_t x = from.x, y = from.y;
    const int32_t dx = std::abs(to.x - from.x), dy = -std::abs(to.y - from.y);
    const int32_t sx = from.x < to.x ? 1 : -1, sy = from.y < to.y ? 1 : -1;
    int64_t error = int64_t(dx) + dy;
    for (;;) {
        if (x == to.x && y == to.y) {
            if (lastPoint) runs.Plot(x, y);
            break;
        }
        runs.Plot(x, y);
        // Both tests must use the error from before either step; when both pass, the line moves
        // diagonally. 64 bits leave room for the doubling.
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
    return runs.Build();
}

// Unites a rectangle for each segment with discs for round caps and a disc or wedge for each join.
// Overlaps don't matter, as the parts are joined as regions. No points, or a width below 1, give
// an empty region.
Region WideLine(std::span<const Point> points, int32_t width, uint32_t penStyle, bool closed) {
    Region out;
    if (points.empty() || width < 1) return out;
    const double half = width / 2.0;
    const uint32_t cap = penStyle & kPenEndCapMask;
    const uint32_t join = penStyle & kPenJoinMask;
    std::vector<PointF> p;
    for (const Point& q : points) {
        // Moves each point to its pixel's centre, so that the pen's width is spread evenly about
        // the pixel.
        const PointF f{q.x + 0.5, q.y + 0.5};
        // Repeated neighbours are dropped because a segment of zero length has no direction, and
        // the divisions by length below would fail.
        if (p.empty() || p.back().x != f.x || p.back().y != f.y) p.push_back(f);
    }
    // A closed figure that repeats its first point at the end would otherwise get a closing
    // segment of zero length.
    if (closed && p.size() > 1 && p.front().x == p.back().x && p.front().y == p.back().y) p.pop_back();
    // A lone point has no direction, so the cap alone decides its mark: a disc, an upright square,
    // or nothing for other caps.
    if (p.size() == 1) {
        if (cap == kPenEndCapRound) return Disc(p[0], width);
        if (cap == kPenEndCapSquare) {
            const PointF c = p[0];
            const PointF square[4] = {{c.x - half, c.y - half}, {c.x + half, c.y - half}, {c.x + half, c.y + half},
                                      {c.x - half, c.y + half}};
            return FillPolygonF(square, kWinding);
        }
        return out;
    }
    const size_t segments = closed ? p.size() : p.size() - 1;
    for (size_t i = 0; i < segments; ++i) {
        PointF a = p[i];
        PointF b = p[(i + 1) % p.size()];
        const double length = std::hypot(b.x - a.x, b.y - a.y);
        const double ux = (b.x - a.x) / length, uy = (b.y - a.y) / length;
        if (!closed && cap == kPenEndCapSquare) {
            // Only the local copies of the ends move out by half a width; the joins still need the
            // points in p as they were.
            if (i == 0) a = PointF{a.x - ux * half, a.y - uy * half};
            if (i + 1 == segments) b = PointF{b.x + ux * half, b.y + uy * half};
        }
        // The direction turned by a right angle and scaled to half a width. A line from pixel (0,
        // 0) to (10, 0) with width 3 and no cap gets corners at y -1 and 2 and x 0.5 and 10.5,
        // which fill rows -1 to 1 and columns 0 to 9.
        const double nx = -uy * half, ny = ux * half;
        const PointF quad[4] = {{a.x + nx, a.y + ny}, {b.x + nx, b.y + ny}, {b.x - nx, b.y - ny}, {a.x - nx, a.y - ny}};
        out.Union(FillPolygonF(quad, kWinding));
    }
    if (!closed && cap == kPenEndCapRound) {
        out.Union(Disc(p.front(), width));
        out.Union(Disc(p.back(), width));
    }
    // Joins at the inner points (every point of a closed figure).
    const size_t first = closed ? 0 : 1;
    const size_t last = closed ? p.size() : p.size() - 1;
    for (size_t i = first; i < last; ++i) {
        const PointF& v = p[i];
        const PointF& prev = p[(i + p.size() - 1) % p.size()];
        const PointF& next = p[(i + 1) % p.size()];
        if (join == kPenJoinRound) {
            out.Union(Disc(v, width));
            continue;
        }
        const double l1 = std::hypot(v.x - prev.x, v.y - prev.y), l2 = std::hypot(next.x - v.x, next.y - v.y);
        const double d1x = (v.x - prev.x) / l1, d1y = (v.y - prev.y) / l1;
        const double d2x = (next.x - v.x) / l2, d2y = (next.y - v.y) / l2;
        // The cross product of the two directions: positive when the line turns clockwise on
        // screen, where y grows downwards.
        const double turn = d1x * d2y - d1y * d2x;
        // Segments running straight on leave no gap to fill. Those doubling back are skipped too,
        // so a sharp reversal gets no mitre.
        if (std::fabs(turn) < 1e-12) continue;
        // The outer side: away from the turn.
        const double side = turn > 0 ? -1.0 : 1.0;
        // o1 and o2 are the outer corners of the two segments' rectangles at v. Going right and
        // then down, side is -1, so o1 lies half a width above v and o2 half a width to its right.
        const PointF o1{v.x - d1y * half * side, v.y + d1x * half * side};
        const PointF o2{v.x - d2y * half * side, v.y + d2x * half * side};
        // The bevel: a triangle closing the gap between the corners. It stays in use when the join
        // isn't a mitre or the mitre is too long. Its points may run either way round, which the
        // winding rule accepts.
        std::vector<PointF> wedge{v, o1, o2};
        if (join == kPenJoinMiter) {
            const double cosine = d1x * d2x + d1y * d2y;
            // The distance from v to the tip grows as the turn sharpens: a right angle has cosine
            // 0 and gives about 1.41, while a cosine below -0.98 passes the limit of 10. The floor
            // of 1e-12 prevents a division by zero.
            const double miter = std::sqrt(2.0 / std::max(1e-12, 1.0 + cosine));  // in half widths
            if (miter <= kMiterLimit) {
                const double mx = (o1.x - v.x) + (o2.x - v.x), my = (o1.y - v.y) + (o2.y - v.y);
                const double ml = std::hypot(mx, my);
                if (ml > 1e-12) {
                    // The tip lies along the sum of both corner offsets. In the right-then-down
                    // case it lands half a width right of v and half a width above it.
                    const PointF m{v.x + mx / ml * half * miter, v.y + my / ml * half * miter};
                    wedge = {v, o1, m, o2};
                }
            }
        }
        out.Union(FillPolygonF(wedge, kWinding));
    }
    return out;
}

Region EllipseRegion(const Rect& box) {
    const int32_t w = box.right - box.left, h = box.bottom - box.top;
    if (w <= 0 || h <= 0) return Region();
    SpanCollector spans;
    for (int32_t j = 0; j < h; ++j) {
        const int32_t x0 = EllipseRowInset(w, h, j);
        spans.Add(box.top + j, box.left + x0, box.left + w - x0);
    }
    return spans.Build();
}

// The oval is held within the box, and an oval under 2 pixels either way gives the plain
// rectangle. Rows between the corners run the full width.
Region RoundRectRegion(const Rect& box, int32_t ovalWidth, int32_t ovalHeight) {
    const int32_t w = box.right - box.left, h = box.bottom - box.top;
    if (w <= 0 || h <= 0) return Region();
    const int32_t ew = std::clamp(ovalWidth, 0, w), eh = std::clamp(ovalHeight, 0, h);
    if (ew < 2 || eh < 2) return Region(box);
    SpanCollector spans;
    const int32_t cornerRows = eh / 2;
    for (int32_t j = 0; j < h; ++j) {
        int32_t x0 = 0;
        if (j < cornerRows) {
            x0 = EllipseRowInset(ew, eh, j);
        } else if (j >= h - cornerRows) {
            // Maps the bottom rows onto the oval's lower rows. With h = 20 and eh = 6, rows 17 to
            // 19 become oval rows 3 to 5. An odd oval height leaves its middle row unused.
            x0 = EllipseRowInset(ew, eh, j - (h - eh));
        }
        // The corner's inset is measured within its oval's half.
        spans.Add(box.top + j, box.left + x0, box.right - x0);
    }
    return spans.Build();
}

Region PolygonRegion(std::span<const Point> points, int32_t fillMode) {
    std::vector<PointF> f;
    f.reserve(points.size());
    // Unlike in WideLine, points are not moved to pixel centres: they are pixel corners, so a
    // square from 0 to 4 covers exactly 4 x 4 pixels.
    for (const Point& p : points) f.push_back(PointF{double(p.x), double(p.y)});
    return FillPolygonF(f, fillMode);
}

// A pixel is inside if the shape also holds the pixels up to width away on both sides and up to
// height away above and below; the outline is the rest. A shape too thin to have an inside is
// returned whole.
Region OutlineOf(const Region& shape, int32_t width, int32_t height) {
    if (width < 1 || height < 1) return Region();
    Region inside = shape;
    // Each distance is tested, not just the largest, so that a gap narrower than the width still
    // gets an outline.
    for (int32_t k = 1; k <= width; ++k) {
        Region moved = shape;
        moved.Offset(k, 0);
        inside.Intersect(moved);
        // The shape already stands k to the right, so moving back by 2k puts it k to the left.
        moved.Offset(-2 * k, 0);
        inside.Intersect(moved);
    }
    for (int32_t k = 1; k <= height; ++k) {
        Region moved = shape;
        moved.Offset(0, k);
        inside.Intersect(moved);
        moved.Offset(0, -2 * k);
        inside.Intersect(moved);
    }
    Region outline = shape;
    outline.Subtract(inside);
    return outline;
}

// Both outputs must point to regions; they are emptied first, and stay empty for a box without
// area. The ring and the inside of the full ellipse are built first, then cut pixel by pixel to
// the sweep or the chord.
void ArcRegions(const Rect& box, Point start, Point end, ArcKind kind, int32_t penWidth, Region* outline,
                Region* interior) {
    *outline = Region();
    *interior = Region();
    const Rect b = Normalized(box);
    const int32_t w = b.right - b.left, h = b.bottom - b.top;
    if (w <= 0 || h <= 0) return;
    const int32_t pen = std::max(penWidth, 1);
    // Widens the ellipse so the pen lies about the box's edge: a pen of 5 reaches 2 pixels outside
    // and 3 inside.
    const int32_t grow = (pen - 1) / 2;
    const Region outer = EllipseRegion(Rect{b.left - grow, b.top - grow, b.right + grow, b.bottom + grow});
    const Region ring = OutlineOf(outer, pen, pen);
    Region inside = outer;
    inside.Subtract(ring);
    const double cx = (b.left + b.right) / 2.0, cy = (b.top + b.bottom) / 2.0;
    const double rx = w / 2.0, ry = h / 2.0;
    // Dividing by the radii measures angles as if the ellipse were a circle, so start and end need
    // not lie on it. Negating y makes the angles grow counterclockwise on screen.
    const auto angleOf = [&](double x, double y) { return std::atan2(-(y - cy) / ry, (x - cx) / rx); };
    const double a0 = angleOf(start.x, start.y);
    const double a1 = angleOf(end.x, end.y);
    // Adding two full turns keeps the value positive for fmod. A start at 90 degrees and an end at
    // 0 give -90 + 720 = 630, which leaves a sweep of 270.
    double sweep = std::fmod(a1 - a0 + 4 * kPi, 2 * kPi);
    // Start and end in the same direction mean the whole ellipse, not an empty arc.
    if (sweep <= 1e-12) sweep = 2 * kPi;
    const auto inSweep = [&](double x, double y) {
        const double a = std::fmod(angleOf(x, y) - a0 + 4 * kPi, 2 * kPi);
        return a <= sweep + 1e-12;
    };
    // The arc's ends on the ellipse, and the chord's side test.
    const Point e0{int32_t(std::lround(cx + rx * std::cos(a0) - 0.5)), int32_t(std::lround(cy - ry * std::sin(a0) - 0.5))};
    const Point e1{int32_t(std::lround(cx + rx * std::cos(a0 + sweep) - 0.5)),
                   int32_t(std::lround(cy - ry * std::sin(a0 + sweep) - 0.5))};
    const double mid = a0 + sweep / 2;
    const double mx = cx + rx * std::cos(mid), my = cy - ry * std::sin(mid);
    const double chordX = (e1.x + 0.5) - (e0.x + 0.5), chordY = (e1.y + 0.5) - (e0.y + 0.5);
    const auto sideOf = [&](double x, double y) { return chordX * (y - (e0.y + 0.5)) - chordY * (x - (e0.x + 0.5)); };
    // The arc's middle point shows which side of the chord the segment lies on; pixels whose side
    // value has the same sign belong to it. A centre exactly on the chord is left out.
    const double arcSide = sideOf(mx, my);
    const bool full = sweep >= 2 * kPi - 1e-9;
    RunCollector arcPixels, fillPixels;
    for (const pixman_box32_t& r : ring.Boxes())
        for (int32_t y = r.y1; y < r.y2; ++y)
            for (int32_t x = r.x1; x < r.x2; ++x)
                if (full || inSweep(x + 0.5, y + 0.5)) arcPixels.Plot(x, y);
    *outline = arcPixels.Build();
    // A plain arc has no interior, so that output stays empty.
    if (kind == ArcKind::kArc) return;
    for (const pixman_box32_t& r : inside.Boxes()) {
        for (int32_t y = r.y1; y < r.y2; ++y) {
            for (int32_t x = r.x1; x < r.x2; ++x) {
                const bool in = full || (kind == ArcKind::kPie ? inSweep(x + 0.5, y + 0.5)
                                                               : (sideOf(x + 0.5, y + 0.5) * arcSide) > 0);
                if (in) fillPixels.Plot(x, y);
            }
        }
    }
    *interior = fillPixels.Build();
    // A whole ellipse needs no closing lines, and its ring and inside are already apart.
    if (full) return;
    const auto line = [&](Point a, Point c) {
        // The last point is asked for so that the closing line includes the pixel where it meets
        // the arc.
        if (pen <= 1) return ThinLine(a, c, true);
        const Point ends[2] = {a, c};
        return WideLine(ends, pen, kPenEndCapRound, false);
    };
    if (kind == ArcKind::kPie) {
        const Point centre{int32_t(std::floor(cx - 0.5 + 0.5)), int32_t(std::floor(cy - 0.5 + 0.5))};
        outline->Union(line(centre, e0));
        outline->Union(line(centre, e1));
    } else {
        outline->Union(line(e0, e1));
    }
    // The closing lines were added after the interior was gathered, so their pixels are taken out
    // to keep the two regions from overlapping.
    interior->Subtract(*outline);
}

}  // namespace gdi::detail
