// Memory managers and memory blocks. Every relocatable block of the toolbox is
// obtained and released through a VMemoryMgr; VMemoryMgr_Mac maps each
// operation onto the toolbox layer's handles and pointer blocks, and one
// instance of it is the process-wide default manager.
#pragma once

#include <cstdint>

#include "platform/toolbox/Memory.h"
#include "toolbox/objects/VObject.h"

class VString;
class VMemoryMgr;

// Copies the data of the block shared between programs under name into a
// new block of the manager (NewBlock) and answers it; 0 when no program
// created that block or no memory is left. Shared memory is a system
// service above the memory managers, which installs its reader
// (InstallSharedMemoryBlocks in VSharedMemory.h).
using SharedBlockReader = Handle (*)(VMemoryMgr& manager, const VString& name);
// Installs the reader (null: none); answers the previous one.
SharedBlockReader SetSharedBlockReader(SharedBlockReader reader);
SharedBlockReader GetSharedBlockReader();

// The last error NewBlockFromSharedMemory leaves when it answers 0.
inline constexpr int32_t kSharedMemoryBlockMissing = 100;

class VMemoryMgr {
public:
    VMemoryMgr() = default;
    VMemoryMgr(const VMemoryMgr&) = delete;
    VMemoryMgr& operator=(const VMemoryMgr&) = delete;
    virtual ~VMemoryMgr() = default;

    // A copy of the named shared block, through the installed reader; 0
    // when there is none (always, while no reader is installed). The last
    // error becomes 0 on success, else kSharedMemoryBlockMissing.
    virtual Handle NewBlockFromSharedMemory(const VString& name);
    virtual Handle NewBlock(uint32_t size, int32_t flags) = 0;
    virtual Handle DuplicateBlock(Handle h) = 0;
    virtual Handle NewBlockFromData(const void* data, uint32_t size) = 0;
    virtual Handle NewEmptyBlock();
    virtual Handle NewClearedBlock(uint32_t size, int32_t flags) = 0;
    virtual void DisposeBlock(Handle h) = 0;
    virtual void* LockBlock(Handle h) = 0;
    virtual void UnlockBlock(Handle h) = 0;
    virtual uint32_t GetBlockSize(Handle h) = 0;
    virtual bool SetBlockSize(Handle h, uint32_t size) = 0;
    virtual bool SetBlockSizeCleared(Handle h, uint32_t size) = 0;
    virtual bool IsBlockLocked(Handle h) = 0;
    virtual Handle ImportLockedHandle(Handle h, bool flag) = 0;
    virtual Handle ImportHandle(Handle h, bool flag) = 0;
    virtual void* NewPointer(uint32_t size) = 0;
    virtual void* NewPointerFromBlock(Handle h) = 0;
    virtual void* NewClearedPointer(uint32_t size) = 0;
    virtual void DisposePointer(void* p) = 0;
    virtual uint32_t GetFreeMemory() = 0;
    // Sharing, as VMemBlock uses it. The base shares nothing: ShareBlock
    // answers a copy (DuplicateBlock), ReleaseBlock disposes of the block,
    // and GetShareCount answers 1 for any block (0 for none), so MakeUnique
    // never has to copy. A manager that shares blocks overrides all three.
    virtual Handle ShareBlock(Handle h);
    virtual void ReleaseBlock(Handle h);
    virtual int32_t GetShareCount(Handle h);

    int32_t GetLastError() const { return fLastError; }

protected:
    int32_t fLastError = 0;
};

class VMemoryMgr_Mac : public VMemoryMgr {
public:
    Handle NewBlock(uint32_t size, int32_t flags) override;
    Handle DuplicateBlock(Handle h) override;
    Handle NewBlockFromData(const void* data, uint32_t size) override;
    Handle NewClearedBlock(uint32_t size, int32_t flags) override;
    void DisposeBlock(Handle h) override;
    void* LockBlock(Handle h) override;
    void UnlockBlock(Handle h) override;
    uint32_t GetBlockSize(Handle h) override;
    bool SetBlockSize(Handle h, uint32_t size) override;
    bool SetBlockSizeCleared(Handle h, uint32_t size) override;
    bool IsBlockLocked(Handle h) override;
    Handle ImportLockedHandle(Handle h, bool flag) override;
    Handle ImportHandle(Handle h, bool flag) override;
    void* NewPointer(uint32_t size) override;
    void* NewPointerFromBlock(Handle h) override;
    void* NewClearedPointer(uint32_t size) override;
    void DisposePointer(void* p) override;
    uint32_t GetFreeMemory() override;
};

// The process-wide default manager. It is created when the engine object layer
// binds at start-up; until then (and in tests) the first use creates it.
VMemoryMgr* DefaultMemoryMgr();
// Installs a manager as the default (null deletes the current one); used by the
// start-up binding and by teardown.
void SetDefaultMemoryMgr(VMemoryMgr* manager);

// One block together with the manager that owns it.
class VMemBlock : public VObject {
public:
    explicit VMemBlock(uint32_t size, VMemoryMgr* manager = nullptr);
    VMemBlock(const void* data, uint32_t size, VMemoryMgr* manager = nullptr);
    VMemBlock(uint32_t size, uint8_t fill, VMemoryMgr* manager = nullptr);
    VMemBlock(Handle source, VMemoryMgr* sourceManager, VMemoryMgr* manager);
    VMemBlock(const VMemBlock& other);
    VMemBlock& operator=(const VMemBlock&) = delete;
    ~VMemBlock() override;

    uint32_t GetSize();
    void Adopt(Handle h, VMemoryMgr* manager);
    void Clear();
    Handle Detach(VMemoryMgr** outManager);
    void* Lock();
    void Unlock();
    void* GetLockedPointer() const { return fLockedPointer; }
    void MakeUnique();
    bool SetSize(uint32_t size);
    bool SetSizeFilled(uint32_t size, uint8_t fill);
    bool WriteAt(const void* source, int32_t count, int32_t offset);
    void ReadAt(void* destination, int32_t count, int32_t offset);
    bool MoveToManager(VMemoryMgr* newManager);

    Handle GetHandle() const { return fBlock; }
    VMemoryMgr* GetManager() const { return fManager; }
    int32_t GetLockCount() const { return fLockCount; }

private:
    Handle fBlock = 0;
    VMemoryMgr* fManager = nullptr;
    int32_t fLockCount = 0;
    void* fLockedPointer = nullptr;
};

// Frees a pointer block when it goes out of scope.
class VAutoDispose : public VObject {
public:
    explicit VAutoDispose(void* pointer, VMemoryMgr* manager = nullptr) : fPointer(pointer), fManager(manager) {}
    VAutoDispose(const VAutoDispose&) = delete;
    VAutoDispose& operator=(const VAutoDispose&) = delete;
    ~VAutoDispose() override;

    void Dispose();
    VMemoryMgr* GetManager() const { return fManager; }
    void* GetPointer() const { return fPointer; }

private:
    void* fPointer;
    VMemoryMgr* fManager;
};

// Sets count bytes to value: unaligned head and tail byte by byte, the
// aligned middle in 32-bit words.
void FillBytes(void* destination, uint32_t count, uint8_t value);

// Overlap-safe block copy, source first.
void MoveBytes(const void* source, void* destination, int32_t count);
