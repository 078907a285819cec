// The layer's tracking of a window's boxes after a click in them: the close
// box, the zoom boxes and the grow box, and the drag of a window's outline.
// Headless, nobody holds the button: it goes up at once, where the mouse is
// now (SystemLayer's mouse position).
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

// The offset of an outline drag dropped outside its limits.
inline constexpr int32_t kDragOutsideOffset = int32_t(0x80008000u);
// Drags the window's outline from start (global) while the button is down,
// the window holding the mouse capture; yield (when given) runs on every
// pass, so other processes go on meanwhile. Ends on the release, or when
// another window takes the capture (offset 0). Answers the offset from
// start to the release, vertical in the high word and horizontal in the low
// one; kDragOutsideOffset when the release lies outside limits (global).
// No outline is drawn: the layer's windows are the window system's own,
// with no screen port under them to draw it in.
int32_t DragWindowOutline(WindowRef window, Point start, const Rect& limits, void (*yield)());

}  // namespace mac
