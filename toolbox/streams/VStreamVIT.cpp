// The record stream's header and its 32-bit numbers; the raw transfers are
// the derived streams'.
#include "toolbox/streams/VStreamVIT.h"

#include "platform/toolbox/ByteOrder.h"

int32_t VStreamVIT::BeginReading() {
    uint8_t flag = 0;
    fError = ReadBytes(&flag, 1);
    if (fError != 0) return fError;
    // Has to be set before the version is read, since the version is already in the writer's byte
    // order. Any nonzero flag means swap.
    fSwap = flag != 0;
    uint8_t pad = 0;
    fError = ReadBytes(&pad, 1);
    if (fError != 0) return fError;
    uint16_t version = 0;
    fError = ReadBytes(&version, 2);
    if (fError != 0) return fError;
    fVersion = int16_t(fSwap ? mac::SwapU16(version) : version);
    return fError;
}

// Numbers go out in this host's own order with a flag of 0. Clearing fSwap matters when the object
// has read a swapped stream before, as WriteLong obeys it.
int32_t VStreamVIT::BeginWriting() {
    fSwap = false;
    uint8_t flag = 0;
    fError = WriteBytes(&flag, 1);
    if (fError != 0) return fError;
    uint8_t pad = 0;
    fError = WriteBytes(&pad, 1);
    if (fError != 0) return fError;
    fError = WriteBytes(&fVersion, 2);
    return fError;
}

int32_t VStreamVIT::EndReading() { return 0; }

int32_t VStreamVIT::EndWriting() { return 0; }

int32_t VStreamVIT::ReadLong(int32_t* value) {
    uint32_t v = 0;
    // Each transfer overwrites fError, so a caller must test every result. On failure *value keeps
    // its old contents.
    fError = ReadBytes(&v, 4);
    if (fError == 0) *value = int32_t(fSwap ? mac::SwapU32(v) : v);
    return fError;
}

int32_t VStreamVIT::WriteLong(const int32_t* value) {
    uint32_t v = uint32_t(*value);
    if (fSwap) v = mac::SwapU32(v);
    fError = WriteBytes(&v, 4);
    return fError;
}
