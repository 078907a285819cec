// Money: an amount held as a 12-byte wide integer counting ten-thousandths of
// the money unit (12.5 is held as 125000). Its flat form is those 12 bytes.
#pragma once

#include "toolbox/values/VBigLong.h"

class VMoney : public VValueSingle {
public:
    VMoney() = default;
    // amount whole units.
    explicit VMoney(const VBigLongInMem& amount);
    VMoney(const VMoney& other);
    VMoney& operator=(const VMoney&) = delete;
    ~VMoney() override = default;

    VValue* Clone() const override;
    bool IsComparable() const override { return true; }
    bool IsNumeric() const override { return true; }
    int32_t GetValueKind() const override { return kValueKindMoney; }

    void GetText(VString& out, const VValue* format, int32_t index) const override;
    // Whole units.
    void FromLong(int32_t v, int32_t index) override;
    // Rounded to the nearest ten-thousandth.
    void FromReal(double v, int32_t index) override;
    // Ten-thousandths, not scaled.
    void FromLong8(int64_t v, int32_t index) override;
    void FromValueSameKind(const VValue& source, int32_t index) override;
    int32_t CompareTo(const VValue& other, bool strict, int32_t index) const override;

    const void* FromBytes(const void* p, int32_t index) override;
    void* ToBytes(void* p, int32_t index) const override;
    int32_t GetFlatSize() const override { return 12; }

    const VLong12& GetAmount() const { return fAmount; }
    VLong12& GetAmount() { return fAmount; }

private:
    VLong12 fAmount;
};
