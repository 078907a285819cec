// Plug-in windows as toolkit windows (see PluginWindowViews.h).
#include "server/PluginWindowViews.h"

#include <algorithm>
#include <vector>

#include "engine/core/PluginWindows.h"
#include "engine/objects/EngineBinding.h"
#include "engine/objects/TaskFrames.h"
#include "engine/objects/VTask.h"
#include "engine/process/ProcessRecords.h"
#include "engine/process/WindowTable.h"
#include "server/ClientTable.h"
#include "platform/toolbox/Events.h"
#include "ui/base/VClic.h"
#include "ui/base/VKeySwitch.h"
#include "ui/view/VFocusMgr.h"
#include "ui/view/VWindow.h"

namespace shell {

namespace {

constexpr int32_t kAreaTaskSleepTicks = 10;

// The area's answers live in the shared area event after the call.
bool SendToArea(mac::WindowRef window, const mac::EventRecord& event) {
    const int16_t n = FindEntryIndexByKey(window);
    if (n == 0) return false;
    gAreaEvent = event;
    SendPluginWindowEvent(n, 1);
    return gAreaEvent.message != kAreaKeyNotHandled;
}

// The area of the window: it fills it and is its one tab stop; clicks and
// keys become area events in window coordinates.
class PluginAreaView : public VFrame {
public:
    PluginAreaView(VView* window, mac::WindowRef ref) : VFrame(window, nullptr), fRef(ref) { SetTabStop(true); }

    bool MouseDown(VClic* click) override {
        if (!click) return false;
        TakeFocus();
        mac::EventRecord e{};
        click->GetEvent(&e);
        e.what = click->IsReleased() ? mac::kMouseUp : mac::kMouseDown;
        e.when = click->GetTicks();
        // The area fills the window: its point is the window's.
        e.whereH = int16_t(click->GetX());
        e.whereV = int16_t(click->GetY());
        SendToArea(fRef, e);
        return true;
    }

    // A wheel turn: its notches in the message, the point the window's.
    void MouseWheel(VClic* click) override {
        if (!click) return;
        mac::EventRecord e{};
        click->GetEvent(&e);
        e.what = kTaskWheelEvent;
        e.message = uint16_t(click->GetWheelDelta());
        e.whereH = int16_t(click->GetX());
        e.whereV = int16_t(click->GetY());
        SendToArea(fRef, e);
    }

    // What the area leaves (it answered "not handled") goes on down the
    // key chain, and Tab to the focus manager.
    int32_t KeyDown(VKeySwitch* key) override {
        if (!key || !key->IsFromEvent()) return kKeyNotHandled;
        mac::EventRecord e{};
        key->GetEvent(&e);
        return SendToArea(fRef, e) ? kKeyHandled : kKeyNotHandled;
    }

private:
    mac::WindowRef fRef;
};

class PluginWindowTask;

// The wrapped window: its close box closes the plug-in's window as the
// engine would.
class PluginWindowView : public VWindow {
public:
    PluginWindowView(mac::WindowRef ref) : VWindow(static_cast<VFrame*>(nullptr), ref) {
        new PluginAreaView(this, ref);
        SetSize(GetWidth(), GetHeight(), false);
    }
    bool Notify(VFrame* sender, int32_t code, intptr_t param) override {
        if (code != kCloseBoxClicked) return VWindow::Notify(sender, code, param);
        // This view goes with the window: nothing of it is touched after.
        ClosePluginAreaWindow(GetWindowRef(), true);
        return true;
    }
};

// The task whose process takes a plug-in window's events.
class PluginWindowTask : public VTask {
public:
    explicit PluginWindowTask(mac::WindowRef ref) : VTask(nullptr, "Plug-in window", 0, false), fRef(ref) {
        SetSleepTicks(kAreaTaskSleepTicks);
        SetDeleteWhenDone(true);
    }
    ~PluginWindowTask() override;

    void OnStart() override {
        fView = new PluginWindowView(fRef);
        fView->SetTask(this);
        if (fView->IsActive()) fView->Activate();
    }
    // A close asked by another process (the database's closing) is made
    // here, the window's own process.
    void Idle() override {
        // The server's stop asks every process to end itself.
        if (const taskuser* record = GetProcessRecordByNumber(int16_t(GetProcess())); record && record->stopRequested) {
            End();
            return;
        }
        AdoptWhenOrphaned();
        PluginWindowEntry entry{};
        const int16_t n = FindEntryIndexByKey(fRef);
        if (n != 0 && GetPluginWindowEntry(n, &entry) && entry.closingState == 1) ClosePluginAreaWindow(fRef, true);
    }
    void OnEnd() override { DropView(); }
    // The window stays its opener's: a plug-in that runs a loop of its own
    // for it keeps its events.
    void AddListener(VObject* frame) override { VTask_Root::AddListener(frame); }

    mac::WindowRef Window() const { return fRef; }
    // Once the process that opened the window has ended (a method that
    // opened it and returned), or when it is one of the server's standing
    // processes (the start-up method's), its events come to this task.
    void AdoptWhenOrphaned() {
        WindowTableEntry* entry = nullptr;
        if (GetWindowEntry(fRef, &entry, false) <= 0 || !entry || entry->owner == 0) return;
        const int16_t owner = GetWindowOwnerProcess(fRef);
        const clientserver::ServerGlobals& server = clientserver::Server();
        // The server's standing processes run no plug-in's loop either.
        if (owner == 0 || owner == server.windowProcess || owner == server.connectionProcess)
            SetWindowProcess(fRef, int16_t(GetProcess()));
    }
    void DropView() {
        if (!fView) return;
        fView->SetTask(nullptr);
        delete fView;
        fView = nullptr;
    }
    void End() { fState = kTaskEndRequested; }

private:
    mac::WindowRef fRef;
    PluginWindowView* fView = nullptr;
};

std::vector<PluginWindowTask*>& Tasks() {
    static std::vector<PluginWindowTask*> tasks;
    return tasks;
}

PluginWindowTask::~PluginWindowTask() {
    DropView();
    auto& tasks = Tasks();
    tasks.erase(std::remove(tasks.begin(), tasks.end(), this), tasks.end());
}

PluginWindowTask* TaskOf(mac::WindowRef window) {
    for (PluginWindowTask* t : Tasks())
        if (t->Window() == window) return t;
    return nullptr;
}

void WindowOpened(mac::WindowRef window) {
    if (!window || TaskOf(window) || !GetLayerEngine()) return;
    auto* task = new PluginWindowTask(window);
    Tasks().push_back(task);
    task->Run();
    if (task->GetProcess() == 0) delete task;
}

// The view goes before the window does; the task ends at its next pass.
void WindowClosing(mac::WindowRef window) {
    PluginWindowTask* task = TaskOf(window);
    if (!task) return;
    task->DropView();
    task->End();
    task->Wake();
}

}  // namespace

void InstallPluginWindowViews() {
    PluginWindowServices services = GetPluginWindowServices();
    services.windowOpened = &WindowOpened;
    services.windowClosing = &WindowClosing;
    SetPluginWindowServices(services);
}

void ResetPluginWindowViews() {
    PluginWindowServices services = GetPluginWindowServices();
    services.windowOpened = nullptr;
    services.windowClosing = nullptr;
    SetPluginWindowServices(services);
    // Tasks whose processes went with the scheduler are forgotten.
    Tasks().clear();
}

bool PluginWindowHasView(mac::WindowRef window) {
    return window && VWindow::FindWindowFor(mac::GetWindowSystemHandle(window)) != nullptr && TaskOf(window);
}

}  // namespace shell
