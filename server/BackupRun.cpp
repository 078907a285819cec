// The backup run (see BackupRun.h).
#include "server/BackupRun.h"

#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <vector>

#include "backup/log/LogCutter.h"
#include "backup/log/LogLife.h"
#include "backup/log/LogWriter.h"
#include "backup/names/ArchiveNames.h"
#include "backup/settings/BackupObjects.h"
#include "database/datafile/DataFileHeader.h"
#include "engine/core/DataSegmentIO.h"
#include "server/DatabaseServices.h"
#include "server/StartupLog.h"
#include "toolbox/files/VPath.h"
#include "toolbox/streams/archive/VFileFolderStream.h"
#include "toolbox/streams/archive/VFileFolderUnStream.h"

namespace shell {
namespace {

constexpr OSType kArchiveType = 0x5137424B;     // 'Q7BK'
constexpr OSType kLogArchiveType = 0x5137424C;  // 'Q7BL'
constexpr OSType kArchiveCreator = 0x51373036;  // 'Q706'
constexpr int16_t kInterrupted = 218;
constexpr int32_t kMegabyte = 1048576;
constexpr int32_t kSecondsPerMinute = 60;

struct RunRecord {
    std::string archive;
    std::string logArchive;
} gLastRun;

VText BrPathText(const std::string& path) {
    VText text;
    NativeToPathText(path.c_str(), text);
    return text;
}

bool BrExists(const std::string& path) {
    std::error_code ec;
    return std::filesystem::exists(path, ec);
}

std::string BrWithoutExtension(std::string path) {
    const size_t slash = path.rfind('/');
    const size_t dot = path.rfind('.');
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) path.resize(dot);
    return path;
}

std::string BrFolderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::vector<std::string> SegmentPaths() {
    std::vector<std::string> paths;
    for (const auto& s : TheDataFile().segments)
        if (s.path[0] != 0) paths.emplace_back(reinterpret_cast<const char*>(s.path + 1), s.path[0]);
    return paths;
}

void Journal(const std::string& error, VDateRecord start, int32_t startTime) {
    LogStartupLine(StartupLogLevel::kError, "backup: " + error);
    backup::VBackupJournal* journal = backup::TheBackupJournal();
    if (journal == nullptr) return;
    const backup::SchedulerClock clock = backup::SystemSchedulerClock();
    journal->WriteBackupAbortedEntry(error, start, startTime, start, startTime, clock.today(), clock.now());
}

// The archives are written without giving the processor up: the database
// they copy cannot change under them.
void NoYieldProgress(int32_t, uint64_t, uint64_t, bool*) {}

void Configure(VFileFolderStream& writer, const backup::BackupSettings& s, OSType type) {
    writer.SetFileType(type);
    writer.SetCreator(kArchiveCreator);
    writer.SetCompression(s.compressionRate);
    writer.SetSegmentSize(s.segmentSize > 0 ? s.segmentSize * kMegabyte : 0);
    writer.SetProgressHook(NoYieldProgress);
}

// The archive's first file as written (a segmented one's first part).
std::string FirstPathOf(const VFileFolderStream& writer, const std::string& proposed) {
    VText first;
    writer.GetFirstPath(first);
    char native[4096] = {};
    if (!PathTextToNative(first, native, int32_t(sizeof native)) || native[0] == 0) return proposed;
    return native;
}

// The verifying read: the catalogue, then every entry read and checked
// without writing anything. missing and damaged: the codes of the stage.
int16_t Verify(const std::string& path, bool readAll, int16_t missing, int16_t damaged) {
    if (!BrExists(path)) return missing;
    VFileFolderUnStream reader;
    if (reader.SetArchivePath(BrPathText(path)) != 0) return missing;
    reader.SetProgressHook(NoYieldProgress);
    int16_t error = reader.ReadCatalogue();
    if (error == 0 && readAll) error = reader.Unpack();
    if (error == kInterrupted) return kBackupCancelled;
    return error == 0 ? int16_t(0) : damaged;
}

void MakePrivate(const std::string& path) {
    if (!path.empty()) ::chmod(path.c_str(), S_IRUSR | S_IWUSR);
}

// A set whose archive is already on disk is never written over: the next
// free number is taken.
int32_t FreeSetNumber(backup::BackupSettings s, const std::string& data) {
    int32_t next = s.currentBackupSet + 1;
    for (int32_t tries = 0; tries < 10000; ++tries, ++next) {
        s.currentBackupSet = next - 1;
        if (!BrExists(backup::MakeArchiveName(s, data))) return next;
    }
    return s.currentBackupSet + 1;
}

int16_t WriteLogArchive(const backup::BackupSettings& s, const std::string& data, const std::string& log,
                        std::string* written) {
    const std::string path = backup::MakeLogArchiveName(s, data, int32_t(backup::DatabaseLogPartNumber()), false);
    VFileFolderStream writer;
    Configure(writer, s, kLogArchiveType);
    if (writer.SetArchivePath(BrPathText(path)) != 0) return kBackupLogArchiveFailed;
    VText empty;
    if (writer.AddItem(new VFile(BrPathText(log)), nullptr, empty) != 0) return kBackupLogArchiveFailed;
    const int16_t error = writer.Pack();
    *written = FirstPathOf(writer, path);
    if (error == kInterrupted) return kBackupCancelled;
    if (error != 0) return kBackupLogArchiveFailed;
    MakePrivate(*written);
    return 0;
}

int16_t WriteMainArchive(const backup::BackupSettings& s, const std::string& structure, const std::string& path,
                         std::string* written) {
    VFileFolderStream writer;
    Configure(writer, s, kArchiveType);
    writer.SetRedundancy(s.redundancy);
    writer.SetInterlacing(s.interlacing);
    writer.SetBaseFolder(BrPathText(BrFolderOf(structure)));
    if (writer.SetArchivePath(BrPathText(path)) != 0) return kBackupArchiveFailed;
    auto add = [&](const std::string& file, const std::string& tag) {
        if (!BrExists(file)) return true;
        return writer.AddItem(new VFile(BrPathText(file)), nullptr, BrPathText(tag)) == 0;
    };
    bool ok = true;
    if (s.includeDataFile) {
        const std::vector<std::string> segments = SegmentPaths();
        for (size_t n = 0; n < segments.size(); ++n) ok = add(segments[n], SegmentEntryName(int32_t(n + 1))) && ok;
        if (!segments.empty()) ok = add(BrWithoutExtension(segments[0]) + ".Q7R", kDataResourceEntry) && ok;
    }
    if (s.includeStructureFile && BrExists(structure)) {
        ok = add(BrWithoutExtension(structure) + ".RSR", kStructureResourceEntry) && ok;
        ok = add(structure, kStructureEntry) && ok;
    }
    const std::string preferences = BrFolderOf(structure) + "Preferences";
    if (BrExists(preferences)) {
        VText folder = BrPathText(preferences);
        writer.AddFolder(folder);
    }
    for (auto it = s.includedFiles.rbegin(); it != s.includedFiles.rend(); ++it) {
        std::string included = *it;
        if (const size_t at = included.find("./"); at != std::string::npos)
            included.replace(at, 2, BrFolderOf(structure));
        if (!BrExists(included)) continue;
        VText text = BrPathText(included);
        if (std::filesystem::is_directory(included))
            writer.AddFolder(text);
        else
            writer.AddFile(text);
    }
    if (!ok) return kBackupArchiveFailed;
    const int16_t error = writer.Pack();
    *written = FirstPathOf(writer, path);
    if (error == kInterrupted) return kBackupCancelled;
    if (error != 0) return kBackupArchiveFailed;
    MakePrivate(*written);
    return 0;
}

}  // namespace

std::string SegmentEntryName(int32_t segment) {
    char text[16];
    std::snprintf(text, sizeof text, "%s%4d", kDataEntryPrefix, int(segment));
    return text;
}

const std::string& LastBackupArchive() { return gLastRun.archive; }
const std::string& LastLogBackupArchive() { return gLastRun.logArchive; }

int16_t MakeBackupArchives() {
    gLastRun = RunRecord{};
    backup::BackupSettings* settings = backup::TheBackupSettings();
    const std::vector<std::string> segments = SegmentPaths();
    if (settings == nullptr || segments.empty()) return kBackupArchiveFailed;
    if (backup::VBackupPref* pref = backup::TheBackupPref()) pref->LoadSettings(false);
    backup::BackupSettings& s = *backup::TheBackupSettings();
    const std::string data = segments[0];
    const std::string structure = OpenStructurePath();
    const backup::SchedulerClock clock = backup::SystemSchedulerClock();
    const VDateRecord startDate = clock.today();
    const int32_t startTime = clock.now();
    std::error_code ec;
    if (s.destinationFolder.empty()) s.destinationFolder = BrFolderOf(data);
    std::filesystem::create_directories(s.destinationFolder, ec);
    if (!std::filesystem::is_directory(s.destinationFolder, ec)) {
        Journal("Destination folder can not be created : " + s.destinationFolder, startDate, startTime);
        return kBackupNoDestination;
    }
    std::vector<std::string> deletedArchives, deletedLogArchives;
    // The only kept set is never deleted before its successor is verified.
    const bool eraseFirst = s.eraseOldBackupBefore && s.setNumberEnabled && s.setNumber >= 2;
    if (eraseFirst) backup::DeleteOldestKeptSet(s, data, &deletedArchives, &deletedLogArchives);
    const int32_t set = FreeSetNumber(s, data);
    backup::BackupSettings named = s;
    named.currentBackupSet = set - 1;
    const bool logMode = backup::IsLogFileOpen() && s.includeDataFile;
    const std::string log = logMode ? backup::OpenLogPath() : std::string();
    int16_t status = 0;
    std::string logArchive, archive;
    if (logMode) {
        backup::CloseLogFile();
        status = WriteLogArchive(named, data, log, &logArchive);
    }
    if (status == 0)
        status = WriteMainArchive(named, structure, backup::MakeArchiveName(named, data), &archive);
    if (status == 0) status = Verify(archive, s.checkArchiveFile, kBackupArchiveMissing, kBackupArchiveDamaged);
    if (status == 0 && logMode && s.checkArchiveFile)
        status = Verify(logArchive, true, kBackupLogArchiveMissing, kBackupLogArchiveDamaged);
    if (status != 0) {
        backup::DeleteFailedArchives(named, data, nullptr, nullptr);
        if (!logArchive.empty()) std::filesystem::remove(logArchive, ec);
        // The log was only closed: it goes on as it was.
        if (logMode) backup::OpenLogFileAtStartup(log);
        Journal(status == kBackupCancelled ? "Backup canceled by user." : "Error during Backup.", startDate,
                startTime);
        return status;
    }
    if (!eraseFirst && s.setNumberEnabled && s.setNumber > 0) {
        backup::DeleteOldestKeptSet(named, data, &deletedArchives, &deletedLogArchives);
    }
    // Archived and verified: the log begins afresh (the old one kept as
    // ".old" until the next successful backup deletes it).
    if (logMode) {
        std::filesystem::remove(backup::DiscardedLogName(log), ec);
        backup::xBackupLogCutter::CutLogFile(log, std::nullopt);
    }
    backup::SetDatabaseLogReady(true);
    datafile::WriteDataFileHeader();
    if (logMode)
        backup::OpenLogFileAtStartup(log);
    else if (backup::DatabaseUsesLog() && !backup::IsLogFileOpen())
        backup::SelectLogFileByName(backup::kNewLogMarker);
    s.lastBackupPath = archive;
    s.lastLogBackupPath = logArchive;
    s.lastBackupDate = startDate;
    s.lastBackupTime = startTime - startTime % kSecondsPerMinute;
    s.currentBackupSet = set;
    if (backup::VBackupPref* pref = backup::TheBackupPref()) pref->WriteSettings();
    if (backup::VBackupJournal* journal = backup::TheBackupJournal())
        journal->WriteFullBackupEntry(archive, deletedArchives, logArchive, deletedLogArchives, {}, {}, startDate,
                                      startTime, startDate, startTime, clock.today(), clock.now());
    gLastRun = RunRecord{archive, logArchive};
    return 0;
}

}  // namespace shell
