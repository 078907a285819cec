// Array kinds of language values (see ArrayKinds.h).
#include "forms/misc/ArrayKinds.h"

#include "toolbox/values/LangValueLayout.h"

namespace forms {

// Maps the kind of an array to the kind of its elements and picks out the plain scalar arrays,
// with no state kept.
uint8_t ArrayElementValueKind(int32_t arrayKind) {
    // Higher bits are dropped, so 0x0100 added to a kind changes nothing.
    switch (uint8_t(arrayKind & 0xFF)) {
        case lang::kKindRealArray: return lang::kKindReal;
        case lang::kKindIntegerArray:
        case lang::kKindLongintArray: return lang::kKindLongint;
        case lang::kKindDateArray: return lang::kKindDate;
        case lang::kKindStringArray: return lang::kKindAlpha;
        case lang::kKindBooleanArray: return lang::kKindBoolean;
        // Text arrays end here together with kinds that are no array at all, so an answer of text
        // does not show that the argument was an array.
        default: return lang::kKindText;
    }
}

bool IsSimpleArrayKind(uint8_t kind) {
    switch (kind) {
        case lang::kKindRealArray:
        case lang::kKindIntegerArray:
        case lang::kKindLongintArray:
        case lang::kKindDateArray:
        case lang::kKindTextArray:
        case lang::kKindStringArray:
        case lang::kKindBooleanArray: return true;
        default: return false;
    }
}

}  // namespace forms
