// An off-screen painter's pixels as a version 2 PICT: indexed bitmaps (1,
// 2, 4 and 8 bits) as packed bits with their colour table, 16-bit ones as
// unpacked direct pixels, 24- and 32-bit ones as packed component planes;
// the picture framed by the size the painter was asked for.
#pragma once

#include "ui/pictures/VImageData.h"

class VIcon;
class VOffscreenPainter;

// A new picture (the caller's) of the painter's pixels; null without a
// bitmap, for another depth, or without memory.
VPictData* GetPictData(VOffscreenPainter& painter);

// The icon drawn at (0, 0) of the painter (of the icon's size, made by the
// caller) over white, through its mask, as such a picture's handle (the
// caller's); 0 when the icon cannot be drawn or no picture be made.
Handle IconToPicture(VOffscreenPainter& painter, VIcon& icon);
