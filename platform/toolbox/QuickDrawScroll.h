// Scrolling the bits of a rectangle of the current port, as the layers above
// scroll lists and text: the port's one-bit pixel map moves, and what the
// move uncovers is cleared and given back as the area to redraw.
#pragma once

#include <cstdint>

#include "platform/toolbox/QuickDrawText.h"
#include "platform/toolbox/Regions.h"

namespace mac {

// Moves the pixels inside r (local coordinates, cut to the port's pixel
// map) by dh to the right and dv down; pixels moved out of r are lost, the
// uncovered part is cleared. updateRgn (when given) becomes that part; when
// memory is out it covers more (the whole rectangle at most, never less) or
// stays empty, and MemError says so. A port without a pixel map moves
// nothing but still reports the part.
void ScrollRect(const Rect& r, int16_t dh, int16_t dv, RgnHandle updateRgn);

}  // namespace mac
