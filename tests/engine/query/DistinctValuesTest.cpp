// The distinct values of a field over a selection, walked from the index or
// read record by record: ascending and once each, the current record by
// what it holds in memory, and inside a transaction its changed and
// created records by their new values.
#include "engine/query/DistinctValues.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/cache/CacheZone.h"
#include "engine/index/IndexPages.h"
#include "engine/index/IndexTrees.h"
#include "engine/records/CurrentRecord.h"
#include "engine/records/RecordCaches.h"
#include "engine/selection/Selections.h"
#include "tests/support/IndexedTableWorld.h"

namespace distinct_values_test {

// Checks that DistinctSelectionValues gives the same answer whether or not the long field has an
// index: the bool parameter decides this, so each test runs twice over the same 300 records. A
// test first shapes the selection of kT, with SelectAll or Select, and then Longs asks for the
// values and returns their integers. The selection, the current record, the hooks and the log's
// transaction flag are state outside the test bodies, so a test that changes the last three puts
// them back at its end.
constexpr int16_t kT = IndexedTableWorld::kTable;
using W = IndexedTableWorld;

class DistinctValuesTest : public ::testing::TestWithParam<bool> {
protected:
    W fWorld;
    void SetUp() override {
        StartRecordTables();
        if (GetParam()) fWorld.IndexField(W::kLongField);
        // Record i holds i % 50 and "even" or "odd".
        for (int32_t i = 0; i < 300; ++i) fWorld.Add(i % 50, 0, 0, i % 2 == 0 ? "even" : "odd");
    }
    // Replaces the selection with these records in the order given, duplicates included. The
    // resize comes first so that each position exists before it is written.
    static void Select(const std::vector<int32_t>& records) {
        ResizeSelection(kT, int32_t(records.size()));
        for (size_t i = 0; i < records.size(); ++i) SetSelectedRecordNumber(int32_t(i), kT, records[i]);
    }
    // A nonzero result is recorded as a failure, yet the values gathered so far are still returned
    // for the caller to compare.
    static std::vector<int64_t> Longs() {
        std::vector<IndexKeyRecord> keys;
        EXPECT_EQ(DistinctSelectionValues(kT, W::kLongField, &keys), 0);
        std::vector<int64_t> out;
        for (const IndexKeyRecord& k : keys) out.push_back(k.integer);
        return out;
    }
    // Both ends are included: Range(0, 49) has 50 values.
    static std::vector<int64_t> Range(int64_t from, int64_t to) {
        std::vector<int64_t> out;
        for (int64_t v = from; v <= to; ++v) out.push_back(v);
        return out;
    }
};

INSTANTIATE_TEST_SUITE_P(IndexedOrNot, DistinctValuesTest, ::testing::Bool());

TEST_P(DistinctValuesTest, EachValueOnceInAscendingOrder) {
    W::SelectAll();
    EXPECT_EQ(Longs(), Range(0, 49));
    // A small selection is read record by record.
    Select({257, 7, 3, 107, 3});
    // Records 257, 7 and 107 all hold 7 (257 % 50 = 7), and record 3 is selected twice, so five
    // entries give two values.
    EXPECT_EQ(Longs(), (std::vector<int64_t>{3, 7}));
    Select({});
    EXPECT_TRUE(Longs().empty());
    W::SelectAll();
    std::vector<IndexKeyRecord> keys;
    ASSERT_EQ(DistinctSelectionValues(kT, W::kAlphaField, &keys), 0);
    ASSERT_EQ(keys.size(), 2u);
    // Byte 0 of a key's alpha is its length and the text starts at byte 1.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(keys[0].alpha + 1), keys[0].alpha[0]), "even");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(keys[1].alpha + 1), keys[1].alpha[0]), "odd");
    // A field the table does not have.
    EXPECT_EQ(DistinctSelectionValues(kT, 9, &keys), -1);
    // The vector still held "even" and "odd" from the call before, so this shows that a refused
    // call empties it.
    EXPECT_TRUE(keys.empty());
}

TEST_P(DistinctValuesTest, TheCurrentRecordCountsWithItsValueInMemory) {
    W::SelectAll();
    LoadRecordAsCurrent(9, kT, false, false, 0, 0, 0);
    FieldValue v;
    v.number = 500;
    SetRecordFieldValue(W::Definitions(), TableEntryOf(kT)->recordBuffer, W::kLongField, v);
    // 9 stays in the list although record 9 now reads 500, because records 59, 109 and others
    // still hold it.
    std::vector<int64_t> expected = Range(0, 49);
    expected.push_back(500);
    EXPECT_EQ(Longs(), expected);
    LoadRecordAsCurrent(kNoRecord, kT, false, false, 0, 0, 0);
}

TEST_P(DistinctValuesTest, InATransactionItsRecordsGiveTheirNewValues) {
    // The transaction changes every holder of 7 to 1000 and creates a
    // record holding 2000.
    RecordStateHooks hooks = GetRecordStateHooks();
    hooks.inTransaction = [] { return true; };
    hooks.transactionRecord = [](int16_t table, int32_t record) { return GetTransactionRecord(record, false, table); };
    SetRecordStateHooks(hooks);
    W::TheLog().inTransaction = true;
    TableEntryOf(kT)->transactionRecordCount = 1;
    // Stores an image as the transaction's version of a record; an old value of -1 marks a created
    // record, with no earlier key to remove. A failed ASSERT here leaves only the lambda, so the
    // cleanup below still runs.
    const auto keep = [&](int32_t record, int32_t old, int32_t value) {
        const record_test::ImageBytes image = W::Image(value, 0, 0, "odd");
        const Handle block = NewRecordBlock(kRecordImagePrefix + int32_t(image.size()), kRecordImageBlockKind);
        ASSERT_NE(block, 0u);
        std::memset(CacheHandleData(block), 0, kRecordImagePrefix);
        std::memcpy(CacheHandleData(block) + kRecordImagePrefix, image.data(), image.size());
        ASSERT_TRUE(SetTransactionRecord(record, kT, block));
        if (!GetParam()) return;
        IndexKeyRecord k;
        k.type = 9;
        // The index must agree with the new image, so the old key goes and the new one is added
        // for the same record.
        W::Access(int16_t(W::Field(W::kLongField).indexNumber), [&] {
            if (old >= 0) {
                k.integer = old;
                DeleteIndexKey(k, record);
            }
            k.integer = value;
            AddIndexKey(k, record);
        });
    };
    // Records 7, 57, 107, 157, 207 and 257 are all the holders of 7, so no record keeps that
    // value.
    for (int32_t r = 7; r < 300; r += 50) keep(r, 7, 1000);
    keep(kTransactionRecordBase, -1, 2000);
    W::SelectAll();
    // The count is read before the resize, so n is the position just past the old selection, where
    // the created record goes.
    const int32_t n = TableEntryOf(kT)->recordCount;
    ResizeSelection(kT, n + 1);
    SetSelectedRecordNumber(n, kT, kTransactionRecordBase);
    std::vector<int64_t> expected = Range(0, 49);
    // The range starts at 0, so position 7 holds the value 7.
    expected.erase(expected.begin() + 7);
    expected.push_back(1000);
    expected.push_back(2000);
    EXPECT_EQ(Longs(), expected);
    DisposeTransactionStore();
    DisposeTransactionIndexPages();
    W::TheLog().inTransaction = false;
    hooks.inTransaction = nullptr;
    hooks.transactionRecord = nullptr;
    SetRecordStateHooks(hooks);
}

}  // namespace distinct_values_test
