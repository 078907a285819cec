// The backup process and the state of a running backup (see BackupProcess.h).
#include "backup/journal/BackupProcess.h"

#include "engine/cache/CacheProcess.h"
#include "engine/core/EngineSecurityHooks.h"
#include "engine/process/ProcessRecords.h"
#include "engine/process/Scheduler.h"

namespace backup {

namespace {

struct BackupState {
    BackupHooks hooks;
    bool frozen = false;
    bool running = false;
    uint32_t ended = 0;
};
BackupState& Backup() {
    static BackupState state;
    return state;
}

}  // namespace

void SetBackupHooks(const BackupHooks& hooks) { Backup().hooks = hooks; }
const BackupHooks& GetBackupHooks() { return Backup().hooks; }

bool IsDatabaseFrozen() { return Backup().frozen; }
void SetDatabaseFrozen(bool frozen) { Backup().frozen = frozen; }
bool IsBackupRunning() { return Backup().running; }
void SetBackupRunning(bool running) { Backup().running = running; }
uint32_t BackupsEnded() { return Backup().ended; }
void CountBackupEnded() { ++Backup().ended; }

int32_t ValidationsUnderWay() {
    auto running = Backup().hooks.validationsInProgress;
    return running != nullptr ? running() : 0;
}

void BackupProcessEntry() {
    // The backup acts for no user: whoever asked for it may lack the
    // rights its files need.
    if (taskuser* record = CurrentProcessRecord()) SecurityGiveSystemToken(*record);
    if (Backup().hooks.processBody != nullptr) Backup().hooks.processBody();
    // A later process may take the number: it no longer names the backup.
    ForgetBackupProcess(int16_t(GetCurrentProcessNumber()));
    EndCurrentProcess();
}

void ResetBackupProcess() {
    const uint32_t ended = Backup().ended;
    Backup() = BackupState{};
    // Those waiting for a backup's end count from where they began.
    Backup().ended = ended;
}

}  // namespace backup
