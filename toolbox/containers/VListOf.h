// The list interface shared by the array and chain lists, and the iterator
// interface over it. Positions count from 1 (0 = none); every read that finds
// nothing yields the zero element, a T whose bytes are all zero.
#pragma once

#include <cstdint>
#include <cstring>
#include <type_traits>

#include "toolbox/objects/VObject.h"
#include "toolbox/system/memory/VMemoryMgr.h"
#include "toolbox/values/VValueMultiple.h"

template <typename T>
class VIteratorOf;
template <typename T>
class VItemRefOf;

template <typename T>
class VListOf : public VValueMultiple {
    // Elements are moved with block copies and never constructed or destroyed.
    static_assert(std::is_trivially_copyable_v<T>, "list elements are copied byte for byte");

public:
    using VValueMultiple::NewIterator;

    VListOf(const VListOf&) = delete;
    VListOf& operator=(const VListOf&) = delete;

    int32_t GetCount() const override = 0;
    // A reference into this list for code that walks multi-values.
    VItemRef* CreateIterator() override;

    virtual bool IsEmpty() const { return GetCount() == 0; }
    virtual void AddTail(const T& item) = 0;
    virtual void AddHead(const T& item) = 0;
    virtual void Add(const T& item) = 0;
    virtual void Insert(const T& item, int32_t position) = 0;
    virtual T GetFirst() const = 0;
    virtual T GetLast() const = 0;
    virtual T GetAt(int32_t position) const = 0;
    virtual void SetAt(const T& item, int32_t position) = 0;
    virtual void RemoveAt(int32_t position, bool keep) = 0;
    virtual void RemoveAll(bool keep) = 0;
    // The caller owns the iterator (null when memory is exhausted).
    virtual VIteratorOf<T>* NewIterator(int32_t position) = 0;
    virtual void InsertAfter(const T& item, const T& after) = 0;
    virtual void InsertBefore(const T& item, const T& before) = 0;
    virtual int32_t Find(const T& item) const = 0;
    virtual T FindItem(const T& item) const = 0;
    virtual T GetNextOf(const T& item) const = 0;
    virtual T GetPreviousOf(const T& item) const = 0;
    virtual void Remove(const T& item, bool keep) = 0;
    virtual bool IsUnique() const = 0;
    virtual void SetUnique(bool unique) = 0;
    virtual bool IsSame(const T* a, const T* b) const { return std::memcmp(a, b, sizeof(T)) == 0; }
    // Owning lists delete what the element points to; plain lists leave it.
    virtual void DisposeItem(T*) {}

    // One cleared T per instantiation, cleared again on every use so that a
    // caller who wrote into an earlier copy cannot leak into the next one.
    static T ZeroElement() {
        static T zero;
        FillBytes(&zero, sizeof(T), 0);
        return zero;
    }

protected:
    explicit VListOf(int16_t listTag) : VValueMultiple(listTag) {}
};

template <typename T>
class VIteratorOf : public VObject {
public:
    VIteratorOf() = default;
    VIteratorOf(const VIteratorOf&) = delete;
    VIteratorOf& operator=(const VIteratorOf&) = delete;

    virtual void SetList(VListOf<T>* list) = 0;
    virtual T Next() = 0;
    virtual T Current() = 0;
    virtual T Previous() = 0;
    virtual T First() = 0;
    virtual T Last() = 0;
    virtual void SetPosTo(const T& item) = 0;
    virtual void SetPos(int32_t position) = 0;
    virtual int32_t GetPos() const = 0;
};

#include "toolbox/containers/VItemRefOf.h"

template <typename T>
VItemRef* VListOf<T>::CreateIterator() {
    return new VItemRefOf<T>(this);
}
