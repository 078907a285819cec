// The layer's own objects behind the handles: the handle table, regions
// over pixman, pens, brushes, fonts, bitmaps, palettes, metafiles and the
// device contexts with their state, and the pixel surfaces they draw on.
// Only the layer's files include this.
#pragma once

#include <pixman.h>

#include <array>
#include <climits>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/gdi/Gdi.h"
#include "platform/text/Text.h"

namespace mac {
struct GrafPort;
}

namespace gdi::detail {

// ---------------------------------------------------------------- misc

// Normalised so that left <= right and top <= bottom.
inline Rect Normalized(const Rect& r) {
    return Rect{r.left < r.right ? r.left : r.right, r.top < r.bottom ? r.top : r.bottom,
                r.left < r.right ? r.right : r.left, r.top < r.bottom ? r.bottom : r.top};
}
inline Rect Intersect(const Rect& a, const Rect& b) {
    Rect r{a.left > b.left ? a.left : b.left, a.top > b.top ? a.top : b.top, a.right < b.right ? a.right : b.right,
           a.bottom < b.bottom ? a.bottom : b.bottom};
    if (r.right < r.left) r.right = r.left;
    if (r.bottom < r.top) r.bottom = r.top;
    return r;
}
inline bool IsEmpty(const Rect& r) { return r.right <= r.left || r.bottom <= r.top; }
Rect UnionRect(const Rect& a, const Rect& b);

// ---------------------------------------------------------------- regions

// A pixman region: y-x banded rectangles, as GDI keeps them.
class Region {
public:
    Region();
    explicit Region(const Rect& box);
    Region(const Region& other);
    Region(Region&& other) noexcept;
    Region& operator=(const Region& other);
    Region& operator=(Region&& other) noexcept;
    ~Region();

    // Boxes in any order; empty ones are skipped.
    static Region FromBoxes(std::span<const pixman_box32_t> boxes);

    pixman_region32_t* Get() { return &fRegion; }
    const pixman_region32_t* Get() const { return &fRegion; }
    // pixman keeps a region of one box without a data block, and an empty
    // one with a data block of no boxes: the shape and bounds are read from
    // the structure, without a call.
    bool IsEmpty() const { return fRegion.data && fRegion.data->numRects == 0; }
    Rect Bounds() const {
        if (IsEmpty()) return Rect{};
        const pixman_box32_t& b = fRegion.extents;
        return Rect{b.x1, b.y1, b.x2, b.y2};
    }
    std::span<const pixman_box32_t> Boxes() const;
    // kNullRegion, kSimpleRegion or kComplexRegion
    int32_t Shape() const {
        if (!fRegion.data) return kSimpleRegion;
        const long n = fRegion.data->numRects;
        return n == 0 ? kNullRegion : n == 1 ? kSimpleRegion : kComplexRegion;
    }

    void SetRect(const Rect& box);
    void Clear();
    void Union(const Region& other);
    void Intersect(const Region& other);
    void IntersectRect(const Rect& box);
    // IntersectRect of a region of one box with a rectangle, its new
    // bounds in `bounds`; false, changing nothing, for any other region.
    bool IntersectOneBox(const Rect& box, Rect* bounds) {
        if (fRegion.data) return false;
        // Callers' rectangles are nearly always ordered already.
        const Rect r = (box.left <= box.right && box.top <= box.bottom) ? box : Normalized(box);
        const pixman_box32_t& e = fRegion.extents;
        const pixman_box32_t b{e.x1 > r.left ? e.x1 : r.left, e.y1 > r.top ? e.y1 : r.top,
                               e.x2 < r.right ? e.x2 : r.right, e.y2 < r.bottom ? e.y2 : r.bottom};
        if (b.x1 >= b.x2 || b.y1 >= b.y2) {
            Clear();
            *bounds = Rect{};
        } else {
            // Still one box without data: only its extents change.
            fRegion.extents = b;
            *bounds = Rect{b.x1, b.y1, b.x2, b.y2};
        }
        return true;
    }
    void Subtract(const Region& other);
    void Xor(const Region& other);
    void Offset(int32_t dx, int32_t dy);
    bool Contains(int32_t x, int32_t y) const;
    bool Overlaps(const Rect& box) const;
    bool Equals(const Region& other) const;

private:
    pixman_region32_t fRegion;
};

// Rows of spans, added from the top down, into a region.
class SpanCollector {
public:
    void Add(int32_t y, int32_t x0, int32_t x1);
    Region Build() const;

private:
    std::vector<pixman_box32_t> fBoxes;
    int32_t fRowY = INT32_MIN;
    int32_t fRowCount = 0;
    int32_t fPreviousRowCount = 0;
};

// ---------------------------------------------------------------- objects

struct Object {
    explicit Object(ObjectType t) : type(t) {}
    virtual ~Object() = default;
    ObjectType type;
    bool stock = false;
    // Contexts it is selected into: such an object is not deleted.
    int32_t selections = 0;
};

// A brush's pixels: solid, hatched (set bits in the colour, the others in
// the back colour unless the background is transparent), or an 8 x 8
// pattern (one-bit: 0 bits in the text colour, 1 bits in the back colour;
// else colours of its own).
struct BrushData {
    uint32_t style = kBrushSolid;
    COLORREF color = 0;
    uint32_t hatch = 0;
    bool monoPattern = false;
    std::array<uint8_t, 8> rows{};  // bit 7 is the left pixel
    std::array<COLORREF, 64> colors{};
};

struct PenObject : Object {
    PenObject() : Object(ObjectType::kPen) {}
    uint32_t style = kPenSolid;
    int32_t width = 0;
    COLORREF color = 0;
    bool extended = false;
    BrushData brush;
    bool IsNull() const { return (style & kPenStyleMask) == kPenNull || brush.style == kBrushNull; }
};

struct BrushObject : Object {
    BrushObject() : Object(ObjectType::kBrush) {}
    BrushData data;
};

struct FontObject : Object {
    FontObject() : Object(ObjectType::kFont) {}
    LogFont log;
    std::string family;  // UTF-8
    uint16_t style = 0;  // text layer's bits
    int32_t emPixels = 0;
    text::ResolvedFont resolved;
    text::FontMetrics metrics;
    uint64_t generation = 0;
    // Advances of the first 65536 characters, 256 a page, -1 unmeasured.
    std::array<std::unique_ptr<std::array<int16_t, 256>>, 256> pages;
    // Up to date with the text layer: re-resolved after its caches reset.
    bool Resolve();
    // 0 when the character cannot be measured.
    int32_t AdvanceOf(char16_t c);
    text::FontRequest Request() const;
};

struct BitmapObject : Object {
    BitmapObject() : Object(ObjectType::kBitmap) {}
    int32_t width = 0;
    int32_t height = 0;
    uint16_t bitsPerPixel = 32;
    bool dib = false;
    bool topDown = true;
    int32_t rowBytes = 0;
    std::unique_ptr<uint8_t[]> storage;  // rowBytes x height
    std::vector<RgbQuad> colors;         // depths of 8 bits and less
    uint32_t selectedInto = 0;           // the memory context holding it
    // Row y (0 is the top) whatever the order in memory.
    uint8_t* Row(int32_t y) const {
        const int32_t r = topDown ? y : height - 1 - y;
        return storage.get() + size_t(r) * size_t(rowBytes);
    }
};

struct RegionObject : Object {
    RegionObject() : Object(ObjectType::kRegion) {}
    Region region;
};

struct PaletteObject : Object {
    PaletteObject() : Object(ObjectType::kPalette) {}
    std::vector<PaletteEntry> entries;
};

struct MetaFileObject : Object {
    MetaFileObject() : Object(ObjectType::kEnhMetaFile) {}
    std::vector<uint8_t> bytes;
};

class EmfRecorder;

struct DCState {
    HPEN pen = 0;
    HBRUSH brush = 0;
    HFONT font = 0;
    HPALETTE palette = 0;
    HBITMAP bitmap = 0;
    COLORREF textColor = 0;
    COLORREF bkColor = 0xFFFFFF;
    int32_t bkMode = kOpaque;
    int32_t rop2 = kR2CopyPen;
    int32_t polyFillMode = kAlternate;
    int32_t stretchMode = kStretchBlackOnWhite;
    int32_t graphicsMode = kGraphicsCompatible;
    int32_t mapMode = kMapText;
    uint32_t textAlign = 0;
    uint32_t layout = 0;
    Point viewportOrg;
    Point windowOrg;
    Size windowExt{1, 1};
    Size viewportExt{1, 1};
    Point brushOrg;
    Point position;
    bool hasClip = false;
    Region clip;  // device coordinates
};

enum class DCKind : uint8_t { kPort, kMemory, kInformation, kMetafile, kScreen };

// A figure of a path: device points, closed or not.
struct PathFigure {
    std::vector<Point> points;
    bool closed = false;
};

struct DCObject : Object {
    explicit DCObject(ObjectType t) : Object(t) {}
    ~DCObject() override;
    DCKind kind = DCKind::kMemory;
    mac::GrafPort* port = nullptr;
    DeviceMetrics metrics;
    DCState state;
    std::vector<DCState> saved;
    bool inPath = false;
    bool pathReady = false;
    std::vector<PathFigure> path;
    std::unique_ptr<EmfRecorder> recorder;

    Point ToDevice(int32_t x, int32_t y) const {
        return Point{x - state.windowOrg.x + state.viewportOrg.x, y - state.windowOrg.y + state.viewportOrg.y};
    }
    Point ToLogical(int32_t x, int32_t y) const {
        return Point{x + state.windowOrg.x - state.viewportOrg.x, y + state.windowOrg.y - state.viewportOrg.y};
    }
    Rect ToDevice(const Rect& r) const;
};

// ---------------------------------------------------------------- table

// A handle: the kind in the top byte, a generation in the next, the slot
// in the low 16 bits, so that a deleted handle names nothing when its slot
// is used again.
inline constexpr uint32_t kSlotBits = 16;
inline constexpr uint32_t kSlotMask = (1u << kSlotBits) - 1;
struct ObjectSlot {
    std::unique_ptr<Object> object;
    uint8_t generation = 0;
};
// The table of slots (slot 0 unused); found on every call, so inline.
extern std::vector<ObjectSlot> gObjectSlots;

HGDIOBJ AddObject(std::unique_ptr<Object> object);
[[gnu::always_inline]] inline Object* Find(HGDIOBJ handle) {
    const uint32_t slot = handle & kSlotMask;
    if (slot == 0 || slot >= gObjectSlots.size()) return nullptr;
    const ObjectSlot& s = gObjectSlots[slot];
    if (!s.object || s.generation != uint8_t(handle >> kSlotBits) || uint8_t(s.object->type) != uint8_t(handle >> 24))
        return nullptr;
    return s.object.get();
}
template <typename T>
[[gnu::always_inline]] inline T* FindAs(HGDIOBJ handle, ObjectType type) {
    Object* o = Find(handle);
    return (o && o->type == type) ? static_cast<T*>(o) : nullptr;
}
inline PenObject* FindPen(HGDIOBJ h) { return FindAs<PenObject>(h, ObjectType::kPen); }
inline BrushObject* FindBrush(HGDIOBJ h) { return FindAs<BrushObject>(h, ObjectType::kBrush); }
inline FontObject* FindFont(HGDIOBJ h) { return FindAs<FontObject>(h, ObjectType::kFont); }
inline BitmapObject* FindBitmap(HGDIOBJ h) { return FindAs<BitmapObject>(h, ObjectType::kBitmap); }
inline RegionObject* FindRegion(HGDIOBJ h) { return FindAs<RegionObject>(h, ObjectType::kRegion); }
inline PaletteObject* FindPalette(HGDIOBJ h) { return FindAs<PaletteObject>(h, ObjectType::kPalette); }
inline MetaFileObject* FindMetaFile(HGDIOBJ h) { return FindAs<MetaFileObject>(h, ObjectType::kEnhMetaFile); }
inline DCObject* FindDC(HDC handle) {
    Object* o = Find(handle);
    if (!o) return nullptr;
    if (o->type != ObjectType::kDC && o->type != ObjectType::kMemoryDC && o->type != ObjectType::kEnhMetaDC)
        return nullptr;
    return static_cast<DCObject*>(o);
}
// Removes and destroys a non-stock object.
void RemoveObject(HGDIOBJ handle);
// A new brush, its data at the defaults (from the spares when there are).
std::unique_ptr<BrushObject> NewBrushObject();
HGDIOBJ StockObject(int32_t which);
// The one-pixel monochrome bitmap new memory contexts hold.
HBITMAP StockBitmap();
void ResetObjects();
// The metafile contexts open now (DeleteObject records itself in each).
void ForEachMetafileContext(void (*call)(DCObject& dc, HGDIOBJ object), HGDIOBJ object);
// Metafile contexts open now; deleting an object looks for them only then.
void CountMetafileContext(int32_t delta);
void ResetMetafiles();
void ResetPortContexts();

// ---------------------------------------------------------------- surfaces

// Pixels as a context draws them: values in the surface's own form (an
// index for 8 bits and less, 5-5-5 for 16, 0x00RRGGBB for 24 and 32).
struct Surface {
    uint8_t* row0 = nullptr;  // the top row
    ptrdiff_t stride = 0;
    int32_t width = 0;
    int32_t height = 0;
    uint16_t bitsPerPixel = 32;
    const RgbQuad* colors = nullptr;
    int32_t colorCount = 0;
    mac::GrafPort* damagePort = nullptr;  // the port whose damage grows

    bool IsValid() const { return row0 != nullptr && width > 0 && height > 0; }
    bool IsFast32() const { return bitsPerPixel == 32 && stride > 0 && stride % 4 == 0; }
    uint32_t ValueMask() const;
    Rect Bounds() const { return Rect{0, 0, width, height}; }
    uint8_t* Row(int32_t y) const { return row0 + ptrdiff_t(y) * stride; }
    uint32_t Get(int32_t x, int32_t y) const;
    void Set(int32_t x, int32_t y, uint32_t value) const;
    // A colour in the surface's values: the nearest entry of an indexed
    // surface's colours; palette flags ignored.
    uint32_t ValueOf(COLORREF color) const;
    COLORREF ColorOf(uint32_t value) const;
};

bool SurfaceOf(DCObject& dc, Surface* out);
Surface SurfaceOfBitmap(BitmapObject& bitmap);
// Everything drawn within the box reaches the port's damage.
void AddDamage(const Surface& surface, const Rect& box);

// The device's own area: its surface, or a very large one for contexts
// without pixels.
Rect DeviceArea(DCObject& dc);
// The clip of the context as it applies: the clip region, or the device.
Region EffectiveClip(DCObject& dc);

// ---------------------------------------------------------------- paint

// A brush resolved for one surface and context.
// The pattern is read only when not solid, and left unset otherwise: the
// fills of solid boxes are the painters' most frequent call.
struct Paint {
    bool solid = true;
    uint32_t value = 0;
    uint64_t opaque = ~uint64_t(0);  // bit (row * 8 + column): drawn
    int32_t originX = 0;
    int32_t originY = 0;
    std::array<uint32_t, 64> pattern;
};
inline Paint SolidPaint(uint32_t value) {
    Paint p;
    p.value = value;
    return p;
}
Paint PaintOf(const DCObject& dc, const Surface& surface, const BrushData& brush);
BrushData SolidBrushData(COLORREF color);

// The mixes on surface values (ROP2 codes 1 to 16), and the raster
// operations on 32-bit words.
uint32_t Mix(int32_t rop2, uint32_t pen, uint32_t destination);
uint32_t RasterOp(uint32_t rop, uint32_t pattern, uint32_t source, uint32_t destination);

// Paints the covered pixels (device coordinates) within the context's clip
// and the surface; answers the box touched (empty when nothing was).
Rect PaintCoverage(DCObject& dc, const Surface& surface, const Region& covered, const Paint& paint, int32_t rop2);
// The same for one box, without a region where the clip allows.
Rect PaintBox(DCObject& dc, const Surface& surface, const Rect& box, const Paint& paint, int32_t rop2);

// ---------------------------------------------------------------- shapes
// Coverage regions of shapes in device coordinates.

// Pixels of a thin line, its last point left out (or kept).
Region ThinLine(Point from, Point to, bool lastPoint);
// A thick polyline: the points at pixel centres, the pen's caps and joins.
Region WideLine(std::span<const Point> points, int32_t width, uint32_t penStyle, bool closed);
Region EllipseRegion(const Rect& box);
Region RoundRectRegion(const Rect& box, int32_t ovalWidth, int32_t ovalHeight);
// Points at pixel corners; a pixel is inside when its centre is.
Region PolygonRegion(std::span<const Point> points, int32_t fillMode);
// The outline of a shape region drawn with a pen `width` pixels across.
Region OutlineOf(const Region& shape, int32_t width, int32_t height);
// Arcs: the outline, pie and chord of an ellipse between two radials.
enum class ArcKind { kArc, kPie, kChord };
void ArcRegions(const Rect& box, Point start, Point end, ArcKind kind, int32_t penWidth, Region* outline,
                Region* interior);

// ---------------------------------------------------------------- text

// Characters of Windows code page 1252 as UTF-16.
char16_t AnsiToUnicode(uint8_t c);

// The context's font, resolved; null when it has none that can be used.
FontObject* CurrentFont(DCObject& dc);

}  // namespace gdi::detail
