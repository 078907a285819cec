// The multi-array sort request: its block, the element index a sort name
// carries in braces, and the order the engine answers.
#include "engine/objects/MultiSortArrays.h"

#include <cstring>
#include <memory>

#include "engine/objects/DialogRequests.h"
#include "engine/objects/EngineBinding.h"
#include "engine/objects/EngineRequestObjects.h"
#include "engine/objects/VArrayNumbers.h"
#include "engine/objects/VEngineObject.h"
#include "platform/toolbox/ByteOrder.h"
#include "toolbox/strings/VUniString.h"

MultiSortBlock::MultiSortBlock(int32_t entries) {
    if (entries < 0) entries = 0;
    fData = mac::NewPtrClear(kMultiSortEntriesOffset + int32_t(sizeof(MultiSortEntry)) * entries);
    // The capacity is set only when there is memory, so a failed block has no entries and EntryAt
    // answers null.
    if (fData) fCapacity = entries;
}

MultiSortBlock::~MultiSortBlock() {
    if (fData) mac::DisposePtr(fData);
}

int32_t MultiSortBlock::GetSize() const {
    return kMultiSortEntriesOffset + int32_t(sizeof(MultiSortEntry)) * fCapacity;
}

MultiSortEntry* MultiSortBlock::EntryAt(int32_t i) {
    if (!fData || i < 0 || i >= fCapacity) return nullptr;
    return reinterpret_cast<MultiSortEntry*>(static_cast<uint8_t*>(fData) + kMultiSortEntriesOffset +
                                             int32_t(sizeof(MultiSortEntry)) * i);
}

MultiSortEntry* MultiSortBlock::AddEntry() {
    MultiSortEntry* entry = EntryAt(fCount);
    if (!entry) return nullptr;
    ++fCount;
    // The count inside the block is kept in step with each entry, as the engine reads it from
    // there. It is a 16-bit field, copied bytewise.
    uint16_t count = uint16_t(fCount);
    std::memcpy(static_cast<uint8_t*>(fData) + kMultiSortCountOffset, &count, 2);
    return entry;
}

int32_t TakeSortElementFromName(uint8_t* name, int32_t room) {
    // The length is cut to what the field holds beside its length byte, so the copy stays inside
    // name.
    const int32_t n = std::min<int32_t>(name[0], room - 1);
    uint8_t pascal[256];
    pascal[0] = uint8_t(n);
    std::memcpy(pascal + 1, name + 1, size_t(n));
    VStr<255> text;
    text.FromPStringInCharSet(pascal, kCharSetMac);
    const int32_t element = VEngineObject::ExtractFormulaNumber(text);
    // The braces part went when it gave its number; the Mac set keeps one
    // byte a character.
    if (text.GetLength() < n) name[0] = uint8_t(text.GetLength());
    return element;
}

void MultiSortArrays(const VArraySortList& sorts, VArrayLong* order) {
    int32_t n = sorts.GetCount();
    if (n <= 0) return;
    // One more entry is needed when an order is wanted, as the result handle travels in an entry
    // of its own.
    MultiSortBlock block(n + (order ? 1 : 0));
    if (!block.IsValid()) return;
    for (int32_t i = 1; i <= n; ++i) {
        ArraySortRecord record = sorts.GetAt(i);
        MultiSortEntry* entry = block.AddEntry();
        entry->scope = uint16_t(record.scope & 0xFFFF);
        // Any order other than -1 or 1 means the array is not a sort key but is rearranged along
        // with the others.
        entry->order = record.order == -1  ? kSortCodeAscending
                       : record.order == 1 ? kSortCodeDescending
                                           : kSortCodeFollow;
        int32_t length = std::min<int32_t>(record.name[0], 31);
        entry->name[0] = uint8_t(length);
        std::memcpy(entry->name + 1, record.name + 1, size_t(length));
        entry->element = int16_t(TakeSortElementFromName(entry->name, int32_t(sizeof entry->name)));
    }
    Handle result = 0;
    if (order) {
        // An empty handle for the engine to fill. Its 4-byte value goes where other entries have
        // their name, marked by the result scope.
        result = mac::NewHandle(0);
        if (!result) return;
        MultiSortEntry* entry = block.AddEntry();
        entry->scope = kMultiSortResultScope;
        uint32_t id = result;
        std::memcpy(entry->name, &id, 4);
    }
    SendEngineRequest(kRequestMultiSortArrays, block.Block());
    if (!result) return;
    // The answer is a list of longs led by element 0, which is skipped: 20 bytes are 5 longs, so 4
    // go to order. An empty answer leaves order as it was.
    int32_t count = mac::GetHandleSize(result) / 4;
    if (count > 0) {
        mac::HLock(result);
        order->AssignElements(mac::HandleData(result) + 4, count - 1);
        mac::HUnlock(result);
    }
    mac::DisposeHandle(result);
}
