// The log file's life (see LogLife.h).
#include "backup/log/LogLife.h"

#include <algorithm>
#include <cctype>

#include "backup/log/LogFile.h"
#include "backup/log/LogWriter.h"
#include "engine/core/TableContexts.h"
#include "platform/os/Files.h"

namespace backup {
namespace {

constexpr int16_t kLogAlertList = 171;
constexpr int16_t kAlertLogUnusable = 14;
constexpr int16_t kAlertDataFileMoved = 15;
constexpr int16_t kAlertLogToIntegrate = 6;
constexpr int16_t kRequiredLogList = 175;
constexpr int16_t kAlertRequiredLog = 3;

LogLifeHooks& LifeHooks() {
    static LogLifeHooks hooks;
    return hooks;
}

std::string DataFile() { return LifeHooks().dataFilePath ? LifeHooks().dataFilePath() : std::string(); }

std::string LifeFolderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

bool EndsWithLogExtension(const std::string& name) {
    if (name.size() < 4) return false;
    std::string ext = name.substr(name.size() - 4);
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return ext == ".q7l";
}

void LifeAlert(int16_t list, int16_t item) {
    if (LifeHooks().alert) LifeHooks().alert(list, item);
}

void LifeSaveHeader() {
    if (LifeHooks().saveDatabaseHeader) LifeHooks().saveDatabaseHeader();
}

void LifeFlush() {
    if (LifeHooks().flushCache) LifeHooks().flushCache();
}

void StoreLocation(const std::string& logPath) {
    const std::string data = DataFile();
    if (LifeHooks().deleteLocation) LifeHooks().deleteLocation(1 | 2);
    if (LifeHooks().storeLocation) LifeHooks().storeLocation(StoredLocationForm(logPath, data));
    if (LifeHooks().storeDataFilePath) LifeHooks().storeDataFilePath(data);
}

// The previous log closed for a new one: the next change gives the data
// file a new stamp.
void ClosePrevious() {
    CloseLogFile();
    SetRenewStampFlag(true);
}

// The log at path in use after it was made or opened.
void Adopt(const std::string& path) {
    StoreLocation(path);
    SetDatabaseLogReady(true);
    SetRenewStampFlag(false);
    if (LifeHooks().setUsesLogFile) LifeHooks().setUsesLogFile(true);
    SetLogFileUsed(true);
    WriteStructureToJournal(true);
    LifeSaveHeader();
}

// Opens the log at path and checks it: 0 when in use, else the check's
// result or the open error (negated errno).
int16_t OpenAndCheck(const std::string& path) {
    if (const int32_t e = UseLogFile(path); e != 0) return int16_t(-e);
    return CheckOpenedLogHeader();
}

// A log whose header proves its end and asks for the integration is read
// once, by the integration: its entries are checked (and a damaged one cut
// away) by the use that follows it.
bool IntegrationAhead(const std::string& path) {
    if (!LifeHooks().integrateLog || !LifeHooks().compareHeader) return false;
    LogFileHeader header;
    if (!ReadLogHeaderEndingFile(path, &header) || LifeHooks().compareHeader(header) != kLogToIntegrate) return false;
    ExpectWholeLogReading(path);
    return true;
}

}  // namespace

void SetLogLifeHooks(const LogLifeHooks& hooks) { LifeHooks() = hooks; }
const LogLifeHooks& GetLogLifeHooks() { return LifeHooks(); }
void ResetLogLifeHooks() { LifeHooks() = LogLifeHooks{}; }

std::string DefaultLogPath(const std::string& dataFilePath) {
    const size_t slash = dataFilePath.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : dataFilePath.substr(0, slash + 1);
    std::string name = slash == std::string::npos ? dataFilePath : dataFilePath.substr(slash + 1);
    if (const size_t dot = name.rfind('.'); dot != std::string::npos && dot > 0) name.resize(dot);
    name += ".Q7L";
    if (name.size() > kLogNameLimit) name.resize(kLogNameLimit);
    return folder + name;
}

std::string StoredLocationForm(const std::string& logPath, const std::string& dataFilePath) {
    const std::string folder = LifeFolderOf(dataFilePath) + "/";
    if (!dataFilePath.empty() && logPath.size() > folder.size() && logPath.compare(0, folder.size(), folder) == 0)
        return "/" + logPath.substr(folder.size());
    return logPath;
}

std::string ResolveStoredLocation(const std::string& stored, const std::string& dataFilePath) {
    if (stored.empty()) return {};
    // "/Logs/Base.Q7L" is taken in the data file's folder when the file is
    // there, so that a moved database still finds its log; otherwise the
    // text is a full path.
    const std::string relative = LifeFolderOf(dataFilePath) + stored;
    int64_t size = 0;
    if (stored[0] == '/' && os::GetFileSizeOfPath(relative.c_str(), &size) == 0) return relative;
    return stored;
}

std::string GetLogFilePath(bool* full) {
    std::string stored;
    if (full) *full = false;
    if (!LifeHooks().readLocation || !LifeHooks().readLocation(&stored) || stored.empty()) return {};
    const std::string resolved = ResolveStoredLocation(stored, DataFile());
    if (full) *full = resolved == stored;
    return resolved;
}

bool DataFileMoved() {
    const std::string stored = LifeHooks().storedDataFilePath ? LifeHooks().storedDataFilePath() : std::string();
    return LifeFolderOf(stored) != LifeFolderOf(DataFile());
}

int16_t CheckOpenedLogHeader() {
    if (!IsLogFileOpen()) return kLogOtherDatabase;
    const int16_t result = LifeHooks().compareHeader ? LifeHooks().compareHeader(OpenLogHeader()) : kLogMatches;
    if (result == kLogOtherDatabase || result == kLogPartAhead || result == kLogOlderThanData) {
        if (LifeHooks().reportMismatch) LifeHooks().reportMismatch(result);
        DropLogFile();
    }
    return result;
}

bool OpenLogFileAtStartup(const std::optional<std::string>& path) {
    const bool moved = DataFileMoved();
    bool full = false;
    const std::string target = path ? *path : GetLogFilePath(&full);
    const bool uses = LifeHooks().usesLogFile && LifeHooks().usesLogFile();
    if (target.empty() && !uses) return false;
    int16_t result = kErrLogMissing;
    if (!target.empty()) result = IntegrationAhead(target) ? kLogToIntegrate : OpenAndCheck(target);
    // A log holding operations the data file lacks (a kill after the last
    // flush, a restored backup) is integrated when the settings allow it;
    // one left unintegrated stays in use, as a cancelled integration
    // leaves it (reported).
    if (result == kLogToIntegrate && LifeHooks().integrateLog) {
        DropLogFile();
        LifeHooks().integrateLog(target);
        ForgetWholeLogReading();
        result = OpenAndCheck(target);
    }
    if (result == kLogToIntegrate) {
        LifeAlert(kLogAlertList, kAlertLogToIntegrate);
        result = kLogMatches;
    }
    if (result == kLogMissingOperations) DropLogFile();
    if (result != kLogMatches) {
        LifeAlert(kLogAlertList, moved ? kAlertDataFileMoved : kAlertLogUnusable);
        // Nobody to choose another: the location is forgotten.
        if (LifeHooks().deleteLocation) LifeHooks().deleteLocation(1 | 2 | 4);
    } else {
        StoreLocation(target);
        SetLogFileUsed(true);
        WriteStructureToJournal(true);
    }
    if (!IsLogFileOpen() && !path && uses) {
        LifeAlert(kRequiredLogList, kAlertRequiredLog);
        return true;
    }
    if (IsLogFileOpen() && !uses && LifeHooks().setUsesLogFile) LifeHooks().setUsesLogFile(true);
    return false;
}

int16_t StartNewLogFile(const std::string& path, uint32_t part) {
    const LogFileHeader fresh = FreshLogHeader(part);
    if (const int32_t e = CreateLogFileAt(path, fresh); e != 0) return int16_t(-e);
    ClosePrevious();
    if (const int32_t e = UseLogFile(path); e != 0) return int16_t(-e);
    SetDatabaseLogPartNumber(part);
    Adopt(path);
    LifeFlush();
    return 0;
}

int16_t SelectLogFileByName(const std::string& name) {
    const std::string data = DataFile();
    if (data.empty()) return kErrLogMissing;
    if (name == kOpenLogMarker) {
        const std::string current = IsLogFileOpen() ? OpenLogPath() : GetLogFilePath();
        if (current.empty()) return kErrLogMissing;
        if (IsLogFileOpen()) return 0;
        const int16_t result = OpenAndCheck(current);
        if (result != kLogMatches) {
            DropLogFile();
            return result < 0 ? result : kErrLogMissing;
        }
        Adopt(current);
        LifeFlush();
        return 0;
    }
    if (!DatabaseLogReady()) return kErrLogNotReady;
    if (name == kNewLogMarker) {
        const std::string current = IsLogFileOpen() ? OpenLogPath() : GetLogFilePath();
        return StartNewLogFile(current.empty() ? DefaultLogPath(data) : current, 1);
    }
    // Only a bare log name in the data file's folder: nothing else there
    // (least of all the data file) can be made a log.
    if (name.empty() || name.find('/') != std::string::npos || name == "." || name == ".." ||
        name.find('\0') != std::string::npos || !EndsWithLogExtension(name))
        return kErrBadLogName;
    const std::string path = LifeFolderOf(data) + "/" + name;
    if (path == data) return kErrBadLogName;
    return StartNewLogFile(path, DatabaseLogPartNumber() + 1);
}

void StopUsingLog() {
    CloseLogFile();
    if (LifeHooks().deleteLocation) LifeHooks().deleteLocation(1 | 2 | 4);
    if (LifeHooks().setUsesLogFile) LifeHooks().setUsesLogFile(false);
    SetLogFileUsed(false);
    SetRenewStampFlag(true);
    LifeSaveHeader();
    LifeFlush();
}

std::string GetNextLogName() { return LifeHooks().readNextLogName ? LifeHooks().readNextLogName() : std::string(); }

void SetNextLogName(const std::string& name) {
    if (LifeHooks().storeNextLogName) LifeHooks().storeNextLogName(name);
}

}  // namespace backup
