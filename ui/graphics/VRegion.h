// A region shape: a region of the drawing layer, owned or borrowed, whose
// position and size are its bounds; set operations with other regions and
// with rectangles, ovals, rounded rectangles and polygons; and the 'Wrgn'
// handle form (the tag, then the region's data form as the drawing layer
// writes it), read back only when the data is sound.
#pragma once

#include <cstdint>

#include "platform/gdi/Gdi.h"
#include "platform/gdi/GdiTypes.h"
#include "ui/graphics/VShape.h"

class VRegion : public VShape {
public:
    static constexpr int32_t kTag = 0x5772676E;  // 'Wrgn'

    VRegion();
    // The bounds take the arguments unchanged.
    VRegion(int32_t x, int32_t y, int32_t width, int32_t height);
    explicit VRegion(const VRect& r);
    explicit VRegion(const VOval& oval);
    explicit VRegion(const VRoundRect& r);
    explicit VRegion(const VPolygon& polygon);
    VRegion(const VRegion& other);
    VRegion(gdi::HRGN region, bool owns);
    VRegion& operator=(const VRegion&) = delete;
    ~VRegion() override;

    // Moves the region.
    void SetPosition(int32_t x, int32_t y) override;
    // Neither changes the region nor its bounds.
    void SetSize(int32_t width, int32_t height) override;
    void Inset(int32_t dx, int32_t dy) override;
    bool ContainsPoint(const VPoint& p) const override;
    bool ContainsLocalPoint(const VPoint& p) const override;
    bool Overlaps(const VShape& shape) const override;
    void SetEmpty() override;
    // Both sizes 0.
    bool IsEmpty() const override;

    void UpdateBounds();
    // adopt: the region becomes this one's; else its shape is copied.
    void SetRegion(gdi::HRGN region, bool adopt);
    // detach: the caller keeps the region and this one holds a new empty one.
    gdi::HRGN GetRegion(bool detach);
    gdi::HRGN GetRegion() const { return fRegion; }
    bool Owns() const { return fOwns; }

    void CopyFrom(const VRegion& other);
    void CopyFrom(const VRect& r);
    void CopyFrom(const VOval& oval);
    void CopyFrom(const VRoundRect& r);
    void CopyFrom(const VPolygon& polygon);
    void UnionWith(const VRegion& other);
    void UnionWith(const VRect& r);
    void UnionWith(const VOval& oval);
    void UnionWith(const VRoundRect& r);
    void UnionWith(const VPolygon& polygon);
    void IntersectWith(const VRegion& other);
    // Inline: clips are narrowed rectangle by rectangle.
    void IntersectWith(const VRect& r) {
        CombineRect(gdi::Rect{r.GetX(), r.GetY(), r.GetX() + r.GetWidth(), r.GetY() + r.GetHeight()}, gdi::kRgnAnd);
    }
    void IntersectWith(const VOval& oval);
    void IntersectWith(const VRoundRect& r);
    void IntersectWith(const VPolygon& polygon);
    void Subtract(const VRegion& other);
    void Subtract(const VRect& r);
    void Subtract(const VOval& oval);
    void Subtract(const VRoundRect& r);
    void Subtract(const VPolygon& polygon);
    void ExclusiveOrWith(const VRegion& other);
    void ExclusiveOrWith(const VRect& r);
    void ExclusiveOrWith(const VOval& oval);
    void ExclusiveOrWith(const VRoundRect& r);
    void ExclusiveOrWith(const VPolygon& polygon);
    void ExclusiveOrWith(int32_t x, int32_t y, int32_t width, int32_t height);

    // A new block of the memory manager owned by the caller; 0 without a
    // region or memory.
    Handle ToHandle() const;
    // Only a 'Wrgn' block whose data form is sound changes the region.
    void FromHandle(Handle h);

private:
    void Combine(gdi::HRGN other, int32_t mode);
    // The layer answers the new bounds with the combination: no second
    // look-up.
    void CombineRect(const gdi::Rect& rect, int32_t mode) {
        gdi::Rect box;
        if (gdi::CombineRgnRect(fRegion, rect, mode, &box) == gdi::kRegionError) {
            UpdateBounds();
            return;
        }
        fX = box.left;
        fY = box.top;
        fWidth = box.right - box.left;
        fHeight = box.bottom - box.top;
    }

    gdi::HRGN fRegion = 0;
    bool fOwns = true;
};

// The drawing layer's regions of the shapes, owned by the caller.
gdi::HRGN NewRectRegion(const VShape& r);
gdi::HRGN NewOvalRegion(const VShape& oval);
gdi::HRGN NewRoundRectRegion(const VRoundRect& r);
gdi::HRGN NewPolygonRegion(const VPolygon& polygon);
