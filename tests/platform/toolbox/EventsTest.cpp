// The layer's event queue: masks, peeking and flushing, the queue limit,
// the wake-up descriptor, waits that a post from another thread ends, and
// the routine table of the replaceable calls.
#include "platform/toolbox/Events.h"

#include <poll.h>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

#include "platform/toolbox/SystemLayer.h"

namespace {

// The queue and the keyboard state outlive a single test, so both are cleared on the way out. A
// key left down would otherwise show up in the modifiers, or the key map, of the next test.
class EventsTest : public ::testing::Test {
protected:
    void SetUp() override { mac::ResetEvents(); }
    void TearDown() override {
        mac::ResetEvents();
        mac::ResetKeyboardState();
    }
};

mac::EventRecord Record(uint16_t what, uint32_t message = 0) {
    mac::EventRecord e;
    e.what = what;
    e.message = message;
    return e;
}

// The zero timeout makes poll report the present state without blocking, so a false result means
// nothing is pending right now.
bool Readable(int fd) {
    pollfd p{fd, POLLIN, 0};
    return poll(&p, 1, 0) == 1;
}

TEST_F(EventsTest, MasksSelectKindsPeekKeepsAndFlushStopsAtTheStopKind) {
    mac::PostEventRecord(Record(mac::kKeyDown, 'a'));
    mac::PostEventRecord(Record(mac::kMouseDown, 1));
    mac::PostEventRecord(Record(mac::kHighLevelEvent, 2));
    mac::PostEventRecord(Record(mac::kKeyDown, 'b'));
    mac::EventRecord e;
    // The mask reaches past the key-down at the head: the mouse-down is copied out, and all four
    // events stay queued.
    EXPECT_TRUE(mac::EventAvail(mac::EventMaskOf(mac::kMouseDown), &e));
    EXPECT_EQ(uint32_t(e.message), 1u);
    EXPECT_EQ(mac::QueuedEventCount(), 4);
    EXPECT_TRUE(mac::GetNextEvent(0x0400, &e));  // the high-level bit
    EXPECT_EQ(e.what, mac::kHighLevelEvent);
    // A miss still writes the record, as a null event, so a caller never sees the previous event
    // in it again.
    EXPECT_FALSE(mac::GetNextEvent(mac::EventMaskOf(mac::kUpdateEvent), &e));
    EXPECT_EQ(e.what, mac::kNullEvent);
    // Key-downs are flushed up to the first mouse-down only.
    mac::FlushEvents(mac::EventMaskOf(mac::kKeyDown), mac::EventMaskOf(mac::kMouseDown));
    // The high-level event was taken above and the flush removed 'a'. It stopped at the
    // mouse-down, so 'b', queued behind that, is still there.
    ASSERT_TRUE(mac::GetNextEvent(mac::kEveryEvent, &e));
    EXPECT_EQ(e.what, mac::kMouseDown);
    ASSERT_TRUE(mac::GetNextEvent(mac::kEveryEvent, &e));
    EXPECT_EQ(uint32_t(e.message), uint32_t('b'));
    EXPECT_EQ(mac::QueuedEventCount(), 0);
}

TEST_F(EventsTest, NullEventsCarryTheMouseAndModifiers) {
    mac::SetMousePosition(30, 40);
    mac::SetKeyDown(0x10, true);  // Shift
    mac::SetKeyDown(0x11, true);  // Command
    // Caps Lock counts by its toggled state, not by being held, which is why it is set through a
    // different call from the other keys.
    mac::SetKeyToggled(0x14, true);
    mac::SetKeyDown(0x01, true);  // button down: no button-up bit
    mac::EventRecord e;
    EXPECT_FALSE(mac::GetNextEvent(mac::kEveryEvent, &e));
    EXPECT_EQ(e.whereH, 30);
    EXPECT_EQ(e.whereV, 40);
    // The comparison is exact, so it also proves that kButtonUp is absent while the button is
    // held.
    EXPECT_EQ(e.modifiers, mac::kShiftKey | mac::kCommandKey | mac::kCapsLockKey);
    EXPECT_TRUE(mac::StillDown());
    mac::PostEventRecord(Record(mac::kMouseUp));
    // The button key is still set as down here; the queued mouse-up alone ends the press.
    // WaitMouseUp then also takes that event out, which leaves the queue empty.
    EXPECT_FALSE(mac::StillDown());
    EXPECT_FALSE(mac::WaitMouseUp());
    EXPECT_EQ(mac::QueuedEventCount(), 0);
    mac::SetKeyDown(0x01, false);
    EXPECT_EQ(mac::CurrentModifiers() & mac::kButtonUp, mac::kButtonUp);
}

TEST_F(EventsTest, AFullQueueDropsItsOldestEvent) {
    for (int32_t i = 0; i < mac::kEventQueueLimit; ++i)
        EXPECT_TRUE(mac::PostEventRecord(Record(mac::kKeyDown, uint32_t(i))));
    // False reports that an event was lost, not that the new one was refused. Messages 0 to limit
    // - 1 filled the queue; 9999 goes in, 0 drops out, and the count stays at the limit, so the
    // next event read is 1.
    EXPECT_FALSE(mac::PostEventRecord(Record(mac::kKeyDown, 9999)));
    EXPECT_EQ(mac::QueuedEventCount(), mac::kEventQueueLimit);
    mac::EventRecord e;
    ASSERT_TRUE(mac::GetNextEvent(mac::kEveryEvent, &e));
    EXPECT_EQ(uint32_t(e.message), 1u);
}

TEST_F(EventsTest, TheWakeDescriptorIsReadableExactlyWhileEventsWait) {
    const int fd = mac::EventWakeDescriptor();
    ASSERT_GE(fd, 0);
    EXPECT_FALSE(Readable(fd));
    mac::PostEvent(mac::kKeyDown, 'x');
    mac::PostEvent(mac::kKeyDown, 'y');
    EXPECT_TRUE(Readable(fd));
    mac::EventRecord e;
    mac::GetNextEvent(mac::kEveryEvent, &e);
    // One of the two events is still waiting. Readability follows the queue being non-empty, not
    // the number of posts, so taking one event must not clear it.
    EXPECT_TRUE(Readable(fd));
    mac::GetNextEvent(mac::kEveryEvent, &e);
    EXPECT_FALSE(Readable(fd));
    mac::PostEvent(mac::kKeyDown, 'z');
    // Flushing is the other way to empty the queue, and it has to clear the descriptor as well, or
    // a poll loop would keep waking for nothing.
    mac::FlushEvents(mac::kEveryEvent, 0);
    EXPECT_FALSE(Readable(fd));
}

TEST_F(EventsTest, WaitNextEventEndsAtOnceOnAPostFromAnotherThread) {
    std::thread poster([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        mac::PostEvent(mac::kKeyDown, 'q');
    });
    const auto start = std::chrono::steady_clock::now();
    mac::EventRecord e;
    // 600 ticks at about 60 a second are the 10 seconds. The post comes after 100 ms, so the
    // 2-second bound below tells a woken wait from one that ran out, with room for a slow machine.
    const bool got = mac::WaitNextEvent(mac::kEveryEvent, &e, 600, 0);  // 10 s at most
    const auto waited = std::chrono::steady_clock::now() - start;
    poster.join();
    EXPECT_TRUE(got);
    EXPECT_EQ(uint32_t(e.message), uint32_t('q'));
    EXPECT_LT(waited, std::chrono::seconds(2));
    // Without an event the wait lasts its sleep (six tick boundaries).
    const auto again = std::chrono::steady_clock::now();
    // The wait can begin just before a tick boundary, so six boundaries may span little more than
    // five ticks, about 83 ms. That is why the lower bound is 80 ms and not 100.
    EXPECT_FALSE(mac::WaitNextEvent(mac::kEveryEvent, &e, 6, 0));
    EXPECT_GE(std::chrono::steady_clock::now() - again, std::chrono::milliseconds(80));
    // An event of another kind neither ends the wait nor is taken.
    mac::PostEvent(mac::kMouseDown, 0);
    const auto masked = std::chrono::steady_clock::now();
    EXPECT_FALSE(mac::WaitNextEvent(mac::EventMaskOf(mac::kKeyDown), &e, 6, 0));
    EXPECT_GE(std::chrono::steady_clock::now() - masked, std::chrono::milliseconds(80));
    EXPECT_EQ(mac::QueuedEventCount(), 1);
}

bool gReplacedCalled = false;
// The parameters and result must match GetNextEvent exactly: the table holds a plain TrapRoutine,
// and the cast on installing hides a mismatch from the compiler. The value 77 marks a record
// filled here.
bool ReplacedGetNextEvent(uint16_t, mac::EventRecord* e) {
    gReplacedCalled = true;
    e->what = 77;
    return true;
}
void Nothing() {}

TEST_F(EventsTest, TheRoutineTableReplacesAndRestoresCalls) {
    // Taken before anything is replaced, so it is the layer's own routine; it is compared again
    // after the restore.
    const mac::TrapRoutine own = mac::GetTrapAddress(mac::kTrapGetNextEvent);
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(own, mac::LayerTrapRoutine(mac::kTrapGetNextEvent));
    ASSERT_TRUE(mac::SetTrapAddress(mac::kTrapGetNextEvent, reinterpret_cast<mac::TrapRoutine>(&ReplacedGetNextEvent)));
    mac::EventRecord e;
    gReplacedCalled = false;
    EXPECT_TRUE(mac::GetNextEvent(mac::kEveryEvent, &e));
    EXPECT_TRUE(gReplacedCalled);
    EXPECT_EQ(e.what, 77);
    // The layer's own call stays reachable.
    EXPECT_FALSE(mac::LayerGetNextEvent(mac::kEveryEvent, &e));
    // A null routine removes the replacement instead of being stored; the lookup then gives the
    // layer's routine again.
    ASSERT_TRUE(mac::SetTrapAddress(mac::kTrapGetNextEvent, nullptr));
    EXPECT_EQ(mac::GetTrapAddress(mac::kTrapGetNextEvent), own);
    gReplacedCalled = false;
    EXPECT_FALSE(mac::GetNextEvent(mac::kEveryEvent, &e));
    EXPECT_FALSE(gReplacedCalled);
    // Unknown traps have no routine; the table holds sixteen traps at most.
    EXPECT_EQ(mac::GetTrapAddress(0xA000), nullptr);
    int32_t added = 0;
    // The loop tries 63 different traps, far more than the table can hold, so it is certain to end
    // with the table full.
    for (uint16_t trap = 0xA001; trap < 0xA040; ++trap)
        if (mac::SetTrapAddress(trap, &Nothing)) ++added;
    EXPECT_LT(added, mac::kTrapTableSize);
    // This number lies outside the loop's range, so it needs a new entry and cannot succeed by
    // overwriting one made above.
    EXPECT_FALSE(mac::SetTrapAddress(0xA041, &Nothing));
    EXPECT_FALSE(mac::SetTrapAddress(0, &Nothing));
}

}  // namespace

namespace {

TEST_F(EventsTest, KeyMapHoldsTheModifierKeysDown) {
    uint8_t keys[mac::kKeyMapSize];
    mac::GetKeys(keys);
    // SetUp resets only the events, so an all-zero map here also depends on the previous test's
    // TearDown having released its keys.
    EXPECT_EQ(std::vector<uint8_t>(keys, keys + mac::kKeyMapSize), std::vector<uint8_t>(mac::kKeyMapSize, 0));
    mac::SetKeyDown(0x10, true);  // Shift: key 56
    mac::SetKeyDown(0x12, true);  // Alt, the Option key: key 58
    mac::SetKeyDown(0x11, true);  // Control, the Command key: key 55
    mac::GetKeys(keys);
    // Key k is bit k % 8 of byte k / 8, counted from the low bit. Key 56 is bit 0 of byte 7 and
    // key 58 is bit 2 of it, together 0x01 | 0x04 = 0x05.
    EXPECT_EQ(keys[7], 0x05);
    // Key 55 is 6 * 8 + 7, the top bit of byte 6.
    EXPECT_EQ(keys[6], 0x80);
}

}  // namespace
