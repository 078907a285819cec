// The rotating exclusive-or checksum that guards compressed blocks, and the
// byte swap the block writers apply to their 12-byte headers.
#pragma once

#include <cstdint>

// Folds the data into `start`: each whole 4-byte group (big-endian) and then
// each remaining byte is xor-ed in, the sum rotated left by one bit after each.
uint32_t BlockChecksum(uint32_t start, const uint8_t* data, int32_t length);

// Reverses the byte order of the three consecutive 32-bit words at `header`.
void SwapHeaderWords(uint8_t* header);
