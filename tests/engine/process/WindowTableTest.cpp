// The window table: layering by engine kind, focus and hilites, the
// replaced window calls, update regions and the windows of a process.
#include "engine/process/WindowTable.h"

#include <gtest/gtest.h>

#include <vector>

#include "engine/process/ProcessRecords.h"
#include "engine/process/ProcessTable.h"
#include "engine/process/Scheduler.h"
#include "platform/toolbox/Memory.h"
#include "toolbox/system/memory/CheckedMemory.h"

namespace {

using mac::Rect;
using mac::WindowRef;

// Both lists are filled through the services installed by SetUp and emptied there too, so a test
// sees only the posts and purges its own calls caused.
std::vector<mac::EventRecord> gPosted;
std::vector<uint32_t> gPurged;

void RecordPost(int16_t, const mac::EventRecord& event) { gPosted.push_back(event); }
void RecordPurge(uint32_t window) { gPurged.push_back(window); }
// Says yes to every key, so the different targets in the key test come from the table's own checks
// on the modifiers and the character.
bool AlwaysShortcut(const mac::EventRecord&) { return true; }

// A Pascal string: the length byte 1, then the one character.
const uint8_t kTitle[] = {1, 'T'};

// Rect runs top, left, bottom, right, so the default window is 200 high and 300 wide with its
// corner at 100, 100.
WindowRef Open(int16_t definitionId, bool visible = true, Rect bounds = {100, 100, 300, 400}) {
    return mac::NewWindow(bounds, kTitle, visible, definitionId, mac::kWindowInFront, true, 0);
}

class WindowTableTest : public ::testing::Test {
protected:
    // The services go in before the patches, so no replaced window call runs without the recorders
    // behind it.
    void SetUp() override {
        gPosted.clear();
        gPurged.clear();
        InitScheduler();
        WindowTableServices services;
        services.postEvent = RecordPost;
        services.purgeWindowEvents = RecordPurge;
        services.isMenuShortcutKey = AlwaysShortcut;
        SetWindowTableServices(services);
        InstallWindowPatches();
    }
    // The patches come off first, so the windows still open are disposed without the replaced
    // calls. The test that removes the patches itself makes this a second removal.
    void TearDown() override {
        RemoveWindowPatches();
        mac::DisposeAllWindows();
        DisposeSchedulerTables();
        DisposeProcessRecords();
        SetWindowTableServices({});
        mac::ResetEvents();
    }
};

TEST_F(WindowTableTest, KindsComeFromTheDefinitionOrTheNextKind) {
    // Both ends of a run are sampled: 720 and 735 give kind 2, while 736 is back to 1.
    struct Case {
        int16_t definitionId;
        int32_t kind;
    } cases[] = {{0, 1}, {8, 1}, {720, 2}, {735, 2}, {736, 1}, {1984, 2}, {1999, 2}, {1, 4}, {5, 4}, {255, 8}, {32, 8}};
    for (const Case& c : cases) EXPECT_EQ(WindowKindOfDefinition(c.definitionId), c.kind) << c.definitionId;
    // The requested kind wins over the definition: 0 alone would give kind 1.
    SetNextWindowKind(3);
    const WindowRef palette = Open(0);
    EXPECT_EQ(GetWindowKind(palette), 3);
    EXPECT_EQ(GetNextWindowKind(), 0);  // used once
    EXPECT_EQ(GetWindowCanActivate(palette), 0);
    // This request also serves one window only: the next plain Open no longer answers to
    // IsWindowKind14.
    SetNextWindowFloating(true);
    const WindowRef floating = Open(0);
    EXPECT_EQ(GetWindowKind(floating), 2);
    EXPECT_TRUE(IsWindowKind14(floating));
    EXPECT_FALSE(IsWindowKind14(Open(0)));
    WindowTableEntry copy;
    // An unknown window reads differently by route: the refused copy ends with kind 1, while
    // GetWindowKind answers 0.
    EXPECT_FALSE(CopyWindowEntry(0x7777, &copy));
    EXPECT_EQ(int32_t(copy.kind), 1);
    EXPECT_EQ(GetWindowKind(0x7777), 0);
}

TEST_F(WindowTableTest, FloatingWindowStaysHilitedInFrontOfTheFocusedDocument) {
    const WindowRef doc = Open(0);
    EXPECT_EQ(GetWindowFocused(), doc);
    const WindowRef floating = Open(720);
    EXPECT_EQ(GetWindowKind(floating), kFloatingWindowKind);
    EXPECT_EQ(mac::FirstWindow(), floating);
    // SetWindowFocused answers false when the window already has the focus, so either a change or
    // an already focused document passes; the next line settles the outcome.
    EXPECT_TRUE(SetWindowFocused(doc, false, false) || GetWindowFocused() == doc);
    EXPECT_EQ(GetWindowFocused(), doc);
    EXPECT_TRUE(mac::IsWindowHilited(floating));
    EXPECT_TRUE(mac::IsWindowHilited(doc));
    // A new document goes behind the floating window and takes the focus.
    const WindowRef doc2 = Open(0);
    EXPECT_EQ(mac::FirstWindow(), floating);
    EXPECT_EQ(mac::NextWindow(floating), doc2);
    EXPECT_EQ(GetWindowFocused(), doc2);
    EXPECT_TRUE(mac::IsWindowHilited(floating));
    EXPECT_TRUE(mac::IsWindowHilited(doc2));
    EXPECT_FALSE(mac::IsWindowHilited(doc));
    // Selecting the old document keeps the floating window in front.
    mac::SelectWindow(doc);
    EXPECT_EQ(mac::FirstWindow(), floating);
    EXPECT_EQ(mac::NextWindow(floating), doc);
    EXPECT_EQ(GetWindowFocused(), doc);
    EXPECT_TRUE(mac::IsWindowHilited(floating));
    EXPECT_FALSE(mac::IsWindowHilited(doc2));
    // A click on the floating window does not focus it.
    mac::SelectWindow(floating);
    EXPECT_EQ(GetWindowFocused(), doc);
}

TEST_F(WindowTableTest, HidingTheFrontDocumentFocusesTheNext) {
    const WindowRef back = Open(0);
    const WindowRef front = Open(0);
    EXPECT_EQ(GetWindowFocused(), front);
    // Drops the posts caused by opening the two windows, so the count of two below belongs to the
    // hide alone.
    gPosted.clear();
    mac::HideWindow(front);
    EXPECT_EQ(GetWindowFocused(), back);
    EXPECT_TRUE(mac::IsWindowHilited(back));
    EXPECT_FALSE(IsWindowActive(front));
    // The owner heard of both changes, losing then gaining.
    ASSERT_EQ(gPosted.size(), 2u);
    EXPECT_EQ(uint16_t(gPosted[0].what), kWindowFocusEvent);
    EXPECT_EQ(uint32_t(gPosted[0].message), front);
    // The modifiers carry the direction of the change: 0 for the window losing the focus, 1 for
    // the one gaining it.
    EXPECT_EQ(uint16_t(gPosted[0].modifiers), 0);
    EXPECT_EQ(uint32_t(gPosted[1].message), back);
    EXPECT_EQ(uint16_t(gPosted[1].modifiers), 1);
    EXPECT_EQ(mac::GetSystemFocus(), mac::GetWindowSystemHandle(back));
}

TEST_F(WindowTableTest, ShowWindowLeavesWindowsParkedAboveMinus5000) {
    const WindowRef parked = Open(0, false, Rect{-6000, 0, -5800, 200});
    mac::ShowWindow(parked);
    EXPECT_FALSE(mac::IsWindowVisible(parked));
    // The limit itself still counts as on screen: a top of -5000 is shown, while -6000 above was
    // left hidden.
    const WindowRef near = Open(0, false, Rect{-5000, 0, -4800, 200});
    mac::ShowWindow(near);
    EXPECT_TRUE(mac::IsWindowVisible(near));
}

TEST_F(WindowTableTest, ModalDialogBlocksFocusBehindIt) {
    const WindowRef doc = Open(0);
    const WindowRef modal = Open(1);
    EXPECT_EQ(GetWindowKind(modal), kModalWindowKind);
    EXPECT_EQ(GetWindowFocused(), modal);
    // A window does not count as being in front of itself, so the modal passes its own check while
    // the document behind it fails.
    EXPECT_FALSE(NoModalInFront(doc));
    EXPECT_TRUE(NoModalInFront(modal));
    // Only a lower kind in front blocks the focus; an active window is not
    // focused again, and one that may not activate is never focused.
    EXPECT_TRUE(SetWindowFocused(doc, false, false));
    EXPECT_FALSE(SetWindowFocused(doc, false, false));
    SetWindowCanActivate(modal, false);
    EXPECT_FALSE(SetWindowFocused(modal, false, true));
    SetWindowCanActivate(modal, true);
    // While the override names the document, the modal is refused although it may activate again.
    SetFocusOverrideWindow(doc);
    EXPECT_EQ(GetWindowFocused(), doc);
    EXPECT_FALSE(SetWindowFocused(modal, false, false));
    mac::CloseWindow(doc);
    EXPECT_EQ(GetFocusOverrideWindow(), 0u);  // closing the override window clears it
}

TEST_F(WindowTableTest, KeysGoToTheFocusedWindowExceptMenuShortcuts) {
    const WindowRef doc = Open(0);
    SetNextWindowKind(6);
    const WindowRef other = Open(0);
    EXPECT_EQ(GetWindowFocused(), other);
    // Works on a copy of the installed services, so replacing one hook keeps the recorders and the
    // shortcut answer.
    WindowTableServices services = GetWindowTableServices();
    // Stands in for the front document search by taking the second window in the layer: with the
    // kind 6 window in front, that is the document.
    services.frontDocumentWindow = [] {
        return mac::LayerFrontWindow() == 0 ? 0u : mac::NextWindow(mac::FirstWindow());
    };
    SetWindowTableServices(services);
    mac::EventRecord key;
    key.what = mac::kKeyDown;
    key.modifiers = mac::kCommandKey;
    key.message = 'q';
    EXPECT_EQ(GetKeyTargetWindow(&key), doc);
    key.message = 'C';
    // Shift makes the difference: the shortcut service still says yes, yet the key stays with the
    // focused window.
    key.modifiers = mac::kCommandKey | mac::kShiftKey;
    EXPECT_EQ(GetKeyTargetWindow(&key), other);
    key.message = 'q';
    key.modifiers = 0;
    EXPECT_EQ(GetKeyTargetWindow(&key), other);
}

TEST_F(WindowTableTest, UpdateRegionsGoThroughTheNodeList) {
    const WindowRef w = Open(0);
    // Moves the pending area out of the toolbox's update region and into the window's node, which
    // is why the first is empty and the second set afterwards.
    TakeSystemUpdate(w);  // the layer's update after showing
    EXPECT_TRUE(mac::EmptyRgn(mac::GetWindowUpdateRgn(w)));
    ASSERT_NE(GetUpdateNodeRegion(w), 0u);
    EXPECT_TRUE(WindowNeedsUpdate(w));
    EXPECT_EQ(FirstUpdateWindowOf(0), w);
    // Beginning the update takes the region off the node and makes it the window's update area,
    // here the full bounds because nothing has been drawn yet.
    BeginWindowUpdate(w);
    EXPECT_EQ(GetUpdateNodeRegion(w), 0u);
    EXPECT_TRUE(mac::EqualRect(mac::GetRegionBounds(mac::GetWindowUpdateArea(w)), Rect{100, 100, 300, 400}));
    EndWindowUpdate(w);
    EXPECT_FALSE(WindowNeedsUpdate(w));
    // A local rectangle is clipped to the port and kept in global form.
    const Rect local{-5, -5, 10, 20};
    InvalWindowRect(w, &local);
    EXPECT_TRUE(mac::EqualRect(mac::GetRegionBounds(GetUpdateNodeRegion(w)), Rect{100, 100, 110, 120}));
    ClearWindowUpdate(w);
    EXPECT_FALSE(WindowNeedsUpdate(w));
}

TEST_F(WindowTableTest, ClosingRemovesTheEntryAndPurgesEvents) {
    const WindowRef w = Open(0);
    const Rect r{0, 0, 10, 10};
    // Leaves an update pending, so the last check shows that disposal also drops the window from
    // the update list.
    InvalWindowRect(w, &r);
    const int16_t count = GetWindowEntryCount();
    mac::DisposeWindow(w);
    EXPECT_EQ(GetWindowEntryCount(), count - 1);
    EXPECT_EQ(GetWindowKind(w), 0);
    ASSERT_FALSE(gPurged.empty());
    EXPECT_EQ(gPurged.back(), w);
    EXPECT_EQ(FirstUpdateWindowOf(0), 0u);
}

TEST_F(WindowTableTest, FullTableThatCannotGrowLeavesTheWindowUnregistered) {
    // With the patches on, Open would register each window itself; here the entries are added by
    // hand to control the count.
    RemoveWindowPatches();
    std::vector<WindowRef> windows;
    for (int i = 0; i < 11; ++i) windows.push_back(Open(0, false));
    for (int i = 0; i < 10; ++i) AddWindowEntry(0, windows[size_t(i)], 0, false);
    EXPECT_EQ(GetWindowEntryCount(), 10);
    {
        // Ten entries fill the table, so the eleventh needs memory. The failure lasts until the
        // closing brace, and the same call succeeds after it.
        mac::ScopedAllocationFailure fail(1);
        AddWindowEntry(0, windows[10], 0, false);
    }
    EXPECT_EQ(GetWindowEntryCount(), 10);
    EXPECT_EQ(GetWindowKind(windows[10]), 0);
    AddWindowEntry(0, windows[10], 0, false);  // grows by ten now
    EXPECT_EQ(GetWindowEntryCount(), 11);
    EXPECT_EQ(GetWindowKind(windows[10]), 1);
    PurgeStaleWindowEntries();
    EXPECT_EQ(GetWindowEntryCount(), 11);
    // Closes the window beneath the table, so its entry stays behind until the purge finds it: 11
    // entries become 10.
    mac::LayerCloseWindow(windows[3]);
    PurgeStaleWindowEntries();
    EXPECT_EQ(GetWindowEntryCount(), 10);
}

WindowRef gProcessWindows[2] = {};
// The process routines yield forever, which hands control back to the test and keeps the process
// and its windows alive for the checks.
void Idles() {
    for (;;) YieldAbsolute();
}

void OpensTwoWindows() {
    gProcessWindows[0] = Open(0);
    gProcessWindows[1] = Open(0);
    SetWindowKeepHidden(gProcessWindows[1], true);
    for (;;) YieldAbsolute();
}

// Stays at -1 until the process has run; the test's loop uses that as its signal to go on.
int16_t gOwnerInFirstSlice = -1;
void OpensAWindowAndAsksItsOwner() {
    gOwnerInFirstSlice = GetWindowOwnerProcess(Open(0));
    for (;;) YieldAbsolute();
}

// Before its first yield a process is not yet counted alive, yet the
// window it opens is its own (a plug-in window is refused without an owner).
TEST_F(WindowTableTest, AWindowOpenedInAProcesssFirstSliceIsItsOwn) {
    // The escape ends before P, which is no hex digit, so this is length 1 followed by the name.
    const uint8_t name[] = "\x01P";
    gOwnerInFirstSlice = -1;
    const int16_t p = LaunchProcess(OpensAWindowAndAsksItsOwner, -1, 65536, name, false, kOrdinaryProcessKind);
    ASSERT_GT(p, 0);
    // At most three rounds, so a process that never starts fails the check below instead of
    // hanging the test.
    for (int i = 0; i < 3 && gOwnerInFirstSlice < 0; ++i) RunSchedulerRound(false);
    EXPECT_EQ(gOwnerInFirstSlice, p);
    DeleteProcessFiber(p);
}

TEST_F(WindowTableTest, ProcessWindowsHideShowAndGoWithTheFiber) {
    const uint8_t name[] = "\x01P";
    // Takes process number 1, so that the process under test gets a later number and can be
    // hidden.
    ASSERT_EQ(LaunchProcess(Idles, -1, 65536, name, false, kOrdinaryProcessKind), 1);  // never hidden
    const int16_t p = LaunchProcess(OpensTwoWindows, -1, 65536, name, false, kOrdinaryProcessKind);
    ASSERT_GT(p, 0);
    // The second window is stored last, so a nonzero value means both are open.
    for (int i = 0; i < 3 && !gProcessWindows[1]; ++i) RunSchedulerRound(false);
    ASSERT_NE(gProcessWindows[1], 0u);
    EXPECT_EQ(GetWindowOwnerProcess(gProcessWindows[0]), p);
    HideProcess(p);
    EXPECT_EQ(LastToolboxError(), 0);
    EXPECT_FALSE(mac::IsWindowVisible(gProcessWindows[0]));
    EXPECT_FALSE(mac::IsWindowVisible(gProcessWindows[1]));
    ShowProcess(p);
    EXPECT_TRUE(mac::IsWindowVisible(gProcessWindows[0]));
    EXPECT_FALSE(mac::IsWindowVisible(gProcessWindows[1]));  // hidden by request
    // A process that owns a dialog window cannot be hidden.
    mac::SetWindowKind(gProcessWindows[0], mac::kDialogWindowKind);
    HideProcess(p);
    EXPECT_EQ(LastToolboxError(), uint16_t(kProcessOwnsDialogError));
    EXPECT_TRUE(mac::IsWindowVisible(gProcessWindows[0]));
    // Deleting the fiber disposes of the process's windows, the hidden one included, and their
    // table entries go with them.
    DeleteProcessFiber(p);
    EXPECT_FALSE(mac::IsWindow(gProcessWindows[0]));
    EXPECT_FALSE(mac::IsWindow(gProcessWindows[1]));
    EXPECT_EQ(GetWindowEntryCount(), 0);
}

}  // namespace
