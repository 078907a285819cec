// Small stateless conversions shared by the interface code: characters and
// key codes of the toolbox layer to the interface toolkit's key identifiers,
// the standard colour palette (overridden by the current look), a look's
// system fonts, a hexadecimal digit reader, and the 7-bit transport form of
// Mac Roman text.
#pragma once

#include <cstdint>

#include "platform/toolbox/Memory.h"

class VString;

// Key identifiers of the interface toolkit; 0 means no key.
inline constexpr int16_t kKeyIDNone = 0;
inline constexpr int16_t kKeyIDF1 = 5;  // F1..F15 are 5..19
inline constexpr int16_t kKeyIDHelp = 20;
inline constexpr int16_t kKeyIDForwardDelete = 21;
inline constexpr int16_t kKeyIDHome = 22;
inline constexpr int16_t kKeyIDEnd = 23;
inline constexpr int16_t kKeyIDPageUp = 24;
inline constexpr int16_t kKeyIDPageDown = 25;
inline constexpr int16_t kKeyIDLeft = 26;
inline constexpr int16_t kKeyIDRight = 27;
inline constexpr int16_t kKeyIDUp = 28;
inline constexpr int16_t kKeyIDDown = 29;
inline constexpr int16_t kKeyIDTab = 30;
inline constexpr int16_t kKeyIDSpace = 31;
inline constexpr int16_t kKeyIDBackspace = 33;
inline constexpr int16_t kKeyIDEnter = 34;
inline constexpr int16_t kKeyIDEscape = 35;
inline constexpr int16_t kKeyIDReturn = 37;

// A character of a key event (8 gives the return id, as 13 does).
int16_t CharCodeToKeyID(int8_t character);
// A Mac virtual key code; codes above 127 give 0.
int16_t MacKeyCodeToKeyID(int8_t keyCode);
// A key character as the toolbox layer's key events carry it.
int16_t KeyCharToKeyID(int32_t keyChar);
// The key character of a Mac virtual key code (bit 7 ignored); 0 when the key
// gives neither one of the special characters nor a digit or capital letter.
uint8_t MacKeyCodeToKeyChar(uint8_t keyCode);

// Colours are Windows colour values 0x00BBGGRR (red in the low byte).
void SplitColorRef(uint32_t color, uint8_t* red, uint8_t* green, uint8_t* blue);
// The current look's colour of that index, else the standard palette
// (0..16; 0xFFFFFFFF for any other index).
uint32_t GetStandardColor(int32_t index);
void GetStandardColorRGB(int32_t index, uint8_t* red, uint8_t* green, uint8_t* blue);
uint32_t GrayColor(uint8_t level);
// The current look's system font of kind 0..7; false without a current look.
bool GetLookSystemFont(void* context, int32_t kind, VString& name, uint16_t* size, uint8_t* flag1, uint8_t* flag2);

// 0..15 for '0'-'9', 'A'-'F', 'a'-'f'; -1 for any other character.
int8_t HexDigitValue(int8_t character);

// The 7-bit transport form: characters 128..255 become ESC and their entry's
// characters. *output is a new handle only when something was replaced (the
// caller keeps the text otherwise) and *outputLength the encoded length; a
// length below 1 gives 0 and no output. Answers 0, or the memory error when
// the block could not be had (then no output and a length of 0).
int16_t EncodeHighCharacters(const uint8_t* text, int32_t length, Handle* output, uint32_t* outputLength);
// Turns each ESC that starts an entry back into its character and copies
// everything else; output may be text itself. Answers the characters written.
int32_t DecodeHighCharacters(const uint8_t* text, uint8_t* output, int32_t length);
