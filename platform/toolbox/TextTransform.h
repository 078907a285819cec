// The toolbox layer's case transform of a text for a script: each Mac
// Roman character mapped through ICU's case mapping of its Unicode form,
// kept where the mapped character has no Mac Roman form (so the length
// never changes).
#pragma once

#include <cstdint>

namespace mac {

inline constexpr uint16_t kTransformUpperCase = 0x8000;
inline constexpr uint16_t kTransformLowerCase = 0x4000;

// Script modes of the transform: 1 Roman, 4 and 5 the two double-byte
// scripts of the text languages that ask for them (their Roman letters
// change as in Roman).
inline constexpr int16_t kScriptModeRoman = 1;

// Transforms length bytes in place; false for flags that ask no case (the
// text is then unchanged) or when ICU's Mac Roman converter is missing.
bool TransformTextCase(uint8_t* text, int32_t length, uint16_t flags, int16_t scriptMode);

}  // namespace mac
