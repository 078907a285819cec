// Window invalidation, the busy level and the window metrics.
#include "engine/core/WindowHelpers.h"

#include "engine/process/ActivityStats.h"

namespace {

uint16_t gBusyLevel = 0;
// Holds the toolbox's standard height until SetWindowTitleHeight stores another, so a reader that
// comes earlier still gets a usable value.
int16_t gWindowTitleHeight = mac::kTitleBarHeight;

}  // namespace

int32_t InvalRectInPort(mac::GrafPort* port, const mac::Rect& rect) {
    mac::GrafPort* former = mac::GetPort();
    if (port) mac::SetPort(port);
    // A port without a window marks nothing, and the result is still 0, so callers can't tell the
    // two cases apart.
    if (const mac::WindowRef window = mac::GetWindowFromPort(port)) mac::InvalRect(window, rect);
    mac::SetPort(former);
    return 0;
}

// The region is passed on and not disposed of here, so releasing it stays with the caller.
int32_t InvalRgnInPort(mac::GrafPort* port, mac::RgnHandle region) {
    mac::GrafPort* former = mac::GetPort();
    if (port) mac::SetPort(port);
    if (const mac::WindowRef window = mac::GetWindowFromPort(port)) mac::InvalRgn(window, region);
    mac::SetPort(former);
    return 0;
}

void IncrementBusyLevel() { ++gBusyLevel; }
// An unmatched decrement leaves the level at 0 rather than wrapping it.
void DecrementBusyLevel() {
    if (gBusyLevel > 0) --gBusyLevel;
}
uint16_t BusyLevel() { return gBusyLevel; }
void SetWindowTitleHeight(int16_t height) { gWindowTitleHeight = height; }
int16_t GetWindowTitleHeight() { return gWindowTitleHeight; }
int16_t GetWindowFrameMargin() { return kWindowFrameMargin; }
// The test is for exactly 1: depth 0 and a nested depth of 2 both answer false.
bool IsBetweenTimedActivities() { return GetActivityDepth() == 1; }
