// The byte-range and bit routines every subsystem calls: filling, inverting,
// combining and comparing byte ranges, single bits of 32-bit words, and bit
// strings counted from the end (bit n in byte count - 1 - n / 8, at mask
// 1 << n % 8: bit 0 is the low bit of the last byte, as in a big-endian
// integer of count bytes). Stateless; a count of 0 or less does nothing, and
// a bit number outside the string touches nothing.
#pragma once

#include <cstdint>

namespace shell {

void ZeroBytes(void* pointer, int32_t count);
void FillOnes(void* pointer, int32_t count);
// Each byte becomes its complement; answers the address past the range.
uint8_t* InvertBytes(void* pointer, int32_t count);
// destination &= source bytewise; answers the address past the range.
uint8_t* AndBytes(void* destination, const void* source, int32_t count);
void OrBytes(void* destination, const void* source, int32_t count);
// True when all count bytes are equal (true for a count of 0).
bool EqualBytes(const void* a, const void* b, int32_t count);

// Bit (number mod 32).
bool TestBit32(uint32_t value, int16_t bit);
void ClearBit32(uint32_t* value, int16_t bit);

// The byte and the mask of bit n; no range check.
void BitFromEndAddress(uint8_t* bytes, int16_t bit, int32_t byteCount, uint8_t** byteOut, uint8_t* maskOut);
void SetBitFromEnd(uint8_t* bytes, int16_t bit, int32_t byteCount);
void ClearBitFromEnd(uint8_t* bytes, int16_t bit, int32_t byteCount);
bool TestBitFromEnd(const uint8_t* bytes, int16_t bit, int32_t byteCount);
// Sets every bit from max(first, 0) to min(last, byteCount * 8 - 1).
void SetBitRangeFromEnd(uint8_t* bytes, int16_t first, int16_t last, int32_t byteCount);

int32_t AbsShort(int16_t value);
// The most negative value answers itself, as the 32-bit negation gives it.
int32_t AbsLong(int32_t value);

}  // namespace shell
