// The cache process (see CacheProcess.h).
#include "engine/cache/CacheProcess.h"

#include <algorithm>

#include "engine/cache/CacheFlush.h"
#include "engine/cache/CachePurge.h"
#include "engine/core/DataSegmentIO.h"
#include "engine/core/EngineSecurityHooks.h"
#include "engine/core/ResourceValues.h"
#include "engine/process/ProcessRecords.h"
#include "engine/process/Scheduler.h"
#include "platform/toolbox/Events.h"
#include "platform/toolbox/FourCharCode.h"

namespace {

constexpr uint8_t kCacheProcessName[] =
    "\x0D"
    "Cache manager";
constexpr uint8_t kBackupProcessName[] =
    "\x0D"
    "BackupProcess";
constexpr uint32_t kFlushWaitTicks = 300;

struct CacheProcessState {
    CacheProcessHooks hooks;
    int16_t process = 0;
    int16_t backupProcess = 0;
    uint32_t lastFlushTick = 0;
    bool lastFlushSet = false;
    uint32_t passes = 0;
    bool quitting = false;
    bool finalQuit = false;
    bool skipWatchedFile = false;
    int64_t watchedSize = -1;
};
CacheProcessState& Cache() {
    static CacheProcessState state;
    return state;
}

bool DatabaseOpen() {
    const CacheProcessHooks& hooks = Cache().hooks;
    return hooks.databaseOpen != nullptr ? hooks.databaseOpen() : !TheDataFile().segments.empty();
}

uint32_t FlushInterval() {
    const CacheProcessHooks& hooks = Cache().hooks;
    const int32_t interval = hooks.flushInterval != nullptr ? hooks.flushInterval() : 0;
    return std::max<uint32_t>(interval > 0 ? uint32_t(interval) : 0, kMinFlushIntervalTicks);
}

// The flush of the cache process, with the flush window while it runs.
// It runs whether or not the modified flag is set: a change whose layer
// does not set it is written all the same, and a flush with nothing to
// write writes nothing.
void FlushFromCacheProcess() {
    CacheProcessState& c = Cache();
    if (!IsCacheFlushRunning() && CurrentCacheManager() == nullptr) {
        // The structure's setting ('WFSH', 1 by default) shows the window.
        const bool window = c.hooks.showFlushWindow != nullptr
                                ? c.hooks.showFlushWindow()
                                : ReadResourceByte(mac::FourCharCode("WFSH"), -1, 1) != 0;
        if (window) c.hooks.openFlushWindow ? c.hooks.openFlushWindow() : ShowFlushWindow();
        VCacheManager manager;
        manager.Flush();
        if (window) c.hooks.closeFlushWindow ? c.hooks.closeFlushWindow() : CloseFlushWindow();
    }
    ++c.passes;
    c.lastFlushTick = mac::TickCount();
    c.lastFlushSet = true;
}

void CheckWatchedFileSize() {
    CacheProcessState& c = Cache();
    if (c.skipWatchedFile || c.hooks.watchedFileSize == nullptr) return;
    int64_t size = 0;
    if (!c.hooks.watchedFileSize(&size)) return;
    if (size == c.watchedSize) return;
    c.watchedSize = size;
    if (c.hooks.watchedFileChanged) c.hooks.watchedFileChanged(size);
    if (c.hooks.refreshServerWindow) c.hooks.refreshServerWindow();
}

void StartDueBackup() {
    CacheProcessState& c = Cache();
    if (c.quitting || !DatabaseOpen() || c.hooks.backupDue == nullptr || c.hooks.backupProcess == nullptr) return;
    if (c.backupProcess != 0 && IsProcessAlive(c.backupProcess)) return;
    c.backupProcess = 0;
    if (!c.hooks.backupDue()) return;
    LaunchBackupProcess();
}

[[noreturn]] void CacheProcessEntry() {
    FlushProcessMain();
    EndCurrentProcess();
}

}  // namespace

void SetCacheProcessHooks(const CacheProcessHooks& hooks) { Cache().hooks = hooks; }
const CacheProcessHooks& GetCacheProcessHooks() { return Cache().hooks; }

bool RunCacheProcessRound() {
    CacheProcessState& c = Cache();
    const bool open = DatabaseOpen();
    if (!c.lastFlushSet) {
        c.lastFlushTick = mac::TickCount();
        c.lastFlushSet = true;
    }
    if (open && mac::TickCount() - c.lastFlushTick >= FlushInterval()) FlushFromCacheProcess();
    CheckWatchedFileSize();
    StartDueBackup();
    if (c.quitting) {
        // The last flush: whatever the interval.
        if (DatabaseOpen()) FlushFromCacheProcess();
        return c.finalQuit;
    }
    return false;
}

void FlushProcessMain() {
    CacheProcessState& c = Cache();
    c.process = int16_t(GetCurrentProcessNumber());
    // The engine's own process acts for no user: whoever logged in first
    // may be one whose groups the flush must not depend on.
    if (taskuser* record = CurrentProcessRecord()) SecurityGiveSystemToken(*record);
    YieldAbsolute();
    while (!RunCacheProcessRound()) {
        PutProcessToSleep(c.process, kCacheProcessSleepTicks);
        YieldAbsolute();
    }
    c.process = 0;
}

int16_t StartCacheProcess() {
    CacheProcessState& c = Cache();
    if (c.process != 0 && IsProcessAlive(c.process)) return c.process;
    c.quitting = c.finalQuit = false;
    const int16_t record =
        LaunchProcess(CacheProcessEntry, -1, kCacheProcessStackBytes, kCacheProcessName, false, kOrdinaryProcessKind);
    // The number is the body's to set; it is known at once for the callers.
    if (record != 0 && c.process == 0) c.process = record;
    return record;
}

int16_t CacheProcessNumber() {
    CacheProcessState& c = Cache();
    if (c.process != 0 && !IsProcessAlive(c.process)) c.process = 0;
    return c.process;
}

void RequestCacheProcessQuit(bool final) {
    CacheProcessState& c = Cache();
    c.quitting = true;
    c.finalQuit = c.finalQuit || final;
    WakeCacheProcess();
}

void MakeCacheFlushDue() {
    // An interval and a tick back: due at once, whatever the interval.
    CacheProcessState& c = Cache();
    c.lastFlushTick = mac::TickCount() - FlushInterval() - 1;
    c.lastFlushSet = true;
}

void WakeCacheProcess() {
    if (const int16_t process = CacheProcessNumber(); process != 0) UnfreezeProcess(process);
}

uint32_t CacheProcessPassesCompleted() { return Cache().passes; }
void SetWatchedFileCheckSkipped(bool skip) { Cache().skipWatchedFile = skip; }
int16_t BackupProcessNumber() { return Cache().backupProcess; }

void ForgetBackupProcess(int16_t process) {
    if (Cache().backupProcess == process) Cache().backupProcess = 0;
}

int16_t LaunchBackupProcess() {
    CacheProcessState& c = Cache();
    if (c.backupProcess != 0 && IsProcessAlive(c.backupProcess)) return c.backupProcess;
    c.backupProcess = 0;
    if (c.hooks.backupProcess == nullptr) return 0;
    const int16_t record = LaunchProcess(c.hooks.backupProcess, -1, kBackupProcessStackBytes, kBackupProcessName,
                                         false, kOrdinaryProcessKind);
    const TaskUserBasic* launched = record != 0 ? GetProcessRecordBySlot(record) : nullptr;
    const int16_t process = launched != nullptr ? int16_t(launched->processNumber) : 0;
    // A process that ended at once is none.
    if (process != 0 && c.backupProcess == 0 && IsProcessAlive(process)) c.backupProcess = process;
    return c.backupProcess;
}

bool AskCacheProcessToFlush() {
    const int16_t process = CacheProcessNumber();
    const uint16_t self = GetCurrentProcessNumber();
    if (process == 0 || self == 0 || self == uint16_t(process)) return false;
    const uint32_t passes = Cache().passes;
    MakeCacheFlushDue();
    WakeCacheProcess();
    // In the middle of a change or of a purge the caller must not let
    // others in: the cache process flushes at its next turn.
    if (WritesInProgress() > 0 || IsCachePurgeRunning()) return true;
    const uint32_t start = mac::TickCount();
    // Until a flush of the cache process has run after the ask, or no
    // database is open; a process held up longer leaves the flush to the
    // caller.
    while (Cache().passes == passes && DatabaseOpen() && CacheProcessNumber() != 0) {
        YieldAbsolute();
        if (!IsCacheFlushRunning() && mac::TickCount() - start > kFlushWaitTicks) return false;
    }
    return true;
}

void ResetCacheProcess() { Cache() = CacheProcessState{}; }
