// Small-block pool: allocation with a low-memory retry loop over the toolbox
// layer's pointer blocks.
#include "toolbox/system/memory/PoolBlock.h"

#include "platform/toolbox/Memory.h"

BlockPool* TheBlockPool() {
    static BlockPool pool;
    return &pool;
}

PoolMemoryHandler SetBlockPoolMemoryHandler(BlockPool* pool, PoolMemoryHandler handler) {
    if (!pool) pool = TheBlockPool();
    PoolMemoryHandler previous = pool->memoryHandler;
    pool->memoryHandler = handler;
    return previous;
}
PoolMemoryHandler GetBlockPoolMemoryHandler() { return TheBlockPool()->memoryHandler; }

void* AllocPoolBlock(BlockPool* pool, uint32_t size, int32_t) {
    if (!pool) pool = TheBlockPool();
    // No callback can make room for a block the layer never hands out.
    if (size > uint32_t(mac::kMaxBlockSize)) return nullptr;
    for (;;) {
        if (void* block = mac::NewPtr(int32_t(size))) return block;
        if (!pool->memoryHandler || !pool->memoryHandler(size)) return nullptr;
    }
}

void FreePoolBlock(BlockPool*, void* block) {
    if (block) mac::DisposePtr(block);
}
