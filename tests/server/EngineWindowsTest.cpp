// The application shell's windows and menus: menu bars of the structure
// acquired and released with their shared menus, the standard items and
// actions, the default font; engine windows fitted into the frame, the
// handler table and the messages only the owner's process gets, floating
// palettes shown after the delay while their window is in front; the
// clipboard window's picture and text.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "database/open/SettingResources.h"
#include "database/open/StructureUpgrade.h"
#include "engine/process/ProcessRecords.h"
#include "engine/process/Scheduler.h"
#include "engine/process/WindowTable.h"
#include "engine/resources/PseudoResManager.h"
#include "platform/toolbox/FourCharCode.h"
#include "platform/toolbox/QuickDrawPorts.h"
#include "platform/toolbox/Scrap.h"
#include "platform/toolbox/Windows.h"
#include "server/ApplicationMenuBars.h"
#include "server/ClipboardWindow.h"
#include "server/StandardMenuBars.h"
#include "server/WindowHandlers.h"
#include "tests/support/ProcessHarness.h"
#include "tests/support/TempFolder.h"

namespace engine_windows_test {
namespace {

using namespace shell;

// ---- Menu bars

class StructureMenuBars : public ::testing::Test {
protected:
    void SetUp() override {
        // When this check stops the set-up, TearDown still runs; fRef is then 0 and no file is
        // closed.
        ASSERT_TRUE(fFolder.Ok());
        InitPseudoResManager();
        fRef = PseudoCreateResFileAt(fFolder.Join("Menus.Q7B").c_str(), mac::FourCharCode("BAS5"),
                                     mac::FourCharCode("Q7>6"));
        ASSERT_GT(fRef, 0);
        // AddMenu, AddBar and ListBars name no file when they write, so the scratch file has to be
        // the current one before any of them runs.
        PseudoUseResFile(fRef);
    }
    void TearDown() override {
        // Loaded bars and the bar table go first, while the file they were read from is still
        // open; the resource manager is shut down last, after its file is closed.
        ResetApplicationMenuBars();
        openfolders::ClearMenuBarTable();
        if (fRef > 0) PseudoCloseResFile(fRef, false);
        ShutdownPseudoResManager();
    }
    // Builds one menu resource by hand: the item count as two bytes in this machine's order, then
    // from kMenuItemsOffset one record of fixed size per item. Bytes not written stay 0, so an
    // item has nothing but its text. A text must fit its record beside the length byte.
    void AddMenu(int16_t id, const std::vector<std::string>& items) {
        std::vector<uint8_t> menu(size_t(kMenuItemsOffset + kMenuItemRecordSize * int32_t(items.size())), 0);
        const int16_t count = int16_t(items.size());
        std::memcpy(menu.data(), &count, 2);
        for (size_t i = 0; i < items.size(); ++i) {
            uint8_t* item = menu.data() + kMenuItemsOffset + kMenuItemRecordSize * int32_t(i);
            item[0] = uint8_t(items[i].size());
            std::memcpy(item + 1, items[i].data(), items[i].size());
        }
        ASSERT_EQ(openfolders::WriteSetting(kMenuResourceType, id, menu), 0);
    }
    // A bar is a two-byte count followed by entries of kMenuBarEntrySize bytes, of which the first
    // two hold the menu's number and the rest stay 0. The menus named here must be written with
    // AddMenu as well, or the bar names a menu the file does not hold.
    void AddBar(int16_t id, const std::vector<int16_t>& menus) {
        std::vector<uint8_t> bar(size_t(kMenuBarEntriesOffset + kMenuBarEntrySize * int32_t(menus.size())), 0);
        const int16_t count = int16_t(menus.size());
        std::memcpy(bar.data(), &count, 2);
        for (size_t k = 0; k < menus.size(); ++k)
            std::memcpy(bar.data() + kMenuBarEntriesOffset + kMenuBarEntrySize * int32_t(k), &menus[k], 2);
        ASSERT_EQ(openfolders::WriteSetting(kMenuBarResourceType, id, bar), 0);
    }
    // 'LIBA' 0 names the bars by number; the opening reads it.
    void ListBars(const std::vector<int16_t>& ids) {
        // Two bytes for the count and two for each number: {128, 129} makes six bytes holding 2,
        // 128, 129. The place in this list, counted from 1, is the number AcquireMenuBar takes, so
        // bar 1 is resource 128 and bar 2 is 129.
        std::vector<uint8_t> list(2 + 2 * ids.size());
        const int16_t count = int16_t(ids.size());
        std::memcpy(list.data(), &count, 2);
        for (size_t i = 0; i < ids.size(); ++i) std::memcpy(list.data() + 2 + 2 * i, &ids[i], 2);
        ASSERT_EQ(openfolders::WriteSetting(mac::FourCharCode("LIBA"), 0, list), 0);
        // Reads the list back, so it has to come after the write, and it is told the same count
        // the list holds.
        ASSERT_EQ(openfolders::LoadOrConvertMenuBars(int16_t(ids.size())), 0);
    }

    TempFolder fFolder{"menubars"};
    // Stays 0 until SetUp has made the file; TearDown takes a value above 0 as a file to close.
    int16_t fRef = 0;
};

// Follows two levels of counting. Bar 128 holds menus 300 and 301, bar 129 holds 301 and 302.
// Acquiring bar 1 twice and bar 2 once makes three distinct menus, with 301 counted once for each
// acquisition, not once for each bar.
TEST_F(StructureMenuBars, BarsAreSharedByTheirHoldersAndFreedWithTheLast) {
    AddMenu(300, {"New", "Open", "Close"});
    AddMenu(301, {"Find"});
    AddMenu(302, {"Help"});
    AddBar(128, {300, 301});
    AddBar(129, {301, 302});
    ListBars({128, 129});
    // Bar 0 and a bar beyond the table answer none.
    EXPECT_EQ(AcquireMenuBar(0, true), nullptr);
    // Two bars are listed, so 3 is the first number beyond the table.
    EXPECT_EQ(AcquireMenuBar(3, true), nullptr);
    LoadedMenuBar* first = AcquireMenuBar(1, true);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(AcquireMenuBar(1, true), first);
    EXPECT_EQ(first->references, 2);
    ASSERT_EQ(first->menus.size(), 2u);
    ASSERT_TRUE(first->menus[0]->layerMenu);
    EXPECT_EQ(first->menus[0]->layerMenu->items.size(), 3u);
    EXPECT_EQ(first->menus[0]->layerMenu->items[1].text, "Open");
    // Copied out now because the menu's record is freed by the last release, after which the test
    // still asks whether the number is in use.
    const int16_t layerId = first->menus[0]->layerMenu->id;
    EXPECT_GE(layerId, kFirstLayerMenuId);
    EXPECT_TRUE(LayerMenuIdInUse(layerId));
    // The second bar shares menu 301: one record, held three times.
    LoadedMenuBar* second = AcquireMenuBar(2, false);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(LoadedMenus().size(), 3u);
    EXPECT_EQ(second->menus[0], first->menus[1]);
    EXPECT_EQ(second->menus[0]->references, 3);
    // Bar 2 has one holder, so this frees it: menu 302 goes with it, while 301 is still held
    // through bar 1. Three loaded menus become two.
    ReleaseMenuBar(2);
    EXPECT_EQ(LoadedMenus().size(), 2u);
    ReleaseMenuBar(1);
    // Bar 1 was acquired twice; the first release takes its count from 2 to 1 and must leave both
    // of its menus loaded.
    EXPECT_EQ(LoadedMenus().size(), 2u);
    ReleaseMenuBar(1);
    EXPECT_TRUE(LoadedMenus().empty());
    EXPECT_FALSE(LayerMenuIdInUse(layerId));
    // Released again: nothing left to free.
    ReleaseMenuBar(1);
    EXPECT_TRUE(LoadedMenus().empty());
}

// A new bar starts with a count of 1 for its creator, which is why the first AddRef answers 2.
// Once Release has answered 0 the pointer is dead and must not be used again.
TEST(ProcessMenuBar, AddRefAndReleaseAnswerTheNewCount) {
    VQ7MenuBar* bar = new VQ7MenuBar(0);
    EXPECT_EQ(bar->AddRef(), 2);
    EXPECT_EQ(bar->Release(), 1);
    EXPECT_EQ(bar->Release(), 0);  // deleted
}

// Indexed by the action's number, which starts at 1, hence the one extra entry. It stands outside
// the test so that the lambda given to the services can read it without a capture.
int32_t gActionItems[kStandardActionCount + 1] = {};

TEST(StandardMenuItems, ActionsFlaggedMinusOneAreLeftAlone) {
    BuildStandardMenuBars();
    LayerMenuRef edit = EditMenu();
    ASSERT_TRUE(edit);
    while (edit->items.size() < 12) AppendLayerMenuItem(*edit, "item");
    // Actions 1 to 3 are items 262/1..3.
    for (int16_t a = 1; a <= 3; ++a) gActionItems[a] = int32_t(uint32_t(kEditMenuId) << 16 | uint16_t(a));
    MenuItemServices services;
    // Actions above 3 answer 0, meaning they have no menu item; that is what makes the state of
    // action 4 come back as 0 further down.
    services.standardItemOfAction = [](int16_t action) { return action <= 3 ? gActionItems[action] : 0; };
    SetMenuItemServices(services);
    int16_t flags[kStandardActionCount];
    // Each action starts at -1, so what changes in the menu comes from the two entries set below.
    // Entry n of the array belongs to action n + 1.
    std::fill(std::begin(flags), std::end(flags), int16_t(-1));
    flags[0] = 0;  // disable action 1
    flags[1] = 1;  // enable action 2
    // Items 2 and 3 both start disabled: the enabling of item 2 is then visible, and item 3 shows
    // that -1 did not enable it.
    edit->items[1].enabled = false;
    edit->items[2].enabled = false;  // action 3 stays as it is: -1
    EnableStandardActions(flags);
    EXPECT_FALSE(edit->items[0].enabled);
    EXPECT_TRUE(edit->items[1].enabled);
    EXPECT_FALSE(edit->items[2].enabled);
    int16_t states[kStandardActionCount] = {};
    // Preset to 1, so that a 0 read afterwards must have been written by the call, both for a
    // disabled item and for an action without an item.
    states[0] = states[1] = states[2] = 1;
    states[3] = 1;  // no item
    GetStandardActionStates(states);
    EXPECT_EQ(states[0], 0);
    EXPECT_EQ(states[1], 1);
    EXPECT_EQ(states[2], 0);
    EXPECT_EQ(states[3], 0);
    // (262, 11): answered untested, 0 when tested and disabled.
    const uint32_t code = uint32_t(kEditMenuId) << 16 | 11;
    // The code holds the menu's number in its high word and the item's, counted from 1, in its low
    // word. Item 11 is therefore items[10], and with menu 262 the code is 262 * 65536 + 11 =
    // 17170443.
    edit->items[10].enabled = false;
    EXPECT_EQ(GetStandardItemIfEnabled(code, false), code);
    EXPECT_EQ(GetStandardItemIfEnabled(code, true), 0u);
    // Preset to -1 to show that a failed lookup writes 0 as well as answering null; item 99 lies
    // past the twelve the menu was filled up to.
    int16_t item = -1;
    EXPECT_EQ(GetStandardMenuItem(uint32_t(kEditMenuId) << 16 | 99, &item), nullptr);
    EXPECT_EQ(item, 0);
    // The services are shared by the whole program, so the empty set is put back before another
    // test can reach this lambda.
    SetMenuItemServices(MenuItemServices{});
    ResetApplicationMenuBars();
}

TEST(DefaultFont, WithoutStyleOrPreferenceItIsFontOneAtNine) {
    ResetApplicationMenuBars();
    int16_t font = 0, size = 0;
    GetDefaultFont(&font, &size);
    EXPECT_EQ(font, 1);
    EXPECT_EQ(size, 9);
    // Each output starts with a value other than the one expected, so that an output the call
    // leaves untouched fails the check.
    int16_t choice = 0, item = 1, menu = 1;
    bool flag = true;
    GetNoMenuChoice(&choice, &item, &menu, &flag);
    EXPECT_EQ(choice, 255);
    EXPECT_EQ(item, 0);
    EXPECT_EQ(menu, 0);
    EXPECT_FALSE(flag);
}

// ---- Engine windows

class EngineWindows : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(InitWindowTable());
        RegisterWindowHandlers();
    }
    void TearDown() override {
        ResetWindowHandlers();
        // Windows are disposed while the window table still exists; the table goes last, in the
        // reverse of the set-up.
        mac::DisposeAllWindows();
        DisposeWindowTable();
    }
    ProcessHarness fHarness;
};

TEST_F(EngineWindows, TheHandlerTableHoldsTheEnginesFiveEntries) {
    ASSERT_EQ(WindowHandlerCount(), 5);
    const uint32_t codes[] = {kRuntimeExplorerCode, kToolBarCode, kDialogWindowCode, kUserWindowCode,
                              kTableWindowCode};
    for (int16_t i = 0; i < 5; ++i) {
        // Positions count from 0 here, and the second entry, the tool bar's, is the one with its
        // flag set.
        EXPECT_EQ(WindowHandlerAt(i)->code, codes[i]);
        EXPECT_EQ(WindowHandlerAt(i)->flag, i == 1 ? 1 : 0);
    }
    EXPECT_EQ(FindWindowHandler(kDialogWindowCode), &DialogWindowHandler);
    // The clipboard's code has no entry.
    EXPECT_EQ(WindowHandlerIndex(kClipboardWindowCode), 0);
}

// Fitting moves a window without resizing it: {-300, 400, -100, 700} is 200 high and 300 wide, and
// at 50, 20 it becomes {50, 20, 250, 320}.
TEST_F(EngineWindows, BoundsAboveTheFrameAreMovedBelowItAndTheIconIsReset) {
    struct Case {
        mac::Rect bounds;
        bool fit;
        mac::Rect expected;
    };
    const Case cases[] = {
        // The title strip above the frame's content: moved to 50, 20.
        {{-300, 400, -100, 700}, true, {50, 20, 250, 320}},
        // Inside: kept.
        {{100, 120, 300, 420}, true, {100, 120, 300, 420}},
        // A top of -1000 or less is used unchanged.
        {{-1000, 5, -800, 105}, true, {-1000, 5, -800, 105}},
        // Not fitted: kept.
        {{-300, 400, -100, 700}, false, {-300, 400, -100, 700}},
    };
    for (const Case& c : cases) {
        // The icon applies to the next window alone. It is set again for each case, so the check
        // after each creation shows that creating a window returns it to the default whether the
        // bounds were fitted or not.
        SetNextWindowIcon(300);
        const uint8_t title[] = {4, 'T', 'e', 's', 't'};
        const mac::WindowRef w = NewEngineWindow(c.bounds, c.fit, title, true, 0, kDocumentWindowKind,
                                                 mac::kWindowInFront, true, 0);
        ASSERT_NE(w, 0u);
        const mac::Rect r = mac::GetWindowBounds(w);
        EXPECT_EQ(r.top, c.expected.top);
        EXPECT_EQ(r.left, c.expected.left);
        EXPECT_EQ(r.bottom, c.expected.bottom);
        EXPECT_EQ(r.right, c.expected.right);
        EXPECT_EQ(GetNextWindowIcon(), kDefaultWindowIcon);
    }
}

// Written by the handler registered below, whose lambda has no captures and so can reach nothing
// local to the test.
int32_t gHandlerCalls = 0;
int16_t gLastMessage = 0;

TEST_F(EngineWindows, MessagesReachTheHandlerOnlyFromTheOwnersProcess) {
    RegisterWindowHandler(kUserWindowCode, [](mac::WindowRef, int32_t, int16_t message, const uint8_t*, uintptr_t) {
        ++gHandlerCalls;
        gLastMessage = message;
        return int32_t(0);
    });
    // A global keeps its count when tests are repeated in one program, so it is cleared before the
    // wait for exactly one call.
    gHandlerCalls = 0;
    // Each flag starts at the opposite of its expected answer; a send that did not run would leave
    // it wrong.
    bool fromOwner = false, fromOther = true;
    mac::WindowRef window = 0;
    const int16_t owner = fHarness.Launch([&] {
        window = NewEngineWindow({100, 100, 200, 200}, true, nullptr, true, 0, kDocumentWindowKind,
                                 mac::kWindowInFront, true, 0);
        AttachWindowHandler(window, kUserWindowCode, 77);
        fromOwner = SendWindowMessage(9, nullptr, window, 0);
    });
    ASSERT_GT(owner, 0);
    // Two conditions are awaited together: the window's reference must have been handed out before
    // the second process uses it, and the owner's own message must have been counted.
    ASSERT_TRUE(fHarness.RunUntil([&] { return window != 0 && gHandlerCalls == 1; }, 50));
    bool done = false;
    fHarness.Launch([&] {
        fromOther = SendWindowMessage(9, nullptr, window, 0);
        done = true;
    });
    ASSERT_TRUE(fHarness.RunUntil([&] { return done; }, 50));
    EXPECT_TRUE(fromOwner);
    EXPECT_FALSE(fromOther);
    EXPECT_EQ(gHandlerCalls, 1);
    EXPECT_EQ(gLastMessage, 9);
}

// Showing and hiding each take two updates: one notices that the front window has changed and
// starts the wait, a later one, after more than the 30 ticks, acts on it. The steps of 31 ticks
// are just past that delay.
TEST_F(EngineWindows, AFormPaletteShowsOnlyWhileAFormIsInFrontAfterTheDelay) {
    SetPaletteDelay(30);
    bool ready = false, finished = false;
    mac::WindowRef form = 0, table = 0, palette = 0;
    fHarness.Launch([&] {
        palette = NewEngineWindow({60, 600, 200, 700}, false, nullptr, false, 0, kFloatingWindowKind,
                                  mac::kWindowInFront, false, 0);
        AttachWindowHandler(palette, kUserWindowCode, 0);
        SetPaletteGroup(palette, kFormWindowCode);
        table = NewEngineWindow({100, 100, 300, 400}, true, nullptr, true, 0, kDocumentWindowKind,
                                mac::kWindowInFront, true, 0);
        AttachWindowHandler(table, kTableWindowCode, 0);
        form = NewEngineWindow({120, 120, 320, 420}, true, nullptr, true, 0, kDocumentWindowKind,
                               mac::kWindowInFront, true, 0);
        AttachWindowHandler(form, kFormWindowCode, 0);
        ready = true;
        // The windows live with their process.
        while (!finished) {
            // Sleeping and yielding in each round gives the other processes their turn; without it
            // this loop would not let the test go on to set finished.
            PutProcessToSleep(int16_t(GetCurrentProcessNumber()), 1);
            YieldAbsolute();
        }
    });
    ASSERT_TRUE(fHarness.RunUntil([&] { return ready; }, 50));
    mac::SelectWindow(form);
    UpdateFloatingPalettes(true);
    EXPECT_FALSE(mac::IsWindowVisible(palette));  // the delay has not passed
    ProcessHarness::AdvanceTicks(31);
    UpdateFloatingPalettes(false);
    EXPECT_TRUE(mac::IsWindowVisible(palette));
    // A table window in front: hidden, again only after the delay.
    mac::SelectWindow(table);
    UpdateFloatingPalettes(false);
    EXPECT_TRUE(mac::IsWindowVisible(palette));
    ProcessHarness::AdvanceTicks(31);
    UpdateFloatingPalettes(false);
    EXPECT_FALSE(mac::IsWindowVisible(palette));
    // Besides being invisible, the palette is marked as hidden by its group's rule.
    EXPECT_TRUE(PaletteHiddenByRule(palette));
    // Reassigned to the table's code, then restored.
    ReassignPaletteGroup(kFormWindowCode, kTableWindowCode, false);
    // The new group takes effect by the same two steps: the first update sees that the table in
    // front now suits the palette, the second, 31 ticks later, shows it.
    ProcessHarness::AdvanceTicks(31);
    UpdateFloatingPalettes(false);
    ProcessHarness::AdvanceTicks(31);
    UpdateFloatingPalettes(false);
    EXPECT_TRUE(mac::IsWindowVisible(palette));
    // With true as the last argument the earlier group is put back; the 0 does not become the
    // group, as the next check shows.
    ReassignPaletteGroup(kFormWindowCode, 0, true);
    EXPECT_EQ(PaletteGroup(palette), kFormWindowCode);
    HideAllFloatingPalettes();
    EXPECT_FALSE(mac::IsWindowVisible(palette));
    finished = true;
}

// ---- The clipboard window

TEST_F(EngineWindows, TheClipboardShowsItsPictureFirstAndAtMost32700Characters) {
    struct Case {
        bool picture;
        size_t textLength;
        ClipboardShown shown;
        int32_t expectedText;
    };
    const Case cases[] = {
        {true, 10, ClipboardShown::kPicture, 0},
        {false, 40000, ClipboardShown::kText, kMostClipboardTextShown},
        {false, 5, ClipboardShown::kText, 5},
    };
    for (const Case& c : cases) {
        // Emptied for each case, since the picture of the first one would otherwise still be there
        // and be shown before the text of the next two.
        ASSERT_EQ(mac::ZeroScrap(), 0);
        if (c.picture) {
            // A picture: its size, then its frame (top, left, bottom, right).
            const int16_t header[5] = {10, 30, 40, 130, 240};
            ASSERT_EQ(mac::PutScrap(sizeof header, 0x50494354, header), 0);
        }
        // In the first case picture and text are both on the clipboard, and the text length
        // reported is 0. Of the 40000 characters in the second, kMostClipboardTextShown are shown;
        // the 5 of the third are shown whole.
        const std::string text(c.textLength, 'x');
        ASSERT_EQ(mac::PutScrap(int32_t(text.size()), 0x54455854, text.data()), 0);
        bool done = false;
        fHarness.Launch([&] {
            ShowClipboardWindow();
            const mac::WindowRef first = ClipboardWindow();
            ShowClipboardWindow();  // one window, brought to the front
            EXPECT_EQ(ClipboardWindow(), first);
            EXPECT_EQ(mac::FrontWindow(), first);
            DrawClipboardWindow();
            done = true;
        });
        ASSERT_TRUE(fHarness.RunUntil([&] { return done; }, 50));
        EXPECT_EQ(LastClipboardView().shown, c.shown);
        EXPECT_EQ(LastClipboardView().textLength, c.expectedText);
        if (c.picture) {
            // The frame is moved to start at 0, 0 with its size kept: 130 - 30 gives the bottom of
            // 100, 240 - 40 the right edge of 200.
            EXPECT_EQ(LastClipboardView().pictureFrame.top, 0);
            EXPECT_EQ(LastClipboardView().pictureFrame.left, 0);
            EXPECT_EQ(LastClipboardView().pictureFrame.bottom, 100);
            EXPECT_EQ(LastClipboardView().pictureFrame.right, 200);
        }
        CloseClipboardWindow();
        EXPECT_EQ(ClipboardWindow(), 0u);
        CloseClipboardWindow();  // without a window: nothing
    }
    ResetClipboardWindow();
}

}  // namespace
}  // namespace engine_windows_test
