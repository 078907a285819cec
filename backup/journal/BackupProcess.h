// The backup process, which the cache process starts when the scheduler
// says a backup is due. Its body holds the database while the backup runs:
// no transaction starts (the freeze), the validations under way end first,
// the cache is flushed so the data file is whole on disk, then the archive
// is made and the database let go. The archive itself comes through
// BackupHooks; until the backup is built none is installed and nothing is
// archived.
#pragma once

#include <cstdint>

namespace backup {

struct BackupHooks {
    // Validations running in any process (the hold waits for them to end).
    int32_t (*validationsInProgress)() = nullptr;
    // Makes the archive of the flushed database; its error.
    int16_t (*makeArchive)() = nullptr;
    // Told that a backup ran, with its error (the scheduler plans the next).
    void (*backupDone)(int16_t error) = nullptr;
};
void SetBackupHooks(const BackupHooks& hooks);
const BackupHooks& GetBackupHooks();

// A backup holds the database: transactions wait to start.
bool IsDatabaseFrozen();
// The body; the error of the last backup (0 when none ran or it succeeded).
void BackupProcessMain();
int16_t LastBackupError();
// The process entry: the body, then the end of the process.
[[noreturn]] void BackupProcessEntry();

void ResetBackupProcess();

}  // namespace backup
