// The structure's menu-bar sets: 'BAQ7' resources, each a list of the menu
// bars ('MENQ') it holds, kept in a table by set number with the list of the
// sets' resource ids. A new structure gets set 1, filled with copies of the
// program's default bars 128 to 130 (a bar of the same name already in the
// structure is used instead of a copy).
#pragma once

#include <cstdint>

#include "platform/toolbox/Memory.h"

namespace upper {

inline constexpr uint32_t kMenuBarSetType = 0x42415137;  // 'BAQ7'
inline constexpr uint32_t kMenuBarType = 0x4D454E51;     // 'MENQ'
inline constexpr int16_t kFirstDefaultMenuBar = 128;
inline constexpr int16_t kLastDefaultMenuBar = 130;
// String list 71 item 1 names set 1, followed by "1".
inline constexpr int16_t kMenuBarSetNameList = 71;
inline constexpr int32_t kMenuBarSetHeaderSize = 18;
inline constexpr int32_t kMenuBarSetEntrySize = 6;

// A new empty set as set setNumber (1-based), added to the structure and
// filled; 0 when the structure refuses it or memory ran out (the tables then
// keep no half entry).
Handle NewMenuBarSet(int16_t setNumber);
// Fills a set whose count is 0 with the default bars; others stay as they are.
void FillMenuBarSet(Handle set);
// Set 1 of a new structure, named from list 71.
void CreateDefaultMenuBarSet();

// The tables: the set of a number (0 when none), its resource id, the
// highest number in use.
Handle MenuBarSetHandle(int16_t setNumber);
int16_t MenuBarSetResourceId(int16_t setNumber);
int16_t HighestMenuBarSet();
// The id list: a count, then one id per set number from 1.
Handle MenuBarSetIdList();

void ResetMenuBarSets();

}  // namespace upper
