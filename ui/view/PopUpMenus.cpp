// The pop-up menus' table and the tracking of a pop-up window.
#include "ui/view/PopUpMenus.h"

#include "engine/process/ProcessEvents.h"
#include "engine/process/ProcessRecords.h"
#include "platform/toolbox/SystemLayer.h"
#include "platform/toolbox/WindowSystem.h"
#include "toolbox/system/hooks/EngineCallbacks.h"

namespace {

PopUpMenuHooks& Hooks() {
    static PopUpMenuHooks hooks;
    return hooks;
}

constexpr uint8_t kButtonKeys[] = {1, 2, 4};

bool AnyButtonDown() {
    for (uint8_t key : kButtonKeys)
        if (mac::AsyncKeyState(key) < 0) return true;
    return false;
}

}  // namespace

void SetPopUpMenuHooks(const PopUpMenuHooks& hooks) { Hooks() = hooks; }
const PopUpMenuHooks& GetPopUpMenuHooks() { return Hooks(); }

bool TrackPopUpClick(mac::WindowRef popup, int32_t* x, int32_t* y) {
    void (*yield)() = GetEngineCallbacks().yield;
    if (!mac::IsWindow(popup) || !yield || !mac::GetWindowSystemHooks().windowChanged) return false;
    const mac::WindowRef held = mac::GetMouseCapture();
    mac::SetMouseCapture(popup);
    int32_t upX = 0, upY = 0;
    uint32_t releases = mac::ButtonReleaseCount(nullptr, nullptr);
    // The press that opened the pop-up may still be down: its release
    // chooses nothing.
    bool skipRelease = AnyButtonDown();
    bool clicked = false;
    while (mac::IsWindow(popup)) {
        yield();
        // A process asked to end (the server stops) closes its pop-up.
        if (const taskuser* record = CurrentProcessRecord(); record && record->stopRequested) break;
        const uint32_t now = mac::ButtonReleaseCount(&upX, &upY);
        if (now == releases) continue;
        const bool onlyTheOpeningPress = skipRelease && now == releases + 1 && !AnyButtonDown();
        releases = now;
        skipRelease = false;
        if (onlyTheOpeningPress) continue;
        clicked = true;
        break;
    }
    if (mac::IsWindow(popup) && mac::GetMouseCapture() == popup) {
        if (held && mac::IsWindow(held))
            mac::SetMouseCapture(held);
        else
            mac::ReleaseMouseCapture();
    }
    FlushProcessInputEvents();
    if (!clicked) return false;
    if (x) *x = upX;
    if (y) *y = upY;
    return true;
}
