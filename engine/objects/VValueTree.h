// Multi-values with child multi-values hung under single elements, and the
// item reference that walks such a tree along one level or in depth-first
// (flat) order, entering and leaving children through a chain of nested
// references.
//
// The toolbox's multi-value bases carry no child lists (nothing below the
// engine attaches children), so the tree keeps them: one entry per attached
// child, in order of attachment, naming the parent value, the parent's
// element after which the child's elements come, and the child. Children
// are not owned. Flat positions assume children were attached in ascending
// position order.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "toolbox/values/VValueMultiple.h"

class VTreeItemRef;

class VValueTree {
public:
    struct VChildListElement {
        int32_t position;
        VValueMultiple* child;
        bool operator==(const VChildListElement&) const = default;
    };

    explicit VValueTree(VValueMultiple* root) : fRoot(root) {}

    VValueMultiple* GetRoot() const { return fRoot; }
    // Appends the entry (position, child) to parent's child list; false when
    // memory ran out.
    bool AttachChild(VValueMultiple* parent, int32_t position, VValueMultiple* child);
    // The child attached to parent at position; null when there is none.
    VValueMultiple* FindChild(const VValueMultiple* parent, int32_t position) const;
    // The value's element count plus the total count of each of its children.
    int32_t GetTotalCount(const VValueMultiple* value) const;
    // A reference on the root (owned by the caller) placed by Move(value,
    // operation); null when memory ran out.
    VTreeItemRef* NewIterator(int32_t value, int32_t operation);

private:
    friend class VTreeItemRef;
    // parent's entries in order of attachment.
    std::vector<VChildListElement> ChildListOf(const VValueMultiple* parent) const;

    struct Entry {
        const VValueMultiple* parent;
        VChildListElement element;
    };
    VValueMultiple* fRoot;
    std::vector<Entry> fEntries;
};

// Operation codes of VTreeItemRef::Move.
enum : int32_t {
    kRefFlatPosition = 0,       // flat position value at this level
    kRefPosition = 1,           // position value at this level
    kRefInnerFlatPosition = 2,  // code 0 at the innermost reference
    kRefInnerPosition = 3,      // code 1 at the innermost reference
    kRefNextFlat = 4,
    kRefPreviousFlat = 5,
    kRefNext = 6,  // next element at the innermost reference
    kRefPrevious = 7,
    kRefNextLeaving = 8,  // next at the innermost level, leaving an exhausted child
    kRefPreviousLeaving = 9,
    kRefEnterChild = 10,        // at the child's first element
    kRefEnterChildAtLast = 11,  // at the child's last element in flat order
    kRefLeaveChild = 12,
    kRefFirst = 13,  // first element at this level
    kRefInnerFirst = 14,
    kRefInnerLast = 15,
};

class VTreeItemRef {
public:
    VTreeItemRef(VValueTree& tree, VValueMultiple* list, uint16_t level);
    VTreeItemRef(const VTreeItemRef&) = delete;
    VTreeItemRef& operator=(const VTreeItemRef&) = delete;

    // Moves by one of the numbered operations; positions are clamped and
    // a move that cannot go as asked sets the stopped flag.
    VTreeItemRef* Move(int32_t value, int32_t operation);
    void MoveTo(int32_t operation) { Move(0, operation); }

    // Of the innermost reference of the chain.
    int16_t GetTag() const;
    bool HasChild() const;
    bool IsStopped() const;
    int16_t GetListTag() const;
    // At this reference's level.
    VValueMultiple* GetList() const { return fList; }
    int32_t GetPosition() const { return fPosition; }
    uint16_t GetLevel() const { return fLevel; }
    VTreeItemRef* GetNested() const { return fNested.get(); }
    const VTreeItemRef& Innermost() const;
    bool IsLast() const;
    bool IsFirst() const { return fPosition == 1; }
    VValueMultiple* FindChild() const;
    // Attaches child at the innermost reference's position.
    bool AttachChild(VValueMultiple* child);
    // A separate reference at the same place, nested chain included.
    std::unique_ptr<VTreeItemRef> Clone() const;

private:
    friend class VValueTree;
    int32_t Count() const { return fList ? fList->GetCount() : 0; }
    void SetPosition(int32_t position);  // clamps to 1..count
    void MoveFlat(int32_t value);
    void Enter();
    void EnterAtLast();
    void ClearStoppedChain();

    VValueTree& fTree;
    VValueMultiple* fList;
    uint16_t fLevel;
    std::unique_ptr<VTreeItemRef> fNested;
    int32_t fPosition = 0;
    uint8_t fStopped = 1;
};
