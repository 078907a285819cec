// The commands on single fields over an indexed table on disk: finding a
// key in a field's index, sorting through the index, the value a field had
// when its record was loaded, the spreads' arithmetic and the relation
// switches.
#include "language/commands/FieldCommands.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/query/AutomaticRelations.h"
#include "engine/records/RecordAddressTables.h"
#include "engine/selection/Selections.h"
#include "language/values/ArrayValueHelpers.h"
#include "language/values/ArrayValues.h"
#include "tests/language/commands/DataCommandCall.h"
#include "tests/support/IndexedTableWorld.h"

namespace lang::test_data {
namespace {

using test_values::Longint;
using test_values::Text;

LangValue Boolean(bool on) {
    LangValue v = UndefinedValue();
    SetValueToBoolean(v, on);
    return v;
}

class FieldCommandsTest : public DataCommandsTestOf<IndexedTableWorld> {
protected:
    void SetUp() override {
        DataCommandsTestOf<IndexedTableWorld>::SetUp();
        fWorld->IndexField(W::kLongField);
        fWorld->IndexField(W::kAlphaField);
        for (int32_t i = 0; i < 40; ++i) fWorld->Add((i * 7) % 40, i * 0.5, 0, "K" + std::to_string(i % 13));
    }
};

TEST_F(FieldCommandsTest, FindingAKeyAnswersItsRecordOrMinusOne) {
    struct Case {
        LangValue key;
        int32_t record;
    };
    // Record i holds (i * 7) % 40: 21 is record 3; 40 and -5 are in none.
    for (const Case& c : {Case{Longint(21), 3}, Case{Longint(0), 0}, Case{Text("28"), 4}, Case{Longint(40), -1},
                          Case{Longint(-5), -1}}) {
        Store("v", c.key);
        LangValue r = UndefinedValue();
        ASSERT_EQ(Run(653, {FieldArg(kT, W::kLongField), VariableArg("v")}, &r, kKindLongint), 0);
        EXPECT_EQ(r.Kind(), kKindLongint);
        EXPECT_EQ(r.I32(kOffPayload), c.record);
        Drop("v");
    }
    // An absent alpha key leaves the variable as it was.
    Store("v", Text("Zed"));
    EXPECT_EQ(RunReal(653, {FieldArg(kT, W::kAlphaField), VariableArg("v")}), -1);
    EXPECT_EQ(test_values::TextOf(Load("v")), "Zed");
    Drop("v");
    // No field: -1, never a record that exists; a field without index: 19.
    EXPECT_EQ(RunReal(653, {Longint(1), Longint(1)}), -1);
    LangValue r = UndefinedValue();
    EXPECT_EQ(Run(653, {FieldArg(kT, W::kRealField), Longint(1)}, &r), kErrNotIndexed);
    EXPECT_EQ(r.Real(kOffPayload), -1);
}

TEST_F(FieldCommandsTest, QueriesThroughIndexesAndByKeyLists) {
    // Record i holds (i * 7) % 40 and "K" + i % 13.
    ASSERT_EQ(Run(64, {FieldArg(kT, W::kLongField), OperatorArg(kArgOpEqual), Longint(21)}), 0);
    EXPECT_EQ(Selection(), std::vector<int32_t>{3});
    EXPECT_EQ(Current(), 3);
    ASSERT_EQ(Run(64, {FieldArg(kT, W::kLongField), OperatorArg(kArgOpRange), Longint(10), Longint(12)}), 0);
    EXPECT_EQ(Selection(), (std::vector<int32_t>{13, 30, 36}));
    // Groups keep only the records found by all of them.
    ASSERT_EQ(Run(64, {FieldArg(kT, W::kLongField), OperatorArg(kArgOpGreaterOrEqual), Longint(30),
                       FieldArg(kT, W::kAlphaField), OperatorArg(kArgOpEqual), Text("K0")}),
              0);
    EXPECT_EQ(Selection(), std::vector<int32_t>{39});
    ASSERT_EQ(Run(64, {FieldArg(kT, W::kLongField), OperatorArg(kArgOpLess), Longint(3)}), 0);
    EXPECT_EQ(Selection(), (std::vector<int32_t>{0, 6, 23}));
    ASSERT_EQ(Run(64, {FieldArg(kT, W::kLongField), OperatorArg(kArgOpNotEqual), Longint(0)}), 0);
    EXPECT_EQ(Selection().size(), 39u);
    // A key of another kind: 18; a field without index: 19; the selection stays.
    EXPECT_EQ(Run(64, {FieldArg(kT, W::kLongField), OperatorArg(kArgOpEqual), Text("x")}), kErrKeyKind);
    EXPECT_EQ(Run(64, {FieldArg(kT, W::kRealField), OperatorArg(kArgOpEqual), Longint(1)}), kErrNotIndexed);
    EXPECT_EQ(Selection().size(), 39u);

    LangValue keys = UndefinedValue();
    ASSERT_TRUE(ResizeArrayValue(keys, kKindLongintArray, 4, false, 0, true));
    const int32_t values[] = {21, 0, 99, 14};
    for (int32_t i = 0; i < 4; ++i) SetArrayElementNumber(keys, i + 1, values[i]);
    Store("keys", keys);
    ASSERT_EQ(Run(644, {FieldArg(kT, W::kLongField), VariableArg("keys")}), 0);
    EXPECT_EQ(Selection(), (std::vector<int32_t>{0, 2, 3}));
    EXPECT_EQ(Current(), 0);
    // An array of another kind: 54; a field without index: 19.
    EXPECT_EQ(Run(644, {FieldArg(kT, W::kAlphaField), VariableArg("keys")}), kErrWrongArrayKind);
    EXPECT_EQ(Run(644, {FieldArg(kT, W::kRealField), VariableArg("keys")}), kErrNotIndexed);
    Drop("keys");
}

TEST_F(FieldCommandsTest, SortingThroughTheIndex) {
    IndexedTableWorld::SelectAll();
    ASSERT_EQ(Run(170, {FieldArg(kT, W::kLongField), OperatorArg(kArgOpLess)}), 0);
    EXPECT_EQ(OK(), 1);
    const std::vector<int32_t> s = Selection();
    ASSERT_EQ(s.size(), 40u);
    for (size_t i = 0; i < s.size(); ++i) EXPECT_EQ((s[i] * 7) % 40, int32_t(39 - i)) << i;
    EXPECT_EQ(Current(), s[0]);
    // Not indexed: OK 0 and the selection as it was.
    ASSERT_EQ(Run(170, {FieldArg(kT, W::kRealField)}), 0);
    EXPECT_EQ(OK(), 0);
    EXPECT_EQ(Selection(), s);
    // One record: OK 1, nothing to sort.
    Select({7});
    ASSERT_EQ(Run(170, {FieldArg(kT, W::kLongField)}), 0);
    EXPECT_EQ(OK(), 1);
    EXPECT_EQ(Selection(), (std::vector<int32_t>{7}));
}

// Over a whole table the index answers the aggregates of its field as the
// scan of the same records as an array does; a record the index lacks
// sends the sum back to the scan.
TEST_F(FieldCommandsTest, AggregatesOfAWholeTableThroughTheIndexAgreeWithTheScan) {
    const auto selectWholeTable = [] {
        const int32_t n = TableSlotCount(kT);
        std::vector<uint8_t> marks(size_t((n + 7) / 8), 0);
        for (int32_t r = 0; r < n; ++r) marks[size_t(r / 8)] |= uint8_t(0x80 >> (r % 8));
        SelectMarkedRecords(kT, marks, n);
        ASSERT_TRUE(SelectionIsWholeTable(kT));
    };
    const auto aggregates = [this] {
        std::vector<double> out;
        for (int16_t command = 1; command <= 4; ++command)
            out.push_back(RunReal(command, {FieldArg(kT, W::kLongField)}));
        return out;
    };
    // The long field holds 0 to 39 once each.
    const std::vector<double> expected{780, 19.5, 39, 0};
    selectWholeTable();
    EXPECT_EQ(aggregates(), expected);
    IndexedTableWorld::SelectAll();
    ASSERT_FALSE(SelectionIsWholeTable(kT));
    EXPECT_EQ(aggregates(), expected);
    // A record of 100 written without its key: the sum and the average
    // count it all the same.
    W::AddRecord(100);
    AddressTableWorld::World().runtime.cachedRecordCount = -1;
    selectWholeTable();
    const std::vector<double> all = aggregates();
    EXPECT_EQ(all[0], 880);
    EXPECT_EQ(all[1], 880.0 / 41);
}

TEST_F(FieldCommandsTest, TheOldValueIsTheLoadedOne) {
    Run(242, {TableArg(kT), Longint(3)});
    FieldValue v;
    v.number = 999;
    SetRecordFieldValue(W::Definitions(), E().recordBuffer, W::kLongField, v);
    EXPECT_EQ(W::CurrentLong(), 999);
    LangValue old = UndefinedValue();
    ASSERT_EQ(Run(35, {FieldArg(kT, W::kLongField)}, &old), 0);
    EXPECT_EQ(old.Kind(), kKindLongint);
    EXPECT_EQ(old.I32(kOffPayload), 21);
    // A new record had no value.
    Run(68, {TableArg(kT)});
    ASSERT_EQ(Run(35, {FieldArg(kT, W::kLongField)}, &old), 0);
    EXPECT_EQ(old.I32(kOffPayload), 0);
}

TEST_F(FieldCommandsTest, SpreadsAndAccumulatorsOutsideAPrintRun) {
    struct Case {
        double n, s, q, variance;
    };
    // Under two values the variance is 0, not a division by zero.
    for (const Case& c : {Case{0, 0, 0, 0}, Case{1, 5, 25, 0}, Case{2, 4, 10, 2}, Case{4, 10, 30, 5.0 / 3}})
        EXPECT_NEAR(VarianceOf(c.n, c.s, c.q), c.variance, 1e-12) << c.n;
    // Without a print run with breaks the accumulators answer 0.
    Store("x", Longint(4));
    EXPECT_EQ(RunReal(1, {VariableArg("x")}), 0);
    EXPECT_EQ(RunReal(27, {FieldArg(kT, W::kLongField)}), 0);
    EXPECT_EQ(RunReal(26, {VariableArg("x")}), 0);
}

TEST_F(FieldCommandsTest, RelationSwitchesAndModes) {
    ASSERT_EQ(Run(310, {Boolean(true)}), 0);
    EXPECT_TRUE(IsManyToOneAutomatic(0, 0, 0));
    EXPECT_FALSE(IsOneToManyAutomatic(0, 0, 0));
    ASSERT_EQ(Run(310, {Boolean(false), Boolean(true)}), 0);
    EXPECT_FALSE(IsManyToOneAutomatic(0, 0, 0));
    EXPECT_TRUE(IsOneToManyAutomatic(0, 0, 0));
    // The one-argument form leaves the second switch as it is.
    ASSERT_EQ(Run(310, {Boolean(false)}), 0);
    EXPECT_TRUE(IsOneToManyAutomatic(0, 0, 0));
    SetAllRelationsAutomatic(false, false);
    // Modes outside 0 to 3: error 48; both 0: nothing, OK as it was.
    EXPECT_EQ(Run(919, {FieldArg(kT, W::kLongField), Longint(4), Longint(0)}), kErrBadMode);
    fRecord->statusWord = 7;
    EXPECT_EQ(Run(919, {FieldArg(kT, W::kLongField), Longint(0), Longint(0)}), 0);
    EXPECT_EQ(OK(), 7);
    // A field without relation: error 16.
    EXPECT_EQ(Run(919, {FieldArg(kT, W::kLongField), Longint(3), Longint(0)}), kErrNoRelation);
}

}  // namespace
}  // namespace lang::test_data
