// The small-block pool that the toolbox's block lists draw from. The full
// pool allocator lives in a higher layer; the toolbox keeps only what its own
// users need: blocks taken from the toolbox layer's pointer blocks, and the
// low-memory callback that may free room before an allocation gives up.
#pragma once

#include <cstdint>

// Called with the size that could not be had; answers true when it freed
// something worth retrying for.
using PoolMemoryHandler = bool (*)(uint32_t size);

struct BlockPool {
    PoolMemoryHandler memoryHandler = nullptr;
};

// The process-wide pool.
BlockPool* TheBlockPool();

// Installs the low-memory callback (null removes it); answers the previous one.
PoolMemoryHandler SetBlockPoolMemoryHandler(BlockPool* pool, PoolMemoryHandler handler);
// The process-wide pool's callback.
PoolMemoryHandler GetBlockPoolMemoryHandler();

// A block of size bytes, or null. A null pool means the process-wide one; the
// flag is not used.
void* AllocPoolBlock(BlockPool* pool, uint32_t size, int32_t flag);

// Returns a block to the pool; a null block is ignored.
void FreePoolBlock(BlockPool* pool, void* block);
