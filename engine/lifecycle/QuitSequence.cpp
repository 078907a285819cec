// The engine's quit sequence (see QuitSequence.h).
#include "engine/lifecycle/QuitSequence.h"

#include <algorithm>
#include <vector>

#include "engine/core/RecordLocks.h"
#include "engine/lifecycle/ProcessEnd.h"
#include "engine/process/ProcessHooks.h"
#include "engine/process/ProcessRecords.h"
#include "engine/process/ProcessTable.h"
#include "engine/process/Scheduler.h"
#include "engine/process/SchedulerControl.h"
#include "engine/selection/NamedSelections.h"

// The interprocess sets' release (engine/selection/RecordSets.h), declared
// here alone: that header's names clash with other files of the batch.
void ResetRecordSets();

namespace lifecycle {

namespace {

// Hooks and progress live in one function-local static, so replacing the store resets both
// together.
struct QuitStore {
    QuitHooks hooks;
    QuitState state;
};

QuitStore& QuitStoreOf() {
    static QuitStore store;
    return store;
}

const QuitHooks& QuitHooksOf() { return QuitStoreOf().hooks; }

// Hooks start out unset, and a stage simply passes over one that is not installed.
template <typename F>
void Call(F hook) {
    if (hook) hook();
}

// With no hook installed the cache counts as unmodified, so CloseDatabaseStructures goes on to
// close the files.
bool CacheModified() { return QuitHooksOf().cacheModified && QuitHooksOf().cacheModified(); }

// A process other than the caller that has not ended: alive, or dead with
// its fiber still there.
bool StillThere(int16_t process) {
    const ProcessTableEntry* e = GetProcessEntry(process);
    return e && (e->alive || e->fiber != nullptr);
}

// Returns a fresh copy, so a caller can end processes or yield while walking it. Number 0 is not
// listed.
std::vector<int16_t> OtherProcesses() {
    std::vector<int16_t> others;
    const int16_t caller = int16_t(GetCurrentProcessNumber());
    for (int16_t p = 1; p <= GetProcessCount(); ++p)
        if (p != caller && StillThere(p)) others.push_back(p);
    return others;
}

// May be repeated for the same process: RequestProcessEnd keeps one entry per number. The flags
// are set before the process is unfrozen and woken, so it finds the request when it next runs.
void AskToEnd(int16_t process, bool abort) {
    ProcessTableEntry* e = GetProcessEntry(process);
    if (!e) return;
    RequestProcessEnd(process);
    if (taskuser* record = GetProcessRecordByNumber(process)) {
        record->stopRequested = 1;
        if (abort) record->abortFlag = 1;
    }
    if (abort)
        if (const auto hook = GetProcessEndHooks().abortProcess) hook(process);
    UnfreezeProcess(process);
    PutProcessToSleep(process, 0);
}

}  // namespace

void SetQuitHooks(const QuitHooks& hooks) { QuitStoreOf().hooks = hooks; }
const QuitHooks& GetQuitHooks() { return QuitHooksOf(); }
const QuitState& GetQuitState() { return QuitStoreOf().state; }
void SetFinalQuit(bool final) { QuitStoreOf().state.finalQuit = final; }
void SetReopenSwitch(int32_t value) { QuitStoreOf().state.reopen = value; }

void StopNetworkComponents(bool, bool*) {
    Call(QuitHooksOf().stopNetworkComponents);
    Call(QuitHooksOf().closeWindowsOfCaller);
}

// Asks the other processes to end in rounds until none is left or the time is up. Those that
// remain are ended by force and the quit is called off. If continueQuit is already false on entry,
// the waiting is skipped and force is used at once.
void EndAllProcesses(bool final, bool* continueQuit) {
    QuitState& s = QuitStoreOf().state;
    Call(QuitHooksOf().stopWebProcesses);
    s.processesMustEnd = true;
    bool stillLive = false;
    if (*continueQuit) {
        const uint64_t start = SchedulerTicks();
        // Processes already told to abort. One still there at 600 ticks is aborted in that round,
        // gets plain requests in later rounds, and is forced once 780 ticks have passed.
        std::vector<int16_t> aborted;
        for (;;) {
            const std::vector<int16_t> others = OtherProcesses();
            const uint64_t waited = SchedulerTicks() - start;
            if (others.empty() || waited >= kForceAfterTicks) {
                stillLive = !others.empty();
                break;
            }
            for (const int16_t p : others) {
                const bool abort =
                    waited >= kAbortAfterTicks && std::find(aborted.begin(), aborted.end(), p) == aborted.end();
                if (abort) aborted.push_back(p);
                AskToEnd(p, abort);
            }
            // The others get to act on the request only while the caller yields.
            YieldAbsolute();
        }
        if (stillLive) *continueQuit = false;
    }
    if (!*continueQuit || stillLive) {
        s.processesMustEnd = false;
        for (const int16_t p : OtherProcesses()) ForceProcessEnd(p);
    }
    if (!final) Call(QuitHooksOf().purgeCache);
}

void ReleaseProcessResources(bool, bool*) {
    Call(QuitHooksOf().releasePackages);
    Call(QuitHooksOf().closeSecurityManager);
}

// Shared sets, selections and locks are dropped even when the data file then has to stay open.
void CloseDatabaseStructures(bool, bool* continueQuit) {
    QuitState& s = QuitStoreOf().state;
    // What the processes shared goes with the database.
    ResetNamedSelections();
    ResetRecordSets();
    DropLockDirectories();
    // A data file is never closed while the cache holds changes for it.
    Call(QuitHooksOf().flushDataCache);
    // Changes left by the first flush get one more try; if some remain, the data file, the
    // structure and the cache zone all stay as they are.
    if (CacheModified()) Call(QuitHooksOf().flushDataCache);
    if (CacheModified()) {
        s.dataFileKeptOpen = true;
        *continueQuit = false;
        return;
    }
    s.dataFileKeptOpen = false;
    Call(QuitHooksOf().closeDataFile);
    Call(QuitHooksOf().closeStructure);
    Call(QuitHooksOf().freeCacheZone);
}

void CloseEngineObjects(bool final, bool*) {
    if (final) Call(QuitHooksOf().closeNetworkComponents);
    Call(QuitHooksOf().flushVolumes);
    if (final) Call(QuitHooksOf().releasePrefsFile);
}

void QuitEngine(bool continueQuit) {
    QuitState& s = QuitStoreOf().state;
    // A second call during a quit runs no stage: on the scheduler's fiber it returns, and in a
    // process it cleans that process up and aborts it.
    if (s.quitting) {
        const uint16_t caller = GetCurrentProcessNumber();
        if (caller == 0) return;
        if (taskuser* record = CurrentProcessRecord()) {
            const int16_t slot = int16_t(record->recordNumber);
            if (const auto& kernel = GetProcessHooks(); kernel.endProcessCleanup)
                kernel.endProcessCleanup(slot);
            else
                EndProcessCleanup(slot);
        }
        AbortCurrentProcess();
    }
    s.quitting = true;
    s.quitRequested = 1;
    // Counts the stages that have returned: 0 before the first, 5 after a full quit, 2 when
    // processes had to be forced.
    s.lastStage = 0;
    bool go = continueQuit;
    if (go) {
        using Stage = void (*)(bool, bool*);
        constexpr Stage kStages[] = {StopNetworkComponents, EndAllProcesses, ReleaseProcessResources,
                                     CloseDatabaseStructures, CloseEngineObjects};
        for (int32_t i = 0; i < 5; ++i) {
            kStages[i](s.finalQuit, &go);
            s.lastStage = i + 1;
            // The cache is written in the caller, whether a cache process
            // still lives or not.
            if (i == 0) {
                // The first stage cannot call the quit off; later ones can.
                go = true;
                Call(QuitHooksOf().flushDataCache);
            }
            if (i >= 1 && !go) break;
        }
    }
    // A quit called off, or entered with continueQuit false, forgets the reopen and leaves
    // finalQuit set for the next call.
    if (!go) {
        s.reopen = 0;
        s.finalQuit = true;
    }
    s.quitting = false;
}

// The installed hooks go too and must be set again before another quit.
void ResetQuitSequence() { QuitStoreOf() = QuitStore{}; }

}  // namespace lifecycle
