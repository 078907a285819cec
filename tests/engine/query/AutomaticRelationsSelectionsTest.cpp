// Relations and computations over a selection on the indexed table, whose
// real field is related to its own long field: relate many through the
// index and by loop give the same records, a field without relation is
// refused and keeps the selection, and the computations over the index
// against the values, with a record being modified.
#include "engine/query/AutomaticRelationsSelections.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "engine/index/IndexKeys.h"
#include "engine/index/IndexTrees.h"
#include "engine/query/AutomaticRelations.h"
#include "engine/records/RecordBuffers.h"
#include "engine/selection/Selections.h"
#include "tests/support/IndexedTableWorld.h"

namespace automatic_relations_selections_test {

constexpr int16_t kT = IndexedTableWorld::kTable;
constexpr int16_t kLong = IndexedTableWorld::kLongField;
constexpr int16_t kReal = IndexedTableWorld::kRealField;

// The real field related to the long field of the same table.
void RelateRealToLong() {
    FieldDefinition d = IndexedTableWorld::Field(kReal);
    d.relatedTable = kT;
    d.relatedField = kLong;
    IndexedTableWorld::PutField(kReal, d);
}

void AddRecordsTo(IndexedTableWorld& world) {
    for (int32_t i = 0; i < 20; ++i) world.Add(i, double(i % 5));
}

void Select(const std::vector<int32_t>& records) {
    ResizeSelection(kT, int32_t(records.size()));
    for (size_t p = 0; p < records.size(); ++p) SetSelectedRecordNumber(int32_t(p), kT, records[p]);
}

std::vector<int32_t> Selected() {
    std::vector<int32_t> out;
    for (int32_t p = 0, n = TableEntryOf(kT)->recordCount; p < n; ++p) out.push_back(GetSelectedRecordNumber(p, kT));
    std::sort(out.begin(), out.end());
    return out;
}

class AutomaticRelationsSelectionsTest : public ::testing::Test {
protected:
    IndexedTableWorld fWorld;
    void TearDown() override {
        ResetSelectionRelations();
        ResetAutomaticRelations();
    }

    // Records 0..19: long i, real i mod 5.
    void AddRecords() { AddRecordsTo(fWorld); }
};

TEST(AutomaticRelationsSelections, RelateManyThroughTheIndexOrByLoopSelectsTheRelatedRecords) {
    // The one field indexed: one array search; not indexed: one search a record.
    for (const bool oneIndexed : {true, false}) {
        SCOPED_TRACE(oneIndexed);
        IndexedTableWorld world;
        if (oneIndexed) world.IndexField(kLong);
        world.IndexField(kReal);
        RelateRealToLong();
        AddRecordsTo(world);
        // Longs 2, 3, 7 and 3 again: the records whose real is 2 or 3.
        Select({2, 3, 7, 3});
        EXPECT_EQ(RelateManySelection(kT, kReal), 0);
        EXPECT_EQ(Selected(), (std::vector<int32_t>{2, 3, 7, 8, 12, 13, 17, 18}));
        EXPECT_EQ(TableEntryOf(kT)->currentPosition, 0);
        ResetAutomaticRelations();
    }
}

TEST_F(AutomaticRelationsSelectionsTest, AFieldWithoutRelationIsRefusedAndKeepsTheSelection) {
    fWorld.IndexField(kLong);
    AddRecords();
    Select({4, 1});
    std::vector<int16_t> replies;
    static std::vector<int16_t>* sReplies = nullptr;
    sReplies = &replies;
    SelectionRelationHooks hooks;
    hooks.emptyReply = [](int16_t status) { sReplies->push_back(status); };
    SetSelectionRelationHooks(hooks);
    EXPECT_EQ(RelateManySelection(kT, kReal), kNoRelationError);
    EXPECT_EQ(RecordErrors().lastError, kNoRelationError);
    EXPECT_EQ(replies, std::vector<int16_t>{kNoRelationError});
    EXPECT_EQ(GetSelectedRecordNumber(0, kT), 4);
    EXPECT_EQ(GetSelectedRecordNumber(1, kT), 1);
    // No path of relations from the table: false, nothing changed.
    EXPECT_FALSE(RelateOneSelection(kT, 2));
    EXPECT_EQ(TableEntryOf(kT)->recordCount, 2);
}

TEST_F(AutomaticRelationsSelectionsTest, ComputationsReadTheIndexAndTheRecordBeingModified) {
    const int16_t index = fWorld.IndexField(kLong);
    AddRecords();
    struct Case {
        std::vector<int32_t> selection;
        IndexComputation kind;
        int32_t replaced;
        double replacement;
        double expected;
    };
    const Case cases[] = {
        {{2, 3, 7}, IndexComputation::sum, kNoReplacedRecord, 0, 12},
        {{2, 3, 7}, IndexComputation::average, kNoReplacedRecord, 0, 4},
        {{2, 3, 7}, IndexComputation::maximum, kNoReplacedRecord, 0, 7},
        {{7, 3, 2}, IndexComputation::minimum, kNoReplacedRecord, 0, 2},
        // Record 3 being modified to 100: its new value, not its key.
        {{2, 3, 7}, IndexComputation::sum, 3, 100, 109},
        {{2, 3, 7}, IndexComputation::maximum, 3, 100, 100},
        {{2, 3, 7}, IndexComputation::minimum, 2, -5, -5},
        {{2, 3, 7}, IndexComputation::minimum, 2, 50, 3},
        // A modified record outside the selection counts for nothing.
        {{2, 3, 7}, IndexComputation::sum, 9, 100, 12},
        {{}, IndexComputation::average, kNoReplacedRecord, 0, 0},
        {{}, IndexComputation::maximum, kNoReplacedRecord, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.kind));
        Select(c.selection);
        EXPECT_DOUBLE_EQ(ComputeOverSelectionByIndex(index, c.kind, kT, c.replaced, c.replacement), c.expected);
    }
}

TEST_F(AutomaticRelationsSelectionsTest, ComputationsInATransactionTakeItsKeys) {
    const int16_t index = fWorld.IndexField(kLong);
    AddRecords();
    const auto key = [](int64_t v) {
        IndexKeyRecord k;
        k.type = uint8_t(FieldType::longInteger);
        k.integer = v;
        return k;
    };
    RecordStateHooks hooks = GetRecordStateHooks();
    hooks.inTransaction = [] { return true; };
    SetRecordStateHooks(hooks);
    TableEntryOf(kT)->transactionRecordCount = 5;
    IndexedTableWorld::TheLog().inTransaction = true;
    // Record 7 now holds 1000; the transaction created 18,000,002 (500) and
    // 18,000,003 (-50).
    IndexedTableWorld::Access(index, [&] {
        DeleteIndexKey(key(7), 7);
        AddIndexKey(key(1000), 7);
        AddIndexKey(key(500), kTransactionRecordBase + 2);
        AddIndexKey(key(-50), kTransactionRecordBase + 3);
    });
    struct Case {
        std::vector<int32_t> selection;
        IndexComputation kind;
        double expected;
    };
    const Case cases[] = {
        {{2, 7, kTransactionRecordBase + 2}, IndexComputation::sum, 1502},
        {{2, 7, kTransactionRecordBase + 2}, IndexComputation::average, 1502.0 / 3},
        {{2, 7, kTransactionRecordBase + 2}, IndexComputation::maximum, 1000},
        {{7, 9}, IndexComputation::minimum, 9},
        {{2, 3, kTransactionRecordBase + 3}, IndexComputation::minimum, -50},
        {{2, 3, kTransactionRecordBase + 3}, IndexComputation::maximum, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.kind));
        Select(c.selection);
        EXPECT_DOUBLE_EQ(ComputeOverSelectionByIndex(index, c.kind, kT, kNoReplacedRecord, 0), c.expected);
    }
    DisposeTransactionIndexPages();
    IndexedTableWorld::TheLog().inTransaction = false;
}

TEST_F(AutomaticRelationsSelectionsTest, TheSelectionBecomesBitTablesAndItsDistinctKeys) {
    const int16_t index = fWorld.IndexField(kReal);
    AddRecords();
    Select({1, 6, 11, 2, 19});
    std::vector<IndexKeyRecord> keys;
    ASSERT_TRUE(DistinctSelectionKeys(kT, index, &keys));
    std::vector<double> values;
    for (const IndexKeyRecord& k : keys) values.push_back(k.real);
    EXPECT_EQ(values, (std::vector<double>{1, 2, 4}));
}

}  // namespace automatic_relations_selections_test
