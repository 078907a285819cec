// The language array: one value holding a numbered sequence of elements of
// one kind in a single relocatable block. This base owns what does not depend
// on the element kind: counting and resizing, insertion, deletion and moves,
// the current element, the sort, the keep-sorted mode and the link groups
// that keep parallel arrays in step. The typed arrays add their accessors.
#pragma once

#include <cstdint>

#include "platform/toolbox/Memory.h"
#include "toolbox/values/VValueMultiple.h"

class VStream;
class VString;
template <typename T>
class VChainListOf;

class VArrayValue : public VValueMultiple {
public:
    VArrayValue();
    VArrayValue(const VArrayValue&) = delete;
    VArrayValue& operator=(const VArrayValue&) = delete;
    ~VArrayValue() override;

    bool IsArray() const override { return true; }
    void Clear() override;
    // Arrays have no flat form.
    const void* FromBytes(const void* p, int32_t) override { return p; }
    void* ToBytes(void* p, int32_t) const override { return p; }
    int32_t GetCount() const override { return fCount; }

    // Resizes; growth past the capacity (or any change when exact) resizes
    // the block to the new count exactly. A refused resize changes nothing.
    virtual void SetCount(int32_t count, bool exact);
    virtual int32_t FindElement(const VValue& value, int32_t start, bool forward, int32_t comparison) const = 0;
    // Makes this array a copy of source (same element kind only).
    virtual void CopyFrom(const VArrayValue& source);
    virtual void Sort(bool descending);
    virtual void Reverse();
    virtual int32_t GetElementKind() const = 0;
    // New element i + 1 is old element order[i] + 1 (0-based entries).
    virtual void ApplyPermutation(const int32_t* order);
    virtual void MoveElements(int32_t from, int32_t to, int32_t n);
    virtual void DuplicateElements() {}
    virtual void DisposeElements(int32_t, int32_t) {}
    // Compares two elements given by their addresses in the block.
    virtual int32_t CompareElements(const void* a, const void* b) const = 0;

    void InsertElements(int32_t at, int32_t n, bool noSort);
    void DeleteElements(int32_t from, int32_t n);
    int32_t GetCurrentElement() const { return fCurrent; }
    void SetCurrentElement(int32_t index);
    void SetKeepSorted(bool on);
    bool IsKeepSorted() const { return fKeepSorted != 0; }
    // Leaves the current group; joins other's (null: joins none).
    void LinkTo(VArrayValue* other);
    bool IsLinked() const { return fLinkGroup != nullptr; }
    // -1 becomes the current element; a number outside 1..count becomes -1.
    bool CheckIndex(int32_t* index) const;
    // The copy step of the typed copy constructors and assignments.
    void CopyStorage(const VArrayValue& source);

    // The append family: one element after the last, stored through the
    // matching setter; answers its number. The current element is kept.
    int32_t AppendBoolean(bool value, bool sync);
    int32_t AppendWord(int16_t value, bool sync);
    int32_t AppendLong(int32_t value, bool sync);
    int32_t AppendHour(int32_t seconds, bool sync);
    int32_t AppendReal(double value, bool sync);
    int32_t AppendDate(const VDateRecord* date, bool sync);
    int32_t AppendValue(const VValue& value, bool sync);
    int32_t AppendConvertedValue(const VValue& value, bool sync);
    // The string is taken over (deleted when this is not a text array).
    int32_t AppendText(VString* text, bool sync);

    // The element object of a text array; null when missing, invalid or
    // when this is not a text array. The array keeps ownership.
    VString* GetElementPointer(int32_t index) const;

    // Whether order holds each of 0..count - 1 exactly once (false too when
    // the check cannot be made), so that no owned element is ever doubled.
    static bool IsPermutation(const int32_t* order, int32_t count);
    // Compares elements a and b by number; 0 when either is invalid.
    int32_t CompareElementsAt(int32_t a, int32_t b) const;

    // The elements in place, element 1 first, locked through the memory
    // manager until UnlockElements; null without a block.
    void* LockElements() const;
    void UnlockElements() const;
    // Replaces the elements by count elements copied from values in one
    // move (element 1 first) into a new block that is not cleared first;
    // a kept-sorted array sorts again. False, with the array as it was,
    // when the block cannot be had or the elements own objects.
    bool AssignElements(const void* values, int32_t count);

    uint32_t GetElementSize() const { return fElementSize; }
    uint32_t GetCapacity() const { return fCapacity; }
    Handle GetBlock() const { return fBlock; }

protected:
    // Size of the block that holds count elements; -1 when it would not fit
    // a block.
    virtual int64_t BlockSizeFor(int64_t count) const;
    // Rounds a capacity to what the kind stores (bits: a multiple of 8).
    virtual int64_t CapacityFor(int64_t count) const { return count; }
    // Zeroes elements first..last, which a resize brings back into use.
    virtual void ZeroElements(int32_t first, int32_t last);

    uint8_t* BlockData() const { return mac::HandleData(fBlock); }
    // Address of element i (1-based, unchecked); null without a block.
    uint8_t* ElementAt(int32_t i) const;
    // Runs the ascending sort again when keep sorted is on.
    void ResortIfKept();
    // Inserts the append family's new element; answers its number.
    int32_t OpenAppendedElement(bool sync, int32_t* savedCurrent);

    // The stream form of an unboxed element block: the kind under 'VVAL',
    // the count, then the units of the block (unitSize 2, 4 or 8 bytes are
    // swapped by the stream, 1 is raw bytes). unitsFor gives the units of
    // count elements. Loading checks the count against what the stream
    // holds and changes nothing unless everything was read.
    int32_t SaveBlockToStream(VStream& stream, int32_t tag, int32_t unitSize, int64_t (*unitsFor)(int64_t));
    int32_t LoadBlockFromStream(VStream& stream, int32_t unitSize, int64_t (*unitsFor)(int64_t));

    // Pointer elements of the text and picture arrays: ids of the object
    // registry in 4-byte slots.
    VValue* ObjectAt(int32_t index) const;
    // Stores object (owned) at a valid index, deleting the previous one.
    void StoreObject(int32_t index, VValue* object);
    VValue* ReleaseObject(int32_t index);
    void DisposeObjects(int32_t from, int32_t n);
    // Replaces every id by one of a clone; false (and no element left that
    // is not this array's own) when a clone could not be made.
    bool DuplicateObjects();
    // Only the text and picture arrays keep object ids in their slots.
    bool HoldsObjects() const;

    uint32_t fHeaderBytes = 0;
    uint32_t fElementSize = 0;
    uint32_t fCapacity = 0;
    int32_t fCount = 0;
    int32_t fCurrent = 0;
    Handle fBlock = 0;
    VChainListOf<VArrayValue*>* fLinkGroup = nullptr;
    uint8_t fKeepSorted = 0;

private:
    void Exchange(int32_t p, int32_t q, uint8_t* data, int32_t* permutation);
    bool LinkedCountsMatch() const;
};
