// Plug-in commands called from code: the arguments turned into the slots a
// package expects (by the kinds its declaration gives), the call through
// the package's entry, and the slots turned back into values, written back
// to the variables given alone. The package table lies above the language:
// the commands' declarations and the call come through the hooks installed
// here.
#pragma once

#include <cstdint>

#include "language/interpreter/Interpreter.h"

namespace lang {

inline constexpr int16_t kErrUnknownPluginCommand = 21;
inline constexpr int16_t kErrPluginFunctionAsStatement = 38;
inline constexpr int16_t kErrPluginProcedureInExpression = 40;
inline constexpr int32_t kMaxPluginCallParameters = 25;
// The result area: its first 32-bit word preset to -1, large enough for
// every result kind (a string of 255 characters at most).
inline constexpr int32_t kPluginResultBytes = 256;

struct PluginCommandInfo {
    int16_t parameterCount = 0;
    uint8_t parameterKinds[kMaxPluginCallParameters] = {};
    uint8_t resultKind = 0;  // 0: a procedure
};

struct PluginCallHooks {
    // The declaration of command position (1-based); false for none.
    bool (*commandInfo)(int16_t command, PluginCommandInfo* out) = nullptr;
    // Calls the command: the slot pointers, their count and the result area.
    void (*callCommand)(int16_t command, void** parameters, int16_t count, void* result) = nullptr;
};
void SetPluginCallHooks(const PluginCallHooks& hooks);

// Kinds 18, 19 and 20 are read as 14, 15 and 1.
uint8_t EffectivePluginKind(uint8_t kind);

// The cursor is after the command's token; the arguments follow it.
void CallPluginStatement(CodeCursor& cursor, const uint8_t* token);
void CallPluginFunction(CodeCursor& cursor, const uint8_t* token, LangValue& result);

}  // namespace lang
