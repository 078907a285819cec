// The backup process (see BackupProcess.h).
#include "backup/journal/BackupProcess.h"

#include "engine/cache/CacheFlush.h"
#include "engine/cache/CachePurge.h"
#include "engine/cache/RedoFile.h"
#include "engine/core/EngineSecurityHooks.h"
#include "engine/process/ProcessRecords.h"
#include "engine/process/Scheduler.h"

namespace backup {

namespace {

struct BackupState {
    BackupHooks hooks;
    bool frozen = false;
    int16_t lastError = 0;
};
BackupState& Backup() {
    static BackupState state;
    return state;
}

int32_t ValidationsRunning() {
    auto running = Backup().hooks.validationsInProgress;
    return running != nullptr ? running() : 0;
}

// Holds the database for the life of the scope, even when the body ends early.
class DatabaseFreeze {
public:
    DatabaseFreeze() { Backup().frozen = true; }
    ~DatabaseFreeze() { Backup().frozen = false; }
    DatabaseFreeze(const DatabaseFreeze&) = delete;
    DatabaseFreeze& operator=(const DatabaseFreeze&) = delete;
};

}  // namespace

void SetBackupHooks(const BackupHooks& hooks) { Backup().hooks = hooks; }
const BackupHooks& GetBackupHooks() { return Backup().hooks; }
bool IsDatabaseFrozen() { return Backup().frozen; }
int16_t LastBackupError() { return Backup().lastError; }

void BackupProcessMain() {
    BackupState& b = Backup();
    int16_t err = 0;
    if (taskuser* record = CurrentProcessRecord()) SecurityGiveSystemToken(*record);
    {
        DatabaseFreeze freeze;
        // Only a process can wait for others; the main fiber goes on.
        while (GetCurrentProcessNumber() != 0 && ValidationsRunning() > 0) YieldAbsolute();
        FlushDataCache(true);
        err = LastCacheFlushError();
        if (err == 0 && LastCacheFlushDeferred()) err = kFlushItemBusy;
        // The archive copies the data file from disk: what the flushes hold
        // goes in place first.
        if (err == 0) err = CheckpointRedoFile();
        if (err == 0 && b.hooks.makeArchive != nullptr) err = b.hooks.makeArchive();
    }
    b.lastError = err;
    if (b.hooks.backupDone != nullptr) b.hooks.backupDone(err);
}

void BackupProcessEntry() {
    BackupProcessMain();
    EndCurrentProcess();
}

void ResetBackupProcess() { Backup() = BackupState{}; }

}  // namespace backup
