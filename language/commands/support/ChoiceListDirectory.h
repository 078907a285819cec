// The directory of a structure's choice lists as the open structure keeps
// it in memory: a 16-bit count, a 32-bit change stamp, then one 34-byte
// entry per list (its name, a Pascal string of at most 31 characters in 32
// bytes, and the 16-bit id of its 'List' resource). Read here by id; every
// read is bounded by the handle, so a damaged directory finds nothing.
#pragma once

#include <cstdint>

#include "platform/toolbox/Memory.h"

inline constexpr int32_t kChoiceListDirectoryHeader = 6;
inline constexpr int32_t kChoiceListEntrySize = 34;
inline constexpr int32_t kChoiceListIdOffset = 32;

// The 1-based entry of the list with that id; 0 when none.
int16_t ChoiceListEntryById(Handle directory, int16_t id);
// The name of an entry into out (a Pascal string, at most 31 characters);
// empty for an entry the directory does not hold.
void ChoiceListName(Handle directory, int16_t entry, uint8_t* out);
