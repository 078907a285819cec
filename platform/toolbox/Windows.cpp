// The window list: records kept front to back, layering, parts under a
// point, update regions, each window's pixel map and its damage, and the
// mirror of every change in the window system (WindowSystem.h).
#include "platform/toolbox/Windows.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/raster/PixelMap.h"
#include "platform/toolbox/Events.h"
#include "platform/toolbox/QuickDrawPorts.h"
#include "platform/toolbox/SystemLayer.h"
#include "platform/toolbox/WindowSystem.h"

namespace mac {

namespace {

// System handles are told apart from layer ids by this offset.
constexpr uint32_t kSystemHandleBase = 0x00010000u;

// One window of the layer. The list holds it through a unique_ptr, so the record, its port and its
// pixel map keep their addresses while the list is reordered; port.pixels points back into this
// same record. The two regions are plain handles, which LayerCloseWindow has to dispose itself.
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
    // The window longs of the window system's form.
    int32_t procedure = 0;
    int32_t controlId = 0;
    int32_t userData = 0;
    // A length byte followed by up to 255 characters, so the longest title just fits.
    uint8_t title[256] = {};
    RgnHandle updateRgn = 0;   // global
    RgnHandle updateArea = 0;  // global, while in BeginUpdate
    // Drawing reaches this map through port.pixels, which is null when the map could not be made.
    // Test that pointer, not this member, to learn whether the window can draw.
    raster::PixelMap pixels;
    std::vector<Rect> damage;  // local, not yet flushed
};

// Above this many rectangles the damage becomes their bounding box.
constexpr size_t kMaxDamageRects = 16;
constexpr raster::Pixel kWindowBackground = raster::MakePixel(0xFF, 0xFF, 0xFF);

// A default table holds null pointers throughout, which is the headless state; callers test a hook
// before they call it.
WindowSystemHooks& SystemHooks() {
    static WindowSystemHooks hooks;
    return hooks;
}

// Call it after the record has changed, because the hook reads the new state back from the layer.
void Mirror(WindowRef window, uint32_t changes) {
    if (SystemHooks().windowChanged) SystemHooks().windowChanged(window, changes);
}

// All state of the list in one place, so that ResetWindowList can put it back by assigning a fresh
// one. focus holds a system handle while capture holds a window id; the two are not
// interchangeable. newStyle is copied into each window as it is made.
struct WindowList {
    std::vector<std::unique_ptr<WindowRecord>> windows;  // front to back
    WindowRef nextId = 1;
    uint32_t newStyle = 0;
    uint32_t focus = 0;
    WindowRef capture = 0;
};

WindowList& List() {
    static WindowList list;
    return list;
}

// Answers the list's size for an id that is not there, so callers must compare before they index.
size_t IndexOf(WindowRef window) {
    const auto& w = List().windows;
    for (size_t i = 0; i < w.size(); ++i) {
        if (w[i]->id == window) return i;
    }
    return w.size();
}

// The pointer stays good while windows change order and ends when the window is closed.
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
    // The record is already out of the list when the target is looked up, so the index found needs
    // no correction. With ids 1 2 3, moving the first behind 3 leaves 2 3; 3 is at index 1, the
    // record goes in at 2, and the order becomes 2 3 1. An id that is not found leaves the record
    // at the back.
    size_t to = w.size();
    if (behind == kWindowInFront) {
        to = 0;
    } else if (behind != 0) {
        const size_t i = IndexOf(behind);
        if (i < w.size()) to = i + 1;
    }
    w.insert(w.begin() + std::ptrdiff_t(to), std::move(record));
}

// Any id other than 1, 2 and 3 counts as having a title bar, unknown ones included.
bool HasTitleBar(int16_t definitionId) { return definitionId != 1 && definitionId != 2 && definitionId != 3; }

bool HasGrowBox(int16_t definitionId) { return definitionId == 0 || definitionId == 8; }
bool HasZoomBox(int16_t definitionId) { return definitionId == 8 || definitionId == 12; }

// Rect lists top, left, bottom, right: bounds {50, 100, 250, 400} give {0, 0, 200, 300}.
Rect PortRectOf(const WindowRecord& r) {
    return Rect{0, 0, int16_t(r.bounds.bottom - r.bounds.top), int16_t(r.bounds.right - r.bounds.left)};
}

// Adds the whole content to the update region. Without memory for the helper region the update
// region stays as it was.
void InvalidateAll(WindowRecord& r) {
    RgnHandle whole = NewRgn();
    if (!whole) return;
    RectRgn(whole, r.bounds);
    UnionRgn(r.updateRgn, whole, r.updateRgn);
    DisposeRgn(whole);
}

// Region in local coordinates -> its part inside the content, global.
RgnHandle ToGlobalContent(const WindowRecord& r, RgnHandle local) {
    // The result is a new region that the caller must dispose; 0 means there was no memory for it.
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
    // Clipping to the content keeps anything outside the window out of its update region.
    SectRgn(g, content, g);
    DisposeRgn(content);
    return g;
}

// The caller gives local coordinates, but the update region is kept in global ones, so the region
// is converted on a copy and the caller's own is left untouched. When the conversion fails, the
// update region does not change.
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

// The content to width x height: the pixel map keeps the overlap; only the
// newly shown part needs updating; what lies outside no longer does. A map
// that cannot be made sets MemError, last.
void ResizeContent(WindowRecord& r, int32_t width, int32_t height, bool update) {
    // Kept from before the change: the newly shown part is worked out below as the new content
    // less this rectangle.
    const Rect old = r.bounds;
    // Coordinates are 16 bits wide, so the edge stops at the largest one: left 32000 with width
    // 1000 ends at 32767 instead of wrapping to a negative value.
    r.bounds.right = int16_t(std::min<int32_t>(r.bounds.left + width, 32767));
    r.bounds.bottom = int16_t(std::min<int32_t>(r.bounds.top + height, 32767));
    r.port.portRect = PortRectOf(r);
    const bool mapped = r.pixels.Resize(width, height, kWindowBackground);
    if (mapped) {
        r.port.pixels = &r.pixels;
    } else {
        // Clearing the port's pointer along with the map turns the window into one that draws
        // nothing, so no drawing goes to a map that is gone.
        r.pixels.Release();
        r.port.pixels = nullptr;
    }
    // Damage not yet flushed is dropped with the old size; a caller that wants it shown flushes
    // before resizing.
    r.damage.clear();
    RgnHandle content = NewRgn();
    if (content) {
        RectRgn(content, r.bounds);
        // This runs even when update is false, because parts that lie outside the new content can
        // no longer be drawn.
        SectRgn(r.updateRgn, content, r.updateRgn);
        if (update && r.visible) {
            RgnHandle kept = NewRgn();
            if (kept) {
                RectRgn(kept, old);
                // Going from 300 x 200 to 400 x 200 leaves the strip 100 wide at the right. When
                // the window shrinks, nothing is left and the union adds nothing.
                DiffRgn(content, kept, content);
                UnionRgn(r.updateRgn, content, r.updateRgn);
                DisposeRgn(kept);
            }
        }
        DisposeRgn(content);
    }
    if (!mapped) detail::gHandleTable.lastError = memFullErr;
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

// Asks the routine table on each call, so a replacement installed at run time takes effect with
// the next one. The address found is cast to R unchecked by the compiler, so an installed routine
// must have exactly that signature.
template <typename R>
R RoutineOf(uint16_t trap, R own) {
    RegisterWindowRoutines();
    TrapRoutine installed = GetTrapAddress(trap);
    return installed ? reinterpret_cast<R>(installed) : own;
}

}  // namespace

// This and the other calls that go through RoutineOf reach whatever routine is installed. A
// replacement that wants the layer's own behaviour calls the Layer... form; calling the plain name
// would lead back to itself.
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

// Ends in the routine installed for kTrapCloseWindow, so a replacement for closing sees this call
// as well.
void DisposeWindow(WindowRef window) { CloseWindow(window); }

WindowRef FrontWindow() { return RoutineOf<FrontWindowRoutine>(kTrapFrontWindow, &LayerFrontWindow)(); }

// Holds for each window made from now on until it is set again; open windows keep the style they
// were made with.
void SetNewWindowStyle(uint32_t style) { List().newStyle = style; }

uint32_t GetWindowStyle(WindowRef window) {
    const WindowRecord* r = Find(window);
    return r ? r->style : 0;
}

WindowRef LayerNewWindow(const Rect& bounds, const uint8_t* title, bool visible, int16_t definitionId, WindowRef behind,
                         bool goAway, int32_t refCon) {
    // Made first, so that running out of memory here leaves nothing to undo.
    RgnHandle update = NewRgn();
    if (!update) return 0;
    auto record = std::make_unique<WindowRecord>();
    WindowList& list = List();
    record->id = list.nextId++;
    // Ids run from 1 to 0xFFFF and then start again at 1. Staying below kSystemHandleBase keeps
    // them apart from system handles, and 0 stays free to mean no window.
    if (list.nextId == 0 || list.nextId >= kSystemHandleBase) list.nextId = 1;
    record->definitionId = definitionId;
    record->goAway = goAway;
    record->style = list.newStyle;
    record->bounds = bounds;
    record->refCon = refCon;
    record->updateRgn = update;
    // The length byte is copied with the characters; a null title leaves the window with an empty
    // one.
    if (title) std::memcpy(record->title, title, size_t(title[0]) + 1);
    // A map that cannot be made leaves a window that draws nothing.
    const bool mapped = record->pixels.Allocate(int32_t(bounds.right) - bounds.left,
                                                int32_t(bounds.bottom) - bounds.top, kWindowBackground);
    if (mapped) record->port.pixels = &record->pixels;
    record->port.portRect = PortRectOf(*record);
    // Copied now because the move on the next line empties record.
    const WindowRef id = record->id;
    list.windows.push_back(std::move(record));
    // The record joins at the back, and PlaceBehind then moves it from there to the place asked
    // for.
    PlaceBehind(list.windows.size() - 1, behind);
    Mirror(id, kWindowCreated);
    // The hook first hears of a window that is still hidden, then of its visibility in a second
    // call. This goes straight to the layer's routine, so a replacement for showing does not see
    // the first show.
    if (visible) LayerShowWindow(id);
    if (!mapped) detail::gHandleTable.lastError = memFullErr;  // last, after the region calls
    return id;
}

// Makes the same kind of window as LayerNewWindow; it exists apart so that its trap can be
// replaced separately.
WindowRef LayerNewCWindow(const Rect& bounds, const uint8_t* title, bool visible, int16_t definitionId,
                          WindowRef behind, bool goAway, int32_t refCon) {
    return LayerNewWindow(bounds, title, visible, definitionId, behind, goAway, refCon);
}

void LayerCloseWindow(WindowRef window) {
    auto& w = List().windows;
    // The index is found before the hooks run and used after them, so a hook called from here must
    // leave the list's order alone.
    const size_t i = IndexOf(window);
    if (window == 0 || i >= w.size()) return;
    // Released while the window is still in the list, so the hook hears of the lost capture before
    // it hears of the disposal.
    if (List().capture == window) ReleaseMouseCapture();
    if (SystemHooks().windowDisposed) SystemHooks().windowDisposed(window);
    WindowRecord& r = *w[i];
    ClosePort(&r.port);
    // This must come before the erase: GetWindowSystemHandle answers 0 for a window no longer in
    // the list, and the comparison would miss the focus.
    if (List().focus == GetWindowSystemHandle(window)) List().focus = 0;
    DisposeRgn(r.updateRgn);
    // Set when the window is closed between BeginUpdate and EndUpdate, and 0 otherwise.
    DisposeRgn(r.updateArea);
    // Destroys the record, so pointers to its port or pixel map obtained earlier end here.
    w.erase(w.begin() + std::ptrdiff_t(i));
}

void ResetWindowList() {
    while (!List().windows.empty()) LayerCloseWindow(List().windows.front()->id);
    // The windows were closed one by one above to give back their regions and tell the hooks. The
    // fresh list then starts ids at 1 again; the hook table lies outside it and stays installed.
    List() = WindowList{};
}

bool IsWindow(WindowRef window) { return Find(window) != nullptr; }

// Showing changes neither the order nor the highlight. A window that is already visible is left
// alone, so its content is not invalidated a second time.
void LayerShowWindow(WindowRef window) {
    WindowRecord* r = Find(window);
    if (!r || r->visible) return;
    r->visible = true;
    InvalidateAll(*r);
    Mirror(window, kWindowVisibility);
}

// The update region is kept while hidden; FindUpdateWindow passes over the window until it is
// shown again.
void LayerHideWindow(WindowRef window) {
    WindowRecord* r = Find(window);
    if (!r || !r->visible) return;
    r->visible = false;
    Mirror(window, kWindowVisibility);
}

void LayerSelectWindow(WindowRef window) {
    WindowRecord* r = Find(window);
    if (!r) return;
    const WindowRef front = LayerFrontWindow();
    // With no visible window front is 0, which HiliteWindow ignores.
    if (front != window) HiliteWindow(front, false);
    BringToFront(window);
    // r is still good after BringToFront, since reordering moves the owning pointers and not the
    // records.
    r->hilited = true;
    Mirror(window, kWindowOrder | kWindowActivation);
}

void BringToFront(WindowRef window) {
    const size_t i = IndexOf(window);
    if (window == 0 || i >= List().windows.size() || i == 0) return;
    // The layer does not work out which part was covered, so the whole content is drawn again. A
    // window already at the front has returned above and needs nothing.
    if (List().windows[i]->visible) InvalidateAll(*List().windows[i]);
    PlaceBehind(i, kWindowInFront);
    Mirror(window, kWindowOrder);
}

// A behind of 0, or one that names no window, sends the window to the back. Placing a window
// behind itself is refused, because PlaceBehind would no longer find it in the list and would put
// it last.
void SendBehind(WindowRef window, WindowRef behind) {
    const size_t i = IndexOf(window);
    if (window == 0 || i >= List().windows.size() || behind == window) return;
    if (behind == kWindowInFront) {
        BringToFront(window);
        return;
    }
    PlaceBehind(i, behind);
    Mirror(window, kWindowOrder);
}

// Sets the flag without telling the hooks; LayerSelectWindow reports the activation of the window
// it selects.
void HiliteWindow(WindowRef window, bool hilite) {
    if (WindowRecord* r = Find(window)) r->hilited = hilite;
}

WindowRef LayerFrontWindow() {
    for (const auto& r : List().windows) {
        if (r->visible) return r->id;
    }
    return 0;
}

// Counts hidden windows too, unlike LayerFrontWindow, which looks for the first visible one.
WindowRef FirstWindow() {
    const auto& w = List().windows;
    return w.empty() ? 0 : w.front()->id;
}

WindowRef NextWindow(WindowRef window) {
    const auto& w = List().windows;
    const size_t i = IndexOf(window);
    // An unknown id has the list's size as its index, so the range test answers 0 for it as well
    // as for the last window.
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

// h and v are the new global position of the content's top-left corner, h first, whereas Point
// holds v first. With front set, the layer's own selection runs, not a replacement installed in
// the routine table.
void MoveWindow(WindowRef window, int16_t h, int16_t v, bool front) {
    WindowRecord* r = Find(window);
    if (!r) return;
    OffsetRect(&r->bounds, int16_t(h - r->bounds.left), int16_t(v - r->bounds.top));
    Mirror(window, kWindowBounds);
    if (front) LayerSelectWindow(window);
}

void SizeWindow(WindowRef window, int16_t width, int16_t height, bool update) {
    WindowRecord* r = Find(window);
    if (!r || width < 0 || height < 0) return;
    ResizeContent(*r, width, height, update);
    // The hook may make memory calls that overwrite the error of the resize, so it is saved here
    // and put back after Mirror.
    const OSErr error = MemError();
    Mirror(window, kWindowBounds);
    detail::gHandleTable.lastError = error;
}

// With the content at top 50 and left 100, local v 10, h 20 becomes global v 60, h 120. For an
// unknown window the point comes back unchanged, here and in the reverse call.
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

// The port is part of the window's record; the pointer must not be used after the window is
// closed.
GrafPort* GetWindowPort(WindowRef window) {
    WindowRecord* r = Find(window);
    return r ? &r->port : nullptr;
}

// Compares addresses, so a copy of a window's port, or a port that belongs to no window, answers
// 0.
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

namespace {

// Shared by GetWindowLong and SetWindowLong, so both accept the same handles and indexes. It takes
// a system handle, not a window id.
int32_t* WindowLongField(uint32_t systemHandle, int32_t index) {
    WindowRecord* r = Find(GetWindowFromSystemHandle(systemHandle));
    if (!r) return nullptr;
    switch (index) {
        case kWindowLongProcedure: return &r->procedure;
        case kWindowLongId: return &r->controlId;
        case kWindowLongUserData: return &r->userData;
        default: return nullptr;
    }
}

}  // namespace

int32_t GetWindowLong(uint32_t systemHandle, int32_t index) {
    const int32_t* field = WindowLongField(systemHandle, index);
    return field ? *field : 0;
}

int32_t SetWindowLong(uint32_t systemHandle, int32_t index, int32_t value) {
    int32_t* field = WindowLongField(systemHandle, index);
    // 0 may also be a real previous value, so the answer alone does not tell a refused call.
    if (!field) return 0;
    const int32_t previous = *field;
    *field = value;
    return previous;
}

void SetWTitle(WindowRef window, const uint8_t* title) {
    WindowRecord* r = Find(window);
    if (!r) return;
    std::memset(r->title, 0, sizeof r->title);
    if (title) std::memcpy(r->title, title, size_t(title[0]) + 1);
    Mirror(window, kWindowTitle);
}

void GetWTitle(WindowRef window, uint8_t title[256]) {
    if (!title) return;
    const WindowRecord* r = Find(window);
    if (!r) {
        title[0] = 0;
        return;
    }
    // Copies the length byte and that many characters; the rest of the caller's buffer keeps what
    // it held.
    std::memcpy(title, r->title, size_t(r->title[0]) + 1);
}

// Answers the record's own region and not a copy: the window disposes it, the caller must not.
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
    // A second BeginUpdate before EndUpdate uses the region already there and replaces its
    // content.
    if (!r->updateArea) {
        r->updateArea = NewRgn();
        if (!r->updateArea) return;
    }
    CopyRgn(r->updateRgn, r->updateArea);
    if (MemError() != noErr) return;  // the update stays pending
    // Emptied at the start of drawing, not at its end, so that whatever is invalidated meanwhile
    // stays pending for the next update.
    SetEmptyRgn(r->updateRgn);
}

void EndUpdate(WindowRef window) {
    WindowRecord* r = Find(window);
    if (!r || !r->updateArea) return;
    DisposeRgn(r->updateArea);
    r->updateArea = 0;
    FlushWindow(window);
}

bool IsWindowInUpdate(WindowRef window) {
    const WindowRecord* r = Find(window);
    return r && r->updateArea != 0;
}

RgnHandle GetWindowUpdateArea(WindowRef window) {
    const WindowRecord* r = Find(window);
    return r ? r->updateArea : 0;
}

// Answers the frontmost visible window with something to draw, so windows in front are brought up
// to date first.
WindowRef FindUpdateWindow() {
    for (const auto& r : List().windows) {
        if (r->visible && !EmptyRgn(r->updateRgn)) return r->id;
    }
    return 0;
}

int16_t FindWindow(Point global, WindowRef* window) {
    if (window) *window = 0;
    // Tested before the windows, so a point at this height belongs to the menu bar even when a
    // window lies there. Its h is not looked at.
    if (global.v >= 0 && global.v < MenuBarHeight()) return kInMenuBar;
    for (const auto& r : List().windows) {
        if (!r->visible) continue;
        const Rect& c = r->bounds;
        if (PtInRect(global, c)) {
            if (window) *window = r->id;
            const Rect grow{int16_t(c.bottom - kGrowBoxSize), int16_t(c.right - kGrowBoxSize), c.bottom, c.right};
            // The grow box is a corner of the content itself, so it has to be tested before the
            // content is answered.
            if (HasGrowBox(r->definitionId) && PtInRect(global, grow)) return kInGrow;
            return kInContent;
        }
        // Without a title bar nothing above the content belongs to this window, and the search
        // goes on with those behind it.
        if (!HasTitleBar(r->definitionId)) continue;
        const Rect bar{int16_t(c.top - kTitleBarHeight), c.left, c.top, c.right};
        if (!PtInRect(global, bar)) continue;
        if (window) *window = r->id;
        // A square at the left end of the bar, as wide as the bar is high; the zoom box is its
        // counterpart at the right. In a window without the box, the same point counts as part of
        // the drag area.
        const Rect closeBox{bar.top, bar.left, bar.bottom, int16_t(bar.left + kTitleBarHeight)};
        if (r->goAway && PtInRect(global, closeBox)) return kInGoAway;
        const Rect zoomBox{bar.top, int16_t(bar.right - kTitleBarHeight), bar.bottom, bar.right};
        // Windows keep no zoom state: the box always zooms out.
        if (HasZoomBox(r->definitionId) && PtInRect(global, zoomBox)) return kInZoomOut;
        return kInDrag;
    }
    return kInDesk;
}

// Id 5 answers 0x10005; a window not in the list answers 0.
uint32_t GetWindowSystemHandle(WindowRef window) { return Find(window) ? kSystemHandleBase + window : 0; }

WindowRef GetWindowFromSystemHandle(uint32_t handle) {
    // The base itself would stand for id 0, which is no window, so it is refused too.
    if (handle <= kSystemHandleBase) return 0;
    const WindowRef window = handle - kSystemHandleBase;
    return Find(window) ? window : 0;
}

uint32_t GetSystemFocus() { return List().focus; }

// Stored as given, without a check that the handle names a window.
void SetSystemFocus(uint32_t handle) { List().focus = handle; }

bool IsSystemChild(uint32_t, uint32_t) { return false; }

// Unlike ResetWindowList this lets the ids run on, so the next window does not start again at 1.
void DisposeAllWindows() {
    while (!List().windows.empty()) LayerCloseWindow(List().windows.front()->id);
    List().focus = 0;
    List().newStyle = 0;
}

}  // namespace mac

namespace mac {

// Replaces the whole table: a hook left null in the new one is off from now on, and a default
// table makes the layer headless again. Windows already open are not reported to the new hooks.
void SetWindowSystemHooks(const WindowSystemHooks& hooks) { SystemHooks() = hooks; }
const WindowSystemHooks& GetWindowSystemHooks() { return SystemHooks(); }

raster::PixelMap* GetWindowPixelMap(WindowRef window) {
    WindowRecord* r = Find(window);
    return r ? r->port.pixels : nullptr;
}

raster::PixelMap* GetPortPixelMap(const GrafPort* port) { return port ? port->pixels : nullptr; }

bool BorrowWindowPixels(WindowRef window, uint8_t* data, int32_t rowBytes) {
    WindowRecord* r = Find(window);
    return r && r->port.pixels && r->pixels.Borrow(data, rowBytes);
}

void ReturnWindowPixels(WindowRef window) {
    WindowRecord* r = Find(window);
    if (!r || !r->pixels.IsBorrowed()) return;
    // When the pixels cannot come back into the layer's own memory, the port loses its map and the
    // window draws nothing from then on, with memFullErr as the sign.
    if (!r->pixels.GiveBack()) {
        r->port.pixels = nullptr;
        detail::gHandleTable.lastError = memFullErr;
    }
}

void AddPortDamage(GrafPort* port, const Rect& local) {
    if (!port || !port->pixels) return;
    // A port that belongs to no window in the list gathers no damage.
    WindowRecord* r = Find(GetWindowFromPort(port));
    if (!r) return;
    // Clipped to the map, so that a flush does not name pixels outside it; what is empty after
    // that is dropped.
    const Rect clipped{std::max<int16_t>(local.top, 0), std::max<int16_t>(local.left, 0),
                       int16_t(std::min<int32_t>(local.bottom, r->pixels.Height())),
                       int16_t(std::min<int32_t>(local.right, r->pixels.Width()))};
    if (clipped.bottom <= clipped.top || clipped.right <= clipped.left) return;
    // With 16 rectangles held, the next one merges them all, itself included, into one bounding
    // box, and the count goes on from 1. This bounds the list at the price of sending some pixels
    // that did not change.
    if (r->damage.size() >= kMaxDamageRects) {
        Rect all = clipped;
        for (const Rect& d : r->damage) {
            all = Rect{std::min(all.top, d.top), std::min(all.left, d.left), std::max(all.bottom, d.bottom),
                       std::max(all.right, d.right)};
        }
        r->damage.assign(1, all);
        return;
    }
    r->damage.push_back(clipped);
}

void FlushWindow(WindowRef window) {
    WindowRecord* r = Find(window);
    if (!r || r->damage.empty()) return;
    std::vector<Rect> damage;
    // Taken out before the hook runs, so drawing done inside the hook gathers as new damage and
    // cannot alter the list being sent. Without a hook the damage is simply dropped.
    damage.swap(r->damage);
    if (SystemHooks().windowFlushed) SystemHooks().windowFlushed(window, damage);
}

void FlushAllWindows() {
    // The ids are copied first because a hook may change the window list during the loop;
    // FlushWindow looks each one up again and skips those that are gone.
    std::vector<WindowRef> ids;
    for (const auto& r : List().windows) ids.push_back(r->id);
    for (WindowRef id : ids) FlushWindow(id);
}

void SetCursor(const uint8_t* record) {
    if (SystemHooks().cursorChanged) SystemHooks().cursorChanged(record);
}

void SetMouseCapture(WindowRef window) {
    // 0 is refused like any unknown id, so this call cannot be used to release the capture.
    if (!Find(window)) return;
    List().capture = window;
    if (SystemHooks().captureChanged) SystemHooks().captureChanged(window);
}

void ReleaseMouseCapture() {
    if (List().capture == 0) return;
    // Cleared before the hook is called, so that GetMouseCapture already answers 0 inside it.
    List().capture = 0;
    if (SystemHooks().captureChanged) SystemHooks().captureChanged(0);
}

WindowRef GetMouseCapture() { return List().capture; }

void ApplySystemMove(WindowRef window, int32_t h, int32_t v) {
    WindowRecord* r = Find(window);
    if (!r) return;
    h = std::clamp<int32_t>(h, -32768, 32767);
    v = std::clamp<int32_t>(v, -32768, 32767);
    // A move the layer made itself has already set the bounds, so its report from the window
    // system ends here. No change is mirrored back below either, which keeps the two sides from
    // answering each other.
    if (h == r->bounds.left && v == r->bounds.top) return;
    const auto dh = int16_t(h - r->bounds.left);
    const auto dv = int16_t(v - r->bounds.top);
    OffsetRect(&r->bounds, dh, dv);
    // The update region is global: it moves with the window.
    OffsetRgn(r->updateRgn, dh, dv);
}

void ApplySystemSize(WindowRef window, int32_t width, int32_t height) {
    WindowRecord* r = Find(window);
    if (!r || width < 0 || height < 0) return;
    // An unchanged size must stop here, since ResizeContent would drop the damage still waiting.
    // As with moves, the hooks are not told of a size that the window system reported.
    if (width == r->bounds.right - r->bounds.left && height == r->bounds.bottom - r->bounds.top) return;
    ResizeContent(*r, width, height, true);
}

void ApplySystemExpose(WindowRef window, const Rect& local) { InvalRect(window, local); }

void ApplySystemActivate(WindowRef window) {
    // Through the routine table, so that the engine's selection posts the
    // activate events.
    if (!Find(window) || LayerFrontWindow() == window) return;
    SelectWindow(window);
}

void ApplySystemCloseRequest(WindowRef window) {
    WindowRecord* r = Find(window);
    // A window without a close box ignores the request.
    if (!r || !r->goAway) return;
    // Selected first, because FindWindow searches from the front and another window covering the
    // close box would otherwise take the click.
    ApplySystemActivate(window);
    // The middle of the close box in the title bar above the content.
    EventRecord click{};
    click.what = kMouseDown;
    click.when = TickCount();
    click.whereV = int16_t(r->bounds.top - kTitleBarHeight / 2);
    click.whereH = int16_t(r->bounds.left + kTitleBarHeight / 2);
    PostEventRecord(click);
    // The release has the time and place of the press, so the pair reads as one complete click at
    // the same point.
    EventRecord release = click;
    release.what = kMouseUp;
    PostEventRecord(release);
}

}  // namespace mac
