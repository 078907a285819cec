// PICT, our own: the writer of one packed 32-bit direct-bits picture, and
// the reader that plays a picture through the toolbox layer's player into
// its frame over white.
#include <algorithm>
#include <cassert>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <utility>
#include <vector>
#include <cstring>
#include <new>
#include <string>

#include "platform/media/Codecs.h"
#include "platform/toolbox/PackBits.h"
#include "platform/toolbox/PictPlayback.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace media {

namespace {

inline constexpr uint16_t kOpEnd = 0x00FF;
inline constexpr uint16_t kOpDirectBitsRect = 0x009A;
inline constexpr uint16_t kRowBytesMask = 0x3FFF;
inline constexpr uint16_t kPixMapFlag = 0x8000;
inline constexpr size_t kPictHeaderSize = 10;

// Draws what the player hands over into the picture's pixels: pixel maps
// scaled by nearest pixel, rectangles in the colours set, all within the
// frame and the clip.
class ImageSink : public mac::PictSink {
public:
    ImageSink(Image* image, const mac::PictRect& frame) : fImage(image), fFrame(frame), fClip(frame) {}

    void Pixels(const mac::PictPixels& pixels, const mac::PictRect& bounds, const mac::PictRect& src,
                const mac::PictRect& dst) override {
        if (src.Width() <= 0 || src.Height() <= 0 || dst.Width() <= 0 || dst.Height() <= 0) return;
        const mac::PictRect area = Visible(dst);
        for (int32_t y = area.top; y < area.bottom; ++y) {
            const int64_t sy = src.top + int64_t(y - dst.top) * src.Height() / dst.Height() - bounds.top;
            if (sy < 0 || sy >= pixels.height) continue;
            for (int32_t x = area.left; x < area.right; ++x) {
                const int64_t sx = src.left + int64_t(x - dst.left) * src.Width() / dst.Width() - bounds.left;
                if (sx < 0 || sx >= pixels.width) continue;
                Put(x, y, pixels.argb[size_t(sy) * size_t(pixels.width) + size_t(sx)]);
            }
        }
    }

    void Rectangle(mac::PictVerb verb, const mac::PictRect& r) override {
        const mac::PictRect area = Visible(r);
        for (int32_t y = area.top; y < area.bottom; ++y)
            for (int32_t x = area.left; x < area.right; ++x) {
                const bool edge = y == r.top || y == r.bottom - 1 || x == r.left || x == r.right - 1;
                switch (verb) {
                    case mac::PictVerb::kFrame:
                        if (edge) Put(x, y, fFore);
                        break;
                    case mac::PictVerb::kPaint:
                    case mac::PictVerb::kFill: Put(x, y, fFore); break;
                    case mac::PictVerb::kErase: Put(x, y, fBack); break;
                    case mac::PictVerb::kInvert: Put(x, y, Get(x, y) ^ 0x00FFFFFFu); break;
                }
            }
    }

    void PenSize(int32_t width, int32_t height) override {
        fPenWidth = width;
        fPenHeight = height;
    }

    // Every point of the line (Bresenham) stamps the pen; a wide pen sweeps
    // the hull of its two ends, filled at once.
    void Line(const mac::PictPoint& from, const mac::PictPoint& to) override {
        if (fPenWidth <= 0 || fPenHeight <= 0) return;
        if (fPenWidth > kThinPen || fPenHeight > kThinPen) {
            Polygon(mac::PictVerb::kPaint, SweptPen(from, to));
            return;
        }
        int64_t x = from.h, y = from.v;
        const int64_t dx = std::abs(int64_t(to.h) - from.h), dy = -std::abs(int64_t(to.v) - from.v);
        const int64_t sx = from.h < to.h ? 1 : -1, sy = from.v < to.v ? 1 : -1;
        int64_t error = dx + dy;
        for (;;) {
            Stamp(int32_t(x), int32_t(y));
            if (x == to.h && y == to.v) break;
            const int64_t e2 = 2 * error;
            if (e2 >= dy) {
                error += dy;
                x += sx;
            }
            if (e2 <= dx) {
                error += dx;
                y += sy;
            }
        }
    }

    void RoundRect(mac::PictVerb verb, const mac::PictRect& r, int32_t ovalWidth, int32_t ovalHeight) override {
        const auto inside = [&](const mac::PictRect& box, int32_t x, int32_t y) {
            return InRoundRect(box, std::max(ovalWidth - 2 * (box.left - r.left), 0),
                               std::max(ovalHeight - 2 * (box.top - r.top), 0), x, y);
        };
        Shape(verb, r, inside);
    }

    void Oval(mac::PictVerb verb, const mac::PictRect& r) override {
        Shape(verb, r, [](const mac::PictRect& box, int32_t x, int32_t y) { return InOval(box, x, y); });
    }

    void Arc(mac::PictVerb verb, const mac::PictRect& r, int32_t start, int32_t angle) override {
        if (angle == 0) return;
        if (angle < 0) {
            start += angle;
            angle = -angle;
        }
        const bool whole = angle >= 360;
        start = ((start % 360) + 360) % 360;
        const auto inWedge = [&](int32_t x, int32_t y) {
            if (whole) return true;
            const double rx = r.Width() / 2.0, ry = r.Height() / 2.0;
            const double px = (x + 0.5 - (r.left + rx)) / rx, py = (y + 0.5 - (r.top + ry)) / ry;
            double a = std::atan2(px, -py) * 180.0 / 3.14159265358979323846;
            if (a < 0) a += 360;
            double from = a - start;
            if (from < 0) from += 360;
            return from < angle;
        };
        Shape(verb, r, [&](const mac::PictRect& box, int32_t x, int32_t y) {
            return InOval(box, x, y) && inWedge(x, y);
        });
    }

    // Filled by the pixel centres' crossings, even-odd; framed by its lines.
    void Polygon(mac::PictVerb verb, const std::vector<mac::PictPoint>& points) override {
        if (points.size() < 2) return;
        if (verb == mac::PictVerb::kFrame) {
            for (size_t i = 0; i + 1 < points.size(); ++i) Line(points[i], points[i + 1]);
            return;
        }
        int32_t top = points[0].v, bottom = points[0].v;
        for (const mac::PictPoint& p : points) {
            top = std::min(top, p.v);
            bottom = std::max(bottom, p.v);
        }
        const mac::PictRect rows = Visible(mac::PictRect{top, fFrame.left, bottom, fFrame.right});
        std::vector<double> crossings;
        for (int32_t y = rows.top; y < rows.bottom; ++y) {
            const double yc = y + 0.5;
            crossings.clear();
            for (size_t i = 0; i < points.size(); ++i) {
                const mac::PictPoint& a = points[i];
                const mac::PictPoint& b = points[(i + 1) % points.size()];
                if ((a.v <= yc) == (b.v <= yc)) continue;
                crossings.push_back(a.h + (yc - a.v) * (b.h - a.h) / double(b.v - a.v));
            }
            std::sort(crossings.begin(), crossings.end());
            for (size_t i = 0; i + 1 < crossings.size(); i += 2) {
                const int32_t from = int32_t(std::max(std::ceil(crossings[i] - 0.5), double(rows.left)));
                const int32_t to = int32_t(std::min(std::ceil(crossings[i + 1] - 0.5), double(rows.right)));
                for (int32_t x = from; x < to; ++x) Apply(verb, x, y);
            }
        }
    }

    void Region(mac::PictVerb verb, const mac::PictRect& bounds, const std::vector<mac::PictRect>& boxes) override {
        if (verb != mac::PictVerb::kFrame) {
            for (const mac::PictRect& b : boxes) {
                const mac::PictRect area = Visible(b);
                for (int32_t y = area.top; y < area.bottom; ++y)
                    for (int32_t x = area.left; x < area.right; ++x) Apply(verb, x, y);
            }
            return;
        }
        // The region less itself moved in by the pen: the pixels within the
        // pen of its edge. Its membership is held over the visible part.
        const mac::PictRect area = Visible(bounds);
        if (area.Width() <= 0 || area.Height() <= 0) return;
        const auto index = [&](int32_t x, int32_t y) { return size_t(y - area.top) * size_t(area.Width()) + size_t(x - area.left); };
        std::vector<uint8_t> in(size_t(area.Width()) * size_t(area.Height()), 0);
        for (const mac::PictRect& b : boxes) {
            const mac::PictRect v = Intersect(b, area);
            for (int32_t y = v.top; y < v.bottom; ++y)
                for (int32_t x = v.left; x < v.right; ++x) in[index(x, y)] = 1;
        }
        const auto member = [&](int32_t x, int32_t y) {
            return x >= area.left && x < area.right && y >= area.top && y < area.bottom && in[index(x, y)];
        };
        const int32_t pw = std::max(fPenWidth, 1), ph = std::max(fPenHeight, 1);
        for (int32_t y = area.top; y < area.bottom; ++y)
            for (int32_t x = area.left; x < area.right; ++x) {
                if (!member(x, y)) continue;
                const bool edge = !member(x - pw, y) || !member(x + pw, y) || !member(x, y - ph) || !member(x, y + ph);
                if (edge) Put(x, y, fFore);
            }
    }

    void ForeColour(uint8_t r, uint8_t g, uint8_t b) override { fFore = MakeArgb(0xFF, r, g, b); }
    void BackColour(uint8_t r, uint8_t g, uint8_t b) override { fBack = MakeArgb(0xFF, r, g, b); }
    void Clip(const mac::PictRect& clip) override { fClip = clip; }

private:
    static mac::PictRect Intersect(const mac::PictRect& a, const mac::PictRect& b) {
        return {std::max(a.top, b.top), std::max(a.left, b.left), std::min(a.bottom, b.bottom),
                std::min(a.right, b.right)};
    }
    static bool InOval(const mac::PictRect& r, int32_t x, int32_t y) {
        if (r.Width() <= 0 || r.Height() <= 0) return false;
        const double rx = r.Width() / 2.0, ry = r.Height() / 2.0;
        const double px = (x + 0.5 - (r.left + rx)) / rx, py = (y + 0.5 - (r.top + ry)) / ry;
        return px * px + py * py <= 1.0;
    }
    // Inside the rectangle and, in a corner, inside that corner's oval.
    static bool InRoundRect(const mac::PictRect& r, int32_t ow, int32_t oh, int32_t x, int32_t y) {
        if (x < r.left || x >= r.right || y < r.top || y >= r.bottom) return false;
        ow = std::min(ow, r.Width());
        oh = std::min(oh, r.Height());
        if (ow <= 0 || oh <= 0) return true;
        const int32_t cx = x < r.left + ow / 2 ? r.left : x >= r.right - ow / 2 ? r.right - ow : INT32_MIN;
        const int32_t cy = y < r.top + oh / 2 ? r.top : y >= r.bottom - oh / 2 ? r.bottom - oh : INT32_MIN;
        if (cx == INT32_MIN || cy == INT32_MIN) return true;
        return InOval(mac::PictRect{cy, cx, cy + oh, cx + ow}, x, y);
    }
    // A shape by its inside test on a box: its verb over the rectangle's
    // pixels, a frame the part not inside the box moved in by the pen.
    template <typename Inside>
    void Shape(mac::PictVerb verb, const mac::PictRect& r, Inside inside) {
        const mac::PictRect area = Visible(r);
        const mac::PictRect inner{r.top + fPenHeight, r.left + fPenWidth, r.bottom - fPenHeight, r.right - fPenWidth};
        for (int32_t y = area.top; y < area.bottom; ++y)
            for (int32_t x = area.left; x < area.right; ++x) {
                if (!inside(r, x, y)) continue;
                if (verb == mac::PictVerb::kFrame) {
                    if (inner.Width() > 0 && inner.Height() > 0 && inside(inner, x, y)) continue;
                    Put(x, y, fFore);
                } else {
                    Apply(verb, x, y);
                }
            }
    }
    void Apply(mac::PictVerb verb, int32_t x, int32_t y) {
        switch (verb) {
            case mac::PictVerb::kFrame:
            case mac::PictVerb::kPaint:
            case mac::PictVerb::kFill: Put(x, y, fFore); break;
            case mac::PictVerb::kErase: Put(x, y, fBack); break;
            case mac::PictVerb::kInvert: Put(x, y, Get(x, y) ^ 0x00FFFFFFu); break;
        }
    }
    // The pen's rectangle moved from one point to another: the convex hull
    // of its corners at both ends.
    std::vector<mac::PictPoint> SweptPen(const mac::PictPoint& a, const mac::PictPoint& b) const {
        std::vector<mac::PictPoint> corners;
        for (const mac::PictPoint& p : {a, b})
            for (const auto& [dx, dy] : {std::pair{0, 0}, std::pair{fPenWidth, 0}, std::pair{fPenWidth, fPenHeight},
                                        std::pair{0, fPenHeight}})
                corners.push_back(mac::PictPoint{p.h + dx, p.v + dy});
        std::sort(corners.begin(), corners.end(), [](const mac::PictPoint& p, const mac::PictPoint& q) {
            return p.h < q.h || (p.h == q.h && p.v < q.v);
        });
        const auto cross = [](const mac::PictPoint& o, const mac::PictPoint& p, const mac::PictPoint& q) {
            return int64_t(p.h - o.h) * (q.v - o.v) - int64_t(p.v - o.v) * (q.h - o.h);
        };
        std::vector<mac::PictPoint> hull(2 * corners.size());
        size_t k = 0;
        for (size_t i = 0; i < corners.size(); ++i) {
            while (k >= 2 && cross(hull[k - 2], hull[k - 1], corners[i]) <= 0) --k;
            hull[k++] = corners[i];
        }
        for (size_t i = corners.size() - 1, t = k + 1; i-- > 0;) {
            while (k >= t && cross(hull[k - 2], hull[k - 1], corners[i]) <= 0) --k;
            hull[k++] = corners[i];
        }
        hull.resize(k > 0 ? k - 1 : 0);
        return hull;
    }
    // The pen's rectangle at a point, within the frame and the clip.
    void Stamp(int32_t x, int32_t y) {
        const mac::PictRect area = Visible(mac::PictRect{y, x, y + fPenHeight, x + fPenWidth});
        for (int32_t py = area.top; py < area.bottom; ++py)
            for (int32_t px = area.left; px < area.right; ++px) Put(px, py, fFore);
    }
    mac::PictRect Visible(const mac::PictRect& r) const {
        return {std::max({r.top, fFrame.top, fClip.top}), std::max({r.left, fFrame.left, fClip.left}),
                std::min({r.bottom, fFrame.bottom, fClip.bottom}), std::min({r.right, fFrame.right, fClip.right})};
    }
    void Put(int32_t x, int32_t y, Argb p) { fImage->At(x - fFrame.left, y - fFrame.top) = p; }
    Argb Get(int32_t x, int32_t y) const { return fImage->At(x - fFrame.left, y - fFrame.top); }

    Image* fImage;
    mac::PictRect fFrame;
    mac::PictRect fClip;
    Argb fFore = MakeArgb(0xFF, 0, 0, 0);
    Argb fBack = MakeArgb(0xFF, 0xFF, 0xFF, 0xFF);
    int32_t fPenWidth = 1;
    int32_t fPenHeight = 1;
    // Pens up to this size stamp each point of a line.
    static constexpr int32_t kThinPen = 4;
};

}  // namespace

int32_t DecodePict(Bytes picture, Image* image) {
    *image = Image{};
    if (picture.size() < kPictHeaderSize) {
        LogMediaReason("PICT picture refused: shorter than its header");
        return kMediaFailure;
    }
    const int32_t frameWidth = int16_t(uint16_t(picture[8] << 8 | picture[9])) - int16_t(uint16_t(picture[4] << 8 | picture[5]));
    const int32_t frameHeight = int16_t(uint16_t(picture[6] << 8 | picture[7])) - int16_t(uint16_t(picture[2] << 8 | picture[3]));
    if (CheckImageSize("PICT", frameWidth, frameHeight) != kMediaNoError) return kMediaFailure;
    if (AllocateImage(image, frameWidth, frameHeight, MakeArgb(0xFF, 0xFF, 0xFF, 0xFF)) != kMediaNoError)
        return kMediaOutOfMemory;
    mac::PictRect frame{int16_t(uint16_t(picture[2] << 8 | picture[3])), int16_t(uint16_t(picture[4] << 8 | picture[5])),
                        int16_t(uint16_t(picture[6] << 8 | picture[7])), int16_t(uint16_t(picture[8] << 8 | picture[9]))};
    ImageSink sink(image, frame);
    const int32_t result = mac::PlayPict(picture, false, MaximumPicturePixels(), sink, &frame);
    if (result == mac::kPictPlayed) return kMediaNoError;
    *image = Image{};
    if (result == mac::kPictOutOfMemory) return kMediaOutOfMemory;
    LogMediaReason(result == mac::kPictTooLarge ? "PICT picture refused: a pixel map over the maximum picture pixels"
                                                : "PICT picture refused: cut or damaged opcodes");
    return kMediaFailure;
}

int32_t PictWriter::Begin(int32_t width, int32_t height, bool alpha, ByteBuffer* out) {
    out->clear();
    fOut = out;
    if (CheckImageSize("PICT", width, height) != kMediaNoError) return kMediaFailure;
    const uint32_t rowBytes = uint32_t(width) * 4;
    // Row bytes is a 14-bit field.
    if (rowBytes > kRowBytesMask) {
        LogMediaReason("PICT export failed: rows too long for a pixel map");
        return kMediaFailure;
    }
    fWidth = width;
    fRowsLeft = height;
    fAlpha = alpha;
    const size_t planes = alpha ? 4 : 3;
    const size_t planeBytes = size_t(width) * planes;
    try {
        fPlanes.resize(planeBytes);
        // The header, each row's count and packing, the end.
        out->reserve(kPictHeaderSize + 256 + size_t(height) * (2 + mac::PackBitsRoom(planeBytes)));
    } catch (const std::bad_alloc&) {
        out->clear();
        return kMediaOutOfMemory;
    }
    PutWord(0);  // the size field of a version 2 picture is not used
    const auto rect = [&] {
        PutWord(0);
        PutWord(0);
        PutWord(uint32_t(height));
        PutWord(uint32_t(width));
    };
    const auto fixed72 = [&] {
        PutWord(72);
        PutWord(0);
    };
    rect();
    PutWord(0x0011);
    PutWord(0x02FF);
    PutWord(0x0C00);  // extended version 2 header
    PutWord(0xFFFE);
    PutWord(0);
    fixed72();
    fixed72();
    rect();
    PutWord(0);
    PutWord(0);
    PutWord(0x001E);  // default highlight
    PutWord(0x0001);  // clip to the frame
    PutWord(10);
    rect();
    PutWord(kOpDirectBitsRect);
    PutWord(0);  // base address
    PutWord(0x00FF);
    PutWord(kPixMapFlag | rowBytes);
    rect();
    PutWord(0);  // version
    PutWord(4);  // packed by component
    PutWord(0);  // pack size
    PutWord(0);
    fixed72();  // resolutions
    fixed72();
    PutWord(16);                // direct pixels
    PutWord(32);                // pixel size
    PutWord(uint32_t(planes));  // components
    PutWord(8);                 // component size
    for (int i = 0; i < 6; ++i) PutWord(0);  // plane bytes, table, reserved
    rect();                                  // source
    rect();                                  // destination
    PutWord(0);                              // copy
    return kMediaNoError;
}

void PictWriter::PutWord(uint32_t v) noexcept {
    fOut->push_back(uint8_t(v >> 8));
    fOut->push_back(uint8_t(v));
}

namespace {

// One row of pixels into its planes: alpha (when kept), red, green, blue,
// each `width` bytes.
void SplitPlanes(const Argb* row, size_t width, bool alpha, uint8_t* planes) {
    uint8_t* a = planes;
    uint8_t* r = alpha ? planes + width : planes;
    uint8_t* g = r + width;
    uint8_t* b = g + width;
    size_t x = 0;
#if defined(__SSE2__)
    const __m128i low = _mm_set1_epi32(0xFF);
    // One channel of sixteen pixels, saturation doing the narrowing (no
    // value exceeds 255).
    const auto channel = [&](const __m128i (&p)[4], int shift) {
        const __m128i c0 = _mm_and_si128(_mm_srli_epi32(p[0], shift), low);
        const __m128i c1 = _mm_and_si128(_mm_srli_epi32(p[1], shift), low);
        const __m128i c2 = _mm_and_si128(_mm_srli_epi32(p[2], shift), low);
        const __m128i c3 = _mm_and_si128(_mm_srli_epi32(p[3], shift), low);
        return _mm_packus_epi16(_mm_packs_epi32(c0, c1), _mm_packs_epi32(c2, c3));
    };
    for (; x + 16 <= width; x += 16) {
        const __m128i p[4] = {_mm_loadu_si128(reinterpret_cast<const __m128i*>(row + x)),
                              _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + x + 4)),
                              _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + x + 8)),
                              _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + x + 12))};
        if (alpha) _mm_storeu_si128(reinterpret_cast<__m128i*>(a + x), channel(p, 24));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(r + x), channel(p, 16));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(g + x), channel(p, 8));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(b + x), channel(p, 0));
    }
#endif
    for (; x < width; ++x) {
        const Argb p = row[x];
        if (alpha) a[x] = AlphaOf(p);
        r[x] = RedOf(p);
        g[x] = GreenOf(p);
        b[x] = BlueOf(p);
    }
}

}  // namespace

void PictWriter::AddRows(const Argb* rows, int32_t count) noexcept {
    assert(count <= fRowsLeft);
    const size_t w = size_t(fWidth);
    const size_t planeBytes = fPlanes.size();
    ByteBuffer& out = *fOut;
    for (int32_t i = 0; i < count; ++i) {
        const Argb* row = rows + size_t(i) * w;
        // Rows under 8 bytes are not packed.
        if (w * 4 < 8) {
            for (size_t x = 0; x < w; ++x) {
                const Argb p = row[x];
                for (const uint8_t v : {fAlpha ? AlphaOf(p) : uint8_t(0), RedOf(p), GreenOf(p), BlueOf(p)})
                    out.push_back(v);
            }
            continue;
        }
        SplitPlanes(row, w, fAlpha, fPlanes.data());
        // The count goes before the packing, one byte for short rows; the
        // room Begin took holds both.
        const size_t countBytes = w * 4 > 250 ? 2 : 1;
        const size_t at = out.size();
        out.resize(at + countBytes + mac::PackBitsRoom(planeBytes));
        const size_t packed = mac::PackBitsRowInto(fPlanes, out.data() + at + countBytes);
        if (countBytes == 2) {
            out[at] = uint8_t(packed >> 8);
            out[at + 1] = uint8_t(packed);
        } else {
            out[at] = uint8_t(packed);
        }
        out.resize(at + countBytes + packed);
    }
    fRowsLeft -= count;
}

void PictWriter::Finish() noexcept {
    assert(fRowsLeft == 0);
    if (fOut->size() & 1) fOut->push_back(0);
    PutWord(kOpEnd);
}

int32_t EncodePict(const Image& image, std::vector<uint8_t>* out) {
    out->clear();
    ByteBuffer pict;
    const int32_t result = EncodePictToBuffer(image, &pict);
    if (result != kMediaNoError) return result;
    try {
        out->assign(pict.begin(), pict.end());
    } catch (const std::bad_alloc&) {
        out->clear();
        return kMediaOutOfMemory;
    }
    return kMediaNoError;
}

int32_t EncodePictToBuffer(const Image& image, ByteBuffer* out) {
    PictWriter writer;
    const int32_t begun = writer.Begin(image.width, image.height, image.HasAlpha(), out);
    if (begun != kMediaNoError) return begun;
    writer.AddRows(image.pixels.data(), image.height);
    writer.Finish();
    return kMediaNoError;
}

}  // namespace media
