// The requests of the task loop beside the form dialogs' event filter
// (360, with the dialog requests): the wait for the next event of the
// running process (361), which also checks the plug-in windows' change
// notifiers, and the focus flag of a window's table entry (422).
//
// 361 begins the update of a window whose update event it answers; the
// caller ends the update through the layer alone, so the engine's side of
// it (the window's update count, the engine's update depth, which holds
// back the scheduler's event polling) is ended here, when the same process
// waits again or once it has gone.
#include <algorithm>
#include <vector>

#include "engine/process/ProcessEvents.h"
#include "engine/process/Scheduler.h"
#include "engine/process/WindowTable.h"
#include "language/enginecalls/EngineCallFamilies.h"
#include "language/enginecalls/PluginNotifiers.h"
#include "platform/toolbox/ObjectRegistry.h"

namespace {

struct OpenTaskUpdate {
    int16_t process = 0;
    uint32_t window = 0;
};

struct TaskLoopRequestState {
    std::vector<OpenTaskUpdate> openUpdates;
};

TaskLoopRequestState& TaskLoopState() {
    static TaskLoopRequestState state;
    return state;
}

// Ends the engine's side of the updates process began (or any process
// that is no longer alive).
void EndOpenTaskUpdates(int16_t process) {
    auto& open = TaskLoopState().openUpdates;
    std::vector<OpenTaskUpdate> ending;
    auto keep = std::stable_partition(open.begin(), open.end(), [process](const OpenTaskUpdate& u) {
        return u.process != process && IsProcessAlive(u.process);
    });
    ending.assign(keep, open.end());
    open.erase(keep, open.end());
    for (const OpenTaskUpdate& u : ending) EndWindowUpdate(u.window);
}

// 361: param4 = 257 when an event of the mask param1 came into the record
// of the handle within param2 ticks, else 0.
void WaitTaskEvent(EngineBlock& b) {
    const int16_t process = int16_t(GetCurrentProcessNumber());
    EndOpenTaskUpdates(process);
    mac::EventRecord scratch;
    mac::EventRecord* event = mac::PointerFromId<mac::EventRecord>(b.handle);
    if (!event) event = &scratch;
    const int16_t got =
        WaitNextProcessEvent(uint16_t(b.param1), event, uint32_t(b.param2), uint32_t(uint8_t(b.param3 & 0xFF)));
    b.param4 = got;
    // The plug-in windows' loop: what their plug-ins watch is checked each
    // time round, before the event is handed over.
    CheckPluginWindowNotifiers();
    if (got == 0 || event->what != mac::kUpdateEvent) return;
    const uint32_t window = event->message;
    if (!mac::IsWindow(window)) return;
    BeginWindowUpdate(window);
    if (process != 0)
        TaskLoopState().openUpdates.push_back(OpenTaskUpdate{process, window});
    else
        EndWindowUpdate(window);  // nobody waits again on the scheduler fiber's behalf
}

// 422: manyToOne = 1 while the window is the focused window of its process.
void AnswerWindowFocusFlag(EngineBlock& b) {
    WindowTableEntry* entry = nullptr;
    b.manyToOne = 0;
    if (GetWindowEntry(b.handle, &entry, false) < 1 || !entry) {
        b.error = -1;
        return;
    }
    b.manyToOne = entry->active;
}

}  // namespace

bool RunTaskLoopRequest(int16_t request, EngineBlock& b) {
    switch (request) {
        case 361: WaitTaskEvent(b); return true;
        case 422: AnswerWindowFocusFlag(b); return true;
        default: return false;
    }
}

void ResetTaskLoopRequests() { TaskLoopState() = TaskLoopRequestState(); }
