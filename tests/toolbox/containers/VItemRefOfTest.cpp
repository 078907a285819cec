// Item references into lists: how a list hands them out, their moves along
// the list, clones and list tags.
#include "toolbox/containers/VItemRefOf.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>

#include "toolbox/containers/VArrayListOf.h"
#include "toolbox/containers/VChainListOf.h"

namespace {

using Ref = std::unique_ptr<VItemRef>;

TEST(VItemRefOf, ListsHandOutReferencesOnThemselves) {
    VChainListOf<int32_t> chain(7);
    VArrayListOf<int32_t> array;
    for (int32_t i = 1; i <= 5; ++i) {
        chain.Add(i);
        array.Add(i);
    }
    Ref fromChain(chain.NewIterator(1, 0));
    Ref fromArray(array.NewIterator(5, 1));
    ASSERT_TRUE(fromChain && fromArray);
    EXPECT_EQ(fromChain->GetList(), &chain);
    EXPECT_EQ(fromChain->GetListTag(), 7);
    EXPECT_EQ(fromArray->GetListTag(), -1);
    EXPECT_EQ(fromChain->GetTag(), 1);
    EXPECT_EQ(fromChain->GetPosition(), 1);
    EXPECT_FALSE(fromChain->IsStopped());
    EXPECT_TRUE(fromChain->IsFirst());
    EXPECT_FALSE(fromChain->IsLast());
    EXPECT_TRUE(fromArray->IsLast());
    EXPECT_FALSE(fromArray->HasChild());
    EXPECT_EQ(chain.GetTotalCount(), 5);

    Ref raw(chain.CreateIterator());
    EXPECT_EQ(raw->GetList(), &chain);
}

TEST(VItemRefOf, MovesClampAtTheEndsAndReportStopped) {
    VArrayListOf<int32_t> list;
    for (int32_t i = 1; i <= 5; ++i) list.Add(i * 10);
    Ref ref(list.NewIterator(1, 1));

    struct Step {
        int32_t value, operation, position;
        bool stopped;
    };
    const Step steps[] = {
        {0, 1, 1, true},    // below the first element
        {9, 1, 5, true},    // past the last
        {0, 6, 5, true},    // next at the last
        {0, 7, 4, false},   // previous
        {0, 4, 5, false},   // next in flat order
        {0, 14, 1, false},  // first
        {0, 9, 1, true},    // previous at the first
        {0, 15, 5, false},  // last
        {3, 0, 3, false},   // flat position
        {0, 10, 3, true},   // no child to enter
        {0, 12, 3, true},   // no child to leave
        {0, 99, 3, false},  // unknown operation
    };
    for (const Step& s : steps) {
        ref->Move(s.value, s.operation);
        EXPECT_EQ(ref->GetPosition(), s.position) << "operation " << s.operation;
        EXPECT_EQ(ref->IsStopped(), s.stopped) << "operation " << s.operation;
    }

    VArrayListOf<int32_t> empty;
    Ref none(empty.NewIterator(1, 1));
    EXPECT_EQ(none->GetPosition(), 0);
    EXPECT_TRUE(none->IsStopped());
}

TEST(VItemRefOf, CloneTakesOverPositionAndFlag) {
    VChainListOf<int32_t> list(3);
    for (int32_t i = 1; i <= 4; ++i) list.Add(i);
    Ref ref(list.NewIterator(9, 1));
    ASSERT_TRUE(ref->IsStopped());
    Ref copy(ref->Clone());
    ASSERT_TRUE(copy);
    EXPECT_NE(copy.get(), ref.get());
    EXPECT_EQ(copy->GetPosition(), 4);
    EXPECT_TRUE(copy->IsStopped());
    EXPECT_EQ(copy->GetList(), &list);
    EXPECT_EQ(copy->GetListTag(), 3);
    EXPECT_TRUE(copy->IsLast());
}

}  // namespace
