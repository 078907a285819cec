// Block checksum and header word swap; see BlockChecksum.h.
#include "language/commands/support/BlockChecksum.h"

#include "platform/toolbox/ByteOrder.h"

namespace {

inline uint32_t RotateLeft1(uint32_t c) { return (c << 1) | (c >> 31); }

}  // namespace

uint32_t BlockChecksum(uint32_t start, const uint8_t* data, int32_t length) {
    uint32_t c = start;
    if (data == nullptr || length <= 0) return c;
    int32_t i = 0;
    for (; length - i >= 4; i += 4) c = RotateLeft1(c ^ mac::LoadBE32(data + i));
    for (; i < length; ++i) c = RotateLeft1(c ^ data[i]);
    return c;
}

void SwapHeaderWords(uint8_t* header) {
    if (header == nullptr) return;
    mac::SwapU32Array(header, 3);
}
