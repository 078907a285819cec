// The plug-in window table and the area events sent to plug-in windows.
#include "engine/core/PluginWindows.h"

#include <cstring>

#include "engine/process/Scheduler.h"
#include "engine/process/WindowTable.h"
#include "platform/toolbox/QuickDrawText.h"
#include "platform/toolbox/SystemLayer.h"

// Keeps a table of plug-in windows in a relocatable handle and turns system events, menu picks and
// idle passes into calls of the installed callPluginArea service. The sender fills gAreaEvent,
// SendPluginWindowEvent makes the call, and the sender reads any answer back from the same global.
// A call may open or close windows and so move or shrink the table, so code that goes on
// afterwards finds its entry again by window. Opening and closing are fixed sequences of such
// calls, and the plug-in can refuse either.
mac::EventRecord gAreaEvent;

namespace {

constexpr uint16_t kAreaOsEvent = 18;
// The layer's wheel turn, its signed notches in the message's low word.
constexpr uint16_t kAreaWheelTurn = 39;
constexpr uint32_t kCloseAllAllowanceTicks = 600;

struct PluginWindowState {
    // The block holds exactly count entries between operations; while a window is being opened it
    // is briefly one entry larger than count.
    Handle table = 0;  // relocatable: count entries
    int16_t count = 0;
    PluginWindowServices services;
};

PluginWindowState& ThePluginWindowState() {
    static PluginWindowState state;
    return state;
}

const PluginWindowServices& PluginServices() { return ThePluginWindowState().services; }

// Numbers start at 1, and 0, the answer of a failed search, gives null, so a search result can be
// passed straight in. The pointer leads into a relocatable block: do not keep it across a call
// that may resize the table or move memory.
PluginWindowEntry* PluginEntryAt(int16_t n) {
    PluginWindowState& s = ThePluginWindowState();
    if (n < 1 || n > s.count || !s.table) return nullptr;
    return reinterpret_cast<PluginWindowEntry*>(mac::HandleData(s.table)) + (n - 1);
}

// The size is tested before the cast, so a block too small for the record's 24 bytes gives null
// just as an invalid handle does.
PluginAreaRecord* RecordOf(Handle record) {
    if (!mac::IsValidHandle(record) || mac::GetHandleSize(record) < int32_t(sizeof(PluginAreaRecord))) {
        return nullptr;
    }
    return reinterpret_cast<PluginAreaRecord*>(mac::HandleData(record));
}

bool OwnedByRunningProcess(uint32_t window) {
    return GetWindowOwnerProcess(window) == int16_t(GetCurrentProcessNumber());
}

// Resizes the table to the count; false (and the old size) without memory.
bool ResizeTable(int16_t count) {
    PluginWindowState& s = ThePluginWindowState();
    const int32_t bytes = int32_t(count) * int32_t(sizeof(PluginWindowEntry));
    // An empty table has no block at all, so growth from zero allocates instead of resizing. Three
    // entries take 3 * 70 = 210 bytes.
    if (count == 0) {
        if (s.table) mac::DisposeHandle(s.table);
        s.table = 0;
        return true;
    }
    if (!s.table) {
        s.table = mac::NewHandleClear(bytes);
        return s.table != 0;
    }
    // Success is read from MemError, so no other memory call may come between these two lines.
    mac::SetHandleSize(s.table, bytes);
    return mac::MemError() == mac::noErr;
}

void RemoveEntry(int16_t n) {
    PluginWindowState& s = ThePluginWindowState();
    if (n < 1 || n > s.count) return;
    PluginWindowEntry* first = PluginEntryAt(1);
    // With 4 entries and n = 2, entries 3 and 4 (140 bytes) move down one place; for the last
    // entry the size is 0. The ranges can overlap, hence memmove. Later entries change their
    // numbers, so numbers held by callers go stale.
    std::memmove(first + (n - 1), first + n, size_t(s.count - n) * sizeof(PluginWindowEntry));
    --s.count;
    ResizeTable(s.count);  // shrinking does not fail
}

void DisposeAreaRecord(Handle record) {
    if (!record) return;
    // The service is handed the record, so it has to run before the handle is disposed of.
    if (PluginServices().deleteFormObject) PluginServices().deleteFormObject(record);
    mac::DisposeHandle(record);
}

// Starts from an empty event, which clears the position and the last call's answer; a caller that
// needs a position sets it after this.
void SetAreaEvent(uint16_t what, uint32_t message, uint32_t when, uint16_t modifiers) {
    gAreaEvent = mac::EventRecord{};
    gAreaEvent.what = what;
    gAreaEvent.message = message;
    gAreaEvent.when = when;
    gAreaEvent.modifiers = modifiers;
}

void Send(uint32_t window, uint16_t what, uint32_t message = 0) {
    SetAreaEvent(what, message, 0, 0);
    SendPluginWindowEvent(FindEntryIndexByKey(window), 1);
}

// The size limits the plug-in answers to what 50; false: no resizing.
bool AskSizeLimits(uint32_t window, mac::Rect* limits) {
    Send(window, kAreaSizeLimits);
    limits->top = kDefaultMinimumHeight;
    limits->left = kDefaultMinimumWidth;
    // The modifiers went out as 0, so 121 here is the answer of the call. A message of 0x00C80140
    // then means a minimum height of 200 and a minimum width of 320, and all bits set means no
    // resizing. The maxima in right and bottom stay as the caller gave them.
    if (gAreaEvent.modifiers == kAreaGivesLimits) {
        if (gAreaEvent.message == 0xFFFFFFFFu) return false;
        limits->top = int16_t(gAreaEvent.message >> 16);
        limits->left = int16_t(gAreaEvent.message & 0xFFFF);
    }
    return true;
}

void StoreBoundsAndNotify(uint32_t window) {
    // The entry is written before the two sends, because e may be stale after them.
    if (PluginWindowEntry* e = PluginEntryAt(FindEntryIndexByKey(window))) {
        const mac::Rect b = mac::GetWindowBounds(window);
        e->contentRect[0] = b.top;
        e->contentRect[1] = b.left;
        e->contentRect[2] = b.bottom;
        e->contentRect[3] = b.right;
    }
    Send(window, kAreaResizing);
    Send(window, kAreaResized);
}

void SendLocalEvent(uint32_t window, const mac::EventRecord& event) {
    // The position arrives in screen coordinates and the plug-in gets it relative to the window.
    // Only gAreaEvent is changed; the caller's event keeps its global position.
    const mac::Point local = mac::GlobalToLocalInWindow(window, mac::Point{event.whereV, event.whereH});
    gAreaEvent = event;
    gAreaEvent.whereV = local.v;
    gAreaEvent.whereH = local.h;
    SendPluginWindowEvent(FindEntryIndexByKey(window), 1);
}

bool InContent(uint32_t window, const mac::EventRecord& event) {
    return mac::PtInRect(mac::Point{event.whereV, event.whereH}, mac::GetWindowBounds(window));
}

// Headless grow: the window takes the mouse position as its new corner,
// within the limits.
bool GrowToMouse(uint32_t window, const mac::EventRecord& event, const mac::Rect& limits) {
    const mac::Rect b = mac::GetWindowBounds(window);
    int32_t width = int32_t(event.whereH) - b.left;
    int32_t height = int32_t(event.whereV) - b.top;
    // With the window's left edge at 10 and the mouse at 60, the width of 50 is raised to the
    // default minimum of 100. The sums are 32-bit, so a mouse far left of or above the window
    // gives a negative number and not a wrapped one.
    width = width < limits.left ? limits.left : (width > limits.right ? limits.right : width);
    height = height < limits.top ? limits.top : (height > limits.bottom ? limits.bottom : height);
    // An unchanged size returns false, so the caller sends no resize events.
    if (width == b.right - b.left && height == b.bottom - b.top) return false;
    mac::SizeWindow(window, int16_t(width), int16_t(height), true);
    return true;
}

bool HandleMouseDown(const mac::EventRecord& event) {
    uint32_t window = 0;
    const int16_t part = mac::FindWindow(mac::Point{event.whereV, event.whereH}, &window);
    if (!IsPluginWindow(window)) return false;
    switch (part) {
        case mac::kInContent:
            mac::SelectWindow(window);
            mac::SetPort(mac::GetWindowPort(window));
            SendLocalEvent(window, event);
            return true;
        case mac::kInGrow: {
            mac::Rect limits{0, 0, 32767, 32767};
            // The order matters: AskSizeLimits fills in the minima that GrowToMouse clamps to, and
            // a plug-in that allows no resizing stops the chain before the window changes.
            if (AskSizeLimits(window, &limits) && GrowToMouse(window, event, limits)) StoreBoundsAndNotify(window);
            return true;
        }
        // The click counts as handled even when the plug-in refuses to close.
        case mac::kInGoAway: ClosePluginAreaWindow(window, false); return true;
        case mac::kInZoomIn:
        case mac::kInZoomOut: {
            mac::Rect limits{0, 0, 32767, 32767};
            AskSizeLimits(window, &limits);  // the headless layer has nothing to zoom to
            return true;
        }
        default: return true;  // dragging: the headless layer has no mouse to follow
    }
}

bool HandleActivate(const mac::EventRecord& event) {
    const uint32_t window = event.message;
    const PluginWindowEntry* e = PluginEntryAt(FindEntryIndexByKey(window));
    if (!e) return false;
    const bool activate = (event.modifiers & mac::kActiveFlag) != 0;
    // A repeated activate or deactivate sends nothing but is still handled. The state is not set
    // here: SendPluginWindowEvent takes it from the record after the call, so it changes only when
    // the plug-in changes it there.
    if (activate && !e->activationState) {
        Send(window, kAreaActivate);
        // Codes 40 and 41 are sent after activation and deactivation as well as while closing, so
        // the code alone does not tell which of the two is happening.
        Send(window, kAreaClosingRefused);
    } else if (!activate && e->activationState) {
        Send(window, kAreaDeactivate);
        Send(window, kAreaClosing);
    }
    return true;
}

}  // namespace

void SetPluginWindowServices(const PluginWindowServices& services) { ThePluginWindowState().services = services; }
const PluginWindowServices& GetPluginWindowServices() { return ThePluginWindowState().services; }

int16_t GetPluginWindowCount() { return ThePluginWindowState().count; }

bool GetPluginWindowEntry(int16_t n, PluginWindowEntry* out) {
    const PluginWindowEntry* e = PluginEntryAt(n);
    if (!e || !out) return false;
    *out = *e;
    return true;
}

int16_t FindEntryIndexByKey(uint32_t window) {
    int16_t found = 0;
    for (int16_t n = 1; n <= ThePluginWindowState().count; ++n) {
        if (PluginEntryAt(n)->window == window) found = n;
    }
    // Window 0 stands for no window and is reported as absent whatever the table holds.
    return window ? found : 0;
}

// Unlike the search by window, this one can match 0, the reference of an entry still being opened,
// so the caller must rule out 0 first.
int16_t FindEntryIndexByReference(uint32_t privateReference) {
    int16_t found = 0;
    for (int16_t n = 1; n <= ThePluginWindowState().count; ++n) {
        if (PluginEntryAt(n)->privateReference == privateReference) found = n;
    }
    return found;
}

bool IsPluginWindow(uint32_t window) { return FindEntryIndexByKey(window) != 0; }

void SendPluginWindowEvent(int16_t n, int16_t action) {
    PluginWindowEntry* e = PluginEntryAt(n);
    // In a process that does not own the window nothing is called, and gAreaEvent stays as the
    // sender filled it.
    if (!e || !OwnedByRunningProcess(e->window)) return;
    // Window and record handle are copied out now, because e cannot be relied on after the call.
    const uint32_t window = e->window;
    const Handle recordHandle = e->formObjectRecord;
    PluginAreaRecord* record = RecordOf(recordHandle);
    if (!record) return;
    record->privateReference = e->privateReference;
    record->states[0] = e->activationState ? 1 : 0;
    record->states[1] = e->secondState ? 1 : 0;
    // DrawPluginWindow sets the port itself before it begins the update, so an update leaves the
    // port alone here.
    if (gAreaEvent.what != kAreaUpdate) mac::SetPort(mac::GetWindowPort(window));
    const mac::Rect port = mac::GetWindowPortRect(window);
    record->portRect[0] = port.top;
    record->portRect[1] = port.left;
    record->portRect[2] = port.bottom;
    record->portRect[3] = port.right;
    if (PluginServices().callPluginArea) PluginServices().callPluginArea(recordHandle, action);
    // The call may have changed the table.
    e = PluginEntryAt(FindEntryIndexByKey(window));
    record = RecordOf(recordHandle);
    // If the window was closed during the call, its entry or record is gone and nothing is copied
    // back.
    if (!e || !record) return;
    // Only 1 counts as set; a state byte of 2 comes back as 0.
    e->activationState = record->states[0] == 1 ? 1 : 0;
    e->secondState = record->states[1] == 1 ? 1 : 0;
    e->privateReference = record->privateReference;
}

uint32_t OpenPluginAreaWindow(const uint8_t* areaName, const mac::Rect& rect, const uint8_t* title,
                              int16_t definitionId, int16_t placement) {
    (void)placement;  // the headless layer keeps the rectangle as given
    mac::GrafPort* savedPort = mac::GetPort();
    // The entry's areaName has 32 bytes, one for the length and 31 for characters, so a longer
    // name must be turned away before the memcpy below.
    if (!areaName || areaName[0] > 31) return 0;
    const int16_t area = PluginServices().findAreaByName ? PluginServices().findAreaByName(areaName) : 0;
    if (area <= 0) return 0;
    if ((!title || title[0] == 0) && PluginServices().defaultWindowTitle) title = PluginServices().defaultWindowTitle();
    const bool visible = !(PluginServices().opensHidden && PluginServices().opensHidden(area));
    const uint32_t window = mac::NewWindow(rect, title, visible, definitionId, mac::kWindowInFront, true, 0);
    if (!window) return 0;
    PluginWindowState& s = ThePluginWindowState();
    Handle record = mac::NewHandleClear(int32_t(sizeof(PluginAreaRecord)));
    // The tests run left to right. The form object is made last, so on failure there is none to
    // delete, and the count still has its old value, so ResizeTable(s.count) takes the new slot
    // away again.
    if (!record || !ResizeTable(int16_t(s.count + 1)) ||
        (PluginServices().newFormObject && !PluginServices().newFormObject(record))) {
        // Without memory the window goes again and the table stays as it was.
        if (record) mac::DisposeHandle(record);
        ResizeTable(s.count);
        mac::DisposeWindow(window);
        mac::SetPort(savedPort);
        return 0;
    }
    // The count rises before the entry is stored, since PluginEntryAt gives null for numbers above
    // it.
    ++s.count;
    PluginAreaRecord* r = RecordOf(record);
    r->objectKind = 9;
    r->subKind = 11;
    r->marker = 254;
    r->areaNumber = area;
    PluginWindowEntry entry;
    entry.window = window;
    std::memcpy(entry.areaName, areaName, size_t(areaName[0]) + 1);
    entry.areaNumber = area;
    mac::Rect content{};
    if (PluginServices().mainContentRect) {
        PluginServices().mainContentRect(&content);
    } else {
        int32_t width = 0, height = 0;
        mac::GetScreenSize(&width, &height);
        content = mac::Rect{int16_t(mac::MenuBarHeight()), 0, int16_t(height), int16_t(width)};
    }
    entry.contentRect[0] = content.top;
    entry.contentRect[1] = content.left;
    entry.contentRect[2] = content.bottom;
    entry.contentRect[3] = content.right;
    entry.formObjectRecord = record;
    *PluginEntryAt(s.count) = entry;

    SetAreaEvent(kAreaOpening, 0, 0xFFFFFFFFu, 1);
    gAreaEvent.whereV = 0;
    gAreaEvent.whereH = 1;
    SendPluginWindowEvent(s.count, 0);
    const int16_t n = FindEntryIndexByKey(window);
    // The plug-in accepts by putting a nonzero private reference into the record during the first
    // call, the one with action 0. The number n was looked up again because that call may have
    // changed the table.
    if (n == 0 || PluginEntryAt(n)->privateReference == 0) {
        // The plug-in refused the window.
        RemoveEntry(n);
        DisposeAreaRecord(record);
        mac::DisposeWindow(window);
        mac::SetPort(savedPort);
        return 0;
    }
    SetAreaEvent(kAreaOpened, 0, 0, 0);
    SendPluginWindowEvent(n, 1);
    // The answer's second-lowest byte asks for the cursor overlay: 0x0100 gives 1 and turns it on,
    // 0x0001 gives 0.
    if (((gAreaEvent.message >> 8) & 0xFF) == 1) {
        if (PluginWindowEntry* e = PluginEntryAt(FindEntryIndexByKey(window))) e->cursorOverlay = 1;
    }
    GetWindowEntry(window, nullptr, true);  // registered even when made past the engine's calls
    SetWindowUpdateHandler(window, PluginWindowUpdateProc, 0, nullptr, nullptr);
    if (PluginServices().windowOpened) PluginServices().windowOpened(window);
    return window;
}

bool ClosePluginAreaWindow(uint32_t window, bool askedByUser) {
    int16_t n = FindEntryIndexByKey(window);
    if (n == 0) return false;
    SetAreaEvent(kAreaClosing, 0, 0, 0);
    SendPluginWindowEvent(n, 1);
    // Set before the final call, so that a process waiting in CloseAllPluginWindows sees the
    // closing under way and extends its wait.
    if (PluginWindowEntry* e = PluginEntryAt(FindEntryIndexByKey(window))) e->closingState = 2;
    // The message carries both question and answer: 130 or 0 goes out, and 122 coming back
    // refuses. If no call is made, the message cannot have become 122 and the closing goes on.
    gAreaEvent.message = askedByUser ? kAreaClosedByUser : 0;
    SendPluginWindowEvent(FindEntryIndexByKey(window), 2);
    if (gAreaEvent.message == kAreaRefusesClosing) {
        SetAreaEvent(kAreaClosingRefused, 0, 0, 0);
        SendPluginWindowEvent(FindEntryIndexByKey(window), 1);
        return false;
    }
    n = FindEntryIndexByKey(window);
    if (n == 0) return false;
    // A copy, because the disposals may move the table and RemoveEntry overwrites or frees this
    // slot.
    const PluginWindowEntry entry = *PluginEntryAt(n);
    DisposeAreaRecord(entry.formObjectRecord);
    if (PluginServices().deleteOwnedObject) {
        if (entry.firstOwnedObject) PluginServices().deleteOwnedObject(entry.firstOwnedObject);
        if (entry.secondOwnedObject) PluginServices().deleteOwnedObject(entry.secondOwnedObject);
    }
    // The entry goes before windowClosing and CloseWindow run, so IsPluginWindow already answers
    // false for this window in whatever they call.
    RemoveEntry(n);
    if (PluginServices().windowClosing) PluginServices().windowClosing(window);
    mac::CloseWindow(window);
    return true;
}

uint32_t OpenPluginWindowRequest(const mac::Rect& rect, const uint8_t* areaName, const uint8_t* title) {
    const uint32_t window = OpenPluginAreaWindow(areaName, rect, title, 8, 1);
    const PluginWindowEntry* e = PluginEntryAt(FindEntryIndexByKey(window));
    return e ? e->privateReference : 0;
}

bool ClosePluginWindowRequest(uint32_t privateReference) {
    if (privateReference == 0) return false;
    const PluginWindowEntry* e = PluginEntryAt(FindEntryIndexByReference(privateReference));
    return e ? ClosePluginAreaWindow(e->window, false) : false;
}

bool DrawPluginWindow(uint32_t window) {
    const PluginWindowEntry* e = PluginEntryAt(FindEntryIndexByKey(window));
    if (!e) return false;
    // Read once up front, so an overlay that was begun is also ended even if the plug-in closes
    // the window or changes the entry while drawing.
    const bool overlay = e->cursorOverlay != 0;
    mac::SetPort(mac::GetWindowPort(window));
    BeginWindowUpdate(window);
    if (overlay && PluginServices().beginCursorOverlay) PluginServices().beginCursorOverlay(window);
    SetAreaEvent(kAreaUpdate, window, 0, 0);
    SendPluginWindowEvent(FindEntryIndexByKey(window), 1);
    if (overlay && PluginServices().endCursorOverlay) PluginServices().endCursorOverlay(window);
    EndWindowUpdate(window);
    return true;
}

void PluginWindowUpdateProc(uint32_t window, uint32_t) {
    mac::GrafPort* saved = mac::GetPort();
    DrawPluginWindow(window);
    mac::SetPort(saved);
}

void PluginWindowResizeProc(uint32_t window, const mac::Rect* limits) {
    if (!IsPluginWindow(window)) return;
    if (!limits) {
        Send(window, kAreaResizing);
        Send(window, kAreaResized);
        return;
    }
    // A copy, since AskSizeLimits overwrites top and left with the minima; the maxima in right and
    // bottom come from the caller.
    mac::Rect within = *limits;
    if (!AskSizeLimits(window, &within)) return;
    if (PluginServices().resizeWindowWithin && PluginServices().resizeWindowWithin(window, within)) {
        StoreBoundsAndNotify(window);
    }
}

bool HandlePluginWindowEvent(const mac::EventRecord* event) {
    if (!event) return false;
    switch (event->what) {
        case mac::kMouseDown: return HandleMouseDown(*event);
        case mac::kKeyDown:
        case mac::kAutoKey: {
            const uint32_t target = GetKeyTargetWindow(event);
            if (!IsPluginWindow(target)) return false;
            gAreaEvent = *event;
            SendPluginWindowEvent(FindEntryIndexByKey(target), 1);
            // The plug-in declines a key by writing 112 into the message; the false result then
            // leaves the key to the caller.
            return gAreaEvent.message != kAreaKeyNotHandled;
        }
        case mac::kKeyUp: return false;
        case mac::kUpdateEvent: gAreaEvent = *event; return DrawPluginWindow(event->message);
        case mac::kActivateEvent: return HandleActivate(*event);
        case kAreaOsEvent: {
            const uint32_t front = mac::FrontWindow();
            // The position is still in screen coordinates here, as are the window bounds it is
            // tested against.
            if (IsPluginWindow(front) && InContent(front, *event) && OwnedByRunningProcess(front)) {
                SendLocalEvent(front, *event);
                return true;
            }
            return false;
        }
        case kAreaWheelTurn: {
            uint32_t window = 0;
            const int16_t part = mac::FindWindow(mac::Point{event->whereV, event->whereH}, &window);
            if (!IsPluginWindow(window)) return false;
            // The turn goes to the window under the pointer, which need not be the front one.
            // Outside the content it is used up without a call.
            if (part == mac::kInContent) SendLocalEvent(window, *event);
            return true;
        }
        case kAreaClosingRefused: return false;
        default: {
            const uint32_t front = mac::FrontWindow();
            if (!IsPluginWindow(front) || !OwnedByRunningProcess(front)) return false;
            // The event is passed on as it came, its position still in screen coordinates.
            gAreaEvent = *event;
            SendPluginWindowEvent(FindEntryIndexByKey(front), 1);
            return true;
        }
    }
}

bool SendMenuToPluginWindow(int32_t menuResult) {
    const uint32_t front = mac::FrontWindow();
    if (!IsPluginWindow(front)) return false;
    // The high word is the menu and the low word the item: 0x01060004 is menu 262, item 4, which
    // is sent as code 31. Item 3 has no code and returns false; slot 0 only makes the item usable
    // as the index.
    const int16_t menu = int16_t(uint32_t(menuResult) >> 16);
    const int16_t item = int16_t(menuResult & 0xFFFF);
    if (menu == 262 || menu == 1500) {
        static constexpr uint16_t kEditCodes[8] = {0, 30, 36, 0, 31, 32, 33, 34};
        if (item < 1 || item > 7 || kEditCodes[item] == 0) return false;
        Send(front, kEditCodes[item]);
        return true;
    }
    if (menu >= 8192 && menu <= 8447) {
        Send(front, kAreaMenuItem, uint32_t(menuResult));
        return true;
    }
    return false;
}

void IdlePluginWindows() {
    // Runs backwards because closing entry n moves only the entries above it, which have already
    // been visited.
    for (int16_t n = ThePluginWindowState().count; n >= 1; --n) {
        const PluginWindowEntry* e = PluginEntryAt(n);
        if (!e || !OwnedByRunningProcess(e->window)) continue;
        // CloseAllPluginWindows sets state 1 from another process. The closing has to happen in
        // this one, since the plug-in is called only from the window's owner.
        if (e->closingState == 1) {
            ClosePluginAreaWindow(e->window, true);
        } else {
            SetAreaEvent(kAreaIdle, 0, 0, 0);
            SendPluginWindowEvent(n, 1);
        }
    }
    if (PluginServices().clearIdleRequest) PluginServices().clearIdleRequest();
}

void ResetPluginWindows() {
    PluginWindowState& s = ThePluginWindowState();
    // The record handles are held in the table, so they are disposed of before it is.
    for (int16_t n = 1; n <= s.count; ++n) {
        const PluginWindowEntry* e = PluginEntryAt(n);
        if (e && e->formObjectRecord) mac::DisposeHandle(e->formObjectRecord);
    }
    if (s.table) mac::DisposeHandle(s.table);
    s = PluginWindowState{};
    gAreaEvent = mac::EventRecord{};
}

void CloseAllPluginWindows() {
    for (int16_t n = ThePluginWindowState().count; n >= 1; --n) {
        PluginWindowEntry* e = PluginEntryAt(n);
        if (!e) continue;
        if (OwnedByRunningProcess(e->window)) {
            ClosePluginAreaWindow(e->window, true);
        } else if (e->closingState == 0) {
            e->closingState = 1;
        }
    }
    uint32_t start = mac::TickCount();
    while (ThePluginWindowState().count > 0) {
        for (int16_t n = 1; n <= ThePluginWindowState().count; ++n) {
            // An entry being closed restarts the allowance, so slow closing is not cut short; with
            // none in that state the loop gives up after 600 ticks.
            if (PluginEntryAt(n)->closingState == 2) start = mac::TickCount();
        }
        if (mac::TickCount() - start >= kCloseAllAllowanceTicks) break;
        // The owners need this turn to run their idle passes; without it the marked windows would
        // stay until the allowance ran out.
        Yield();
    }
}
