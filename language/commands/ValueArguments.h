// What the value commands (numbers, dates, texts, BLOBs) share: the pair
// through which the command table takes their bodies, reading arguments as
// numbers and character runs, and setting the result slot in the kind the
// caller asked for.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "language/values/CommandCall.h"
#include "language/values/LangValue.h"

namespace lang {

// One entry for the command table: the command number and its body.
struct CommandBodyEntry {
    int16_t number;
    void (*body)(CommandCall& call);
};

// The longest text value.
inline constexpr int32_t kMaxTextChars = 32000;

// The result slot asks for a longint (9) or an 8-byte integer (25).
bool ResultWantsLong(const CommandCall& call);
bool ResultWantsInt64(const CommandCall& call);
bool IsNumericArgumentKind(uint8_t kind);
bool IsTextKind(uint8_t kind);

// A real, longint, integer, time or 8-byte value as a real; 0 otherwise.
double ValueAsReal(const LangValue& value);
// Argument n as a real (0 when absent).
double RealArgument(const CommandCall& call, int32_t n);

// The characters of a text or string value (at most limit of them); empty
// for every other kind and for a text without block.
std::string TextOfValue(const LangValue& value, int32_t limit = kMaxTextChars);
std::string TextArgument(const CommandCall& call, int32_t n, int32_t limit = kMaxTextChars);

// The characters of a text or string argument in place (empty for other
// kinds). Valid only until a block is allocated or freed.
std::string_view TextViewOf(const LangValue* value, int32_t limit = kMaxTextChars);

// A real result, or a longint rounded to nearest when the slot asks one.
void ReturnRealResult(const CommandCall& call, double value);
// The characters as a text (at most 32000), or within a string result's
// capacity. A memory shortage gives an empty text.
void ReturnTextResult(const CommandCall& call, std::string_view chars);

}  // namespace lang
