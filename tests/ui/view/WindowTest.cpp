// Toolkit windows over the layer's headless windows: definitions by type
// with the engine's next-window kind, resizing with one child and with two,
// zooming there and back, wrappers of one window, the painter one user at a
// time, the size box, clicks guarded by a focused frame, showing and hiding,
// dragging by the outline, scrolling a frame's pixels, the frame borders
// behind the toolbox's hook, and a painter copied into a frame's window.
#include "ui/view/VWindow.h"

#include <gtest/gtest.h>

#include <vector>

#include "engine/objects/EngineRequests.h"
#include "platform/raster/PixelMap.h"
#include "platform/toolbox/WindowSystem.h"
#include "platform/toolbox/Windows.h"
#include "tests/support/RecordingEngine.h"
#include "platform/toolbox/SystemLayer.h"
#include "toolbox/system/hooks/EngineCallbacks.h"
#include "toolbox/system/hooks/UiHooks.h"
#include "ui/base/UiObjects.h"
#include "ui/base/VClic.h"
#include "ui/graphics/VPainterKinds.h"
#include "ui/graphics/VRegion.h"
#include "ui/view/VFocusMgr.h"

namespace {

using WindowTest = recording_engine::RecordingEngineTest;

TEST_F(WindowTest, DefinitionsByTypeAndTheNextWindowKind) {
    struct Case {
        int32_t type;
        bool size, zoom;
        int16_t definition;
    };
    // For type 5 the number is built from the boxes: 8 is added for a zoom box and 4 when there is
    // no size box, so zoom without size gives 12. The remaining rows pin one number for the
    // combination shown.
    const Case cases[] = {
        {5, true, true, 8}, {5, true, false, 0}, {5, false, false, 4}, {5, false, true, 12},
        {1, true, true, 1}, {2, false, false, 5}, {3, false, false, 2}, {4, false, false, 3},
        {6, true, true, 720}, {8, false, false, 2},
    };
    for (const Case& c : cases) {
        WindowBoxes boxes;
        EXPECT_EQ(VWindow::DefinitionOfType(c.type, c.size, c.zoom, true, &boxes), c.definition) << c.type;
        if (c.type == 5) {
            EXPECT_EQ(boxes.sizeBox, c.size);
            EXPECT_TRUE(boxes.titleBar);
        }
    }
    // Emptied so that the kinds gathered below come from this one window.
    SentRequests().clear();
    {
        VWindow window(static_cast<VFrame*>(nullptr), kWindowTypeTitledResizable, true, true, true);
        ASSERT_NE(window.GetWindowRef(), 0u);
        EXPECT_EQ(mac::GetWindowDefinitionId(window.GetWindowRef()), 720);
        EXPECT_FALSE(window.IsShown());
        EXPECT_FALSE(mac::IsWindowVisible(window.GetWindowRef()));
        std::vector<int32_t> kinds;
        for (const auto& sent : SentRequests())
            if (sent.request == engine_request::kNewWindowOp) kinds.push_back(sent.block.param1);
        // The engine is told kind 2 and afterwards 0, so the setting does not carry over to the
        // next window.
        EXPECT_EQ(kinds, (std::vector<int32_t>{2, 0}));
    }
    EXPECT_EQ(mac::CountWindows(), 0);  // disposed with the object
}

TEST_F(WindowTest, OneChildFollowsAResizeTwoKeepTheirs) {
    VWindow window(static_cast<VFrame*>(nullptr), kWindowTypeDocument, true, true, true);
    // Sized before it has a child, so the child's bounds below are not changed by this call.
    window.SetSize(100, 80, false);
    const VRect bounds(5, 5, 20, 20);
    auto* only = new VFrame(&window, &bounds);
    // A single child is made to fill the content: it moves from 5,5 to 0,0 and takes the full 300
    // by 200.
    window.SetSize(300, 200, true);
    EXPECT_EQ(only->GetX(), 0);
    EXPECT_EQ(only->GetWidth(), 300);
    EXPECT_EQ(only->GetHeight(), 200);
    const mac::Rect content = mac::GetWindowBounds(window.GetWindowRef());
    EXPECT_EQ(content.right - content.left, 300);
    auto* second = new VFrame(&window, &bounds);
    // With two children there is no single one to fill the window, so the first stays 300 wide and
    // the second keeps its own bounds.
    window.SetSize(400, 250, true);
    EXPECT_EQ(only->GetWidth(), 300);
    EXPECT_EQ(second->GetWidth(), 20);
    EXPECT_EQ(second->GetX(), 5);
}

TEST_F(WindowTest, ZoomingTwiceRestoresTheBounds) {
    VWindow window(static_cast<VFrame*>(nullptr), kWindowTypeDocument, true, true, true);
    window.SetPosition(40, 60, false);
    window.SetSize(123, 77, false);
    // The first toggle has to keep the old bounds, since the second one takes position and size
    // from there.
    window.ToggleZoom();
    EXPECT_TRUE(window.IsZoomed());
    EXPECT_NE(window.GetWidth(), 123);
    window.ToggleZoom();
    EXPECT_FALSE(window.IsZoomed());
    // Both sides are checked, the toolbox window and the object's own numbers, because they are
    // held separately and must agree after the zoom.
    const mac::Rect content = mac::GetWindowBounds(window.GetWindowRef());
    EXPECT_EQ(content.left, 40);
    EXPECT_EQ(content.top, 60);
    EXPECT_EQ(content.right - content.left, 123);
    EXPECT_EQ(content.bottom - content.top, 77);
    EXPECT_EQ(window.GetX(), 40);
    EXPECT_EQ(window.GetHeight(), 77);
}

TEST_F(WindowTest, OnlyTheNewestWrapperIsFound) {
    // The first byte is the length of the title, as the toolbox expects.
    const uint8_t title[] = {4, 'R', 'o', 'o', 'm'};
    // The rectangle is top, left, bottom, right, so the window's x is 60 and its width 260 - 60 =
    // 200.
    const mac::WindowRef ref = mac::NewCWindow({50, 60, 150, 260}, title, true, 0, mac::kWindowInFront, true, 0);
    const uint32_t native = mac::GetWindowSystemHandle(ref);
    auto* older = new VWindow(static_cast<VFrame*>(nullptr), ref);
    EXPECT_EQ(VWindow::FindWindowFor(native), older);
    EXPECT_EQ(older->GetWidth(), 200);
    EXPECT_EQ(older->GetX(), 60);
    EXPECT_TRUE(older->WrapsExisting());
    EXPECT_EQ(older->GetWindowType(), kWindowTypeDocument);
    // Two wrappers may exist for one window. The lookup finds the newest, and deleting that one
    // brings the older back.
    auto* newer = new VWindow(static_cast<VFrame*>(nullptr), ref);
    EXPECT_EQ(VWindow::FindWindowFor(native), newer);
    delete newer;
    EXPECT_EQ(VWindow::FindWindowFor(native), older);
    // A wrapper does not move the window: it re-reads it.
    older->SetSize(10, 10, false);
    EXPECT_EQ(older->GetWidth(), 200);
    VStr<63> text;
    older->GetNativeTitle(text);
    EXPECT_EQ(text.CompareToCString("Room", kCharSetAnsi, true), 0);
    delete older;
    EXPECT_EQ(VWindow::FindWindowFor(native), nullptr);
    EXPECT_TRUE(mac::IsWindow(ref));  // not the wrapper's to dispose
    // Deleting a wrapper leaves the window alive, so whoever made it disposes of it.
    mac::DisposeWindow(ref);
}

TEST_F(WindowTest, OnePainterAtATimeAndTheSizeBoxOnlyWhenResizable) {
    for (const bool resizable : {true, false}) {
        VWindow window(static_cast<VFrame*>(nullptr), kWindowTypeDocument, resizable, false, true);
        window.SetSize(120, 90, false);
        window.SetVisible(true);
        VPainter* painter = window.GetPainter();
        ASSERT_NE(painter, nullptr);
        // The painter is still out, so a second request gets null rather than a shared one.
        EXPECT_EQ(window.GetPainter(), nullptr);
        window.ReleasePainter();
        painter = window.GetPainter();
        ASSERT_NE(painter, nullptr);
        window.ReleasePainter();

        raster::PixelMap* pixels = mac::GetPortPixelMap(mac::GetWindowPort(window.GetWindowRef()));
        ASSERT_NE(pixels, nullptr);
        // The box occupies the lower right corner of the 120 by 90 content. The pixel at 104,74
        // belongs to it and the one at 102,72 lies just outside.
        const raster::Pixel before = pixels->PixelAt(120 - 16, 90 - 16);
        // The notification counts as handled for a fixed window too; the pixels alone tell whether
        // a box was drawn.
        EXPECT_TRUE(window.Notify(&window, kNotifyDrawSizeBox, 0));
        EXPECT_EQ(pixels->PixelAt(120 - 16, 90 - 16) != before, resizable) << resizable;
        EXPECT_EQ(pixels->PixelAt(120 - 18, 90 - 18), before);
        // Drawing the box borrows the window's painter, so a successful loan here shows it was
        // returned. The check itself borrows it again, hence the release that follows.
        EXPECT_EQ(window.GetPainter() != nullptr, true);  // given back after the box
        window.ReleasePainter();
    }
}

TEST_F(WindowTest, APainterCopiedIntoAFrameLandsInItsWindowWithinWhatIsSeen) {
    VWindow window(static_cast<VFrame*>(nullptr), kWindowTypeDocument, false, false, true);
    // The size is set before the frame is added, because a resize with a single child would
    // stretch it over the whole content.
    window.SetSize(120, 90, false);
    window.SetVisible(true);
    const VRect bounds(10, 20, 30, 20);
    auto* frame = new VFrame(&window, &bounds);
    ASSERT_EQ(frame->GetPort(), mac::GetWindowPort(window.GetWindowRef()));
    raster::PixelMap* pixels = mac::GetPortPixelMap(frame->GetPort());
    ASSERT_NE(pixels, nullptr);
    const raster::Pixel before = pixels->PixelAt(45, 25);
    // If the background were already red, the checks after the copy would prove nothing.
    ASSERT_NE(before, raster::MakePixel(0xFF, 0, 0));
    VOffscreenPainter source(50, 40, 32);
    source.SetFillColor(gdi::Rgb(0xFF, 0, 0));
    source.PaintRect(0, 0, 50, 40);
    mac::GrafPort* const current = mac::GetPort();
    // Wider than the frame: what falls outside it is not drawn.
    source.CopyToFrame(VRect(0, 0, 50, 40), frame, VRect(0, 0, 50, 40), kCopySource);
    EXPECT_EQ(pixels->PixelAt(10, 20), raster::MakePixel(0xFF, 0, 0));
    EXPECT_EQ(pixels->PixelAt(39, 39), raster::MakePixel(0xFF, 0, 0));
    EXPECT_EQ(pixels->PixelAt(45, 25), before);
    EXPECT_EQ(pixels->PixelAt(20, 45), before);
    // Copying has to draw into the window's port, and must leave the port that was current before
    // in place.
    EXPECT_EQ(mac::GetPort(), current);
    // A frame in no window draws nowhere.
    VFrame alone(nullptr, &bounds);
    EXPECT_EQ(alone.GetPort(), nullptr);
    // The frame has no port, so the copy has to end without drawing.
    source.CopyToFrame(VRect(0, 0, 50, 40), &alone, VRect(0, 0, 50, 40), kCopySource);
}

// Holds on to the focus unless told otherwise and counts the clicks that reach it.
class Edit : public VFrame {
public:
    Edit(VView* parent, const VRect& bounds) : VFrame(parent, &bounds) {}
    bool CanResignFocus() override { return resigns; }
    bool MouseDown(VClic*) override {
        ++downs;
        return true;
    }
    bool resigns = false;
    int downs = 0;
};

TEST_F(WindowTest, AFocusedFrameThatWillNotResignSwallowsClicksOutside) {
    VWindow window(static_cast<VFrame*>(nullptr), kWindowTypeDocument, true, true, true);
    window.SetSize(200, 200, false);
    auto* edit = new Edit(&window, VRect(10, 10, 50, 20));
    auto* other = new Edit(&window, VRect(100, 100, 50, 50));
    ASSERT_TRUE(edit->TakeFocus());
    EXPECT_EQ(window.GetFocusMgr()->GetFocused(), edit);
    VClic outside(120, 120, 0, false, false, false, false, false, 1, 0);
    // 120,120 lies in the other frame, but the focused one will not resign. The window answers
    // true, so the click counts as used although no frame has seen it.
    EXPECT_TRUE(window.DispatchClick(&outside));
    EXPECT_EQ(other->downs, 0);
    VClic inside(20, 15, 0, false, false, false, false, false, 1, 0);
    // A click inside the focused frame needs no resignation and goes through.
    EXPECT_TRUE(window.DispatchClick(&inside));
    EXPECT_EQ(edit->downs, 1);
    edit->resigns = true;
    // The same click again; once the focused frame agrees to resign, it reaches the other one.
    EXPECT_TRUE(window.DispatchClick(&outside));
    EXPECT_EQ(other->downs, 1);
    // A wheel over no child does nothing (and reaches no frame).
    VClic wheel(195, 5, 0, true, false, false, false, false, 0, 1);
    window.DispatchWheel(&wheel);
}

TEST_F(WindowTest, ShowingActivatesAndHidingDeactivates) {
    VWindow window(static_cast<VFrame*>(nullptr), kWindowTypeDocument, true, true, true);
    auto* field = new VFrame(&window, nullptr);
    // The default is registered before the window is shown, since activation looks for it to place
    // the focus.
    field->MakeDefaultFocus();
    // Showing does more than make the window visible: it activates it, makes its focus manager the
    // current one and focuses the default frame.
    window.SetVisible(true);
    EXPECT_TRUE(mac::IsWindowVisible(window.GetWindowRef()));
    EXPECT_TRUE(window.IsActive());
    EXPECT_EQ(VFocusMgr::GetCurrent(), window.GetFocusMgr());
    EXPECT_EQ(window.GetFocusMgr()->GetFocused(), field);
    EXPECT_TRUE(window.Notify(&window, kNotifyIsWindowActive, 0));
    // Hiding undoes this in full, so no focused frame and no current manager are left behind.
    window.SetVisible(false);
    EXPECT_FALSE(window.IsActive());
    EXPECT_FALSE(field->IsFocused());
    EXPECT_EQ(VFocusMgr::GetCurrent(), nullptr);
    EXPECT_FALSE(mac::IsWindowVisible(window.GetWindowRef()));
    // A frame that goes away stops being the hover frame.
    EXPECT_EQ(window.GetHoverFrame(), nullptr);
}

// The scheduler's passes while a window is dragged: the mouse moves on the
// first, the button goes up on the second.
int gDragPasses = 0;
// Runs as the yield callback while DragWindow waits. The first pass moves the mouse from 250,90 to
// 260,170, the second releases the button, which ends the drag.
void DragPass() {
    if (++gDragPasses == 1) mac::SetMousePosition(260, 170);
    if (gDragPasses == 2) mac::SetKeyDown(0x01, false);
}

TEST_F(WindowTest, DraggingMovesTheWindowByTheOutlinesOffsetOnTheRelease) {
    const EngineCallbacks saved = GetEngineCallbacks();
    // The callbacks are changed in a copy, so the rest stay in place and the saved set can be put
    // back at the end.
    EngineCallbacks callbacks = saved;
    callbacks.yield = &DragPass;
    SetEngineCallbacks(callbacks);
    VWindow window(static_cast<VFrame*>(nullptr), kWindowTypeDocument, true, true, true);
    window.SetPosition(200, 100, false);
    window.SetSize(300, 200, false);
    window.SetVisible(true);
    gDragPasses = 0;
    mac::SetMousePosition(250, 90);
    // The button must be down before the drag begins; the callback releases it.
    mac::SetKeyDown(0x01, true);
    window.DragWindow();
    EXPECT_EQ(gDragPasses, 2);
    // The mouse went 10 to the right and 80 down, so 200,100 becomes 210,180.
    EXPECT_EQ(window.GetX(), 210);
    EXPECT_EQ(window.GetY(), 180);
    EXPECT_EQ(mac::GetWindowBounds(window.GetWindowRef()).left, 210);
    EXPECT_TRUE(window.IsActive());
    // Let go over the menu bar: the window stays.
    gDragPasses = 5;
    mac::SetMousePosition(250, 5);
    window.DragWindow();
    EXPECT_EQ(window.GetX(), 210);
    EXPECT_EQ(window.GetY(), 180);
    SetEngineCallbacks(saved);
}

TEST_F(WindowTest, ScrollingMovesAFramesPixelsAndAnswersWhatItUncovered) {
    VWindow window(static_cast<VFrame*>(nullptr), kWindowTypeDocument, true, true, true);
    window.SetSize(300, 200, false);
    window.SetVisible(true);
    auto* list = new VFrame(&window, nullptr);
    list->SetPosition(10, 20, false);
    list->SetSize(100, 50, false);
    new VFrame(&window, nullptr);  // a second child: the list keeps its size
    window.GetChild(2)->SetSize(1, 1, false);
    window.GetChild(2)->SetPosition(250, 150, false);
    raster::PixelMap* pixels = mac::GetPortPixelMap(mac::GetWindowPort(window.GetWindowRef()));
    ASSERT_NE(pixels, nullptr);
    const raster::Pixel marked = 0x00123456;
    // Window position 40,30: the list's origin 10,20 plus the local 30,10.
    pixels->Row(20 + 10)[10 + 30] = marked;  // the list's (30, 10)
    VRegion uncovered;
    // The pixels move 5 right and 3 down, which frees the left 5 columns and the top 3 rows. 4,40
    // and 60,2 are therefore to redraw, while 5,3 is the first point that got moved pixels.
    list->Scroll(5, 3, &uncovered);
    EXPECT_EQ(pixels->PixelAt(10 + 35, 20 + 13), marked);
    // An L along the left and top edges, in the list's coordinates.
    EXPECT_TRUE(uncovered.ContainsLocalPoint(VPoint(4, 40)));
    EXPECT_TRUE(uncovered.ContainsLocalPoint(VPoint(60, 2)));
    EXPECT_FALSE(uncovered.ContainsLocalPoint(VPoint(5, 3)));
    EXPECT_FALSE(uncovered.ContainsLocalPoint(VPoint(99, 49)));
    // And back: the L along the right and bottom edges.
    list->Scroll(-5, -3, &uncovered);
    EXPECT_EQ(pixels->PixelAt(10 + 30, 20 + 10), marked);
    EXPECT_TRUE(uncovered.ContainsLocalPoint(VPoint(99, 10)));
    EXPECT_FALSE(uncovered.ContainsLocalPoint(VPoint(0, 0)));
    // A whole width: nothing moves, all of it is to draw.
    list->Scroll(-100, 0, &uncovered);
    EXPECT_EQ(pixels->PixelAt(10 + 30, 20 + 10), marked);
    EXPECT_TRUE(uncovered.ContainsLocalPoint(VPoint(0, 0)));
    EXPECT_TRUE(uncovered.ContainsLocalPoint(VPoint(99, 49)));
    // Partly under a later sibling: nothing moves either.
    window.GetChild(2)->SetSize(20, 20, false);
    // The sibling covers x 100 to 119 and y 60 to 79, the list x 10 to 109 and y 20 to 69. Moving
    // pixels would drag the sibling's image along in the overlap, so the whole list is reported
    // for drawing instead.
    window.GetChild(2)->SetPosition(100, 60, false);
    list->Scroll(0, 1, &uncovered);
    EXPECT_EQ(pixels->PixelAt(10 + 30, 20 + 10), marked);
    EXPECT_TRUE(uncovered.ContainsLocalPoint(VPoint(50, 40)));
    // No distance, nothing uncovered: the region from the call before is emptied.
    list->Scroll(0, 0, &uncovered);
    EXPECT_TRUE(uncovered.IsEmpty());
}

TEST_F(WindowTest, FrameBordersBehindTheToolboxHook) {
    // Starts from no hooks, so those found below can come from the two install calls alone; the
    // earlier set is put back at the end.
    const UiHooks* previous = InstallUiHooks(nullptr);
    InstallUiObjects();
    InstallWindowObjects();
    ASSERT_NE(GetUiHooks().getFrameBorders, nullptr);
    ASSERT_NE(GetUiHooks().newShortcut, nullptr);
    VWindow window(static_cast<VFrame*>(nullptr), kWindowTypeDocument, true, true, true);
    // Set to -1 so that a zero afterwards shows the hook has written the value.
    int32_t left = -1, top = -1, right = -1, bottom = -1;
    GetUiHooks().getFrameBorders(window, &left, &top, &right, &bottom);
    // Headless windows have no frame around their content.
    EXPECT_EQ(left, 0);
    EXPECT_EQ(top, 0);
    EXPECT_EQ(right, 0);
    EXPECT_EQ(bottom, 0);
    InstallUiHooks(previous);
}

}  // namespace
