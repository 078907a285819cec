// The backup: RunBackup, one full backup of the open database, and
// BackupProcessMain, the backup process's body that runs it and tries again
// as the settings say.
//
// A run asks the backup-start method (database method 9), waits for the
// transactions to end, then holds the writers only as long as it takes to
// make the database one state on disk: the cache flushed, every held flush
// written in place, the data file's header written, the structure's files
// copied, the segments frozen on disk (the flushes that follow stay in the
// redo file and in memory), and in log mode the log set aside and a fresh
// one begun. The writers go on from there while the archives are written
// and verified, giving up the processor at every report of the archive
// container. On success the set advances and the set-aside log becomes the
// ".old" one; on any failure the new set's files go and the set-aside log
// takes its name back with everything logged meanwhile appended, so that
// the last good set and the log still give every change. The backup-end
// method (10) is told the outcome.
#pragma once

#include <cstdint>
#include <string>

namespace shell {

// The run's codes (0 success, -1 running or none).
inline constexpr int16_t kBackupRunning = -1;
inline constexpr int16_t kBackupTriesReached = 1401;
inline constexpr int16_t kBackupTransactionsRunning = 1405;
inline constexpr int16_t kBackupCancelled = 1406;
inline constexpr int16_t kBackupNoDestination = 1407;
inline constexpr int16_t kBackupLogArchiveFailed = 1408;
inline constexpr int16_t kBackupArchiveFailed = 1409;
inline constexpr int16_t kBackupArchiveMissing = 1410;
inline constexpr int16_t kBackupArchiveDamaged = 1411;
inline constexpr int16_t kBackupLogArchiveMissing = 1412;
inline constexpr int16_t kBackupLogArchiveDamaged = 1413;
inline constexpr int16_t kBackupIntegrationRunning = 1415;
// The database methods of a backup's start and end.
inline constexpr int16_t kBackupStartMethod = 9;
inline constexpr int16_t kBackupEndMethod = 10;

// The archive names of the main archive entries.
inline constexpr const char* kDataEntryPrefix = "Data-";
inline constexpr const char* kDataResourceEntry = "RezData";
inline constexpr const char* kStructureResourceEntry = "StructRezFile";
inline constexpr const char* kStructureEntry = "StructFile";

// "Data-" and the segment number right-aligned in four characters.
std::string SegmentEntryName(int32_t segment);

// One backup; the outcome is backup::LastBackupStatus(), the process's
// status word (1 on success) and the journal.
void RunBackup();
// The backup process: RunBackup, tried again after a scheduled one failed.
void BackupProcessMain();

// The paths the last run wrote.
const std::string& LastBackupArchive();
const std::string& LastLogBackupArchive();
// How long the last run held the writers (microseconds).
int64_t LastBackupHoldMicroseconds();

// A log file name chosen while no log was in use: made by the next backup.
void SetPendingLogFileName(const std::string& name);
const std::string& PendingLogFileName();

// The folder beside a file where a run keeps its copies and the log set
// aside (".q7backup").
std::string BackupWorkFolder(const std::string& besidePath);

// The backup's journal of a run cut short by a kill: the log set aside is
// joined back to the log before the log is opened.
void JoinLogLeftAsideByABackup(const std::string& logPath);

// The log is not switched while a backup runs (it sets the log aside and
// may put it back): a process that would switch it waits for the end.
void WaitWhileBackupRuns();

// Waits, giving up the processor, for a backup asked for to start (within
// startTicks) and for every backup after endedBefore to end; false when
// none started in time.
bool WaitForBackupEnd(uint32_t endedBefore, uint64_t startTicks);

void ResetBackupRun();

}  // namespace shell
