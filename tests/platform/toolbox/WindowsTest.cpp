// The headless window list: layering, visibility, parts under a point,
// update regions, the routine table and regions underneath.
#include "platform/toolbox/Windows.h"

#include <gtest/gtest.h>

#include "platform/toolbox/Events.h"
#include "platform/toolbox/SystemLayer.h"

namespace {

using mac::Rect;
using mac::WindowRef;

// The window list and event state outlive a single test, so TearDown empties both. That lets a
// test leave its windows undisposed and still lets the next one compare the complete order or
// count.
class WindowsTest : public ::testing::Test {
protected:
    void TearDown() override {
        mac::DisposeAllWindows();
        mac::ResetEvents();
    }
    // Bounds run top, left, bottom, right, so the default content is 100 high and 200 wide. For
    // behind, kWindowInFront puts the window on top, 0 puts it at the back, and a window puts the
    // new one directly behind that window.
    static WindowRef Make(int16_t definitionId = 0, bool visible = true, WindowRef behind = mac::kWindowInFront,
                          Rect bounds = {100, 100, 200, 300}) {
        // A Pascal string: the first byte is the length 3, and no terminating zero follows.
        static const uint8_t title[] = {3, 'W', 'i', 'n'};
        return mac::NewWindow(bounds, title, visible, definitionId, behind, true, 7);
    }
    // Walks the list from the front until NextWindow answers 0, so the vector reads front to back.
    static std::vector<WindowRef> Order() {
        std::vector<WindowRef> out;
        for (WindowRef w = mac::FirstWindow(); w; w = mac::NextWindow(w)) out.push_back(w);
        return out;
    }
};

TEST_F(WindowsTest, NewWindowKeepsItsFieldsAndPort) {
    const WindowRef w = Make(8, false);
    ASSERT_NE(w, 0u);
    EXPECT_TRUE(mac::IsWindow(w));
    EXPECT_FALSE(mac::IsWindowVisible(w));
    EXPECT_EQ(mac::GetWindowKind(w), mac::kUserWindowKind);
    EXPECT_EQ(mac::GetWindowDefinitionId(w), 8);
    EXPECT_EQ(mac::GetWRefCon(w), 7);
    EXPECT_TRUE(mac::HasGoAwayBox(w));
    // One length byte and at most 255 characters, the longest a Pascal string can be.
    uint8_t title[256];
    mac::GetWTitle(w, title);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(title + 1), title[0]), "Win");
    const Rect port = mac::GetWindowPortRect(w);
    // The port rectangle is local: its origin is 0,0 and its size comes from the bounds, 200 - 100
    // = 100 high and 300 - 100 = 200 wide.
    EXPECT_TRUE(mac::EqualRect(port, Rect{0, 0, 100, 200}));
    mac::GrafPort* p = mac::GetWindowPort(w);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(mac::GetWindowFromPort(p), w);
    // The window's port is made current on purpose: disposal then has to move the current port off
    // one that is going away, which the check after it relies on.
    mac::SetPort(p);
    mac::DisposeWindow(w);
    EXPECT_FALSE(mac::IsWindow(w));
    EXPECT_NE(mac::GetPort(), p);  // back to the process-wide port
    // A disposed reference answers kind 0.
    EXPECT_EQ(mac::GetWindowKind(w), 0);
}

TEST_F(WindowsTest, LayeringFrontToBack) {
    const WindowRef a = Make();
    const WindowRef b = Make();            // in front of a
    const WindowRef c = Make(0, true, 0);  // at the back
    const WindowRef d = Make(0, true, b);  // just behind b
    EXPECT_EQ(Order(), (std::vector<WindowRef>{b, d, a, c}));
    mac::BringToFront(c);
    EXPECT_EQ(Order(), (std::vector<WindowRef>{c, b, d, a}));
    // c leaves the front and lands directly after a, which is the back here, so the order from
    // before BringToFront returns.
    mac::SendBehind(c, a);
    EXPECT_EQ(Order(), (std::vector<WindowRef>{b, d, a, c}));
    // As in Make, 0 means behind every other window.
    mac::SendBehind(b, 0);
    EXPECT_EQ(Order(), (std::vector<WindowRef>{d, a, c, b}));
    EXPECT_EQ(mac::PreviousWindow(a), d);
    EXPECT_EQ(mac::PreviousWindow(d), 0u);
    // d stays first in the list but is hidden, so FrontWindow passes over it and answers a.
    mac::HideWindow(d);
    EXPECT_EQ(mac::FrontWindow(), a);
    // Selecting both raises the window and highlights it; selecting b afterwards takes the
    // highlight from c.
    mac::SelectWindow(c);
    EXPECT_EQ(mac::FrontWindow(), c);
    EXPECT_TRUE(mac::IsWindowHilited(c));
    mac::SelectWindow(b);
    EXPECT_FALSE(mac::IsWindowHilited(c));
    EXPECT_TRUE(mac::IsWindowHilited(b));
    // The hidden d still counts.
    EXPECT_EQ(mac::CountWindows(), 4);
}

TEST_F(WindowsTest, FindWindowParts) {
    const WindowRef doc = Make(8);                                     // grow and zoom box
    // Made at the back, yet it overlaps nothing of doc, so layering does not affect the hits
    // below.
    const WindowRef dlg = Make(1, true, 0, Rect{400, 400, 500, 500});  // no title bar
    const int16_t bar = int16_t(mac::MenuBarHeight());
    // Points are v before h. Row 90 is ten above doc's content: h 105 meets the close box, 295 the
    // zoom box and 150 the bar between them. The same ten above dlg, at 390, is desk because dlg
    // has no bar.
    struct Case {
        int16_t v, h;
        int16_t part;
        WindowRef window;
    } cases[] = {
        {int16_t(bar - 1), 150, mac::kInMenuBar, 0},
        {150, 150, mac::kInContent, doc},
        {195, 295, mac::kInGrow, doc},
        {90, 150, mac::kInDrag, doc},
        {90, 105, mac::kInGoAway, doc},
        {90, 295, mac::kInZoomOut, doc},
        {450, 450, mac::kInContent, dlg},
        {390, 450, mac::kInDesk, 0},
        {600, 600, mac::kInDesk, 0},
    };
    for (const Case& c : cases) {
        // A value no case expects, so a 0 afterwards proves that FindWindow writes the window even
        // when it hits none.
        WindowRef found = 99;
        EXPECT_EQ(mac::FindWindow(mac::Point{c.v, c.h}, &found), c.part) << c.v << "," << c.h;
        EXPECT_EQ(found, c.window) << c.v << "," << c.h;
    }
    mac::HideWindow(doc);
    WindowRef found = 0;
    EXPECT_EQ(mac::FindWindow(mac::Point{150, 150}, &found), mac::kInDesk);
}

TEST_F(WindowsTest, UpdateRegionsAndBeginEnd) {
    // Starts hidden so that ShowWindow is what fills the update region.
    const WindowRef w = Make(0, false);
    EXPECT_TRUE(mac::EmptyRgn(mac::GetWindowUpdateRgn(w)));
    mac::ShowWindow(w);  // all content needs drawing
    // The update region is in global coordinates, hence the window's bounds and not a rectangle
    // from 0,0.
    EXPECT_TRUE(mac::EqualRect(mac::GetRegionBounds(mac::GetWindowUpdateRgn(w)), Rect{100, 100, 200, 300}));
    EXPECT_EQ(mac::FindUpdateWindow(), w);
    // BeginUpdate moves the pending region into the update area and leaves the update region
    // empty, so nothing is pending after EndUpdate.
    mac::BeginUpdate(w);
    EXPECT_TRUE(mac::IsWindowInUpdate(w));
    EXPECT_FALSE(mac::EmptyRgn(mac::GetWindowUpdateArea(w)));
    EXPECT_TRUE(mac::EmptyRgn(mac::GetWindowUpdateRgn(w)));
    mac::EndUpdate(w);
    EXPECT_FALSE(mac::IsWindowInUpdate(w));
    EXPECT_EQ(mac::FindUpdateWindow(), 0u);
    // Local rectangles, clipped to the content.
    mac::InvalRect(w, Rect{-10, -10, 10, 10});
    // Clipping cuts -10..10 to 0..10 both ways, and the content's origin at 100,100 shifts that to
    // 100..110.
    EXPECT_TRUE(mac::EqualRect(mac::GetRegionBounds(mac::GetWindowUpdateRgn(w)), Rect{100, 100, 110, 110}));
    mac::ValidRect(w, Rect{0, 0, 5, 10});
    // Rows 0 to 5 are taken out across the full width of 10, so the top moves from 100 to 105.
    EXPECT_TRUE(mac::EqualRect(mac::GetRegionBounds(mac::GetWindowUpdateRgn(w)), Rect{105, 100, 110, 110}));
    mac::HideWindow(w);
    EXPECT_EQ(mac::FindUpdateWindow(), 0u);  // hidden windows are not updated
}

TEST_F(WindowsTest, FailedAllocationCreatesNoWindow) {
    const int32_t before = mac::CountWindows();
    {
        // Scoped to the braces, so allocation works again before the count is compared.
        mac::ScopedAllocationFailure fail(1);
        EXPECT_EQ(Make(), 0u);
        EXPECT_EQ(mac::MemError(), mac::memFullErr);
    }
    EXPECT_EQ(mac::CountWindows(), before);
}

TEST_F(WindowsTest, SystemHandlesAndFocus) {
    const WindowRef w = Make();
    const uint32_t handle = mac::GetWindowSystemHandle(w);
    EXPECT_NE(handle, 0u);
    // The system handle and the window reference are separate numbers, and a reference passed as a
    // handle finds no window.
    EXPECT_NE(handle, w);
    EXPECT_EQ(mac::GetWindowFromSystemHandle(handle), w);
    EXPECT_EQ(mac::GetWindowFromSystemHandle(w), 0u);
    mac::SetSystemFocus(handle);
    EXPECT_EQ(mac::GetSystemFocus(), handle);
    mac::DisposeWindow(w);
    // Disposal also drops the focus held by the window's handle.
    EXPECT_EQ(mac::GetSystemFocus(), 0u);
    EXPECT_EQ(mac::GetWindowSystemHandle(w), 0u);
}

TEST_F(WindowsTest, TheForegroundWindowIsTheFrontWindowInSystemTerms) {
    EXPECT_EQ(mac::ForegroundWindow(), 0u);
    const WindowRef back = Make(0, true, mac::kWindowInFront, Rect{40, 30, 140, 230});
    // Created in front of back, so the next check shows that hidden windows are passed over.
    const WindowRef hidden = Make(0, false);
    EXPECT_EQ(mac::ForegroundWindow(), mac::GetWindowSystemHandle(back));
    const WindowRef front = Make();
    const uint32_t foreground = mac::ForegroundWindow();
    EXPECT_EQ(foreground, mac::GetWindowSystemHandle(front));
    EXPECT_EQ(mac::ParentWindow(foreground), 0u);

    // Preset to -1 so that an answer of 0 can be told from a value left unwritten.
    int32_t x = -1, y = -1, width = -1, height = -1;
    ASSERT_TRUE(mac::GetWindowClientArea(mac::GetWindowSystemHandle(back), &x, &y, &width, &height));
    EXPECT_EQ(x, 30);
    EXPECT_EQ(y, 40);
    EXPECT_EQ(width, 200);
    EXPECT_EQ(height, 100);
    // Handle 0 stands for the whole screen, 1024 by 768.
    ASSERT_TRUE(mac::GetWindowClientArea(0, &x, &y, &width, &height));
    EXPECT_EQ(x, 0);
    EXPECT_EQ(width, 1024);
    EXPECT_EQ(height, 768);
    EXPECT_FALSE(mac::GetWindowClientArea(front, &x, &y, &width, &height));  // a layer id, not a handle

    mac::DisposeWindow(front);
    EXPECT_EQ(mac::ForegroundWindow(), mac::GetWindowSystemHandle(back));
    // The handle was saved while its window lived; after disposal it is refused.
    EXPECT_FALSE(mac::GetWindowClientArea(foreground, &x, &y, &width, &height));
    mac::DisposeWindow(back);
    EXPECT_EQ(mac::ForegroundWindow(), 0u);  // a hidden window is not in the foreground
    EXPECT_TRUE(mac::IsWindow(hidden));
}

WindowRef gShown = 0;
void ReplacedShow(WindowRef window) {
    gShown = window;
    // Calls the layer's routine directly: ShowWindow would go through the table and come back here
    // without end.
    mac::LayerShowWindow(window);
}

TEST_F(WindowsTest, WindowCallsGoThroughTheRoutineTable) {
    const WindowRef w = Make(0, false);
    ASSERT_TRUE(mac::SetTrapAddress(mac::kTrapShowWindow, reinterpret_cast<mac::TrapRoutine>(&ReplacedShow)));
    mac::ShowWindow(w);
    EXPECT_EQ(gShown, w);
    EXPECT_TRUE(mac::IsWindowVisible(w));
    // A null routine removes the replacement, so later calls no longer reach ReplacedShow.
    mac::SetTrapAddress(mac::kTrapShowWindow, nullptr);  // the layer's own again
    EXPECT_EQ(mac::LayerTrapRoutine(mac::kTrapShowWindow), reinterpret_cast<mac::TrapRoutine>(&mac::LayerShowWindow));
    // Cleared and hidden first, so that the second ShowWindow has work to do and a 0 shows the
    // replacement was not called.
    gShown = 0;
    mac::HideWindow(w);
    mac::ShowWindow(w);
    EXPECT_EQ(gShown, 0u);
    EXPECT_TRUE(mac::IsWindowVisible(w));
}

TEST(Regions, UnionSectDiffAndOffset) {
    mac::RgnHandle a = mac::NewRgn();
    mac::RgnHandle b = mac::NewRgn();
    mac::RgnHandle c = mac::NewRgn();
    mac::RectRgn(a, Rect{0, 0, 10, 10});
    mac::RectRgn(b, Rect{5, 5, 15, 15});
    mac::UnionRgn(a, b, c);
    EXPECT_TRUE(mac::EqualRect(mac::GetRegionBounds(c), Rect{0, 0, 15, 15}));
    EXPECT_TRUE(mac::PtInRgn(mac::Point{12, 12}, c));
    // Inside the bounds 0..15 but in neither square: the union keeps its real shape and not just
    // its bounding box.
    EXPECT_FALSE(mac::PtInRgn(mac::Point{12, 2}, c));
    mac::SectRgn(a, b, c);
    EXPECT_TRUE(mac::EqualRect(mac::GetRegionBounds(c), Rect{5, 5, 10, 10}));
    mac::DiffRgn(a, b, c);
    EXPECT_FALSE(mac::PtInRgn(mac::Point{7, 7}, c));
    EXPECT_TRUE(mac::PtInRgn(mac::Point{2, 7}, c));
    // The destination is also a source here and in the next call, so an operation must finish
    // reading before it overwrites.
    mac::UnionRgn(c, b, c);  // a minus b plus b is a plus b
    mac::UnionRgn(a, b, a);
    EXPECT_TRUE(mac::EqualRgn(a, c));
    mac::OffsetRgn(b, -5, -5);
    EXPECT_TRUE(mac::EqualRect(mac::GetRegionBounds(b), Rect{0, 0, 10, 10}));
    mac::SetEmptyRgn(b);
    EXPECT_TRUE(mac::EmptyRgn(b));
    // Top and bottom are both 5, so the height is zero although the width is 4.
    mac::RectRgn(b, Rect{5, 5, 5, 9});  // an empty rectangle makes an empty region
    EXPECT_TRUE(mac::EmptyRgn(b));
    EXPECT_TRUE(mac::EmptyRgn(0));
    for (mac::RgnHandle r : {a, b, c}) mac::DisposeRgn(r);
}

TEST(Regions, FailedGrowthLeavesTheDestination) {
    mac::RgnHandle a = mac::NewRgn();
    mac::RgnHandle b = mac::NewRgn();
    mac::RectRgn(a, Rect{0, 0, 10, 10});
    mac::RectRgn(b, Rect{20, 20, 30, 30});
    {
        mac::ScopedAllocationFailure fail(1);
        // a is both source and destination, so a failed union must leave its old 0..10 square
        // whole.
        mac::UnionRgn(a, b, a);
        EXPECT_EQ(mac::MemError(), mac::memFullErr);
    }
    EXPECT_TRUE(mac::EqualRect(mac::GetRegionBounds(a), Rect{0, 0, 10, 10}));
    mac::DisposeRgn(a);
    mac::DisposeRgn(b);
}

}  // namespace
