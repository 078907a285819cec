// ToAscii through the installed translator (see KeyTranslation.h).
#include "platform/toolbox/KeyTranslation.h"

#include <array>

namespace mac {

namespace {

// Passes key presses to an installed translator and converts between Windows-1252 and Unicode
// through one table. While this is null, ToAscii answers 0.
KeyTranslator gKeyTranslator = nullptr;

// 0x80 to 0x9F of Windows-1252; 0 where the code page has no character.
constexpr std::array<char16_t, 32> kWindows1252High = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0, 0x017D, 0,
    0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0, 0x017E, 0x0178,
};

}  // namespace

void SetKeyTranslator(KeyTranslator translator) { gKeyTranslator = translator; }

// Goes through a local buffer, so out changes only in the places the translator reports: a dead
// key (-1) leaves it untouched.
int32_t ToAscii(uint32_t virtualKey, uint32_t scanCode, const uint8_t keyState[256], uint16_t* out, uint32_t flags) {
    if (!gKeyTranslator || !keyState || !out) return 0;
    uint16_t chars[2] = {0, 0};
    const int32_t n = gKeyTranslator(virtualKey, scanCode, keyState, chars, flags);
    if (n > 0) out[0] = chars[0];
    if (n > 1) out[1] = chars[1];
    return n;
}

int32_t Windows1252Of(char32_t c) {
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) return int32_t(c);
    // Searches the table backwards: U+20AC is entry 0 and gives 0x80. The zero entries are skipped
    // because they mark bytes without a character.
    for (size_t i = 0; i < kWindows1252High.size(); ++i)
        if (kWindows1252High[i] != 0 && kWindows1252High[i] == c) return int32_t(0x80 + i);
    return -1;
}

char16_t Windows1252ToUnicode(uint8_t byte) {
    if (byte >= 0x80 && byte < 0xA0) return kWindows1252High[byte - 0x80];
    return char16_t(byte);
}

}  // namespace mac
