// The array and chain lists: positions, clamping, unique lists, the zero
// element, the array list's block growth, and the owning forms.
#include "toolbox/containers/VArrayListOf.h"
#include "toolbox/containers/VChainListOf.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/toolbox/Memory.h"

namespace {

// Runs shared checks on the array and chain lists, then separate ones for what differs: insertion
// beside an absent element, the array's block growth and allocation failures, and the order in
// which owning lists delete. Fill appends in order, and Contents reads back through GetAt, so
// comparing contents also tests lookup by position. Positions start at 1, and a zero element
// doubles as the answer for nothing there.
template <typename List>
void Fill(List& list, std::initializer_list<int32_t> items) {
    for (int32_t item : items) list.AddTail(item);
}

template <typename T>
std::vector<T> Contents(VListOf<T>& list) {
    std::vector<T> out;
    for (int32_t i = 1; i <= list.GetCount(); ++i) out.push_back(list.GetAt(i));
    return out;
}

using V = std::vector<int32_t>;

template <typename List>
class ListTest : public ::testing::Test {};
using Lists = ::testing::Types<VArrayListOf<int32_t>, VChainListOf<int32_t>>;
TYPED_TEST_SUITE(ListTest, Lists);

TYPED_TEST(ListTest, EmptyListReadsZeroAndIgnoresRemovals) {
    TypeParam list;
    EXPECT_TRUE(list.IsEmpty());
    EXPECT_EQ(list.GetFirst(), 0);
    EXPECT_EQ(list.GetLast(), 0);
    EXPECT_EQ(list.GetAt(1), 0);
    list.RemoveAt(1, false);
    // SetAt takes the item first and the position second. It replaces existing elements and does
    // not extend the list, so the count stays 0.
    list.SetAt(5, 1);
    EXPECT_EQ(list.GetCount(), 0);
    EXPECT_EQ(list.GetValueKind(), 0);
}

TYPED_TEST(ListTest, PositionsCountFromOneAndOutsideReadsZero) {
    TypeParam list;
    Fill(list, {10, 20, 30, 40, 50, 60, 70});
    EXPECT_EQ(list.GetFirst(), 10);
    EXPECT_EQ(list.GetLast(), 70);
    // The chain walks from either end; every position must land right.
    EXPECT_EQ(Contents<int32_t>(list), V({10, 20, 30, 40, 50, 60, 70}));
    for (int32_t outside : {0, -1, 8, 1000}) EXPECT_EQ(list.GetAt(outside), 0) << outside;

    list.SetAt(33, 3);
    list.SetAt(1, 0);
    list.SetAt(1, 8);
    EXPECT_EQ(Contents<int32_t>(list), V({10, 20, 33, 40, 50, 60, 70}));

    list.RemoveAt(1, true);
    // Positions close up after each removal. With 10 gone six elements remain, so this call takes
    // 70; the next one finds five elements and does nothing, as does position 0.
    list.RemoveAt(6, true);
    list.RemoveAt(6, true);
    list.RemoveAt(0, true);
    EXPECT_EQ(Contents<int32_t>(list), V({20, 33, 40, 50, 60}));
    list.Remove(40, true);
    list.Remove(99, true);
    EXPECT_EQ(Contents<int32_t>(list), V({20, 33, 50, 60}));
    EXPECT_EQ(list.Find(50), 3);
    EXPECT_EQ(list.Find(99), 0);
    EXPECT_EQ(list.FindItem(50), 50);
    EXPECT_EQ(list.FindItem(99), 0);
    EXPECT_EQ(list.GetPreviousOf(20), 0);
    EXPECT_EQ(list.GetPreviousOf(33), 20);
    EXPECT_EQ(list.GetNextOf(33), 50);
    EXPECT_EQ(list.GetNextOf(60), 0);
}

TYPED_TEST(ListTest, InsertClampsThePosition) {
    struct Case {
        int32_t position;
        V expected;
    };
    // Positions below 1 act as 1, and those above the count plus one act as an append: with three
    // elements, 10 lands where 4 does.
    const Case cases[] = {
        {0, {9, 1, 2, 3}}, {-5, {9, 1, 2, 3}}, {1, {9, 1, 2, 3}},  {2, {1, 9, 2, 3}},
        {3, {1, 2, 9, 3}}, {4, {1, 2, 3, 9}},  {10, {1, 2, 3, 9}},
    };
    for (const Case& c : cases) {
        TypeParam list;
        Fill(list, {1, 2, 3});
        list.Insert(9, c.position);
        EXPECT_EQ(Contents<int32_t>(list), c.expected) << "at " << c.position;
    }
    TypeParam list;
    list.AddHead(2);
    list.AddHead(1);
    list.Add(3);
    EXPECT_EQ(Contents<int32_t>(list), V({1, 2, 3}));
}

TYPED_TEST(ListTest, UniqueListRefusesWhatItHolds) {
    TypeParam list;
    Fill(list, {1, 1});
    // The flag affects later additions and does not prune the list, so the two 1s stay while all
    // six ways of adding another are refused.
    list.SetUnique(true);
    EXPECT_TRUE(list.IsUnique());
    // Duplicates already present stay.
    EXPECT_EQ(list.GetCount(), 2);

    list.Add(1);
    list.AddTail(1);
    list.AddHead(1);
    list.Insert(1, 2);
    list.InsertAfter(1, 1);
    list.InsertBefore(1, 1);
    EXPECT_EQ(list.GetCount(), 2);

    // The zero element is an item like any other: a second 0 is refused too.
    list.Add(0);
    list.Add(0);
    list.Insert(0, 1);
    list.AddHead(0);
    EXPECT_EQ(Contents<int32_t>(list), V({1, 1, 0}));

    list.Add(2);
    list.SetUnique(false);
    list.Add(2);
    EXPECT_EQ(Contents<int32_t>(list), V({1, 1, 0, 2, 2}));
}

// Where the two storages answer differently for an absent reference element.
TEST(ListStorages, AbsentReferenceElements) {
    VArrayListOf<int32_t> array;
    VChainListOf<int32_t> chain;
    for (VListOf<int32_t>* list : {static_cast<VListOf<int32_t>*>(&array), static_cast<VListOf<int32_t>*>(&chain)}) {
        list->AddTail(1);
        list->AddTail(2);
        list->AddTail(3);
        // The array acts as if the absent 99 stood at position 0, so 7 and then 8 go in at the
        // head. The chain appends both instead.
        list->InsertAfter(7, 99);
        list->InsertBefore(8, 99);
        list->InsertAfter(5, 2);
        list->InsertBefore(6, 2);
    }
    EXPECT_EQ(Contents<int32_t>(array), V({8, 7, 1, 6, 2, 5, 3}));
    EXPECT_EQ(Contents<int32_t>(chain), V({1, 6, 2, 5, 3, 7, 8}));

    // The same position 0 explains this answer: the element after it is the first one, 8. The
    // chain reports nothing.
    EXPECT_EQ(array.GetNextOf(99), 8);
    EXPECT_EQ(chain.GetNextOf(99), 0);
    EXPECT_EQ(array.GetPreviousOf(99), 0);
    EXPECT_EQ(chain.GetPreviousOf(99), 0);
    EXPECT_EQ(array.GetNextOf(3), 0);
    EXPECT_EQ(chain.GetNextOf(8), 0);
}

TEST(VArrayListOf, GrowsTenAheadAndNeverShrinksWhileFilled) {
    VArrayListOf<int32_t> list;
    EXPECT_EQ(list.GetCapacity(), 0);
    list.Add(1);
    // Growth reserves ten elements beyond the count needed: 1 + 10 = 11 here, and 12 + 10 = 22
    // when the twelfth element no longer fits.
    EXPECT_EQ(list.GetCapacity(), 11);
    for (int32_t i = 2; i <= 11; ++i) list.Add(i);
    EXPECT_EQ(list.GetCapacity(), 11);
    list.Add(12);
    EXPECT_EQ(list.GetCapacity(), 22);
    EXPECT_EQ(list.GetCount(), 12);
    EXPECT_EQ(list.GetAt(12), 12);

    // Two elements are left in a block for 22, since removing single elements keeps the room.
    // RemoveAll below gives the block back.
    for (int32_t i = 0; i < 10; ++i) list.RemoveAt(1, true);
    EXPECT_EQ(list.GetCapacity(), 22);
    EXPECT_EQ(Contents<int32_t>(list), V({11, 12}));

    list.RemoveAll(true);
    EXPECT_EQ(list.GetCount(), 0);
    EXPECT_EQ(list.GetCapacity(), 0);
    list.Add(5);
    EXPECT_EQ(list.GetCapacity(), 11);
}

TEST(VArrayListOf, FailedGrowthDropsTheInsertion) {
    // Taken outside the inner scope, so that the comparison at the end comes after the list is
    // destroyed and would show a handle left behind by a failed growth.
    const int32_t handlesBefore = mac::LiveHandleCount();
    {
        VArrayListOf<int32_t> list;
        {
            mac::ScopedAllocationFailure failure(1);
            list.Add(1);
        }
        EXPECT_EQ(list.GetCount(), 0);
        EXPECT_EQ(list.GetCapacity(), 0);

        for (int32_t i = 1; i <= 11; ++i) list.Add(i);
        {
            // The list holds exactly 11 of 11, so the insertion has to allocate. With room to
            // spare it would not meet the failure at all.
            mac::ScopedAllocationFailure failure(1);
            list.Insert(99, 1);
        }
        {
            mac::ScopedAllocationFailure failure(1);
            list.AddHead(98);
        }
        EXPECT_EQ(list.GetCount(), 11);
        EXPECT_EQ(list.GetCapacity(), 11);
        EXPECT_EQ(Contents<int32_t>(list), V({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}));

        // Once memory is back the list grows as usual.
        list.Insert(99, 1);
        EXPECT_EQ(list.GetCapacity(), 22);
        EXPECT_EQ(list.GetFirst(), 99);
        EXPECT_EQ(list.GetAt(12), 11);
    }
    EXPECT_EQ(mac::LiveHandleCount(), handlesBefore);
}

TEST(VArrayListOf, ConstructedWithoutABlockStillWorks) {
    VArrayListOf<int32_t>* list;
    {
        // The object is the first allocation, its block the second.
        mac::ScopedAllocationFailure failure(2);
        // The pointer is declared outside the scope, so the list outlives the simulated failure
        // and can allocate its block normally at the first Add.
        list = new VArrayListOf<int32_t>;
    }
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->GetAt(1), 0);
    EXPECT_EQ(list->Find(0), 0);
    list->Add(4);
    EXPECT_EQ(list->GetFirst(), 4);
    delete list;
}

// A 6-byte record: compared and copied byte for byte.
struct Triple {
    int16_t a, b, c;
};
// Padding bytes would take part in a bytewise comparison and could make equal records differ, so
// the size must be exactly three 16-bit fields.
static_assert(sizeof(Triple) == 6);

TEST(VArrayListOf, ElementsSurviveBlockMoves) {
    VArrayListOf<Triple> list;
    for (int16_t i = 1; i <= 30; ++i) {
        // Odd numbers go to the head and even ones to the tail, giving 29, 27, ... 1, 2, 4, ...
        // 30. Compacting after each step gives an unlocked block the chance to move, which would
        // expose a stale pointer.
        list.Insert(Triple{i, int16_t(-i), int16_t(i * 3)}, i % 2 ? 1 : list.GetCount() + 1);
        mac::CompactMemory();
    }
    mac::CompactMemory();
    // The fifth element is 21. Its removal leaves 29 elements, with 30 at position 29; the SetAt
    // below then replaces 27 at position 2.
    list.RemoveAt(5, true);
    mac::CompactMemory();
    list.SetAt(Triple{7, 7, 7}, 2);
    mac::CompactMemory();

    EXPECT_EQ(list.GetCount(), 29);
    EXPECT_EQ(list.Find(Triple{7, 7, 7}), 2);
    EXPECT_EQ(list.Find(Triple{30, -30, 90}), 29);
    // Differs from a stored record in the last field alone, so a match on a leading part would be
    // caught.
    EXPECT_EQ(list.Find(Triple{30, -30, 91}), 0);
    const Triple first = list.GetFirst();
    EXPECT_EQ(first.a, 29);
    EXPECT_EQ(first.c, 87);
    const Triple zero = list.GetAt(40);
    EXPECT_EQ(zero.a | zero.b | zero.c, 0);

    // A caller's lock survives the list's own element access.
    Triple* items = list.LockItems();
    ASSERT_NE(items, nullptr);
    // LockItems gives a plain array counted from 0, so items[2] is GetAt(3). Had GetAt released
    // the caller's lock, the compaction below could move the block and leave items dangling.
    EXPECT_EQ(list.GetAt(3).a, items[2].a);
    mac::CompactMemory();
    EXPECT_EQ(items[1].a, 7);
    list.UnlockItems();
}

TEST(VChainListOf, RecordsAndTheListTag) {
    VChainListOf<Triple> list(7);
    EXPECT_EQ(list.GetListTag(), 7);
    EXPECT_EQ(VArrayListOf<Triple>().GetListTag(), -1);
    list.Add(Triple{1, 2, 3});
    list.Add(Triple{4, 5, 6});
    EXPECT_EQ(list.Find(Triple{4, 5, 6}), 2);
    EXPECT_EQ(list.GetNextOf(Triple{1, 2, 3}).c, 6);
    list.Remove(Triple{1, 2, 3}, false);
    EXPECT_EQ(list.GetFirst().a, 4);
}

// Objects that log their destruction, to see what an owning list deletes.
class LoggedItem : public VObject {
public:
    // The log is borrowed and written from the destructor, so it must outlive the items.
    LoggedItem(int32_t id, std::vector<int32_t>* log) : fId(id), fLog(log) {}
    ~LoggedItem() override { fLog->push_back(fId); }

private:
    int32_t fId;
    std::vector<int32_t>* fLog;
};

template <typename List>
class OwningListTest : public ::testing::Test {};
using OwningLists = ::testing::Types<VArrayListPtrOf<LoggedItem*>, VChainListPtrOf<LoggedItem*>>;
TYPED_TEST_SUITE(OwningListTest, OwningLists);

TYPED_TEST(OwningListTest, DeletesOnRemovalButNotOnDestruction) {
    std::vector<int32_t> log;
    LoggedItem* kept[3];
    {
        TypeParam list;
        // Destroying an owning list deletes nothing, so the pointers are also kept outside it for
        // the test to delete.
        for (int32_t i = 0; i < 3; ++i) list.Add(kept[i] = new LoggedItem(i + 1, &log));
    }
    EXPECT_TRUE(log.empty());
    for (LoggedItem* t : kept) delete t;
    log.clear();

    TypeParam list;
    for (int32_t i = 1; i <= 5; ++i) list.Add(new LoggedItem(i, &log));
    list.Add(nullptr);
    // Fetched before the removal, because RemoveAt with keep set drops the list's pointer and
    // hands back nothing.
    LoggedItem* two = list.GetAt(2);
    list.RemoveAt(2, true);
    EXPECT_TRUE(log.empty());
    delete two;
    list.RemoveAt(1, false);
    EXPECT_EQ(log, V({2, 1}));
    log.clear();

    list.RemoveAll(false);
    EXPECT_EQ(list.GetCount(), 0);
    const bool chain = std::is_base_of_v<VChainListOf<LoggedItem*>, TypeParam>;
    // The remaining items are 3, 4, 5 and a null. The chain deletes from the front and the array
    // from the back; the null is passed over without an entry.
    EXPECT_EQ(log, chain ? V({3, 4, 5}) : V({5, 4, 3}));

    // Removal with keep leaves the objects to the caller.
    LoggedItem* mine = new LoggedItem(9, &log);
    list.Add(mine);
    list.RemoveAll(true);
    // The three entries are those of the earlier RemoveAll, so item 9 was not deleted.
    EXPECT_EQ(log.size(), 3u);
    delete mine;
}

}  // namespace
