// The typed value: a null flag, a numeric kind, getters and setters that
// convert between kinds, comparison, cloning, a stream form and a flat form.
// Every accessor takes an element index so that single values and the
// language's arrays share one interface; -1 is the value itself and single
// values ignore it. The base answers the defaults; concrete values override.
#pragma once

#include <cstdint>

#include "toolbox/objects/VObject.h"

class VStream;
class VString;

// Value kinds (VValue::GetValueKind).
inline constexpr int32_t kValueKindEmpty = 0;  // also the multi-element values that are not language arrays
inline constexpr int32_t kValueKindBoolean = 1;
inline constexpr int32_t kValueKindWord = 2;
inline constexpr int32_t kValueKindLong = 3;
inline constexpr int32_t kValueKindBigLong = 4;
inline constexpr int32_t kValueKindReal = 5;
inline constexpr int32_t kValueKindHour = 6;
inline constexpr int32_t kValueKindDate = 7;
inline constexpr int32_t kValueKindString = 8;
inline constexpr int32_t kValueKindBlob = 9;
inline constexpr int32_t kValueKindPicture = 10;
inline constexpr int32_t kValueKindMoney = 11;
inline constexpr int32_t kValueKindLong8 = 12;
inline constexpr int32_t kValueKindPointer = 13;
inline constexpr int32_t kValueKindArrayBoolean = 100;
inline constexpr int32_t kValueKindArrayWord = 101;
inline constexpr int32_t kValueKindArrayLong = 102;
inline constexpr int32_t kValueKindArrayBigLong = 103;
inline constexpr int32_t kValueKindArrayReal = 104;
inline constexpr int32_t kValueKindArrayHour = 105;
inline constexpr int32_t kValueKindArrayDate = 106;
inline constexpr int32_t kValueKindArrayString = 107;
inline constexpr int32_t kValueKindArrayBlob = 108;
inline constexpr int32_t kValueKindArrayPicture = 109;

// Answer of CompareTo when the two values have no order.
inline constexpr int32_t kCompareNotComparable = -1000;

// A date: day, month, year; 0/0/0 is the zero date.
struct VDateRecord {
    int16_t day = 0;
    int16_t month = 0;
    int16_t year = 0;
};
static_assert(sizeof(VDateRecord) == 6);

class VValue : public VObject {
public:
    VValue() = default;
    VValue(const VValue& other) : VObject(other), fNull(other.fNull) {}
    ~VValue() override = default;

    // A new value of the same kind with its own storage; null when memory is
    // exhausted.
    virtual VValue* Clone() const = 0;
    virtual bool IsComparable() const = 0;
    virtual bool IsArray() const;
    virtual bool IsNumeric() const;
    virtual void SetDirty(bool dirty);
    virtual bool IsSpecialKind() const;
    virtual void SetNull(bool null, int32_t index);
    virtual bool IsNull(int32_t index) const;
    virtual void Clear();
    virtual int32_t GetValueKind() const = 0;

    virtual bool GetBoolean(int32_t index) const;
    virtual int16_t GetWord(int32_t index) const;
    virtual int32_t GetLong(int32_t index) const;
    virtual int64_t GetLong8(int32_t index) const;
    virtual int32_t GetHour(int32_t index) const;
    virtual double GetReal(int32_t index) const;
    virtual void CopyToValue(VValue& target, int32_t index) const;
    virtual VDateRecord GetDate(int32_t index) const;
    // The value as text; format, when given, is a display format. The base
    // gives an empty text that is not null.
    virtual void GetText(VString& out, const VValue* format, int32_t index) const;
    virtual void GetValue(VValue& target, int32_t index) const;

    virtual void FromBoolean(bool v, int32_t index);
    virtual void FromWord(int16_t v, int32_t index);
    virtual void FromLong(int32_t v, int32_t index);
    virtual void FromLong8(int64_t v, int32_t index);
    virtual void FromHour(int32_t seconds, int32_t index);
    virtual void FromReal(double v, int32_t index);
    virtual void FromValue(const VValue& source, int32_t index);
    virtual void FromDate(const VDateRecord* d, int32_t index);
    virtual void FromValueSameKind(const VValue& source, int32_t index);
    virtual void FromValueOrNull(const VValue& source, int32_t index);

    // -1, 0, 1, or kCompareNotComparable. strict: letter case counts (strings).
    virtual int32_t CompareTo(const VValue& other, bool strict, int32_t index) const = 0;

    // Flat form: the data as raw bytes in memory order, without kind or flag.
    // Each answers the position after the bytes it used.
    virtual const void* FromBytes(const void* p, int32_t index);
    virtual void* ToBytes(void* p, int32_t index) const;
    virtual int32_t GetFlatSize() const;

    void GetLong8(int64_t* out, int32_t index) const { *out = GetLong8(index); }

    // Element kind of an array kind 100..109 (1..10), else 0.
    static int32_t GetElementKindOf(int32_t kind);
    // Array kind of a single kind 1..10 (100..109), else 0.
    static int32_t GetArrayKindOf(int32_t kind);
    // The factories below are defined with the classes they choose from
    // (toolbox/values/VValueFactory.cpp).
    // A new value of the kind with its own storage; null when memory is
    // exhausted or the kind's class is not available in this build.
    static VValue* NewValueOfKind(int32_t kind);
    // The empty value that the 'VVAL' stream form of a kind loads into:
    // 0, 1, 2, 3, 5, 6 (holding -1), 7 and 12; 8 with the string class id and
    // 10 with the image-data kind as subKind. Null for every other kind and
    // when memory is exhausted.
    static VValue* NewValueForStream(int32_t kind, int32_t subKind);

protected:
    // The head of the 'VVAL' stream form: the kind, written only under that
    // tag. Concrete values then write their data.
    void PutKindForTag(VStream& stream, int32_t tag) const;

    bool fNull = false;
};

// Base of every single (non-array) value.
class VValueSingle : public VValue {
public:
    VValueSingle() = default;
    VValueSingle(const VValueSingle& other) : VValue(other) {}
};

// The value of kind 0: always null.
class VEmpty : public VValueSingle {
public:
    VEmpty() { fNull = true; }

    VValue* Clone() const override;
    bool IsComparable() const override { return false; }
    int32_t GetValueKind() const override { return kValueKindEmpty; }
    void SetNull(bool, int32_t) override {}
    int32_t CompareTo(const VValue&, bool, int32_t) const override { return kCompareNotComparable; }
    int32_t LoadFromStream(VStream& stream, int32_t tag) override;
    int32_t SaveToStream(VStream& stream, int32_t tag) override;
};
