// Regions: the pixman region behind every region handle, the calls that
// make, combine, test and move them, and their data form (a 32-byte header
// and y-x banded rectangles, as GDI writes it).
#include <algorithm>
#include <cstring>

#include "platform/gdi/GdiInternal.h"

namespace gdi {

namespace detail {

namespace {

pixman_box32_t BoxOf(const Rect& r) { return pixman_box32_t{r.left, r.top, r.right, r.bottom}; }

}  // namespace

Region::Region() { pixman_region32_init(&fRegion); }

// A box without area becomes the empty region. pixman takes a width and height here, not a far
// corner: left 10 and right 30 pass a width of 20.
Region::Region(const Rect& box) {
    const Rect r = Normalized(box);
    if (detail::IsEmpty(r)) {
        pixman_region32_init(&fRegion);
    } else {
        pixman_region32_init_rect(&fRegion, r.left, r.top, unsigned(r.right - r.left), unsigned(r.bottom - r.top));
    }
}

// The copy reads and may free the destination's old storage, so fRegion has to be initialised
// before it.
Region::Region(const Region& other) {
    pixman_region32_init(&fRegion);
    pixman_region32_copy(&fRegion, const_cast<pixman_region32_t*>(&other.fRegion));
}

// Swapping with a fresh empty region hands the boxes over without allocating, and leaves the
// source empty but valid for its destructor.
Region::Region(Region&& other) noexcept {
    pixman_region32_init(&fRegion);
    std::swap(fRegion, other.fRegion);
}

Region& Region::operator=(const Region& other) {
    if (this != &other) pixman_region32_copy(&fRegion, const_cast<pixman_region32_t*>(&other.fRegion));
    return *this;
}

// The source leaves with this region's former boxes and frees them when it is destroyed. Moving a
// region onto itself changes nothing.
Region& Region::operator=(Region&& other) noexcept {
    std::swap(fRegion, other.fRegion);
    return *this;
}

Region::~Region() { pixman_region32_fini(&fRegion); }

// Boxes may overlap and come in any order, since pixman sorts and merges them. Those without area
// are dropped first, and if none remain the result is the empty region.
Region Region::FromBoxes(std::span<const pixman_box32_t> boxes) {
    Region out;
    std::vector<pixman_box32_t> kept;
    kept.reserve(boxes.size());
    for (const pixman_box32_t& b : boxes)
        if (b.x2 > b.x1 && b.y2 > b.y1) kept.push_back(b);
    if (kept.empty()) return out;
    // The default constructor has already initialised fRegion, so it is released before being
    // initialised again from the boxes.
    pixman_region32_fini(&out.fRegion);
    // When pixman can't build the region, it is set to empty so that the destructor still has a
    // valid one to release. Callers see an empty region, not an error.
    if (!pixman_region32_init_rects(&out.fRegion, kept.data(), int(kept.size()))) pixman_region32_init(&out.fRegion);
    return out;
}

// The span points into the region's own storage (for a single box, into the object itself), so it
// must not be used after the region is changed, moved or destroyed.
std::span<const pixman_box32_t> Region::Boxes() const {
    int count = 0;
    const pixman_box32_t* boxes = pixman_region32_rectangles(const_cast<pixman_region32_t*>(&fRegion), &count);
    return {boxes, size_t(count)};
}

void Region::SetRect(const Rect& box) { *this = Region(box); }
void Region::Clear() { pixman_region32_clear(&fRegion); }
void Region::Union(const Region& other) {
    pixman_region32_union(&fRegion, &fRegion, const_cast<pixman_region32_t*>(&other.fRegion));
}
void Region::Intersect(const Region& other) {
    pixman_region32_intersect(&fRegion, &fRegion, const_cast<pixman_region32_t*>(&other.fRegion));
}
// An empty rectangle empties the region. A true result from IntersectOneBox means that the region
// already holds the intersection, so the general pixman call is skipped.
void Region::IntersectRect(const Rect& box) {
    const Rect r = Normalized(box);
    if (detail::IsEmpty(r)) {
        Clear();
        return;
    }
    // One box meets a rectangle in one box or none: no region is made.
    Rect bounds;
    if (IntersectOneBox(r, &bounds)) return;
    pixman_region32_intersect_rect(&fRegion, &fRegion, r.left, r.top, unsigned(r.right - r.left),
                                   unsigned(r.bottom - r.top));
}
void Region::Subtract(const Region& other) {
    pixman_region32_subtract(&fRegion, &fRegion, const_cast<pixman_region32_t*>(&other.fRegion));
}
void Region::Xor(const Region& other) {
    // (a - b) + (b - a)
    Region b = other;
    // The copy must lose this region's pixels while this region is still whole. With a row of
    // 0..10 here and 5..15 in the other, the copy keeps 10..15, this region then keeps 0..5, and
    // the union joins the two.
    b.Subtract(*this);
    Subtract(other);
    Union(b);
}
void Region::Offset(int32_t dx, int32_t dy) { pixman_region32_translate(&fRegion, dx, dy); }
bool Region::Contains(int32_t x, int32_t y) const {
    return pixman_region32_contains_point(const_cast<pixman_region32_t*>(&fRegion), x, y, nullptr);
}
// A partial overlap counts as well as a full one. Right and bottom edges are exclusive, so boxes
// that merely touch, such as 0..10 and 10..20, don't overlap.
bool Region::Overlaps(const Rect& box) const {
    const Rect r = Normalized(box);
    if (detail::IsEmpty(r)) return false;
    pixman_box32_t b = BoxOf(r);
    return pixman_region32_contains_rectangle(const_cast<pixman_region32_t*>(&fRegion), &b) != PIXMAN_REGION_OUT;
}
bool Region::Equals(const Region& other) const {
    return pixman_region32_equal(const_cast<pixman_region32_t*>(&fRegion),
                                 const_cast<pixman_region32_t*>(&other.fRegion));
}

// Adds the pixels x0 to x1 - 1 of row y; an empty span is ignored and not counted. Rows given from
// top to bottom let equal spans merge into taller boxes. Another order still covers the same
// pixels, only with more boxes.
void SpanCollector::Add(int32_t y, int32_t x0, int32_t x1) {
    if (x1 <= x0) return;
    if (y != fRowY) {
        // A skipped row sets the count to 0, so a span below a gap starts a box of its own.
        fPreviousRowCount = (y == fRowY + 1) ? fRowCount : 0;
        fRowY = y;
        fRowCount = 0;
    }
    ++fRowCount;
    // A row of one span under an equal row of one span: the box grows.
    if (fRowCount == 1 && fPreviousRowCount == 1 && !fBoxes.empty()) {
        pixman_box32_t& last = fBoxes.back();
        // Span 2..8 on row 3 gives a box with y from 3 to 4. The same span on row 4 stretches it
        // to y 5 instead of adding a second box. A further span on row 4 is then pushed
        // separately.
        if (last.y2 == y && last.x1 == x0 && last.x2 == x1) {
            last.y2 = y + 1;
            return;
        }
    }
    fBoxes.push_back(pixman_box32_t{x0, y, x1, y + 1});
}

Region SpanCollector::Build() const { return Region::FromBoxes(fBoxes); }

// An empty rectangle is left out, so its coordinates can't stretch the result: an empty one at 0,0
// joined with 50..60 gives 50..60, not 0..60. When both are empty, b is returned.
Rect UnionRect(const Rect& a, const Rect& b) {
    if (IsEmpty(a)) return b;
    if (IsEmpty(b)) return a;
    return Rect{std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
                std::max(a.bottom, b.bottom)};
}

}  // namespace detail

using detail::FindRegion;
using detail::Region;
using detail::RegionObject;

namespace {

// The create calls below end here: the region is moved into a new object, which is handed to the
// handle table along with its ownership.
HRGN NewRegion(Region region) {
    auto object = std::make_unique<RegionObject>();
    object->region = std::move(region);
    return detail::AddObject(std::move(object));
}

}  // namespace

HRGN CreateRectRgn(int32_t left, int32_t top, int32_t right, int32_t bottom) {
    return NewRegion(Region(Rect{left, top, right, bottom}));
}

HRGN CreateEllipticRgn(int32_t left, int32_t top, int32_t right, int32_t bottom) {
    return NewRegion(detail::EllipseRegion(detail::Normalized(Rect{left, top, right, bottom})));
}

HRGN CreateRoundRectRgn(int32_t left, int32_t top, int32_t right, int32_t bottom, int32_t ovalWidth,
                        int32_t ovalHeight) {
    return NewRegion(
        detail::RoundRectRegion(detail::Normalized(Rect{left, top, right, bottom}), ovalWidth, ovalHeight));
}

HRGN CreatePolygonRgn(std::span<const Point> points, int32_t fillMode) {
    // Too few points still give a valid handle, to an empty region. Two points pass this test but
    // come out empty too, as the fill needs three.
    if (points.size() < 2) return NewRegion(Region());
    return NewRegion(detail::PolygonRegion(points, fillMode));
}

// Returns 0 for malformed data. The header's bounds and rectanglesSize are not consulted, and
// bytes after the last rectangle are ignored. Header and rectangles are copied out with memcpy, so
// the buffer needs no alignment.
HRGN ExtCreateRegion(const void* data, uint32_t size) {
    if (!data || size < sizeof(RegionDataHeader)) return 0;
    RegionDataHeader header;
    std::memcpy(&header, data, sizeof header);
    if (header.size != sizeof(RegionDataHeader) || header.type != kRegionDataRectangles) return 0;
    // The product is taken in 64 bits because a large count would wrap in 32: with 16-byte
    // rectangles, 0x10000000 of them would come to 0. Checking before the reserve also keeps a
    // false count from asking for a huge allocation.
    if (uint64_t(header.count) * sizeof(Rect) > uint64_t(size) - sizeof(RegionDataHeader)) return 0;
    std::vector<pixman_box32_t> boxes;
    boxes.reserve(header.count);
    const auto* bytes = static_cast<const uint8_t*>(data) + sizeof(RegionDataHeader);
    for (uint32_t i = 0; i < header.count; ++i) {
        Rect r;
        std::memcpy(&r, bytes + size_t(i) * sizeof(Rect), sizeof r);
        // One reversed rectangle rejects the whole data. A rectangle of zero width or height
        // passes, and FromBoxes drops it.
        if (r.right < r.left || r.bottom < r.top) return 0;
        boxes.push_back(pixman_box32_t{r.left, r.top, r.right, r.bottom});
    }
    return NewRegion(Region::FromBoxes(boxes));
}

// Meant to be called twice: with a null buffer it returns the size needed, then it fills a buffer
// of at least that size. Three boxes need 32 + 3 * 16 = 80 bytes. A buffer too small gets nothing
// written and 0 returned.
uint32_t GetRegionData(HRGN handle, uint32_t size, void* out) {
    RegionObject* r = FindRegion(handle);
    if (!r) return 0;
    const auto boxes = r->region.Boxes();
    const uint32_t needed = uint32_t(sizeof(RegionDataHeader) + boxes.size() * sizeof(Rect));
    if (!out) return needed;
    if (size < needed) return 0;
    RegionDataHeader header;
    header.count = uint32_t(boxes.size());
    header.rectanglesSize = uint32_t(boxes.size() * sizeof(Rect));
    header.bounds = r->region.Bounds();
    auto* bytes = static_cast<uint8_t*>(out);
    std::memcpy(bytes, &header, sizeof header);
    for (size_t i = 0; i < boxes.size(); ++i) {
        const Rect rect{boxes[i].x1, boxes[i].y1, boxes[i].x2, boxes[i].y2};
        std::memcpy(bytes + sizeof header + i * sizeof(Rect), &rect, sizeof rect);
    }
    return needed;
}

// Returns the shape of the result. All error returns come before the destination is touched, so a
// failed call leaves it as it was.
int32_t CombineRgn(HRGN destination, HRGN a, HRGN b, int32_t mode) {
    RegionObject* d = FindRegion(destination);
    RegionObject* ra = FindRegion(a);
    if (!d || !ra) return kRegionError;
    // A copy has no second operand, so b is not looked up and may be any value.
    if (mode == kRgnCopy) {
        d->region = ra->region;
        return d->region.Shape();
    }
    RegionObject* rb = FindRegion(b);
    if (!rb) return kRegionError;
    if (mode < kRgnAnd || mode > kRgnDiff) return kRegionError;
    // In place when the destination is the first operand; pixman takes a
    // destination that is also an operand.
    Region kept;
    const Region* other = &rb->region;
    if (d != ra) {
        if (d == rb) {
            // Copying a into the destination would overwrite b when they are the same region, so b
            // is saved first. Taking x from y with the result in x thus still gives y - x.
            kept = rb->region;
            other = &kept;
        }
        d->region = ra->region;
    }
    switch (mode) {
        case kRgnAnd: d->region.Intersect(*other); break;
        case kRgnOr: d->region.Union(*other); break;
        case kRgnXor: d->region.Xor(*other); break;
        // The range check above leaves only kRgnDiff for this case.
        default: d->region.Subtract(*other); break;
    }
    return d->region.Shape();
}

namespace {

// Every combination of a region with a rectangle but the most frequent,
// kept apart so that that one stays small.
[[gnu::noinline]] int32_t CombineWithRect(RegionObject& d, const Rect& rect, int32_t mode, Rect* box) {
    switch (mode) {
        case kRgnAnd: d.region.IntersectRect(rect); break;
        case kRgnOr: d.region.Union(Region(rect)); break;
        case kRgnXor: d.region.Xor(Region(rect)); break;
        case kRgnDiff: d.region.Subtract(Region(rect)); break;
        case kRgnCopy: d.region.SetRect(rect); break;
        // An unknown mode returns before the region or the caller's box is changed.
        default: return kRegionError;
    }
    if (box) *box = d.region.Bounds();
    return d.region.Shape();
}

}  // namespace

int32_t CombineRgnRect(HRGN destination, const Rect& rect, int32_t mode, Rect* box) {
    RegionObject* d = FindRegion(destination);
    if (!d) return kRegionError;
    // Clips narrowed box by box, the most frequent: the bounds come with
    // the intersection.
    Rect bounds;
    // On success the region has already been narrowed to one box or none, so its bounds alone tell
    // the shape. On failure the general path does the work.
    if (mode == kRgnAnd && d->region.IntersectOneBox(rect, &bounds)) {
        if (box) *box = bounds;
        return detail::IsEmpty(bounds) ? kNullRegion : kSimpleRegion;
    }
    return CombineWithRect(*d, rect, mode, box);
}

bool SetRectRgn(HRGN handle, int32_t left, int32_t top, int32_t right, int32_t bottom) {
    RegionObject* r = FindRegion(handle);
    if (!r) return false;
    // The contents are replaced inside the same object, so the handle stays valid.
    r->region.SetRect(Rect{left, top, right, bottom});
    return true;
}

int32_t OffsetRgn(HRGN handle, int32_t dx, int32_t dy) {
    RegionObject* r = FindRegion(handle);
    if (!r) return kRegionError;
    r->region.Offset(dx, dy);
    return r->region.Shape();
}

int32_t GetRgnBox(HRGN handle, Rect* box) {
    RegionObject* r = FindRegion(handle);
    if (!r) return kRegionError;
    if (box) *box = r->region.Bounds();
    return r->region.Shape();
}

bool PtInRegion(HRGN handle, int32_t x, int32_t y) {
    RegionObject* r = FindRegion(handle);
    return r && r->region.Contains(x, y);
}

bool RectInRegion(HRGN handle, const Rect& rect) {
    RegionObject* r = FindRegion(handle);
    return r && r->region.Overlaps(rect);
}

bool EqualRgn(HRGN a, HRGN b) {
    RegionObject* ra = FindRegion(a);
    RegionObject* rb = FindRegion(b);
    // Two unknown handles compare as unequal, even when they are the same value.
    return ra && rb && ra->region.Equals(rb->region);
}

}  // namespace gdi
