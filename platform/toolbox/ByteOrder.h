// Byte swaps and the host's byte order. The host of this build is little-endian;
// stored and exchanged data state their own order and are converted field by field.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

namespace mac {

static_assert(std::endian::native == std::endian::little, "the layer assumes a little-endian host");

constexpr uint16_t SwapU16(uint16_t v) { return uint16_t((v >> 8) | (v << 8)); }
constexpr uint32_t SwapU32(uint32_t v) {
    return (v >> 24) | ((v >> 8) & 0x0000FF00u) | ((v << 8) & 0x00FF0000u) | (v << 24);
}
constexpr uint64_t SwapU64(uint64_t v) { return (uint64_t(SwapU32(uint32_t(v))) << 32) | SwapU32(uint32_t(v >> 32)); }
constexpr int16_t SwapI16(int16_t v) { return int16_t(SwapU16(uint16_t(v))); }
constexpr int32_t SwapI32(int32_t v) { return int32_t(SwapU32(uint32_t(v))); }
constexpr int64_t SwapI64(int64_t v) { return int64_t(SwapU64(uint64_t(v))); }

// Swap in place n 16-bit or 32-bit units of a buffer that need not be aligned.
void SwapU16Array(void* data, int32_t n);
void SwapU32Array(void* data, int32_t n);

// Unaligned big- and little-endian loads and stores for laid-out records.
inline uint16_t LoadBE16(const void* p) {
    uint16_t v;
    std::memcpy(&v, p, 2);
    return SwapU16(v);
}
inline uint32_t LoadBE32(const void* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return SwapU32(v);
}
inline uint16_t LoadLE16(const void* p) {
    uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
}
inline uint32_t LoadLE32(const void* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
inline uint64_t LoadBE64(const void* p) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    return SwapU64(v);
}
inline void StoreBE16(void* p, uint16_t v) {
    v = SwapU16(v);
    std::memcpy(p, &v, 2);
}
inline void StoreBE32(void* p, uint32_t v) {
    v = SwapU32(v);
    std::memcpy(p, &v, 4);
}
inline void StoreLE16(void* p, uint16_t v) { std::memcpy(p, &v, 2); }
inline void StoreLE32(void* p, uint32_t v) { std::memcpy(p, &v, 4); }
inline void StoreBE64(void* p, uint64_t v) {
    v = SwapU64(v);
    std::memcpy(p, &v, 8);
}

// Loads and stores of records whose order is known only at run time.
inline uint16_t Load16(const void* p, bool bigEndian) { return bigEndian ? LoadBE16(p) : LoadLE16(p); }
inline uint32_t Load32(const void* p, bool bigEndian) { return bigEndian ? LoadBE32(p) : LoadLE32(p); }
inline void Store16(void* p, uint16_t v, bool bigEndian) { bigEndian ? StoreBE16(p, v) : StoreLE16(p, v); }
inline void Store32(void* p, uint32_t v, bool bigEndian) { bigEndian ? StoreBE32(p, v) : StoreLE32(p, v); }

}  // namespace mac
