// Engine windows, their handlers and the floating palettes (see
// WindowHandlers.h).
#include "server/WindowHandlers.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <vector>

#include "engine/process/Scheduler.h"
#include "engine/process/SchedulerControl.h"
#include "engine/process/WindowTable.h"
#include "language/values/FormDialogs.h"

namespace shell {

namespace {

// What a window's handler keeps beside the engine's window table.
struct HandledWindow {
    uint32_t code = 0;
    // Resolved from the code once, at attach, so the registry's entries must keep their places
    // while windows are attached.
    int16_t handlerIndex = 0;
    int32_t reference = 0;
    uint8_t designWindow = 0;
    // The handler code of the front window this palette belongs to; 0 keeps the window out of the
    // palette rule.
    uint32_t groupCode = 0;
    // The group held before ReassignPaletteGroup replaced it; 0 when there is nothing to restore.
    uint32_t savedGroupCode = 0;
    uint8_t hiddenByPalettes = 0;
};

struct PaletteState {
    mac::WindowRef lastFront = 0;
    // False makes the next UpdateFloatingPalettes treat the front window as new, which starts the
    // delay again.
    bool lastFrontKnown = false;
    // The scheduler tick from which the palette rule may run; 0 until a front window was first
    // looked at.
    uint64_t updateTick = 0;
    uint16_t delay = 0;
    // Set while palettes are shown or hidden, so that a nested call returns at once.
    bool guard = false;
};

struct EngineWindowsState {
    std::vector<WindowHandlerEntry> handlers;
    bool registered = false;
    std::map<mac::WindowRef, HandledWindow> windows;
    int16_t nextIcon = kDefaultWindowIcon;
    int16_t lastIconGiven = 0;
    mac::Rect frame{20, 0, 768, 1024};
    PaletteState palettes;
};

EngineWindowsState& Engine() {
    static EngineWindowsState state;
    return state;
}

constexpr uint32_t kDesignCodes[] = {0x53524348, 0x464F524D, 0x4F524741, 0x50524F43, 0x53545255, 0x5441534B};
constexpr int16_t kTitleStripAbove = 20;
constexpr int16_t kTitleStripBelow = 8;
constexpr int16_t kFittedTop = 50;
constexpr int16_t kFittedLeft = 20;
// Stands for the front window's code when no window claims palettes: the rule then hides visible
// windows of every other non-zero group.
constexpr mac::WindowRef kNoWindowCode = 0xFFFFFFFF;

HandledWindow* Handled(mac::WindowRef window) {
    auto& windows = Engine().windows;
    const auto it = windows.find(window);
    return it == windows.end() ? nullptr : &it->second;
}

bool HasEntry(mac::WindowRef window) {
    WindowTableEntry* entry = nullptr;
    return window != 0 && GetWindowEntry(window, &entry, false) > 0 && entry != nullptr;
}

int16_t CurrentProcess() { return int16_t(GetCurrentProcessNumber()); }

// The comparisons are strict, so rectangles that only share an edge do not overlap: a right edge
// of 100 against a left edge of 100 answers false.
bool Overlap(const mac::Rect& a, const mac::Rect& b) {
    return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

int16_t ToolBarHeight() {
    const auto& s = GetWindowTableServices();
    return s.toolBarHeight ? s.toolBarHeight() : 0;
}

// The kind comes from the global GetWindowKind, not from mac::GetWindowKind, which the finders
// below compare with kPaletteLayerKind.
bool IsFloatingEntry(mac::WindowRef window) { return ::GetWindowKind(window) == kFloatingEntryKind; }

template <typename Test>
mac::WindowRef FirstVisibleWhere(Test test, bool firstWhenNone) {
    for (mac::WindowRef w = mac::FirstWindow(); w != 0; w = mac::NextWindow(w))
        if (mac::IsWindowVisible(w) && test(w)) return w;
    // This fallback is neither tested nor checked for visibility, so callers that ask for it can
    // get a hidden window, or 0 when there are no windows.
    return firstWhenNone ? mac::FirstWindow() : 0;
}

// The palette rule for one window (a ForEachWindowEntry visitor).
// The update hook of a handled window: message 4 with an update event, in
// the window's port.
void UpdateWindowThroughHandler(mac::WindowRef window, uint32_t) {
    const HandledWindow* h = Handled(window);
    if (h == nullptr || h->code == 0) return;
    // The index was taken at attach and the registry can be rebuilt since, hence the check against
    // its present size.
    const WindowHandlerEntry* entry = h->handlerIndex >= 0 && size_t(h->handlerIndex) < Engine().handlers.size()
                                          ? &Engine().handlers[size_t(h->handlerIndex)]
                                          : nullptr;
    if (entry == nullptr || entry->procedure == nullptr) return;
    // The handler draws in the window's own port; the port that was current is put back after the
    // call.
    mac::GrafPort* saved = mac::GetPort();
    if (mac::GrafPort* port = mac::GetWindowPort(window)) mac::SetPort(port);
    mac::EventRecord update{};
    update.what = mac::kUpdateEvent;
    update.message = window;
    update.when = uint32_t(SchedulerTicks());
    static const uint8_t kEmpty[1] = {0};
    // The event travels as an integer address of a local variable, so a handler may use it only
    // during this call.
    entry->procedure(window, h->reference, kUpdateMessage, kEmpty, reinterpret_cast<uintptr_t>(&update));
    mac::SetPort(saved);
}

// Shows the windows of the given group and hides those of other groups. With code 7, a hidden
// window of group 7 is shown, and a visible one of group 9 is hidden and marked. The answer stays
// false because true would end the ForEachWindowEntry walk before the remaining windows.
bool ApplyPaletteRule(mac::WindowRef window, uintptr_t paletteCode) {
    HandledWindow* h = Handled(window);
    if (h == nullptr || h->groupCode == 0) return false;
    const bool visible = mac::IsWindowVisible(window);
    if (h->groupCode != uint32_t(paletteCode)) {
        if (visible) {
            mac::HideWindow(window);
            h->hiddenByPalettes = 1;
        }
    } else if (!visible) {
        mac::ShowWindow(window);
        h->hiddenByPalettes = 0;
    } else {
        h->hiddenByPalettes = 0;
    }
    return false;
}

}  // namespace

// A known code gets its procedure replaced in place, which keeps the indexes stored with attached
// windows right. A new code is appended and may move the entries in memory, so pointers from
// WindowHandlerAt must not be kept across this call.
void RegisterWindowHandler(uint32_t code, WindowHandlerProc handler) {
    auto& handlers = Engine().handlers;
    for (WindowHandlerEntry& e : handlers) {
        if (e.code == code) {
            e.procedure = handler;
            return;
        }
    }
    WindowHandlerEntry entry;
    entry.code = code;
    entry.procedure = handler;
    handlers.push_back(entry);
}

// Null means either an unknown code or an entry registered without a procedure.
WindowHandlerProc FindWindowHandler(uint32_t code) {
    for (const WindowHandlerEntry& e : Engine().handlers)
        if (e.code == code) return e.procedure;
    return nullptr;
}

// An unknown code answers 0, the same as the first entry. After RegisterWindowHandlers that is the
// entry of kRuntimeExplorerCode, which starts without a procedure.
int16_t WindowHandlerIndex(uint32_t code) {
    const auto& handlers = Engine().handlers;
    for (size_t i = 0; i < handlers.size(); ++i)
        if (handlers[i].code == code) return int16_t(i);
    return 0;
}

const WindowHandlerEntry* WindowHandlerAt(int16_t index) {
    const auto& handlers = Engine().handlers;
    return index >= 0 && size_t(index) < handlers.size() ? &handlers[size_t(index)] : nullptr;
}

int16_t WindowHandlerCount() { return int16_t(Engine().handlers.size()); }

bool RegisterWindowHandlers() {
    EngineWindowsState& s = Engine();
    // Rebuilding from empty drops whatever RegisterWindowHandler added before, so additions belong
    // after this call.
    s.handlers.clear();
    // The runtime explorer's and the tool bar's procedures come with their
    // windows; until then their entries hold none.
    const struct {
        uint32_t code;
        WindowHandlerProc procedure;
        uint8_t flag;
    } kEntries[] = {{kRuntimeExplorerCode, nullptr, 0},
                    {kToolBarCode, nullptr, 1},
                    {kDialogWindowCode, &DialogWindowHandler, 0},
                    {kUserWindowCode, nullptr, 0},
                    {kTableWindowCode, nullptr, 0}};
    for (const auto& e : kEntries) {
        WindowHandlerEntry entry;
        entry.code = e.code;
        entry.procedure = e.procedure;
        entry.flag = e.flag;
        s.handlers.push_back(entry);
    }
    s.registered = true;
    return true;
}

bool WindowHandlersRegistered() { return Engine().registered; }

void SetNextWindowIcon(int16_t id) { Engine().nextIcon = id; }
int16_t GetNextWindowIcon() { return Engine().nextIcon; }

void SetWindowIconFromGlobal(mac::WindowRef window) {
    EngineWindowsState& s = Engine();
    // The layer has no small icons of its own; the id is what the display
    // shows once it draws them.
    if (window != 0) s.lastIconGiven = s.nextIcon;
    // The icon holds for one window only. It is reset even when the window is 0, so a failed
    // creation does not pass its icon on to the next window.
    s.nextIcon = kDefaultWindowIcon;
}

void SetMainFrameContentRect(const mac::Rect& rect) { Engine().frame = rect; }
mac::Rect MainFrameContentRect() { return Engine().frame; }

mac::WindowRef NewEngineWindow(const mac::Rect& bounds, bool fitInFrame, const uint8_t* title, bool visible,
                               int16_t definitionId, int32_t windowKind, mac::WindowRef behind, bool closeBox,
                               int32_t referenceValue) {
    SetNextWindowKind(windowKind);
    // The title is a Pascal string: its length byte is at most 255, so length and text together
    // always fit the 256 bytes.
    uint8_t copiedTitle[256] = {};
    if (title) std::memcpy(copiedTitle, title, size_t(title[0]) + 1);
    mac::Rect r = bounds;
    // A top of -1000 or less is kept as given, even when fitting is asked for.
    if (fitInFrame && r.top > -1000) {
        // The strip stands for the title bar, which must touch the frame moved down by 20. With
        // the default frame (top 20, moved to 40), a window top of 40 gives a strip from 20 to 32,
        // which misses it, so the window is moved; a top of 100 gives 80 to 92, which can stay if
        // the sides overlap too.
        const mac::Rect strip{int16_t(r.top - kTitleStripAbove), r.left, int16_t(r.top - kTitleStripBelow), r.right};
        mac::Rect frame = Engine().frame;
        frame.top = int16_t(frame.top + 20);
        frame.bottom = int16_t(frame.bottom + 20);
        if (!Overlap(strip, frame)) {
            // Only the position changes; the size is taken before top and left are overwritten.
            const int16_t height = int16_t(r.bottom - r.top);
            const int16_t width = int16_t(r.right - r.left);
            r.top = int16_t(kFittedTop + ToolBarHeight());
            r.left = kFittedLeft;
            r.bottom = int16_t(r.top + height);
            r.right = int16_t(r.left + width);
        }
    }
    const mac::WindowRef window =
        mac::NewWindow(r, copiedTitle, visible, definitionId, behind, closeBox, referenceValue);
    // The engine's window calls record the window; the layer's own do not.
    if (window != 0 && !HasEntry(window)) AddWindowEntry(windowKind, window, CurrentProcess(), false);
    SetWindowIconFromGlobal(window);
    return window;
}

// Palettes of the layer's kind still count here, as only floating entries are passed over; 0 when
// nothing fits.
mac::WindowRef FindFrontVisibleWindow() {
    return FirstVisibleWhere([](mac::WindowRef w) { return !IsFloatingEntry(w); }, false);
}

mac::WindowRef FindFrontDocumentWindow() {
    return FirstVisibleWhere(
        [](mac::WindowRef w) {
            return mac::GetWindowKind(w) != kPaletteLayerKind && WindowHandlerCode(w) != kToolBarCode &&
                   !IsFloatingEntry(w);
        },
        true);
}

// Another process's palettes are passed over, but its other windows count, since the owner is
// asked for palettes alone.
mac::WindowRef FindFrontWindowOfCurrentProcess() {
    return FirstVisibleWhere(
        [](mac::WindowRef w) {
            return mac::GetWindowKind(w) != kPaletteLayerKind || GetWindowOwnerProcess(w) == CurrentProcess();
        },
        true);
}

// Here both conditions must hold, and 0 is answered instead of falling back to the first window.
mac::WindowRef FindFrontNonPaletteWindowOfCurrentProcess() {
    return FirstVisibleWhere(
        [](mac::WindowRef w) {
            return mac::GetWindowKind(w) != kPaletteLayerKind && GetWindowOwnerProcess(w) == CurrentProcess();
        },
        false);
}

mac::WindowRef FindFrontWindowForEvents() {
    return FirstVisibleWhere(
        [](mac::WindowRef w) {
            return mac::GetWindowKind(w) != kPaletteLayerKind || mac::GetWRefCon(w) == kEventWindowReference;
        },
        true);
}

// Creates the window's record, which SetPaletteGroup needs, so attaching comes first. Attaching
// again replaces code, reference and index but keeps the palette group. A window without a table
// entry is ignored.
void AttachWindowHandler(mac::WindowRef window, uint32_t code, int32_t referenceValue) {
    if (!HasEntry(window)) return;
    HandledWindow& h = Engine().windows[window];
    h.code = code;
    h.reference = referenceValue;
    h.handlerIndex = WindowHandlerIndex(code);
    h.designWindow = std::find(std::begin(kDesignCodes), std::end(kDesignCodes), code) != std::end(kDesignCodes);
    // Updates reach the handler through this hook and not through SendWindowMessage, so its check
    // of the owner process does not apply to them.
    SetWindowUpdateHandler(window, &UpdateWindowThroughHandler, 0, nullptr, nullptr);
}

uint32_t WindowHandlerCode(mac::WindowRef window) {
    const HandledWindow* h = Handled(window);
    return h ? h->code : 0;
}

bool IsDesignWindow(mac::WindowRef window) {
    const HandledWindow* h = Handled(window);
    return h && h->designWindow;
}

// True means the window has a handler code and belongs to the current process, even when the entry
// has no procedure and nothing was called.
bool SendWindowMessage(int16_t message, const uint8_t* text, mac::WindowRef window, uintptr_t data) {
    const HandledWindow* h = Handled(window);
    if (h == nullptr || h->code == 0 || !HasEntry(window)) return false;
    if (GetWindowOwnerProcess(window) != CurrentProcess()) return false;
    const WindowHandlerEntry* entry = WindowHandlerAt(h->handlerIndex);
    if (entry == nullptr || entry->procedure == nullptr) return true;
    static const uint8_t kEmpty[1] = {0};
    // Neither the record nor the entry is read after the call, so the handler may forget its own
    // window or register others.
    entry->procedure(window, h->reference, message, text ? text : kEmpty, data);
    return true;
}

void DispatchWindowEvent(mac::WindowRef window, const mac::EventRecord* event) {
    if (GetWindowOwnerProcess(window) != CurrentProcess()) return;
    const HandledWindow* h = Handled(window);
    if (h != nullptr && h->code != 0) {
        SendWindowMessage(kActivateMessage, nullptr, window, reinterpret_cast<uintptr_t>(event));
        return;
    }
    // A form window's view takes the event through the dialogs' filter.
    if (lang::FindFormDialogByWindow(window) != nullptr) lang::FilterFormDialogEvent(event, 0);
}

// For messages 1, 3, 4 and 6 the data is the address of an event, or 0 for none; for
// kDeactivateMessage it is a plain flag and must not be read as an address.
int32_t DialogWindowHandler(mac::WindowRef window, int32_t, int16_t message, const uint8_t*, uintptr_t data) {
    switch (message) {
        case 1:
        case 3:
        case 4:
        case 6:
            if (data != 0) lang::FilterFormDialogEvent(reinterpret_cast<const mac::EventRecord*>(data), 0);
            return 0;
        case kDeactivateMessage:
            if (lang::FormDialogContext* dialog = lang::FindFormDialogByWindow(window))
                dialog->entry.entryFlags[0] = uint8_t(data != 0);
            return 0;
        default: return 0;
    }
}

bool ForEachWindowEntry(WindowEntryVisitor visit, uintptr_t parameter) {
    bool answer = false;
    for (mac::WindowRef w = mac::FirstWindow(); w != 0;) {
        // Taken before the visit, because the visitor may hide or remove the current window. A
        // visitor that answers true ends the walk.
        const mac::WindowRef next = mac::NextWindow(w);
        if (WindowHandlerCode(w) != 0 && HasEntry(w)) {
            answer = visit(w, parameter);
            if (answer) break;
        }
        w = next;
    }
    return answer;
}

void InvalidateWholeWindow(mac::WindowRef window) {
    if (window == 0 || !mac::IsWindow(window)) return;
    mac::InvalRect(window, mac::GetWindowPortRect(window));
}

// Without this a later window given the same reference would inherit the handler and palette
// group, and could pass for the unchanged front window.
void ForgetEngineWindow(mac::WindowRef window) {
    Engine().windows.erase(window);
    if (Engine().palettes.lastFront == window) Engine().palettes.lastFrontKnown = false;
}

void SetPaletteGroup(mac::WindowRef window, uint32_t groupCode) {
    if (HandledWindow* h = Handled(window)) h->groupCode = groupCode;
}

uint32_t PaletteGroup(mac::WindowRef window) {
    const HandledWindow* h = Handled(window);
    return h ? h->groupCode : 0;
}

bool PaletteHiddenByRule(mac::WindowRef window) {
    const HandledWindow* h = Handled(window);
    return h && h->hiddenByPalettes;
}

// Takes effect at the next change of the front window; a wait already running keeps its tick.
void SetPaletteDelay(uint16_t ticks) { Engine().palettes.delay = ticks; }

// Waits until the front window has stayed the same for the delay, then applies the palette rule.
// With a delay of 30 and a new front at tick 1000, calls before 1030 change nothing; from 1030 on
// each call applies the rule again until the front changes.
void UpdateFloatingPalettes(bool resetFront) {
    PaletteState& p = Engine().palettes;
    // Done before the guard is tested, so a reset asked during a running update still counts at
    // the next call.
    if (resetFront) p.lastFrontKnown = false;
    if (p.guard) return;
    p.guard = true;
    const mac::WindowRef front = FirstVisibleWhere(
        [](mac::WindowRef w) {
            const int32_t kind = ::GetWindowKind(w);
            return !IsFloatingEntry(w) && (kind == kDocumentWindowKind || kind == kModalWindowKind);
        },
        false);
    const uint64_t now = SchedulerTicks();
    if (!p.lastFrontKnown || front != p.lastFront) {
        p.lastFront = front;
        p.lastFrontKnown = true;
        p.updateTick = now + p.delay;
    }
    if (p.updateTick == 0 || now < p.updateTick) {
        p.guard = false;
        return;
    }
    uint32_t paletteCode = kNoWindowCode;
    if (front != 0 && HasEntry(front) && (::GetWindowKind(front) >= 8 || WindowHandlerCode(front) != 0)) {
        // A front window that is itself in a palette group leaves the palettes as they are, so
        // bringing one forward does not hide the others.
        if (PaletteGroup(front) != 0) {
            p.guard = false;
            return;
        }
        // A front window without a handler gives code 0, which no grouped window can match, so the
        // visible palettes are hidden.
        paletteCode = WindowHandlerCode(front);
    }
    ForEachWindowEntry(&ApplyPaletteRule, paletteCode);
    p.guard = false;
}

// The front window and its tick are left alone, so a later UpdateFloatingPalettes can show the
// matching palettes again.
void HideAllFloatingPalettes() {
    PaletteState& p = Engine().palettes;
    if (p.guard) return;
    p.guard = true;
    ForEachWindowEntry(&ApplyPaletteRule, kNoWindowCode);
    p.guard = false;
}

// Both directions name the original group. Moving group 5 to 9 stores 5 as saved and sets 9;
// restoring with 5 sets 5 again and clears the saved code, and newCode is not used.
void ReassignPaletteGroup(uint32_t groupCode, uint32_t newCode, bool restore) {
    for (auto& [window, h] : Engine().windows) {
        if (!restore && h.groupCode == groupCode) {
            h.savedGroupCode = groupCode;
            h.groupCode = newCode;
        } else if (restore && h.savedGroupCode == groupCode) {
            h.groupCode = groupCode;
            h.savedGroupCode = 0;
        }
    }
    Engine().palettes.lastFrontKnown = false;
}

// Handlers, window records, icon, frame and palette state go together. An update hook still set on
// a window then finds no record and returns.
void ResetWindowHandlers() { Engine() = EngineWindowsState{}; }

}  // namespace shell
