// The numeric language arrays: words, longs, reals and times. Each stores its
// elements unboxed and converts through the value interface as its kind's
// rules say; the native setter re-sorts a keep-sorted array.
#pragma once

#include <cstdint>

#include "engine/objects/VArrayScalar.h"

// Four array classes keep int16_t, int32_t or double elements as raw bytes in the block that
// VArrayValue manages; they differ in element type and in the kinds they report. Every inline
// element getter goes through Load and every inline setter through Store, so the one-based number,
// with -1 for the current element, is checked there: an invalid one reads as zero and writes
// nothing. Store only copies bytes and does not restore the order of a keep-sorted array. The base
// class sorts through the CompareElements override, and reals enter the integer arrays through
// TruncateReal.
class VArrayWord : public VArrayScalarOf<int16_t> {
public:
    // The base constructor sets fElementSize to sizeof(int16_t) before this constructor's body
    // runs; SetCount needs that size to work out the block.
    explicit VArrayWord(int32_t count = 0);
    VArrayWord(const VArrayWord& source);
    VArrayWord& operator=(const VArrayWord& source);

    VValue* Clone() const override;
    bool IsComparable() const override { return true; }
    bool IsNumeric() const override { return true; }
    // Names the whole array. SaveBlockToStream writes this kind ahead of the count when the tag is
    // kTagVVAL, so changing it changes the stored form.
    int32_t GetValueKind() const override { return kValueKindArrayWord; }
    // Names one element. CopyFrom compares this kind and ignores a source whose answer differs, so
    // a word array does not take over a long array's block.
    int32_t GetElementKind() const override { return kValueKindWord; }

    // Any nonzero element counts as true; an invalid number loads zero and so reads as false.
    bool GetBoolean(int32_t index) const override { return Load(index) != 0; }
    int16_t GetWord(int32_t index) const override { return Load(index); }
    int32_t GetLong(int32_t index) const override { return Load(index); }
    int32_t GetHour(int32_t index) const override { return Load(index); }
    double GetReal(int32_t index) const override { return Load(index); }
    void CopyToValue(VValue& target, int32_t index) const override;
    void GetValue(VValue& target, int32_t index) const override;
    void GetText(VString& out, const VValue* format, int32_t index) const override;

    void FromBoolean(bool v, int32_t index) override { Store(v ? 1 : 0, index); }
    void FromWord(int16_t v, int32_t index) override;
    // The cast keeps the low 16 bits instead of clamping: 70000 is stored as 4464.
    void FromLong(int32_t v, int32_t index) override { Store(int16_t(v), index); }
    void FromHour(int32_t seconds, int32_t index) override { Store(int16_t(seconds), index); }
    // Works in two steps: TruncateReal drops the fraction and clamps to 32 bits, which gives the
    // cast a defined input, and then the low 16 bits are kept. -3.9 is stored as -3.
    void FromReal(double v, int32_t index) override { Store(int16_t(TruncateReal(v)), index); }
    void FromValue(const VValue& source, int32_t index) override;
    void FromValueSameKind(const VValue& source, int32_t index) override;
    void FromValueOrNull(const VValue& source, int32_t index) override;
    int32_t CompareTo(const VValue& other, bool strict, int32_t index) const override;
    // Sort and CompareElementsAt pass addresses of raw elements inside the block, not element
    // numbers. Sort uses only the sign of the answer, which it flips for a descending order.
    int32_t CompareElements(const void* a, const void* b) const override;
    int32_t FindElement(const VValue& value, int32_t start, bool forward, int32_t comparison) const override;
    int32_t LoadFromStream(VStream& stream, int32_t tag) override;
    int32_t SaveToStream(VStream& stream, int32_t tag) override;

    int32_t FindValue(int16_t value, int32_t start, bool forward, int32_t comparison) const;
    void SetFromBuffer(const int16_t* values, int32_t n);
    // The largest element; -32768 for an empty array.
    int16_t GetMax() const;
};

// Words, longs and seconds all fit an element unchanged, and reals are cut to its range on the way
// in. Reading as a word is the one way out that narrows.
class VArrayLong : public VArrayScalarOf<int32_t> {
public:
    explicit VArrayLong(int32_t count = 0);
    VArrayLong(const VArrayLong& source);
    VArrayLong& operator=(const VArrayLong& source);

    VValue* Clone() const override;
    bool IsComparable() const override { return true; }
    bool IsNumeric() const override { return true; }
    int32_t GetValueKind() const override { return kValueKindArrayLong; }
    // Elements are 4 bytes wide, like the object ids of a text array. HoldsObjects tells the two
    // apart by this kind, which keeps the base class from looking up or deleting objects by these
    // numbers.
    int32_t GetElementKind() const override { return kValueKindLong; }

    bool GetBoolean(int32_t index) const override { return Load(index) != 0; }
    // Keeps the low 16 bits, so 65537 reads as 1.
    int16_t GetWord(int32_t index) const override { return int16_t(Load(index)); }
    int32_t GetLong(int32_t index) const override { return Load(index); }
    // Hours travel as a count of seconds (see FromHour), so the number passes through with no
    // conversion.
    int32_t GetHour(int32_t index) const override { return Load(index); }
    double GetReal(int32_t index) const override { return Load(index); }
    void CopyToValue(VValue& target, int32_t index) const override;
    void GetValue(VValue& target, int32_t index) const override;
    void GetText(VString& out, const VValue* format, int32_t index) const override;

    void FromBoolean(bool v, int32_t index) override { Store(v ? 1 : 0, index); }
    void FromWord(int16_t v, int32_t index) override { Store(v, index); }
    void FromLong(int32_t v, int32_t index) override;
    void FromHour(int32_t seconds, int32_t index) override { Store(seconds, index); }
    // 2.9 is stored as 2, 3000000000.0 as 2147483647 and a NaN as 0, so each real gives a defined
    // element.
    void FromReal(double v, int32_t index) override { Store(TruncateReal(v), index); }
    void FromValue(const VValue& source, int32_t index) override;
    void FromValueSameKind(const VValue& source, int32_t index) override;
    void FromValueOrNull(const VValue& source, int32_t index) override;
    int32_t CompareTo(const VValue& other, bool strict, int32_t index) const override;
    int32_t CompareElements(const void* a, const void* b) const override;
    int32_t FindElement(const VValue& value, int32_t start, bool forward, int32_t comparison) const override;
    int32_t LoadFromStream(VStream& stream, int32_t tag) override;
    int32_t SaveToStream(VStream& stream, int32_t tag) override;

    int32_t FindValue(int32_t value, int32_t start, bool forward, int32_t comparison) const;
    void SetFromBuffer(const int32_t* values, int32_t n);
};

class VArrayReal : public VArrayScalarOf<double> {
public:
    explicit VArrayReal(int32_t count = 0);
    VArrayReal(const VArrayReal& source);
    VArrayReal& operator=(const VArrayReal& source);

    VValue* Clone() const override;
    bool IsComparable() const override { return true; }
    bool IsNumeric() const override { return true; }
    int32_t GetValueKind() const override { return kValueKindArrayReal; }
    int32_t GetElementKind() const override { return kValueKindReal; }

    // Tests the real before any truncation, so 0.5 reads as true although GetLong gives 0 for it.
    // A NaN differs from 0.0 and reads as true too, while -0.0 reads as false.
    bool GetBoolean(int32_t index) const override { return Load(index) != 0.0; }
    // TruncateReal comes first because casting an out-of-range double straight to int16_t is
    // undefined in C++. The low 16 bits of its answer remain: 70000.5 gives 70000 and then 4464.
    int16_t GetWord(int32_t index) const override { return int16_t(TruncateReal(Load(index))); }
    // The fraction is dropped on both sides of zero: 7.9 reads as 7 and -7.9 as -7.
    int32_t GetLong(int32_t index) const override { return TruncateReal(Load(index)); }
    int32_t GetHour(int32_t index) const override { return TruncateReal(Load(index)); }
    double GetReal(int32_t index) const override { return Load(index); }
    void CopyToValue(VValue& target, int32_t index) const override;
    void GetValue(VValue& target, int32_t index) const override;
    void GetText(VString& out, const VValue* format, int32_t index) const override;

    void FromBoolean(bool v, int32_t index) override { Store(v ? 1.0 : 0.0, index); }
    void FromWord(int16_t v, int32_t index) override { Store(v, index); }
    // A double holds each int32_t exactly, so GetLong returns a stored long unchanged.
    void FromLong(int32_t v, int32_t index) override { Store(v, index); }
    void FromHour(int32_t seconds, int32_t index) override { Store(seconds, index); }
    void FromReal(double v, int32_t index) override;
    void FromValue(const VValue& source, int32_t index) override;
    void FromValueSameKind(const VValue& source, int32_t index) override;
    void FromValueOrNull(const VValue& source, int32_t index) override;
    int32_t CompareTo(const VValue& other, bool strict, int32_t index) const override;
    int32_t CompareElements(const void* a, const void* b) const override;
    int32_t FindElement(const VValue& value, int32_t start, bool forward, int32_t comparison) const override;
    int32_t LoadFromStream(VStream& stream, int32_t tag) override;
    int32_t SaveToStream(VStream& stream, int32_t tag) override;

    int32_t FindValue(double value, int32_t start, bool forward, int32_t comparison) const;
    void SetFromBuffer(const double* values, int32_t n);
    void AppendFromBuffer(const double* values, int32_t n);
    double GetSum() const;
    double GetMean() const;
    // The sum of the squared deviations from the mean.
    double GetSumOfSquares() const;
    // The population variance.
    double GetVariance() const;
};

// Has the same int32_t storage and the same getters as VArrayLong, with seconds as the number.
// What sets it apart is the pair of kinds it reports and its native setter: FromHour is the one
// defined out of line here, while FromLong is a plain Store.
class VArrayHour : public VArrayScalarOf<int32_t> {
public:
    explicit VArrayHour(int32_t count = 0);
    VArrayHour(const VArrayHour& source);
    VArrayHour& operator=(const VArrayHour& source);

    VValue* Clone() const override;
    bool IsComparable() const override { return true; }
    bool IsNumeric() const override { return true; }
    int32_t GetValueKind() const override { return kValueKindArrayHour; }
    // Because this differs from kValueKindLong, CopyFrom does not mix hour and long arrays, even
    // though their elements have the same layout.
    int32_t GetElementKind() const override { return kValueKindHour; }

    bool GetBoolean(int32_t index) const override { return Load(index) != 0; }
    int16_t GetWord(int32_t index) const override { return int16_t(Load(index)); }
    int32_t GetLong(int32_t index) const override { return Load(index); }
    int32_t GetHour(int32_t index) const override { return Load(index); }
    double GetReal(int32_t index) const override { return Load(index); }
    void CopyToValue(VValue& target, int32_t index) const override;
    void GetValue(VValue& target, int32_t index) const override;
    void GetText(VString& out, const VValue* format, int32_t index) const override;

    void FromBoolean(bool v, int32_t index) override { Store(v ? 1 : 0, index); }
    void FromWord(int16_t v, int32_t index) override { Store(v, index); }
    // The long is taken as a number of seconds, so 3600 stands for one hour.
    void FromLong(int32_t v, int32_t index) override { Store(v, index); }
    void FromHour(int32_t seconds, int32_t index) override;
    void FromReal(double v, int32_t index) override { Store(TruncateReal(v), index); }
    void FromValue(const VValue& source, int32_t index) override;
    void FromValueSameKind(const VValue& source, int32_t index) override;
    void FromValueOrNull(const VValue& source, int32_t index) override;
    int32_t CompareTo(const VValue& other, bool strict, int32_t index) const override;
    int32_t CompareElements(const void* a, const void* b) const override;
    int32_t FindElement(const VValue& value, int32_t start, bool forward, int32_t comparison) const override;
    int32_t LoadFromStream(VStream& stream, int32_t tag) override;
    int32_t SaveToStream(VStream& stream, int32_t tag) override;

    int32_t FindValue(int32_t value, int32_t start, bool forward, int32_t comparison) const;
};
