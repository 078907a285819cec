// The font and character-set commands: the installed font names, font
// numbers and names, texts converted between the Mac and the Windows sets
// with their line ends, and the square root.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "language/commands/ValueArguments.h"
#include "language/values/CommandCall.h"

namespace lang {

// The upper halves of the two sets, as these commands convert them.
extern const std::array<uint8_t, 128> kMacToWindowsHigh;
extern const std::array<uint8_t, 128> kWindowsToMacHigh;

// Mac to Windows: CR becomes CR LF, the ellipsis three full stops; at most
// 32000 bytes are kept.
std::string MacToWindowsText(std::string_view text);
// Windows to Mac: LF is dropped; at most 32000 bytes are kept.
std::string WindowsToMacText(std::string_view text);

void FontListCommand(CommandCall& call);      // 460
void FontNumberCommand(CommandCall& call);    // 461
void FontNameCommand(CommandCall& call);      // 462
void MacToWindowsCommand(CommandCall& call);  // 463
void WindowsToMacCommand(CommandCall& call);  // 464
void SquareRootCommand(CommandCall& call);    // 539

// The web server's converters of a text to and from its character set, in
// place (installed from above; none: the text is returned as it is).
struct WebTextConverters {
    void (*toWeb)(std::span<uint8_t> text) = nullptr;
    void (*fromWeb)(std::span<uint8_t> text) = nullptr;
};
void SetWebTextConverters(const WebTextConverters& converters);
void TextToWebCommand(CommandCall& call);    // 519
void TextFromWebCommand(CommandCall& call);  // 520

std::span<const CommandBodyEntry> FontCommandBodies();

}  // namespace lang
