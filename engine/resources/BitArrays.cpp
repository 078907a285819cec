// Bit strings, word arrays and byte blocks (see BitArrays.h).
#include "engine/resources/BitArrays.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "platform/toolbox/ByteOrder.h"

namespace bits {

namespace {

// Each word of the destination is loaded, combined and stored before the next is read, so source
// and destination may be the same block. The byte pointers step 2 bytes a word, and a count of 0
// or less runs no step.
template <typename F>
void ForEachWord(void* destination, const void* source, int32_t count, F f) {
    auto* d = static_cast<uint8_t*>(destination);
    auto* s = static_cast<const uint8_t*>(source);
    for (int32_t i = 0; i < count; ++i)
        mac::StoreLE16(d + 2 * i, f(mac::LoadLE16(d + 2 * i), mac::LoadLE16(s + 2 * i)));
}

}  // namespace

// Whole bytes are counted first, then the low bits of one more. For bitCount 11, byte 0 counts in
// full and byte 1 is masked with 7. For a multiple of 8 the byte after the last whole one is not
// read.
int32_t CountSetBits(const uint8_t* bytes, int32_t bitCount) {
    if (bitCount <= 0) return 0;
    int32_t n = 0;
    int32_t whole = bitCount >> 3;
    for (int32_t i = 0; i < whole; ++i) n += std::popcount(uint32_t(bytes[i]));
    if (int32_t rest = bitCount & 7) n += std::popcount(uint32_t(bytes[whole] & ((1u << rest) - 1)));
    return n;
}

int32_t FindNextSetBit(const uint8_t* bytes, int32_t from, int32_t limit) {
    if (from < 0) from = 0;
    int32_t i = from;
    while (i < limit) {
        // The jump needs i on a 32-bit boundary and the whole word below limit, so no byte past
        // the range is loaded. From 5, bits 5 to 31 are tested singly before the first jump is
        // possible.
        if ((i & 31) == 0 && i + 32 <= limit && mac::LoadLE32(bytes + (i >> 3)) == 0) {
            i += 32;  // a whole empty word at once
            continue;
        }
        if (mac::TestBitLsbFirst(bytes, uint32_t(i))) return i;
        ++i;
    }
    return -1;
}

// Bytes are skipped by their bit counts until the one holding the rank is reached. With bytes
// 0x05, 0x80 and rank 2, the first byte brings seen to 2, and bit 7 of the second gives 15. There
// is no end test, so a rank that does not exist runs off the block.
int32_t FindNthSetBit(const uint8_t* bytes, int32_t rank) {
    int32_t seen = 0;
    for (int32_t byte = 0;; ++byte) {
        int32_t inByte = std::popcount(uint32_t(bytes[byte]));
        if (seen + inByte <= rank) {
            seen += inByte;
            continue;
        }
        for (int32_t b = 0; b < 8; ++b) {
            if ((bytes[byte] >> b) & 1) {
                if (seen == rank) return byte * 8 + b;
                ++seen;
            }
        }
    }
}

uint64_t FindFirstNonFullWord(const uint32_t* words) {
    uint32_t i = 0;
    while (words[i] == 0xFFFFFFFFu) ++i;
    // Adding 1 turns the lowest clear bit into a set one and clears the set bits below it: a word
    // of 0x0F gives 0x10 in the high half, marking bit 4.
    return uint64_t(words[i] + 1) << 32 | i;
}

void ListSetBits(const uint8_t* bytes, uint32_t* out, int32_t bitCount) {
    for (int32_t i = 0; i < bitCount; ++i)
        if (mac::TestBitLsbFirst(bytes, uint32_t(i))) *out++ = uint32_t(i);
}

void ListNextSetBits(SetBitCursor* cursor, uint32_t* out, int32_t count) {
    const uint8_t* byte = cursor->byte;
    int32_t bit = cursor->bit;
    int32_t index = cursor->index;
    // The loop ends only on count, so that many set bits must lie ahead of the cursor.
    for (int32_t found = 0; found < count;) {
        if (bit >= 8) {
            ++byte;
            bit = 0;
            // index already names bit 0 of this byte, since it moved with every bit tested; each
            // empty byte skipped therefore adds exactly 8.
            while (*byte == 0) {  // whole empty bytes at once
                ++byte;
                index += 8;
            }
        }
        if ((*byte >> bit) & 1) out[found++] = uint32_t(index);
        ++bit;
        ++index;
    }
    cursor->byte = byte;
    cursor->bit = bit;
    cursor->index = index;
}

// Only runs inside this page count: a run touching either edge is not joined to the neighbouring
// page, unlike in FindZeroRunInPage.
int32_t LongestZeroRun(const uint8_t* page) {
    int32_t best = 0, run = 0;
    for (int32_t i = 0; i < kPageBits; ++i) {
        if (mac::TestBitLsbFirst(page, uint32_t(i))) {
            run = 0;
        } else if (++run > best) {
            best = run;
        }
    }
    return best;
}

namespace {

// The length of the longest run of set bits of x: each step shortens every
// run by one, so a fragmented word takes as many steps as its longest run.
int32_t LongestOnes(uint32_t x) {
    int32_t n = 0;
    for (; x != 0; ++n) x &= x >> 1;
    return n;
}

// Bit i set where bits i to i + n - 1 of x all are (n >= 1).
uint32_t RunStarts(uint32_t x, int32_t n) {
    // Each step overlaps two shorter runs. For n = 5 the shifts are 2, 1 and 1, after which bit i
    // stands for bits i to i + 4. The shift is at most half of n, so no gap is left between the
    // two parts.
    while (n > 1) {
        const int32_t shift = n >> 1;
        x &= x >> shift;
        n -= shift;
    }
    return x;
}

}  // namespace

int32_t FindZeroRunInPage(const uint8_t* page, int32_t* carried, int32_t wanted, int32_t fullWords, int32_t* longest) {
    // A set word ends the run carried in.
    int32_t run = *carried > 0 && fullWords <= 0 ? *carried : 0;
    // start stays -1 while the run came from the previous page; it is set only where a run begins
    // here, with run at 0.
    int32_t start = -1;
    int32_t best = 0;
    for (int32_t w = std::max(fullWords, 0); w < kPageBits / 32; ++w) {
        const uint32_t word = mac::LoadLE32(page + 4 * w);
        if (word == 0) {
            if (run == 0) start = w * 32;
            run += 32;
            if (run >= wanted) {
                *carried = run;
                return start;
            }
            continue;
        }
        if (word == 0xFFFFFFFFu) {
            best = std::max(best, run);
            run = 0;
            start = -1;
            continue;
        }
        // The free bits below the first used one go on the run carried in.
        const int32_t low = __builtin_ctz(word);
        if (low > 0 && run + low >= wanted) {
            if (run == 0) start = w * 32;
            // As counted bit by bit: the run reaches wanted, or one carried in
            // that long already takes one more.
            *carried = run < wanted ? wanted : run + 1;
            return start;
        }
        best = std::max(best, run + low);
        // The runs after it, the one reaching the word's end among them,
        // found a word at a time rather than bit by bit.
        const uint32_t rest = ~word & ~((uint32_t(1) << low) - 1);
        const int32_t longestRest = LongestOnes(rest);
        if (longestRest >= wanted) {
            *carried = wanted;
            // The lowest start wins, not the longest run. For word 0x00FFFF0F and wanted 4, rest
            // is 0xFF0000F0 and the answer is bit 4 of the word, although the run at bit 24 is
            // longer.
            return w * 32 + __builtin_ctz(RunStarts(rest, wanted));
        }
        best = std::max(best, longestRest);
        // Only the free bits at the top of the word can continue into the next one. For 0x00FFFF0F
        // the run is 8 and starts at bit 24.
        run = (word >> 31) == 0 ? __builtin_clz(word) : 0;
        start = run > 0 ? w * 32 + 32 - run : -1;
    }
    *carried = run;
    if (longest != nullptr) *longest = std::max(best, run);
    return start;
}

void ClearWords(void* words, int32_t count) {
    // The test keeps a negative count from becoming a huge size_t.
    if (count > 0) std::memset(words, 0, size_t(count) * 2);
}

void FillWordsWithOnes(void* words, int32_t count) {
    if (count > 0) std::memset(words, 0xFF, size_t(count) * 2);
}

void InvertWords(void* words, int32_t count) {
    auto* p = static_cast<uint8_t*>(words);
    // The complement is taken byte by byte, so the byte order of the words plays no part.
    for (int32_t i = 0; i < 2 * count; ++i) p[i] = uint8_t(~p[i]);
}

void AndWords(void* destination, const void* source, int32_t count) {
    ForEachWord(destination, source, count, [](uint16_t d, uint16_t s) { return uint16_t(d & s); });
}

void OrWords(void* destination, const void* source, int32_t count) {
    ForEachWord(destination, source, count, [](uint16_t d, uint16_t s) { return uint16_t(d | s); });
}

void AndNotWords(void* destination, const void* source, int32_t count) {
    ForEachWord(destination, source, count, [](uint16_t d, uint16_t s) { return uint16_t(d & ~s); });
}

void ClearWordsMatching(int16_t* entries, int32_t count, int16_t value) {
    for (int32_t i = 0; i < count; ++i) {
        // Widened to 32 bits so that negating -32768 does not overflow. Value 5 clears both 5 and
        // -5, while value -5 clears only -5.
        int32_t e = entries[i];
        if (e == value || (e <= 0 && -e == value)) entries[i] = 0;
    }
}

uint16_t XorChecksum16(const void* data, int32_t byteCount) {
    int32_t n = (byteCount & 0xFFFF) & ~1;
    auto* p = static_cast<const uint8_t*>(data);
    uint16_t sum = 0;
    for (int32_t i = 0; i < n; i += 2) sum ^= mac::LoadLE16(p + i);
    return sum;
}

void CopyBytesBackward(const void* source, void* destination, int32_t count) {
    auto* s = static_cast<const uint8_t*>(source);
    auto* d = static_cast<uint8_t*>(destination);
    for (int32_t i = count - 1; i >= 0; --i) d[i] = s[i];
}

// An odd last byte is not copied: 7 bytes move 6. memmove allows overlap in either direction.
void CopyWords(void* destination, const void* source, int32_t byteCount) {
    if (byteCount >= 2) std::memmove(destination, source, size_t(byteCount / 2) * 2);
}

bool BytesEqual(const void* a, const void* b, int32_t count) {
    return count < 1 || std::memcmp(a, b, size_t(count)) == 0;
}

int32_t FindByteInRange(uint8_t value, const uint8_t* base, int32_t from, int32_t to) {
    for (int32_t i = from; i < to; ++i)
        if (base[i] == value) return i;
    return -1;
}

const uint8_t* CopyPStringChars(const uint8_t* pstring, uint8_t* destination) {
    // Neither the length byte nor a terminator is written, and the two ranges must not overlap.
    std::memcpy(destination, pstring + 1, pstring[0]);
    return pstring + 1 + pstring[0];
}

uint8_t* SetPStringFromBytes(const uint8_t* source, uint8_t* destination, uint8_t length) {
    destination[0] = length;
    // memmove allows the characters to be in place already, at destination + 1; only the length
    // byte is then new.
    std::memmove(destination + 1, source, length);
    return destination + 1 + length;
}

// 0xA7 becomes 0x4A, 0x47. The output takes 2 x count characters and gets no terminator.
void EncodeNibbles(const uint8_t* source, int32_t count, char* destination) {
    for (int32_t i = 0; i < count; ++i) {
        destination[2 * i] = char(0x40 + (source[i] >> 4));
        destination[2 * i + 1] = char(0x40 + (source[i] & 15));
    }
}

void DecodeNibbles(const char* source, int32_t count, uint8_t* destination) {
    for (int32_t i = 0; i < count; ++i) {
        // The characters are not checked: only 0x40 to 0x4F give a clean half byte, and others
        // spill bits into the result.
        auto hi = uint8_t(source[2 * i] - 0x40);
        auto lo = uint8_t(source[2 * i + 1] - 0x40);
        destination[i] = uint8_t(hi << 4 | lo);
    }
}

}  // namespace bits
