// The date language array: elements are day, month, year records. Its
// setter does not re-sort; the other scalar accessors keep the defaults.
#pragma once

#include <cstdint>

#include "engine/objects/VArrayScalar.h"

// Gives date records the array value interface on top of the scalar template, which supplies the
// typed Load and Store. Reads copy a whole record out, so callers hold no pointer into the block.
// Writes from other values pass through FromDate, and comparisons and searches share CompareDates.
class VArrayDate : public VArrayScalarOf<VDateRecord> {
public:
    explicit VArrayDate(int32_t count = 0);
    VArrayDate(const VArrayDate& source);
    VArrayDate& operator=(const VArrayDate& source);

    VValue* Clone() const override;
    bool IsComparable() const override { return true; }
    int32_t GetValueKind() const override { return kValueKindArrayDate; }
    int32_t GetElementKind() const override { return kValueKindDate; }

    VDateRecord GetDate(int32_t index) const override { return Load(index); }
    void GetValue(VValue& target, int32_t index) const override;
    void GetText(VString& out, const VValue* format, int32_t index) const override;
    // A null pointer is accepted and changes nothing.
    void FromDate(const VDateRecord* d, int32_t index) override;
    void FromValueSameKind(const VValue& source, int32_t index) override;
    void FromValueOrNull(const VValue& source, int32_t index) override;
    // The strict flag is ignored; dates have one ordering.
    int32_t CompareTo(const VValue& other, bool strict, int32_t index) const override;
    // Both pointers must address complete date records, since each is read at full record size.
    int32_t CompareElements(const void* a, const void* b) const override;
    int32_t FindElement(const VValue& value, int32_t start, bool forward, int32_t comparison) const override;
    int32_t LoadFromStream(VStream& stream, int32_t tag) override;
    int32_t SaveToStream(VStream& stream, int32_t tag) override;

    // The date is passed by pointer, and null finds nothing.
    int32_t FindValue(const VDateRecord* value, int32_t start, bool forward, int32_t comparison) const;
};

// Year, then month, then day: -1, 0 or 1.
int32_t CompareDates(const VDateRecord& a, const VDateRecord& b);
