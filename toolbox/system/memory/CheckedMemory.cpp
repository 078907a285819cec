// The engine's checked memory wrappers and the last-toolbox-error word.
#include "toolbox/system/memory/CheckedMemory.h"

namespace {

uint16_t gLastToolboxError = 0;

uint16_t Keep(OSErr err) {
    gLastToolboxError = uint16_t(err);
    return gLastToolboxError;
}

}  // namespace

uint16_t LastToolboxError() { return gLastToolboxError; }
void SetLastToolboxError(uint16_t err) { gLastToolboxError = err; }

Handle NewHandleChecked(int32_t size) {
    if (size < 0) {
        Keep(mac::memFullErr);
        return 0;
    }
    Handle h = mac::NewHandle(size);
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
