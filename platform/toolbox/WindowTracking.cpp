// Headless tracking of a window's boxes: the release point is the mouse's.
#include "platform/toolbox/WindowTracking.h"

#include <algorithm>

#include "platform/toolbox/Events.h"
#include "platform/toolbox/SystemLayer.h"
#include "platform/toolbox/WindowSystem.h"

namespace mac {

namespace {

// Answers where a click in a window's box or outline ended, taking the mouse position at the time
// of the call as the release point. The close and zoom boxes compare FindWindow's answer there;
// growing and dragging pack a size or offset into 32 bits, and the caller must apply it.
// DragWindowOutline alone waits for the button.
Point TrackingReleasePoint() {
    int32_t x = 0, y = 0;
    GetMousePosition(&x, &y);
    return Point{int16_t(y), int16_t(x)};
}

bool ReleasedInPart(WindowRef window, int16_t part) {
    if (!IsWindow(window)) return false;
    WindowRef under = 0;
    return FindWindow(TrackingReleasePoint(), &under) == part && under == window;
}

}  // namespace

bool TrackGoAway(WindowRef window, Point) { return ReleasedInPart(window, kInGoAway); }

bool TrackBox(WindowRef window, Point, int16_t part) {
    if (part != kInZoomIn && part != kInZoomOut) return false;
    return ReleasedInPart(window, part);
}

int32_t GrowWindow(WindowRef window, Point, const Rect& limits) {
    if (!IsWindow(window)) return 0;
    const Rect bounds = GetWindowBounds(window);
    const Point up = TrackingReleasePoint();
    // The inner max keeps the upper bound from falling below the lower one, as std::clamp
    // requires; the content stays at least 1 x 1.
    const int32_t right = std::clamp<int32_t>(up.h, bounds.left + 1, std::max<int32_t>(limits.right, bounds.left + 1));
    const int32_t bottom = std::clamp<int32_t>(up.v, bounds.top + 1, std::max<int32_t>(limits.bottom, bounds.top + 1));
    const int32_t width = right - bounds.left;
    const int32_t height = bottom - bounds.top;
    if (width == bounds.right - bounds.left && height == bounds.bottom - bounds.top) return 0;
    // Width 300 and height 200 give 0x00C8012C.
    return int32_t(uint32_t(height) << 16 | uint32_t(width & 0xFFFF));
}

int32_t DragWindowOutline(WindowRef window, Point start, const Rect& limits, void (*yield)()) {
    if (!IsWindow(window)) return 0;
    const WindowRef held = GetMouseCapture();
    SetMouseCapture(window);
    bool lost = false;
    // Without a scheduler to yield to, nothing could let the button go.
    while (yield && Button()) {
        yield();
        // yield may have closed the window or moved the capture, so both are looked up again.
        if (!IsWindow(window) || GetMouseCapture() != window) {
            lost = true;
            break;
        }
    }
    if (IsWindow(window) && GetMouseCapture() == window) {
        if (held && IsWindow(held))
            SetMouseCapture(held);
        else
            ReleaseMouseCapture();
    }
    if (lost || !IsWindow(window)) return 0;
    const Point up = TrackingReleasePoint();
    if (!PtInRect(up, limits)) return kDragOutsideOffset;
    const int32_t dh = up.h - start.h, dv = up.v - start.v;
    // The uint16_t cast stops a negative dh from filling the high word: dv 2 and dh -3 give
    // 0x0002FFFD.
    return int32_t(uint32_t(uint16_t(dv)) << 16 | uint16_t(dh));
}

}  // namespace mac
