// The drop hit test with drag-and-drop margins.
#include "engine/core/DropMargins.h"

#include <gtest/gtest.h>

namespace {

// Checks a drop hit test that widens a rectangle by margins and accepts points inside it.
// Properties stands in for the drop target and hands out fixed flags and margins; both are asked
// for through the DropTargetMargins interface, and flags of 0 must turn the test off whatever the
// margins are.
class Properties : public DropTargetMargins {
public:
    Properties(uint32_t flags, int32_t a, int32_t b, int32_t c, int32_t d) : fFlags(flags), fMargins{a, b, c, d} {}
    uint32_t GetFlags() const override { return fFlags; }
    void GetMargins(int32_t margins[4]) const override {
        for (int i = 0; i < 4; ++i) margins[i] = fMargins[i];
    }

private:
    uint32_t fFlags;
    int32_t fMargins[4];
};

}  // namespace

TEST(DropMargins, MarginsWidenTheRectangle) {
    // The margins come as left, right, top, bottom.
    const Properties margins(1, 5, 10, 2, 3);
    const mac::Rect rect{100, 200, 150, 300};
    // Widened to top 98, left 195, bottom 153, right 310.
    struct Case {
        int16_t v, h;
        bool inside;
    } cases[] = {
        {98, 195, true},   {97, 195, false},  {98, 194, false}, {152, 309, true},
        {153, 250, false}, {120, 310, false}, {100, 200, true},
    };
    // Top and left edges belong to the area, bottom and right do not: 152 and 309 are in, 153 and
    // 310 out.
    for (const Case& c : cases) {
        EXPECT_EQ(PointInDropMargins(&margins, &rect, ToolboxPoint{c.v, c.h}), c.inside) << c.v << "," << c.h;
    }
    EXPECT_EQ(rect.top, 100);  // the caller's rectangle is not changed
    EXPECT_EQ(rect.right, 300);
}

TEST(DropMargins, NoPropertiesOrClearFlagsNeverHit) {
    const mac::Rect rect{0, 0, 10, 10};
    const Properties clear(0, 5, 5, 5, 5);
    EXPECT_FALSE(PointInDropMargins(nullptr, &rect, ToolboxPoint{5, 5}));
    EXPECT_FALSE(PointInDropMargins(&clear, &rect, ToolboxPoint{5, 5}));
    // Clear flags decide before the rectangle is looked at, so it may be null here.
    EXPECT_FALSE(PointInDropMargins(&clear, nullptr, ToolboxPoint{5, 5}));

    // Zero margins: the plain rectangle test.
    const Properties zero(4, 0, 0, 0, 0);
    EXPECT_TRUE(PointInDropMargins(&zero, &rect, ToolboxPoint{0, 0}));
    EXPECT_FALSE(PointInDropMargins(&zero, &rect, ToolboxPoint{10, 5}));

    // 16-bit arithmetic: the low bits of each margin only.
    const Properties wide(1, 0x10001, 0, 0, 0);
    // 0x10001 cut to 16 bits is 1, so the left edge moves from 0 to -1 and not by 65537.
    EXPECT_TRUE(PointInDropMargins(&wide, &rect, ToolboxPoint{5, -1}));
    EXPECT_FALSE(PointInDropMargins(&wide, &rect, ToolboxPoint{5, -2}));
}
