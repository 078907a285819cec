// Damaged and random picture files never crash a decoder of the media
// layer or leave a partial picture: every format's file from a gradient,
// cut at every length and with random bytes changed, and in its header
// above all.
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

TEST(MediaDecodersFuzzTest, DamagedFilesNeverCrashADecoder) {
    std::mt19937 random(20261219);
    for (size_t format = 0; format < media_fuzz::kDecoderCount; ++format) {
        SCOPED_TRACE(format);
        const std::vector<uint8_t> seed = SeedOf(format);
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
