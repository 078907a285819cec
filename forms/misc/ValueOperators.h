// The language's binary operators on values: arithmetic, comparison, logic
// and bit operations on numbers and times, concatenation, repetition and
// comparison of texts and strings, date arithmetic and pointer equality.
// Installed for the evaluator at start-up. Picture operands are not
// combined here: any operator on a picture answers 15.
#pragma once

#include <cstdint>

#include "language/values/LangValue.h"

namespace forms {

// result := left op right (result is set undefined first); with
// negateRight a real, longint or 8-byte integer right operand is negated in
// place first. Answers 0 or the error code (11 booleans, 12 numbers or
// times, 13 texts, 14 dates, 15 kinds that do not combine).
uint16_t ApplyOperator(const lang::LangValue& left, lang::LangValue& right, uint8_t op, lang::LangValue& result,
                       bool negateRight);
// Two pointer values designate the same field or variable.
bool SamePointerValue(const lang::LangValue& a, const lang::LangValue& b);

// Installs both for the language's evaluator.
void InstallValueOperators();

}  // namespace forms
