// A record stream over a byte buffer in a relocatable block: it only appends
// when writing and reads from its position; and the two helpers that turn a
// streamable object into a handle and back.
#pragma once

#include <cstdint>

#include "platform/toolbox/Memory.h"
#include "toolbox/containers/VDataArray.h"
#include "toolbox/streams/VStreamVIT.h"

class VHandleStreamVIT : public VStreamVIT {
public:
    VHandleStreamVIT() : fData(100) {}

    // Copies what remains up to n; fewer than n gives -39.
    int32_t ReadBytes(void* destination, int32_t n) override;
    // Appends only: a position before the end answers -1 and changes nothing.
    int32_t WriteBytes(const void* data, int32_t n) override;

    // Frees the current bytes and adopts the handle's content; position 0.
    int32_t SetHandle(Handle h);
    // Hands the bytes, trimmed, to the caller; a new empty buffer, position 0.
    int32_t TakeHandle(Handle* out);
    // Lets go of the bytes without freeing them (the caller still owns them).
    void ReleaseHandle();

    int32_t GetSize() const { return fData.GetCount(); }
    int32_t GetAvailable() const { return fData.GetCount() - fPosition; }
    // Moves the position within the bytes.
    void SetPosition(int32_t position);
    const VDataArray& GetData() const { return fData; }

private:
    VDataArray fData;
};

// Reads the object from the handle's bytes; the caller keeps the handle.
int32_t ReadStreamableFromHandle(VStreamableObject* object, Handle source);
// Writes the object into a new handle that the caller then owns; on an error
// no handle is handed out (*out = 0).
int32_t WriteStreamableToHandle(VStreamableObject* object, Handle* out);
