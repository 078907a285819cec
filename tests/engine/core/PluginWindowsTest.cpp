// Plug-in windows: opening and refusal, closing and its refusal, size
// limits, menu commands and memory failures, against a fake plug-in area.
#include "engine/core/PluginWindows.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine/process/ProcessRecords.h"
#include "engine/process/ProcessTable.h"
#include "engine/process/WindowTable.h"
#include "platform/toolbox/Memory.h"

namespace {

using mac::Rect;

// What the fake plug-in answers and what it was sent. CallArea works on the one global copy, which
// SetUp renews so that no answer or record passes from one test to the next.
struct FakePlugin {
    uint32_t reference = 55;  // set on the first call; 0 refuses
    bool refuseClosing = false;
    bool overlay = false;
    uint16_t limitsAnswer = 0;  // modifiers answered to what 50
    uint32_t limitsMessage = 0;
    std::vector<uint16_t> seen;  // what of every call
    std::vector<int16_t> actions;
};
FakePlugin gPlugin;
Rect gLimits;
bool gResized = false;

// Area names are Pascal strings: the length byte must be 4 before the letters are compared. 0
// means that no area has the name.
int16_t FindArea(const uint8_t* name) { return (name[0] == 4 && std::memcmp(name + 1, "Area", 4) == 0) ? 3 : 0; }

// Plays the plug-in's side. The event is shared: gAreaEvent.what says what is asked, and the
// answer is written back into the same record's message or modifiers. Each call is recorded before
// it is answered, so the tests can check order as well as content.
void CallArea(Handle record, int16_t action) {
    auto* r = reinterpret_cast<PluginAreaRecord*>(mac::HandleData(record));
    gPlugin.seen.push_back(gAreaEvent.what);
    gPlugin.actions.push_back(action);
    switch (gAreaEvent.what) {
        // The area's kind and number must already be in the record at this first call. The
        // reference stored here is what later identifies the window; leaving it 0 refuses the
        // opening.
        case kAreaOpening:
            EXPECT_EQ(r->objectKind, 9);
            EXPECT_EQ(r->subKind, 11);
            EXPECT_EQ(r->areaNumber, 3);
            r->privateReference = gPlugin.reference;
            break;
        // The message 0x100 is what makes the window's entry report a cursor overlay of 1.
        case kAreaOpened: gAreaEvent.message = gPlugin.overlay ? 0x100 : 0; break;
        case kAreaClosing:
            // Closing is sent twice, with action 1 and then 2; this plug-in refuses at the second.
            if (action == 2 && gPlugin.refuseClosing) gAreaEvent.message = kAreaRefusesClosing;
            break;
        case kAreaSizeLimits:
            gAreaEvent.modifiers = gPlugin.limitsAnswer;
            gAreaEvent.message = gPlugin.limitsMessage;
            break;
        default: break;
    }
}

// Only records the limits and reports success; no window changes its size.
bool ResizeWithin(uint32_t, const Rect& limits) {
    gLimits = limits;
    gResized = true;
    return true;
}

const uint8_t kArea[] = {4, 'A', 'r', 'e', 'a'};
const uint8_t kTitle[] = {1, 'P'};
// In the order top, left, bottom, right: 200 high and 300 wide.
const Rect kRect{100, 100, 300, 400};

class PluginWindowsTest : public ::testing::Test {
protected:
    void SetUp() override {
        gPlugin = FakePlugin{};
        gResized = false;
        InitScheduler();
        PluginWindowServices services;
        services.findAreaByName = FindArea;
        services.callPluginArea = CallArea;
        services.resizeWindowWithin = ResizeWithin;
        SetPluginWindowServices(services);
        InstallWindowPatches();
    }
    void TearDown() override {
        // Must come before the loop, which runs until no entry is left: a plug-in that still
        // refused could keep its window there. Entry 1 is fetched each time, since closing a
        // window takes its entry out.
        gPlugin.refuseClosing = false;
        while (GetPluginWindowCount() > 0) {
            PluginWindowEntry e;
            GetPluginWindowEntry(1, &e);
            ClosePluginAreaWindow(e.window, false);
        }
        SetPluginWindowServices({});
        RemoveWindowPatches();
        mac::DisposeAllWindows();
        DisposeSchedulerTables();
        DisposeProcessRecords();
    }
};

// The name is looked up first, so an unknown one leaves no window or entry and the plug-in is
// never called.
TEST_F(PluginWindowsTest, UnknownAreaOpensNothing) {
    const uint8_t other[] = {5, 'O', 't', 'h', 'e', 'r'};
    EXPECT_EQ(OpenPluginAreaWindow(other, kRect, kTitle, 8, 1), 0u);
    EXPECT_EQ(GetPluginWindowCount(), 0);
    EXPECT_EQ(mac::CountWindows(), 0);
    EXPECT_TRUE(gPlugin.seen.empty());
}

TEST_F(PluginWindowsTest, ReferenceLeftZeroRemovesTheWindow) {
    gPlugin.reference = 0;
    EXPECT_EQ(OpenPluginWindowRequest(kRect, kArea, kTitle), 0u);
    EXPECT_EQ(GetPluginWindowCount(), 0);
    EXPECT_EQ(mac::CountWindows(), 0);
    // Only the opening call was made: a refusal is followed by neither the opened nor a closing
    // call.
    EXPECT_EQ(gPlugin.seen, std::vector<uint16_t>{kAreaOpening});
    EXPECT_EQ(gPlugin.actions, std::vector<int16_t>{0});
}

TEST_F(PluginWindowsTest, OpenCloseAndOpenAgain) {
    gPlugin.overlay = true;
    // The request returns the plug-in's own reference, 55, and ClosePluginWindowRequest takes the
    // same number. OpenPluginAreaWindow, used further down, returns the window instead.
    EXPECT_EQ(OpenPluginWindowRequest(kRect, kArea, kTitle), 55u);
    ASSERT_EQ(GetPluginWindowCount(), 1);
    PluginWindowEntry e;
    ASSERT_TRUE(GetPluginWindowEntry(1, &e));
    EXPECT_EQ(e.cursorOverlay, 1);
    EXPECT_EQ(int16_t(e.areaNumber), 3);
    EXPECT_EQ(int32_t(e.closingState), 0);
    EXPECT_TRUE(IsPluginWindow(e.window));
    EXPECT_EQ(FindEntryIndexByReference(55), 1);
    EXPECT_EQ(gPlugin.seen, (std::vector<uint16_t>{kAreaOpening, kAreaOpened}));
    // The window table draws it through the plug-in.
    gPlugin.seen.clear();
    // Updating goes through the general window table, which shows that opening also registered the
    // window there.
    EXPECT_TRUE(CallWindowUpdateRoutine(e.window));
    EXPECT_EQ(gPlugin.seen, std::vector<uint16_t>{kAreaUpdate});
    gPlugin.seen.clear();
    gPlugin.actions.clear();
    EXPECT_TRUE(ClosePluginWindowRequest(55));
    EXPECT_EQ(gPlugin.seen, (std::vector<uint16_t>{kAreaClosing, kAreaClosing}));
    EXPECT_EQ(gPlugin.actions, (std::vector<int16_t>{1, 2}));
    EXPECT_EQ(GetPluginWindowCount(), 0);
    EXPECT_FALSE(mac::IsWindow(e.window));
    EXPECT_EQ(GetWindowKind(e.window), 0);  // gone from the window table too
    // Opening again after a close starts afresh: one entry, found at index 1 under the same
    // reference.
    EXPECT_NE(OpenPluginAreaWindow(kArea, kRect, kTitle, 8, 1), 0u);
    EXPECT_EQ(GetPluginWindowCount(), 1);
    EXPECT_EQ(FindEntryIndexByReference(55), 1);
}

TEST_F(PluginWindowsTest, Answer122KeepsTheWindowAndSends40) {
    const uint32_t window = OpenPluginAreaWindow(kArea, kRect, kTitle, 8, 1);
    ASSERT_NE(window, 0u);
    // Set only after the window is open, so that just the closing is refused.
    gPlugin.refuseClosing = true;
    gPlugin.seen.clear();
    EXPECT_FALSE(ClosePluginAreaWindow(window, true));
    // The refusal comes at the second closing call, and the plug-in is then told that closing was
    // given up. The window and its entry stay, with closing state 2 where an open window has 0.
    EXPECT_EQ(gPlugin.seen, (std::vector<uint16_t>{kAreaClosing, kAreaClosing, kAreaClosingRefused}));
    EXPECT_TRUE(mac::IsWindow(window));
    PluginWindowEntry e;
    ASSERT_TRUE(GetPluginWindowEntry(1, &e));
    EXPECT_EQ(int32_t(e.closingState), 2);
}

// The limits come in a Rect that is not an area on screen: left holds the minimum width and top
// the minimum height, while right is taken from the size asked for.
TEST_F(PluginWindowsTest, SizeLimitsDefaultTo100By70) {
    const uint32_t window = OpenPluginAreaWindow(kArea, kRect, kTitle, 8, 1);
    ASSERT_NE(window, 0u);
    const Rect asked{0, 0, 600, 800};
    gPlugin.seen.clear();
    PluginWindowResizeProc(window, &asked);
    ASSERT_TRUE(gResized);
    EXPECT_EQ(gLimits.left, kDefaultMinimumWidth);
    EXPECT_EQ(gLimits.top, kDefaultMinimumHeight);
    EXPECT_EQ(gLimits.right, 800);
    // The plug-in is asked for its limits first, and the resizing and resized calls follow.
    EXPECT_EQ(gPlugin.seen, (std::vector<uint16_t>{kAreaSizeLimits, kAreaResizing, kAreaResized}));
    // The plug-in's own limits: height in the high half, width in the low.
    gPlugin.limitsAnswer = kAreaGivesLimits;
    gPlugin.limitsMessage = (40u << 16) | 50u;
    PluginWindowResizeProc(window, &asked);
    EXPECT_EQ(gLimits.top, 40);
    EXPECT_EQ(gLimits.left, 50);
    // -1: the window must not be resized.
    gResized = false;
    // The modifiers still say that limits are given, so this tests the special message itself; the
    // resize service is not called at all.
    gPlugin.limitsMessage = 0xFFFFFFFFu;
    PluginWindowResizeProc(window, &asked);
    EXPECT_FALSE(gResized);
}

// A menu result holds the menu number in its high half and the item in its low half: (262 << 16) |
// 2 is item 2 of menu 262. Certain items become events of their own, here 30, 36 and 34, and item
// 4 of menu 8200 arrives as a general menu event. For a result that is not handled, the plug-in
// must hear nothing.
TEST_F(PluginWindowsTest, MenuCommandsReachTheFrontPluginWindow) {
    ASSERT_NE(OpenPluginAreaWindow(kArea, kRect, kTitle, 8, 1), 0u);
    struct Case {
        int32_t result;
        bool handled;
        uint16_t what;
    } cases[] = {{(262 << 16) | 1, true, 30}, {(262 << 16) | 2, true, 36}, {(1500 << 16) | 7, true, 34},
                 {(262 << 16) | 3, false, 0}, {(262 << 16) | 8, false, 0}, {(8200 << 16) | 4, true, kAreaMenuItem},
                 {(300 << 16) | 1, false, 0}};
    for (const Case& c : cases) {
        gPlugin.seen.clear();
        EXPECT_EQ(SendMenuToPluginWindow(c.result), c.handled) << c.result;
        if (c.handled) {
            EXPECT_EQ(gPlugin.seen, std::vector<uint16_t>{c.what}) << c.result;
        } else {
            EXPECT_TRUE(gPlugin.seen.empty()) << c.result;
        }
    }
}

TEST_F(PluginWindowsTest, MemoryFailureWhileOpeningLeavesNothing) {
    // Makes a different allocation fail in each round, so that every stage reached has to undo
    // what came before it.
    for (int32_t n = 1; n <= 4; ++n) {
        uint32_t window = 0;
        {
            // The failure ends with this block, so closing and the checks run with memory working
            // normally.
            mac::ScopedAllocationFailure fail(n);
            window = OpenPluginAreaWindow(kArea, kRect, kTitle, 8, 1);
        }
        // Opening may still succeed in a round. Then there must be exactly one entry, and closing
        // it has to leave as little behind as a failed opening.
        if (window) {
            EXPECT_EQ(GetPluginWindowCount(), 1) << n;
            EXPECT_TRUE(ClosePluginAreaWindow(window, false));
        }
        EXPECT_EQ(GetPluginWindowCount(), 0) << n;
        EXPECT_EQ(mac::CountWindows(), 0) << n;
    }
}

}  // namespace
