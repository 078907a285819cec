// Key and mouse events built from the layer's event records.
#include "ui/events/VKeyEvent.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

TEST(KeyEvents, AKeyEventReadsItsCharacterKeyAndModifiers) {
    mac::EventRecord record;
    record.what = mac::kAutoKey;
    record.message = 0x2461;  // key code 0x24, 'a'
    record.modifiers = mac::kShiftKey;
    std::unique_ptr<VKeyEvent> key(KeyEventFromRecord(record, true));
    ASSERT_NE(key, nullptr);
    EXPECT_EQ(key->GetChar(), 'a');
    EXPECT_EQ(key->GetKeyCode(), 0x24);
    EXPECT_EQ(key->GetModifiers(), mac::kShiftKey);
    EXPECT_TRUE(key->IsAutoKey());
    EXPECT_TRUE(key->GetFlag());
    record.what = mac::kMouseDown;
    EXPECT_EQ(KeyEventFromRecord(record, false), nullptr);
    {
        mac::ScopedAllocationFailure noMemory(1);
        mac::FailAllAllocations(true);
        record.what = mac::kKeyDown;
        EXPECT_EQ(KeyEventFromRecord(record, false), nullptr);
    }
}

TEST(KeyEvents, AMouseEventKnowsItsPointInItsWindow) {
    const mac::WindowRef window =
        mac::NewWindow(mac::Rect{100, 50, 200, 250}, nullptr, true, 0, mac::kWindowInFront, true, 0);
    mac::EventRecord record;
    record.what = mac::kMouseDown;
    record.whereV = 130;
    record.whereH = 80;
    const VMouseEvent inWindow(record, window);
    EXPECT_EQ(inWindow.GetLocal().v, 30);
    EXPECT_EQ(inWindow.GetLocal().h, 30);
    EXPECT_EQ(inWindow.GetGlobal().v, 130);
    EXPECT_TRUE(inWindow.IsDown());
    const VMouseEvent nowhere(record, 0);
    EXPECT_EQ(nowhere.GetLocal().v, 130);
    mac::DisposeWindow(window);
}

}  // namespace
