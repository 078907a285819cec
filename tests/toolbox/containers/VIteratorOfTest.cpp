// The array and chain iterators: the "before the first" and "none" states,
// the ends of the list, placing by position and by item.
#include "toolbox/containers/VArrayListOf.h"
#include "toolbox/containers/VChainListOf.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>

namespace {

// Runs one set of iterator checks against both an array list and a chain list holding 10, 20, 30,
// then shows where the two kinds differ once the list changes under them. SetUp fills the list
// before each typed test, and At wraps a new iterator that the test owns. Position -1 means before
// the first, 0 means none, and elements count from 1; a read at none gives 0, the same value as a
// stored zero.
template <typename List>
class IteratorTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (int32_t item : {10, 20, 30}) list.AddTail(item);
    }
    std::unique_ptr<VIteratorOf<int32_t>> At(int32_t position) {
        return std::unique_ptr<VIteratorOf<int32_t>>(list.NewIterator(position));
    }
    List list;
};
using Lists = ::testing::Types<VArrayListOf<int32_t>, VChainListOf<int32_t>>;
TYPED_TEST_SUITE(IteratorTest, Lists);

TYPED_TEST(IteratorTest, FreshIteratorStartsBeforeTheFirst) {
    auto it = this->At(-1);
    ASSERT_TRUE(it);
    EXPECT_EQ(it->GetPos(), -1);
    // Current is not a pure read here: from -1 it steps onto the first element, so the position
    // becomes 1 and the following Next gives 20, not 10.
    EXPECT_EQ(it->Current(), 10);
    EXPECT_EQ(it->GetPos(), 1);
    EXPECT_EQ(it->Next(), 20);
    EXPECT_EQ(it->GetPos(), 2);

    it->SetPos(-1);
    EXPECT_EQ(it->Next(), 10);
    EXPECT_EQ(it->GetPos(), 1);
    it->SetPos(-1);
    EXPECT_EQ(it->Previous(), 30);
    EXPECT_EQ(it->GetPos(), 3);
}

TYPED_TEST(IteratorTest, EndsOfTheListLeadToNone) {
    auto it = this->At(3);
    EXPECT_EQ(it->GetPos(), 3);
    EXPECT_EQ(it->Current(), 30);
    // Walking off the end gives 0, not -1, and that state holds: Next, Current and Previous all
    // stay there until First or Last places the iterator again.
    EXPECT_EQ(it->Next(), 0);
    EXPECT_EQ(it->GetPos(), 0);
    EXPECT_EQ(it->Next(), 0);
    EXPECT_EQ(it->Current(), 0);
    EXPECT_EQ(it->Previous(), 0);
    EXPECT_EQ(it->GetPos(), 0);

    EXPECT_EQ(it->Last(), 30);
    EXPECT_EQ(it->Previous(), 20);
    EXPECT_EQ(it->Previous(), 10);
    EXPECT_EQ(it->GetPos(), 1);
    EXPECT_EQ(it->Previous(), 0);
    EXPECT_EQ(it->GetPos(), 0);
    EXPECT_EQ(it->First(), 10);
    EXPECT_EQ(it->GetPos(), 1);
}

TYPED_TEST(IteratorTest, SetPosOutsideTheListGivesNone) {
    struct Case {
        int32_t position;
        int32_t expectedPos;
        int32_t current;
    };
    // 0 is "none" for both; position 2 is reached from either end.
    const Case cases[] = {{2, 2, 20}, {3, 3, 30}, {0, 0, 0}, {4, 0, 0}, {-2, 0, 0}, {100, 0, 0}};
    for (const Case& c : cases) {
        auto it = this->At(1);
        // Starting from 1 shows that a position outside the list loses the old place instead of
        // keeping it.
        it->SetPos(c.position);
        EXPECT_EQ(it->GetPos(), c.expectedPos) << c.position;
        EXPECT_EQ(it->Current(), c.current) << c.position;
    }
}

TYPED_TEST(IteratorTest, SetPosToFindsTheItem) {
    auto it = this->At(-1);
    it->SetPosTo(20);
    EXPECT_EQ(it->GetPos(), 2);
    EXPECT_EQ(it->Next(), 30);
    it->SetPosTo(99);
    EXPECT_EQ(it->GetPos(), 0);
    EXPECT_EQ(it->Current(), 0);
}

TYPED_TEST(IteratorTest, EmptyListAndNoList) {
    TypeParam empty;
    std::unique_ptr<VIteratorOf<int32_t>> it(empty.NewIterator(-1));
    EXPECT_EQ(it->First(), 0);
    EXPECT_EQ(it->GetPos(), 0);
    EXPECT_EQ(it->Last(), 0);
    EXPECT_EQ(it->GetPos(), 0);
    it->SetPos(-1);
    EXPECT_EQ(it->Next(), 0);
    EXPECT_EQ(it->GetPos(), 0);

    // Rebinding to a list starts again before its first element.
    it->SetList(&this->list);
    EXPECT_EQ(it->GetPos(), -1);
    EXPECT_EQ(it->Next(), 10);

    it->SetList(nullptr);
    EXPECT_EQ(it->GetPos(), -1);
    // Without a list the position stays -1, whereas an empty list moves it to 0. The second round
    // shows that the first one left no state behind.
    for (int32_t i = 0; i < 2; ++i) {
        EXPECT_EQ(it->Next(), 0);
        EXPECT_EQ(it->Current(), 0);
        EXPECT_EQ(it->Previous(), 0);
        EXPECT_EQ(it->First(), 0);
        EXPECT_EQ(it->Last(), 0);
        EXPECT_EQ(it->GetPos(), -1);
    }
    it->SetPos(1);
    EXPECT_EQ(it->GetPos(), 0);
}

TEST(VArrayIteratorOf, KeepsItsNumberWhenTheListChanges) {
    VArrayListOf<int32_t> list;
    for (int32_t item : {1, 2, 3}) list.Add(item);
    std::unique_ptr<VIteratorOf<int32_t>> it(list.NewIterator(3));
    list.RemoveAt(1, true);
    EXPECT_EQ(it->GetPos(), 3);
    EXPECT_EQ(it->Current(), 0);
    // The list is now 2, 3, so number 3 lies past its end, yet Previous still counts down to 2 and
    // finds the value 3.
    EXPECT_EQ(it->Previous(), 3);
}

TEST(VChainIteratorOf, KeepsItsNodeWhenTheListChanges) {
    VChainListOf<int32_t> list;
    for (int32_t item : {1, 2, 3}) list.Add(item);
    std::unique_ptr<VIteratorOf<int32_t>> it(list.NewIterator(2));
    list.AddHead(0);
    EXPECT_EQ(it->Current(), 2);
    EXPECT_EQ(it->Next(), 3);
    // The position is counted from the old 2, not looked up again: after AddHead the element 3
    // really stands fourth.
    EXPECT_EQ(it->GetPos(), 3);

    // A chain iterator follows chain lists only.
    VArrayListOf<int32_t> array;
    array.Add(5);
    it->SetList(&array);
    EXPECT_EQ(it->First(), 0);
}

}  // namespace
