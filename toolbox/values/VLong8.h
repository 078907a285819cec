// 64-bit integer values: VLong8InMem works on a 64-bit field owned by someone
// else, VLong8 holds its own.
#pragma once

#include "toolbox/values/VScalarInMem.h"

class VLong8InMem : public VScalarInMem<int64_t, kValueKindLong8> {
public:
    VLong8InMem(int64_t* data, bool clear) : VScalarInMem(data) {
        if (clear) Clear();
    }

    bool IsNumeric() const override { return true; }
    VValue* Clone() const override;
    bool GetBoolean(int32_t index) const override;
    int16_t GetWord(int32_t index) const override;
    int32_t GetLong(int32_t index) const override;
    int64_t GetLong8(int32_t index) const override;
    int32_t GetHour(int32_t index) const override;
    double GetReal(int32_t index) const override;
    void CopyToValue(VValue& target, int32_t index) const override;
    void GetValue(VValue& target, int32_t index) const override;

    void FromBoolean(bool v, int32_t index) override;
    void FromWord(int16_t v, int32_t index) override;
    void FromLong(int32_t v, int32_t index) override;
    void FromLong8(int64_t v, int32_t index) override;
    void FromHour(int32_t seconds, int32_t index) override;
    void FromReal(double v, int32_t index) override;
    void FromValue(const VValue& source, int32_t index) override;
    void FromValueSameKind(const VValue& source, int32_t index) override;
    void FromValueOrNull(const VValue& source, int32_t index) override;

    int32_t CompareTo(const VValue& other, bool strict, int32_t index) const override;
};

class VLong8 : public VLong8InMem {
public:
    explicit VLong8(int64_t v = 0) : VLong8InMem(&fStorage, false) { fStorage = v; }
    ~VLong8() override = default;

private:
    int64_t fStorage;
};
