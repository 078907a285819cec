// The open database's backup objects: made with the settings file and the
// journal beside the data file, the cache process's question taking a
// request, and the settings loaded again when their file changes on disk.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "backup/settings/BackupObjects.h"
#include "tests/support/TempFolder.h"

namespace {

std::string& Folder() {
    static std::string folder;
    return folder;
}

TEST(BackupObjectsTest, MadeForTheDatabaseAndReloadedWhenTheFileChanges) {
    TempFolder folder("backup-objects");
    ASSERT_TRUE(folder.Ok());
    Folder() = folder.Path() + "/";
    backup::BackupPlace place;
    place.structureFolder = [] { return Folder(); };
    place.dataFilePath = [] { return Folder() + "Base.Q7D"; };
    place.dataFileCreated = [](VDateRecord* date, int32_t* time) {
        *date = VDateRecord{5, 3, 2026};
        *time = 0;
        return true;
    };
    place.storeSettingsPath = [](const std::string&) {};
    place.askForOtherFolder = [] { return false; };
    place.chooseFolder = [](std::string*) { return false; };
    place.alert = [](const std::string&) {};
    backup::SetBackupPlace(place);

    backup::CreateBackupObjects(true);
    ASSERT_NE(backup::TheBackupSettings(), nullptr);
    EXPECT_EQ(backup::TheBackupSettings()->frequency, backup::kFrequencyWeekly);
    const std::string file = folder.Join("Preferences/Backup/Backup.xml");
    ASSERT_TRUE(std::filesystem::exists(file));
    EXPECT_EQ(backup::TheBackupJournal()->NumberedPath(1), folder.Join("Journal[001].txt"));

    // A request is taken by the question that answers it.
    backup::StartBackupNow();
    EXPECT_TRUE(backup::SchedulerBackupDue());
    EXPECT_FALSE(backup::TheBackupScheduler()->IsBackupRequested());

    // Changed on disk: read again at the next question, attempts cleared.
    std::stringstream text;
    text << std::ifstream(file).rdbuf();
    std::string changed = text.str();
    const size_t at = changed.find("<Frequency>Weekly</Frequency>");
    ASSERT_NE(at, std::string::npos);
    changed.replace(at, 29, "<Frequency>Daily</Frequency>");
    std::ofstream(file, std::ios::trunc) << changed;
    const timespec times[2] = {{0, UTIME_OMIT}, {1700000000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
    backup::TheBackupScheduler()->CountFailedAttempt();
    backup::SchedulerBackupDue();
    EXPECT_EQ(backup::TheBackupSettings()->frequency, backup::kFrequencyDaily);
    EXPECT_EQ(backup::TheBackupScheduler()->FailedAttempts(), 0);

    backup::DisposeBackupObjects();
    EXPECT_EQ(backup::TheBackupSettings(), nullptr);
    backup::SetBackupPlace({});
}

}  // namespace
