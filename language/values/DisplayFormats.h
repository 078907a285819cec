// Display formats: the text of an alpha or text value, or the text a number
// was turned into, edited in place into the text shown or returned. A
// format is at most 80 characters, or "|" and the name of a format stored
// in the structure ('STQ7' 0). The characters that play a role in formats
// are the ten of the application's resource 'COM#' 8, read at start-up.
//
// Results are Pascal strings of at most 255 characters. Only placeholders
// left over by the format are removed or replaced, never a character the
// text itself brought.
#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace lang {

// Roles of the format characters, by their byte in 'COM#' 8.
enum FormatRole : uint8_t {
    kSuppressPlaceholder = 0,  // left over: removed
    kFillPlaceholder = 1,      // left over: the fill character
    kKeepPlaceholder = 2,      // left over: this character
    kPlainPlaceholder = 3,     // left over: as it stands
    kDecimalMark = 4,          // the system's decimal point after loading
    kSectionSeparator = 5,
    kFillCharacter = 6,
    kEscapeCharacter = 7,
    kFormatCharacterCount = 10,  // 8 and 9 are kept but unused
};

// Reads 'COM#' 8 from the open resource files (all zero when it is missing)
// and puts the system's decimal point in the decimal mark's place.
void LoadFormatCharacters();
// The same from given bytes (the first ten; missing ones are zero).
void SetFormatCharacters(std::span<const uint8_t> bytes);
const std::array<uint8_t, kFormatCharacterCount>& FormatCharacters();

// What the formats need from above: replacing a ":list,index" text by that
// item of the application's string lists. Missing: such texts stay.
struct DisplayFormatHooks {
    void (*resolveResourceStringRef)(uint8_t* text) = nullptr;
};
void SetDisplayFormatHooks(const DisplayFormatHooks& hooks);
const DisplayFormatHooks& GetDisplayFormatHooks();

// Formats the text of an alpha or text value (text: a 256-byte buffer).
void ApplyTextFormat(uint8_t* text, const uint8_t* format);
// Formats the text of a number (text: a 256-byte buffer). The scientific
// form writes number when one is given, else the text read as a real.
void ApplyNumberFormat(uint8_t* text, const uint8_t* format, const double* number = nullptr);
// The stored format that name ("|" and the name) names, empty when none
// (out: a 256-byte buffer).
void FindNamedFormat(uint8_t* out, const uint8_t* name);

// Makes the two formatters the ones the toolbox's values use.
void InstallDisplayFormats();
// Back to the state at load: no format characters, no hooks, and the
// toolbox's formatters no longer ours.
void ResetDisplayFormats();

}  // namespace lang
