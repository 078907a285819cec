// The backup's hooks (see BackupInstall.h).
#include "server/BackupInstall.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "backup/dialogs/BackupDialogs.h"
#include "backup/dialogs/BackupPages.h"
#include "backup/dialogs/BackupProgress.h"
#include "backup/dialogs/RestoreProcesses.h"
#include "backup/log/LogCutter.h"
#include "backup/log/LogLife.h"
#include "backup/log/LogWriter.h"
#include "backup/scheduler/BackupScheduler.h"
#include "backup/settings/BackupHistory.h"
#include "database/datafile/OpenDataFile.h"
#include "database/open/OpenDatabaseForm.h"
#include "database/open/StartupChoice.h"
#include "database/properties/DatabaseProperties.h"
#include "engine/core/Alerts.h"
#include "server/BackupCommands.h"
#include "server/BackupRun.h"
#include "server/DatabaseServices.h"
#include "server/DialogAvailability.h"
#include "server/ServerMain.h"
#include "server/ServerWindow.h"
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

// A rollback's restore asks for the database to be opened again: the
// server stops serving as for a quit and serves again once the same
// structure is open.
// The log in use when the rollback was asked: the one it cuts.
std::string& RollbackLog() {
    static std::string path;
    return path;
}

void ReopenForRollback(const std::string& structure, const std::string&) {
    LogStartupLine(StartupLogLevel::kNotice, "the database is opened again for a rollback");
    RollbackLog() = backup::IsLogFileOpen() ? backup::OpenLogPath() : backup::GetLogFilePath();
    openfolders::SetPendingReopenRequest(structure, false);
    clientserver::RequestServerRestart();
    clientserver::RaiseServerQuitRequest();
}

bool RbExists(const std::string& path) {
    std::error_code ec;
    return std::filesystem::exists(path, ec);
}

// The log, copied aside whole under a time-stamped name, then cut at the
// rollback's operation; false (and the log left whole) when the copy or
// the cut failed.
bool CutLogForRollback(int64_t mark) {
    const std::string log = RollbackLog();
    if (log.empty() || !RbExists(log)) return true;
    std::string copy;
    const int32_t e = backup::xBackupLogCutter::CopyAndCutAtOperation(log, mark, &copy);
    if (e != 0) {
        LogStartupLine(StartupLogLevel::kError,
                       "the log file " + log + " could not be kept whole for the rollback (error " +
                           std::to_string(e) + "): the rollback is not applied");
        return false;
    }
    LogStartupLine(StartupLogLevel::kNotice, "the whole log file is kept as " + copy);
    return true;
}

// The rollback the restore left for this opening: the log is kept whole
// beside itself and cut at the chosen operation, then each segment with a
// ".rollback" copy is kept under a time-stamped name and the copy takes
// its place. The log is copied once, whatever the number of segments, so
// the whole copy is never replaced by a cut one. Without a segment put in
// place nothing is replayed for the rollback.
void ApplyPendingRollback() {
    const std::vector<std::string> files = backup::RollbackFiles();
    const int64_t mark = backup::RollbackMark();
    backup::ClearRollbackFiles();
    // The log is closed before it is cut (the database closed with it).
    if (backup::IsLogFileOpen()) backup::CloseLogFile();
    if (files.empty() || mark == 0) {
        backup::SetRollbackMark(0);
        return;
    }
    bool placed = false, logCut = false;
    for (const std::string& file : files) {
        const std::string copy = file + ".rollback";
        if (!RbExists(file) || !RbExists(copy)) continue;
        if (!logCut && !CutLogForRollback(mark)) break;
        logCut = true;
        const std::string aside = backup::TimeStampedName(file);
        std::error_code ec;
        std::filesystem::rename(file, aside, ec);
        if (ec) continue;
        std::filesystem::rename(copy, file, ec);
        if (ec) {
            std::filesystem::rename(aside, file, ec);
            continue;
        }
        placed = true;
        LogStartupLine(StartupLogLevel::kNotice, "the data segment " + file + " is rolled back; it was kept as " + aside);
    }
    if (!placed) backup::SetRollbackMark(0);
    RollbackLog().clear();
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
    restores.reopenDatabase = ReopenForRollback;
    backup::SetRestoreProcessHooks(restores);
    datafile::DataFileOpenHooks opened = datafile::GetDataFileOpenHooks();
    opened.integrateLog = RestoreDamagedAtOpening;
    opened.applyRollback = ApplyPendingRollback;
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
    RollbackLog().clear();
    backup::SetBackupClock(backup::SchedulerClock{});
    ClockFile().clear();
}

}  // namespace shell
