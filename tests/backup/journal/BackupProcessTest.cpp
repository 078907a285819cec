// The backup process's body: the database is held (frozen) while the
// archive is made after the flush, let go after, and the scheduler is told
// the outcome; a flush that fails makes no archive.
#include <gtest/gtest.h>

#include "backup/journal/BackupProcess.h"
#include "engine/cache/CacheFlush.h"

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

}  // namespace
