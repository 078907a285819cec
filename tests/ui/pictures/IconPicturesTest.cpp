// Colour icons as pictures: drawn into an off-screen painter and written
// as a PICT whose played pixels are the icon's, recorded into a metafile
// picture of the icon's size that draws the icon's pixels (natural and
// stretched) and converts to a PICT of them, and nothing for an icon
// without data.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "platform/media/Codecs.h"
#include "platform/toolbox/Memory.h"
#include "tests/support/HandleBytes.h"
#include "tests/support/TestIcons.h"
#include "toolbox/resources/VMemResFile.h"
#include "toolbox/strings/VUniString.h"
#include "toolbox/system/memory/VMemoryMgr.h"
#include "ui/graphics/PainterModule.h"
#include "ui/graphics/VIcon.h"
#include "ui/graphics/VPainterKinds.h"
#include "ui/pictures/OffscreenPict.h"
#include "ui/pictures/PictureDrawing.h"
#include "ui/pictures/VImageData.h"
#include "ui/pictures/VPicture.h"

namespace {

class IconPictures : public ::testing::Test {
protected:
    void SetUp() override {
        InitPainterModule();
        fStore = DefaultMemoryMgr()->NewBlock(0, 0);
        fFile = std::make_unique<VMemResFile>(fStore, true);
        // The mask covers the left half of each row.
        const std::vector<uint8_t> data = test_support::ColourIconBytes({0xFF, 0x00, 0xFF, 0x00}, {0, 0, 0, 0});
        VStr<63> name;
        name.FromCString("icon", kCharSetAnsi);
        fFile->AddData(VIcon::kResourceType, 128, &name, data.data(), uint32_t(data.size()));
    }
    void TearDown() override {
        fFile.reset();
        DefaultMemoryMgr()->DisposeBlock(fStore);
        ReleasePainterModule();
    }
    Handle fStore = 0;
    std::unique_ptr<VMemResFile> fFile;
};

TEST_F(IconPictures, AnIconBecomesAPictOfItsPixelsOverWhite) {
    VIcon icon(nullptr, fFile.get(), int16_t(128));
    icon.SetPosition(5, 7);
    VOffscreenPainter painter(icon.GetWidth(), icon.GetHeight(), 32);
    const Handle h = IconToPicture(painter, icon);
    ASSERT_NE(h, 0u);
    EXPECT_EQ(icon.GetX(), 5);
    std::vector<uint8_t> bytes = test_support::HandleBytes(h);
    mac::DisposeHandle(h);
    for (size_t i = 0; i < 10; i += 2) std::swap(bytes[i], bytes[i + 1]);
    media::Image image;
    ASSERT_EQ(media::DecodePict(bytes, &image), 0);
    ASSERT_EQ(image.width, 16);
    ASSERT_EQ(image.height, 2);
    // The colour pixels everywhere: outside the mask they are laid over white.
    for (int32_t y = 0; y < 2; ++y)
        for (int32_t x = 0; x < 16; ++x) {
            const media::Argb want = x % 2 == 0 ? media::MakeArgb(0xFF, 0xFF, 0, 0) : media::MakeArgb(0xFF, 0, 0, 0xFF);
            EXPECT_EQ(image.pixels[size_t(y * 16 + x)] & 0xFFFFFF, want & 0xFFFFFF) << x << "," << y;
        }
    VIcon empty(nullptr, fFile.get(), int16_t(1));
    EXPECT_EQ(IconToPicture(painter, empty), 0u);
}

TEST_F(IconPictures, AnIconRecordsIntoAMetafilePictureOfItsSize) {
    VIcon icon(nullptr, fFile.get(), int16_t(128));
    icon.SetPosition(3, 4);
    std::unique_ptr<VPicture> picture(icon.MakePicture(0xFFFFFF));
    ASSERT_TRUE(picture);
    ASSERT_TRUE(picture->GetImage());
    EXPECT_EQ(picture->GetImage()->GetFormat(), kImageFormatEmf);
    int32_t w = 0, h = 0;
    picture->GetImage()->GetSize(&w, &h);
    EXPECT_EQ(w, 16);
    EXPECT_EQ(h, 2);
    EXPECT_EQ(icon.GetX(), 3);
    EXPECT_EQ(icon.GetY(), 4);
    // Drawn at its size and stretched twice as wide: the icon's pixels.
    const auto colour = [](int32_t x) { return x % 2 == 0 ? 0xFF0000u : 0x0000FFu; };
    for (const int16_t format : {kPictureNaturalSize, kPictureStretched}) {
        VOffscreenPainter painter(40, 4, 32);
        const uint32_t white = 0xFFFFFF;
        std::fill_n(static_cast<uint32_t*>(painter.GetPixelBits()), 40 * 4, white);
        picture->SetPosition(1, 1);
        picture->SetSize(format == kPictureStretched ? 32 : 16, 2);
        picture->SetDisplayFormat(format);
        DrawPicture(painter, *picture, 1.0);
        const auto* px = static_cast<const uint32_t*>(painter.GetPixelBits());
        const int32_t k = format == kPictureStretched ? 2 : 1;
        for (int32_t x = 0; x < 16 * k; ++x)
            EXPECT_EQ(px[40 * 2 + 1 + x] & 0xFFFFFF, colour(x / k)) << format << " at " << x;
        EXPECT_EQ(px[40 * 2 + 1 + 16 * k] & 0xFFFFFF, white) << format;
        EXPECT_EQ(px[0] & 0xFFFFFF, white) << format;
    }
    // The metafile as a PICT of what it draws.
    VPictData pict(picture->GetImage());
    ASSERT_TRUE(pict.HasData());
    std::vector<uint8_t> bytes = test_support::HandleBytes(pict.GetData());
    for (size_t i = 0; i < 10; i += 2) std::swap(bytes[i], bytes[i + 1]);
    media::Image image;
    ASSERT_EQ(media::DecodePict(bytes, &image), 0);
    ASSERT_EQ(image.width, 16);
    for (int32_t x = 0; x < 16; ++x) EXPECT_EQ(image.pixels[size_t(16 + x)] & 0xFFFFFF, colour(x)) << x;
}

}  // namespace
