// The picture services: a PICT converts to a PICT as a copy the caller
// owns, to the media layer's formats as their file bytes, to nothing else;
// a metafile of its pixels that plays back to them, and a Windows
// metafile of one stretched DIB of them; a repair leaves a picture without
// direct pixel maps as it was and tells a block too short for a picture.
#include "ui/pictures/PictureConversion.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/media/Codecs.h"
#include "platform/media/MediaLayer.h"
#include "ui/pictures/VImageData.h"

namespace {

Handle Pict(int32_t size) {
    const Handle h = mac::NewHandle(size);
    for (int32_t i = 0; i < size; ++i) mac::HandleData(h)[i] = uint8_t(i * 7);
    return h;
}

TEST(PictureConversion, APictConvertsOnlyToAPictAsACopy) {
    const Handle picture = Pict(40);
    const Handle copy = ConvertPictToFormat(picture, kTargetConverter, kFormatPict);
    ASSERT_NE(copy, 0u);
    EXPECT_NE(copy, picture);
    ASSERT_EQ(mac::GetHandleSize(copy), 40);
    EXPECT_EQ(std::memcmp(mac::HandleData(copy), mac::HandleData(picture), 40), 0);
    mac::DisposeHandle(copy);
    EXPECT_EQ(ConvertPictToFormat(picture, kTargetEmf, 0), 0u);
    EXPECT_EQ(ConvertPictToFormat(picture, kTargetWmf, 0), 0u);
    EXPECT_EQ(ConvertPictToFormat(picture, kTargetConverter, 0x4A504547), 0u);  // 'JPEG'
    EXPECT_EQ(ConvertPictToFormat(0, kTargetConverter, kFormatPict), 0u);
    const Handle tiny = Pict(kPictHeaderSize - 1);
    EXPECT_EQ(ConvertPictToFormat(tiny, kTargetConverter, kFormatPict), 0u);
    mac::DisposeHandle(tiny);
    mac::DisposeHandle(picture);
}

TEST(PictureConversion, ARepairLeavesThePictureAndTellsAShortBlock) {
    const Handle picture = Pict(30);
    bool ok = false;
    EXPECT_FALSE(LimitPictComponentSize(picture, &ok));
    EXPECT_TRUE(ok);
    EXPECT_EQ(mac::GetHandleSize(picture), 30);
    EXPECT_EQ(mac::HandleData(picture)[29], uint8_t(29 * 7));
    const Handle tiny = Pict(4);
    EXPECT_FALSE(LimitPictComponentSize(tiny, &ok));
    EXPECT_FALSE(ok);
    EXPECT_FALSE(LimitPictComponentSize(0, &ok));
    EXPECT_FALSE(ok);
    mac::DisposeHandle(tiny);
    mac::DisposeHandle(picture);
}

// A picture exported through the converter is the media layer's file of
// it; Photoshop has no exporter and leaves no handle behind.
TEST(PictureConversion, OtherSubtypesAreTheMediaLayersExports) {
    media::Image image;
    media::AllocateImage(&image, 7, 3, media::MakeArgb(0xFF, 200, 100, 50));
    image.At(2, 1) = media::MakeArgb(0xFF, 1, 2, 3);
    std::vector<uint8_t> pict;
    ASSERT_EQ(media::EncodePict(image, &pict), 0);
    const Handle picture = MediaPictToPict(pict.data(), int32_t(pict.size()));
    const Handle png = ConvertPictToFormat(picture, kTargetConverter, media::kSubtypePng);
    ASSERT_NE(png, 0u);
    media::Image back;
    ASSERT_EQ(media::DecodePng({mac::HandleData(png), size_t(mac::GetHandleSize(png))}, &back), 0);
    EXPECT_EQ(back.pixels, image.pixels);
    mac::DisposeHandle(png);
    const int32_t live = mac::LiveHandleCount();
    EXPECT_EQ(ConvertPictToFormat(picture, kTargetConverter, media::kSubtypePhotoshop), 0u);
    EXPECT_EQ(mac::LiveHandleCount(), live);
    mac::DisposeHandle(picture);
}

// A PICT converts to an enhanced metafile of its pixels over its frame,
// which VEmfData measures and an outside reader reads.
TEST(PictureConversion, APictConvertsToAMetafileOfItsPixels) {
    media::Image image;
    media::AllocateImage(&image, 40, 20, media::MakeArgb(0xFF, 10, 200, 30));
    std::vector<uint8_t> pict;
    ASSERT_EQ(media::EncodePict(image, &pict), 0);
    const Handle picture = MediaPictToPict(pict.data(), int32_t(pict.size()));
    const Handle emf = ConvertPictToFormat(picture, kTargetEmf, 0);
    ASSERT_NE(emf, 0u);
    VEmfData data(emf, true);
    EXPECT_NEAR(data.GetWidth(), 40, 1);
    EXPECT_NEAR(data.GetHeight(), 20, 1);
    const std::string in = "/tmp/q7-pict-emf-" + std::to_string(::getpid()) + ".emf";
    const std::string out = in + ".svg";
    {
        std::FILE* f = std::fopen(in.c_str(), "wb");
        ASSERT_TRUE(f);
        std::fwrite(mac::HandleData(emf), 1, size_t(mac::GetHandleSize(emf)), f);
        std::fclose(f);
    }
    EXPECT_EQ(std::system(("emf2svg-conv -i " + in + " -o " + out + " 2>/dev/null").c_str()), 0);
    std::FILE* svg = std::fopen(out.c_str(), "rb");
    ASSERT_TRUE(svg);
    std::string text(4096, 0);
    text.resize(std::fread(text.data(), 1, text.size(), svg));
    std::fclose(svg);
    EXPECT_NE(text.find("image"), std::string::npos);
    ::unlink(in.c_str());
    ::unlink(out.c_str());
    mac::DisposeHandle(picture);
}

// PICT to metafile and back through the player keeps every pixel; the
// Windows metafile holds the pixels in one DIB after its window records.
TEST(PictureConversion, MetafilesOfAPictHoldItsPixels) {
    media::Image image;
    media::AllocateImage(&image, 5, 3, media::MakeArgb(0xFF, 10, 200, 30));
    image.At(4, 0) = media::MakeArgb(0xFF, 1, 2, 3);
    std::vector<uint8_t> pict;
    ASSERT_EQ(media::EncodePict(image, &pict), 0);
    const Handle picture = MediaPictToPict(pict.data(), int32_t(pict.size()));
    const Handle emf = ConvertPictToFormat(picture, kTargetEmf, 0);
    ASSERT_NE(emf, 0u);
    const Handle back = PictOfMetafile(emf);
    ASSERT_NE(back, 0u);
    std::vector<uint8_t> bytes(mac::HandleData(back), mac::HandleData(back) + mac::GetHandleSize(back));
    for (size_t i = 0; i < 10; i += 2) std::swap(bytes[i], bytes[i + 1]);
    media::Image played;
    ASSERT_EQ(media::DecodePict(bytes, &played), 0);
    EXPECT_EQ(played.pixels, image.pixels);
    mac::DisposeHandle(back);
    EXPECT_EQ(PictOfMetafile(picture), 0u);  // a PICT is no metafile

    const Handle wmf = ConvertPictToFormat(picture, kTargetWmf, 0);
    ASSERT_NE(wmf, 0u);
    const uint8_t* w = mac::HandleData(wmf);
    const auto word = [&](size_t at) { return uint32_t(w[at] | (w[at + 1] << 8)); };
    const auto size = size_t(mac::GetHandleSize(wmf));
    EXPECT_EQ(word(0), 1u);
    EXPECT_EQ(word(2), 9u);
    EXPECT_EQ(word(4), 0x0300u);
    EXPECT_EQ(word(6) | (word(8) << 16), size / 2);
    // The records: window origin (0x020B), extent (0x020C), the DIB (0x0F43), the end.
    std::vector<uint32_t> functions;
    size_t dib = 0;
    for (size_t at = 18; at + 6 <= size;) {
        const size_t length = size_t(word(at) | (word(at + 2) << 16)) * 2;
        ASSERT_GE(length, 6u);
        functions.push_back(word(at + 4));
        if (word(at + 4) == 0x0F43) dib = at + 6 + 4 + 2 + 16;
        at += length;
    }
    EXPECT_EQ(functions, (std::vector<uint32_t>{0x020B, 0x020C, 0x0F43, 0x0000}));
    ASSERT_NE(dib, 0u);
    EXPECT_EQ(word(dib + 4), 5u);     // width
    EXPECT_EQ(word(dib + 8), 3u);     // height, rows from the bottom
    EXPECT_EQ(word(dib + 14), 24u);   // bits
    // The top row is the last: its right pixel (1, 2, 3) as blue, green, red.
    const size_t top = dib + 40 + 2 * 16;
    EXPECT_EQ(w[top + 12], 3);
    EXPECT_EQ(w[top + 13], 2);
    EXPECT_EQ(w[top + 14], 1);
    mac::DisposeHandle(wmf);
    mac::DisposeHandle(emf);
    mac::DisposeHandle(picture);
}

}  // namespace
