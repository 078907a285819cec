// Points, rectangle helpers and regions of the headless drawing layer. A
// region is a relocatable handle holding a list of disjoint rectangles in
// machine order; the empty list is the empty region. Operations that grow a
// region can fail for memory: MemError says so and the destination is left
// as it was.
#pragma once

#include <cstdint>

#include "platform/toolbox/Memory.h"
#include "platform/toolbox/QuickDrawText.h"

namespace mac {

struct Point {
    int16_t v = 0;
    int16_t h = 0;
};

using RgnHandle = Handle;

bool PtInRect(Point p, const Rect& r);
bool EmptyRect(const Rect& r);
// Answers whether the two rectangles meet; *out is their common part (the
// empty rectangle when they do not meet).
bool SectRect(const Rect& a, const Rect& b, Rect* out);
void OffsetRect(Rect* r, int16_t dh, int16_t dv);
bool EqualRect(const Rect& a, const Rect& b);

// 0 with MemError set when no memory is left.
RgnHandle NewRgn();
void DisposeRgn(RgnHandle rgn);
void SetEmptyRgn(RgnHandle rgn);
void RectRgn(RgnHandle rgn, const Rect& r);
void CopyRgn(RgnHandle src, RgnHandle dst);
// dst may be a or b.
void UnionRgn(RgnHandle a, RgnHandle b, RgnHandle dst);
void SectRgn(RgnHandle a, RgnHandle b, RgnHandle dst);
void DiffRgn(RgnHandle a, RgnHandle b, RgnHandle dst);
void OffsetRgn(RgnHandle rgn, int16_t dh, int16_t dv);
// A bad handle counts as empty.
bool EmptyRgn(RgnHandle rgn);
bool PtInRgn(Point p, RgnHandle rgn);
// The smallest rectangle around the region; the empty rectangle for none.
Rect GetRegionBounds(RgnHandle rgn);
// Covers the same pixels.
bool EqualRgn(RgnHandle a, RgnHandle b);

}  // namespace mac
