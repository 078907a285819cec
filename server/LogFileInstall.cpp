// The log file's installer (see LogFileInstall.h).
#include "server/LogFileInstall.h"

#include <cctype>
#include <cstring>
#include <string>

#include "backup/dialogs/RestoreProcesses.h"
#include "backup/journal/JournalEntries.h"
#include "backup/log/LogCutter.h"
#include "backup/log/LogFile.h"
#include "backup/log/LogLife.h"
#include "backup/log/LogViewer.h"
#include "backup/log/LogWriter.h"
#include "backup/settings/BackupObjects.h"
#include "database/datafile/DataFileHeader.h"
#include "database/datafile/DataFileLink.h"
#include "database/open/EngineFolders.h"
#include "database/opening/OpenDatabase.h"
#include "database/opening/StructureLoading.h"
#include "database/security/SecurityManager.h"
#include "database/security/UsersAndGroups.h"
#include "database/structure/StructureState.h"
#include "design/transactions/ProcessTransactions.h"
#include "engine/cache/CacheFlush.h"
#include "engine/cache/CacheProcess.h"
#include "engine/cache/CachePurge.h"
#include "engine/core/Alerts.h"
#include "engine/core/DataSegmentIO.h"
#include "engine/core/ResourceStrings.h"
#include "engine/core/TableContexts.h"
#include "engine/lifecycle/QuitSequence.h"
#include "engine/records/CurrentRecord.h"
#include "engine/records/RecordCaches.h"
#include "engine/records/RecordStore.h"
#include "engine/records/TableDefinition.h"
#include "engine/resources/PseudoResManager.h"
#include "language/enginecalls/LogRequests.h"
#include "platform/toolbox/ObjectRegistry.h"
#include "language/enginecalls/EngineCallExecutor.h"
#include "language/interpreter/RecordDeletion.h"
#include "language/interpreter/RuntimeSupport.h"
#include "language/values/ByteSwapTemplates.h"
#include "platform/os/Files.h"
#include "platform/toolbox/Memory.h"
#include "server/DatabaseServices.h"
#include "server/IniOptions.h"
#include "server/LogIntegration.h"
#include "server/StartupLog.h"
#include "toolbox/intl/EngineDataHooks.h"
#include "server/BackupRun.h"
#include "server/StructureNames.h"

namespace shell {
namespace {

// Ties the log file to the database: where its location is stored, how it is matched with the data
// file, and how it is opened, replayed, cut and shown. The stored names are string resources in
// the data file's resource file, which DataResources opens for one access at a time.
// InstallLogFile fills the hook tables and puts its own functions before the routines that open
// and close the database, keeping the earlier ones in gWrapped to call them on. The log is thereby
// opened after the database and closed before the data file.
constexpr uint32_t kStringType = 0x53545220;  // 'STR '
// Read when kLocationId holds nothing; new locations are written to kLocationId alone.
constexpr int16_t kOlderLocationId = 13005;
constexpr int16_t kDataPathId = 13006;
constexpr int16_t kLocationId = 13007;
// Removed whenever the next log's name is stored or cleared; nothing here writes it.
constexpr int16_t kNextLogClearedId = 13008;
constexpr int16_t kNextLogId = 13011;
constexpr int16_t kNextLogOlderId = 13012;
constexpr int32_t kFieldListTemplate = 13;
// One length byte and up to 31 characters.
constexpr int32_t kFieldNameSlot = 32;
// Where a field definition holds the four-byte handle of its sub-table's list, which has no
// meaning outside the running program.
constexpr int32_t kSubtableHandleOffset = 40;

// The previous routines the log wraps.
struct Wrapped {
    // Null means that nothing was installed before, and the wrapper then does its own part alone.
    void (*rememberOpened)(const std::string&) = nullptr;
    void (*closeDataFile)() = nullptr;
    void (*quitCloseDataFile)() = nullptr;
    void (*quitCloseStructure)() = nullptr;
} gWrapped;

// Set at each opening from what OpenLogFileAtStartup answers, and read through RequiredLogMissing.
bool gRequiredLogMissing = false;

std::string DataFilePath() { return shell::OpenDataFilePath(); }

// The data file's resource file for the time of one change or read.
class DataResources {
public:
    // The current resource file is noted before the data file's is opened, so that the destructor
    // can make it current again.
    DataResources() : fPrevious(PseudoCurResFile()), fRef(datafile::OpenDataResFileCreating(false)) {
        if (fRef > 0) PseudoUseResFile(fRef);
    }
    ~DataResources() {
        // Closes only what was opened here, then restores the earlier current file, in that order
        // so the closing cannot undo the restoring.
        if (fRef > 0) PseudoCloseResFile(fRef, true);
        if (fPrevious > 0) PseudoUseResFile(fPrevious);
    }
    // A copy would close the same resource file twice.
    DataResources(const DataResources&) = delete;
    DataResources& operator=(const DataResources&) = delete;
    bool Ok() const { return fRef > 0; }
    void Update() const { PseudoUpdateResFile(fRef); }

private:
    // Must stay declared before fRef: members are initialised in this order, and the earlier file
    // has to be read before the open changes it.
    int16_t fPrevious;
    int16_t fRef;
};

std::string ReadString(int16_t id) {
    // Stays open to the end of the function, so the handle is read and detached while its file is
    // still there.
    DataResources file;
    if (!file.Ok()) return {};
    const Handle h = PseudoGet1Resource(kStringType, id);
    if (h == 0) return {};
    const uint8_t* p = mac::HandleData(h);
    const int32_t size = mac::GetHandleSize(h);
    std::string text;
    // The length byte must be smaller than the block: 6 bytes hold at most 5 characters. A string
    // that claims more is read as empty, and the size test comes first so that an empty block is
    // not read at all.
    if (size > 0 && p[0] < size) text.assign(reinterpret_cast<const char*>(p + 1), p[0]);
    // A resource's handle belongs to its file until it is detached; it is disposed of here only
    // once that has worked.
    if (PseudoDetachResource(h)) mac::DisposeHandle(h);
    return text;
}

void RemoveString(int16_t id) {
    DataResources file;
    // Without a resource file there is nothing to remove, and the call ends quietly.
    if (!file.Ok()) return;
    PseudoRemoveResourceById(kStringType, id, true);
    file.Update();
}

void WriteString(int16_t id, const char* name, const std::string& text) {
    DataResources file;
    if (!file.Ok()) return;
    // The old string goes first, so the id never has two; storing again replaces the text.
    PseudoRemoveResourceById(kStringType, id, true);
    // A Pascal string's length byte ends at 255, so a longer path is cut there.
    const size_t length = std::min<size_t>(text.size(), 255);
    std::vector<uint8_t> bytes(length + 1);
    bytes[0] = uint8_t(length);
    std::memcpy(bytes.data() + 1, text.data(), length);
    if (PseudoAddResourceData(bytes.data(), int32_t(bytes.size()), kStringType, id, 0)) {
        // Room for a name of seven characters; the names passed in have four. A longer one would
        // run past the array.
        uint8_t pascal[8] = {uint8_t(std::strlen(name))};
        std::memcpy(pascal + 1, name, pascal[0]);
        PseudoSetResName(kStringType, id, pascal);
    }
    file.Update();
}

bool ReadLocation(std::string* stored) {
    *stored = ReadString(kLocationId);
    // Falls back to the older place, so a location stored there is still found. False means that
    // neither holds a name.
    if (stored->empty()) *stored = ReadString(kOlderLocationId);
    return !stored->empty();
}

void DeleteLocation(int16_t flags) {
    // The bits can be combined: 3 removes both locations and keeps the data file's path, 7 removes
    // the three of them.
    if (flags & 1) RemoveString(kOlderLocationId);
    if (flags & 2) RemoveString(kLocationId);
    if (flags & 4) RemoveString(kDataPathId);
}

JournalIdentity DatabaseIdentity() {
    JournalIdentity id;
    id.databaseId = DataFileStamp();
    id.sequence = backup::DatabaseLogPartNumber();
    // The mark is one 64-bit number, split into the two halves in which the identity compares it.
    const int64_t mark = backup::DatabaseIntegrationMark();
    id.first = {backup::MarkHigh(mark), backup::MarkLow(mark)};
    // The database stands at a single point, so both marks are the same; a log has one for its end
    // and one for its start.
    id.second = id.first;
    return id;
}

int16_t CompareHeader(const backup::LogFileHeader& h) {
    JournalIdentity log;
    log.databaseId = h.dataStamp;
    log.sequence = h.logPartNumber;
    // The order matters: first is the log's last mark and second its start mark, to be set against
    // the database's single one.
    log.first = {h.lastMarkHigh, h.lastMarkLow};
    log.second = {h.startMarkHigh, h.startMarkLow};
    return CompareLogWithDatabase(log, DatabaseIdentity());
}

void LogFailed(int32_t error, const std::string& path) {
    // The error number and the path go to the startup log; the alert carries neither.
    LogStartupLine(StartupLogLevel::kError,
                   "the database log file " + path + " could not be written or read whole (error " +
                       std::to_string(error) + "); a backup is needed");
    ShowAlertStrings(171, 14, 0, 0);
}

// One field list in the stored order: its count, the block converted, then
// its sub-tables' lists depth first.
void AppendFieldList(Handle definitions, std::vector<uint8_t>* out) {
    // A table without definitions still gets its two count bytes, so the lists after it stay in
    // step with the tables.
    if (definitions == 0) {
        out->push_back(0);
        out->push_back(0);
        return;
    }
    const int32_t size = mac::GetHandleSize(definitions);
    const uint8_t* data = mac::HandleData(definitions);
    uint16_t count = 0;
    std::memcpy(&count, data, 2);
    const int32_t block = TableDefinitionSize(count);
    // The count is written high byte first whatever the machine's order: 300 becomes the bytes 1
    // and 44.
    out->push_back(uint8_t(count >> 8));
    out->push_back(uint8_t(count));
    // A block shorter than its count calls for is not read past its end.
    if (size < block) return;
    // The changes below are made to a copy, so the live definitions keep their handles and their
    // byte order.
    std::vector<uint8_t> copy(data, data + block);
    for (int32_t f = 1; f <= count; ++f) {
        uint8_t* field = copy.data() + FieldDefinitionOffset(f);
        // What memory holds beyond the name and the sub-table's handle
        // mean nothing in a file.
        const uint8_t length = std::min<uint8_t>(field[0], kFieldNameSlot - 1);
        // Clears the slot from the end of the name on: a name of 5 characters has 26 bytes behind
        // it set to 0. The same structure thus gives the same bytes each time.
        std::memset(field + 1 + length, 0, size_t(kFieldNameSlot - 1 - length));
        if (field[32] == uint8_t(FieldType::subtable)) std::memset(field + kSubtableHandleOffset, 0, 4);
    }
    // Comes after the cleaning, which works with the offsets and byte order of memory.
    lang::SwapDataToStored(kFieldListTemplate, copy);
    out->insert(out->end(), copy.begin(), copy.end());
    for (int32_t f = 1; f <= count; ++f) {
        FieldDefinition field{};
        // Read from the live block and not from the copy, whose sub-table handles are cleared and
        // whose bytes are already turned.
        std::memcpy(&field, data + FieldDefinitionOffset(f), sizeof field);
        // A sub-table's list is followed by those nested in it before the next field's: with
        // sub-tables at fields 3 and 5, everything below 3 is written before 5.
        if (field.type == uint8_t(FieldType::subtable)) AppendFieldList(SubtableDefinitionsOf(field), out);
    }
}

// ---- the log requests of the engine calls

constexpr int16_t kFileNotFound = -43;

// A bare log name (".Q7L", no folder) of the data file's folder, else "".
std::string LogPathForBareName(const std::string& name) {
    const std::string data = DataFilePath();
    // A slash, "." or ".." would lead away from the data file's folder, and a zero byte would cut
    // the path in a C call. The length test also keeps the substr below within the name.
    if (data.empty() || name.empty() || name.find('/') != std::string::npos || name == "." || name == ".." ||
        name.find('\0') != std::string::npos || name.size() < 4)
        return {};
    std::string extension = name.substr(name.size() - 4);
    for (char& c : extension) c = char(std::toupper(static_cast<unsigned char>(c)));
    if (extension != ".Q7L") return {};
    const size_t slash = data.rfind('/');
    // The folder keeps its slash; a data file path without a folder leaves the bare name.
    const std::string path = (slash == std::string::npos ? std::string() : data.substr(0, slash + 1)) + name;
    // The data file itself is never accepted as its own log.
    return path == data ? std::string() : path;
}

int16_t OpenLogByName(const std::string& name) {
    WaitWhileBackupRuns();
    const std::string path = LogPathForBareName(name);
    if (path.empty()) return backup::kErrBadLogName;
    int64_t size = 0;
    // Tested before the log in use is closed, so a name without a file changes nothing.
    if (os::GetFileSizeOfPath(path.c_str(), &size) != 0) return kFileNotFound;
    // Asking for the log already in use succeeds without closing and opening it.
    if (backup::IsLogFileOpen() && backup::OpenLogPath() == path) return 0;
    const std::string previous = backup::IsLogFileOpen() ? backup::OpenLogPath() : std::string();
    backup::CloseLogFile();
    backup::OpenLogFileAtStartup(path);
    // An open log is not enough: it has to be the one asked for, since opening may have settled on
    // another file.
    if (backup::IsLogFileOpen() && backup::OpenLogPath() == path) return 0;
    // The log in use before stays the log.
    if (!previous.empty()) backup::OpenLogFileAtStartup(previous);
    return backup::kErrLogMissing;
}

int16_t NewLogPart(const std::string& keptName) {
    WaitWhileBackupRuns();
    // Noted before the close, because both the cut and the opening after it need the path.
    const std::string log = backup::OpenLogPath();
    backup::CloseLogFile();
    const int32_t cut = backup::xBackupLogCutter::CutLogFile(log, keptName);
    // Comes before the cut's result is looked at, so that a failed cut still leaves the log open
    // where that is possible.
    backup::OpenLogFileAtStartup(log);
    // The cutter's error is returned with its sign turned: 5 becomes -5.
    if (cut != 0) return int16_t(-cut);
    return backup::IsLogFileOpen() ? int16_t(0) : backup::kErrLogMissing;
}

int16_t ValidateReplayTransaction() {
    transactions::ValidateTransaction(false);
    // Success is read from the transaction's own state. A failure that left no error number gets
    // kValidationFailed, so that the caller does not take 0 for success.
    if (transactions::TransactionOK() == 1) return 0;
    const int16_t error = transactions::TransactionCurrentError();
    return error != 0 ? error : transactions::kValidationFailed;
}

int16_t DeleteReplayedRecord(int16_t table, int32_t record) {
    // The same care as in ValidateReplayTransaction: a failed deletion without a load error is
    // reported as a missing record, never as 0.
    if (lang::DeleteRecordOfTable(table, record, false, false)) return 0;
    return LastLoadError() != 0 ? LastLoadError() : kRecordMissing;
}

int16_t CheckLogForIntegration() {
    // No open log means nothing to check, which counts as good.
    if (!backup::IsLogFileOpen()) return 0;
    return backup::LogBroken() ? kErrLogCheckFailed : int16_t(0);
}

// The opening's integration: the settings' choice (their default when
// none are read yet); with it the log lands before anyone can change data.
int16_t IntegrateAtOpening(const std::string& path) {
    // A rollback replays the log only up to the operation chosen for it,
    // whatever the settings say.
    if (const int64_t mark = backup::RollbackMark(); mark != 0) {
        // Cleared before the replay starts, so the limit holds for this opening alone and the next
        // one goes by the settings again.
        backup::SetRollbackMark(0);
        LogStartupLine(StartupLogLevel::kNotice,
                       "the database log file " + path + " is replayed up to operation " + std::to_string(mark));
        return IntegrateLogFile(path, false, mark);
    }
    const backup::BackupSettings* settings = backup::TheBackupSettings();
    // Only settings that were read and say no stop the integration. The 0 returned is the same as
    // for no error, and the log is not replayed.
    if (settings != nullptr && !settings->automaticLogIntegration) return 0;
    LogStartupLine(StartupLogLevel::kNotice, "the database log file " + path + " holds changes the data file lacks");
    return IntegrateLogFile(path, true);
}

std::string OpenLogPathOrNone() { return backup::IsLogFileOpen() ? backup::OpenLogPath() : std::string(); }

// The database's log opened when it is not: the stored one, or (unless
// dontCreate) a new one beside the data file. A file error.
int16_t OpenLogOnDemand(int32_t, bool dontCreate) {
    // Nothing is touched when a log is already open, so this can be called before each use.
    if (backup::IsLogFileOpen()) return 0;
    // The stored log is tried first; a new one is made only when that has opened nothing.
    backup::OpenLogFileAtStartup();
    if (!backup::IsLogFileOpen() && !dontCreate)
        backup::SelectLogFileByName(backup::kNewLogMarker);
    return backup::IsLogFileOpen() ? int16_t(0) : int16_t(mac::fnfErr);
}

void InstallLogRequests() {
    // Begins with an empty table and replaces the whole of it, so a request without a line here
    // stays unset.
    LogRequestHooks h;
    h.inTransaction = transactions::InTransaction;
    h.startTransaction = [](bool exclusive) { transactions::StartTransaction(exclusive, false); };
    h.validateTransaction = ValidateReplayTransaction;
    h.cancelTransaction = transactions::CancelTransaction;
    h.deleteRecord = DeleteReplayedRecord;
    h.setIntegrationMark = backup::SetDatabaseIntegrationMark;
    h.entriesLeft = IntegrationEntriesLeft;
    h.logOpen = backup::IsLogFileOpen;
    h.logPath = [] { return backup::IsLogFileOpen() ? backup::OpenLogPath() : std::string(); };
    h.syncLog = [] { backup::SyncLogFile(); };
    h.syncPending = backup::LogSyncPending;
    h.newLogPart = NewLogPart;
    h.openLogByName = OpenLogByName;
    h.newLogByName = [](const std::string& name) {
        WaitWhileBackupRuns();
        // Waits for a running backup first, as OpenLogByName and NewLogPart do themselves.
        return backup::SelectLogFileByName(name);
    };
    h.checkLog = CheckLogForIntegration;
    h.closeLog = backup::CloseLogFile;
    h.reopenLog = [] { backup::OpenLogFileAtStartup(); };
    h.workInProgress = transactions::ValidationsInProgress;
    SetLogRequestHooks(h);
}

// GetLogFieldValueText: the image copied into a handle of its own and
// handed to the engine-callback request that decodes a logged field.
std::string LogFieldValueText(int16_t table, int16_t field, std::span<const uint8_t> image) {
    Handle copy = 0;
    // An empty image, or no memory for the copy, gives an empty text without a request being made.
    if (image.empty() || mac::PtrToHand(image.data(), &copy, int32_t(image.size())) != mac::noErr) return {};
    LogRecordDescriptor descriptor;
    descriptor.table = table;
    // The request block carries 32-bit numbers, so the descriptor travels as a registry id. It
    // lives on this function's stack and has to be unregistered before the return.
    const mac::PointerId id = mac::RegisterPointer(&descriptor);
    EngineBlock b{};
    b.param1 = int32_t(id);
    b.param2 = field;
    b.handle = uint32_t(copy);
    ExecuteEngineCall(kLogFieldValueRequest, &b);
    mac::UnregisterPointer(id);
    mac::DisposeHandle(copy);
    // A short value comes back in the block, held here to 80 characters; when there is a value
    // handle its content replaces this text.
    std::string text(reinterpret_cast<const char*>(b.stringValue + 1), std::min<size_t>(b.stringValue[0], 80));
    if (b.valueHandle != 0) {
        const Handle value = Handle(b.valueHandle);
        if (const uint8_t* bytes = mac::HandleData(value))
            text.assign(reinterpret_cast<const char*>(bytes), size_t(mac::GetHandleSize(value)));
        // The value's handle is this function's to free, and is freed even when the request
        // reported an error.
        mac::DisposeHandle(value);
    }
    // The error is looked at last, after the handles are released, and turns whatever was decoded
    // into an empty text.
    return b.error == 0 ? text : std::string();
}

void StoreNextLogName(const std::string& name) {
    // Both removals come before the test for an empty name, so an empty name clears the stored
    // one.
    RemoveString(kNextLogClearedId);
    RemoveString(kNextLogId);
    if (name.empty()) return;
    // The older entry goes only when a new name takes its place; clearing alone leaves it.
    RemoveString(kNextLogOlderId);
    WriteString(kNextLogId, "nLOG", name);
}

void OpenLogAfterDatabase(const std::string& structurePath) {
    // The earlier routine runs first, so the log is opened for a database that is already known as
    // open.
    if (gWrapped.rememberOpened) gWrapped.rememberOpened(structurePath);
    // A backup cut short left the log it had set aside: it goes back
    // before the log is opened.
    JoinLogLeftAsideByABackup(backup::GetLogFilePath());
    // True means that the database needs a log and none could be used; RequiredLogMissing passes
    // this on after the opening.
    gRequiredLogMissing = backup::OpenLogFileAtStartup();
    if (gRequiredLogMissing)
        LogStartupLine(StartupLogLevel::kError, "the database requires a log file and none can be used");
    if (backup::IsLogFileOpen())
        LogStartupLine(StartupLogLevel::kNotice, "changes are logged to " + backup::OpenLogPath());
}

void CloseLogThenDataFile() {
    // The log goes first, while the data file it belongs to is still open.
    backup::CloseLogFile();
    if (gWrapped.closeDataFile) gWrapped.closeDataFile();
}

void QuitCloseDataFile() {
    // Quitting closes the data file through a table of its own, so it needs this second wrapper to
    // keep the same order.
    backup::CloseLogFile();
    if (gWrapped.quitCloseDataFile) gWrapped.quitCloseDataFile();
}

}  // namespace

// Writes the table count, high byte first, then for each table its name slot and its field list.
// The vector is emptied first, and the result is true in each case.
bool BuildStructureSnapshot(std::vector<uint8_t>* out) {
    out->clear();
    const int16_t tables = structure::TableCount();
    out->push_back(uint8_t(uint16_t(tables) >> 8));
    out->push_back(uint8_t(tables));
    const Handle names = StructureTableNames();
    for (int16_t t = 1; t <= tables; ++t) {
        // Starts zeroed and is written even when there is no name, so each table takes the same
        // room before its list.
        uint8_t slot[kTableNameSlotSize] = {};
        // Table t needs t whole slots in the handle; its own begins after the t - 1 before it.
        if (names != 0 && mac::GetHandleSize(names) >= kTableNameSlotSize * t)
            std::memcpy(slot, mac::HandleData(names) + kTableNameSlotSize * (t - 1), kTableNameSlotSize);
        out->insert(out->end(), slot, slot + kTableNameSlotSize);
        AppendFieldList(structure::TableDefinitions(t), out);
    }
    return true;
}

// Can be run again: the tables are simply filled anew, and the two wrapped sets are guarded by a
// test before they are changed.
void InstallLogFile() {
    InstallLogRequests();
    backup::LogWriterHooks writer;
    writer.processTakesPart = transactions::ProcessTakesPartInJournal;
    writer.currentUser = [] { return uint16_t(VSecurityManager::GetCurrentUserID()); };
    writer.structureSnapshot = BuildStructureSnapshot;
    writer.logFailed = LogFailed;
    // A log grown to its limit asks the cache process for a backup, which
    // starts the next log; once asked (or running) it is not asked again.
    writer.requestBackup = [] {
        // The request is made first and the cache process woken after it, so that it finds the
        // request when it looks.
        backup::StartBackupNow();
        WakeCacheProcess();
    };
    writer.backupPending = [] {
        const backup::VBackupScheduler* scheduler = backup::TheBackupScheduler();
        // Both states count, requested and already running, because a backup that has started may
        // no longer stand as a request.
        return (scheduler != nullptr && scheduler->IsBackupRequested()) || BackupProcessNumber() != 0;
    };
    writer.carriedByCommits = true;
    backup::SetLogWriterHooks(writer);
    // Comes after the hooks are set, and goes with carriedByCommits above.
    backup::CarryLogEntriesInCommits();

    backup::LogLifeHooks life;
    life.dataFilePath = DataFilePath;
    life.readLocation = ReadLocation;
    // Locations are stored under the newer id alone; ReadLocation still knows the older one.
    life.storeLocation = [](const std::string& stored) { WriteString(kLocationId, "rLOG", stored); };
    life.deleteLocation = DeleteLocation;
    life.storeDataFilePath = [](const std::string& path) { WriteString(kDataPathId, "DATA", path); };
    life.storedDataFilePath = [] { return ReadString(kDataPathId); };
    life.usesLogFile = backup::DatabaseUsesLog;
    life.setUsesLogFile = [](bool uses) {
        // The flag is changed in memory and the header written at once, so the file on disk says
        // the same.
        backup::SetDatabaseUsesLog(uses);
        datafile::WriteDataFileHeader();
    };
    life.compareHeader = CompareHeader;
    life.reportMismatch = [](int16_t result) {
        LogStartupLine(StartupLogLevel::kWarning,
                       "the database log file does not match the data file (" + std::to_string(result) + ")");
        ReportLogMismatch(result);
    };
    life.saveDatabaseHeader = [] { datafile::WriteDataFileHeader(); };
    life.flushCache = [] { FlushDataCache(true); };
    life.alert = [](int16_t list, int16_t item) {
        // Written to the startup log as well as shown, so a trace remains when nobody is there to
        // see the alert.
        LogStartupLine(StartupLogLevel::kWarning, "the database log file cannot be used (alert " + std::to_string(list) +
                                                      "/" + std::to_string(item) + ")");
        ShowAlertStrings(list, item, 0, 0);
    };
    life.integrateLog = IntegrateAtOpening;
    life.readNextLogName = [] { return ReadString(kNextLogId); };
    life.storeNextLogName = StoreNextLogName;
    backup::SetLogLifeHooks(life);

    backup::LogViewerHooks viewer;
    viewer.listText = [](int16_t list, int16_t item) {
        uint8_t text[256] = {};
        GetResourceString(text, list, item);
        // An item without text is shown by its number.
        return text[0] != 0 ? std::string(reinterpret_cast<const char*>(text + 1), text[0]) : std::to_string(item);
    };
    viewer.tableName = [](int16_t table) {
        const Handle names = StructureTableNames();
        // Refuses table numbers below 1 or past the end of the name list before the slot's address
        // is worked out.
        if (table < 1 || names == 0 || mac::GetHandleSize(names) < kTableNameSlotSize * table) return std::string();
        const uint8_t* slot = mac::HandleData(names) + kTableNameSlotSize * (table - 1);
        // The length byte is held to what the slot can store, so a damaged one cannot read into
        // the next name.
        return std::string(reinterpret_cast<const char*>(slot + 1), std::min<size_t>(slot[0], kTableNameSlotSize - 1));
    };
    viewer.userName = [](int16_t user) {
        UserRecord record{};
        const Handle h = GetUserHandle(user);
        // A user who is gone or cannot be read appears by number, so old log entries can still be
        // listed.
        if (h == 0 || !ReadUserRecord(h, &record)) return std::to_string(user);
        return std::string(reinterpret_cast<const char*>(record.name + 1), std::min<size_t>(record.name[0], 31));
    };
    viewer.fieldValue = LogFieldValueText;
    backup::SetLogViewerHooks(viewer);

    // Taken as it stands, not built new, because InstallLanguageServices works on this table too.
    backup::JournalHooks journal = backup::GetJournalHooks();
    journal.logOpen = backup::IsLogFileOpen;
    journal.writeEntry = [](int16_t kind, std::span<const uint8_t> data) {
        // Entries from the journal belong to no table and no record, hence the two zeros.
        backup::WriteJournalEntry(uint8_t(kind), data, uint16_t(0), uint32_t(0));
    };
    backup::SetJournalHooks(journal);

    // The log as the rest of the program names it: its path (the volumes a
    // flush reaches), its folder, and its opening on demand.
    lang::RuntimeSupportHooks support = lang::GetRuntimeSupportHooks();
    support.logPath = OpenLogPathOrNone;
    lang::SetRuntimeSupportHooks(support);
    EngineFolderHooks folders = GetEngineFolderHooks();
    folders.logFileFolder = [](std::string* path) {
        const std::string log = OpenLogPathOrNone();
        const size_t slash = log.rfind('/');
        // Without an open log the path is empty and has no slash, so the caller gets false and its
        // path is left as it was.
        if (slash == std::string::npos) return false;
        *path = log.substr(0, slash + 1);
        return true;
    };
    SetEngineFolderHooks(folders);
    EngineDataHooks data = GetEngineDataHooks();
    data.openLogFile = OpenLogOnDemand;
    SetEngineDataHooks(data);

    RecordStoreHooks store;
    store.logEnabled = backup::IsLogFileOpen;
    // An address of 0 gives an entry without a place in the data file. Otherwise the place is the
    // address's segment and the position past the block's header, where the image itself begins.
    store.writeLogEntry = [](int16_t kind, int16_t table, int32_t record, std::span<const uint8_t> image,
                             uint32_t address) {
        // The flush writes the image after the block's header.
        const backup::LogDataPlace place =
            address == 0 ? backup::LogDataPlace{}
                         : backup::LogDataPlace{FlushSegmentOf(address), FlushPositionOf(address, kRecordBlockHeaderBytes)};
        backup::WriteJournalEntry(uint8_t(kind), image, uint16_t(table), uint32_t(record), place);
    };
    // A log that can take no more makes a change find no room.
    store.logVolumeFreeBytes = [] {
        // The smaller of the two limits counts: with 5 GB free on the volume and 1 MB left in the
        // log, the answer is 1 MB.
        const int64_t volume = DefaultRecordStoreHooks().logVolumeFreeBytes();
        return std::min<int64_t>(volume, backup::LogRoomLeft());
    };
    SetRecordStoreHooks(store);

    opening::StructureLoadHooks load = opening::GetStructureLoadHooks();
    load.journalStructure = [] { backup::WriteStructureToJournal(false); };
    opening::SetStructureLoadHooks(load);

    ShellForwardHooks forward = GetShellForwardHooks();
    forward.databaseJournal = [](JournalIdentity* out) {
        // Without a data file segment there is no identity to give, and out is left alone.
        if (TheDataFile().segments.empty()) return false;
        *out = DatabaseIdentity();
        return true;
    };
    SetShellForwardHooks(forward);

    opening::OpenDatabaseHooks open = opening::GetOpenDatabaseHooks();
    // Without this test a second install would store OpenLogAfterDatabase as its own earlier
    // routine, and it would call itself without end.
    if (open.rememberOpenedDatabase != OpenLogAfterDatabase) {
        gWrapped.rememberOpened = open.rememberOpenedDatabase;
        gWrapped.closeDataFile = open.closeDataFile;
        open.rememberOpenedDatabase = OpenLogAfterDatabase;
        open.closeDataFile = CloseLogThenDataFile;
        opening::SetOpenDatabaseHooks(open);
    }
    lifecycle::QuitHooks quit = lifecycle::GetQuitHooks();
    // The same guard for quitting; the two tables are tested apart because either may have been
    // set anew on its own.
    if (quit.closeDataFile != QuitCloseDataFile) {
        gWrapped.quitCloseDataFile = quit.closeDataFile;
        quit.closeDataFile = QuitCloseDataFile;
        lifecycle::SetQuitHooks(quit);
    }
}

// Has meaning once a database has been opened; before that, and after a reset, it is false.
bool RequiredLogMissing() { return gRequiredLogMissing; }

void ResetLogFile() {
    gRequiredLogMissing = false;
    // The full name is needed: it calls the backup code's function of the same name, not this one
    // again.
    backup::ResetLogFile();
    backup::ResetLogWriterHooks();
    backup::ResetLogLifeHooks();
    backup::SetLogViewerHooks({});
    gWrapped = Wrapped{};
}

}  // namespace shell
