// The handle stream. While open, the block is locked and fData addresses it;
// a write that does not fit unlocks the block, lets the manager resize (and
// perhaps move) it, and takes the address again.
#include "toolbox/streams/VHandleStream.h"

#include <cstring>
#include <limits>

#include "toolbox/streams/MemoryRead.h"
#include "toolbox/system/memory/VMemoryMgr.h"

VHandleStream::VHandleStream(Handle* ioHandle) {
    VMemoryMgr* mgr = DefaultMemoryMgr();
    if (!ioHandle) {
        fBlock = mgr->NewEmptyBlock();
        fOwnsBlock = fBlock != 0;
    } else if (*ioHandle == 0) {
        fBlock = mgr->NewEmptyBlock();
        *ioHandle = fBlock;
    } else {
        fBlock = *ioHandle;
    }
    fSize = fCapacity = fBlock ? mgr->GetBlockSize(fBlock) : 0;
}

VHandleStream::~VHandleStream() {
    Unlock();
    if (fOwnsBlock) DefaultMemoryMgr()->DisposeBlock(fBlock);
}

void VHandleStream::Unlock() {
    if (fLocked && !fWasLocked) DefaultMemoryMgr()->UnlockBlock(fBlock);
    fLocked = false;
    fData = nullptr;
}

bool VHandleStream::Relock() {
    fData = static_cast<uint8_t*>(DefaultMemoryMgr()->LockBlock(fBlock));
    fLocked = fData != nullptr;
    return fLocked;
}

int16_t VHandleStream::OpenReading() {
    if (fOpen) return kStreamErrAlreadyOpen;
    if (!fBlock) return kStreamErrMissing;
    VMemoryMgr* mgr = DefaultMemoryMgr();
    // Reading may share a block someone else has locked; their lock is kept.
    fWasLocked = mgr->IsBlockLocked(fBlock);
    if (!Relock()) {
        if (!fWasLocked) mgr->UnlockBlock(fBlock);
        fWasLocked = false;
        return kStreamErrCannotLock;
    }
    fOpen = true;
    fWriting = false;
    fError = kStreamNoErr;
    fSize = fCapacity = mgr->GetBlockSize(fBlock);
    fPos = 0;
    return kStreamNoErr;
}

int16_t VHandleStream::OpenWriting() {
    if (fOpen) return kStreamErrAlreadyOpen;
    if (!fBlock) return kStreamErrMissing;
    VMemoryMgr* mgr = DefaultMemoryMgr();
    if (mgr->IsBlockLocked(fBlock)) return kStreamErrLockedElsewhere;
    fWasLocked = false;
    fSize = mgr->GetBlockSize(fBlock);
    // An empty block is locked only once the first write has sized it.
    if (fSize > 0 && !Relock()) {
        mgr->UnlockBlock(fBlock);
        return kStreamErrMemory;
    }
    fOpen = true;
    fWriting = true;
    fError = kStreamNoErr;
    fCapacity = fSize;
    fPos = 0;
    return kStreamNoErr;
}

int16_t VHandleStream::CloseReading() {
    if (!fOpen) return fError;
    if (fWriting) return kStreamErrOpenForWriting;
    Unlock();
    fWasLocked = false;
    fPos = fSize = fCapacity = 0;
    fOpen = false;
    int16_t held = fError;
    fError = kStreamErrNotOpen;
    return held;
}

int16_t VHandleStream::CloseWriting(bool setSize) {
    if (!fOpen) return fError;
    if (!fWriting) return kStreamErrNotWriting;
    // The lock goes in every case, so that a failed stream does not leave
    // the owner a block that can no longer be written.
    Unlock();
    int16_t held = fError;
    if (held <= kStreamErrEndOfData && setSize) {
        if (!DefaultMemoryMgr()->SetBlockSize(fBlock, fSize) && held == kStreamNoErr) held = kStreamErrCannotGrow;
    }
    fPos = fSize = fCapacity = 0;
    fOpen = false;
    fWriting = false;
    fError = kStreamErrNotOpen;
    return held;
}

int16_t VHandleStream::DoPutData(const void* p, int32_t count) {
    if (fError > 0) return fError;
    if (!fOpen || !fWriting) return kStreamErrNotWriting;
    if (count <= 0) return kStreamNoErr;
    uint64_t end = uint64_t(fPos) + uint64_t(count);
    if (end > uint64_t(mac::kMaxBlockSize)) return kStreamErrCannotGrow;
    if (!fLocked || end > fCapacity) {
        VMemoryMgr* mgr = DefaultMemoryMgr();
        uint64_t wanted = end + kGrowthSlack;
        if (wanted > uint64_t(mac::kMaxBlockSize)) wanted = uint64_t(mac::kMaxBlockSize);
        Unlock();
        bool grown = mgr->SetBlockSize(fBlock, uint32_t(wanted));
        fCapacity = mgr->GetBlockSize(fBlock);
        if (!Relock() || !grown || end > fCapacity) return kStreamErrCannotGrow;
    }
    // Bytes skipped by a position beyond the end are zeroed rather than
    // left as whatever the block held.
    if (fPos > fSize) std::memset(fData + fSize, 0, fPos - fSize);
    // The typed writes move 1 to 8 bytes; fixed-size copies keep them off
    // the library call.
    uint8_t* target = fData + fPos;
    switch (count) {
        case 1: *target = *static_cast<const uint8_t*>(p); break;
        case 2: std::memcpy(target, p, 2); break;
        case 4: std::memcpy(target, p, 4); break;
        case 8: std::memcpy(target, p, 8); break;
        default: std::memcpy(target, p, size_t(count)); break;
    }
    fPos = uint32_t(end);
    if (fPos > fSize) fSize = fPos;
    return kStreamNoErr;
}

int16_t VHandleStream::DoGetData(void* p, int32_t* count) {
    if (fError > 0) return fError;
    if (!fOpen) return kStreamErrNotOpen;
    if (fWriting) return kStreamErrOpenForWriting;
    return ReadFromMemory(fData, fSize, fPos, p, count);
}

int32_t VHandleStream::GetSize() { return int32_t(fSize); }

int32_t VHandleStream::GetPos() { return fOpen && fError <= kStreamErrEndOfData ? int32_t(fPos) : -1; }

int16_t VHandleStream::SetSize(int32_t size) {
    if (fError > 0) return fError;
    if (!fOpen || !fWriting) return kStreamErrNotWriting;
    if (size < 0) {
        fError = kStreamErrCannotGrow;
        return fError;
    }
    VMemoryMgr* mgr = DefaultMemoryMgr();
    Unlock();
    bool ok = mgr->SetBlockSize(fBlock, uint32_t(size));
    fCapacity = mgr->GetBlockSize(fBlock);
    bool locked = Relock();
    // Room is reserved, not data made: but bytes cut away are gone, so the
    // end of data never lies beyond the block.
    if (fSize > fCapacity) fSize = fCapacity;
    if (!ok || !locked) fError = kStreamErrCannotGrow;
    return fError;
}

int16_t VHandleStream::SetPos(int32_t pos) {
    if (fError > kStreamErrEndOfData) return fError;
    if (pos < 0) {
        fError = kStreamErrEndOfData;
        return fError;
    }
    fError = kStreamNoErr;
    fPos = uint32_t(pos);
    return fError;
}

int16_t VHandleStream::SetPosByOffset(int32_t delta) {
    int64_t pos = int64_t(fPos) + delta;
    if (pos > std::numeric_limits<int32_t>::max()) pos = std::numeric_limits<int32_t>::max();
    if (pos < 0) pos = -1;
    return SetPos(int32_t(pos));
}

int32_t VHandleStream::Find(const void* value, uint32_t width) {
    if (fError > 0 || !fOpen || !fData) return 0;
    for (uint64_t i = fPos; i + width <= fSize; ++i) {
        if (std::memcmp(fData + i, value, width) == 0) return int32_t(i + 1);
    }
    return 0;
}

int32_t VHandleStream::FindByte(uint8_t value) {
    if (fError > 0 || !fOpen || !fData || fPos >= fSize) return 0;
    const void* hit = std::memchr(fData + fPos, value, fSize - fPos);
    return hit ? int32_t(static_cast<const uint8_t*>(hit) - fData + 1) : 0;
}

int32_t VHandleStream::FindWord(uint16_t value) { return Find(&value, 2); }

int32_t VHandleStream::FindLong(uint32_t value) { return Find(&value, 4); }
