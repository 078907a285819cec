// Bit strings, word arrays and byte blocks: the small helpers behind record
// sets, selections, free-space pages, lock pages and a few byte encodings.
//
// Bit i of a bit string is bit (i & 7) of byte i >> 3, the least significant
// bit of a byte first (single bits: mac::TestBitLsbFirst and its kin).
// Counts are signed 32-bit; a count of 0 or less does nothing. The helpers
// allocate nothing and report nothing: callers guarantee that the ranges are
// valid.
#pragma once

#include <cstdint>

#include "platform/toolbox/BitOrder.h"

namespace bits {

// ---- bit strings
int32_t CountSetBits(const uint8_t* bytes, int32_t bitCount);
// First set bit in [from, limit), or -1.
int32_t FindNextSetBit(const uint8_t* bytes, int32_t from, int32_t limit);
// The set bit of the given 0-based rank; the caller guarantees it exists.
int32_t FindNthSetBit(const uint8_t* bytes, int32_t rank);
// Low half: index of the first 32-bit word that is not all ones; high half:
// that word + 1. The caller guarantees that one exists.
uint64_t FindFirstNonFullWord(const uint32_t* words);
void ListSetBits(const uint8_t* bytes, uint32_t* out, int32_t bitCount);

// Cursor of ListNextSetBits: a byte, a bit position 0..7 in it (8: start with
// the next byte) and the running bit index of the cursor, which the caller
// sets before the first call.
struct SetBitCursor {
    const uint8_t* byte = nullptr;
    int32_t bit = 0;
    int32_t index = 0;
};
// Writes the indices of the next count set bits and moves the cursor past
// the last one.
void ListNextSetBits(SetBitCursor* cursor, uint32_t* out, int32_t count);

inline constexpr int32_t kPageBits = 4096;
// Longest run of 0 bits among a 512-byte page's 4096 bits.
int32_t LongestZeroRun(const uint8_t* page);
// Looks for a run of at least wanted 0 bits; *carried is the length of a run
// that continues from the previous page. When a run reaches wanted,
// *carried becomes its length and its start is answered (-1 when it began
// in an earlier page); else *carried becomes the length of the run that
// reaches the page's end (0 when the last bit is set) and the answer is that
// run's start (-1 when it began earlier or there is none). The 32-bit words
// before fullWords are all set: the search starts after them, as it would
// find them. When no run reaches wanted, *longest (when given) becomes the
// length of the longest run met, the one carried in counted whole.
int32_t FindZeroRunInPage(const uint8_t* page, int32_t* carried, int32_t wanted, int32_t fullWords = 0,
                          int32_t* longest = nullptr);

// ---- word arrays (count = number of 16-bit words)
void ClearWords(void* words, int32_t count);
void FillWordsWithOnes(void* words, int32_t count);
void InvertWords(void* words, int32_t count);
void AndWords(void* destination, const void* source, int32_t count);
void OrWords(void* destination, const void* source, int32_t count);
void AndNotWords(void* destination, const void* source, int32_t count);
// Entries equal to value, and entries of 0 or less whose negation equals
// value, become 0: erases a process number kept plain or negated.
void ClearWordsMatching(int16_t* entries, int32_t count, int16_t value);
// XOR of the first n / 2 words, n the low 16 bits of byteCount with bit 0
// cleared; detects damage of a block.
uint16_t XorChecksum16(const void* data, int32_t byteCount);

// ---- byte blocks and strings
// From the last byte down: safe when the destination overlaps above the source.
void CopyBytesBackward(const void* source, void* destination, int32_t count);
void CopyWords(void* destination, const void* source, int32_t byteCount);
// True for a count below 1.
bool BytesEqual(const void* a, const void* b, int32_t count);
// First index in [from, to) whose byte is value, or -1.
int32_t FindByteInRange(uint8_t value, const uint8_t* base, int32_t from, int32_t to);
// Copies the characters of a Pascal string; answers the address after it.
const uint8_t* CopyPStringChars(const uint8_t* pstring, uint8_t* destination);
// Stores the length byte then the bytes; answers the address after the copy.
uint8_t* SetPStringFromBytes(const uint8_t* source, uint8_t* destination, uint8_t length);
// Each byte b becomes 0x40 + (b >> 4), 0x40 + (b & 15).
void EncodeNibbles(const uint8_t* source, int32_t count, char* destination);
// count bytes from 2 x count characters.
void DecodeNibbles(const char* source, int32_t count, uint8_t* destination);

}  // namespace bits
