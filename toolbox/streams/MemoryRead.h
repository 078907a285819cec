// The read step shared by the streams over memory: deliver what exists of the
// request, and end of data when the request runs past the end.
#pragma once

#include <cstdint>
#include <cstring>

#include "toolbox/streams/StreamErrors.h"

inline int16_t ReadFromMemory(const uint8_t* data, uint32_t size, uint32_t& pos, void* p, int32_t* count) {
    if (*count <= 0) {
        *count = 0;
        return kStreamNoErr;
    }
    uint32_t left = pos < size ? size - pos : 0;
    int16_t err = kStreamNoErr;
    uint32_t n = uint32_t(*count);
    if (left < n) {
        n = left;
        err = kStreamErrEndOfData;
    }
    if (n > 0) std::memcpy(p, data + pos, n);
    pos += n;
    *count = int32_t(n);
    return err;
}
