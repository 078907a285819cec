// Array byte swaps of the toolbox layer.
#include "platform/toolbox/ByteOrder.h"

namespace mac {

// Reverses the bytes of each 2- or 4-byte unit in place; a count of zero or less leaves the buffer
// untouched.
void SwapU16Array(void* data, int32_t n) {
    auto* p = static_cast<uint8_t*>(data);
    for (int32_t i = 0; i < n; ++i, p += 2) {
        uint8_t t = p[0];
        p[0] = p[1];
        p[1] = t;
    }
}

void SwapU32Array(void* data, int32_t n) {
    auto* p = static_cast<uint8_t*>(data);
    for (int32_t i = 0; i < n; ++i, p += 4) {
        uint32_t v;
        // Copying through v keeps the access legal at an odd address.
        std::memcpy(&v, p, 4);
        v = SwapU32(v);
        std::memcpy(p, &v, 4);
    }
}

}  // namespace mac
