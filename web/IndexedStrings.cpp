// Indexed string resources (see IndexedStrings.h).
#include "web/IndexedStrings.h"

#include <cstring>

#include "platform/toolbox/ByteOrder.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Resources.h"

namespace web {

int32_t GetIndexedResourceString(uint32_t type, int16_t id, int16_t index, uint8_t* out) {
    out[0] = 0;
    const Handle h = mac::GetResource(mac::ResType(type), id);
    if (h == 0) return 0;
    const int32_t size = mac::GetHandleSize(h);
    if (size < 2 || index < 1) return 0;
    const int8_t saved = mac::HGetState(h);
    mac::HLock(h);
    const uint8_t* data = mac::HandleData(h);
    // The count comes in machine order, as the resource layer converts it.
    const int32_t count = int16_t(mac::LoadLE16(data));
    int32_t at = 2;
    bool found = index <= count;
    for (int32_t k = 1; found && k < index; ++k) {
        if (at >= size) found = false;
        else at += 1 + data[at];
    }
    if (found && (at >= size || at + 1 + data[at] > size)) found = false;
    if (found) std::memcpy(out, data + at, size_t(data[at]) + 1);
    mac::HSetState(h, saved);
    if (!found) return 0;
    if (type == kConstantsListType) {
        // Only the name before the first colon (one-byte characters only).
        const void* colon = std::memchr(out + 1, ':', out[0]);
        if (colon) out[0] = uint8_t(static_cast<const uint8_t*>(colon) - (out + 1));
    }
    return 1;
}

}  // namespace web
