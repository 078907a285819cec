// Points and shapes (see VShape.h).
#include "ui/graphics/VShape.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "toolbox/streams/StreamErrors.h"
#include "toolbox/streams/VStream.h"
#include "toolbox/system/memory/VMemoryMgr.h"
#include "ui/graphics/VFrameGeometry.h"

namespace {

// Implements the integer boxes behind the shapes: position, size, hit tests and set operations in
// VShape, with rectangles, arcs, lines and polygons adding their own rules. Shared operations such
// as Assign, Union and Intersect change a shape through its virtual SetPosition and SetSize, so a
// polygon's points follow its box. A polygon keeps its points as coordinate pairs in a memory
// manager block that is locked only while being read or written, and keeps count, extents and box
// in step with it.
constexpr double kPi = 3.14159265358979323846;
constexpr double kTurn = 2 * kPi;

// The remainder keeps the sign of its argument: 450 degrees comes out as 90, and -450 as -90.
double Reduced(double radians) { return std::fmod(radians, kTurn); }

}  // namespace

// ---------------------------------------------------------------- VShape

void VShape::SetPosition(int32_t x, int32_t y) {
    fX = x;
    fY = y;
}

void VShape::SetSize(int32_t width, int32_t height) {
    fWidth = width;
    fHeight = height;
}

// Left and top edges are inside, right and bottom outside: with x 10 and width 5, the columns 10
// to 14 hit. An empty box contains nothing.
bool VShape::ContainsPoint(const VPoint& p) const {
    return fX <= p.GetX() && p.GetX() < fX + fWidth && fY <= p.GetY() && p.GetY() < fY + fHeight;
}

bool VShape::ContainsLocalPoint(const VPoint& p) const {
    return 0 <= p.GetX() && p.GetX() < fWidth && 0 <= p.GetY() && p.GetY() < fHeight;
}

// Negative amounts grow the box. Sizes are not clamped: width 20 inset by 12 becomes -4, which
// IsEmpty reports as empty.
void VShape::Inset(int32_t dx, int32_t dy) {
    fX += dx;
    fWidth -= 2 * dx;
    fY += dy;
    fHeight -= 2 * dy;
}

// The comparisons are strict, so boxes that only touch count as overlapping: one spanning 0 to 10
// and one starting at 10 do.
bool VShape::Overlaps(const VShape& o) const {
    return !(fX > o.fX + o.fWidth || fY > o.fY + o.fHeight || fX + fWidth < o.fX || fY + fHeight < o.fY);
}

void VShape::SetEmpty() { fX = fY = fWidth = fHeight = 0; }

bool VShape::IsEmpty() const { return fWidth < 1 || fHeight < 1; }

VShape& VShape::Assign(const VShape& other) {
    SetPosition(other.fX, other.fY);
    SetSize(other.fWidth, other.fHeight);
    return *this;
}

VShape& VShape::Union(const VShape& b) {
    const int32_t left = std::min(fX, b.fX), top = std::min(fY, b.fY);
    // The far edges are computed before SetPosition changes fX and fY, which they depend on. Spans
    // 0 to 10 and 5 to 20 give position 0, size 20.
    const int32_t right = std::max(fX + fWidth, b.fX + b.fWidth), bottom = std::max(fY + fHeight, b.fY + b.fHeight);
    SetPosition(left, top);
    SetSize(right - left, bottom - top);
    return *this;
}

VShape& VShape::Intersect(const VShape& b) {
    const int32_t left = std::max(fX, b.fX), top = std::max(fY, b.fY);
    const int32_t right = std::min(fX + fWidth, b.fX + b.fWidth), bottom = std::min(fY + fHeight, b.fY + b.fHeight);
    // Boxes that merely share an edge have no common area and give the empty box at 0, 0.
    if (right > left && bottom > top) {
        SetPosition(left, top);
        SetSize(right - left, bottom - top);
    } else {
        SetPosition(0, 0);
        SetSize(0, 0);
    }
    return *this;
}

// ---------------------------------------------------------------- VRect

VRect::VRect(const VFrameGeometry& frame) {
    int32_t x = 0, y = 0, width = 0, height = 0;
    frame.GetFramePosition(&x, &y);
    frame.GetFrameSize(&width, &height);
    *this = VRect(x, y, width, height);
}

// The 16-bit coordinates are widened before subtracting, so a span from -30000 to 30000 gives
// 60000 without wrapping.
VRect::VRect(mac::Point topLeft, mac::Point bottomRight)
    : VRect(int32_t(topLeft.h), int32_t(topLeft.v), int32_t(bottomRight.h) - int32_t(topLeft.h),
            int32_t(bottomRight.v) - int32_t(topLeft.v)) {}

VRect VRect::FromEdges(int32_t left, int32_t top, int32_t right, int32_t bottom) {
    return VRect(left, top, right - left, bottom - top);
}

void VRect::SetFromFrame(const VFrameGeometry& frame) {
    int32_t x = 0, y = 0, width = 0, height = 0;
    frame.GetFramePosition(&x, &y);
    frame.GetFrameSize(&width, &height);
    SetPosition(x, y);
    SetSize(width, height);
}

// Keeps the low 16 bits of each edge, adding unsigned so that the sum wraps without overflow: x
// 30000 with width 10000 gives right -25536. Callers must keep shapes within the 16-bit range to
// get a usable rectangle.
void VRect::ToQDRect(mac::Rect& out) const {
    out.top = int16_t(uint16_t(uint32_t(fY)));
    out.left = int16_t(uint16_t(uint32_t(fX)));
    out.bottom = int16_t(uint16_t(uint32_t(fY) + uint32_t(fHeight)));
    out.right = int16_t(uint16_t(uint32_t(fX) + uint32_t(fWidth)));
}

void VRect::ToRECT(gdi::Rect& out) const { out = gdi::Rect{fX, fY, fX + fWidth, fY + fHeight}; }

// ---------------------------------------------------------------- VArc

VArc::VArc(int32_t x, int32_t y, int32_t width, int32_t height, int16_t startDegrees, int16_t arcDegrees)
    : VArc(x, y, width, height, startDegrees * kPi / 180.0, arcDegrees * kPi / 180.0) {}

VArc::VArc(int32_t x, int32_t y, int32_t width, int32_t height, double startRadians, double arcRadians)
    : VShape(x, y, width, height), fStartAngle(Reduced(startRadians)), fArcAngle(Reduced(arcRadians)) {
    // Brings the start angle into 0 up to one turn, so -90 degrees becomes 270. The arc angle
    // keeps its sign, and with it the direction.
    if (fStartAngle < 0) fStartAngle += kTurn;
}

// ---------------------------------------------------------------- VLine

VLine::VLine(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    const bool secondIsLeft = x2 < x1;
    const int32_t lx = secondIsLeft ? x2 : x1, ly = secondIsLeft ? y2 : y1;
    const int32_t rx = secondIsLeft ? x1 : x2, ry = secondIsLeft ? y1 : y2;
    fSlope = ly <= ry;
    fX = lx;
    fWidth = rx - lx;
    fHeight = std::abs(y2 - y1);
    // A rising segment's box starts at its right end's height.
    fY = fSlope ? ly : ry;
}

// The sign of the height carries the direction: -30 stores height 30 with fSlope false.
void VLine::SetSize(int32_t width, int32_t height) {
    fSlope = height >= 0;
    VShape::SetSize(width, height < 0 ? -height : height);
}

// ---------------------------------------------------------------- VPolygon

namespace {

// Two 32-bit coordinates, x then y.
constexpr uint32_t kPointBytes = 8;

}  // namespace

// Starts with an empty block. The block may be null when memory is out, which is why the methods
// test fPoints or the count before using it.
VPolygon::VPolygon() { fPoints = DefaultMemoryMgr()->NewBlock(0, 0); }

VPolygon::~VPolygon() {
    if (fPoints) DefaultMemoryMgr()->DisposeBlock(fPoints);
}

void VPolygon::AddPoint(int32_t x, int32_t y) {
    VMemoryMgr* m = DefaultMemoryMgr();
    // The block grows before anything else changes, so on failure the polygon keeps its former
    // points, count and box.
    if (!fPoints || !m->SetBlockSize(fPoints, uint32_t(fCount + 1) * kPointBytes)) return;
    auto* points = static_cast<int32_t*>(m->LockBlock(fPoints));
    if (!points) return;
    points[2 * fCount] = x;
    points[2 * fCount + 1] = y;
    m->UnlockBlock(fPoints);
    fLastX = x;
    fLastY = y;
    // The first point sets the extents outright; comparing it with the zeros left by Clear would
    // pull the box to the origin.
    if (fCount == 0) {
        fMinX = fMaxX = x;
        fMinY = fMaxY = y;
    } else {
        if (x < fMinX) {
            fMinX = x;
        } else if (x > fMaxX) {
            fMaxX = x;
        }
        if (y < fMinY) {
            fMinY = y;
        } else if (y > fMaxY) {
            fMaxY = y;
        }
    }
    fX = fMinX;
    fY = fMinY;
    fWidth = fMaxX - fMinX;
    fHeight = fMaxY - fMinY;
    // Raised last, because the index of the new point and the first-point test above use the old
    // count.
    ++fCount;
}

void VPolygon::AddRelativePoint(int32_t dx, int32_t dy) {
    // With no previous point the offsets are taken as absolute coordinates.
    if (fCount == 0) {
        AddPoint(dx, dy);
    } else {
        AddPoint(fLastX + dx, fLastY + dy);
    }
}

void VPolygon::Close() {
    // One or two points enclose no area and are left alone. Otherwise a copy of the first point is
    // appended, so three points become four, and a second call would append another.
    if (fCount <= 2) return;
    int32_t x = 0, y = 0;
    GetPointAt(0, &x, &y);
    AddPoint(x, y);
}

void VPolygon::GetPointAt(int32_t index, int32_t* x, int32_t* y) const {
    *x = *y = 0;
    // An index out of range, or a block that cannot be locked, yields 0, 0.
    if (index < 0 || index >= fCount || !fPoints) return;
    VMemoryMgr* m = DefaultMemoryMgr();
    const auto* points = static_cast<const int32_t*>(m->LockBlock(fPoints));
    if (!points) return;
    *x = points[2 * index];
    *y = points[2 * index + 1];
    m->UnlockBlock(fPoints);
}

// Moves the stored points by the difference from the present box, then the extents and box to
// match. A polygon without points ignores the call, and a failed lock changes nothing.
void VPolygon::SetPosition(int32_t x, int32_t y) {
    if (fCount == 0 || (x == fX && y == fY)) return;
    const int32_t dx = x - fX, dy = y - fY;
    VMemoryMgr* m = DefaultMemoryMgr();
    auto* points = static_cast<int32_t*>(m->LockBlock(fPoints));
    if (!points) return;
    for (int32_t i = 0; i < fCount; ++i) {
        points[2 * i] += dx;
        points[2 * i + 1] += dy;
    }
    m->UnlockBlock(fPoints);
    fMinX += dx;
    fMaxX += dx;
    fMinY += dy;
    fMaxY += dy;
    fX = x;
    fY = y;
}

void VPolygon::SetSize(int32_t width, int32_t height) {
    // A box of zero width or height has no scale factor, so such a polygon cannot be resized; this
    // also keeps the divisions below from dividing by 0.
    if (fWidth == 0 || fHeight == 0 || (width == fWidth && height == fHeight)) return;
    const double sx = double(width) / fWidth, sy = double(height) / fHeight;
    VMemoryMgr* m = DefaultMemoryMgr();
    auto* points = static_cast<int32_t*>(m->LockBlock(fPoints));
    if (!points) return;
    for (int32_t i = 0; i < fCount; ++i) {
        // Scales about the left and top extents, which stay put: with fMinX 10 and the width going
        // from 20 to 30, a point at 20 moves to 10 * 1.5 + 10 = 25. Fractions are dropped, so
        // repeated resizing can shift points.
        points[2 * i] = int32_t(std::trunc((points[2 * i] - fMinX) * sx + fMinX));
        points[2 * i + 1] = int32_t(std::trunc((points[2 * i + 1] - fMinY) * sy + fMinY));
    }
    m->UnlockBlock(fPoints);
    fMaxX = int32_t(std::trunc((fMaxX - fMinX) * sx + fMinX));
    fMaxY = int32_t(std::trunc((fMaxY - fMinY) * sy + fMinY));
    fWidth = width;
    fHeight = height;
}

// Forgets the points without shrinking the block or touching the box; SetEmpty does both besides.
void VPolygon::Clear() {
    fCount = 0;
    fMinX = fMinY = fMaxX = fMaxY = fLastX = fLastY = 0;
}

void VPolygon::SetEmpty() {
    if (fPoints) DefaultMemoryMgr()->SetBlockSize(fPoints, 0);
    Clear();
    fX = fY = fWidth = fHeight = 0;
}

int32_t VPolygon::LoadFromStream(VStream& stream, int32_t) {
    // A different tag leaves the polygon as it was, though the tag has been consumed from the
    // stream.
    if (stream.GetLong() != kTag) return stream.GetError();
    VMemoryMgr* m = DefaultMemoryMgr();
    if (fPoints) m->DisposeBlock(fPoints);
    fPoints = m->NewBlock(0, 0);
    Clear();
    const int16_t count = stream.GetWord();
    // The count is a signed 16-bit word, so a negative one loads no points. The error is tested
    // again after both reads, so a half-read point is never added; points read before an error
    // remain.
    for (int32_t i = 0; i < count && stream.GetError() == 0; ++i) {
        const int32_t x = stream.GetLong();
        const int32_t y = stream.GetLong();
        if (stream.GetError() != 0) break;
        AddPoint(x, y);
    }
    return stream.GetError();
}

int32_t VPolygon::SaveToStream(VStream& stream, int32_t) {
    // Checked before the first write, so a polygon with too many points leaves the stream
    // untouched, and the count is not written as a 16-bit word.
    if (fCount > kMaxStreamedPoints) return kStreamErrNotSupported;
    stream.PutLong(kTag);
    stream.PutWord(int16_t(fCount));
    for (int32_t i = 0; i < fCount; ++i) {
        int32_t x = 0, y = 0;
        GetPointAt(i, &x, &y);
        stream.PutLong(x);
        stream.PutLong(y);
    }
    return stream.GetError();
}
