// Array of machine pointers, ordered by address; never sorted. The array lives
// only in memory, so its items are full machine pointers.
#pragma once

#include <cstdint>
#include <cstring>

#include "toolbox/containers/VArray.h"

inline constexpr int16_t kPointerItemSize = int16_t(sizeof(void*));

class VPtrArray : public VArray {
public:
    explicit VPtrArray(int16_t growthStep) : VArray(kPointerItemSize, growthStep, 0) {}

    int32_t CompareItems(const void* a, const void* b) const override;

    int32_t AddPtr(void* p) { return Add(&p); }
    void* GetPtr(int32_t index) const {
        void* p = nullptr;
        if (index >= 0 && index < fCount) std::memcpy(&p, GetItemPtr(index), sizeof p);
        return p;
    }
    void SetPtr(int32_t index, void* p) { SetItem(index, &p); }
};
