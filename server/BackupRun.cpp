// The backup run and the backup process (see BackupRun.h).
#include "server/BackupRun.h"

#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <span>
#include <vector>

#include "backup/dialogs/BackupDialogs.h"
#include "backup/dialogs/BackupProgress.h"
#include "backup/journal/BackupProcess.h"
#include "backup/log/LogCutter.h"
#include "backup/log/LogFile.h"
#include "backup/log/LogLife.h"
#include "backup/log/LogWriter.h"
#include "backup/names/ArchiveNames.h"
#include "backup/settings/BackupHistory.h"
#include "backup/settings/BackupObjects.h"
#include "database/datafile/DataFileHeader.h"
#include "database/open/BackupPaths.h"
#include "database/opening/OpenDatabase.h"
#include "engine/cache/CacheFlush.h"
#include "engine/cache/CachePurge.h"
#include "engine/cache/CacheProcess.h"
#include "engine/cache/ChangeJournal.h"
#include "engine/cache/RedoFile.h"
#include "engine/core/DataSegmentIO.h"
#include "engine/process/ProcessRecords.h"
#include "engine/process/Scheduler.h"
#include "engine/process/SchedulerControl.h"
#include "engine/resources/PseudoResManager.h"
#include "platform/toolbox/FileManager.h"
#include "language/enginecalls/LogRequests.h"
#include "language/values/VQ7Variables.h"
#include "server/ClientTable.h"
#include "server/DatabaseServices.h"
#include "server/IniOptions.h"
#include "server/ServerHooks.h"
#include "server/ServerWindow.h"
#include "server/StartupLog.h"
#include "toolbox/files/VPath.h"
#include "toolbox/streams/archive/VFileFolderStream.h"
#include "toolbox/streams/archive/VFileFolderUnStream.h"

namespace shell {
namespace {

constexpr OSType kArchiveType = 0x5137424B;     // 'Q7BK'
constexpr OSType kLogArchiveType = 0x5137424C;  // 'Q7BL'
constexpr OSType kArchiveCreator = 0x51373036;  // 'Q706'
// Verify, WriteLogArchive and WriteMainArchive turn this result of a reader or writer into
// kBackupCancelled and keep no file errors for it. Their other nonzero results count as failures
// and do pass their errors to the journal.
constexpr int16_t kInterrupted = 218;
constexpr int32_t kMegabyte = 1048576;
constexpr int32_t kSecondsPerMinute = 60;
// Turns second counts into scheduler ticks wherever SchedulerTicks is compared with a limit, so a
// 5 second timeout ends after 300 ticks.
constexpr int32_t kBrTicksPerSecond = 60;
constexpr int32_t kStartYields = 3;
// The waits' steps (ticks): a transaction's end, a retry's time.
constexpr uint32_t kTransactionPollTicks = 10;
constexpr uint32_t kRetryPollTicks = 30;
constexpr const char* kWorkFolderName = ".q7backup";
// Turns a write under way has to end once every change is held.
constexpr int32_t kHoldSettleTurns = 20;

constexpr const char* kCancelledText = "Backup canceled by user.";
constexpr const char* kIntegrationText = "Backup canceled by log file integration engine.";
constexpr const char* kTransactionsText = "Process with transactions are running. The backup can not be started.";
constexpr const char* kNoDestinationText = "Destination folder can not be created : ";
constexpr const char* kErrorText = "Error during Backup.";

// Outlives the Run object, which is gone when RunBackup returns, so the accessors at the end read
// their answers from here. The archive paths and the hold time are emptied as a run begins, and
// the paths are filled in again after a success. pendingLogName is not reset by a run's start: it
// waits until LeaveBackupMode uses it or ResetBackupRun clears it.
struct RunGlobals {
    bool inProgress = false;
    std::string archive;
    std::string logArchive;
    std::string pendingLogName;
    int64_t holdMicroseconds = 0;
    int16_t stage = 0;
};
RunGlobals& Globals() {
    static RunGlobals globals;
    return globals;
}

bool BrExists(const std::string& path) {
    std::error_code ec;
    return !path.empty() && std::filesystem::exists(path, ec);
}

// The dot has to come after the last slash, or a dot in a folder's name would cut the path:
// "/a.b/data" stays whole, while "/a/data.ext" becomes "/a/data".
std::string BrWithoutExtension(std::string path) {
    const size_t slash = path.rfind('/');
    const size_t dot = path.rfind('.');
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) path.resize(dot);
    return path;
}

// Keeps the trailing slash, so callers append a name directly: "/db/main.ext" gives "/db/". A bare
// name gives an empty string.
std::string BrFolderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string BrNameOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

VText BrPathText(const std::string& path) {
    VText text;
    NativeToPathText(path.c_str(), text);
    return text;
}

// Gives an empty string when the conversion fails, the 4096 byte buffer being its limit.
// FirstPathOf relies on that to fall back on the proposed path.
std::string BrNative(const VString& text) {
    char native[4096] = {};
    return PathTextToNative(text, native, int32_t(sizeof native)) ? std::string(native) : std::string();
}

// The stored paths are length-prefixed: the first byte holds the count and the characters start at
// the second. A length of 5 therefore takes the bytes 1 to 5, and a length of 0 marks an entry to
// pass over.
std::vector<std::string> SegmentPaths() {
    std::vector<std::string> paths;
    for (const auto& s : TheDataFile().segments)
        if (s.path[0] != 0) paths.emplace_back(reinterpret_cast<const char*>(s.path + 1), s.path[0]);
    return paths;
}

void SetStatusWord(int16_t status) {
    if (taskuser* record = CurrentProcessRecord()) lang::SetProcessStatusWord(record, status);
}

// Leaves reading and writing to the file's owner alone. It is used for finished archives and for
// the temporary copies, which hold the same data as the database.
void MakePrivate(const std::string& path) {
    if (!path.empty()) ::chmod(path.c_str(), S_IRUSR | S_IWUSR);
}

// The container's reports of the running stage.
void StageProgress(int32_t phase, uint64_t done, uint64_t total, bool* stop) {
    backup::ReportBackupProgress(Globals().stage, phase, done, total, stop);
}

// An open dialog decides alone. The server's cancel flag, which Go clears at the start of a run,
// counts when no dialog is open.
bool CancelAsked() {
    if (const backup::VBackupDialog* dialog = backup::OpenBackupDialog()) return dialog->StopRequested();
    return backup::ServerBackupProgress().cancel;
}

// The database method of a kind with long parameters; 0 when none.
int32_t RunDatabaseMethod(int16_t kind, std::span<const int32_t> parameters) {
    const clientserver::ServerHooks& hooks = clientserver::GetServerHooks();
    if (hooks.hasDatabaseMethod == nullptr || !hooks.hasDatabaseMethod(kind) || hooks.runDatabaseMethod == nullptr)
        return 0;
    return hooks.runDatabaseMethod(kind, parameters);
}

// Ends the waits between retries, so that a long retry delay doesn't hold up the server's
// shutdown.
bool ServerStopping() {
    const clientserver::ServerGlobals& s = clientserver::Server();
    return s.shuttingDown != 0 || s.quit != 0;
}

// The archive's first file as written (a segmented one's first part).
std::string FirstPathOf(const VFileFolderStream& writer, const std::string& proposed) {
    VText first;
    writer.GetFirstPath(first);
    const std::string native = BrNative(first);
    return native.empty() ? proposed : native;
}

// The stack counts from 1, hence the loop's bounds. A null entry is passed over.
std::vector<backup::JournalFileError> ErrorsOf(VFileErrorStack& stack) {
    std::vector<backup::JournalFileError> errors;
    for (int32_t i = 1; i <= stack.Count(); ++i) {
        const VFileError* e = stack.GetError(i);
        if (e == nullptr) continue;
        VText path, message;
        e->GetFilePath(path);
        e->GetMessage(message);
        errors.push_back({BrNative(path), BrNative(message)});
    }
    return errors;
}

void KeepErrors(VFileErrorStack& stack) {
    if (backup::VBackupJournal* journal = backup::TheBackupJournal()) journal->AddErrors(ErrorsOf(stack));
}

// A set whose archive is already on disk is never written over: the next
// free number is taken.
int32_t FreeSetNumber(backup::BackupSettings s, const std::string& data) {
    int32_t next = s.currentBackupSet + 1;
    for (int32_t tries = 0; tries < 10000; ++tries, ++next) {
        s.currentBackupSet = next - 1;
        const std::string name = backup::MakeArchiveName(s, data);
        // Its first segment's name, when it was written split.
        std::string base = BrWithoutExtension(name), segmented;
        // The extension is what remains of the name after its base: for "/b/x.ext" the base is
        // "/b/x" and the rest ".ext". Looking for the plain name alone would miss a set that was
        // written in segments.
        backup::MakeSegmentName(base, base, name.substr(base.size()), segmented, 1, true);
        if (!BrExists(name) && !BrExists(segmented)) return next;
    }
    return s.currentBackupSet + 1;
}

// The verifying read: the catalogue, then (readAll) every entry read and
// checked without writing anything; missing and damaged are the stage's
// codes. The catalogue's names and sizes go to *names and *sizes.
int16_t Verify(const std::string& path, bool readAll, int16_t missing, int16_t damaged,
               std::vector<std::string>* names, std::vector<std::string>* sizes) {
    if (!BrExists(path)) return missing;
    VFileFolderUnStream reader;
    if (reader.SetArchivePath(BrPathText(path)) != 0) return missing;
    reader.SetProgressHook(StageProgress);
    reader.SetNamingHook(backup::ArchiveSegmentNamingHook);
    int16_t error = reader.ReadCatalogue();
    // Names and sizes are appended in step, one of each per catalogue entry, so equal indexes
    // describe the same entry. Both pointers must be given for either list to be filled.
    if (error == 0 && names != nullptr && sizes != nullptr) {
        LangTextArray& all = reader.GetAllNames();
        for (int32_t i = 1; i <= all.GetCount(); ++i) {
            names->push_back(BrNative(*all.GetElementPointer(i)));
            sizes->push_back(std::to_string(reader.GetDataSizes().GetLong(i)));
        }
    }
    if (error == 0 && readAll) error = reader.Unpack();
    if (error == kInterrupted) return kBackupCancelled;
    if (error != 0) KeepErrors(reader.GetErrorStack());
    return error == 0 ? int16_t(0) : damaged;
}

// Waits for every transaction to end: false after the timeout (seconds;
// waitForever: none), or at once when the backup is cancelled meanwhile.
bool WaitForTransactions(int32_t timeout, bool waitForever, bool* cancelled) {
    const int16_t self = int16_t(GetCurrentProcessNumber());
    const uint64_t start = SchedulerTicks();
    while (IsAnyTransactionOpen()) {
        if (CancelAsked()) {
            *cancelled = true;
            return false;
        }
        if (!waitForever && SchedulerTicks() - start >= uint64_t(std::max(timeout, 0)) * kBrTicksPerSecond)
            return false;
        // Without a process number there is nothing to put to sleep, so the wait is given up as if
        // it had timed out.
        if (self == 0) return false;
        PutProcessToSleep(self, kTransactionPollTicks);
        YieldAbsolute();
    }
    return true;
}

// Waits seconds on the backups' clock (an installed clock is waited for
// to move), or until the server stops.
void WaitBackupSeconds(int32_t seconds) {
    const int16_t self = int16_t(GetCurrentProcessNumber());
    if (self == 0 || seconds <= 0) return;
    const backup::SchedulerClock clock = backup::TheBackupClock();
    const int64_t until = backup::BackupClockInstant(clock) + seconds;
    const uint64_t startTick = SchedulerTicks();
    while (!ServerStopping()) {
        if (clock.injected ? backup::BackupClockInstant(clock) >= until
                           : SchedulerTicks() - startTick >= uint64_t(seconds) * kBrTicksPerSecond)
            return;
        const uint32_t poll = clock.injected ? clock.pollTicks : kRetryPollTicks;
        if (poll > 0) PutProcessToSleep(self, poll);
        YieldAbsolute();
    }
}

// ---- one run

class Run {
public:
    Run();
    void Go();

private:
    void Journal(const std::string& error);
    void JournalCancelled() { Journal(kCancelledText); }
    int16_t EnterBackupMode();
    void HoldTheWriters();
    void LetTheWritersGo();
    int16_t SetTheLogAside();
    void PutTheLogBack();
    int16_t CopyStructureFiles();
    int16_t WriteLogArchive();
    int16_t WriteMainArchive();
    int16_t WriteArchives();
    void Succeed();
    void Fail(int16_t status);
    void LeaveBackupMode(bool succeeded);

    backup::BackupSettings* fSettings = nullptr;
    backup::SchedulerClock fClock;
    std::string fData, fStructure, fLog, fAside, fWork;
    std::vector<std::string> fSegments;
    VDateRecord fScheduledDate, fStartDate;
    int32_t fScheduledTime = 0, fStartTime = 0;
    bool fLogMode = false, fEraseFirst = false, fLogAside = false, fModeEntered = false;
    // A copy of the settings whose currentBackupSet is one below the number chosen for this run.
    // Archive names and deletions after the choice use it, while the real settings keep their old
    // number until Succeed stores fSet.
    backup::BackupSettings fNamed;
    int32_t fSet = 0;
    std::string fArchive, fLogArchive;
    std::vector<std::string> fDeletedArchives, fDeletedLogArchives, fContentNames, fContentSizes;
    // Engaged while other changes are held. HoldTheWriters fills it and LetTheWritersGo empties
    // it, so destroying the value is what releases the hold.
    std::optional<ChangeHold> fHold;
    std::chrono::steady_clock::time_point fHeldSince;
    // The copies of the structure's files and of the data's resources
    // taken with the database held.
    std::string fStructureCopy, fStructureResourceCopy, fDataResourceCopy;
};

Run::Run() : fClock(backup::TheBackupClock()) {}

// The entry carries both the scheduled and the actual start, with the present moment as its end.
// The line in the startup log is written even when there is no journal.
void Run::Journal(const std::string& error) {
    LogStartupLine(StartupLogLevel::kError, "backup: " + error);
    if (backup::VBackupJournal* journal = backup::TheBackupJournal())
        journal->WriteBackupAbortedEntry(error, fScheduledDate, fScheduledTime, fStartDate, fStartTime, fClock.today(),
                                         fClock.now());
}

// Each step runs only while status is still 0, so the first failure decides the result and the
// steps after it are passed over. The closing part, from the status to the end method and the
// running flag, is reached on failure too.
void Run::Go() {
    RunGlobals& g = Globals();
    backup::SetLastBackupStatus(kBackupRunning);
    SetStatusWord(0);
    if (g.inProgress) return;
    fSegments = SegmentPaths();
    fSettings = backup::TheBackupSettings();
    fData = fSegments.empty() ? std::string() : fSegments[0];
    fStructure = OpenStructurePath();
    fStartDate = fClock.today();
    fStartTime = fClock.now();
    fScheduledDate = fStartDate;
    fScheduledTime = fStartTime;
    // Passes the start date and time in by reference as defaults: with no scheduler, the journal
    // shows the actual start as the scheduled one.
    if (backup::VBackupScheduler* scheduler = backup::TheBackupScheduler())
        scheduler->ComputeNextBackup(fScheduledDate, fScheduledTime, false);
    g.inProgress = true;
    backup::ClearServerBackupCancel();
    backup::SetBackupRunning(true);
    g.archive.clear();
    g.logArchive.clear();
    g.holdMicroseconds = 0;
    if (backup::VBackupPref* pref = backup::TheBackupPref()) pref->LoadSettings(false);
    // Fetched again because the settings have just been loaded. The null test below must apply to
    // the current pointer.
    fSettings = backup::TheBackupSettings();
    int16_t status = 0;
    int32_t startMethod = 0;
    if (fSettings == nullptr || fData.empty()) {
        status = kBackupArchiveFailed;
        Journal(kErrorText);
    } else {
        fLogMode = backup::IsLogFileOpen();
        fLog = fLogMode ? backup::OpenLogPath() : std::string();
        startMethod = RunDatabaseMethod(kBackupStartMethod, {});
        // Any nonzero answer from the database's start method refuses the backup. The number
        // itself is kept, since the end method is told that number and not the status.
        if (startMethod != 0) {
            JournalCancelled();
            status = kBackupCancelled;
        } else if (IntegrationRunning()) {
            Journal(kIntegrationText);
            status = kBackupIntegrationRunning;
        }
    }
    if (status == 0) {
        backup::BackupSettings& s = *fSettings;
        // An empty destination means the folder of the first data segment. This changes the live
        // settings, so a later WriteSettings sees the filled-in folder.
        if (s.destinationFolder.empty()) s.destinationFolder = BrFolderOf(fData);
        std::error_code ec;
        std::filesystem::create_directories(s.destinationFolder, ec);
        if (!std::filesystem::is_directory(s.destinationFolder, ec)) {
            Journal(kNoDestinationText + s.destinationFolder);
            status = kBackupNoDestination;
        }
    }
    if (status == 0) status = EnterBackupMode();
    if (status == 0 && CancelAsked()) {
        // Cancelled before any archive: only the log goes back.
        status = kBackupCancelled;
        PutTheLogBack();
        JournalCancelled();
    } else if (status == 0) {
        status = WriteArchives();
        if (status == 0)
            Succeed();
        else
            Fail(status);
    }
    // Tests the flag and not the status: a run that failed after the writers were held must still
    // unfreeze the segments and remove its copies, while one stopped by open transactions has
    // nothing to undo.
    if (fModeEntered) LeaveBackupMode(status == 0);
    if (status == 0) {
        backup::SetDataStampAtLastBackup(ChangeGeneration());
        SetStatusWord(1);
        if (backup::VBackupScheduler* scheduler = backup::TheBackupScheduler()) scheduler->ClearFailedAttempts();
        g.archive = fArchive;
        g.logArchive = fLogArchive;
    }
    backup::SetLastBackupStatus(status);
    // If the start method refused with 5, the end method receives 5 although the recorded status
    // is kBackupCancelled. In other cases it receives the status, 0 after a success.
    const int32_t told = startMethod != 0 ? startMethod : status;
    RunDatabaseMethod(kBackupEndMethod, std::span<const int32_t>(&told, 1));
    g.inProgress = false;
    // The status is stored before this flag falls, so a process released from WaitWhileBackupRuns
    // finds a result there. The count of ended backups goes up after it, for WaitForBackupEnd.
    backup::SetBackupRunning(false);
    backup::CountBackupEnded();
    RequestServerWindowRefresh(1);
}

// Holds the writers just long enough to bring the disk to one state, copy the small files, freeze
// the segments and change logs. The archives are written after the hold has been released, so
// users can work during the long part. Returns 0 or the status of the run, with the journal entry
// already written.
int16_t Run::EnterBackupMode() {
    const backup::BackupSettings& s = *fSettings;
    bool cancelled = false;
    if (!WaitForTransactions(s.transactionTimeout, s.waitForEndOfTransaction, &cancelled)) {
        if (cancelled) {
            JournalCancelled();
            return kBackupCancelled;
        }
        Journal(kTransactionsText);
        if (backup::VBackupDialog* dialog = backup::OpenBackupDialog()) dialog->Validate();
        return kBackupTransactionsRunning;
    }
    // No yield since the check: no transaction began meanwhile, and none
    // begins while the writers are held.
    backup::SetDatabaseFrozen(true);
    fHeldSince = std::chrono::steady_clock::now();
    HoldTheWriters();
    fModeEntered = true;
    // One state on disk: every change flushed and in place, the header
    // (the integration mark above all) written, the structure's files
    // copied as they stand.
    backup::SyncLogFile();
    FlushDataCache(true);
    OSErr err = LastCacheFlushError();
    // A deferred flush reports no error of its own but has left something unwritten. It is made an
    // error here, since the segments on disk would otherwise be archived incomplete.
    if (err == mac::noErr && LastCacheFlushDeferred()) err = kFlushItemBusy;
    // The order matters: the flushed changes are put in place first and the header is written
    // after them, each step only if the one before it succeeded.
    if (err == mac::noErr) err = CheckpointRedoFile();
    if (err == mac::noErr) err = datafile::WriteDataFileHeader();
    if (const int16_t file = opening::StructurePseudoFile(); file > 0) PseudoUpdateResFile(file);
    int16_t status = 0;
    if (err != mac::noErr) {
        LogStartupLine(StartupLogLevel::kError, "backup: the data file could not be written (" + std::to_string(err) + ")");
        status = kBackupArchiveFailed;
    }
    fWork = BackupWorkFolder(fStructure.empty() ? fData : fStructure);
    if (status == 0) status = CopyStructureFiles();
    // Must happen before the writers are let go. From then on the segments on disk stay as they
    // are for WriteMainArchive to read, until LeaveBackupMode lifts the freeze.
    if (status == 0) SetSegmentsFrozenOnDisk(true);
    // The log changes over at the same moment as the data is frozen, so the old log ends where the
    // archived data stands and the new one begins there. Without the data file in the backup, the
    // current log simply stays in use.
    if (status == 0 && fLogMode && s.includeDataFile) status = SetTheLogAside();
    LetTheWritersGo();
    if (status != 0) Journal(kErrorText);
    return status;
}

// The stores that begin wait from now on (the frozen database); those
// under way end first, then every other change is held. A change under way
// that waits on the hold itself (a deletion's next step) is let through by
// letting go and holding again.
void Run::HoldTheWriters() {
    for (;;) {
        while (backup::ValidationsUnderWay() > 0 || WritesInProgress() > 0) YieldAbsolute();
        fHold.emplace();
        for (int32_t turns = 0; turns < kHoldSettleTurns && WritesInProgress() > 0; ++turns) YieldAbsolute();
        if (WritesInProgress() == 0) return;
        fHold.reset();
    }
}

// Adds to the total, because a run can hold the writers more than once: on entering, and again
// when the log is put back. The time counts from fHeldSince, which is set before HoldTheWriters,
// so waiting for writes to end is included.
void Run::LetTheWritersGo() {
    fHold.reset();
    backup::SetDatabaseFrozen(false);
    Globals().holdMicroseconds +=
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - fHeldSince).count();
}

int16_t Run::CopyStructureFiles() {
    std::error_code ec;
    std::filesystem::create_directories(fWork, ec);
    ::chmod(fWork.c_str(), S_IRWXU);
    const auto copy = [&](const std::string& from, std::string* to) {
        // An absent source is no failure, and its target path stays empty. addCopy and
        // LeaveBackupMode both read an empty path as nothing to do.
        to->clear();
        if (!BrExists(from)) return true;
        const std::string target = fWork + BrNameOf(from);
        std::filesystem::copy_file(from, target, std::filesystem::copy_options::overwrite_existing, ec);
        if (ec) return false;
        MakePrivate(target);
        *to = target;
        return true;
    };
    bool ok = copy(BrWithoutExtension(fData) + ".Q7R", &fDataResourceCopy);
    if (fSettings->includeStructureFile && !fStructure.empty()) {
        // The copy stands left of "&& ok" so that it is made even when an earlier one failed; the
        // other way round, the test would cut it short.
        ok = copy(BrWithoutExtension(fStructure) + ".RSR", &fStructureResourceCopy) && ok;
        ok = copy(fStructure, &fStructureCopy) && ok;
    }
    return ok ? int16_t(0) : kBackupArchiveFailed;
}

// The log closed as it stands (every change until now in it) goes aside
// for its archive, and a fresh one takes the changes from now on.
int16_t Run::SetTheLogAside() {
    const std::string folder = BackupWorkFolder(fLog);
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    fAside = folder + BrNameOf(fLog);
    // A leftover of the same name is cleared first, so the log can take this name.
    std::filesystem::remove(fAside, ec);
    backup::CloseLogFile();
    if (backup::SetLogAside(fLog, fAside) != 0) {
        // The log was closed for the move, so a move that failed has to open it again under its
        // old name, or later changes would go unlogged.
        backup::UseLogFile(fLog);
        return kBackupLogArchiveFailed;
    }
    // Set before the new log is opened, because PutTheLogBack does nothing while this is false and
    // has to work if that opening fails.
    fLogAside = true;
    if (backup::UseLogFile(fLog) != 0) {
        PutTheLogBack();
        return kBackupLogArchiveFailed;
    }
    backup::WriteStructureToJournal(true);
    backup::SyncLogFile();
    return 0;
}

// The set-aside log takes its name back with what was logged meanwhile;
// the writers are held for that time.
void Run::PutTheLogBack() {
    if (!fLogAside) return;
    backup::SetDatabaseFrozen(true);
    fHeldSince = std::chrono::steady_clock::now();
    HoldTheWriters();
    backup::SyncLogFile();
    backup::DropLogFile();
    // Passed by pointer so that the join can change it. The database takes the value over only
    // when the join succeeded.
    uint32_t part = backup::DatabaseLogPartNumber();
    const int32_t joined = backup::JoinAsideLog(fAside, fLog, &part);
    if (joined == 0) {
        backup::SetDatabaseLogPartNumber(part);
        // Cleared only after a successful join. Fail reads this flag afterwards to decide whether
        // the log archive may be deleted.
        fLogAside = false;
    } else {
        LogStartupLine(StartupLogLevel::kError, "backup: the log set aside at " + fAside +
                                                    " could not be joined back (" + std::to_string(joined) + ")");
    }
    if (backup::UseLogFile(fLog) != 0)
        LogStartupLine(StartupLogLevel::kError, "backup: the log " + fLog + " could not be opened again");
    LetTheWritersGo();
}

// Packs the single file at fAside, which no longer grows, since changes now go to the new log. The
// compression and segment size are those of the main archive, and a segment size of 0 or less is
// passed on as 0.
int16_t Run::WriteLogArchive() {
    const backup::BackupSettings& s = *fSettings;
    const std::string path = backup::MakeLogArchiveName(fNamed, fData, int32_t(backup::DatabaseLogPartNumber()), false);
    Globals().stage = backup::kStageLogArchive;
    VFileFolderStream writer;
    writer.SetFileType(kLogArchiveType);
    writer.SetCreator(kArchiveCreator);
    writer.SetCompression(s.compressionRate);
    writer.SetSegmentSize(s.segmentSize > 0 ? s.segmentSize * kMegabyte : 0);
    writer.SetProgressHook(StageProgress);
    writer.SetNamingHook(backup::ArchiveSegmentNamingHook);
    writer.SetBaseFolder(BrPathText(BrFolderOf(fAside)));
    if (writer.SetArchivePath(BrPathText(path)) != 0) return kBackupLogArchiveFailed;
    VText empty;
    if (writer.AddItem(new VFile(BrPathText(fAside)), nullptr, empty) != 0) return kBackupLogArchiveFailed;
    const int16_t error = writer.Pack();
    // Stored before the result is examined, so that Fail knows which file to remove after an
    // interrupted or failed write.
    fLogArchive = FirstPathOf(writer, path);
    if (error == kInterrupted) return kBackupCancelled;
    if (error != 0) {
        KeepErrors(writer.GetErrorStack());
        return kBackupLogArchiveFailed;
    }
    MakePrivate(fLogArchive);
    return 0;
}

int16_t Run::WriteMainArchive() {
    const backup::BackupSettings& s = *fSettings;
    const std::string path = backup::MakeArchiveName(fNamed, fData);
    Globals().stage = backup::kStageMainArchive;
    VFileFolderStream writer;
    writer.SetFileType(kArchiveType);
    writer.SetCreator(kArchiveCreator);
    writer.SetCompression(s.compressionRate);
    writer.SetRedundancy(s.redundancy);
    writer.SetInterlacing(s.interlacing);
    writer.SetSegmentSize(s.segmentSize > 0 ? s.segmentSize * kMegabyte : 0);
    writer.SetProgressHook(StageProgress);
    writer.SetNamingHook(backup::ArchiveSegmentNamingHook);
    writer.SetBaseFolder(BrPathText(BrFolderOf(fStructure)));
    if (writer.SetArchivePath(BrPathText(path)) != 0) return kBackupArchiveFailed;
    auto add = [&](const std::string& file, const std::string& tag) {
        // A file that does not exist counts as added, so it does not fail the backup here.
        if (!BrExists(file)) return true;
        return writer.AddItem(new VFile(BrPathText(file)), nullptr, BrPathText(tag)) == 0;
    };
    // A copy taken while the writers were held, archived under the name of
    // the file it copies (read through its open reference).
    std::vector<int16_t> copies;
    auto addCopy = [&](const std::string& original, const std::string& copy, const std::string& tag) {
        if (copy.empty()) return true;
        int16_t ref = 0;
        if (mac::OpenFileByPath(copy.c_str(), mac::fsRdPerm, &ref) != mac::noErr) return false;
        copies.push_back(ref);
        // The entry gets the original's path while its bytes come from the copy's open reference.
        // For the structure this archives the contents as they were during the hold, even if the
        // original has changed since.
        auto* file = new VFile(BrPathText(original));
        if (file->AttachRefNum(ref) != 0) {
            // The object has not yet been handed to the writer, so it is deleted here. Its
            // reference is already in copies and is closed with the others.
            delete file;
            return false;
        }
        return writer.AddItem(file, nullptr, BrPathText(tag)) == 0;
    };
    bool ok = true;
    if (s.includeDataFile) {
        // The segments as they stand on disk: frozen there since the hold.
        for (size_t n = 0; n < fSegments.size(); ++n) ok = add(fSegments[n], SegmentEntryName(int32_t(n + 1))) && ok;
        ok = addCopy(BrWithoutExtension(fData) + ".Q7R", fDataResourceCopy, kDataResourceEntry) && ok;
    }
    if (s.includeStructureFile) {
        ok = addCopy(BrWithoutExtension(fStructure) + ".RSR", fStructureResourceCopy, kStructureResourceEntry) && ok;
        ok = addCopy(fStructure, fStructureCopy, kStructureEntry) && ok;
    }
    // Closes the copies' references on every return below. They have to stay open through Pack,
    // which reads the entries through them, so they can't be closed as soon as they have been
    // added.
    struct CloseCopies {
        std::vector<int16_t>& refs;
        ~CloseCopies() {
            for (const int16_t ref : refs) mac::FSClose(ref);
        }
    } closeCopies{copies};
    const std::string preferences = BrFolderOf(fStructure) + "Preferences";
    if (BrExists(preferences)) {
        VText folder = BrPathText(preferences);
        writer.AddFolder(folder);
    }
    // Goes from the last listed item to the first. In an item, "./" stands for the structure's
    // folder: with the structure in "/db/", "./Extras" becomes "/db/Extras". Items that don't
    // exist are skipped.
    for (auto it = s.includedFiles.rbegin(); it != s.includedFiles.rend(); ++it) {
        std::string included = *it;
        if (const size_t at = included.find("./"); at != std::string::npos)
            included.replace(at, 2, BrFolderOf(fStructure));
        if (!BrExists(included)) continue;
        VText text = BrPathText(included);
        if (std::filesystem::is_directory(included))
            writer.AddFolder(text);
        else
            writer.AddFile(text);
    }
    if (!ok) return kBackupArchiveFailed;
    const int16_t error = writer.Pack();
    fArchive = FirstPathOf(writer, path);
    if (error == kInterrupted) return kBackupCancelled;
    if (error != 0) {
        KeepErrors(writer.GetErrorStack());
        return kBackupArchiveFailed;
    }
    MakePrivate(fArchive);
    return 0;
}

// The log goes first, then the main archive, then the checks, each only if all before it
// succeeded. Nothing in the settings is updated here; Succeed does that once this returns 0.
int16_t Run::WriteArchives() {
    backup::BackupSettings& s = *fSettings;
    // The only kept set is never deleted before its successor is verified.
    fEraseFirst = s.eraseOldBackupBefore && s.setNumberEnabled && s.setNumber >= 2;
    if (fEraseFirst) backup::DeleteOldestKeptSet(s, fData, &fDeletedArchives, &fDeletedLogArchives);
    fSet = FreeSetNumber(s, fData);
    fNamed = s;
    // If set 5 was chosen, the names are made from 4, the way FreeSetNumber tried them. Succeed
    // then stores 5.
    fNamed.currentBackupSet = fSet - 1;
    int16_t status = 0;
    if (fLogAside) status = WriteLogArchive();
    if (status == 0) status = WriteMainArchive();
    if (status == 0) {
        Globals().stage = backup::kStageCheckMainArchive;
        // The catalogue is read even when checkArchiveFile is off; that option adds the reading of
        // every entry. The names are collected for a verbose journal.
        status = Verify(fArchive, s.checkArchiveFile, kBackupArchiveMissing, kBackupArchiveDamaged,
                        s.journalVerbose ? &fContentNames : nullptr, &fContentSizes);
    }
    if (status == 0 && fLogAside && s.checkArchiveFile) {
        Globals().stage = backup::kStageCheckLogArchive;
        status = Verify(fLogArchive, true, kBackupLogArchiveMissing, kBackupLogArchiveDamaged, nullptr, nullptr);
    }
    return status;
}

// Runs once the archives are written and verified. The settings are filled in completely before
// WriteSettings, so the stored set number and paths describe the same backup.
void Run::Succeed() {
    backup::BackupSettings& s = *fSettings;
    if (!fEraseFirst && s.setNumberEnabled && s.setNumber > 0)
        backup::DeleteOldestKeptSet(fNamed, fData, &fDeletedArchives, &fDeletedLogArchives);
    s.lastBackupPath = fArchive;
    openfolders::StoreLastBackupPath(fArchive);
    backup::RememberBackupPath(fArchive, backup::kHistoryArchives);
    backup::RememberBackupPath(fData, backup::kHistoryDataFiles);
    if (!fStructure.empty()) backup::RememberBackupPath(fStructure, backup::kHistoryStructures);
    s.lastLogBackupPath = fLogAside ? fLogArchive : std::string();
    backup::SetDatabaseLogReady(true);
    // Drops the seconds: a start at 52385 seconds is stored as 52380, since 52385 % 60 is 5.
    s.lastBackupTime = fStartTime - fStartTime % kSecondsPerMinute;
    s.lastBackupDate = fStartDate;
    s.currentBackupSet = fSet;
    if (backup::VBackupPref* pref = backup::TheBackupPref()) pref->WriteSettings();
    if (fLogAside) {
        // The archived log is kept as ".old" until the next backup that
        // succeeds (this one deletes the previous one).
        const std::string old = backup::DiscardedLogName(fLog);
        std::error_code ec;
        std::filesystem::remove(old, ec);
        std::filesystem::rename(fAside, old, ec);
        // If the rename failed, the file is removed, its contents being in the log archive. Left
        // in the work folder, it would be found by JoinLogLeftAsideByABackup and joined to a log
        // that has moved on.
        if (ec) std::filesystem::remove(fAside, ec);
        fLogAside = false;
    }
    if (backup::VBackupJournal* journal = backup::TheBackupJournal())
        journal->WriteFullBackupEntry(fArchive, fDeletedArchives, fLogArchive, fDeletedLogArchives, fContentNames,
                                      fContentSizes, fScheduledDate, fScheduledTime, fStartDate, fStartTime,
                                      fClock.today(), fClock.now());
}

// Undoes what WriteArchives left on disk. The main archive can go at once, as the database still
// has its data, but the log archive may hold the changes of a log not yet back in place, so its
// deletion waits for the join.
void Run::Fail(int16_t status) {
    backup::DeleteFailedArchives(fNamed, fData, nullptr, nullptr);
    std::error_code ec;
    if (!fArchive.empty()) std::filesystem::remove(fArchive, ec);
    if (fLogAside) {
        PutTheLogBack();
        // The log archive goes only once the log is whole under its name.
        if (!fLogAside) {
            backup::DeleteFailedArchives(fNamed, fData, nullptr, &fDeletedLogArchives);
            if (!fLogArchive.empty()) std::filesystem::remove(fLogArchive, ec);
        }
    }
    fArchive.clear();
    fLogArchive.clear();
    Journal(status == kBackupCancelled ? kCancelledText : kErrorText);
}

// The segments must be unfrozen first, because the changes held back during the backup can then
// reach them. The work folder is removed without its contents, so it stays if a log set aside is
// still in it.
void Run::LeaveBackupMode(bool succeeded) {
    SetSegmentsFrozenOnDisk(false);
    // What was flushed meanwhile goes in place, the header after it.
    CheckpointRedoFile();
    datafile::WriteDataFileHeader();
    std::error_code ec;
    for (const std::string* copy : {&fStructureCopy, &fStructureResourceCopy, &fDataResourceCopy})
        if (!copy->empty()) std::filesystem::remove(*copy, ec);
    std::filesystem::remove(fWork, ec);
    // Choosing a log waits for a successful backup, which gives the new log a state to start from.
    // A pending name is used up here and goes before GetNextLogName; the marker for a new log is
    // used when neither gives a name and the database requires one.
    if (succeeded && !backup::IsLogFileOpen()) {
        // A log chosen while none was in use, the next one named, or the
        // first log of a database that requires one.
        std::string name = Globals().pendingLogName;
        Globals().pendingLogName.clear();
        if (name.empty()) name = backup::GetNextLogName();
        if (!name.empty())
            backup::SelectLogFileByName(BrNameOf(name));
        else if (backup::DatabaseUsesLog())
            backup::SelectLogFileByName(backup::kNewLogMarker);
    }
    // Comes last, so that it also takes in changes made by choosing a log above.
    FlushDataCache(true);
}

}  // namespace

// The number is padded with spaces to four places, so segment 3 gives the prefix, three spaces and
// "3". The result is cut at 15 characters, the buffer's size less its end mark.
std::string SegmentEntryName(int32_t segment) {
    char text[16];
    std::snprintf(text, sizeof text, "%s%4d", kDataEntryPrefix, int(segment));
    return text;
}

// Lies beside the given file: "/db/main.ext" gives "/db/.q7backup/". SetTheLogAside and
// JoinLogLeftAsideByABackup both find the log's place through this function, so they have to agree
// on the path they pass.
std::string BackupWorkFolder(const std::string& besidePath) { return BrFolderOf(besidePath) + kWorkFolderName + "/"; }

void RunBackup() {
    Run run;
    run.Go();
}

// A backup asked for by hand runs once, whatever its result. A scheduled one may be repeated in
// this same process, and the settings are fetched anew after each run, because the run loads them
// itself.
void BackupProcessMain() {
    backup::VBackupScheduler* scheduler = backup::TheBackupScheduler();
    // A request was taken when the process was started: due now means the
    // schedule (or a request since) asked for this one.
    const bool scheduled = scheduler != nullptr && scheduler->IsBackupDue();
    for (int32_t i = 0; i < kStartYields; ++i) YieldAbsolute();
    const backup::BackupSettings* s = backup::TheBackupSettings();
    int32_t tries = s != nullptr ? s->retryCountBeforeAbort : 0;
    for (;;) {
        RunBackup();
        const int16_t status = backup::LastBackupStatus();
        s = backup::TheBackupSettings();
        if (status == 0 || !scheduled || s == nullptr) break;
        backup::ShowServerBackupProgress(nullptr, backup::kProgressEnd, 0, 0);
        // Cancelled runs don't use up a try, as the status is tested before the decrement. With a
        // count of 3 the first failure leaves 2, the second 1, and the third reaches 0 and stops
        // the scheduler. A count of 0 stops it after the first failure.
        if (s->abortIfBackupFail && status != kBackupCancelled && --tries <= 0) {
            backup::SetLastBackupStatus(kBackupTriesReached);
            if (scheduler != nullptr) scheduler->Stop();
            if (backup::VBackupJournal* journal = backup::TheBackupJournal()) journal->WriteTriesReachedEntry();
            break;
        }
        // A cancelled run is not retried here; like a failure left to the next scheduled date, it
        // is counted with the scheduler and ends the process.
        if (s->retryAtNextScheduledDate || status == kBackupCancelled) {
            if (scheduler != nullptr) scheduler->CountFailedAttempt();
            break;
        }
        WaitBackupSeconds(s->retryAfter);
        if (ServerStopping()) break;
    }
    // A success starts a scheduler that was not running, including one stopped earlier after too
    // many failures.
    if (backup::LastBackupStatus() == 0 && scheduler != nullptr && !scheduler->IsStarted()) {
        scheduler->Start();
        if (backup::VBackupJournal* journal = backup::TheBackupJournal()) journal->WriteSchedulerStartedEntry();
    }
}

const std::string& LastBackupArchive() { return Globals().archive; }
const std::string& LastLogBackupArchive() { return Globals().logArchive; }
int64_t LastBackupHoldMicroseconds() { return Globals().holdMicroseconds; }

void SetPendingLogFileName(const std::string& name) { Globals().pendingLogName = name; }
const std::string& PendingLogFileName() { return Globals().pendingLogName; }

// Repairs what a run cut short left behind: a file at the aside path means that its log was not
// joined back. It is silent when there is none. After a failed join the aside file's part number
// is not taken over and the error is logged.
void JoinLogLeftAsideByABackup(const std::string& logPath) {
    if (logPath.empty()) return;
    const std::string aside = BackupWorkFolder(logPath) + BrNameOf(logPath);
    if (!BrExists(aside)) return;
    uint32_t part = backup::DatabaseLogPartNumber();
    if (const int32_t e = backup::JoinAsideLog(aside, logPath, &part); e != 0) {
        LogStartupLine(StartupLogLevel::kError, "the log " + aside + " a backup set aside could not be joined back (" +
                                                    std::to_string(e) + ")");
        return;
    }
    backup::SetDatabaseLogPartNumber(part);
    LogStartupLine(StartupLogLevel::kNotice, "the log a backup cut short had set aside is joined back to " + logPath);
}

void WaitWhileBackupRuns() {
    const int16_t self = int16_t(GetCurrentProcessNumber());
    // The backup process itself must not wait here, since the flag it would wait for falls only
    // when its own run ends.
    if (self == 0 || self == BackupProcessNumber()) return;
    while (backup::IsBackupRunning()) {
        PutProcessToSleep(self, kTransactionPollTicks);
        YieldAbsolute();
    }
}

// endedBefore is the count of ended backups read before the request. A changed count reveals a
// backup that started and ended between two looks, which the process test alone would miss.
// startTicks is a length of time, not an instant, and limits just the wait for the start; once the
// process runs, its end is awaited without limit.
bool WaitForBackupEnd(uint32_t endedBefore, uint64_t startTicks) {
    const uint64_t start = SchedulerTicks();
    auto running = [] {
        const int16_t process = BackupProcessNumber();
        return process != 0 && IsProcessAlive(process);
    };
    while (!running() && backup::BackupsEnded() == endedBefore) {
        if (SchedulerTicks() - start >= startTicks) return false;
        YieldAbsolute();
    }
    // Its end, or the end of a process that ended without a word.
    while (running()) YieldAbsolute();
    return true;
}

// Replaces everything with fresh defaults, the pending log name included.
void ResetBackupRun() { Globals() = RunGlobals{}; }

}  // namespace shell
