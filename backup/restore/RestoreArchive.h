// Restoring a backup archive into a folder of its own: the destination the
// user is offered is the archive's path without its extension followed by
// "-Restore"; the archive's files are rebuilt there (never outside it, each
// file renamed into place only once whole).
#pragma once

#include <cstdint>
#include <string>

namespace backup {

inline constexpr int16_t kRestoreCancelled = 218;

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

}  // namespace backup
