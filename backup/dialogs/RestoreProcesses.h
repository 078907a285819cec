// Bringing a database back from its archives, in the process
// "RestoreProcess" that the restore dialogs start and follow: the last
// backup of the open data file restored over its segments (the database
// found damaged, or a rollback, which puts the archive's segments beside
// the data file as ".rollback" files and reopens the database so that its
// log is replayed only up to the chosen operation), and any archive
// restored into a folder of its own. Without a person to ask, each dialog
// gives its default: the restore of the last backup runs only when the
// settings restore automatically (or a rollback asks for it), the restore
// into a folder takes the proposed folder, the damaged data file is
// restored only with automatic restore, and a log to integrate is left as
// it is.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace backup {

inline constexpr int16_t kRestoreCancelledResult = 218;
inline constexpr int16_t kNoLastBackup = 208;
// The restore dialogs' texts (list 3100).
inline constexpr int16_t kRestoredAlertItem = 80;
inline constexpr int16_t kRestoreFailedAlertItem = 83;

// What the restores ask of the database above them.
struct RestoreProcessHooks {
    // Closes the data file's segments before they are replaced (missing:
    // the engine's segment table is closed).
    void (*closeDataSegments)() = nullptr;
    // The database is opened again (a rollback): data and structure paths.
    void (*reopenDatabase)(const std::string& structure, const std::string& dataFile) = nullptr;
    // The structure's path ("" when none is open).
    std::string (*structurePath)() = nullptr;
    // Shows the folder in the file browser.
    void (*showFolder)(const std::string& folder) = nullptr;
    void (*alert)(int16_t list, int16_t item) = nullptr;
};
void SetRestoreProcessHooks(const RestoreProcessHooks& hooks);
const RestoreProcessHooks& GetRestoreProcessHooks();

// The operation a rollback replays the log up to (0: none), and the data
// segments the restore left a ".rollback" copy beside for the next opening.
int64_t RollbackMark();
void SetRollbackMark(int64_t mark);
const std::vector<std::string>& RollbackFiles();
void ClearRollbackFiles();

// The open data file's segment paths, in order.
void ListDataSegmentPaths(std::vector<std::string>* out);
// The archive of the last backup of the open data file: the structure's
// remembered path when that file is there, else the one the settings file
// lists for the data file. 208 when the settings file is missing or cannot
// be read; 0 with an empty path when the data file is not listed.
int32_t FindLastBackupPath(std::string* out);

// The process bodies; each hands its result to the open restore dialog
// (or keeps it for LastRestoreResult) and ends.
void RestoreLastBackupProcess();
void RestoreArchiveProcess();
int32_t LastRestoreResult();

// "RestoreProcess" for the last backup; its number is the dialogs' (0 when
// it could not start).
int16_t StartRestoreProcess();
// "RestoreProcess" for the archive and folder of the restore-path dialog.
int16_t StartRestoreArchiveProcess();

// The dialogs' runs: the manual restore's result (218 cancelled), the
// restore into a folder (the proposed destination in, the chosen out),
// the damaged data file's question (true: restore), the integration's
// (1 integrate, 2 discard, 0 cancelled).
int32_t RunRestoreManualDialog();
int32_t RunRestorePathDialog(const std::string& archive, std::string* destination);
bool RunDataDamagedDialog();
int16_t RunIntegrateDialog();
// The restore of the data file found damaged when the database opens: 0
// when the last backup was restored over it (the opening starts again and
// integrates the log), else the reason it was not.
int32_t RestoreDamagedDataFile();
// A rollback to an operation chosen in the log viewer.
int32_t StartRollback(int64_t mark);
// The restore of an archive into a folder (the restore command, the
// opening's restore): 0 and the folder shown, 218 silent, else alerted.
int32_t RestoreArchiveCommand(const std::string& archive, std::string* destination);

// "BackupDialProcess": the backup dialog run in a process of its own.
int16_t StartBackupDialogProcess();

void ResetRestoreProcesses();

}  // namespace backup
