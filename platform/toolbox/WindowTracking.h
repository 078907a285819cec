// The layer's tracking of a window's boxes after a click in them: the close
// box, the zoom boxes and the grow box. Headless, nobody holds the button:
// it goes up at once, where the mouse is now (SystemLayer's mouse position).
#pragma once

#include <cstdint>

#include "platform/toolbox/QuickDrawText.h"
#include "platform/toolbox/Regions.h"
#include "platform/toolbox/Windows.h"

namespace mac {

// True when the button went up inside the window's close box.
bool TrackGoAway(WindowRef window, Point start);
// True when the button went up inside the zoom box part (kInZoomIn or
// kInZoomOut) of the window.
bool TrackBox(WindowRef window, Point start, int16_t part);
// The content's new size, height in the high word and width in the low
// one, with the bottom-right corner where the button went up, kept inside
// limits (global); 0 when the size would not change or the window is none.
int32_t GrowWindow(WindowRef window, Point start, const Rect& limits);

}  // namespace mac
