// The backup process, which the cache process starts when the scheduler
// says a backup is due, and the state every layer asks of a running backup:
// whether the writers are held (a backup is taking the database as one
// state, or putting its log back), whether a backup runs at all, and how
// many have ended, so that those who asked for one can wait for its end
// without missing a short one. The process's body (the runs and their
// retries) comes through BackupHooks from the server.
#pragma once

#include <cstdint>

namespace backup {

struct BackupHooks {
    // Validations running in any process (the hold waits for them to end).
    int32_t (*validationsInProgress)() = nullptr;
    // The body of the backup process: the backup and its retries.
    void (*processBody)() = nullptr;
};
void SetBackupHooks(const BackupHooks& hooks);
const BackupHooks& GetBackupHooks();

// The writers are held: stores and transactions wait to begin.
bool IsDatabaseFrozen();
void SetDatabaseFrozen(bool frozen);
// A backup runs (from its start to its end, held or not): the structure
// is not written and the log is not switched meanwhile.
bool IsBackupRunning();
void SetBackupRunning(bool running);
// Backups ended since the program started (each run, whatever its end).
uint32_t BackupsEnded();
void CountBackupEnded();

int32_t ValidationsUnderWay();

// The process entry: the body, then the end of the process.
[[noreturn]] void BackupProcessEntry();

void ResetBackupProcess();

}  // namespace backup
