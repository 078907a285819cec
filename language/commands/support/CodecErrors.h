// Results the codecs share: out of memory, and input that is not a valid
// stream of the codec (which also covers output that would not fit).
#pragma once

#include <cstdint>

inline constexpr int32_t kCodecNoMemory = -108;
inline constexpr int32_t kCodecBadData = -1;
