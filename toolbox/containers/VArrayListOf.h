// A list whose elements lie side by side in one relocatable block of the
// default memory manager, its owning form for object pointers, and the
// iterator that walks any list by position.
//
// The block is locked only for the span of one operation, so it may move
// between operations; it grows ten elements ahead and never shrinks while
// elements remain. A growth that fails drops the insertion silently.
#pragma once

#include <cstdint>
#include <cstring>
#include <type_traits>

#include "platform/toolbox/Memory.h"
#include "toolbox/containers/VListOf.h"
#include "toolbox/objects/VObject.h"
#include "toolbox/system/memory/VMemoryMgr.h"

template <typename T>
class VArrayIteratorOf;

template <typename T>
class VArrayListOf : public VListOf<T> {
public:
    VArrayListOf() : VListOf<T>(-1) { fBlock = DefaultMemoryMgr()->NewBlock(0, 0); }

    // Releases the list's own storage only; owners that want the objects
    // deleted call RemoveAll(false) first.
    ~VArrayListOf() override {
        if (fBlock) {
            VMemoryMgr* manager = DefaultMemoryMgr();
            manager->SetBlockSize(fBlock, 0);
            manager->DisposeBlock(fBlock);
            fBlock = 0;
        }
        fCount = 0;
        fCapacity = 0;
    }

    int32_t GetCount() const override { return fCount; }

    void AddTail(const T& item) override { Insert(item, fCount + 1); }
    void AddHead(const T& item) override { Insert(item, 1); }
    void Add(const T& item) override { Insert(item, fCount + 1); }

    void Insert(const T& item, int32_t position) override {
        if (fUnique && Find(item) > 0) return;
        // The item may live in this very block, which growing can move.
        const T copy = item;
        if (position < 1) position = 1;
        if (position > fCount + 1) position = fCount + 1;
        if (fCount + 1 > fCapacity && !Grow()) return;
        {
            Access access(fBlock);
            T* data = access.Data();
            if (!data) return;
            MoveBytes(data + position - 1, data + position, int32_t((fCount - position + 1) * sizeof(T)));
            std::memcpy(data + position - 1, &copy, sizeof(T));
        }
        ++fCount;
    }

    T GetFirst() const override { return GetAt(1); }
    T GetLast() const override { return GetAt(fCount); }

    T GetAt(int32_t position) const override {
        if (position < 1 || position > fCount) return VListOf<T>::ZeroElement();
        Access access(fBlock);
        const T* data = access.Data();
        if (!data) return VListOf<T>::ZeroElement();
        T item;
        std::memcpy(&item, data + position - 1, sizeof(T));
        return item;
    }

    void SetAt(const T& item, int32_t position) override {
        if (position < 1 || position > fCount) return;
        Access access(fBlock);
        if (T* data = access.Data()) std::memcpy(data + position - 1, &item, sizeof(T));
    }

    void RemoveAt(int32_t position, bool keep) override {
        if (position < 1 || position > fCount) return;
        T removed;
        {
            Access access(fBlock);
            T* data = access.Data();
            if (!data) return;
            std::memcpy(&removed, data + position - 1, sizeof(T));
            MoveBytes(data + position, data + position - 1, int32_t((fCount - position) * sizeof(T)));
        }
        --fCount;
        // Disposed once out of the list, so an object whose destructor looks
        // the list up no longer finds itself there.
        if (!keep) this->DisposeItem(&removed);
    }

    void RemoveAll(bool keep) override {
        if (!keep && fCount > 0) {
            Access access(fBlock);
            if (T* data = access.Data()) {
                for (int32_t i = fCount; i >= 1; --i) this->DisposeItem(data + i - 1);
            }
        }
        if (fBlock) DefaultMemoryMgr()->SetBlockSize(fBlock, 0);
        fCount = 0;
        fCapacity = 0;
    }

    // Both forms: the list's iterator by position, and the multi-value's
    // reference placed by an operation.
    using VValueMultiple::NewIterator;
    VIteratorOf<T>* NewIterator(int32_t position) override;

    void InsertAfter(const T& item, const T& after) override { Insert(item, Find(after) + 1); }
    void InsertBefore(const T& item, const T& before) override { Insert(item, Find(before)); }

    int32_t Find(const T& item) const override {
        if (fCount == 0) return 0;
        Access access(fBlock);
        const T* data = access.Data();
        if (!data) return 0;
        for (int32_t i = 1; i <= fCount; ++i) {
            if (this->IsSame(data + i - 1, &item)) return i;
        }
        return 0;
    }

    T FindItem(const T& item) const override {
        int32_t position = Find(item);
        return position > 0 ? GetAt(position) : VListOf<T>::ZeroElement();
    }

    T GetNextOf(const T& item) const override { return GetAt(Find(item) + 1); }
    T GetPreviousOf(const T& item) const override { return GetAt(Find(item) - 1); }

    void Remove(const T& item, bool keep) override { RemoveAt(Find(item), keep); }

    bool IsUnique() const override { return fUnique; }
    void SetUnique(bool unique) override { fUnique = unique; }

    // Locks the block and answers the address of element 1 (null when the
    // list has no block); the address holds until UnlockItems.
    T* LockItems() { return fBlock ? static_cast<T*>(DefaultMemoryMgr()->LockBlock(fBlock)) : nullptr; }
    void UnlockItems() {
        if (fBlock) DefaultMemoryMgr()->UnlockBlock(fBlock);
    }

    int32_t GetCapacity() const { return fCapacity; }

private:
    // Locks the block for one operation and leaves it as it found it, so an
    // operation called while the caller holds LockItems keeps the lock.
    class Access {
    public:
        explicit Access(Handle block) : fBlock(block) {
            if (!fBlock) return;
            VMemoryMgr* manager = DefaultMemoryMgr();
            fWasLocked = manager->IsBlockLocked(fBlock);
            fData = static_cast<T*>(manager->LockBlock(fBlock));
        }
        ~Access() {
            if (fBlock && !fWasLocked) DefaultMemoryMgr()->UnlockBlock(fBlock);
        }
        Access(const Access&) = delete;
        Access& operator=(const Access&) = delete;
        T* Data() const { return fData; }

    private:
        Handle fBlock;
        bool fWasLocked = false;
        T* fData = nullptr;
    };

    // Room for count + 11 elements, the new bytes cleared.
    bool Grow() {
        const int64_t wanted = int64_t(fCount) + 11;
        const int64_t bytes = wanted * int64_t(sizeof(T));
        if (bytes > mac::kMaxBlockSize) return false;
        VMemoryMgr* manager = DefaultMemoryMgr();
        if (!fBlock) fBlock = manager->NewBlock(0, 0);
        if (!fBlock || !manager->SetBlockSizeCleared(fBlock, uint32_t(bytes))) return false;
        fCapacity = int32_t(wanted);
        return true;
    }

    Handle fBlock = 0;
    int32_t fCount = 0;
    int32_t fCapacity = 0;
    bool fUnique = false;
};

// An array list that owns the objects its elements point to: removing an
// element without keep deletes the object. Destroying the list does not.
template <typename T>
class VArrayListPtrOf : public VArrayListOf<T> {
    static_assert(std::is_pointer_v<T>, "an owning list holds object pointers");

public:
    void DisposeItem(T* item) override {
        static_assert(std::is_base_of_v<VObject, std::remove_cv_t<std::remove_pointer_t<T>>>,
                      "an owning list holds pointers to objects");
        if (*item) delete *item;
    }
};

// Walks any list by position: -1 before the first element, 0 none,
// 1..count at that element. List changes do not move it.
template <typename T>
class VArrayIteratorOf : public VIteratorOf<T> {
public:
    VArrayIteratorOf() = default;
    explicit VArrayIteratorOf(VListOf<T>* list) : fList(list) {}

    void SetList(VListOf<T>* list) override {
        fList = list;
        fPosition = -1;
    }

    T Next() override {
        if (!fList) return Zero();
        if (fPosition == -1) return First();
        if (fPosition == 0) return Zero();
        if (fPosition < fList->GetCount()) return fList->GetAt(++fPosition);
        fPosition = 0;
        return Zero();
    }

    T Current() override {
        if (!fList) return Zero();
        if (fPosition == -1) return First();
        if (fPosition == 0) return Zero();
        return fList->GetAt(fPosition);
    }

    T Previous() override {
        if (!fList) return Zero();
        if (fPosition == -1) return Last();
        if (fPosition > 1) return fList->GetAt(--fPosition);
        fPosition = 0;
        return Zero();
    }

    T First() override {
        if (!fList) return Zero();
        if (fList->GetCount() >= 1) {
            fPosition = 1;
            return fList->GetAt(1);
        }
        fPosition = 0;
        return Zero();
    }

    T Last() override {
        if (!fList) return Zero();
        fPosition = fList->GetCount();
        return fList->GetAt(fPosition);
    }

    void SetPosTo(const T& item) override { fPosition = fList ? fList->Find(item) : 0; }

    void SetPos(int32_t position) override {
        const int32_t count = fList ? fList->GetCount() : 0;
        if (position == -1 || (position >= 0 && position <= count))
            fPosition = position;
        else
            fPosition = 0;
    }

    int32_t GetPos() const override { return fPosition; }

private:
    static T Zero() { return VListOf<T>::ZeroElement(); }

    VListOf<T>* fList = nullptr;
    int32_t fPosition = -1;
};

template <typename T>
VIteratorOf<T>* VArrayListOf<T>::NewIterator(int32_t position) {
    auto* iterator = new VArrayIteratorOf<T>(this);
    if (iterator) iterator->SetPos(position);
    return iterator;
}
