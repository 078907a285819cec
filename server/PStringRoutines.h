// The Pascal string routines every subsystem calls: copy, length, search,
// insertion, deletion, comparison and concatenation of length-prefixed
// strings (a length byte, then at most 255 characters; positions 1-based).
// They keep no state and never allocate. Every position and count is
// clamped to the strings involved, so no byte outside a 256-byte string
// buffer is ever read or written.
#pragma once

#include <cstdint>

namespace shell {

// At most size - 1 characters of source (size at most 256); nothing at all
// when size is below 1. source and destination may be the same string.
void CopyPStringMax(const uint8_t* source, uint8_t* destination, int16_t size);
// destination = the count bytes (0..255) at source + offset.
void CopyBytesToPString(uint8_t* destination, const uint8_t* source, int16_t offset, int16_t count);
int16_t PStringLength(const uint8_t* text);
// The 1-based position of the first occurrence of pattern in text; 0 when
// there is none or the pattern is longer; an empty pattern is found at 1.
int16_t FindPString(const uint8_t* pattern, const uint8_t* text);
// Inserts as much of inserted as fits in 255 characters at position
// (clamped to 1..length + 1); answers the new length.
int16_t InsertPString(const uint8_t* inserted, uint8_t* destination, int16_t position);
// Deletes count characters from position (a count past the end deletes up
// to the end; a position outside the string deletes nothing); the new length.
int16_t DeletePStringChars(uint8_t* text, int16_t position, int16_t count);
// -1 or 1 at the first differing byte (unsigned) within the shorter length,
// else the length of a minus the length of b.
int16_t ComparePStrings(const uint8_t* a, const uint8_t* b);

// destination = the pieces in order, cut at 255 characters; destination may
// be any of the pieces.
void ConcatPStringPair(uint8_t* destination, const uint8_t* first, const uint8_t* second);
void ConcatPString3(uint8_t* destination, const uint8_t* s1, const uint8_t* s2, const uint8_t* s3);
void ConcatPString4(uint8_t* destination, const uint8_t* s1, const uint8_t* s2, const uint8_t* s3, const uint8_t* s4);
void ConcatPString5(uint8_t* destination, const uint8_t* s1, const uint8_t* s2, const uint8_t* s3, const uint8_t* s4,
                    const uint8_t* s5);
void ConcatPString8(uint8_t* destination, const uint8_t* s1, const uint8_t* s2, const uint8_t* s3, const uint8_t* s4,
                    const uint8_t* s5, const uint8_t* s6, const uint8_t* s7, const uint8_t* s8);

}  // namespace shell
