// How the engine compares and sorts text, which keys accept, cancel and add
// a sub-record, the right-to-left setting and the interface fonts of the
// structure editor: their resources, defaults and loading.
//
// The dialog pages that edit these settings come with the engine dialogs;
// here are the values they read and save.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "platform/toolbox/Memory.h"

namespace structure {

inline constexpr uint32_t kRightToLeftType = 0x52544F4C;  // 'RTOL'
inline constexpr uint32_t kComparisonType = 0x44494353;   // 'DICS'
inline constexpr uint32_t kSortWordType = 0x54524932;     // 'TRI2'
inline constexpr uint32_t kFourBytesType = 0x53484454;    // 'SHDT'
inline constexpr uint32_t kAsciiType = 0x5A524E54;        // 'ZRNT'
inline constexpr uint32_t kKeysType = 0x4B455953;         // 'KEYS'
inline constexpr uint32_t kFontsType = 0x78666F6E;        // 'xfon'
inline constexpr uint32_t kSortEntryType = 0x51375452;    // 'Q7TR'
inline constexpr uint32_t kSortTableType = 0x54524943;    // 'TRIC'
inline constexpr uint32_t kConversionType = 0x54523223;   // 'TR2#'
inline constexpr uint32_t kAllowDenyType = 0x414C444E;    // 'ALDN'
inline constexpr uint16_t kDefaultSortWord = 0x4444;

int16_t GetRightToLeft();
int16_t SetRightToLeft(int16_t value);
// The cached value the engine reads, refreshed by GetRightToLeft.
int16_t CachedRightToLeft();

int16_t GetComparisonMode(int16_t* mode);
// The structure's ('TRI2' -3) or the application's ('TRI2' 3) word.
uint16_t GetSortTableWord(bool structure);

void GetAsciiSettings(int16_t* zero, int16_t* next, int16_t* fourBytes);

// Key equivalents: add sub-record, accept, cancel.
struct KeyEquivalent {
    uint8_t character = 0;
    uint8_t keyCode = 0;
    uint16_t modifiers = 0;  // 0x0100 command, 0x0200 shift, 0x0800 option
};
using KeyEquivalents = std::array<KeyEquivalent, 3>;
inline constexpr uint16_t kStoredModifierMask = 0x0B00;
KeyEquivalents BuiltInKeyEquivalents();
// 0, or -1 (the built-in default left) without 'KEYS' 1.
int16_t GetDefaultKeyEquivalents(KeyEquivalents* keys);
void GetKeyEquivalents(KeyEquivalents* keys);
int16_t SaveKeyEquivalents(const KeyEquivalents& keys);
// The 12 bytes of the resource.
std::array<uint8_t, 12> KeyEquivalentBytes(const KeyEquivalents& keys);

// The interface fonts: font 1 at its regular (size 1) and large (size 3)
// sizes, font 2 at size 2.
struct InterfaceFonts {
    int16_t font1 = 1;
    int16_t size1 = 12;
    int16_t size3 = 14;
    int16_t font2 = 1;
    int16_t size2 = 10;
};
InterfaceFonts& CurrentInterfaceFonts();
// The engine display switch that, on a double-byte system, moves font 1 to 0.
void SetDoubleByteFontSwitch(bool on);
void NormalizeInterfaceFonts(int16_t mode);
// Writes 'xfon' 0 of the current structure file and updates it; 0 or the
// resource layer's error.
int16_t SaveInterfaceFonts();
// Measures the three fonts in real glyphs (plain style, an off-screen port):
// line height ascent + descent + leading, the widest advance.
void MeasureInterfaceFonts();

int16_t FontListIndexOf(int16_t font, const std::vector<std::vector<uint8_t>>& items);

// Option lists: 34-byte entries of a flag byte ('+' on), 0, a Pascal text
// of at most 31 characters.
struct OptionItem {
    bool on = false;
    std::vector<uint8_t> text;  // without its length byte
};
inline constexpr int32_t kOptionEntrySize = 34;
std::vector<uint8_t> OptionListBytes(const std::vector<OptionItem>& items);
// Reads a list resource (structure when id < 0); empty when missing or when
// its size is not a whole number of entries.
std::vector<OptionItem> ReadOptionList(uint32_t type, int16_t id);
int16_t WriteOptionList(const std::vector<OptionItem>& items, uint32_t type, int16_t id);

// Sort tables: the 'Q7TR' entry of a language, 1 when none.
int16_t FindSortEntryForLanguage(int16_t language);
// The loaded tables of one side.
struct SortTables {
    uint16_t word = 0;
    std::vector<uint8_t> order;    // 256 bytes, or empty
    std::vector<uint8_t> classes;  // 256 bytes, or empty
    std::vector<uint8_t> inverse;  // inverse[order[i]] = i
};
SortTables& StructureSortTables();
SortTables& EngineSortTables();
void LoadSortTables(int16_t language, bool forStructure);

// The current text conversion's tables.
struct ConversionTables {
    int16_t firstId = 0;
    std::array<Handle, 3> tables{};
    uint16_t firstWord = 0;  // also the item count of 'STR#' 8
    uint16_t thirdWord = 0;
    uint16_t list104Count = 0;
};
ConversionTables& CurrentConversionTables();
// Chooses the set by bit 0x0010 of the structure properties' flags word.
void LoadConversionTables(uint16_t flagsWord);
void LoadStringListDefaults();

int16_t CompareCharacters(uint8_t a, uint8_t b);
// Two items of a 'STR#' list for the list dialogs: -1, 0 or 1, by the
// language's text comparison, or as numbers.
int16_t CompareStringListItems(int16_t list, int16_t a, int16_t b, bool asNumbers);

// Frees the loaded tables and restores every default.
void ResetComparisonSettings();

}  // namespace structure
