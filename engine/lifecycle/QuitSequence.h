// The engine's quit in five stages: stop the network components and flush
// the cache, end every other process (aborted after 600 ticks, cleaned up
// by force after 780), release what the engine keeps for processes and
// packages, close the database (only once a flush leaves nothing modified in
// the cache), and close the engine's own objects. It is also how the open
// database closes before another one opens (final clear); a process that
// asks for it while it runs is ended instead.
#pragma once

#include <cstdint>

namespace lifecycle {

// What the stages ask of the layers above; missing entries do nothing (and
// a missing cacheModified answers that nothing is modified).
struct QuitHooks {
    void (*stopNetworkComponents)() = nullptr;
    void (*closeWindowsOfCaller)() = nullptr;
    // Writes every modified block of the cache in the caller.
    void (*flushDataCache)() = nullptr;
    bool (*cacheModified)() = nullptr;
    void (*stopWebProcesses)() = nullptr;
    void (*purgeCache)() = nullptr;
    void (*releasePackages)() = nullptr;
    void (*closeSecurityManager)() = nullptr;
    void (*closeDataFile)() = nullptr;
    void (*closeStructure)() = nullptr;
    void (*freeCacheZone)() = nullptr;
    // The final quit's last steps.
    void (*closeNetworkComponents)() = nullptr;
    void (*flushVolumes)() = nullptr;
    void (*releasePrefsFile)() = nullptr;
};
void SetQuitHooks(const QuitHooks& hooks);
const QuitHooks& GetQuitHooks();

struct QuitState {
    bool quitting = false;
    // No other database opens after this quit.
    bool finalQuit = true;
    // Set by whatever closes the database to open another one.
    int32_t reopen = 0;
    int32_t quitRequested = 0;
    bool processesMustEnd = false;
    // The stage the last quit reached (1 to 5), for the log and the tests.
    int32_t lastStage = 0;
    // The last quit left the data file open: the cache still held changes.
    bool dataFileKeptOpen = false;
};
const QuitState& GetQuitState();
void SetFinalQuit(bool final);
void SetReopenSwitch(int32_t value);

void QuitEngine(bool continueQuit);

// The stages, each allowed to clear *continueQuit.
void StopNetworkComponents(bool final, bool* continueQuit);
void EndAllProcesses(bool final, bool* continueQuit);
void ReleaseProcessResources(bool final, bool* continueQuit);
void CloseDatabaseStructures(bool final, bool* continueQuit);
void CloseEngineObjects(bool final, bool* continueQuit);

void ResetQuitSequence();

}  // namespace lifecycle
