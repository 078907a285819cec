// PackBits rows (see PackBits.h).
#include "platform/toolbox/PackBits.h"

#include <cstring>

namespace mac {

bool UnpackBitsRow(const uint8_t** source, const uint8_t* sourceEnd, uint8_t** destination,
                   uint8_t* destinationEnd, int32_t packedLength) {
    const uint8_t* s = *source;
    uint8_t* d = *destination;
    if (packedLength < 0 || sourceEnd - s < packedLength) {
        return false;
    }
    const uint8_t* end = s + packedLength;
    bool ok = true;
    while (s < end) {
        const int8_t count = int8_t(*s++);
        if (count >= 0) {
            const int32_t n = count + 1;
            if (end - s < n || destinationEnd - d < n) {
                ok = false;
                break;
            }
            std::memcpy(d, s, size_t(n));
            s += n;
            d += n;
        } else if (count != -128) {
            const int32_t n = 1 - count;
            if (end - s < 1 || destinationEnd - d < n) {
                ok = false;
                break;
            }
            std::memset(d, *s++, size_t(n));
            d += n;
        }
    }
    *source = s;
    *destination = d;
    return ok;
}

}  // namespace mac
