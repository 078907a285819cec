// A screen painter on a shown window of an X display of the test's own: a
// frame drawn into its buffer and flushed reaches the window in one
// damaged rectangle, and the X server's pixels are exactly those an
// off-screen painter draws of the same scene.
#include <gtest/gtest.h>

#include <vector>

#include "platform/display/Display.h"
#include "platform/gdi/Gdi.h"
#include "platform/toolbox/Events.h"
#include "platform/toolbox/WindowSystem.h"
#include "platform/toolbox/Windows.h"
#include "tests/support/DisplayLeakSuppressions.h"
#include "tests/support/DisplayPump.h"
#include "tests/support/XvfbDisplay.h"
#include "tests/ui/graphics/PainterTestSupport.h"
#include "toolbox/strings/VUniString.h"

// The X headers' macros reach nothing above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>


namespace {

using namespace painter_test;

using test_support::PumpDisplayUntil;

// The damage each flush sends, the display's own routine still called.
struct Flushes {
    static std::vector<std::vector<mac::Rect>>& All() {
        static std::vector<std::vector<mac::Rect>> all;
        return all;
    }
    static mac::WindowSystemHooks& Backend() {
        static mac::WindowSystemHooks hooks;
        return hooks;
    }
    static void Counting(mac::WindowRef window, std::span<const mac::Rect> damage) {
        All().emplace_back(damage.begin(), damage.end());
        if (Backend().windowFlushed) Backend().windowFlushed(window, damage);
    }
};

// The scene a frame draws, in the frame's coordinates.
void DrawScene(VPainter& p) {
    p.SetFillColor(gdi::Rgb(240, 240, 232));
    p.PaintRect(0, 0, 80, 50);
    p.SetPenColor(gdi::Rgb(20, 20, 120));
    p.FrameRect(2, 2, 76, 46);
    p.SetFillColor(gdi::Rgb(200, 30, 30));
    p.PaintOval(6, 6, 20, 14);
    p.SetPenWidth(2.0);
    p.DrawLine(30, 8, 74, 20);
    p.SetPenWidth(1.0);
    p.SetFillPattern(3);
    p.SetFillColor(gdi::Rgb(0, 120, 0));
    p.PaintRect(6, 24, 20, 10);
    p.SetFillPattern(6);
    p.SetFontName(VStr<32>("Arial"));
    p.SetFontSize(12, true);
    p.SetTextColor(0);
    VStr<40> text;
    text.FromCString("1 kHz 40 dB", kCharSetAnsi);
    p.DrawTextInRect(&text, 0, 1, 30, 26, 46, 18, true);
}

TEST(ScreenPainterOnTheDisplay, AFlushedFrameIsTheOffscreenPixelsInOneDamagedRectangle) {
    test_support::XvfbDisplay& x = test_support::ProgramDisplay();
    if (!x.Available()) GTEST_SKIP() << "no X server: " << x.Why();
    ASSERT_EQ(display::StartDisplay(display::kDisplayX11, false), display::BackendKind::kX11);
    Display* xd = XOpenDisplay(x.Name().c_str());
    ASSERT_NE(xd, nullptr);
    StartPainters();
    // A length byte, then the characters (a hex escape would take the F).
    const uint8_t title[] = "\x05" "Frame";
    const mac::WindowRef w = mac::NewWindow(mac::Rect{60, 60, 160, 220}, title, true, 0, mac::kWindowInFront, true, 0);
    const uint32_t xid = display::NativeWindowId(w);
    ASSERT_NE(xid, 0u);
    ASSERT_TRUE(PumpDisplayUntil([&] {
        XWindowAttributes a{};
        XSync(xd, False);
        return XGetWindowAttributes(xd, xid, &a) && a.map_state == IsViewable;
    }));
    mac::FlushWindow(w);
    display::PumpDisplay();
    // Count the flushes from here on.
    Flushes::Backend() = mac::GetWindowSystemHooks();
    mac::WindowSystemHooks counting = Flushes::Backend();
    counting.windowFlushed = &Flushes::Counting;
    mac::SetWindowSystemHooks(counting);
    Flushes::All().clear();

    mac::SetPort(mac::GetWindowPort(w));
    const gdi::HDC dc = gdi::GetPortDeviceContext();
    {
        VScreenPainter painter(dc);
        TestFrame frame(10, 10, 80, 50);
        painter.PushOrigin(10, 10);
        painter.BeginBuffering(&frame);
        DrawScene(painter);
        painter.FlushBuffer(false);
    }
    gdi::ReleasePortDeviceContext();
    mac::FlushWindow(w);
    ASSERT_EQ(Flushes::All().size(), 1u);
    ASSERT_EQ(Flushes::All()[0].size(), 1u);
    const mac::Rect damage = Flushes::All()[0][0];
    EXPECT_EQ(damage.left, 10);
    EXPECT_EQ(damage.top, 10);
    EXPECT_EQ(damage.right, 90);
    EXPECT_EQ(damage.bottom, 60);

    VOffscreenPainter offscreen(80, 50, 0);
    DrawScene(offscreen);
    const std::vector<uint32_t> expected = PixelsOf(offscreen);
    const auto server = [&] {
        std::vector<uint32_t> out;
        XSync(xd, False);
        XImage* image = XGetImage(xd, xid, 10, 10, 80, 50, AllPlanes, ZPixmap);
        if (!image) return out;
        for (int yy = 0; yy < 50; ++yy)
            for (int xx = 0; xx < 80; ++xx) out.push_back(uint32_t(XGetPixel(image, xx, yy)) & 0x00FFFFFFu);
        XDestroyImage(image);
        return out;
    };
    ASSERT_TRUE(PumpDisplayUntil([&] { return server() == expected; }));
    EXPECT_EQ(server(), expected);
    // Around the frame the window is as it was.
    XImage* corner = XGetImage(xd, xid, 0, 0, 1, 1, AllPlanes, ZPixmap);
    ASSERT_NE(corner, nullptr);
    EXPECT_EQ(uint32_t(XGetPixel(corner, 0, 0)) & 0xFFFFFFu, 0xFFFFFFu);
    XDestroyImage(corner);

    mac::SetWindowSystemHooks(Flushes::Backend());
    mac::SetPort(nullptr);
    mac::DisposeAllWindows();
    display::StopDisplay();
    XCloseDisplay(xd);
}

}  // namespace
