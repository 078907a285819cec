// A named block of memory shared between programs on this machine. One
// program creates it with a size; others open it by name, read it, and
// write it unless the creator made it read-only for them. A named mutex
// (the block's name followed by "_mx") serialises every data operation.
// The block starts with a little-endian header: the data size, then the
// read-only word; the data follows at offset 8. The memory managers read
// such blocks through InstallSharedMemoryBlocks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/os/SharedMemory.h"
#include "platform/toolbox/Memory.h"
#include "toolbox/strings/VAnsiString.h"

class VString;

class VSharedMemory {
public:
    static constexpr uint32_t kHeaderSize = 8;
    // Longest name, in bytes of the Windows ANSI set.
    static constexpr int32_t kMaxNameBytes = 252;
    static constexpr int32_t kLockWaitMs = 5000;

    // Opens an existing block; *ok tells whether it could be opened and mapped.
    VSharedMemory(const VString& name, bool* ok);
    // Creates a block holding a copy of data; fails (and changes nothing)
    // when the name is taken. Null data creates nothing.
    VSharedMemory(const VString& name, Handle data, uint32_t readOnlyForOthers, bool* ok);
    ~VSharedMemory();
    VSharedMemory(const VSharedMemory&) = delete;
    VSharedMemory& operator=(const VSharedMemory&) = delete;

    // The header's data size and read-only word (0 and 0 without a block).
    uint32_t GetDataSize(uint32_t* readOnlyOut) const;
    // Bytes moved; 0 for an offset beyond the data, a negative count, a
    // read-only block (writes) or a mutex not obtained in time.
    uint32_t Write(const void* source, uint32_t count, uint32_t offset);
    uint32_t Read(void* destination, uint32_t count, uint32_t offset) const;
    // The 32-bit value at offset rounded up to a multiple of 4; 0 when it
    // lies beyond the data. SetLong and AddLong answer the previous value.
    int32_t GetLong(uint32_t offset) const;
    int32_t SetLong(int32_t value, uint32_t offset);
    int32_t AddLong(int32_t value, uint32_t offset);

    // The mapping's size in bytes: the header and the data, padded to 8.
    static uint64_t MappingSize(uint32_t dataSize) { return (uint64_t(dataSize) + 15) & ~uint64_t(7); }
    // The name of the block's mutex object.
    static std::string MutexName(const std::string& blockName) { return blockName + "_mx"; }
    // The name as the system sees it; empty when it is not a usable name.
    static std::string SystemName(const VString& name);

private:
    class Locker;
    enum class Counter { kGet, kSet, kAdd };

    void Create(uint32_t size, uint32_t readOnlyForOthers, bool* ok);
    void Open(bool* ok);
    // Joins the mutex object (holders + 1); the data object is opened under
    // the same lock when open is set.
    bool JoinMutex(bool mayCreate, bool open);
    void Leave();
    void Unmap();
    uint32_t HeaderWord(uint32_t offset) const;
    uint32_t UsableDataSize() const;
    bool ReadOnlyApplies() const;
    int32_t CounterOperation(Counter op, int32_t value, uint32_t offset) const;

    VAnsiText fName;
    std::string fSystemName;
    uint32_t fCreated = 0;
    int32_t fMapping = -1;
    mutable os::SharedMutexObject fMutex;
    uint8_t* fView = nullptr;
    size_t fViewSize = 0;
    bool fWritableView = false;
    bool fHolder = false;
};

// Makes the memory managers' NewBlockFromSharedMemory read blocks of this
// kind: the named block's data is copied, under its mutex, into a new block
// of the manager (zeros when the mutex is not obtained in time).
void InstallSharedMemoryBlocks();
