// Tests of the growable array: growth, insertion and removal, sorted mode,
// quicksort, locking, handing the block over and memory shortage.
#include "toolbox/containers/VArray.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "toolbox/containers/VLongArray.h"

namespace {

// Checks a growable array, mostly through its int32_t form, by building small arrays, changing
// them and comparing the items read back. The array keeps its items in a handle block that can
// move and be locked, so several tests look at the block's size, lock state and ownership as well
// as the items. The fixture compares the number of live handles before and after each test, so a
// block that an array loses or fails to free fails the test that caused it.
std::vector<int32_t> Items(const VLongArray& a) {
    std::vector<int32_t> v;
    for (int32_t i = 0; i < a.GetCount(); ++i) v.push_back(a.GetLong(i));
    return v;
}

// Adds the values one by one, so with kArraySorted they end up in order whatever order they are
// given in. With the step of 4, four values fill the block exactly.
VLongArray Make(std::initializer_list<int32_t> values, int16_t step = 4, uint16_t flags = 0) {
    VLongArray a(step, flags);
    for (int32_t v : values) a.AddLong(v);
    return a;
}

class VArrayTest : public ::testing::Test {
protected:
    void SetUp() override { fHandles = mac::LiveHandleCount(); }
    // Runs after the test body has returned, when its arrays are already destroyed and their
    // blocks should be gone.
    void TearDown() override { EXPECT_EQ(mac::LiveHandleCount(), fHandles); }
    int32_t fHandles = 0;
};

TEST_F(VArrayTest, AppendGrowsByTheStep) {
    VArray a(4, 8, 0);
    EXPECT_EQ(a.GetDataSize(), 0);
    int32_t v = 1;
    EXPECT_EQ(a.Add(&v), 0);
    // The first item brings room for a whole step: 8 items of 4 bytes, 32 bytes. The ninth adds
    // another step, 64 bytes for 16 items, of which 9 are used.
    EXPECT_EQ(a.GetDataSize(), 32);
    for (int32_t i = 1; i < 8; ++i) a.Add(&v);
    EXPECT_EQ(a.GetDataSize(), 32);
    EXPECT_EQ(a.Add(&v), 8);
    EXPECT_EQ(a.GetDataSize(), 64);
    EXPECT_EQ(a.GetAllocated(), 16);
    EXPECT_EQ(a.GetCount(), 9);
}

TEST_F(VArrayTest, ZeroGrowthStepRefusesAppendToAFullArray) {
    VArray a(4, 0, 0);
    int32_t v = 1;
    EXPECT_EQ(a.Add(&v), -1);
    EXPECT_FALSE(a.InsertAt(&v, 0));
    // With a step of 0 the array never grows by itself. Reserve makes room for one item, so one
    // Add succeeds and the next is refused again.
    a.Reserve(1, false);
    EXPECT_EQ(a.Add(&v), 0);
    EXPECT_EQ(a.Add(&v), -1);
    EXPECT_EQ(a.GetCount(), 1);
}

TEST_F(VArrayTest, InsertAtClampsTheIndex) {
    VLongArray a = Make({1, 2, 3});
    int32_t nine = 9, zero = 0, mid = 7;
    EXPECT_TRUE(a.InsertAt(&nine, 3));  // == count: appends
    // A negative index inserts at the front, and one past the end appends: the 7 sent to 100 ends
    // up last.
    EXPECT_TRUE(a.InsertAt(&zero, -3));
    EXPECT_TRUE(a.InsertAt(&mid, 2));
    EXPECT_TRUE(a.InsertAt(&mid, 100));
    EXPECT_EQ(Items(a), (std::vector<int32_t>{0, 1, 7, 2, 3, 9, 7}));
}

TEST_F(VArrayTest, RemovalCutsRangesAndIgnoresBadIndexes) {
    struct Case {
        int32_t first, n;
        std::vector<int32_t> expected;
    };
    // A range running past the end is cut there, so {2, 100} removes items 2 to 4. A negative
    // start removes nothing; unlike an insertion's index, it is not moved to 0.
    const Case cases[] = {
        {2, 100, {0, 1}},        {1, 2, {0, 3, 4}},        {0, 5, {}},
        {5, 1, {0, 1, 2, 3, 4}}, {-1, 2, {0, 1, 2, 3, 4}}, {1, 0, {0, 1, 2, 3, 4}},
    };
    for (const Case& c : cases) {
        VLongArray a = Make({0, 1, 2, 3, 4});
        a.DeleteRange(c.first, c.n);
        EXPECT_EQ(Items(a), c.expected) << c.first << "," << c.n;
    }
    VLongArray a = Make({0, 1, 2, 3});
    // The index 4 equals the count and is ignored, as is -1. DeleteAt(1) then leaves 0, 2, 3, and
    // DeleteLast takes the 3.
    a.DeleteAt(4);
    a.DeleteAt(-1);
    a.DeleteAt(1);
    a.DeleteLast();
    EXPECT_EQ(Items(a), (std::vector<int32_t>{0, 2}));
    int32_t v = 5;
    a.SetItem(2, &v);  // out of range: ignored
    a.SetItem(0, &v);
    EXPECT_EQ(Items(a), (std::vector<int32_t>{5, 2}));
}

TEST_F(VArrayTest, SortedAddAndFind) {
    VLongArray a = Make({1, 3, 5}, 4, kArraySorted);
    EXPECT_EQ(a.AddLong(4), 2);
    EXPECT_EQ(Items(a), (std::vector<int32_t>{1, 3, 4, 5}));
    int32_t four = 4, two = 2;
    EXPECT_EQ(a.Find(&four), 2);
    EXPECT_EQ(a.Find(&two), -1);
    // A duplicate goes just before the equal item that the search hits.
    VLongArray b = Make({5, 5, 5}, 4, kArraySorted);
    // The binary search over items 0 to 2 tries the middle one first, finds a 5 there, and the new
    // item goes in at index 1.
    EXPECT_EQ(b.AddLong(5), 1);
    VLongArray c = Make({-2, 7, 5}, 4, kArraySorted);
    EXPECT_EQ(Items(c), (std::vector<int32_t>{-2, 5, 7}));
}

TEST_F(VArrayTest, UnsortedFindIsLinear) {
    VLongArray a = Make({4, 9, 4});
    int32_t four = 4, nine = 9, one = 1;
    EXPECT_EQ(a.Find(&four), 0);
    EXPECT_EQ(a.Find(&nine), 1);
    EXPECT_EQ(a.Find(&one), -1);
    // The count is back at zero after hits and misses alike, so no search leaves the block locked.
    EXPECT_EQ(a.GetLockCount(), 0);
}

TEST_F(VArrayTest, SortSmallArrays) {
    VLongArray empty(4, 0);
    empty.Sort(true);
    EXPECT_EQ(empty.GetCount(), 0);
    VLongArray one = Make({8});
    one.Sort(false);
    EXPECT_EQ(Items(one), (std::vector<int32_t>{8}));
    VLongArray a = Make({3, 1, 2});
    a.Sort(true);
    EXPECT_EQ(Items(a), (std::vector<int32_t>{1, 2, 3}));
    a.Sort(false);
    EXPECT_EQ(Items(a), (std::vector<int32_t>{3, 2, 1}));
    EXPECT_EQ(a.GetLockCount(), 0);
    // Looks at the block's own flag too, since the array's lock count alone would not show a block
    // left locked.
    EXPECT_FALSE(mac::HGetState(a.GetBlock()) & mac::kHandleLocked);
}

TEST_F(VArrayTest, SortMatchesStdSortWithDuplicates) {
    std::mt19937 random(7);
    const std::vector<std::vector<int32_t>> inputs = [&] {
        std::vector<std::vector<int32_t>> r;
        // A range of 3 gives only -1, 0 and 1, so nearly all items are duplicates; a range of
        // 1000000 gives few.
        for (int32_t range : {3, 50, 1000000}) {
            std::vector<int32_t> v(3000);
            for (int32_t& x : v) x = int32_t(random() % uint32_t(range)) - range / 2;
            r.push_back(v);
        }
        // Input already in order, and input of equal items, are the classic cases where a simple
        // quicksort splits badly and recurses deeply.
        std::vector<int32_t> sorted(500), equal(500, 4);
        for (int32_t i = 0; i < 500; ++i) sorted[size_t(i)] = i;
        r.push_back(sorted);
        r.push_back(equal);
        return r;
    }();
    for (const auto& input : inputs) {
        for (bool ascending : {true, false}) {
            VLongArray a(64, 0);
            for (int32_t x : input) a.AddLong(x);
            a.Sort(ascending);
            std::vector<int32_t> expected = input;
            if (ascending)
                std::sort(expected.begin(), expected.end());
            else
                std::sort(expected.begin(), expected.end(), std::greater<>());
            EXPECT_EQ(Items(a), expected);
        }
    }
}

TEST_F(VArrayTest, ReverseAndSwap) {
    VLongArray a = Make({1, 2, 3, 4});
    a.Reverse();
    EXPECT_EQ(Items(a), (std::vector<int32_t>{4, 3, 2, 1}));
    // SwapItems takes addresses within the block. Both are fetched just before the call, with
    // nothing in between that could move the block.
    a.SwapItems(a.GetItemPtr(0), a.GetItemPtr(3));
    EXPECT_EQ(Items(a), (std::vector<int32_t>{1, 3, 2, 4}));
}

TEST_F(VArrayTest, LockNestsAndClearUnlocks) {
    VLongArray a = Make({1});
    a.Lock();
    a.Lock();
    a.Unlock();
    // Two locks and one unlock leave a count of 1, and the block stays locked until the count
    // reaches zero.
    EXPECT_TRUE(mac::HGetState(a.GetBlock()) & mac::kHandleLocked);
    EXPECT_EQ(a.GetLockCount(), 1);
    // Clear drops any locks still held, as well as the items and their room.
    a.Clear();
    EXPECT_FALSE(mac::HGetState(a.GetBlock()) & mac::kHandleLocked);
    EXPECT_EQ(a.GetLockCount(), 0);
    EXPECT_EQ(a.GetDataSize(), 0);
    a.Unlock();  // below zero: nothing
    EXPECT_EQ(a.GetLockCount(), 0);
}

TEST_F(VArrayTest, DetachHandleTrimsAndLeavesAUsableArray) {
    VLongArray a = Make({1, 2, 3});
    a.Reserve(7, false);
    // Reserve counts from the items, not from the room: 3 items and 7 more make 10, although the
    // block already had room for 4.
    EXPECT_EQ(a.GetAllocated(), 10);
    Handle h = a.DetachHandle();
    ASSERT_NE(h, 0u);
    // The seven unused places are cut off, leaving 3 items of 4 bytes.
    EXPECT_EQ(mac::GetHandleSize(h), 12);
    int32_t third;
    std::memcpy(&third, mac::HandleData(h) + 8, 4);
    EXPECT_EQ(third, 3);
    EXPECT_EQ(a.GetCount(), 0);
    EXPECT_EQ(a.GetAllocated(), 0);
    // After a detach the array can still grow, so the new item gets index 0.
    EXPECT_EQ(a.AddLong(5), 0);

    VLongArray b(4, 0);
    b.AttachHandle(h);  // b now owns it
    EXPECT_EQ(Items(b), (std::vector<int32_t>{1, 2, 3}));
    // Attaching 0 releases the block from before and leaves the array with none. Unlike after a
    // detach, adding then fails, until another handle is attached.
    b.AttachHandle(0);
    EXPECT_EQ(b.GetCount(), 0);
    EXPECT_EQ(b.GetData(), nullptr);
    EXPECT_EQ(b.AddLong(1), -1);

    // A size that is no multiple of the item size counts whole items only.
    Handle odd = mac::NewHandleClear(10);
    b.AttachHandle(odd);
    // 10 bytes hold two 4-byte items; the last two bytes are not counted.
    EXPECT_EQ(b.GetCount(), 2);
}

TEST_F(VArrayTest, ShortageLeavesTheContentUnchanged) {
    VLongArray a = Make({1, 2, 3, 4}, 4);  // full: the next append must grow
    const std::vector<int32_t> before = Items(a);
    const int32_t room = a.GetAllocated();
    int32_t v = 9;
    {
        // Each call gets a failure of its own, so every way of growing meets the shortage.
        mac::ScopedAllocationFailure fail(1);
        EXPECT_EQ(a.AddLong(9), -1);
    }
    {
        mac::ScopedAllocationFailure fail(1);
        EXPECT_FALSE(a.InsertAt(&v, 1));
    }
    {
        mac::ScopedAllocationFailure fail(1);
        EXPECT_EQ(a.AddEmpty(3, true), -1);
    }
    {
        mac::ScopedAllocationFailure fail(1);
        a.Reserve(100, true);
    }
    // Whether the failed Reserve changed anything is read from the room, which must still be what
    // it was.
    EXPECT_EQ(a.GetAllocated(), room);
    VLongArray source = Make({7, 8});
    {
        mac::ScopedAllocationFailure fail(1);
        // The two items would fit into the present room, yet the copy needs an allocation. When
        // that fails, the old items must still be there.
        EXPECT_FALSE(a.CopyFrom(source));
    }
    EXPECT_EQ(Items(a), before);
    EXPECT_EQ(a.AddLong(9), 4);
}

TEST_F(VArrayTest, AddEmptyClearsWhenAsked) {
    VLongArray a = Make({1});
    // The answer is the index of the first new item, here 1 for items 1 to 3.
    EXPECT_EQ(a.AddEmpty(3, true), 1);
    EXPECT_EQ(Items(a), (std::vector<int32_t>{1, 0, 0, 0}));
    EXPECT_EQ(a.AddEmpty(-1, true), -1);
    EXPECT_EQ(a.GetCount(), 4);
}

TEST_F(VArrayTest, CopyFromAndCopyConstructor) {
    VLongArray a = Make({5, 6, 7});
    VLongArray b = Make({1});
    EXPECT_TRUE(b.CopyFrom(a));
    EXPECT_EQ(Items(b), Items(a));
    VLongArray c(a);
    EXPECT_EQ(Items(c), Items(a));
    // Copying an array onto itself must keep its items, so the old block may not be dropped before
    // it is read.
    EXPECT_TRUE(c.CopyFrom(c));
    EXPECT_EQ(Items(c), Items(a));
    VLongArray empty(4, 0);
    EXPECT_TRUE(b.CopyFrom(empty));
    EXPECT_EQ(b.GetCount(), 0);

    // Larger items than the source's: nothing is read past the source block.
    VArray words(2, 2, 0);  // a 4-byte block
    int16_t w = 0x1234;
    words.Add(&w);
    words.Add(&w);
    VArray longs(4, 4, 0);
    EXPECT_TRUE(longs.CopyFrom(words));
    // The copy takes over the number of items but keeps its own item size, so 2 items need 8 bytes
    // while the source has only 4. The bytes beyond those are zero, which the check of byte 4
    // shows.
    EXPECT_EQ(longs.GetCount(), 2);
    EXPECT_EQ(longs.GetDataSize(), 8);
    EXPECT_EQ(longs.GetData()[4], 0);
}

TEST_F(VArrayTest, AddingAnItemOfTheArrayItselfSurvivesGrowth) {
    VLongArray a = Make({11, 22, 33, 44}, 4);
    ASSERT_EQ(a.GetAllocated(), a.GetCount());
    // The array is full, so this append must grow the block and may move it. The item has to be
    // saved before that, as its address would no longer hold.
    EXPECT_EQ(a.AppendItem(a.GetItemPtr(1)), 4);
    // There is room now, but the insertion shifts the items up by one. The address of item 4 would
    // then hold the 44 from index 3, so the 22 must be read before the shift.
    EXPECT_TRUE(a.InsertAt(a.GetItemPtr(4), 0));
    EXPECT_EQ(Items(a), (std::vector<int32_t>{22, 11, 22, 33, 44, 22}));
}

TEST_F(VArrayTest, AddressesAreTakenAfreshAfterTheBlockMoves) {
    VLongArray a = Make({1, 2, 3});
    // Compacting may move the block, so an address kept from before it would be stale. The calls
    // between work on 2, 3 and then 2, 7, 3 before the sort.
    mac::CompactMemory();
    a.DeleteAt(0);
    mac::CompactMemory();
    int32_t seven = 7;
    a.InsertAt(&seven, 1);
    mac::CompactMemory();
    a.Sort(true);
    EXPECT_EQ(Items(a), (std::vector<int32_t>{2, 3, 7}));
}

}  // namespace
