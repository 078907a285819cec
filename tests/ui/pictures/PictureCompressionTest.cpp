// Pictures recompressed as 'jpeg' images inside a media PICT: one picture
// as source and destination gets its image replaced once, by a copy that
// plays back as its pixels; another codec leaves both as they were.
#include <gtest/gtest.h>

#include <vector>

#include "platform/media/Codecs.h"
#include "platform/media/MediaLayer.h"
#include "tests/support/HandleBytes.h"
#include "ui/pictures/PictureCompression.h"
#include "ui/pictures/VImageData.h"
#include "ui/pictures/VPicture.h"

namespace {

// The caller takes ownership of the returned data; both tests hand it straight to a VPicture.
VPictData* Gradient() {
    media::Image image;
    media::AllocateImage(&image, 32, 16, 0);
    // Red reaches 31 * 8 = 248 and green 15 * 16 = 240, so neither wraps in its byte and each
    // pixel's colour tells its position.
    for (int32_t y = 0; y < 16; ++y)
        for (int32_t x = 0; x < 32; ++x) image.At(x, y) = media::MakeArgb(0xFF, uint8_t(x * 8), uint8_t(y * 16), 90);
    std::vector<uint8_t> pict;
    EXPECT_EQ(media::EncodePict(image, &pict), 0);
    return new VPictData(MediaPictToPict(pict.data(), int32_t(pict.size())), true);
}

TEST(PictureCompression, OnePictureAsSourceAndDestinationIsReplacedOnce) {
    media::InstallMediaLayer();
    // Counted before the picture exists and compared after the inner scope has destroyed it, so a
    // replaced image that kept its handle would show up as a difference.
    const int32_t live = mac::LiveHandleCount();
    {
        VPicture picture(Gradient());
        const VImageData* before = picture.GetImage();
        CompressionSettings settings;
        settings.spatialQuality = 1023;
        ASSERT_EQ(CompressPicture(&picture, &picture, settings), 0);
        // The old pointer is only compared, not dereferenced, as its image may be gone by now.
        ASSERT_NE(picture.GetImage(), before);
        ASSERT_EQ(picture.GetImage()->GetFormat(), kImageFormatQuickTime);
        // The cast relies on the format check just above.
        auto* media = static_cast<VQTimeData*>(picture.GetImage());
        EXPECT_TRUE(media->HasQuickTimeData());
        EXPECT_EQ(media->GetWidth(), 32);
        // A media PICT is big-endian throughout, so its bytes go to the decoder without swapping
        // the header.
        const std::vector<uint8_t> bytes = test_support::HandleBytes(media->GetData());
        media::Image played;
        ASSERT_EQ(media::DecodePict(bytes, &played), 0);
        // At (20, 10) the gradient has red 20 * 8 = 160 and green 10 * 16 = 160; JPEG is lossy,
        // hence the tolerance.
        EXPECT_NEAR(media::RedOf(played.At(20, 10)), 160, 6);
        EXPECT_NEAR(media::GreenOf(played.At(20, 10)), 160, 6);
    }
    EXPECT_EQ(mac::LiveHandleCount(), live);
}

TEST(PictureCompression, OtherCodecsLeaveThePicturesAsTheyWere) {
    VPicture source(Gradient()), destination(Gradient());
    const VImageData* kept = destination.GetImage();
    CompressionSettings settings;
    settings.codecType = 0x72707A61;  // 'rpza'
    EXPECT_EQ(CompressPicture(&source, &destination, settings), kPictureErrMedia);
    // The same pointer shows that the failed call did not swap in even an equal copy.
    EXPECT_EQ(destination.GetImage(), kept);
    EXPECT_EQ(destination.GetImage()->GetFormat(), kImageFormatPict);
    EXPECT_FALSE(RequestCompressionSettings(&settings));
    // Two pictures: the destination gets the source's pixels.
    settings.codecType = kCodecJpeg;
    ASSERT_EQ(CompressPicture(&source, &destination, settings), 0);
    EXPECT_EQ(destination.GetImage()->GetFormat(), kImageFormatQuickTime);
    EXPECT_EQ(source.GetImage()->GetFormat(), kImageFormatPict);
}

}  // namespace
