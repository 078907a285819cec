// The view tree: geometry of frames under views, drawing and click order,
// clicks passed over frames that take none, closing, the wheel's
// notifications, immediate refreshing against covered frames, visible
// regions, the notification chain and its queries.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "toolbox/strings/VUniString.h"
#include "ui/base/VClic.h"
#include "ui/base/VCommand.h"
#include "ui/base/VCommandMgr.h"
#include "ui/graphics/VPainter.h"
#include "ui/graphics/VRegion.h"
#include "ui/view/VView.h"

namespace {

using Log = std::vector<std::string>;

// A frame that writes what happens to it into a log.
class LoggingFrame : public VFrame {
public:
    LoggingFrame(VView* parent, const VRect& bounds, std::string name, Log* log)
        : VFrame(parent, &bounds), fName(std::move(name)), fLog(log) {}
    // Logging the deletion lets a test see in which order a view destroys its children. The log
    // has to outlive the frame.
    ~LoggingFrame() override { fLog->push_back("delete " + fName); }
    void Draw(VPainter*) override { fLog->push_back("draw " + fName); }
    // The coordinates logged are those the frame receives, so they show whether the click was
    // moved into its local system. fTakes decides whether the search for a taker ends here.
    bool MouseDown(VClic* click) override {
        fLog->push_back("down " + fName + " " + std::to_string(click->GetX()) + "," + std::to_string(click->GetY()));
        return fTakes;
    }
    bool fTakes = true;

private:
    std::string fName;
    Log* fLog;
};

// The root of a tree: a native window of its own that counts the native
// invalidations, a painter when given one, and the notifications it hears.
class RootView : public VView {
public:
    explicit RootView(const VRect& bounds) : VView(nullptr, &bounds) {}
    // A nonzero handle makes the tree count as having a native window; the value itself is not
    // used by InvalidateNative.
    uint32_t GetNativeWindow() override { return 77; }
    // Writes the area as "invalid x,y WxH" in the root's coordinates. The rectangle is read
    // without a check, so it must not be null.
    void InvalidateNative(uint32_t, const VRect* rect, bool validate) override {
        native.push_back((validate ? "valid " : "invalid ") + std::to_string(rect->GetX()) + "," +
                         std::to_string(rect->GetY()) + " " + std::to_string(rect->GetWidth()) + "x" +
                         std::to_string(rect->GetHeight()));
    }
    // Lends the painter to one user at a time: null when none was given or when it is already out.
    // ReleasePainter has to follow before the next loan.
    VPainter* GetPainter() override {
        if (!painter || painterInUse) return nullptr;
        painterInUse = true;
        return painter;
    }
    void ReleasePainter() override { painterInUse = false; }
    // Codes and params grow together, so one index reads both. Requests to take the focus are
    // granted and the rest answered false, which leaves queries without an answer.
    bool Notify(VFrame*, int32_t code, intptr_t param) override {
        codes.push_back(code);
        params.push_back(param);
        return code == kNotifyTakeFocus;
    }

    VPainter* painter = nullptr;
    bool painterInUse = false;
    std::vector<std::string> native;
    std::vector<int32_t> codes;
    std::vector<intptr_t> params;

protected:
    // Gives the painter just while it is lent out, so code inside a drawing pass can find it
    // without borrowing it again.
    VPainter* GetPainterInUse() override { return painterInUse ? painter : nullptr; }
};

TEST(VFrame, BoundsFromTheParentAndHalfOpenContainment) {
    VView parent(nullptr, nullptr);
    EXPECT_EQ(parent.GetWidth(), 0);
    EXPECT_EQ(parent.GetHeight(), 0);
    parent.SetSize(200, 100, false);
    // Without bounds a child starts at 0,0 with its parent's current size, so the parent is sized
    // first.
    VFrame child(&parent, nullptr);
    EXPECT_EQ(child.GetX(), 0);
    EXPECT_EQ(child.GetY(), 0);
    EXPECT_EQ(child.GetWidth(), 200);
    EXPECT_EQ(child.GetHeight(), 100);
    EXPECT_EQ(parent.CountChildren(), 1);
    EXPECT_EQ(child.GetParent(), &parent);

    const VRect bounds(10, 20, 30, 40);
    VFrame placed(&parent, &bounds);
    struct Case {
        int32_t x, y;
        bool local, inParent;
    };
    // The frame sits at 10,20 and measures 30 by 40. Locally x runs from 0 to 29 and y from 0 to
    // 39; in the parent they run from 10 to 39 and from 20 to 59. The right and bottom edges are
    // outside, so 39,59 is in and 40,20 is out.
    const Case cases[] = {
        {0, 0, true, false}, {29, 39, true, true}, {30, 0, false, false}, {0, 40, false, false},
        {10, 20, true, true}, {39, 59, false, true}, {40, 20, false, false}, {-1, 0, false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(placed.ContainsLocalPoint(VPoint(c.x, c.y)), c.local) << c.x << "," << c.y;
        EXPECT_EQ(placed.ContainsPoint(VPoint(c.x, c.y)), c.inParent) << c.x << "," << c.y;
    }
}

TEST(VFrame, WindowOriginsFollowMovesAndParents) {
    const VRect outer(0, 0, 300, 300), inner(50, 60, 100, 100), leaf(5, 6, 10, 10);
    VView root(nullptr, &outer);
    VView middle(&root, &inner);
    VFrame frame(&middle, &leaf);
    int32_t x = 0, y = 0;
    // The origin adds up the positions along the parents: 50 + 5 across and 60 + 6 down.
    frame.GetWindowOrigin(&x, &y);
    EXPECT_EQ(x, 55);
    EXPECT_EQ(y, 66);
    // Moving the parent shows in the child's next answer, now 70 + 5 and 80 + 6, although the
    // child itself was not touched.
    middle.SetPosition(70, 80, false);
    frame.GetWindowOrigin(&x, &y);
    EXPECT_EQ(x, 75);
    EXPECT_EQ(y, 86);
    // The frame keeps its position 5,6 but now counts it from the root, and the old parent no
    // longer lists it.
    frame.SetParent(&root);
    frame.GetWindowOrigin(&x, &y);
    EXPECT_EQ(x, 5);
    EXPECT_EQ(y, 6);
    EXPECT_EQ(middle.CountChildren(), 0);
    EXPECT_TRUE(root.IsParentOf(&frame, true));
    EXPECT_FALSE(middle.IsParentOf(&frame, false));
}

TEST(VView, LaterChildrenDrawLastAndAreOfferedTheClickFirst) {
    Log log;
    const VRect bounds(0, 0, 200, 100);
    RootView root(bounds);
    auto* below = new LoggingFrame(&root, VRect(10, 10, 50, 50), "below", &log);
    auto* above = new LoggingFrame(&root, VRect(30, 30, 50, 50), "above", &log);
    auto* hidden = new LoggingFrame(&root, VRect(0, 0, 200, 100), "hidden", &log);
    hidden->SetVisible(false);

    // The two frames overlap from 30 to 59 both ways, so 40,40 hits both and the later one wins.
    // 15,15 is in the first alone. 150,90 is covered by the hidden frame, which does not count, so
    // the view itself is the answer.
    EXPECT_EQ(root.HitTest(VPoint(40, 40)), above);
    EXPECT_EQ(root.HitTest(VPoint(15, 15)), below);
    EXPECT_EQ(root.HitTest(VPoint(150, 90)), &root);
    EXPECT_EQ(root.HitTest(VPoint(250, 90)), nullptr);

    VClic click(40, 40, 0, false, false, false, false, false, 1, 0);
    EXPECT_TRUE(root.DispatchClick(&click));
    // The click at 40,40 reaches the frame at 30,30 as 10,10.
    EXPECT_EQ(log, (Log{"down above 10,10"}));
    // The click is shifted into the child's system and back again; the later dispatches reuse the
    // same object and depend on this.
    EXPECT_EQ(click.GetX(), 40);  // moved back

    // The frame above takes no clicks: the one below gets it.
    log.clear();
    above->SetAcceptsFocus(false);
    EXPECT_TRUE(root.DispatchClick(&click));
    // Same click, now local to the frame at 10,10: 40 - 10 gives 30.
    EXPECT_EQ(log, (Log{"down below 30,30"}));
    // One that answers false passes it on, in the end to the view itself.
    log.clear();
    below->fTakes = false;
    // The upper frame is not asked, the lower one declines, and the view does not take the click
    // either, so the dispatch answers false.
    EXPECT_FALSE(root.DispatchClick(&click));
    EXPECT_EQ(log, (Log{"down below 30,30"}));

    // A hidden view hides its subtree from hit tests.
    root.SetVisible(false);
    EXPECT_EQ(root.HitTest(VPoint(40, 40)), nullptr);
    root.SetVisible(true);
    EXPECT_EQ(root.HitTest(VPoint(15, 15)), below);

    log.clear();
    // Closing deletes the children in the order they were added, hidden ones included, so the
    // pointers to them are dead from here on.
    root.Close();
    EXPECT_EQ(log, (Log{"delete below", "delete above", "delete hidden"}));
    EXPECT_EQ(root.CountChildren(), 0);
    EXPECT_TRUE(root.IsClosing());
}

TEST(VFrame, WheelNotificationsNeedSixPixels) {
    struct Case {
        int32_t height;
        bool shift;
        std::vector<int32_t> codes;
    };
    const Case cases[] = {
        {5, false, {}},
        {6, false, {kNotifyWheelBegin, kNotifyWheelVertical, kNotifyWheelEnd}},
        {6, true, {kNotifyWheelBegin, kNotifyWheelHorizontal, kNotifyWheelEnd}},
    };
    for (const Case& c : cases) {
        RootView root(VRect(0, 0, 100, 100));
        const VRect bounds(0, 0, 50, c.height);
        VFrame frame(&root, &bounds);
        // Building the frame may already have notified the root, so the log is emptied before the
        // wheel turns.
        root.codes.clear();
        VClic wheel(3, 2, 0, true, false, false, false, c.shift, 0, -2);
        root.DispatchWheel(&wheel);
        EXPECT_EQ(root.codes, c.codes) << c.height;
        if (c.codes.size() == 3) {
            // The scroll amount travels with the middle notification, between begin and end.
            EXPECT_EQ(root.params[1], 96);  // -48 x -2
        }
    }
}

TEST(VFrame, RefreshingNowSkipsCoveredFramesAndFallsBackToInvalidation) {
    RootView root(VRect(0, 0, 200, 100));
    const VRect a(10, 10, 40, 40), cover(0, 0, 100, 100);
    // This frame lives on the stack and is declared after the root, so it is destroyed first and
    // detaches itself from its parent.
    VFrame under(&root, &a);
    VFrame* over = new VFrame(&root, &cover);
    root.native.clear();
    // The covering frame spans 0 to 99 and hides the whole 40 by 40 area at 10,10, so neither
    // painting nor an invalidation is due.
    under.RefreshRect(0, 0, 40, 40, kRedrawNow);
    EXPECT_TRUE(root.native.empty());
    under.RefreshRect(0, 0, 40, 40, kRedrawNone);
    EXPECT_TRUE(root.native.empty());
    // Uncovered but without a painter: the area is invalidated instead.
    delete over;
    root.native.clear();
    // The root has no painter to lend here. The local area at 5,5 is invalidated in window
    // coordinates, 10 + 5 each way.
    under.RefreshRect(5, 5, 10, 10, kRedrawNow);
    EXPECT_EQ(root.native, (std::vector<std::string>{"invalid 15,15 10x10"}));
    root.native.clear();
    under.Invalidate(kRedrawInvalidate);
    EXPECT_EQ(root.native, (std::vector<std::string>{"invalid 10,10 40x40"}));
    // With no native window nothing happens at all.
    VView lone(nullptr, &a);
    VFrame inLone(&lone, nullptr);
    inLone.Invalidate(kRedrawNow);
    // Unchanged geometry redraws nothing.
    root.native.clear();
    // Redrawing is asked for, but the values equal the current ones, so the calls must have no
    // effect on the window.
    under.SetPosition(10, 10, true);
    under.SetSize(40, 40, true);
    EXPECT_TRUE(root.native.empty());
    under.SetPosition(20, 10, true);
    // A move invalidates the place left behind and then the new one; with the second alone the old
    // image would stay on screen.
    EXPECT_EQ(root.native, (std::vector<std::string>{"invalid 10,10 40x40", "invalid 20,10 40x40"}));
}

TEST(VFrame, VisibleRegionLosesTheSiblingsAbove) {
    RootView root(VRect(0, 0, 200, 100));
    const VRect a(0, 0, 100, 100), b(50, 0, 100, 100), c(0, 0, 200, 50);
    VFrame first(&root, &a);
    VFrame second(&root, &b);
    VFrame third(&root, &c);
    VRegion region;
    // The second frame takes x from 50 on and the third takes y up to 49, so the first keeps its
    // lower left part, x 0 to 49 and y 50 to 99.
    first.GetVisibleRegion(region);
    EXPECT_FALSE(region.ContainsPoint(VPoint(10, 10)));  // under the third
    EXPECT_FALSE(region.ContainsPoint(VPoint(60, 60)));  // under the second
    EXPECT_TRUE(region.ContainsPoint(VPoint(10, 60)));
    third.SetVisible(false);
    first.GetVisibleRegion(region);
    EXPECT_TRUE(region.ContainsPoint(VPoint(10, 10)));
    // The third frame is hidden itself and still gets its region: the answer depends on what lies
    // above it, and nothing does.
    third.GetVisibleRegion(region);
    EXPECT_TRUE(region.ContainsPoint(VPoint(150, 10)));
}

TEST(VFrame, NotificationsAndQueriesGoUpTheChain) {
    auto* root = new RootView(VRect(0, 0, 100, 100));
    auto* view = new VView(root);
    auto* frame = new VFrame(view, nullptr);
    root->codes.clear();
    // The request climbs through the view to the root, whose true answer lets the frame count
    // itself as focused.
    EXPECT_TRUE(frame->TakeFocus());
    EXPECT_TRUE(frame->IsFocused());
    EXPECT_TRUE(frame->TakeFocus());  // already focused: no request
    frame->SetTabStop(true);
    // Setting the same value again sends nothing, so kNotifyTabStop appears once in the list
    // below.
    frame->SetTabStop(true);
    frame->LoseFocus(nullptr);
    EXPECT_FALSE(frame->IsFocused());
    // Nobody answers the queries: null.
    EXPECT_EQ(frame->GetFocusedFrame(), nullptr);
    EXPECT_EQ(frame->GetFocusMgr(), nullptr);
    EXPECT_EQ(frame->GetWindow(), nullptr);
    // The list is compared whole, so it also proves what was not sent: no second focus request,
    // and no notification for GetWindow.
    EXPECT_EQ(root->codes, (std::vector<int32_t>{kNotifyTakeFocus, kNotifyTabStop, kNotifyLostFocus,
                                                 kNotifyGetFocusedFrame, kNotifyGetFocusMgr}));
    root->codes.clear();
    // A frame going away tells the chain while it can still reach it, and leaves its parent's
    // list.
    delete frame;
    EXPECT_EQ(root->codes, (std::vector<int32_t>{kNotifyFrameGone}));
    EXPECT_EQ(view->CountChildren(), 0);
    // Outside any tree the queries answer null.
    VFrame alone(nullptr, nullptr);
    EXPECT_EQ(alone.GetDefaultFocus(), nullptr);
    EXPECT_FALSE(alone.Notify(&alone, 1, 0));
    delete root;
}

TEST(VFrame, TitleLookCloneAndComposition) {
    VView root(nullptr, nullptr);
    root.SetLook(3);
    const VRect bounds(1, 2, 3, 4);
    VView view(&root, &bounds);
    VFrame frame(&view, &bounds);
    // Neither the frame nor the view has a look of its own, so the search goes on to the root's 3;
    // a look set on the frame ends it at once.
    EXPECT_EQ(frame.GetEffectiveLook(), 3);
    frame.SetLook(5);
    EXPECT_EQ(frame.GetEffectiveLook(), 5);
    EXPECT_EQ(frame.GetTitle(), nullptr);
    frame.SetTitleC("Patients");
    frame.SetCursorId(4);
    frame.SetUserValue(9);
    // Cloning copies the view with its children and adds the copy to the given parent, which then
    // has two children.
    VFrame* copy = view.Clone(&root, 0);
    ASSERT_EQ(root.CountChildren(), 2);
    // The copy of a view must be a view again, not a plain frame, or its children would be lost.
    auto* copiedView = dynamic_cast<VView*>(copy);
    ASSERT_NE(copiedView, nullptr);
    ASSERT_EQ(copiedView->CountChildren(), 1);
    // Children are counted from one, so 1 is the first.
    VFrame* copied = copiedView->GetChild(1);
    ASSERT_NE(copied->GetTitle(), nullptr);
    EXPECT_EQ(copied->GetTitle()->CompareToCString("Patients", kCharSetAnsi, true), 0);
    EXPECT_EQ(copied->GetCursorId(), 4);
    EXPECT_EQ(copied->GetUserValue(), 9u);
    EXPECT_EQ(copied->GetX(), 1);

    // A face of 40 characters keeps 31 and its terminator.
    const VStr<63> face("ABCDEFGHIJABCDEFGHIJABCDEFGHIJABCDEFGHIJ");
    frame.SetImeComposition(&face, 12, false, false, 3, 4);
    EXPECT_EQ(std::string(frame.GetCompositionFace()), "ABCDEFGHIJABCDEFGHIJABCDEFGHIJA");
    int32_t x = 0, y = 0;
    frame.GetCompositionPoint(&x, &y);
    EXPECT_EQ(x, 3);
    EXPECT_EQ(y, 4);
}

TEST(VFrame, CompareByPositionTopToBottomThenLeftToRight) {
    const VRect r1(10, 10, 1, 1), r2(20, 10, 1, 1), r3(0, 30, 1, 1);
    VFrame a(nullptr, &r1), b(nullptr, &r2), c(nullptr, &r3);
    const VFrame *pa = &a, *pb = &b, *pc = &c;
    // The comparison takes pointers to pointers, as a sort over an array of frame pointers passes
    // them. The vertical position decides first: c at 0,30 comes after a at 10,10 although it lies
    // further left.
    EXPECT_EQ(VFrame::CompareByPosition(&pa, &pb), -1);
    EXPECT_EQ(VFrame::CompareByPosition(&pb, &pa), 1);
    EXPECT_EQ(VFrame::CompareByPosition(&pa, &pc), -1);
    EXPECT_EQ(VFrame::CompareByPosition(&pc, &pa), 1);
    EXPECT_EQ(VFrame::CompareByPosition(&pa, &pa), 0);
}

}  // namespace

namespace {

// A root that answers commands from its own manager, as a window's task does.
class CommandRoot : public VView {
public:
    CommandRoot() : VView(nullptr, nullptr), commands(nullptr, -1) {}
    // Where the search for a command ends: frames below have no commands of their own and ask
    // upward until a view answers from its manager.
    VCommand* FindCommand(int32_t id) override { return commands.GetCommand(id); }
    VCommandMgr commands;
};

TEST(VFrame, CommandShortcutsFindTheCommandUpTheChain) {
    CommandRoot root;
    ASSERT_NE(root.commands.AddCommand(12, VStr<31>("Print")), nullptr);
    VView view(&root);
    VFrame frame(&view, nullptr);
    EXPECT_TRUE(frame.IsCommandEnabled(12));
    // The state is changed in the command the root found, so a later query from the frame reads it
    // back from there.
    frame.SetCommandEnabled(12, false, 0);
    EXPECT_FALSE(frame.IsCommandEnabled(12));
    frame.SetCommandLong(12, 7, 0);
    EXPECT_EQ(frame.GetCommandLong(12), 7);
    VStr<63> text;
    frame.GetCommandName(text, 12);
    EXPECT_EQ(text.CompareToCString("Print", kCharSetAnsi, true), 0);
    frame.SetCommandText(12, VStr<31>("two"), 0);
    frame.GetCommandValueText(text, 12);
    EXPECT_EQ(text.CompareToCString("two", kCharSetAnsi, true), 0);
    ASSERT_NE(frame.GetCommandNameRef(12), nullptr);
    // No command: nothing happens, neutral answers.
    frame.SetCommandLong(13, 1, 0);
    EXPECT_EQ(frame.GetCommandLong(13), 0);
    EXPECT_FALSE(frame.IsCommandEnabled(13));
    EXPECT_EQ(frame.GetCommandNameRef(13), nullptr);
    // The text still holds "two" from the lookup before; a missing command must empty it rather
    // than leave the old content.
    frame.GetCommandName(text, 13);
    EXPECT_TRUE(text.IsEmpty());
}

}  // namespace
