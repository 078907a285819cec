// The kind each type-declaring command gives its variables and parameters,
// shared by the declaration commands and the interpreter's quick steps.
#pragma once

#include <cstdint>

#include "language/values/LangValue.h"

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

}  // namespace lang
