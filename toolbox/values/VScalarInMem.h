// The storage handling shared by the scalar values (boolean, 16-, 32- and
// 64-bit integers, reals, times): a pointer to data owned by someone else,
// the flat form (the storage's bytes) and the stream form in the stream's
// byte order. The concrete classes add the conversions of their kind.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "toolbox/streams/VStream.h"
#include "toolbox/strings/VValue.h"

// A real toward zero through a 64-bit integer. NaN and values outside the
// 64-bit range give the indefinite integer (the lowest one), as the x87
// conversion does; the narrower kinds keep the low bits of the result.
inline int64_t TruncRealToLong8(double d) {
    if (std::isnan(d) || d >= 9223372036854775808.0 || d < -9223372036854775808.0) return INT64_MIN;
    return static_cast<int64_t>(d);
}

template <typename T, int32_t Kind>
class VScalarInMem : public VValueSingle {
public:
    // Copies would share or lose the storage; values are duplicated with Clone.
    VScalarInMem(const VScalarInMem&) = delete;
    VScalarInMem& operator=(const VScalarInMem&) = delete;

    bool IsComparable() const override { return true; }
    int32_t GetValueKind() const override { return Kind; }
    void Clear() override {
        Store(T{});
        SetNull(false, -1);
    }

    const void* FromBytes(const void* p, int32_t) override {
        std::memcpy(fData, p, sizeof(T));
        SetNull(false, -1);
        return static_cast<const uint8_t*>(p) + sizeof(T);
    }
    void* ToBytes(void* p, int32_t) const override {
        std::memcpy(p, fData, sizeof(T));
        return static_cast<uint8_t*>(p) + sizeof(T);
    }
    int32_t GetFlatSize() const override { return static_cast<int32_t>(sizeof(T)); }

    // Without storage the value writes zeros of its width, and reading
    // consumes the width. A failed read leaves the storage as it was.
    int32_t SaveToStream(VStream& stream, int32_t tag) override {
        PutKindForTag(stream, tag);
        const T v = fData ? Load() : T{};
        if constexpr (std::is_same_v<T, uint8_t>)
            stream.PutWord(v != 0 ? 1 : 0);
        else if constexpr (std::is_same_v<T, int16_t>)
            stream.PutWord(v);
        else if constexpr (std::is_same_v<T, int32_t>)
            stream.PutLong(v);
        else if constexpr (std::is_same_v<T, int64_t>)
            stream.PutLong8(v);
        else
            stream.PutReal(v);
        return stream.GetError();
    }
    int32_t LoadFromStream(VStream& stream, int32_t) override {
        T v{};
        int16_t err;
        if constexpr (std::is_same_v<T, uint8_t>) {
            int16_t w = 0;
            err = stream.ReadWord(&w);
            v = w != 0 ? 1 : 0;
        } else if constexpr (std::is_same_v<T, int16_t>) {
            err = stream.ReadWord(&v);
        } else if constexpr (std::is_same_v<T, int32_t>) {
            err = stream.ReadLong(&v);
        } else if constexpr (std::is_same_v<T, int64_t>) {
            err = stream.ReadLong8(&v);
        } else {
            err = stream.ReadReal(&v);
        }
        if (err == 0 && fData) Store(v);
        return stream.GetError();
    }

    T* GetDataPtr() const { return fData; }

protected:
    explicit VScalarInMem(T* data) : fData(data) {}

    // The storage may sit anywhere in a record buffer: no alignment assumed.
    T Load() const {
        T v;
        std::memcpy(&v, fData, sizeof v);
        return v;
    }
    void Store(T v) { std::memcpy(fData, &v, sizeof v); }
    void Set(T v) {
        Store(v);
        SetNull(false, -1);
    }

    T* fData;
};
