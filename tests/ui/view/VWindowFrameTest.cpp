// Window frames over headless windows: found by their window, titled,
// placed, activated and sized through it.
#include "ui/view/VWindowFrame.h"

#include <gtest/gtest.h>

#include "toolbox/strings/VUniString.h"
#include "ui/events/VKeyEvent.h"

namespace {

TEST(Frames, AFrameIsItsWindowsFrameWhileItLives) {
    const uint8_t title[] = "\x07Palette";
    const mac::WindowRef window =
        mac::NewWindow(mac::Rect{100, 50, 200, 250}, title, true, 0, mac::kWindowInFront, true, 0);
    const mac::WindowRef other =
        mac::NewWindow(mac::Rect{300, 50, 400, 250}, nullptr, true, 0, mac::kWindowInFront, true, 0);
    {
        VWindowFrame frame(window);
        EXPECT_EQ(VWindowFrame::FromWindow(window), &frame);
        EXPECT_EQ(VWindowFrame::FromWindow(other), nullptr);
        EXPECT_EQ(VWindowFrame::FromWindow(0), nullptr);
        EXPECT_EQ(frame.GetToolboxWindow(), window);
        EXPECT_TRUE(frame.IsVisible());
        VStr<255> text;
        frame.GetTitle(text);
        char out[32] = {};
        text.ToCString(out, 32, kCharSetAnsi);
        EXPECT_STREQ(out, "Palette");
        int32_t x = 0, y = 0;
        frame.GetScreenOrigin(&x, &y);
        EXPECT_EQ(x, 50);
        EXPECT_EQ(y, 100);
        // The window's frame is the whole content, at the window's origin.
        frame.GetWindowOrigin(&x, &y);
        EXPECT_EQ(x, 0);
        EXPECT_EQ(y, 0);
        // other was made last, in front: activating brings this one forward.
        EXPECT_FALSE(frame.IsActive());
        frame.Activate();
        EXPECT_TRUE(frame.IsActive());
        EXPECT_EQ(mac::FrontWindow(), window);
        frame.SetSize(120, 80, false);
        const mac::Rect bounds = mac::GetWindowBounds(window);
        EXPECT_EQ(bounds.right - bounds.left, 120);
        EXPECT_EQ(bounds.bottom - bounds.top, 80);
        EXPECT_EQ(frame.CanFocus(VMouseEvent(mac::EventRecord{}, window), false), &frame);
    }
    EXPECT_EQ(VWindowFrame::FromWindow(window), nullptr);
    mac::DisposeWindow(window);
    mac::DisposeWindow(other);
}

}  // namespace
