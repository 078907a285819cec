// The byte layout of the language value record, kept in the toolbox so that
// the packed form can read and build values without linking the language
// runtime. The runtime's own view (language/values/LangValue.h) builds on it.
// Handles inside the record are 32-bit ids, so fields are reached through
// byte accessors, never through a struct image.
#pragma once

#include <cstdint>
#include <cstring>

#include "platform/toolbox/Memory.h"

namespace lang {

// Value kinds (the byte at offset 0).
enum ValueKind : uint8_t {
    kKindAlpha = 0,
    kKindReal = 1,
    kKindText = 2,
    kKindReference = 3,
    kKindDate = 4,
    kKindUndefined = 5,
    kKindBoolean = 6,
    kKindInteger = 8,
    kKindLongint = 9,
    kKindPicture = 10,
    kKindTime = 11,
    kKindArray2D = 13,
    kKindRealArray = 14,
    kKindIntegerArray = 15,
    kKindLongintArray = 16,
    kKindDateArray = 17,
    kKindTextArray = 18,
    kKindPictureArray = 19,
    kKindPointerArray = 20,
    kKindStringArray = 21,
    kKindBooleanArray = 22,
    kKindPointer = 23,
    kKindString = 24,
    kKindInt64 = 25,
    kKindInt64Array = 26,
    kKindBlob = 30,
    kKindBlobArray = 31,
    kKindTimeArray = 32,
};

constexpr int32_t kLangValueSize = 260;
constexpr int32_t kValueHeadSize = 12;  // every kind but alpha and string fits here

// Field offsets, by kind.
constexpr int32_t kOffKind = 0;
constexpr int32_t kOffFlags = 1;
constexpr int32_t kOffPayload = 2;
constexpr int32_t kOffTextLength = 2, kOffTextHandle = 4;
constexpr int32_t kOffBlockSize = 2, kOffBlockHandle = 6;  // picture, BLOB
constexpr int32_t kOffDateDay = 2, kOffDateMonth = 4, kOffDateYear = 6;
constexpr int32_t kOffArrayCount = 2, kOffArrayBlock = 6, kOffArrayCurrent = 10;
constexpr int32_t kOffStringCapacity = 2, kOffStringText = 4;
constexpr int32_t kOffUndefinedArrayKind = 2, kOffUndefinedElementSize = 4;
constexpr int32_t kReferenceSize = 16;  // kind 3 payload exchanged as is
constexpr int32_t kMaxStringCapacity = 255;

// Array element block: element sizes of the kinds with fixed elements (0 for
// the others: strings carry their size in the block, booleans are bits).
constexpr int32_t kTextElementSize = 6;    // u16 length, then handle
constexpr int32_t kStringArrayHeader = 2;  // i16 element size first
constexpr int32_t ArrayElementSize(uint8_t kind) {
    switch (kind) {
        case kKindArray2D: return kValueHeadSize;
        case kKindRealArray: return 8;
        case kKindIntegerArray: return 2;
        case kKindLongintArray: return 4;
        case kKindDateArray: return 6;
        case kKindTextArray: return kTextElementSize;
        case kKindPictureArray: return 4;
        case kKindPointerArray: return 42;
        case kKindInt64Array: return 8;
        case kKindBlobArray: return 4;
        case kKindTimeArray: return 4;
        default: return 0;
    }
}
constexpr bool IsArrayKind(uint8_t kind) {
    return (kind >= kKindArray2D && kind <= kKindBooleanArray) || kind == kKindInt64Array || kind == kKindBlobArray ||
           kind == kKindTimeArray;
}
// Bytes of a boolean block for elements 0..count: whole 16-bit words.
constexpr int64_t BooleanBlockSize(int64_t count) { return (count + 1 + 15) / 16 * 2; }

// The record itself: 260 bytes on byte boundaries.
struct LangValue {
    uint8_t bytes[kLangValueSize];

    uint8_t Kind() const { return bytes[kOffKind]; }
    void SetKind(uint8_t k) { bytes[kOffKind] = k; }
    uint8_t Flags() const { return bytes[kOffFlags]; }

    uint8_t U8(int32_t off) const { return bytes[off]; }
    void SetU8(int32_t off, uint8_t v) { bytes[off] = v; }
    uint16_t U16(int32_t off) const {
        uint16_t v;
        std::memcpy(&v, bytes + off, 2);
        return v;
    }
    void SetU16(int32_t off, uint16_t v) { std::memcpy(bytes + off, &v, 2); }
    int16_t I16(int32_t off) const { return int16_t(U16(off)); }
    void SetI16(int32_t off, int16_t v) { SetU16(off, uint16_t(v)); }
    uint32_t U32(int32_t off) const {
        uint32_t v;
        std::memcpy(&v, bytes + off, 4);
        return v;
    }
    void SetU32(int32_t off, uint32_t v) { std::memcpy(bytes + off, &v, 4); }
    int32_t I32(int32_t off) const { return int32_t(U32(off)); }
    void SetI32(int32_t off, int32_t v) { SetU32(off, uint32_t(v)); }
    double Real(int32_t off) const {
        double v;
        std::memcpy(&v, bytes + off, 8);
        return v;
    }
    void SetReal(int32_t off, double v) { std::memcpy(bytes + off, &v, 8); }
    ::Handle HandleAt(int32_t off) const { return ::Handle(U32(off)); }
    void SetHandleAt(int32_t off, ::Handle h) { SetU32(off, uint32_t(h)); }

    // An undefined value with no declared array kind.
    void MakeUndefined() {
        std::memset(bytes, 0, sizeof bytes);
        bytes[kOffKind] = kKindUndefined;
        bytes[kOffUndefinedArrayKind] = kKindUndefined;
    }
};
static_assert(sizeof(LangValue) == kLangValueSize);
static_assert(sizeof(::Handle) == 4);
static_assert(kOffStringText + 1 + kMaxStringCapacity == kLangValueSize);

}  // namespace lang
