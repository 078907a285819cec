// The engine-wide stop flag that ends sorts, scans and relation loops, the
// progress dial they update (installed from above; absent, an update only
// yields), and the process's status word that the OK variable receives.
#pragma once

#include <cstdint>

#include "engine/process/Scheduler.h"

// Read in place: every page of a search and every step of a walk tests it.
namespace engine_stop_detail {
extern bool gStop;
}  // namespace engine_stop_detail
inline bool EngineStopRaised() { return engine_stop_detail::gStop; }
void RaiseEngineStop();
// Inlined: every find clears it before and after its search.
inline void ClearEngineStop() { engine_stop_detail::gStop = false; }

// What the progress dial offers; every member may be null.
struct ProgressHooks {
    void (*open)(int16_t message, int16_t kind) = nullptr;
    // Shows counter of maximum (maximum -1: unknown); yields; may raise the stop.
    void (*update)(int32_t counter, int32_t maximum) = nullptr;
    void (*close)() = nullptr;
    // True when update would show nothing for the running process and only yield (Yield);
    // null: never known so.
    bool (*onlyYields)() = nullptr;
};
void SetProgressHooks(const ProgressHooks& hooks);
const ProgressHooks& GetProgressHooks();

// A yield point of a long walk; outside every process there is none to let
// run. Inlined: a search yields at every page.
inline void YieldInWalk() {
    if (GetCurrentProcessNumber() != 0) Yield();
}

void OpenProgress(int16_t message, int16_t kind);
// Answers true when the stop flag is raised afterwards.
bool UpdateProgress(int32_t counter, int32_t maximum);
// Whether UpdateProgress would now do no more than a yield: YieldInWalk's (*walkYield set), or
// Yield's, as the dial hooked shows nothing. Its answer holds until the running process opens a
// dial.
bool ProgressOnlyYields(bool* walkYield);
void CloseProgress();

// The running process's status word (1 success, 0 failure or stop).
int16_t StatusWord();
void SetStatusWord(int16_t value);

void ResetEngineStop();
