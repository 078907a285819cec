// Texts crossing between the internal (Mac) character set of Pascal strings
// and the system's UTF-8 or UTF-16.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace shell {

std::u16string MacToUtf16(const uint8_t* pascal);
std::string MacToUtf8(const uint8_t* pascal);
// Characters the internal set lacks become '?'; at most 255 are kept.
void Utf16ToMac(std::u16string_view text, uint8_t* pascalOut);
void Utf8ToMac(std::string_view text, uint8_t* pascalOut);

}  // namespace shell
