// Painters drawing with bitmaps: icons in their four appearances (and
// zoomed), copies between painters by mode (raster operations, stretching,
// the constant-alpha blend with and without the blending function), copies
// leaving white out by both methods, blended boxes, bitmap copies, the
// grow box and colour blends.
#include <gtest/gtest.h>

#include <memory>

#include "platform/gdi/Gdi.h"
#include "tests/support/TestIcons.h"
#include "tests/ui/graphics/PainterTestSupport.h"
#include "toolbox/resources/VMemResFile.h"
#include "toolbox/strings/VUniString.h"
#include "toolbox/system/memory/VMemoryMgr.h"
#include "ui/graphics/PainterModule.h"
#include "ui/graphics/VIcon.h"

namespace {

using namespace painter_test;

// Each test fills off-screen painters with one known colour, runs a bitmap operation and compares
// pixels with values worked out by hand. The fixture installs a look factory before it sets the
// painter module up, which fixes the look colours the tests expect. Tests that switch the image
// library off release the module, change the flag and start again, because the functions are bound
// at set-up. Colours passed in are COLORREF values, while PixelOf gives red in the high byte, so
// the two sets of constants are not interchangeable.
constexpr gdi::COLORREF kGrey = gdi::Rgb(0x80, 0x80, 0x80);
constexpr gdi::COLORREF kGreen = gdi::Rgb(0, 0xFF, 0);
constexpr uint32_t kGreyPixel = 0x808080, kGreenPixel = 0x00FF00, kBluePixel = 0x0000FF;

// The declining look, with look colour 21 (disabled icons) grey and 18
// (the grow box) green.
class IconLook : public DecliningLook {
public:
    gdi::COLORREF GetColor(int16_t index) override {
        if (index == 21) return kGrey;
        if (index == 18) return kGreen;
        return DecliningLook::GetColor(index);
    }
};

class PainterBitmapsTest : public ::testing::Test {
protected:
    void SetUp() override { Start(); }
    // The image-library flag is global, and the tests that loop over it end with the library
    // missing. Without the reset the next test would bind no blending function.
    void TearDown() override {
        ReleasePainterModule();
        gdi::SetImageLibraryMissing(false);
    }
    static void Start() {
        PainterModuleHooks hooks;
        hooks.newLook = [](int16_t) -> VLookHandler* { return new IconLook; };
        SetPainterModuleHooks(hooks);
        InitPainterModule();
    }
    // A painter filled with one colour.
    static std::unique_ptr<VOffscreenPainter> Filled(int32_t w, int32_t h, gdi::COLORREF c) {
        // The off-screen bitmap is at least 8 pixels wide, so the fill is widened to match:
        // Filled(4, 2, c) colours 8 x 2 pixels. Filling through the context leaves the painter's
        // own fill colour and pen mode alone.
        auto p = std::make_unique<VOffscreenPainter>(w, h, 32);
        p->SetLook(1);
        const gdi::HBRUSH b = gdi::CreateSolidBrush(c);
        gdi::FillRect(p->GetDC(), gdi::Rect{0, 0, std::max(w, 8), h}, b);
        gdi::DeleteObject(b);
        return p;
    }
};

// An icon whose mask covers it all; its one-bit image is the left and right
// quarters of each row.
class IconOfFile {
public:
    IconOfFile() {
        fStore = DefaultMemoryMgr()->NewBlock(0, 0);
        fFile = std::make_unique<VMemResFile>(fStore, true);
        // Two bytes make a row, so the icon is 16 x 2: 0xF0 0x0F sets columns 0 to 3 and 12 to 15.
        const std::vector<uint8_t> data = test_support::ColourIconBytes({0xFF, 0xFF, 0xFF, 0xFF},
                                                                        {0xF0, 0x0F, 0xF0, 0x0F});
        VStr<63> name;
        name.FromCString("test", kCharSetAnsi);
        fFile->AddData(VIcon::kResourceType, 128, &name, data.data(), uint32_t(data.size()));
        icon = std::make_unique<VIcon>(nullptr, fFile.get(), int16_t(128));
    }
    // The reverse of the order of making, since the icon was built on the file and the file on the
    // block. Without the resets the block would go first, and then fFile, declared last, before
    // icon.
    ~IconOfFile() {
        icon.reset();
        fFile.reset();
        DefaultMemoryMgr()->DisposeBlock(fStore);
    }
    std::unique_ptr<VIcon> icon;

private:
    Handle fStore = 0;
    std::unique_ptr<VMemResFile> fFile;
};

TEST_F(PainterBitmapsTest, IconsDrawInTheirFourAppearances) {
    IconOfFile f;
    ASSERT_NE(f.icon->GetIconData(), 0u);
    const auto set = [](int32_t x) { return x < 4 || x >= 12; };  // the image's bits
    for (const int32_t mode : {kIconNormal, kIconDisabled, kIconEmbossed, kIconSilhouette}) {
        auto p = Filled(24, 6, kGreen);
        f.icon->SetPosition(2, 1);
        const int32_t live = gdi::LiveObjectCount();
        ASSERT_TRUE(p->DrawIcon(*f.icon, mode)) << mode;
        for (int32_t y = 0; y < 6; ++y)
            for (int32_t x = 0; x < 24; ++x) {
                const int32_t ix = x - 2, iy = y - 1;
                const bool inside = ix >= 0 && ix < 16 && iy >= 0 && iy < 2;
                // The embossed highlight is the same bits moved one right and one down. At (6, 2),
                // ix is 4 and iy is 1: bit 4 is clear, but bit 3 of the row above is set, so white
                // is expected.
                const bool shadow = mode == kIconEmbossed && ix - 1 >= 0 && ix - 1 < 16 && iy - 1 >= 0 && iy - 1 < 2 &&
                                    set(ix - 1);
                // The order of the tests below is the layering: where a set bit and the highlight
                // meet, as at ix 3, iy 1, the grey face wins. Normal mode ignores the one-bit
                // image and shows the whole colour image, red in even columns and blue in odd
                // ones.
                uint32_t want = kGreenPixel;
                if (mode == kIconNormal && inside)
                    want = ix % 2 == 0 ? kRedPixel : kBluePixel;
                else if (inside && set(ix))
                    want = mode == kIconSilhouette ? kWhite : kGreyPixel;
                else if (shadow)
                    want = kWhite;
                EXPECT_EQ(PixelOf(*p, x, y), want) << "mode " << mode << " at " << x << "," << y;
            }
        // Only the painter's icon context stays made.
        EXPECT_LE(gdi::LiveObjectCount(), live + 4) << mode;
    }
    // The embossed highlight touches the pixel one right of and one below the icon.
    auto p = Filled(24, 6, kGreen);
    f.icon->SetPosition(2, 1);
    p->DrawIconEmbossed(*f.icon);
    EXPECT_EQ(PixelOf(*p, 2 + 16, 1 + 2), kWhite);
}

TEST_F(PainterBitmapsTest, AZoomedIconIsStretchedAndAnIconWithoutDataDrawsNothing) {
    IconOfFile f;
    auto p = Filled(40, 6, kGreen);
    // At a zoom of 2 the position doubles with the pixels, so bit i covers device x 2 + 2i and 3 +
    // 2i. Bits 0 to 3 fill x 2 to 9, bits 12 to 15 fill 26 to 33, and the two rows become 0 to 3.
    f.icon->SetPosition(1, 0);
    ASSERT_TRUE(p->PushZoom(2, 2));
    p->DrawIconSilhouette(*f.icon);
    p->PopZoom();
    for (const auto& [x, y, want] : {std::tuple{2, 0, kWhite}, std::tuple{9, 3, kWhite}, std::tuple{10, 0, kGreenPixel},
                                    std::tuple{33, 3, kWhite}, std::tuple{34, 0, kGreenPixel}})
        EXPECT_EQ(PixelOf(*p, x, y), want) << x << "," << y;
    VIcon empty(nullptr, nullptr, int16_t(999));
    EXPECT_FALSE(p->DrawIcon(empty, kIconNormal));
}

// Without the grow-box icon among the application's resources the box is
// a plain square in look colour 18.
TEST_F(PainterBitmapsTest, TheGrowBoxIsASquareInItsLookColour) {
    auto p = Filled(24, 20, kRed);
    p->DrawGrowIcon(2, 1);
    EXPECT_EQ(DrawnBox(*p, kRedPixel).left, 2);
    EXPECT_EQ(DrawnBox(*p, kRedPixel).top, 1);
    EXPECT_EQ(PixelOf(*p, 2, 1), kGreenPixel);
    // The square is 16 pixels a side, so its last pixel is at 2 + 15, 1 + 15.
    EXPECT_EQ(PixelOf(*p, 17, 16), kGreenPixel);
    EXPECT_EQ(GrowBoxIcon(), nullptr);
}

// Every mode of the copy table on one pair of pixels, and a raw raster
// operation code.
TEST_F(PainterBitmapsTest, CopiesFollowTheModesRasterOperations) {
    // Each mode gives a different result on this pair, so two modes mixed up cannot pass: or gives
    // 0x7BE79F, xor 0x69C396, and 0x122409, erase 0x214290. The complement also sets the unused
    // top byte, which m takes off again.
    constexpr uint32_t s = 0x336699, d = 0x5AA50F, m = 0xFFFFFF;
    struct Case {
        int32_t mode;
        uint32_t want;
    };
    for (const Case c : {Case{kCopySource, s}, Case{kCopyOr, s | d}, Case{kCopyXor, s ^ d}, Case{kCopyErase, s & ~d & m},
                         Case{kCopyNotSource, ~s & m}, Case{kCopyMergePaint, (~s | d) & m},
                         Case{kCopyNotErase, ~(s | d) & m}, Case{kCopyAnd, s & d}, Case{0x00FF0062, m}}) {
        auto src = Filled(4, 2, gdi::Rgb(0x33, 0x66, 0x99));
        auto dst = Filled(8, 4, gdi::Rgb(0x5A, 0xA5, 0x0F));
        src->CopyToPainter(VRect(0, 0, 2, 1), *dst, VRect(3, 2, 2, 1), c.mode);
        EXPECT_EQ(PixelOf(*dst, 3, 2), c.want) << c.mode;
        EXPECT_EQ(PixelOf(*dst, 4, 2), c.want) << c.mode;
        // The 2 x 1 target covers x 3 and 4 of row 2; its right and lower neighbours must keep
        // their colour.
        EXPECT_EQ(PixelOf(*dst, 5, 2), d) << c.mode;
        EXPECT_EQ(PixelOf(*dst, 3, 3), d) << c.mode;
    }
}

TEST_F(PainterBitmapsTest, UnequalRectanglesStretchAndOriginsMoveBoth) {
    auto src = Filled(8, 2, kGreen);
    gdi::SetPixel(src->GetDC(), 1, 0, gdi::Rgb(0, 0, 0xFF));
    auto dst = Filled(8, 4, kRed);
    src->PushOrigin(0, 0);
    dst->PushOrigin(1, 1);
    // 2 x 1 over 4 x 2: each source pixel becomes a 2 x 2 block.
    src->CopyToPainter(VRect(0, 0, 2, 1), *dst, VRect(0, 0, 4, 2), kCopySource);
    EXPECT_EQ(PixelOf(*dst, 1, 1), kGreenPixel);
    EXPECT_EQ(PixelOf(*dst, 2, 2), kGreenPixel);
    EXPECT_EQ(PixelOf(*dst, 3, 1), kBluePixel);
    EXPECT_EQ(PixelOf(*dst, 4, 2), kBluePixel);
    EXPECT_EQ(PixelOf(*dst, 0, 0), kRedPixel);
    EXPECT_EQ(PixelOf(*dst, 5, 1), kRedPixel);
}

TEST_F(PainterBitmapsTest, ABlendedCopyNeedsTheBlendingFunction) {
    for (const bool missing : {false, true}) {
        // A module already set up keeps the functions it bound, so the flag is changed between a
        // release and a new start. The painters of one round are gone before the next release.
        ReleasePainterModule();
        gdi::SetImageLibraryMissing(missing);
        Start();
        auto src = Filled(8, 1, gdi::Rgb(0, 0, 0));
        auto dst = Filled(8, 1, gdi::Rgb(0xFF, 0xFF, 0xFF));
        src->SetBlendAlpha(128);
        src->CopyToPainter(VRect(0, 0, 4, 1), *dst, VRect(0, 0, 4, 1), kCopyBlended);
        // Over: 255 x (255 - 128) / 255 rounds to 127 where it is drawn.
        const uint32_t c = PixelOf(*dst, 0, 0) & 0xFF;
        if (missing)
            EXPECT_EQ(PixelOf(*dst, 0, 0), kWhite);
        else
            EXPECT_NEAR(double(c), 127, 1);
        EXPECT_EQ(PixelOf(*dst, 4, 0), kWhite) << missing;
        // A blended box paints the look colour at full alpha, nothing at 0.
        auto box = Filled(8, 2, gdi::Rgb(0xFF, 0, 0));
        // One row for each overload: row 0 at alpha 255 takes look colour 18, row 1 at alpha 0
        // stays red. Without the blending function row 0 stays red too.
        box->PaintRectBlended(0, 0, 2, 1, 255, 18);
        box->PaintRectBlended(VRect(0, 1, 2, 1), 0, 18);
        EXPECT_EQ(PixelOf(*box, 0, 0), missing ? kRedPixel : kGreenPixel);
        EXPECT_EQ(PixelOf(*box, 0, 1), kRedPixel);
    }
}

TEST_F(PainterBitmapsTest, TransparentCopiesLeaveWhiteOutByEitherMethod) {
    for (const bool missing : {false, true}) {
        ReleasePainterModule();
        gdi::SetImageLibraryMissing(missing);
        Start();
        auto src = Filled(8, 1, gdi::Rgb(0xFF, 0xFF, 0xFF));
        // Source columns 0 to 3 become white, blue, 0x123456 and white. They land on x 2 to 5,
        // where the two white ones must let the green show.
        gdi::SetPixel(src->GetDC(), 1, 0, gdi::Rgb(0, 0, 0xFF));
        gdi::SetPixel(src->GetDC(), 2, 0, gdi::Rgb(0x12, 0x34, 0x56));
        auto dst = Filled(8, 1, kGreen);
        const int32_t live = gdi::LiveObjectCount();
        EXPECT_TRUE(dst->TransparentCopy(dst->GetDC(), 2, 0, 4, 1, src->GetDC(), 0, 0));
        EXPECT_EQ(gdi::LiveObjectCount(), live);
        EXPECT_EQ(PixelOf(*dst, 2, 0), kGreenPixel) << missing;
        EXPECT_EQ(PixelOf(*dst, 3, 0), kBluePixel) << missing;
        EXPECT_EQ(PixelOf(*dst, 4, 0), 0x123456u) << missing;
        EXPECT_EQ(PixelOf(*dst, 5, 0), kGreenPixel) << missing;
    }
}

TEST_F(PainterBitmapsTest, BitmapCopiesKeepTheirPixels) {
    EXPECT_EQ(VPainter::CopyBitmap(0), 0u);
    auto src = Filled(8, 2, kGreen);
    gdi::SetPixel(src->GetDC(), 3, 1, gdi::Rgb(0x12, 0x34, 0x56));
    const gdi::HBITMAP copy = VPainter::CopyBitmap(src->GetBitmap());
    ASSERT_NE(copy, 0u);
    EXPECT_NE(copy, src->GetBitmap());
    auto dst = Filled(8, 2, kRed);
    const gdi::HDC from = gdi::CreateCompatibleDC(dst->GetDC());
    const gdi::HGDIOBJ old = gdi::SelectObject(from, copy);
    gdi::BitBlt(dst->GetDC(), 0, 0, 8, 2, from, 0, 0, gdi::kSrcCopy);
    // The copy is taken out of the context before either is deleted, since GDI does not delete a
    // bitmap that is still selected.
    gdi::SelectObject(from, old);
    gdi::DeleteDC(from);
    gdi::DeleteObject(copy);
    EXPECT_EQ(PixelsOf(*dst), PixelsOf(*src));
}

// Each byte is (c1 x alpha + c2 x (255 - alpha)) / 255: at alpha 128, red gives 128 (0x80) and
// green 127 (0x7F). With keep set and a white second colour the first comes back whatever the
// alpha; the last case shows that the top byte does not stop 0x01FFFFFF from counting as white.
TEST(BlendColors, BytesMixByAlphaAndWhiteKeepsTheFirst) {
    struct Case {
        gdi::COLORREF c1, c2;
        uint8_t alpha;
        bool keep;
        gdi::COLORREF want;
    };
    for (const Case c : {Case{0x0000FF, 0x00FF00, 255, false, 0x0000FF}, Case{0x0000FF, 0x00FF00, 0, false, 0x00FF00},
                         Case{0x0000FF, 0x00FF00, 128, false, 0x007F80}, Case{0x102030, 0xFFFFFF, 10, true, 0x102030},
                         Case{0x000000, 0xFFFFFF, 51, false, 0xCCCCCC}, Case{0x000000, 0x01FFFFFF, 51, true, 0x000000}})
        EXPECT_EQ(BlendColors(c.c1, c.c2, c.alpha, c.keep), c.want) << std::hex << c.c1 << " " << c.c2;
}

}  // namespace
