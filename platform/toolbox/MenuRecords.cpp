// Menu records: a header, the title and the item data in one handle.
#include "platform/toolbox/MenuRecords.h"

#include <cstring>

namespace mac {

// Builds a record as one zeroed block of header and title, and hands the title back only when the
// block is long enough for its length byte.
Handle NewMenuRecord(int16_t menuId, const uint8_t* title) {
    const int32_t titleBytes = title ? int32_t(title[0]) + 1 : 1;
    Handle menu = NewHandleClear(kMenuTitleOffset + titleBytes);
    if (!menu) return 0;
    uint8_t* data = HandleData(menu);
    MenuRecordHeader header{};
    header.menuId = menuId;
    header.enableFlags = 0xFFFFFFFFu;
    std::memcpy(data, &header, sizeof header);
    if (title) std::memcpy(data + kMenuTitleOffset, title, size_t(titleBytes));
    return menu;
}

const uint8_t* MenuRecordTitle(Handle menu) {
    const int32_t size = menu ? GetHandleSize(menu) : 0;
    if (size <= kMenuTitleOffset) return nullptr;
    const uint8_t* title = HandleData(menu) + kMenuTitleOffset;
    // A title of 5 characters takes 6 bytes with its length byte, so the block must hold at least
    // 20.
    return size - kMenuTitleOffset >= int32_t(title[0]) + 1 ? title : nullptr;
}

}  // namespace mac
