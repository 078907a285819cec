// The log file commands (see LogCommands.h).
#include "server/LogCommands.h"

#include <array>
#include <cctype>
#include <cstdio>
#include <string>
#include <vector>

#include "backup/journal/BackupJournal.h"
#include "backup/log/LogCutter.h"
#include "backup/log/LogFile.h"
#include "backup/log/LogLife.h"
#include "backup/log/LogParser.h"
#include "backup/log/LogWriter.h"
#include "backup/scheduler/BackupScheduler.h"
#include "backup/settings/BackupObjects.h"
#include "database/structure/StructureState.h"
#include "design/transactions/ProcessTransactions.h"
#include "engine/cache/CachePurge.h"
#include "engine/core/DataSegmentIO.h"
#include "engine/core/RecordLocks.h"
#include "engine/process/ProcessRecords.h"
#include "engine/process/Scheduler.h"
#include "database/security/SecurityManager.h"
#include "language/commands/VariableArguments.h"
#include "language/values/ActionErrors.h"
#include "language/values/RuntimeErrors.h"
#include "language/values/VQ7Variables.h"
#include "platform/os/Files.h"
#include "platform/toolbox/Events.h"
#include "server/BackupRun.h"
#include "server/IniOptions.h"
#include "server/StartupLog.h"
#include "server/StructureNames.h"

namespace shell {
namespace {

// Carries out the language's log file commands on the one log the backup code keeps open. A
// command puts a status in the process's record, has "OK" worked out from it and then raises or
// reports its error. The commands that change the log first wait for a running backup, and close
// the log in use before another is opened. The open log and the database's log part number are
// shared by all processes, so the order of close, cut, renumber and open matters. LogCommandBodies
// ties the command numbers to these functions.
constexpr int32_t kDefaultTransactionTimeout = 30;
// Turns the timeout's seconds into the units of TickCount: the default of 30 seconds is 1800
// ticks.
constexpr uint32_t kTicksPerSecond = 60;
// The sleep between two looks at the open transactions, a sixth of a second.
constexpr uint32_t kWaitTicks = 10;

// The backup settings' current set and the seconds 926 waits for the
// transactions of others (the default while no settings are read).
int32_t CurrentBackupSet() {
    // Null while no settings are read; the set is then 0.
    const backup::BackupSettings* s = backup::TheBackupSettings();
    return s != nullptr ? s->currentBackupSet : 0;
}
int32_t TransactionTimeout() {
    const backup::BackupSettings* s = backup::TheBackupSettings();
    // A negative stored value gives the default of 30. A stored 0 is kept and means no waiting at
    // all.
    return s != nullptr && s->transactionTimeout >= 0 ? s->transactionTimeout : kDefaultTransactionTimeout;
}

void SetLogCommandStatus(int16_t status) {
    // Outside a process there is no record to hold the status, and it is dropped.
    if (taskuser* record = CurrentProcessRecord()) lang::SetProcessStatusWord(record, status);
}

// "OK" from the status word, then the error raised when there is one.
void FinishLogCommand(int16_t error) {
    // Updated before the error is raised, so that "OK" is already right for whatever handles the
    // error.
    lang::UpdateOKVariable();
    if (error != 0) lang::RaiseErrorInCommand(error);
}

std::string LogCommandDataFile() {
    const auto& segments = TheDataFile().segments;
    // The path is a Pascal string, so a first byte of 0 means that the first segment has no path.
    if (segments.empty() || segments[0].path[0] == 0) return {};
    return std::string(reinterpret_cast<const char*>(segments[0].path + 1), segments[0].path[0]);
}

std::string LogCommandFolder(const std::string& path) {
    const size_t slash = path.rfind('/');
    // The slash is kept so that a name can be put straight after it: "/data/Sales.dat" gives
    // "/data/". A path without a folder gives an empty text.
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// Waits (giving the processor up) until no other process has a transaction
// open, at most timeout seconds; true when none is open.
bool WaitForOtherTransactions(int32_t timeout) {
    // Tested before the timeout, so a timeout of 0 still succeeds when nothing is open.
    if (!IsAnyTransactionOpen()) return true;
    if (timeout <= 0) return false;
    const uint32_t start = mac::TickCount();
    const uint16_t self = GetCurrentProcessNumber();
    while (IsAnyTransactionOpen()) {
        const uint32_t now = mac::TickCount();
        const uint32_t passed = now >= start ? now - start : start - now;
        // Gives up after the full time, 1800 ticks for 30 seconds, or at once when there is no
        // current process that could be put to sleep.
        if (passed >= uint32_t(timeout) * kTicksPerSecond || self == 0) return false;
        // Sleeping and yielding let the other processes run; their transactions could not end
        // while this loop held the processor.
        PutProcessToSleep(int16_t(self), kWaitTicks);
        Yield();
    }
    return true;
}

// A result LogFileCommand does not treat as an error: it is turned into 0, so the status becomes 1
// and nothing is reported.
constexpr int16_t kQuietLogError = 3;
constexpr int32_t kLogNameChars = 255;

// A name 345 can start a log under: a bare ".Q7L" name (the log goes in
// the data file's folder).
bool IsBareLogName(const std::string& name) {
    // Five characters are the shortest name, one in front of the four of the extension. A slash
    // would lead to another folder, and a zero byte would cut the path short where it is used as a
    // C string.
    if (name.size() < 5 || name.find('/') != std::string::npos || name.find('\0') != std::string::npos) return false;
    std::string extension = name.substr(name.size() - 4);
    // Makes the test blind to case, so "day.q7l" passes. The cast is needed because toupper is not
    // defined for negative char values.
    for (char& c : extension) c = char(std::toupper(static_cast<unsigned char>(c)));
    return extension == ".Q7L";
}

// 345: only a super user stops or replaces the log; a name that cannot be
// a log changes nothing.
void LogFileCommand(lang::CommandCall& call) {
    // A running backup is left to finish before the log is touched.
    WaitWhileBackupRuns();
    const lang::LangValue* argument = lang::CommandArgument(call, 1);
    // The star can come as the operator or as the text "*"; both end up as the same name.
    const bool star = argument != nullptr && lang::OperatorCodeOf(*argument) == lang::kOperatorStar;
    const std::string name = star ? std::string("*") : lang::TextArgument(call, 1, kLogNameChars);
    int16_t error = 0;
    // The refusals come before StopUsingLog, so a wrong user, a bad name or a log that is not
    // ready leaves the log in use as it was.
    if (!VSecurityManager::IsSuperUser()) {
        error = kErrNotSuperUser;
    } else if (name != "*" && !IsBareLogName(name)) {
        error = backup::kErrBadLogName;
    } else if (name != "*" && !backup::DatabaseLogReady()) {
        error = backup::kErrLogNotReady;
    } else {
        // With "*" this is the whole work; with a name the old log is given up before the new one
        // is selected.
        backup::StopUsingLog();
        if (name != "*") error = backup::SelectLogFileByName(name);
    }
    if (error == kQuietLogError) error = 0;
    // Set after the quiet result has been cleared, so that result counts as success in "OK".
    SetLogCommandStatus(error == 0 ? 1 : 0);
    lang::UpdateOKVariable();
    if (error != 0) lang::ReportActionError(kLogFileAction, error);
}

void DatabaseLogFileCommand(lang::CommandCall& call) {
    // Asked once, so that the status and the returned path tell the same story.
    const bool open = backup::IsLogFileOpen();
    SetLogCommandStatus(open ? 1 : 0);
    lang::ReturnTextResult(call, open ? backup::OpenLogPath() : std::string());
    lang::UpdateOKVariable();
}

// Keeps the command number answered: "OK" becomes 0 and the error is raised, whatever the
// arguments.
void LogCommandUnavailable(lang::CommandCall&) {
    SetLogCommandStatus(0);
    FinishLogCommand(kErrCommandUnavailable);
}

void NewLogFileCommand(lang::CommandCall& call) {
    WaitWhileBackupRuns();
    // Failure is assumed from the start; the one place that sets 1 is after a cut with the log
    // open again.
    SetLogCommandStatus(0);
    const std::string data = LogCommandDataFile();
    // The data file's folder is what the command returns when no new log file is started.
    std::string result = LogCommandFolder(data);
    int16_t error = 0;
    // The process's own transaction is refused at once, before the wait for the others.
    if (transactions::InTransaction()) {
        error = kErrInTransaction;
    } else if (!backup::IsLogFileOpen()) {
        error = kErrNoLogFile;
    } else {
        if (!WaitForOtherTransactions(TransactionTimeout())) {
            error = kErrTransactionsOpen;
        } else {
            // Name and path are taken while the old log is still open, so the name carries the
            // part number of the log being put away.
            const std::string name = MakeLogArchiveName(data, CurrentBackupSet(), backup::DatabaseLogPartNumber());
            const std::string log = backup::OpenLogPath();
            // Nothing yields from here to the new log's first entry: no
            // change can come between the two files.
            backup::CloseLogFile();
            const int32_t cut = backup::xBackupLogCutter::CutLogFile(log, name);
            // Opened again whether or not the cut worked, so that logging can go on after a failed
            // cut.
            backup::OpenLogFileAtStartup();
            if (cut == 0 && backup::IsLogFileOpen()) {
                SetLogCommandStatus(1);
                // The archive lies in the log's own folder, which need not be the data file's.
                result = LogCommandFolder(log) + name;
            } else {
                LogStartupLine(StartupLogLevel::kError, "a new log file could not be started beside " + log);
            }
        }
    }
    lang::ReturnTextResult(call, result);
    FinishLogCommand(error);
}

std::string TableNameOf(int16_t table) {
    uint8_t name[256] = {};
    StructureTableName(table, name);
    return std::string(reinterpret_cast<const char*>(name + 1), name[0]);
}

// The records of every table that other processes hold locked; each such
// table is named with its count in the backup journal.
int32_t RecordsLockedByOthers() {
    int32_t locked = 0;
    const int16_t self = int16_t(GetCurrentProcessNumber());
    std::vector<std::string> tables;
    std::vector<int32_t> counts;
    for (int16_t t = 1; t <= structure::TableCount(); ++t) {
        const int32_t n = CountLockedRecords(t, self, false);
        // Tables without locks are skipped in both lists, so a name and its count share the same
        // index.
        if (n <= 0) continue;
        tables.push_back(TableNameOf(t));
        counts.push_back(n);
        locked += n;
    }
    if (locked > 0) {
        LogStartupLine(StartupLogLevel::kWarning,
                       "log integration aborted: " + std::to_string(locked) + " records are locked");
        // There may be no journal; the line in the startup log is written either way.
        if (backup::VBackupJournal* journal = backup::TheBackupJournal())
            journal->WriteIntegrationAbortedEntry(tables, counts);
    }
    return locked;
}

// The scheduler stands still while 927 runs, and runs after it.
class SchedulerStopped {
public:
    // Made as a local object, so the destructor starts the scheduler again on each way out of the
    // command.
    SchedulerStopped() {
        if (backup::VBackupScheduler* s = backup::TheBackupScheduler()) s->Stop();
    }
    ~SchedulerStopped() {
        if (backup::VBackupScheduler* s = backup::TheBackupScheduler()) s->Start();
    }
    // A copy would start the scheduler a second time when it is destroyed.
    SchedulerStopped(const SchedulerStopped&) = delete;
    SchedulerStopped& operator=(const SchedulerStopped&) = delete;
};

void IntegrateLogFileCommand(lang::CommandCall& call) {
    WaitWhileBackupRuns();
    const SchedulerStopped stopped;
    SetLogCommandStatus(0);
    int16_t error = 0;
    const std::string path = lang::TextArgument(call, 1);
    int64_t size = 0;
    // The order counts: RecordsLockedByOthers writes journal entries when it finds locks, so it is
    // asked after the log is known to be open.
    if (!backup::IsLogFileOpen()) {
        error = kErrNoLogFile;
    } else if (RecordsLockedByOthers() > 0) {
        error = kErrRecordsLocked;
    } else if (path.empty() || os::GetFileSizeOfPath(path.c_str(), &size) != 0) {
        // Nobody to choose a file, or no file there: nothing to do.
    } else {
        backup::LogFileHeader chosen;
        // Read before the close below, while the open log's header is still there to be had.
        const backup::LogFileHeader current = backup::OpenLogHeader();
        // A file whose header cannot be read is refused before the close, so the log in use is not
        // disturbed.
        if (backup::ReadLogHeader(path, &chosen) != 0) {
            error = kErrIntegrationFailed;
        } else {
            backup::CloseLogFile();
            // Kept for the way back when the chosen file cannot be opened.
            const uint32_t remembered = backup::DatabaseLogPartNumber();
            // The same start mark, part number and data stamp mean the chosen file is the current
            // log or a copy of it; the part number then stays.
            const bool same = current.StartMark() == chosen.StartMark() &&
                              current.logPartNumber == chosen.logPartNumber && current.dataStamp == chosen.dataStamp;
            // A file that begins where the current log ends, for the same data, is its successor
            // and brings its own number. With part 7 in use, a successor numbered 8 sets 8; an
            // unrelated log is given 7 + 1 = 8.
            if (current.LastMark() == chosen.StartMark() && current.dataStamp == chosen.dataStamp)
                backup::SetDatabaseLogPartNumber(chosen.logPartNumber);
            else if (!same)
                backup::SetDatabaseLogPartNumber(remembered + 1);
            const bool failed = backup::OpenLogFileAtStartup(path) || !backup::IsLogFileOpen();
            if (!failed) {
                SetLogCommandStatus(1);
            } else {
                // Put back before the old log is opened, because a log's part number is compared
                // with the database's.
                backup::SetDatabaseLogPartNumber(remembered);
                backup::OpenLogFileAtStartup();
                error = kErrIntegrationFailed;
            }
        }
    }
    // Runs on each path, also when nothing was integrated, and before the error is raised.
    FlushDataCache(true);
    FinishLogCommand(error);
}

}  // namespace

std::string MakeLogArchiveName(const std::string& dataFilePath, int32_t set, uint32_t part) {
    const size_t slash = dataFilePath.rfind('/');
    std::string name = slash == std::string::npos ? dataFilePath : dataFilePath.substr(slash + 1);
    // A dot in first place does not start an extension, so ".data" keeps its whole name while
    // "Sales.dat" becomes "Sales".
    if (const size_t dot = name.rfind('.'); dot != std::string::npos && dot > 0) name.resize(dot);
    char numbers[32];
    // Set 3 and part 12 give "[0003-0012]". Four digits are the least, not the most: part 12345 is
    // written in full, and the longest pair of numbers still fits the 32 bytes.
    std::snprintf(numbers, sizeof numbers, "[%04d-%04u]", int(set), unsigned(part));
    return name + numbers + ".Q7L";
}

std::span<const lang::CommandBodyEntry> LogCommandBodies() {
    // Static, because the returned span points into it and is used after this function has ended.
    static constexpr std::array<lang::CommandBodyEntry, 5> kBodies{{
        {kLogFileCommand, LogFileCommand},
        {kLogUnavailableCommand, LogCommandUnavailable},
        {kNewLogFileCommand, NewLogFileCommand},
        {kIntegrateLogFileCommand, IntegrateLogFileCommand},
        {kDatabaseLogFileCommand, DatabaseLogFileCommand},
    }};
    return kBodies;
}

}  // namespace shell
