// Trees of multi-values and the references that walk them.
#include "engine/objects/VValueTree.h"

#include <new>

// The entries of all parents share one vector, so a child hung at any depth of the tree is simply
// another entry. A null parent or child is refused, and a failed push_back leaves the existing
// entries as they were.
bool VValueTree::AttachChild(VValueMultiple* parent, int32_t position, VValueMultiple* child) {
    if (!parent || !child) return false;
    try {
        fEntries.push_back(Entry{parent, VChildListElement{position, child}});
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

std::vector<VValueTree::VChildListElement> VValueTree::ChildListOf(const VValueMultiple* parent) const {
    std::vector<VChildListElement> list;
    for (const Entry& e : fEntries) {
        if (e.parent == parent) list.push_back(e.element);
    }
    return list;
}

// When several children hang under the same element, the one attached first is returned.
VValueMultiple* VValueTree::FindChild(const VValueMultiple* parent, int32_t position) const {
    for (const Entry& e : fEntries) {
        if (e.parent == parent && e.element.position == position) return e.element.child;
    }
    return nullptr;
}

// Counts the whole subtree by recursion: a value of 5 elements with a 3-element child totals 8. No
// value may hang beneath itself, since the recursion ends only at values without children.
int32_t VValueTree::GetTotalCount(const VValueMultiple* value) const {
    if (!value) return 0;
    int64_t total = value->GetCount();
    for (const Entry& e : fEntries) {
        if (e.parent == value) total += GetTotalCount(e.element.child);
    }
    // The sum is kept in 64 bits and capped here, so a huge tree yields INT32_MAX instead of a
    // negative count.
    return total > INT32_MAX ? INT32_MAX : int32_t(total);
}

// The reference starts at level 1 on the root. It is returned even when the move stopped, so
// callers check IsStopped for that and null only for memory.
VTreeItemRef* VValueTree::NewIterator(int32_t value, int32_t operation) {
    VTreeItemRef* ref = new (std::nothrow) VTreeItemRef(*this, fRoot, 1);
    return ref ? ref->Move(value, operation) : nullptr;
}

// ---- references

VTreeItemRef::VTreeItemRef(VValueTree& tree, VValueMultiple* list, uint16_t level)
    : fTree(tree), fList(list), fLevel(level) {}

// The innermost reference is where the walk really stands; each outer one stays on the element
// whose child was entered.
const VTreeItemRef& VTreeItemRef::Innermost() const {
    const VTreeItemRef* ref = this;
    while (ref->fNested) ref = ref->fNested.get();
    return *ref;
}

int16_t VTreeItemRef::GetTag() const { return int16_t(Innermost().fLevel); }
bool VTreeItemRef::IsStopped() const { return Innermost().fStopped != 0; }
bool VTreeItemRef::HasChild() const { return Innermost().FindChild() != nullptr; }
// Looks at this reference's own level, unlike the queries above; on an empty list 0 equals 0, so
// it is true.
bool VTreeItemRef::IsLast() const { return fPosition == Count(); }

int16_t VTreeItemRef::GetListTag() const {
    const VValueMultiple* list = Innermost().fList;
    return list ? list->GetListTag() : int16_t(-1);
}

VValueMultiple* VTreeItemRef::FindChild() const { return fTree.FindChild(fList, fPosition); }

bool VTreeItemRef::AttachChild(VValueMultiple* child) {
    const VTreeItemRef& inner = Innermost();
    return fTree.AttachChild(inner.fList, inner.fPosition, child);
}

// Copies the chain recursively but shares the tree and the lists. If any nested copy fails the
// whole clone is dropped, so a caller never gets a chain cut short at an outer element.
std::unique_ptr<VTreeItemRef> VTreeItemRef::Clone() const {
    std::unique_ptr<VTreeItemRef> copy(new (std::nothrow) VTreeItemRef(fTree, fList, fLevel));
    if (!copy) return nullptr;
    copy->fPosition = fPosition;
    copy->fStopped = fStopped;
    if (fNested) {
        copy->fNested = fNested->Clone();
        if (!copy->fNested) return nullptr;
    }
    return copy;
}

// With 5 elements, 6 becomes 5 and 0 becomes 1, both stopped; an empty list gives 0. The flag is
// only ever set here, so Move clears it beforehand.
void VTreeItemRef::SetPosition(int32_t position) {
    const int32_t count = Count();
    int32_t clamped = position > count ? count : position;
    if (clamped < 1) clamped = count > 0 ? 1 : 0;
    if (clamped != position) fStopped = 1;
    fPosition = clamped;
}

void VTreeItemRef::ClearStoppedChain() {
    for (VTreeItemRef* ref = this; ref; ref = ref->fNested.get()) ref->fStopped = 0;
}

// Code 0 at this level: the entries of the child list decide whether the
// flat position falls on an element of this level or inside a child.
void VTreeItemRef::MoveFlat(int32_t value) {
    fNested.reset();
    int32_t remaining = value;
    int32_t position = value;
    int32_t left = 0;
    bool placed = false;
    // Example: 5 elements, with a 3-element child under element 2. Flat 4 is within 2 + 3, so
    // position is 2 and left is 2, the child's second element. Flat 7 is past 5, so the child's 3
    // are taken off and it lands on element 4.
    for (const VValueTree::VChildListElement& entry : fTree.ChildListOf(fList)) {
        // An element comes before its own child, so a position equal to the entry's is still on
        // this level.
        if (entry.position >= remaining) {
            position = remaining;
            placed = true;
            break;
        }
        const int32_t total = fTree.GetTotalCount(entry.child);
        // The sum is made in 64 bits because total may already be INT32_MAX.
        if (int64_t(remaining) <= int64_t(entry.position) + total) {
            position = entry.position;
            left = remaining - entry.position;
            placed = true;
            break;
        }
        remaining -= total;
    }
    if (!placed) position = remaining;
    SetPosition(position);
    if (fStopped || left <= 0) return;
    Enter();
    // The rest is again a flat position, now within the child, so deeper children are resolved by
    // the same steps.
    if (fNested) fNested->Move(left, kRefFlatPosition);
}

// Code 10 at the innermost reference.
void VTreeItemRef::Enter() {
    VValueMultiple* child = FindChild();
    if (!child) {
        fStopped = 1;
        return;
    }
    fNested.reset(new (std::nothrow) VTreeItemRef(fTree, child, uint16_t(fLevel + 1)));
    if (!fNested) {
        fStopped = 1;
        return;
    }
    // An empty child leaves the nested reference stopped at position 0.
    fNested->Move(1, kRefPosition);
}

// Code 11 at the innermost reference.
void VTreeItemRef::EnterAtLast() {
    Enter();
    if (!fNested) return;
    fNested->SetPosition(fNested->Count());
    // In flat order the last element's own child comes after it, so the descent goes on until a
    // last element has no child.
    if (fNested->FindChild()) fNested->EnterAtLast();
    ClearStoppedChain();
}

VTreeItemRef* VTreeItemRef::Move(int32_t value, int32_t operation) {
    // Clears only this level's flag; nested references clear theirs as the operation is passed
    // down to them.
    fStopped = 0;
    switch (operation) {
        case kRefFlatPosition: MoveFlat(value); return this;
        case kRefPosition:
            fNested.reset();
            SetPosition(value);
            return this;
        case kRefFirst:
            fNested.reset();
            fPosition = 1;
            return this;
        case kRefNextFlat:
            if (fNested) {
                fNested->Move(0, kRefNextFlat);
                // The nested move stops at the child's end, so the walk goes on after the parent
                // element. If that was the last one too, this level stops and its own caller
                // leaves it in the same way.
                if (fNested->IsStopped()) {
                    fNested.reset();
                    SetPosition(fPosition + 1);
                }
            } else if (FindChild()) {
                Enter();
            } else {
                SetPosition(fPosition + 1);
            }
            return this;
        case kRefPreviousFlat:
            if (fNested) {
                fNested->Move(0, kRefPreviousFlat);
                // Dropping the child is the whole step back: this reference still stands on the
                // parent element, which precedes the child's first.
                if (fNested->IsStopped()) fNested.reset();
            } else {
                SetPosition(fPosition - 1);
                if (!fStopped && FindChild()) {
                    EnterAtLast();
                    fStopped = 0;
                }
            }
            return this;
        // These never enter a child. Going back out of one also skips the parent element: from the
        // first element of a child under 3, this lands on 2, where kRefPreviousFlat lands on 3.
        case kRefNextLeaving:
        case kRefPreviousLeaving: {
            const int32_t step = operation == kRefNextLeaving ? 1 : -1;
            if (!fNested) {
                SetPosition(fPosition + step);
            } else if (fNested->fNested) {
                // Passed down until the reference just outside the innermost one handles it, since
                // that one must drop the child and step itself.
                fNested->Move(value, operation);
            } else {
                fNested->Move(0, step > 0 ? kRefNext : kRefPrevious);
                if (fNested->fStopped) {
                    fNested.reset();
                    SetPosition(fPosition + step);
                }
            }
            return this;
        }
        case kRefLeaveChild:
            if (!fNested)
                fStopped = 1;
            else if (fNested->fNested)
                fNested->Move(value, operation);
            else
                fNested.reset();
            return this;
        default: break;
    }
    // An unknown code moves nothing, though this level's stopped flag has already been cleared.
    if (operation < 0 || operation > kRefInnerLast) return this;
    // The rest work at the innermost reference.
    if (fNested) {
        fNested->Move(value, operation);
        return this;
    }
    switch (operation) {
        case kRefInnerFlatPosition: MoveFlat(value); break;
        case kRefInnerPosition: SetPosition(value); break;
        case kRefNext: SetPosition(fPosition + 1); break;
        case kRefPrevious: SetPosition(fPosition - 1); break;
        case kRefEnterChild: Enter(); break;
        case kRefEnterChildAtLast: EnterAtLast(); break;
        case kRefInnerFirst: fPosition = 1; break;
        case kRefInnerLast: fPosition = Count(); break;
        default: break;
    }
    return this;
}
