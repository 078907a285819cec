// A click as recorded: the point where it happened on the screen, when, and
// whether both mouse buttons were up at the time.
#pragma once

#include <cstdint>

#include "ui/graphics/VShape.h"

class VClic : public VPoint {
public:
    VClic(int32_t x, int32_t y, uint32_t ticks, bool buttonsUp) : VPoint(x, y), fTicks(ticks), fButtonsUp(buttonsUp) {}

    // Global (screen) position; views that record local positions convert.
    virtual void GetGlobalPosition(int32_t* x, int32_t* y) const {
        if (x) *x = fX;
        if (y) *y = fY;
    }
    uint32_t GetTicks() const { return fTicks; }
    bool AreButtonsUp() const { return fButtonsUp; }

private:
    uint32_t fTicks;
    bool fButtonsUp;
};
