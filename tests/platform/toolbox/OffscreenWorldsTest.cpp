// Off-screen worlds: made white at 32 bits (other depths and empty bounds
// refused), drawn into while current, their pixels readable only while
// locked; toolbox pixel maps copied into the current port by depth (colour
// tables, a 1-bit map in the port's colours, direct pixels), stretched, by
// transfer mode, and refused when their rows do not fit; handle flags put
// back.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

#include "platform/toolbox/FileManager.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/OffscreenWorlds.h"
#include "platform/toolbox/QuickDrawPorts.h"

namespace {

constexpr uint32_t kWhite = 0xFFFFFF;

uint32_t At(mac::OffscreenWorld* w, int32_t x, int32_t y) { return w->map.Row(y)[x] & 0xFFFFFF; }

// A colour table of the given colours (0x00RRGGBB), entry i of value i.
std::vector<uint8_t> Table(const std::vector<uint32_t>& colours) {
    std::vector<uint8_t> t(8 + 8 * colours.size(), 0);
    const auto put = [&](size_t at, uint16_t v) { std::memcpy(t.data() + at, &v, 2); };
    put(6, uint16_t(colours.size() - 1));
    for (size_t i = 0; i < colours.size(); ++i) {
        put(8 + i * 8, uint16_t(i));
        put(10 + i * 8, uint16_t(((colours[i] >> 16) & 0xFF) * 257));
        put(12 + i * 8, uint16_t(((colours[i] >> 8) & 0xFF) * 257));
        put(14 + i * 8, uint16_t((colours[i] & 0xFF) * 257));
    }
    return t;
}

class OffscreenWorlds : public ::testing::Test {
protected:
    void SetUp() override {
        mac::SaveGraphicsWorld(&fSaved);
        ASSERT_EQ(mac::NewOffscreenWorld(&fWorld, 0, mac::Rect{0, 0, 2, 8}), mac::noErr);
        mac::SetGraphicsWorld(fWorld);
    }
    void TearDown() override {
        mac::RestoreGraphicsWorld(fSaved);
        mac::DisposeOffscreenWorld(fWorld);
    }
    mac::GrafPort* fSaved = nullptr;
    mac::OffscreenWorld* fWorld = nullptr;
};

TEST(OffscreenWorldsMade, OnlyThirtyTwoBitsOfSomeSize) {
    mac::OffscreenWorld* w = reinterpret_cast<mac::OffscreenWorld*>(1);
    EXPECT_EQ(mac::NewOffscreenWorld(&w, 8, mac::Rect{0, 0, 4, 4}), mac::paramErr);
    EXPECT_EQ(w, nullptr);
    EXPECT_EQ(mac::NewOffscreenWorld(&w, 32, mac::Rect{0, 0, 0, 4}), mac::paramErr);
    EXPECT_EQ(mac::NewOffscreenWorld(&w, 32, mac::Rect{5, 5, 2, 9}), mac::paramErr);
    // Bounds off the origin give a world of their size.
    ASSERT_EQ(mac::NewOffscreenWorld(&w, 32, mac::Rect{1, 3, 4, 8}), mac::noErr);
    EXPECT_EQ(w->map.Width(), 5);
    EXPECT_EQ(w->map.Height(), 3);
    EXPECT_EQ(At(w, 4, 2), kWhite);
    mac::DisposeOffscreenWorld(w);
}

TEST_F(OffscreenWorlds, TheCurrentWorldIsDrawnIntoAndReadWhileLocked) {
    fWorld->port.foreColor = mac::RGBColor{0xFFFF, 0, 0};
    mac::PaintRect(mac::Rect{0, 1, 1, 3});
    EXPECT_EQ(At(fWorld, 1, 0), 0xFF0000u);
    EXPECT_EQ(At(fWorld, 3, 0), kWhite);
    mac::PixMap* pixels = mac::GetOffscreenPixels(fWorld);
    EXPECT_EQ(pixels->baseAddr, nullptr);
    ASSERT_TRUE(mac::LockOffscreenPixels(fWorld));
    // Blue, green, red as a device-independent bitmap holds them.
    EXPECT_EQ(mac::CopyPixelMapBits(*pixels, *pixels, pixels->bounds, pixels->bounds, mac::kPixelMapBitsToDib),
              mac::noErr);
    EXPECT_EQ(pixels->baseAddr[4 + 2], 0xFF);
    EXPECT_EQ(pixels->baseAddr[4 + 0], 0x00);
    EXPECT_EQ(mac::CopyPixelMapBits(*pixels, *pixels, pixels->bounds, pixels->bounds, 0x802), mac::paramErr);
    mac::UnlockOffscreenPixels(fWorld);
    EXPECT_EQ(pixels->baseAddr, nullptr);
}

TEST_F(OffscreenWorlds, PixelMapsCopyByDepthThroughTheirTables) {
    const std::vector<uint8_t> four = Table({0x000000, 0x112233, 0x445566, 0x778899});
    const std::array<uint8_t, 4> twoBits = {0x1B, 0x00, 0xE4, 0x00};  // 0 1 2 3 / 3 2 1 0
    mac::PixMap indexed;
    indexed.baseAddr = twoBits.data();
    indexed.size = 4;
    indexed.rowBytes = int16_t(0x8000 | 2);
    indexed.bounds = mac::Rect{0, 0, 2, 4};
    indexed.pixelSize = 2;
    indexed.colors = four.data();
    indexed.colorsSize = uint32_t(four.size());
    ASSERT_EQ(mac::CopyPixels(indexed, indexed.bounds, mac::Rect{0, 0, 2, 4}, mac::kCopySourceMode), mac::noErr);
    EXPECT_EQ(At(fWorld, 0, 0), 0x000000u);
    EXPECT_EQ(At(fWorld, 1, 0), 0x112233u);
    EXPECT_EQ(At(fWorld, 3, 0), 0x778899u);
    EXPECT_EQ(At(fWorld, 0, 1), 0x778899u);
    EXPECT_EQ(At(fWorld, 4, 0), kWhite);
    // Direct 32-bit pixels (x, r, g, b), stretched to twice their width.
    const std::array<uint8_t, 8> direct = {0, 0xAA, 0xBB, 0xCC, 0, 0x01, 0x02, 0x03};
    mac::PixMap rgb;
    rgb.baseAddr = direct.data();
    rgb.size = 8;
    rgb.rowBytes = int16_t(0x8000 | 8);
    rgb.bounds = mac::Rect{0, 0, 1, 2};
    rgb.pixelType = 16;
    rgb.pixelSize = 32;
    ASSERT_EQ(mac::CopyPixels(rgb, rgb.bounds, mac::Rect{1, 4, 2, 8}, mac::kCopySourceMode), mac::noErr);
    EXPECT_EQ(At(fWorld, 4, 1), 0xAABBCCu);
    EXPECT_EQ(At(fWorld, 5, 1), 0xAABBCCu);
    EXPECT_EQ(At(fWorld, 7, 1), 0x010203u);
    // Rows that do not fit in the bytes given, and an unknown mode.
    rgb.size = 7;
    EXPECT_EQ(mac::CopyPixels(rgb, rgb.bounds, rgb.bounds, mac::kCopySourceMode), mac::paramErr);
    rgb.size = 8;
    EXPECT_EQ(mac::CopyPixels(rgb, rgb.bounds, rgb.bounds, 9), mac::paramErr);
}

TEST_F(OffscreenWorlds, OneBitMapsPaintByTransferMode) {
    const std::array<uint8_t, 1> bits = {0xA0};  // # . # . . . . .
    mac::PixMap map;
    map.baseAddr = bits.data();
    map.size = 1;
    map.rowBytes = 1;
    map.bounds = mac::Rect{0, 0, 1, 8};
    map.pixelSize = 1;
    fWorld->port.foreColor = mac::RGBColor{0, 0, 0xFFFF};
    fWorld->port.backColor = mac::RGBColor{0, 0xFFFF, 0};
    struct Case {
        int16_t mode;
        uint32_t set, clear;
    };
    // Over red: copy gives fore and back, or paints fore only, xor inverts
    // under set bits, bic paints the back colour under them.
    for (const Case c : {Case{mac::kCopySourceMode, 0x0000FF, 0x00FF00}, Case{mac::kCopyOrMode, 0x0000FF, 0xFF0000},
                         Case{mac::kCopyXorMode, 0x00FFFF, 0xFF0000}, Case{mac::kCopyBicMode, 0x00FF00, 0xFF0000}}) {
        for (int32_t x = 0; x < 8; ++x) fWorld->map.Row(0)[x] = 0xFF0000;
        ASSERT_EQ(mac::CopyPixels(map, map.bounds, map.bounds, c.mode), mac::noErr);
        EXPECT_EQ(At(fWorld, 0, 0), c.set) << c.mode;
        EXPECT_EQ(At(fWorld, 1, 0), c.clear) << c.mode;
        EXPECT_EQ(At(fWorld, 2, 0), c.set) << c.mode;
    }
}

TEST(HandleFlags, PutBackAfterLocking) {
    Handle h = mac::NewHandle(4);
    const int8_t flags = mac::SaveHandleFlags(h);
    mac::HLock(h);
    EXPECT_NE(mac::HGetState(h) & mac::kHandleLocked, 0);
    mac::RestoreHandleFlags(h, flags);
    EXPECT_EQ(mac::HGetState(h), flags);
    mac::DisposeHandle(h);
}

}  // namespace
