// The tables derived at start-up from the layer's text services and the
// engine's 'STR#' resources: the three character tables (the collation rank
// and comparison key are the text comparison's own tables), the sorted
// indexes of the command and theme names, the double-byte short-text
// indexes, the plug-in folder names and the reader of packed string lists.
//
// Index handles hold a 16-bit count followed by 16-bit item numbers (machine
// order). A name is visible when it is not empty and does not start with
// "@".
#pragma once

#include <cstdint>
#include <span>

#include "platform/toolbox/Memory.h"

namespace shell {

inline constexpr int16_t kThemeNamesList = 4;
inline constexpr int16_t kCommandNamesList = 8;
inline constexpr int16_t kThemeBytesId = 4;  // 'FON#' 4: one theme byte per command
inline constexpr int16_t kShortTextsList = 104;
inline constexpr int16_t kFolderNamesList = 10135;
inline constexpr int32_t kThemeBlockWords = 51;  // the count, then up to 50 members
inline constexpr int32_t kMaxThemeMembers = kThemeBlockWords - 1;

struct NameIndexes {
    uint8_t upperCase[256] = {};  // gCharUpperCase
    Handle commandIndex = 0;      // gCommandIndex
    Handle themeMembers = 0;      // gThemeMembers: count t, then t blocks of 51 words
    Handle themeIndex = 0;        // gThemeIndex
    Handle shortTextIndexByName = 0;
    Handle shortTextIndexByMeasure = 0;
    uint8_t pluginFolderNameMac[34] = {};
    uint8_t pluginFolderNameWin[34] = {};
};
NameIndexes& GetNameIndexes();

// gCharCollationRank and gCharCompareKey: the text comparison's rank and
// fold tables.
std::span<const uint8_t, 256> CharCollationRank();
std::span<const uint8_t, 256> CharCompareKey();
std::span<const uint8_t, 256> CharUpperCase();

void BuildCharacterTables();
// A missing 'STR#' 8, 'STR#' 4 or 'FON#' 4 leaves the indexes it feeds
// empty; a theme byte above the count of themes and members past the 50th
// are skipped.
void BuildNameIndexes();
void SortNameIndexes();
void BuildShortTextIndexes();
bool IsCustomSortOrderOn(bool userSetting);

// The count of an index handle (0 for none) and its item at position
// (1-based; 0 outside).
int16_t IndexCount(Handle index);
int16_t IndexItem(Handle index, int16_t position);

// String index of a packed list (a 16-bit count, then Pascal strings back to
// back) into out (256 bytes): empty for no list or an index past the count;
// an index of 1 or less gives the first string; a cut list stops early.
void GetPackedStringItem(uint8_t* out, Handle list, int16_t index);

void ReadPluginFolderNames();

// The engine's 16-bit measure of a short text, which orders the short texts
// of double-byte systems; its length until one is installed.
using TextMeasureProc = int16_t (*)(const uint8_t* pascal);
void SetTextMeasure(TextMeasureProc measure);

// Makes these the builders of the start-up's character and name step and
// of the sort table choice's re-sort and set-up.
void InstallCharacterTables();
// Frees the indexes and forgets the measure and the sort table choice's
// builders.
void ResetCharacterTables();

}  // namespace shell
