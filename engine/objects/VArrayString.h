// The text language array: each element is a string object that the array
// owns, or none (a missing element, which reads as empty and sorts first).
#pragma once

#include <cstdint>

#include "engine/objects/VArrayValue.h"
#include "toolbox/strings/VString.h"

class VResourceFile;

class VArrayString : public VArrayValue {
public:
    explicit VArrayString(int32_t count = 0);
    VArrayString(const VArrayString& source);
    VArrayString& operator=(const VArrayString& source);
    ~VArrayString() override;

    VValue* Clone() const override;
    bool IsComparable() const override { return true; }
    int32_t GetValueKind() const override { return kValueKindArrayString; }
    int32_t GetElementKind() const override { return kValueKindString; }

    bool GetBoolean(int32_t index) const override;
    int16_t GetWord(int32_t index) const override;
    int32_t GetLong(int32_t index) const override;
    int32_t GetHour(int32_t index) const override;
    double GetReal(int32_t index) const override;
    VDateRecord GetDate(int32_t index) const override;
    void GetText(VString& out, const VValue* format, int32_t index) const override;
    void GetValue(VValue& target, int32_t index) const override;
    void CopyToValue(VValue& target, int32_t index) const override;

    void FromBoolean(bool v, int32_t index) override;
    void FromWord(int16_t v, int32_t index) override;
    void FromLong(int32_t v, int32_t index) override;
    void FromReal(double v, int32_t index) override;
    void FromHour(int32_t seconds, int32_t index) override;
    void FromDate(const VDateRecord* d, int32_t index) override;
    void FromValue(const VValue& source, int32_t index) override;
    void FromValueSameKind(const VValue& source, int32_t index) override;
    void FromValueOrNull(const VValue& source, int32_t index) override;
    int32_t CompareTo(const VValue& other, bool strict, int32_t index) const override;

    void SetCount(int32_t count, bool exact) override;
    // A copy that cannot be completed ends empty rather than partial.
    void DuplicateElements() override {
        if (!DuplicateObjects()) SetCount(0, true);
    }
    void DisposeElements(int32_t from, int32_t n) override { DisposeObjects(from, n); }
    int32_t CompareElements(const void* a, const void* b) const override;
    int32_t FindElement(const VValue& value, int32_t start, bool forward, int32_t comparison) const override;
    int32_t LoadFromStream(VStream& stream, int32_t tag) override;
    int32_t SaveToStream(VStream& stream, int32_t tag) override;

    // Stores s (taken over, null allowed); an invalid number deletes it.
    void AdoptElement(VString* s, int32_t index);
    // Hands the element object over and leaves the element missing.
    VString* TakeElement(int32_t index);
    int32_t FindValue(const VString* value, int32_t start, bool forward, int32_t comparison) const;

    // The items of the file's 'STR#' list id as new elements.
    void AppendStringList(VResourceFile& file, int16_t id);
    void SetFromStringList(VResourceFile& file, int16_t id);
    // Writes the elements as 'STR#' id (replacing one of that id).
    int16_t SaveAsStringList(VResourceFile& file, int16_t id, const VString* name);

private:
    VString* Element(int32_t index) const { return static_cast<VString*>(ObjectAt(index)); }
    // The element at a valid number, created through make when missing;
    // null for an invalid number or when creation failed.
    template <typename Make>
    VString* ElementOrNew(int32_t index, Make make, bool* created);
};
