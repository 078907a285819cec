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

// Shortens a Pascal string of maxLength bytes or more to maxLength, or to one
// byte less where the byte at maxLength - 1 would be left as the first byte
// of a two-byte character. isLead(p) tells whether p starts one (callers on a
// single-byte script answer false). A lead byte that is the string's last
// byte starts a character only when byteAfterCutExists is set, as
// ByteKindAtOffset takes it; otherwise it stands alone.
template <typename LeadTest>
void TruncatePString(uint8_t* s, int32_t maxLength, LeadTest isLead, bool byteAfterCutExists) {
    if (!s || maxLength < 0 || s[0] < maxLength) return;
    const int32_t known = byteAfterCutExists ? maxLength + 1 : s[0];
    const uint8_t* chars = s + 1;
    auto startsPair = [&](int32_t at) { return at + 1 < known && isLead(chars + at); };
    int32_t at = 0;
    while (at < maxLength - 1) at += startsPair(at) ? 2 : 1;
    s[0] = uint8_t(at == maxLength - 1 && startsPair(at) ? maxLength - 1 : maxLength);
}

}  // namespace mac
