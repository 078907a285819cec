// The toolkit's objects behind the engine object layer: made at binding,
// gone at unbinding, and the table-and-field menu built of text menus.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "engine/objects/EngineBinding.h"
#include "engine/objects/VEngine.h"
#include "platform/toolbox/FourCharCode.h"
#include "tests/support/RecordingEngine.h"
#include "toolbox/strings/VUniString.h"
#include "ui/events/VClipScrap.h"
#include "ui/graphics/VPainterKinds.h"
#include "ui/menus/EngineLayerUi.h"
#include "ui/menus/VTextMenu.h"
#include "ui/view/VCursor.h"
#include "ui/view/VTip.h"

namespace {

using namespace recording_engine;

TEST(EngineLayerUi, BindingMakesTheToolkitSingletons) {
    // Installed before the binding, since it is the binding that makes the objects.
    InstallEngineLayerUi();
    BindEngineLayer(&Answer, 1033);
    EXPECT_NE(dynamic_cast<VCursor*>(GetLayerCursor()), nullptr);
    EXPECT_NE(dynamic_cast<VTip*>(GetLayerTip()), nullptr);
    EXPECT_NE(dynamic_cast<VClipScrap*>(GetLayerClipScrap()), nullptr);
    UnbindEngineLayer();
    EXPECT_EQ(GetLayerCursor(), nullptr);
    EXPECT_EQ(GetLayerClipScrap(), nullptr);
}

TEST(EngineLayerUi, FailedSingletonsStayNullAndBindingGoesOn) {
    InstallEngineLayerUi();
    {
        // The failure lasts only for this block. It has to end before the second binding below,
        // which needs memory to make the same objects.
        mac::ScopedAllocationFailure fail(0);
        mac::FailAllAllocations(true);
        BindEngineLayer(&Answer, 1033);
    }
    // Being bound does not depend on the objects: the layer counts as bound while its engine,
    // cursor, tip and scrap are all null, so a caller must check each pointer as well.
    EXPECT_TRUE(IsEngineLayerBound());
    EXPECT_EQ(GetLayerEngine(), nullptr);
    EXPECT_EQ(GetLayerCursor(), nullptr);
    EXPECT_EQ(GetLayerTip(), nullptr);
    EXPECT_EQ(GetLayerClipScrap(), nullptr);
    UnbindEngineLayer();
    EXPECT_FALSE(IsEngineLayerBound());
    // Bound again with memory, everything is there.
    BindEngineLayer(&Answer, 1033);
    EXPECT_NE(GetLayerEngine(), nullptr);
    EXPECT_NE(GetLayerTip(), nullptr);
    UnbindEngineLayer();
}

// Installs the toolkit's side before the base fixture's own set-up runs, so that whatever the base
// sets up already finds it in place.
class EngineLayerMenus : public RecordingEngineTest {
protected:
    void SetUp() override {
        InstallEngineLayerUi();
        RecordingEngineTest::SetUp();
    }
};

Field Named(const char* name, int16_t type) {
    Field f;
    f.name = name;
    f.type = type;
    return f;
}

TEST_F(EngineLayerMenus, TableFieldMenuIsATextMenuTree) {
    Table t;
    t.name = "Visits";
    t.fields = {Named("Date", 4), Named("Cost", 1)};
    // Filled in before the menu is asked for, as its tables and fields come from here.
    Recorder().tables = {t};
    VObject* made = Engine().NewTableFieldMenu(301, VStr<10>("Pick"), 0, nullptr, false);
    VTextMenu* menu = AsTextMenu(made);
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->GetMenuId(), 301);
    ASSERT_EQ(menu->CountItems(), 1);
    VTextMenu* sub = menu->GetItem(1)->GetSubMenu();
    ASSERT_NE(sub, nullptr);
    EXPECT_EQ(sub->GetTitle().CompareToCString("Visits", kCharSetMac, true), 0);
    ASSERT_EQ(sub->CountItems(), 2);
    auto* cost = dynamic_cast<VMenuItemText*>(sub->GetItem(2));
    ASSERT_NE(cost, nullptr);
    // The value packs the table's number above the field's 16 bits: table 1, field 2 gives 65536 +
    // 2 = 65538. Both count from 1.
    EXPECT_EQ(cost->GetValue(), (1 << 16) | 2);
    // The widest title, as the measuring painter's default font measures it.
    VComputingPainter measure;
    // Rounded up after the maximum is taken, so that a fraction of a pixel does not cut off the
    // widest title: 23.2 would become 24.
    const int32_t widest = int32_t(std::ceil(std::max(measure.GetStringWidth(VStr<10>("Date")),
                                                      measure.GetStringWidth(VStr<10>("Cost")))));
    // Without this, a painter that measured nothing would let the next check pass as 0 equal to 0.
    EXPECT_GT(widest, 0);
    EXPECT_EQ(sub->GetWidth(), widest);
    // One table makes one item; a position past the end answers null.
    EXPECT_EQ(menu->GetItem(2), nullptr);
    delete made;
}

TEST(ToolkitLeastForms, ClipScrapKeepsOneCopyPerType) {
    VClipScrap scrap;
    const uint32_t text = mac::FourCharCode("TEXT");
    EXPECT_TRUE(scrap.Put(text, "abc", 3));
    EXPECT_TRUE(scrap.Put(text, "hello", 5));
    // The second text replaced the first of its type: 5 bytes, neither 3 nor 8 for both together.
    EXPECT_EQ(scrap.GetSize(text), 5);
    Handle h = scrap.Get(text);
    ASSERT_NE(h, 0u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(mac::HandleData(h)), 5), "hello");
    // The handle from Get is the caller's to dispose of, and the scrap still reports its 5 bytes
    // afterwards.
    mac::DisposeHandle(h);
    {
        mac::ScopedAllocationFailure fail(1);
        EXPECT_FALSE(scrap.Put(text, "x", 1));
    }
    // A Put that fails leaves the earlier copy in place, so the size is neither 1 nor 0.
    EXPECT_EQ(scrap.GetSize(text), 5);
    EXPECT_EQ(scrap.Get(mac::FourCharCode("PICT")), 0u);
    scrap.Clear();
    EXPECT_FALSE(scrap.Has(text));
}

TEST(ToolkitLeastForms, CursorHidingNestsAndTipsKeepTheirArea) {
    VCursor cursor;
    cursor.Hide();
    cursor.Hide();
    cursor.Show();
    // Two hides and one show leave one hide open. The next show brings the cursor back, and the
    // one after it has nothing to undo.
    EXPECT_FALSE(cursor.IsVisible());
    cursor.Show();
    cursor.Show();
    EXPECT_TRUE(cursor.IsVisible());
    cursor.Set(VCursor::kWatch);
    EXPECT_EQ(cursor.Get(), VCursor::kWatch);
    VTip tip;
    tip.Show(VStr<10>("Hint"), VTip::Area{1, 2, 3, 4});
    EXPECT_TRUE(tip.IsShown());
    // The area's fourth number is its right edge.
    EXPECT_EQ(tip.GetArea().right, 4);
    tip.Hide();
    EXPECT_FALSE(tip.IsShown());
}

}  // namespace
