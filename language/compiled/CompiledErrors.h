// Run-time errors of compiled code. A code of 0 or more becomes the running
// process's language error -20000 - code; a negative code is only shown.
// The message texts and the dialog that shows them belong to the command
// frame; until it installs its hooks the runtime gives its own short texts
// and shows nothing.
#pragma once

#include <cstdint>

namespace compiled {

// Codes of the runtime routines.
inline constexpr int16_t kErrIndexRange = 1;
inline constexpr int16_t kErrCheckFailed = 2;
inline constexpr int16_t kErrNilPointer = 3;
inline constexpr int16_t kErrBadParameter = 8;
inline constexpr int16_t kErrDivideByZero = 11;
inline constexpr int16_t kErrModuloByZero = 12;
inline constexpr int16_t kErrStringTruncated = -4;
inline constexpr int16_t kErrCharIndex = -5;
inline constexpr int16_t kErrEmptyCharSource = -6;
inline constexpr int16_t kErrElementType = -7;
inline constexpr int16_t kErrPointerScope = -9;
inline constexpr int16_t kErrNotAnArray = -10;
// Codes of this server: compiled code is never entered, and a segment that
// is missing or damaged is refused.
inline constexpr int16_t kErrCompiledNotRun = 20;
inline constexpr int16_t kErrSegmentMissing = 21;
// The language error a compiled code of 0 or more becomes.
inline constexpr int32_t kCompiledErrorBase = -20000;

struct CompiledErrorHooks {
    // The message of a code (Pascal, 256 bytes).
    void (*messageText)(int16_t code, uint8_t* out) = nullptr;
    // Shows the message with the method's name (Pascal, may be null) and number.
    void (*show)(int16_t code, const uint8_t* methodName, int32_t methodNumber, const uint8_t* message) = nullptr;
};
void SetCompiledErrorHooks(const CompiledErrorHooks& hooks);
const CompiledErrorHooks& GetCompiledErrorHooks();

// The compiled error routine: records the language error and shows it.
void ShowCompiledRuntimeError(int16_t code, const uint8_t* methodName, int32_t methodNumber);
// The error with the running compiled method's name and number.
void RaiseCompiledError(int16_t code);
// The message as it would be shown.
void CompiledErrorMessage(int16_t code, uint8_t* out);

}  // namespace compiled
