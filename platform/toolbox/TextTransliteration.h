// The toolbox layer's text transliteration and lower-casing, in the least
// form the shell needs: case changes of the unaccented Latin letters of the
// single-byte character set. Other targets are refused.
#pragma once

#include <cstdint>

#include "platform/toolbox/Memory.h"

namespace mac {

inline constexpr int16_t kTransliterateUpperCase = 0x4000;
inline constexpr int16_t kTransliterateLowerCase = int16_t(0x8000);
inline constexpr OSErr kTransliterationRefused = -2500;

// The destination handle becomes the source's text in the target form;
// kTransliterationRefused for a target it does not know.
OSErr TransliterateText(Handle source, Handle destination, int16_t target, int32_t sourceMask);
// Lower-cases length bytes of text in place.
void LowercaseText(uint8_t* text, int16_t length);

}  // namespace mac
