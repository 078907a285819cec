// The toolkit's window-system routines: the key table, widened colours, the
// default palette, window longs and the menu bar's height.
#include <gtest/gtest.h>

#include "platform/gdi/Gdi.h"
#include "platform/toolbox/SystemLayer.h"
#include "platform/toolbox/Windows.h"
#include "ui/utilities/WindowsUtilities.h"

namespace {

TEST(WindowsUtilities, VirtualKeysBecomeKeyCodes) {
    struct Case {
        uint32_t key;
        uint16_t code;
    };
    // Ranges are shifted as blocks: 112 to 123 move up by 46 to 158 to 169, and 96 to 105 by 32 to
    // 128 to 137. Key 90 keeps its number, 46 and 12 share code 150, and 0 means the key has no
    // code.
    for (const Case c : {Case{44, 0}, Case{90, 90}, Case{123, 169}, Case{112, 158}, Case{96, 128}, Case{105, 137},
                         Case{3, 156}, Case{46, 150}, Case{12, 150}, Case{161, 148}, Case{163, 146}, Case{106, 42},
                         Case{108, 0}, Case{0, 0}})
        EXPECT_EQ(VirtualKeyToKeyCode(c.key), c.code) << c.key;
}

TEST(WindowsUtilities, ComponentsAreWidenedByRepeatingTheByte) {
    mac::RGBColor c;
    RGBColorFromBytes(255, 128, 0, &c);
    EXPECT_EQ(c.red, 65535);
    // Repeating the byte multiplies it by 257: 128 gives 32896, and 255 gives the full 65535,
    // where a plain shift would stop at 65280.
    EXPECT_EQ(c.green, 32896);
    EXPECT_EQ(c.blue, 0);
}

TEST(WindowsUtilities, TheDefaultPaletteIsTheTwentyAndACube) {
    const gdi::HPALETTE palette = MakeDefaultPalette();
    ASSERT_NE(palette, 0u);
    uint16_t count = 0;
    gdi::GetObject(palette, sizeof count, &count);
    // 20 fixed entries and a 6 x 6 x 6 cube: 20 + 216 = 236.
    ASSERT_EQ(count, 236);
    gdi::PaletteEntry e[236];
    ASSERT_EQ(gdi::GetPaletteEntries(palette, 0, e), 236u);
    EXPECT_EQ(e[20].red + e[20].green + e[20].blue, 0);
    // The AND is 255 only if all three components are 255, so the cube ends in white. It starts in
    // black at entry 20, and blue steps first, by 51.
    EXPECT_EQ(e[235].red & e[235].green & e[235].blue, 255);
    EXPECT_EQ(e[21].blue, 51);
    gdi::DeleteObject(palette);
}

TEST(WindowsUtilities, WindowLongsAndTheMenuBar) {
    const mac::WindowRef w = mac::NewWindow(mac::Rect{50, 50, 150, 250}, nullptr, false, 0, mac::kWindowInFront, false, 0);
    const uint32_t handle = mac::GetWindowSystemHandle(w);
    // Setting returns the previous value, 0 on a new window.
    EXPECT_EQ(SetWindowProc(handle, 1234), 0);
    EXPECT_EQ(GetWindowProc(handle), 1234);
    mac::SetWindowLong(handle, mac::kWindowLongId, 7);
    mac::SetWindowLong(handle, mac::kWindowLongUserData, 9);
    EXPECT_EQ(GetWindowId(handle), 7);
    EXPECT_EQ(GetWindowUserData(handle), 9);
    EXPECT_EQ(GetWindowId(0), 0);
    // The height stays 0 until the layer's record names this window as its frame window.
    EXPECT_EQ(GetMenuBarHeight(handle), 0);
    mac::SetLayerOption(0, 158, 0)->frameWindow = w;
    EXPECT_EQ(GetMenuBarHeight(handle), mac::MenuBarHeight());
    mac::DisposeWindow(w);
}

}  // namespace
