// Byte-range and bit routines.
#include "server/ByteBitRoutines.h"

#include <algorithm>
#include <cstring>

namespace shell {

namespace {

// Stateless helpers that work in place on memory the caller owns. Setting, clearing and testing
// one bit counted from the end go through one range check first; the address routine and the range
// fill do without it. The check multiplies in 64 bits, since 2^28 bytes times 8 would overflow 32.
bool BitStringHolds(int32_t bit, int32_t byteCount) {
    return bit >= 0 && byteCount > 0 && bit < int64_t(byteCount) * 8;
}

}  // namespace

void ZeroBytes(void* pointer, int32_t count) {
    // A negative count cast to size_t would become a huge length, so the test comes before the
    // cast.
    if (count > 0) std::memset(pointer, 0x00, size_t(count));
}

void FillOnes(void* pointer, int32_t count) {
    if (count > 0) std::memset(pointer, 0xFF, size_t(count));
}

uint8_t* InvertBytes(void* pointer, int32_t count) {
    uint8_t* p = static_cast<uint8_t*>(pointer);
    for (int32_t i = 0; i < count; ++i) p[i] = uint8_t(~p[i]);
    return p + std::max(count, 0);
}

uint8_t* AndBytes(void* destination, const void* source, int32_t count) {
    uint8_t* d = static_cast<uint8_t*>(destination);
    const uint8_t* s = static_cast<const uint8_t*>(source);
    for (int32_t i = 0; i < count; ++i) d[i] &= s[i];
    return d + std::max(count, 0);
}

void OrBytes(void* destination, const void* source, int32_t count) {
    uint8_t* d = static_cast<uint8_t*>(destination);
    const uint8_t* s = static_cast<const uint8_t*>(source);
    for (int32_t i = 0; i < count; ++i) d[i] |= s[i];
}

bool EqualBytes(const void* a, const void* b, int32_t count) {
    return count <= 0 || std::memcmp(a, b, size_t(count)) == 0;
}

// The mask keeps the shift below 32, where it is defined: bit 33 reads bit 1, bit -1 reads bit 31.
bool TestBit32(uint32_t value, int16_t bit) { return (value >> (bit & 31)) & 1u; }

void ClearBit32(uint32_t* value, int16_t bit) { *value &= ~(1u << (bit & 31)); }

void BitFromEndAddress(uint8_t* bytes, int16_t bit, int32_t byteCount, uint8_t** byteOut, uint8_t* maskOut) {
    *byteOut = bytes + (byteCount - 1 - bit / 8);
    *maskOut = uint8_t(1u << (bit % 8 & 7));
}

void SetBitFromEnd(uint8_t* bytes, int16_t bit, int32_t byteCount) {
    if (!BitStringHolds(bit, byteCount)) return;
    bytes[byteCount - 1 - bit / 8] |= uint8_t(1u << (bit % 8));
}

void ClearBitFromEnd(uint8_t* bytes, int16_t bit, int32_t byteCount) {
    if (!BitStringHolds(bit, byteCount)) return;
    bytes[byteCount - 1 - bit / 8] &= uint8_t(~(1u << (bit % 8)));
}

bool TestBitFromEnd(const uint8_t* bytes, int16_t bit, int32_t byteCount) {
    if (!BitStringHolds(bit, byteCount)) return false;
    return (bytes[byteCount - 1 - bit / 8] >> (bit % 8)) & 1u;
}

void SetBitRangeFromEnd(uint8_t* bytes, int16_t first, int16_t last, int32_t byteCount) {
    if (last < 0 || byteCount <= 0) return;
    const int64_t from = std::max<int64_t>(first, 0);
    // Clipping stands in for the per-bit check: with 2 bytes, 12 to 40 becomes 12 to 15, all in
    // byte 0. A first above last sets nothing.
    const int64_t to = std::min<int64_t>(last, int64_t(byteCount) * 8 - 1);
    for (int64_t n = from; n <= to; ++n) bytes[byteCount - 1 - n / 8] |= uint8_t(1u << (n % 8));
}

// Widened before negating, so -32768 gives 32768, which 16 bits cannot hold.
int32_t AbsShort(int16_t value) { return value < 0 ? -int32_t(value) : value; }

// Negated as unsigned, because signed negation of the most negative value is undefined.
int32_t AbsLong(int32_t value) { return value < 0 ? int32_t(0u - uint32_t(value)) : value; }

}  // namespace shell
