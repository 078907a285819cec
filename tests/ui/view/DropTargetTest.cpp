// Drop targets in the view tree: a frame with drag-and-drop properties
// accepts a drag of a kind in common and an offered flavour at points of
// its bounds widened by the margins; views ask their children from the
// topmost down and hidden views yield none.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "tests/support/ToolboxTexts.h"
#include "ui/graphics/VDragDropProperties.h"
#include "ui/view/VDragDropDragger.h"
#include "ui/view/VView.h"

namespace {

using test_support::Utf8Text;

class Target : public VFrame {
public:
    Target(VView* parent, const VRect& bounds, uint32_t kinds, const char* accepts) : VFrame(parent, &bounds) {
        fProperties.SetKinds(kinds);
        if (accepts) fProperties.AddFlavour(false, true, Utf8Text(accepts));
    }
    VDragDropProperties* GetDragDropProperties() override { return &fProperties; }
    void DragTrack(VDragDropDragger*, const VPoint& p, int32_t phase, intptr_t) override {
        heard.push_back({phase, p.GetX(), p.GetY()});
    }
    VDragDropProperties fProperties;
    std::vector<std::vector<int32_t>> heard;
};

VDragDropDragger* Offering(VFrame* owner, uint32_t kinds, const char* flavour) {
    auto* p = new VDragDropProperties;
    p->AddFlavour(true, false, Utf8Text(flavour));
    return new VDragDropDragger(owner, kinds, p);
}

TEST(DropTargets, TheTopmostAcceptingFrameUnderThePointWithinItsMarginsIsTheTarget) {
    const VRect whole(0, 0, 300, 200), corner(200, 100, 50, 50);
    VView root(nullptr, &whole);
    auto* low = new Target(&root, VRect(10, 10, 100, 50), 0x1, "text");
    auto* high = new Target(&root, VRect(50, 20, 100, 50), 0x1, "picture");
    new VFrame(&root, &corner);  // no properties
    low->fProperties.SetMargins(5, 4, 10, 0);  // x - 5, y - 4, width + 10, height + 0
    std::unique_ptr<VDragDropDragger> text(Offering(nullptr, 0x1, "text"));
    std::unique_ptr<VDragDropDragger> picture(Offering(nullptr, 0x3, "picture"));
    std::unique_ptr<VDragDropDragger> otherKind(Offering(nullptr, 0x2, "text"));
    struct Case {
        VDragDropDragger* drag;
        int32_t x, y;
        VFrame* target;
    };
    const Case cases[] = {
        {text.get(), 60, 30, low},       // the higher one does not take text
        {picture.get(), 60, 30, high},   // the higher one first
        {picture.get(), 20, 30, nullptr},
        {text.get(), 5, 6, low},         // left and top margins
        {text.get(), 4, 30, nullptr},
        {text.get(), 114, 30, low},      // right edge at 10 - 5 + 100 + 10
        {text.get(), 115, 30, nullptr},
        {text.get(), 20, 55, low},
        {text.get(), 20, 56, nullptr},   // no bottom margin
        {otherKind.get(), 20, 30, nullptr},
        {text.get(), 210, 110, nullptr},
    };
    for (const Case& c : cases)
        EXPECT_EQ(root.FindDropTarget(c.drag, VPoint(c.x, c.y)), c.target) << c.x << "," << c.y;
    // Hidden, the frame and then the whole view take no drop.
    low->SetVisible(false);
    EXPECT_EQ(root.FindDropTarget(text.get(), VPoint(20, 30)), nullptr);
    low->SetVisible(true);
    root.SetVisible(false);
    EXPECT_EQ(root.FindDropTarget(text.get(), VPoint(20, 30)), nullptr);
    // Properties of no kind accept nothing.
    root.SetVisible(true);
    low->fProperties.ClearKinds();
    EXPECT_EQ(root.FindDropTarget(text.get(), VPoint(20, 30)), nullptr);
}

TEST(DropTargets, ADragWithoutPropertiesOffersItsOwnersAndTellsFramesLocalPoints) {
    const VRect whole(0, 0, 300, 200);
    VView root(nullptr, &whole);
    auto* source = new Target(&root, VRect(0, 0, 40, 40), 0x1, nullptr);
    source->fProperties.AddFlavour(true, false, Utf8Text("row"));
    auto* sink = new Target(&root, VRect(100, 50, 40, 40), 0x1, "row");
    VDragDropDragger drag(source, 0x1, nullptr);
    EXPECT_EQ(drag.GetDragProperties(), &source->fProperties);
    EXPECT_TRUE(sink->AcceptsDrop(&drag, VPoint(1, 1)));
    VDragDropDragger orphan(nullptr, 0x1, nullptr);
    EXPECT_FALSE(sink->AcceptsDrop(&orphan, VPoint(1, 1)));
    int32_t sx = 0, sy = 0;
    sink->GetScreenOrigin(&sx, &sy);
    drag.NotifyFrame(sink, sx + 7, sy + 9, kDragEnter, 0);
    EXPECT_EQ(sink->heard, (std::vector<std::vector<int32_t>>{{kDragEnter, 7, 9}}));
}

}  // namespace
