// Holds a block locked for the span of one use and puts its lock state back
// afterwards, so a block the caller already holds locked stays locked. A null
// or stale handle is left alone and gives no data.
#pragma once

#include <cstdint>

#include "platform/toolbox/Memory.h"

namespace mac {

class HandleLock {
public:
    explicit HandleLock(Handle h) {
        // One look-up: a live block's state is read and locked in place.
        detail::MasterPointer* mp = detail::Lookup(h);
        if (!mp) return;
        fHandle = h;
        fState = mp->flags;
        mp->flags = int8_t(mp->flags | kHandleLocked);
        detail::gHandleTable.lastError = noErr;
    }
    ~HandleLock() {
        if (fHandle != 0) HSetState(fHandle, fState);
    }
    HandleLock(const HandleLock&) = delete;
    HandleLock& operator=(const HandleLock&) = delete;

    uint8_t* Data() const { return fHandle != 0 ? HandleData(fHandle) : nullptr; }

private:
    Handle fHandle = 0;
    int8_t fState = 0;
};

}  // namespace mac
