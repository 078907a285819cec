// Wide integers: two's-complement numbers of a width fixed per object (up to
// 16 bytes), least significant byte first. VBigLongInMem works on storage
// owned by someone else; VBigLong, VLong16 and VLong12 hold their own.
// Arithmetic and comparison are signed and wrap within the width.
#pragma once

#include <cstdint>

#include "toolbox/strings/VValue.h"

inline constexpr int32_t kBigLongMaxWidth = 16;

class VBigLong;

class VBigLongInMem : public VValueSingle {
public:
    VBigLongInMem(int32_t width, void* storage);
    // Shares the other's storage.
    VBigLongInMem(const VBigLongInMem& other);
    VBigLongInMem& operator=(const VBigLongInMem&) = delete;

    VValue* Clone() const override;
    bool IsComparable() const override { return true; }
    bool IsNumeric() const override { return true; }
    int32_t GetValueKind() const override { return kValueKindBigLong; }

    bool GetBoolean(int32_t index) const override;
    int16_t GetWord(int32_t index) const override;
    int32_t GetLong(int32_t index) const override;
    int64_t GetLong8(int32_t index) const override;
    int32_t GetHour(int32_t index) const override;
    double GetReal(int32_t index) const override;
    void CopyToValue(VValue& target, int32_t index) const override;
    void GetText(VString& out, const VValue* format, int32_t index) const override;

    void FromBoolean(bool v, int32_t index) override;
    void FromWord(int16_t v, int32_t index) override;
    void FromLong(int32_t v, int32_t index) override;
    void FromLong8(int64_t v, int32_t index) override;
    void FromReal(double v, int32_t index) override;
    void FromValue(const VValue& source, int32_t index) override;
    void FromValueSameKind(const VValue& source, int32_t index) override;

    int32_t CompareTo(const VValue& other, bool strict, int32_t index) const override;

    const void* FromBytes(const void* p, int32_t index) override;
    void* ToBytes(void* p, int32_t index) const override;
    int32_t GetFlatSize() const override { return fWidth; }

    // The value, sign-extended or cut to this width; the flag is untouched.
    void CopyFrom(const VBigLongInMem& source);

    // Results are as wide as the wider operand; null when memory is exhausted.
    VBigLong* operator+(const VBigLongInMem& other) const;
    VBigLong* operator-(const VBigLongInMem& other) const;
    VBigLong* operator*(const VBigLongInMem& other) const;
    VBigLong* operator/(const VBigLongInMem& other) const;
    VBigLong* operator-() const;

    void AddTo(const VBigLongInMem& other);
    void SubtractBy(const VBigLongInMem& other);
    void MultiplyBy(const VBigLongInMem& other);
    // Toward zero. A zero divisor gives -1 for a dividend that is not
    // negative and 1 for a negative one.
    void DivideBy(const VBigLongInMem& other);
    void Negate();

    bool IsEqual(const VBigLongInMem& other) const;
    bool IsGreater(const VBigLongInMem& other) const;
    bool IsLess(const VBigLongInMem& other) const;
    bool IsGreaterOrEqual(const VBigLongInMem& other) const;

    int32_t GetLowLong() const;
    void FromUnsignedLong(uint32_t v);
    void FromUnsignedLong8(uint64_t v);

    int32_t GetWidth() const { return fWidth; }
    // Decimal text, "-" in front of a negative number; at most 41 characters
    // and the NUL.
    void ToDecimal(char (&out)[48]) const;

protected:
    __extension__ typedef __int128 Wide;
    __extension__ typedef unsigned __int128 UWide;

    Wide Load() const;
    void Store(Wide v);
    // The other's value seen in this width.
    Wide InMyWidth(const VBigLongInMem& other) const;

    int32_t fWidth;
    uint8_t* fData;
};

class VBigLong : public VBigLongInMem {
public:
    // The width is kept within 1 to 16 bytes.
    VBigLong(int32_t width, int32_t value);
    // As wide as the source's flat form (at most 16 bytes), then FromValue.
    explicit VBigLong(const VValue& source);
    VBigLong(const VBigLong& other);
    ~VBigLong() override = default;

private:
    uint8_t fStorage[kBigLongMaxWidth];
};

class VLong16 : public VBigLongInMem {
public:
    VLong16();
    explicit VLong16(const VValue& source);
    VLong16(const VLong16& other);
    ~VLong16() override = default;
    VLong16& operator=(const VBigLongInMem& other);
    VLong16& operator=(const VLong16& other);

private:
    uint8_t fStorage[16];
};

class VLong12 : public VBigLongInMem {
public:
    VLong12();
    explicit VLong12(int32_t v);
    explicit VLong12(int64_t v);
    explicit VLong12(const VValue& source);
    VLong12(const VLong12& other);
    ~VLong12() override = default;
    VLong12& operator=(const VBigLongInMem& other);
    VLong12& operator=(const VLong12& other);

private:
    uint8_t fStorage[12];
};
