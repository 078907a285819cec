// The headless window list: records kept front to back, layering, parts
// under a point and update regions. Windows carry no pixels.
#include "platform/toolbox/Windows.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/toolbox/Events.h"
#include "platform/toolbox/SystemLayer.h"

namespace mac {

namespace {

// System handles are told apart from layer ids by this offset.
constexpr uint32_t kSystemHandleBase = 0x00010000u;

struct WindowRecord {
    WindowRef id = 0;
    int16_t kind = kUserWindowKind;
    int16_t definitionId = 0;
    bool visible = false;
    bool hilited = false;
    bool goAway = false;
    uint32_t style = 0;
    Rect bounds;  // content, global
    GrafPort port;
    int32_t refCon = 0;
    uint8_t title[256] = {};
    RgnHandle updateRgn = 0;   // global
    RgnHandle updateArea = 0;  // global, while in BeginUpdate
};

struct WindowList {
    std::vector<std::unique_ptr<WindowRecord>> windows;  // front to back
    WindowRef nextId = 1;
    uint32_t newStyle = 0;
    uint32_t focus = 0;
};

WindowList& List() {
    static WindowList list;
    return list;
}

size_t IndexOf(WindowRef window) {
    const auto& w = List().windows;
    for (size_t i = 0; i < w.size(); ++i) {
        if (w[i]->id == window) return i;
    }
    return w.size();
}

WindowRecord* Find(WindowRef window) {
    if (window == 0) return nullptr;
    const size_t i = IndexOf(window);
    return i < List().windows.size() ? List().windows[i].get() : nullptr;
}

// Moves the record at `from` so that it lies just behind `behind` (0: the
// back; kWindowInFront: the front).
void PlaceBehind(size_t from, WindowRef behind) {
    auto& w = List().windows;
    std::unique_ptr<WindowRecord> record = std::move(w[from]);
    w.erase(w.begin() + std::ptrdiff_t(from));
    size_t to = w.size();
    if (behind == kWindowInFront) {
        to = 0;
    } else if (behind != 0) {
        const size_t i = IndexOf(behind);
        if (i < w.size()) to = i + 1;
    }
    w.insert(w.begin() + std::ptrdiff_t(to), std::move(record));
}

bool HasTitleBar(int16_t definitionId) { return definitionId != 1 && definitionId != 2 && definitionId != 3; }

bool HasGrowBox(int16_t definitionId) { return definitionId == 0 || definitionId == 8; }
bool HasZoomBox(int16_t definitionId) { return definitionId == 8 || definitionId == 12; }

Rect PortRectOf(const WindowRecord& r) {
    return Rect{0, 0, int16_t(r.bounds.bottom - r.bounds.top), int16_t(r.bounds.right - r.bounds.left)};
}

void InvalidateAll(WindowRecord& r) {
    RgnHandle whole = NewRgn();
    if (!whole) return;
    RectRgn(whole, r.bounds);
    UnionRgn(r.updateRgn, whole, r.updateRgn);
    DisposeRgn(whole);
}

// Region in local coordinates -> its part inside the content, global.
RgnHandle ToGlobalContent(const WindowRecord& r, RgnHandle local) {
    RgnHandle g = NewRgn();
    if (!g) return 0;
    CopyRgn(local, g);
    OffsetRgn(g, r.bounds.left, r.bounds.top);
    RgnHandle content = NewRgn();
    if (!content) {
        DisposeRgn(g);
        return 0;
    }
    RectRgn(content, r.bounds);
    SectRgn(g, content, g);
    DisposeRgn(content);
    return g;
}

void ChangeUpdate(WindowRef window, RgnHandle local, bool add) {
    WindowRecord* r = Find(window);
    if (!r) return;
    RgnHandle g = ToGlobalContent(*r, local);
    if (!g) return;
    if (add) {
        UnionRgn(r->updateRgn, g, r->updateRgn);
    } else {
        DiffRgn(r->updateRgn, g, r->updateRgn);
    }
    DisposeRgn(g);
}

void ChangeUpdateRect(WindowRef window, const Rect& local, bool add) {
    RgnHandle rgn = NewRgn();
    if (!rgn) return;
    RectRgn(rgn, local);
    ChangeUpdate(window, rgn, add);
    DisposeRgn(rgn);
}

// The layer's own routines are registered with the routine table on the
// first window call, so that the table can give them back.
void RegisterWindowRoutines() {
    static bool registered = false;
    if (registered) return;
    registered = true;
    RegisterLayerTrapRoutine(kTrapNewWindow, reinterpret_cast<TrapRoutine>(&LayerNewWindow));
    RegisterLayerTrapRoutine(kTrapNewCWindow, reinterpret_cast<TrapRoutine>(&LayerNewCWindow));
    RegisterLayerTrapRoutine(kTrapShowWindow, reinterpret_cast<TrapRoutine>(&LayerShowWindow));
    RegisterLayerTrapRoutine(kTrapHideWindow, reinterpret_cast<TrapRoutine>(&LayerHideWindow));
    RegisterLayerTrapRoutine(kTrapSelectWindow, reinterpret_cast<TrapRoutine>(&LayerSelectWindow));
    RegisterLayerTrapRoutine(kTrapCloseWindow, reinterpret_cast<TrapRoutine>(&LayerCloseWindow));
    RegisterLayerTrapRoutine(kTrapFrontWindow, reinterpret_cast<TrapRoutine>(&LayerFrontWindow));
}

template <typename R>
R RoutineOf(uint16_t trap, R own) {
    RegisterWindowRoutines();
    TrapRoutine installed = GetTrapAddress(trap);
    return installed ? reinterpret_cast<R>(installed) : own;
}

}  // namespace

WindowRef NewWindow(const Rect& bounds, const uint8_t* title, bool visible, int16_t definitionId, WindowRef behind,
                    bool goAway, int32_t refCon) {
    return RoutineOf<NewWindowRoutine>(kTrapNewWindow, &LayerNewWindow)(bounds, title, visible, definitionId, behind,
                                                                        goAway, refCon);
}

WindowRef NewCWindow(const Rect& bounds, const uint8_t* title, bool visible, int16_t definitionId, WindowRef behind,
                     bool goAway, int32_t refCon) {
    return RoutineOf<NewWindowRoutine>(kTrapNewCWindow, &LayerNewCWindow)(bounds, title, visible, definitionId, behind,
                                                                          goAway, refCon);
}

void ShowWindow(WindowRef window) { RoutineOf<WindowRoutine>(kTrapShowWindow, &LayerShowWindow)(window); }

void HideWindow(WindowRef window) { RoutineOf<WindowRoutine>(kTrapHideWindow, &LayerHideWindow)(window); }

void SelectWindow(WindowRef window) { RoutineOf<WindowRoutine>(kTrapSelectWindow, &LayerSelectWindow)(window); }

void CloseWindow(WindowRef window) { RoutineOf<WindowRoutine>(kTrapCloseWindow, &LayerCloseWindow)(window); }

void DisposeWindow(WindowRef window) { CloseWindow(window); }

WindowRef FrontWindow() { return RoutineOf<FrontWindowRoutine>(kTrapFrontWindow, &LayerFrontWindow)(); }

void SetNewWindowStyle(uint32_t style) { List().newStyle = style; }

uint32_t GetWindowStyle(WindowRef window) {
    const WindowRecord* r = Find(window);
    return r ? r->style : 0;
}

WindowRef LayerNewWindow(const Rect& bounds, const uint8_t* title, bool visible, int16_t definitionId, WindowRef behind,
                         bool goAway, int32_t refCon) {
    RgnHandle update = NewRgn();
    if (!update) return 0;
    auto record = std::make_unique<WindowRecord>();
    WindowList& list = List();
    record->id = list.nextId++;
    if (list.nextId == 0 || list.nextId >= kSystemHandleBase) list.nextId = 1;
    record->definitionId = definitionId;
    record->goAway = goAway;
    record->style = list.newStyle;
    record->bounds = bounds;
    record->refCon = refCon;
    record->updateRgn = update;
    if (title) std::memcpy(record->title, title, size_t(title[0]) + 1);
    const WindowRef id = record->id;
    list.windows.push_back(std::move(record));
    PlaceBehind(list.windows.size() - 1, behind);
    if (visible) LayerShowWindow(id);
    return id;
}

WindowRef LayerNewCWindow(const Rect& bounds, const uint8_t* title, bool visible, int16_t definitionId,
                          WindowRef behind, bool goAway, int32_t refCon) {
    return LayerNewWindow(bounds, title, visible, definitionId, behind, goAway, refCon);
}

void LayerCloseWindow(WindowRef window) {
    auto& w = List().windows;
    const size_t i = IndexOf(window);
    if (window == 0 || i >= w.size()) return;
    WindowRecord& r = *w[i];
    if (GetPort() == &r.port) SetPort(nullptr);
    if (List().focus == GetWindowSystemHandle(window)) List().focus = 0;
    DisposeRgn(r.updateRgn);
    DisposeRgn(r.updateArea);
    w.erase(w.begin() + std::ptrdiff_t(i));
}

void ResetWindowList() {
    while (!List().windows.empty()) LayerCloseWindow(List().windows.front()->id);
    List() = WindowList{};
}

bool IsWindow(WindowRef window) { return Find(window) != nullptr; }

void LayerShowWindow(WindowRef window) {
    WindowRecord* r = Find(window);
    if (!r || r->visible) return;
    r->visible = true;
    InvalidateAll(*r);
}

void LayerHideWindow(WindowRef window) {
    WindowRecord* r = Find(window);
    if (!r) return;
    r->visible = false;
}

void LayerSelectWindow(WindowRef window) {
    WindowRecord* r = Find(window);
    if (!r) return;
    const WindowRef front = LayerFrontWindow();
    if (front != window) HiliteWindow(front, false);
    BringToFront(window);
    r->hilited = true;
}

void BringToFront(WindowRef window) {
    const size_t i = IndexOf(window);
    if (window == 0 || i >= List().windows.size() || i == 0) return;
    if (List().windows[i]->visible) InvalidateAll(*List().windows[i]);
    PlaceBehind(i, kWindowInFront);
}

void SendBehind(WindowRef window, WindowRef behind) {
    const size_t i = IndexOf(window);
    if (window == 0 || i >= List().windows.size() || behind == window) return;
    if (behind == kWindowInFront) {
        BringToFront(window);
        return;
    }
    PlaceBehind(i, behind);
}

void HiliteWindow(WindowRef window, bool hilite) {
    if (WindowRecord* r = Find(window)) r->hilited = hilite;
}

WindowRef LayerFrontWindow() {
    for (const auto& r : List().windows) {
        if (r->visible) return r->id;
    }
    return 0;
}

WindowRef FirstWindow() {
    const auto& w = List().windows;
    return w.empty() ? 0 : w.front()->id;
}

WindowRef NextWindow(WindowRef window) {
    const auto& w = List().windows;
    const size_t i = IndexOf(window);
    return (window != 0 && i + 1 < w.size()) ? w[i + 1]->id : 0;
}

WindowRef PreviousWindow(WindowRef window) {
    const auto& w = List().windows;
    const size_t i = IndexOf(window);
    return (window != 0 && i < w.size() && i > 0) ? w[i - 1]->id : 0;
}

int32_t CountWindows() { return int32_t(List().windows.size()); }

bool IsWindowVisible(WindowRef window) {
    const WindowRecord* r = Find(window);
    return r && r->visible;
}

bool IsWindowHilited(WindowRef window) {
    const WindowRecord* r = Find(window);
    return r && r->hilited;
}

bool HasGoAwayBox(WindowRef window) {
    const WindowRecord* r = Find(window);
    return r && r->goAway;
}

int16_t GetWindowKind(WindowRef window) {
    const WindowRecord* r = Find(window);
    return r ? r->kind : 0;
}

void SetWindowKind(WindowRef window, int16_t kind) {
    if (WindowRecord* r = Find(window)) r->kind = kind;
}

int16_t GetWindowDefinitionId(WindowRef window) {
    const WindowRecord* r = Find(window);
    return r ? r->definitionId : 0;
}

Rect GetWindowBounds(WindowRef window) {
    const WindowRecord* r = Find(window);
    return r ? r->bounds : Rect{};
}

Rect GetWindowPortRect(WindowRef window) {
    const WindowRecord* r = Find(window);
    return r ? PortRectOf(*r) : Rect{};
}

void MoveWindow(WindowRef window, int16_t h, int16_t v, bool front) {
    WindowRecord* r = Find(window);
    if (!r) return;
    OffsetRect(&r->bounds, int16_t(h - r->bounds.left), int16_t(v - r->bounds.top));
    if (front) LayerSelectWindow(window);
}

void SizeWindow(WindowRef window, int16_t width, int16_t height, bool update) {
    WindowRecord* r = Find(window);
    if (!r || width < 0 || height < 0) return;
    r->bounds.right = int16_t(r->bounds.left + width);
    r->bounds.bottom = int16_t(r->bounds.top + height);
    // What lies outside the new content no longer needs drawing.
    RgnHandle content = NewRgn();
    if (content) {
        RectRgn(content, r->bounds);
        SectRgn(r->updateRgn, content, r->updateRgn);
        DisposeRgn(content);
    }
    if (update && r->visible) InvalidateAll(*r);
}

Point LocalToGlobalInWindow(WindowRef window, Point local) {
    const WindowRecord* r = Find(window);
    if (!r) return local;
    return Point{int16_t(local.v + r->bounds.top), int16_t(local.h + r->bounds.left)};
}

Point GlobalToLocalInWindow(WindowRef window, Point global) {
    const WindowRecord* r = Find(window);
    if (!r) return global;
    return Point{int16_t(global.v - r->bounds.top), int16_t(global.h - r->bounds.left)};
}

GrafPort* GetWindowPort(WindowRef window) {
    WindowRecord* r = Find(window);
    return r ? &r->port : nullptr;
}

WindowRef GetWindowFromPort(const GrafPort* port) {
    if (!port) return 0;
    for (const auto& r : List().windows) {
        if (&r->port == port) return r->id;
    }
    return 0;
}

void SetWRefCon(WindowRef window, int32_t refCon) {
    if (WindowRecord* r = Find(window)) r->refCon = refCon;
}

int32_t GetWRefCon(WindowRef window) {
    const WindowRecord* r = Find(window);
    return r ? r->refCon : 0;
}

void SetWTitle(WindowRef window, const uint8_t* title) {
    WindowRecord* r = Find(window);
    if (!r) return;
    std::memset(r->title, 0, sizeof r->title);
    if (title) std::memcpy(r->title, title, size_t(title[0]) + 1);
}

void GetWTitle(WindowRef window, uint8_t title[256]) {
    if (!title) return;
    const WindowRecord* r = Find(window);
    if (!r) {
        title[0] = 0;
        return;
    }
    std::memcpy(title, r->title, size_t(r->title[0]) + 1);
}

RgnHandle GetWindowUpdateRgn(WindowRef window) {
    const WindowRecord* r = Find(window);
    return r ? r->updateRgn : 0;
}

void InvalRect(WindowRef window, const Rect& local) { ChangeUpdateRect(window, local, true); }
void InvalRgn(WindowRef window, RgnHandle local) { ChangeUpdate(window, local, true); }
void ValidRect(WindowRef window, const Rect& local) { ChangeUpdateRect(window, local, false); }
void ValidRgn(WindowRef window, RgnHandle local) { ChangeUpdate(window, local, false); }

void BeginUpdate(WindowRef window) {
    WindowRecord* r = Find(window);
    if (!r) return;
    if (!r->updateArea) {
        r->updateArea = NewRgn();
        if (!r->updateArea) return;
    }
    CopyRgn(r->updateRgn, r->updateArea);
    if (MemError() != noErr) return;  // the update stays pending
    SetEmptyRgn(r->updateRgn);
}

void EndUpdate(WindowRef window) {
    WindowRecord* r = Find(window);
    if (!r || !r->updateArea) return;
    DisposeRgn(r->updateArea);
    r->updateArea = 0;
}

bool IsWindowInUpdate(WindowRef window) {
    const WindowRecord* r = Find(window);
    return r && r->updateArea != 0;
}

RgnHandle GetWindowUpdateArea(WindowRef window) {
    const WindowRecord* r = Find(window);
    return r ? r->updateArea : 0;
}

WindowRef FindUpdateWindow() {
    for (const auto& r : List().windows) {
        if (r->visible && !EmptyRgn(r->updateRgn)) return r->id;
    }
    return 0;
}

int16_t FindWindow(Point global, WindowRef* window) {
    if (window) *window = 0;
    if (global.v >= 0 && global.v < MenuBarHeight()) return kInMenuBar;
    for (const auto& r : List().windows) {
        if (!r->visible) continue;
        const Rect& c = r->bounds;
        if (PtInRect(global, c)) {
            if (window) *window = r->id;
            const Rect grow{int16_t(c.bottom - kGrowBoxSize), int16_t(c.right - kGrowBoxSize), c.bottom, c.right};
            if (HasGrowBox(r->definitionId) && PtInRect(global, grow)) return kInGrow;
            return kInContent;
        }
        if (!HasTitleBar(r->definitionId)) continue;
        const Rect bar{int16_t(c.top - kTitleBarHeight), c.left, c.top, c.right};
        if (!PtInRect(global, bar)) continue;
        if (window) *window = r->id;
        const Rect closeBox{bar.top, bar.left, bar.bottom, int16_t(bar.left + kTitleBarHeight)};
        if (r->goAway && PtInRect(global, closeBox)) return kInGoAway;
        const Rect zoomBox{bar.top, int16_t(bar.right - kTitleBarHeight), bar.bottom, bar.right};
        // Windows keep no zoom state: the box always zooms out.
        if (HasZoomBox(r->definitionId) && PtInRect(global, zoomBox)) return kInZoomOut;
        return kInDrag;
    }
    return kInDesk;
}

uint32_t GetWindowSystemHandle(WindowRef window) { return Find(window) ? kSystemHandleBase + window : 0; }

WindowRef GetWindowFromSystemHandle(uint32_t handle) {
    if (handle <= kSystemHandleBase) return 0;
    const WindowRef window = handle - kSystemHandleBase;
    return Find(window) ? window : 0;
}

uint32_t GetSystemFocus() { return List().focus; }

void SetSystemFocus(uint32_t handle) { List().focus = handle; }

bool IsSystemChild(uint32_t, uint32_t) { return false; }

void DisposeAllWindows() {
    while (!List().windows.empty()) LayerCloseWindow(List().windows.front()->id);
    List().focus = 0;
    List().newStyle = 0;
}

}  // namespace mac
