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
#include "platform/toolbox/PictShapes.h"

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
// scaled by nearest pixel, the shapes' spans in the colours set, all
// within the frame and the clip.
class ImageSink : public mac::PictShapeSink {
public:
    ImageSink(Image* image, const mac::PictRect& frame) : PictShapeSink(frame), fImage(image) {}

    void Pixels(const mac::PictPixels& pixels, const mac::PictRect& bounds, const mac::PictRect& src,
                const mac::PictRect& dst) override {
        if (src.Width() <= 0 || src.Height() <= 0 || dst.Width() <= 0 || dst.Height() <= 0) return;
        const mac::PictRect area = Visible(dst);
        if (src.Width() == dst.Width() && src.Height() == dst.Height()) {
            CopyUnscaled(pixels, src.left - dst.left - bounds.left, src.top - dst.top - bounds.top, area);
            return;
        }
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

    void ForeColour(uint8_t r, uint8_t g, uint8_t b) override { fFore = MakeArgb(0xFF, r, g, b); }
    void BackColour(uint8_t r, uint8_t g, uint8_t b) override { fBack = MakeArgb(0xFF, r, g, b); }

protected:
    void Span(int32_t y, int32_t x0, int32_t x1, mac::PictInk ink) override {
        for (int32_t x = x0; x < x1; ++x) {
            switch (ink) {
                case mac::PictInk::kFore: Put(x, y, fFore); break;
                case mac::PictInk::kBack: Put(x, y, fBack); break;
                case mac::PictInk::kInvert: Put(x, y, Get(x, y) ^ 0x00FFFFFFu); break;
            }
        }
    }

private:
    // Pixels at their own size, source x = x + dx and y = y + dy: whole rows
    // copied, with none of the scaling's divisions a pixel.
    void CopyUnscaled(const mac::PictPixels& pixels, int64_t dx, int64_t dy, const mac::PictRect& area) {
        const int64_t left = std::max<int64_t>(area.left, -dx);
        const int64_t right = std::min<int64_t>(area.right, int64_t(pixels.width) - dx);
        if (right <= left) return;
        const int64_t top = std::max<int64_t>(area.top, -dy);
        const int64_t bottom = std::min<int64_t>(area.bottom, int64_t(pixels.height) - dy);
        for (int64_t y = top; y < bottom; ++y)
            std::memcpy(&fImage->At(int32_t(left - Frame().left), int32_t(y - Frame().top)),
                        &pixels.argb[size_t(y + dy) * size_t(pixels.width) + size_t(left + dx)],
                        size_t(right - left) * sizeof(Argb));
    }

    void Put(int32_t x, int32_t y, Argb p) { fImage->At(x - Frame().left, y - Frame().top) = p; }
    Argb Get(int32_t x, int32_t y) const { return fImage->At(x - Frame().left, y - Frame().top); }

    Image* fImage;
    Argb fFore = MakeArgb(0xFF, 0, 0, 0);
    Argb fBack = MakeArgb(0xFF, 0xFF, 0xFF, 0xFF);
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
    // Sixteen pixels (bytes b, g, r, a each) as a 16 x 4 byte matrix turned
    // by interleaving: after three rounds of byte interleaves each register
    // holds two channels of eight pixels, the last round joins the halves.
    const auto interleave = [](__m128i p0, __m128i p1, __m128i* low, __m128i* high) {
        const __m128i a0 = _mm_unpacklo_epi8(p0, p1), a1 = _mm_unpackhi_epi8(p0, p1);
        const __m128i b0 = _mm_unpacklo_epi8(a0, a1), b1 = _mm_unpackhi_epi8(a0, a1);
        *low = _mm_unpacklo_epi8(b0, b1);   // blue, then green, of eight pixels
        *high = _mm_unpackhi_epi8(b0, b1);  // red, then alpha
    };
    for (; x + 16 <= width; x += 16) {
        const auto* in = reinterpret_cast<const __m128i*>(row + x);
        __m128i bg0, ra0, bg1, ra1;
        interleave(_mm_loadu_si128(in), _mm_loadu_si128(in + 1), &bg0, &ra0);
        interleave(_mm_loadu_si128(in + 2), _mm_loadu_si128(in + 3), &bg1, &ra1);
        if (alpha) _mm_storeu_si128(reinterpret_cast<__m128i*>(a + x), _mm_unpackhi_epi64(ra0, ra1));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(r + x), _mm_unpacklo_epi64(ra0, ra1));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(g + x), _mm_unpackhi_epi64(bg0, bg1));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(b + x), _mm_unpacklo_epi64(bg0, bg1));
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
