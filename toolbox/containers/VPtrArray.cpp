// Ordering of pointer items by their value.
#include "toolbox/containers/VPtrArray.h"

int32_t VPtrArray::CompareItems(const void* a, const void* b) const {
    uintptr_t x, y;
    std::memcpy(&x, a, sizeof x);
    std::memcpy(&y, b, sizeof y);
    return x < y ? -1 : (x > y ? 1 : 0);
}
