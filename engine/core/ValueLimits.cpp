// Tests on reals, dates and limits.
#include "engine/core/ValueLimits.h"

#include <cmath>
#include <cstring>

// An exponent field of all ones marks infinities and NaNs, so both answer false; memcpy reads the
// bits without breaking aliasing rules.
bool IsFiniteReal(const double* value) {
    uint64_t bits = 0;
    std::memcpy(&bits, value, sizeof bits);
    return ((bits >> 52) & 0x7FF) != 0x7FF;
}

bool IsNaNReal(const double* value) { return std::isnan(*value); }

// A NaN yields to the other operand, so the result is NaN only when both are.
double MaxReal(const double* a, const double* b) {
    if (std::isnan(*a)) return *b;
    if (std::isnan(*b)) return *a;
    return *a > *b ? *a : *b;
}

double MinReal(const double* a, const double* b) {
    if (std::isnan(*a)) return *b;
    if (std::isnan(*b)) return *a;
    return *a < *b ? *a : *b;
}

bool IsMaxShort(int16_t value) { return value == 32767; }
bool IsMaxLong(int32_t value) { return value == 2147483647; }
bool IsNegativeLong(const int32_t* value) { return *value < 0; }
// A partly filled date such as {0, 5, 12} is neither empty nor complete.
bool DateIsEmpty(const int16_t date[3]) { return date[0] == 0 && date[1] == 0 && date[2] == 0; }
bool DateIsComplete(const int16_t date[3]) { return date[0] != 0 && date[1] != 0 && date[2] != 0; }
