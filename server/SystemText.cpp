// Conversions through the toolbox's Unicode text and its UTF-8 codec.
#include "server/SystemText.h"

#include <vector>

#include "toolbox/intl/VIntlCodecs.h"
#include "toolbox/strings/VUniString.h"

namespace shell {

// Converts Pascal strings to and from Unicode with UTF-16 as the middle step, so each UTF-8
// function goes through its UTF-16 counterpart. VText maps the Mac character set and the codec
// does the UTF-8 step. A null Pascal pointer gives an empty text, or nothing is written.
std::u16string MacToUtf16(const uint8_t* pascal) {
    if (!pascal) return {};
    VText text;
    text.FromPString(pascal);
    std::u16string out(size_t(text.GetLength()), u'\0');
    // GetUniCharAt counts characters from 1, the output string from 0.
    for (int32_t i = 0; i < text.GetLength(); ++i) out[size_t(i)] = char16_t(text.GetUniCharAt(i + 1));
    return out;
}

std::string MacToUtf8(const uint8_t* pascal) {
    const std::u16string units = MacToUtf16(pascal);
    // A UTF-16 unit needs at most three UTF-8 bytes (a surrogate pair takes four for its two
    // units), so 255 units fit in 766 bytes. The extra byte keeps the buffer from being empty.
    std::vector<uint8_t> bytes(units.size() * 3 + 1);
    uint32_t consumed = 0, produced = 0;
    ConvertUTF16ToUTF8(reinterpret_cast<const uint16_t*>(units.data()), uint32_t(units.size()), &consumed, bytes.data(),
                       uint32_t(bytes.size()), &produced);
    return std::string(reinterpret_cast<const char*>(bytes.data()), produced);
}

void Utf16ToMac(std::u16string_view text, uint8_t* pascalOut) {
    if (!pascalOut) return;
    VText value;
    value.SetFromUniChars(reinterpret_cast<const uint16_t*>(text.data()), 0,
                          int32_t(std::min<size_t>(text.size(), 255)), nullptr);
    value.ToPString(pascalOut, 255, kCharSetMac);
}

void Utf8ToMac(std::string_view text, uint8_t* pascalOut) {
    if (!pascalOut) return;
    // UTF-8 never yields more UTF-16 units than it has bytes, so the text's size is room enough.
    std::vector<uint16_t> units(text.size() + 1);
    uint32_t consumed = 0, produced = 0;
    ConvertUTF8ToUTF16(reinterpret_cast<const uint8_t*>(text.data()), uint32_t(text.size()), &consumed, units.data(),
                       uint32_t(units.size()), &produced);
    Utf16ToMac(std::u16string_view(reinterpret_cast<const char16_t*>(units.data()), produced), pascalOut);
}

}  // namespace shell
