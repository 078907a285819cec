// The fast codec ('LZ3a'): LZRW3-A. Output is a 4-byte flag word (first byte
// 0 = compressed, 1 = copied) then the items; a source that does not shrink is
// stored after flag 1, so the output never exceeds the source length plus 4.
// The codec keeps no state between calls and cannot fail when compressing.
#pragma once

#include <cstdint>

inline constexpr uint8_t kFastFlagCompressed = 0;
inline constexpr uint8_t kFastFlagCopied = 1;
inline constexpr int32_t kFastFlagBytes = 4;

// Compresses `srcLen` bytes into `dst`, which must hold srcLen + 4 bytes.
// Answers the output length, flag word included.
int32_t CompressFast(const uint8_t* src, uint8_t* dst, int32_t srcLen);

// Expands a stream (flag word first) of `srcLen` bytes into `dst`, writing at
// most `dstCapacity` bytes. Answers the expanded length, or kCodecBadData when
// the stream is malformed or would expand beyond the capacity.
int32_t ExpandFast(const uint8_t* src, int32_t srcLen, uint8_t* dst, int32_t dstCapacity);
