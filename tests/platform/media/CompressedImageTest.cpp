// Codec-compressed images inside PICT pictures: a 'jpeg' image drawn where
// its source rectangle says, a 'raw ' one of 32 bits exactly, an unknown
// codec skipped by its length, and a description claiming more than the
// data ending in nothing drawn rather than a read past it.
#include <gtest/gtest.h>

#include <vector>

#include "platform/media/Codecs.h"
#include "platform/media/MediaLayer.h"
#include "tests/platform/media/MediaFixtures.h"

namespace {

void Word(std::vector<uint8_t>& o, uint32_t v) {
    o.push_back(uint8_t(v >> 8));
    o.push_back(uint8_t(v));
}
void Long(std::vector<uint8_t>& o, uint32_t v) {
    Word(o, v >> 16);
    Word(o, v & 0xFFFF);
}

// A 20 x 20 picture of white with one 0x8200 image of w x h at (4, 6).
std::vector<uint8_t> PictWithImage(uint32_t codec, int32_t w, int32_t h, const std::vector<uint8_t>& bytes,
                                   int16_t depth = 32, uint32_t claimedSize = 0) {
    std::vector<uint8_t> data;
    Word(data, 0);  // version
    for (const uint32_t m : {0x10000u, 0u, 0u, 0u, 0x10000u, 0u, 0u, 0u, 0x40000000u}) Long(data, m);
    Long(data, 0);  // matte size
    for (int i = 0; i < 4; ++i) Word(data, 0);  // matte rectangle
    Word(data, 0);  // mode
    for (const int32_t v : {6, 4, 6 + h, 4 + w}) Word(data, uint32_t(v));  // source rectangle
    Long(data, 0);  // accuracy
    Long(data, 0);  // mask size
    Long(data, 86);
    Long(data, codec);
    Long(data, 0);
    Word(data, 0);
    Word(data, 0);
    Word(data, 0);
    Word(data, 0);
    Long(data, 0);
    Long(data, 0);
    Long(data, 0);
    Word(data, uint32_t(w));
    Word(data, uint32_t(h));
    Long(data, 72u << 16);
    Long(data, 72u << 16);
    Long(data, claimedSize ? claimedSize : uint32_t(bytes.size()));
    Word(data, 1);
    data.insert(data.end(), 32, 0);
    Word(data, uint32_t(depth));
    Word(data, 0xFFFF);
    data.insert(data.end(), bytes.begin(), bytes.end());
    std::vector<uint8_t> p = {0, 0, 0, 0, 0, 0, 0, 20, 0, 20, 0x00, 0x11, 0x02, 0xFF};
    Word(p, 0x8200);
    Long(p, uint32_t(data.size()));
    p.insert(p.end(), data.begin(), data.end());
    if (p.size() & 1) p.push_back(0);
    Word(p, 0x00FF);
    return p;
}

class CompressedImageTest : public ::testing::Test {
protected:
    void SetUp() override { media::InstallMediaLayer(); }
};

TEST_F(CompressedImageTest, JpegAndRawImagesAreDrawnOnTheirSource) {
    media::Image image;
    media::AllocateImage(&image, 8, 8, media::MakeArgb(0xFF, 200, 40, 40));
    std::vector<uint8_t> jpeg;
    ASSERT_EQ(media::EncodeJpeg(image, 95, &jpeg), 0);
    media::Image out;
    ASSERT_EQ(media::DecodePict(PictWithImage(media::FourCc('j', 'p', 'e', 'g'), 8, 8, jpeg), &out), 0);
    media::Image direct;
    ASSERT_EQ(media::DecodeJpeg(jpeg, &direct), 0);
    EXPECT_EQ(out.At(4 + 3, 6 + 3), direct.At(3, 3));
    EXPECT_EQ(out.At(3, 6), media::MakeArgb(0xFF, 0xFF, 0xFF, 0xFF));  // left of it

    // 'raw ' at 32 bits: x, R, G, B a pixel.
    std::vector<uint8_t> raw;
    for (int i = 0; i < 2 * 3; ++i) raw.insert(raw.end(), {0, uint8_t(i * 10), 7, 9});
    ASSERT_EQ(media::DecodePict(PictWithImage(media::FourCc('r', 'a', 'w', ' '), 2, 3, raw), &out), 0);
    EXPECT_EQ(out.At(5, 8), media::MakeArgb(0xFF, 50, 7, 9));
}

TEST_F(CompressedImageTest, UnknownCodecsAndShortDataAreSkipped) {
    media::Image out;
    ASSERT_EQ(media::DecodePict(PictWithImage(media::FourCc('r', 'p', 'z', 'a'), 4, 4, {1, 2, 3, 4}), &out), 0);
    EXPECT_EQ(out.At(5, 7), media::MakeArgb(0xFF, 0xFF, 0xFF, 0xFF));
    // Raw pixels claiming more rows than there are bytes: nothing drawn.
    const std::vector<uint8_t> few(8, 0x40);
    ASSERT_EQ(media::DecodePict(PictWithImage(media::FourCc('r', 'a', 'w', ' '), 4, 4, few, 32, 64), &out), 0);
    EXPECT_EQ(out.At(5, 7), media::MakeArgb(0xFF, 0xFF, 0xFF, 0xFF));
    // A huge image description is refused before anything is allocated.
    ASSERT_EQ(media::DecodePict(PictWithImage(media::FourCc('r', 'a', 'w', ' '), 30000, 30000, few), &out), 0);
}

}  // namespace
