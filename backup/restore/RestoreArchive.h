// Restoring a backup archive into a folder of its own: the destination the
// user is offered is the archive's path without its extension followed by
// "-Restore"; the archive's files are rebuilt there (never outside it, each
// file renamed into place only once whole).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace backup {

inline constexpr int16_t kRestoreCancelled = 218;

inline constexpr int16_t kRestoreNoArchive = 208;

// The restore-destination question: the proposed folder in, the chosen one
// out; false when the user cancels. Missing: the proposed folder is taken.
struct RestoreHooks {
    bool (*chooseDestination)(std::string* folder) = nullptr;
};
void SetRestoreHooks(const RestoreHooks& hooks);
const RestoreHooks& GetRestoreHooks();

std::string DefaultRestoreFolder(const std::string& archivePath);
// 0 with *destination the folder restored into; 218 when cancelled, else
// the archive's error (nothing is restored for a damaged catalogue).
int16_t RestoreArchive(const std::string& archivePath, std::string* destination);
// The archive restored into folder (made with its parents; 208 when it
// cannot be), every file below it and 0600; progress: the container's
// report (null: none). The archive's error.
using RestoreProgress = void (*)(int32_t phase, uint64_t done, uint64_t total, bool* stop);
int16_t RestoreArchiveInto(const std::string& archivePath, const std::string& folder, RestoreProgress progress);

// Restores the data segments of an archive over the closed data file whose
// segments are given (in order): each archive entry "Data-" + its number
// right-aligned in four characters is extracted beside the segments under
// a temporary name and checked whole before anything is replaced; then
// each old segment is set aside under a unique time-stamped name (or
// deleted when deleteOld), the restored one renamed into place, and a redo
// file beside the first segment set aside, so that no opening applies
// another generation's flushes over the restored file. 208 (nothing
// changed) when an entry of a segment is missing; the first error met.
// beforeSwap runs once everything is extracted and checked, just before
// the first old segment goes (the engine closes its segments there).
int16_t RestoreSegmentsOver(const std::string& archivePath, const std::vector<std::string>& segments, bool deleteOld,
                            std::vector<std::string>* setAside, RestoreProgress progress = nullptr,
                            void (*beforeSwap)() = nullptr);
// The same extraction and check, the restored segments left beside the
// current ones under their names + suffix (a file already there
// replaced), the current ones untouched; made: their paths.
int16_t RestoreSegmentsBeside(const std::string& archivePath, const std::vector<std::string>& segments,
                              const std::string& suffix, std::vector<std::string>* made,
                              RestoreProgress progress = nullptr);
// The name a file is set aside under: its path without extension, " ",
// the date "YYYY-MM-DD", " ", the time "HHhMMmSS", then (when taken)
// "-n", then the extension.
std::string SetAsideName(const std::string& path);

}  // namespace backup
