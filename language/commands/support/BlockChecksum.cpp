// Block checksum and header word swap; see BlockChecksum.h.
#include "language/commands/support/BlockChecksum.h"

#include <utility>

namespace {

inline uint32_t RotateLeft1(uint32_t c) { return (c << 1) | (c >> 31); }

}  // namespace

uint32_t BlockChecksum(uint32_t start, const uint8_t* data, int32_t length)
{
    uint32_t c = start;
    if (data == nullptr || length <= 0)
        return c;
    int32_t i = 0;
    for (; length - i >= 4; i += 4) {
        const uint32_t w = (uint32_t(data[i]) << 24) | (uint32_t(data[i + 1]) << 16) |
                           (uint32_t(data[i + 2]) << 8) | uint32_t(data[i + 3]);
        c = RotateLeft1(c ^ w);
    }
    for (; i < length; ++i)
        c = RotateLeft1(c ^ data[i]);
    return c;
}

void SwapHeaderWords(uint8_t* header)
{
    if (header == nullptr)
        return;
    for (int w = 0; w < 3; ++w) {
        uint8_t* p = header + 4 * w;
        std::swap(p[0], p[3]);
        std::swap(p[1], p[2]);
    }
}
