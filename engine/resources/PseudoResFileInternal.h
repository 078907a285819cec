// Private helpers of the pseudo resource file's sources: numbers in a file's
// byte order and small handle utilities. Not for use outside engine/resources.
#pragma once

#include <cstdint>
#include <cstring>

#include "platform/toolbox/ByteOrder.h"
#include "platform/toolbox/Memory.h"

namespace pseudo::detail {

// Numbers of a file: little-endian when native, else big-endian.
inline uint32_t Get32(const uint8_t* p, bool native) { return mac::Load32(p, !native); }
inline uint16_t Get16(const uint8_t* p, bool native) { return mac::Load16(p, !native); }
inline void Put32(uint8_t* p, uint32_t v, bool native) { mac::Store32(p, v, !native); }
inline void Put16(uint8_t* p, uint16_t v, bool native) { mac::Store16(p, v, !native); }

// Machine-order fields of a handle's data (unaligned).
template <typename T>
inline T LoadAt(Handle h, int32_t at) {
    T v{};
    std::memcpy(&v, mac::HandleData(h) + at, sizeof(T));
    return v;
}
template <typename T>
inline void StoreAt(Handle h, int32_t at, T v) {
    std::memcpy(mac::HandleData(h) + at, &v, sizeof(T));
}

// Owns a handle until released.
class HandleOwner {
public:
    explicit HandleOwner(Handle h = 0) : fHandle(h) {}
    ~HandleOwner() {
        if (fHandle != 0) mac::DisposeHandle(fHandle);
    }
    HandleOwner(const HandleOwner&) = delete;
    HandleOwner& operator=(const HandleOwner&) = delete;
    Handle Get() const { return fHandle; }
    Handle Release() {
        Handle h = fHandle;
        fHandle = 0;
        return h;
    }

private:
    Handle fHandle;
};

inline uint32_t RoundUp(uint32_t v, uint32_t unit) { return (v + unit - 1) / unit * unit; }

}  // namespace pseudo::detail
