// Four-character codes (resource types, file kinds, event classes and
// messages, list tags): four bytes in one 32-bit number, the first character
// in the high byte, so that the code reads as its text in a big-endian field.
#pragma once

#include <cstdint>
#include <string_view>

namespace mac {

// The code of the first four characters of text, which must have them.
constexpr uint32_t FourCharCode(std::string_view text) {
    return (uint32_t(uint8_t(text[0])) << 24) | (uint32_t(uint8_t(text[1])) << 16) | (uint32_t(uint8_t(text[2])) << 8) |
           uint32_t(uint8_t(text[3]));
}

// FourCharCode("TEXT"): a literal of exactly four characters.
constexpr uint32_t FourCharCode(const char (&code)[5]) { return FourCharCode(std::string_view(code, 4)); }

}  // namespace mac
