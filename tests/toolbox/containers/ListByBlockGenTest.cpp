// Block list: blocks of four items, walking across block boundaries, removal
// at the edges of blocks, allocation failure, and the pool's low-memory retry.
#include "toolbox/containers/ListByBlockGen.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/toolbox/Memory.h"
#include "platform/toolbox/ObjectRegistry.h"
#include "toolbox/system/memory/PoolBlock.h"

namespace {

// Drives a list that stores its items in fixed-size blocks, and checks the items in both
// directions along with the number of blocks it holds. First and Last place a cursor that Next,
// Previous and RemoveCurrent then work from, so the order of calls matters within each test. Block
// counts are taken relative to the live pointers at the test's start. A null item reads as -1,
// which no test stores, so a missing item fails a comparison instead of crashing. The last tests
// make allocations fail, first without and then with a low-memory callback on the shared pool.
int32_t Value(void* item) { return item ? *static_cast<int32_t*>(item) : -1; }

void AppendAll(ListByBlockGen& list, int32_t from, int32_t to) {
    for (int32_t v = from; v <= to; ++v) ASSERT_EQ(list.Append(&v), 0);
}

std::vector<int32_t> Forward(ListByBlockGen& list) {
    std::vector<int32_t> out;
    for (void* item = list.First(); item; item = list.Next()) out.push_back(Value(item));
    return out;
}

std::vector<int32_t> Backward(ListByBlockGen& list) {
    std::vector<int32_t> out;
    for (void* item = list.Last(); item; item = list.Previous()) out.push_back(Value(item));
    return out;
}

TEST(ListByBlockGenTest, FifthAppendStartsASecondBlock) {
    int32_t blocks = mac::LivePtrCount();
    int32_t registered = mac::RegisteredPointerCount();
    {
        // Items of four bytes, four to a block. An empty list holds no block; the first Append
        // gets one.
        ListByBlockGen list(sizeof(int32_t), 4);
        EXPECT_EQ(list.First(), nullptr);
        EXPECT_EQ(list.Last(), nullptr);
        EXPECT_EQ(list.Next(), nullptr);
        AppendAll(list, 1, 4);
        EXPECT_EQ(mac::LivePtrCount(), blocks + 1);
        AppendAll(list, 5, 5);
        EXPECT_EQ(mac::LivePtrCount(), blocks + 2);
        EXPECT_EQ(list.GetCount(), 5);
        EXPECT_EQ(Value(list.Last()), 5);
        // 4 ends the first block and 5 begins the second, so these two steps cross the boundary
        // both ways.
        EXPECT_EQ(Value(list.Previous()), 4);
        EXPECT_EQ(Value(list.Next()), 5);
        EXPECT_EQ(list.Next(), nullptr);
        // Past the end the cursor is gone.
        EXPECT_EQ(list.Previous(), nullptr);
        AppendAll(list, 6, 9);
        EXPECT_EQ(Forward(list), (std::vector<int32_t>{1, 2, 3, 4, 5, 6, 7, 8, 9}));
        EXPECT_EQ(Backward(list), (std::vector<int32_t>{9, 8, 7, 6, 5, 4, 3, 2, 1}));
    }
    // The list's destructor has run at the closing brace and must have given back every block.
    EXPECT_EQ(mac::LivePtrCount(), blocks);
    EXPECT_EQ(mac::RegisteredPointerCount(), registered);
}

TEST(ListByBlockGenTest, RemoveCurrentAcrossBlockBoundaries) {
    int32_t blocks = mac::LivePtrCount();
    ListByBlockGen list(sizeof(int32_t), 4);
    AppendAll(list, 1, 9);  // blocks [1 2 3 4] [5 6 7 8] [9]

    // The last item of a block: the cursor moves to the first of the next.
    list.First();
    list.Next();
    list.Next();
    EXPECT_EQ(Value(list.Next()), 4);
    // The cursor lands on 5, the item after the removed 4. Previous then reaches 3 and Next comes
    // back to 5, passing over the gap in both directions.
    list.RemoveCurrent();
    EXPECT_EQ(Value(list.Previous()), 3);
    EXPECT_EQ(Value(list.Next()), 5);

    // A middle item: the cursor stays on the one that followed.
    EXPECT_EQ(Value(list.Next()), 6);
    // Removing 6 puts the cursor on 7, so Next answers 8 rather than 7.
    list.RemoveCurrent();
    EXPECT_EQ(Value(list.Next()), 8);
    EXPECT_EQ(Value(list.Previous()), 7);
    EXPECT_EQ(Value(list.Previous()), 5);

    // The only item of the last block: its block goes back to the pool.
    EXPECT_EQ(mac::LivePtrCount(), blocks + 3);
    EXPECT_EQ(Value(list.Last()), 9);
    // Nothing follows 9, so the cursor is gone afterwards and Next answers null.
    list.RemoveCurrent();
    EXPECT_EQ(mac::LivePtrCount(), blocks + 2);
    EXPECT_EQ(list.Next(), nullptr);
    EXPECT_EQ(Value(list.Last()), 8);
    EXPECT_EQ(list.GetCount(), 6);

    // The last block [5 7 8] is not full: the next items fill it first.
    AppendAll(list, 10, 11);
    // 10 takes the free place beside 8 and 11 opens a new block. The gap in [1 2 3] stays unused,
    // since filling it would break the order of the items.
    EXPECT_EQ(mac::LivePtrCount(), blocks + 3);
    EXPECT_EQ(Forward(list), (std::vector<int32_t>{1, 2, 3, 5, 7, 8, 10, 11}));
    EXPECT_EQ(Backward(list), (std::vector<int32_t>{11, 10, 8, 7, 5, 3, 2, 1}));

    // Emptying from the front frees every block; the list then starts again.
    list.First();
    while (list.GetCount() > 0) list.RemoveCurrent();
    // One First is enough to empty the list, because each removal leaves the cursor on the item
    // that followed.
    EXPECT_EQ(mac::LivePtrCount(), blocks);
    EXPECT_EQ(list.First(), nullptr);
    list.RemoveCurrent();  // no cursor: nothing happens
    AppendAll(list, 20, 21);
    EXPECT_EQ(Backward(list), (std::vector<int32_t>{21, 20}));
}

TEST(ListByBlockGenTest, RemovingTheOnlyItemOfAMiddleBlockRelinksTheChain) {
    // With one item to a block, every removal unlinks a whole block.
    ListByBlockGen list(sizeof(int32_t), 1);
    AppendAll(list, 1, 3);
    list.First();
    EXPECT_EQ(Value(list.Next()), 2);
    list.RemoveCurrent();
    EXPECT_EQ(Value(list.Previous()), 1);
    // The forward walk proves the links to the next block and the backward walk those to the
    // previous one; a removal must mend both.
    EXPECT_EQ(Forward(list), (std::vector<int32_t>{1, 3}));
    EXPECT_EQ(Backward(list), (std::vector<int32_t>{3, 1}));
    // Removing the first block moves the list's first block on.
    list.First();
    list.RemoveCurrent();
    EXPECT_EQ(Forward(list), (std::vector<int32_t>{3}));
    AppendAll(list, 4, 4);
    EXPECT_EQ(Backward(list), (std::vector<int32_t>{4, 3}));
}

TEST(ListByBlockGenTest, AllocationFailureAnswersMemFullAndChangesNothing) {
    int32_t blocks = mac::LivePtrCount();
    ListByBlockGen list(sizeof(int32_t), 4);
    int32_t v = 1;
    {
        mac::ScopedAllocationFailure fail(1);
        EXPECT_EQ(list.Append(&v), -108);
    }
    EXPECT_EQ(list.GetCount(), 0);
    EXPECT_EQ(list.First(), nullptr);
    // Fills the block, so that the fifth item needs a new one. With room left, Append would not
    // allocate and could not fail.
    AppendAll(list, 1, 4);
    {
        mac::ScopedAllocationFailure fail(1);
        v = 5;
        EXPECT_EQ(list.Append(&v), -108);
    }
    EXPECT_EQ(list.GetCount(), 4);
    EXPECT_EQ(Value(list.Last()), 4);
    EXPECT_EQ(mac::LivePtrCount(), blocks + 1);
    AppendAll(list, 5, 5);
    EXPECT_EQ(Forward(list), (std::vector<int32_t>{1, 2, 3, 4, 5}));

    // An item size of zero is refused at Append, not at construction.
    ListByBlockGen unusable(0, 4);
    EXPECT_EQ(unusable.Append(&v), -108);
    // Four items of 0x40000000 bytes make 2^32, which wraps to 0 in 32 bits, so the size must be
    // refused rather than allocated.
    ListByBlockGen tooLarge(0x40000000, 4);
    EXPECT_EQ(tooLarge.Append(nullptr), -108);
}

int gHandlerCalls = 0;
uint32_t gHandlerSize = 0;

// True asks the pool to try again. The first call frees nothing, so that retry fails too; the
// second lets allocations through, and the third attempt succeeds.
bool FreesOnSecondCall(uint32_t size) {
    gHandlerSize = size;
    if (++gHandlerCalls == 2) mac::FailAllAllocations(false);
    return true;
}

// False ends the retries, so the pool gives up after one call.
bool FreesNothing(uint32_t) {
    ++gHandlerCalls;
    return false;
}

TEST(ListByBlockGenTest, PoolRetriesWhileTheLowMemoryCallbackFreesSomething) {
    BlockPool* pool = TheBlockPool();
    // The pool is shared, so the callback found here is kept and put back at the end; otherwise it
    // would act in later tests.
    PoolMemoryHandler previous = SetBlockPoolMemoryHandler(pool, FreesOnSecondCall);
    {
        ListByBlockGen list(sizeof(int32_t), 4);
        gHandlerCalls = 0;
        int32_t v = 7;
        {
            mac::ScopedAllocationFailure fail(0);
            mac::FailAllAllocations(true);
            EXPECT_EQ(list.Append(&v), 0);
        }
        EXPECT_EQ(gHandlerCalls, 2);
        // The callback is told the size of the whole block: 16 bytes for four items and 12 more,
        // 28 in all.
        EXPECT_EQ(gHandlerSize, 12u + 4 * 4);
        EXPECT_EQ(Value(list.First()), 7);

        SetBlockPoolMemoryHandler(pool, FreesNothing);
        gHandlerCalls = 0;
        {
            mac::ScopedAllocationFailure fail(1);
            EXPECT_EQ(AllocPoolBlock(pool, 64, 0), nullptr);
        }
        EXPECT_EQ(gHandlerCalls, 1);
    }
    // Setting a callback answers the one it replaces, here the one set inside the scope.
    EXPECT_EQ(SetBlockPoolMemoryHandler(pool, previous), FreesNothing);
    // Without a callback a failed allocation just answers null.
    {
        mac::ScopedAllocationFailure fail(1);
        EXPECT_EQ(AllocPoolBlock(nullptr, 64, 0), nullptr);
    }
    void* block = AllocPoolBlock(pool, 64, 0);
    ASSERT_NE(block, nullptr);
    FreePoolBlock(pool, block);
    // Freeing null is accepted.
    FreePoolBlock(pool, nullptr);
}

}  // namespace
