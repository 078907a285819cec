// Tests on reals, dates and limits that the engine's values use, and the
// engine's forwarding entries.
#pragma once

#include <cstdint>

bool IsFiniteReal(const double* value);
bool IsNaNReal(const double* value);
double MaxReal(const double* a, const double* b);
double MinReal(const double* a, const double* b);
bool IsMaxShort(int16_t value);
bool IsMaxLong(int32_t value);
bool IsNegativeLong(const int32_t* value);
// A date of three 16-bit numbers (day, month, year).
bool DateIsEmpty(const int16_t date[3]);
bool DateIsComplete(const int16_t date[3]);
