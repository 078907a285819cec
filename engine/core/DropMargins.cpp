// The drop hit test.
#include "engine/core/DropMargins.h"

bool PointInRect(ToolboxPoint point, const mac::Rect& rect) {
    return point.v >= rect.top && point.v < rect.bottom && point.h >= rect.left && point.h < rect.right;
}

bool PointInDropMargins(const DropTargetMargins* properties, const mac::Rect* rectangle, ToolboxPoint point) {
    if (!properties || properties->GetFlags() == 0 || !rectangle) return false;
    mac::Rect widened = *rectangle;
    int32_t margins[4] = {0, 0, 0, 0};
    properties->GetMargins(margins);
    // Each coordinate stays 16 bits, as the toolbox rectangle holds it.
    widened.left = int16_t(uint16_t(widened.left) - uint16_t(margins[0]));
    widened.right = int16_t(uint16_t(widened.right) + uint16_t(margins[1]));
    widened.top = int16_t(uint16_t(widened.top) - uint16_t(margins[2]));
    widened.bottom = int16_t(uint16_t(widened.bottom) + uint16_t(margins[3]));
    return PointInRect(point, widened);
}
