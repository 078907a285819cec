// The operations of the language's operators that run as internal
// commands of the second table: comparisons of texts, strings and dates,
// repetition of a text, date arithmetic, raising an error code, and one
// byte of a text or BLOB field of the current record.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "language/values/CommandCall.h"
#include "language/values/LangValue.h"

namespace lang {

// The operands of one operation: two values and a number (the byte index
// of the field operations, the code of the raise).
struct OperatorOperands {
    LangValue* a = nullptr;
    LangValue* b = nullptr;
    int32_t number = 0;
};
using OperatorRoutine = void (*)(CommandCall& call, const OperatorOperands& operands);
struct OperatorEntry {
    int16_t number;  // the internal number it sits at
    OperatorRoutine routine;
};

// The longest repeated text.
inline constexpr int32_t kMaxRepeatedText = 32766;

// The data of a text or BLOB field of the current record, named by a field
// reference; installed over the records (without it no field resolves).
struct FieldDataAccess {
    // False when the reference does not resolve to a text or BLOB field;
    // type receives the field's type (2 text, 30 BLOB).
    bool (*read)(const LangValue& reference, std::vector<uint8_t>& bytes, uint8_t& type) = nullptr;
    // Writes the bytes back and marks the record modified.
    bool (*write)(const LangValue& reference, std::span<const uint8_t> bytes) = nullptr;
};
void SetFieldDataAccess(const FieldDataAccess& access);
const FieldDataAccess& GetFieldDataAccess();

// The comparison result: 0 equal, 1 a is greater, -1 a is less.
int16_t CompareOperands(int32_t operation, const LangValue& a, const LangValue& b);

void CompareOperation(CommandCall& call, const OperatorOperands& operands);
void RepeatTextOperation(CommandCall& call, const OperatorOperands& operands);
void DateDifferenceOperation(CommandCall& call, const OperatorOperands& operands);
void DateShiftOperation(CommandCall& call, const OperatorOperands& operands);
void RaiseCodeOperation(CommandCall& call, const OperatorOperands& operands);
void FieldByteOperation(CommandCall& call, const OperatorOperands& operands);
void SetFieldByteOperation(CommandCall& call, const OperatorOperands& operands);

std::span<const OperatorEntry> OperatorCommandRoutines();

}  // namespace lang
