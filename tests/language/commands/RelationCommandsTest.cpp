// The relation commands over a table related to itself (its long field
// points at its own indexed long field, its real field at its own real
// field, which has no index), with records in a data file on disk.
#include "language/commands/RelationCommands.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "language/values/ArrayValueHelpers.h"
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

TEST_F(RelationCommandsTest, SelectionsAlongTheRelationAndTheIndex) {
    // The records related to a selection: every record holding one of its keys.
    Select({3, 1});
    ASSERT_EQ(Run(340, {FieldArg(kT, W::kLongField)}), 0);
    EXPECT_EQ(OK(), 1);
    std::vector<int32_t> s = Selection();
    std::sort(s.begin(), s.end());
    EXPECT_EQ(s, (std::vector<int32_t>{1, 3, 40, 41}));
    Select({3});
    ASSERT_EQ(Run(349, {TableArg(kT), TableArg(kT)}), 0);
    EXPECT_EQ(Selection().size(), 3u);
    EXPECT_EQ(Run(340, {FieldArg(kT, W::kAlphaField)}), 63);
    // The first and the last records along the index.
    ASSERT_EQ(Run(350, {FieldArg(kT, W::kLongField), Longint(3)}), 0);
    std::vector<int32_t> keys;
    for (const int32_t r : Selection()) keys.push_back(r < 40 ? (r * 7) % 40 : 21);
    EXPECT_EQ(keys, (std::vector<int32_t>{0, 1, 2}));
    ASSERT_EQ(Run(350, {FieldArg(kT, W::kLongField), Longint(2), OperatorArg(kArgOpLess)}), 0);
    keys.clear();
    for (const int32_t r : Selection()) keys.push_back(r < 40 ? (r * 7) % 40 : 21);
    EXPECT_EQ(keys, (std::vector<int32_t>{39, 38}));
    EXPECT_EQ(Current(), Selection()[0]);
    EXPECT_EQ(Run(350, {FieldArg(kT, W::kRealField), Longint(2)}), kErrNotIndexed);
}

// The check of a field's index: sound with one key a record; a record
// written without its key makes it fail; a field without an index is an
// error.
TEST_F(RelationCommandsTest, AnIndexCheckFindsAMissingKey) {
    ASSERT_EQ(Run(701, {FieldArg(kT, W::kLongField)}), 0);
    EXPECT_EQ(OK(), 1);
    EXPECT_EQ(Run(701, {FieldArg(kT, W::kRealField)}), kErrNotIndexed);
    W::AddRecord(5);
    AddressTableWorld::World().runtime.cachedRecordCount = -1;
    ASSERT_EQ(Run(701, {FieldArg(kT, W::kLongField)}), 0);
    EXPECT_EQ(OK(), 0);
}

TEST_F(RelationCommandsTest, AFieldsDistinctValuesIntoAnArray) {
    // Records 3, 40 and 41 hold 21: it comes once, the values ascending.
    Select({3, 40, 0, 41, 6});
    LangValue v = UndefinedValue();
    std::memset(v.bytes, 0, sizeof v.bytes);
    v.SetKind(1);
    v.SetU8(kOffFlags, 1);
    v.SetU8(kOffPtrName, 1);
    v.SetU8(kOffPtrName + 1, 'a');
    v.SetI32(kOffPtrElement, -1);
    ASSERT_EQ(Run(339, {FieldArg(kT, W::kLongField), v}), 0);
    EXPECT_EQ(OK(), 1);
    LangValue a = Load("a");
    ASSERT_EQ(GetArrayValueSize(a), 3);
    EXPECT_EQ(GetArrayElementNumber(a, 1), 0);
    EXPECT_EQ(GetArrayElementNumber(a, 2), 2);
    EXPECT_EQ(GetArrayElementNumber(a, 3), 21);
    Drop("a");
}

}  // namespace
}  // namespace lang::test_data
