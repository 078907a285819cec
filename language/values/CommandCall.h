// The command call block: what the dispatcher hands to a built-in command
// body for one call. It lives on the dispatcher's stack for the span of the
// call; a body never keeps its address.
#pragma once

#include <cassert>
#include <cstdint>

#include "language/values/LangValue.h"

namespace lang {

// The interpreter's frame of the running code (record context, default
// table, object, flags, code handle). Only its address travels here.
struct MethodCallFrame;
// Where a variable was last found (VQ7Variables.h).
struct VariablePlace;
// An argument naming a variable, with where that variable was last found.
struct OutputPlace {
    const LangValue* argument = nullptr;
    VariablePlace* place = nullptr;
};

struct CommandCall {
    // The absolute number that selected the body.
    int16_t commandNumber = 0;
    // Receives a function's result. Its kind on entry is the caller's wish:
    // longint (9) asks numeric results as longint, any other kind as real;
    // a text marked kLentTextBlock lends a text result its block (below).
    LangValue* result = nullptr;
    // Scratch for a body that resolves a field argument (table descriptor
    // handle, record, field number, one more word); never initialised by the
    // dispatcher.
    uint32_t fieldTable = 0;
    uint32_t fieldRecord = 0;
    int16_t fieldNumber = 0;
    int16_t fieldWord = 0;
    // The frame current at entry; passed on when a run-time error is raised.
    MethodCallFrame* frame = nullptr;
    // Argument n (1-based) is arguments[n - 1]. Never null: a call without
    // arguments points at an empty list and has a count of 0.
    LangValue* const* arguments = nullptr;
    int16_t argumentCount = 0;
    // Where variables some arguments name were last found, kept by the code
    // that called: argument n's when outputPlaces[n - 1] is for it.
    const OutputPlace* outputPlaces = nullptr;
    int16_t outputPlaceCount = 0;
};
// The dispatcher's name for the same block.
using CommandCallBlock = CommandCall;

// A caller may lend a text result a block it owns, for the characters to go
// in without a block made and freed at each call: the result then comes as
// an undefined value would, but a text of no characters in that block and
// its flags this mark. ReturnTextResult takes it (uses or frees it) and leaves
// the result as if none was lent; callers lend only to bodies that answer so.
inline constexpr uint8_t kLentTextBlock = 0x40;
inline void LendTextBlock(LangValue& result, Handle block) {
    assert(result.Kind() == kKindUndefined && block != 0);
    result.SetKind(kKindText);
    result.SetU8(kOffFlags, kLentTextBlock);
    result.SetU16(kOffTextLength, 0);
    result.SetHandleAt(kOffTextHandle, block);
}
// The block lent the result, the result made undefined as it was before the
// loan; 0 (the result as it is) when none is lent.
inline Handle TakeLentTextBlock(LangValue& result) {
    if (result.Kind() != kKindText || result.Flags() != kLentTextBlock || result.U16(kOffTextLength) != 0) return 0;
    const Handle block = result.HandleAt(kOffTextHandle);
    result.SetKind(kKindUndefined);
    result.SetU8(kOffFlags, 0);
    result.SetU16(kOffUndefinedArrayKind, kKindUndefined);
    result.SetHandleAt(kOffTextHandle, 0);
    return block;
}

// Where the variable argument n (1-based) names was last found, kept by the
// caller; null when the caller keeps none for that argument.
inline VariablePlace* ArgumentPlace(const CommandCall& call, int16_t n, const LangValue* argument) {
    if (n < 1 || n > call.outputPlaceCount || call.outputPlaces == nullptr) return nullptr;
    const OutputPlace& kept = call.outputPlaces[n - 1];
    return kept.argument == argument ? kept.place : nullptr;
}

// Argument n (1-based), or null when the call has fewer arguments. Missing
// optional arguments are found by the count, never by the list's contents.
inline LangValue* CommandArgument(const CommandCall& call, int32_t n) {
    if (n < 1 || n > call.argumentCount || call.arguments == nullptr) return nullptr;
    return call.arguments[n - 1];
}

}  // namespace lang
