// The shapes of played pictures as spans (see PictShapes.h).
#include "platform/toolbox/PictShapes.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <utility>

namespace mac {

namespace {

// Pens up to this size stamp each point of a line.
constexpr int32_t kThinPen = 4;

// Frame, paint and fill all share the foreground ink; only erase and invert have inks of their
// own.
PictInk InkOf(PictVerb verb) {
    switch (verb) {
        case PictVerb::kErase: return PictInk::kBack;
        case PictVerb::kInvert: return PictInk::kInvert;
        case PictVerb::kFrame:
        case PictVerb::kPaint:
        case PictVerb::kFill: break;
    }
    return PictInk::kFore;
}

// Rectangles that don't overlap give one with bottom above top or right before left, over which
// the callers' loops simply run no times.
PictRect Intersect(const PictRect& a, const PictRect& b) {
    return {std::max(a.top, b.top), std::max(a.left, b.left), std::min(a.bottom, b.bottom), std::min(a.right, b.right)};
}

// A pixel counts by its centre, scaled so that the oval becomes a unit circle. In a 4 by 4 box the
// corner pixel has px = py = -0.75, a sum of 1.125, and stays out. The early return also keeps an
// empty box from dividing by zero.
bool InOval(const PictRect& r, int32_t x, int32_t y) {
    if (r.Width() <= 0 || r.Height() <= 0) return false;
    const double rx = r.Width() / 2.0, ry = r.Height() / 2.0;
    const double px = (x + 0.5 - (r.left + rx)) / rx, py = (y + 0.5 - (r.top + ry)) / ry;
    return px * px + py * py <= 1.0;
}

// Inside the rectangle and, in a corner, inside that corner's oval.
bool InRoundRect(const PictRect& r, int32_t ow, int32_t oh, int32_t x, int32_t y) {
    if (x < r.left || x >= r.right || y < r.top || y >= r.bottom) return false;
    // An oval larger than the rectangle is cut to it, so opposite corners never overlap.
    ow = std::min(ow, r.Width());
    oh = std::min(oh, r.Height());
    if (ow <= 0 || oh <= 0) return true;
    // The left edge of the corner oval's box, or INT32_MIN for a column between the corners. For a
    // rectangle from 0 to 100 with ow 20, columns below 10 give 0, those from 90 on give 80. Only
    // a pixel in a corner both ways is tested against the oval.
    const int32_t cx = x < r.left + ow / 2 ? r.left : x >= r.right - ow / 2 ? r.right - ow : INT32_MIN;
    const int32_t cy = y < r.top + oh / 2 ? r.top : y >= r.bottom - oh / 2 ? r.bottom - oh : INT32_MIN;
    if (cx == INT32_MIN || cy == INT32_MIN) return true;
    return InOval(PictRect{cy, cx, cy + oh, cx + ow}, x, y);
}

}  // namespace

// May answer an inverted rectangle when nothing is visible, so callers loop with < or compare the
// sides before they use it.
PictRect PictShapeSink::Visible(const PictRect& r) const {
    return {std::max({r.top, fFrame.top, fClip.top}), std::max({r.left, fFrame.left, fClip.left}),
            std::min({r.bottom, fFrame.bottom, fClip.bottom}), std::min({r.right, fFrame.right, fClip.right})};
}

// The covered pixels of each row of the area, as the longest spans.
template <typename Covered>
void PictShapeSink::Spans(const PictRect& area, PictInk ink, Covered covered) {
    for (int32_t y = area.top; y < area.bottom; ++y) {
        int32_t x = area.left;
        while (x < area.right) {
            while (x < area.right && !covered(x, y)) ++x;
            const int32_t start = x;
            while (x < area.right && covered(x, y)) ++x;
            // The row may end without another covered pixel, and then x equals start and no empty
            // span is sent.
            if (x > start) Span(y, start, x, ink);
        }
    }
}

// A shape by its inside test on a box: its verb over the rectangle's
// pixels, a frame the part not inside the box moved in by the pen.
template <typename Inside>
void PictShapeSink::Shape(PictVerb verb, const PictRect& r, Inside inside) {
    // Only the loop is cut to the visible part. The inside test still gets the whole rectangle, so
    // a clip hides part of a curve but never bends it.
    const PictRect area = Visible(r);
    if (verb != PictVerb::kFrame) {
        Spans(area, InkOf(verb), [&](int32_t x, int32_t y) { return inside(r, x, y); });
        return;
    }
    const PictRect inner{r.top + fPenHeight, r.left + fPenWidth, r.bottom - fPenHeight, r.right - fPenWidth};
    // A pen too thick to leave a middle gives a solid shape: a box 10 wide with a pen 5 wide has
    // an inner width of 0.
    const bool hollow = inner.Width() > 0 && inner.Height() > 0;
    Spans(area, PictInk::kFore,
          [&](int32_t x, int32_t y) { return inside(r, x, y) && !(hollow && inside(inner, x, y)); });
}

void PictShapeSink::Rectangle(PictVerb verb, const PictRect& r) {
    const PictRect area = Visible(r);
    if (verb != PictVerb::kFrame) {
        for (int32_t y = area.top; y < area.bottom; ++y)
            if (area.right > area.left) Span(y, area.left, area.right, InkOf(verb));
        return;
    }
    // The sides are compared with r and not with the visible area, so a side cut off by the clip
    // doesn't reappear along the clip's edge.
    Spans(area, PictInk::kFore, [&](int32_t x, int32_t y) {
        return y == r.top || y == r.bottom - 1 || x == r.left || x == r.right - 1;
    });
}

void PictShapeSink::PenSize(int32_t width, int32_t height) {
    fPenWidth = width;
    fPenHeight = height;
}

void PictShapeSink::Line(const PictPoint& from, const PictPoint& to) {
    // A pen without width or height draws no line.
    if (fPenWidth <= 0 || fPenHeight <= 0) return;
    if (fPenWidth > kThinPen || fPenHeight > kThinPen) {
        Polygon(PictVerb::kPaint, SweptPen(from, to));
        return;
    }
    int64_t x = from.h, y = from.v;
    // Differences are taken in 64 bits, since two 32-bit coordinates can lie further apart than an
    // int32_t holds. dy is kept negative, so error is the sum of both. From (0,0) to (3,1) the
    // start is dx 3, dy -1, error 2, and the points are (0,0), (1,0), (2,1), (3,1).
    const int64_t dx = std::abs(int64_t(to.h) - from.h), dy = -std::abs(int64_t(to.v) - from.v);
    const int64_t sx = from.h < to.h ? 1 : -1, sy = from.v < to.v ? 1 : -1;
    int64_t error = dx + dy;
    for (;;) {
        Stamp(int32_t(x), int32_t(y));
        // Tested after the stamp, so a line whose ends are the same still draws the pen once.
        if (x == to.h && y == to.v) break;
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

void PictShapeSink::RoundRect(PictVerb verb, const PictRect& r, int32_t ovalWidth, int32_t ovalHeight) {
    // The lambda is asked about both the outer box and the one moved in by the pen. The corner
    // oval shrinks by twice the inset, so an oval of 16 with a pen of 3 becomes 10 inside; at 0
    // the inner corners are square.
    Shape(verb, r, [&](const PictRect& box, int32_t x, int32_t y) {
        return InRoundRect(box, std::max(ovalWidth - 2 * (box.left - r.left), 0),
                           std::max(ovalHeight - 2 * (box.top - r.top), 0), x, y);
    });
}

void PictShapeSink::Oval(PictVerb verb, const PictRect& r) {
    Shape(verb, r, [](const PictRect& box, int32_t x, int32_t y) { return InOval(box, x, y); });
}

void PictShapeSink::Arc(PictVerb verb, const PictRect& r, int32_t start, int32_t angle) {
    if (angle == 0) return;
    // A negative angle is turned into the same wedge swept forwards: start 90, angle -30 becomes
    // start 60, angle 30.
    if (angle < 0) {
        start += angle;
        angle = -angle;
    }
    const bool whole = angle >= 360;
    // The remainder keeps its sign in C++, hence the second step: -90 becomes 270.
    start = ((start % 360) + 360) % 360;
    // The wedge is measured on r for the outer and the inner oval alike, so a framed arc is a
    // piece of the ring without lines to the centre. InOval runs first and refuses an empty r,
    // which keeps these divisions from meeting zero.
    const auto inWedge = [&](int32_t x, int32_t y) {
        if (whole) return true;
        const double rx = r.Width() / 2.0, ry = r.Height() / 2.0;
        const double px = (x + 0.5 - (r.left + rx)) / rx, py = (y + 0.5 - (r.top + ry)) / ry;
        // With these arguments 0 degrees points up and angles grow clockwise, as y grows
        // downwards: right of the centre gives 90, below it 180, and left of it -90, turned to
        // 270.
        double a = std::atan2(px, -py) * 180.0 / 3.14159265358979323846;
        if (a < 0) a += 360;
        // Measured from the start, so a wedge may pass 0: with start 350 and angle 20, a direction
        // of 5 gives -345, then 15, which is inside. The end is excluded, so wedges that adjoin
        // share no pixel.
        double from = a - start;
        if (from < 0) from += 360;
        return from < angle;
    };
    Shape(verb, r, [&](const PictRect& box, int32_t x, int32_t y) { return InOval(box, x, y) && inWedge(x, y); });
}

void PictShapeSink::Polygon(PictVerb verb, const std::vector<PictPoint>& points) {
    if (points.size() < 2) return;
    if (verb == PictVerb::kFrame) {
        // Framing doesn't join the last point to the first; a caller that wants a closed outline
        // repeats the first point. Filling does close it.
        for (size_t i = 0; i + 1 < points.size(); ++i) Line(points[i], points[i + 1]);
        return;
    }
    int32_t top = points[0].v, bottom = points[0].v;
    for (const PictPoint& p : points) {
        top = std::min(top, p.v);
        bottom = std::max(bottom, p.v);
    }
    // The bottom row is excluded because its pixel centres lie below the lowest point.
    const PictRect rows = Visible(PictRect{top, fFrame.left, bottom, fFrame.right});
    std::vector<double> crossings;
    for (int32_t y = rows.top; y < rows.bottom; ++y) {
        const double yc = y + 0.5;
        crossings.clear();
        for (size_t i = 0; i < points.size(); ++i) {
            const PictPoint& a = points[i];
            const PictPoint& b = points[(i + 1) % points.size()];
            // Points have whole coordinates and yc ends in a half, so no point lies on the scan
            // line. A horizontal edge is skipped here, which keeps the division below from zero,
            // and a closed outline always gives an even number of crossings.
            if ((a.v <= yc) == (b.v <= yc)) continue;
            crossings.push_back(a.h + (yc - a.v) * (b.h - a.h) / double(b.v - a.v));
        }
        std::sort(crossings.begin(), crossings.end());
        for (size_t i = 0; i + 1 < crossings.size(); i += 2) {
            // The first pixel whose centre is at or right of the crossing: 2.3 gives 2, 2.6 gives
            // 3. The end uses the same rule but is excluded, so shapes sharing an edge neither
            // overlap nor leave a gap. Limits are applied before the conversion to int32_t.
            const int32_t from = int32_t(std::max(std::ceil(crossings[i] - 0.5), double(rows.left)));
            const int32_t to = int32_t(std::min(std::ceil(crossings[i + 1] - 0.5), double(rows.right)));
            if (to > from) Span(y, from, to, InkOf(verb));
        }
    }
}

void PictShapeSink::Region(PictVerb verb, const PictRect& bounds, const std::vector<PictRect>& boxes) {
    if (verb != PictVerb::kFrame) {
        // Each box is sent by itself, so boxes need to be disjoint for an inversion: a shared
        // pixel would be sent twice.
        for (const PictRect& b : boxes) {
            const PictRect area = Visible(b);
            for (int32_t y = area.top; y < area.bottom; ++y)
                if (area.right > area.left) Span(y, area.left, area.right, InkOf(verb));
        }
        return;
    }
    // The region less itself moved in by the pen: the pixels within the
    // pen of its edge. Its membership is held over the visible part.
    const PictRect area = Visible(bounds);
    // Needed before the sizes are converted to size_t, where a negative width would become huge.
    if (area.Width() <= 0 || area.Height() <= 0) return;
    const auto index = [&](int32_t x, int32_t y) {
        return size_t(y - area.top) * size_t(area.Width()) + size_t(x - area.left);
    };
    std::vector<uint8_t> in(size_t(area.Width()) * size_t(area.Height()), 0);
    for (const PictRect& b : boxes) {
        // Cutting to the area keeps index() within the vector.
        const PictRect v = Intersect(b, area);
        for (int32_t y = v.top; y < v.bottom; ++y)
            for (int32_t x = v.left; x < v.right; ++x) in[index(x, y)] = 1;
    }
    // The bounds are checked before the lookup because the neighbours asked for below can lie
    // outside the area.
    const auto member = [&](int32_t x, int32_t y) {
        return x >= area.left && x < area.right && y >= area.top && y < area.bottom && in[index(x, y)];
    };
    // With a pen of 0 each pixel would be its own neighbour and no edge would be found.
    const int32_t pw = std::max(fPenWidth, 1), ph = std::max(fPenHeight, 1);
    // A pixel is drawn when a step of one pen size in one of four directions leaves the region. In
    // a box from 0 to 10 with a pen of 2, columns 0, 1, 8 and 9 qualify.
    Spans(area, PictInk::kFore, [&](int32_t x, int32_t y) {
        return member(x, y) && (!member(x - pw, y) || !member(x + pw, y) || !member(x, y - ph) || !member(x, y + ph));
    });
}

// The pen's rectangle moved from one point to another: the convex hull of
// its corners at both ends.
std::vector<PictPoint> PictShapeSink::SweptPen(const PictPoint& a, const PictPoint& b) const {
    std::vector<PictPoint> corners;
    for (const PictPoint& p : {a, b})
        for (const auto& [dx, dy] :
             {std::pair{0, 0}, std::pair{fPenWidth, 0}, std::pair{fPenWidth, fPenHeight}, std::pair{0, fPenHeight}})
            corners.push_back(PictPoint{p.h + dx, p.v + dy});
    // The hull is built by the monotone chain method, which needs the points sorted by h, then v.
    std::sort(corners.begin(), corners.end(),
              [](const PictPoint& p, const PictPoint& q) { return p.h < q.h || (p.h == q.h && p.v < q.v); });
    // Positive when o, p, q turn one way, zero when they are in line or equal. The loops drop
    // points at <= 0, so repeated corners, as when both ends are the same, vanish.
    const auto cross = [](const PictPoint& o, const PictPoint& p, const PictPoint& q) {
        return int64_t(p.h - o.h) * (q.v - o.v) - int64_t(p.v - o.v) * (q.h - o.h);
    };
    std::vector<PictPoint> hull(2 * corners.size());
    size_t k = 0;
    for (size_t i = 0; i < corners.size(); ++i) {
        while (k >= 2 && cross(hull[k - 2], hull[k - 1], corners[i]) <= 0) --k;
        hull[k++] = corners[i];
    }
    // The way back along the other side. t keeps the points of the first chain from being removed.
    for (size_t i = corners.size() - 1, t = k + 1; i-- > 0;) {
        while (k >= t && cross(hull[k - 2], hull[k - 1], corners[i]) <= 0) --k;
        hull[k++] = corners[i];
    }
    // The second chain ends on the starting point, so the last entry is a repeat.
    hull.resize(k > 0 ? k - 1 : 0);
    return hull;
}

// The pen's rectangle at a point, within the frame and the clip.
void PictShapeSink::Stamp(int32_t x, int32_t y) {
    // The pen hangs below and to the right of its point.
    const PictRect area = Visible(PictRect{y, x, y + fPenHeight, x + fPenWidth});
    for (int32_t py = area.top; py < area.bottom; ++py)
        if (area.right > area.left) Span(py, area.left, area.right, PictInk::kFore);
}

}  // namespace mac
