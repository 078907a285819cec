// Stacks: LIFO order, growth by ten items, the typed empty answers, a failed
// growth leaving the stack as it was, and the object stack's ownership.
#include "toolbox/containers/VStack.h"

#include <gtest/gtest.h>

#include "platform/toolbox/Memory.h"
#include "platform/toolbox/ObjectRegistry.h"
#include "tests/support/TrackedObject.h"

namespace {

using test_support::Tracked;

// Checks that stacks return items in reverse order, add room for ten items at a time and keep that
// room when emptied. A Push that cannot allocate returns false and changes nothing. The object
// stack deletes what it still holds when destroyed, whereas its Clear merely forgets the pointers.
// Counts of live handles and registered pointers, taken before and compared after, show that the
// stacks release their memory.
TEST(VStackTest, LongStackIsLifoAndGrowsByTen) {
    int32_t handles = mac::LiveHandleCount();
    {
        VLongStack stack;
        EXPECT_EQ(stack.GetCapacity(), 0);
        for (int32_t i = 1; i <= 10; ++i) ASSERT_TRUE(stack.Push(i));
        EXPECT_EQ(stack.GetCapacity(), 10);
        ASSERT_TRUE(stack.Push(11));
        EXPECT_EQ(stack.GetCapacity(), 20);
        EXPECT_EQ(stack.GetCount(), 11);
        // The block stays locked, so the items survive a compaction.
        mac::CompactMemory();
        for (int32_t i = 11; i >= 1; --i) EXPECT_EQ(stack.Pop(), i);
        EXPECT_EQ(stack.Pop(), 0);
        EXPECT_EQ(stack.GetCount(), 0);
        // The room stays after the stack empties.
        EXPECT_EQ(stack.GetCapacity(), 20);
        // All items share one block, so growth to 20 still adds a single handle.
        EXPECT_EQ(mac::LiveHandleCount(), handles + 1);
    }
    EXPECT_EQ(mac::LiveHandleCount(), handles);
}

TEST(VStackTest, TypedStacksKeepTheirWidthAndAnswerZeroWhenEmpty) {
    VByteStack bytes;
    VWordStack words;
    VRealStack reals;
    bytes.Push(0xFE);
    bytes.Push(7);
    words.Push(-2);
    words.Push(30000);
    reals.Push(-1.5);
    reals.Push(1e300);
    EXPECT_EQ(bytes.Pop(), 7);
    EXPECT_EQ(bytes.Pop(), 0xFE);
    // An empty stack answers with 0, which looks the same as a stored 0; GetCount tells them
    // apart. The 0xFE above comes back as 254, while words keep their sign.
    EXPECT_EQ(bytes.Pop(), 0);
    EXPECT_EQ(words.Pop(), 30000);
    EXPECT_EQ(words.Pop(), -2);
    EXPECT_EQ(words.Pop(), 0);
    EXPECT_EQ(reals.Pop(), 1e300);
    EXPECT_EQ(reals.Pop(), -1.5);
    EXPECT_EQ(reals.Pop(), 0.0);
}

TEST(VStackTest, ClearKeepsTheBlock) {
    VLongStack stack;
    stack.Push(1);
    stack.Push(2);
    stack.Clear();
    EXPECT_EQ(stack.GetCount(), 0);
    EXPECT_EQ(stack.GetCapacity(), 10);
    EXPECT_EQ(stack.Pop(), 0);
    // Clear resets the count alone, so this item goes to the bottom of the block already there.
    stack.Push(5);
    EXPECT_EQ(stack.Pop(), 5);
}

TEST(VStackTest, FailedGrowthLeavesTheStackAsItWas) {
    int32_t handles = mac::LiveHandleCount();
    VLongStack stack;
    {
        mac::ScopedAllocationFailure fail(1);
        EXPECT_FALSE(stack.Push(1));
    }
    EXPECT_EQ(stack.GetCount(), 0);
    EXPECT_EQ(stack.GetCapacity(), 0);
    EXPECT_EQ(mac::LiveHandleCount(), handles);

    for (int32_t i = 1; i <= 10; ++i) ASSERT_TRUE(stack.Push(i));
    {
        // The stack is exactly full, so this push has to grow it. A push with room left would not
        // allocate and would succeed.
        mac::ScopedAllocationFailure fail(1);
        EXPECT_FALSE(stack.Push(11));
    }
    EXPECT_EQ(stack.GetCount(), 10);
    EXPECT_EQ(stack.GetCapacity(), 10);
    // Still usable and intact after the failure.
    mac::CompactMemory();
    ASSERT_TRUE(stack.Push(11));
    for (int32_t i = 11; i >= 1; --i) EXPECT_EQ(stack.Pop(), i);
}

TEST(VStackTest, ObjectStackOwnsWhatItStillHolds) {
    int32_t registered = mac::RegisteredPointerCount();
    int deaths = 0;
    auto* a = new Tracked(&deaths);
    auto* b = new Tracked(&deaths);
    auto* c = new Tracked(&deaths);
    {
        VObjectStack stack;
        ASSERT_TRUE(stack.Push(a));
        ASSERT_TRUE(stack.Push(nullptr));
        ASSERT_TRUE(stack.Push(b));
        ASSERT_TRUE(stack.Push(c));
        // A popped object is the caller's.
        EXPECT_EQ(stack.Pop(), c);
        delete c;
        EXPECT_EQ(deaths, 1);
        EXPECT_EQ(stack.GetCount(), 3);
    }
    // a and b were still on the stack (with a null between them).
    EXPECT_EQ(deaths, 3);
    EXPECT_EQ(mac::RegisteredPointerCount(), registered);
}

TEST(VStackTest, ObjectStackClearForgetsWithoutDeleting) {
    int32_t registered = mac::RegisteredPointerCount();
    int deaths = 0;
    Tracked kept(&deaths);
    {
        VObjectStack stack;
        stack.Push(&kept);
        // The same local object is pushed twice, so a delete by the stack would be invalid. Clear
        // must come before the stack's destruction, which deletes what is still held.
        stack.Push(&kept);
        stack.Clear();
        EXPECT_EQ(stack.GetCount(), 0);
        EXPECT_EQ(stack.Pop(), nullptr);
    }
    EXPECT_EQ(deaths, 0);
    EXPECT_EQ(mac::RegisteredPointerCount(), registered);
}

TEST(VStackTest, ObjectStackPushFailureLeavesTheObjectWithTheCaller) {
    int32_t registered = mac::RegisteredPointerCount();
    int deaths = 0;
    auto* a = new Tracked(&deaths);
    {
        VObjectStack stack;
        {
            mac::ScopedAllocationFailure fail(1);
            EXPECT_FALSE(stack.Push(a));
        }
        EXPECT_EQ(stack.GetCount(), 0);
    }
    // Checked after the stack is destroyed: it never took the object over, so the destructor left
    // it alone and the caller deletes it below.
    EXPECT_EQ(deaths, 0);
    EXPECT_EQ(mac::RegisteredPointerCount(), registered);
    delete a;
}

}  // namespace
