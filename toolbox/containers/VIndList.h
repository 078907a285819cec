// A compact list of variable-length byte items: all items lie end to end in one
// byte buffer and a second array holds the offset at which each item starts.
// Items are addressed from 0; an item may be empty. With the ordered flag, Add
// keeps the items in the order of CompareItems.
#pragma once

#include <cstdint>

#include "toolbox/containers/VDataArray.h"
#include "toolbox/containers/VLongArray.h"
#include "toolbox/objects/VObject.h"

// Flag bit: the list stays in order (Add inserts at the binary-search position).
inline constexpr uint16_t kIndListOrdered = 0x0001;

class VIndList : public VObject {
public:
    VIndList(int16_t offsetsGrowthStep, int16_t dataGrowthStep, uint16_t flags);
    VIndList(const VIndList&) = delete;
    VIndList& operator=(const VIndList&) = delete;
    ~VIndList() override = default;

    virtual int32_t Add(const void* bytes, int32_t length);
    virtual bool InsertItem(const void* bytes, int32_t index, int32_t length);
    virtual void GetItem(int32_t index, void* destination, int32_t maximum, int32_t* length);
    virtual void DeleteItem(int32_t index);
    virtual void DeleteLast();
    virtual void DeleteRange(int32_t first, int32_t n);
    virtual void Clear(int32_t unused1 = 0, int32_t unused2 = 0);
    virtual bool ReplaceItem(int32_t index, const void* bytes, int32_t length);
    virtual int32_t GetCount() const;
    virtual int32_t GetDataSize() const;
    virtual void Lock();
    virtual void Unlock();
    virtual void Reserve(int32_t items, int32_t bytes, bool slack);
    // Address of the item's first byte in the data block (valid until the next
    // change of the list unless it is locked) and its length; null when the
    // index is out of range.
    virtual const void* GetItemPtr(int32_t index, int32_t* length);
    virtual bool BinarySearch(const void* bytes, int32_t length, int32_t* index);
    virtual int32_t CompareItems(const void* a, int32_t aLength, const void* b, int32_t bLength);
    virtual int32_t Append(const void* bytes, int32_t length);

    int32_t GetOffset(int32_t index) const { return fOffsets.GetLong(index); }
    bool IsOrdered() const { return (fFlags & kIndListOrdered) != 0; }

protected:
    // Number of item slots (offsets), live or not.
    int32_t SlotCount() const { return fOffsets.GetCount(); }
    int32_t ItemLength(int32_t index) const;
    // Adds delta to every offset after index.
    void ShiftOffsetsAfter(int32_t index, int32_t delta);
    // Removes the item's bytes; its offset stays, later offsets move down.
    void RemoveItemBytes(int32_t index);

    VLongArray fOffsets;
    VDataArray fData;
    uint16_t fFlags;
};
