// The user sets: membership, growth in steps, the cached count, ranges of
// the selection, and the transaction records' bits.
#include "engine/selection/UserSets.h"

#include <gtest/gtest.h>

#include "engine/selection/RecordSets.h"
#include "engine/selection/Selections.h"
#include "tests/support/RecordStateWorld.h"

namespace user_sets_test {

// Checks a table's user set by driving it through the table entry and reading back membership,
// counts and the next member. Each test starts from a fresh world and sizes the table's slots
// before it takes the set. The tests also cover filling the set from the current selection, and
// records numbered from the transaction base.
constexpr int16_t kT = RecordStateWorld::kTable;

class UserSetsTest : public ::testing::Test {
protected:
    RecordStateWorld fWorld;
};

TEST_F(UserSetsTest, MembersGrowTheBitsInStepsAndAreCounted) {
    SetTableSlotCount(kT, 40);
    VUserSet* set = TableEntryOf(kT)->userSet;
    ASSERT_NE(set, nullptr);
    EXPECT_FALSE(set->Contains(5));
    set->Add(5);
    // 300 lies past the first 256 bits, so the set has to hold members from two growth steps.
    set->Add(300);
    EXPECT_TRUE(set->Contains(5));
    EXPECT_TRUE(set->Contains(300));
    EXPECT_FALSE(set->Contains(299));
    EXPECT_EQ(set->Count(), 2);
    EXPECT_EQ(set->NextMember(6, false), 300);
    EXPECT_EQ(set->NextMember(301, true), -1);
    const uint32_t changes = set->Changes();
    set->Remove(9999);  // nothing to remove, still a change
    EXPECT_EQ(set->Changes(), changes + 1);
    set->Remove(5);
    EXPECT_EQ(set->Count(), 1);
    Handle bits = 0;
    int32_t count = 0;
    // Sizes round up to whole steps of 256 bits: 1 gives 256, 257 gives 512.
    ASSERT_TRUE(VUserSet::GrowBitTable(bits, count, 1));
    EXPECT_EQ(count, 256);
    ASSERT_TRUE(VUserSet::GrowBitTable(bits, count, 257));
    EXPECT_EQ(count, 512);
    mac::DisposeHandle(bits);
}

TEST_F(UserSetsTest, ARangeOfTheSelectionAndTheSavedSet) {
    SetTableSlotCount(kT, 20);
    ResizeSelection(kT, 5);
    for (int32_t p = 0; p < 5; ++p) SetSelectedRecordNumber(p, kT, 10 + p);
    VUserSet* set = TableEntryOf(kT)->userSet;
    // The ends are given differently: 13 is a record number, found at position 3, while 1 is a
    // position, holding record 11. Records 11 to 13 join.
    EXPECT_EQ(set->AddRange(13, 1), 1);
    for (int32_t r = 10; r < 15; ++r) EXPECT_EQ(set->Contains(r), r >= 11 && r <= 13) << r;
    set->SaveAs(reinterpret_cast<const uint8_t*>("\x04user"));
    EXPECT_EQ(CountNamedSet(reinterpret_cast<const uint8_t*>("\x04user")), 3);
    EXPECT_EQ(GetNamedSetTable(reinterpret_cast<const uint8_t*>("\x04user")), kT);
}

TEST_F(UserSetsTest, TransactionRecordsAreMembersOnlyWhileOneRuns) {
    RecordStateHooks hooks = GetRecordStateHooks();
    hooks.inTransaction = [] { return true; };
    SetRecordStateHooks(hooks);
    SetTableSlotCount(kT, 10);
    VUserSet* set = TableEntryOf(kT)->userSet;
    set->Add(kTransactionRecordBase + 4);
    set->Add(3);
    EXPECT_TRUE(set->Contains(kTransactionRecordBase + 4));
    EXPECT_EQ(set->NextMember(kTransactionRecordBase + 2, true), kTransactionRecordBase + 4);
    EXPECT_EQ(set->NextMember(4, true), kTransactionRecordBase + 4);
    EXPECT_EQ(set->Count(), 2);
    // The hook still reports a running transaction, so the misses below come from the dropped
    // bits.
    set->DropTransactionBits();
    EXPECT_FALSE(set->Contains(kTransactionRecordBase + 4));
    EXPECT_EQ(set->NextMember(kTransactionRecordBase + 2, true), -1);
}

}  // namespace user_sets_test
