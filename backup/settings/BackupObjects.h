// The backup objects of the open database: its settings, their owner, the
// scheduler and the journal, made together when a database opens and
// replaced when another one does; with what the server's requests share
// with the backup: the status of the last backup and the date and time of
// the last log integration.
#pragma once

#include <cstdint>

#include "backup/journal/BackupJournal.h"
#include "backup/scheduler/BackupScheduler.h"
#include "backup/settings/BackupPref.h"

namespace backup {

// Makes the four for the open database: the settings file the structure
// remembers when it is still there, else the one beside the structure
// (made with the creation defaults when createIfMissing), and the journal
// beside the data file. The scheduler is not started.
void CreateBackupObjects(bool createIfMissing);
void DisposeBackupObjects();
// The structure asks for settings made on creation ('bprf' 130, first byte).
bool BackupCreationSettingSet();

// Null before the first CreateBackupObjects.
BackupSettings* TheBackupSettings();
VBackupPref* TheBackupPref();
VBackupScheduler* TheBackupScheduler();
VBackupJournal* TheBackupJournal();

// The cache process's question, after each flush cycle: the settings are
// loaded again when their file changed on disk; then whether a backup is
// due now (a request is then taken: the flag is cleared for the backup
// about to start).
bool SchedulerBackupDue();
// Asks for a backup at once; the caller wakes the cache process.
void StartBackupNow();
// The database opened: the schedule runs.
void StartBackupScheduler();

// The data's change count when the last backup succeeded: a scheduled
// backup of data that did not change since is only dated (with
// backupIfDataChange).
uint32_t DataStampAtLastBackup();
void SetDataStampAtLastBackup(uint32_t stamp);

// 0 when the last backup succeeded or none ran.
int16_t LastBackupStatus();
void SetLastBackupStatus(int16_t status);
// Told by the backup process when it ends.
void BackupEnded(int16_t status);

// The date and time recorded when a log file was last integrated, cleared
// when a database opens.
void LastIntegration(VDateRecord* date, int32_t* time);
void SetLastIntegration(VDateRecord date, int32_t time);

}  // namespace backup
