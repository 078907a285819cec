// The relation commands over a table related to itself (its long field
// points at its own indexed long field, its real field at its own real
// field, which has no index), with records in a data file on disk.
#include "language/commands/RelationCommands.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/language/commands/DataCommandCall.h"
#include "tests/support/IndexedTableWorld.h"

namespace lang::test_data {
namespace {

using test_values::Longint;

class RelationCommandsTest : public DataCommandsTestOf<IndexedTableWorld> {
protected:
    void SetUp() override {
        DataCommandsTestOf<IndexedTableWorld>::SetUp();
        fWorld->IndexField(W::kLongField);
        for (const int16_t field : {W::kLongField, W::kRealField}) {
            FieldDefinition d = IndexedTableWorld::Field(field);
            d.relatedTable = kT;
            d.relatedField = field;
            IndexedTableWorld::PutField(field, d);
        }
        // Record i holds (i * 7) % 40; records 40 and 41 hold 21 like record 3.
        for (int32_t i = 0; i < 40; ++i) fWorld->Add((i * 7) % 40, i);
        fWorld->Add(21);
        fWorld->Add(21);
    }
    // Loads the record and puts a new value into its long field in memory.
    void LoadWithKey(int32_t record, int32_t key) {
        ASSERT_EQ(Run(242, {TableArg(kT), Longint(record)}), 0);
        FieldValue v;
        v.number = key;
        SetRecordFieldValue(W::Definitions(), E().recordBuffer, W::kLongField, v);
    }
};

TEST_F(RelationCommandsTest, TheOneRecordOfTheCurrentOrTheOldValue) {
    LoadWithKey(5, 21);
    ASSERT_EQ(Run(42, {FieldArg(kT, W::kLongField)}), 0);
    // One of the three records holding the key, the selection's only one.
    EXPECT_EQ(W::CurrentLong(), 21);
    EXPECT_EQ(Selection(), (std::vector<int32_t>{Current()}));
    // By the value it had when loaded: record 5 holds 35.
    LoadWithKey(5, 21);
    ASSERT_EQ(Run(44, {FieldArg(kT, W::kLongField)}), 0);
    EXPECT_EQ(Current(), 5);
    // A key no record holds, and a related field without index: none.
    LoadWithKey(5, 1000);
    ASSERT_EQ(Run(42, {FieldArg(kT, W::kLongField)}), 0);
    EXPECT_EQ(Current(), -1);
    EXPECT_TRUE(Selection().empty());
    Run(242, {TableArg(kT), Longint(6)});
    ASSERT_EQ(Run(42, {FieldArg(kT, W::kRealField)}), 0);
    EXPECT_EQ(Current(), -1);
    EXPECT_TRUE(Selection().empty());
    // A field without relation: error 16, for loading and saving alike.
    for (const int16_t command : {42, 43, 45, 65})
        EXPECT_EQ(Run(command, {FieldArg(kT, W::kAlphaField)}), kErrNoRelation) << command;
}

TEST_F(RelationCommandsTest, TheManyRecordsOfTheKey) {
    LoadWithKey(0, 21);
    ASSERT_EQ(Run(262, {FieldArg(kT, W::kLongField)}), 0);
    std::vector<int32_t> s = Selection();
    std::sort(s.begin(), s.end());
    EXPECT_EQ(s, (std::vector<int32_t>{3, 40, 41}));
    EXPECT_EQ(Current(), GetSelectedRecordNumber(0, kT));
    // The old value: record 0 held 0.
    LoadWithKey(0, 21);
    ASSERT_EQ(Run(263, {FieldArg(kT, W::kLongField)}), 0);
    EXPECT_EQ(Selection(), (std::vector<int32_t>{0}));
    // A key of no record empties the selection.
    LoadWithKey(0, 999);
    ASSERT_EQ(Run(262, {FieldArg(kT, W::kLongField)}), 0);
    EXPECT_TRUE(Selection().empty());
    EXPECT_EQ(Current(), -1);
}

TEST_F(RelationCommandsTest, WithoutAMatchANewRelatedRecordIsStored) {
    LoadWithKey(2, 14);
    ASSERT_EQ(Run(65, {FieldArg(kT, W::kLongField)}), 0);
    EXPECT_EQ(Current(), 2);
    LoadWithKey(2, 5000);
    const int32_t slots = TableSlotCount(kT);
    ASSERT_EQ(Run(65, {FieldArg(kT, W::kLongField)}), 0);
    EXPECT_EQ(TableSlotCount(kT), slots + 1);
    EXPECT_EQ(Current(), slots);
    EXPECT_EQ(Selection(), (std::vector<int32_t>{slots}));
}

}  // namespace
}  // namespace lang::test_data
