// ToAscii: the characters a key gives with a keyboard state, in the
// Windows-1252 code page, through the translator the display installs
// (the keymap of the X server, or "us" headless). A dead key is kept for
// the next call, which combines with it.
#pragma once

#include <cstdint>

namespace mac {

// Answers: the characters written to out (0, 1 or 2), or -1 for a dead key
// kept for the next key.
using KeyTranslator = int32_t (*)(uint32_t virtualKey, uint32_t scanCode, const uint8_t keyState[256],
                                  uint16_t out[2], uint32_t flags);
void SetKeyTranslator(KeyTranslator translator);  // null: none, every key answers 0
int32_t ToAscii(uint32_t virtualKey, uint32_t scanCode, const uint8_t keyState[256], uint16_t* out, uint32_t flags);

// Windows-1252 for a character; -1 when the code page has none.
int32_t Windows1252Of(char32_t c);
// The character of a Windows-1252 byte; 0 for the five bytes without one.
char16_t Windows1252ToUnicode(uint8_t byte);

}  // namespace mac
