// The number functions of the value commands on their numbers: square root,
// the elementary functions, the integer part, rounding and cutting to
// decimal places. The commands' bodies and the interpreter's quick lines
// both compute through these, so that both answer the same.
#pragma once

#include <cmath>
#include <cstdint>

#include "engine/core/NumberText.h"

namespace lang {

// The value commands these compute (their numbers are fixed).
inline constexpr int16_t kIntegerPartCommand = 8;
inline constexpr int16_t kSineCommand = 17;
inline constexpr int16_t kLogarithmCommand = 22;
inline constexpr int16_t kRoundCommand = 94;
inline constexpr int16_t kTruncateCommand = 95;
inline constexpr int16_t kAbsoluteValueCommand = 99;
inline constexpr int16_t kSquareRootCommand = 539;

// x written as text and cut before its decimal point, read back: a cut
// toward zero that also drops the binary noise the text rounds away.
double CutThroughText(double x);
// The integer part of a real: cut through its text below 10^13, else its floor. In line, as
// loops take it at every pass: the floor a text keeps as its whole part (CutThroughText's first
// look, the real a fifth or more below the next whole number at 5 noise digits or fewer) is
// taken without the cut's call.
[[gnu::always_inline]] inline double IntegerPartOfReal(double x) {
    if (x >= 1e-6 && x < 1e13) {
        const double whole = std::floor(x);
        if ((whole + 1) - x > 0.2 && NumberTextState().realNoiseDigits <= 5) return whole >= 1 ? whole : 0.0;
    }
    return x > 0 && x < 1e13 ? CutThroughText(x) : std::floor(x);
}
// 17 sine, 18 cosine, 19 tangent, 20 arctangent, 21 exponential, 22
// logarithm, in 80-bit extended precision so that the formulas through
// powers of two lose nothing before the final rounding; 0 for another number.
double ElementaryFunctionOf(int16_t command, double x);
// The correctly rounded root.
double SquareRootOf(double x);
// x to places decimals (-1: x as it is) with halves away from zero;
// fractions from 0.4999999 on count as halves.
double RoundHalfAway(double x, int32_t places);
// 94 rounds x to places decimals, 95 cuts it there.
double RoundOrCutOf(int16_t command, double x, double places);

}  // namespace lang
