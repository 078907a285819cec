// The window table, the update-region list, focus and hilites, the replaced
// window calls and the operations on a process's windows.
#include "engine/process/WindowTable.h"

#include <cassert>
#include <cstring>
#include <type_traits>

#include "engine/process/ProcessRecords.h"
#include "engine/process/ProcessTable.h"
#include "engine/process/Scheduler.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/ObjectRegistry.h"
#include "platform/toolbox/Regions.h"

namespace {

constexpr int16_t kInitialCapacity = 10;
constexpr int16_t kCapacityStep = 10;

// The routines an entry keeps as object-registry ids.
WindowUpdateRoutine UpdateRoutineOf(const WindowTableEntry& e) {
    return mac::PointerFromId<std::remove_pointer_t<WindowUpdateRoutine>>(e.updateRoutine);
}
WindowClickRoutine ClickRoutineOf(const WindowTableEntry& e) {
    return mac::PointerFromId<std::remove_pointer_t<WindowClickRoutine>>(e.clickRoutine);
}

#pragma pack(push, 2)
struct UpdateNode {
    uint32_t window = 0;
    uint32_t region = 0;
    uint32_t flags = 0;
    uint32_t next = 0;
    uint32_t previous = 0;
    uint16_t owner = 0;
};
#pragma pack(pop)
static_assert(sizeof(UpdateNode) == 22);

struct WindowTableState {
    WindowTableEntry* entries = nullptr;  // nonrelocatable block
    int16_t count = 0;
    int16_t capacity = 0;
    int32_t nextKind = 0;
    uint8_t nextFloating = 0;
    uint32_t modalWindow = 0;
    uint32_t creatingWindow = 0;  // set while a window is being created
    uint8_t creating = 0;
    uint8_t closeDepth = 0;
    Handle updateHead = 0;
    WindowTableServices services;
};

WindowTableState& TheWindowTableState() {
    static WindowTableState state;
    return state;
}

const WindowTableServices& WindowServices() { return TheWindowTableState().services; }

int16_t RunningProcess() { return int16_t(GetCurrentProcessNumber()); }

WindowTableEntry* EntryOf(uint32_t window) {
    WindowTableState& s = TheWindowTableState();
    if (!s.entries || window == 0) return nullptr;
    for (int16_t i = 0; i < s.count; ++i) {
        if (s.entries[i].window == window) return &s.entries[i];
    }
    return nullptr;
}

bool IsActivatableKind(int32_t kind) { return kind == 1 || kind == 4 || kind == 5 || kind == 6; }

uint32_t ServiceWindow(uint32_t (*routine)()) { return routine ? routine() : 0; }

bool IsMainWindow(uint32_t window) { return window != 0 && window == ServiceWindow(WindowServices().mainWindow); }

void UpdateMenuBar() {
    if (WindowServices().updateMenuBarProcess) WindowServices().updateMenuBarProcess();
}

void NotifyFocus(const WindowTableEntry& entry, bool gained, bool direct) {
    mac::EventRecord event;
    event.what = kWindowFocusEvent;
    event.message = entry.window;
    event.when = mac::TickCount();
    event.modifiers = gained ? 1 : 0;
    const int16_t owner = int16_t(entry.owner);
    if (direct && owner == RunningProcess() && WindowServices().handleActivation) {
        WindowServices().handleActivation(event);
    } else if (WindowServices().postEvent) {
        WindowServices().postEvent(owner, event);
    }
}

// Update-region nodes.
UpdateNode* NodeData(Handle node) { return reinterpret_cast<UpdateNode*>(mac::HandleData(node)); }

Handle FindNode(uint32_t window) {
    for (Handle n = TheWindowTableState().updateHead; n != 0 && mac::IsValidHandle(n); n = NodeData(n)->next) {
        if (NodeData(n)->window == window) return n;
    }
    return 0;
}

Handle FindOrCreateNode(uint32_t window) {
    if (Handle n = FindNode(window)) return n;
    mac::RgnHandle region = mac::NewRgn();
    if (!region) return 0;
    Handle n = mac::NewHandleClear(int32_t(sizeof(UpdateNode)));
    if (!n) {
        mac::DisposeRgn(region);
        return 0;
    }
    UpdateNode* node = NodeData(n);
    node->window = window;
    node->region = region;
    node->owner = uint16_t(GetWindowOwnerProcess(window));
    node->next = TheWindowTableState().updateHead;
    if (TheWindowTableState().updateHead) NodeData(TheWindowTableState().updateHead)->previous = n;
    TheWindowTableState().updateHead = n;
    return n;
}

void FreeNode(Handle n) {
    if (!n) return;
    UpdateNode* node = NodeData(n);
    if (node->previous) {
        NodeData(node->previous)->next = node->next;
    } else {
        TheWindowTableState().updateHead = node->next;
    }
    if (node->next) NodeData(node->next)->previous = node->previous;
    mac::DisposeRgn(node->region);
    mac::DisposeHandle(n);
}

// Merges a global region into the window's node.
void MergeIntoNode(uint32_t window, mac::RgnHandle global) {
    if (mac::EmptyRgn(global)) return;
    Handle n = FindOrCreateNode(window);
    if (!n) return;
    mac::UnionRgn(NodeData(n)->region, global, NodeData(n)->region);
}

void InvalidateContent(uint32_t window) { mac::InvalRect(window, mac::GetWindowPortRect(window)); }

struct NoSwitch {
    NoSwitch() { AdjustNoSwitchDepth(false); }
    ~NoSwitch() { AdjustNoSwitchDepth(true); }
    NoSwitch(const NoSwitch&) = delete;
    NoSwitch& operator=(const NoSwitch&) = delete;
};

uint32_t StyleOfKind(int32_t kind) {
    uint32_t style = 0;
    if (kind >= 2) style |= mac::kWindowStyleTool;
    if (kind > 3) style |= mac::kWindowStyleTopLevel;
    return style;
}

mac::WindowRef NewManagedWindow(mac::Rect bounds, const uint8_t* title, bool visible, int16_t definitionId,
                                mac::WindowRef behind, bool goAway, int32_t refCon) {
    WindowTableState& s = TheWindowTableState();
    s.creating = 1;
    int32_t pending = s.nextKind;
    if (WindowServices().toolBarHeight) {
        const int16_t height = WindowServices().toolBarHeight();
        if (height > 0 && bounds.top < height) mac::OffsetRect(&bounds, 0, int16_t(height - 10));
    }
    if (definitionId == 32) pending = kPassiveWindowKind;
    const int32_t kind = pending != 0     ? pending
                         : s.nextFloating ? kFloatingWindowKind
                                          : WindowKindOfDefinition(definitionId);
    const uint32_t point = FindLayerInsertionPoint(0, behind, kind);
    mac::SetNewWindowStyle(StyleOfKind(kind));
    ++s.closeDepth;
    const mac::WindowRef window = mac::LayerNewWindow(bounds, title, false, definitionId, point, goAway, refCon);
    --s.closeDepth;
    mac::SetNewWindowStyle(0);
    if (!window) {
        s.creating = 0;
        return 0;
    }
    s.creatingWindow = window;
    AddWindowEntry(kind, window, RunningProcess(), false);
    s.nextKind = 0;
    const bool show = visible && !IsProcessHidden(RunningProcess());
    if (show) mac::LayerShowWindow(window);
    if (s.nextFloating) {
        mac::SetWindowKind(window, kFloatingToolboxKind);
        s.nextFloating = 0;
    }
    UpdateMenuBar();
    if (show && kind != kPassiveWindowKind) {
        UpdateWindowHilites();
        if (behind == mac::kWindowInFront) SetWindowFocused(window, false, false);
    }
    s.creating = 0;
    s.creatingWindow = 0;
    return window;
}

}  // namespace

void SetWindowTableServices(const WindowTableServices& services) { TheWindowTableState().services = services; }
const WindowTableServices& GetWindowTableServices() { return TheWindowTableState().services; }

bool InitWindowTable() {
    DisposeWindowTable();
    WindowTableState& s = TheWindowTableState();
    s.entries = static_cast<WindowTableEntry*>(mac::NewPtrClear(int32_t(kInitialCapacity * sizeof(WindowTableEntry))));
    if (!s.entries) return false;
    s.capacity = kInitialCapacity;
    for (mac::WindowRef w = mac::FirstWindow(); w; w = mac::NextWindow(w)) AddWindowEntry(0, w, 1, true);
    return true;
}

void DisposeWindowTable() {
    WindowTableState& s = TheWindowTableState();
    while (s.updateHead) FreeNode(s.updateHead);
    if (s.entries) {
        for (int16_t i = 0; i < s.count; ++i) {
            mac::UnregisterPointer(s.entries[i].updateRoutine);
            mac::UnregisterPointer(s.entries[i].clickRoutine);
        }
        mac::DisposePtr(s.entries);
    }
    const WindowTableServices services = s.services;
    s = WindowTableState{};
    s.services = services;
}

int16_t GetWindowEntryCount() { return TheWindowTableState().count; }

int32_t WindowKindOfDefinition(int16_t definitionId) {
    if ((definitionId >= 720 && definitionId <= 735) || (definitionId >= 1984 && definitionId <= 1999)) {
        return kFloatingWindowKind;
    }
    if (definitionId == 1 || definitionId == 5) return kModalWindowKind;
    if (definitionId == 255 || definitionId == 32) return kPassiveWindowKind;
    return kDocumentWindowKind;
}

int16_t GetWindowEntry(uint32_t window, WindowTableEntry** entry, bool create) {
    WindowTableState& s = TheWindowTableState();
    if (entry) *entry = nullptr;
    for (int pass = 0; pass < 2; ++pass) {
        if (s.entries && window != 0) {
            for (int16_t i = 0; i < s.count; ++i) {
                if (s.entries[i].window == window) {
                    if (entry) *entry = &s.entries[i];
                    return int16_t(i + 1);
                }
            }
        }
        if (!create || pass == 1) break;
        AddWindowEntry(0, window, RunningProcess(), false);
    }
    return 0;
}

void AddWindowEntry(int32_t kind, uint32_t window, int16_t process, bool toolboxOwned) {
    WindowTableState& s = TheWindowTableState();
    if (!s.entries || window == 0) return;
    if (process < 1 || process > GetProcessCount()) process = RunningProcess();
    if (kind == 0) {
        kind = s.nextFloating ? kFloatingWindowKind : WindowKindOfDefinition(mac::GetWindowDefinitionId(window));
    }
    if (WindowTableEntry* existing = EntryOf(window)) {
        existing->owner = uint16_t(process);
        existing->kind = kind;
        return;
    }
    if (s.count >= s.capacity) {
        const int32_t capacity = int32_t(s.capacity) + kCapacityStep;
        if (capacity > 32767) return;
        auto* grown = static_cast<WindowTableEntry*>(mac::NewPtrClear(int32_t(capacity * sizeof(WindowTableEntry))));
        if (!grown) return;  // the window stays unregistered
        std::memcpy(grown, s.entries, size_t(s.count) * sizeof(WindowTableEntry));
        mac::DisposePtr(s.entries);
        s.entries = grown;
        s.capacity = int16_t(capacity);
    }
    assert(s.count < s.capacity);
    WindowTableEntry& e = s.entries[s.count++];
    e = WindowTableEntry{};
    e.window = window;
    e.owner = uint16_t(process);
    e.kind = kind;
    e.sizeRanges[0] = 0;
    e.sizeRanges[1] = 32767;
    e.sizeRanges[2] = 0;
    e.sizeRanges[3] = 32767;
    e.reserved4 = 1;
    e.toolboxOwned = toolboxOwned ? 1 : 0;
    e.canActivate = (kind == 1 || kind == 2 || kind == 4 || kind == 6) ? 1 : 0;
}

bool CopyWindowEntry(uint32_t window, WindowTableEntry* out) {
    if (!out) return false;
    if (const WindowTableEntry* e = EntryOf(window)) {
        *out = *e;
        return true;
    }
    *out = WindowTableEntry{};
    out->kind = kDocumentWindowKind;
    return false;
}

int32_t GetWindowKind(uint32_t window) {
    const WindowTableEntry* e = EntryOf(window);
    return e ? e->kind : 0;
}

void SetNextWindowKind(int32_t kind) { TheWindowTableState().nextKind = kind; }
int32_t GetNextWindowKind() { return TheWindowTableState().nextKind; }
void SetNextWindowFloating(bool on) { TheWindowTableState().nextFloating = on ? 1 : 0; }

int16_t GetWindowOwnerProcess(uint32_t window) {
    if (window == 0) return 0;
    if (IsMainWindow(window) || window == ServiceWindow(WindowServices().specialWindow)) return 1;
    const WindowTableEntry* e = EntryOf(window);
    if (!e) return 0;
    // A process counts as alive once its first slice has ended; the one
    // running its first slice still owns the windows it opens.
    const int16_t owner = int16_t(e->owner);
    if (!IsProcessAlive(owner) && (owner == 0 || owner != RunningProcess())) return 0;
    return owner;
}

void SetWindowProcess(uint32_t window, int16_t process) {
    if (WindowTableEntry* e = EntryOf(window)) {
        e->owner = uint16_t(process);
        return;
    }
    AddWindowEntry(0, window, process, false);
}

void RemoveWindowEntry(uint32_t window) {
    WindowTableState& s = TheWindowTableState();
    if (window == 0) return;
    if (s.modalWindow == window) s.modalWindow = 0;
    FreeNode(FindNode(window));
    for (int16_t i = 0; s.entries && i < s.count; ++i) {
        if (s.entries[i].window != window) continue;
        mac::UnregisterPointer(s.entries[i].updateRoutine);
        mac::UnregisterPointer(s.entries[i].clickRoutine);
        std::memmove(&s.entries[i], &s.entries[i + 1], size_t(s.count - i - 1) * sizeof(WindowTableEntry));
        --s.count;
        break;
    }
    if (WindowServices().purgeWindowEvents) WindowServices().purgeWindowEvents(window);
}

void PurgeStaleWindowEntries() {
    WindowTableState& s = TheWindowTableState();
    for (int16_t i = int16_t(s.count - 1); i >= 0; --i) {
        if (i < s.count && !mac::IsWindow(s.entries[i].window)) RemoveWindowEntry(s.entries[i].window);
    }
}

bool IsWindowKind14(uint32_t window) { return mac::GetWindowKind(window) == kFloatingToolboxKind; }

void SetFocusOverrideWindow(uint32_t window) { TheWindowTableState().modalWindow = window; }
uint32_t GetFocusOverrideWindow() { return TheWindowTableState().modalWindow; }

uint32_t GetWindowFocused() {
    WindowTableState& s = TheWindowTableState();
    if (s.modalWindow) return s.modalWindow;
    for (int16_t i = 0; s.entries && i < s.count; ++i) {
        const WindowTableEntry& e = s.entries[i];
        if (e.active && e.canActivate && mac::IsWindowVisible(e.window)) return e.window;
    }
    return 0;
}

bool SetWindowFocused(uint32_t window, bool direct, bool force) {
    WindowTableState& s = TheWindowTableState();
    if (window == 0) return false;
    if (s.modalWindow) return window == s.modalWindow;
    if (!mac::IsWindowVisible(window)) return false;
    WindowTableEntry* e = nullptr;
    GetWindowEntry(window, &e, true);
    if (!e || !e->canActivate || e->active) return false;
    const int32_t kind = e->kind;
    if (!force) {
        for (mac::WindowRef w = mac::FirstWindow(); w && w != window; w = mac::NextWindow(w)) {
            if (!mac::IsWindowVisible(w)) continue;
            const WindowTableEntry* front = EntryOf(w);
            if (front && front->canActivate && front->kind < kind) return false;
        }
    }
    for (int16_t i = 0; i < s.count; ++i) {
        if (!s.entries[i].active) continue;
        s.entries[i].active = 0;
        const WindowTableEntry lost = s.entries[i];
        NotifyFocus(lost, false, direct);
        break;
    }
    e = EntryOf(window);  // the calls above may have changed the table
    if (!e) return false;
    e->active = 1;
    const WindowTableEntry gained = *e;
    NotifyFocus(gained, true, direct);
    const uint32_t handle = mac::GetWindowSystemHandle(window);
    const uint32_t focus = mac::GetSystemFocus();
    if (focus != handle && !mac::IsSystemChild(handle, focus)) mac::SetSystemFocus(handle);
    return true;
}

bool IsWindowActive(uint32_t window) {
    const WindowTableEntry* e = EntryOf(window);
    return e && e->active;
}

uint32_t GetKeyTargetWindow(const mac::EventRecord* event) {
    if (TheWindowTableState().modalWindow) return TheWindowTableState().modalWindow;
    if (event && (event->what == mac::kKeyDown || event->what == mac::kAutoKey)) {
        const uint16_t mods =
            event->modifiers & (mac::kCommandKey | mac::kShiftKey | mac::kOptionKey | mac::kControlKey);
        const bool command = mods == mac::kCommandKey || mods == (mac::kCommandKey | mac::kShiftKey);
        if (command && WindowServices().isMenuShortcutKey && WindowServices().isMenuShortcutKey(*event)) {
            const char c = char(event->message & 0xFF);
            if (!std::strchr("aAcCvVxXzZ", c) || c == 0) {
                return WindowServices().frontDocumentWindow ? WindowServices().frontDocumentWindow()
                                                            : FindFrontActivatableWindow();
            }
        }
    }
    return GetWindowFocused();
}

void SetWindowCanActivate(uint32_t window, bool flag) {
    WindowTableEntry* e = nullptr;
    GetWindowEntry(window, &e, true);
    if (!e) return;
    e->canActivate = flag ? 1 : 0;
    if (!flag && e->active) ActivateFrontWindow(true);
}

uint8_t GetWindowCanActivate(uint32_t window) {
    const WindowTableEntry* e = EntryOf(window);
    return e ? e->canActivate : 0;
}

void SetWindowKeepHidden(uint32_t window, bool flag) {
    if (WindowTableEntry* e = EntryOf(window)) e->keepHidden = flag ? 1 : 0;
}

uint8_t GetWindowKeepHidden(uint32_t window) {
    const WindowTableEntry* e = EntryOf(window);
    return e ? e->keepHidden : 0;
}

void SetWindowUpdateHandler(uint32_t window, WindowUpdateRoutine routine, uint32_t data,
                            WindowUpdateRoutine* oldRoutine, uint32_t* oldData) {
    WindowTableEntry* e = EntryOf(window);
    if (oldRoutine) *oldRoutine = e ? UpdateRoutineOf(*e) : nullptr;
    if (oldData) *oldData = e ? e->updateData : 0;
    if (!e) return;
    mac::UnregisterPointer(e->updateRoutine);
    e->updateRoutine = mac::RegisterPointer(routine);
    e->updateData = data;
}

void SetWindowClickHandler(uint32_t window, WindowClickRoutine routine, uint32_t data, WindowClickRoutine* oldRoutine,
                           uint32_t* oldData) {
    WindowTableEntry* e = EntryOf(window);
    if (oldRoutine) *oldRoutine = e ? ClickRoutineOf(*e) : nullptr;
    if (oldData) *oldData = e ? e->clickData : 0;
    if (!e) return;
    mac::UnregisterPointer(e->clickRoutine);
    e->clickRoutine = mac::RegisterPointer(routine);
    e->clickData = data;
}

bool CallWindowUpdateRoutine(uint32_t window) {
    const WindowTableEntry* e = EntryOf(window);
    if (!e || e->busyCount > 0) return false;
    auto routine = UpdateRoutineOf(*e);
    if (!routine) return false;
    routine(window, e->updateData);
    return true;
}

int32_t AdjustWindowBusyCount(uint32_t window, bool decrement) {
    WindowTableEntry* e = EntryOf(window);
    if (!e) return 0;
    const int32_t old = e->busyCount;
    if (decrement) {
        if (e->busyCount > 0) --e->busyCount;
    } else {
        ++e->busyCount;
    }
    return old;
}

int32_t SetWindowBusyCount(uint32_t window, int32_t count) {
    WindowTableEntry* e = EntryOf(window);
    if (!e) return 0;
    const int32_t old = e->busyCount;
    e->busyCount = count;
    return old;
}

uint32_t SetWindowEntryData(uint32_t window, uint32_t data) {
    WindowTableEntry* e = EntryOf(window);
    if (!e) return 0;
    const uint32_t old = e->data;
    e->data = data;
    return old;
}

uint32_t GetWindowEntryData(uint32_t window) {
    const WindowTableEntry* e = EntryOf(window);
    return e ? e->data : 0;
}

bool CanWindowProcessRespond(uint32_t window) {
    const WindowTableEntry* e = EntryOf(window);
    return e && GetWindowOwnerProcess(window) != 0 && e->busyCount <= 0;
}

uint32_t FindFrontActivatableWindow() {
    for (mac::WindowRef w = mac::FirstWindow(); w; w = mac::NextWindow(w)) {
        if (!mac::IsWindowVisible(w)) continue;
        const WindowTableEntry* e = EntryOf(w);
        if (e && IsActivatableKind(e->kind)) return w;
    }
    return 0;
}

int32_t GetFrontWindowKind(uint32_t* window) {
    const uint32_t front = FindFrontActivatableWindow();
    if (window) *window = front;
    return front ? GetWindowKind(front) : kDocumentWindowKind;
}

uint32_t FirstVisibleWindow() {
    const uint32_t main = ServiceWindow(WindowServices().mainWindow);
    const uint32_t auxiliary = ServiceWindow(WindowServices().auxiliaryWindow);
    for (mac::WindowRef w = mac::FirstWindow(); w; w = mac::NextWindow(w)) {
        if (mac::IsWindowVisible(w) && w != main && w != auxiliary) return w;
    }
    return 0;
}

void UpdateWindowHilites() {
    const bool background = WindowServices().inBackground && WindowServices().inBackground();
    bool documentSeen = false;
    for (mac::WindowRef w = mac::FirstWindow(); w; w = mac::NextWindow(w)) {
        if (!mac::IsWindowVisible(w)) continue;
        bool hilite = mac::IsWindowHilited(w);
        if (background) {
            hilite = false;
        } else {
            const WindowTableEntry* e = EntryOf(w);
            if (!e) continue;
            if (IsActivatableKind(e->kind)) {
                hilite = !documentSeen;
                documentSeen = true;
            } else if (e->kind == kFloatingWindowKind) {
                hilite = true;
            }
        }
        if (hilite != mac::IsWindowHilited(w)) mac::HiliteWindow(w, hilite);
    }
}

bool ActivateFrontWindow(bool activatableOnly) {
    if (GetWindowFocused()) return true;
    for (mac::WindowRef w = mac::FirstWindow(); w; w = mac::NextWindow(w)) {
        if (!mac::IsWindowVisible(w)) continue;
        if (activatableOnly) {
            const WindowTableEntry* e = EntryOf(w);
            if (!e || !(e->kind == 1 || e->kind == 4 || e->kind == 6)) continue;
        }
        if (SetWindowFocused(w, false, false)) return true;
    }
    return false;
}

bool NoModalInFront(uint32_t window) {
    for (mac::WindowRef w = mac::FirstWindow(); w; w = mac::NextWindow(w)) {
        if (w == window) return true;
        if (mac::IsWindowVisible(w) && GetWindowKind(w) == kModalWindowKind) return false;
    }
    return true;
}

uint32_t FindLayerInsertionPoint(uint32_t window, uint32_t behind, int32_t kind) {
    // Within its own layer a window may be placed behind a given window.
    if (behind != 0 && behind != mac::kWindowInFront && behind != window && GetWindowKind(behind) == kind) {
        return behind;
    }
    mac::WindowRef inFront = 0;
    for (mac::WindowRef w = mac::FirstWindow(); w; w = mac::NextWindow(w)) {
        if (w == window) continue;
        const WindowTableEntry* e = EntryOf(w);
        if (e && e->kind <= kind) return inFront ? inFront : mac::kWindowInFront;
        inFront = w;
    }
    return inFront ? inFront : (window == 0 ? 0u : mac::kWindowInFront);
}

void BeginWindowUpdate(uint32_t window) {
    AdjustUpdateDepth(false);
    NoSwitch guard;
    if (WindowTableEntry* e = EntryOf(window)) ++e->updateCount;
    if (Handle n = FindNode(window)) {
        const mac::RgnHandle own = mac::GetWindowUpdateRgn(window);
        if (own) mac::UnionRgn(own, NodeData(n)->region, own);
        FreeNode(n);
    }
    mac::BeginUpdate(window);
}

void EndWindowUpdate(uint32_t window) {
    if (WindowTableEntry* e = EntryOf(window); e && e->updateCount > 0) --e->updateCount;
    mac::EndUpdate(window);
    AdjustUpdateDepth(true);
}

void InvalWindowRect(uint32_t window, const mac::Rect* rect) {
    if (!rect) return;
    mac::RgnHandle region = mac::NewRgn();
    if (!region) return;
    mac::RectRgn(region, *rect);
    AddToWindowUpdateRegion(window, region);
    mac::DisposeRgn(region);
}

void AddToWindowUpdateRegion(uint32_t window, mac::RgnHandle region) {
    if (!mac::IsWindow(window) || !region) return;
    NoSwitch guard;
    mac::RgnHandle part = mac::NewRgn();
    mac::RgnHandle port = mac::NewRgn();
    if (part && port) {
        mac::RectRgn(port, mac::GetWindowPortRect(window));
        mac::SectRgn(region, port, part);
        const mac::Rect bounds = mac::GetWindowBounds(window);
        mac::OffsetRgn(part, bounds.left, bounds.top);
        MergeIntoNode(window, part);
    }
    mac::DisposeRgn(part);
    mac::DisposeRgn(port);
}

void TakeSystemUpdate(uint32_t window) {
    const mac::RgnHandle own = mac::GetWindowUpdateRgn(window);
    if (!own) return;
    MergeIntoNode(window, own);
    if (FindNode(window)) mac::SetEmptyRgn(own);  // kept when the node could not be made
}

void ClearWindowUpdate(uint32_t window) {
    const WindowTableEntry* e = EntryOf(window);
    if (e && e->updateCount == 0) {
        BeginWindowUpdate(window);
        EndWindowUpdate(window);
        return;
    }
    FreeNode(FindNode(window));
}

bool WindowNeedsUpdate(uint32_t window) {
    const mac::RgnHandle own = mac::GetWindowUpdateRgn(window);
    return (own && !mac::EmptyRgn(own)) || FindNode(window) != 0;
}

mac::RgnHandle GetUpdateNodeRegion(uint32_t window) {
    Handle n = FindNode(window);
    return n ? NodeData(n)->region : 0;
}

uint32_t FirstUpdateWindowOf(int16_t process) {
    for (Handle n = TheWindowTableState().updateHead; n != 0; n = NodeData(n)->next) {
        if (process == 0 || NodeData(n)->owner == uint16_t(process)) return NodeData(n)->window;
    }
    return 0;
}

void ShowProcessWindow(uint32_t window) {
    WindowTableEntry* e = EntryOf(window);
    if (e) e->keepHidden = 0;
    const int16_t owner = e ? int16_t(e->owner) : 0;
    if (!IsProcessHidden(owner)) mac::ShowWindow(window);
}

void SelectProcessWindow(uint32_t window) {
    mac::SelectWindow(window);
    const int32_t kind = GetWindowKind(window);
    if (kind != kFloatingWindowKind && kind != kPaletteWindowKind) SetWindowFocused(window, false, false);
}

void DisposeWindowSafe(uint32_t window) {
    if (mac::IsWindowVisible(window)) mac::HideWindow(window);
    mac::DisposeWindow(window);
}

void BringProcessToFront(int16_t process) {
    if (process < 1 || process > GetProcessCount() || IsProcessHidden(process)) return;
    if (const taskuser* record = GetProcessRecordByNumber(process); record && record->debuggerWindows[0]) {
        mac::ShowWindow(record->debuggerWindows[0]);
    }
    WindowTableState& s = TheWindowTableState();
    for (int16_t i = 0; i < s.count; ++i) {
        if (s.entries[i].owner == uint16_t(process)) SelectProcessWindow(s.entries[i].window);
    }
}

void DisposeProcessWindows(int16_t process) {
    NoSwitch guard;
    PurgeStaleWindowEntries();
    WindowTableState& s = TheWindowTableState();
    for (;;) {
        uint32_t window = 0;
        for (int16_t i = 0; i < s.count; ++i) {
            if (s.entries[i].owner == uint16_t(process)) {
                window = s.entries[i].window;
                break;
            }
        }
        if (window == 0) break;
        RemoveWindowEntry(window);
        if (IsMainWindow(window)) continue;
        const bool currentDialog =
            WindowServices().currentDialogWindow && WindowServices().currentDialogWindow() == window;
        DisposeWindowSafe(window);
        if (currentDialog && WindowServices().clearCurrentDialogWindow) WindowServices().clearCurrentDialogWindow();
    }
}

bool CanHideProcessWindows(int16_t process) {
    const WindowTableState& s = TheWindowTableState();
    for (int16_t i = 0; i < s.count; ++i) {
        if (s.entries[i].owner == uint16_t(process) &&
            mac::GetWindowKind(s.entries[i].window) == mac::kDialogWindowKind) {
            return false;
        }
    }
    return true;
}

void HideProcessWindows(int16_t process) {
    WindowTableState& s = TheWindowTableState();
    for (int16_t i = 0; i < s.count; ++i) {
        const uint32_t window = s.entries[i].window;
        if (s.entries[i].owner == uint16_t(process) && mac::IsWindowVisible(window)) mac::HideWindow(window);
    }
}

void ShowProcessWindows(int16_t process) {
    WindowTableState& s = TheWindowTableState();
    for (int16_t i = 0; i < s.count; ++i) {
        if (s.entries[i].owner == uint16_t(process) && !s.entries[i].keepHidden) ShowProcessWindow(s.entries[i].window);
    }
}

mac::WindowRef PatchedNewWindow(const mac::Rect& bounds, const uint8_t* title, bool visible, int16_t definitionId,
                                mac::WindowRef behind, bool goAway, int32_t refCon) {
    return NewManagedWindow(bounds, title, visible, definitionId, behind, goAway, refCon);
}

mac::WindowRef PatchedNewCWindow(const mac::Rect& bounds, const uint8_t* title, bool visible, int16_t definitionId,
                                 mac::WindowRef behind, bool goAway, int32_t refCon) {
    return NewManagedWindow(bounds, title, visible, definitionId, behind, goAway, refCon);
}

void PatchedShowWindow(mac::WindowRef window) {
    if (mac::GetWindowKind(window) == kUnmanagedToolboxKind) {
        mac::LayerShowWindow(window);
        UpdateWindowHilites();
        return;
    }
    WindowTableEntry* e = EntryOf(window);
    if (e && IsProcessHidden(int16_t(e->owner))) return;
    if (mac::GetWindowBounds(window).top < -5000) return;  // parked out of sight
    if (e) e->keepHidden = 0;
    const uint32_t oldFront = FindFrontActivatableWindow();
    mac::LayerShowWindow(window);
    const uint32_t newFront = FindFrontActivatableWindow();
    if (newFront != oldFront && newFront != 0) {
        UpdateWindowHilites();
        const int32_t kind = GetWindowKind(newFront);
        if (kind != kFloatingWindowKind && kind != kPaletteWindowKind) SetWindowFocused(newFront, false, false);
    }
    UpdateMenuBar();
    UpdateWindowHilites();
}

void PatchedHideWindow(mac::WindowRef window) {
    if (TheWindowTableState().closeDepth > 0 || mac::GetWindowKind(window) == kUnmanagedToolboxKind) {
        mac::LayerHideWindow(window);
        return;
    }
    const uint32_t oldFront = FindFrontActivatableWindow();
    if (window != 0 && window == oldFront) {
        for (mac::WindowRef w = mac::NextWindow(window); w; w = mac::NextWindow(w)) {
            if (mac::IsWindowVisible(w)) {
                PatchedSelectWindow(w);
                break;
            }
        }
    }
    mac::LayerHideWindow(window);
    if (FindFrontActivatableWindow() != oldFront) UpdateMenuBar();
    UpdateWindowHilites();
    ActivateFrontWindow(true);
}

void PatchedSelectWindow(mac::WindowRef window) {
    if (!mac::IsWindowVisible(window) || IsMainWindow(window)) return;
    if (mac::GetWindowKind(window) == kUnmanagedToolboxKind) {
        mac::LayerSelectWindow(window);
        UpdateWindowHilites();
        return;
    }
    if (GetWindowKeepHidden(window)) return;
    const int32_t kind = GetWindowKind(window) != 0 ? GetWindowKind(window) : kDocumentWindowKind;
    const uint32_t point = FindLayerInsertionPoint(window, 0, kind);
    if (point == mac::kWindowInFront) {
        mac::LayerSelectWindow(window);
    } else if (point != 0 && point != window && mac::NextWindow(point) != window) {
        mac::SendBehind(window, point);
        InvalidateContent(window);
    }
    if (kind != kFloatingWindowKind && kind != kPaletteWindowKind) SetWindowFocused(window, false, false);
    UpdateMenuBar();
    UpdateWindowHilites();
}

void PatchedCloseWindow(mac::WindowRef window) {
    WindowTableState& s = TheWindowTableState();
    ++s.closeDepth;
    AdjustNoSwitchDepth(false);
    if (mac::GetWindowKind(window) != kUnmanagedToolboxKind) RemoveWindowEntry(window);
    const bool wasPort = window != 0 && mac::GetPort() == mac::GetWindowPort(window);
    mac::LayerCloseWindow(window);
    UpdateMenuBar();
    UpdateWindowHilites();
    AdjustNoSwitchDepth(true);
    --s.closeDepth;
    ActivateFrontWindow(true);
    if (wasPort) {
        if (mac::GrafPort* port = mac::GetWindowPort(FirstVisibleWindow())) mac::SetPort(port);
    }
}

mac::WindowRef PatchedFrontWindow() {
    WindowTableState& s = TheWindowTableState();
    if (s.creating && s.creatingWindow) return s.creatingWindow;
    const int16_t running = RunningProcess();
    const ProcessTableEntry* process = GetProcessEntry(running);
    const bool inModal = process && process->modalDepth > 0;
    const uint32_t main = ServiceWindow(WindowServices().mainWindow);
    const uint32_t auxiliary = ServiceWindow(WindowServices().auxiliaryWindow);
    for (mac::WindowRef w = mac::FirstWindow(); w; w = mac::NextWindow(w)) {
        if (!mac::IsWindowVisible(w) || w == main || w == auxiliary) continue;
        const WindowTableEntry* e = EntryOf(w);
        const int16_t owner = e ? int16_t(e->owner) : 0;
        if (IsWindowKind14(w) && owner != running) continue;
        if (inModal && owner != running) continue;
        return w;
    }
    return 0;
}

void InstallWindowPatches() {
    mac::SetTrapAddress(mac::kTrapNewWindow, reinterpret_cast<mac::TrapRoutine>(&PatchedNewWindow));
    mac::SetTrapAddress(mac::kTrapNewCWindow, reinterpret_cast<mac::TrapRoutine>(&PatchedNewCWindow));
    mac::SetTrapAddress(mac::kTrapShowWindow, reinterpret_cast<mac::TrapRoutine>(&PatchedShowWindow));
    mac::SetTrapAddress(mac::kTrapHideWindow, reinterpret_cast<mac::TrapRoutine>(&PatchedHideWindow));
    mac::SetTrapAddress(mac::kTrapSelectWindow, reinterpret_cast<mac::TrapRoutine>(&PatchedSelectWindow));
    mac::SetTrapAddress(mac::kTrapCloseWindow, reinterpret_cast<mac::TrapRoutine>(&PatchedCloseWindow));
    mac::SetTrapAddress(mac::kTrapFrontWindow, reinterpret_cast<mac::TrapRoutine>(&PatchedFrontWindow));
}

void RemoveWindowPatches() {
    for (uint16_t trap : {mac::kTrapNewWindow, mac::kTrapNewCWindow, mac::kTrapShowWindow, mac::kTrapHideWindow,
                          mac::kTrapSelectWindow, mac::kTrapCloseWindow, mac::kTrapFrontWindow}) {
        mac::SetTrapAddress(trap, nullptr);
    }
}
