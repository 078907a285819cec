// The picture services: a PICT converts to a PICT as a copy the caller
// owns, to the media layer's formats as their file bytes, to nothing else;
// a repair leaves a picture without direct pixel maps as it was and tells
// a block too short for a picture.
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

}  // namespace
