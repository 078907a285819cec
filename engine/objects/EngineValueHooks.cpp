// The installed blob and picture table.
#include "engine/objects/EngineValueHooks.h"

namespace {
// Holds one table of function pointers and sends each blob and picture call through it. A member
// that is set gets the call; a null one gives null, 0 or no action. Each member is tested by
// itself, so a partly filled table serves the calls it covers.
EngineValueHooks gEngineValueHooks;
}

// The table is copied out before it is overwritten, so a caller can pass the result back later to
// restore it.
EngineValueHooks SetEngineValueHooks(const EngineValueHooks& hooks) {
    const EngineValueHooks old = gEngineValueHooks;
    gEngineValueHooks = hooks;
    return old;
}

// A reference to the live table, not a snapshot: a later SetEngineValueHooks changes what is seen
// through it.
const EngineValueHooks& GetEngineValueHooks() { return gEngineValueHooks; }

VValue* NewBlobValue(const void* bytes, uint32_t size) {
    return gEngineValueHooks.newBlob ? gEngineValueHooks.newBlob(bytes, size) : nullptr;
}
uint32_t BlobValueSize(const VValue& blob) { return gEngineValueHooks.blobSize ? gEngineValueHooks.blobSize(blob) : 0; }
const void* LockBlobValue(const VValue& blob) {
    return gEngineValueHooks.lockBlob ? gEngineValueHooks.lockBlob(blob) : nullptr;
}
void UnlockBlobValue(const VValue& blob) {
    if (gEngineValueHooks.unlockBlob) gEngineValueHooks.unlockBlob(blob);
}
VValue* NewPictureValue(int32_t format, Handle data) {
    return gEngineValueHooks.newPicture ? gEngineValueHooks.newPicture(format, data) : nullptr;
}
int32_t PictureValueFormat(const VValue& picture) {
    return gEngineValueHooks.pictureFormat ? gEngineValueHooks.pictureFormat(picture) : 0;
}
Handle PictureValueData(const VValue& picture) {
    return gEngineValueHooks.pictureData ? gEngineValueHooks.pictureData(picture) : 0;
}
Handle DetachPictureValueData(VValue& picture) {
    return gEngineValueHooks.detachPictureData ? gEngineValueHooks.detachPictureData(picture) : 0;
}
