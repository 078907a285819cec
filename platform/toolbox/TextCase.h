// Case changes of texts in the Mac Roman set that keep accents: every
// letter with a capital in the set maps to it and back (é and É, ô and Ô,
// ÿ and Ÿ), and the dotless i takes I as its capital.
#pragma once

#include <cstdint>

namespace mac {

uint8_t UppercaseMacRoman(uint8_t c);
uint8_t LowercaseMacRoman(uint8_t c);
// length bytes of text in place.
void UppercaseMacRomanText(uint8_t* text, int32_t length);
void LowercaseMacRomanText(uint8_t* text, int32_t length);

}  // namespace mac
