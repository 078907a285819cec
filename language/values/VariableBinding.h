// Binding variable references to the storage of compiled code. In compiled
// mode the name field of a VariableRef may hold, instead of a name, a
// six-byte bound form: 5, a binding code, a 32-bit number. Code 3: the
// variable's absolute address; 1: an offset into the compiled code's
// interprocess variables block; 7: an offset into the current process's
// variables block. Names start with a printable character, so a first
// character below 10 marks a bound form.
//
// The compiled-code runtime installs the hook that finds a variable by
// name and the two bases; without it there is no compiled code and a name
// binds to itself.
#pragma once

#include <cstdint>

#include "language/values/VariableRefs.h"

namespace lang {

inline constexpr uint8_t kBoundFormLength = 5;
inline constexpr uint8_t kBindInterprocessOffset = 1;
inline constexpr uint8_t kBindAddress = 3;
inline constexpr uint8_t kBindProcessOffset = 7;
// Requests of the compiled-code hook that find a variable by name.
inline constexpr int16_t kFindProcessVariable = 4;
inline constexpr int16_t kFindInterprocessVariable = 13;
// The bound form: length byte 5, the code, the 32-bit number.
static_assert(1 + 1 + 4 == 1 + kBoundFormLength && 1 + kBoundFormLength <= kVariableRefNameSize);

struct VariableBindingHooks {
    // The compiled-code hook asked for a variable: name (Pascal, at most
    // 31 characters), the address it leaves, and its answer.
    int32_t (*findVariable)(int16_t request, const uint8_t* name, uint32_t* address) = nullptr;
    uint32_t (*interprocessBlock)() = nullptr;
    uint32_t (*processBlock)() = nullptr;
};
void SetVariableBindingHooks(const VariableBindingHooks& hooks);
const VariableBindingHooks& GetVariableBindingHooks();

// True when the name field holds a bound form; code and number are given
// when asked for.
bool IsBoundForm(const uint8_t* name, uint8_t* code = nullptr, uint32_t* number = nullptr);
void MakeBoundForm(uint8_t* name, uint8_t code, uint32_t number);

// The target's name becomes the source's bound to its storage. Without
// compiled code the name is copied (at most 31 characters) and 0 answered;
// with it an offset form becomes an address, another bound form is copied,
// and a name is found through the hook (request 13 when interprocess, else
// 4), whose answer is returned.
int32_t BindVariableToken(const VariableRef& source, VariableRef& target, bool interprocess);
// The scope the reference designates: its scope field, except in compiled
// mode for a bound form (code 1: interprocess, 7: process, 3: the scope
// field, any other code interprocess).
uint8_t GetBoundVariableScope(const VariableRef& ref);
// In compiled mode an address form goes back to an offset form: from the
// interprocess block for scope 2, from the process's block otherwise.
void UnbindVariableReference(VariableRef& ref);

}  // namespace lang
