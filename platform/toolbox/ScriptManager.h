// The current script as the layer's text calls see it: single-byte unless
// someone installs the lead-byte test of a double-byte script, and the kind
// of a byte inside a text (single, first or second byte of a two-byte
// character). The layer knows no character sets itself; the international
// layer above it installs the test.
#pragma once

#include <cstdint>

namespace mac {

// Script argument that means the current script.
inline constexpr int16_t kCurrentScript = -2;

// Byte kinds.
inline constexpr int16_t kSingleByte = 0;
inline constexpr int16_t kFirstByte = -1;
inline constexpr int16_t kSecondByte = 1;

// Whether the byte at p starts a two-byte character.
using LeadByteTest = bool (*)(const uint8_t* p);

// Installs the current script's test; null makes it single-byte again.
void SetCurrentScriptLeadByteTest(LeadByteTest test);
LeadByteTest CurrentScriptLeadByteTest();
bool CurrentScriptIsDoubleByte();

// Kind of chars[offset] in a text of `length` bytes that starts on a
// character boundary; a lead byte in the last position counts as single.
// 0 outside the text and without a test.
int16_t ByteKindInText(const uint8_t* chars, int32_t length, int32_t offset, LeadByteTest isLead);

// Kind of text[offset] in the given script (only the current script is
// known; any other answers 0). The text is scanned from its first byte, so
// it must start on a character boundary; a lead byte at offset counts as
// the first byte of its character.
int16_t ByteKindAtOffset(const char* text, int32_t offset, int16_t script);

}  // namespace mac
