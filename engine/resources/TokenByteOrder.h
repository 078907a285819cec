// Byte order of token streams: methods and formulas are stored as tokens that
// mix bytes, Pascal strings and 16-bit and 32-bit numbers, so converting them
// needs the token grammar. Used by the resource converters for method
// resources and by every reader of stored code (forms, reports, the debugger,
// the token-conversion engine request).
#pragma once

#include <cstdint>
#include <span>

// Converts the first `length` bytes of `data`, one token stream, in place in
// `direction` (kToMachineOrder or kToStoredOrder of ResourceByteOrder.h).
// Answers true on failure: a malformed stream, a token longer than what
// remains, a negative length or one beyond `data`. Tokens before the bad one
// stay converted. A failure sets gSwapFailed; a success leaves it as it was.
bool SwapTokens(int32_t direction, int16_t length, std::span<uint8_t> data);

// Converts a method resource ('CCQ7', 'ccq7': a header, then tokenised lines)
// in place; failures set gSwapFailed, what came before stays converted.
void SwapMethodLines(int32_t direction, std::span<uint8_t> data);
