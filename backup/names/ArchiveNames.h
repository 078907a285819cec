// The names of backup archives, log archives and their segments, built
// from the data file's name so that several databases share one
// destination folder, and the deletion of one backup set's archives.
//
// Set n's archive is "Base[000n].QBK"; the log archive written with it is
// "Base[n-1].QBL", or "Base[n-1-part].QBL" for a later part of the log;
// segment k of an archive inserts "-k" (four digits) before the closing
// bracket. A log archive's segments carry "-S" before their number, which
// a log part never has, so that stripping a segment suffix never eats a
// part number.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "backup/scheduler/BackupSettings.h"

class VString;

namespace backup {

inline constexpr const char* kArchiveExtension = ".QBK";
inline constexpr const char* kLogArchiveExtension = ".QBL";
inline constexpr const char* kLogFileExtension = ".Q7L";

// Drops the last '.' and what follows; a name without one stays whole.
void RemoveExtension(std::string& name);
// The data file's name without folder and extension.
std::string ArchiveBaseName(const std::string& dataFilePath);
// "[" n in four digits at least "]".
std::string SetNumberText(int32_t n);
// "[" set "-" part "]", four digits each at least.
std::string SetAndPartText(int32_t set, int32_t part);

// The main archive of the next set (currentBackupSet + 1).
std::string MakeArchiveName(const BackupSettings& settings, const std::string& dataFilePath);
// With logFileName false, the log archive of the current set (the part only
// when logPart is not 1), in the destination folder; with it true the log
// file's own name, always with set and part, without folder.
std::string MakeLogArchiveName(const BackupSettings& settings, const std::string& dataFilePath, int32_t logPart,
                               bool logFileName);

// Deletes from the destination folder the archives of set n (when
// deletedArchives is given) and the log archives of set n - 1 (when
// deletedLogArchives is given), their segments and parts included; lists
// the lowered names of the files deleted. Names are matched from their
// start, ignoring case: base name "[" set, then "]" or a suffix, then the
// extension. 0.
int32_t DeleteArchiveSet(const BackupSettings& settings, const std::string& dataFilePath, int32_t n,
                         std::vector<std::string>* deletedArchives, std::vector<std::string>* deletedLogArchives);
int32_t DeleteOldestKeptSet(const BackupSettings& settings, const std::string& dataFilePath,
                            std::vector<std::string>* deletedArchives, std::vector<std::string>* deletedLogArchives);
int32_t DeleteFailedArchives(const BackupSettings& settings, const std::string& dataFilePath,
                             std::vector<std::string>* deletedArchives, std::vector<std::string>* deletedLogArchives);

// The archive writer's and reader's naming of part `part` of an archive:
// first and firstSegmented are the name cut after its closing "]", tail
// the rest (the extension). Part 0 strips a segment suffix from first in
// place; part 1 names the first part (segmented or not); part k > 1 names
// segment k.
void MakeSegmentName(std::string& first, const std::string& firstSegmented, const std::string& tail,
                     std::string& out, int32_t part, bool segmented);
// MakeSegmentName as the archive container's naming hook (segment 0: the
// marker stripped from the path and name in place; 1: the first part's
// name once the archive is split; n: segment n's full path).
int16_t ArchiveSegmentNamingHook(VString& basePath, VString& baseName, VString& extension, VString& out,
                                 int32_t segmentNumber, bool nameOnly);
// The name ends with ".QBK".
bool IsArchiveName(const std::string& path);

}  // namespace backup
