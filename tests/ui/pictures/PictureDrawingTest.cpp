// Pictures drawn by a painter: the rectangles of every display format, a
// replicated picture's tiles clipped to its area, white left out in the
// transparent mode, an image of size 0 fitted to nothing.
#include <gtest/gtest.h>

#include <vector>

#include "platform/gdi/Gdi.h"
#include "platform/media/Codecs.h"
#include "ui/graphics/VPainterKinds.h"
#include "ui/pictures/PictureDrawing.h"
#include "ui/pictures/VPicture.h"

namespace {

// A picture of w x h: its top-left pixel red, the others blue (or white).
VImageData* PictOfSize(int32_t w, int32_t h, media::Argb rest = media::MakeArgb(0xFF, 0, 0, 0xFF)) {
    media::Image image;
    media::AllocateImage(&image, w, h, rest);
    image.At(0, 0) = media::MakeArgb(0xFF, 0xFF, 0, 0);
    std::vector<uint8_t> pict;
    EXPECT_EQ(media::EncodePict(image, &pict), 0);
    return new VPictData(MediaPictToPict(pict.data(), int32_t(pict.size())), true);
}

struct Box {
    int32_t x, y, w, h;
    bool operator==(const Box&) const = default;
};

Box BoxOf(const gdi::Rect& r) { return {r.left, r.top, r.right - r.left, r.bottom - r.top}; }

TEST(PictureDrawing, DisplayFormatsPlaceTheImageInItsArea) {
    VOffscreenPainter painter(8, 8, 32);
    struct Case {
        int16_t format;
        Box expected;
    };
    const Case cases[] = {
        {kPictureNaturalSize, {0, 0, 100, 50}}, {kPictureCentred, {50, 75, 100, 50}},
        {kPictureFitted, {0, 0, 200, 100}},     {kPictureStretched, {0, 0, 200, 200}},
        {kPictureFittedCentred, {0, 50, 200, 100}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        VPicture picture(PictOfSize(100, 50));
        picture.SetSize(200, 200);
        picture.SetDisplayFormat(c.format);
        gdi::Rect pictureRect, areaRect;
        GetPictureRects(painter, picture, &pictureRect, &areaRect, 1.0);
        EXPECT_EQ(BoxOf(pictureRect), c.expected);
        EXPECT_EQ(BoxOf(areaRect), (Box{0, 0, 200, 200}));
    }
    // An image of size 0 fits into nothing rather than dividing by it.
    for (const int16_t format : {kPictureFitted, kPictureFittedCentred}) {
        VPicture empty(new VPictData(MediaPictToPict(nullptr, 0), true));
        empty.SetSize(200, 200);
        empty.SetDisplayFormat(format);
        gdi::Rect pictureRect, areaRect;
        GetPictureRects(painter, empty, &pictureRect, &areaRect, 1.0);
        EXPECT_EQ(pictureRect.right - pictureRect.left, 0);
        DrawPicture(painter, empty, 1.0);  // draws nothing
    }
}

gdi::COLORREF At(VOffscreenPainter& painter, int32_t x, int32_t y) { return gdi::GetPixel(painter.GetDC(), x, y); }

TEST(PictureDrawing, ReplicatedTilesAreClippedToTheArea) {
    VOffscreenPainter painter(120, 60, 32);
    gdi::PatBlt(painter.GetDC(), 0, 0, 120, 60, gdi::kWhiteness);
    VPicture picture(PictOfSize(30, 20));
    picture.SetSize(100, 50);
    picture.SetDisplayFormat(kPictureReplicated);
    DrawPicture(painter, picture, 1.0);
    const gdi::COLORREF red = 0x0000FF, blue = 0xFF0000, white = 0xFFFFFF;
    // Four columns of three tiles, each starting red.
    for (const int32_t x : {0, 30, 60, 90})
        for (const int32_t y : {0, 20, 40}) EXPECT_EQ(At(painter, x, y), red) << x << "," << y;
    EXPECT_EQ(At(painter, 91, 41), blue);
    EXPECT_EQ(At(painter, 99, 49), blue);
    EXPECT_EQ(At(painter, 100, 10), white);  // past the area
    EXPECT_EQ(At(painter, 10, 50), white);
}

TEST(PictureDrawing, TransparentModeLeavesWhiteOut) {
    VOffscreenPainter painter(10, 10, 32);
    gdi::PatBlt(painter.GetDC(), 0, 0, 10, 10, gdi::kBlackness);
    VPicture picture(PictOfSize(4, 4, media::MakeArgb(0xFF, 0xFF, 0xFF, 0xFF)));
    picture.SetTransferMode(kPictureTransparent);
    DrawPicture(painter, picture, 1.0);
    EXPECT_EQ(At(painter, 0, 0), gdi::COLORREF(0x0000FF));
    EXPECT_EQ(At(painter, 2, 2), gdi::COLORREF(0));  // white left out
    picture.SetTransferMode(0);
    DrawPicture(painter, picture, 1.0);
    EXPECT_EQ(At(painter, 2, 2), gdi::COLORREF(0xFFFFFF));
}

}  // namespace
