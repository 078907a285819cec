// The pop-up menu of a frame: a text menu of a string list's texts, whose
// choice reaches the frame's chain as a notification; headless, nobody can
// choose, so a pop-up answers nothing and notifies nobody.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "platform/toolbox/Memory.h"
#include "platform/toolbox/WindowSystem.h"
#include "tests/support/ToolboxTexts.h"
#include "toolbox/resources/VMemResFile.h"
#include "toolbox/strings/VUniString.h"
#include "toolbox/values/LangArrays.h"
#include "ui/menus/EngineLayerUi.h"
#include "ui/menus/VTextMenu.h"
#include "ui/view/PopUpMenus.h"
#include "ui/view/VView.h"

namespace {

class Heard : public VView {
public:
    explicit Heard(const VRect& bounds) : VView(nullptr, &bounds) {}
    bool Notify(VFrame* sender, int32_t code, intptr_t param) override {
        heard.emplace_back(code, int32_t(param));
        return VView::Notify(sender, code, param);
    }
    std::vector<std::pair<int32_t, int32_t>> heard;
};

class PopUpMenuTest : public ::testing::Test {
protected:
    void SetUp() override {
        InstallEngineLayerUi();
        fStore = mac::NewHandle(0);
        fFile = new VMemResFile(fStore, true);
        ASSERT_TRUE(fFile->IsOpen());
        std::unique_ptr<LangTextArray> texts = NewLangTextArray();
        for (const char* t : {"Hide", "Dock", "Customise"}) texts->AppendText(new VStr<255>(t), false);
        ASSERT_EQ(fFile->AddStringList(*texts, 9000, nullptr, kResTypeStringList), 9000);
        fRoot = new Heard(VRect(0, 0, 200, 100));
        fChild = new VFrame(fRoot, nullptr);
    }
    void TearDown() override {
        delete fRoot;
        delete fFile;
        mac::DisposeHandle(fStore);
        SetPopUpMenuHooks({});
    }
    Handle fStore = 0;
    VMemResFile* fFile = nullptr;
    Heard* fRoot = nullptr;
    VFrame* fChild = nullptr;
};

TEST_F(PopUpMenuTest, AStringListMenuHoldsItsTextsAndAChoiceNotifiesTheOwnerWithThePosition) {
    VTextMenu menu(fChild, nullptr, 0, fFile, 9000);
    ASSERT_EQ(menu.CountItems(), 3);
    VStr<255> text;
    menu.GetItemText(3, text);
    EXPECT_EQ(test_support::Utf8Of(text), "Customise");
    menu.GetItemText(4, text);
    EXPECT_TRUE(text.IsEmpty());
    menu.SelectItem(2);
    menu.SelectItem(4);  // no such item: nothing
    menu.SelectItem(0);
    EXPECT_EQ(fRoot->heard, (std::vector<std::pair<int32_t, int32_t>>{{0, 2}}));
    // A missing list, or no file, makes an empty menu that pops up nothing.
    VTextMenu missing(fChild, nullptr, 0, fFile, 9001);
    EXPECT_EQ(missing.CountItems(), 0);
    EXPECT_EQ(VTextMenu(fChild, nullptr, 0, nullptr, 9000).CountItems(), 0);
}

TEST_F(PopUpMenuTest, HeadlessNobodyChoosesSoThePopUpAnswersNothing) {
    ASSERT_EQ(mac::GetWindowSystemHooks().windowChanged, nullptr);
    const int32_t windows = mac::CountWindows();
    EXPECT_EQ(fChild->ShowPopupMenu(fFile, 9000, 5, 5, true), 0);
    EXPECT_TRUE(fRoot->heard.empty());
    EXPECT_EQ(mac::CountWindows(), windows);  // nothing was shown
    // Without the menus installed a frame shows nothing either.
    SetPopUpMenuHooks({});
    EXPECT_EQ(fChild->ShowPopupMenu(fFile, 9000, 5, 5, false), 0);
}

TEST(PopUpLayout, TheItemUnderAPointOfThePopUp) {
    struct Case {
        int32_t x, y;
        int16_t item;
    };
    for (const Case& c : {Case{0, 0, 1}, Case{79, kPopUpRowHeight - 1, 1}, Case{10, kPopUpRowHeight, 2},
                          Case{10, 3 * kPopUpRowHeight - 1, 3}, Case{10, 3 * kPopUpRowHeight, 0}, Case{-1, 5, 0},
                          Case{80, 5, 0}, Case{5, -1, 0}})
        EXPECT_EQ(PopUpItemAt(c.x, c.y, 80, 3), c.item) << c.x << "," << c.y;
}

}  // namespace
