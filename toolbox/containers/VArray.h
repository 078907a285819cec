// The toolbox's growable array: items of one fixed size, indexed from 0, kept
// end to end in one relocatable block of the toolbox layer. Appending, insertion,
// removal, an optional sorted mode with binary search, linear search and an
// in-place quicksort, all driven by the one overridable ordering CompareItems.
// Items are plain bytes here: they are never constructed, copied through
// constructors or destroyed.
#pragma once

#include <cstdint>

#include "platform/toolbox/Memory.h"
#include "toolbox/objects/VObject.h"

// Flag bit: the array stays sorted (Add inserts at the binary-search position
// and Find searches by halving).
inline constexpr uint16_t kArraySorted = 0x0001;

class VArray : public VStreamableObject {
public:
    VArray(int16_t itemSize, int16_t growthStep, uint16_t flags);
    VArray(const VArray& source);
    VArray& operator=(const VArray&) = delete;
    ~VArray() override;

    virtual bool CopyFrom(const VArray& source);
    virtual int32_t Add(const void* item);
    virtual int32_t AddEmpty(int32_t n, bool clear);
    virtual bool InsertAt(const void* item, int32_t index);
    virtual void SetItem(int32_t index, const void* item);
    virtual void DeleteAt(int32_t index);
    virtual void DeleteRange(int32_t first, int32_t n);
    virtual void DeleteLast();
    virtual void Clear();
    virtual int32_t Find(const void* item);
    virtual void Reserve(int32_t n, bool slack);
    virtual int32_t GetCount() const;
    virtual void Lock();
    virtual void Unlock();
    virtual void Sort(bool ascending);
    virtual int32_t GetDataSize() const;
    virtual int32_t CompareItems(const void* a, const void* b) const;
    virtual int32_t AppendItem(const void* item);
    virtual void QuickSortUp(int32_t first, int32_t end);
    virtual void QuickSortDown(int32_t first, int32_t end);

    // Address of item 0; null without a block. Valid until the next call that
    // can move the block (any growth) unless the array is locked.
    uint8_t* GetData() const;
    uint8_t* GetItemPtr(int32_t index) const;
    bool BinarySearch(const void* item, int32_t* index);
    void SwapItems(void* a, void* b);
    void Reverse();
    Handle DetachHandle();
    void AttachHandle(Handle h);

    int16_t GetItemSize() const { return fItemSize; }
    int16_t GetGrowthStep() const { return fGrowthStep; }
    uint16_t GetFlags() const { return fFlags; }
    int32_t GetAllocated() const { return fAllocated; }
    int16_t GetLockCount() const { return fLockCount; }
    Handle GetBlock() const { return fBlock; }
    bool IsSorted() const { return (fFlags & kArraySorted) != 0; }

protected:
    // Resizes the block to room for `items` items; allocated follows only when
    // the toolbox reports no error. False on failure or on a size that does not
    // fit a block.
    bool ResizeRoom(int32_t items);
    // Room for one more item, growing by the growth step when full.
    bool MakeRoomForOne();
    // Copies one item to the address, moving nothing else.
    void CopyItemTo(uint8_t* destination, const void* item) const;
    void QuickSortBy(int32_t first, int32_t end, int32_t direction);

    int32_t fCount = 0;
    int32_t fAllocated = 0;
    Handle fBlock = 0;
    int16_t fGrowthStep;
    int16_t fItemSize;
    int16_t fLockCount = 0;
    uint16_t fFlags;
};

// Keeps a caller's source bytes valid across a growth of a block. When the
// bytes lie inside the block (an item added from the array itself), a growth
// could move or free them, so they are copied to a scratch pointer block first;
// otherwise the caller's address is used as it is.
class VStableSource {
public:
    VStableSource(const void* source, int32_t n, Handle block);
    VStableSource(const VStableSource&) = delete;
    VStableSource& operator=(const VStableSource&) = delete;
    ~VStableSource();

    const void* Get() const { return fSource; }
    // False when a needed scratch copy could not be allocated.
    bool IsValid() const { return fSource != nullptr || fEmpty; }

private:
    const void* fSource = nullptr;
    void* fScratch = nullptr;
    bool fEmpty = false;
};
