// The index keys of stored records: a key a new record, the old key of a
// changed field replaced, a duplicate unique value refused with the record
// left without number, and the keys of an image stored as a new record.
#include <gtest/gtest.h>

#include "tests/engine/index/StoreIndexWorld.h"

namespace {

using Keys = std::vector<std::pair<int64_t, int32_t>>;
using W = StoreIndexWorld;

TEST(StoredRecordKeys, NewAndChangedRecordsKeepTheirKeysEqualToTheirValues) {
    StoreIndexWorld world;
    const int16_t longs = W::IndexField(RecordStateWorld::kLongField, false);
    for (int32_t value : {30, 10, 20}) {
        W::NewRecord(value, "v");
        SaveCurrentRecord(W::kT, false);
        ASSERT_FALSE(StoreFailed()) << LastStoreError();
    }
    EXPECT_EQ(W::Keys(longs), (Keys{{10, 1}, {20, 2}, {30, 0}}));
    W::Load(1);
    W::SetValues(40, "v");
    SaveCurrentRecord(W::kT, false);
    ASSERT_FALSE(StoreFailed()) << LastStoreError();
    EXPECT_EQ(W::Keys(longs), (Keys{{20, 2}, {30, 0}, {40, 1}}));
    // A save that changes no indexed value leaves the index alone.
    W::Load(2);
    W::SetValues(20, "other");
    SaveCurrentRecord(W::kT, false);
    EXPECT_EQ(W::Keys(longs), (Keys{{20, 2}, {30, 0}, {40, 1}}));
    EXPECT_TRUE(W::Reports().empty());
}

TEST(StoredRecordKeys, ADuplicateUniqueValueIsRefusedAndItsNumberGoesToTheNextStore) {
    StoreIndexWorld world;
    const int16_t longs = W::IndexField(RecordStateWorld::kLongField, true);
    W::NewRecord(5);
    SaveCurrentRecord(W::kT, false);
    W::NewRecord(5);
    SaveCurrentRecord(W::kT, false);
    EXPECT_TRUE(StoreFailed());
    ASSERT_EQ(W::Reports().size(), 1u);
    EXPECT_EQ(W::Reports()[0].kind, kStoreReportKind);
    EXPECT_EQ(W::Reports()[0].code, kDuplicateValueCode);
    EXPECT_EQ(W::E().currentRecord, kNewRecord);
    EXPECT_EQ(W::E().modified, 1);
    EXPECT_EQ(W::Keys(longs), (Keys{{5, 0}}));
    // The record itself may keep its value; the next store takes number 1.
    W::SetValues(6, "");
    SaveCurrentRecord(W::kT, false);
    ASSERT_FALSE(StoreFailed());
    EXPECT_EQ(W::E().currentRecord, 1);
    W::Load(1);
    W::SetValues(6, "again");
    SaveCurrentRecord(W::kT, false);
    EXPECT_FALSE(StoreFailed());
    EXPECT_EQ(W::Keys(longs), (Keys{{5, 0}, {6, 1}}));
}

TEST(StoredRecordKeys, AnImageStoredAsNewGetsItsKeys) {
    StoreIndexWorld world;
    const int16_t longs = W::IndexField(RecordStateWorld::kLongField, false);
    const int16_t alphas = W::IndexField(RecordStateWorld::kAlphaField, false);
    EXPECT_EQ(StoreRecordImageAsNew(W::kT, RecordStateWorld::Image(77, 0, 0, "abc"), true), 0);
    EXPECT_EQ(W::Keys(longs), (Keys{{77, 0}}));
    EXPECT_EQ(W::Keys(alphas), (Keys{{3, 0}}));
    EXPECT_EQ(CountIndexedFields(RecordStateWorld::Definitions()), 2);
}

}  // namespace
