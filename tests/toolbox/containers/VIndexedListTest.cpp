// Sparse indexed list: shifts and ranges, tables appearing and disappearing,
// ordered searches, the moves (all or nothing), copies and the iterator.
#include "toolbox/containers/VIndexedList.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <vector>

#include "platform/toolbox/Memory.h"
#include "platform/toolbox/ObjectRegistry.h"

namespace {

// An element that counts its own destruction, which shows whether the list deleted it or only let
// go of it. Items on the stack pass no counter and must never be deleted by a list.
class Item : public VObject {
public:
    explicit Item(int* deaths = nullptr) : fDeaths(deaths) {}
    ~Item() override {
        if (fDeaths) ++*fDeaths;
    }

private:
    int* fDeaths;
};

// Positions of the elements, in order, through the iterator.
std::vector<int32_t> Positions(VIndexedList& list) {
    // The iterator skips empty positions, so the result holds occupied ones only.
    std::vector<int32_t> out;
    VIndexedIterator it(&list);
    while (it.Next()) out.push_back(it.GetPos());
    return out;
}

TEST(VIndexedListTest, ShiftAndLargestPositionFollowTheLargestIndex) {
    struct Case {
        uint32_t largest;
        int32_t shift;
        int32_t position;
    };
    // The shift is the smallest multiple of 8 that brings the largest index below 256: 1000 >> 8
    // is 3, but 100000 >> 8 is 390, so that needs 16. The largest position is 2 to the power shift
    // + 8, capped at INT32_MAX for shift 24.
    for (const Case& c : {Case{0, 0, 256}, Case{255, 0, 256}, Case{1000, 8, 65536}, Case{100000, 16, 16777216},
                          Case{0x01000000, 24, INT32_MAX}, Case{0xFFFFFFFF, 24, INT32_MAX}}) {
        VIndexedList list(c.largest);
        EXPECT_EQ(list.GetShift(), c.shift) << c.largest;
        EXPECT_EQ(list.GetLargestPosition(), c.position) << c.largest;
    }
    Item a;
    VIndexedList small(0);
    // Positions count from 1, so a list with shift 0 accepts 1 to 256. Outside that, SetAt returns
    // false and GetAt returns null.
    EXPECT_TRUE(small.SetAt(&a, 256));
    EXPECT_FALSE(small.SetAt(&a, 257));
    EXPECT_FALSE(small.SetAt(&a, 0));
    EXPECT_EQ(small.GetAt(257), nullptr);
    EXPECT_EQ(small.GetAt(-1), nullptr);
    EXPECT_EQ(small.GetCount(), 1);

    VIndexedList huge(0xFFFFFFFF);
    // The largest position is also the largest int32_t, so a walk must end there without stepping
    // to a position beyond it.
    EXPECT_TRUE(huge.SetAt(&a, INT32_MAX));
    EXPECT_TRUE(huge.SetAt(&a, 1));
    EXPECT_EQ(huge.GetAt(INT32_MAX), &a);
    EXPECT_EQ(Positions(huge), (std::vector<int32_t>{1, INT32_MAX}));
    VIndexedIterator it(&huge);
    EXPECT_EQ(it.Last(), &a);
    EXPECT_EQ(it.GetPos(), INT32_MAX);
}

TEST(VIndexedListTest, TablesComeAndGoWithTheirEntries) {
    // The tables are counted against these starting values, since other blocks may already be
    // live.
    int32_t pointers = mac::LivePtrCount();
    int32_t registered = mac::RegisteredPointerCount();
    Item a, b;
    VIndexedList list(1000);
    list.SetAt(&a, 300);
    EXPECT_EQ(mac::LivePtrCount(), pointers + 2);  // top table and one bottom table
    list.SetAt(&b, 300);                           // replaces; nothing is deleted
    EXPECT_EQ(list.GetAt(300), &b);
    EXPECT_EQ(list.GetCount(), 1);
    // Storing null removes the entry. It was the last one in its bottom table and then in the top
    // table, so both are released.
    list.SetAt(nullptr, 300);
    EXPECT_TRUE(list.IsEmpty());
    EXPECT_EQ(mac::LivePtrCount(), pointers);
    EXPECT_EQ(mac::RegisteredPointerCount(), registered);

    // Tables are pointer blocks: a compaction must not disturb them.
    list.SetAt(&a, 1);
    // Positions 1 and 65536 are the two ends of the range and lie in different bottom tables.
    list.SetAt(&b, 65536);
    mac::CompactMemory();
    EXPECT_EQ(list.GetAt(1), &a);
    EXPECT_EQ(list.GetAt(65536), &b);
    // True means keep the element: it leaves the list without being deleted, as a stack object
    // requires. The top table and the bottom table of 65536 remain.
    list.RemoveAt(1, true);
    EXPECT_EQ(mac::LivePtrCount(), pointers + 2);
    list.RemoveAll(true);
    EXPECT_EQ(mac::LivePtrCount(), pointers);
}

TEST(VIndexedListTest, SearchesInPositionOrder) {
    Item at2, at7, absent;
    VIndexedList list(1000);
    list.SetAt(&at7, 7);
    list.SetAt(&at2, 2);
    EXPECT_EQ(list.GetFirst(), &at2);
    EXPECT_EQ(list.GetLast(), &at7);
    EXPECT_EQ(list.GetNextOf(&at2), &at7);
    EXPECT_EQ(list.GetNextOf(&at7), nullptr);
    // An absent element has index 0. Searching upward from 0 finds the first element, while below
    // 0 there is nothing, so GetPreviousOf gives null for it.
    EXPECT_EQ(list.GetNextOf(&absent), &at2);
    EXPECT_EQ(list.GetPreviousOf(&at7), &at2);
    EXPECT_EQ(list.GetPreviousOf(&at2), nullptr);
    EXPECT_EQ(list.GetPreviousOf(&absent), nullptr);
    EXPECT_EQ(list.IndexOf(&absent), 0);
    EXPECT_EQ(list.IndexOf(&at7), 7);
    EXPECT_EQ(list.FindItem(&at7), &at7);
    EXPECT_EQ(list.FindItem(&absent), nullptr);

    // The search starts beyond the cursor, so the element at 2 is not returned again. The cursor
    // moves only when something is found, which is why it stays at 7 after the miss.
    int32_t cursor = 2;
    EXPECT_EQ(list.NextFrom(&cursor), &at7);
    EXPECT_EQ(cursor, 7);
    EXPECT_EQ(list.NextFrom(&cursor), nullptr);
    EXPECT_EQ(cursor, 7);
    EXPECT_EQ(list.PreviousFrom(&cursor), &at2);
    EXPECT_EQ(cursor, 2);
    EXPECT_EQ(list.PreviousFrom(&cursor), nullptr);
    cursor = 70000;  // beyond the list: the last element lies below it
    EXPECT_EQ(list.PreviousFrom(&cursor), &at7);

    // The lowest position wins for an element held twice.
    list.SetAt(&at7, 5);
    EXPECT_EQ(list.IndexOf(&at7), 5);
    // Stores at the neighbouring position, 2 + 1 = 3, and shifts nothing.
    list.SetNextOf(&absent, &at2);
    EXPECT_EQ(list.GetAt(3), &absent);
    list.SetPreviousOf(&absent, &at2);
    EXPECT_EQ(list.GetAt(1), &absent);
    // The place before position 1 would be 0, which is not valid. The five entries are at 1, 2, 3,
    // 5 and 7.
    list.SetPreviousOf(&at2, &absent);  // the reference is at 1: nothing
    EXPECT_EQ(list.GetCount(), 5);
}

TEST(VIndexedListTest, SearchesAgreeWithAMapAcrossTables) {
    // The fixed seed repeats the same positions on every run.
    std::mt19937 random(77);
    std::vector<Item> items(200);
    VIndexedList list(100000);
    std::map<int32_t, VObject*> model;
    for (Item& item : items) {
        // Covers 1 to 16777216, the whole range of a list with shift 16.
        int32_t position = 1 + int32_t(random() % 16777216);
        list.SetAt(&item, position);
        // When two items draw the same position the later one replaces the earlier in both
        // containers, so the count is compared with the map's size and not with 200.
        model[position] = &item;
    }
    ASSERT_EQ(list.GetCount(), int32_t(model.size()));
    std::vector<int32_t> expected;
    for (const auto& entry : model) expected.push_back(entry.first);
    EXPECT_EQ(Positions(list), expected);
    VIndexedIterator it(&list);
    std::vector<int32_t> backward;
    for (VObject* e = it.Last(); e; e = it.Previous()) backward.push_back(it.GetPos());
    EXPECT_EQ(backward, std::vector<int32_t>(expected.rbegin(), expected.rend()));
    for (int i = 0; i < 200; ++i) {
        int32_t cursor = int32_t(random() % 16777216);
        // upper_bound finds the first key strictly above the cursor, which matches how NextFrom
        // searches.
        auto next = model.upper_bound(cursor);
        int32_t probe = cursor;
        EXPECT_EQ(list.NextFrom(&probe), next == model.end() ? nullptr : next->second);
    }
    // The vector owns the items, so the list must only let go of them.
    list.RemoveAll(true);
    EXPECT_EQ(list.GetFirst(), nullptr);
}

TEST(VIndexedListTest, InsertGapAndRemoveRangeMoveTheLaterElements) {
    int deaths = 0;
    Item at2, at7;
    VIndexedList list(1000);
    list.SetAt(&at2, 2);
    list.SetAt(&at7, 7);
    // Opens three positions from 5 on: 7 becomes 10, while 2 lies before the gap and stays.
    EXPECT_TRUE(list.InsertGap(5, 3));
    EXPECT_EQ(list.GetAt(2), &at2);
    EXPECT_EQ(list.GetAt(10), &at7);
    EXPECT_EQ(list.GetCount(), 2);
    EXPECT_TRUE(list.InsertGap(20, 3));  // nothing at or after 20
    EXPECT_EQ(Positions(list), (std::vector<int32_t>{2, 10}));
    list.RemoveAll(true);

    auto* at1 = new Item(&deaths);
    auto* at3 = new Item(&deaths);
    auto* at6 = new Item(&deaths);
    list.SetAt(at1, 1);
    list.SetAt(at3, 3);
    list.SetAt(at6, 6);
    // Covers positions 2 to 4. The element at 3 is deleted because keep is false, and 6 moves down
    // to 3.
    EXPECT_TRUE(list.RemoveRange(2, 3, false));
    EXPECT_EQ(deaths, 1);
    EXPECT_EQ(list.GetAt(1), at1);
    EXPECT_EQ(list.GetAt(3), at6);
    EXPECT_EQ(list.GetCount(), 2);
    // Here the element is kept, so the caller has to delete it below. The one at 3 moves to 2.
    EXPECT_TRUE(list.RemoveRange(1, 1, true));
    EXPECT_EQ(list.GetAt(2), at6);
    EXPECT_EQ(deaths, 1);
    delete at1;
    list.RemoveAll(false);
    // One from the range, at1 deleted by hand and at6 deleted by RemoveAll.
    EXPECT_EQ(deaths, 3);
    EXPECT_EQ(list.GetCount(), 0);
}

TEST(VIndexedListTest, MovesThatCannotBeMadeWholeChangeNothing) {
    int32_t pointers = mac::LivePtrCount();
    Item a, b;
    VIndexedList list(1000);
    list.SetAt(&a, 2);
    // The range ends at 65536. A gap of 1000 would push this element to 66000, but one of 300 only
    // to 65300, so the second refusal below can only come from memory.
    list.SetAt(&b, 65000);
    // b would leave the list's range.
    EXPECT_FALSE(list.InsertGap(1, 1000));
    EXPECT_EQ(Positions(list), (std::vector<int32_t>{2, 65000}));
    // No memory for the new tree.
    {
        // The first table of the new tree is allocated and the second is not, so the move fails
        // halfway.
        mac::ScopedAllocationFailure fail(2);
        EXPECT_FALSE(list.InsertGap(1, 300));
    }
    EXPECT_EQ(Positions(list), (std::vector<int32_t>{2, 65000}));
    // One top table and two bottom tables, as before the attempt: the old tree is still in place
    // and the partial new one has been released.
    EXPECT_EQ(mac::LivePtrCount(), pointers + 3);
    // Shrinking below b is refused; widening re-stores everything.
    EXPECT_FALSE(list.SetLargestIndex(255));
    EXPECT_EQ(list.GetShift(), 8);
    EXPECT_TRUE(list.SetLargestIndex(0x01000000));
    EXPECT_EQ(list.GetShift(), 24);
    EXPECT_EQ(Positions(list), (std::vector<int32_t>{2, 65000}));
    list.RemoveAt(65000, true);
    // With 65000 gone, the remaining position 2 fits the 256 positions of shift 0, so the same
    // kind of shrinking now succeeds.
    EXPECT_TRUE(list.SetLargestIndex(10));
    EXPECT_EQ(list.GetShift(), 0);
    EXPECT_EQ(list.GetAt(2), &a);
    // At shift 0 a single table holds the elements directly.
    EXPECT_EQ(mac::LivePtrCount(), pointers + 1);
}

TEST(VIndexedListTest, StoreWithoutMemoryLeavesNoTables) {
    int32_t pointers = mac::LivePtrCount();
    Item a;
    VIndexedList list(100000);
    // Shift 16 needs three tables on the way to an element. Failing each in turn checks that the
    // ones already allocated are released again.
    for (int32_t n = 1; n <= 3; ++n) {
        mac::ScopedAllocationFailure fail(n);
        EXPECT_FALSE(list.SetAt(&a, 70000));
        EXPECT_EQ(mac::LivePtrCount(), pointers);
    }
    EXPECT_TRUE(list.IsEmpty());
    EXPECT_TRUE(list.SetAt(&a, 70000));
    Item b;
    {
        // A second branch fails below an existing top table, which stays.
        mac::ScopedAllocationFailure fail(2);
        // Position 5 shares only the top table with 70000 and needs two more. The second fails, so
        // the first of them must be released, leaving the three tables that lead to 70000.
        EXPECT_FALSE(list.SetAt(&b, 5));
    }
    EXPECT_EQ(mac::LivePtrCount(), pointers + 3);
    EXPECT_EQ(Positions(list), (std::vector<int32_t>{70000}));
}

TEST(VIndexedListTest, CopySharesElementsAndFailsEmpty) {
    int deaths = 0;
    auto* a = new Item(&deaths);
    Item b;
    VIndexedList list(1000);
    list.SetAt(a, 3);
    list.SetAt(&b, 600);
    {
        // The copy has its own tables but points to the same elements, so clearing a position in
        // it leaves the original's entry alone.
        VIndexedList copy(list);
        EXPECT_EQ(copy.GetShift(), 8);
        EXPECT_EQ(copy.GetCount(), 2);
        EXPECT_EQ(copy.GetAt(3), a);
        copy.SetAt(nullptr, 3);
        EXPECT_EQ(list.GetAt(3), a);
    }
    // Neither storing null in the copy nor destroying it deletes an element.
    EXPECT_EQ(deaths, 0);
    {
        // The copy needs a top table and a bottom table each for 3 and 600. The third allocation
        // fails after the element at 3 could be stored, and the copy ends up empty rather than
        // partial. A constructor returns no result, so a caller can compare the counts to notice
        // this.
        mac::ScopedAllocationFailure fail(3);
        VIndexedList copy(list);
        EXPECT_EQ(copy.GetCount(), 0);
        EXPECT_EQ(copy.GetFirst(), nullptr);
    }
    // False lets the list delete the element, here the one allocated with new.
    list.RemoveItem(a, false);
    EXPECT_EQ(deaths, 1);
    EXPECT_EQ(list.GetCount(), 1);
}

TEST(VIndexedListTest, IteratorWalksBothWays) {
    Item at2, at7;
    VIndexedList list(1000);
    list.SetAt(&at2, 2);
    list.SetAt(&at7, 7);
    // The caller owns the iterator and deletes it at the end of the test.
    VIndexedIterator* it = list.NewIterator();
    ASSERT_NE(it, nullptr);
    // A new iterator stands before the first element, at position 0 with no current one.
    EXPECT_EQ(it->GetPos(), 0);
    EXPECT_EQ(it->Current(), nullptr);
    EXPECT_EQ(it->Next(), &at2);
    EXPECT_EQ(it->GetPos(), 2);
    EXPECT_EQ(it->Current(), &at2);
    EXPECT_EQ(it->Next(), &at7);
    EXPECT_EQ(it->Next(), nullptr);
    EXPECT_EQ(it->GetPos(), 0);
    // Position 0 is reported both before the first element and after the last. The iterator keeps
    // the two apart, or this call would start again at the element at 2.
    EXPECT_EQ(it->Next(), nullptr);  // stays at the end
    EXPECT_EQ(it->Last(), &at7);
    EXPECT_EQ(it->Previous(), &at2);
    EXPECT_EQ(it->Previous(), nullptr);
    EXPECT_EQ(it->GetPos(), 0);
    EXPECT_EQ(it->First(), &at2);
    // Without a list, the iterator's moves return null.
    it->SetList(nullptr);
    EXPECT_EQ(it->Next(), nullptr);
    EXPECT_EQ(it->First(), nullptr);
    delete it;

    VIndexedList empty(0);
    VIndexedIterator none(&empty);
    // Moving backward from a new iterator on an empty list also finds nothing.
    EXPECT_EQ(none.Previous(), nullptr);
    EXPECT_EQ(none.GetPos(), 0);
}

}  // namespace
