// The array kinds of language values as the web server, its SOAP side and
// the forms classify them: the kind of one element of an array, and which
// arrays are plain one-dimensional arrays of scalars.
#pragma once

#include <cstdint>

namespace forms {

// The element kind of an array kind (only its low byte is read): real for
// real arrays, long integer for integer and long integer arrays, date,
// alpha for string arrays, boolean; text for every other kind.
uint8_t ArrayElementValueKind(int32_t arrayKind);
// The real, integer, long integer, date, text, string and boolean arrays.
bool IsSimpleArrayKind(uint8_t kind);

}  // namespace forms
