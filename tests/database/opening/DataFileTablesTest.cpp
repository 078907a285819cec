// Tables the data file does not know yet: a data file of 3 tables under a
// structure of 5 gets two directory entries and two zeroed 16 KB blocks,
// kept when the file is opened again.
#include "database/opening/DataFileTables.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "database/datafile/DataFileLink.h"
#include "engine/core/DataSegmentIO.h"
#include "platform/toolbox/Memory.h"
#include "tests/support/DataFileWorld.h"

namespace {

uint32_t EntryAddress(int16_t table) {
    const Handle directory = GetDataFileHooks().tableDirectory();
    uint32_t address = 0;
    std::memcpy(&address, mac::HandleData(directory) + 10 + 32 * table + 4, 4);
    return address;
}

TEST(DataFileTablesTest, MissingTablesGetZeroedBlocksAndEntries) {
    test_support::DataFileWorld world;
    ASSERT_TRUE(world.Ok());
    datafile::SetDataPrefsDocumentMaker(test_support::MakePlainPrefs);
    const std::string path = world.Path("Base.Q7D");
    ASSERT_EQ(world.Create(path), 0);
    world.Close();
    ASSERT_EQ(world.Open(path), 0);
    ASSERT_EQ(opening::DataFileTableCount(), 0);
    ASSERT_EQ(opening::SyncDataFileTables(3), 0);
    world.Close();

    ASSERT_EQ(world.Open(path), 0);
    ASSERT_EQ(opening::DataFileTableCount(), 3);
    const uint32_t third = EntryAddress(3);
    ASSERT_EQ(opening::SyncDataFileTables(5), 0);
    EXPECT_EQ(opening::DataFileTableCount(), 5);
    EXPECT_EQ(EntryAddress(3), third);
    std::vector<uint8_t> block(opening::kNewTableBlockSize, 0xAA);
    for (int16_t table : {4, 5}) {
        ASSERT_EQ(ReadDataAt(block.data(), EntryAddress(table), 0, int32_t(block.size()), true), 0);
        EXPECT_TRUE(std::all_of(block.begin(), block.end(), [](uint8_t b) { return b == 0; })) << table;
    }
    EXPECT_NE(EntryAddress(4), EntryAddress(5));
    world.Close();

    ASSERT_EQ(world.Open(path), 0);
    EXPECT_EQ(opening::DataFileTableCount(), 5);
    EXPECT_EQ(opening::SyncDataFileTables(5), 0);  // nothing more to add
    EXPECT_EQ(opening::DataFileTableCount(), 5);
}

}  // namespace
