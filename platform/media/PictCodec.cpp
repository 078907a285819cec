// PICT, our own: the writer of one packed 32-bit direct-bits picture, and
// the reader that plays a picture through the toolbox layer's player into
// its frame over white.
#include <algorithm>
#include <cstring>
#include <new>
#include <string>

#include "platform/media/Codecs.h"
#include "platform/toolbox/PackBits.h"
#include "platform/toolbox/PictPlayback.h"

namespace media {

namespace {

inline constexpr uint16_t kOpEnd = 0x00FF;
inline constexpr uint16_t kOpDirectBitsRect = 0x009A;
inline constexpr uint16_t kRowBytesMask = 0x3FFF;
inline constexpr uint16_t kPixMapFlag = 0x8000;
inline constexpr size_t kPictHeaderSize = 10;

void PutBE16(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(uint8_t(v >> 8));
    out.push_back(uint8_t(v));
}
void PutBE32(std::vector<uint8_t>& out, uint32_t v) {
    PutBE16(out, v >> 16);
    PutBE16(out, v & 0xFFFF);
}
void PutRect(std::vector<uint8_t>& out, int32_t top, int32_t left, int32_t bottom, int32_t right) {
    PutBE16(out, uint32_t(top) & 0xFFFF);
    PutBE16(out, uint32_t(left) & 0xFFFF);
    PutBE16(out, uint32_t(bottom) & 0xFFFF);
    PutBE16(out, uint32_t(right) & 0xFFFF);
}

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

    void ForeColour(uint8_t r, uint8_t g, uint8_t b) override { fFore = MakeArgb(0xFF, r, g, b); }
    void BackColour(uint8_t r, uint8_t g, uint8_t b) override { fBack = MakeArgb(0xFF, r, g, b); }
    void Clip(const mac::PictRect& clip) override { fClip = clip; }

private:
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

int32_t EncodePict(const Image& image, std::vector<uint8_t>* out) {
    out->clear();
    if (CheckImageSize("PICT", image.width, image.height) != kMediaNoError) return kMediaFailure;
    const bool alpha = image.HasAlpha();
    const uint16_t planes = alpha ? 4 : 3;
    const uint32_t rowBytes = uint32_t(image.width) * 4;
    // Row bytes is a 14-bit field.
    if (rowBytes > kRowBytesMask) {
        LogMediaReason("PICT export failed: rows too long for a pixel map");
        return kMediaFailure;
    }
    try {
        out->reserve(kPictHeaderSize + 128 + size_t(image.height) * (size_t(image.width) * planes * 129 / 128 + 8));
        PutBE16(*out, 0);  // the size field of a version 2 picture is not used
        PutRect(*out, 0, 0, image.height, image.width);
        PutBE16(*out, 0x0011);
        PutBE16(*out, 0x02FF);
        PutBE16(*out, 0x0C00);  // extended version 2 header
        PutBE16(*out, 0xFFFE);
        PutBE16(*out, 0);
        PutBE32(*out, 72u << 16);
        PutBE32(*out, 72u << 16);
        PutRect(*out, 0, 0, image.height, image.width);
        PutBE32(*out, 0);
        PutBE16(*out, 0x001E);  // default highlight
        PutBE16(*out, 0x0001);  // clip to the frame
        PutBE16(*out, 10);
        PutRect(*out, 0, 0, image.height, image.width);
        PutBE16(*out, kOpDirectBitsRect);
        PutBE32(*out, 0x000000FF);  // base address
        PutBE16(*out, kPixMapFlag | rowBytes);
        PutRect(*out, 0, 0, image.height, image.width);
        PutBE16(*out, 0);            // version
        PutBE16(*out, 4);            // packed by component
        PutBE32(*out, 0);            // pack size
        PutBE32(*out, 72u << 16);    // resolutions
        PutBE32(*out, 72u << 16);
        PutBE16(*out, 16);           // direct pixels
        PutBE16(*out, 32);           // pixel size
        PutBE16(*out, planes);       // components
        PutBE16(*out, 8);            // component size
        PutBE32(*out, 0);            // plane bytes, table, reserved
        PutBE32(*out, 0);
        PutBE32(*out, 0);
        PutRect(*out, 0, 0, image.height, image.width);  // source
        PutRect(*out, 0, 0, image.height, image.width);  // destination
        PutBE16(*out, 0);                                // copy
        std::vector<uint8_t> row(size_t(image.width) * planes);
        std::vector<uint8_t> packed;
        const size_t w = size_t(image.width);
        for (int32_t y = 0; y < image.height; ++y) {
            for (size_t x = 0; x < w; ++x) {
                const Argb p = image.At(int32_t(x), y);
                size_t at = x;
                if (alpha) {
                    row[at] = AlphaOf(p);
                    at += w;
                }
                row[at] = RedOf(p);
                row[at + w] = GreenOf(p);
                row[at + 2 * w] = BlueOf(p);
            }
            const bool unpacked = rowBytes < 8;
            packed.clear();
            if (unpacked) {
                for (size_t x = 0; x < w; ++x) {
                    const Argb p = image.At(int32_t(x), y);
                    packed.insert(packed.end(), {alpha ? AlphaOf(p) : uint8_t(0), RedOf(p), GreenOf(p), BlueOf(p)});
                }
                out->insert(out->end(), packed.begin(), packed.end());
                continue;
            }
            mac::PackBitsRow(row, &packed);
            if (rowBytes > 250)
                PutBE16(*out, uint32_t(packed.size()));
            else
                out->push_back(uint8_t(packed.size()));
            out->insert(out->end(), packed.begin(), packed.end());
        }
        if (out->size() & 1) out->push_back(0);
        PutBE16(*out, kOpEnd);
    } catch (const std::bad_alloc&) {
        out->clear();
        return kMediaOutOfMemory;
    }
    return kMediaNoError;
}

}  // namespace media
