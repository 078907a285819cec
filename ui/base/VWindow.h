// A window of the interface toolkit, as far as the toolbox asks of it: the
// widths of its frame borders.
#pragma once

#include <cstdint>

#include "toolbox/objects/VObject.h"

class VWindow : public VObject {
public:
    VWindow() = default;

    void SetFrameBorders(int16_t left, int16_t top, int16_t right, int16_t bottom) {
        fLeft = left;
        fTop = top;
        fRight = right;
        fBottom = bottom;
    }
    void GetFrameBorders(int16_t* left, int16_t* top, int16_t* right, int16_t* bottom) const {
        if (left) *left = fLeft;
        if (top) *top = fTop;
        if (right) *right = fRight;
        if (bottom) *bottom = fBottom;
    }

private:
    int16_t fLeft = 0;
    int16_t fTop = 0;
    int16_t fRight = 0;
    int16_t fBottom = 0;
};
