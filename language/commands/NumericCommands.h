// The language's numeric functions: integer and fractional part, rounding
// and cutting to decimal places, remainder, absolute value, the elementary
// functions, the tolerance of real comparisons and the conversion of
// amounts between the euro zone's currencies.
#pragma once

#include <cstdint>
#include <span>

#include "language/commands/ValueArguments.h"
#include "language/values/CommandCall.h"
#include "language/values/NumberFunctions.h"

namespace lang {

// The decimals of a currency code's amounts: 0 for ESP, BEF, ITL, LUF.
int32_t CurrencyDecimals(const uint8_t code[3]);

void IntegerPartCommand(CommandCall& call);         // 8
void FractionPartCommand(CommandCall& call);        // 9
void ElementaryFunctionCommand(CommandCall& call);  // 17 to 22
void RoundOrCutCommand(CommandCall& call);          // 94, 95
void RemainderCommand(CommandCall& call);           // 98
void AbsoluteValueCommand(CommandCall& call);       // 99
void RealToleranceCommand(CommandCall& call);       // 623
void EuroConvertCommand(CommandCall& call);         // 676

// What the currency conversion and the tolerance reach above this layer:
// the structure file's resource reference (-1: keep the current chain) and
// the compiled code that must learn a new tolerance.
struct NumericCommandHooks {
    int16_t (*structureResourceFile)() = nullptr;
    void (*toleranceChanged)(double tolerance) = nullptr;
};
void SetNumericCommandHooks(const NumericCommandHooks& hooks);
const NumericCommandHooks& GetNumericCommandHooks();

std::span<const CommandBodyEntry> NumericCommandBodies();

}  // namespace lang
