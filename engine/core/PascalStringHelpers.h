// Pascal-string operations of the engine that respect two-byte characters
// when the engine's double-byte switch is on: the kind of a byte in a text,
// truncation, search and the caret template.
#pragma once

#include <cstdint>

// Kind of the byte at a 0-based offset of the text's characters: -1 first
// byte of a two-byte character, 1 its second byte, 0 a single byte.
int16_t ByteKindAtOffset(const uint8_t* text, int32_t offset);
// True when the double-byte switch is on and p starts a two-byte character:
// the engine's current script, as the platform layer's text calls get it.
bool IsDoubleByteLead(const uint8_t* p);
// mac::TruncatePString on the engine's double-byte switch; a lead byte that
// ends the text stands alone.
void TruncatePString(uint8_t* text, uint8_t maxLength);
// 1-based position of pattern in text; 0 when absent or the pattern is empty.
int16_t PStringPosition(const uint8_t* pattern, const uint8_t* text);
// out (256 bytes): the template with its first "^" replaced.
void ReplaceCaretInPString(uint8_t* out, const uint8_t* templateText, const uint8_t* replacement);

// What the string helpers ask of the international layer. Missing: the
// default language manager's converter decides.
struct TextHooks {
    bool (*isLeadByte)(const uint8_t* p) = nullptr;
};
void SetTextHooks(const TextHooks& hooks);
const TextHooks& GetTextHooks();
