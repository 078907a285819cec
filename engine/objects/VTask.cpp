// Tasks, their process entry and the loops that run in it.
#include "engine/objects/VTask.h"

#include <cstdlib>

#include "engine/objects/EngineBinding.h"
#include "engine/objects/TaskFrames.h"
#include "engine/objects/VEngine.h"
#include "engine/objects/VEngineTaskRunner.h"
#include "engine/objects/VMessage.h"
#include "platform/toolbox/Events.h"
#include "platform/toolbox/ObjectRegistry.h"
#include "platform/toolbox/QuickDrawText.h"
#include "platform/toolbox/Resources.h"
#include "platform/toolbox/SystemLayer.h"
#include "platform/toolbox/WindowTracking.h"
#include "platform/toolbox/Windows.h"

namespace {

// The form-dialog event filter of the engine.
constexpr int16_t kRequestFilterDialogEvent = -360;
// Runs tasks in engine processes of their own. VTask::Run registers a runner and makes a process
// at TaskProcessMain, whose RunBody finds the task through that runner, calls OnStart, signals the
// start and enters the event loop or the idle loop. Setting fState to kTaskEndRequested ends
// either loop; EndOfLoop then calls OnEnd, clears fProcess and may delete the task. Window work
// goes through the TaskFrameOps table, whose entries are tested before use. Kill and EndOfLoop
// learn of a task's deletion through flags that ~VTask sets.
constexpr int16_t kTaskFarAwayCoordinate = -32000;

// The current resource file when the last task was started, made current
// in that task's process.
int16_t& TaskStartResFile() {
    static int16_t file = 0;
    return file;
}

// A null frame or a missing op counts as not visible, so callers skip the frame.
bool TaskOpsFrameVisible(VObject* frame) {
    const TaskFrameOps& ops = GetTaskFrameOps();
    return frame && ops.isVisible && ops.isVisible(frame);
}

mac::WindowRef TaskOpsWindow(VObject* frame) {
    const TaskFrameOps& ops = GetTaskFrameOps();
    return frame && ops.toolboxWindow ? ops.toolboxWindow(frame) : 0;
}

VObject* TaskOpsFrameOf(mac::WindowRef window) {
    const TaskFrameOps& ops = GetTaskFrameOps();
    return window && ops.frameOfWindow ? ops.frameOfWindow(window) : nullptr;
}

void TaskOpsHideTip() {
    if (const TaskFrameOps& ops = GetTaskFrameOps(); ops.hideTip) ops.hideTip();
}

}  // namespace

// What the process entry and its loops reach of a task.
struct TaskLoopAccess {
    static void RunIdleLoop(VTask_Root& task);
    static void RunEventLoop(VTask_Root& task, mac::GrafPort* savedPort);
    static bool OfferToDialogFilter(mac::EventRecord& event);
    // The last three arguments are locals of RunEventLoop that carry the mouse state from one null
    // event to the next.
    static void HandleNullEvent(VTask_Root& task, mac::EventRecord& event, mac::GrafPort* savedPort,
                                mac::Point& lastPosition, VObject*& hovered, bool& buttonDown);
    static void HandleMouseDown(VTask_Root& task, const mac::EventRecord& event, mac::GrafPort* savedPort);
    static void HandleMouseUp(VTask_Root& task, const mac::EventRecord& event, mac::GrafPort* savedPort);
    static void HandleKey(VTask_Root& task, const mac::EventRecord& event);
    static void HandleWheel(VTask_Root& task, const mac::EventRecord& event);
    static void HandleUpdate(VTask_Root& task, const mac::EventRecord& event, mac::GrafPort* savedPort);
    static void RefreshAll(VTask_Root& task, bool full, mac::GrafPort* savedPort);
    // The task may be deleted when this returns.
    static void EndOfLoop(VTask_Root* task);
    static void RunBody();
};

// ---- VTask_Root

VTask_Root::VTask_Root() : fIdleInterval(uint32_t(mac::PeriodicIdleTicks())) {}

VTask_Root::VTask_Root(VObject* owner, int32_t stackSize, bool eventLoop)
    : fOwner(owner),
      fState(0),
      fEventLoop(eventLoop ? 1 : 0),
      fStackSize(stackSize),
      fIdleInterval(uint32_t(mac::PeriodicIdleTicks())) {}

VTask_Root::~VTask_Root() {
    fListeners.RemoveAll(true);
    fMessages.RemoveAll(true);
}

// Just leaves a request that the loops notice at their next state check; VTask::Kill also waits
// for the end.
void VTask_Root::Kill() { fState = kTaskEndRequested; }
int32_t VTask_Root::GetStackSize() { return fStackSize; }
int32_t VTask_Root::HandleMessage(VMessage*) { return 0; }
bool VTask_Root::ReceiveMessage(int32_t, int32_t, int32_t) { return false; }

void VTask_Root::PostMessage(VMessage* message) {
    if (message) fMessages.AddTail(message);
}

// Delivers at once, in the caller's process, and bypasses the queue that PostMessage fills. The
// message object itself is not used here.
bool VTask_Root::SendMessage(VMessage*, int32_t sender, int32_t code, int32_t value) {
    return ReceiveMessage(sender, code, value);
}

int32_t VTask_Root::GetState() { return fState; }
void VTask_Root::ShowWindows(bool) {}
void VTask_Root::OnStart() {}
bool VTask_Root::Step() { return false; }
void VTask_Root::Idle() {}
void VTask_Root::OnEnd() {}

void VTask_Root::AddListener(VObject* frame) {
    if (frame) fListeners.AddTail(frame);
}

void VTask_Root::RemoveListener(VObject* frame) { fListeners.Remove(frame, true); }

void VTask_Root::RefreshListeners() {
    const TaskFrameOps& ops = GetTaskFrameOps();
    // The count is read again on each pass, so the index stays within the list when a refresh
    // removes a listener.
    for (int32_t i = 1; i <= fListeners.GetCount(); ++i) {
        VObject* frame = fListeners.GetAt(i);
        if (TaskOpsFrameVisible(frame) && ops.idleRefresh) ops.idleRefresh(frame, false);
    }
}

// Compares pointers without following them, so it can be asked about a frame that may already be
// gone. HandleNullEvent relies on this for its hovered frame.
VObject* VTask_Root::FindListener(VObject* frame) const {
    if (!frame) return nullptr;
    for (int32_t i = 1; i <= fListeners.GetCount(); ++i)
        if (fListeners.GetAt(i) == frame) return frame;
    return nullptr;
}

int32_t VTask_Root::CountListeners() const { return fListeners.GetCount(); }

// PostMessage adds at the tail and this takes from the head, so messages come out in posting
// order, and null means the queue is empty.
VMessage* VTask_Root::PopMessage() {
    if (fMessages.GetCount() < 1) return nullptr;
    VObject* first = fMessages.GetFirst();
    fMessages.RemoveAt(1, true);
    return static_cast<VMessage*>(first);
}

bool VTask_Root::PeriodicIdle() {
    const uint32_t now = mac::TickCount();
    // Subtracting the smaller from the larger keeps a tick count below the last one from wrapping:
    // 100 after 500 gives 400.
    const uint32_t elapsed = now >= fLastIdleTick ? now - fLastIdleTick : fLastIdleTick - now;
    // The comparison is strict: with an interval of 10, 10 elapsed ticks are too few and 11 are
    // enough.
    if (elapsed <= fIdleInterval) return false;
    fLastIdleTick = now;
    RefreshListeners();
    Idle();
    return true;
}

// ---- VTask

VTask::VTask(VObject* owner, const VString& name, int32_t stackSize, bool localProcess)
    : VTask_Root(owner, stackSize != 0 ? stackSize : kDefaultTaskStackSize, true), fLocalProcess(localProcess ? 1 : 0) {
    fName.CopyFrom(name);
    VEngine* engine = GetLayerEngine();
    // The parent is the process that creates the object, which need not be the one that later
    // calls Run.
    fParentProcess = engine ? engine->GetCurrentProcessNumber() : 0;
}

VTask::VTask(VObject* owner, const char* name, int32_t stackSize, bool localProcess)
    : VTask_Root(owner, stackSize != 0 ? stackSize : kDefaultTaskStackSize, true), fLocalProcess(localProcess ? 1 : 0) {
    fName.FromCString(name ? name : "", kCharSetAnsi);
    VEngine* engine = GetLayerEngine();
    fParentProcess = engine ? engine->GetCurrentProcessNumber() : 0;
}

// Tells whoever is watching that the object is gone: EndOfLoop through fDestroyedFlag, Kill
// through fKillWaitDestroyed. Both point at locals of those methods, which therefore reset the
// pointer before they return when the task outlives them.
VTask::~VTask() {
    if (fDestroyedFlag) *fDestroyedFlag = 1;
    if (fKillWaitDestroyed) *fKillWaitDestroyed = 1;
}

void VTask::Sleep(int32_t milliseconds) {
    if (VEngine* engine = GetLayerEngine()) engine->PutProcessToSleep(TaskSleepTicks(milliseconds), fProcess);
}

void VTask::Wake() {
    if (VEngine* engine = GetLayerEngine()) engine->UnfreezeProcess(fProcess);
}

void VTask::Freeze() {
    if (VEngine* engine = GetLayerEngine()) engine->FreezeProcess(fProcess);
}

void VTask::Run() {
    TaskStartResFile() = mac::CurResFile();
    VEngine* engine = GetLayerEngine();
    if (!engine) return;
    // The runner must be registered before the process is made, because RunBody takes the task
    // from it. As a local it stays registered until Run returns on whichever path.
    VEngineTaskRunner runner(this);
    const int16_t process = engine->NewProcess(&TaskProcessMain, fName, GetStackSize(), fLocalProcess != 0);
    // A process that could not be made never signals: nothing to wait for.
    if (process == 0) return;
    // RunBody may have set the number already from inside the new process.
    if (fProcess == 0) fProcess = process;
    // A process that ended without signalling leaves no number behind, so a later Kill does not
    // wait for it.
    if (!runner.WaitStarted(process)) fProcess = 0;
}

// Requests the end and, when called from another process, waits until the task is through. Called
// from the task's own process it must return at once, since the loop that would end the wait could
// not run. Without a process there is nothing to wait for.
void VTask::Kill() {
    fState = kTaskEndRequested;
    VEngine* engine = GetLayerEngine();
    const int32_t process = fProcess;
    if (!engine || process == 0 || process == engine->GetCurrentProcessNumber()) return;
    uint8_t destroyed = 0;
    fKillWaitDestroyed = &destroyed;
    // A frozen process would never get to the state check in its loop, so it is released before
    // the wait.
    engine->UnfreezeProcess(process);
    for (;;) {
        YieldTaskProcess();
        // This test has to come before fProcess is read, because a deleted task has no members
        // left.
        if (destroyed) return;  // the task deleted itself at its end
        if (fProcess == 0) break;
        // A process that died before its loop's end never clears the number.
        if (IsTaskProcessDying(process)) {
            fProcess = 0;
            break;
        }
    }
    fKillWaitDestroyed = nullptr;
}

void VTask::ShowWindows(bool show) {
    for (int32_t i = 1; i <= fListeners.GetCount(); ++i) {
        VObject* frame = fListeners.GetAt(i);
        if (!TaskOpsFrameVisible(frame)) continue;
        const mac::WindowRef window = TaskOpsWindow(frame);
        if (!window) continue;
        if (show)
            mac::ShowWindow(window);
        else
            mac::HideWindow(window);
    }
}

void VTask::AddListener(VObject* frame) {
    VTask_Root::AddListener(frame);
    const mac::WindowRef window = TaskOpsWindow(frame);
    // The window is bound to the task's process, not to the caller's, so another process can add a
    // listener on the task's behalf.
    if (VEngine* engine = GetLayerEngine(); engine && window) engine->SetWindowProcess(window, fProcess);
}

void VTask::BringToFront() {
    if (VEngine* engine = GetLayerEngine()) engine->BringProcessToFront(fProcess);
}

// ---- VFloaterTask

namespace {

// Runs while the arguments for the VTask base are being made, before the floater's own members
// exist, so it works from the owner alone. Without an owner or a getTitle op the title stays
// empty.
VStr<255> FloaterTitle(VObject* owner) {
    VStr<255> title;
    if (const TaskFrameOps& ops = GetTaskFrameOps(); owner && ops.getTitle) ops.getTitle(owner, title);
    return title;
}

}  // namespace

VFloaterTask::VFloaterTask(VObject* owner) : VTask(owner, FloaterTitle(owner), kDefaultTaskStackSize, true) {
    // Limits each wait for an event to 10 ticks, about a sixth of a second, so null events with
    // their idle work and refreshes keep coming while nothing happens.
    fSleepTicks = 10;
}

// ---- the process entry and its loops

bool TaskLoopAccess::OfferToDialogFilter(mac::EventRecord& event) {
    // The request carries an id in place of the event's address, and the id object must live until
    // the request has returned.
    ScopedPointerId<mac::EventRecord> id(&event);
    EngineFrame f;
    f.block.handle = id.Id();
    SendEngineRequest(kRequestFilterDialogEvent, f.block);
    // A failed request counts as not handled, so the event still reaches the loop's own handlers.
    return f.block.error == 0 && f.block.param2 != 0;
}

void TaskLoopAccess::RunIdleLoop(VTask_Root& task) {
    for (;;) {
        if (task.GetState() >= kTaskEndRequested) break;
        // Gives other processes a turn in each round. The state is not tested again before Step,
        // so an end request that arrives during the yield is still followed by one Step.
        if (VEngine* engine = GetLayerEngine()) engine->Yield(1);
        const bool more = task.Step();
        // Turns the engine's dying flag into an ordinary end request, so the loop ends normally
        // and OnEnd still runs.
        if (task.GetState() < kTaskEndRequested && IsTaskProcessDying(0)) task.fState = kTaskEndRequested;
        if (!more) break;
    }
}

void TaskLoopAccess::RefreshAll(VTask_Root& task, bool full, mac::GrafPort* savedPort) {
    const TaskFrameOps& ops = GetTaskFrameOps();
    for (int32_t i = 1; i <= task.fListeners.GetCount(); ++i) {
        VObject* frame = task.fListeners.GetAt(i);
        if (!frame) continue;
        // Drawing goes to the current port, so a frame's window port is set before its refresh;
        // savedPort is put back after the loop, so that later drawing does not land in the last
        // listener's window. Unlike RefreshListeners, this does not skip invisible frames.
        if (mac::GrafPort* port = mac::GetWindowPort(TaskOpsWindow(frame))) mac::SetPort(port);
        if (ops.idleRefresh) ops.idleRefresh(frame, full);
    }
    mac::SetPort(savedPort);
}

// Does the loop's idle work: calls Idle, works out mouse movement by comparing the pointer with
// lastPosition, then refreshes the listeners. Movement is reported just when the pointer is over a
// listener or has left the one it was over.
void TaskLoopAccess::HandleNullEvent(VTask_Root& task, mac::EventRecord& event, mac::GrafPort* savedPort,
                                     mac::Point& lastPosition, VObject*& hovered, bool& buttonDown) {
    const TaskFrameOps& ops = GetTaskFrameOps();
    task.Idle();
    int32_t x = 0, y = 0;
    // The event may be the blank record that RunEventLoop puts in after a wait without an event,
    // so the position is fetched here.
    mac::GetMousePosition(&x, &y);
    event.whereH = int16_t(x);
    event.whereV = int16_t(y);
    const mac::Point where{event.whereV, event.whereH};
    mac::WindowRef window = 0;
    mac::FindWindow(where, &window);
    VObject* under = task.FindListener(TaskOpsFrameOf(window));
    // The hovered frame may have been removed since the last null event, for example in Idle, so
    // it is dropped unless it is still a listener.
    if (hovered && !task.FindListener(hovered)) hovered = nullptr;
    const bool moved = where.v != lastPosition.v || where.h != lastPosition.h;
    if ((under || hovered) && moved) {
        VObject* target = under;
        if (under) {
            hovered = under;
        } else {
            // The pointer has left the hovered listener: that frame gets one last move, with a
            // position outside it, and is then forgotten.
            target = hovered;
            hovered = nullptr;
        }
        lastPosition = where;
        VObject* focus = buttonDown && ops.canFocus ? ops.canFocus(target, event) : nullptr;
        // A focus that tracks the mouse gets a drag in its window's coordinates; otherwise the
        // target gets a plain move with the event unshifted.
        if (focus && ops.tracksMouse && ops.tracksMouse(focus)) {
            int32_t originX = 0, originY = 0;
            if (ops.getWindowOrigin) ops.getWindowOrigin(focus, &originX, &originY);
            mac::EventRecord shifted = event;
            // With the pointer at 150 and the window's origin at 100, the drag reports 50. The
            // shift is made on a copy, so the caller's event keeps its position.
            shifted.whereH = int16_t(shifted.whereH - originX);
            shifted.whereV = int16_t(shifted.whereV - originY);
            if (ops.mouseDrag) ops.mouseDrag(focus, shifted);
        } else if (ops.mouseMoveInWindow) {
            ops.mouseMoveInWindow(target, event);
        }
    }
    RefreshAll(task, false, savedPort);
    // The flag lasts until the end of the next null event at most, so a mouse-up that the dialog
    // filter took does not leave a drag going.
    buttonDown = false;
}

void TaskLoopAccess::HandleMouseDown(VTask_Root& task, const mac::EventRecord& event, mac::GrafPort* savedPort) {
    const TaskFrameOps& ops = GetTaskFrameOps();
    RefreshAll(task, true, savedPort);
    const mac::Point where{event.whereV, event.whereH};
    mac::WindowRef window = 0;
    const int16_t part = mac::FindWindow(where, &window);
    // The menu bar has no window of its own to be a listener's.
    if (part == mac::kInMenuBar) {
        if (ops.trackMenuBar) ops.trackMenuBar(event);
        return;
    }
    VObject* frame = task.FindListener(TaskOpsFrameOf(window));
    if (!frame) return;
    if (mac::GrafPort* port = mac::GetWindowPort(window)) mac::SetPort(port);
    switch (part) {
        case mac::kInContent:
            // A press in an inactive window just activates it and is not passed on to its content.
            // Without an isActive op the frame is treated as active.
            if (ops.isActive && !ops.isActive(frame)) {
                if (ops.activate) ops.activate(frame);
            } else if (ops.handleMouseEvent) {
                ops.handleMouseEvent(frame, event);
            }
            break;
        case mac::kInDrag:
            if (ops.dragWindow) ops.dragWindow(window, event);
            break;
        case mac::kInGrow: {
            mac::Rect limits;
            int32_t x = 0, y = 0, width = 0, height = 0;
            const mac::ApplicationRecord* app = mac::SetLayerOption(0, 158, 0);
            // The client area of the application's frame window bounds the growth, converted from
            // position and size to edges: x 10 and width 600 give a right edge of 610.
            if (mac::GetWindowClientArea(app ? app->frameWindow : 0, &x, &y, &width, &height))
                limits = mac::Rect{int16_t(y), int16_t(x), int16_t(y + height), int16_t(x + width)};
            const int32_t size = mac::GrowWindow(window, where, limits);
            // GrowWindow returns the new height in the high word and the new width in the low
            // word, or 0 for no change: 0x012C0190 means 400 wide and 300 high.
            if (size != 0 && ops.setSize)
                ops.setSize(frame, int16_t(size & 0xFFFF), int16_t(uint32_t(size) >> 16), true);
            break;
        }
        case mac::kInGoAway:
            // TrackGoAway holds until the button is released and is true just for a release inside
            // the box. The frame is then notified; closing the window is left to it.
            if (mac::TrackGoAway(window, where) && ops.notify) ops.notify(frame, &task, kCloseBoxClicked, 0);
            break;
        case mac::kInZoomIn:
        case mac::kInZoomOut:
            if (mac::TrackBox(window, where, part) && ops.zoom) ops.zoom(frame);
            break;
        default: break;
    }
    mac::SetPort(savedPort);
}

void TaskLoopAccess::HandleMouseUp(VTask_Root& task, const mac::EventRecord& event, mac::GrafPort* savedPort) {
    const TaskFrameOps& ops = GetTaskFrameOps();
    mac::WindowRef window = 0;
    mac::FindWindow(mac::Point{event.whereV, event.whereH}, &window);
    // The release goes to the listener under the pointer now, which need not be the one that got
    // the press.
    VObject* frame = task.FindListener(TaskOpsFrameOf(window));
    if (!frame) return;
    if (mac::GrafPort* port = mac::GetWindowPort(window)) mac::SetPort(port);
    if (ops.handleMouseEvent) ops.handleMouseEvent(frame, event);
    mac::SetPort(savedPort);
}

void TaskLoopAccess::HandleKey(VTask_Root& task, const mac::EventRecord& event) {
    const TaskFrameOps& ops = GetTaskFrameOps();
    VEngine* engine = GetLayerEngine();
    // The engine tells which window has the focus, so without it the key is dropped.
    if (!engine) return;
    // With one listener or several alike, only a focused window takes keys.
    VObject* target = nullptr;
    for (int32_t i = 1; i <= task.fListeners.GetCount() && !target; ++i) {
        VObject* frame = task.fListeners.GetAt(i);
        const mac::WindowRef window = TaskOpsWindow(frame);
        if (window && engine->IsWindowFocused(window)) target = frame;
    }
    if (target && ops.handleKey) ops.handleKey(target, event);
}

void TaskLoopAccess::HandleWheel(VTask_Root& task, const mac::EventRecord& event) {
    const TaskFrameOps& ops = GetTaskFrameOps();
    mac::WindowRef window = 0;
    mac::FindWindow(mac::Point{event.whereV, event.whereH}, &window);
    // The wheel follows the pointer, not the focus, so an unfocused listener can be scrolled.
    VObject* frame = task.FindListener(TaskOpsFrameOf(window));
    if (frame && ops.wheel) ops.wheel(frame, event);
}

void TaskLoopAccess::HandleUpdate(VTask_Root& task, const mac::EventRecord& event, mac::GrafPort* savedPort) {
    const TaskFrameOps& ops = GetTaskFrameOps();
    // An update event carries its window in the message field.
    const mac::WindowRef window = event.message;
    VObject* frame = task.FindListener(TaskOpsFrameOf(window));
    // The engine's wait may have begun the update already.
    const bool begun = mac::IsWindowInUpdate(window);
    if (!frame) {
        // A window that is no listener still needs the begin and end pair: it clears the update
        // region, without which the same update event would keep coming back.
        if (!begun) mac::BeginUpdate(window);
        mac::EndUpdate(window);
        return;
    }
    if (ops.idleRefresh) ops.idleRefresh(frame, true);
    VEngine* engine = GetLayerEngine();
    const int32_t platformInterface = engine ? engine->GetPlatformInterface() : 0;
    if (mac::GrafPort* port = mac::GetWindowPort(window)) mac::SetPort(port);
    if (!begun) mac::BeginUpdate(window);
    if (ops.redraw) ops.redraw(frame, platformInterface);
    mac::EndUpdate(window);
    mac::SetPort(savedPort);
}

void TaskLoopAccess::RunEventLoop(VTask_Root& task, mac::GrafPort* savedPort) {
    // A start far off the screen makes the first null event over a listener count as a movement.
    mac::Point lastPosition{kTaskFarAwayCoordinate, kTaskFarAwayCoordinate};
    bool buttonDown = false;
    VObject* hovered = nullptr;
    while (task.GetState() < kTaskEndRequested) {
        mac::EventRecord event;
        VEngine* engine = GetLayerEngine();
        if (!engine) break;
        // A wait that brings no event is replaced by a blank record, which the switch then treats
        // as a null event.
        if (!engine->WaitNextEvent(mac::kEveryEvent, &event, task.fSleepTicks)) event = mac::EventRecord{};
        mac::SetPort(savedPort);
        // The dialog filter comes before the task's own handlers, and an event it takes reaches no
        // listener.
        if (OfferToDialogFilter(event)) continue;
        switch (event.what) {
            case mac::kNullEvent: HandleNullEvent(task, event, savedPort, lastPosition, hovered, buttonDown); break;
            case mac::kMouseDown:
                TaskOpsHideTip();
                buttonDown = true;
                HandleMouseDown(task, event, savedPort);
                break;
            case mac::kMouseUp:
                TaskOpsHideTip();
                HandleMouseUp(task, event, savedPort);
                buttonDown = false;
                break;
            case mac::kKeyDown:
            case mac::kAutoKey:
                TaskOpsHideTip();
                HandleKey(task, event);
                break;
            case mac::kUpdateEvent: HandleUpdate(task, event, savedPort); break;
            case kTaskWheelEvent:
                TaskOpsHideTip();
                HandleWheel(task, event);
                break;
            case kTaskQuitEvent:
                TaskOpsHideTip();
                task.fState = kTaskEndRequested;
                break;
            default: break;
        }
        // A process asked to end (the server stops) leaves its loop here:
        // no quit event may ever come to it.
        if (task.GetState() < kTaskEndRequested && IsTaskProcessDying(0)) task.fState = kTaskEndRequested;
    }
}

void TaskLoopAccess::EndOfLoop(VTask_Root* task) {
    // Read before OnEnd, since the task may be gone afterwards; a change that OnEnd makes to the
    // flag has no effect.
    const bool deleteWhenDone = task->fDeleteWhenDone != 0;
    uint8_t destroyed = 0;
    auto* asTask = dynamic_cast<VTask*>(task);
    if (asTask) asTask->fDestroyedFlag = &destroyed;
    task->OnEnd();
    // A task that OnEnd deleted is not touched again, also when it was to
    // delete itself.
    if (destroyed) return;
    if (asTask) asTask->fDestroyedFlag = nullptr;
    // Clearing the number releases a Kill that is waiting in another process. It comes after
    // OnEnd, so that Kill does not return while the task is still cleaning up.
    task->fProcess = 0;
    if (deleteWhenDone) delete task;
}

// The body of a task's process; its locals are gone before the process ends.
void TaskLoopAccess::RunBody() {
    YieldTaskProcess();
    VEngineTaskRunner* runner = VEngineTaskRunner::GetRegistered();
    VTask_Root* task = runner ? runner->GetTask() : nullptr;
    if (!task) return;
    // The task's own windows may be bound in OnStart, before Run has the number.
    if (VEngine* engine = GetLayerEngine(); engine && task->fProcess == 0)
        task->fProcess = engine->GetCurrentProcessNumber();
    mac::UseResFile(TaskStartResFile());
    mac::GrafPort* savedPort = mac::GetPort();
    // The creator stays in Run until the signal below, so OnStart is complete when Run returns.
    // OnStart must not run another task: that Run would wait for this runner to go, while this
    // runner waits for OnStart.
    task->OnStart();
    mac::SetPort(savedPort);
    // The runner is a local of Run and goes away once the creator has seen the signal, so it must
    // not be used after this call.
    runner->SignalStarted();
    if (task->RunsEventLoop())
        RunEventLoop(*task, savedPort);
    else
        RunIdleLoop(*task);
    EndOfLoop(task);
}

void TaskProcessMain() {
    TaskLoopAccess::RunBody();
    if (VEngine* engine = GetLayerEngine()) engine->KillCurrentProcess();
}

// Forgets the shared start-up state; it ends no process and deletes no task.
void ResetTaskGlobals() {
    TaskStartResFile() = 0;
    ResetEngineTaskRunner();
}
