// The fields of the break and catch records in the record stream: 16-bit
// numbers, Pascal strings (a 16-bit length, then the characters) and blocks of
// tokenized code (a 32-bit byte count, then the bytes). Every length read is
// checked before it is used; a bad one refuses the record.
#pragma once

#include <cstdint>

#include "platform/toolbox/Memory.h"
#include "toolbox/streams/VStreamVIT.h"

// Answer for a record whose content cannot be right.
inline constexpr int32_t kTraceRecordDamaged = -1;
// Longest name a catch keeps.
inline constexpr int32_t kTraceNameMax = 31;

int32_t WriteTraceWord(VStreamVIT& stream, int16_t value);
int32_t ReadTraceWord(VStreamVIT& stream, int16_t* value);
int32_t WriteTraceByte(VStreamVIT& stream, uint8_t value);
int32_t ReadTraceByte(VStreamVIT& stream, uint8_t* value);

// A Pascal string; at most `maxLength` characters are written.
int32_t WriteTracePString(VStreamVIT& stream, const uint8_t* text, int32_t maxLength);
// Into `out` (room for maxLength + 1 bytes); a longer stored length is refused.
int32_t ReadTracePString(VStreamVIT& stream, uint8_t* out, int32_t maxLength);

// The bytes of a code block, count 0 for none.
int32_t WriteTraceCode(VStreamVIT& stream, Handle code);
// A new block (0 for a count of 0) that the caller then owns. The block must
// hold a well-formed code header; code from a host of the other byte order is
// converted. On any failure *code is 0.
int32_t ReadTraceCode(VStreamVIT& stream, Handle* code);
