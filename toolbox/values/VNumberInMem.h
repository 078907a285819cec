// The numeric scalar values (16-, 32- and 64-bit integers and reals) from one
// template: every conversion of a number kind, written once. A narrower
// integer keeps the low bits of a wider one; a real becomes an integer
// toward zero (TruncRealToLong8); comparison reads the other value as this
// kind's widest getter (GetLong for 16 and 32 bits, GetLong8, GetReal), and
// an unordered pair of reals answers -1. VNumberOwned gives such a value
// storage of its own.
#pragma once

#include <cstdint>
#include <type_traits>

#include "toolbox/values/VScalarInMem.h"

template <typename T, int32_t Kind>
class VNumberInMem : public VScalarInMem<T, Kind> {
    static_assert(std::is_same_v<T, int16_t> || std::is_same_v<T, int32_t> || std::is_same_v<T, int64_t> ||
                  std::is_same_v<T, double>);
    using Base = VScalarInMem<T, Kind>;

public:
    VNumberInMem(T* data, bool clear) : Base(data) {
        if (clear) this->Clear();
    }

    bool IsNumeric() const override { return true; }
    bool GetBoolean(int32_t) const override { return Load() != T{}; }
    int16_t GetWord(int32_t) const override { return static_cast<int16_t>(Whole()); }
    int32_t GetLong(int32_t) const override { return static_cast<int32_t>(Whole()); }
    int64_t GetLong8(int32_t) const override { return Whole(); }
    int32_t GetHour(int32_t) const override { return static_cast<int32_t>(Whole()); }
    double GetReal(int32_t) const override { return static_cast<double>(Load()); }
    void CopyToValue(VValue& target, int32_t) const override { PutInto(target); }
    void GetValue(VValue& target, int32_t) const override { PutInto(target); }

    void FromBoolean(bool v, int32_t) override { Set(v ? T(1) : T(0)); }
    void FromWord(int16_t v, int32_t) override { Set(static_cast<T>(v)); }
    void FromLong(int32_t v, int32_t) override { Set(static_cast<T>(v)); }
    void FromLong8(int64_t v, int32_t) override { Set(static_cast<T>(v)); }
    void FromHour(int32_t v, int32_t) override { Set(static_cast<T>(v)); }
    void FromReal(double v, int32_t) override {
        if constexpr (std::is_floating_point_v<T>)
            Set(v);
        else
            Set(static_cast<T>(TruncRealToLong8(v)));
    }
    void FromValue(const VValue& source, int32_t) override {
        this->SetNull(source.IsNull(-1), -1);
        if (!this->IsNull(-1)) this->Store(static_cast<T>(Wider(source)));
    }
    void FromValueSameKind(const VValue& source, int32_t) override {
        this->SetNull(source.IsNull(-1), -1);
        if (!this->IsNull(-1)) this->Store(SameKind(source));
    }
    void FromValueOrNull(const VValue& source, int32_t) override {
        this->Store(SameKind(source));
        this->SetNull(source.IsNull(-1), -1);
    }

    int32_t CompareTo(const VValue& other, bool, int32_t) const override {
        const auto theirs = Wider(other);
        const decltype(theirs) mine = Load();
        return mine == theirs ? 0 : (mine > theirs ? 1 : -1);
    }

protected:
    using Base::Load;
    using Base::Set;

private:
    int64_t Whole() const {
        if constexpr (std::is_floating_point_v<T>)
            return TruncRealToLong8(Load());
        else
            return Load();
    }
    // The other value through the getter of this kind's width.
    static auto Wider(const VValue& v) {
        if constexpr (std::is_same_v<T, double>)
            return v.GetReal(-1);
        else if constexpr (std::is_same_v<T, int64_t>)
            return v.GetLong8(-1);
        else
            return v.GetLong(-1);
    }
    // The other value through the getter of this very kind.
    static T SameKind(const VValue& v) {
        if constexpr (std::is_same_v<T, int16_t>)
            return v.GetWord(-1);
        else
            return static_cast<T>(Wider(v));
    }
    void PutInto(VValue& target) const {
        if constexpr (std::is_same_v<T, int16_t>)
            target.FromWord(Load(), -1);
        else if constexpr (std::is_same_v<T, int32_t>)
            target.FromLong(Load(), -1);
        else if constexpr (std::is_same_v<T, int64_t>)
            target.FromLong8(Load(), -1);
        else
            target.FromReal(Load(), -1);
    }
};

// A value of kind InMem that holds its own storage.
template <typename InMem, typename T>
class VNumberOwned : public InMem {
public:
    explicit VNumberOwned(T v = 0) : InMem(&fStorage, false) { fStorage = v; }
    ~VNumberOwned() override = default;

private:
    T fStorage;
};
