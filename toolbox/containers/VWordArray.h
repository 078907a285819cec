// Array of signed 16-bit numbers, ordered as signed values.
#pragma once

#include <cstdint>
#include <cstring>

#include "toolbox/containers/VArray.h"

class VWordArray : public VArray {
public:
    VWordArray(int16_t growthStep, uint16_t flags) : VArray(2, growthStep, flags) {}

    int32_t CompareItems(const void* a, const void* b) const override;

    int32_t AddWord(int16_t value) { return Add(&value); }
    int16_t GetWord(int32_t index) const {
        int16_t v = 0;
        if (index >= 0 && index < fCount) std::memcpy(&v, VArray::GetItemPtr(index), 2);
        return v;
    }
    int16_t* GetItemPtr(int32_t index) const { return reinterpret_cast<int16_t*>(VArray::GetItemPtr(index)); }
};

// Ordering for items made of two signed 16-bit numbers: the first decides,
// then the second; 1, 0 or -1.
int32_t CompareWordPairs(const void* a, const void* b);
