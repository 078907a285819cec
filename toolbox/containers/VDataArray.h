// A byte buffer on the growable array: offsets and lengths in bytes, room
// grown to the next multiple of the growth step above what is needed.
#pragma once

#include <cstdint>

#include "toolbox/containers/VByteArray.h"

class VDataArray : public VByteArray {
public:
    explicit VDataArray(int16_t growthStep) : VByteArray(growthStep) {}

    // Offset where the bytes start, or -1 when the block cannot grow.
    virtual int32_t AppendBytes(const void* data, int32_t n);
    // An offset at or past the end appends; a negative one becomes 0.
    virtual bool InsertBytes(const void* data, int32_t offset, int32_t n);
    // Only a range lying inside the content is removed.
    virtual void DeleteBytes(int32_t offset, int32_t n);
    // Only a range lying inside the content is read.
    virtual void GetBytes(void* destination, int32_t offset, int32_t n);
    // Cuts n bytes off the end (at most down to empty).
    virtual void TruncateBy(int32_t n);

    // Room for n more bytes; false, with the content unchanged, when the block
    // cannot grow.
    bool MakeRoomFor(int32_t n);
};
