// A list kept as a doubly linked chain of small heap nodes, its owning form
// for object pointers, and the iterator that follows the chain node by node.
//
// Nodes never reach disk, so they hold real pointers. A node that cannot be
// allocated drops the insertion and leaves the list as it was.
#pragma once

#include <concepts>
#include <cstdint>
#include <cstring>
#include <new>
#include <type_traits>

#include "toolbox/containers/VListOf.h"
#include "toolbox/objects/VObject.h"

template <typename T>
class VChainIteratorOf;

template <typename T>
class VChainListOf : public VListOf<T> {
public:
    struct Node {
        Node* previous;  // null at the head
        Node* next;      // null at the tail
        T item;
    };

    explicit VChainListOf(int16_t listTag = -1) : VListOf<T>(listTag) {}

    // Frees the nodes only; owners that want the objects deleted call
    // RemoveAll(false) first.
    ~VChainListOf() override { FreeChain(false); }

    int32_t GetCount() const override { return fCount; }

    void AddTail(const T& item) override { Add(item); }

    void AddHead(const T& item) override {
        if (Holds(item)) return;
        Node* node = new (std::nothrow) Node{nullptr, fHead, item};
        if (!node) return;
        if (fHead)
            fHead->previous = node;
        else
            fTail = node;
        fHead = node;
        ++fCount;
    }

    void Add(const T& item) override {
        if (Holds(item)) return;
        Node* node = new (std::nothrow) Node{fTail, nullptr, item};
        if (!node) return;
        if (fTail)
            fTail->next = node;
        else
            fHead = node;
        fTail = node;
        ++fCount;
    }

    void Insert(const T& item, int32_t position) override {
        if (Holds(item)) return;
        if (position <= 1) return AddHead(item);
        if (position > fCount) return Add(item);
        LinkBefore(NodeAt(position), item);
    }

    T GetFirst() const override { return fHead ? fHead->item : Zero(); }
    T GetLast() const override { return fTail ? fTail->item : Zero(); }

    T GetAt(int32_t position) const override {
        const Node* node = NodeAt(position);
        return node ? node->item : Zero();
    }

    void SetAt(const T& item, int32_t position) override {
        if (Node* node = NodeAt(position)) node->item = item;
    }

    void RemoveAt(int32_t position, bool keep) override { RemoveNode(NodeAt(position), keep); }

    void RemoveAll(bool keep) override { FreeChain(!keep); }

    // Both forms: the list's iterator by position, and the multi-value's
    // reference placed by an operation.
    using VValueMultiple::NewIterator;
    VIteratorOf<T>* NewIterator(int32_t position) override;

    void InsertAfter(const T& item, const T& after) override {
        if (Holds(item)) return;
        Node* node = FindNode(after);
        if (!node) return Add(item);
        if (node->next)
            LinkBefore(node->next, item);
        else
            Add(item);
    }

    void InsertBefore(const T& item, const T& before) override {
        if (Holds(item)) return;
        Node* node = FindNode(before);
        if (!node) return Add(item);
        LinkBefore(node, item);
    }

    int32_t Find(const T& item) const override {
        int32_t position = 1;
        for (const Node* node = fHead; node; node = node->next, ++position) {
            if (Equal(node->item, item)) return position;
        }
        return 0;
    }

    T FindItem(const T& item) const override {
        const Node* node = FindNode(item);
        return node ? node->item : Zero();
    }

    T GetNextOf(const T& item) const override {
        const Node* node = FindNode(item);
        return node && node->next ? node->next->item : Zero();
    }

    T GetPreviousOf(const T& item) const override {
        const Node* node = FindNode(item);
        return node && node->previous ? node->previous->item : Zero();
    }

    void Remove(const T& item, bool keep) override { RemoveNode(FindNode(item), keep); }

    bool IsUnique() const override { return fUnique; }
    void SetUnique(bool unique) override { fUnique = unique; }

private:
    friend class VChainIteratorOf<T>;

    static T Zero() { return VListOf<T>::ZeroElement(); }

    // The chain compares items by value, not through IsSame.
    static bool Equal(const T& a, const T& b) {
        if constexpr (std::equality_comparable<T>)
            return a == b;
        else
            return std::memcmp(&a, &b, sizeof(T)) == 0;
    }

    // A unique list refuses an item it already holds. Asking for the item's
    // position rather than comparing FindItem with the zero element also
    // refuses a second zero item.
    bool Holds(const T& item) const { return fUnique && Find(item) > 0; }

    Node* FindNode(const T& item) const {
        for (Node* node = fHead; node; node = node->next) {
            if (Equal(node->item, item)) return node;
        }
        return nullptr;
    }

    // Walks from the nearer end; null outside 1..count.
    Node* NodeAt(int32_t position) const {
        if (position < 1 || position > fCount) return nullptr;
        Node* node;
        if (position > fCount / 2) {
            node = fTail;
            for (int32_t i = fCount; i > position; --i) node = node->previous;
        } else {
            node = fHead;
            for (int32_t i = 1; i < position; ++i) node = node->next;
        }
        return node;
    }

    // Links a new node in front of an existing one.
    void LinkBefore(Node* at, const T& item) {
        Node* node = new (std::nothrow) Node{at->previous, at, item};
        if (!node) return;
        if (at->previous)
            at->previous->next = node;
        else
            fHead = node;
        at->previous = node;
        ++fCount;
    }

    void RemoveNode(Node* node, bool keep) {
        if (!node) return;
        if (node->previous)
            node->previous->next = node->next;
        else
            fHead = node->next;
        if (node->next)
            node->next->previous = node->previous;
        else
            fTail = node->previous;
        --fCount;
        // Disposed once out of the chain, so an object whose destructor looks
        // the list up no longer finds itself there.
        if (!keep) this->DisposeItem(&node->item);
        delete node;
    }

    // Detaches the whole chain before walking it, head to tail, so that
    // disposing of an item cannot reach a half-freed chain.
    void FreeChain(bool dispose) {
        Node* node = fHead;
        fHead = nullptr;
        fTail = nullptr;
        fCount = 0;
        while (node) {
            Node* next = node->next;
            if (dispose) this->DisposeItem(&node->item);
            delete node;
            node = next;
        }
    }

    Node* fHead = nullptr;
    Node* fTail = nullptr;
    int32_t fCount = 0;
    bool fUnique = false;
};

// A chain list that owns the objects its elements point to: removing an
// element without keep deletes the object. Destroying the list does not.
template <typename T>
class VChainListPtrOf : public VChainListOf<T> {
    static_assert(std::is_pointer_v<T>, "an owning list holds object pointers");

public:
    explicit VChainListPtrOf(int16_t listTag = -1) : VChainListOf<T>(listTag) {}

    void DisposeItem(T* item) override {
        static_assert(std::is_base_of_v<VObject, std::remove_cv_t<std::remove_pointer_t<T>>>,
                      "an owning list holds pointers to objects");
        if (*item) delete *item;
    }
};

// Follows a chain list node by node. It keeps its node across list changes,
// so removing the node under it invalidates it.
template <typename T>
class VChainIteratorOf : public VIteratorOf<T> {
    using Node = typename VChainListOf<T>::Node;

public:
    VChainIteratorOf() = default;
    explicit VChainIteratorOf(VChainListOf<T>* list) : fList(list), fNode(list ? BeforeFirst() : nullptr) {}

    // A list that is not a chain list cannot be followed by node and is
    // taken as no list.
    void SetList(VListOf<T>* list) override {
        fList = dynamic_cast<VChainListOf<T>*>(list);
        fNode = fList ? BeforeFirst() : nullptr;
        fPosition = -1;
    }

    T Next() override {
        if (!fList) return Zero();
        if (fNode == BeforeFirst()) return First();
        if (!fNode) return Zero();
        return Step(fNode->next, fPosition + 1);
    }

    T Current() override {
        if (!fList) return Zero();
        if (fNode == BeforeFirst()) return First();
        return fNode ? fNode->item : Zero();
    }

    T Previous() override {
        if (!fList) return Zero();
        if (fNode == BeforeFirst()) return Last();
        if (!fNode) return Zero();
        return Step(fNode->previous, fPosition - 1);
    }

    T First() override {
        if (!fList) return Zero();
        return Step(fList->fHead, 1);
    }

    T Last() override {
        if (!fList) return Zero();
        return Step(fList->fTail, fList->fCount);
    }

    void SetPosTo(const T& item) override {
        int32_t position = 1;
        for (Node* node = fList ? fList->fHead : nullptr; node; node = node->next, ++position) {
            if (fList->IsSame(&item, &node->item)) {
                fNode = node;
                fPosition = position;
                return;
            }
        }
        fNode = nullptr;
        fPosition = 0;
    }

    void SetPos(int32_t position) override {
        if (position == -1) {
            fNode = fList ? BeforeFirst() : nullptr;
            fPosition = -1;
            return;
        }
        fNode = fList ? fList->NodeAt(position) : nullptr;
        fPosition = fNode ? position : 0;
    }

    int32_t GetPos() const override { return fPosition; }

private:
    static T Zero() { return VListOf<T>::ZeroElement(); }

    // The mark for "before the first element": all bits set, never followed.
    static Node* BeforeFirst() { return reinterpret_cast<Node*>(~uintptr_t(0)); }

    T Step(Node* node, int32_t position) {
        fNode = node;
        if (!node) {
            fPosition = 0;
            return Zero();
        }
        fPosition = position;
        return node->item;
    }

    VChainListOf<T>* fList = nullptr;
    Node* fNode = nullptr;
    int32_t fPosition = -1;
};

template <typename T>
VIteratorOf<T>* VChainListOf<T>::NewIterator(int32_t position) {
    auto* iterator = new VChainIteratorOf<T>(this);
    if (iterator) iterator->SetPos(position);
    return iterator;
}
