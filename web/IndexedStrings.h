// The n-th item of a string-list resource: the 'STR#' lists of the engine,
// and the 'Q7K#' constant lists, whose items carry a name before a colon.
// The debug log turns numbers into names with it.
#pragma once

#include <cstdint>

namespace web {

inline constexpr uint32_t kStringListType = 0x53545223;    // 'STR#'
inline constexpr uint32_t kConstantsListType = 0x51374B23;  // 'Q7K#'

// Copies item index (from 1) of the list into out (a 256-byte Pascal
// string, emptied first): 1 when an item was copied, 0 for a missing list
// or an index outside it. A 'Q7K#' item is cut before its first colon.
int32_t GetIndexedResourceString(uint32_t type, int16_t id, int16_t index, uint8_t* out);

}  // namespace web
