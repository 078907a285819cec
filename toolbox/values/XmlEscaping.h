// Appending text to a byte buffer with the characters that XML and HTML
// reserve turned into entities, appending a string's text in the Mac
// character set, and turning bytes into hexadecimal text and back.
#pragma once

#include <cstdint>

#include "toolbox/values/CBufferTemp.h"

class VString;

// Appends text with tab, ", &, ', < and > as entities and the other control
// bytes (but line feed and carriage return) removed; both bytes of a
// two-byte character of the current script are kept as they are. Answers
// the buffer's error; nothing happens for a null text or a length below 1.
uint16_t BufferTempPutEscapedText(BufferTempRec* buffer, const char* text, int32_t length);
uint16_t BufferTempPutEscapedCString(BufferTempRec* buffer, const char* text);
// Appends the string's text in the Mac character set, as it is when raw is
// set, escaped otherwise.
uint16_t BufferTempPutVString(BufferTempRec* buffer, const VString& text, bool raw);

// out becomes the Pascal string of the two upper-case hexadecimal digits of
// the byte's low eight bits.
void ByteToHexPString(uint16_t byte, uint8_t* out);
// The byte the two hexadecimal digits at chars[0] (high) and chars[1] (low)
// stand for, in either case; a character that is not a digit counts as 0.
uint8_t HexPairToByte(const uint8_t* chars);
