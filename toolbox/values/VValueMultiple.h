// The base of values that hold several elements (the list templates, and the
// engine's language arrays later), and the item reference that marks one
// position inside such a value.
//
// They live in the toolbox because toolbox lists derive from them while the
// engine extends them; a lower library must not reach up for its bases.
// Children hung under single elements (the child list) are not attached by
// anything yet, so every reference is one level deep: flat and level
// positions coincide and the tree moves reduce to moves along one level.
#pragma once

#include <cstdint>

#include "toolbox/objects/VObject.h"
#include "toolbox/strings/VValue.h"

class VItemRef;
template <typename T>
class VArrayListOf;

class VValueMultiple : public VValue {
public:
    // One entry of the child list: the child's elements come after the
    // parent's element at position.
    struct VChildListElement {
        int32_t position;
        VValueMultiple* child;
    };

    // -1 for the arrays and for the lists that have no tag of their own.
    explicit VValueMultiple(int16_t listTag);
    VValueMultiple(const VValueMultiple&) = delete;
    VValueMultiple& operator=(const VValueMultiple&) = delete;
    ~VValueMultiple() override;

    VValue* Clone() const override { return nullptr; }
    bool IsComparable() const override { return false; }
    int32_t GetValueKind() const override { return kValueKindEmpty; }
    int32_t CompareTo(const VValue&, bool, int32_t) const override { return kCompareNotComparable; }

    // A new reference (the caller owns it), placed by Move(value, operation);
    // null when the value gives no references.
    virtual VItemRef* NewIterator(int32_t value, int32_t operation);
    // The length of the value's flat order, children included.
    virtual int32_t GetTotalCount() const;
    virtual int32_t GetCount() const = 0;
    virtual VItemRef* CreateIterator();

    int16_t GetListTag() const { return fListTag; }
    // The value owns the attached object and deletes it with itself; setting
    // a new one deletes the previous one.
    void SetAttachedObject(VObject* object);
    VObject* GetAttachedObject() const { return fAttachedObject; }

private:
    VObject* fAttachedObject = nullptr;
    VArrayListOf<VChildListElement>* fChildList = nullptr;
    void* fReserved = nullptr;
    int16_t fListTag;
};

// A position inside a multi-value. References are created by
// VValueMultiple::NewIterator, owned by their caller and must not outlive
// their value.
class VItemRef : public VObject {
public:
    VItemRef() = default;
    VItemRef(const VItemRef&) = delete;
    VItemRef& operator=(const VItemRef&) = delete;
    ~VItemRef() override;

    // The level of the innermost reference of the chain.
    virtual int16_t GetTag();
    virtual bool HasChild();
    virtual VValueMultiple* GetList() = 0;
    virtual int16_t GetListTag() = 0;
    virtual VItemRef* Clone() = 0;
    virtual bool IsLast() = 0;
    virtual bool IsFirst() = 0;

    // Moves the reference by one of the numbered operations (1 position at
    // this level, 6 next, 7 previous, 13/14 first, 15 last, ...); a move that
    // cannot go as asked clamps and sets the stopped flag.
    VItemRef* Move(int32_t value, int32_t operation);
    void MoveTo(int32_t operation) { Move(0, operation); }
    bool IsStopped() const;

    int32_t GetPosition() const { return fPosition; }
    uint16_t GetLevel() const { return fLevel; }
    VItemRef* GetNested() const { return fNested; }

protected:
    // Gives target this reference's level, position, stopped flag and a clone
    // of the nested chain; false when the chain could not be cloned.
    bool CopyStateTo(VItemRef& target) const;

private:
    friend class VValueMultiple;

    const VItemRef* Innermost() const;
    void SetPositionClamped(int32_t position);

    uint16_t fLevel = 1;
    VItemRef* fNested = nullptr;
    int32_t fPosition = 0;
    uint8_t fStopped = 1;
};
