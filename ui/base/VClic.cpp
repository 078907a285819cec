// Clicks from the input state and from the layer's event records.
#include "ui/base/VClic.h"

#include "platform/toolbox/QuickDrawText.h"
#include "platform/toolbox/SystemLayer.h"
#include "toolbox/system/VSystem.h"
#include "ui/base/VirtualKeys.h"

// Builds a click from the live mouse and keys, from given values or from an event record. Each
// route that fills in a click sets the point and the origin alike, so the origin still tells where
// it began once the point is moved. The event route starts with a click count of 0; the
// doubleClick constructor or ComputeClickCount sets it afterwards.
VClic::VClic() {
    int32_t x = 0, y = 0;
    mac::GetMousePosition(&x, &y);
    Set(x, y);
    fOriginX = x;
    fOriginY = y;
    fWhen = mac::TickCount();
    fReleased = !IsVirtualKeyDown(kVkLeftButton) && !IsVirtualKeyDown(kVkRightButton);
    fContextual = IsVirtualKeyDown(kVkRightButton);
    fCommandKey = IsVirtualKeyDown(kVkControl);
    fOptionKey = IsVirtualKeyDown(kVkAlt);
    fShiftKey = IsVirtualKeyDown(kVkShift);
}

VClic::VClic(int32_t x, int32_t y, uint32_t when, bool released, bool contextual, bool command, bool option,
             bool shift, int16_t clickCount, int16_t wheelDelta)
    : VPoint(x, y),
      fWhen(when),
      fOriginX(x),
      fOriginY(y),
      fClickCount(clickCount),
      fReleased(released),
      fContextual(contextual),
      fCommandKey(command),
      fOptionKey(option),
      fShiftKey(shift),
      fWheelDelta(wheelDelta) {}

VClic::VClic(const mac::EventRecord* event, mac::WindowRef window) {
    if (event) InitFromEvent(*event, window);
}

// The delegated constructor runs first because InitFromEvent zeroes the count; setting 2 any
// earlier would be lost.
VClic::VClic(const mac::EventRecord* event, mac::WindowRef window, bool doubleClick) : VClic(event, window) {
    if (doubleClick) fClickCount = 2;
}

void VClic::InitFromEvent(const mac::EventRecord& event, mac::WindowRef window) {
    const mac::Point global{event.whereV, event.whereH};
    if (!window) mac::FindWindow(global, &window);
    int32_t x = event.whereH, y = event.whereV;
    if (window) {
        // The conversion is made in the window's port, as drawing is; the
        // caller's port is put back.
        mac::GrafPort* saved = mac::GetPort();
        // A window without a port is converted under the port already current.
        if (mac::GrafPort* port = mac::GetWindowPort(window)) mac::SetPort(port);
        const mac::Point local = mac::GlobalToLocalInWindow(window, global);
        mac::SetPort(saved);
        x = local.h;
        y = local.v;
    }
    Set(x, y);
    fOriginX = x;
    fOriginY = y;
    fWhen = event.when;
    // Mouse events state the button themselves; other events, a wheel turn for instance, take the
    // buttons as they are now, not as they were at event.when.
    if (event.what == mac::kMouseDown)
        fReleased = false;
    else if (event.what == mac::kMouseUp)
        fReleased = true;
    else
        fReleased = !IsVirtualKeyDown(kVkLeftButton) && !IsVirtualKeyDown(kVkRightButton);
    // The step through uint16_t keeps the sign: a low word of 0xFFFF gives -1.
    if (event.what == kWheelEvent) fWheelDelta = int16_t(uint16_t(event.message));
    fContextual = (event.modifiers & mac::kControlKey) != 0;
    fCommandKey = (event.modifiers & mac::kCommandKey) != 0;
    fOptionKey = (event.modifiers & mac::kOptionKey) != 0;
    fShiftKey = (event.modifiers & mac::kShiftKey) != 0;
    fEvent = event;
    fFromEvent = true;
    fClickCount = 0;
}

void VClic::GetEvent(mac::EventRecord* out) const {
    if (out && fFromEvent) *out = fEvent;
}

// Passes the whole click to the tracker, so its point, time and buttons must be set before this
// call.
void VClic::ComputeClickCount() {
    VSystem* system = VSystem::Get();
    fClickCount = system ? int16_t(system->CountClicks(*this)) : 0;
}
