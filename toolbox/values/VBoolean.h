// Boolean values: VBoolInMem works on a byte owned by someone else (0 or 1),
// VBoolean holds its own. The stream form widens the byte to a 16-bit word.
#pragma once

#include "toolbox/values/VScalarInMem.h"

// Gives a single byte the value interface, keeping the conversions apart from the storage. The
// conversions work through the pointer handed to the base, and the owning class adds only a byte
// for it to point at. A borrowed byte must therefore outlive the object that works on it.
class VBoolInMem : public VScalarInMem<uint8_t, kValueKindBoolean> {
public:
    VBoolInMem(uint8_t* data, bool clear) : VScalarInMem(data) {
        if (clear) Clear();
    }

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

class VBoolean : public VBoolInMem {
public:
    // The base is built before fStorage, so it receives only the address, with clear false to keep
    // it from writing there; the body then sets the byte.
    explicit VBoolean(bool v = false) : VBoolInMem(&fStorage, false) { fStorage = v ? 1 : 0; }
    ~VBoolean() override = default;

private:
    uint8_t fStorage;
};
