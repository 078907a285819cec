// The stop flag, the progress dial and the status word (see EngineStop.h).
#include "engine/selection/EngineStop.h"

#include "engine/process/ProcessRecords.h"

namespace {

struct StopState {
    ProgressHooks hooks;
    int16_t fallbackStatus = 1;  // outside any process record
};

StopState& State() {
    // Built on first use, so the state is ready even if another file's static initialisation calls
    // in here.
    static StopState state;
    return state;
}

}  // namespace

constinit bool engine_stop_detail::gStop = false;

void RaiseEngineStop() { engine_stop_detail::gStop = true; }

void SetProgressHooks(const ProgressHooks& hooks) { State().hooks = hooks; }
const ProgressHooks& GetProgressHooks() { return State().hooks; }

void OpenProgress(int16_t message, int16_t kind) {
    if (State().hooks.open) State().hooks.open(message, kind);
}

bool UpdateProgress(int32_t counter, int32_t maximum) {
    if (State().hooks.update) {
        State().hooks.update(counter, maximum);
    } else {
        // Without an update hook the walk still has to give way to other processes, so it yields
        // here instead.
        YieldInWalk();
    }
    return EngineStopRaised();
}

bool ProgressOnlyYields(bool* walkYield) {
    const ProgressHooks& h = State().hooks;
    *walkYield = h.update == nullptr;
    // True when a dial update would do nothing but yield. With no update hook that holds by itself
    // and *walkYield is true; otherwise the onlyYields hook decides, and its absence means false.
    return h.update == nullptr || (h.onlyYields != nullptr && h.onlyYields());
}

void CloseProgress() {
    if (State().hooks.close) State().hooks.close();
}

int16_t StatusWord() {
    const taskuser* p = CurrentProcessRecord();
    return p ? p->statusWord : State().fallbackStatus;
}

void SetStatusWord(int16_t value) {
    if (taskuser* p = CurrentProcessRecord()) {
        p->statusWord = value;
    } else {
        State().fallbackStatus = value;
    }
}

void ResetEngineStop() {
    // This also drops the installed hooks and returns the fallback status to 1.
    State() = StopState{};
    engine_stop_detail::gStop = false;
}
