// Creating an index: the page capacity rule, the root block and the entry
// written to the data file's index table, the table grown in 512-byte units,
// and the table read back as at a reopen.
#include "engine/index/IndexCreation.h"

#include <gtest/gtest.h>

#include <cstring>

#include "engine/core/DataSegmentIO.h"
#include "tests/engine/index/StoreIndexWorld.h"

namespace {

using W = StoreIndexWorld;

IndexFieldPath LongPath() {
    IndexFieldPath p;
    p.words[0] = RecordStateWorld::kLongField;
    p.words[1] = W::kT;
    return p;
}

uint8_t* TablesHeader() { return mac::HandleData(GetDataFileHooks().tableDirectory()); }

TEST(IndexCreation, PageCapacityFollowsTheKeySize) {
    struct Case {
        uint8_t type;
        int16_t alpha;
        int16_t capacity;
    };
    for (const Case& c : {Case{0, 80, 128}, Case{6, 0, 256}, Case{1, 0, 184}, Case{9, 0, 254}, Case{4, 0, 226},
                          Case{25, 0, 204}, Case{2, 0, 128}}) {
        SCOPED_TRACE(int(c.type));
        EXPECT_EQ(IndexPageCapacity(c.type, c.alpha), c.capacity);
    }
}

TEST(IndexCreation, ANewIndexHasItsRootBlockAndItsEntryInTheFile) {
    StoreIndexWorld world;
    const int16_t index = CreateIndexEntry(9, LongPath());
    ASSERT_EQ(index, 1);
    const IndexEntry& e = *GetIndexEntry(index);
    EXPECT_GT(int32_t(e.address.directoryAddress), 0);
    EXPECT_EQ(e.root, kNoIndexPage);
    EXPECT_EQ(e.half, 127);
    EXPECT_EQ(e.flags & kIndexToBeWritten, 0);  // written
    EXPECT_EQ(mac::LoadLE16(TablesHeader() + kIndexTableCountOffset), 1);
    const uint32_t table = mac::LoadLE32(TablesHeader() + kIndexTableAddressOffset);
    uint8_t stored[kStoredIndexEntryBytes];
    ASSERT_EQ(ReadDataAt(stored, table, 0, kStoredIndexEntryBytes, true), mac::noErr);
    IndexEntry back;
    ASSERT_TRUE(LoadStoredIndexEntry(stored, true, &back));
    EXPECT_EQ(back.keyType, 9);
    EXPECT_EQ(back.address.directoryAddress, e.address.directoryAddress);
    EXPECT_TRUE(SameFieldPath(back.path, LongPath()));
    // Twelve entries need a second 512-byte unit: the table moves whole.
    for (int32_t i = 0; i < 11; ++i) ASSERT_EQ(CreateIndexEntry(9, LongPath()), i + 2);
    EXPECT_NE(mac::LoadLE32(TablesHeader() + kIndexTableAddressOffset), table);
    EXPECT_EQ(mac::LoadLE16(TablesHeader() + kIndexTableCountOffset), 12);
}

TEST(IndexCreation, TheIndexTableIsReadBackAsItWasWritten) {
    StoreIndexWorld world;
    const int16_t index = CreateIndexEntry(9, LongPath());
    // The field's definition names the index.
    FieldDefinition d;
    uint8_t* at =
        mac::HandleData(RecordStateWorld::Definitions()) + FieldDefinitionOffset(RecordStateWorld::kLongField);
    std::memcpy(&d, at, sizeof d);
    d.indexNumber = uint16_t(index);
    d.attributes = kFieldIndexed;
    std::memcpy(at, &d, sizeof d);
    for (int32_t v = 0; v < 600; ++v) {
        W::NewRecord(v * 13 % 600);
        SaveCurrentRecord(W::kT, false);
        ASSERT_FALSE(StoreFailed());
    }
    const IndexEntry before = *GetIndexEntry(index);
    ASSERT_GT(before.address.pageCount, 1);
    ASSERT_EQ(WriteIndexTable(), mac::noErr);
    ClearIndexTable();
    EXPECT_EQ(IndexCount(), 0);
    ASSERT_EQ(LoadIndexTable(), mac::noErr);
    ASSERT_EQ(IndexCount(), 1);
    const IndexEntry& after = *GetIndexEntry(index);
    EXPECT_EQ(after.root, before.root);
    EXPECT_EQ(after.address.pageCount, before.address.pageCount);
    EXPECT_EQ(after.address.directoryAddress, before.address.directoryAddress);
    EXPECT_EQ(after.half, before.half);
    EXPECT_EQ(after.keyType, 9);
    // A damaged stored entry comes back deleted, never trusted.
    const uint32_t table = mac::LoadLE32(TablesHeader() + kIndexTableAddressOffset);
    uint8_t bad[kStoredIndexEntryBytes];
    StoreIndexEntry(after, bad, true);
    mac::StoreLE32(bad + 4, 99999999u);  // a root beyond the pages
    SeekDataSegment(table, 0);
    WriteFileChecked(bad, kStoredIndexEntryBytes, TheDataFile().currentDataFile);
    ASSERT_EQ(LoadIndexTable(), mac::noErr);
    EXPECT_EQ(GetIndexEntry(index)->keyType, kDeletedIndexType);
}

TEST(IndexCreation, NoRootBlockMeansNoIndex) {
    StoreIndexWorld world;
    AddressTableWorld::World().noSpace = true;
    EXPECT_EQ(CreateIndexEntry(9, LongPath()), -1);
    EXPECT_EQ(IndexCount(), 0);
}

}  // namespace
