// Trees of multi-values: flat order, and the reference moves through it.
#include "engine/objects/VValueTree.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/objects/VArrayNumbers.h"

namespace {

// A list of 5 with a child of 3 attached at position 2; elements name
// themselves ("1".."5", "c1".."c3") through the place a reference reaches.
class TreeTest : public ::testing::Test {
protected:
    TreeTest() : fList(5), fChild(3), fTree(&fList) {}
    void SetUp() override { ASSERT_TRUE(fTree.AttachChild(&fList, 2, &fChild)); }

    std::string Where(const VTreeItemRef& ref) const {
        const VTreeItemRef& inner = ref.Innermost();
        const std::string prefix = inner.GetList() == &fChild ? "c" : (inner.GetList() == &fGrandChild ? "g" : "");
        return prefix + std::to_string(inner.GetPosition());
    }

    VArrayLong fList;
    VArrayLong fChild;
    VArrayLong fGrandChild{2};
    VValueTree fTree;
};

}  // namespace

TEST_F(TreeTest, FlatOrderListsChildrenAfterTheirElement) {
    EXPECT_EQ(fTree.GetTotalCount(&fList), 8);
    std::vector<std::string> order;
    for (int32_t flat = 1; flat <= 8; ++flat) {
        std::unique_ptr<VTreeItemRef> ref(fTree.NewIterator(flat, kRefFlatPosition));
        ASSERT_NE(ref, nullptr);
        EXPECT_FALSE(ref->IsStopped());
        order.push_back(Where(*ref));
    }
    EXPECT_EQ(order, (std::vector<std::string>{"1", "2", "c1", "c2", "c3", "3", "4", "5"}));
}

TEST_F(TreeTest, NextAndPreviousWalkTheFlatOrder) {
    std::unique_ptr<VTreeItemRef> ref(fTree.NewIterator(1, kRefFlatPosition));
    std::vector<std::string> forward = {Where(*ref)};
    for (int32_t i = 0; i < 7; ++i) {
        ref->MoveTo(kRefNextFlat);
        EXPECT_FALSE(ref->IsStopped());
        forward.push_back(Where(*ref));
    }
    EXPECT_EQ(forward, (std::vector<std::string>{"1", "2", "c1", "c2", "c3", "3", "4", "5"}));
    ref->MoveTo(kRefNextFlat);
    EXPECT_TRUE(ref->IsStopped());
    EXPECT_EQ(Where(*ref), "5");

    std::vector<std::string> backward;
    for (int32_t i = 0; i < 7; ++i) {
        ref->MoveTo(kRefPreviousFlat);
        EXPECT_FALSE(ref->IsStopped());
        backward.push_back(Where(*ref));
    }
    EXPECT_EQ(backward, (std::vector<std::string>{"4", "3", "c3", "c2", "c1", "2", "1"}));
    ref->MoveTo(kRefPreviousFlat);
    EXPECT_TRUE(ref->IsStopped());
    EXPECT_EQ(Where(*ref), "1");
}

TEST_F(TreeTest, ClampsEnteringAndLeaving) {
    std::unique_ptr<VTreeItemRef> ref(fTree.NewIterator(0, kRefPosition));
    EXPECT_EQ(ref->GetPosition(), 1);
    EXPECT_TRUE(ref->IsStopped());
    ref->Move(9, kRefPosition);
    EXPECT_EQ(ref->GetPosition(), 5);
    EXPECT_TRUE(ref->IsStopped());

    ref->MoveTo(kRefLeaveChild);  // no child to leave
    EXPECT_TRUE(ref->IsStopped());
    EXPECT_EQ(ref->GetPosition(), 5);
    ref->MoveTo(kRefEnterChild);  // none at 5
    EXPECT_TRUE(ref->IsStopped());
    EXPECT_EQ(ref->GetNested(), nullptr);

    ref->Move(2, kRefPosition);
    EXPECT_TRUE(ref->HasChild());
    ref->MoveTo(kRefEnterChild);
    EXPECT_EQ(Where(*ref), "c1");
    EXPECT_EQ(ref->GetTag(), 2);
    ref->MoveTo(kRefInnerLast);
    EXPECT_EQ(Where(*ref), "c3");
    ref->MoveTo(kRefNextLeaving);  // the child is exhausted: back out, next element
    EXPECT_EQ(Where(*ref), "3");

    // A child of the child: the innermost level is 3.
    ref->Move(5, kRefFlatPosition);
    EXPECT_EQ(Where(*ref), "c3");
    ASSERT_TRUE(ref->AttachChild(&fGrandChild));
    EXPECT_EQ(fTree.GetTotalCount(&fList), 10);
    ref->MoveTo(kRefEnterChild);
    EXPECT_EQ(ref->GetTag(), 3);
    EXPECT_EQ(Where(*ref), "g1");
    std::unique_ptr<VTreeItemRef> copy = ref->Clone();
    ref->MoveTo(kRefLeaveChild);
    EXPECT_EQ(Where(*ref), "c3");
    EXPECT_EQ(Where(*copy), "g1");

    // Entering at the last element in flat order goes down every level.
    ref->Move(2, kRefPosition);
    ref->MoveTo(kRefEnterChildAtLast);
    EXPECT_EQ(Where(*ref), "g2");
    EXPECT_FALSE(ref->IsStopped());

    ref->Move(0, 99);  // unknown operation: only the flag is cleared
    EXPECT_EQ(Where(*ref), "g2");
}
