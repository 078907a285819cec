// Damaged and random picture files never crash a decoder of the media
// layer or leave a partial picture: every format's file from a gradient,
// cut at every length and with random bytes changed, and in its header
// above all; a PICT holding a codec-compressed image and one drawing every
// kind of shape too.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "tests/fuzz/MediaDecodersFuzz.h"

namespace {

std::vector<uint8_t> SeedOf(size_t format) {
    media::Image image;
    media::AllocateImage(&image, 29, 17, 0);
    for (int32_t y = 0; y < image.height; ++y)
        for (int32_t x = 0; x < image.width; ++x)
            image.At(x, y) = media::MakeArgb(x == 0 ? 0 : 0xFF, uint8_t(x * 9), uint8_t(y * 15), uint8_t(x * y));
    std::vector<uint8_t> file;
    switch (format) {
        case 0: media::EncodeJpeg(image, 80, &file); break;
        case 1: media::EncodePng(image, &file); break;
        case 2: media::EncodeGif(image, &file); break;
        case 3: media::EncodeTiff(image, &file); break;
        case 4: media::EncodeBmp(image, &file); break;
        default: media::EncodePict(image, &file); break;
    }
    file.insert(file.begin(), uint8_t(format));
    return file;
}

// A PICT holding a JPEG image as a codec-compressed opcode (0x8200), for
// the player's compressed-image decoder.
std::vector<uint8_t> CompressedImageSeed() {
    media::Image image;
    media::AllocateImage(&image, 6, 5, media::MakeArgb(0xFF, 90, 20, 200));
    std::vector<uint8_t> jpeg;
    media::EncodeJpeg(image, 80, &jpeg);
    std::vector<uint8_t> d;
    auto word = [&](uint32_t v) { d.insert(d.end(), {uint8_t(v >> 8), uint8_t(v)}); };
    auto lng = [&](uint32_t v) { word(v >> 16), word(v & 0xFFFF); };
    word(0);
    for (const uint32_t m : {0x10000u, 0u, 0u, 0u, 0x10000u, 0u, 0u, 0u, 0x40000000u}) lng(m);
    lng(0), lng(0), lng(0), word(0), lng(0), lng(5 << 16 | 6), lng(0), lng(0);  // matte, mode, source, accuracy, mask
    lng(86), lng(0x6A706567), lng(0), lng(0), lng(0), lng(0), lng(0), lng(0);
    word(6), word(5), lng(72u << 16), lng(72u << 16), lng(uint32_t(jpeg.size())), word(1);
    d.insert(d.end(), 32, 0);
    word(24), word(0xFFFF);
    d.insert(d.end(), jpeg.begin(), jpeg.end());
    std::vector<uint8_t> p = {5, 0, 0, 0, 0, 0, 0, 0, 5, 0, 6, 0x00, 0x11, 0x02, 0xFF, 0x82, 0x00};
    for (int shift = 24; shift >= 0; shift -= 8) p.push_back(uint8_t(d.size() >> shift));
    p.insert(p.end(), d.begin(), d.end());
    if ((p.size() - 1) & 1) p.push_back(0);
    p.insert(p.end(), {0x00, 0xFF});
    return p;
}

// A PICT drawing every shape kind (lines with a wide pen, round
// rectangles, ovals, arcs, a polygon, a region) for the player's shapes.
std::vector<uint8_t> ShapesSeed() {
    std::vector<uint8_t> p = {5, 0, 0, 0, 0, 0, 0, 0, 40, 0, 60, 0x00, 0x11, 0x02, 0xFF};
    auto word = [&](uint32_t v) { p.insert(p.end(), {uint8_t(v >> 8), uint8_t(v)}); };
    auto rect = [&](int t, int l, int b, int r) { word(uint32_t(t)), word(uint32_t(l)), word(uint32_t(b)), word(uint32_t(r)); };
    word(0x0007), word(3), word(6);                                 // pen 6 x 3
    word(0x0020), rect(1, 1, 30, 50);                               // a line
    word(0x000B), word(8), word(8), word(0x0040), rect(2, 2, 20, 30);  // round rect
    word(0x0051), rect(5, 5, 35, 55), word(0x005B);                 // oval, inverted again
    word(0x0061), rect(0, 0, 40, 60), word(45), word(200);           // arc
    word(0x0071), word(10 + 12), rect(0, 0, 30, 30), word(0), word(0), word(30), word(10), word(0), word(30);
    word(0x0081), word(10 + 18), rect(0, 0, 10, 10);
    word(0), word(0), word(10), word(0x7FFF), word(5), word(0), word(10), word(0x7FFF), word(0x7FFF);
    word(0x0080), word(10), rect(10, 10, 20, 20);
    word(0x00FF);
    return p;
}

TEST(MediaDecodersFuzzTest, DamagedFilesNeverCrashADecoder) {
    std::mt19937 random(20261219);
    for (size_t format = 0; format <= media_fuzz::kDecoderCount + 1; ++format) {
        SCOPED_TRACE(format);
        const std::vector<uint8_t> seed = format == media_fuzz::kDecoderCount + 1 ? ShapesSeed()
                                          : format == media_fuzz::kDecoderCount   ? CompressedImageSeed()
                                                                                  : SeedOf(format);
        ASSERT_TRUE(media_fuzz::FeedDecoder(seed.data(), seed.size()));
        for (size_t cut = 1; cut < seed.size(); cut += 1 + seed.size() / 200)
            media_fuzz::FeedDecoder(seed.data(), cut);
        for (int i = 0; i < 600; ++i) {
            std::vector<uint8_t> input = seed;
            const int flips = 1 + int(random() % 6);
            for (int k = 0; k < flips; ++k) {
                // Half the changes fall in the first 64 bytes, where the sizes are.
                const size_t span = (k % 2 == 0) ? std::min<size_t>(64, input.size() - 1) : input.size() - 1;
                input[1 + random() % span] = uint8_t(random());
            }
            media_fuzz::FeedDecoder(input.data(), input.size());
        }
    }
}

}  // namespace
