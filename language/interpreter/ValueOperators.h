// The binary operators of the language's values, as the evaluator reaches
// them: the forms runtime's value operators, installed at start-up.
#pragma once

#include <cstdint>

#include "language/values/LangValue.h"

namespace lang {

// Operator codes as the evaluator passes them (the token's operator number).
inline constexpr int16_t kErrOperatorNotBoolean = 11;
inline constexpr int16_t kErrOperatorNotNumber = 12;
inline constexpr int16_t kErrOperatorNotText = 13;
inline constexpr int16_t kErrOperatorNotDate = 14;
inline constexpr int16_t kErrOperatorKinds = 15;
inline constexpr int16_t kErrOperatorPictures = 70;

struct ValueOperators {
    // left operator right into out (set undefined first); with negateRight
    // a real, longint or 8-byte integer right operand is negated first.
    // Answers 0 or the run-time error to raise. The operands stay the
    // caller's; out owns what it holds.
    uint16_t (*apply)(const LangValue& left, LangValue& right, uint8_t op, LangValue& out, bool negateRight) = nullptr;
    // Two pointer values designate the same field or variable.
    bool (*samePointer)(const LangValue& a, const LangValue& b) = nullptr;
};
void SetValueOperators(const ValueOperators& operators);
// The installed operator; without one every operator answers 15.
uint16_t ApplyOperator(const LangValue& left, LangValue& right, uint8_t op, LangValue& out, bool negateRight);

}  // namespace lang
