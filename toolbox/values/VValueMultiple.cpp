// Multi-element values and the item references that walk them.
#include "toolbox/values/VValueMultiple.h"

// An item reference is a chain of VItemRef objects linked through fNested, and the innermost one
// holds the level and stopped flag that callers read. NewIterator gets a fresh reference from the
// subclass's CreateIterator, resets it, and lets Move place it. Move works on the innermost
// reference, except that operations 0, 1 and 13 drop the nested chain first. Relative moves and
// moves to a given position go through SetPositionClamped, which asks the list for its current
// count.
VValueMultiple::VValueMultiple(int16_t listTag) : fListTag(listTag) {}

VValueMultiple::~VValueMultiple() {
    delete fAttachedObject;
    fAttachedObject = nullptr;
}

void VValueMultiple::SetAttachedObject(VObject* object) {
    // Without this test, setting the same object again would delete it and keep a dangling
    // pointer. Null detaches and deletes the current object.
    if (object == fAttachedObject) return;
    delete fAttachedObject;
    fAttachedObject = object;
}

VItemRef* VValueMultiple::NewIterator(int32_t value, int32_t operation) {
    VItemRef* ref = CreateIterator();
    if (!ref) return nullptr;
    ref->fLevel = 1;
    ref->fNested = nullptr;
    ref->fPosition = 0;
    ref->fStopped = 1;
    return ref->Move(value, operation);
}

// No child is ever attached, so the flat order is the value's own.
int32_t VValueMultiple::GetTotalCount() const { return GetCount(); }

// Null makes NewIterator give null too, so a value offers references only by overriding this.
VItemRef* VValueMultiple::CreateIterator() { return nullptr; }

// ---- VItemRef ----

VItemRef::~VItemRef() {
    // Each nested reference deletes its own in turn, so the whole chain goes.
    delete fNested;
    fNested = nullptr;
}

const VItemRef* VItemRef::Innermost() const {
    const VItemRef* ref = this;
    while (ref->fNested) ref = ref->fNested;
    return ref;
}

int16_t VItemRef::GetTag() { return int16_t(Innermost()->fLevel); }

bool VItemRef::HasChild() { return false; }

bool VItemRef::IsStopped() const { return Innermost()->fStopped != 0; }

void VItemRef::SetPositionClamped(int32_t position) {
    VValueMultiple* list = GetList();
    const int32_t count = list ? list->GetCount() : 0;
    int32_t clamped = position;
    // With 5 elements, 7 becomes 5 and 0 becomes 1, both stopped. In an empty list 1 becomes 0,
    // stopped, while 0 stays 0 and does not stop.
    if (clamped > count) clamped = count;
    if (clamped < 1) clamped = count > 0 ? 1 : 0;
    if (clamped != position) fStopped = 1;
    fPosition = clamped;
}

VItemRef* VItemRef::Move(int32_t value, int32_t operation) {
    fStopped = 0;
    switch (operation) {
        case 0:
        case 1:
        case 13:
            // Positions at this level leave any child.
            delete fNested;
            fNested = nullptr;
            if (operation == 13)
                fPosition = 1;
            else
                SetPositionClamped(value);
            return this;
        default: break;
    }
    if (operation < 0 || operation > 15) return this;
    if (fNested) {
        // The nested reference sets its own stopped flag, which IsStopped reads; the caller still
        // gets the outer reference back.
        fNested->Move(value, operation);
        return this;
    }
    switch (operation) {
        case 2:
        case 3: SetPositionClamped(value); break;
        case 4:
        case 6:
        case 8: SetPositionClamped(fPosition + 1); break;
        case 5:
        case 7:
        case 9: SetPositionClamped(fPosition - 1); break;
        case 10:
        case 11:
        case 12:
            // No child to enter or to leave.
            fStopped = 1;
            break;
        case 14: fPosition = 1; break;
        case 15: {
            VValueMultiple* list = GetList();
            fPosition = list ? list->GetCount() : 0;
            break;
        }
        default: break;
    }
    return this;
}

bool VItemRef::CopyStateTo(VItemRef& target) const {
    delete target.fNested;
    // Cleared before cloning, so a failed clone leaves target without a chain but still valid to
    // delete.
    target.fNested = nullptr;
    target.fLevel = fLevel;
    target.fPosition = fPosition;
    target.fStopped = fStopped;
    if (fNested) {
        target.fNested = fNested->Clone();
        if (!target.fNested) return false;
    }
    return true;
}
