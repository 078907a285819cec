// The toolbox layer's menu record, in the least form the shell needs: a
// 14-byte header (id, width, height, definition reference, enable flags),
// the title as a Pascal string, then the item data, all in one handle.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/toolbox/Memory.h"

namespace mac {

#pragma pack(push, 2)
struct MenuRecordHeader {
    int16_t menuId;
    int16_t width;
    int16_t height;
    uint32_t definition;
    uint32_t enableFlags;
};
#pragma pack(pop)
static_assert(sizeof(MenuRecordHeader) == 14 && offsetof(MenuRecordHeader, enableFlags) == 10);

inline constexpr int32_t kMenuTitleOffset = int32_t(sizeof(MenuRecordHeader));

// A new menu record with the title (a Pascal string) and no items; 0 when
// memory is short.
Handle NewMenuRecord(int16_t menuId, const uint8_t* title);
// The title's Pascal string inside the record, or null for a record too
// short to hold it.
const uint8_t* MenuRecordTitle(Handle menu);

}  // namespace mac
