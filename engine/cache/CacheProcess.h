// The cache process: the standing engine process that flushes the data
// cache when the database's flush interval has passed, flushes a last time
// when the engine quits, watches the backup module's file and starts a
// backup when one is due. What it needs of the database, the backup and
// the server window comes through CacheProcessHooks (missing: no database
// settings, no backup, no window).
#pragma once

#include <cstdint>

#include "engine/process/ProcessRecords.h"

inline constexpr uint32_t kMinFlushIntervalTicks = 3600;
inline constexpr uint32_t kCacheProcessSleepTicks = 600;
inline constexpr int32_t kCacheProcessStackBytes = 0x20000;
inline constexpr int32_t kBackupProcessStackBytes = 0x10000;

struct CacheProcessHooks {
    // A database is open; missing: a data file is open.
    bool (*databaseOpen)() = nullptr;
    // The open database's flush interval in ticks (at least 3,600 are used).
    int32_t (*flushInterval)() = nullptr;
    // The structure's flush-window setting, and the window itself
    // (defaults: the 'WFSH' setting, and the window of CacheFlush.h).
    bool (*showFlushWindow)() = nullptr;
    void (*openFlushWindow)() = nullptr;
    void (*closeFlushWindow)() = nullptr;
    // The backup module's watched file: its size (false when there is no
    // module or no file); told of a change (the module clears its pending
    // byte); the server window asked to refresh.
    bool (*watchedFileSize)(int64_t* size) = nullptr;
    void (*watchedFileChanged)(int64_t size) = nullptr;
    void (*refreshServerWindow)() = nullptr;
    // The backup scheduler says a backup is due; the backup process's body.
    bool (*backupDue)() = nullptr;
    ProcessEntry backupProcess = nullptr;
};
void SetCacheProcessHooks(const CacheProcessHooks& hooks);
const CacheProcessHooks& GetCacheProcessHooks();

// Starts the cache process unless it runs; its number, 0 on failure.
int16_t StartCacheProcess();
int16_t CacheProcessNumber();
// The process body.
void FlushProcessMain();
// One round of the body without its sleep: the due flush, the watched
// file, the backup, the final flush when quitting; true when the quit is
// final and the process should end.
bool RunCacheProcessRound();

// The engine quits: the cache process flushes a last time; a final quit
// ends it.
void RequestCacheProcessQuit(bool final);
// The next round flushes: the last flush time set an interval and a tick back.
void MakeCacheFlushDue();
// Wakes the sleeping cache process.
void WakeCacheProcess();
// Flushes the cache process has completed (a flush or a due round with
// nothing to write).
uint32_t CacheProcessPassesCompleted();
// Skips the watched file's check.
void SetWatchedFileCheckSkipped(bool skip);
// The backup process the cache process started, 0 when none.
int16_t BackupProcessNumber();
// Starts the backup process unless one runs (the backup dialog's "b_Save");
// its number, 0 when it could not start.
int16_t LaunchBackupProcess();
// The backup process's end: its number goes before it can be another's.
void ForgetBackupProcess(int16_t process);

// FlushDataCache(false) from another process: wakes the cache process,
// makes its flush due and waits, yielding, until a flush has run or no
// database is open; in the middle of a change or a purge it does not wait.
// False when there is no cache process to ask, or it is held up (the
// caller flushes itself).
bool AskCacheProcessToFlush();

void ResetCacheProcess();
