// Creating an index: the page capacity rule, the root block and the entry
// written to the data file's index table by the flush, the table grown in
// 512-byte units, the stored layout in both byte orders, and the table read
// back as at a reopen.
#include "engine/index/IndexCreation.h"

#include <gtest/gtest.h>

#include <cstring>

#include "engine/cache/CacheFlush.h"
#include "engine/core/DataSegmentIO.h"
#include "engine/index/IndexChanges.h"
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
    EXPECT_EQ(mac::LoadLE16(TablesHeader() + kIndexTableCountOffset), 1);
    const uint32_t table = mac::LoadLE32(TablesHeader() + kIndexTableAddressOffset);
    uint8_t stored[kStoredIndexEntryBytes];
    // The entry waits for the flush, which writes it with what it names.
    ASSERT_EQ(ReadDataAt(stored, table, 0, kStoredIndexEntryBytes, true), mac::noErr);
    EXPECT_NE(stored[kStoredIndexKeyType], 9);
    EXPECT_NE(e.flags & kIndexToBeWritten, 0);
    FlushDataCache(true);
    ASSERT_EQ(LastCacheFlushError(), mac::noErr);
    EXPECT_EQ(GetIndexEntry(index)->flags & kIndexToBeWritten, 0);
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
    FlushDataCache(true);
    ASSERT_EQ(LastCacheFlushError(), mac::noErr);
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
    EXPECT_EQ(after.address.blockCount, before.address.blockCount);
    // Reloaded unchanged: a flush writes no entry.
    {
        FlushPieces pieces;
        ASSERT_EQ(GatherIndexTable(pieces), mac::noErr);
        EXPECT_TRUE(pieces.Empty());
    }
    // An index under access is half changed: the flush is put off.
    ASSERT_TRUE(BeginTableIndexAccess(index));
    {
        FlushPieces pieces;
        EXPECT_EQ(GatherIndexTable(pieces), kFlushItemBusy);
    }
    EndTableIndexAccess();
    // A damaged stored entry comes back deleted, never trusted. The damage
    // is a write outside the flush: what the flush holds goes in place first.
    ASSERT_EQ(GuardDirectWrite(), mac::noErr);
    const uint32_t table = mac::LoadLE32(TablesHeader() + kIndexTableAddressOffset);
    uint8_t bad[kStoredIndexEntryBytes];
    StoreIndexEntry(after, bad, true);
    mac::StoreLE32(bad + 4, 99999999u);  // a root beyond the pages
    SeekDataSegment(table, 0);
    WriteFileChecked(bad, kStoredIndexEntryBytes, TheDataFile().currentDataFile);
    ASSERT_EQ(LoadIndexTable(), mac::noErr);
    EXPECT_EQ(GetIndexEntry(index)->keyType, kDeletedIndexType);
}

TEST(IndexCreation, TheStoredEntryHasOneLayoutInBothOrders) {
    IndexEntry e;
    e.address.pageCount = 0x01020304;
    e.root = 0x0A0B0C0D;
    e.firstFree = -1;
    e.keyType = 25;
    e.useMark = kIndexInUse;
    e.flags = kIndexHeaderChanged | kIndexToBeWritten;
    e.half = 102;
    e.address.directoryAddress = 0x11223344;
    for (int16_t i = 0; i < 8; ++i) e.path.words[i] = int16_t(0x0100 * (i + 1) + i);
    e.path.words[2] = 2;  // two sub-table levels
    uint8_t native[kStoredIndexEntryBytes];
    StoreIndexEntry(e, native, true);
    EXPECT_EQ(mac::LoadLE32(native), 0x01020304u);
    EXPECT_EQ(mac::LoadLE32(native + 4), 0x0A0B0C0Du);
    EXPECT_EQ(native[kStoredIndexKeyType], 25);
    EXPECT_EQ(native[13], 0);  // no use mark is stored
    EXPECT_EQ(mac::LoadLE32(native + kStoredIndexRootBlock), 0x11223344u);
    EXPECT_EQ(mac::LoadLE32(native + 18), 0u);
    EXPECT_EQ(mac::LoadLE32(native + 22), 0u);
    EXPECT_EQ(native[kStoredIndexFlags], 0);
    EXPECT_EQ(native[kStoredIndexHalf], 102);
    EXPECT_EQ(mac::LoadLE16(native + 28), 0x0100);  // field
    EXPECT_EQ(mac::LoadLE16(native + 30), 0x0201);  // table
    EXPECT_EQ(mac::LoadLE16(native + 42), 0x0807);
    // The other order swaps field by field: longs, bytes, the root block's
    // two halves, the path's words.
    uint8_t other[kStoredIndexEntryBytes];
    StoreIndexEntry(e, other, false);
    EXPECT_EQ(mac::LoadBE32(other), 0x01020304u);
    EXPECT_EQ(other[kStoredIndexKeyType], 25);
    EXPECT_EQ(mac::LoadBE16(other + kStoredIndexRootBlock), 0x3344);
    EXPECT_EQ(mac::LoadBE16(other + kStoredIndexRootBlock + 2), 0x1122);
    EXPECT_EQ(mac::LoadBE16(other + 30), 0x0201);
    for (const bool order : {true, false}) {
        IndexEntry back;
        ASSERT_TRUE(LoadStoredIndexEntry(order ? std::span<const uint8_t>(native) : std::span<const uint8_t>(other),
                                         order, &back));
        EXPECT_EQ(back.address.pageCount, e.address.pageCount);
        EXPECT_EQ(back.root, e.root);
        EXPECT_EQ(back.firstFree, -1);
        EXPECT_EQ(back.keyType, 25);
        EXPECT_EQ(back.half, 102);
        EXPECT_EQ(back.address.directoryAddress, 0x11223344u);
        EXPECT_EQ(back.address.blockCount, (0x01020304 + 511) / 512);
        EXPECT_TRUE(SameFieldPath(back.path, e.path));
    }
    EXPECT_FALSE(LoadStoredIndexEntry(std::span<const uint8_t>(native, 43), true, nullptr));
}

TEST(IndexCreation, NoRootBlockMeansNoIndex) {
    StoreIndexWorld world;
    AddressTableWorld::World().noSpace = true;
    EXPECT_EQ(CreateIndexEntry(9, LongPath()), -1);
    EXPECT_EQ(IndexCount(), 0);
}

}  // namespace
