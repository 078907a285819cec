// Windows' colour pixel maps and what the window system is told and tells
// back: drawing in the port's colours with its damage flushed, every change
// mirrored through the hooks, sizes that get only the new area to update,
// maps that cannot be made, native messages converted to event records,
// and text measured and drawn in the port's font.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/raster/PixelMap.h"
#include "platform/text/Text.h"
#include "platform/toolbox/Events.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/NativeMessages.h"
#include "platform/toolbox/QuickDrawPorts.h"
#include "platform/toolbox/QuickDrawText.h"
#include "platform/toolbox/WindowSystem.h"
#include "platform/toolbox/Windows.h"

namespace {

// One call of a hook, in the order it came. A disposal is stored with an empty mask, which keeps
// it apart from a windowChanged call that names at least one change.
struct Mirrored {
    mac::WindowRef window;
    uint32_t changes;  // 0: disposed
};
std::vector<Mirrored> gMirrored;
// Rectangles from every flush, with no note of the window they came from, so a test that reads
// them has to know which windows had damage.
std::vector<mac::Rect> gFlushed;

class WindowPixelsTest : public ::testing::Test {
protected:
    // The lists outlive a test and are emptied here first. The hooks go in before a test makes its
    // windows, so creation is recorded too; a test that cares only about later calls clears the
    // lists again itself.
    void SetUp() override {
        gMirrored.clear();
        gFlushed.clear();
        mac::WindowSystemHooks hooks;
        hooks.windowChanged = [](mac::WindowRef w, uint32_t changes) { gMirrored.push_back({w, changes}); };
        hooks.windowDisposed = [](mac::WindowRef w) { gMirrored.push_back({w, 0}); };
        // A span owns nothing, so the rectangles are copied out during the call.
        hooks.windowFlushed = [](mac::WindowRef, std::span<const mac::Rect> damage) {
            gFlushed.insert(gFlushed.end(), damage.begin(), damage.end());
        };
        mac::SetWindowSystemHooks(hooks);
    }
    void TearDown() override { mac::SetWindowSystemHooks({}); }

    // Rectangles are given as top, left, bottom, right. The window is visible, in front of the
    // others and has a close box, which the close request test relies on.
    static mac::WindowRef Window(const mac::Rect& bounds) {
        return mac::NewWindow(bounds, nullptr, true, 0, mac::kWindowInFront, true, 0);
    }
    // Asks whether some record for the window holds the given change bit, whatever other bits came
    // with it. Zero needs its own branch: a mask ANDed with 0 is 0, so a disposal could not be
    // found by the bit test.
    static bool Mirror(mac::WindowRef w, uint32_t change) {
        for (const Mirrored& m : gMirrored)
            if (m.window == w && (change == 0 ? m.changes == 0 : (m.changes & change) != 0)) return true;
        return false;
    }
};

TEST_F(WindowPixelsTest, AWindowsPortPaintsItsColoursIntoItsMapAndFlushesTheDamage) {
    const mac::WindowRef w = Window({100, 100, 580, 740});
    raster::PixelMap* map = mac::GetWindowPixelMap(w);
    ASSERT_NE(map, nullptr);
    // 740 - 100 across and 580 - 100 down: the map covers the content exactly and starts out
    // white.
    EXPECT_EQ(map->Width(), 640);
    EXPECT_EQ(map->Height(), 480);
    EXPECT_EQ(map->PixelAt(0, 0), raster::MakePixel(255, 255, 255));
    mac::SetPort(mac::GetWindowPort(w));
    mac::RGBForeColor({0xFFFF, 0, 0});
    mac::PaintRect({10, 10, 40, 60});
    // PixelAt takes x, then y, while the rectangle is top, left, bottom, right. With right 60 and
    // bottom 40 left out, the last painted pixel is (59, 39), and its neighbours at x 60 and y 40
    // stay white.
    EXPECT_EQ(map->PixelAt(10, 10), raster::MakePixel(255, 0, 0));
    EXPECT_EQ(map->PixelAt(59, 39), raster::MakePixel(255, 0, 0));
    EXPECT_EQ(map->PixelAt(60, 39), raster::MakePixel(255, 255, 255));
    EXPECT_EQ(map->PixelAt(59, 40), raster::MakePixel(255, 255, 255));
    mac::RGBBackColor({0, 0, 0xFFFF});
    mac::EraseRect({0, 0, 2, 2});
    EXPECT_EQ(map->PixelAt(1, 1), raster::MakePixel(0, 0, 255));
    // Inverting works on each colour component: the blue just erased to, (0, 0, 255), becomes
    // (255, 255, 0).
    mac::InvertRect({0, 0, 1, 1});
    EXPECT_EQ(map->PixelAt(0, 0), raster::MakePixel(255, 255, 0));
    mac::FrameRect({100, 100, 110, 120});
    // The point lies on the frame's left edge, the next one inside it. The frame is drawn in the
    // fore colour, still red, and leaves its inside alone.
    EXPECT_EQ(map->PixelAt(100, 105), raster::MakePixel(255, 0, 0));
    EXPECT_EQ(map->PixelAt(105, 105), raster::MakePixel(255, 255, 255));
    // Drawing only gathers damage; nothing reaches the hook until an update ends or a flush is
    // asked for.
    EXPECT_TRUE(gFlushed.empty());
    // An update's end sends the damage, and only it.
    mac::BeginUpdate(w);
    mac::EndUpdate(w);
    ASSERT_FALSE(gFlushed.empty());
    // How the damage is split into rectangles is left open, so only their union is compared. The
    // erased corner gives its top left, (0, 0), and the frame its bottom 110 and right 120.
    mac::Rect all = gFlushed.front();
    for (const mac::Rect& r : gFlushed) {
        EXPECT_GE(r.left, 0);
        EXPECT_LE(r.right, 640);
        all = {std::min(all.top, r.top), std::min(all.left, r.left), std::max(all.bottom, r.bottom),
               std::max(all.right, r.right)};
    }
    EXPECT_EQ(all.top, 0);
    EXPECT_EQ(all.left, 0);
    EXPECT_EQ(all.bottom, 110);
    EXPECT_EQ(all.right, 120);
    gFlushed.clear();
    // The update's end used up the damage, so a flush with no drawing in between sends nothing.
    mac::FlushWindow(w);
    EXPECT_TRUE(gFlushed.empty());
    // Many rectangles stay a bounded list.
    for (int i = 0; i < 100; ++i) mac::PaintRect({int16_t(i), int16_t(i), int16_t(i + 1), int16_t(i + 1)});
    // The hundred single pixels lie on a diagonal and share no edge, so a plain list would hold
    // 100 entries. The damage must be merged to stay within 17.
    mac::FlushAllWindows();
    EXPECT_LE(gFlushed.size(), 17u);
}

TEST_F(WindowPixelsTest, EveryChangeIsMirroredAndDisposalToldFirst) {
    const mac::WindowRef a = Window({50, 50, 100, 100});
    const mac::WindowRef b = Window({60, 60, 120, 120});
    EXPECT_TRUE(Mirror(a, mac::kWindowCreated));
    EXPECT_TRUE(Mirror(a, mac::kWindowVisibility));
    // Creation has already recorded a visibility change for this window, which would satisfy the
    // next check without HideWindow doing anything.
    gMirrored.clear();
    mac::HideWindow(a);
    EXPECT_TRUE(Mirror(a, mac::kWindowVisibility));
    mac::ShowWindow(a);
    // The second window was made in front of this one, so selecting it really changes the order.
    mac::SelectWindow(a);
    EXPECT_TRUE(Mirror(a, mac::kWindowOrder));
    mac::SendBehind(a, 0);
    mac::MoveWindow(b, 5, 6, false);
    EXPECT_TRUE(Mirror(b, mac::kWindowBounds));
    // A Pascal string: the first byte is the length, 2.
    const uint8_t title[] = {2, 'H', 'i'};
    mac::SetWTitle(b, title);
    EXPECT_TRUE(Mirror(b, mac::kWindowTitle));
    gMirrored.clear();
    mac::HideWindow(a);
    mac::HideWindow(a);  // already hidden: nothing more to tell
    EXPECT_EQ(gMirrored.size(), 1u);
    mac::DisposeWindow(a);
    ASSERT_FALSE(gMirrored.empty());
    // The disposal is the last record, so no change is reported for a window that is already gone.
    EXPECT_EQ(gMirrored.back().window, a);
    EXPECT_EQ(gMirrored.back().changes, 0u);
}

TEST_F(WindowPixelsTest, SizingUpdatesOnlyTheNewAreaAndKeepsThePixels) {
    const mac::WindowRef w = Window({0, 0, 100, 200});
    mac::SetPort(mac::GetWindowPort(w));
    mac::PaintRect({0, 0, 10, 10});
    mac::BeginUpdate(w);
    // A new window has its whole content to update. This pass empties the region, so what is found
    // there later comes from the sizing alone.
    mac::EndUpdate(w);
    mac::SizeWindow(w, 300, 150, true);
    const mac::RgnHandle update = mac::GetWindowUpdateRgn(w);
    // The window grows from 200 by 100 to 300 by 150. Points are given as v, then h, so {50, 250}
    // lies in the new strip on the right and {120, 50} in the one below.
    EXPECT_FALSE(mac::PtInRgn({50, 100}, update));   // the old content
    EXPECT_TRUE(mac::PtInRgn({50, 250}, update));    // right of it
    EXPECT_TRUE(mac::PtInRgn({120, 50}, update));    // below it
    EXPECT_FALSE(mac::PtInRgn({160, 50}, update));   // outside the window
    EXPECT_EQ(mac::GetWindowPixelMap(w)->Width(), 300);
    // The pixel painted black before the sizing is still there in the larger map. The map is asked
    // for again after the sizing instead of keeping an earlier pointer.
    EXPECT_EQ(mac::GetWindowPixelMap(w)->PixelAt(5, 5), raster::MakePixel(0, 0, 0));
    EXPECT_EQ(mac::GetWindowPortRect(w).right, 300);
    // Smaller: nothing to update.
    mac::BeginUpdate(w);
    mac::EndUpdate(w);
    // Shrinking uncovers no new content, so the region emptied just before stays empty.
    mac::SizeWindow(w, 50, 50, true);
    EXPECT_TRUE(mac::EmptyRgn(mac::GetWindowUpdateRgn(w)));
}

TEST_F(WindowPixelsTest, AMapThatCannotBeMadeSetsMemErrorAndDrawsNothing) {
    // 40000 pixels wide: more than a map may have.
    const mac::WindowRef w = Window({0, -20000, 100, 20000});
    // Both edges fit in 16 bits though their distance, 40000, does not. The window itself is still
    // made; only its map is missing, and MemError tells of it.
    ASSERT_NE(w, 0u);
    EXPECT_EQ(mac::MemError(), mac::memFullErr);
    EXPECT_EQ(mac::GetWindowPixelMap(w), nullptr);
    mac::SetPort(mac::GetWindowPort(w));
    // Painting, text and flushing must all cope with a port that has no map, and must leave no
    // damage behind.
    mac::PaintRect({0, 0, 50, 50});
    const uint8_t text[] = "abc";
    mac::DrawText(text, 0, 3);
    mac::FlushWindow(w);
    EXPECT_TRUE(gFlushed.empty());
    // Sized back within the limits, it has a map again.
    mac::SizeWindow(w, 100, 100, true);
    ASSERT_NE(mac::GetWindowPixelMap(w), nullptr);
    // A size reported by the system can fail in the same way. The earlier map is not kept at its
    // old size: the window has none afterwards.
    mac::ApplySystemSize(w, 40000, 10);
    EXPECT_EQ(mac::MemError(), mac::memFullErr);
    EXPECT_EQ(mac::GetWindowPixelMap(w), nullptr);
}

TEST_F(WindowPixelsTest, WhatTheSystemReportsChangesTheModelWithoutMirroringBack) {
    const mac::WindowRef w = Window({100, 100, 200, 300});
    mac::BeginUpdate(w);
    mac::EndUpdate(w);
    // The rectangle is in the window's own coordinates. After the move to h 400, v 500 it covers v
    // 500 to 509 and h 400 to 409 on the screen, where the point {505, 405} lies.
    mac::InvalRect(w, {0, 0, 10, 10});
    gMirrored.clear();
    mac::ApplySystemMove(w, 400, 500);
    EXPECT_EQ(mac::GetWindowBounds(w).left, 400);
    EXPECT_EQ(mac::GetWindowBounds(w).top, 500);
    EXPECT_TRUE(mac::PtInRgn({505, 405}, mac::GetWindowUpdateRgn(w)));  // the update moved along
    mac::ApplySystemMove(w, 100000, -100000);                           // clamped
    // 100000 does not fit a 16-bit coordinate, so it stops at 32767 and does not wrap round.
    EXPECT_EQ(mac::GetWindowBounds(w).left, int16_t(32767));
    // The system already knows of a move it reported, so telling it again would only echo its own
    // change.
    EXPECT_TRUE(gMirrored.empty());

    // Made in front, this window has to lose both its place and its highlight when the system
    // activates the other one.
    const mac::WindowRef other = Window({10, 10, 20, 20});
    mac::ApplySystemActivate(w);
    EXPECT_EQ(mac::FrontWindow(), w);
    EXPECT_FALSE(mac::IsWindowHilited(other));
    // Earlier events are dropped so that the mouse-down found below can only come from the close
    // request. The window is then moved back from the clamped position to an ordinary one.
    mac::FlushEvents(mac::kEveryEvent, 0);
    mac::ApplySystemMove(w, 100, 100);
    mac::ApplySystemCloseRequest(w);
    mac::EventRecord e;
    ASSERT_TRUE(mac::GetNextEvent(mac::EventMaskOf(mac::kMouseDown), &e));
    mac::WindowRef hit = 0;
    // The close request arrives as a mouse-down placed on the close box. FindWindow then answers
    // as it would for a real click, so a program needs no separate path for it.
    EXPECT_EQ(mac::FindWindow({e.whereV, e.whereH}, &hit), mac::kInGoAway);
    EXPECT_EQ(hit, w);
}

TEST_F(WindowPixelsTest, NativeMessagesBecomeEventRecordsByTheLeastConverter) {
    // A native message and the event record expected from it. Where no event is expected, the last
    // three fields are not looked at.
    struct Case {
        uint32_t message;
        uint32_t wParam;
        int32_t lParam;
        bool event;
        uint16_t what;
        uint32_t messageField;
        uint16_t modifiers;  // that must be set
    };
    // In key events the character is the low byte of the message field and the key code the next
    // one. The code comes from bits 16 and up of lParam: 'a' (0x61) with 0x1E << 16 gives 0x1E61.
    // The left arrow, 0x25, becomes the Mac's 0x1C, and with the previous-state flag set it is an
    // auto-key. A key-up carries the code alone, with no character.
    const std::vector<Case> cases = {
        {mac::kWmLButtonDown, mac::kMkLButton, 0, true, mac::kMouseDown, 0, 0},
        {mac::kWmLButtonDblClk, mac::kMkLButton, 0, true, mac::kMouseDown, 0, 0},
        {mac::kWmRButtonDown, mac::kMkRButton, 0, true, mac::kMouseDown, 0, mac::kControlKey},
        {mac::kWmLButtonUp, 0, 0, true, mac::kMouseUp, 0, 0},
        {mac::kWmChar, 'a', 0x1E << 16, true, mac::kKeyDown, 'a' | (0x1E << 8), 0},
        {mac::kWmChar, 0xE9, 0, true, mac::kKeyDown, 0x8E, 0},  // é in Mac Roman
        {mac::kWmChar, 0x4E00, 0, false, 0, 0, 0},             // no byte for it
        {mac::kWmKeyDown, 0x25, 0x4B << 16, true, mac::kKeyDown, 0x1C | (0x4B << 8), 0},
        {mac::kWmKeyDown, 0x25, (0x4B << 16) | mac::kKeyPreviousStateFlag, true, mac::kAutoKey, 0x1C | (0x4B << 8), 0},
        {mac::kWmKeyDown, 'A', 0x1E << 16, false, 0, 0, 0},  // its character message makes the event
        {mac::kWmKeyUp, 'A', 0x1E << 16, true, mac::kKeyUp, 0x1E << 8, 0},
        {mac::kWmMouseWheel, 120u << 16, 0, false, 0, 0, 0},
    };
    for (const Case& c : cases) {
        // An event left from an earlier case or test would otherwise be returned in place of this
        // case's own.
        mac::FlushEvents(mac::kEveryEvent, 0);
        mac::NativeMessage m;
        m.message = c.message;
        m.wParam = c.wParam;
        m.lParam = c.lParam;
        m.h = 30;
        m.v = 40;
        mac::PostNativeMessage(m);
        mac::NativeMessage peeked;
        // Peeking without removal leaves the message for the second peek, which takes it; the
        // third finds nothing. The event is still delivered below, so it does not depend on the
        // native message staying in its queue.
        ASSERT_TRUE(mac::PeekNativeMessage(&peeked, false));
        EXPECT_EQ(peeked.message, c.message);
        ASSERT_TRUE(mac::PeekNativeMessage(&peeked, true));
        EXPECT_FALSE(mac::PeekNativeMessage(&peeked, false));
        mac::EventRecord e;
        ASSERT_EQ(mac::GetNextEvent(mac::kEveryEvent, &e), c.event) << std::hex << c.message;
        if (!c.event) continue;
        EXPECT_EQ(e.what, c.what) << std::hex << c.message;
        // EXPECT_EQ binds its arguments to references, which a packed field cannot give, so a copy
        // is compared.
        const uint32_t message = e.message;  // the record is packed
        EXPECT_EQ(message, c.messageField) << std::hex << c.message;
        // Only the bits the case asks for are compared; others may be set, and 0 asks for none.
        EXPECT_EQ(e.modifiers & c.modifiers, c.modifiers) << std::hex << c.message;
        EXPECT_EQ(e.whereH, 30);
        EXPECT_EQ(e.whereV, 40);
    }
    // Another converter takes over; null puts the least one back.
    mac::SetNativeEventConverter([](const mac::NativeMessage&, mac::EventRecord* e) {
        *e = mac::EventRecord{};
        // The converter fills in the record and returns true to say that the message makes an
        // event.
        e->what = mac::kOsEvent;
        return true;
    });
    mac::PostNativeMessage(mac::NativeMessage{});
    mac::EventRecord e;
    ASSERT_TRUE(mac::GetNextEvent(mac::kEveryEvent, &e));
    EXPECT_EQ(e.what, mac::kOsEvent);
    // TearDown resets the hooks but not the converter, so it has to be put back here.
    mac::SetNativeEventConverter(nullptr);
}

TEST_F(WindowPixelsTest, TextIsMeasuredAndDrawnInThePortsFont) {
    const mac::WindowRef w = Window({0, 0, 40, 200});
    mac::SetPort(mac::GetWindowPort(w));
    mac::SetPortTextFont(mac::GetFontNumberByName("Arial"));
    mac::SetPortTextSize(12);
    const uint8_t hello[] = {12, 'H', 'e', 'l', 'l', 'o', ',', ' ', 'w', 'o', 'r', 'l', 'd'};
    // The length byte says 12 characters, and the port must measure them just as the text layer
    // does for the same font, size and face.
    EXPECT_EQ(mac::StringWidth(hello), text::TextWidth(U"Hello, world", {"Arial", 12, 0}));
    EXPECT_EQ(mac::CharWidth('W'), text::TextWidth(U"W", {"Arial", 12, 0}));
    mac::FontInfo arial;
    mac::GetFontInfo(&arial);
    mac::SetPortTextFont(mac::GetFontNumberByName("Liberation Sans"));
    mac::FontInfo liberation;
    mac::GetFontInfo(&liberation);
    // Both names must give the same metrics. The port stays in Liberation Sans from here on, yet
    // later widths are compared with Arial's.
    EXPECT_EQ(arial.ascent, liberation.ascent);
    EXPECT_EQ(arial.descent, liberation.descent);
    EXPECT_EQ(arial.widMax, liberation.widMax);
    EXPECT_EQ(arial.leading, liberation.leading);
    EXPECT_GT(arial.ascent, 0);
    // Bold is wider; the Mac Roman é is drawn as U+00E9.
    mac::SetPortTextFace(text::kStyleBold);
    EXPECT_GT(mac::StringWidth(hello), text::TextWidth(U"Hello, world", {"Arial", 12, 0}));
    // The port's outline face widens each character by a pixel.
    mac::SetPortTextFace(text::kStyleOutline);
    // Twelve characters, one pixel more for each.
    EXPECT_EQ(mac::StringWidth(hello), text::TextWidth(U"Hello, world", {"Arial", 12, 0}) + 12);
    mac::SetPortTextFace(0);
    const uint8_t accented[] = {1, 0x8E};
    EXPECT_EQ(mac::StringWidth(accented), text::TextWidth(U"\u00E9", {"Liberation Sans", 12, 0}));

    mac::MoveTo(5, 25);
    mac::DrawString(hello);
    int16_t h = 0, v = 0;
    mac::GetPen(&h, &v);
    // Drawing moves the pen along by the measured width and leaves it on the baseline.
    EXPECT_EQ(h, 5 + mac::StringWidth(hello));
    EXPECT_EQ(v, 25);
    int inked = 0;
    const raster::PixelMap* map = mac::GetWindowPixelMap(w);
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 200; ++x) inked += map->PixelAt(x, y) != raster::MakePixel(255, 255, 255);
    EXPECT_GT(inked, 50);
    // Copy mode fills the text's box in the back colour.
    mac::RGBBackColor({0, 0xFFFF, 0});
    mac::SetPortTextMode(mac::kSrcCopy);
    mac::MoveTo(5, 25);
    mac::DrawChar(' ');
    // A space has no ink, so green here, one pixel right of the pen's start and one above the
    // baseline, can only come from the filled box.
    EXPECT_EQ(map->PixelAt(6, 24), raster::MakePixel(0, 255, 0));
}

TEST_F(WindowPixelsTest, DrawingStaysInsideTheClipRegion) {
    const mac::WindowRef w = Window({0, 0, 60, 100});
    mac::SetPort(mac::GetWindowPort(w));
    raster::PixelMap* map = mac::GetWindowPixelMap(w);
    const raster::Pixel white = raster::MakePixel(255, 255, 255);
    const raster::Pixel red = raster::MakePixel(255, 0, 0);
    // Wide open at first.
    mac::RgnHandle seen = mac::NewRgn();
    mac::GetClip(seen);
    EXPECT_TRUE(mac::EqualRect(mac::GetRegionBounds(seen), mac::kWideOpenRect));

    // An L of two rectangles; the caller's region is copied, not taken.
    mac::RgnHandle clip = mac::NewRgn();
    mac::RgnHandle arm = mac::NewRgn();
    // A bar 50 wide and 10 high with an arm 10 wide hanging from its left end down to 30, so the
    // bounds are {0, 0, 30, 50}. The union is written back into one of its own operands.
    mac::RectRgn(clip, {0, 0, 10, 50});
    mac::RectRgn(arm, {10, 0, 30, 10});
    mac::UnionRgn(clip, arm, clip);
    mac::SetClip(clip);
    // Had the port kept this handle, its clip would now be empty as well. The region stays empty
    // and serves as the empty clip near the end of the test.
    mac::SetEmptyRgn(clip);
    mac::GetClip(seen);
    EXPECT_TRUE(mac::EqualRect(mac::GetRegionBounds(seen), mac::Rect{0, 0, 30, 50}));

    mac::RGBForeColor({0xFFFF, 0, 0});
    gFlushed.clear();
    mac::PaintRect({0, 0, 60, 100});
    struct Probe {
        int x, y;
        bool inside;
    };
    // The first three are the origin and the last pixels of the bar and the arm. (10, 10) lies in
    // the notch of the L, inside the bounds but outside the region, so clipping to the bounds
    // alone would fail there.
    for (const Probe& p : {Probe{0, 0, true}, Probe{49, 9, true}, Probe{9, 29, true}, Probe{50, 5, false},
                           Probe{10, 10, false}, Probe{5, 30, false}, Probe{99, 59, false}})
        EXPECT_EQ(map->PixelAt(p.x, p.y), p.inside ? red : white) << p.x << "," << p.y;
    // Only what was drawn is damage.
    mac::BeginUpdate(w);
    mac::EndUpdate(w);
    ASSERT_FALSE(gFlushed.empty());
    // The paint asked for the whole window, 60 by 100, but the damage must stay within the clip's
    // bounds.
    for (const mac::Rect& r : gFlushed) EXPECT_TRUE(mac::EmptyRect(r) || (r.bottom <= 30 && r.right <= 50));

    // Text in copy mode and framing obey it too.
    mac::ClipRect({40, 0, 60, 20});
    mac::SetPortTextMode(mac::kSrcCopy);
    mac::RGBBackColor({0, 0, 0xFFFF});
    mac::MoveTo(0, 52);
    const uint8_t wide[] = {8, 'W', 'W', 'W', 'W', 'W', 'W', 'W', 'W'};
    // The clip now spans x 0 to 19 and y 40 to 59. The eight letters run past its right side, and
    // the frame's top edge at y 35 lies above it.
    mac::DrawString(wide);
    mac::FrameRect({35, 0, 60, 100});
    int changedOutside = 0;
    int changedInside = 0;
    // The scan starts at 30, below the L painted earlier, so every pixel there was white before
    // the text and the frame.
    for (int y = 30; y < 60; ++y)
        for (int x = 0; x < 100; ++x) {
            const bool inside = y >= 40 && x < 20;
            (inside ? changedInside : changedOutside) += map->PixelAt(x, y) != white;
        }
    EXPECT_EQ(changedOutside, 0);
    EXPECT_GT(changedInside, 20);

    // An empty clip draws nothing; the clip goes with the port.
    mac::SetClip(clip);
    mac::PaintRect({0, 60, 60, 100});
    EXPECT_EQ(map->PixelAt(80, 5), white);
    // The handle is read while the window exists, as the port goes with it. Its region must go
    // too, while the three made by the test are still the test's to dispose of.
    const mac::RgnHandle owned = mac::GetWindowPort(w)->clipRgn;
    EXPECT_TRUE(mac::IsValidHandle(owned));
    mac::DisposeWindow(w);
    EXPECT_FALSE(mac::IsValidHandle(owned));
    for (mac::RgnHandle r : {seen, clip, arm}) mac::DisposeRgn(r);
}

TEST_F(WindowPixelsTest, AOneBitPortIsClippedAsWell) {
    // Four rows of two bytes, one bit for each of 16 pixels, all clear at first.
    uint8_t bits[2 * 4] = {};
    mac::GrafPort port;
    mac::OpenPort(&port);
    port.portBits = mac::BitMap{bits, 2, {0, 0, 4, 16}};
    mac::ClipRect({1, 4, 3, 12});
    mac::PaintRect({0, 0, 4, 16});
    // The clip leaves rows 1 and 2 and columns 4 to 11. The highest bit is the leftmost pixel, so
    // each of those rows reads 0x0F, 0xF0 and the rows around them stay 0.
    const uint8_t expected[] = {0, 0, 0x0F, 0xF0, 0x0F, 0xF0, 0, 0};
    for (size_t i = 0; i < sizeof bits; ++i) EXPECT_EQ(bits[i], expected[i]) << i;
    mac::ClosePort(&port);
    // Closing clears the port's clip handle, so the closed port no longer refers to a region.
    EXPECT_EQ(port.clipRgn, 0u);
}

}  // namespace
