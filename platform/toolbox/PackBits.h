// The run-length packing of the toolbox layer's pixel rows (PackBits): a
// count byte of 0 to 127 for that many plus one literal bytes, of -1 to
// -127 for one byte repeated one minus that many times, -128 for nothing.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace mac {

// Unpacks `packedLength` bytes of runs from *source into *destination,
// advancing both. Nothing is read at or past sourceEnd, nothing written at
// or past destinationEnd: a run that would cross either stops the unpacking
// and answers false (what fit is kept).
bool UnpackBitsRow(const uint8_t** source, const uint8_t* sourceEnd, uint8_t** destination,
                   uint8_t* destinationEnd, int32_t packedLength);

// Appends the packing of one row to *out: runs of four or more equal bytes
// become repeats (a run of three saves nothing between literals), the rest
// literals of at most 128 bytes. The packed form of n bytes is never longer than n + (n + 127) / 128.
void PackBitsRow(std::span<const uint8_t> row, std::vector<uint8_t>* out);

// The room PackBitsRowInto may write for a row of n bytes: the longest
// packing and slack for copies of whole vectors.
constexpr size_t PackBitsRoom(size_t n) { return n + n / 64 + 2 + 48; }
// The same packing written at `out`, which has PackBitsRoom(row.size())
// bytes; answers the packed length.
size_t PackBitsRowInto(std::span<const uint8_t> row, uint8_t* out);

}  // namespace mac
