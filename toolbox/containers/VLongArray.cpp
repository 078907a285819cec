// Ordering of 32-bit items.
#include "toolbox/containers/VLongArray.h"

int32_t VLongArray::CompareItems(const void* a, const void* b) const {
    int32_t x, y;
    std::memcpy(&x, a, 4);
    std::memcpy(&y, b, 4);
    return x < y ? -1 : (x > y ? 1 : 0);
}
