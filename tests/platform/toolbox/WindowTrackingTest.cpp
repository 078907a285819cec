// Tracking a window's boxes and its outline headless: the button goes up where
// the mouse is, unless a scheduler pass of the test holds it down.
#include "platform/toolbox/WindowTracking.h"

#include <gtest/gtest.h>

#include "platform/toolbox/SystemLayer.h"
#include "platform/toolbox/WindowSystem.h"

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

namespace {

// A scheduler pass of the test's own: it counts, moves the mouse and lets
// the button go on the third pass, or gives the capture to another window.
int gPasses = 0;
mac::WindowRef gThief = 0;
void DraggingPass() {
    if (++gPasses == 2) mac::SetMousePosition(180, 150);
    if (gPasses == 3) {
        if (gThief) mac::SetMouseCapture(gThief);
        mac::SetKeyDown(0x01, false);
    }
}

TEST(WindowTracking, AnOutlineDragYieldsWhileTheButtonIsDownAndAnswersItsOffset) {
    const mac::WindowRef window = NewTrackedWindow();
    const mac::Rect desk{20, 0, 768, 1024};
    gPasses = 0;
    gThief = 0;
    mac::SetMousePosition(150, 90);
    mac::SetKeyDown(0x01, true);
    // 30 right, 60 down from the press on the title bar.
    EXPECT_EQ(mac::DragWindowOutline(window, mac::Point{90, 150}, desk, &DraggingPass), int32_t(60 << 16 | 30));
    EXPECT_EQ(gPasses, 3);
    EXPECT_EQ(mac::GetMouseCapture(), 0u);  // given back
    // Headless the button is up already: the offset to where the mouse is;
    // up and left is negative in both halves.
    mac::SetMousePosition(140, 80);
    EXPECT_EQ(mac::DragWindowOutline(window, mac::Point{90, 150}, desk, &DraggingPass),
              int32_t(uint32_t(uint16_t(-10)) << 16 | uint16_t(-10)));
    // Let go over the menu bar: outside the limits.
    mac::SetMousePosition(150, 5);
    EXPECT_EQ(mac::DragWindowOutline(window, mac::Point{90, 150}, desk, &DraggingPass), mac::kDragOutsideOffset);
    mac::DisposeWindow(window);
}

TEST(WindowTracking, AnOutlineDragEndsWhenAnotherWindowTakesTheCapture) {
    const mac::WindowRef window = NewTrackedWindow();
    const mac::WindowRef other = mac::NewWindow(mac::Rect{300, 100, 400, 300}, nullptr, true, 0, mac::kWindowInFront,
                                                true, 0);
    gPasses = 0;
    gThief = other;
    mac::SetMousePosition(150, 90);
    mac::SetKeyDown(0x01, true);
    EXPECT_EQ(mac::DragWindowOutline(window, mac::Point{90, 150}, mac::Rect{20, 0, 768, 1024}, &DraggingPass), 0);
    EXPECT_EQ(mac::GetMouseCapture(), other);  // not taken back from it
    mac::ReleaseMouseCapture();
    mac::SetKeyDown(0x01, false);
    mac::DisposeWindow(other);
    mac::DisposeWindow(window);
}

}  // namespace
