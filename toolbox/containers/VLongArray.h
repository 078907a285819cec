// Array of signed 32-bit numbers, ordered as signed values.
#pragma once

#include <cstdint>
#include <cstring>

#include "toolbox/containers/VArray.h"

class VLongArray : public VArray {
public:
    VLongArray(int16_t growthStep, uint16_t flags) : VArray(4, growthStep, flags) {}

    int32_t CompareItems(const void* a, const void* b) const override;

    int32_t AddLong(int32_t value) { return Add(&value); }
    int32_t GetLong(int32_t index) const {
        int32_t v = 0;
        if (index >= 0 && index < fCount) std::memcpy(&v, VArray::GetItemPtr(index), 4);
        return v;
    }
    void SetLong(int32_t index, int32_t value) { SetItem(index, &value); }
    int32_t* GetItemPtr(int32_t index) const { return reinterpret_cast<int32_t*>(VArray::GetItemPtr(index)); }
};
