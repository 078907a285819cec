// Writing a command's result into an argument the caller passed by name (a
// field, a local of the running method, a process or interprocess variable
// or one of its elements), reading such an argument's type and handle, and
// the body of command 635, which copies variables into another process.
//
// An argument's kind byte tells the three apart: 3 a field reference, 13 a
// local (slot number at +2), anything else a variable designator (name at
// +2, element index at +34, scope at +38, frame key at +40). Locals and
// fields belong to the interpreter and the database above; they are reached
// through the hooks below.
#pragma once

#include <cstdint>

#include "language/values/CommandCall.h"
#include "language/values/LangValue.h"
#include "platform/toolbox/Memory.h"

namespace compiled {

using lang::CommandCall;
using lang::LangValue;

inline constexpr uint8_t kArgumentField = 3;
inline constexpr uint8_t kArgumentLocal = 13;
inline constexpr uint8_t kArgumentDesignator = 9;
inline constexpr int32_t kMaxArgumentTextHandle = 32000;
inline constexpr int16_t kErrWrongHandleType = 64;
inline constexpr int16_t kCopyVariablesCommand = 635;

struct ArgumentHooks {
    // The running method's local slot n, null when the frame has no such slot.
    LangValue* (*localSlot)(int32_t n) = nullptr;
    // Resolves a field argument into the call's field scratch words and
    // answers its field type; false when it resolves to nothing.
    bool (*resolveField)(CommandCall& call, const LangValue& argument, uint8_t* fieldType) = nullptr;
    // The resolved field's value read from, and written to, its record.
    bool (*readField)(CommandCall& call, LangValue& value) = nullptr;
    bool (*writeField)(CommandCall& call, const LangValue& value) = nullptr;
    // The process's type-change guard: a handle of another kind is refused.
    bool (*typeChangeGuard)() = nullptr;
};
void SetArgumentHooks(const ArgumentHooks& hooks);
const ArgumentHooks& GetArgumentHooks();

void SetArgumentText(CommandCall& call, int16_t n, const uint8_t* pascal);
// The handle is cut to 32000 bytes when longer; the argument gets a copy.
void SetArgumentTextFromHandle(CommandCall& call, int16_t n, Handle text);
void SetArgumentBoolean(CommandCall& call, int16_t n, uint8_t value);
void SetArgumentReal(CommandCall& call, int16_t n, double value);
void SetArgumentTime(CommandCall& call, int16_t n, uint32_t seconds);
// day and month in one 32-bit word, then the year.
void SetArgumentDate(CommandCall& call, int16_t n, uint32_t dayMonth, uint16_t year);
// A longint stays a longint; anything else becomes a real.
void SetArgumentNumber(CommandCall& call, int16_t n, int32_t value);
// Takes over the handle (kind 10 picture or 30 BLOB); it is disposed when
// it cannot be stored (error 64 for another type, 53 outside an array).
void SetArgumentHandleValue(CommandCall& call, int16_t n, Handle h, uint8_t kind);
inline void SetArgumentPicture(CommandCall& call, int16_t n, Handle h) { SetArgumentHandleValue(call, n, h, 10); }
inline void SetArgumentBlob(CommandCall& call, int16_t n, Handle h) { SetArgumentHandleValue(call, n, h, 30); }
// The argument's handle of that kind (value receives what was read), or null.
Handle GetArgumentHandle(CommandCall& call, int16_t n, uint8_t kind, LangValue& value);
inline Handle GetArgumentBlobHandle(CommandCall& call, int16_t n, LangValue& value) {
    return GetArgumentHandle(call, n, 30, value);
}
// The argument's type; 5 for a missing local.
uint8_t GetArgumentType(CommandCall& call, int16_t n);
// Command 635: (process, target, source, target, source, ...).
void CopyVariablesToProcess(CommandCall& call);

}  // namespace compiled
