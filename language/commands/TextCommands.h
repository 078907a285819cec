// The language's text functions: values to text and text to numbers,
// substrings, case changes, searching, length and character codes,
// inserting, deleting, replacing and overwriting characters, and the
// conversion between character sets.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "language/commands/ValueArguments.h"
#include "language/values/CommandCall.h"

namespace lang {

// The source with at most count occurrences of old replaced by new, the
// matches found by the engine's comparison; never longer than 32000.
std::string ReplaceInText(std::string_view source, std::string_view old, std::string_view replacement, int32_t count);

// The text converted between character sets: -1 the text's own set (Mac
// Roman), 0 Mac Roman, 1 Windows ANSI (both by the language's tables), 2
// UTF-16 in this machine's order, 3 UTF-8. Nothing for another set, for
// bytes that cannot be read in the source set, or for a result beyond
// 32000 bytes.
std::optional<std::string> ConvertTextBetweenSets(std::string_view text, int32_t from, int32_t to);

void ValueToTextCommand(CommandCall& call);          // 10
void TextToNumberCommand(CommandCall& call);         // 11
void SubstringCommand(CommandCall& call);            // 12
void ChangeCaseCommand(CommandCall& call);           // 13, 14
void PositionCommand(CommandCall& call);             // 15
void LengthCommand(CommandCall& call);               // 16
void CharacterCommand(CommandCall& call);            // 90
void CharacterCodeCommand(CommandCall& call);        // 91
void InsertTextCommand(CommandCall& call);           // 231
void DeleteTextCommand(CommandCall& call);           // 232
void ReplaceTextCommand(CommandCall& call);          // 233
void OverwriteTextCommand(CommandCall& call);        // 234
void ConvertCharacterSetCommand(CommandCall& call);  // 360

std::span<const CommandBodyEntry> TextCommandBodies();

}  // namespace lang
