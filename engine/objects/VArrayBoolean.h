// The boolean language array: elements are bits, least significant first,
// in a block sized in whole bytes. It never sorts or reverses.
#pragma once

#include <cstdint>

#include "engine/objects/VArrayValue.h"

// Presents a packed bit array through the common array value interface. Numeric getters all go
// through GetBoolean and answer 0 or 1, while numeric setters reduce their argument to zero or
// nonzero and go through FromBoolean, so index checking sits in those two methods. The storage
// hooks tell the base class how many bytes and elements a block holds, since a fixed element size
// cannot describe bits.
class VArrayBoolean : public VArrayValue {
public:
    explicit VArrayBoolean(int32_t count = 0);
    VArrayBoolean(const VArrayBoolean& source);
    VArrayBoolean& operator=(const VArrayBoolean& source);

    VValue* Clone() const override;
    bool IsComparable() const override { return true; }
    int32_t GetValueKind() const override { return kValueKindArrayBoolean; }
    int32_t GetElementKind() const override { return kValueKindBoolean; }

    bool GetBoolean(int32_t index) const override;
    int16_t GetWord(int32_t index) const override { return GetBoolean(index) ? 1 : 0; }
    int32_t GetLong(int32_t index) const override { return GetBoolean(index) ? 1 : 0; }
    int32_t GetHour(int32_t index) const override { return GetBoolean(index) ? 1 : 0; }
    double GetReal(int32_t index) const override { return GetBoolean(index) ? 1.0 : 0.0; }
    void CopyToValue(VValue& target, int32_t index) const override;
    void GetValue(VValue& target, int32_t index) const override;

    void FromBoolean(bool v, int32_t index) override;
    void FromWord(int16_t v, int32_t index) override { FromBoolean(v != 0, index); }
    void FromLong(int32_t v, int32_t index) override { FromBoolean(v != 0, index); }
    void FromHour(int32_t seconds, int32_t index) override { FromBoolean(seconds != 0, index); }
    // Both zeros store false; a NaN differs from 0.0 and so stores true.
    void FromReal(double v, int32_t index) override { FromBoolean(v != 0.0, index); }
    void FromValue(const VValue& source, int32_t index) override;
    void FromValueSameKind(const VValue& source, int32_t index) override;
    void FromValueOrNull(const VValue& source, int32_t index) override;
    // False orders before true; strict has no effect.
    int32_t CompareTo(const VValue& other, bool strict, int32_t index) const override;

    // Does nothing, so a sort request through the base interface leaves the elements in place.
    void Sort(bool) override {}
    void Reverse() override {}
    void MoveElements(int32_t from, int32_t to, int32_t n) override;
    void ApplyPermutation(const int32_t* order) override;
    // An element has no address of its own to pass here, so the slot comparison has nothing to
    // tell apart and answers equal.
    int32_t CompareElements(const void*, const void*) const override { return 0; }
    int32_t FindElement(const VValue& value, int32_t start, bool forward, int32_t comparison) const override;
    int32_t LoadFromStream(VStream& stream, int32_t tag) override;
    int32_t SaveToStream(VStream& stream, int32_t tag) override;

    // The comparison code is ignored: the first element equal to value.
    int32_t FindValue(bool value, int32_t start, bool forward, int32_t comparison) const;

protected:
    int64_t BlockSizeFor(int64_t count) const override;
    // Rounds up to whole bytes' worth of elements: 9 gives 16, 8 stays 8, 0 stays 0. The spare
    // bits of the last byte thus count as capacity.
    int64_t CapacityFor(int64_t count) const override { return (count + 7) & ~int64_t(7); }
    void ZeroElements(int32_t first, int32_t last) override;

private:
    // Both take a 1-based index and do not check it; callers run CheckIndex first or loop within
    // the capacity.
    bool Bit(int32_t i) const;
    void SetBit(int32_t i, bool on);
};
