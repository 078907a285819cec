// Pictures the engine takes from the resource chain: the plug-in pictures
// and the small one-bit icons drawn into the current port.
#pragma once

#include <cstdint>

#include "platform/toolbox/Memory.h"

// The plug-in picture resource 'Q7px' (lowerCase not 0) or 'Q7PX' of an id,
// from the resource chain; 0 when there is none.
Handle GetPluginPicture(int16_t lowerCase, int16_t id);

// Draws the index-th 16 x 16 one-bit icon of the 'SICN' resource
// resourceId into the current port in or mode, its top-left corner at
// (v, h), or its bottom-right corner there when whereIsTopLeft is false.
// Pixels outside the port's pixel map are left out.
void DrawSmallIcon(int16_t resourceId, uint16_t index, int16_t v, int16_t h, bool whereIsTopLeft);
