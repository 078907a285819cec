// Small value helpers used across the engine: a value read as a 32-bit
// number, and a number stored into a value that keeps an integer type when
// it has one.
#pragma once

#include <cstdint>

#include "language/values/LangValue.h"

namespace lang {

// Longint as is; 8-byte integer narrowed; real rounded in the current
// rounding direction; every other kind 0.
int32_t GetValueAsLong(const LangValue& value);
// An 8-byte integer receives the number widened, a longint the number; any
// other value becomes a real holding it (its payload is overwritten, not
// freed: callers clear an owning value first).
void SetValueToShort(int32_t number, LangValue& value);

}  // namespace lang
