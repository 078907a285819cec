// Opening and closing the data file: the records already in it are locked
// as new ones are, so two processes never hold one; and closing lets go of
// what the engine held of it (the cached records, the address pages, the
// indexes, the locks: a server that stops frees them, a file opened next
// reads its own) and loses nothing stored.
#include <gtest/gtest.h>

#include "database/datafile/OpenDataFile.h"
#include "engine/core/RecordLocks.h"
#include "engine/index/IndexAccess.h"
#include "engine/records/RecordCaches.h"
#include "tests/support/DataRequestsDatabase.h"
#include "tests/support/TempFolder.h"

namespace {

using namespace data_requests_db;

constexpr int32_t kStored = 40;

TEST(DataFileOpenCloseTest, TheClosedFilesCacheGoesAndWhatItHeldIsOnDisk) {
    TempFolder folder("closing");
    ASSERT_TRUE(folder.Ok());
    const std::string path = folder.Join("Closing.Q7B");
    MakeDatabase(path, 0);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(StartSystem());
    {
        ProcessHarness harness;
        ASSERT_EQ(opening::OpenDatabase(path), 0);
        bool stored = false;
        ASSERT_GT(harness.Launch([&] {
            detail::StorePatients(kStored);
            stored = true;
        }),
                  0);
        ASSERT_TRUE(harness.RunUntil([&] { return stored; }, 10000));
        ASSERT_TRUE(TableHasCachedRecords(kPatients));
        ASSERT_GT(IndexCount(), 0);
        datafile::CloseDataFile();
        EXPECT_FALSE(TableHasCachedRecords(kPatients));
        EXPECT_EQ(IndexCount(), 0);
        opening::CloseOpenedDatabase();

        // Opened again, every record reads back from the file.
        ASSERT_EQ(opening::OpenDatabase(path), 0);
        std::vector<int32_t> numbers;
        bool read = false;
        ASSERT_GT(harness.Launch([&] {
            for (int32_t r = 0; r < kStored; ++r) {
                LoadRecordAsCurrent(r, kPatients, false, false, 0, 0, 0);
                const TableSelectionEntry* e = TableEntryOf(kPatients);
                FieldValue number;
                if (e != nullptr && e->loaded)
                    GetRecordFieldValue(StateTableDefinitions(kPatients), e->recordBuffer, kNumber, &number);
                numbers.push_back(number.number);
                UnloadCurrentRecord(kPatients);
            }
            read = true;
        }),
                  0);
        ASSERT_TRUE(harness.RunUntil([&] { return read; }, 10000));
        for (int32_t r = 0; r < kStored; ++r) EXPECT_EQ(numbers[size_t(r)], NumberOf(r)) << "record " << r;
        opening::CloseOpenedDatabase();
    }
    ResetSystem();
}

TEST(DataFileOpenCloseTest, TheRecordsFoundAtTheOpeningAreLockedForOneProcessAtATime) {
    TempFolder folder("locks");
    ASSERT_TRUE(folder.Ok());
    const std::string path = folder.Join("Locks.Q7B");
    MakeDatabase(path, 5);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(StartSystem());
    {
        ProcessHarness harness;
        ASSERT_EQ(opening::OpenDatabase(path), 0);
        bool held = false, release = false, done = false;
        bool otherTook = true;
        int16_t owner = 0;
        const int16_t first = harness.Launch([&] {
            held = LockRecord(kPatients, 3);
            ProcessHarness::WaitUntil([&] { return release; });
            UnlockRecord(3, kPatients);
        });
        ASSERT_GT(first, 0);
        ASSERT_TRUE(harness.RunUntil([&] { return held; }));
        ASSERT_GT(harness.Launch([&] {
            otherTook = LockRecord(kPatients, 3);
            owner = GetRecordLockOwner(kPatients, 3);
            done = true;
        }),
                  0);
        ASSERT_TRUE(harness.RunUntil([&] { return done; }));
        EXPECT_FALSE(otherTook);
        EXPECT_EQ(owner, first);
        release = true;
        ASSERT_TRUE(harness.RunUntil([&] { return !IsProcessAlive(first); }));
        EXPECT_EQ(GetRecordLockOwner(kPatients, 3), 0);
        opening::CloseOpenedDatabase();
    }
    ResetSystem();
}

}  // namespace
