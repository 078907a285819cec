// Block chain of the block list: appending, walking across blocks and
// removing the cursor's item.
#include "toolbox/containers/ListByBlockGen.h"

#include <cstring>

#include "platform/toolbox/ObjectRegistry.h"
#include "toolbox/system/memory/PoolBlock.h"

namespace {

ListBlockHeader* Block(uint32_t id) { return mac::PointerFromId<ListBlockHeader>(id); }

void ReleaseBlock(uint32_t id) {
    // The address is looked up while the id is still registered, since the pool takes the pointer,
    // not the id.
    void* block = mac::PointerFromId<ListBlockHeader>(id);
    mac::UnregisterPointer(id);
    FreePoolBlock(TheBlockPool(), block);
}

}  // namespace

ListByBlockGen::ListByBlockGen(int32_t itemSize, int32_t itemsPerBlock)
    : fItemSize(itemSize), fItemsPerBlock(itemsPerBlock) {}

ListByBlockGen::~ListByBlockGen() {
    uint32_t id = fFirstBlock;
    while (id) {
        // The link is read before the block that holds it goes back to the pool.
        uint32_t next = Block(id)->next;
        ReleaseBlock(id);
        id = next;
    }
}

uint8_t* ListByBlockGen::ItemAt(uint32_t block, int32_t index) const {
    // With 8-byte items, index 3 lies 12 + 24 = 36 bytes into the block.
    return reinterpret_cast<uint8_t*>(Block(block)) + sizeof(ListBlockHeader) + int64_t(index) * fItemSize;
}

void* ListByBlockGen::CursorItem() const { return fCursorBlock ? ItemAt(fCursorBlock, fCursorIndex) : nullptr; }

int32_t ListByBlockGen::Append(const void* item) {
    // Only the last block is filled; room that removals leave in earlier blocks is not used again.
    if (!fLastBlock || Block(fLastBlock)->count >= fItemsPerBlock) {
        // Computed in 64 bits so that a large product is refused instead of wrapping. Ten items of
        // 8 bytes need 12 + 80 = 92 bytes.
        int64_t bytes = int64_t(sizeof(ListBlockHeader)) + int64_t(fItemsPerBlock) * fItemSize;
        if (fItemSize <= 0 || fItemsPerBlock <= 0 || bytes > INT32_MAX) return -108;
        void* memory = AllocPoolBlock(TheBlockPool(), uint32_t(bytes), 0);
        if (!memory) return -108;
        uint32_t id = mac::RegisterPointer(static_cast<ListBlockHeader*>(memory));
        if (!id) {
            // The block is not linked yet, so handing it back leaves the list as it was.
            FreePoolBlock(TheBlockPool(), memory);
            return -108;
        }
        auto* block = static_cast<ListBlockHeader*>(memory);
        block->next = 0;
        block->previous = fLastBlock;
        block->count = 0;
        if (fLastBlock)
            Block(fLastBlock)->next = id;
        else
            fFirstBlock = id;
        fLastBlock = id;
        // The increment below turns this into index 0 of the new block.
        fLastIndex = -1;
    }
    ++fLastIndex;
    uint8_t* slot = ItemAt(fLastBlock, fLastIndex);
    if (item)
        std::memcpy(slot, item, size_t(fItemSize));
    else
        std::memset(slot, 0, size_t(fItemSize));
    ++Block(fLastBlock)->count;
    ++fCount;
    return 0;
}

void* ListByBlockGen::First() {
    fCursorBlock = fFirstBlock;
    fCursorIndex = 0;
    return CursorItem();
}

void* ListByBlockGen::Last() {
    fCursorBlock = fLastBlock;
    fCursorIndex = fLastBlock ? Block(fLastBlock)->count - 1 : 0;
    return CursorItem();
}

void* ListByBlockGen::Next() {
    if (!fCursorBlock) return nullptr;
    if (fCursorIndex + 1 < Block(fCursorBlock)->count) {
        ++fCursorIndex;
    } else {
        // Blocks in the chain are never empty, so the next one starts an item.
        fCursorBlock = Block(fCursorBlock)->next;
        fCursorIndex = 0;
    }
    return CursorItem();
}

void* ListByBlockGen::Previous() {
    if (!fCursorBlock) return nullptr;
    if (fCursorIndex > 0) {
        --fCursorIndex;
    } else {
        // Before the first block the id is 0, which leaves no cursor.
        fCursorBlock = Block(fCursorBlock)->previous;
        fCursorIndex = fCursorBlock ? Block(fCursorBlock)->count - 1 : 0;
    }
    return CursorItem();
}

void ListByBlockGen::RemoveCurrent() {
    if (!fCursorBlock) return;
    ListBlockHeader* block = Block(fCursorBlock);
    if (block->count > 1) {
        // With 5 items and the cursor at index 1, the 3 items behind it move down one place.
        int32_t after = block->count - fCursorIndex - 1;
        if (after > 0)
            mac::BlockMove(ItemAt(fCursorBlock, fCursorIndex + 1), ItemAt(fCursorBlock, fCursorIndex),
                           after * fItemSize);
        --block->count;
        // fLastIndex must stay one below the last block's count, because Append writes to the slot
        // after it.
        if (fCursorBlock == fLastBlock) --fLastIndex;
        // The item that followed the block's last one starts the next block.
        if (fCursorIndex >= block->count) {
            // In the last block next is 0, so the cursor is gone.
            fCursorBlock = block->next;
            fCursorIndex = 0;
        }
    } else {
        // Removing a block's only item takes the whole block out of the chain, which keeps the
        // rule that no block is empty. The links are copied out because they cannot be read after
        // the release.
        uint32_t id = fCursorBlock;
        uint32_t next = block->next;
        uint32_t previous = block->previous;
        if (previous)
            Block(previous)->next = next;
        else
            fFirstBlock = next;
        if (next)
            Block(next)->previous = previous;
        else
            fLastBlock = previous;
        // The previous block is now the last, and Append continues after its final item; an empty
        // list goes back to -1.
        if (!next) fLastIndex = fLastBlock ? Block(fLastBlock)->count - 1 : -1;
        ReleaseBlock(id);
        fCursorBlock = next;
        fCursorIndex = 0;
    }
    --fCount;
}
