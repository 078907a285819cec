// The layer's single-byte text encoding (Mac Roman) to Unicode and back,
// for text drawn in real fonts and for characters typed in a window system.
#pragma once

#include <cstdint>
#include <string>

namespace mac {

char32_t MacRomanToUnicode(uint8_t byte);
// -1 for a character Mac Roman has no byte for.
int16_t UnicodeToMacRoman(char32_t c);
std::u32string MacRomanTextToUnicode(const uint8_t* text, int32_t length);

}  // namespace mac
