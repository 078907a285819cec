// Ordering and disposal of handle items.
#include "toolbox/containers/VHandleArray.h"

// Orders handles by raw value and disposes of them. Disposal zeroes the slots it frees, so those
// cleared by an earlier call are skipped when an owning array is destroyed.
VHandleArray::~VHandleArray() {
    if (fOwnsHandles) VHandleArray::DisposeHandles();
}

int32_t VHandleArray::CompareItems(const void* a, const void* b) const {
    Handle x, y;
    std::memcpy(&x, a, sizeof x);
    std::memcpy(&y, b, sizeof y);
    return x < y ? -1 : (x > y ? 1 : 0);
}

void VHandleArray::DisposeHandles() {
    const Handle none = 0;
    for (int32_t i = fCount - 1; i >= 0; --i) {
        Handle h = GetHandleAt(i);
        if (!h) continue;
        mac::DisposeHandle(h);
        std::memcpy(GetItemPtr(i), &none, sizeof none);
    }
}
