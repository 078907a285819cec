// Colour icons: found by id or name in their file or the application's,
// empty when neither has them or when their data does not hold what it
// announces, copied, and turned into the drawing layer's bitmaps; the
// bitmap makers of the painter module on toolbox bit maps and pixel maps.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/gdi/Gdi.h"
#include "tests/ui/graphics/PainterTestSupport.h"
#include "toolbox/resources/VMemResFile.h"
#include "toolbox/strings/VUniString.h"
#include "toolbox/system/VSystem.h"
#include "toolbox/system/memory/VMemoryMgr.h"
#include "ui/graphics/PainterModule.h"
#include "ui/graphics/VIcon.h"

namespace {

using namespace painter_test;

void Put16(std::vector<uint8_t>& b, size_t at, int16_t v) { std::memcpy(b.data() + at, &v, 2); }

// A 'cicn' of 16 x 2 pixels at 4 bits, in host order: the mask and the
// one-bit image 2 bytes a row, two colours (5 red, 10 blue) and pixel rows
// of 8 bytes, each 0x5A.
std::vector<uint8_t> TestIcon() {
    std::vector<uint8_t> b(82);
    Put16(b, 4, int16_t(0x8000 | 8));
    Put16(b, 10, 2);   // bottom
    Put16(b, 12, 16);  // right
    Put16(b, 30, 0);   // indexed
    Put16(b, 32, 4);
    Put16(b, 34, 1);
    Put16(b, 36, 4);
    Put16(b, 54, 2);
    Put16(b, 60, 2);
    Put16(b, 62, 16);
    Put16(b, 68, 2);
    Put16(b, 74, 2);
    Put16(b, 76, 16);
    const uint8_t mask[4] = {0xFF, 0xFF, 0xFF, 0xFF};
    const uint8_t image[4] = {0xF0, 0x0F, 0xF0, 0x0F};
    b.insert(b.end(), mask, mask + 4);
    b.insert(b.end(), image, image + 4);
    std::vector<uint8_t> table(8 + 2 * 8, 0);
    Put16(table, 6, 1);  // two entries
    Put16(table, 8, 5);
    Put16(table, 10, int16_t(0xFFFF));  // red
    Put16(table, 16, 10);
    Put16(table, 22, int16_t(0xFFFF));  // blue
    b.insert(b.end(), table.begin(), table.end());
    b.insert(b.end(), 16, 0x5A);
    return b;
}

class IconsTest : public ::testing::Test {
protected:
    void SetUp() override {
        StartPainters();
        fStore = DefaultMemoryMgr()->NewBlock(0, 0);
        fAppStore = DefaultMemoryMgr()->NewBlock(0, 0);
        fFile = std::make_unique<VMemResFile>(fStore, true);
        fApp = std::make_unique<VMemResFile>(fAppStore, true);
        VSystem* system = CreateSystem(nullptr);
        ASSERT_NE(system, nullptr);
        system->SetApplicationResFile(fApp.get());
    }
    void TearDown() override {
        DisposeSystem();
        fFile.reset();
        fApp.reset();
        DefaultMemoryMgr()->DisposeBlock(fStore);
        DefaultMemoryMgr()->DisposeBlock(fAppStore);
    }
    void Add(VMemResFile& file, int16_t id, const char* name, const std::vector<uint8_t>& data) {
        VStr<63> text;
        text.FromCString(name, kCharSetAnsi);
        ASSERT_EQ(file.AddData(VIcon::kResourceType, id, &text, data.data(), uint32_t(data.size())), id);
    }

    Handle fStore = 0, fAppStore = 0;
    std::unique_ptr<VMemResFile> fFile, fApp;
};

TEST_F(IconsTest, AnIconMissingFromItsFileComesFromTheApplicationsOrStaysEmpty) {
    Add(*fApp, 9016, "WinCheck", TestIcon());
    VIcon fromApp(nullptr, fFile.get(), int16_t(9016));
    EXPECT_NE(fromApp.GetIconData(), 0u);
    EXPECT_EQ(fromApp.GetWidth(), 16);
    EXPECT_EQ(fromApp.GetHeight(), 2);
    VIcon byName(nullptr, fFile.get(), "WinCheck");
    EXPECT_EQ(byName.GetResourceId(), 9016);
    EXPECT_NE(byName.GetIconData(), 0u);
    VIcon missing(nullptr, fFile.get(), int16_t(77));
    EXPECT_EQ(missing.GetIconData(), 0u);
    EXPECT_EQ(missing.GetResourceId(), 77);
    EXPECT_EQ(missing.GetWidth(), 0);
    VIcon unnamed(nullptr, fFile.get(), "NoSuchIcon");
    EXPECT_EQ(unnamed.GetResourceId(), -1);
    // A copy sits at the origin with the other's size and its own data.
    fromApp.SetPosition(30, 40);
    VIcon copy(nullptr, fromApp);
    EXPECT_EQ(copy.GetX(), 0);
    EXPECT_EQ(copy.GetWidth(), 16);
    EXPECT_NE(copy.GetIconData(), fromApp.GetIconData());
    copy.SetSize(64, 64);
    EXPECT_EQ(copy.GetWidth(), 64);
    EXPECT_NE(copy.GetIconData(), 0u);
}

TEST_F(IconsTest, AnIconWhoseDataDoesNotHoldItsRecordsStaysEmpty) {
    std::vector<uint8_t> truncated = TestIcon();
    truncated.resize(82 + 8 + 4);  // the colour table cut
    Add(*fFile, 1, "cut", truncated);
    std::vector<uint8_t> lying = TestIcon();
    Put16(lying, 60, 3000);  // a mask far larger than the data
    Add(*fFile, 2, "lying", lying);
    for (int16_t id : {int16_t(1), int16_t(2)}) {
        VIcon icon(nullptr, fFile.get(), id);
        EXPECT_EQ(icon.GetIconData(), 0u) << id;
        EXPECT_EQ(icon.GetWidth(), 0) << id;
    }
}

TEST_F(IconsTest, BitmapsAreMadeFromTheDataAndFreed) {
    Add(*fFile, 3, "ok", TestIcon());
    VIcon icon(nullptr, fFile.get(), int16_t(3));
    ASSERT_NE(icon.GetIconData(), 0u);
    VOffscreenPainter painter(16, 2, 0);
    const int32_t live = gdi::LiveObjectCount();
    const void* data = DefaultMemoryMgr()->LockBlock(icon.GetIconData());
    icon.MakeBitmaps(painter, data);
    DefaultMemoryMgr()->UnlockBlock(icon.GetIconData());
    ASSERT_NE(icon.GetColorBitmap(), 0u);
    ASSERT_NE(icon.GetMaskBitmap(), 0u);
    ASSERT_NE(icon.GetImageBitmap(), 0u);
    // The colour image: each byte 0x5A is the pixels 5 (red) and 10 (blue).
    const gdi::HDC source = gdi::CreateCompatibleDC(painter.GetDC());
    const gdi::HGDIOBJ old = gdi::SelectObject(source, icon.GetColorBitmap());
    gdi::BitBlt(painter.GetDC(), 0, 0, 16, 2, source, 0, 0, gdi::kSrcCopy);
    gdi::SelectObject(source, old);
    gdi::DeleteDC(source);
    for (int32_t y = 0; y < 2; ++y)
        for (int32_t x = 0; x < 16; ++x) EXPECT_EQ(PixelOf(painter, x, y), x % 2 == 0 ? 0xFF0000u : 0x0000FFu);
    icon.FreeBitmaps();
    EXPECT_EQ(icon.GetColorBitmap(), 0u);
    EXPECT_EQ(gdi::LiveObjectCount(), live);
}

TEST(BitmapMakers, MonochromeRowsAreReadAsUsedAndWrittenEvenAndInverted) {
    struct Case {
        int16_t width;
        int32_t read;
        int32_t written;
    };
    for (const Case c : {Case{10, 2, 2}, Case{17, 3, 4}}) {
        // Exactly the bytes two rows use: any more read would pass the end.
        std::vector<uint8_t> bits(size_t(8 + c.read), 0x00);
        ToolboxBitMap map;
        map.bits = bits.data();
        map.size = uint32_t(bits.size());
        map.rowBytes = 8;
        map.bounds = mac::Rect{0, 0, 2, c.width};
        const gdi::HBITMAP b = MakeMonochromeBitmap(map);
        ASSERT_NE(b, 0u) << c.width;
        gdi::BitmapDescription d;
        gdi::GetObject(b, sizeof d, &d);
        EXPECT_EQ(d.widthBytes, c.written);
        EXPECT_EQ(d.bitsPixel, 1);
        gdi::DeleteObject(b);
        map.size -= 1;
        EXPECT_EQ(MakeMonochromeBitmap(map), 0u) << "rows that do not fit";
    }
}

TEST(BitmapMakers, RowBytesRoundUpToTheAlignment) {
    EXPECT_EQ(RowBytes(10, 4, 4), 8);
    EXPECT_EQ(RowBytes(10, 1, 2), 2);
    EXPECT_EQ(RowBytes(17, 1, 3), 3);
    EXPECT_EQ(RowBytes(3, 24, 16), 16);
    EXPECT_EQ(RowBytes(3, 5, 4), 0);
}

TEST(BitmapMakers, PackedDirectPixelsGoInAsBlueGreenRed) {
    StartPainters();
    // One row of 3 pixels as three packed planes (red, green, blue), with
    // one-byte run lengths: each plane a literal run of 3 bytes.
    const uint8_t row[] = {4, 2, 0x10, 0x20, 0x30, 4, 2, 0x40, 0x50, 0x60, 4, 2, 0x70, 0x80, 0x90};
    ToolboxPixMap map;
    map.bits = row;
    map.size = sizeof row;
    map.rowBytes = int16_t(0x8000 | 12);
    map.bounds = mac::Rect{0, 0, 1, 3};
    map.pixelType = 16;
    map.pixelSize = 32;
    map.cmpCount = 3;
    map.cmpSize = 8;
    VOffscreenPainter painter(3, 1, 0);
    const gdi::HBITMAP b = MakeColorBitmap(map, painter);
    ASSERT_NE(b, 0u);
    const gdi::HDC source = gdi::CreateCompatibleDC(painter.GetDC());
    const gdi::HGDIOBJ old = gdi::SelectObject(source, b);
    gdi::BitBlt(painter.GetDC(), 0, 0, 3, 1, source, 0, 0, gdi::kSrcCopy);
    gdi::SelectObject(source, old);
    gdi::DeleteDC(source);
    gdi::DeleteObject(b);
    EXPECT_EQ(PixelOf(painter, 0, 0), 0x104070u);
    EXPECT_EQ(PixelOf(painter, 1, 0), 0x205080u);
    EXPECT_EQ(PixelOf(painter, 2, 0), 0x306090u);
    // A run that claims more than the row holds stops there.
    const uint8_t bad[] = {40, 120, 0x10, 0x20};
    map.bits = bad;
    map.size = sizeof bad;
    const gdi::HBITMAP partial = MakeColorBitmap(map, painter);
    EXPECT_NE(partial, 0u);
    gdi::DeleteObject(partial);
}

}  // namespace
