// The small routines the compiled-code runtime and its neighbours share:
// rounding, dispatching a command for compiled code, byte and Pascal-string
// utilities, character codes of multi-byte text, and the operations of the
// 8-byte integer type, computed on real 64-bit values.
#pragma once

#include <cstdint>
#include <span>

#include "language/values/LangValue.h"
#include "platform/toolbox/Memory.h"

namespace compiled {

// floor(x + 0.5), held to the 32-bit range (NaN gives 0).
int32_t RoundRealToLong(double x);
// The command number goes to the call block and the dispatcher (a routine
// hook) receives the arguments.
void CallCommandForCompiled(int16_t command, std::span<lang::LangValue* const> arguments, lang::LangValue* result);

uint8_t* PStringToCStringInPlace(uint8_t* buffer);
bool EqualCStringPString(const char* c, const uint8_t* pascal);
// Up to 16 bytes byte by byte (backwards when the source lies at or before
// the destination), more as a block move; nothing for a count of 0 or less.
void MoveMemoryBytes(const uint8_t* source, uint8_t* destination, int32_t count);
void CopyBytesForward(const uint8_t* source, uint8_t* destination, int32_t count);
void ZeroBytes(uint8_t* destination, int32_t count);
// destination := prefix, then destination; at most 255 characters.
void PrependPString(uint8_t* destination, const uint8_t* prefix);
// A positive value's significant bytes, most significant first.
void CodeToText(uint8_t* out, int32_t value);
// The code of the first character: its byte or the bytes of a multi-byte
// character (at most 4), first byte highest.
int32_t TextToCharCode(const uint8_t* pascal);
// The code of the character at offset (-1 for 0); count receives its bytes.
int32_t CharCodeAt(const uint8_t* text, int32_t offset, int32_t length, int32_t* count);
// A copy of length bytes passed through the platform's text conversion
// for comparisons, copied back (never more than length bytes).
void ConvertTextInPlace(uint8_t* text, int32_t length);

// ---- Window utilities
// What the window utilities ask of the forms runtime: the activation flag
// of a window's form context (false: the window has none).
struct WindowRoutineHooks {
    bool (*formActivation)(uint32_t window, bool* active) = nullptr;
};
void SetWindowRoutineHooks(const WindowRoutineHooks& hooks);
const WindowRoutineHooks& GetWindowRoutineHooks();
// False without a window-table entry and for floating, palette and passive
// windows; a form context answers its flag; else the entry's activation byte.
bool IsWindowActivatable(uint32_t window);
// The record's three 16-bit fields at 62, 64 and 66 become 0, 0 and 1
// (nothing for a handle too small to hold them).
void ResetFieldTriple(Handle record);
// The window's port made current and its whole rectangle invalidated.
void InvalidateWholeWindow(uint32_t window);
void SelectWindowForward(uint32_t window);
// Empty on both ends; placed around structure resource reads.
struct EmptyScopeGuard {
    explicit EmptyScopeGuard(const void*) {}
};

// Nothing: an entry that callers reach.
inline void NoOpHook3() {}
inline void DebugMessage(const uint8_t*) {}

// ---- 8-byte integers: two's complement, wrapping; a 0 divisor gives 0.
void Long8ToText(int64_t value, uint8_t* text);
// Optional blanks and sign, then digits; 0 when there are none; held to
// the 64-bit range.
void TextToLong8(const uint8_t* text, int64_t* value);
void Long8Add(int64_t a, int64_t b, int64_t* result);
void Long8Subtract(int64_t a, int64_t b, int64_t* result);
void Long8Multiply(int64_t a, int64_t b, int64_t* result);
void Long8Divide(int64_t a, int64_t b, int64_t* result);
double Long8ToReal(int64_t value);
// Held to the target range.
int16_t Long8ToWord(int64_t value);
int32_t Long8ToLong(int64_t value);
int64_t LongToLong8(int32_t value);
// Truncated toward zero and held to the range; NaN gives 0.
int64_t RealToLong8(double value);
// True for a nonzero value.
bool Long8Test(int64_t value, int16_t unused);
// The engine's order: 0 equal, 1 a greater, 2 a less.
uint8_t Long8Compare(int64_t a, int64_t b);

}  // namespace compiled
