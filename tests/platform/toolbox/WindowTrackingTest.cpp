// Tracking a window's boxes headless: the button goes up where the mouse is.
#include "platform/toolbox/WindowTracking.h"

#include <gtest/gtest.h>

#include "platform/toolbox/SystemLayer.h"

namespace {

mac::WindowRef NewTrackedWindow() {
    // Definition 0: a document window with title bar, close and grow boxes.
    return mac::NewWindow(mac::Rect{100, 100, 200, 300}, nullptr, true, 0, mac::kWindowInFront, true, 0);
}

TEST(WindowTracking, TheCloseAndZoomBoxesAnswerWhereTheButtonWentUp) {
    const mac::WindowRef window = NewTrackedWindow();
    ASSERT_NE(window, 0u);
    const mac::Point start{90, 105};
    mac::SetMousePosition(105, 90);  // still in the close box
    EXPECT_TRUE(mac::TrackGoAway(window, start));
    mac::SetMousePosition(200, 90);  // moved off onto the title bar
    EXPECT_FALSE(mac::TrackGoAway(window, start));
    EXPECT_FALSE(mac::TrackGoAway(0, start));
    EXPECT_FALSE(mac::TrackBox(window, start, mac::kInGoAway));
    mac::DisposeWindow(window);
}

TEST(WindowTracking, GrowingAnswersTheNewSizeWithinTheLimits) {
    const mac::WindowRef window = NewTrackedWindow();
    const mac::Rect limits{0, 0, 600, 800};
    mac::SetMousePosition(300, 200);  // the corner where it is
    EXPECT_EQ(mac::GrowWindow(window, mac::Point{195, 295}, limits), 0);
    mac::SetMousePosition(350, 260);
    EXPECT_EQ(mac::GrowWindow(window, mac::Point{195, 295}, limits), int32_t(160 << 16 | 250));
    mac::SetMousePosition(5000, 5000);  // held to the limits
    EXPECT_EQ(mac::GrowWindow(window, mac::Point{195, 295}, limits), int32_t(500 << 16 | 700));
    EXPECT_EQ(mac::GrowWindow(0, mac::Point{}, limits), 0);
    mac::DisposeWindow(window);
}

}  // namespace
