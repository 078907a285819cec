// The kind each type-declaring command gives its variables and parameters,
// the empty values it makes and its conversions between longints and reals,
// shared by the declaration commands and the interpreter's quick steps.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "language/values/LangValue.h"
#include "language/values/LangValueOps.h"

namespace lang {

// The string declaration, which also takes a capacity.
inline constexpr int32_t kDeclareStringCommand = 293;

// 0 for a number that declares nothing.
constexpr uint8_t DeclaredKindOfCommand(int32_t command) {
    switch (command) {
        case 282:
        case 283:
        case 352: return kKindLongint;
        case 284: return kKindText;
        case 285: return kKindReal;
        case 286: return kKindPicture;
        case kDeclareStringCommand: return kKindString;
        case 301: return kKindPointer;
        case 305: return kKindBoolean;
        case 306: return kKindTime;
        case 307: return kKindDate;
        case 354: return kKindInt64;
        case 604: return kKindBlob;
        default: return 0;
    }
}

// The value a declaration gives an undefined variable or parameter of a number, a date or a
// boolean kind, made in the value's head (all that such a value holds: the bytes past it are
// left as they are); false (out made undefined) for the other kinds, whose empty values are
// made apart.
inline bool EmptyDeclaredScalar(uint8_t kind, LangValue& out) {
    std::memset(out.bytes, 0, kValueHeadSize);
    switch (kind) {
        case kKindReal:
        case kKindLongint:
        case kKindTime:
        case kKindDate:
        case kKindBoolean:
            // Zero, the empty date and false: the head's bytes all zero but the kind's (the
            // undefined value's byte after the kind is not left as a day).
            out.bytes[kOffKind] = kind;
            return true;
        default: out = UndefinedValue(); return false;
    }
}

// A real declared a longint: its whole part, cut toward zero and held within the longints
// (NaN gives 0).
inline int32_t TruncatedLong(double d) {
    if (!(d == d)) return 0;
    return int32_t(std::clamp(d, double(INT32_MIN), double(INT32_MAX)));
}

// A parameter holding a real declared a longint, or a longint declared a real, converted in
// place as the declaration converts it, in the value's head (as EmptyDeclaredScalar makes
// it); false (nothing done) for any other kinds.
inline bool ConvertDeclaredNumber(uint8_t kind, LangValue& value) {
    const uint8_t from = value.Kind();
    if (kind == kKindLongint && from == kKindReal) {
        const int32_t n = TruncatedLong(value.Real(kOffPayload));
        EmptyDeclaredScalar(kKindLongint, value);
        value.SetI32(kOffPayload, n);
        return true;
    }
    if (kind == kKindReal && from == kKindLongint) {
        const double d = double(value.I32(kOffPayload));
        EmptyDeclaredScalar(kKindReal, value);
        value.SetReal(kOffPayload, d);
        return true;
    }
    return false;
}

}  // namespace lang
