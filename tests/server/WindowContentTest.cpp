// Tests of the whole-content invalidation: a window of the table gets its
// whole port rectangle to redraw, one outside the table nothing; a floating
// window's pending redraw is dropped.
#include "server/WindowContent.h"

#include <gtest/gtest.h>

#include "engine/process/ProcessRecords.h"
#include "engine/process/ProcessTable.h"
#include "engine/process/Scheduler.h"
#include "engine/process/WindowTable.h"
#include "platform/toolbox/Regions.h"
#include "platform/toolbox/Windows.h"

namespace {

// Sets up the scheduler before the window patches and takes things down in the opposite order:
// patches, windows, then the tables.
class WindowContentTest : public ::testing::Test {
protected:
    void SetUp() override {
        InitScheduler();
        InstallWindowPatches();
    }
    void TearDown() override {
        RemoveWindowPatches();
        mac::DisposeAllWindows();
        DisposeSchedulerTables();
        DisposeProcessRecords();
    }
};

// A length byte of 1 and the one character, the form in which the window calls take a title.
const uint8_t kWindowTitle[] = {1, 'W'};

TEST_F(WindowContentTest, TheWholeContentOfATableWindowIsRedrawn) {
    const mac::WindowRef w = mac::NewWindow({100, 100, 300, 400}, kWindowTitle, true, 0, mac::kWindowInFront, true, 0);
    // A new visible window still has its first redraw pending. Taking it and running one update
    // clears it, so the redraw found later can only come from InvalWindowContent.
    TakeSystemUpdate(w);
    BeginWindowUpdate(w);
    EndWindowUpdate(w);
    ASSERT_FALSE(WindowNeedsUpdate(w));
    shell::InvalWindowContent(w);
    ASSERT_TRUE(WindowNeedsUpdate(w));
    // The region is in screen coordinates: it equals the rectangle the window was made with and
    // does not start at 0, 0.
    EXPECT_TRUE(mac::EqualRect(mac::GetRegionBounds(GetUpdateNodeRegion(w)), mac::Rect{100, 100, 300, 400}));
}

TEST_F(WindowContentTest, AWindowOutsideTheTableIsLeftAlone) {
    // LayerNewWindow makes the window without entering it in the table, which the failed
    // CopyWindowEntry confirms before the real check.
    const mac::WindowRef w = mac::LayerNewWindow({10, 10, 50, 50}, kWindowTitle, true, 0, mac::kWindowInFront, true, 0);
    WindowTableEntry entry;
    ASSERT_FALSE(CopyWindowEntry(w, &entry));
    shell::InvalWindowContent(w);
    // Zero means that the window has no update region at all, not an empty one.
    EXPECT_EQ(GetUpdateNodeRegion(w), 0u);
    shell::InvalWindowContent(0);
}

TEST_F(WindowContentTest, OnlyAFloatingWindowHasItsRedrawDropped) {
    const mac::WindowRef document =
        mac::NewWindow({10, 10, 90, 90}, kWindowTitle, true, 0, mac::kWindowInFront, true, 0);
    // Apart from its rectangle this window differs from the document only by the 720, which is
    // what makes it floating.
    const mac::WindowRef floating =
        mac::NewWindow({20, 20, 60, 60}, kWindowTitle, true, 720, mac::kWindowInFront, true, 0);
    for (mac::WindowRef w : {document, floating}) shell::InvalWindowContent(w);
    // For a document the call answers false and leaves the redraw pending; dropping it would leave
    // the content unpainted.
    EXPECT_FALSE(shell::ValidateFloatingWindowUpdate(document));
    EXPECT_TRUE(WindowNeedsUpdate(document));
    EXPECT_TRUE(shell::ValidateFloatingWindowUpdate(floating));
    EXPECT_FALSE(WindowNeedsUpdate(floating));
    // No window counts as not floating.
    EXPECT_FALSE(shell::ValidateFloatingWindowUpdate(0));
}

}  // namespace
