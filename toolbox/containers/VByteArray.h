// Array of single bytes; never sorted, ordered only by the base's address order.
#pragma once

#include <cstdint>

#include "toolbox/containers/VArray.h"

class VByteArray : public VArray {
public:
    explicit VByteArray(int16_t growthStep) : VArray(1, growthStep, 0) {}

    int32_t AddByte(uint8_t value) { return Add(&value); }
    uint8_t GetByte(int32_t index) const { return index >= 0 && index < fCount ? GetItemPtr(index)[0] : 0; }
};
