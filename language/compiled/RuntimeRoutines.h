// The runtime routines of the jump table, as C++ functions on language
// values (type at +0, storage mark at +1, payload from +2). Compiled code
// would reach them by index; the index of each is given beside it and never
// changes. Checks marked "checked" run only when the loaded code was
// compiled with range checking.
//
// Where compiled code would be unwound (an aborting error, an abort
// request) the routine sets the result word or the abort flag and returns:
// this server never runs compiled frames to unwind.
#pragma once

#include <cstdint>
#include <span>

#include "language/compiled/CompiledAddresses.h"
#include "language/values/LangValue.h"

namespace compiled {

using lang::LangValue;

// What the routines call above the runtime. Missing entries answer neutrally
// (no command runs, the stack is plentiful, no debugger).
struct RoutineHooks {
    // The command dispatcher: command number (negated: no yield), arguments.
    void (*dispatchCommand)(int16_t command, LangValue* const* arguments, int16_t count, LangValue* result) = nullptr;
    int32_t (*freeStack)() = nullptr;
    // The package entries of plug-in commands and plug-in areas: the
    // parameter addresses and the result (the cell preset to -1, 1 or 2, or
    // a result's payload).
    void (*pluginCommand)(int16_t plugin, int16_t command, int32_t valueField, std::span<void* const> parameters,
                          void* result) = nullptr;
    void (*pluginArea)(const uint8_t* area, std::span<void* const> parameters, void* result) = nullptr;
    void (*debugMessage)(const uint8_t* pascal) = nullptr;
    void (*debugger)() = nullptr;
    // A field reached through a field pointer, by the language's field
    // commands: read into value, or written from it; false when the field
    // could not be reached.
    bool (*fieldValue)(bool write, const LangValue& fieldReference, LangValue& value) = nullptr;
};
void SetRoutineHooks(const RoutineHooks& hooks);
const RoutineHooks& GetRoutineHooks();

// The checks of range-checked code are on.
bool RangeChecking();
// The largest text a routine builds.
inline constexpr int32_t kMaxTextLength = 32767;

// 0, 46: a built-in command for compiled code; true when it ended in an
// abort (routine 0: abort flag 1; routine 46: any nonzero flag), the result
// word then -2000.
bool RunCommandForCompiled(int16_t command, std::span<LangValue* const> arguments, LangValue* result,
                           bool anyAbortFlag);
// 1, 41: 0 within the precision; 1 when a > b (41: when b > a); else -1.
int32_t CompareReals(const double* a, const double* b);
int32_t CompareRealsReversed(const double* a, const double* b);
// 2: 0 when both pointer values designate the same thing.
int32_t ComparePointers(const LangValue* a, const LangValue* b);
// 3-14: text and string copies and joins (answers a memory error or 0).
int16_t StringToText(const LangValue* string, LangValue* text);
int16_t CopyText(const LangValue* source, LangValue* destination);
void CopyString(const LangValue* source, LangValue* destination);
void TextToString(const LangValue* source, LangValue* destination);
// destination := y then x; x and y each a text (2) or a string (24).
int16_t JoinToText(const LangValue* x, const LangValue* y, LangValue* destination);
void JoinToString(const LangValue* x, const LangValue* y, LangValue* destination);
// 15, 16: one character into a string result.
void CharOfString(int32_t index, const LangValue* string, LangValue* result);
void CharOfText(int32_t index, const LangValue* text, LangValue* result);
// 17-19: 32-bit arithmetic; a 0 divisor answers 0 (error 11 or 12 when checked).
int32_t Multiply32(int32_t a, int32_t b);
int32_t Divide32(int32_t divisor, int32_t dividend);
int32_t Modulo32(int32_t divisor, int32_t dividend);
// 20, 21: alpha (Pascal) to string and back.
void AlphaToString(const uint8_t* alpha, LangValue* destination);
void StringToAlpha(const LangValue* string, uint8_t* alpha);
// 22: 0 +, 2 -, 4 x, 6 /, 22 floor of a / b; other codes nothing.
void RealOperation(int32_t operation, const double* a, const double* b, double* result);
// 23: a method's locals freed at its exit (descriptor as laid out there).
void CleanUpFrame(CompiledAddress frameBase, std::span<const uint8_t> descriptor);
// 24: destination becomes a pointer to the value at source.
void MakePointer(uint16_t kindCode, CompiledAddress source, LangValue* destination);
// 26: the pointer record copied.
void CopyPointer(const LangValue* source, LangValue* destination);
// 27: -1 a earlier, 1 later, 0 equal.
void CompareDates(int16_t* result, const LangValue* a, const LangValue* b);
// 29: picture or BLOB data copied.
int16_t CopyBlockValue(const LangValue* source, LangValue* destination);
// 30: what the value owns freed.
void ClearRoutineValue(LangValue* value);
// 31: abort (result word -2000, abort flag set).
void AbortCompiled();
// 32: the source's first character at index of the destination.
void StoreCharAt(int32_t index, const LangValue* source, LangValue* destination);
// 33: a plug-in command or area called with compiled values. Each parameter
// is a value's address, the compiled variable that receives it after the
// call (or 0) and its passing code (7: an array variable as a whole).
struct PluginParameter {
    CompiledAddress value = 0;
    CompiledAddress receiver = 0;
    int32_t passing = 0;
};
inline constexpr int32_t kPassWholeArray = 7;
void CallPluginFromCompiled(const uint8_t* target, LangValue* result, std::span<const PluginParameter> parameters);
// 34: the data of a handle held at +2 into a picture or BLOB.
int16_t CopyHeldHandle(const LangValue* holder, LangValue* destination);
// 35: the destination's handle at +2 replaced by the source's at +6 (shared).
void ShareHandle(const LangValue* source, LangValue* destination);
// 36: a variable designated by an encoded pointer record cleared.
void ClearVariableByPointer(const uint8_t* pointerRecord);
// 37, 38: checks that abort on failure (error 1, 2).
void CheckArrayIndex(int32_t index, int32_t count, uint8_t type);
void CheckUnsigned(uint32_t a, uint32_t b);
// 39: the stack check at method entry; true when the method is left.
bool CheckStack(int32_t adjustment);
// 40: nothing.
inline void NoOperation(int16_t) {}
// 42: a debugging message, or the debugger without one.
void DebugBreak(const uint8_t* message);
// 43: disposes a handle unless null.
void DisposeIfAny(Handle h);
// 44: result := base ^ exponent.
void RaiseToPower(const double* exponent, const double* base, double* result);
// 45: 1 long to real, 2 real to long, 3 integer to real, 4 real to integer, 5 negate.
void ConvertNumber(int32_t code, const void* source, void* destination);

}  // namespace compiled
