// The restores and their processes (see RestoreProcesses.h).
#include "backup/dialogs/RestoreProcesses.h"

#include <filesystem>

#include "backup/dialogs/BackupDialogs.h"
#include "backup/dialogs/BackupProgress.h"
#include "backup/restore/RestoreArchive.h"
#include "backup/settings/BackupObjects.h"
#include "database/open/BackupPaths.h"
#include "database/datafile/DataSegments.h"
#include "engine/core/DataSegmentIO.h"
#include "engine/process/ProcessRecords.h"
#include "engine/process/Scheduler.h"

namespace backup {
namespace {

// Restores run in a process of their own while the caller waits by yielding. The Run functions
// either show a modal dialog or, when dialogs cannot be shown, decide from the settings and launch
// the process themselves; both then wait until DialogProcessNumber is 0. The process body finds
// the archive, restores it with ShowRecoveringProgress as its report, and leaves the result in the
// shared RestoreState and in the restore dialog if one is open. The waiting side reads the result
// only after the process number has been cleared.
constexpr int32_t kProcessStackBytes = 65536;
constexpr int32_t kYieldsAtStart = 3;
constexpr uint8_t kRestoreProcessName[] = "\x0eRestoreProcess";
// The literal is split because B is a hexadecimal digit and would otherwise be read as part of the
// \x11 escape. The first byte is the Pascal length, 17 here and 14 in the name above.
constexpr uint8_t kDialogProcessName[] = "\x11"
                                         "BackupDialProcess";
constexpr const char* kRollbackSuffix = ".rollback";

struct RestoreState {
    RestoreProcessHooks hooks;
    int64_t rollbackMark = 0;
    std::vector<std::string> rollbackFiles;
    int32_t lastResult = 0;
    // The headless restore into a folder: what the dialog would hold.
    std::string archive;
    // Both strings must be filled before the process is launched, since RestoreArchiveProcess
    // reads them when it finds no open dialog.
    std::string destination;
};
RestoreState& RpRestores() {
    static RestoreState state;
    return state;
}

// The error_code overload makes a failed lookup answer false instead of throwing; an empty path is
// false too.
bool RpExists(const std::string& path) {
    std::error_code ec;
    return !path.empty() && std::filesystem::exists(path, ec);
}

std::string RpStructurePath() {
    return RpRestores().hooks.structurePath != nullptr ? RpRestores().hooks.structurePath() : std::string();
}

void RpCloseSegments() {
    if (RpRestores().hooks.closeDataSegments)
        RpRestores().hooks.closeDataSegments();
    else
        datafile::CloseDataSegments();
}

void RpAlert(int16_t item) {
    if (RpRestores().hooks.alert) RpRestores().hooks.alert(kBackupStringsList, item);
}

// The settings the restores follow, made for the open database when the
// opening has not made them yet.
const BackupSettings* RpSettings() {
    if (TheBackupSettings() == nullptr) CreateBackupObjects(false);
    return TheBackupSettings();
}

// A process of the restores: its number, 0 when it could not start.
int16_t RpLaunch(ProcessEntry entry, const uint8_t* name) {
    // LaunchProcess answers a record slot, not a process number, so the number is taken from the
    // record and then checked to be alive. Each failure along the way ends as 0.
    const int16_t record = LaunchProcess(entry, -1, kProcessStackBytes, name, false, kOrdinaryProcessKind);
    const TaskUserBasic* launched = record != 0 ? GetProcessRecordBySlot(record) : nullptr;
    const int16_t process = launched != nullptr ? int16_t(launched->processNumber) : 0;
    return process != 0 && IsProcessAlive(process) ? process : 0;
}

void RpWaitForDialogProcess() {
    while (DialogProcessNumber() != 0) YieldAbsolute();
}

// Every process of the restores begins by letting its creator go on.
void RpBeginProcess() {
    // These yields give the creator time to store the new process number before this process can
    // finish and clear it.
    for (int32_t i = 0; i < kYieldsAtStart; ++i) YieldAbsolute();
}

[[noreturn]] void RpEndProcess(int32_t result) {
    // The result is stored before the number is cleared, because a cleared number is what tells
    // the waiting caller to read lastResult.
    RpRestores().lastResult = result;
    SetDialogProcessNumber(0);
    EndCurrentProcess();
}

void RpRestoreLastBackupEntry() {
    RpBeginProcess();
    RestoreLastBackupProcess();
    RpEndProcess(RpRestores().lastResult);
}

void RpRestoreArchiveEntry() {
    RpBeginProcess();
    RestoreArchiveProcess();
    RpEndProcess(RpRestores().lastResult);
}

void RpBackupDialogEntry() {
    RpBeginProcess();
    {
        // The inner block destroys the dialog before RpEndProcess, which does not return to this
        // frame.
        VBackupDialog dialog;
        dialog.RunModal(0, 0);
    }
    RpEndProcess(0);
}

void RpStartRestore(ProcessEntry entry) {
    // Cleared before the launch so that a result from an earlier restore is not taken for this
    // one's.
    RpRestores().lastResult = 0;
    SetDialogProcessNumber(RpLaunch(entry, kRestoreProcessName));
}

// The settings file restored with an archive is put aside: the copy never
// uses the archived settings as its own.
void RpSetRestoredSettingsAside(const std::string& destination) {
    std::string folder = destination;
    if (folder.empty() || folder.back() != '/') folder += '/';
    folder += "Preferences/Backup/";
    std::error_code ec;
    // Both spellings are tried because they are separate files on a case-sensitive volume. On
    // other volumes the second is no longer found once the first has been renamed.
    for (const char* name : {"Backup.xml", "Backup.XML"}) {
        const std::string from = folder + name;
        if (!RpExists(from)) continue;
        // name + 6 skips "Backup" and leaves the extension, so "Backup.xml" becomes "Backup_.xml".
        const std::string aside = folder + "Backup_" + std::string(name + 6);
        // An older file put aside earlier is removed first. If it cannot be removed, the restored
        // settings are deleted instead of renamed.
        const bool cleared = !RpExists(aside) || std::filesystem::remove(aside, ec);
        if (cleared)
            std::filesystem::rename(from, aside, ec);
        else
            std::filesystem::remove(from, ec);
    }
}

}  // namespace

void SetRestoreProcessHooks(const RestoreProcessHooks& hooks) { RpRestores().hooks = hooks; }
const RestoreProcessHooks& GetRestoreProcessHooks() { return RpRestores().hooks; }

int64_t RollbackMark() { return RpRestores().rollbackMark; }
void SetRollbackMark(int64_t mark) { RpRestores().rollbackMark = mark; }
const std::vector<std::string>& RollbackFiles() { return RpRestores().rollbackFiles; }
void ClearRollbackFiles() { RpRestores().rollbackFiles.clear(); }
int32_t LastRestoreResult() { return RpRestores().lastResult; }

void ListDataSegmentPaths(std::vector<std::string>* out) {
    out->clear();
    // Segments without a path are skipped, so an entry's index in the list can differ from its
    // index in the segment table. Paths are Pascal strings, with the length in byte 0.
    for (const SegmentEntry& s : TheDataFile().segments)
        if (s.path[0] != 0) out->emplace_back(reinterpret_cast<const char*>(s.path + 1), s.path[0]);
}

int32_t FindLastBackupPath(std::string* out) {
    out->clear();
    std::string remembered;
    // The remembered path counts only while its file is still there; a moved or deleted archive
    // falls through to the search in the settings file.
    if (openfolders::ReadLastBackupPath(&remembered) == 0 && RpExists(remembered)) {
        *out = remembered;
        return 0;
    }
    std::string settings;
    if (openfolders::ReadBackupSettingsPath(&settings) != 0 || !RpExists(settings)) {
        // Not remembered: the settings file of the structure's folder.
        if (const VBackupPref* pref = TheBackupPref()) settings = pref->SettingsFilePath();
    }
    std::vector<std::string> segments;
    ListDataSegmentPaths(&segments);
    // The first listed segment identifies the data file in the settings; with no segment open an
    // empty path is passed.
    return FindListedBackupPath(settings, segments.empty() ? std::string() : segments[0], out);
}

void RestoreLastBackupProcess() {
    std::vector<std::string> segments;
    ListDataSegmentPaths(&segments);
    std::string archive;
    const int32_t found = FindLastBackupPath(&archive);
    const bool rollback = RollbackMark() != 0;
    int32_t result = 0;
    // An empty path with a found code of 0 means the data file is not listed, and it is reported
    // as 208 like an unreadable settings file.
    if (found != 0 || archive.empty() || !RpExists(archive)) {
        result = kNoLastBackup;
    } else if (rollback) {
        // The current segments stay; the archive's go beside them for the
        // opening that follows.
        std::vector<std::string> made;
        result = RestoreSegmentsBeside(archive, segments, kRollbackSuffix, &made, ShowRecoveringProgress);
        // The segments the copies stand for, which the opening replaces.
        RpRestores().rollbackFiles.clear();
        const std::string suffix = kRollbackSuffix;
        // Turns each copy's name back into the segment it stands for: "Data.rollback" has 13
        // characters, the suffix 9, so "Data" is kept.
        for (const std::string& copy : made)
            if (copy.size() > suffix.size() && copy.ends_with(suffix))
                RpRestores().rollbackFiles.push_back(copy.substr(0, copy.size() - suffix.size()));
    } else {
        const VBackupDialogRestoreManual* dialog = OpenRestoreManualDialog();
        // Without an open dialog nobody has chosen to delete the old segments, so deleteOld stays
        // false.
        const bool deleteOld = dialog != nullptr && dialog->DeleteOldSegments();
        std::vector<std::string> aside;
        // Closing the segments is passed in as a callback, not done here, so a restore that never
        // calls it leaves them open.
        result = RestoreSegmentsOver(archive, segments, deleteOld, &aside, ShowRecoveringProgress, RpCloseSegments);
    }
    if (rollback && RpRestores().hooks.reopenDatabase) {
        RpRestores().hooks.reopenDatabase(RpStructurePath(), segments.empty() ? std::string() : segments[0]);
    }
    RpRestores().lastResult = result;
    // The dialog is looked up again, not kept from before, because other processes ran whenever
    // the restore yielded.
    if (VBackupDialogRestoreManual* dialog = OpenRestoreManualDialog()) dialog->SetResult(result);
}

void RestoreArchiveProcess() {
    const VBackupDialogRestorePath* dialog = OpenRestorePathDialog();
    // Archive and destination are copied into local strings, so the restore does not depend on the
    // dialog while it runs.
    const std::string archive = dialog != nullptr ? dialog->Archive() : RpRestores().archive;
    const std::string destination = dialog != nullptr ? dialog->Destination() : RpRestores().destination;
    int32_t result = RestoreArchiveInto(archive, destination, ShowRecoveringProgress);
    // Only a complete restore has its settings put aside; after an error the folder is left as the
    // restore left it.
    if (result == 0) RpSetRestoredSettingsAside(destination);
    RpRestores().lastResult = result;
    if (VBackupDialogRestorePath* open = OpenRestorePathDialog()) open->SetResult(result);
}

int16_t StartRestoreProcess() {
    RpStartRestore(RpRestoreLastBackupEntry);
    return DialogProcessNumber();
}

int16_t StartRestoreArchiveProcess() {
    RpStartRestore(RpRestoreArchiveEntry);
    return DialogProcessNumber();
}

int16_t StartBackupDialogProcess() {
    // One number serves this process and the restores, so a running restore also refuses the
    // backup dialog.
    if (DialogProcessNumber() != 0) return 0;
    SetDialogProcessNumber(RpLaunch(RpBackupDialogEntry, kDialogProcessName));
    return DialogProcessNumber();
}

int32_t RunRestoreManualDialog() {
    if (CanShowBackupDialogs()) {
        VBackupDialogRestoreManual dialog;
        const bool validated = dialog.RunModal(0, 0);
        // The wait comes before the result is read and before the dialog goes out of scope, since
        // the restore process calls SetResult on it.
        RpWaitForDialogProcess();
        return validated ? dialog.Result() : kRestoreCancelledResult;
    }
    // Nobody to press "b_next": the restore runs as the dialog runs it on
    // its own, or not at all.
    const BackupSettings* s = RpSettings();
    const bool automatic = s != nullptr && s->automaticRestore;
    // A rollback was asked for explicitly, so it goes ahead even when the settings do not restore
    // automatically.
    if (!automatic && RollbackMark() == 0) return kRestoreCancelledResult;
    const SchedulerClock clock = TheBackupClock();
    // The start is taken before the launch, so the journal entry spans the whole restore.
    const VDateRecord startDate = clock.today();
    const int32_t startTime = clock.now();
    if (StartRestoreProcess() == 0) return kNoLastBackup;
    RpWaitForDialogProcess();
    const int32_t result = RpRestores().lastResult;
    // Only a successful restore is journalled, and only with automatic restore on; a rollback
    // without that setting leaves no entry here.
    if (result == 0 && automatic)
        if (VBackupJournal* journal = TheBackupJournal())
            journal->WriteAutoRestoreEntry(s->lastBackupPath, startDate, startTime, clock.today(), clock.now());
    return result;
}

// The destination pointer is written without a check and must not be null; RestoreArchiveCommand
// passes a local string and so accepts null from its own caller.
int32_t RunRestorePathDialog(const std::string& archive, std::string* destination) {
    const std::string proposed = DefaultRestoreFolder(archive);
    if (CanShowBackupDialogs()) {
        VBackupDialogRestorePath dialog(archive, proposed);
        const bool validated = dialog.RunModal(0, 0);
        RpWaitForDialogProcess();
        *destination = dialog.Destination();
        return validated ? dialog.Result() : kRestoreCancelledResult;
    }
    RpRestores().archive = archive;
    RpRestores().destination = proposed;
    *destination = proposed;
    if (StartRestoreArchiveProcess() == 0) return kNoLastBackup;
    RpWaitForDialogProcess();
    return RpRestores().lastResult;
}

bool RunDataDamagedDialog() {
    if (CanShowBackupDialogs()) {
        // Starts at 0, so a dialog closed without an answer counts as a refusal to restore.
        uint8_t answer = 0;
        VBackupDialogDataDamaged dialog(&answer);
        dialog.RunModal(0, 0);
        return answer == 1;
    }
    const BackupSettings* s = RpSettings();
    return s != nullptr && s->automaticRestore;
}

int16_t RunIntegrateDialog() {
    if (!CanShowBackupDialogs()) return 0;
    int16_t answer = 0;
    VBackupDialogIntegrate dialog(&answer);
    return dialog.RunModal(0, 0) ? answer : int16_t(0);
}

int32_t RestoreDamagedDataFile() {
    if (!RunDataDamagedDialog()) return kRestoreCancelledResult;
    return RunRestoreManualDialog();
}

int32_t StartRollback(int64_t mark) {
    // The mark must be set before the run: it lets the restore go ahead without dialogs and makes
    // RestoreLastBackupProcess put the copies beside the segments. It is still set on return.
    SetRollbackMark(mark);
    return RunRestoreManualDialog();
}

int32_t RestoreArchiveCommand(const std::string& archive, std::string* destination) {
    std::string chosen;
    // A missing archive is answered like a cancel, without an alert, and leaves the caller's
    // destination untouched.
    if (archive.empty() || !RpExists(archive)) return kRestoreCancelledResult;
    const int32_t result = RunRestorePathDialog(archive, &chosen);
    if (destination) *destination = chosen;
    if (result == 0) {
        RpAlert(kRestoredAlertItem);
        if (RpRestores().hooks.showFolder) RpRestores().hooks.showFolder(chosen);
    } else if (result != kRestoreCancelledResult) {
        RpAlert(kRestoreFailedAlertItem);
    }
    return result;
}

// The hooks go too, so they must be set again before the next restore that needs them.
void ResetRestoreProcesses() { RpRestores() = RestoreState{}; }

}  // namespace backup
