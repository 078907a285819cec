// The blob value.
#include "ui/graphics/VBlob.h"

#include <cstring>

#include "toolbox/system/memory/VMemoryMgr.h"

// Keeps bytes in a memory manager block that is locked only while they are read or written. Clone
// locks the source, builds a second blob from it and unlocks it, so each LockData needs its
// UnlockData. No block is made for size 0, and null bytes with a size give a zeroed block.
VBlob::VBlob(const void* bytes, uint32_t size) {
    if (size == 0) return;
    VMemoryMgr* memory = DefaultMemoryMgr();
    fData = memory->NewBlock(size, 0);
    if (!fData) return;
    fSize = size;
    void* p = memory->LockBlock(fData);
    if (bytes)
        std::memcpy(p, bytes, size);
    else
        std::memset(p, 0, size);
    memory->UnlockBlock(fData);
}

VBlob::~VBlob() {
    if (!fData) return;
    VMemoryMgr* memory = DefaultMemoryMgr();
    memory->UnlockBlock(fData);
    memory->DisposeBlock(fData);
}

VValue* VBlob::Clone() const {
    const void* bytes = LockData();
    VBlob* copy = new VBlob(bytes, bytes ? fSize : 0);
    UnlockData();
    // A copy that could not get its bytes is no copy.
    if (copy && copy->fSize != (bytes ? fSize : 0)) {
        delete copy;
        return nullptr;
    }
    return copy;
}

void* VBlob::LockData() const { return fData ? DefaultMemoryMgr()->LockBlock(fData) : nullptr; }

void VBlob::UnlockData() const {
    if (fData) DefaultMemoryMgr()->UnlockBlock(fData);
}
