// The selection sort's OrderBy block, built in a block of the memory manager.
#include "engine/objects/VSelectionSort.h"

#include "engine/objects/EngineBinding.h"
#include "engine/objects/EngineBlock.h"
#include "platform/toolbox/ByteOrder.h"
#include "toolbox/system/memory/VMemoryMgr.h"

// Collects field sorts and sends them to the engine as one OrderBy request. AddSort queues entries
// in call order; Sort writes them as little-endian records behind a header in a cleared block,
// sends the block and disposes of it. The list is kept, so Sort can be repeated.
void VSelectionSort::AddSort(int16_t table, int16_t field, bool orderFlag) {
    VVFieldSort sort{};
    sort.table = uint16_t(table);
    sort.field = uint16_t(field);
    sort.descending = orderFlag ? 1 : 0;
    fSorts.AddTail(sort);
}

void VSelectionSort::Sort() {
    const int32_t n = fSorts.GetCount();
    // The count goes into 16 bits, so a longer list is not sent at all.
    if (n == 0 || n > UINT16_MAX) return;
    VMemoryMgr* memory = DefaultMemoryMgr();
    const Handle block = memory->NewClearedBlock(uint32_t(kOrderByEntriesOffset + kOrderByEntrySize * n), 0);
    if (!block) return;
    auto* p = static_cast<uint8_t*>(memory->LockBlock(block));
    if (!p) {
        memory->DisposeBlock(block);
        return;
    }
    mac::StoreLE16(p, uint16_t(fTable));
    mac::StoreLE16(p + kOrderByCountOffset, uint16_t(n));
    bool otherTable = false;
    for (int32_t i = 1; i <= n; ++i) {
        const VVFieldSort sort = fSorts.GetAt(i);
        // The list counts from 1 and the entries from 0: the third sort lands at 402 + 50 * 2 =
        // 502.
        uint8_t* entry = p + kOrderByEntriesOffset + kOrderByEntrySize * (i - 1);
        mac::StoreLE16(entry + 2, sort.field);
        mac::StoreLE16(entry + 4, sort.table);
        entry[6] = sort.descending ? kOrderCodeFlagSet : kOrderCodeFlagClear;
        if (sort.table != uint16_t(fTable)) otherTable = true;
    }
    p[kOrderByOtherTableOffset] = otherTable ? 1 : 0;
    SendEngineRequest(kRequestOrderBy, *reinterpret_cast<EngineBlock*>(p));
    memory->UnlockBlock(block);
    memory->DisposeBlock(block);
}
