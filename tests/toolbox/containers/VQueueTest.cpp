// Queue: FIFO order through the link chain and deletion of what is left.
#include "toolbox/containers/VQueue.h"

#include <gtest/gtest.h>

#include "tests/support/TrackedObject.h"

namespace {

using test_support::Tracked;

// Checks a queue of object pointers that returns them in push order, counting destructor calls in
// an int the tracked objects share. Pop hands an object back undeleted, while Clear and the
// destructor delete what is still queued.
TEST(VQueueTest, PopsInPushOrderThenNull) {
    int deaths = 0;
    // These are local variables, so the queue must be empty again before it is destroyed, or it
    // would delete them.
    Tracked a(&deaths), b(&deaths), c(&deaths);
    VQueue queue;
    ASSERT_TRUE(queue.Push(&a));
    ASSERT_TRUE(queue.Push(&b));
    EXPECT_EQ(queue.Pop(), &a);
    // Emptying and refilling keeps head and tail consistent.
    ASSERT_TRUE(queue.Push(&c));
    EXPECT_EQ(queue.Pop(), &b);
    EXPECT_EQ(queue.Pop(), &c);
    EXPECT_EQ(queue.Pop(), nullptr);
    EXPECT_EQ(queue.GetCount(), 0);
    ASSERT_TRUE(queue.Push(&a));
    EXPECT_EQ(queue.Pop(), &a);
    EXPECT_EQ(deaths, 0);
}

TEST(VQueueTest, ClearAndDestructorDeleteQueuedItems) {
    int deaths = 0;
    {
        VQueue queue;
        queue.Push(new Tracked(&deaths));
        // A null is accepted as an item and adds no death, so clearing three entries counts two.
        queue.Push(nullptr);
        queue.Push(new Tracked(&deaths));
        queue.Clear();
        EXPECT_EQ(deaths, 2);
        EXPECT_EQ(queue.GetCount(), 0);
        EXPECT_EQ(queue.Pop(), nullptr);
        queue.Push(new Tracked(&deaths));
        queue.Push(new Tracked(&deaths));
    }
    EXPECT_EQ(deaths, 4);
}

TEST(VQueueTest, LinkChainsAfterItsPrevious) {
    int deaths = 0;
    Tracked a(&deaths), b(&deaths);
    VObjectLink first(&a, nullptr);
    // Constructing a link with a previous one also sets that one's next pointer.
    VObjectLink second(&b, &first);
    EXPECT_EQ(first.GetNext(), &second);
    EXPECT_EQ(second.GetNext(), nullptr);
    EXPECT_EQ(second.GetItem(), &b);
}

}  // namespace
