// The log file cutter (see LogCutter.h).
#include "backup/log/LogCutter.h"

#include <algorithm>
#include <cerrno>
#include <vector>

#include "backup/log/LogWriter.h"
#include "platform/os/Files.h"

namespace backup {
namespace {

// Replaces, shortens and rejoins log files through whole-file steps: rename, create, copy,
// truncate, header rewrite. Starting a new log moves the current one away and creates an empty one
// carrying the data file's integration mark; the new part number is set only after that creation
// succeeds. Cutting at an operation scans the log for the place to truncate, then scans again so
// that the header describes what is left. Joining scans both logs and builds the result in a third
// file before either source is touched.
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
    // No log under that path counts as success: nothing is renamed and the part number stays as it
    // was.
    if (!CutterExists(logPath)) return 0;
    const std::string folder = CutterFolderOf(logPath);
    // The folder is the path up to its last slash, "/data/" for "/data/base.log"; a bare file name
    // has none and is refused.
    if (folder.empty()) return kLogErrNoFile;
    std::string kept;
    if (newName) {
        if (newName->empty() || newName->find('/') != std::string::npos) return EINVAL;
        kept = folder + *newName;
    } else {
        kept = DiscardedLogName(logPath);
        // The ".old" name is the same each time, so the file of the previous unnamed cut must go
        // before a rename that does not replace.
        if (CutterExists(kept)) os::DeleteFile(kept.c_str());
    }
    LogFileHeader old;
    // Read before the rename: the new log takes over the data stamp, and a failure here leaves the
    // log under its own name.
    if (const int32_t e = ReadLogHeader(logPath, &old); e != 0) return e;
    // A kept log is never overwritten.
    if (const int32_t e = os::RenameFileNoReplace(logPath.c_str(), kept.c_str()); e != 0) return e;
    const uint32_t part = DatabaseLogPartNumber();
    // From part 4, a named cut makes part 5 and an unnamed one part 1.
    const uint32_t next = newName ? part + 1 : 1;
    LogFileHeader fresh;
    fresh.SetStartMark(DatabaseIntegrationMark());
    fresh.SetLastMark(DatabaseIntegrationMark());
    fresh.logPartNumber = next;
    fresh.dataStamp = old.dataStamp;
    fresh.lastEntryOffset = old.lastEntryOffset;
    if (const int32_t e = CreateLogFileAt(logPath, fresh); e != 0) {
        // A half-made file would keep the name occupied and stop the old log from getting it back.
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
        // The scan's error is held back, not returned: the cut goes on and the caller receives the
        // code at the end.
        result = parser.Scan(true).Code();
        position = parser.GetOperationPosition(operation);
        // Start mark, part number and data stamp survive the cut through this copy of the header.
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
        // The first scan covered entries that are now gone, so the count and the last entry's
        // offset are taken again from the shortened file.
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
        // A read of 0 bytes is the normal end of the file and leaves e at 0.
        if ((e = os::ReadFileAt(in, buffer.data(), buffer.size(), at, &got)) != 0 || got == 0) break;
        size_t done = 0;
        e = os::WriteFileAt(out, buffer.data(), got, at, &done);
        at += int64_t(got);
    }
    // Synced before the cut, since afterwards the copy alone holds the removed entries.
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

namespace backup {
namespace {

// Copies count bytes of in from offset from to out at offset to.
int32_t CopyRange(int32_t in, int64_t from, int32_t out, int64_t to, int64_t count) {
    std::vector<uint8_t> buffer(kLogReadBufferSize);
    while (count > 0) {
        size_t got = 0;
        const size_t want = size_t(std::min<int64_t>(count, int64_t(buffer.size())));
        if (const int32_t e = os::ReadFileAt(in, buffer.data(), want, from, &got); e != 0) return e;
        // The caller's range comes from a scan, so a file ending inside it is an error, not a
        // normal end.
        if (got == 0) return EIO;
        size_t done = 0;
        if (const int32_t e = os::WriteFileAt(out, buffer.data(), got, to, &done); e != 0) return e;
        from += int64_t(got);
        to += int64_t(got);
        count -= int64_t(got);
    }
    return 0;
}

// What the join needs of one log, as offsets from the start of its file: the bytes from firstEntry
// up to validEnd are its usable entries.
struct ScannedLog {
    LogFileHeader header;
    int64_t firstEntry = kFirstEntryOffset;
    int64_t validEnd = 0;
    int64_t lastEntry = 0;
    uint32_t entries = 0;
};

int32_t ScanLog(const std::string& path, ScannedLog* out) {
    xBackupLogParser parser(path);
    const xBackupError opened = parser.Open();
    // Kept apart from other failures because the join accepts a missing later log.
    if (opened.Code() == kLogErrNoFile) return ENOENT;
    if (opened.Code() != 0) return EIO;
    parser.Scan(false);
    out->header = parser.FileHeader();
    out->firstEntry = parser.FirstEntryOffset();
    out->validEnd = parser.ValidEnd();
    out->lastEntry = parser.LastEntryStart();
    out->entries = uint32_t(parser.EntriesOfLastScan());
    return 0;
}

}  // namespace

// Unlike CutLogFile, the new log is part 1 in every case and its header keeps 0 as the last
// entry's offset.
int32_t SetLogAside(const std::string& logPath, const std::string& asidePath) {
    LogFileHeader old;
    if (const int32_t e = ReadLogHeader(logPath, &old); e != 0) return e;
    if (const int32_t e = os::RenameFileNoReplace(logPath.c_str(), asidePath.c_str()); e != 0) return e;
    const uint32_t part = DatabaseLogPartNumber();
    LogFileHeader fresh;
    fresh.SetStartMark(DatabaseIntegrationMark());
    fresh.SetLastMark(DatabaseIntegrationMark());
    fresh.logPartNumber = 1;
    fresh.dataStamp = old.dataStamp;
    if (const int32_t e = CreateLogFileAt(logPath, fresh); e != 0) {
        os::DeleteFile(logPath.c_str());
        os::RenameFileNoReplace(asidePath.c_str(), logPath.c_str());
        SetDatabaseLogPartNumber(part);
        return e;
    }
    SetDatabaseLogPartNumber(1);
    return 0;
}

int32_t JoinAsideLog(const std::string& asidePath, const std::string& logPath, uint32_t* part) {
    ScannedLog aside, later;
    if (const int32_t e = ScanLog(asidePath, &aside); e != 0) return e;
    const int32_t laterScan = ScanLog(logPath, &later);
    // With no later log the aside one is put back alone.
    if (laterScan != 0 && laterScan != ENOENT) return laterScan;
    const std::string joined = asidePath + ".join";
    os::DeleteFile(joined.c_str());
    int32_t in = -1, out = -1;
    int32_t e = os::OpenFile(asidePath.c_str(), os::FileAccess::kRead, os::FileSharing::kAll, false, &in);
    if (e == 0) e = os::OpenFile(joined.c_str(), os::FileAccess::kReadWrite, os::FileSharing::kAll, true, &out);
    // Copying stops at validEnd, so later entries follow directly on the last usable one.
    if (e == 0) e = CopyRange(in, 0, out, 0, aside.validEnd);
    if (in >= 0) os::CloseFile(in);
    in = -1;
    LogFileHeader header = aside.header;
    header.entryCount = aside.entries;
    header.lastEntryOffset = uint32_t(aside.lastEntry);
    if (e == 0 && laterScan == 0 && later.entries > 0) {
        e = os::OpenFile(logPath.c_str(), os::FileAccess::kRead, os::FileSharing::kAll, false, &in);
        // The later log's own header is skipped; only its entries are appended.
        if (e == 0) e = CopyRange(in, later.firstEntry, out, aside.validEnd, later.validEnd - later.firstEntry);
        if (in >= 0) os::CloseFile(in);
        header.entryCount = aside.entries + later.entries;
        // The last entry moves with its block: if the aside log ends at 1000 and the later one has
        // entries from 36 and its last at 236, the offset becomes 1200.
        header.lastEntryOffset = uint32_t(aside.validEnd + (later.lastEntry - later.firstEntry));
        header.SetLastMark(later.header.LastMark());
    }
    // The copied bytes began with the aside log's old header; the updated one now overwrites it at
    // offset 0.
    if (e == 0) {
        uint8_t bytes[kLogFileHeaderSize];
        EncodeLogFileHeader(header, bytes);
        size_t done = 0;
        e = os::WriteFileAt(out, bytes, sizeof bytes, 0, &done);
    }
    if (e == 0) e = os::SyncFile(out);
    if (out >= 0) os::CloseFile(out);
    // Until this rename both source logs are unchanged, so a failure up to here costs only the
    // joined file.
    if (e == 0) e = os::RenameFile(joined.c_str(), logPath.c_str());
    if (e != 0) {
        os::DeleteFile(joined.c_str());
        return e;
    }
    os::DeleteFile(asidePath.c_str());
    if (part != nullptr) *part = aside.header.logPartNumber;
    return 0;
}

}  // namespace backup
