// The picture language array: each element is a picture value object that
// the array owns, or none. Pictures do not compare and have no stream form
// here; the other accessors keep the value defaults.
#pragma once

#include <cstdint>

#include "engine/objects/VArrayValue.h"

class VArrayImage : public VArrayValue {
public:
    explicit VArrayImage(int32_t count = 0);
    VArrayImage(const VArrayImage& source);
    VArrayImage& operator=(const VArrayImage& source);
    ~VArrayImage() override;

    VValue* Clone() const override;
    bool IsComparable() const override { return false; }
    int32_t GetValueKind() const override { return kValueKindArrayPicture; }
    int32_t GetElementKind() const override { return kValueKindPicture; }

    void GetValue(VValue& target, int32_t index) const override;
    // A picture source is cloned in; anything else empties the element.
    void FromValueOrNull(const VValue& source, int32_t index) override;
    int32_t CompareTo(const VValue&, bool, int32_t) const override { return kCompareNotComparable; }

    void SetCount(int32_t count, bool exact) override;
    // A copy that cannot be completed ends empty rather than partial.
    void DuplicateElements() override {
        if (!DuplicateObjects()) SetCount(0, true);
    }
    void DisposeElements(int32_t from, int32_t n) override { DisposeObjects(from, n); }
    int32_t CompareElements(const void*, const void*) const override { return kCompareNotComparable; }
    int32_t FindElement(const VValue&, int32_t, bool, int32_t) const override { return -1; }
    int32_t LoadFromStream(VStream&, int32_t) override { return kErrNotSupported; }
    int32_t SaveToStream(VStream&, int32_t) override { return kErrNotSupported; }

    VValue* GetElementPointer(int32_t index) const { return ObjectAt(index); }
    void AdoptElement(VValue* picture, int32_t index) { StoreObject(index, picture); }
    VValue* TakeElement(int32_t index) { return ReleaseObject(index); }
    void SetElementClone(const VValue& picture, int32_t index);
    // The picture is taken over and becomes the new last element.
    int32_t AppendPicture(VValue* picture, bool sync);
};
