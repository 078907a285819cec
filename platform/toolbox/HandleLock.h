// Holds a block locked for the span of one use and puts its lock state back
// afterwards, so a block the caller already holds locked stays locked. A null
// or stale handle is left alone and gives no data.
#pragma once

#include <cstdint>

#include "platform/toolbox/Memory.h"

namespace mac {

class HandleLock {
public:
    explicit HandleLock(Handle h) : fHandle(h != 0 && IsValidHandle(h) ? h : 0) {
        if (fHandle == 0) return;
        fState = HGetState(fHandle);
        HLock(fHandle);
    }
    ~HandleLock() {
        if (fHandle != 0) HSetState(fHandle, fState);
    }
    HandleLock(const HandleLock&) = delete;
    HandleLock& operator=(const HandleLock&) = delete;

    uint8_t* Data() const { return fHandle != 0 ? HandleData(fHandle) : nullptr; }

private:
    Handle fHandle;
    int8_t fState = 0;
};

}  // namespace mac
