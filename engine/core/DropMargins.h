// The drop hit test of drag and drop: whether a point falls on a target's
// rectangle widened by the margins of its drag-and-drop properties. A target
// counts only when it has properties whose flags are not all clear.
#pragma once

#include <cstdint>

#include "platform/toolbox/QuickDrawText.h"

// What the hit test reads of a target's drag-and-drop properties (the
// toolkit's VDragDropProperties, which lies above the engine: its kinds
// word as the flags, its margins); the form layer's targets implement it.
class DropTargetMargins {
public:
    virtual ~DropTargetMargins() = default;
    virtual uint32_t GetFlags() const = 0;
    // The four margins in their stored order.
    virtual void GetMargins(int32_t margins[4]) const = 0;
};

// A toolbox point: vertical, then horizontal.
struct ToolboxPoint {
    int16_t v = 0;
    int16_t h = 0;
};
static_assert(sizeof(ToolboxPoint) == 4);

// Top and left inclusive, bottom and right exclusive.
bool PointInRect(ToolboxPoint point, const mac::Rect& rect);

// Margins widen left by the first, right by the second, top by the third and
// bottom by the fourth, in 16-bit arithmetic; rectangle is not changed.
bool PointInDropMargins(const DropTargetMargins* properties, const mac::Rect* rectangle, ToolboxPoint point);
