// The images inside PICT pictures compressed by a codec (opcode 0x8200):
// the opcode's matrix, matte, source rectangle, mask and image
// description are read within the data, and 'jpeg' images decoded by the
// JPEG codec, 'raw ' ones of 16, 24 or 32 bits taken as they are; any
// other codec is skipped. The toolbox layer's player calls this through
// its hook, which InstallMediaLayer sets.
#include <algorithm>
#include <new>
#include <vector>

#include "platform/media/Codecs.h"
#include "platform/media/MediaLayer.h"
#include "platform/toolbox/ByteCursor.h"
#include "platform/toolbox/PictPlayback.h"

namespace media {

namespace {

inline constexpr uint32_t kCodecJpeg = FourCc('j', 'p', 'e', 'g');
inline constexpr uint32_t kCodecRaw = FourCc('r', 'a', 'w', ' ');
inline constexpr int32_t kFixedOne = 0x10000;
inline constexpr int32_t kFractOne = 0x40000000;
// The image description up to its depth and colour table id.
inline constexpr uint32_t kLeastDescriptionSize = 86;

// The fields of an image description that the decoder needs. `data` is a cursor over the caller's
// bytes, so it is good only as long as they are.
struct Description {
    uint32_t codec = 0;
    int32_t width = 0;
    int32_t height = 0;
    int32_t depth = 0;
    mac::ConstByteCursor data;
};

// Takes rows without padding between them. The caller must have checked that both sides are at
// least 1, since rowBytes is a divisor here, and must have sized out->argb to width times height,
// since pixels are stored by index. Every pixel comes out opaque.
bool ReadRaw(const Description& d, mac::PictPixels* out) {
    const int32_t bytes = d.depth == 32 ? 4 : d.depth == 24 ? 3 : d.depth == 16 ? 2 : 0;
    if (bytes == 0) return false;
    const size_t rowBytes = size_t(d.width) * size_t(bytes);
    // Reading from a copy leaves the cursor in the description at its start.
    mac::ConstByteCursor c = d.data;
    // Dividing rather than multiplying keeps the test free of overflow. A 10 by 3 image of 24 bits
    // has rows of 30 bytes; with 89 bytes, 89 / 30 is 2, less than 3, so it is refused before a
    // pixel is written.
    if (c.Remaining() / rowBytes < size_t(d.height)) return false;
    for (int32_t y = 0; y < d.height; ++y)
        for (int32_t x = 0; x < d.width; ++x) {
            uint32_t p = 0;
            if (bytes == 4) {
                // The first byte of a 32-bit pixel is passed over and not taken as alpha.
                c.Skip(1);
                const uint8_t r = c.Get8(), g = c.Get8(), b = c.Get8();
                p = MakeArgb(0xFF, r, g, b);
            } else if (bytes == 3) {
                const uint8_t r = c.Get8(), g = c.Get8(), b = c.Get8();
                p = MakeArgb(0xFF, r, g, b);
            } else {
                // Five bits each of red, green and blue below an ignored top bit.
                const uint16_t v = c.GetBE16();
                // Repeating the top bits at the bottom spreads 0 to 31 over the whole of 0 to 255:
                // 31 gives 248 | 7 = 255 and 16 gives 128 | 4 = 132. A plain shift would leave
                // white at 248.
                auto five = [](uint32_t f) { return uint8_t((f << 3) | (f >> 2)); };
                p = MakeArgb(0xFF, five((v >> 10) & 31), five((v >> 5) & 31), five(v & 31));
            }
            out->argb[size_t(y) * size_t(d.width) + size_t(x)] = p;
        }
    return c.Ok();
}

}  // namespace

// `data` starts at the version word, after the opcode and its length, as the `d` built in
// EncodeCompressedImagePict does. Both outputs are set when the answer is true; on false *pixels
// may already have been resized, so its content must not be used.
bool DecodeCompressedImageOpcode(uint16_t opcode, std::span<const uint8_t> data, int64_t maxPixels,
                                 mac::PictPixels* pixels, mac::PictRect* destination) {
    if (opcode != mac::kPictOpCompressedImage) return false;
    mac::ConstByteCursor c(data);
    c.Skip(2);  // version
    int32_t matrix[9];
    for (int32_t& m : matrix) m = int32_t(c.GetBE32());
    const uint32_t matteSize = c.GetBE32();
    c.Skip(8 + 2);  // matte rectangle, mode
    mac::PictRect source;
    source.top = int16_t(c.GetBE16());
    source.left = int16_t(c.GetBE16());
    source.bottom = int16_t(c.GetBE16());
    source.right = int16_t(c.GetBE16());
    c.Skip(4);  // accuracy
    const uint32_t maskSize = c.GetBE32();
    // The reads above are not checked one by one; this test covers them all before the two sizes
    // are relied on. The matte and mask data lie one after the other behind the mask size, and
    // neither is used.
    if (c.Failed() || !c.Skip(matteSize) || !c.Skip(maskSize)) return false;
    // The description's size counts from its own first byte, so the position is kept before that
    // size is read.
    const size_t start = c.Position();
    const uint32_t descriptionSize = c.GetBE32();
    Description d;
    d.codec = c.GetBE32();
    c.Skip(4 + 2 + 2 + 2 + 2 + 4 + 4 + 4);
    d.width = c.GetBE16();
    d.height = c.GetBE16();
    c.Skip(4 + 4);
    const uint32_t dataSize = c.GetBE32();
    c.Skip(2 + 32);
    d.depth = c.GetBE16();
    // Moving by the stated size, not by what was read, passes over whatever a longer description
    // holds after the fields known here. A size below the least would put the image data inside
    // those fields.
    if (c.Failed() || descriptionSize < kLeastDescriptionSize || !c.MoveTo(start + descriptionSize)) return false;
    // Zero sides are refused here because ReadRaw divides by the row size. The product is taken in
    // 64 bits, as two 16-bit sides can pass the range of int32_t.
    if (d.width < 1 || d.height < 1 || d.width > kMaxImageSide || d.height > kMaxImageSide ||
        int64_t(d.width) * d.height > maxPixels)
        return false;
    // A data size larger than what is left is cut to the rest rather than refused; whether the
    // bytes suffice is left to the decoding below.
    d.data = mac::ConstByteCursor(c.Rest().first(std::min<size_t>(dataSize, c.Remaining())));
    if (d.codec == kCodecJpeg) {
        Image image;
        if (DecodeJpeg(d.data.Rest(), &image) != kMediaNoError) return false;
        pixels->width = image.width;
        pixels->height = image.height;
        pixels->argb.assign(image.pixels.begin(), image.pixels.end());
    } else if (d.codec == kCodecRaw) {
        try {
            pixels->argb.resize(size_t(d.width) * size_t(d.height));
        } catch (const std::bad_alloc&) {
            return false;
        }
        pixels->width = d.width;
        pixels->height = d.height;
        if (!ReadRaw(d, pixels)) return false;
    } else {
        return false;
    }
    // The identity places the image on its source rectangle; otherwise the
    // matrix's scale and translation place the image's own bounds.
    const bool identity = matrix[0] == kFixedOne && matrix[1] == 0 && matrix[3] == 0 && matrix[4] == kFixedOne &&
                          matrix[6] == 0 && matrix[7] == 0 && matrix[8] == kFractOne;
    if (identity && source.Width() > 0 && source.Height() > 0) {
        *destination = source;
    } else {
        // The shift rounds down to whole units, so a translation of -0.5 becomes -1.
        const int64_t tx = matrix[6] >> 16, ty = matrix[7] >> 16;
        destination->left = int32_t(tx);
        destination->top = int32_t(ty);
        // The product needs 64 bits before the division. With a translation of 10, a scale of
        // 0x8000 (one half) and a width of 200, left is 10 and right is 10 + 200 * 0x8000 /
        // 0x10000 = 110. An identity matrix with an empty source rectangle also ends here and
        // gives the image its own size at the origin.
        destination->right = int32_t(tx + int64_t(pixels->width) * matrix[0] / kFixedOne);
        destination->bottom = int32_t(ty + int64_t(pixels->height) * matrix[4] / kFixedOne);
    }
    return true;
}

namespace {

// Appends the low 16 bits, high byte first; anything above them is dropped, which lets negative or
// wider values be passed after a cast.
void PutWord(std::vector<uint8_t>& o, uint32_t v) {
    o.push_back(uint8_t(v >> 8));
    o.push_back(uint8_t(v));
}
void PutLong(std::vector<uint8_t>& o, uint32_t v) {
    PutWord(o, v >> 16);
    PutWord(o, v & 0xFFFF);
}

}  // namespace

// Writes a picture whose one drawing opcode holds the image as a JPEG file, laid out field by
// field as DecodeCompressedImageOpcode reads it. An error of EncodeJpeg is passed on as it is,
// with *out still empty.
int32_t EncodeCompressedImagePict(const Image& image, int32_t quality, std::vector<uint8_t>* out) {
    out->clear();
    if (CheckImageSize("PICT", image.width, image.height) != kMediaNoError) return kMediaFailure;
    std::vector<uint8_t> jpeg;
    const int32_t result = EncodeJpeg(image, quality, &jpeg);
    if (result != kMediaNoError) return result;
    try {
        // The opcode's data is gathered apart because its length has to be written in front of it.
        std::vector<uint8_t> d;
        PutWord(d, 0);  // version
        // The identity matrix makes the decoder place the image on the source rectangle written
        // below.
        for (const int32_t m : {kFixedOne, 0, 0, 0, kFixedOne, 0, 0, 0, kFractOne}) PutLong(d, uint32_t(m));
        PutLong(d, 0);                                  // matte size
        for (int i = 0; i < 4; ++i) PutWord(d, 0);      // matte rectangle
        PutWord(d, 0);                                  // mode
        for (const int32_t v : {0, 0, image.height, image.width}) PutWord(d, uint32_t(v));  // source
        PutLong(d, 0);                                  // accuracy
        PutLong(d, 0);                                  // mask size
        // This size must equal the bytes from here to the colour table id, both included: the
        // decoder looks for the JPEG data exactly that far on. Adding or removing a field here
        // means changing the constant.
        PutLong(d, kLeastDescriptionSize);
        PutLong(d, kCodecJpeg);
        PutLong(d, 0);
        PutWord(d, 0);
        PutWord(d, 0);
        PutWord(d, 0);  // version
        PutWord(d, 0);  // revision
        PutLong(d, 0);  // vendor
        PutLong(d, 0);  // temporal quality
        // Scales 1 to 100 onto a range ending at 1023: 75 gives 76725 / 100 = 767.
        PutLong(d, uint32_t(quality) * 1023 / 100);
        PutWord(d, uint32_t(image.width));
        PutWord(d, uint32_t(image.height));
        // 72 dots an inch in 16.16 fixed point, across and then down.
        PutLong(d, 72u << 16);
        PutLong(d, 72u << 16);
        PutLong(d, uint32_t(jpeg.size()));
        PutWord(d, 1);  // frames
        d.insert(d.end(), 32, 0);
        PutWord(d, 24);
        PutWord(d, 0xFFFF);
        d.insert(d.end(), jpeg.begin(), jpeg.end());
        PutWord(*out, 0);
        for (const int32_t v : {0, 0, image.height, image.width}) PutWord(*out, uint32_t(v));
        PutWord(*out, 0x0011);
        PutWord(*out, 0x02FF);
        PutWord(*out, 0x0C00);
        PutWord(*out, 0xFFFE);
        PutWord(*out, 0);
        PutLong(*out, 72u << 16);
        PutLong(*out, 72u << 16);
        for (const int32_t v : {0, 0, image.height, image.width}) PutWord(*out, uint32_t(v));
        PutLong(*out, 0);
        PutWord(*out, mac::kPictOpCompressedImage);
        // The length leaves out the padding byte that may follow.
        PutLong(*out, uint32_t(d.size()));
        out->insert(out->end(), d.begin(), d.end());
        // Opcodes of a version 2 picture start at even offsets. 46 bytes precede `d`, which has
        // 154 bytes before the JPEG data, so the byte is added just when the JPEG size is odd:
        // 1001 bytes make 46 + 1155 = 1201, padded to 1202.
        if (out->size() & 1) out->push_back(0);
        PutWord(*out, 0x00FF);
    } catch (const std::bad_alloc&) {
        out->clear();
        return kMediaOutOfMemory;
    }
    return kMediaNoError;
}

void InstallMediaLayer() { mac::SetCompressedImageHook(DecodeCompressedImageOpcode); }

}  // namespace media
