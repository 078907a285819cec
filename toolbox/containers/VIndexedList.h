// A sparse map from 1-based positions to objects, kept as a 256-way tree of
// pointer tables: the top table is selected by the highest byte in use of the
// position, each lower level by the next byte. Tables exist only where some
// position under them is occupied. Positions are 1-based; 0 means none.
//
// The list does not own its elements: its destructor leaves them alone, and
// owners delete them with RemoveAll(false) first.
#pragma once

#include <cstdint>

#include "toolbox/objects/VObject.h"
#include "toolbox/values/VValueMultiple.h"

class VIndexedIterator;

// One table: 256 entries then the number of non-null ones. Entries are 32-bit
// pointer ids, of lower tables or, in a bottom table, of elements.
struct VIndexTable {
    uint32_t entries[256];
    int32_t used;
};
static_assert(sizeof(VIndexTable) == 1028);

class VIndexedList : public VValueMultiple {
public:
    explicit VIndexedList(uint32_t largestIndex);
    // Shares the elements; when the tables cannot all be copied the copy is
    // empty.
    VIndexedList(const VIndexedList& other);
    VIndexedList& operator=(const VIndexedList&) = delete;
    ~VIndexedList() override;

    using VValueMultiple::NewIterator;

    int32_t GetCount() const override { return fCount; }

    VObject* GetAt(int32_t position) const;
    // A null element clears the entry; the element replaced is not deleted.
    // False, with the list unchanged, when the position is outside the list
    // or a table could not be had.
    bool SetAt(VObject* element, int32_t position);
    void RemoveAt(int32_t position, bool keep);
    void RemoveAll(bool keep);
    int32_t IndexOf(VObject* element) const;
    VObject* FindItem(VObject* element) const;
    void RemoveItem(VObject* element, bool keep);
    VObject* GetFirst() const;
    VObject* GetLast() const;
    VObject* GetNextOf(VObject* element) const;
    VObject* GetPreviousOf(VObject* element) const;
    void SetNextOf(VObject* element, VObject* reference);
    void SetPreviousOf(VObject* element, VObject* reference);

    // The moves below rebuild the tree; when that cannot be done whole (no
    // memory, or an element would leave the list's range) they answer false
    // and change nothing.
    bool InsertGap(int32_t position, int32_t distance);
    bool RemoveRange(int32_t position, int32_t n, bool keep);
    bool SetLargestIndex(uint32_t largestIndex);

    bool IsEmpty() const { return fCount == 0; }
    int32_t GetLargestPosition() const { return LargestPositionFor(fShift); }
    int32_t GetShift() const { return fShift; }

    VObject* NextFrom(int32_t* cursor) const;
    VObject* PreviousFrom(int32_t* cursor) const;
    // The caller owns the iterator; null when memory is short.
    VIndexedIterator* NewIterator();

private:
    friend class VIndexedIterator;

    // Lowest / highest occupied position, 0 when empty.
    int32_t FirstPosition() const;
    int32_t LastPosition() const;
    static int32_t ShiftFor(uint32_t largestIndex);
    static int32_t LargestPositionFor(int32_t shift);
    // Re-stores every element at newPosition(old), or drops it when that is
    // 0 (deleting it unless keep), into a tree of the given shift; all or
    // nothing.
    template <typename F>
    bool Rebuild(int32_t newShift, F newPosition, bool keep);

    int32_t fShift;
    int32_t fCount = 0;
    VIndexTable* fRoot = nullptr;
};

class VIndexedIterator : public VObject {
public:
    explicit VIndexedIterator(VIndexedList* list);
    VIndexedIterator(const VIndexedIterator&) = delete;
    VIndexedIterator& operator=(const VIndexedIterator&) = delete;

    void SetList(VIndexedList* list);
    VObject* Next();
    VObject* Previous();
    VObject* First();
    VObject* Last();
    VObject* Current() const;
    int32_t GetPos() const { return fPosition < 0 ? 0 : fPosition; }

private:
    VIndexedList* fList;
    int32_t fPosition;
};
