// Real input into a toolkit window shown on an X display of the test's
// own: xdotool's clicks, keys and wheel turns become native messages, the
// toolkit's converter makes the layer's event records, and the window
// routes them down its tree.
#include <gtest/gtest.h>
#include <poll.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "platform/display/Display.h"
#include "platform/toolbox/Events.h"
#include "platform/toolbox/NativeMessages.h"
#include "platform/toolbox/Windows.h"
#include "tests/support/DisplayLeakSuppressions.h"
#include "tests/support/XvfbDisplay.h"
#include "ui/base/VClic.h"
#include "ui/events/VNativeEvent.h"
#include "ui/view/VFocusMgr.h"
#include "ui/view/VWindow.h"

namespace {

using test_support::CommandOutput;

// Pumps the display and routes every event that came to the toolkit's
// windows until the condition holds; false after 10 s.
bool RouteUntil(const std::function<bool()>& condition) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // The condition is tested after the queue is drained and before the deadline, so it is tried
    // at least once and sees the effect of events already routed.
    for (;;) {
        display::PumpDisplay();
        mac::EventRecord e;
        // Null events are dropped but do not end the loop; only a false from GetNextEvent does.
        while (mac::GetNextEvent(mac::kEveryEvent, &e))
            if (e.what != mac::kNullEvent) VWindow::DispatchLayerEvent(e);
        if (condition()) return true;
        if (std::chrono::steady_clock::now() >= until) return false;
        // The wait ends early when the descriptor has input. The 20 ms cap lets a condition that
        // changes without an event be tested again.
        pollfd p{mac::EventWakeDescriptor(), POLLIN, 0};
        ::poll(&p, 1, 20);
    }
}

// xdotool's --sync can miss the motion it waits for on a loaded machine: a
// run that timed out is tried once more.
bool Xdotool(const std::string& arguments) {
    const std::string line = "timeout 10 xdotool " + arguments;
    // The second run starts only if the first gave no value. xdotool runs chained commands in
    // order, so a mousemove --sync that timed out has not yet clicked, and the retry does not
    // double the press.
    return CommandOutput(line).has_value() || CommandOutput(line).has_value();
}

// A 'tab stop' that records where it was pressed and gives up the focus only while resigns is
// true.
class Stop : public VFrame {
public:
    Stop(VView* parent, const VRect& bounds) : VFrame(parent, &bounds) { SetTabStop(true); }
    bool MouseDown(VClic* click) override {
        downs.emplace_back(click->GetX(), click->GetY());
        return true;
    }
    bool CanResignFocus() override { return resigns; }
    std::vector<std::pair<int32_t, int32_t>> downs;
    bool resigns = true;
};

// A view that keeps the notifications its children send.
class Listening : public VView {
public:
    Listening(VView* parent, const VRect& bounds) : VView(parent, &bounds) {}
    bool Notify(VFrame* sender, int32_t code, intptr_t param) override {
        // The range test needs the wheel codes to be contiguous from kNotifyWheelHorizontal to
        // kNotifyWheelEnd; other codes go on to VView.
        if (code >= kNotifyWheelHorizontal && code <= kNotifyWheelEnd) {
            codes.push_back(code);
            return true;
        }
        return VView::Notify(sender, code, param);
    }
    std::vector<int32_t> codes;
};

class ViewInputDisplayTest : public ::testing::Test {
protected:
    void SetUp() override {
        test_support::XvfbDisplay& x = test_support::ProgramDisplay();
        if (!x.Available()) GTEST_SKIP() << "no X server: " << x.Why();
        ASSERT_EQ(display::StartDisplay(display::kDisplayX11, false), display::BackendKind::kX11);
        InstallNativeEventConverter();
        fWindow = new VWindow(static_cast<VFrame*>(nullptr), kWindowTypeDocument, true, true, true);
        fWindow->SetPosition(200, 100, false);
        fWindow->SetSize(300, 200, false);
        // The rectangles are left, top, width and height. With the window at 200,100 this frame
        // covers 220 to 260 by 120 to 160 on the screen, and the second starts at 300,120.
        fFirst = new Stop(fWindow, VRect(20, 20, 40, 40));
        fSecond = new Stop(fWindow, VRect(100, 20, 40, 40));
        fPanel = new Listening(fWindow, VRect(0, 100, 300, 100));
        // The panel hears from its children, so it needs one; no test refers to the child itself.
        new VFrame(fPanel, nullptr);
        fWindow->SetVisible(true);
        fXid = display::NativeWindowId(fWindow->GetWindowRef());
        ASSERT_NE(fXid, 0u);
        // No window manager hands out the focus here, and xdotool's keys go to whichever window
        // has it.
        ASSERT_TRUE(Xdotool("windowfocus --sync " + std::to_string(fXid)));
        // A condition that is true at once makes a single pass, routing what showing and focusing
        // caused. The flush and the peek loop then empty both queues, so a test sees its own input
        // only.
        RouteUntil([] { return true; });
        mac::FlushEvents(mac::kEveryEvent, 0);
        while (mac::PeekNativeMessage(nullptr, true)) {
        }
    }
    void TearDown() override {
        // gtest calls TearDown after a skipped or failed SetUp too; fWindow may still be null
        // then, and deleting null does nothing. The display stops last, after the windows on it
        // are gone.
        delete fWindow;
        mac::SetNativeEventConverter(nullptr);
        mac::DisposeAllWindows();
        display::StopDisplay();
    }

    VWindow* fWindow = nullptr;
    Stop* fFirst = nullptr;
    Stop* fSecond = nullptr;
    Listening* fPanel = nullptr;
    uint32_t fXid = 0;
};

TEST_F(ViewInputDisplayTest, AClickReachesTheChildAtItsLocalPoint) {
    // 230 less the window's 200 and the frame's 20 is 10; 130 less 100 and 20 is 10.
    ASSERT_TRUE(Xdotool("mousemove --sync 230 130 click 1"));
    ASSERT_TRUE(RouteUntil([&] { return !fFirst->downs.empty(); }));
    EXPECT_EQ(fFirst->downs[0], std::make_pair(10, 10));
    EXPECT_TRUE(fSecond->downs.empty());
}

TEST_F(ViewInputDisplayTest, TabMovesTheFocusBetweenTwoStops) {
    ASSERT_TRUE(fFirst->TakeFocus());
    ASSERT_TRUE(Xdotool("key Tab"));
    ASSERT_TRUE(RouteUntil([&] { return fWindow->GetFocusMgr()->GetFocused() == fSecond; }));
    // From the last stop Tab wraps round to the first.
    ASSERT_TRUE(Xdotool("key Tab"));
    ASSERT_TRUE(RouteUntil([&] { return fWindow->GetFocusMgr()->GetFocused() == fFirst; }));
}

TEST_F(ViewInputDisplayTest, TheWheelSendsItsThreeNotifications) {
    // Button 5 is one wheel step down in X; the point lies in the panel, at 50,150 in the window.
    ASSERT_TRUE(Xdotool("mousemove --sync 250 250 click 5"));
    ASSERT_TRUE(RouteUntil([&] { return fPanel->codes.size() >= 3; }));
    EXPECT_EQ(fPanel->codes,
              (std::vector<int32_t>{kNotifyWheelBegin, kNotifyWheelVertical, kNotifyWheelEnd}));
}

TEST_F(ViewInputDisplayTest, APressOutsideAFrameThatWillNotResignIsSwallowed) {
    ASSERT_TRUE(fFirst->TakeFocus());
    fFirst->resigns = false;
    ASSERT_TRUE(Xdotool("mousemove --sync 310 130 click 1"));
    // The second click is the marker: input arrives in order, so once the first frame has it, the
    // press at 310,130 over the second frame has already been routed.
    ASSERT_TRUE(Xdotool("mousemove --sync 230 130 click 1"));
    ASSERT_TRUE(RouteUntil([&] { return !fFirst->downs.empty(); }));
    EXPECT_TRUE(fSecond->downs.empty());
    EXPECT_EQ(fWindow->GetFocusMgr()->GetFocused(), fFirst);
}

TEST_F(ViewInputDisplayTest, AMoveByTheWindowSystemIsReadAgainByTheWindow) {
    ASSERT_TRUE(Xdotool("windowmove --sync " + std::to_string(fXid) + " 420 260"));
    // The task loop idles its windows between events.
    ASSERT_TRUE(RouteUntil([&] {
        // Idling is part of the condition because the window takes up its new place there, not
        // from a routed event alone.
        fWindow->IdleTree(true);
        return fWindow->GetX() == 420;
    })) << mac::GetWindowBounds(fWindow->GetWindowRef()).left;
    EXPECT_EQ(fWindow->GetY(), 260);
    EXPECT_EQ(mac::GetWindowBounds(fWindow->GetWindowRef()).top, 260);
}

TEST_F(ViewInputDisplayTest, TheWindowManagersFrameIsTheWindowsInsets) {
    // Starting at -1 shows that the zeros below were written by the call.
    int16_t l = -1, t = -1, r = -1, b = -1;
    fWindow->GetFrameInsets(&l, &t, &r, &b);
    EXPECT_EQ(std::vector<int16_t>({l, t, r, b}), std::vector<int16_t>({0, 0, 0, 0}));  // no window manager here
    // A window manager says its frame: left, right, top, bottom.
    ASSERT_TRUE(CommandOutput("timeout 10 xprop -id " + std::to_string(fXid) +
                              " -f _NET_FRAME_EXTENTS 32c -set _NET_FRAME_EXTENTS 3,4,20,5")
                    .has_value());
    ASSERT_TRUE(RouteUntil([&] {
        fWindow->UpdateGlobalOrigin(false);
        fWindow->GetFrameInsets(&l, &t, &r, &b);
        // The top inset was 0 before, so a nonzero value marks the property's arrival.
        return t != 0;
    }));
    // Four different values expose a mixed-up order: the property's 3,4,20,5 comes back as left 3,
    // top 20, right 4, bottom 5.
    EXPECT_EQ(std::vector<int16_t>({l, t, r, b}), std::vector<int16_t>({3, 20, 4, 5}));
}

}  // namespace
