// What the value commands (numbers, dates, texts, BLOBs) share: the pair
// through which the command table takes their bodies, reading arguments as
// numbers and character runs, and setting the result slot in the kind the
// caller asked for.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

#include "language/values/CommandCall.h"
#include "language/values/LangValue.h"
#include "platform/toolbox/Memory.h"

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
// A real as a long argument reads it: rounded to nearest in the current
// rounding mode, the low 32 bits of the whole number, 0 for NaN and beyond
// 2^63. Inlined for the short-text functions, whose calls it dominated.
inline int32_t RoundedLongOf(double d) {
    // Below 2^52 in size adding and taking away 2^52 rounds as nearbyint
    // does; beyond it every double is whole.
    constexpr double kWhole = 4503599627370496.0;
    constexpr double kLimit = 9223372036854775808.0;
    if (d < kWhole && d > -kWhole) {
        const double rounded = d < 0 ? (d - kWhole) + kWhole : (d + kWhole) - kWhole;
        return int32_t(int64_t(rounded));
    }
    if (!(d >= -kLimit && d < kLimit)) return 0;
    return int32_t(uint32_t(uint64_t(int64_t(d))));
}

// The characters of a text or string value (at most limit of them); empty
// for every other kind and for a text without block.
std::string TextOfValue(const LangValue& value, int32_t limit = kMaxTextChars);
std::string TextArgument(const CommandCall& call, int32_t n, int32_t limit = kMaxTextChars);

// The characters of a text or string argument in place (empty for other
// kinds). Valid only until a block is allocated or freed. Inlined: the
// short-text functions read every argument so.
[[gnu::always_inline]] inline std::string_view TextViewOf(const LangValue* value, int32_t limit = kMaxTextChars) {
    if (!value || limit <= 0) return {};
    if (value->Kind() == kKindString) {
        const uint8_t length = value->U8(kOffStringText);
        return std::string_view(reinterpret_cast<const char*>(value->bytes + kOffStringText + 1),
                                size_t(std::min<int32_t>(length, limit)));
    }
    if (value->Kind() != kKindText) return {};
    // Never trust the length word beyond the block that holds the characters.
    const mac::HandleBytes block = mac::BytesOfHandle(value->HandleAt(kOffTextHandle));
    if (!block.data) return {};
    const int32_t length = std::min({int32_t(value->U16(kOffTextLength)), block.size, limit});
    return std::string_view(reinterpret_cast<const char*>(block.data), size_t(std::max(length, 0)));
}

// A real result, or a longint rounded to nearest when the slot asks one.
void ReturnRealResult(const CommandCall& call, double value);
// The characters as a text (at most 32000), or within a string result's
// capacity. A memory shortage gives an empty text.
void ReturnTextResult(const CommandCall& call, std::string_view chars);
// count characters of a text or string value from offset (both within
// its characters) as the result: the result's block is made once at its
// final size and the characters copied straight into it.
void ReturnTextPart(const CommandCall& call, const LangValue* source, size_t offset, size_t count);

}  // namespace lang
