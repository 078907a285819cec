// Bitmaps and bit copies: device bitmaps (monochrome or true colour) and
// DIB sections in every depth, the copies between contexts under any
// raster operation with GDI's monochrome rules, nearest-pixel stretching,
// the blended copy over pixman, the transparent copy, and the image
// library's two entry points as functions of the layer.
#include <algorithm>
#include <cstring>
#include <new>

#include "platform/gdi/EmfRecorder.h"
#include "platform/gdi/GdiInternal.h"

namespace gdi {

using namespace detail;

namespace {

// NewBitmap returns null above either limit. At 32 bits the byte limit comes first: 16384 by 16384
// is exactly 1 GiB and passes, while 32767 by 32767 would need about 4 GiB.
constexpr int32_t kMaxBitmapSide = 32767;
constexpr uint64_t kMaxBitmapBytes = uint64_t(1) << 30;

bool ValidDepth(uint32_t bits) {
    return bits == 1 || bits == 2 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32;
}

// DIB rows are padded to a multiple of 4 bytes. Width 10 at 24 bits is 240 bits: (240 + 31) / 32 =
// 8 words, so 32 bytes rather than 30. The product is taken in 64 bits so that a large width can't
// overflow before the division.
int32_t DibRowBytes(int32_t width, uint32_t bits) { return int32_t(((int64_t(width) * bits + 31) / 32) * 4); }

// The row size is the caller's choice, since device bitmaps and DIB sections pad differently.
// Every refusal comes back as null: a side below 1 or above the limit, too many bytes, or an
// allocation that fails. One-bit bitmaps start with black for 0 and white for 1; CreateDIBSection
// then replaces that table with the header's own.
std::unique_ptr<BitmapObject> NewBitmap(int32_t width, int32_t height, uint16_t bits, int32_t rowBytes) {
    if (width < 1 || height < 1 || width > kMaxBitmapSide || height > kMaxBitmapSide) return nullptr;
    if (uint64_t(rowBytes) * uint64_t(height) > kMaxBitmapBytes) return nullptr;
    auto b = std::make_unique<BitmapObject>();
    b->width = width;
    b->height = height;
    b->bitsPerPixel = bits;
    b->rowBytes = rowBytes;
    // The closing parentheses zero the pixels, so a bitmap made without initial bits has a defined
    // content. The nothrow form turns a failed allocation into a null pointer, which the next line
    // tests.
    b->storage.reset(new (std::nothrow) uint8_t[size_t(rowBytes) * size_t(height)]());
    if (!b->storage) return nullptr;
    if (bits == 1) b->colors = {RgbQuad{0, 0, 0, 0}, RgbQuad{255, 255, 255, 0}};
    return b;
}

// Monochrome device rows are padded to 2 bytes, not to 4 as in a DIB: width 16 takes 2 bytes here
// but 4 by DibRowBytes, and width 17 takes 4 in both. Don't exchange the two formulas, because
// CreateBitmap copies the caller's rows by this size.
std::unique_ptr<BitmapObject> NewDeviceBitmap(int32_t width, int32_t height, bool mono) {
    if (mono) return NewBitmap(width, height, 1, ((width + 15) / 16) * 2);
    return NewBitmap(width, height, 32, width * 4);
}

// The colour table a DIB header carries; false when the header is not one
// the layer reads.
bool DibColors(const BitmapInfo* info, std::vector<RgbQuad>* out) {
    const BitmapInfoHeader& h = info->header;
    // A header longer than the basic one is accepted, but only uncompressed pixels are. The height
    // may be negative, since its sign gives the row order; the width may not.
    if (h.size < sizeof(BitmapInfoHeader) || h.width < 1 || h.height == 0 || h.planes != 1 ||
        !ValidDepth(h.bitCount) || h.compression != 0)
        return false;
    out->clear();
    // Above 8 bits a pixel holds its colour itself, so an empty table is the correct result and
    // not a failure.
    if (h.bitCount > 8) return true;
    // A count of 0 stands for the full table, which is 16 entries at 4 bits. A larger count than
    // the depth can index is cut down, so 300 at 8 bits becomes 256; a smaller one is kept and
    // gives a short table.
    uint32_t count = h.clrUsed ? h.clrUsed : (1u << h.bitCount);
    count = std::min(count, 1u << h.bitCount);
    // The table begins after the size the header states, not after sizeof, so that longer headers
    // are stepped over whole.
    const auto* table = reinterpret_cast<const RgbQuad*>(reinterpret_cast<const uint8_t*>(info) + h.size);
    out->assign(table, table + count);
    return true;
}

// A read-only surface over DIB bits.
Surface DibSurface(const BitmapInfo* info, const void* bits, const std::vector<RgbQuad>& colors) {
    // The surface borrows both the bits and the colour vector. Both must outlive it, and the
    // vector must not be resized meanwhile.
    const BitmapInfoHeader& h = info->header;
    Surface s;
    s.width = h.width;
    s.height = h.height < 0 ? -h.height : h.height;
    s.bitsPerPixel = h.bitCount;
    const int32_t rowBytes = DibRowBytes(h.width, h.bitCount);
    // The const is cast away only because a surface's row pointer is writable; the callers here
    // use the result as a source to read from.
    auto* base = static_cast<uint8_t*>(const_cast<void*>(bits));
    if (h.height < 0) {
        s.row0 = base;
        s.stride = rowBytes;
    } else {
        // A bottom-up DIB stores its lowest row first, so the top row is the last in memory and
        // the stride runs backwards. With 3 rows of 8 bytes, row 0 is at base + 16, the stride is
        // -8, and row 2 lands on base. After this, y counts from the top for both kinds of DIB.
        s.row0 = base + size_t(rowBytes) * size_t(s.height - 1);
        s.stride = -ptrdiff_t(rowBytes);
    }
    s.colors = colors.data();
    s.colorCount = int32_t(colors.size());
    return s;
}

// Bits 16 to 23 of the code are a truth table indexed by pattern, source and destination bits,
// with the source worth 2. Shifting by 2 lays the entries that differ only in the source over each
// other, and any difference means that the source matters. For kSrcCopy the table is 0xCC: 0x33 ^
// 0xCC, masked with 0x33, is 0x33. A pattern copy, 0xF0, gives 0.
bool UsesSource(uint32_t rop) { return (((rop >> 2) ^ rop) & 0x00330000u) != 0; }
// The same test for the pattern, which is worth 4 in the index, so the upper half of the table is
// compared with the lower. 0xF0 gives 0x0F and uses the pattern; 0xCC gives 0 and doesn't.
bool UsesPattern(uint32_t rop) { return (((rop >> 4) ^ rop) & 0x000F0000u) != 0; }

// How a source pixel becomes a destination value.
struct SourceMap {
    // These are borrowed pointers, so both surfaces must live as long as the map is used.
    const Surface* source = nullptr;
    const Surface* destination = nullptr;
    bool monoToColor = false;  // a one-bit device bitmap: the destination's text and back colours
    bool toMono = false;       // to a one-bit device bitmap: the source's back colour is 1
    // Raw values pass through untranslated. This is right only when both sides give a value the
    // same meaning, which MapOf decides.
    bool same = false;
    // This pair and sourceBack are pixel values already worked out for their surface, not
    // COLORREFs, so that the loop needs no colour conversion in the monochrome cases.
    uint32_t zeroValue = 0;
    uint32_t oneValue = 0;
    uint32_t sourceBack = 0;

    // The flags are tested in this order, and with none set a pixel travels through its colour:
    // looked up in the source, then matched to a value of the destination. StretchDIBits relies on
    // that default by setting nothing but the two surfaces.
    uint32_t operator()(uint32_t value) const {
        if (same) return value;
        if (monoToColor) return value ? oneValue : zeroValue;
        if (toMono) return value == sourceBack ? 1 : 0;
        return destination->ValueOf(source->ColorOf(value));
    }
};

// One-bit depth alone isn't enough. A one-bit DIB section has a colour table of its own and is
// treated as a colour surface, so only a non-DIB bitmap selected into a memory context counts.
// Without a context the answer is false.
bool IsMonoDevice(const Surface& s, const DCObject* dc) {
    if (s.bitsPerPixel != 1 || !dc) return false;
    const BitmapObject* b = FindBitmap(dc->state.bitmap);
    return dc->kind == DCKind::kMemory && b && !b->dib;
}

// Picks the rule once per copy, from the kinds of the two surfaces. The monochrome rules take
// their colours from different contexts: the destination's when a monochrome source is coloured,
// the source's when colours are reduced to one bit.
SourceMap MapOf(const Surface& source, const DCObject* sourceDC, const Surface& destination,
                const DCObject& destinationDC) {
    SourceMap m;
    m.source = &source;
    m.destination = &destination;
    const bool sourceMono = IsMonoDevice(source, sourceDC);
    const bool destinationMono = IsMonoDevice(destination, &destinationDC);
    if (sourceMono && destinationMono) {
        m.same = true;
    } else if (sourceMono) {
        m.monoToColor = true;
        // With black text on a white background, 0 bits come out black and 1 bits white; swapping
        // the two colours in the destination context inverts the picture.
        m.zeroValue = destination.ValueOf(destinationDC.state.textColor);
        m.oneValue = destination.ValueOf(destinationDC.state.bkColor);
    } else if (destinationMono) {
        m.toMono = true;
        // Pixels equal to the source context's back colour become 1 and all others 0. White stands
        // in when there is no source context.
        m.sourceBack = source.ValueOf(sourceDC ? sourceDC->state.bkColor : 0xFFFFFF);
    } else {
        m.same = source.bitsPerPixel == destination.bitsPerPixel && source.bitsPerPixel > 8;
        // At 8 bits or less the values are table indexes, so equal depth isn't enough: index 5 may
        // be red in one table and blue in the other. They are copied raw only if both tables match
        // byte for byte, and otherwise go through their colours.
        if (!m.same && source.bitsPerPixel == destination.bitsPerPixel && source.colorCount == destination.colorCount)
            m.same = std::equal(source.colors, source.colors + source.colorCount, destination.colors,
                                [](const RgbQuad& a, const RgbQuad& b) { return std::memcmp(&a, &b, 4) == 0; });
    }
    return m;
}

// The source column or row of destination step i of n, n steps covering
// `extent` source pixels: the pixel under each destination pixel's centre
// (a centre exactly on an edge takes the pixel before it).
int32_t NearestOf(int32_t i, int32_t n, int32_t extent) {
    // This is the centre (2i + 1) * extent / 2n, rounded up, less 1. Shrinking 4 pixels to 2 gives
    // 4/4 and 12/4, so columns 0 and 2; enlarging 2 to 4 gives 0, 0, 1, 1. For a positive extent
    // and i from 0 to n - 1 the result stays within 0 to extent - 1.
    const int64_t numerator = int64_t(2 * i + 1) * extent;
    const int64_t denominator = int64_t(2) * n;
    return int32_t((numerator + denominator - 1) / denominator) - 1;
}

// GeometryOf fills this in. It stores the extents as absolute values and keeps mirroring in the
// two flags alone, so sx and sy name the left and top edges of the source even when the caller
// passed negative sizes.
struct CopyGeometry {
    Rect destination;  // device, normalized
    int32_t sx = 0, sy = 0;  // source device origin of the copy
    int32_t sw = 0, sh = 0;  // source extent (signs give mirroring)
    int32_t dw = 0, dh = 0;  // destination extent, positive
    bool mirrorX = false, mirrorY = false;
};

// The source pixel for destination device pixel (x, y).
inline void SourcePixel(const CopyGeometry& g, int32_t x, int32_t y, int32_t* px, int32_t* py) {
    // Mirroring is applied to the destination step before scaling: in a mirrored copy 4 wide, the
    // leftmost pixel uses step 3. The result isn't checked against the source surface, so a caller
    // must test it or have checked the whole rectangle beforehand.
    int32_t i = x - g.destination.left, j = y - g.destination.top;
    if (g.mirrorX) i = g.dw - 1 - i;
    if (g.mirrorY) j = g.dh - 1 - j;
    *px = g.sx + (g.sw == g.dw ? i : NearestOf(i, g.dw, g.sw));
    *py = g.sy + (g.sh == g.dh ? j : NearestOf(j, g.dh, g.sh));
}

// The copy core: for every destination pixel within the clip, the raster
// operation of the pattern, the mapped source and the destination.
Rect CopyPixels(DCObject& dc, const Surface& dst, const CopyGeometry& g, const Surface* src, const SourceMap* map,
                uint32_t rop) {
    // Everything from here on is in device pixels: the destination cut to the surface and then to
    // the clip, if one is set. An empty result simply gives no boxes to walk.
    Region area(g.destination);
    area.IntersectRect(dst.Bounds());
    if (dc.state.hasClip) area.Intersect(dc.state.clip);
    const bool pattern = UsesPattern(rop);
    Paint paint;
    if (pattern) {
        if (BrushObject* b = FindBrush(dc.state.brush); b && b->data.style != kBrushNull) {
            paint = PaintOf(dc, dst, b->data);
        } else {
            paint.value = 0;
        }
    }
    // An operation that inverts sets bits above the surface's depth, so the result is masked. On a
    // one-bit surface only the lowest bit may remain.
    const uint32_t mask = dst.ValueMask();
    Rect touched;
    const bool straight = g.sw == g.dw && g.sh == g.dh && !g.mirrorX && !g.mirrorY;
    for (const pixman_box32_t& b : area.Boxes()) {
        const Rect box{b.x1, b.y1, b.x2, b.y2};
        // Rows copied whole: same form, plain copy, no pattern.
        if (src && straight && map->same && rop == kSrcCopy && dst.IsFast32() && src->bitsPerPixel == 32) {
            // Adding dx and dy to a destination position gives the source position. The box is cut
            // to what the source covers, expressed in destination coordinates: with sx 5, left 20
            // and a source 10 wide, dx is -15 and columns 15 to 25 remain.
            const int32_t dx = g.sx - g.destination.left, dy = g.sy - g.destination.top;
            const Rect within = Intersect(box, Rect{-dx, -dy, src->width - dx, src->height - dy});
            if (IsEmpty(within)) continue;
            const bool upward = src->row0 == dst.row0 && within.top + dy < within.top;
            for (int32_t k = 0; k < within.bottom - within.top; ++k) {
                const int32_t y = upward ? within.top + k : within.bottom - 1 - k;
                std::memmove(dst.Row(y) + size_t(within.left) * 4, src->Row(y + dy) + size_t(within.left + dx) * 4,
                             size_t(within.right - within.left) * 4);
            }
            touched = UnionRect(touched, within);
            continue;
        }
        const int32_t rows = box.bottom - box.top, columns = box.right - box.left;
        // Read the sources first: source and destination may be one surface.
        std::vector<uint32_t> sources;
        // Marks the pixels whose source position lies inside the source surface. The others keep
        // their old destination value, even under an operation that would otherwise change them.
        std::vector<uint8_t> present;
        if (src) {
            sources.resize(size_t(rows) * size_t(columns));
            present.resize(sources.size());
            for (int32_t y = box.top; y < box.bottom; ++y) {
                for (int32_t x = box.left; x < box.right; ++x) {
                    int32_t px, py;
                    SourcePixel(g, x, y, &px, &py);
                    const size_t k = size_t(y - box.top) * size_t(columns) + size_t(x - box.left);
                    if (px < 0 || py < 0 || px >= src->width || py >= src->height) continue;
                    present[k] = 1;
                    sources[k] = (*map)(src->Get(px, py));
                }
            }
        }
        for (int32_t y = box.top; y < box.bottom; ++y) {
            // The pattern is an 8 by 8 tile laid out from the paint's origin, not from the box, so
            // neighbouring fills join without a seam. The & 7 also wraps positions left of or
            // above the origin: -3 becomes 5.
            const int32_t row = ((y - paint.originY) & 7) * 8;
            for (int32_t x = box.left; x < box.right; ++x) {
                const size_t k = size_t(y - box.top) * size_t(columns) + size_t(x - box.left);
                if (src && !present[k]) continue;
                const uint32_t p = pattern ? (paint.solid ? paint.value : paint.pattern[size_t(row + ((x - paint.originX) & 7))]) : 0;
                const uint32_t s = src ? sources[k] : 0;
                const uint32_t d = dst.Get(x, y);
                dst.Set(x, y, RasterOp(rop, p, s, d) & mask);
            }
        }
        touched = UnionRect(touched, box);
    }
    AddDamage(dst, touched);
    return touched;
}

CopyGeometry GeometryOf(const DCObject& dc, int32_t x, int32_t y, int32_t width, int32_t height, Point sourceOrigin,
                        int32_t sourceWidth, int32_t sourceHeight) {
    CopyGeometry g;
    // Only the corner goes through the mapping; width and height are taken as device sizes as they
    // stand.
    const Point a = dc.ToDevice(x, y);
    g.destination = Normalized(Rect{a.x, a.y, a.x + width, a.y + height});
    g.dw = std::abs(width);
    g.dh = std::abs(height);
    // A side is mirrored only if the two signs differ, since two negative sizes cancel out. A
    // width of -10 at x 20 with a source width of 10 covers 10 to 20, mirrored; with a source
    // width of -10 it covers the same span unmirrored.
    g.mirrorX = (width < 0) != (sourceWidth < 0);
    g.mirrorY = (height < 0) != (sourceHeight < 0);
    g.sw = std::abs(sourceWidth);
    g.sh = std::abs(sourceHeight);
    // A negative source extent runs leftwards from the origin, so the left edge is found by adding
    // it: origin 30 and width -10 give 20.
    g.sx = sourceWidth < 0 ? sourceOrigin.x + sourceWidth : sourceOrigin.x;
    g.sy = sourceHeight < 0 ? sourceOrigin.y + sourceHeight : sourceOrigin.y;
    return g;
}

// The source's pixels as a top-down 32-bit image, for a metafile.
std::vector<uint32_t> PixelsOf(const Surface& s, int32_t x, int32_t y, int32_t width, int32_t height) {
    // Positions outside the source stay white, so the image has the full requested size however
    // little of it the source covers. Pixels are packed with red in bits 16 to 23 and the top byte
    // 0.
    std::vector<uint32_t> out(size_t(std::max(width, 0)) * size_t(std::max(height, 0)), 0xFFFFFF);
    for (int32_t j = 0; j < height; ++j)
        for (int32_t i = 0; i < width; ++i)
            if (x + i >= 0 && y + j >= 0 && x + i < s.width && y + j < s.height) {
                const COLORREF c = s.ColorOf(s.Get(x + i, y + j));
                out[size_t(j) * size_t(width) + size_t(i)] =
                    (uint32_t(RedOf(c)) << 16) | (uint32_t(GreenOf(c)) << 8) | BlueOf(c);
            }
    return out;
}

bool Copy(HDC destination, int32_t x, int32_t y, int32_t width, int32_t height, HDC source, int32_t sx, int32_t sy,
          int32_t sourceWidth, int32_t sourceHeight, uint32_t rop) {
    DCObject* dc = FindDC(destination);
    if (!dc || width == 0 || height == 0) return false;
    // The source handle is looked up only if the operation reads a source. That is how PatBlt can
    // pass 0 for it, and why an invalid source fails only when it is needed.
    const bool needsSource = UsesSource(rop);
    DCObject* from = needsSource ? FindDC(source) : nullptr;
    Surface sourcePixels;
    if (needsSource && (!from || !SurfaceOf(*from, &sourcePixels))) return false;
    const Point sourceOrigin = from ? from->ToDevice(sx, sy) : Point{};
    // Without a source the destination's own size serves as the source extent, which keeps scaling
    // and mirroring out of the geometry.
    const CopyGeometry g = GeometryOf(*dc, x, y, width, height, sourceOrigin, needsSource ? sourceWidth : width,
                                      needsSource ? sourceHeight : height);
    // A recording context takes the call in logical coordinates along with a snapshot of the
    // source pixels at their own size, because the source may change or vanish before playback. No
    // pixels are drawn on this path, and the bounds are reported in device coordinates.
    if (dc->recorder) {
        std::vector<uint32_t> pixels;
        if (needsSource) pixels = PixelsOf(sourcePixels, g.sx, g.sy, g.sw, g.sh);
        dc->recorder->BitBlt(Rect{x, y, x + width, y + height}, Point{x, y}, Size{width, height}, Point{sx, sy},
                             Size{sourceWidth, sourceHeight}, rop, pixels, Size{g.sw, g.sh},
                             from ? from->state.bkColor : 0xFFFFFF);
        dc->recorder->Bound(g.destination);
        return true;
    }
    Surface dst;
    // Having no surface counts as failure only for a memory context. Other kinds report success
    // although nothing is drawn.
    if (!SurfaceOf(*dc, &dst)) return dc->kind != DCKind::kMemory;
    SourceMap map;
    if (needsSource) map = MapOf(sourcePixels, from, dst, *dc);
    CopyPixels(*dc, dst, g, needsSource ? &sourcePixels : nullptr, needsSource ? &map : nullptr, rop);
    return true;
}

// While this is set, every lookup in FindImageLibraryFunction fails, as if the library weren't
// installed.
bool gImageLibraryMissing = false;

}  // namespace

HBITMAP CreateBitmap(int32_t width, int32_t height, uint32_t planes, uint32_t bitsPerPixel, const void* bits) {
    // Only the two device formats are made here, one bit or 32 bits in a single plane; other
    // depths need a DIB section.
    if (planes != 1 || (bitsPerPixel != 1 && bitsPerPixel != 32)) return 0;
    // Sides below 1 are raised to 1, so a request for 0 by 0 yields a bitmap of one pixel instead
    // of an error.
    auto b = NewDeviceBitmap(std::max(width, 1), std::max(height, 1), bitsPerPixel == 1);
    if (!b) return 0;
    // The caller's buffer must hold height rows with the padding of NewDeviceBitmap: 17 by 2 at
    // one bit reads 8 bytes.
    if (bits) std::memcpy(b->storage.get(), bits, size_t(b->rowBytes) * size_t(b->height));
    return AddObject(std::move(b));
}

HBITMAP CreateCompatibleBitmap(HDC handle, int32_t width, int32_t height) {
    DCObject* dc = FindDC(handle);
    if (!dc) return 0;
    // For a memory context the selected bitmap decides the format, not the device metrics. With a
    // one-bit device bitmap selected the new one is one-bit too, while a one-bit DIB section leads
    // to a 32-bit bitmap.
    bool mono = dc->metrics.bitsPixel == 1;
    if (dc->kind == DCKind::kMemory)
        if (BitmapObject* selected = FindBitmap(dc->state.bitmap)) mono = selected->bitsPerPixel == 1 && !selected->dib;
    auto b = NewDeviceBitmap(std::max(width, 1), std::max(height, 1), mono);
    return b ? AddObject(std::move(b)) : 0;
}

HBITMAP CreateDIBitmap(HDC handle, const BitmapInfoHeader& header, uint32_t init, const void* bits,
                       const BitmapInfo* info, uint32_t) {
    if (!FindDC(handle) || header.width < 1 || header.height == 0) return 0;
    // The result is 32-bit whatever depth the headers state. Its size comes from the separate
    // header, while the pixels are described by info.
    auto b = NewDeviceBitmap(header.width, header.height < 0 ? -header.height : header.height, false);
    if (!b) return 0;
    if ((init & kCreateBitmapInit) && bits && info) {
        std::vector<RgbQuad> colors;
        if (!DibColors(info, &colors)) return 0;
        const Surface from = DibSurface(info, bits, colors);
        const Surface to = SurfaceOfBitmap(*b);
        // The two headers may disagree on size, so only the common top left part is converted and
        // the rest stays zero. With 8 by 8 asked for and a 4 by 4 DIB given, 16 pixels are
        // written.
        for (int32_t y = 0; y < std::min(from.height, to.height); ++y)
            for (int32_t x = 0; x < std::min(from.width, to.width); ++x) to.Set(x, y, to.ValueOf(from.ColorOf(from.Get(x, y))));
    }
    return AddObject(std::move(b));
}

HBITMAP CreateDIBSection(HDC, const BitmapInfo* info, uint32_t, void** bits) {
    // Cleared before anything can fail, so that every refusal leaves the caller with a null
    // pointer.
    if (bits) *bits = nullptr;
    if (!info) return 0;
    std::vector<RgbQuad> colors;
    if (!DibColors(info, &colors)) return 0;
    const BitmapInfoHeader& h = info->header;
    auto b = NewBitmap(h.width, h.height < 0 ? -h.height : h.height, h.bitCount, DibRowBytes(h.width, h.bitCount));
    if (!b) return 0;
    // This mark keeps a one-bit section out of the monochrome copy rules in IsMonoDevice and
    // CreateCompatibleBitmap.
    b->dib = true;
    b->topDown = h.height < 0;
    b->colors = std::move(colors);
    // The caller gets the bitmap's own storage, not a copy. Writes through it change the bitmap
    // directly, and the pointer is valid only as long as the bitmap object exists.
    if (bits) *bits = b->storage.get();
    return AddObject(std::move(b));
}

int32_t GetDIBits(HDC, HBITMAP handle, uint32_t start, uint32_t lines, void* out, BitmapInfo* info, uint32_t) {
    BitmapObject* b = FindBitmap(handle);
    if (!b || !info) return 0;
    BitmapInfoHeader& h = info->header;
    // Without a buffer the call only describes the bitmap and returns 1. The size uses DIB
    // padding, which can exceed the storage: 16 by 10 at one bit reports 40 bytes although the
    // device bitmap holds 20.
    if (!out) {
        h.width = b->width;
        h.height = b->height;
        h.bitCount = b->bitsPerPixel;
        h.planes = 1;
        h.sizeImage = uint32_t(DibRowBytes(b->width, b->bitsPerPixel)) * uint32_t(b->height);
        return 1;
    }
    if (h.bitCount != 32 && h.bitCount != 24) return 0;
    const Surface from = SurfaceOfBitmap(*b);
    // Rows take the bitmap's width, whatever width the header gives, so the buffer needs this many
    // bytes for each line copied.
    const int32_t rowBytes = DibRowBytes(b->width, h.bitCount);
    const bool topDown = h.height < 0;
    int32_t copied = 0;
    for (uint32_t line = start; line < start + lines && int32_t(line) < b->height; ++line, ++copied) {
        // DIB scan line 0 is the bottom unless the header says top-down.
        const int32_t y = topDown ? int32_t(line) : b->height - 1 - int32_t(line);
        // The first line asked for goes to the start of the buffer, not to its place in the full
        // image.
        uint8_t* row = static_cast<uint8_t*>(out) + size_t(line - start) * size_t(rowBytes);
        for (int32_t x = 0; x < b->width; ++x) {
            const COLORREF c = from.ColorOf(from.Get(x, y));
            const size_t k = size_t(x) * (h.bitCount / 8);
            row[k] = BlueOf(c);
            row[k + 1] = GreenOf(c);
            row[k + 2] = RedOf(c);
            if (h.bitCount == 32) row[k + 3] = 0;
        }
    }
    return copied;
}

bool BitBlt(HDC destination, int32_t x, int32_t y, int32_t width, int32_t height, HDC source, int32_t sx, int32_t sy,
            uint32_t rop) {
    // Passing the same extents for both sides rules out scaling, and negative sizes cancel and
    // don't mirror.
    return Copy(destination, x, y, width, height, source, sx, sy, width, height, rop);
}

bool StretchBlt(HDC destination, int32_t x, int32_t y, int32_t width, int32_t height, HDC source, int32_t sx,
                int32_t sy, int32_t sourceWidth, int32_t sourceHeight, uint32_t rop) {
    // Zero source extents matter only to an operation that reads the source; Copy replaces them
    // otherwise.
    if (UsesSource(rop) && (sourceWidth == 0 || sourceHeight == 0)) return false;
    return Copy(destination, x, y, width, height, source, sx, sy, sourceWidth, sourceHeight, rop);
}

bool PatBlt(HDC dc, int32_t x, int32_t y, int32_t width, int32_t height, uint32_t rop) {
    // An operation that reads a source is refused here, because there is none to give it.
    if (UsesSource(rop)) return false;
    return Copy(dc, x, y, width, height, 0, 0, 0, width, height, rop);
}

bool StretchDIBits(HDC handle, int32_t x, int32_t y, int32_t width, int32_t height, int32_t sx, int32_t sy,
                   int32_t sourceWidth, int32_t sourceHeight, const void* bits, const BitmapInfo* info, uint32_t,
                   uint32_t rop) {
    DCObject* dc = FindDC(handle);
    std::vector<RgbQuad> colors;
    if (!dc || !bits || !info || !DibColors(info, &colors) || width == 0 || height == 0) return false;
    const Surface from = DibSurface(info, bits, colors);
    // DIB source rows count from the bottom unless the DIB is top-down.
    const int32_t top = info->header.height < 0 ? sy : from.height - sy - sourceHeight;
    const CopyGeometry g = GeometryOf(*dc, x, y, width, height, Point{sx, top}, sourceWidth, sourceHeight);
    if (dc->recorder) {
        const std::vector<uint32_t> pixels = PixelsOf(from, g.sx, g.sy, g.sw, g.sh);
        // The pixels are already cropped to the source rectangle, so the recorded source origin is
        // 0, 0.
        dc->recorder->BitBlt(Rect{x, y, x + width, y + height}, Point{x, y}, Size{width, height}, Point{0, 0},
                             Size{g.sw, g.sh}, rop, pixels, Size{g.sw, g.sh}, 0xFFFFFF);
        dc->recorder->Bound(g.destination);
        return true;
    }
    Surface dst;
    if (!SurfaceOf(*dc, &dst)) return true;
    SourceMap map;
    // With no flag set each pixel is converted through its colour, and the text and back colours
    // of the context play no part, even on a monochrome bitmap. It also keeps the whole-row path
    // of CopyPixels from being taken.
    map.source = &from;
    map.destination = &dst;
    CopyPixels(*dc, dst, g, &from, &map, rop);
    return true;
}

bool AlphaBlend(HDC destination, int32_t x, int32_t y, int32_t width, int32_t height, HDC source, int32_t sx,
                int32_t sy, int32_t sourceWidth, int32_t sourceHeight, BlendFunction blend) {
    DCObject* dc = FindDC(destination);
    DCObject* from = FindDC(source);
    Surface src;
    if (!dc || !from || !SurfaceOf(*from, &src) || blend.op != kBlendSourceOver) return false;
    // Negative sizes are refused, so the geometry below has no mirroring and width and height can
    // serve as array sizes.
    if (width <= 0 || height <= 0 || sourceWidth <= 0 || sourceHeight <= 0) return false;
    const Point so = from->ToDevice(sx, sy);
    // The source rectangle must lie wholly inside its surface. The sampling loop depends on this,
    // as it reads without any bounds test.
    if (so.x < 0 || so.y < 0 || so.x + sourceWidth > src.width || so.y + sourceHeight > src.height) return false;
    const CopyGeometry g = GeometryOf(*dc, x, y, width, height, so, sourceWidth, sourceHeight);
    const bool withAlpha = (blend.alphaFormat & kBlendSourceAlpha) && src.bitsPerPixel == 32;
    // The source as premultiplied (or opaque) 32-bit pixels at the
    // destination's size.
    std::vector<uint32_t> scaled(size_t(width) * size_t(height));
    // The full destination size is sampled, including what the clip will hide, so that both
    // blending branches can index the image from the destination's top left corner.
    for (int32_t j = 0; j < height; ++j) {
        for (int32_t i = 0; i < width; ++i) {
            int32_t px, py;
            SourcePixel(g, g.destination.left + i, g.destination.top + j, &px, &py);
            uint32_t v;
            if (withAlpha) {
                // The raw pixel is read because a COLORREF would lose the alpha byte. Its colours
                // are expected to be multiplied by alpha already; the blend doesn't do it.
                v = reinterpret_cast<const uint32_t*>(src.Row(py))[px];
            } else {
                const COLORREF c = src.ColorOf(src.Get(px, py));
                v = 0xFF000000u | (uint32_t(RedOf(c)) << 16) | (uint32_t(GreenOf(c)) << 8) | BlueOf(c);
            }
            scaled[size_t(j) * size_t(width) + size_t(i)] = v;
        }
    }
    if (dc->recorder) {
        dc->recorder->AlphaBlend(Rect{x, y, x + width, y + height}, Point{x, y}, Size{width, height}, Point{sx, sy},
                                 Size{sourceWidth, sourceHeight}, blend, scaled, Size{width, height});
        dc->recorder->Bound(g.destination);
        return true;
    }
    Surface dst;
    if (!SurfaceOf(*dc, &dst)) return true;
    Region area(g.destination);
    area.IntersectRect(dst.Bounds());
    if (dc->state.hasClip) area.Intersect(dc->state.clip);
    if (area.IsEmpty()) return true;
    if (dst.IsFast32()) {
        pixman_image_t* image = pixman_image_create_bits(PIXMAN_a8r8g8b8, width, height, scaled.data(), width * 4);
        pixman_image_t* target = pixman_image_create_bits(PIXMAN_x8r8g8b8, dst.width, dst.height,
                                                          reinterpret_cast<uint32_t*>(dst.row0), int(dst.stride));
        // Multiplying by 257 widens 8 bits to 16 exactly: 255 becomes 65535 and 128 becomes 32896.
        // Used as the mask, it scales the source's colours and its alpha alike.
        const pixman_color_t alpha{0, 0, 0, uint16_t(blend.sourceConstantAlpha * 257)};
        pixman_image_t* mask = pixman_image_create_solid_fill(&alpha);
        if (image && target && mask) {
            // Clipping is left to pixman here, while the other branch walks the clip's boxes
            // itself.
            pixman_image_set_clip_region32(target, area.Get());
            pixman_image_composite32(PIXMAN_OP_OVER, image, mask, target, 0, 0, 0, 0, g.destination.left,
                                     g.destination.top, width, height);
        }
        // The images only wrap memory owned by the vector and the surface, so releasing them frees
        // no pixels. Each is tested because any one of the creations may have failed.
        for (pixman_image_t* p : {image, target, mask})
            if (p) pixman_image_unref(p);
    } else {
        // The same arithmetic as pixman's, on any depth.
        const uint32_t ca = blend.sourceConstantAlpha;
        // Divides by 255 with rounding and no division: 32640, which is 255 * 128, gives 128.
        const auto div255 = [](uint32_t v) { return (v + 128 + ((v + 128) >> 8)) >> 8; };
        for (const pixman_box32_t& b : area.Boxes()) {
            for (int32_t py = b.y1; py < b.y2; ++py) {
                for (int32_t px = b.x1; px < b.x2; ++px) {
                    const uint32_t s = scaled[size_t(py - g.destination.top) * size_t(width) + size_t(px - g.destination.left)];
                    const COLORREF dcol = dst.ColorOf(dst.Get(px, py));
                    // The pixel's own alpha times the constant one. For an opaque pixel with red
                    // 200, a constant of 128 and a destination red of 100, sa is 128, the source
                    // adds 100, the destination adds 100 * 127 / 255, rounded to 50, and the
                    // result is 150.
                    const uint32_t sa = div255((s >> 24) * ca);
                    const auto channel = [&](uint32_t sc, uint32_t dcv) {
                        // The cap matters when a source colour exceeds its alpha: colour 255 with
                        // alpha 0 over 255 would otherwise add up to 510.
                        return std::min<uint32_t>(255, div255(sc * ca) + div255(dcv * (255 - sa)));
                    };
                    const uint8_t r = uint8_t(channel((s >> 16) & 0xFF, RedOf(dcol)));
                    const uint8_t gr = uint8_t(channel((s >> 8) & 0xFF, GreenOf(dcol)));
                    const uint8_t bl = uint8_t(channel(s & 0xFF, BlueOf(dcol)));
                    dst.Set(px, py, dst.ValueOf(Rgb(r, gr, bl)));
                }
            }
        }
    }
    AddDamage(dst, area.Bounds());
    return true;
}

bool TransparentBlt(HDC destination, int32_t x, int32_t y, int32_t width, int32_t height, HDC source, int32_t sx,
                    int32_t sy, int32_t sourceWidth, int32_t sourceHeight, COLORREF transparent) {
    DCObject* dc = FindDC(destination);
    DCObject* from = FindDC(source);
    Surface src;
    if (!dc || !from || !SurfaceOf(*from, &src)) return false;
    if (width <= 0 || height <= 0 || sourceWidth <= 0 || sourceHeight <= 0) return false;
    const Point so = from->ToDevice(sx, sy);
    const CopyGeometry g = GeometryOf(*dc, x, y, width, height, so, sourceWidth, sourceHeight);
    if (dc->recorder) {
        const std::vector<uint32_t> pixels = PixelsOf(src, g.sx, g.sy, g.sw, g.sh);
        dc->recorder->TransparentBlt(Rect{x, y, x + width, y + height}, Point{x, y}, Size{width, height},
                                     Point{sx, sy}, Size{sourceWidth, sourceHeight}, transparent, pixels,
                                     Size{g.sw, g.sh});
        dc->recorder->Bound(g.destination);
        return true;
    }
    Surface dst;
    if (!SurfaceOf(*dc, &dst)) return true;
    const SourceMap map = MapOf(src, from, dst, *dc);
    Region area(g.destination);
    area.IntersectRect(dst.Bounds());
    if (dc->state.hasClip) area.Intersect(dc->state.clip);
    // The top byte is dropped because it isn't part of the colour and would keep the comparison
    // below from matching.
    const COLORREF key = transparent & 0xFFFFFF;
    Rect touched;
    for (const pixman_box32_t& b : area.Boxes()) {
        for (int32_t py = b.y1; py < b.y2; ++py) {
            for (int32_t px = b.x1; px < b.x2; ++px) {
                int32_t qx, qy;
                SourcePixel(g, px, py, &qx, &qy);
                // Unlike AlphaBlend, a source rectangle reaching outside its surface is allowed,
                // and the destination pixels it can't supply stay as they are.
                if (qx < 0 || qy < 0 || qx >= src.width || qy >= src.height) continue;
                const uint32_t value = src.Get(qx, qy);
                // The key is compared with the source's colour before mapping. After it, different
                // colours could share one value, as on a monochrome destination.
                if (src.ColorOf(value) == key) continue;
                dst.Set(px, py, map(value) & dst.ValueMask());
            }
        }
        touched = UnionRect(touched, Rect{b.x1, b.y1, b.x2, b.y2});
    }
    AddDamage(dst, touched);
    return true;
}

// Names must match exactly, including case, and anything else gives null. The caller has to cast
// the pointer back to the function's real signature.
void* FindImageLibraryFunction(const char* name) {
    if (gImageLibraryMissing || !name) return nullptr;
    if (std::strcmp(name, "AlphaBlend") == 0) return reinterpret_cast<void*>(&AlphaBlend);
    if (std::strcmp(name, "TransparentBlt") == 0) return reinterpret_cast<void*>(&TransparentBlt);
    return nullptr;
}

// Affects later lookups only; a pointer fetched earlier still works.
void SetImageLibraryMissing(bool missing) { gImageLibraryMissing = missing; }

}  // namespace gdi
