// One full backup of the open database, run by the backup process once it
// holds the database (nothing else runs meanwhile: the archives never
// yield): the closed log archived, the main archive written (data
// segments, resource files, structure, "Preferences", the included paths),
// both verified, the oldest kept set deleted, the settings' set and last
// backup advanced and the journal written; the log is begun afresh only
// once the whole run succeeded, so the archived log is never the only copy
// of what it holds.
#pragma once

#include <cstdint>
#include <string>

namespace shell {

// The run's codes (0 success).
inline constexpr int16_t kBackupCancelled = 1406;
inline constexpr int16_t kBackupNoDestination = 1407;
inline constexpr int16_t kBackupLogArchiveFailed = 1408;
inline constexpr int16_t kBackupArchiveFailed = 1409;
inline constexpr int16_t kBackupArchiveMissing = 1410;
inline constexpr int16_t kBackupArchiveDamaged = 1411;
inline constexpr int16_t kBackupLogArchiveMissing = 1412;
inline constexpr int16_t kBackupLogArchiveDamaged = 1413;

// The archive names of the main archive entries.
inline constexpr const char* kDataEntryPrefix = "Data-";
inline constexpr const char* kDataResourceEntry = "RezData";
inline constexpr const char* kStructureResourceEntry = "StructRezFile";
inline constexpr const char* kStructureEntry = "StructFile";

// "Data-" and the segment number right-aligned in four characters.
std::string SegmentEntryName(int32_t segment);

// The archives of the held, flushed database; the run's code. The paths
// written are given back for the caller's record.
int16_t MakeBackupArchives();
const std::string& LastBackupArchive();
const std::string& LastLogBackupArchive();

}  // namespace shell
