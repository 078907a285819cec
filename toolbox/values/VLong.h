// 32-bit integer values: VLongInMem works on a 32-bit field owned by someone
// else, VLong holds its own.
#pragma once

#include "toolbox/values/VScalarInMem.h"

class VLongInMem : public VScalarInMem<int32_t, kValueKindLong> {
public:
    VLongInMem(int32_t* data, bool clear) : VScalarInMem(data) {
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

class VLong : public VLongInMem {
public:
    explicit VLong(int32_t v = 0) : VLongInMem(&fStorage, false) { fStorage = v; }
    ~VLong() override = default;

private:
    int32_t fStorage;
};
