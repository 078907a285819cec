// Mouse, keys, menu-bar clicks and the cursor through the toolbox layer and
// the installed menu and cursor services.
#include "engine/core/InputHelpers.h"

#include "engine/core/PluginWindows.h"
#include "platform/toolbox/SystemLayer.h"

namespace {

// Answers button and key questions from the layer's present state, except the control-click test,
// which reads the modifiers stored in the event. Menu and cursor work goes through one
// process-wide set of hooks, replaced as a whole, and each entry is tested before its call.
constexpr uint8_t kLeftButton = 1;
constexpr uint8_t kRightButton = 2;
constexpr uint8_t kControlKey = 0x11;
constexpr uint8_t kCapsLockKey = 0x14;
constexpr uint16_t kControlKeyModifier = 1u << 12;
// Area events around a menu bar switch.
constexpr uint16_t kAreaMenuBarLeaving = 41;
constexpr uint16_t kAreaMenuBarChanged = 40;

}  // namespace

bool MouseButtonDown() {
    // The top bit means held down now; either button counts.
    return (mac::AsyncKeyState(kLeftButton) & 0x8000) != 0 || (mac::AsyncKeyState(kRightButton) & 0x8000) != 0;
}

bool ControlKeyDown() { return (mac::AsyncKeyState(kControlKey) & 0x8000) != 0; }

bool CapsLockOn() {
    uint8_t state[256];
    mac::GetKeyboardState(state);
    // Bit 0 is the key's toggle state, not whether it is pressed.
    return (state[kCapsLockKey] & 1) != 0;
}

bool IsControlClick(const mac::EventRecord& event) {
    return event.what == mac::kMouseDown && (event.modifiers & kControlKeyModifier) != 0;
}

namespace {
MenuCursorHooks gMenuCursorHooks;

mac::Point GlobalMouse() {
    int32_t x = 0, y = 0;
    mac::GetMousePosition(&x, &y);
    // A point takes the vertical coordinate first, so y comes before x.
    return mac::Point{int16_t(y), int16_t(x)};
}
}  // namespace

bool MouseButtonIsDownAt(mac::GrafPort* port, mac::Point* where) {
    // The port stays current after the return.
    if (port) mac::SetPort(port);
    if (where) {
        const mac::Point global = GlobalMouse();
        const mac::WindowRef window = mac::GetWindowFromPort(port ? port : mac::GetPort());
        *where = window ? mac::GlobalToLocalInWindow(window, global) : global;
    }
    return MouseButtonDown();
}

void SetMenuCursorHooks(const MenuCursorHooks& hooks) { gMenuCursorHooks = hooks; }
const MenuCursorHooks& GetMenuCursorHooks() { return gMenuCursorHooks; }

bool IsMenuBarClick(const mac::EventRecord& event, int32_t* choice) {
    // Cleared before the tests, so every false answer leaves 0. A click in the bar without a
    // menuChoice hook still answers true, with choice 0.
    if (choice) *choice = 0;
    if (event.what != mac::kMouseDown) return false;
    mac::WindowRef window = 0;
    if (mac::FindWindow(mac::Point{event.whereV, event.whereH}, &window) != mac::kInMenuBar) return false;
    const int32_t menu = gMenuCursorHooks.menuChoice ? gMenuCursorHooks.menuChoice(event) : 0;
    if (choice) *choice = menu;
    return true;
}

void SetCursorForWindow(const uint8_t* cursor, mac::WindowRef window) {
    mac::WindowRef under = 0;
    mac::FindWindow(GlobalMouse(), &under);
    // An inactive window under the mouse, or none, doesn't stop the change.
    if (window && under && under != window && mac::IsWindowHilited(under)) return;
    if (gMenuCursorHooks.setCursor) gMenuCursorHooks.setCursor(cursor);
}

void SwitchToProcessMenuBar(int16_t process) {
    // Only the kind of the shared area event is written; its other fields go out as they stand.
    // Event 41 must precede the installation and 40 follow it, so that plug-in windows hear of the
    // leaving while the old bar is still installed.
    gAreaEvent.what = kAreaMenuBarLeaving;
    HandlePluginWindowEvent(&gAreaEvent);
    if (gMenuCursorHooks.installProcessMenuBar) gMenuCursorHooks.installProcessMenuBar(process);
    if (gMenuCursorHooks.reevaluateMenuBar) gMenuCursorHooks.reevaluateMenuBar();
    gAreaEvent.what = kAreaMenuBarChanged;
    HandlePluginWindowEvent(&gAreaEvent);
}
