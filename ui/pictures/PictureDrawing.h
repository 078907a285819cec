// A painter draws a picture shape in its rectangle by its display format:
// 1 at its natural size from the top-left, 2 centred, 3 replicated in
// tiles, 4 fitted keeping its proportions from the top-left, 5 stretched,
// 6 fitted and centred; transfer mode 8 leaves its white pixels out. PICT
// images are played through the media layer's player into pixels.
#pragma once

#include "platform/gdi/GdiTypes.h"

class VPainter;
class VPicture;

inline constexpr int16_t kPictureNaturalSize = 1;
inline constexpr int16_t kPictureCentred = 2;
inline constexpr int16_t kPictureReplicated = 3;
inline constexpr int16_t kPictureFitted = 4;
inline constexpr int16_t kPictureStretched = 5;
inline constexpr int16_t kPictureFittedCentred = 6;
inline constexpr int16_t kPictureTransparent = 8;

// The device rectangles of the picture itself and of its area; an image
// of size 0 (or none) has an empty picture rectangle at the area's corner.
void GetPictureRects(const VPainter& painter, const VPicture& picture, gdi::Rect* pictureRect,
                     gdi::Rect* areaRect, double scale);
void DrawPicture(VPainter& painter, const VPicture& picture, double scale);
