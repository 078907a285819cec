// The metafile player: a scene of the recorder's calls (pens, brushes,
// shapes, lines, pixels, bit copies plain and stretched, a clip, saved
// states) recorded and played back at its size gives the pixels of the
// same calls drawn directly, moved to the destination; played at another
// size it is stretched and leaves the target's pixels where it drew
// nothing; records cut, of unknown kinds or with lying sizes are skipped
// without a crash and without a leaked object.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "tests/platform/gdi/GdiTestSupport.h"

namespace {

using namespace gdi_test;

constexpr int32_t kWidth = 48, kHeight = 32;

gdi::COLORREF Ref(uint32_t rgb) { return gdi::Rgb(uint8_t(rgb >> 16), uint8_t(rgb >> 8), uint8_t(rgb)); }

// The scene, the same calls on any context.
void DrawScene(gdi::HDC dc, gdi::HDC quadrants) {
    const gdi::HPEN pen = gdi::CreatePen(gdi::kPenSolid, 1, Ref(0xFF0000));
    const gdi::HBRUSH brush = gdi::CreateSolidBrush(Ref(0x0000FF));
    const gdi::HBRUSH hatch = gdi::CreateHatchBrush(gdi::kHatchCross, Ref(0x008000));
    const gdi::HGDIOBJ oldPen = gdi::SelectObject(dc, pen);
    const gdi::HGDIOBJ oldBrush = gdi::SelectObject(dc, brush);
    gdi::Rectangle(dc, 2, 2, 20, 12);
    gdi::SelectObject(dc, hatch);
    gdi::Ellipse(dc, 22, 2, 40, 14);
    const gdi::Point triangle[3] = {{2, 30}, {12, 16}, {20, 30}};
    gdi::Polygon(dc, triangle);
    gdi::MoveToEx(dc, 40, 16, nullptr);
    gdi::LineTo(dc, 46, 30);
    gdi::SetPixel(dc, 47, 0, Ref(0x123456));
    gdi::SaveDC(dc);
    gdi::IntersectClipRect(dc, 24, 16, 28, 20);
    gdi::BitBlt(dc, 22, 14, 8, 8, quadrants, 0, 0, gdi::kSrcCopy);
    gdi::RestoreDC(dc, -1);
    gdi::StretchBlt(dc, 30, 18, 6, 6, quadrants, 0, 0, 2, 2, gdi::kSrcCopy);
    gdi::SelectObject(dc, oldPen);
    gdi::SelectObject(dc, oldBrush);
    gdi::DeleteObject(pen);
    gdi::DeleteObject(brush);
    gdi::DeleteObject(hatch);
}

class MetafilePlayer : public ::testing::Test {
protected:
    void SetUp() override {
        gdi::SetPixel(fQuadrants.DC(), 0, 0, Ref(0xFF0000));
        gdi::SetPixel(fQuadrants.DC(), 1, 0, Ref(0x0000FF));
        gdi::SetPixel(fQuadrants.DC(), 0, 1, Ref(0x00FF00));
        gdi::SetPixel(fQuadrants.DC(), 1, 1, Ref(0x000000));
        // The frame of the whole scene, as a recorder of its pixels writes it.
        const gdi::HDC dc = gdi::CreateEnhMetaFileW(0, nullptr, nullptr, nullptr);
        const int32_t hs = gdi::GetDeviceCaps(dc, gdi::kCapsHorzSize), vs = gdi::GetDeviceCaps(dc, gdi::kCapsVertSize);
        const int32_t hr = gdi::GetDeviceCaps(dc, gdi::kCapsHorzRes), vr = gdi::GetDeviceCaps(dc, gdi::kCapsVertRes);
        gdi::DeleteEnhMetaFile(gdi::CloseEnhMetaFile(dc));
        const gdi::Rect frame{0, 0, hs * 100 * kWidth / hr, vs * 100 * kHeight / vr};
        const gdi::HDC recording = gdi::CreateEnhMetaFileW(0, nullptr, &frame, nullptr);
        DrawScene(recording, fQuadrants.DC());
        fMetafile = gdi::CloseEnhMetaFile(recording);
        ASSERT_NE(fMetafile, 0u);
    }
    void TearDown() override { gdi::DeleteEnhMetaFile(fMetafile); }

    Canvas fQuadrants{2, 2};
    gdi::HENHMETAFILE fMetafile = 0;
};

TEST_F(MetafilePlayer, AtItsSizeThePictureIsTheSceneDrawnDirectlyAndMoved) {
    gdi::Rect frame;
    ASSERT_TRUE(gdi::GetEnhMetaFileFrame(fMetafile, &frame));
    EXPECT_EQ(frame.right - frame.left, kWidth);
    EXPECT_EQ(frame.bottom - frame.top, kHeight);
    Canvas direct(kWidth + 10, kHeight + 6);
    gdi::SetViewportOrgEx(direct.DC(), 7, 3, nullptr);
    DrawScene(direct.DC(), fQuadrants.DC());
    Canvas played(kWidth + 10, kHeight + 6);
    const int32_t live = gdi::LiveObjectCount();
    const gdi::Rect at{7, 3, 7 + kWidth, 3 + kHeight};
    ASSERT_TRUE(gdi::PlayEnhMetaFile(played.DC(), fMetafile, &at));
    EXPECT_EQ(gdi::LiveObjectCount(), live);
    EXPECT_EQ(played.Pixels(), direct.Pixels());
    // The target's own state is as it was.
    gdi::Point origin;
    gdi::GetViewportOrgEx(played.DC(), &origin);
    EXPECT_EQ(origin.x, 0);
    EXPECT_EQ(gdi::GetCurrentObject(played.DC(), gdi::ObjectType::kBrush), gdi::GetStockObject(gdi::kWhiteBrush));
}

TEST_F(MetafilePlayer, AtTwiceItsSizeItStretchesAndLeavesTheRest) {
    Canvas played(kWidth * 2, kHeight * 2);
    played.Fill(0x00FFFF);
    const gdi::Rect at{0, 0, kWidth * 2, kHeight * 2};
    ASSERT_TRUE(gdi::PlayEnhMetaFile(played.DC(), fMetafile, &at));
    EXPECT_EQ(played.At(10, 10), 0x0000FFu);    // inside the blue rectangle (5, 5)
    EXPECT_EQ(played.At(4, 4), 0xFF0000u);      // its red frame (2, 2)
    EXPECT_EQ(played.At(1, 1), 0x00FFFFu);      // nothing drawn: the target's own
    EXPECT_EQ(played.At(94, 0), 0x123456u);     // the pixel (47, 0)
    EXPECT_EQ(played.At(60, 36), 0xFF0000u);    // the stretched red quadrant (30, 18)
}

TEST_F(MetafilePlayer, DamagedRecordsAreSkippedWithoutACrash) {
    std::vector<uint8_t> bytes(gdi::GetEnhMetaFileBits(fMetafile, 0, nullptr));
    gdi::GetEnhMetaFileBits(fMetafile, uint32_t(bytes.size()), bytes.data());
    std::mt19937 random(90);
    const int32_t live = gdi::LiveObjectCount();
    for (int round = 0; round < 100; ++round) {
        std::vector<uint8_t> damaged = bytes;
        // Bytes past the header changed at random: sizes, counts, offsets.
        for (int i = 0; i < 8; ++i) damaged[108 + random() % (damaged.size() - 108)] = uint8_t(random());
        const gdi::HENHMETAFILE m = gdi::SetEnhMetaFileBits(uint32_t(damaged.size()), damaged.data());
        ASSERT_NE(m, 0u);
        Canvas target(kWidth, kHeight);
        const gdi::Rect at{0, 0, round % 2 ? kWidth : kWidth / 2, kHeight};
        gdi::PlayEnhMetaFile(target.DC(), m, &at);
        gdi::DeleteEnhMetaFile(m);
    }
    EXPECT_EQ(gdi::LiveObjectCount(), live);
    // A record claiming more than is left ends the play; the header's own
    // frame of a hostile size is refused before any scratch is made.
    std::vector<uint8_t> cut = bytes;
    const uint32_t huge = 0x7FFFFFF0;
    std::memcpy(cut.data() + 108 + 4, &huge, 4);
    gdi::HENHMETAFILE m = gdi::SetEnhMetaFileBits(uint32_t(cut.size()), cut.data());
    Canvas target(kWidth, kHeight);
    const gdi::Rect at{0, 0, kWidth, kHeight};
    EXPECT_TRUE(gdi::PlayEnhMetaFile(target.DC(), m, &at));
    EXPECT_EQ(target.Drawn().right, 0);
    gdi::DeleteEnhMetaFile(m);
    std::vector<uint8_t> wide = bytes;
    const int32_t bounds[4] = {0, 0, 1 << 30, 1 << 30};
    std::memcpy(wide.data() + 8, bounds, sizeof bounds);
    std::memset(wide.data() + 24, 0, 16);  // no frame: the bounds count
    m = gdi::SetEnhMetaFileBits(uint32_t(wide.size()), wide.data());
    EXPECT_FALSE(gdi::PlayEnhMetaFile(target.DC(), m, &at));
    gdi::DeleteEnhMetaFile(m);
}

}  // namespace
