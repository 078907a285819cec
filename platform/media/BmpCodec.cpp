// BMP, our own: the Windows and OS/2 headers, 1, 4 and 8 bits through a
// colour table, 24 bits, 32 bits plain or through bit fields. Every field
// is checked against the bytes there are before it is used.
#include <bit>
#include <cstring>
#include <new>
#include <string>

#include "platform/media/Codecs.h"
#include "platform/toolbox/ByteOrder.h"

namespace media {

namespace {

inline constexpr size_t kFileHeaderSize = 14;
inline constexpr uint32_t kBmpPlain = 0;
inline constexpr uint32_t kBmpBitFields = 3;

// Empties the image before reporting, so a refused file leaves no partial picture, and returns the
// failure code for callers to pass straight on.
int32_t Refuse(const std::string& why, Image* image) {
    *image = Image{};
    LogMediaReason("BMP picture refused: " + why);
    return kMediaFailure;
}

// A channel of a bit-field pixel scaled to 8 bits.
struct Field {
    uint32_t mask = 0;
    int shift = 0;
    int bits = 0;
    // A zero mask keeps shift and bits at 0: counting its trailing zeros would give 32, too far to
    // shift a 32-bit value. The mask 0xF800 gives a shift of 11 and 5 bits.
    explicit Field(uint32_t m) : mask(m) {
        if (m) {
            shift = std::countr_zero(m);
            bits = std::popcount(m);
        }
    }
    uint8_t Of(uint32_t pixel, uint8_t absent) const {
        if (!mask) return absent;
        const uint32_t v = (pixel & mask) >> shift;
        // The cap at 31 keeps the shift defined for a mask of all 32 bits.
        const uint32_t top = (1u << std::min(bits, 31)) - 1;
        // Wide channels keep their upper eight bits, so 1023 in ten bits gives 255. Narrow ones
        // are scaled with rounding: 16 in five bits gives (4080 + 15) / 31 = 132.
        return bits >= 8 ? uint8_t(v >> (bits - 8)) : uint8_t((v * 255 + top / 2) / top);
    }
};

}  // namespace

int32_t DecodeBmp(Bytes file, Image* image) {
    *image = Image{};
    if (file.size() < kFileHeaderSize + 12 || file[0] != 'B' || file[1] != 'M')
        return Refuse("not a BMP file", image);
    const uint32_t pixelOffset = mac::LoadLE32(&file[10]);
    const uint32_t infoSize = mac::LoadLE32(&file[14]);
    if (infoSize != 12 && infoSize < 40) return Refuse("unknown header", image);
    // Added in 64 bits, so a huge header size cannot wrap round and pass. From here on the header
    // fields can be read without further checks.
    if (kFileHeaderSize + uint64_t(infoSize) > file.size()) return Refuse("cut in its header", image);
    const uint8_t* info = &file[kFileHeaderSize];
    int64_t width = 0;
    int64_t height = 0;
    uint32_t bits = 0;
    uint32_t compression = kBmpPlain;
    uint32_t used = 0;
    size_t entrySize = 4;
    if (infoSize == 12) {
        width = mac::LoadLE16(info + 4);
        // The short header holds an unsigned 16-bit width and a signed height, and its colour
        // entries take three bytes, not four.
        height = int16_t(mac::LoadLE16(info + 6));
        bits = mac::LoadLE16(info + 10);
        entrySize = 3;
    } else {
        width = int32_t(mac::LoadLE32(info + 4));
        height = int32_t(mac::LoadLE32(info + 8));
        bits = mac::LoadLE16(info + 14);
        compression = mac::LoadLE32(info + 16);
        used = mac::LoadLE32(info + 32);
    }
    // A negative height marks rows stored from the top down. The 64-bit type lets even the lowest
    // 32-bit value be negated.
    const bool topDown = height < 0;
    if (topDown) height = -height;
    if (CheckImageSize("BMP", width, height) != kMediaNoError) return kMediaFailure;
    if (bits != 1 && bits != 4 && bits != 8 && bits != 24 && bits != 32)
        return Refuse(std::to_string(bits) + " bits a pixel", image);
    if (compression != kBmpPlain && !(compression == kBmpBitFields && bits == 32))
        return Refuse("compressed rows", image);
    // Plain 32-bit pixels use these default masks on the same path as bit fields; the zero alpha
    // mask makes them opaque.
    uint32_t masks[4] = {0x00FF0000, 0x0000FF00, 0x000000FF, 0};
    if (compression == kBmpBitFields) {
        // The masks follow a 40-byte header, or sit inside a longer one.
        const size_t at = kFileHeaderSize + 40;
        const size_t count = infoSize >= 56 ? 4 : 3;
        if (at + count * 4 > file.size()) return Refuse("cut in its bit fields", image);
        for (size_t i = 0; i < count; ++i) masks[i] = mac::LoadLE32(&file[at + i * 4]);
    }
    Argb table[256];
    // Indexes beyond a short table come out opaque black.
    for (Argb& entry : table) entry = MakeArgb(0xFF, 0, 0, 0);
    if (bits <= 8) {
        const uint32_t most = 1u << bits;
        // A count of 0 means a full table, and a larger one is cut to what the depth can index, so
        // `table` is never overrun.
        const uint32_t entries = used == 0 || used > most ? most : used;
        size_t at = kFileHeaderSize + infoSize;
        if (at + size_t(entries) * entrySize > file.size()) return Refuse("cut in its colour table", image);
        for (uint32_t i = 0; i < entries; ++i, at += entrySize)
            table[i] = MakeArgb(0xFF, file[at + 2], file[at + 1], file[at]);
    }
    // Rows are padded to whole 32-bit words: 5 pixels of 24 bits are 120 bits, which take 16
    // bytes.
    const uint64_t rowBytes = ((uint64_t(width) * bits + 31) / 32) * 4;
    // The offset is tested first, so the subtraction cannot wrap below zero.
    if (pixelOffset > file.size() || rowBytes * uint64_t(height) > file.size() - pixelOffset)
        return Refuse("cut in its pixels", image);
    // The pixels start without contents; the loop below writes every one.
    if (AllocateUnfilledImage(image, int32_t(width), int32_t(height)) != kMediaNoError) return kMediaOutOfMemory;
    const Field red(masks[0]), green(masks[1]), blue(masks[2]), alpha(masks[3]);
    for (int64_t row = 0; row < height; ++row) {
        const uint8_t* s = &file[pixelOffset + size_t(row * int64_t(rowBytes))];
        // Rows are normally stored from the bottom up: with a height of 3, the first goes to y =
        // 2.
        Argb* d = &image->At(0, int32_t(topDown ? row : height - 1 - row));
        for (int64_t x = 0; x < width; ++x) {
            switch (bits) {
                // The leftmost pixel sits in the highest bit, and for 4 bits in the upper half of
                // the byte.
                case 1: d[x] = table[(s[x / 8] >> (7 - x % 8)) & 1]; break;
                case 4: d[x] = table[(s[x / 2] >> (x % 2 ? 0 : 4)) & 15]; break;
                case 8: d[x] = table[s[x]]; break;
                case 24: d[x] = MakeArgb(0xFF, s[x * 3 + 2], s[x * 3 + 1], s[x * 3]); break;
                default: {
                    const uint32_t p = mac::LoadLE32(s + x * 4);
                    d[x] = MakeArgb(alpha.Of(p, 0xFF), red.Of(p, 0), green.Of(p, 0), blue.Of(p, 0));
                }
            }
        }
    }
    return kMediaNoError;
}

int32_t EncodeBmp(const Image& image, std::vector<uint8_t>* out) {
    // Cleared first, so the failures below leave it empty.
    out->clear();
    if (image.width < 1 || image.height < 1) return kMediaFailure;
    const size_t rowBytes = (size_t(image.width) * 3 + 3) / 4 * 4;
    const size_t pixels = rowBytes * size_t(image.height);
    const size_t total = kFileHeaderSize + 40 + pixels;
    // The file's size field has 32 bits.
    if (total > 0xFFFFFFFFu) return kMediaFailure;
    try {
        // The zeros also serve as the row padding and the header fields not stored below, among
        // them the compression, where 0 means plain.
        out->assign(total, 0);
    } catch (const std::bad_alloc&) {
        return kMediaOutOfMemory;
    }
    uint8_t* p = out->data();
    p[0] = 'B';
    p[1] = 'M';
    mac::StoreLE32(p + 2, uint32_t(total));
    mac::StoreLE32(p + 10, uint32_t(kFileHeaderSize + 40));
    uint8_t* info = p + kFileHeaderSize;
    mac::StoreLE32(info, 40);
    mac::StoreLE32(info + 4, uint32_t(image.width));
    mac::StoreLE32(info + 8, uint32_t(image.height));
    mac::StoreLE16(info + 12, 1);
    mac::StoreLE16(info + 14, 24);
    mac::StoreLE32(info + 20, uint32_t(pixels));
    mac::StoreLE32(info + 24, 2835);  // 72 dots an inch
    mac::StoreLE32(info + 28, 2835);
    for (int32_t y = 0; y < image.height; ++y) {
        // The height is written as positive, so the last image row goes first in the file.
        uint8_t* d = p + kFileHeaderSize + 40 + size_t(image.height - 1 - y) * rowBytes;
        for (int32_t x = 0; x < image.width; ++x) {
            // Alpha is dropped, as 24-bit pixels have no room for it.
            const Argb c = image.At(x, y);
            d[x * 3] = BlueOf(c);
            d[x * 3 + 1] = GreenOf(c);
            d[x * 3 + 2] = RedOf(c);
        }
    }
    return kMediaNoError;
}

}  // namespace media
