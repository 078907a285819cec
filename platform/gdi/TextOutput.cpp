// Text through a context: widths from each font's cache of advances (the
// text layer only for a character not yet measured, or for the scripts
// that join and reorder), metrics, output at the alignment with the
// background, clipping and escapement, over glyph coverage blended by
// pixman, and the multi-line layout of DrawText.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "platform/gdi/EmfRecorder.h"
#include "platform/gdi/GdiInternal.h"

namespace gdi {

using namespace detail;

namespace detail {

namespace {

// Windows code page 1252 from 0x80 to 0x9F; the rest is Latin-1.
constexpr char16_t kAnsiHigh[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

}  // namespace

// Bytes outside the table's range keep their value as the code unit: 0x80 becomes 0x20AC, while
// 0xE9 stays 0xE9. One byte gives exactly one unit, which the ANSI entry points rely on.
char16_t AnsiToUnicode(uint8_t c) { return (c >= 0x80 && c < 0xA0) ? kAnsiHigh[c - 0x80] : char16_t(c); }

// The font selected in the context, resolved before use, since callers go on to read its metrics
// and resolved face. Null stands for both an unknown handle and a font that does not resolve, so
// callers need a single test.
FontObject* CurrentFont(DCObject& dc) {
    FontObject* f = FindFont(dc.state.font);
    if (!f || !f->Resolve()) return nullptr;
    return f;
}

}  // namespace detail

namespace {

constexpr double kPi = 3.14159265358979323846;
// Texts up to this many units are converted and measured without a heap allocation.
constexpr int32_t kStackUnits = 128;

// Chooses between adding up advances unit by unit and handing the run to the text layer. One
// surrogate or shaped character is enough to send the whole run there, because its width is then
// no longer the sum of separate units.
bool NeedsLayout(const char16_t* text, int32_t count) {
    for (int32_t i = 0; i < count; ++i) {
        const char16_t c = text[i];
        if ((c >= 0xD800 && c < 0xE000) || text::IsShapedCharacter(c)) return true;
    }
    return false;
}

std::u32string CodePoints(const char16_t* text, int32_t count) {
    std::u32string out;
    out.reserve(size_t(count));
    for (int32_t i = 0; i < count; ++i) {
        char32_t c = text[i];
        // A high half joins the low half after it: D83D DE00 gives 0x10000 + 0xF400 + 0x200 =
        // 0x1F600, and the extra step skips the second unit. The bound is tested before the next
        // unit is read. A half without its partner passes through unchanged.
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < count && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000) {
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        }
        out.push_back(c);
    }
    return out;
}

// The text's width; with `extents`, the width after each unit.
int32_t Measure(FontObject& font, const char16_t* text, int32_t count, int32_t* extents) {
    // With nothing to measure, `extents` is left untouched.
    if (count <= 0) return 0;
    if (!NeedsLayout(text, count)) {
        int32_t x = 0;
        for (int32_t i = 0; i < count; ++i) {
            x += font.AdvanceOf(text[i]);
            if (extents) extents[i] = x;
        }
        return x;
    }
    if (extents) {
        // Each prefix is laid out anew, since a further character can change the shape and width
        // of those before it. The cost therefore grows with the square of the length, and the
        // widths need not rise steadily. The last prefix is the whole text, so its entry is also
        // the result.
        for (int32_t i = 0; i < count; ++i) extents[i] = text::TextWidth(CodePoints(text, i + 1), font.resolved);
        return extents[count - 1];
    }
    return text::TextWidth(CodePoints(text, count), font.resolved);
}

// A Windows ANSI text as UTF-16 in a buffer of the stack, or of the heap
// beyond it.
class WideText {
public:
    // A negative count becomes an empty text. The heap buffer must be sized before Data() is asked
    // for the place to write to, because Data() picks the buffer by the count alone.
    WideText(const char* text, int32_t count) : fCount(std::max(count, 0)) {
        if (fCount > kStackUnits) fHeap.resize(size_t(fCount));
        char16_t* out = Data();
        for (int32_t i = 0; i < fCount; ++i) out[i] = AnsiToUnicode(uint8_t(text[i]));
    }
    // The choice is made on each call instead of keeping a pointer, so a copied object refers to
    // its own stack buffer and not to that of its source.
    char16_t* Data() { return fCount > kStackUnits ? fHeap.data() : fStack; }
    int32_t Count() const { return fCount; }

private:
    int32_t fCount;
    char16_t fStack[kStackUnits];
    std::vector<char16_t> fHeap;
};

// Blends a coverage mask (`width` x `height`, its top-left at (x, y) on the
// surface) in a colour within the clip.
Rect BlendMask(const Surface& surface, const Region& clip, int32_t x, int32_t y, int32_t width, int32_t height,
               const uint8_t* alpha, int32_t pitch, COLORREF color) {
    // Only the part of the mask inside both the clip and the surface may be written. The bounds of
    // that part are returned, and an empty rectangle when nothing is left, before any buffer is
    // made.
    Region area(Rect{x, y, x + width, y + height});
    area.Intersect(clip);
    area.IntersectRect(surface.Bounds());
    if (area.IsEmpty()) return Rect{};
    if (surface.IsFast32()) {
        // Pixman wants rows in whole 32-bit words, so the mask is copied to a padded pitch: a
        // width of 5 takes 8 bytes a row, two words. The vector of words also gives the alignment
        // it needs.
        const int32_t maskPitch = (width + 3) / 4 * 4;
        std::vector<uint32_t> mask(size_t(maskPitch / 4) * size_t(height));
        auto* bytes = reinterpret_cast<uint8_t*>(mask.data());
        for (int32_t row = 0; row < height; ++row)
            std::copy_n(alpha + size_t(row) * size_t(pitch), size_t(width), bytes + size_t(row) * size_t(maskPitch));
        pixman_image_t* target = pixman_image_create_bits(PIXMAN_x8r8g8b8, surface.width, surface.height,
                                                          reinterpret_cast<uint32_t*>(surface.row0), int(surface.stride));
        pixman_image_t* maskImage = pixman_image_create_bits(PIXMAN_a8, width, height, mask.data(), maskPitch);
        // Pixman takes 16-bit components; 257 maps 0 to 0 and 255 to 65535. The coverage mask
        // alone decides how much of the opaque colour is laid on.
        const pixman_color_t c{uint16_t(RedOf(color) * 257), uint16_t(GreenOf(color) * 257),
                               uint16_t(BlueOf(color) * 257), 0xFFFF};
        pixman_image_t* source = pixman_image_create_solid_fill(&c);
        if (target && maskImage && source) {
            // The composite below covers the full mask rectangle; this region is what keeps it
            // from writing outside `area`.
            pixman_image_set_clip_region32(target, area.Get());
            pixman_image_composite32(PIXMAN_OP_OVER, source, maskImage, target, 0, 0, 0, 0, x, y, width, height);
        }
        // Each image holds a reference of its own, released even if one of the others could not be
        // made. The images only point at their pixels, so `mask` has to live until here.
        for (pixman_image_t* p : {source, maskImage, target})
            if (p) pixman_image_unref(p);
    } else {
        // Without true colour, glyphs are aliased.
        const uint32_t value = surface.ValueOf(color);
        // The boxes are in surface coordinates, so (x, y) is taken off to find the mask byte.
        // Coverage of 128 or more, about half, sets the pixel; less leaves it alone.
        for (const pixman_box32_t& b : area.Boxes())
            for (int32_t py = b.y1; py < b.y2; ++py)
                for (int32_t px = b.x1; px < b.x2; ++px)
                    if (alpha[size_t(py - y) * size_t(pitch) + size_t(px - x)] >= 128) surface.Set(px, py, value);
    }
    const Rect touched = area.Bounds();
    // The damage is the bounding box of the area, which can be larger than the pixels changed when
    // the clip has several boxes.
    AddDamage(surface, touched);
    return touched;
}

struct Direction {
    double ux = 1, uy = 0;  // along the baseline
    double vx = 0, vy = 1;  // down from it
};

// The escapement is in tenths of a degree, counter-clockwise, while y grows downward on the
// surface; hence the minus sign on the sine in `uy`. At 900 the baseline vector is (0, -1), so
// text climbs, and the vector down from it is (1, 0), to the right.
Direction DirectionOf(int32_t escapement) {
    Direction d;
    // Zero and whole turns keep the exact default vectors, which TextOut compares against to take
    // its unturned path.
    if (escapement % 3600 == 0) return d;
    const double a = escapement / 10.0 * kPi / 180.0;
    double c = std::cos(a), s = std::sin(a);
    // Right angles exactly.
    if (escapement % 900 == 0) {
        // The cosine of 90 degrees comes out as a tiny non-zero number in floating point; rounding
        // leaves only 0, 1 and -1.
        c = std::round(c);
        s = std::round(s);
    }
    d.ux = c;
    d.uy = -s;
    d.vx = s;
    d.vy = c;
    return d;
}

// A line's coverage turned by the escapement about its origin (ox, oy) on
// the baseline, as a mask of device pixels.
struct TurnedMask {
    int32_t x = 0, y = 0, width = 0, height = 0;
    std::vector<uint8_t> alpha;
};

// Works in two passes: the box's corners are carried forward to find the size of the mask, then
// every device pixel is carried back into the line to fetch its coverage. Going backwards leaves
// no holes between pixels. The nearest sample is taken, without interpolation.
TurnedMask Turn(const text::CoverageLine& line, double ox, double oy, const Direction& d) {
    TurnedMask out;
    // The corners of the line's box in device space.
    const double corners[4][2] = {{double(line.left), double(-line.top)},
                                  {double(line.left + line.width), double(-line.top)},
                                  {double(line.left), double(-line.top + line.height)},
                                  {double(line.left + line.width), double(-line.top + line.height)}};
    double minX = 1e18, minY = 1e18, maxX = -1e18, maxY = -1e18;
    for (const auto& c : corners) {
        const double x = ox + c[0] * d.ux + c[1] * d.vx;
        const double y = oy + c[0] * d.uy + c[1] * d.vy;
        minX = std::min(minX, x), maxX = std::max(maxX, x), minY = std::min(minY, y), maxY = std::max(maxY, y);
    }
    // The small tolerance absorbs rounding errors: a corner computed as 9.9999999999 counts as 10
    // and does not add an empty column or row.
    out.x = int32_t(std::floor(minX + 1e-9));
    out.y = int32_t(std::floor(minY + 1e-9));
    out.width = int32_t(std::ceil(maxX - 1e-9)) - out.x;
    out.height = int32_t(std::ceil(maxY - 1e-9)) - out.y;
    if (out.width <= 0 || out.height <= 0) return out;
    out.alpha.assign(size_t(out.width) * size_t(out.height), 0);
    for (int32_t j = 0; j < out.height; ++j) {
        for (int32_t i = 0; i < out.width; ++i) {
            // Positions are taken at pixel centres, relative to the origin. The two direction
            // vectors are perpendicular and of length one, so the dot products below undo the
            // turn.
            const double rx = out.x + i + 0.5 - ox, ry = out.y + j + 0.5 - oy;
            const double along = rx * d.ux + ry * d.uy;
            const double down = rx * d.vx + ry * d.vy;
            const int32_t mx = int32_t(std::floor(along)) - line.left;
            // `top` is the height of the first row above the baseline, so a distance of -top down
            // from it lands on row 0.
            const int32_t my = int32_t(std::floor(down)) + line.top;
            // The upright box around a slanted line has corners the line does not cover; they keep
            // the zero set above.
            if (mx < 0 || my < 0 || mx >= line.width || my >= line.height) continue;
            out.alpha[size_t(j) * size_t(out.width) + size_t(i)] = line.alpha[size_t(my) * size_t(line.width) + size_t(mx)];
        }
    }
    return out;
}

// The common path of the text calls here, DrawTextW included. In order, it finds the advances, the
// baseline origin and the new current position, then either records the call or paints background
// and glyphs. A context without pixels or without a font still gets through the steps that do not
// need them.
bool TextOut(HDC handle, int32_t x, int32_t y, uint32_t options, const Rect* rect, const char16_t* text, int32_t count,
             const int32_t* givenAdvances) {
    DCObject* dc = FindDC(handle);
    if (!dc || count < 0 || (count > 0 && !text)) return false;
    Surface surface;
    const bool pixels = SurfaceOf(*dc, &surface);
    FontObject* font = CurrentFont(*dc);
    const uint32_t align = dc->state.textAlign;
    // With the update flag the text starts at the context's current position, and x and y are
    // ignored.
    const Point reference = (align & kTextAlignUpdateCp) ? dc->state.position : Point{x, y};
    const Point device = dc->ToDevice(reference.x, reference.y);
    // Advances: given, or the font's (none for text that needs layout).
    std::vector<int32_t> advances;
    // Advances given by the caller win over layout, even for text that would otherwise need it.
    const bool laidOut = font && !givenAdvances && NeedsLayout(text, count);
    int32_t width = 0;
    if (font && count > 0) {
        advances.resize(size_t(count));
        if (givenAdvances) {
            std::copy_n(givenAdvances, size_t(count), advances.begin());
            for (int32_t a : advances) width += a;
        } else if (!laidOut) {
            // Stores each advance and adds it to the width in one expression.
            for (int32_t i = 0; i < count; ++i) width += advances[size_t(i)] = font->AdvanceOf(text[i]);
        } else {
            width = Measure(*font, text, count, nullptr);
            // A metafile still wants one advance a unit.
            std::vector<int32_t> extents(static_cast<size_t>(count));
            Measure(*font, text, count, extents.data());
            // Differences of neighbouring extents turn running widths back into advances: extents
            // of 5, 9 and 15 give 5, 4 and 6.
            for (int32_t i = 0; i < count; ++i) advances[size_t(i)] = extents[size_t(i)] - (i ? extents[size_t(i - 1)] : 0);
        }
    }
    const text::FontMetrics metrics = font ? font->metrics : text::FontMetrics{};
    const Direction d = DirectionOf(font ? font->log.escapement : 0);
    double along = 0;
    switch (align & kTextAlignHorizontalMask) {
        // The division is between integers and drops the half pixel: a width of 7 shifts the text
        // by -3.
        case kTextAlignCenter: along = -width / 2; break;
        case kTextAlignRight: along = -width; break;
        default: break;
    }
    // Moves from the reference point to the baseline. For the default, top alignment, the
    // reference is the top of the cell, so the baseline lies one ascent further down; for bottom
    // alignment it lies one descent up.
    double down = 0;
    switch (align & kTextAlignVerticalMask) {
        case kTextAlignBaseline: break;
        case kTextAlignBottom: down = -metrics.descent; break;
        default: down = metrics.ascent; break;
    }
    // Both shifts are made along the turned axes, so alignment holds at every escapement.
    const double ox = device.x + along * d.ux + down * d.vx;
    const double oy = device.y + along * d.uy + down * d.vy;
    // The position moves on before the exits for recording, missing pixels and clipped text, so it
    // advances whether or not anything is drawn. It follows the baseline from the reference point,
    // without the vertical shift: at an escapement of 900 a width of 40 lowers the device y by 40.
    // Centred text leaves it in place.
    if (align & kTextAlignUpdateCp) {
        double move = 0;
        switch (align & kTextAlignHorizontalMask) {
            case kTextAlignCenter: break;
            case kTextAlignRight: move = -width; break;
            default: move = width; break;
        }
        const Point next{int32_t(std::lround(device.x + move * d.ux)), int32_t(std::lround(device.y + move * d.uy))};
        dc->state.position = dc->ToLogical(next.x, next.y);
    }
    // The text's cell, for the background and the metafile's bounds.
    const bool turned = d.uy != 0 || d.ux != 1;
    const Rect cell{int32_t(std::lround(ox)), int32_t(std::lround(oy)) - metrics.ascent,
                    int32_t(std::lround(ox)) + width, int32_t(std::lround(oy)) + metrics.descent};
    // A recording context stores the call in place of painting it, with the reference point and
    // rectangle as given and the bounds in device units.
    if (dc->recorder) {
        Rect bounds = cell;
        if (rect && (options & kTextOpaque)) bounds = UnionRect(bounds, dc->ToDevice(*rect));
        dc->recorder->TextOut(bounds, reference, options, rect, std::span<const char16_t>(text, size_t(count)),
                              advances);
        dc->recorder->Bound(bounds);
        return true;
    }
    // No surface to draw on is not an error; the position has already been updated.
    if (!pixels) return true;
    Region clip = EffectiveClip(*dc);
    // The rectangle is filled before the test for an empty text, so a call with no characters can
    // serve to fill a rectangle with the background colour.
    if (rect && (options & kTextOpaque)) {
        PaintBox(*dc, surface, dc->ToDevice(*rect), SolidPaint(surface.ValueOf(dc->state.bkColor)), kR2CopyPen);
    }
    // Narrowed only after the fill, and in the local copy, so the clip of the context itself is
    // unchanged.
    if (rect && (options & kTextClipped)) clip.IntersectRect(dc->ToDevice(*rect));
    if (!font || count == 0) return true;
    // Glyphs stay within two ems of the text's cell: text wholly outside
    // the clip (a measuring painter's one pixel, a scrolled-away line) is
    // not rendered.
    if (!turned) {
        // Italics and overhanging glyphs can reach outside the cell, hence the margin: an em of 11
        // and a cell height of 13 give 26 pixels on each side. The cell is not turned, so the test
        // is left out for turned text.
        const int32_t reach = 2 * std::max(font->emPixels, metrics.ascent + metrics.descent);
        if (!clip.Overlaps(Rect{cell.left - reach, cell.top - reach, cell.right + reach, cell.bottom + reach}))
            return true;
    }
    text::CoverageLine line;
    // Laid-out text gets no advances here, which leaves the placing of its glyphs to the text
    // layer; other text is placed by the advances gathered above.
    if (!text::RenderCoverage(CodePoints(text, count), font->resolved, font->style, laidOut ? nullptr : advances.data(),
                              &line))
        return true;
    // The background covers the full cell, as wide as the advances and from ascent to descent, and
    // must go down before the glyphs, which are blended over it.
    if (dc->state.bkMode == kOpaque) {
        const uint32_t back = surface.ValueOf(dc->state.bkColor);
        if (!turned) {
            Region box(cell);
            box.Intersect(clip);
            PaintCoverage(*dc, surface, box, SolidPaint(back), kR2CopyPen);
        } else {
            // Maps a distance along the baseline and one down from it to a device point.
            const auto at = [&](double a, double b) {
                return Point{int32_t(std::lround(ox + a * d.ux + b * d.vx)), int32_t(std::lround(oy + a * d.uy + b * d.vy))};
            };
            // The corners run round the cell in order; swapping two would make the outline cross
            // itself.
            const Point corners[4] = {at(0, -metrics.ascent), at(width, -metrics.ascent), at(width, metrics.descent),
                                      at(0, metrics.descent)};
            Region box = PolygonRegion(corners, kWinding);
            box.Intersect(clip);
            PaintCoverage(*dc, surface, box, SolidPaint(back), kR2CopyPen);
        }
    }
    // Text without any coverage ends here, after its background has been painted.
    if (line.width <= 0 || line.height <= 0) return true;
    if (!turned) {
        // `left` counts to the right from the origin and `top` upward from the baseline, so one is
        // added and the other subtracted.
        BlendMask(surface, clip, int32_t(std::lround(ox)) + line.left, int32_t(std::lround(oy)) - line.top, line.width,
                  line.height, line.alpha.data(), line.width, dc->state.textColor);
    } else {
        // The origin is rounded to a whole pixel first, as on the unturned path, so the same
        // glyphs do not change shape with fractions of a pixel.
        const TurnedMask mask = Turn(line, std::round(ox), std::round(oy), d);
        if (mask.width > 0 && mask.height > 0)
            BlendMask(surface, clip, mask.x, mask.y, mask.width, mask.height, mask.alpha.data(), mask.width,
                      dc->state.textColor);
    }
    return true;
}

}  // namespace

// No fit is asked for, so the limit of 0 is never looked at.
bool GetTextExtentPoint32W(HDC handle, const char16_t* text, int32_t count, Size* out) {
    return GetTextExtentExPointW(handle, text, count, 0, nullptr, nullptr, out);
}

bool GetTextExtentPoint32A(HDC handle, const char* text, int32_t count, Size* out) {
    // Checked before the conversion, which reads `count` bytes from the pointer.
    if (count < 0 || (count > 0 && !text)) return false;
    WideText wide(text, count);
    return GetTextExtentExPointW(handle, wide.Data(), wide.Count(), 0, nullptr, nullptr, out);
}

// Measures the whole text whatever the limit; the limit affects only `fit`. With advances of 5, 4
// and 6 and a limit of 10, the extents are 5, 9 and 15, `fit` is 2 and the width returned is still
// 15.
bool GetTextExtentExPointW(HDC handle, const char16_t* text, int32_t count, int32_t maxExtent, int32_t* fit,
                           int32_t* extents, Size* out) {
    DCObject* dc = FindDC(handle);
    if (!dc || count < 0 || (count > 0 && !text)) return false;
    FontObject* font = CurrentFont(*dc);
    if (!font) return false;
    int32_t width = 0;
    if (fit) {
        // Widths one by one until one passes the limit.
        int32_t stack[kStackUnits];
        std::vector<int32_t> heap;
        // The caller's array doubles as working space when there is one; otherwise a local buffer
        // holds the widths, since the count needs them all.
        int32_t* all = extents;
        if (!all) {
            if (count > kStackUnits) heap.resize(size_t(count));
            all = count > kStackUnits ? heap.data() : stack;
        }
        width = Measure(*font, text, count, all);
        int32_t n = 0;
        while (n < count && all[n] <= maxExtent) ++n;
        *fit = n;
    } else {
        width = Measure(*font, text, count, extents);
    }
    // The height comes from the font and not from the characters, so an empty text measures 0 wide
    // and one line high.
    if (out) *out = Size{width, font->metrics.ascent + font->metrics.descent};
    return true;
}

// One byte becomes one unit, so `fit` and `extents` can be read as counts and indexes of the
// caller's bytes.
bool GetTextExtentExPointA(HDC handle, const char* text, int32_t count, int32_t maxExtent, int32_t* fit,
                           int32_t* extents, Size* out) {
    if (count < 0 || (count > 0 && !text)) return false;
    WideText wide(text, count);
    return GetTextExtentExPointW(handle, wide.Data(), wide.Count(), maxExtent, fit, extents, out);
}

bool GetTextMetricsW(HDC handle, TextMetrics* out) {
    DCObject* dc = FindDC(handle);
    if (!dc || !out) return false;
    FontObject* font = CurrentFont(*dc);
    if (!font) return false;
    const text::FontMetrics& m = font->metrics;
    *out = TextMetrics{};
    out->ascent = m.ascent;
    out->descent = m.descent;
    out->height = m.ascent + m.descent;
    // The part of the cell height beyond the em: an ascent and descent of 13 together with an em
    // of 11 give 2. A face whose cell is smaller than its em gives 0, not a negative value.
    out->internalLeading = std::max(0, out->height - font->emPixels);
    out->externalLeading = m.leading;
    // The advance of a lower-case x stands for the average width.
    out->aveCharWidth = font->AdvanceOf(u'x');
    out->maxCharWidth = m.widestAdvance;
    out->weight = font->log.weight;
    out->italic = font->log.italic;
    out->underlined = font->log.underline;
    // The faces behind every font are outline fonts.
    out->pitchAndFamily = uint8_t(kTextMetricTrueType | 0x02);
    out->charSet = font->log.charSet;
    return true;
}

bool ExtTextOutW(HDC dc, int32_t x, int32_t y, uint32_t options, const Rect* rect, const char16_t* text, int32_t count,
                 const int32_t* advances) {
    return TextOut(dc, x, y, options, rect, text, count, advances);
}

// The advances pass through unchanged, as byte and unit indexes agree. The converted text lives
// until TextOut returns.
bool ExtTextOutA(HDC dc, int32_t x, int32_t y, uint32_t options, const Rect* rect, const char* text, int32_t count,
                 const int32_t* advances) {
    if (count < 0 || (count > 0 && !text)) return false;
    WideText wide(text, count);
    return TextOut(dc, x, y, options, rect, wide.Data(), wide.Count(), advances);
}

bool TextOutW(HDC dc, int32_t x, int32_t y, const char16_t* text, int32_t count) {
    return TextOut(dc, x, y, 0, nullptr, text, count, nullptr);
}

// Removes the prefix marks, breaks the text into lines, then either reports the size or draws each
// line through TextOut. The result is the height of all lines, and 0 when the context, rectangle,
// text or font is missing. An empty text still counts as one line.
int32_t DrawTextW(HDC handle, const char16_t* text, int32_t count, Rect* rect, uint32_t format) {
    DCObject* dc = FindDC(handle);
    if (!dc || !rect || !text) return 0;
    // A negative count means the text ends at its first zero unit.
    if (count < 0) {
        count = 0;
        while (text[count]) ++count;
    }
    FontObject* font = CurrentFont(*dc);
    if (!font) return 0;
    // The text without its prefix marks ("&&" keeps one).
    std::u16string plain;
    plain.reserve(size_t(count));
    for (int32_t i = 0; i < count; ++i) {
        // "&File" becomes "File" and "A && B" becomes "A & B"; a single mark at the very end is
        // dropped.
        if (!(format & kDrawTextNoPrefix) && text[i] == u'&') {
            if (i + 1 < count && text[i + 1] == u'&') plain.push_back(u'&'), ++i;
            continue;
        }
        plain.push_back(text[i]);
    }
    const int32_t lineHeight = font->metrics.ascent + font->metrics.descent;
    // Read before the rectangle can be changed for a size request; it serves both wrapping and
    // alignment.
    const int32_t limit = rect->right - rect->left;
    const bool wrap = (format & kDrawTextWordBreak) && !(format & kDrawTextSingleLine);
    struct Line {
        size_t start, length;
        int32_t width;
    };
    std::vector<Line> lines;
    const auto widthOf = [&](size_t start, size_t length) {
        return Measure(*font, plain.data() + start, int32_t(length), nullptr);
    };
    size_t i = 0;
    const size_t n = plain.size();
    // The test lets `i` equal the length, so an empty text, or one that ends in a line break,
    // still yields a final empty line.
    while (i <= n) {
        // One paragraph: up to CR, LF or CR LF.
        size_t end = i;
        if (format & kDrawTextSingleLine) {
            end = n;
        } else {
            while (end < n && plain[end] != u'\r' && plain[end] != u'\n') ++end;
        }
        size_t start = i;
        while (true) {
            // Without wrapping a paragraph stays one line however wide it is. With it, this is
            // also how the last piece of a paragraph leaves the loop.
            if (!wrap || widthOf(start, end - start) <= limit) {
                lines.push_back(Line{start, end - start, widthOf(start, end - start)});
                break;
            }
            // The longest run of whole words that fits, kept cumulatively.
            int32_t x = 0;
            size_t lastBreak = start;
            size_t k = start;
            // With a limit of 30 and 5 for each character, "one two three" passes the limit at the
            // "o" of "two", so the cut goes back to 4, just after the first blank. The lines
            // become "one", "two" and "three".
            for (; k < end; ++k) {
                x += NeedsLayout(&plain[k], 1) ? widthOf(k, 1) : font->AdvanceOf(plain[k]);
                if (x > limit) break;
                if (plain[k] == u' ') lastBreak = k + 1;
            }
            size_t cut = lastBreak > start ? lastBreak : k;
            if (cut == start) {
                // A word longer than the line: an edit control breaks it.
                if (!(format & kDrawTextEditControl)) {
                    size_t word = start;
                    while (word < end && plain[word] != u' ') ++word;
                    // The cut has to lie beyond the start, or the loop would come back to the same
                    // place for ever.
                    cut = std::max(word, start + 1);
                } else {
                    cut = start + 1;
                }
            }
            // Blanks at the end of the line are left out of its length and width, so they do not
            // shift centred or right-aligned text.
            size_t shown = cut;
            while (shown > start && plain[shown - 1] == u' ') --shown;
            lines.push_back(Line{start, shown - start, widthOf(start, shown - start)});
            // The next line starts at its first character that is not a blank; if only blanks
            // remain, no further line is made.
            start = cut;
            while (start < end && plain[start] == u' ') ++start;
            if (start >= end) break;
        }
        if (end >= n) break;
        // CR LF counts as one break: in "a\r\nb" the paragraph ends at 1 and the next begins at 3.
        i = end + ((plain[end] == u'\r' && end + 1 < n && plain[end + 1] == u'\n') ? 2 : 1);
        if (i > n) break;
    }
    int32_t widest = 0;
    for (const Line& l : lines) widest = std::max(widest, l.width);
    const int32_t height = lineHeight * int32_t(lines.size());
    // A size request draws nothing; it keeps the left and top edges and moves the other two to fit
    // the widest line and all rows.
    if (format & kDrawTextCalcRect) {
        rect->right = rect->left + widest;
        rect->bottom = rect->top + height;
        return height;
    }
    int32_t top = rect->top;
    if (format & kDrawTextSingleLine) {
        if (format & kDrawTextVCenter) top = rect->top + (rect->bottom - rect->top - lineHeight) / 2;
        if (format & kDrawTextBottom) top = rect->bottom - lineHeight;
    }
    // TextOut reads its point according to the context's alignment. The loop passes top left
    // corners, so that alignment is set for its duration, which also keeps the current position
    // from being used or moved, and the caller's is put back afterwards.
    const uint32_t savedAlign = dc->state.textAlign;
    dc->state.textAlign = kTextAlignTop | kTextAlignLeft;
    // The rectangle serves here only to clip; the opaque option is not set, so it is not filled.
    const uint32_t options = (format & kDrawTextNoClip) ? 0 : kTextClipped;
    for (const Line& l : lines) {
        int32_t left = rect->left;
        // With a limit of 100 and a line of 40 the left edge moves in by 30. Right alignment,
        // tested after this, wins if both flags are set.
        if (format & kDrawTextCenter) left = rect->left + (limit - l.width) / 2;
        if (format & kDrawTextRight) left = rect->right - l.width;
        TextOut(handle, left, top, options, rect, plain.data() + l.start, int32_t(l.length), nullptr);
        top += lineHeight;
    }
    dc->state.textAlign = savedAlign;
    return height;
}

}  // namespace gdi
