// Array of toolbox-layer handles, ordered by handle value; it may own them and
// then frees them when it is destroyed.
#pragma once

#include <cstdint>
#include <cstring>

#include "toolbox/containers/VArray.h"

class VHandleArray : public VArray {
public:
    VHandleArray(int16_t growthStep, bool ownsHandles, uint16_t flags)
        : VArray(int16_t(sizeof(Handle)), growthStep, flags), fOwnsHandles(ownsHandles) {}
    // Two owners of the same handles would free them twice.
    VHandleArray(const VHandleArray&) = delete;
    ~VHandleArray() override;

    int32_t CompareItems(const void* a, const void* b) const override;
    // Frees every non-null handle, last to first, and clears each item; the
    // count stays.
    virtual void DisposeHandles();

    int32_t AddHandle(Handle h) { return Add(&h); }
    Handle GetHandleAt(int32_t index) const {
        Handle h = 0;
        if (index >= 0 && index < fCount) std::memcpy(&h, GetItemPtr(index), sizeof h);
        return h;
    }
    bool OwnsHandles() const { return fOwnsHandles; }

private:
    bool fOwnsHandles;
};
