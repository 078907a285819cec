// Rectangle helpers and rectangle-list regions.
#include "platform/toolbox/Regions.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace mac {

namespace {

using RectList = std::vector<Rect>;

// Keeps a region as a plain array of Rect in a handle's block. The region operations copy the
// arrays out, compute on vectors and write the result back last, which is why a destination may
// also be a source. A bad handle reads as the empty list. The rectangles of a list must stay
// disjoint, and the operations that combine regions build their results so that they do.
RectList ReadRegion(RgnHandle rgn) {
    RectList list;
    if (!IsValidHandle(rgn)) return list;
    const int32_t size = GetHandleSize(rgn);
    if (size <= 0) return list;
    const size_t count = size_t(size) / sizeof(Rect);
    list.resize(count);
    std::memcpy(list.data(), HandleData(rgn), count * sizeof(Rect));
    return list;
}

// Leaves the region as it was when the handle cannot be resized.
bool WriteRegion(RgnHandle rgn, const RectList& list) {
    if (!IsValidHandle(rgn)) return false;
    const int32_t size = int32_t(list.size() * sizeof(Rect));
    SetHandleSize(rgn, size);
    if (MemError() != 0) return false;
    // The data pointer is fetched only after the resize, because resizing may move the block.
    if (size > 0) std::memcpy(HandleData(rgn), list.data(), size_t(size));
    return true;
}

// The parts of r outside cut, appended to out (at most four).
void SubtractRect(const Rect& r, const Rect& cut, RectList* out) {
    Rect common;
    if (!SectRect(r, cut, &common)) {
        out->push_back(r);
        return;
    }
    // The strips above and below take the full width and the side pieces only the common rows, so
    // no two pieces overlap. A 10 by 10 square at the origin cut by rows 2 to 4, columns 3 to 5
    // gives areas 20, 50, 9 and 12, together 91 = 100 - 9.
    if (r.top < common.top) out->push_back(Rect{r.top, r.left, common.top, r.right});
    if (common.bottom < r.bottom) out->push_back(Rect{common.bottom, r.left, r.bottom, r.right});
    if (r.left < common.left) out->push_back(Rect{common.top, r.left, common.bottom, common.left});
    if (common.right < r.right) out->push_back(Rect{common.top, common.right, common.bottom, r.right});
}

RectList Subtract(const RectList& from, const RectList& cut) {
    RectList pieces = from;
    for (const Rect& c : cut) {
        // Each cut works on what the earlier cuts left, so the result lies outside all of them.
        RectList next;
        for (const Rect& p : pieces) SubtractRect(p, c, &next);
        pieces.swap(next);
    }
    return pieces;
}

int64_t AreaOf(const RectList& list) {
    // The sides can reach 65535, whose square does not fit in 32 bits.
    int64_t area = 0;
    for (const Rect& r : list) area += int64_t(r.bottom - r.top) * int64_t(r.right - r.left);
    return area;
}

}  // namespace

bool PtInRect(Point p, const Rect& r) { return p.h >= r.left && p.h < r.right && p.v >= r.top && p.v < r.bottom; }

bool EmptyRect(const Rect& r) { return r.bottom <= r.top || r.right <= r.left; }

bool SectRect(const Rect& a, const Rect& b, Rect* out) {
    // Built in a local first, so out may point at a or b. Rectangles that only share an edge do
    // not meet.
    Rect c{std::max(a.top, b.top), std::max(a.left, b.left), std::min(a.bottom, b.bottom), std::min(a.right, b.right)};
    const bool meet = !EmptyRect(c);
    if (out) *out = meet ? c : Rect{};
    return meet;
}

void OffsetRect(Rect* r, int16_t dh, int16_t dv) {
    if (!r) return;
    r->left = int16_t(r->left + dh);
    r->right = int16_t(r->right + dh);
    r->top = int16_t(r->top + dv);
    r->bottom = int16_t(r->bottom + dv);
}

bool EqualRect(const Rect& a, const Rect& b) {
    return a.top == b.top && a.left == b.left && a.bottom == b.bottom && a.right == b.right;
}

RgnHandle NewRgn() { return NewHandle(0); }

void DisposeRgn(RgnHandle rgn) {
    if (IsValidHandle(rgn)) DisposeHandle(rgn);
}

void SetEmptyRgn(RgnHandle rgn) { WriteRegion(rgn, {}); }

void RectRgn(RgnHandle rgn, const Rect& r) {
    RectList list;
    // An empty rectangle is stored as no rectangle, since EmptyRgn looks only at whether the list
    // is empty.
    if (!EmptyRect(r)) list.push_back(r);
    WriteRegion(rgn, list);
}

void CopyRgn(RgnHandle src, RgnHandle dst) {
    if (src == dst) return;
    WriteRegion(dst, ReadRegion(src));
}

void UnionRgn(RgnHandle a, RgnHandle b, RgnHandle dst) {
    RectList first = ReadRegion(a);
    // Only the parts of b outside a are added, which keeps the list disjoint: columns 0 to 9
    // joined with 5 to 14 add just 10 to 14. Neighbouring pieces are not merged.
    const RectList added = Subtract(ReadRegion(b), first);
    first.insert(first.end(), added.begin(), added.end());
    WriteRegion(dst, first);
}

void SectRgn(RgnHandle a, RgnHandle b, RgnHandle dst) {
    const RectList first = ReadRegion(a);
    const RectList second = ReadRegion(b);
    RectList common;
    for (const Rect& x : first) {
        for (const Rect& y : second) {
            Rect c;
            if (SectRect(x, y, &c)) common.push_back(c);
        }
    }
    WriteRegion(dst, common);
}

void DiffRgn(RgnHandle a, RgnHandle b, RgnHandle dst) { WriteRegion(dst, Subtract(ReadRegion(a), ReadRegion(b))); }

void OffsetRgn(RgnHandle rgn, int16_t dh, int16_t dv) {
    RectList list = ReadRegion(rgn);
    for (Rect& r : list) OffsetRect(&r, dh, dv);
    WriteRegion(rgn, list);
}

bool EmptyRgn(RgnHandle rgn) { return ReadRegion(rgn).empty(); }

bool PtInRgn(Point p, RgnHandle rgn) {
    for (const Rect& r : ReadRegion(rgn)) {
        if (PtInRect(p, r)) return true;
    }
    return false;
}

Rect GetRegionBounds(RgnHandle rgn) {
    const RectList list = ReadRegion(rgn);
    if (list.empty()) return Rect{};
    // Starts from a real member; a zero rectangle would pull the bounds to the origin.
    Rect b = list.front();
    for (const Rect& r : list) {
        b.top = std::min(b.top, r.top);
        b.left = std::min(b.left, r.left);
        b.bottom = std::max(b.bottom, r.bottom);
        b.right = std::max(b.right, r.right);
    }
    return b;
}

bool EqualRgn(RgnHandle a, RgnHandle b) {
    const RectList first = ReadRegion(a);
    const RectList second = ReadRegion(b);
    // The same pixels may be split into different rectangles, so the lists are not compared
    // directly: neither may have anything left outside the other.
    return Subtract(first, second).empty() && Subtract(second, first).empty() && AreaOf(first) == AreaOf(second);
}

}  // namespace mac
