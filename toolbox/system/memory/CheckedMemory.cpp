// The engine's checked memory wrappers and the last-toolbox-error word.
#include "toolbox/system/memory/CheckedMemory.h"

namespace checked_memory_detail {
// Passes memory requests to the toolbox layer and records each outcome in one shared word.
uint16_t gLastToolboxError = 0;
}  // namespace checked_memory_detail

namespace {

uint16_t Keep(OSErr err) {
    // The cast keeps the bits of a negative error: -108 is stored as 65428.
    SetLastToolboxError(uint16_t(err));
    return LastToolboxError();
}

}  // namespace

Handle NewHandleChecked(int32_t size) {
    if (size < 0) {
        Keep(mac::memFullErr);
        return 0;
    }
    Handle h = mac::NewHandle(size);
    // A missing handle with no layer error is stored as memFullErr, so that failure does not read
    // as success.
    Keep(h ? mac::MemError() : (mac::MemError() ? mac::MemError() : mac::memFullErr));
    return h;
}

void SetHandleSizeChecked(Handle h, int32_t size) {
    if (size < 0) {
        Keep(mac::memFullErr);
        return;
    }
    mac::SetHandleSize(h, size);
    Keep(mac::MemError());
}

uint16_t DisposeHandleChecked(Handle h) {
    mac::DisposeHandle(h);
    return Keep(mac::MemError());
}
