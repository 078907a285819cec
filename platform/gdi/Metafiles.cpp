// Enhanced metafiles: the recorder behind a metafile context, writing each
// call as the record libuemf lays out (the header completed at the close,
// with the bounds drawn, the frame and the description), the objects it
// makes in the metafile's table, and the metafile handles made from the
// bytes.
#include <uemf.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "platform/gdi/EmfRecorder.h"
#include "platform/gdi/GdiInternal.h"

namespace gdi {

using namespace detail;

namespace detail {

namespace {

constexpr uint32_t kHeaderType = U_EMR_HEADER;
// Caps how far CreateEnhMetaFileW reads a description whose double zero ending does not turn up.
constexpr size_t kMaxDescriptionUnits = 1024;

U_RECTL RectL(const Rect& r) { return U_RECTL{r.left, r.top, r.right, r.bottom}; }
U_POINTL PointL(Point p) { return U_POINTL{p.x, p.y}; }
U_SIZEL SizeL(Size s) { return U_SIZEL{s.cx, s.cy}; }
// libuemf keeps a colour as separate bytes, so the packed COLORREF is split; the fourth byte stays
// zero.
U_COLORREF ColorRef(COLORREF c) { return U_COLORREF{RedOf(c), GreenOf(c), BlueOf(c), 0}; }

// Bounds inclusive of their last pixel, as metafiles keep them.
U_RECTL Inclusive(const Rect& r) { return U_RECTL{r.left, r.top, r.right - 1, r.bottom - 1}; }

// The smallest box holding the points, in the points' own units. The largest coordinates are kept
// as they are, since a point lies on the edge: (3,5) and (1,9) give {1,5,3,9}. No points give an
// all-zero box, as there is no first point to start from.
U_RECTL LogicalBounds(std::span<const Point> points) {
    if (points.empty()) return U_RECTL{0, 0, 0, 0};
    U_RECTL r{points[0].x, points[0].y, points[0].x, points[0].y};
    for (const Point& p : points) {
        r.left = std::min(r.left, p.x);
        r.top = std::min(r.top, p.y);
        r.right = std::max(r.right, p.x);
        r.bottom = std::max(r.bottom, p.y);
    }
    return r;
}

// A region's data form as libuemf takes it; freed by the caller.
PU_RGNDATA RegionData(const Region& region) {
    const auto boxes = region.Boxes();
    std::vector<U_RECTL> rects;
    rects.reserve(boxes.size());
    // Box edges go in unchanged, right and bottom still one past the last pixel; only the bounds
    // that drawing records carry go through Inclusive.
    for (const pixman_box32_t& b : boxes) rects.push_back(U_RECTL{b.x1, b.y1, b.x2, b.y2});
    const U_RGNDATAHEADER header = rgndataheader_set(U_NUM_RECTL(rects.size()), RectL(region.Bounds()));
    return rgndata_set(header, rects.empty() ? nullptr : rects.data());
}

// A 32-bit bottom-up DIB of top-down 0x00RRGGBB pixels: header and bits.
struct Dib {
    // Allocated by libuemf with malloc and owned here, hence the free in the destructor. A Dib is
    // filled in place through a pointer and must not be copied, or both copies would free the same
    // header.
    PU_BITMAPINFO info = nullptr;
    std::vector<uint32_t> bits;
    ~Dib() { std::free(info); }
};

// Fills a fresh Dib from pixels that hold at least cx * cy values, row after row without gaps. At
// 32 bits a pixel each row is already a multiple of four bytes, so no padding is needed. Calling
// it twice on one Dib would lose the first header.
void MakeDib(std::span<const uint32_t> pixels, Size size, Dib* out) {
    const U_BITMAPINFOHEADER header =
        bitmapinfoheader_set(size.cx, size.cy, 1, 32, U_BI_RGB, uint32_t(size.cx) * uint32_t(size.cy) * 4, 2800, 2800, 0, 0);
    out->info = bitmapinfo_set(header, nullptr);
    out->bits.resize(size_t(size.cx) * size_t(size.cy));
    // A positive height means the last row is stored first, so rows are copied in reverse: with a
    // height of 8, row 0 lands in row 7 and row 7 in row 0.
    for (int32_t y = 0; y < size.cy; ++y)
        std::copy_n(pixels.data() + size_t(y) * size_t(size.cx), size_t(size.cx),
                    out->bits.begin() + ptrdiff_t(size.cy - 1 - y) * size.cx);
}

U_XFORM Identity() { return xform_set(1, 0, 0, 1, 0, 0); }

}  // namespace

// Finds the stock number by comparing the handle with each stock object in turn, and gives -1 for
// one that is not stock. Zero is a valid number, so callers must test for >= 0. The null test
// comes first so that a null handle cannot match a number that has no object.
int32_t StockNumberOf(HGDIOBJ object) {
    if (!object) return -1;
    for (int32_t i = 0; i <= kDefaultGuiFont; ++i)
        if (StockObject(i) == object) return i;
    return -1;
}

EmfRecorder::EmfRecorder(const DeviceMetrics& reference, const Rect* frame, std::u16string description)
    : fReference(reference) {
    // The frame is copied, so the caller's rectangle need not outlive the constructor. Without
    // one, Finish works the frame out from the bounds drawn.
    if (frame) {
        fFrameGiven = true;
        fFrame = *frame;
    }
    // Slot 0 is never handed out: the format keeps handle 0 for the metafile itself, and here an
    // index of 0 also means "no object".
    fTable.push_back(0);
    // The header goes first; it is written again, complete, at the end.
    std::vector<uint16_t> units(description.begin(), description.end());
    // The description has to be given now, because it follows the header and sets the record's
    // length; Finish only overwrites fixed fields in place. The bounds {0, 0, -1, -1} are empty in
    // inclusive form and remain if nothing is ever drawn.
    char* header = U_EMRHEADER_set(U_RECTL{0, 0, -1, -1}, RectL(fFrame), nullptr, U_CBSTR(units.size()),
                                   units.empty() ? nullptr : units.data(),
                                   U_SIZEL{reference.horzRes, reference.vertRes},
                                   U_SIZEL{reference.horzSizeMm, reference.vertSizeMm}, 0);
    Append(header);
}

EmfRecorder::~EmfRecorder() = default;

// Takes ownership of a record built by libuemf: its bytes are copied by the length in its own
// nSize field, then it is freed. A null record, which a builder returns on failure, adds nothing
// and is not counted.
void EmfRecorder::Append(char* record) {
    if (!record) return;
    const auto* emr = reinterpret_cast<const U_EMR*>(record);
    AppendBytes(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(record), emr->nSize));
    std::free(record);
}

// Every record goes through here, so fRecords counts them all, header included. Padding keeps the
// next record on a four-byte boundary, but the size field inside the record is not adjusted, so
// records should come with a length that is already a multiple of four.
void EmfRecorder::AppendBytes(std::span<const uint8_t> record) {
    fBytes.insert(fBytes.end(), record.begin(), record.end());
    while (fBytes.size() % 4) fBytes.push_back(0);
    ++fRecords;
}

// Grows the box of everything drawn, in device pixels with exclusive right and bottom edges. The
// first box is taken as it is, because a union with the initial fBounds could pull in an area
// where nothing was drawn. Empty boxes are ignored.
void EmfRecorder::Bound(const Rect& device) {
    if (IsEmpty(device)) return;
    fBounds = fHasBounds ? UnionRect(fBounds, device) : device;
    fHasBounds = true;
}

// Gives the lowest free slot, so indices of deleted objects are used again: with slots {0, A, 0,
// B} the answer is 2. The slot is not reserved; it stays free until the caller stores a handle in
// it, which Create does before anything else asks for one.
uint32_t EmfRecorder::FreeIndex() {
    for (size_t i = 1; i < fTable.size(); ++i)
        if (fTable[i] == 0) return uint32_t(i);
    fTable.push_back(0);
    return uint32_t(fTable.size() - 1);
}

// Gives the number by which records refer to an object. Stock objects need no creation record:
// their number is combined with a high flag bit, so even stock number 0 yields a nonzero index.
// Others are looked up in the table and created in the metafile on first use, which may append a
// record; call this before appending the record that uses the index.
uint32_t EmfRecorder::IndexFor(HGDIOBJ object) {
    const int32_t stock = StockNumberOf(object);
    if (stock >= 0) return U_STOCK_OBJECT | uint32_t(stock);
    for (size_t i = 1; i < fTable.size(); ++i)
        if (fTable[i] == object) return uint32_t(i);
    return Create(object);
}

// Writes the creation record for a pen, brush or font and enters the handle in the table. Any
// other kind of object returns 0 with no record, and the slot found for it stays free.
uint32_t EmfRecorder::Create(HGDIOBJ object) {
    const uint32_t index = FreeIndex();
    char* record = nullptr;
    if (PenObject* pen = FindPen(object)) {
        if (!pen->extended) {
            record = U_EMRCREATEPEN_set(index, logpen_set(pen->style, U_POINT{pen->width, 0}, ColorRef(pen->color)));
        } else {
            // A patterned pen is kept in its colour: players draw such
            // lines solid.
            const uint32_t brushStyle = pen->brush.style == kBrushPattern ? kBrushSolid : pen->brush.style;
            // The block is only an input to the record builder, which copies it, so it is freed
            // here while the record itself is freed by Append.
            PU_EXTLOGPEN elp = extlogpen_set(pen->style, uint32_t(pen->width), brushStyle, ColorRef(pen->color),
                                             int32_t(pen->brush.hatch), 0, nullptr);
            record = U_EMREXTCREATEPEN_set(index, nullptr, 0, nullptr, elp);
            std::free(elp);
        }
    } else if (BrushObject* brush = FindBrush(object)) {
        const BrushData& b = brush->data;
        if (b.style != kBrushPattern) {
            record = U_EMRCREATEBRUSHINDIRECT_set(index, logbrush_set(b.style, ColorRef(b.color), int32_t(b.hatch)));
        } else if (b.monoPattern) {
            // An 8 by 8 pattern at one bit a pixel: a row is one byte padded to four, so 8 rows
            // take 32 bytes. Of the two colours, a 0 bit selects black and a 1 bit white.
            const U_BITMAPINFOHEADER header = bitmapinfoheader_set(8, 8, 1, 1, U_BI_RGB, 32, 2800, 2800, 2, 0);
            U_RGBQUAD colors[2] = {rgbquad_set(0, 0, 0, 0), rgbquad_set(255, 255, 255, 0)};
            PU_BITMAPINFO info = bitmapinfo_set(header, colors);
            uint8_t bits[32] = {};
            // Bottom-up again: row 0 goes to byte 28 and row 7 to byte 0, and the three bytes
            // after each stay zero as padding.
            for (int32_t y = 0; y < 8; ++y) bits[(7 - y) * 4] = b.rows[size_t(y)];
            record = U_EMRCREATEMONOBRUSH_set(index, U_DIB_RGB_COLORS, info, 32, reinterpret_cast<const char*>(bits));
            std::free(info);
        } else {
            std::vector<uint32_t> pixels(64);
            // COLORREF has red in its low byte while a DIB pixel has blue there, so the channels
            // change places: 0x0000FF, pure red, becomes 0xFF0000.
            for (size_t i = 0; i < 64; ++i)
                pixels[i] = (uint32_t(RedOf(b.colors[i])) << 16) | (uint32_t(GreenOf(b.colors[i])) << 8) | BlueOf(b.colors[i]);
            Dib dib;
            MakeDib(pixels, Size{8, 8}, &dib);
            // The size 256 is 8 * 8 pixels of four bytes, matching what MakeDib has just filled.
            record = U_EMRCREATEDIBPATTERNBRUSHPT_set(index, U_DIB_RGB_COLORS, dib.info, 256,
                                                      reinterpret_cast<const char*>(dib.bits.data()));
        }
    } else if (FontObject* font = FindFont(object)) {
        // This record is filled in by hand and appended directly. That leaves record null, so the
        // shared Append below does nothing for fonts and only the table entry is made.
        U_EMREXTCREATEFONTINDIRECTW r;
        // Clears the fields that are not set below, so that no stray stack bytes end up in the
        // metafile.
        std::memset(&r, 0, sizeof r);
        r.emr.iType = U_EMR_EXTCREATEFONTINDIRECTW;
        r.emr.nSize = sizeof r;
        r.ihFont = index;
        // The font description is copied as raw bytes, which needs both structures to have the
        // same layout; the check catches a difference in size, not in field order.
        static_assert(sizeof(U_LOGFONT) == sizeof(LogFont));
        std::memcpy(&r.elfw.elfLogFont, &font->log, sizeof(LogFont));
        AppendBytes(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(&r), sizeof r));
    } else {
        return 0;
    }
    Append(record);
    // From here on IndexFor finds the object by its handle and does not create it again.
    fTable[index] = object;
    return index;
}

// An object's creation record, if it needs one, is appended by IndexFor ahead of the selection. An
// object that Create cannot describe gives index 0 and is left out.
void EmfRecorder::Select(HGDIOBJ object) {
    const uint32_t index = IndexFor(object);
    if (index) Append(U_EMRSELECTOBJECT_set(index));
}

// A true-colour reference needs no palette records.
void EmfRecorder::SelectPalette(HPALETTE) {}

// Clearing the slot matters as much as the record: if a later object were given the same handle
// value, IndexFor would otherwise take it for the deleted one. Objects that were never used in
// this metafile have no slot and leave no trace.
void EmfRecorder::ObjectDeleted(HGDIOBJ object) {
    for (size_t i = 1; i < fTable.size(); ++i) {
        if (fTable[i] != object) continue;
        Append(U_EMRDELETEOBJECT_set(uint32_t(i)));
        fTable[i] = 0;
    }
}

// The setters from here on append one record per call without comparing with earlier values, so
// setting the same value twice is recorded twice. They do not touch the drawn bounds, which only
// Bound changes.
void EmfRecorder::SetTextColor(COLORREF c) { Append(U_EMRSETTEXTCOLOR_set(ColorRef(c))); }
void EmfRecorder::SetBkColor(COLORREF c) { Append(U_EMRSETBKCOLOR_set(ColorRef(c))); }
void EmfRecorder::SetBkMode(int32_t mode) { Append(U_EMRSETBKMODE_set(uint32_t(mode))); }
void EmfRecorder::SetRop2(int32_t mix) { Append(U_EMRSETROP2_set(uint32_t(mix))); }
void EmfRecorder::SetTextAlign(uint32_t align) { Append(U_EMRSETTEXTALIGN_set(align)); }
void EmfRecorder::SetPolyFillMode(int32_t mode) { Append(U_EMRSETPOLYFILLMODE_set(uint32_t(mode))); }
void EmfRecorder::SetStretchBltMode(int32_t mode) { Append(U_EMRSETSTRETCHBLTMODE_set(uint32_t(mode))); }
void EmfRecorder::SetMapMode(int32_t mode) { Append(U_EMRSETMAPMODE_set(uint32_t(mode))); }
void EmfRecorder::SetLayout(uint32_t layout) { Append(U_EMRSETLAYOUT_set(layout)); }
void EmfRecorder::SetBrushOrg(Point p) { Append(U_EMRSETBRUSHORGEX_set(PointL(p))); }
void EmfRecorder::SetViewportOrg(Point p) { Append(U_EMRSETVIEWPORTORGEX_set(PointL(p))); }
void EmfRecorder::SetWindowOrg(Point p) { Append(U_EMRSETWINDOWORGEX_set(PointL(p))); }
void EmfRecorder::SetWindowExt(Size s) { Append(U_EMRSETWINDOWEXTEX_set(SizeL(s))); }
void EmfRecorder::SetViewportExt(Size s) { Append(U_EMRSETVIEWPORTEXTEX_set(SizeL(s))); }
void EmfRecorder::MoveTo(Point p) { Append(U_EMRMOVETOEX_set(PointL(p))); }
void EmfRecorder::LineTo(Point p) { Append(U_EMRLINETO_set(PointL(p))); }
void EmfRecorder::SaveDC() { Append(U_EMRSAVEDC_set()); }
void EmfRecorder::RestoreDC(int32_t relative) { Append(U_EMRRESTOREDC_set(relative)); }
void EmfRecorder::BeginPath() { Append(U_EMRBEGINPATH_set()); }
void EmfRecorder::EndPath() { Append(U_EMRENDPATH_set()); }
void EmfRecorder::AbortPath() { Append(U_EMRABORTPATH_set()); }
void EmfRecorder::CloseFigure() { Append(U_EMRCLOSEFIGURE_set()); }
// The three path records carry the bounds of what they paint, hence the inclusive form.
void EmfRecorder::StrokePath(const Rect& b) { Append(U_EMRSTROKEPATH_set(Inclusive(b))); }
void EmfRecorder::FillPath(const Rect& b) { Append(U_EMRFILLPATH_set(Inclusive(b))); }
void EmfRecorder::StrokeAndFillPath(const Rect& b) { Append(U_EMRSTROKEANDFILLPATH_set(Inclusive(b))); }
// The box here is the shape itself and not a bound, so its edges are passed on without the
// one-pixel reduction.
void EmfRecorder::Rectangle(const Rect& box) { Append(U_EMRRECTANGLE_set(RectL(box))); }
void EmfRecorder::Ellipse(const Rect& box) { Append(U_EMRELLIPSE_set(RectL(box))); }
void EmfRecorder::RoundRect(const Rect& box, Size corner) { Append(U_EMRROUNDRECT_set(RectL(box), SizeL(corner))); }
void EmfRecorder::Arc(const Rect& box, Point s, Point e) { Append(U_EMRARC_set(RectL(box), PointL(s), PointL(e))); }
void EmfRecorder::Pie(const Rect& box, Point s, Point e) { Append(U_EMRPIE_set(RectL(box), PointL(s), PointL(e))); }
void EmfRecorder::Chord(const Rect& box, Point s, Point e) { Append(U_EMRCHORD_set(RectL(box), PointL(s), PointL(e))); }

namespace {

// True when each coordinate can be stored as int16_t without loss, and also for an empty list.
bool FitsSixteenBits(std::span<const Point> points) {
    return std::all_of(points.begin(), points.end(), [](const Point& p) {
        return p.x >= -32768 && p.x <= 32767 && p.y >= -32768 && p.y <= 32767;
    });
}

// Chooses between the two forms of a point record: four bytes a point when all fit in 16 bits,
// otherwise eight. The choice is for the whole list, so a single point at x = 40000 moves every
// point to the wide form. Both builders must take bounds, count and points in that order.
template <typename Set16, typename Set32>
char* PointsRecord(std::span<const Point> points, Set16 set16, Set32 set32) {
    const U_RECTL bounds = LogicalBounds(points);
    if (FitsSixteenBits(points)) {
        std::vector<U_POINT16> p;
        for (const Point& q : points) p.push_back(U_POINT16{int16_t(q.x), int16_t(q.y)});
        return set16(bounds, uint32_t(p.size()), p.data());
    }
    std::vector<U_POINTL> p;
    for (const Point& q : points) p.push_back(PointL(q));
    return set32(bounds, uint32_t(p.size()), p.data());
}

}  // namespace

// The device rectangle is not used: PointsRecord takes the record's bounds from the points.
void EmfRecorder::Polygon(std::span<const Point> points, const Rect&) {
    Append(PointsRecord(points, U_EMRPOLYGON16_set, U_EMRPOLYGON_set));
}

void EmfRecorder::Polyline(std::span<const Point> points, const Rect&) {
    Append(PointsRecord(points, U_EMRPOLYLINE16_set, U_EMRPOLYLINE_set));
}

void EmfRecorder::SetPixel(Point p, COLORREF color) { Append(U_EMRSETPIXELV_set(PointL(p), ColorRef(color))); }

void EmfRecorder::FloodFill(Point p, COLORREF color, uint32_t kind) {
    Append(U_EMREXTFLOODFILL_set(PointL(p), ColorRef(color), kind));
}

void EmfRecorder::FillRegion(const Region& region, HBRUSH brush) {
    // Taken before the fill record is built, since a brush not seen before gets its creation
    // record here and must precede its use.
    const uint32_t index = IndexFor(brush);
    PU_RGNDATA data = RegionData(region);
    Append(U_EMRFILLRGN_set(Inclusive(region.Bounds()), index, data));
    // The record holds its own copy of the region data, so the block from RegionData is released
    // here, as in the other region calls.
    std::free(data);
}

void EmfRecorder::FrameRegion(const Region& region, HBRUSH brush, Size stroke) {
    const uint32_t index = IndexFor(brush);
    PU_RGNDATA data = RegionData(region);
    Append(U_EMRFRAMERGN_set(Inclusive(region.Bounds()), index, SizeL(stroke), data));
    std::free(data);
}

void EmfRecorder::InvertRegion(const Region& region) {
    PU_RGNDATA data = RegionData(region);
    Append(U_EMRINVERTRGN_set(data));
    std::free(data);
}

void EmfRecorder::PaintRegion(const Region& region) {
    PU_RGNDATA data = RegionData(region);
    Append(U_EMRPAINTRGN_set(data));
    std::free(data);
}

// A null region and an empty one differ: null removes the clip whatever the mode, while an empty
// region is recorded as one with no rectangles and combined by mode.
void EmfRecorder::SelectClip(const Region* region, int32_t mode) {
    if (!region) {
        // The clip removed: a copy of no region.
        const uint32_t record[4] = {U_EMR_EXTSELECTCLIPRGN, 16, 0, U_RGN_COPY};
        AppendBytes(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(record), sizeof record));
        return;
    }
    PU_RGNDATA data = RegionData(*region);
    Append(U_EMREXTSELECTCLIPRGN_set(uint32_t(mode), data));
    std::free(data);
}

void EmfRecorder::IntersectClip(const Rect& r) { Append(U_EMRINTERSECTCLIPRECT_set(RectL(r))); }
void EmfRecorder::ExcludeClip(const Rect& r) { Append(U_EMREXCLUDECLIPRECT_set(RectL(r))); }

// The source position is ignored, because pixels is taken to hold just the source area, so the
// recorded source origin is (0,0). The bounds are normalized first, as a mirrored blit may give
// them with edges swapped.
void EmfRecorder::BitBlt(const Rect& bounds, Point dest, Size size, Point, Size srcSize, uint32_t rop,
                         std::span<const uint32_t> pixels, Size pixelsSize, COLORREF sourceBack) {
    const U_RECTL b = Inclusive(Normalized(bounds));
    // No pixels means an operation without a source, such as a pattern fill; the record then
    // carries no bitmap.
    if (pixels.empty()) {
        Append(U_EMRBITBLT_set(b, PointL(dest), U_POINTL{size.cx, size.cy}, U_POINTL{0, 0}, Identity(),
                               ColorRef(sourceBack), U_DIB_RGB_COLORS, rop, nullptr, 0, nullptr));
        return;
    }
    Dib dib;
    MakeDib(pixels, pixelsSize, &dib);
    const uint32_t bytes = uint32_t(dib.bits.size() * 4);
    char* px = reinterpret_cast<char*>(dib.bits.data());
    // Equal sizes fit the plain record. Any other pair needs the stretching one, including a
    // mirrored copy: a width of -10 from a source of 10 differs. Its source extent is the size of
    // the stored bitmap, not srcSize.
    if (srcSize.cx == size.cx && srcSize.cy == size.cy) {
        Append(U_EMRBITBLT_set(b, PointL(dest), U_POINTL{size.cx, size.cy}, U_POINTL{0, 0}, Identity(),
                               ColorRef(sourceBack), U_DIB_RGB_COLORS, rop, dib.info, bytes, px));
    } else {
        Append(U_EMRSTRETCHBLT_set(b, PointL(dest), U_POINTL{size.cx, size.cy}, U_POINTL{0, 0},
                                   U_POINTL{pixelsSize.cx, pixelsSize.cy}, Identity(), ColorRef(sourceBack),
                                   U_DIB_RGB_COLORS, rop, dib.info, bytes, px));
    }
}

// The source position and size are ignored: the stored bitmap is the whole source, from (0,0) over
// pixelsSize. Scaling to the destination is left to the player. The Dib must live until the
// builder has copied its bits.
void EmfRecorder::AlphaBlend(const Rect& bounds, Point dest, Size size, Point, Size, BlendFunction blend,
                             std::span<const uint32_t> pixels, Size pixelsSize) {
    Dib dib;
    MakeDib(pixels, pixelsSize, &dib);
    const U_BLEND b{blend.op, blend.flags, blend.sourceConstantAlpha, blend.alphaFormat};
    Append(U_EMRALPHABLEND_set(Inclusive(Normalized(bounds)), PointL(dest), U_POINTL{size.cx, size.cy}, U_POINTL{0, 0},
                               U_POINTL{pixelsSize.cx, pixelsSize.cy}, Identity(), ColorRef(0xFFFFFF),
                               U_DIB_RGB_COLORS, b, dib.info, uint32_t(dib.bits.size() * 4),
                               reinterpret_cast<char*>(dib.bits.data())));
}

// Laid out as in AlphaBlend, with a key colour in place of the blend. That colour is passed as the
// plain COLORREF number, while the background goes through ColorRef.
void EmfRecorder::TransparentBlt(const Rect& bounds, Point dest, Size size, Point, Size, COLORREF transparent,
                                 std::span<const uint32_t> pixels, Size pixelsSize) {
    Dib dib;
    MakeDib(pixels, pixelsSize, &dib);
    Append(U_EMRTRANSPARENTBLT_set(Inclusive(Normalized(bounds)), PointL(dest), U_POINTL{size.cx, size.cy},
                                   U_POINTL{0, 0}, U_POINTL{pixelsSize.cx, pixelsSize.cy}, Identity(),
                                   ColorRef(0xFFFFFF), U_DIB_RGB_COLORS, transparent, dib.info,
                                   uint32_t(dib.bits.size() * 4), reinterpret_cast<char*>(dib.bits.data())));
}

void EmfRecorder::TextOut(const Rect& bounds, Point reference, uint32_t options, const Rect* rect,
                          std::span<const char16_t> text, std::span<const int32_t> advances) {
    std::vector<uint16_t> units(text.begin(), text.end());
    std::vector<uint32_t> dx(units.size(), 0);
    // There is one advance for each UTF-16 unit. Missing ones stay 0, extra ones are ignored, and
    // negative ones become 0, because the field is unsigned and -3 would turn into a huge step.
    for (size_t i = 0; i < dx.size() && i < advances.size(); ++i) dx[i] = uint32_t(std::max(advances[i], 0));
    // Without a rectangle the flag tells the reader that none is stored, and the empty one passed
    // below only fills the argument.
    const uint32_t flags = rect ? options : (options | U_ETO_NO_RECT);
    char* emrtext = emrtext_set(PointL(reference), U_NUM_STR(units.size()), 2, units.empty() ? nullptr : units.data(),
                                flags, rect ? RectL(*rect) : U_RECTL{0, 0, -1, -1}, dx.empty() ? nullptr : dx.data());
    if (!emrtext) return;
    // The scale from device pixels to hundredths of a millimetre.
    const float xScale = fReference.horzRes ? float(fReference.horzSizeMm) * 100.0f / float(fReference.horzRes) : 0.0f;
    const float yScale = fReference.vertRes ? float(fReference.vertSizeMm) * 100.0f / float(fReference.vertRes) : 0.0f;
    Append(U_EMREXTTEXTOUTW_set(Inclusive(bounds), U_GM_COMPATIBLE, xScale, yScale,
                                reinterpret_cast<PU_EMRTEXT>(emrtext)));
    std::free(emrtext);
}

// Completes the metafile and hands over its bytes. It can be called once only, and nothing may be
// recorded afterwards, since the buffer is moved out.
std::vector<uint8_t> EmfRecorder::Finish() {
    // The end record: no palette.
    const uint32_t eof[5] = {U_EMR_EOF, 20, 0, 16, 20};
    // The end record must go in before the header is touched: appending can move the buffer, which
    // would leave the header pointer dangling, and the size and record count below have to include
    // it.
    AppendBytes(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(eof), sizeof eof));
    auto* header = reinterpret_cast<U_EMRHEADER*>(fBytes.data());
    if (fHasBounds) header->rclBounds = Inclusive(fBounds);
    if (!fFrameGiven) {
        // The bounds in hundredths of a millimetre of the reference device.
        const Rect b = fHasBounds ? fBounds : Rect{0, 0, 0, 0};
        // The product is formed in 64 bits, as pixels times millimetres times 100 can pass the
        // 32-bit range. With 1280 pixels over 320 mm, 640 becomes 16000, which is 160 mm.
        const auto mmx = [&](int32_t v) {
            return fReference.horzRes ? int32_t(int64_t(v) * fReference.horzSizeMm * 100 / fReference.horzRes) : 0;
        };
        const auto mmy = [&](int32_t v) {
            return fReference.vertRes ? int32_t(int64_t(v) * fReference.vertSizeMm * 100 / fReference.vertRes) : 0;
        };
        header->rclFrame = U_RECTL{mmx(b.left), mmy(b.top), mmx(b.right), mmy(b.bottom)};
    }
    header->nBytes = uint32_t(fBytes.size());
    header->nRecords = fRecords;
    // Counts slot 0 as well, so two objects give 3. The table never shrinks, so this is the most
    // slots ever in use, not the number left at the end.
    header->nHandles = uint16_t(std::max<size_t>(fTable.size(), 1));
    header->nPalEntries = 0;
    header->szlMicrometers = U_SIZEL{fReference.horzSizeMm * 1000, fReference.vertSizeMm * 1000};
    static_assert(sizeof(U_EMRHEADER) == 108);
    return std::move(fBytes);
}

void ResetMetafiles() {}

}  // namespace detail

// Starts a recording context. A null reference means the screen's metrics; a reference that is
// given but not found fails with 0.
HDC CreateEnhMetaFileW(HDC reference, const char16_t* fileName, const Rect* frame, const char16_t* description) {
    // Metafiles are recorded in memory only.
    if (fileName) return 0;
    DCObject* ref = reference ? FindDC(reference) : nullptr;
    if (reference && !ref) return 0;
    const DeviceMetrics metrics = ref ? ref->metrics : ScreenMetrics();
    std::u16string text;
    if (description) {
        // Up to and with the two zero units that end it.
        for (size_t i = 0; i < kMaxDescriptionUnits; ++i) {
            // The description is a pair of strings with a double zero at the end: "A", 0, "B", 0,
            // 0 is copied as five units. The test on i keeps the look back from reading before the
            // first unit.
            text.push_back(description[i]);
            if (description[i] == 0 && i > 0 && description[i - 1] == 0) break;
        }
    }
    auto dc = std::make_unique<DCObject>(ObjectType::kEnhMetaDC);
    dc->kind = DCKind::kMetafile;
    dc->metrics = metrics;
    // The starting objects are put straight into the state, so no selection records are written
    // for them.
    dc->state.pen = StockObject(kBlackPen);
    dc->state.brush = StockObject(kWhiteBrush);
    dc->state.font = StockObject(kSystemFont);
    dc->state.palette = StockObject(kDefaultPalette);
    dc->recorder = std::make_unique<EmfRecorder>(metrics, frame, std::move(text));
    const HDC handle = AddObject(std::move(dc));
    // Counted only once the context has a handle, so a failed creation does not change the count.
    if (handle) CountMetafileContext(1);
    return handle;
}

// Ends the recording and turns the context into a metafile handle. The context is gone afterwards;
// a handle that is not a recording context returns 0 and is left alone.
HENHMETAFILE CloseEnhMetaFile(HDC handle) {
    DCObject* dc = FindDC(handle);
    if (!dc || !dc->recorder) return 0;
    auto metafile = std::make_unique<MetaFileObject>();
    metafile->bytes = dc->recorder->Finish();
    // The bytes have been moved out, so the recorder is dropped before DeleteDC, and nothing done
    // while the context is deleted can be recorded into it.
    dc->recorder.reset();
    DeleteDC(handle);
    return AddObject(std::move(metafile));
}

bool DeleteEnhMetaFile(HENHMETAFILE handle) {
    if (!FindMetaFile(handle)) return false;
    RemoveObject(handle);
    return true;
}

// With a null buffer it returns the size needed, so callers ask first and then fetch. A buffer
// that is too small gets nothing, not a part, and the result is 0.
uint32_t GetEnhMetaFileBits(HENHMETAFILE handle, uint32_t size, void* out) {
    MetaFileObject* m = FindMetaFile(handle);
    if (!m) return 0;
    const auto bytes = uint32_t(m->bytes.size());
    if (!out) return bytes;
    if (size < bytes) return 0;
    std::memcpy(out, m->bytes.data(), bytes);
    return bytes;
}

HENHMETAFILE SetEnhMetaFileBits(uint32_t size, const void* bytes) {
    if (!bytes || size < 88) return 0;
    U_EMRHEADER header;
    // Input of 88 to 107 bytes is shorter than the structure, so the copy stops at size and the
    // remaining fields read as zero. Copying also lets bytes have any alignment.
    std::memset(&header, 0, sizeof header);
    std::memcpy(&header, bytes, std::min<size_t>(size, sizeof header));
    if (header.emr.iType != kHeaderType || header.dSignature != U_ENHMETA_SIGNATURE || header.nBytes > size ||
        header.nBytes < 88)
        return 0;
    auto metafile = std::make_unique<MetaFileObject>();
    const auto* b = static_cast<const uint8_t*>(bytes);
    // The length comes from the header, not from size, so trailing bytes are dropped: 500 bytes
    // with nBytes of 400 keep 400. The caller's buffer is free to go after this.
    metafile->bytes.assign(b, b + header.nBytes);
    return AddObject(std::move(metafile));
}

}  // namespace gdi
