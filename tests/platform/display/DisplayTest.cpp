// The X11 backend shows the layer's windows as the layer has them: place,
// size, title, pixels (read back through the X server and xwd), visibility,
// stacking and disposal mirrored, and what the window system changes
// (moves, sizes, a close request) taken back into the layer.
#include <X11/Xatom.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "platform/raster/PixelMap.h"
#include "platform/toolbox/QuickDrawPorts.h"
#include "platform/toolbox/SystemLayer.h"
#include "platform/toolbox/WindowSystem.h"
#include "tests/support/DisplayLeakSuppressions.h"
#include "tests/platform/display/DisplayTestSupport.h"

namespace {

using display_test::OnXDisplay;
using test_support::PumpDisplayUntil;
using test_support::CommandOutput;

// Makes windows through the layer's own calls and checks them from outside, through a second X
// connection and programs such as xwininfo, xprop and xwd, then sends changes the other way. The
// server handles requests in its own time, so a change is followed by a wait that pumps the
// display until the outside view agrees. NativeWindowId links the two sides: the layer's window
// reference on one, the X id that the witnesses use on the other. The base class disposes of the
// windows and stops the display after each test.
mac::WindowRef ShownWindow(const mac::Rect& bounds, const char* title) {
    // The first byte is the length, so a title may have at most 255 characters. "Kind" becomes 4,
    // K, i, n, d.
    uint8_t pascal[256] = {uint8_t(std::char_traits<char>::length(title))};
    std::copy(title, title + pascal[0], pascal + 1);
    return mac::NewWindow(bounds, pascal, true, 0, mac::kWindowInFront, true, 0);
}

class DisplayTest : public OnXDisplay {
protected:
    int MapState(uint32_t xid) {
        XWindowAttributes a{};
        XSync(fX, False);
        // -1 keeps a failed reading apart from IsUnmapped, which is 0.
        return XGetWindowAttributes(fX, xid, &a) ? a.map_state : -1;
    }
    bool Viewable(uint32_t xid) {
        return PumpDisplayUntil([&] { return MapState(xid) == IsViewable; });
    }
    std::string Info(uint32_t xid) { return CommandOutput("xwininfo -id " + std::to_string(xid)).value_or(""); }
    // Stacking lists the direct children of the root, bottom first. A higher index is therefore
    // nearer the viewer, and -1 means that the window is not in the tree.
    int StackIndex(uint32_t xid) {
        const auto order = Stacking();
        const auto at = std::find(order.begin(), order.end(), xid);
        return at == order.end() ? -1 : int(at - order.begin());
    }
};

TEST_F(DisplayTest, AWindowIsViewableWhereTheLayerPutsItWithItsTitleAndPixels) {
    const mac::WindowRef w = ShownWindow({100, 100, 580, 740}, "Patients");
    const uint32_t xid = display::NativeWindowId(w);
    ASSERT_NE(xid, 0u);
    ASSERT_TRUE(Viewable(xid));
    const std::string info = Info(xid);
    // The newline is part of the search, or 1000 would pass for 100.
    EXPECT_NE(info.find("Absolute upper-left X:  100\n"), std::string::npos) << info;
    EXPECT_NE(info.find("Absolute upper-left Y:  100\n"), std::string::npos) << info;
    EXPECT_NE(info.find("Width: 640\n"), std::string::npos) << info;
    EXPECT_NE(info.find("Height: 480\n"), std::string::npos) << info;
    EXPECT_NE(info.find("Map State: IsViewable"), std::string::npos) << info;
    const std::string name = CommandOutput("xprop -id " + std::to_string(xid) + " WM_NAME").value_or("");
    EXPECT_NE(name.find("WM_NAME"), std::string::npos) << name;
    EXPECT_NE(name.find("\"Patients\""), std::string::npos) << name;

    mac::SetPort(mac::GetWindowPort(w));
    mac::RGBForeColor({0xFFFF, 0, 0});
    // Right and bottom edges are exclusive: this fills columns 10 to 59 and rows 10 to 39, so (59,
    // 39) is red below while (60, 39) and (59, 40) stay white.
    mac::PaintRect({10, 10, 40, 60});
    mac::FlushWindow(w);
    ASSERT_TRUE(PumpDisplayUntil([&] { return ServerPixels(xid, 640, 480).at(10 * 640 + 10) == 0xFF0000u; }));
    const std::vector<uint32_t> pixels = ServerPixels(xid, 640, 480);
    const auto at = [&](int x, int y) { return pixels.at(size_t(y) * 640 + size_t(x)); };
    EXPECT_EQ(at(10, 10), 0xFF0000u);
    EXPECT_EQ(at(59, 39), 0xFF0000u);
    EXPECT_EQ(at(60, 39), 0xFFFFFFu);
    EXPECT_EQ(at(59, 40), 0xFFFFFFu);
    // The whole window is the pixel map, exactly, read both ways; the map
    // lives in the window surface, so a flush copies nothing.
    const raster::PixelMap* map = mac::GetWindowPixelMap(w);
    ASSERT_NE(map, nullptr);
    EXPECT_TRUE(map->IsBorrowed());
    const auto dump = CommandOutput("xwd -silent -id " + std::to_string(xid));
    ASSERT_TRUE(dump.has_value());
    const auto image = test_support::ReadXwd(*dump);
    ASSERT_TRUE(image.has_value());
    ASSERT_EQ(image->width, 640);
    ASSERT_EQ(image->height, 480);
    for (int y = 0; y < 480; ++y) {
        for (int x = 0; x < 640; ++x) {
            // The top byte is masked off because ServerPixels drops it too. ASSERT ends the test
            // at the first difference, where EXPECT could report up to 307200 pixels.
            ASSERT_EQ(at(x, y), map->PixelAt(x, y) & 0xFFFFFFu) << x << "," << y;
            ASSERT_EQ(image->At(x, y), map->PixelAt(x, y) & 0xFFFFFFu) << x << "," << y;
        }
    }
}

TEST_F(DisplayTest, EveryScreenOfTheServerIsADeviceTheFirstTheMain) {
    // The test's X server has two screens: 1920 x 1200 and 1024 x 768.
    ASSERT_EQ(mac::CountScreenDevices(), 2);
    mac::ScreenDevice main, second;
    ASSERT_TRUE(mac::GetScreenDevice(1, &main));
    ASSERT_TRUE(mac::GetScreenDevice(2, &second));
    // Devices are numbered from 1. The call that fails is handed the second device's record, whose
    // fields are checked further down, so it must leave them as they were.
    EXPECT_FALSE(mac::GetScreenDevice(3, &second));
    EXPECT_EQ(mac::MainScreenDevice(), main.id);
    EXPECT_EQ(main.right - main.left, 1920);
    EXPECT_EQ(main.bottom - main.top, 1200);
    EXPECT_EQ(second.right - second.left, 1024);
    EXPECT_EQ(second.bottom - second.top, 768);
    EXPECT_NE(main.id, second.id);
    int32_t width = 0, height = 0;
    mac::GetScreenSize(&width, &height);
    EXPECT_EQ(width, 1920);
    EXPECT_EQ(height, 1200);
    // Without the window system the headless device is back.
    display::StopDisplay();
    // TearDown stops the display once more after this, so StopDisplay has to bear a call when
    // nothing is running.
    EXPECT_EQ(mac::CountScreenDevices(), 1);
    ASSERT_TRUE(mac::GetScreenDevice(1, &main));
    EXPECT_EQ(main.right, 1920);
}

TEST_F(DisplayTest, PopUpsAndToolTipsAreUnmanagedWindowsOfTheirKind) {
    struct Case {
        uint32_t style;
        const char* type;
        bool unmanaged;
    };
    const Atom typeAtom = XInternAtom(fX, "_NET_WM_WINDOW_TYPE", False);
    for (const Case& c : {Case{mac::kWindowStylePopUpMenu, "_NET_WM_WINDOW_TYPE_POPUP_MENU", true},
                          Case{mac::kWindowStyleToolTip, "_NET_WM_WINDOW_TYPE_TOOLTIP", true},
                          Case{mac::kWindowStyleTool, "_NET_WM_WINDOW_TYPE_UTILITY", false},
                          Case{0, "_NET_WM_WINDOW_TYPE_NORMAL", false}}) {
        SCOPED_TRACE(c.type);
        // The style is a setting for windows made from here on, so it is put back to 0 straight
        // after. The window keeps the one it was made with.
        mac::SetNewWindowStyle(c.style);
        const mac::WindowRef w = ShownWindow({230, 120, 260, 320}, "Kind");
        mac::SetNewWindowStyle(0);
        EXPECT_EQ(mac::GetWindowStyle(w), c.style);
        const uint32_t xid = display::NativeWindowId(w);
        ASSERT_TRUE(Viewable(xid));
        XWindowAttributes a{};
        ASSERT_TRUE(XGetWindowAttributes(fX, xid, &a));
        // Override-redirect tells a window manager to leave the window alone, so a menu stays
        // exactly where the layer puts it and gets no frame.
        EXPECT_EQ(a.override_redirect != 0, c.unmanaged);
        // Placed where the layer puts it, under a control say.
        const std::string info = Info(xid);
        EXPECT_NE(info.find("Absolute upper-left X:  120\n"), std::string::npos) << info;
        EXPECT_NE(info.find("Absolute upper-left Y:  230\n"), std::string::npos) << info;
        EXPECT_NE(info.find("Width: 200\n"), std::string::npos) << info;
        Atom actual = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        std::string type;
        // Asks for one 32-bit item, so just the first type is read if the property lists more.
        // Xlib returns format 32 data as an array of longs, which is why it is read as an Atom and
        // not as a uint32_t.
        if (XGetWindowProperty(fX, xid, typeAtom, 0, 1, False, XA_ATOM, &actual, &format, &count, &after, &data) ==
                Success &&
            data && count == 1) {
            char* name = XGetAtomName(fX, *reinterpret_cast<Atom*>(data));
            if (name) type = name;
            if (name) XFree(name);
        }
        if (data) XFree(data);
        EXPECT_EQ(type, c.type);
        mac::DisposeWindow(w);
    }
}

TEST_F(DisplayTest, HidingShowingSelectingTitlesAndDisposalAreMirrored) {
    const mac::WindowRef back = ShownWindow({100, 50, 200, 250}, "Back");
    const mac::WindowRef front = ShownWindow({150, 100, 250, 300}, "Front");
    const uint32_t backId = display::NativeWindowId(back);
    const uint32_t frontId = display::NativeWindowId(front);
    ASSERT_TRUE(Viewable(backId));
    ASSERT_TRUE(Viewable(frontId));
    EXPECT_GT(StackIndex(frontId), StackIndex(backId));

    mac::HideWindow(back);
    ASSERT_TRUE(PumpDisplayUntil([&] { return MapState(backId) == IsUnmapped; }));
    // xwininfo spells the state with a capital M, unlike the Xlib constant.
    EXPECT_NE(Info(backId).find("IsUnMapped"), std::string::npos);
    mac::ShowWindow(back);
    ASSERT_TRUE(Viewable(backId));

    mac::SelectWindow(back);
    ASSERT_TRUE(PumpDisplayUntil([&] { return StackIndex(backId) > StackIndex(frontId); }));
    mac::SelectWindow(front);
    ASSERT_TRUE(PumpDisplayUntil([&] { return StackIndex(frontId) > StackIndex(backId); }));

    const uint8_t title[] = {6, 'V', 'i', 's', 'i', 't', 's'};
    mac::SetWTitle(front, title);
    ASSERT_TRUE(PumpDisplayUntil([&] {
        return CommandOutput("xprop -id " + std::to_string(frontId) + " WM_NAME").value_or("").find("\"Visits\"") !=
               std::string::npos;
    }));

    mac::MoveWindow(front, 300, 200, false);
    ASSERT_TRUE(PumpDisplayUntil([&] {
        const std::string info = Info(frontId);
        return info.find("Absolute upper-left X:  300\n") != std::string::npos &&
               info.find("Absolute upper-left Y:  200\n") != std::string::npos;
    }));
    mac::SizeWindow(front, 320, 240, true);
    ASSERT_TRUE(PumpDisplayUntil([&] {
        const std::string info = Info(frontId);
        return info.find("Width: 320\n") != std::string::npos && info.find("Height: 240\n") != std::string::npos;
    }));
    EXPECT_EQ(mac::GetWindowBounds(front).left, 300);
    EXPECT_EQ(mac::GetWindowBounds(front).right, 620);

    mac::DisposeWindow(back);
    // Asks the tree and not the window: reading the attributes of a destroyed window is an X
    // error, and Xlib's default handler ends the program on it.
    ASSERT_TRUE(PumpDisplayUntil([&] { return StackIndex(backId) < 0; }));
    EXPECT_EQ(display::NativeWindowId(back), 0u);
    EXPECT_GE(StackIndex(frontId), 0);
}

TEST_F(DisplayTest, WhatTheWindowSystemChangesComesBackIntoTheLayer) {
    const mac::WindowRef w = ShownWindow({100, 100, 300, 400}, "Moved");
    const uint32_t xid = display::NativeWindowId(w);
    ASSERT_TRUE(Viewable(xid));
    // Moved and sized by another client, as a window manager would.
    ASSERT_TRUE(CommandOutput("xdotool windowmove --sync " + std::to_string(xid) + " 400 300").has_value());
    ASSERT_TRUE(PumpDisplayUntil([&] { return mac::GetWindowBounds(w).left == 400 && mac::GetWindowBounds(w).top == 300; }));
    mac::SetPort(mac::GetWindowPort(w));
    mac::RGBForeColor({0, 0, 0xFFFF});
    mac::PaintRect({0, 0, 5, 5});
    // Empties the update region, so that what is found in it later comes from the resize.
    mac::BeginUpdate(w);
    mac::EndUpdate(w);
    ASSERT_TRUE(CommandOutput("xdotool windowsize --sync " + std::to_string(xid) + " 350 250").has_value());
    ASSERT_TRUE(PumpDisplayUntil([&] { return mac::GetWindowBounds(w).right == 750 && mac::GetWindowBounds(w).bottom == 550; }));
    // Only the newly shown part needs drawing (the exposure of the whole is
    // what the X server reports on top; a point of the old content may be in it).
    mac::RgnHandle update = mac::GetWindowUpdateRgn(w);
    // Points are v before h. The window spanned h 400 to 700 after the move and reaches 750 after
    // the resize, so h 720 lies in the newly shown strip.
    EXPECT_TRUE(mac::PtInRgn({int16_t(320), int16_t(720)}, update));
    ASSERT_NE(mac::GetWindowPixelMap(w), nullptr);
    EXPECT_EQ(mac::GetWindowPixelMap(w)->Width(), 350);
    // The pixels drawn before survive the new surface, on the screen too.
    EXPECT_EQ(mac::GetWindowPixelMap(w)->PixelAt(2, 2), raster::MakePixel(0, 0, 255));
    // Fills the bottom right corner of the enlarged window, still in blue, to show that drawing
    // reaches the new surface and that the added rows and columns get to the screen.
    mac::PaintRect({240, 340, 250, 350});
    mac::FlushWindow(w);
    ASSERT_TRUE(PumpDisplayUntil([&] {
        const std::vector<uint32_t> pixels = ServerPixels(xid, 350, 250);
        // ServerPixels returns an empty vector when the server gives no image, so the size is
        // checked before indexing.
        return pixels.size() == 350u * 250u && pixels[2 * 350 + 2] == 0x0000FFu && pixels[245 * 350 + 345] == 0x0000FFu;
    }));

    // The window manager's close request is a click in the close box.
    mac::FlushEvents(mac::kEveryEvent, 0);
    XEvent close{};
    close.xclient.type = ClientMessage;
    close.xclient.window = xid;
    close.xclient.message_type = XInternAtom(fX, "WM_PROTOCOLS", False);
    close.xclient.format = 32;
    close.xclient.data.l[0] = long(XInternAtom(fX, "WM_DELETE_WINDOW", False));
    close.xclient.data.l[1] = CurrentTime;
    // With an empty event mask the server delivers the event to the client that created the
    // window, which is the display's connection and not this one. A result of 0 means that the
    // event could not be put in wire form.
    ASSERT_NE(XSendEvent(fX, xid, False, NoEventMask, &close), 0);
    XFlush(fX);
    mac::EventRecord event;
    // EventAvail only looks: it fills in the record and leaves it queued. FindWindow is then given
    // the record's point and has to find this window's close box there.
    ASSERT_TRUE(PumpDisplayUntil([&] { return mac::EventAvail(mac::EventMaskOf(mac::kMouseDown), &event); }));
    mac::WindowRef hit = 0;
    EXPECT_EQ(mac::FindWindow({event.whereV, event.whereH}, &hit), mac::kInGoAway);
    EXPECT_EQ(hit, w);
}

}  // namespace
