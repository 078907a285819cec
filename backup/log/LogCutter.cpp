// The log file cutter (see LogCutter.h).
#include "backup/log/LogCutter.h"

#include <cerrno>
#include <vector>

#include "backup/log/LogWriter.h"
#include "platform/os/Files.h"

namespace backup {
namespace {

std::string CutterFolderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

bool CutterExists(const std::string& path) {
    int64_t size = 0;
    return os::GetFileSizeOfPath(path.c_str(), &size) == 0;
}

}  // namespace

std::string DiscardedLogName(const std::string& logPath) { return logPath + ".old"; }

int32_t xBackupLogCutter::CutLogFile(const std::string& logPath, const std::optional<std::string>& newName) {
    if (!CutterExists(logPath)) return 0;
    const std::string folder = CutterFolderOf(logPath);
    if (folder.empty()) return kLogErrNoFile;
    std::string kept;
    if (newName) {
        if (newName->empty() || newName->find('/') != std::string::npos) return EINVAL;
        kept = folder + *newName;
    } else {
        kept = DiscardedLogName(logPath);
        if (CutterExists(kept)) os::DeleteFile(kept.c_str());
    }
    LogFileHeader old;
    if (const int32_t e = ReadLogHeader(logPath, &old); e != 0) return e;
    // A kept log is never overwritten.
    if (const int32_t e = os::RenameFileNoReplace(logPath.c_str(), kept.c_str()); e != 0) return e;
    const uint32_t part = DatabaseLogPartNumber();
    const uint32_t next = newName ? part + 1 : 1;
    LogFileHeader fresh;
    fresh.SetStartMark(DatabaseIntegrationMark());
    fresh.SetLastMark(DatabaseIntegrationMark());
    fresh.logPartNumber = next;
    fresh.dataStamp = old.dataStamp;
    fresh.lastEntryOffset = old.lastEntryOffset;
    if (const int32_t e = CreateLogFileAt(logPath, fresh); e != 0) {
        os::DeleteFile(logPath.c_str());
        os::RenameFileNoReplace(kept.c_str(), logPath.c_str());
        SetDatabaseLogPartNumber(part);
        return e;
    }
    SetDatabaseLogPartNumber(next);
    return 0;
}

int32_t xBackupLogCutter::CutLogAtOperation(const std::string& logPath, int64_t operation) {
    int64_t position = 0;
    int32_t result = 0;
    LogFileHeader old;
    {
        xBackupLogParser parser(logPath);
        const xBackupError opened = parser.Open();
        if (opened.Code() != 0) return opened.Code();
        result = parser.Scan(true).Code();
        position = parser.GetOperationPosition(operation);
        old = parser.FileHeader();
    }
    int32_t fd = -1;
    if (const int32_t e = os::OpenFile(logPath.c_str(), os::FileAccess::kReadWrite, os::FileSharing::kAll, false, &fd);
        e != 0)
        return e;
    int32_t e = os::SetFileSize(fd, position);
    os::CloseFile(fd);
    if (e != 0) return e;
    int64_t lastEntry = 0;
    uint32_t entries = 0;
    {
        xBackupLogParser parser(logPath);
        parser.Open();
        parser.Scan(false);
        entries = uint32_t(parser.EntriesOfLastScan());
        lastEntry = parser.LastEntryStart();
    }
    LogFileHeader cut = old;
    cut.entryCount = entries;
    cut.SetLastMark(operation);
    // The entry the header names as the last is the one the cut ends with.
    cut.lastEntryOffset = uint32_t(lastEntry);
    if ((e = WriteLogHeaderAt(logPath, cut, false)) != 0) return e;
    return result;
}

int32_t xBackupLogCutter::CopyAndCutAtOperation(const std::string& logPath, int64_t operation,
                                                std::string* copyPath) {
    const std::string copy = TimeStampedName(logPath);
    int32_t in = -1;
    int32_t out = -1;
    int32_t e = os::OpenFile(logPath.c_str(), os::FileAccess::kRead, os::FileSharing::kAll, false, &in);
    if (e == 0) e = os::OpenFile(copy.c_str(), os::FileAccess::kWrite, os::FileSharing::kAll, true, &out);
    std::vector<uint8_t> buffer(kLogReadBufferSize);
    for (int64_t at = 0; e == 0;) {
        size_t got = 0;
        if ((e = os::ReadFileAt(in, buffer.data(), buffer.size(), at, &got)) != 0 || got == 0) break;
        size_t done = 0;
        e = os::WriteFileAt(out, buffer.data(), got, at, &done);
        at += int64_t(got);
    }
    if (e == 0 && out >= 0) e = os::SyncFile(out);
    if (in >= 0) os::CloseFile(in);
    if (out >= 0) os::CloseFile(out);
    // Without a whole copy the full log would be lost by the cut.
    if (e != 0) {
        if (out >= 0) os::DeleteFile(copy.c_str());
        return e;
    }
    if (copyPath) *copyPath = copy;
    return CutLogAtOperation(logPath, operation);
}

}  // namespace backup
