// Routines 25 and 28 of the jump table. 25: one element of an array variable, a row of a
// two-dimensional array, a pointer's target or a byte of a BLOB, read into a
// value or written from it, converting between the element's type and the
// value's. An index is taken as a number (reals rounded); an entry that
// dereferences follows the pointer at hand.
#pragma once

#include <cstdint>
#include <span>

#include "language/compiled/CompiledAddresses.h"
#include "language/values/LangValue.h"

namespace compiled {

struct IndexEntry {
    const lang::LangValue* index = nullptr;  // null: dereference the pointer at hand
};
inline constexpr IndexEntry kDereference{};

inline constexpr int32_t kReadElement = 0;

// mode 0 reads the element into value, any other mode writes it from value.
// The target is a compiled variable's address. An element that does not
// exist is an error (1 when checked) and nothing is copied.
void AccessArrayElement(int32_t mode, lang::LangValue* value, CompiledAddress target,
                        std::span<const IndexEntry> indexes);

// Routine 28: the command-argument descriptor of an argument written as a
// dereferenced pointer (a field reference, or a variable designator with its
// element index and scope). flags, in checked code, say which field pointers
// are accepted: bit 0 those whose field word is not 0, bit 1 those whose is.
void DereferenceForCommand(uint16_t flags, lang::LangValue* descriptor, const lang::LangValue* pointer,
                           std::span<const IndexEntry> indexes);

// The index value as a number: reals rounded, integer, longint and time as
// they are, anything else 0.
int32_t IndexNumber(const lang::LangValue& index);

}  // namespace compiled
