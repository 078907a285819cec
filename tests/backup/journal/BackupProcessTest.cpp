// The backup process's body: the database is held (frozen) while the
// archive is made after the flush, let go after, and the scheduler is told
// the outcome; a flush that fails makes no archive.
#include <gtest/gtest.h>

#include "backup/journal/BackupProcess.h"
#include "engine/cache/CacheFlush.h"
#include "tests/support/DataFiles.h"
#include "tests/support/TempFolder.h"

namespace {

struct Seen {
    bool frozenDuringArchive = false;
    int32_t archives = 0;
    int32_t done = 0;
    int16_t doneError = 99;
};
Seen& Observed() {
    static Seen seen;
    return seen;
}

class BackupProcessTest : public ::testing::Test {
protected:
    void SetUp() override {
        Observed() = Seen{};
        backup::BackupHooks hooks;
        hooks.makeArchive = [] {
            Observed().frozenDuringArchive = backup::IsDatabaseFrozen();
            ++Observed().archives;
            return int16_t(-36);
        };
        hooks.backupDone = [](int16_t error) {
            ++Observed().done;
            Observed().doneError = error;
        };
        backup::SetBackupHooks(hooks);
    }
    void TearDown() override {
        backup::ResetBackupProcess();
        ResetCacheFlush();
    }
};

TEST_F(BackupProcessTest, TheArchiveIsMadeWithTheDatabaseHeldAndTheSchedulerTold) {
    EXPECT_FALSE(backup::IsDatabaseFrozen());
    backup::BackupProcessMain();
    EXPECT_EQ(Observed().archives, 1);
    EXPECT_TRUE(Observed().frozenDuringArchive);
    EXPECT_FALSE(backup::IsDatabaseFrozen());
    EXPECT_EQ(Observed().done, 1);
    EXPECT_EQ(Observed().doneError, -36);
    EXPECT_EQ(backup::LastBackupError(), -36);
}

TEST_F(BackupProcessTest, WithoutAnArchiveTheBackupSucceedsAndLetsTheDatabaseGo) {
    backup::SetBackupHooks(backup::BackupHooks{});
    backup::BackupProcessMain();
    EXPECT_FALSE(backup::IsDatabaseFrozen());
    EXPECT_EQ(backup::LastBackupError(), 0);
}

// The archive copies the data file from disk: the flush the backup makes
// is in place there by then, not only in the redo file.
std::string& ArchivedPath() {
    static std::string path;
    return path;
}
std::vector<uint8_t>& Archived() {
    static std::vector<uint8_t> bytes;
    return bytes;
}
constexpr uint32_t kPayloadAt = test_support::kDataFileUsedEnd;

TEST_F(BackupProcessTest, TheArchiveFindsTheBackupsFlushInTheDataFileOnDisk) {
    TempFolder folder("backupflush");
    ArchivedPath() = folder.Join("backup.Q7D");
    ASSERT_TRUE(test_support::OpenNewDataFile(ArchivedPath(), test_support::DataFileLayout{}));
    SetCacheFlushStep(kFlushTableRecords, [](FlushPieces& pieces) {
        pieces.Add(kPayloadAt, 0, std::vector<uint8_t>(64, 0x7E));
        return OSErr(0);
    });
    MarkCacheModified();
    backup::BackupHooks hooks;
    hooks.makeArchive = [] {
        const std::vector<uint8_t> file = ReadWholeBytes(ArchivedPath());
        if (file.size() >= kPayloadAt + 64) Archived().assign(file.begin() + kPayloadAt, file.begin() + kPayloadAt + 64);
        return int16_t(0);
    };
    backup::SetBackupHooks(hooks);
    backup::BackupProcessMain();
    EXPECT_EQ(backup::LastBackupError(), 0);
    EXPECT_EQ(Archived(), std::vector<uint8_t>(64, 0x7E));
    test_support::CloseDataFile();
}

}  // namespace
