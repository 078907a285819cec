// The compact codec ('LZSS'): LZSS over an 8 KB window with static Huffman
// codes per block, the -lh5- method of the LHA archive format. Streams are
// bit-packed most significant bit first and carry no length: the expander
// is told how many bytes to produce.
#pragma once

#include <cstdint>

// Compresses `srcLen` bytes into `dst`, writing at most `dstCapacity` bytes.
// Answers the output length; 0 when the stream would not fit in the capacity
// (a source that does not shrink enough is then stored by the caller);
// kCodecNoMemory when the work areas cannot be allocated.
int32_t CompressCompact(const uint8_t* src, uint8_t* dst, int32_t srcLen, int32_t dstCapacity);

// Expands `srcLen` bytes of stream into exactly `uncompressedLen` bytes at
// `dst`. Answers uncompressedLen, kCodecNoMemory, or kCodecBadData when the
// stream is malformed (bad code tables, a copy from before the start, output
// beyond the requested length, or input running out).
int32_t ExpandCompact(const uint8_t* src, uint8_t* dst, int32_t srcLen, int32_t uncompressedLen);
