// The picture language array.
#include "engine/objects/VArrayImage.h"

// Manages an array whose slots refer to picture objects it owns. Copies therefore take the slots
// first and then duplicate the objects behind them, and shrinking disposes objects before the
// slots go. Adding a picture hands its ownership to the array.
VArrayImage::VArrayImage(int32_t count) {
    fElementSize = 4;
    SetCount(count, false);
}

VArrayImage::VArrayImage(const VArrayImage& source) : VArrayValue() {
    CopyStorage(source);
    DuplicateElements();
}

VArrayImage& VArrayImage::operator=(const VArrayImage& source) {
    // Emptying the array below would destroy the source's own pictures if both were the same
    // object.
    if (&source == this) return *this;
    SetCount(0, false);
    CopyStorage(source);
    DuplicateElements();
    return *this;
}

// Done here because a base destructor can no longer reach this class's overrides.
VArrayImage::~VArrayImage() { DisposeElements(1, fCount); }

VValue* VArrayImage::Clone() const {
    VArrayImage* copy = new VArrayImage(*this);
    if (copy && copy->GetCount() != GetCount()) {
        delete copy;
        copy = nullptr;
    }
    return copy;
}

void VArrayImage::SetCount(int32_t count, bool exact) {
    if (count < 0) count = 0;
    // Going from 5 to 3 disposes 2 objects starting at element 4, before the base class drops the
    // slots that lead to them.
    if (count < fCount) DisposeObjects(count + 1, fCount - count);
    VArrayValue::SetCount(count, exact);
}

void VArrayImage::GetValue(VValue& target, int32_t index) const {
    if (const VValue* picture = ObjectAt(index))
        target.FromValueOrNull(*picture, -1);
    else
        target.Clear();
}

void VArrayImage::FromValueOrNull(const VValue& source, int32_t index) {
    if (!CheckIndex(&index)) return;
    // The clone becomes the array's property; the source keeps its own picture.
    StoreObject(index, source.GetValueKind() == kValueKindPicture ? source.Clone() : nullptr);
}

void VArrayImage::SetElementClone(const VValue& picture, int32_t index) { AdoptElement(picture.Clone(), index); }

int32_t VArrayImage::AppendPicture(VValue* picture, bool sync) {
    int32_t saved = 0;
    const int32_t number = OpenAppendedElement(sync, &saved);
    AdoptElement(picture, number > 0 ? number : 0);  // 0 deletes it: no element
    // Puts back the current element saved when the new one was opened.
    fCurrent = saved;
    return number;
}
