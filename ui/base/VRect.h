// A rectangle of the interface toolkit: origin and size, 32-bit each.
#pragma once

#include <cstdint>

#include "toolbox/objects/VObject.h"

// Holds an origin and a size as separate values, so moving the rectangle keeps its size and
// resizing keeps its origin. Values are stored as given, zero and negative sizes included; a
// default rectangle is all zeros.
class VRect : public VObject {
public:
    VRect() = default;
    VRect(int32_t x, int32_t y, int32_t width, int32_t height) : fX(x), fY(y), fWidth(width), fHeight(height) {}

    virtual void SetPosition(int32_t x, int32_t y) {
        fX = x;
        fY = y;
    }
    virtual void SetSize(int32_t width, int32_t height) {
        fWidth = width;
        fHeight = height;
    }

    int32_t GetX() const { return fX; }
    int32_t GetY() const { return fY; }
    int32_t GetWidth() const { return fWidth; }
    int32_t GetHeight() const { return fHeight; }

private:
    int32_t fX = 0;
    int32_t fY = 0;
    int32_t fWidth = 0;
    int32_t fHeight = 0;
};
