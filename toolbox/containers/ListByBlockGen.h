// A list of fixed-size items stored in a chain of blocks from the small-block
// pool, walked with a cursor. Item addresses point into the blocks and stay
// valid until the item, or an item before it in its block, is removed.
#pragma once

#include <cstdint>

#include "toolbox/objects/VObject.h"

// Header of each block, followed by the items. Blocks are known by 32-bit
// pointer ids, in the chain links as in the list's own fields.
struct ListBlockHeader {
    uint32_t next;
    uint32_t previous;
    int32_t count;
};
static_assert(sizeof(ListBlockHeader) == 12);

class ListByBlockGen : public VObject {
public:
    ListByBlockGen(int32_t itemSize, int32_t itemsPerBlock);
    ListByBlockGen(const ListByBlockGen&) = delete;
    ListByBlockGen& operator=(const ListByBlockGen&) = delete;
    // Returns every block to the pool.
    ~ListByBlockGen() override;

    // Copies the item (cleared bytes for null) after the last one: 0, or -108
    // when no block could be had (the list is then unchanged).
    int32_t Append(const void* item);

    void* First();
    void* Last();
    // Null past either end; the cursor is then gone.
    void* Next();
    void* Previous();
    // Removes the cursor's item; the cursor moves to the item that followed
    // it (none when it was the last).
    void RemoveCurrent();

    int32_t GetCount() const { return fCount; }
    int32_t GetItemSize() const { return fItemSize; }
    int32_t GetItemsPerBlock() const { return fItemsPerBlock; }

private:
    uint8_t* ItemAt(uint32_t block, int32_t index) const;
    void* CursorItem() const;

    uint32_t fFirstBlock = 0;
    int32_t fCount = 0;
    uint32_t fCursorBlock = 0;
    uint32_t fLastBlock = 0;
    int32_t fCursorIndex = 0;
    int32_t fLastIndex = -1;
    int32_t fItemSize;
    int32_t fItemsPerBlock;
};
