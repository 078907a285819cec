// The language's named constants: the table the constant lists fill (a
// variable table, with the list and item each constant came from kept
// beside it), the parser's look-up that turns a constant's name into the
// payload of its token, and the read of a constant named in code.
#pragma once

#include <cstdint>

#include "engine/core/ConstantLists.h"
#include "language/values/LangValue.h"
#include "language/values/VQ7Variables.h"

namespace lang {

// The table the constant lists are loaded into (installed at start-up).
ConstantsTable* NewLanguageConstantsTable();
// The variables of the loaded constants; null while none are loaded.
VQ7Variables* LoadedConstants();

// The parser's look-up: payload (32 bytes, the Pascal name on entry)
// becomes the encoded reference (list id, item) of a constant of a list
// below 15,000 and keeps the name otherwise; false when there is no such
// constant.
bool FindConstantPayload(uint8_t* payload);

// The value of the constant a token payload names (a name or an encoded
// reference), an own copy; false (out undefined) when none is loaded.
bool ReadConstantValue(const uint8_t* payload, LangValue& out);

}  // namespace lang
