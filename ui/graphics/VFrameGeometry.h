// What painters and shapes read of a frame of the view tree: its bounds in
// its parent, its top-left corner in its window, whether it scrolls and by
// how much, and the part of it that can be seen. The view tree's frames
// derive from it, so that the drawing classes below the view tree reach
// them without knowing them.
#pragma once

#include <cstdint>

#include "toolbox/objects/VObject.h"

class VRegion;
namespace mac {
struct GrafPort;
}

class VFrameGeometry : public VObject {
public:
    // The bounds in the parent's coordinates.
    virtual void GetFramePosition(int32_t* x, int32_t* y) const = 0;
    virtual void GetFrameSize(int32_t* width, int32_t* height) const = 0;
    // The top-left corner in window coordinates.
    virtual void GetWindowOrigin(int32_t* x, int32_t* y) const = 0;
    virtual bool IsScrolledView() const { return false; }
    // The scroll position of a scrolled view; (0, 0) for any other frame.
    virtual void GetScrollPosition(int32_t* x, int32_t* y) const {
        if (x) *x = 0;
        if (y) *y = 0;
    }
    // The part that can be seen, in window coordinates; empty when none.
    virtual void GetVisibleRegion(VRegion& out) const = 0;
    // The toolbox port the frame draws in (its window's); null when the
    // frame is in no window.
    virtual mac::GrafPort* GetPort() { return nullptr; }
};
