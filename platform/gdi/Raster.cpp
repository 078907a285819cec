// Pixels: the surfaces contexts draw on (a port's pixel map, a bitmap in
// any depth), brushes resolved into surface values, the mixes of pens and
// brushes and the raster operations of bit copies by their truth tables,
// and the filling of covered pixels within a context's clip. Solid copies
// into 32-bit surfaces go to pixman; everything else is exact code here.
#include <algorithm>
#include <climits>

#include "platform/gdi/GdiInternal.h"
#include "platform/raster/PixelMap.h"
#include "platform/toolbox/WindowSystem.h"

namespace gdi::detail {

namespace {

// Hatches as 8 rows, bit 7 the left pixel; the diagonals are the rows the
// painters name for them.
constexpr uint8_t kHatchRows[6][8] = {
    {0x00, 0x00, 0x00, 0x00, 0xFF, 0x00, 0x00, 0x00},  // horizontal
    {0x08, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08},  // vertical
    {0x80, 0x40, 0x20, 0x10, 0x08, 0x04, 0x02, 0x01},  // forward diagonal
    {0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80},  // backward diagonal
    {0x08, 0x08, 0x08, 0x08, 0xFF, 0x08, 0x08, 0x08},  // cross
    {0x81, 0x42, 0x24, 0x18, 0x18, 0x24, 0x42, 0x81},  // diagonal cross
};

// Contexts without pixels still clip and bound what they record.
constexpr int32_t kUnboundedExtent = 1 << 27;

// Squared distance in colour space, enough for comparing without a root. The largest value is 3 x
// 255 x 255 = 195075, well within 32 bits.
int32_t Distance(const RgbQuad& q, uint8_t r, uint8_t g, uint8_t b) {
    const int32_t dr = int32_t(q.red) - r, dg = int32_t(q.green) - g, db = int32_t(q.blue) - b;
    return dr * dr + dg * dg + db * db;
}

// Short forms of the common mixes, kept out of the bit loop in Mix because this runs once per
// pixel. Inverted results have bits above the pixel's depth, so the caller masks them.
inline uint32_t MixSolid(int32_t rop2, uint32_t p, uint32_t d) {
    switch (rop2) {
        case kR2CopyPen: return p;
        case kR2MaskPen: return p & d;
        case kR2NotXorPen: return ~(p ^ d);
        case kR2Not: return ~d;
        case kR2XorPen: return p ^ d;
        case kR2MergePen: return p | d;
        default: return Mix(rop2, p, d);
    }
}

// Fills a box without clipping and without reporting damage. The caller must already have cut the
// box to the surface, as PaintBox and PaintCoverage do.
void FillBoxRaw(const Surface& s, const Rect& b, const Paint& paint, int32_t rop2) {
    if (IsEmpty(b) || rop2 == kR2Nop) return;
    const uint32_t mask = s.ValueMask();
    if (s.IsFast32()) {
        auto* bits = reinterpret_cast<uint32_t*>(s.row0);
        if (paint.solid && rop2 == kR2CopyPen) {
            // pixman counts the stride in 32-bit words, hence the division by 4.
            pixman_fill(bits, int(s.stride / 4), 32, b.left, b.top, b.right - b.left, b.bottom - b.top,
                        paint.value & mask);
            return;
        }
        for (int32_t y = b.top; y < b.bottom; ++y) {
            auto* row = reinterpret_cast<uint32_t*>(s.Row(y));
            if (paint.solid) {
                for (int32_t x = b.left; x < b.right; ++x) row[x] = MixSolid(rop2, paint.value, row[x]) & mask;
                continue;
            }
            // The mask wraps negative differences correctly: y 3 with origin 5 gives -2 & 7 = 6,
            // where a plain remainder would give a negative index.
            const int32_t py = ((y - paint.originY) & 7) * 8;
            for (int32_t x = b.left; x < b.right; ++x) {
                const int32_t i = py + ((x - paint.originX) & 7);
                // A clear bit means this pattern pixel is transparent, so the destination stays as
                // it is whatever the mix.
                if (!(paint.opaque >> i & 1)) continue;
                row[x] = MixSolid(rop2, paint.pattern[size_t(i)], row[x]) & mask;
            }
        }
        return;
    }
    // The general path for other surfaces, one pixel at a time through Get and Set, with the same
    // pattern rules as above.
    for (int32_t y = b.top; y < b.bottom; ++y) {
        const int32_t py = ((y - paint.originY) & 7) * 8;
        for (int32_t x = b.left; x < b.right; ++x) {
            uint32_t p = paint.value;
            if (!paint.solid) {
                const int32_t i = py + ((x - paint.originX) & 7);
                if (!(paint.opaque >> i & 1)) continue;
                p = paint.pattern[size_t(i)];
            }
            s.Set(x, y, MixSolid(rop2, p, s.Get(x, y)) & mask);
        }
    }
}

}  // namespace

// The bits of a pixel value that carry colour: 15 of a 16-bit pixel, and the low 24 of a 32-bit
// one.
uint32_t Surface::ValueMask() const {
    switch (bitsPerPixel) {
        case 1: return 0x1;
        case 2: return 0x3;
        case 4: return 0xF;
        case 8: return 0xFF;
        case 16: return 0x7FFF;
        default: return 0xFFFFFF;
    }
}

// Reads a pixel as an index or packed colour without checking bounds. In packed depths the
// leftmost pixel has the highest bits: at 2 bits, x 5 is in byte 1, shifted by 4.
uint32_t Surface::Get(int32_t x, int32_t y) const {
    const uint8_t* row = Row(y);
    switch (bitsPerPixel) {
        case 1: return (row[x >> 3] >> (7 - (x & 7))) & 1;
        case 2: return (row[x >> 2] >> (6 - 2 * (x & 3))) & 3;
        case 4: return (row[x >> 1] >> ((x & 1) ? 0 : 4)) & 0xF;
        case 8: return row[x];
        case 16: return uint32_t(row[2 * x] | (row[2 * x + 1] << 8)) & 0x7FFF;
        case 24: return uint32_t(row[3 * x]) | (uint32_t(row[3 * x + 1]) << 8) | (uint32_t(row[3 * x + 2]) << 16);
        default: return reinterpret_cast<const uint32_t*>(row)[x] & 0xFFFFFF;
    }
}

// The counterpart of Get, with the same layout. Depths below 8 rewrite only their own bits, so
// neighbours in the byte survive.
void Surface::Set(int32_t x, int32_t y, uint32_t v) const {
    uint8_t* row = Row(y);
    switch (bitsPerPixel) {
        case 1: {
            const uint8_t bit = uint8_t(0x80 >> (x & 7));
            row[x >> 3] = (v & 1) ? uint8_t(row[x >> 3] | bit) : uint8_t(row[x >> 3] & ~bit);
            return;
        }
        case 2: {
            const int shift = 6 - 2 * (x & 3);
            row[x >> 2] = uint8_t((row[x >> 2] & ~(3 << shift)) | ((v & 3) << shift));
            return;
        }
        case 4: {
            const int shift = (x & 1) ? 0 : 4;
            row[x >> 1] = uint8_t((row[x >> 1] & ~(0xF << shift)) | ((v & 0xF) << shift));
            return;
        }
        case 8: row[x] = uint8_t(v); return;
        case 16:
            row[2 * x] = uint8_t(v);
            // Clears the top bit, which is no part of the 5-5-5 colour.
            row[2 * x + 1] = uint8_t((v >> 8) & 0x7F);
            return;
        case 24:
            row[3 * x] = uint8_t(v);
            row[3 * x + 1] = uint8_t(v >> 8);
            row[3 * x + 2] = uint8_t(v >> 16);
            return;
        default: reinterpret_cast<uint32_t*>(row)[x] = v & 0xFFFFFF; return;
    }
}

// Turns a colour into what a pixel of this surface stores: packed bits from 16 bits up, an index
// below. At 16 bits, red 255, green 128, blue 0 become 31, 16 and 0, or 0x7E00.
uint32_t Surface::ValueOf(COLORREF color) const {
    const uint8_t r = RedOf(color), g = GreenOf(color), b = BlueOf(color);
    switch (bitsPerPixel) {
        case 24:
        case 32: return (uint32_t(r) << 16) | (uint32_t(g) << 8) | b;
        case 16: return (uint32_t(r >> 3) << 10) | (uint32_t(g >> 3) << 5) | uint32_t(b >> 3);
        default: break;
    }
    // A colour flagged as a palette index names its entry directly, provided the table has it.
    // Otherwise the low bytes are matched as an ordinary colour.
    if ((color & 0xFF000000u) == kPaletteIndexFlag && int32_t(color & 0xFF) < colorCount) return color & 0xFF;
    // Without a colour table the mean brightness decides: from 128 up all bits are set, below that
    // none, which agrees with what ColorOf returns for such surfaces.
    if (colorCount <= 0) return (int32_t(r) + g + b) >= 3 * 128 ? ValueMask() : 0;
    int32_t best = 0;
    int32_t bestDistance = INT32_MAX;
    // Bounded by the mask too, so that the index found fits in a pixel even if the table is longer
    // than the depth can address.
    for (int32_t i = 0; i < colorCount && i <= int32_t(ValueMask()); ++i) {
        const int32_t d = Distance(colors[i], r, g, b);
        // The strict comparison keeps the lowest index among equally near colours.
        if (d < bestDistance) {
            bestDistance = d;
            best = i;
            if (d == 0) break;
        }
    }
    return uint32_t(best);
}

COLORREF Surface::ColorOf(uint32_t value) const {
    switch (bitsPerPixel) {
        case 24:
        case 32: return Rgb(uint8_t(value >> 16), uint8_t(value >> 8), uint8_t(value));
        case 16: {
            // Repeats the high bits in the low ones so that the range is filled: 31 becomes 255
            // and 16 becomes 132. A bare shift would end at 248.
            const auto expand = [](uint32_t v) { return uint8_t((v << 3) | (v >> 2)); };
            return Rgb(expand((value >> 10) & 31), expand((value >> 5) & 31), expand(value & 31));
        }
        default: break;
    }
    // Indices beyond the table fall through to black for 0 and white for the rest.
    if (int32_t(value) < colorCount) {
        const RgbQuad& q = colors[value];
        return Rgb(q.red, q.green, q.blue);
    }
    return value ? 0xFFFFFF : 0;
}

// A view on the bitmap's own pixels and colours, not a copy: it must not outlive the bitmap or a
// change of its storage. Without storage the surface is returned in its default state.
Surface SurfaceOfBitmap(BitmapObject& bitmap) {
    Surface s;
    if (!bitmap.storage) return s;
    s.width = bitmap.width;
    s.height = bitmap.height;
    s.bitsPerPixel = bitmap.bitsPerPixel;
    // A bottom-up bitmap keeps its top row last in memory, so stepping down the picture means
    // stepping back by a row.
    s.stride = bitmap.topDown ? bitmap.rowBytes : -ptrdiff_t(bitmap.rowBytes);
    s.row0 = bitmap.Row(0);
    s.colors = bitmap.colors.data();
    s.colorCount = int32_t(bitmap.colors.size());
    return s;
}

// Finds the pixels behind a context, and returns false if there are none. The surface is looked up
// anew at each call and should not be kept across changes to the port or the selected bitmap.
bool SurfaceOf(DCObject& dc, Surface* out) {
    *out = Surface{};
    switch (dc.kind) {
        case DCKind::kPort: {
            raster::PixelMap* map = mac::GetPortPixelMap(dc.port);
            if (!map || !map->Data()) return false;
            out->row0 = map->Data();
            out->stride = map->RowBytes();
            out->width = map->Width();
            out->height = map->Height();
            out->bitsPerPixel = 32;
            // Only port surfaces carry this, which is why drawing into a memory bitmap reports no
            // damage.
            out->damagePort = dc.port;
            return out->IsValid();
        }
        case DCKind::kMemory: {
            BitmapObject* b = FindBitmap(dc.state.bitmap);
            if (!b) return false;
            *out = SurfaceOfBitmap(*b);
            return out->IsValid();
        }
        default: return false;
    }
}

void AddDamage(const Surface& surface, const Rect& box) {
    if (!surface.damagePort || IsEmpty(box)) return;
    // Port rectangles have 16-bit sides, so larger coordinates are held at the limits instead of
    // wrapping round.
    const auto clamp16 = [](int32_t v) { return int16_t(std::clamp(v, -32768, 32767)); };
    mac::AddPortDamage(surface.damagePort,
                       mac::Rect{clamp16(box.top), clamp16(box.left), clamp16(box.bottom), clamp16(box.right)});
}

Rect DeviceArea(DCObject& dc) {
    Surface s;
    if (SurfaceOf(dc, &s)) return s.Bounds();
    // A memory context without a usable bitmap has no area at all, whereas the other contexts
    // without pixels get the wide bounds below.
    if (dc.kind == DCKind::kMemory) return Rect{};
    return Rect{-kUnboundedExtent, -kUnboundedExtent, kUnboundedExtent, kUnboundedExtent};
}

// The device area cut by the context's clip, if it has one. An empty region means that nothing can
// be drawn.
Region EffectiveClip(DCObject& dc) {
    Region r(DeviceArea(dc));
    if (dc.state.hasClip) r.Intersect(dc.state.clip);
    return r;
}

// Resolves a brush for one surface and one context state. The values are in the surface's own
// format, so the result is of no use for another depth or colour table, or after a change of text
// or background colour.
Paint PaintOf(const DCObject& dc, const Surface& surface, const BrushData& brush) {
    Paint p;
    p.originX = dc.state.brushOrg.x;
    p.originY = dc.state.brushOrg.y;
    switch (brush.style) {
        case kBrushSolid: p.value = surface.ValueOf(brush.color); return p;
        case kBrushHatched: {
            p.solid = false;
            const uint32_t fore = surface.ValueOf(brush.color);
            const uint32_t back = surface.ValueOf(dc.state.bkColor);
            const bool transparent = dc.state.bkMode == kTransparent;
            // One bit for each pattern pixel, numbered y * 8 + x as FillBoxRaw reads them. The
            // horizontal hatch on a transparent background sets bits 32 to 39 only, its row 4.
            p.opaque = 0;
            for (int32_t y = 0; y < 8; ++y) {
                for (int32_t x = 0; x < 8; ++x) {
                    const size_t i = size_t(y * 8 + x);
                    // The remainder keeps any hatch number inside the table, as a pen's hatch is
                    // stored unchecked.
                    const bool set = (kHatchRows[brush.hatch % 6][y] >> (7 - x)) & 1;
                    p.pattern[i] = set ? fore : back;
                    if (set || !transparent) p.opaque |= uint64_t(1) << i;
                }
            }
            return p;
        }
        case kBrushPattern: {
            p.solid = false;
            const uint32_t fore = surface.ValueOf(dc.state.textColor);
            const uint32_t back = surface.ValueOf(dc.state.bkColor);
            for (int32_t y = 0; y < 8; ++y) {
                for (int32_t x = 0; x < 8; ++x) {
                    const size_t i = size_t(y * 8 + x);
                    if (brush.monoPattern) {
                        // In a mono pattern set bits take the background colour and clear bits the
                        // text colour.
                        p.pattern[i] = ((brush.rows[size_t(y)] >> (7 - x)) & 1) ? back : fore;
                    } else {
                        p.pattern[i] = surface.ValueOf(brush.colors[i]);
                    }
                }
            }
            return p;
        }
        default:
            // Null and unknown styles: no pattern pixel is opaque, so FillBoxRaw changes nothing,
            // even for mixes that ignore the brush.
            p.opaque = 0;
            p.solid = false;
            p.pattern.fill(0);
            return p;
    }
}

// Works out any of the sixteen mixes from its truth table. The number less one is a 4-bit table,
// whose bit 2p + d holds the result for those input bits. Mix 13 gives 12, binary 1100: bits 2 and
// 3 are set, so the result is p. A number out of range leaves d.
uint32_t Mix(int32_t rop2, uint32_t p, uint32_t d) {
    if (rop2 < kR2Black || rop2 > kR2White) return d;
    const uint32_t table = uint32_t(rop2 - 1);
    uint32_t out = 0;
    for (uint32_t b = 0; b < 4; ++b) {
        if (!(table >> b & 1)) continue;
        // Each set table bit adds the pixel bits where p and d have just that combination, so all
        // 32 bits are worked out at once.
        out |= ((b & 2) ? p : ~p) & ((b & 1) ? d : ~d);
    }
    return out;
}

// The third byte of the code is a truth table whose bit 4p + 2s + d holds the result. The cases
// are shortcuts for what the loop would give. Table 0xB8, not among them, has bits 3, 4, 5 and 7:
// it takes d where s is set and p where it is clear. Results are not masked to a depth.
uint32_t RasterOp(uint32_t rop, uint32_t p, uint32_t s, uint32_t d) {
    const uint32_t table = (rop >> 16) & 0xFF;
    switch (table) {
        case 0x00: return 0;
        case 0xFF: return ~uint32_t(0);
        case 0xCC: return s;
        case 0xF0: return p;
        case 0x55: return ~d;
        case 0xAA: return d;
        case 0x66: return s ^ d;
        case 0x88: return s & d;
        case 0xEE: return s | d;
        case 0x33: return ~s;
        case 0x5A: return p ^ d;
        case 0xC0: return p & s;
        case 0xBB: return ~s | d;
        case 0x44: return s & ~d;
        case 0x11: return ~(s | d);
        default: break;
    }
    uint32_t out = 0;
    for (uint32_t b = 0; b < 8; ++b) {
        if (!(table >> b & 1)) continue;
        out |= ((b & 4) ? p : ~p) & ((b & 2) ? s : ~s) & ((b & 1) ? d : ~d);
    }
    return out;
}

// Paints a box within surface and clip and returns the box touched, empty if nothing is left. No
// clip and a clip of a single box are handled without building a region.
Rect PaintBox(DCObject& dc, const Surface& surface, const Rect& box, const Paint& paint, int32_t rop2) {
    Rect b = Intersect(Normalized(box), surface.Bounds());
    if (IsEmpty(b)) return Rect{};
    if (!dc.state.hasClip) {
        FillBoxRaw(surface, b, paint, rop2);
        AddDamage(surface, b);
        return b;
    }
    const auto clipBoxes = dc.state.clip.Boxes();
    if (clipBoxes.size() == 1) {
        b = Intersect(b, Rect{clipBoxes[0].x1, clipBoxes[0].y1, clipBoxes[0].x2, clipBoxes[0].y2});
        if (IsEmpty(b)) return Rect{};
        FillBoxRaw(surface, b, paint, rop2);
        AddDamage(surface, b);
        return b;
    }
    // Several clip boxes, or none in an empty clip, take the region path, which applies the clip
    // and reports the damage itself.
    return PaintCoverage(dc, surface, Region(b), paint, rop2);
}

// Paints an arbitrary region, cut to the surface and the clip, box by box. The boxes of a region
// do not overlap, which matters for mixes such as xor, where painting a pixel twice would undo it.
Rect PaintCoverage(DCObject& dc, const Surface& surface, const Region& covered, const Paint& paint, int32_t rop2) {
    Region r = covered;
    r.IntersectRect(surface.Bounds());
    if (dc.state.hasClip) r.Intersect(dc.state.clip);
    Rect touched;
    for (const pixman_box32_t& b : r.Boxes()) {
        const Rect box{b.x1, b.y1, b.x2, b.y2};
        FillBoxRaw(surface, box, paint, rop2);
        // Gathers the bounding box of all that was painted, so damage is reported once. It can
        // take in pixels between the boxes that were not painted.
        touched = UnionRect(touched, box);
    }
    AddDamage(surface, touched);
    return touched;
}

}  // namespace gdi::detail
