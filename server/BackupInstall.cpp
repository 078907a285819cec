// The backup's hooks (see BackupInstall.h).
#include "server/BackupInstall.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "backup/dialogs/BackupDialogs.h"
#include "backup/dialogs/BackupPages.h"
#include "backup/dialogs/BackupProgress.h"
#include "backup/dialogs/RestoreProcesses.h"
#include "backup/scheduler/BackupScheduler.h"
#include "backup/settings/BackupHistory.h"
#include "database/datafile/OpenDataFile.h"
#include "database/open/OpenDatabaseForm.h"
#include "database/properties/DatabaseProperties.h"
#include "engine/core/Alerts.h"
#include "server/BackupCommands.h"
#include "server/BackupRun.h"
#include "server/DatabaseServices.h"
#include "server/DialogAvailability.h"
#include "server/StartupLog.h"

namespace shell {
namespace {

// A wait on the clock file looks at it this often (ticks).
constexpr uint32_t kClockFilePollTicks = 6;

std::string& ClockFile() {
    static std::string path;
    return path;
}

// The clock file's instant; false when it does not read.
bool ReadClockFile(VDateRecord* date, int32_t* seconds) {
    std::ifstream in(ClockFile());
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    std::string line;
    if (!std::getline(in, line) ||
        std::sscanf(line.c_str(), "%d-%d-%d %d:%d:%d", &year, &month, &day, &hour, &minute, &second) != 6)
        return false;
    *date = VDateRecord{int16_t(day), int16_t(month), int16_t(year)};
    *seconds = hour * 3600 + minute * 60 + second;
    return true;
}

VDateRecord ClockToday() {
    VDateRecord date;
    int32_t seconds = 0;
    return ReadClockFile(&date, &seconds) ? date : backup::SystemSchedulerClock().today();
}

int32_t ClockNow() {
    VDateRecord date;
    int32_t seconds = 0;
    return ReadClockFile(&date, &seconds) ? seconds : backup::SystemSchedulerClock().now();
}

int16_t RestoreDamagedAtOpening() {
    const int32_t result = backup::RestoreDamagedDataFile();
    if (result == 0) {
        LogStartupLine(StartupLogLevel::kNotice, "the damaged data file was replaced by its last backup");
        return 0;
    }
    return 1;
}

int16_t RestoreFromOpenDialog(const std::string& archive, std::string* destination) {
    return int16_t(backup::RunRestorePathDialog(archive, destination));
}

void BackupHistoryOfOpenDatabase(std::vector<std::string>* archives, std::vector<std::string>* structures,
                                 std::vector<std::string>* datas) {
    backup::ReadBackupHistory(backup::kHistoryArchives, archives);
    backup::ReadBackupHistory(backup::kHistoryStructures, structures);
    backup::ReadBackupHistory(backup::kHistoryDataFiles, datas);
}

}  // namespace

void InstallBackup() {
    if (const char* clock = std::getenv(kBackupClockVariable); clock != nullptr && clock[0] != 0) {
        ClockFile() = clock;
        backup::SetBackupClock(backup::SchedulerClock{ClockToday, ClockNow, true, kClockFilePollTicks});
        LogStartupLine(StartupLogLevel::kNotice, std::string("the backups follow the clock in ") + clock);
    }
    backup::BackupDialogHooks dialogs;
    dialogs.canShowDialogs = CanShowDialogs;
    dialogs.runPropertiesDialog = [](int16_t item) { properties::RunDatabasePropertiesDialog(item); };
    backup::SetBackupDialogHooks(dialogs);
    properties::PropertiesPageHooks pages;
    pages.open = backup::OpenBackupPages;
    pages.event = backup::HandleBackupPageEvent;
    pages.close = backup::CloseBackupPages;
    properties::SetPropertiesPageHooks(pages);
    backup::BackupPagesHooks pageNeeds;
    pageNeeds.statusText = LastBackupStatusText;
    pageNeeds.setPendingLogFile = SetPendingLogFileName;
    pageNeeds.structurePath = OpenStructurePath;
    backup::SetBackupPagesHooks(pageNeeds);
    backup::RestoreProcessHooks restores;
    restores.structurePath = OpenStructurePath;
    restores.alert = [](int16_t list, int16_t item) { ShowAlertStrings(list, item, 0, 0); };
    backup::SetRestoreProcessHooks(restores);
    datafile::DataFileOpenHooks opened = datafile::GetDataFileOpenHooks();
    opened.integrateLog = RestoreDamagedAtOpening;
    datafile::SetDataFileOpenHooks(opened);
    openfolders::OpenDialogHooks dialog = openfolders::GetOpenDialogHooks();
    dialog.restoreArchive = RestoreFromOpenDialog;
    dialog.backupHistory = BackupHistoryOfOpenDatabase;
    openfolders::SetOpenDialogHooks(dialog);
}

void ResetBackup() {
    ResetBackupRun();
    backup::ResetBackupProgress();
    backup::ResetBackupDialogs();
    backup::ResetBackupPages();
    backup::ResetRestoreProcesses();
    backup::SetBackupClock(backup::SchedulerClock{});
    ClockFile().clear();
}

}  // namespace shell
