// Region shapes (see VRegion.h).
#include "ui/graphics/VRegion.h"

#include <cstring>
#include <vector>

#include "platform/gdi/Gdi.h"
#include "toolbox/system/memory/VMemoryMgr.h"

// Pairs a GDI region handle with a cached position and size, so a region of any outline can act as
// a shape. The New functions turn other shapes into fresh regions, which whoever calls them must
// delete or adopt. Set operations go through Combine, or through CombineRect for plain rectangles;
// Combine changes the region and then calls UpdateBounds to bring the cached fields back in line.
// fOwns decides whether this object deletes the handle.
gdi::HRGN NewRectRegion(const VShape& r) {
    // GDI takes edges, not a size: x 10 with width 30 gives left 10 and right 40, and the right
    // and bottom edges lie outside the region.
    return gdi::CreateRectRgn(r.GetX(), r.GetY(), r.GetX() + r.GetWidth(), r.GetY() + r.GetHeight());
}

gdi::HRGN NewOvalRegion(const VShape& oval) {
    return gdi::CreateEllipticRgn(oval.GetX(), oval.GetY(), oval.GetX() + oval.GetWidth(),
                                  oval.GetY() + oval.GetHeight());
}

gdi::HRGN NewRoundRectRegion(const VRoundRect& r) {
    return gdi::CreateRoundRectRgn(r.GetX(), r.GetY(), r.GetX() + r.GetWidth(), r.GetY() + r.GetHeight(),
                                   r.GetOvalWidth(), r.GetOvalHeight());
}

// Winding fill keeps the overlapping parts of a polygon that winds twice round the same area;
// alternate fill would leave holes there.
gdi::HRGN NewPolygonRegion(const VPolygon& polygon) {
    std::vector<gdi::Point> points(size_t(polygon.GetCount()));
    for (int32_t i = 0; i < polygon.GetCount(); ++i) polygon.GetPointAt(i, &points[size_t(i)].x, &points[size_t(i)].y);
    return gdi::CreatePolygonRgn(points, gdi::kWinding);
}

VRegion::VRegion() : fRegion(gdi::CreateRectRgn(0, 0, 0, 0)) {}

VRegion::VRegion(int32_t x, int32_t y, int32_t width, int32_t height)
    : fRegion(gdi::CreateRectRgn(x, y, x + width, y + height)) {
    fX = x;
    fY = y;
    fWidth = width;
    fHeight = height;
}

VRegion::VRegion(const VRect& r) : VShape(r), fRegion(NewRectRegion(r)) {}
VRegion::VRegion(const VOval& oval) : VShape(oval), fRegion(NewOvalRegion(oval)) {}
VRegion::VRegion(const VRoundRect& r) : VShape(r), fRegion(NewRoundRectRegion(r)) {}
VRegion::VRegion(const VPolygon& polygon) : VShape(polygon), fRegion(NewPolygonRegion(polygon)) {}

// CombineRgn needs an existing destination region, hence the empty one made first. The copy gets a
// handle of its own.
VRegion::VRegion(const VRegion& other) : VShape(other), fRegion(gdi::CreateRectRgn(0, 0, 0, 0)) {
    gdi::CombineRgn(fRegion, other.fRegion, 0, gdi::kRgnCopy);
}

// No shape supplies the bounds here, so they are read from the region. With owns false, deleting
// the handle stays the caller's job.
VRegion::VRegion(gdi::HRGN region, bool owns) : fRegion(region), fOwns(owns) { UpdateBounds(); }

VRegion::~VRegion() {
    if (fOwns && fRegion) gdi::DeleteObject(fRegion);
}

// OffsetRgn takes a distance, so fX and fY must still hold the old position when it runs: moving
// from x 10 to 25 shifts by 15.
void VRegion::SetPosition(int32_t x, int32_t y) {
    gdi::OffsetRgn(fRegion, x - fX, y - fY);
    fX = x;
    fY = y;
}

// Resizing and insetting are ignored; the region's content alone sets its size.
void VRegion::SetSize(int32_t, int32_t) {}
void VRegion::Inset(int32_t, int32_t) {}

bool VRegion::ContainsPoint(const VPoint& p) const { return gdi::PtInRegion(fRegion, p.GetX(), p.GetY()); }

// The point counts from the top left of the bounds: local (3, 4) in a region at (10, 20) tests
// (13, 24).
bool VRegion::ContainsLocalPoint(const VPoint& p) const {
    return gdi::PtInRegion(fRegion, fX + p.GetX(), fY + p.GetY());
}

// Tests the bounding rectangle of s, so an oval counts as overlapping even when only an empty
// corner of its box meets the region.
bool VRegion::Overlaps(const VShape& s) const {
    return gdi::RectInRegion(fRegion, gdi::Rect{s.GetX(), s.GetY(), s.GetX() + s.GetWidth(), s.GetY() + s.GetHeight()});
}

void VRegion::SetEmpty() {
    // An owned handle is replaced, but a borrowed one is emptied in place and stays valid for its
    // owner, who sees the change.
    if (fOwns) {
        if (fRegion) gdi::DeleteObject(fRegion);
        fRegion = gdi::CreateRectRgn(0, 0, 0, 0);
    } else {
        gdi::SetRectRgn(fRegion, 0, 0, 0, 0);
    }
    fX = fY = fWidth = fHeight = 0;
}

// Answers from the cached size, so code that changes fRegion must refresh the bounds too.
bool VRegion::IsEmpty() const { return fWidth == 0 && fHeight == 0; }

void VRegion::UpdateBounds() {
    gdi::Rect box;
    gdi::GetRgnBox(fRegion, &box);
    fX = box.left;
    fY = box.top;
    fWidth = box.right - box.left;
    fHeight = box.bottom - box.top;
}

// Without adopt the content is copied into the present handle and the caller keeps region; with
// adopt this object takes region over and will delete it.
void VRegion::SetRegion(gdi::HRGN region, bool adopt) {
    if (!adopt) {
        gdi::CombineRgn(fRegion, region, 0, gdi::kRgnCopy);
    } else {
        // Adopting the handle already held must not delete it first.
        if (fOwns && fRegion && fRegion != region) gdi::DeleteObject(fRegion);
        fRegion = region;
        fOwns = true;
    }
    UpdateBounds();
}

// Without detach the handle remains in use here. With detach the caller takes it, and a new empty
// region replaces it so the destructor cannot delete what was handed out.
gdi::HRGN VRegion::GetRegion(bool detach) {
    const gdi::HRGN region = fRegion;
    if (detach) {
        fRegion = gdi::CreateRectRgn(0, 0, 0, 0);
        fOwns = true;
        UpdateBounds();
    }
    return region;
}

void VRegion::Combine(gdi::HRGN other, int32_t mode) {
    // A copy reads only the first source, so other must stand there; with fRegion first, nothing
    // would change.
    if (mode == gdi::kRgnCopy) {
        gdi::CombineRgn(fRegion, other, 0, gdi::kRgnCopy);
    } else {
        gdi::CombineRgn(fRegion, fRegion, other, mode);
    }
    UpdateBounds();
}

namespace {

// A shape's region for one operation.
class Temporary {
public:
    // Takes over a fresh region and deletes it on destruction; copying is barred because two
    // holders would delete the same handle.
    explicit Temporary(gdi::HRGN r) : fRegion(r) {}
    ~Temporary() { gdi::DeleteObject(fRegion); }
    Temporary(const Temporary&) = delete;
    Temporary& operator=(const Temporary&) = delete;
    gdi::HRGN Get() const { return fRegion; }

private:
    gdi::HRGN fRegion;
};

}  // namespace

void VRegion::CopyFrom(const VRegion& o) { Combine(o.fRegion, gdi::kRgnCopy); }
namespace {

gdi::Rect EdgesOf(const VShape& r) { return gdi::Rect{r.GetX(), r.GetY(), r.GetX() + r.GetWidth(), r.GetY() + r.GetHeight()}; }

}  // namespace

// A rectangle needs no region of its own to combine with.
void VRegion::CopyFrom(const VRect& r) {
    CombineRect(EdgesOf(r), gdi::kRgnCopy);
}
// The Temporary lives until the end of the full expression, so its region outlasts the Combine
// call and is deleted right after.
void VRegion::CopyFrom(const VOval& o) { Combine(Temporary(NewOvalRegion(o)).Get(), gdi::kRgnCopy); }
void VRegion::CopyFrom(const VRoundRect& r) { Combine(Temporary(NewRoundRectRegion(r)).Get(), gdi::kRgnCopy); }
void VRegion::CopyFrom(const VPolygon& p) { Combine(Temporary(NewPolygonRegion(p)).Get(), gdi::kRgnCopy); }
void VRegion::UnionWith(const VRegion& o) { Combine(o.fRegion, gdi::kRgnOr); }
void VRegion::UnionWith(const VRect& r) {
    CombineRect(EdgesOf(r), gdi::kRgnOr);
}
void VRegion::UnionWith(const VOval& o) { Combine(Temporary(NewOvalRegion(o)).Get(), gdi::kRgnOr); }
void VRegion::UnionWith(const VRoundRect& r) { Combine(Temporary(NewRoundRectRegion(r)).Get(), gdi::kRgnOr); }
void VRegion::UnionWith(const VPolygon& p) { Combine(Temporary(NewPolygonRegion(p)).Get(), gdi::kRgnOr); }
void VRegion::IntersectWith(const VRegion& o) { Combine(o.fRegion, gdi::kRgnAnd); }
void VRegion::IntersectWith(const VOval& o) { Combine(Temporary(NewOvalRegion(o)).Get(), gdi::kRgnAnd); }
void VRegion::IntersectWith(const VRoundRect& r) { Combine(Temporary(NewRoundRectRegion(r)).Get(), gdi::kRgnAnd); }
void VRegion::IntersectWith(const VPolygon& p) { Combine(Temporary(NewPolygonRegion(p)).Get(), gdi::kRgnAnd); }
// Order matters for a difference: o is cut out of this region, not the reverse.
void VRegion::Subtract(const VRegion& o) { Combine(o.fRegion, gdi::kRgnDiff); }
void VRegion::Subtract(const VRect& r) {
    CombineRect(EdgesOf(r), gdi::kRgnDiff);
}
void VRegion::Subtract(const VOval& o) { Combine(Temporary(NewOvalRegion(o)).Get(), gdi::kRgnDiff); }
void VRegion::Subtract(const VRoundRect& r) { Combine(Temporary(NewRoundRectRegion(r)).Get(), gdi::kRgnDiff); }
void VRegion::Subtract(const VPolygon& p) { Combine(Temporary(NewPolygonRegion(p)).Get(), gdi::kRgnDiff); }
// Keeps points lying in exactly one of the two: spans 0 to 10 and 5 to 15 leave 0 to 5 and 10 to
// 15.
void VRegion::ExclusiveOrWith(const VRegion& o) { Combine(o.fRegion, gdi::kRgnXor); }
void VRegion::ExclusiveOrWith(const VRect& r) {
    CombineRect(EdgesOf(r), gdi::kRgnXor);
}
void VRegion::ExclusiveOrWith(const VOval& o) { Combine(Temporary(NewOvalRegion(o)).Get(), gdi::kRgnXor); }
void VRegion::ExclusiveOrWith(const VRoundRect& r) { Combine(Temporary(NewRoundRectRegion(r)).Get(), gdi::kRgnXor); }
void VRegion::ExclusiveOrWith(const VPolygon& p) { Combine(Temporary(NewPolygonRegion(p)).Get(), gdi::kRgnXor); }
void VRegion::ExclusiveOrWith(int32_t x, int32_t y, int32_t width, int32_t height) {
    CombineRect(gdi::Rect{x, y, x + width, y + height}, gdi::kRgnXor);
}

// Returns a new block holding a 4-byte tag and then the region data, or 0 on failure; 48 bytes of
// data make a 52-byte block.
Handle VRegion::ToHandle() const {
    if (!fRegion) return 0;
    // With a null buffer, GetRegionData just reports the size needed.
    const uint32_t size = gdi::GetRegionData(fRegion, 0, nullptr);
    if (size == 0) return 0;
    VMemoryMgr* m = DefaultMemoryMgr();
    const Handle h = m->NewBlock(size + 4, 0);
    if (!h) return 0;
    auto* bytes = static_cast<uint8_t*>(m->LockBlock(h));
    if (!bytes) {
        m->DisposeBlock(h);
        return 0;
    }
    std::memcpy(bytes, &kTag, 4);
    gdi::GetRegionData(fRegion, size, bytes + 4);
    m->UnlockBlock(h);
    return h;
}

// The region stays as it was if the block is missing, too short, wrongly tagged or rejected by
// GDI. The block itself is not disposed of.
void VRegion::FromHandle(Handle h) {
    VMemoryMgr* m = DefaultMemoryMgr();
    if (!h) return;
    const uint32_t size = m->GetBlockSize(h);
    // Without this check, size - 4 would wrap round to a huge unsigned length.
    if (size < 4) return;
    const auto* bytes = static_cast<const uint8_t*>(m->LockBlock(h));
    if (!bytes) return;
    int32_t tag = 0;
    std::memcpy(&tag, bytes, 4);
    // The data is read straight from the locked block, so unlocking has to wait until the region
    // is built.
    const gdi::HRGN region = tag == kTag ? gdi::ExtCreateRegion(bytes + 4, size - 4) : 0;
    m->UnlockBlock(h);
    if (region) SetRegion(region, true);
}
