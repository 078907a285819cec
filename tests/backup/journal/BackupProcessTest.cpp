// The backup process: its entry runs the body the server installs in a
// process of its own, which then ends; the ended backups are counted from
// the program's start, through the libraries' resets.
#include <gtest/gtest.h>

#include "backup/journal/BackupProcess.h"
#include "tests/support/ProcessHarness.h"

namespace {

int16_t& BodyRanIn() {
    static int16_t process = 0;
    return process;
}

TEST(BackupProcess, TheEntryRunsTheBodyInItsProcessWhichThenEnds) {
    backup::ResetBackupProcess();
    BodyRanIn() = 0;
    backup::BackupHooks hooks;
    hooks.processBody = [] {
        BodyRanIn() = int16_t(GetCurrentProcessNumber());
        backup::CountBackupEnded();
    };
    backup::SetBackupHooks(hooks);
    const uint32_t before = backup::BackupsEnded();
    ProcessHarness harness;
    const int16_t record = LaunchProcess(backup::BackupProcessEntry, -1, 0, reinterpret_cast<const uint8_t*>("\x06" "Backup"),
                                         false, kOrdinaryProcessKind);
    ASSERT_NE(record, 0);
    ASSERT_TRUE(harness.RunUntil([] { return BodyRanIn() != 0; }));
    EXPECT_TRUE(harness.RunUntil([] { return !IsProcessAlive(BodyRanIn()); }));
    EXPECT_EQ(backup::BackupsEnded(), before + 1);
    backup::ResetBackupProcess();
    EXPECT_EQ(backup::BackupsEnded(), before + 1) << "a wait begun before the reset still sees it";
    EXPECT_FALSE(backup::IsDatabaseFrozen());
    EXPECT_FALSE(backup::IsBackupRunning());
}

}  // namespace
