// Whole-text conversions that need no language manager of their own: bytes
// between the Windows ANSI and Mac sets of the default language, and the
// toolbox's UTF-8 codec.
#pragma once

#include <cstdint>

class VIntlConverterData;

// The two halves of a UTF-16 surrogate pair.
inline bool IsHighSurrogate(uint16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
inline bool IsLowSurrogate(uint16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// What the ANSI/Mac byte conversions need of the default language manager:
// its language and its converter (borrowed, may be null).
struct VIntlByteSetContext {
    int32_t language;
    const VIntlConverterData* converter;
};

// The language registry installs this while a default manager exists; with
// none installed, or when it answers false, the language is 1033.
using IntlByteSetContextProvider = bool (*)(VIntlByteSetContext* context);
void SetIntlByteSetContextProvider(IntlByteSetContextProvider provider);
IntlByteSetContextProvider GetIntlByteSetContextProvider();

// Convert count bytes between the sets, advancing both pointers; true when
// all count bytes were taken. The Western languages 1030, 1031, 1033, 1036,
// 1040, 1044, 1053, 2070 and 3082 use one fixed table, 1028, 1041, 1042 and
// 2052 copy the bytes, and the others go through UTF-16 with the converter
// (at most min(count, dstEnd - dst) bytes; dst advances by what was written).
bool AnsiToMacBytes(const uint8_t** src, uint8_t** dst, const uint8_t* dstEnd, uint32_t count);
bool MacToAnsiBytes(const uint8_t** src, uint8_t** dst, const uint8_t* dstEnd, uint32_t count);
bool AnsiToMacBytes(const uint8_t** src, uint8_t** dst, const uint8_t* dstEnd, uint32_t count,
                    const VIntlByteSetContext& context);
bool MacToAnsiBytes(const uint8_t** src, uint8_t** dst, const uint8_t* dstEnd, uint32_t count,
                    const VIntlByteSetContext& context);

// The fixed Western tables, one byte.
uint8_t AnsiToMacByte(uint8_t b);
uint8_t MacToAnsiByte(uint8_t b);

// UTF-8 to UTF-16. Decoding is strict: an ill-formed sequence (a bad lead or
// trailing byte, an over-long form, an encoded surrogate, a value above
// U+10FFFF, or a sequence cut off by the end of the input) becomes U+FFFD, one
// for each maximal part of a sequence, and nothing past the input is read.
// Stops when the next character does not fit (values above U+FFFF take a
// surrogate pair). consumed and produced report what was done; the result is
// true, as every sequence converts.
bool ConvertUTF8ToUTF16(const uint8_t* src, uint32_t srcLength, uint32_t* consumed, uint16_t* dst, uint32_t dstCapacity,
                        uint32_t* produced);

// UTF-16 to UTF-8. A surrogate pair becomes one 4-byte character; a surrogate
// without its partner is written as its own 3-byte form (DE00 gives ED B8 80),
// except that a high surrogate that is the last unit stops the conversion, so
// a text cut inside a pair can be continued. Stops when the next character
// does not fit; the result is always true.
bool ConvertUTF16ToUTF8(const uint16_t* src, uint32_t srcLength, uint32_t* consumed, uint8_t* dst, uint32_t dstCapacity,
                        uint32_t* produced);
