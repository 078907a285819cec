// The toolbox-handle memory manager, the default-manager singleton, memory
// blocks with lock counting, and the byte fill and move routines.
#include "toolbox/system/memory/VMemoryMgr.h"

#include <cstring>
#include <memory>

namespace {

// Gives out memory through replaceable managers and wraps a block in an object that releases it
// when destroyed. A VMemBlock keeps its handle together with the manager that made it, and sends
// its sizing, locking and release calls to that manager; a null manager argument means the shared
// default. Copies of a VMemBlock may share one handle, so the methods that change a block call
// MakeUnique first. Access to the bytes goes through Lock and Unlock, which must be paired. The
// default manager and the shared-block reader are process-wide state.
std::unique_ptr<VMemoryMgr>& DefaultSlot() {
    static std::unique_ptr<VMemoryMgr> manager;
    return manager;
}

SharedBlockReader& SharedReaderSlot() {
    static SharedBlockReader reader = nullptr;
    return reader;
}

uint8_t* DataOf(Handle h) { return mac::HandleData(h); }

}  // namespace

VMemoryMgr* DefaultMemoryMgr() {
    auto& slot = DefaultSlot();
    // Made on first use, and again if SetDefaultMemoryMgr(nullptr) has emptied the slot.
    if (!slot) slot = std::make_unique<VMemoryMgr_Mac>();
    return slot.get();
}

// The slot takes ownership and deletes the manager it held. Blocks keep a plain pointer to their
// manager, so none may still refer to the old one.
void SetDefaultMemoryMgr(VMemoryMgr* manager) { DefaultSlot().reset(manager); }

SharedBlockReader SetSharedBlockReader(SharedBlockReader reader) {
    SharedBlockReader previous = SharedReaderSlot();
    SharedReaderSlot() = reader;
    return previous;
}
SharedBlockReader GetSharedBlockReader() { return SharedReaderSlot(); }

// ---- VMemoryMgr base ----

Handle VMemoryMgr::NewBlockFromSharedMemory(const VString& name) {
    // The error is set before the reader runs and cleared only when it delivers a handle, so
    // having no reader counts as a missing block too.
    fLastError = kSharedMemoryBlockMissing;
    const SharedBlockReader reader = SharedReaderSlot();
    const Handle h = reader ? reader(*this, name) : 0;
    if (h) fLastError = 0;
    return h;
}

Handle VMemoryMgr::NewEmptyBlock() { return NewBlock(0, 0); }
// The base class has no share counts: sharing makes a full copy, releasing disposes of it, and a
// live handle counts as one share. A manager with real sharing must override these three together.
Handle VMemoryMgr::ShareBlock(Handle h) { return DuplicateBlock(h); }
void VMemoryMgr::ReleaseBlock(Handle h) { DisposeBlock(h); }
int32_t VMemoryMgr::GetShareCount(Handle h) { return h ? 1 : 0; }

// ---- VMemoryMgr_Mac ----

namespace {

// Sizes above the layer's limit cannot be allocated; unsigned sizes from
// callers are checked before they become signed layer sizes.
bool Representable(uint32_t size) { return size <= uint32_t(mac::kMaxBlockSize); }

}  // namespace

Handle VMemoryMgr_Mac::NewBlock(uint32_t size, int32_t) {
    return Representable(size) ? mac::NewHandle(int32_t(size)) : 0;
}

Handle VMemoryMgr_Mac::DuplicateBlock(Handle h) {
    // HandToHand replaces the handle it is given with the new one, so it works on a local
    // variable.
    Handle copy = h;
    if (mac::HandToHand(&copy) != mac::noErr) return 0;
    return copy;
}

Handle VMemoryMgr_Mac::NewBlockFromData(const void* data, uint32_t size) {
    Handle h = NewBlock(size, 0);
    if (h && size > 0) mac::BlockMove(data, DataOf(h), int32_t(size));
    return h;
}

Handle VMemoryMgr_Mac::NewClearedBlock(uint32_t size, int32_t) {
    return Representable(size) ? mac::NewHandleClear(int32_t(size)) : 0;
}

void VMemoryMgr_Mac::DisposeBlock(Handle h) { mac::DisposeHandle(h); }

void* VMemoryMgr_Mac::LockBlock(Handle h) {
    mac::HLock(h);
    return DataOf(h);
}

void VMemoryMgr_Mac::UnlockBlock(Handle h) { mac::HUnlock(h); }

uint32_t VMemoryMgr_Mac::GetBlockSize(Handle h) { return uint32_t(mac::GetHandleSize(h)); }

bool VMemoryMgr_Mac::SetBlockSize(Handle h, uint32_t size) {
    if (!Representable(size)) return false;
    mac::SetHandleSize(h, int32_t(size));
    // Success is judged by reading the size back; the validity test makes a bad handle fail
    // whatever size is read for it.
    return mac::IsValidHandle(h) && uint32_t(mac::GetHandleSize(h)) == size;
}

bool VMemoryMgr_Mac::SetBlockSizeCleared(Handle h, uint32_t size) {
    uint32_t old = GetBlockSize(h);
    bool ok = SetBlockSize(h, size);
    // The old size had to be read before resizing. Growing from 10 to 16 clears bytes 10 to 15;
    // shrinking clears nothing.
    if (ok && size > old) std::memset(DataOf(h) + old, 0, size - old);
    return ok;
}

bool VMemoryMgr_Mac::IsBlockLocked(Handle h) { return (mac::HGetState(h) & mac::kHandleLocked) != 0; }

Handle VMemoryMgr_Mac::ImportLockedHandle(Handle h, bool) {
    mac::HUnlock(h);
    return h;
}

Handle VMemoryMgr_Mac::ImportHandle(Handle h, bool) { return h; }

void* VMemoryMgr_Mac::NewPointer(uint32_t size) { return Representable(size) ? mac::NewPtr(int32_t(size)) : nullptr; }

void* VMemoryMgr_Mac::NewPointerFromBlock(Handle h) {
    int32_t size = mac::GetHandleSize(h);
    if (!mac::IsValidHandle(h)) return nullptr;
    void* p = mac::NewPtr(size);
    if (p && size > 0) mac::BlockMove(DataOf(h), p, size);
    return p;
}

void* VMemoryMgr_Mac::NewClearedPointer(uint32_t size) {
    return Representable(size) ? mac::NewPtrClear(int32_t(size)) : nullptr;
}

void VMemoryMgr_Mac::DisposePointer(void* p) { mac::DisposePtr(p); }

uint32_t VMemoryMgr_Mac::GetFreeMemory() { return mac::FreeMem(); }

// ---- VMemBlock ----

namespace {

VMemoryMgr* OrDefault(VMemoryMgr* manager) { return manager ? manager : DefaultMemoryMgr(); }

}  // namespace

VMemBlock::VMemBlock(uint32_t size, VMemoryMgr* manager) : fManager(OrDefault(manager)) {
    // A failed allocation leaves the handle 0; the constructor reports nothing itself.
    fBlock = fManager->NewBlock(size, 0);
}

VMemBlock::VMemBlock(const void* data, uint32_t size, VMemoryMgr* manager) : fManager(OrDefault(manager)) {
    fBlock = fManager->NewBlockFromData(data, size);
}

VMemBlock::VMemBlock(uint32_t size, uint8_t fill, VMemoryMgr* manager) : fManager(OrDefault(manager)) {
    if (fill == 0) {
        fBlock = fManager->NewClearedBlock(size, 0);
        return;
    }
    fBlock = fManager->NewBlock(size, 0);
    if (fBlock) {
        FillBytes(fManager->LockBlock(fBlock), size, fill);
        fManager->UnlockBlock(fBlock);
    }
}

VMemBlock::VMemBlock(Handle source, VMemoryMgr* sourceManager, VMemoryMgr* manager) : fManager(OrDefault(manager)) {
    sourceManager = OrDefault(sourceManager);
    // One manager can duplicate its own handle; between two managers the bytes are copied while
    // the source is locked.
    if (sourceManager == fManager) {
        fBlock = fManager->DuplicateBlock(source);
        return;
    }
    void* data = sourceManager->LockBlock(source);
    uint32_t size = sourceManager->GetBlockSize(source);
    fBlock = data ? fManager->NewBlockFromData(data, size) : 0;
    sourceManager->UnlockBlock(source);
}

VMemBlock::VMemBlock(const VMemBlock& other) : VObject(), fManager(other.fManager) {
    // Copying a detached block, which has no manager, gives another empty one.
    fBlock = fManager ? fManager->ShareBlock(other.fBlock) : 0;
}

VMemBlock::~VMemBlock() {
    if (fManager && fBlock) fManager->ReleaseBlock(fBlock);
}

uint32_t VMemBlock::GetSize() { return fManager ? fManager->GetBlockSize(fBlock) : 0; }

void VMemBlock::Adopt(Handle h, VMemoryMgr* manager) {
    // The old block goes back to its own manager, so this must come before fManager changes. The
    // new handle is taken over, not copied.
    if (fManager && fBlock) fManager->ReleaseBlock(fBlock);
    fBlock = h;
    fManager = OrDefault(manager);
    fLockCount = 0;
    fLockedPointer = nullptr;
}

void VMemBlock::Clear() {
    // A block emptied by Detach has no manager, so it gets the default one and is usable again.
    if (!fManager) fManager = DefaultMemoryMgr();
    if (fBlock) fManager->ReleaseBlock(fBlock);
    fBlock = fManager->NewEmptyBlock();
    fLockCount = 0;
    fLockedPointer = nullptr;
}

Handle VMemBlock::Detach(VMemoryMgr** outManager) {
    // The caller now owns the handle and needs this manager to release it, so it is handed out
    // before being forgotten.
    if (outManager) *outManager = fManager;
    Handle h = fBlock;
    fBlock = 0;
    fManager = nullptr;
    fLockCount = 0;
    fLockedPointer = nullptr;
    return h;
}

void* VMemBlock::Lock() {
    // Only the first of nested locks reaches the manager; the inner ones answer the stored
    // pointer.
    if (++fLockCount == 1 && fManager) fLockedPointer = fManager->LockBlock(fBlock);
    return fLockedPointer;
}

void VMemBlock::Unlock() {
    if (--fLockCount <= 0) {
        if (fManager) fManager->UnlockBlock(fBlock);
        fLockedPointer = nullptr;
    }
}

void VMemBlock::MakeUnique() {
    // A block with a single holder is already private, so no copy is made.
    if (!fManager || fManager->GetShareCount(fBlock) <= 1) return;
    Handle copy = fManager->DuplicateBlock(fBlock);
    if (!copy) return;  // keep sharing rather than lose the data
    fManager->ReleaseBlock(fBlock);
    fBlock = copy;
}

bool VMemBlock::SetSize(uint32_t size) {
    MakeUnique();
    return fManager && fManager->SetBlockSize(fBlock, size);
}

bool VMemBlock::SetSizeFilled(uint32_t size, uint8_t fill) {
    MakeUnique();
    if (!fManager) return false;
    // Read before resizing, since it marks where the filling starts: from 4 to 10 bytes, the fill
    // covers bytes 4 to 9.
    uint32_t old = fManager->GetBlockSize(fBlock);
    bool ok = fManager->SetBlockSize(fBlock, size);
    if (ok && size > old) {
        auto* p = static_cast<uint8_t*>(Lock());
        if (p) FillBytes(p + old, size - old, fill);
        Unlock();
    }
    return ok;
}

bool VMemBlock::WriteAt(const void* source, int32_t count, int32_t offset) {
    if (count < 0 || offset < 0 || !fManager) return false;
    MakeUnique();
    // Two non-negative int32 values add up to at most 4294967294, so the unsigned sum cannot wrap.
    // Writing 4 bytes at offset 8 needs a size of 12; a larger block is not shrunk.
    uint32_t end = uint32_t(offset) + uint32_t(count);
    if (fManager->GetBlockSize(fBlock) < end && !fManager->SetBlockSize(fBlock, end)) return false;
    auto* p = static_cast<uint8_t*>(Lock());
    if (p) MoveBytes(source, p + offset, count);
    Unlock();
    return p != nullptr;
}

void VMemBlock::ReadAt(void* destination, int32_t count, int32_t offset) {
    // Reads outside the block would copy foreign memory: they move nothing.
    if (count <= 0 || offset < 0 || !fManager) return;
    // In a 10-byte block, 2 bytes at offset 8 are read, but 3 bytes there move nothing, not even
    // the part that would fit.
    if (uint64_t(offset) + uint64_t(count) > fManager->GetBlockSize(fBlock)) return;
    auto* p = static_cast<uint8_t*>(Lock());
    if (p) MoveBytes(p + offset, destination, count);
    Unlock();
}

bool VMemBlock::MoveToManager(VMemoryMgr* newManager) {
    newManager = OrDefault(newManager);
    if (newManager == fManager) return true;
    if (!fManager) return false;
    void* data = fManager->LockBlock(fBlock);
    uint32_t size = fManager->GetBlockSize(fBlock);
    Handle copy = data ? newManager->NewBlockFromData(data, size) : 0;
    fManager->UnlockBlock(fBlock);
    // The old block is released only once the copy exists, so a failure leaves the data with its
    // present manager.
    if (!copy) return false;
    fManager->ReleaseBlock(fBlock);
    fManager = newManager;
    fBlock = copy;
    return true;
}

// ---- VAutoDispose ----

VAutoDispose::~VAutoDispose() { Dispose(); }

void VAutoDispose::Dispose() {
    if (fPointer) OrDefault(fManager)->DisposePointer(fPointer);
    // Clearing the pointer makes a second call, such as the destructor's after an explicit
    // Dispose, do nothing.
    fPointer = nullptr;
    fManager = nullptr;
}

// ---- byte routines ----

void FillBytes(void* destination, uint32_t count, uint8_t value) {
    auto* p = static_cast<uint8_t*>(destination);
    uint8_t* end = p + count;
    while (p < end && (reinterpret_cast<uintptr_t>(p) & 3) != 0) *p++ = value;
    // The multiplication repeats the byte four times: 0xAB gives 0xABABABAB, which is the same in
    // either byte order.
    uint32_t word = 0x01010101u * value;
    // Starts at a four-byte boundary unless the count ran out first; the loop after it writes the
    // last 0 to 3 bytes.
    for (; end - p >= 4; p += 4) std::memcpy(p, &word, 4);
    while (p < end) *p++ = value;
}

void MoveBytes(const void* source, void* destination, int32_t count) {
    // memmove allows the two ranges to overlap, as when data shifts within one block.
    if (count > 0 && source != destination) std::memmove(destination, source, size_t(count));
}
