// Conversion between the in-memory real (an IEEE double) and the 10-byte
// extended real of stored and exchanged data: sign and 15-bit exponent (bias
// 16,383), then a 64-bit significand with an explicit integer bit, most
// significant byte first.
#pragma once

#include <cstddef>
#include <cstdint>

// The exact widening of *in; ext may be the address of in (the 10 bytes then
// overwrite the 8 and the 2 that follow).
void DoubleToExtended80(const double* in, uint8_t* ext);

// The same for count doubles stored one after the other in machine order
// (in need not be aligned); the extended reals follow each other at out.
void DoublesToExtended80(const uint8_t* in, uint8_t* out, std::size_t count);

// Rounded to nearest (ties to even); too large values become infinities,
// NaN payloads keep their high bits.
void Extended80ToDouble(const uint8_t* ext, double* out);
