// The backend in use and its installation under the toolbox layer (see
// Display.h).
#include "platform/display/Display.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "platform/display/DisplayBackend.h"
#include "platform/toolbox/SystemLayer.h"
#include "platform/toolbox/Events.h"
#include "platform/toolbox/WindowSystem.h"

namespace display {

namespace {

// Keeps the one display backend in use and passes the toolbox layer's window, cursor, capture,
// clipboard and composition calls on to it. Headless is simply a null backend, so each forwarding
// function tests the pointer before it calls. StartDisplay first stops whatever ran, then picks a
// backend and a keymap, and only a real backend gets its hooks, pump and descriptor installed in
// the layer. From then on PumpDisplay flushes damage and reads input, and falls back to headless
// when the backend reports its connection gone.
struct DisplayState {
    std::unique_ptr<DisplayBackend> backend;  // null: headless
    // Holding the pointer here keeps the destructor from running at the moment of the loss. A
    // second loss replaces it and so destroys the earlier one.
    std::unique_ptr<DisplayBackend> lost;     // abandoned with its server
    DisplayLogHook log;
};

// Never destroyed: a backend left at exit would reach the window list, whose
// own static may be gone by then; StopDisplay is the orderly end.
DisplayState& State() {
    static DisplayState* state = new DisplayState;
    return *state;
}

void OnWindowChanged(mac::WindowRef window, uint32_t changes) {
    if (DisplayBackend* b = State().backend.get()) b->WindowChanged(window, changes);
}

void OnWindowDisposed(mac::WindowRef window) {
    if (DisplayBackend* b = State().backend.get()) b->WindowDisposed(window);
}

void OnWindowFlushed(mac::WindowRef window, std::span<const mac::Rect> damage) {
    if (DisplayBackend* b = State().backend.get()) b->WindowFlushed(window, damage);
}

void OnCursorChanged(const uint8_t* record) {
    if (DisplayBackend* b = State().backend.get()) b->CursorChanged(record);
}

void OnCaptureChanged(mac::WindowRef window) {
    if (DisplayBackend* b = State().backend.get()) b->CaptureChanged(window);
}

// Headless answers false, the same as a backend that refuses.
bool OnPutClipboardText(const std::string& utf8) {
    DisplayBackend* b = State().backend.get();
    return b && b->PutClipboardText(utf8);
}

bool OnGetClipboardText(std::string* utf8) {
    DisplayBackend* b = State().backend.get();
    return b && b->GetClipboardText(utf8);
}

bool OnFrameExtents(mac::WindowRef window, int16_t* left, int16_t* top, int16_t* right, int16_t* bottom) {
    const DisplayBackend* b = State().backend.get();
    int16_t e[4] = {};
    // The four outputs are written only on success; after false the caller's values are as they
    // were.
    if (!b || !b->FrameExtents(window, e)) return false;
    *left = e[0];
    *top = e[1];
    *right = e[2];
    *bottom = e[3];
    return true;
}

void OnCompositionCompleted() {
    if (DisplayBackend* b = State().backend.get()) b->CompositionCompleted();
}

// Also runs when nothing was installed, since StartDisplay always stops first.
void Uninstall() {
    mac::SetWindowSystemHooks(mac::WindowSystemHooks{});
    mac::SetWindowSystemPump(nullptr);
    mac::SetWindowSystemDescriptor(-1);
}

// The backend must not be null: its descriptor and the window loop below are reached through it
// without a test.
void Install(std::unique_ptr<DisplayBackend> backend) {
    DisplayState& s = State();
    // Stored before the hooks go in, because they find the backend through State().
    s.backend = std::move(backend);
    mac::WindowSystemHooks hooks;
    hooks.windowChanged = &OnWindowChanged;
    hooks.windowDisposed = &OnWindowDisposed;
    hooks.windowFlushed = &OnWindowFlushed;
    hooks.cursorChanged = &OnCursorChanged;
    hooks.captureChanged = &OnCaptureChanged;
    hooks.putClipboardText = &OnPutClipboardText;
    hooks.getClipboardText = &OnGetClipboardText;
    hooks.frameExtents = &OnFrameExtents;
    hooks.compositionCompleted = &OnCompositionCompleted;
    mac::SetWindowSystemHooks(hooks);
    mac::SetWindowSystemPump(&PumpDisplay);
    mac::SetWindowSystemDescriptor(s.backend->Descriptor());
    // The windows made before the backend came.
    std::vector<mac::WindowRef> windows;
    // The list is collected first so that it can be walked backwards: windows listed A, B, C are
    // announced as C, B, A.
    for (mac::WindowRef w = mac::FirstWindow(); w != 0; w = mac::NextWindow(w)) windows.push_back(w);
    for (auto it = windows.rbegin(); it != windows.rend(); ++it)
        s.backend->WindowChanged(*it, mac::kWindowCreated | mac::kWindowVisibility);
}

}  // namespace

void LogDisplayMessage(std::string_view message) {
    const DisplayLogHook& log = State().log;
    if (log) {
        log(message);
    } else {
        // A string_view need not end in a zero byte, so its length goes along as the precision.
        std::fprintf(stderr, "q7 display: %.*s\n", int(message.size()), message.data());
    }
}

BackendKind StartDisplay(std::string_view setting, bool serviceMode) {
    StopDisplay();
    const char* name = std::getenv("DISPLAY");
    std::unique_ptr<DisplayBackend> backend;
    // Any setting but headless, an unknown word included, tries X11; an empty DISPLAY counts as
    // unset.
    if (!serviceMode && setting != kDisplayHeadless && name && *name) backend = StartSdlBackend();
    // Headless, keys read as on a "us" keyboard.
    if (!UseKeymap(backend ? backend->Keymap() : KeymapNames{}) && backend) UseKeymap(KeymapNames{});
    // The keymap is already chosen here, so a headless run has one too, though no hooks.
    if (!backend) return BackendKind::kHeadless;
    Install(std::move(backend));
    return BackendKind::kX11;
}

void StopDisplay() {
    DisplayState& s = State();
    // The layer lets go of the hooks, pump and descriptor before the backend that owns them is
    // destroyed.
    Uninstall();
    if (s.backend) mac::SetScreenDevices({});
    s.backend.reset();
    StopKeymap();
}

BackendKind CurrentBackend() {
    const DisplayBackend* b = State().backend.get();
    return b ? b->Kind() : BackendKind::kHeadless;
}

uint32_t NativeWindowId(mac::WindowRef window) {
    const DisplayBackend* b = State().backend.get();
    return b ? b->NativeWindowId(window) : 0;
}

void PumpDisplay() {
    DisplayState& s = State();
    if (!s.backend) return;
    // Must come before Pump, whose failure ends in Uninstall: damage can reach the backend only
    // while the hooks are in.
    mac::FlushAllWindows();
    if (s.backend->Pump()) return;
    // The connection is gone: the windows go on headless. The backend's
    // state is let go without a call to the dead server.
    Uninstall();
    // Abandon comes before the move, while s.backend is still set. Afterwards it is null, so
    // CurrentBackend answers headless and later pumps return at once.
    s.backend->Abandon();
    s.lost = std::move(s.backend);
    LogDisplayMessage("the X server went away; the windows go on without a screen");
}

void SetDisplayLogHook(DisplayLogHook hook) { State().log = std::move(hook); }

}  // namespace display
