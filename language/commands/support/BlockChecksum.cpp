// Block checksum and header word swap; see BlockChecksum.h.
#include "language/commands/support/BlockChecksum.h"

#include <bit>
#include <cstring>

#include "platform/toolbox/ByteOrder.h"

namespace {

inline uint32_t RotateLeft1(uint32_t c) { return (c << 1) | (c >> 31); }

// The sum is linear in its words: word i of n ends up rotated by n - i. So
// 16 interleaved sums, each rotating by 16 a step, give the same result
// without one long chain of dependent rotations, and the compiler can run
// them side by side. A rotation by 16 commutes with the byte swap, so the
// lanes take the words in machine order and are swapped once at the end.
constexpr int kLanes = 16;
constexpr int32_t kLaneBytes = 4 * kLanes;

inline uint32_t LoadNative32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

inline uint32_t ToBigEndianValue(uint32_t v) {
    if constexpr (std::endian::native == std::endian::little)
        return __builtin_bswap32(v);
    else
        return v;
}

}  // namespace

uint32_t BlockChecksum(uint32_t start, const uint8_t* data, int32_t length) {
    uint32_t c = start;
    if (data == nullptr || length <= 0) return c;
    int32_t i = 0;
    const int32_t groups = length / kLaneBytes;
    if (groups > 0) {
        uint32_t lane[kLanes] = {};
        for (int32_t g = 0; g < groups; ++g, i += kLaneBytes)
            for (int k = 0; k < kLanes; ++k) lane[k] = std::rotl(lane[k], 16) ^ LoadNative32(data + i + 4 * k);
        const int words = int((int64_t(groups) * kLanes) & 31);
        c = std::rotl(c, words);
        for (int k = 0; k < kLanes; ++k) c ^= std::rotl(ToBigEndianValue(lane[k]), kLanes - k);
    }
    for (; length - i >= 4; i += 4) c = RotateLeft1(c ^ mac::LoadBE32(data + i));
    for (; i < length; ++i) c = RotateLeft1(c ^ data[i]);
    return c;
}

void SwapHeaderWords(uint8_t* header) {
    if (header == nullptr) return;
    mac::SwapU32Array(header, 3);
}
