// Numbers to Pascal-string text and back: 32-bit integers in decimal and
// hexadecimal, reals with the engine's rounding of binary noise and the
// settings' decimal separator, and comparisons of reals within the engine's
// tolerance. Inputs are read up to 80 characters; outputs need 256 bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

// Longest text a conversion reads or writes.
inline constexpr int32_t kNumberTextMax = 80;

struct NumberTextSettings {
    // Tolerance of real comparisons.
    double realEpsilon = 1e-6;
    // Trailing digits of the 19-digit form looked at as noise; 0 or less is 5.
    int16_t realNoiseDigits = 0;
    // Text may hold two-byte characters (their lead bytes by the default
    // language manager's set).
    bool doubleByteSystem = false;
};

NumberTextSettings& NumberTextState();

// The decimal separator of the system's number settings.
uint8_t DecimalSeparatorChar();

void NumberToPString(int32_t value, uint8_t* out);
void PStringFromNumber(uint8_t* out, int32_t value);
// Upper-case digits without leading zeros; padded: to 4 or 8 digits and "0x".
void LongToHexPString(uint32_t value, uint8_t* out, bool padded);
uint32_t HexPStringToLong(const uint8_t* text);
// Digits anywhere build the value, every "-" flips the sign.
int32_t PStringToLong(const uint8_t* text);

// The value's text. The exact value is never written after the text: a
// caller that wants it back passes exact.
void RealToText(const double* value, uint8_t* out, bool usePeriod, double* exact = nullptr);
// RealToText's text of a whole value below 2^53 (sign and digits), written
// into out without the conversion's steps; its length, or 0 when the value
// or the settings (noise digits, separator, rounding) leave it to RealToText.
inline constexpr size_t kWholeRealTextMost = 24;
size_t WholeRealText(double value, bool usePeriod, std::span<char, kWholeRealTextMost> out);
// WholeRealText in two steps, for many values under the same settings: the
// most significant digits the settings let a whole text have (0: none),
// then a value's text within that many.
int32_t WholeRealDigitsAllowed(bool usePeriod);
size_t WholeRealTextWithin(double value, int32_t mostSignificant, std::span<char, kWholeRealTextMost> out);
// The same written from the value's 19 significant digits always, without
// the short form of values whose decimal form is exact and short; tests
// hold the two to the same texts.
void RealToTextByDigits(const double* value, uint8_t* out, bool usePeriod);
void TextToReal(const uint8_t* text, double* out, bool usePeriod);
// The same over characters read in place (at most 80 of them are read).
void TextToReal(std::string_view text, double* out, bool usePeriod);

bool EqualReals(const double* a, const double* b);
bool RealLessOrEqual(const double* a, const double* b);
bool RealGreaterOrEqual(const double* a, const double* b);
bool RealBelowBeyondEpsilon(const double* a, const double* b);
bool RealAboveBeyondEpsilon(const double* a, const double* b);

// First 1-based position of ch in text (not on the second byte of a
// two-byte character), 0 when absent.
int16_t PStringCharPosition(uint8_t ch, const uint8_t* text);
// First index of ch in buffer[start..end-1], -1 when absent.
int32_t FindCharInBuffer(uint8_t ch, const uint8_t* buffer, int32_t end, int32_t start);
