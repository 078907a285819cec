// Small number routines the whole engine calls: 64-bit counters kept as two
// 32-bit halves, rounding under a chosen rounding direction, the elementary
// real functions in extended precision, and the decimal form of a real.
#pragma once

#include <cstdint>

// A 64-bit counter as stored in records: high word first (signed), then the
// low word (unsigned).
struct WideValue {
    int32_t hi;
    uint32_t lo;
};
static_assert(sizeof(WideValue) == 8);

bool WideGreater(const WideValue* a, const WideValue* b);
bool WideEqual(const WideValue* a, const WideValue* b);
void WideIncrement(WideValue* w);

// Fills an empty slot: when *slot is 0 it receives value. Answers *slot.
uint32_t StoreIfEmpty(uint32_t value, uint32_t* slot);

// Rounding directions of SetRoundingMode.
inline constexpr int16_t kRoundToNearest = 0;
inline constexpr int16_t kRoundUpward = 1;
inline constexpr int16_t kRoundDownward = 2;
inline constexpr int16_t kRoundTowardZero = 3;

// Sets the rounding direction of all later real arithmetic; an unknown code
// changes nothing.
void SetRoundingMode(int16_t mode);

// x rounded to an integral value in the current rounding direction. A NaN or
// a value outside the 64-bit range gives INT64_MIN, the integer the
// floating-point unit itself answers for them.
int64_t RoundRealToInt64(const double* x);

// Elementary functions, computed in extended precision and rounded to double.
double RealLn(const double* x);
double RealExp(const double* x);
double RealCos(const double* x);
double RealSin(const double* x);
double RealTan(const double* x);
double RealArcTan(const double* x);  // in -pi/2..pi/2
double RealPower(const double* x, const double* y);

// How RealToDecimal lays out the digits: style 0 gives `digits` significant
// digits, style 1 gives `digits` digits after the decimal point.
struct DecimalFormat {
    int16_t style;
    int16_t digits;
};
inline constexpr int16_t kDecimalFloating = 0;
inline constexpr int16_t kDecimalFixed = 1;

// The decimal form of a real: value = (sign ? -1 : 1) * digits * 10^exponent.
// digits is a Pascal string of at most kDecimalMaxDigits decimal characters;
// "0" for zero, "I" for an infinity and "N" for a NaN (exponent 0).
inline constexpr int32_t kDecimalMaxDigits = 20;
struct DecimalRecord {
    uint8_t sign;
    uint8_t unused;
    int16_t exponent;
    uint8_t digits[kDecimalMaxDigits + 1];
};
static_assert(sizeof(DecimalRecord) == 26);

void RealToDecimal(DecimalFormat format, const double* x, DecimalRecord* out);
