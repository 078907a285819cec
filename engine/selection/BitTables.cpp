// Record bit tables, word by word: 64 bits at a time where the bytes allow,
// with the last partial byte masked so that no bit at or beyond the count
// changes.
#include "engine/selection/BitTables.h"

#include <algorithm>
#include <bit>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "engine/cache/CacheZone.h"
#include "engine/records/RecordAddressTables.h"
#include "engine/records/RecordBuffers.h"
#include "engine/records/TableEntries.h"

namespace {

uint64_t BitsLoad64(const uint8_t* p) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}
void BitsStore64(uint8_t* p, uint64_t v) { std::memcpy(p, &v, 8); }

int32_t BitsBlockBytes(Handle h) { return h ? RecordBlockSize(h) : 0; }
uint8_t* BitsBytes(Handle h) { return h ? CacheHandleData(h) : nullptr; }

// The bits an operation covers: the table's count, cut to what the block holds.
int32_t BitsCovered(Handle h, int32_t offset, int16_t table) {
    const int32_t held = std::max(0, BitsBlockBytes(h) - offset);
    return std::min<int64_t>(TableBitCount(table), int64_t(held) * 8);
}

void BitsCombineHandles(Handle target, Handle source, int32_t offset, int16_t table, bittable::Combine how) {
    if (!target || !source) return;
    const int32_t bits = std::min(BitsCovered(target, offset, table), BitsCovered(source, offset, table));
    bittable::CombineBits(BitsBytes(target) + offset, BitsBytes(source) + offset, bits, how);
}

void BitsSetAll(Handle h, int32_t offset, int16_t table, int how) {  // 0 clear, 1 fill, 2 invert
    if (!h) return;
    const int32_t bits = BitsCovered(h, offset, table);
    uint8_t* p = BitsBytes(h) + offset;
    const int32_t whole = bits / 8;
    // Every query clears or fills a table's worth of bytes more than once.
    if (how == 0 || how == 1) {
        if (whole > 0) std::memset(p, how == 0 ? 0 : 0xFF, size_t(whole));
    } else {
        int32_t i = 0;
        for (; i + 8 <= whole; i += 8) BitsStore64(p + i, ~BitsLoad64(p + i));
        for (; i < whole; ++i) p[i] = uint8_t(~p[i]);
    }
    if (bits % 8) {
        const uint8_t mask = uint8_t((1u << (bits % 8)) - 1);
        uint8_t& last = p[whole];
        last = how == 0 ? uint8_t(last & ~mask) : how == 1 ? uint8_t(last | mask) : uint8_t(last ^ mask);
    }
}

}  // namespace

int32_t TableBitCount(int16_t table) {
    if (table < 0) {
        TableSelectionEntry* e = ExistingTableEntry(int16_t(-table));
        return e ? e->transactionRecordCount : 0;
    }
    return std::max(0, TableSlotCount(table));
}

int32_t TableSetBytes(int16_t table) { return BitTableBytes(TableBitCount(table)); }

bool ResizeBitTable(Handle bits, int32_t count) {
    if (!bits) return false;
    const int32_t old = BitsBlockBytes(bits);
    const int32_t wanted = BitTableBytes(count);
    if (wanted == old) return true;
    if (!SetRecordBlockSize(bits, wanted)) return false;
    if (wanted > old) std::memset(BitsBytes(bits) + old, 0, size_t(wanted - old));
    return true;
}
bool ResizeSetForTable(Handle bits, int16_t table) { return ResizeBitTable(bits, TableBitCount(table)); }

void ClearBitTable(Handle bits, int16_t table) { BitsSetAll(bits, 0, table, 0); }
void FillBitTable(Handle bits, int16_t table) { BitsSetAll(bits, 0, table, 1); }
void InvertBitTable(Handle bits, int16_t table) { BitsSetAll(bits, 0, table, 2); }
int32_t CountBitTable(Handle bits, int16_t table) {
    return bits ? bittable::Count(BitsBytes(bits), BitsCovered(bits, 0, table)) : 0;
}
int32_t CountBitTableWithin(Handle bits, int16_t table, int32_t first, int32_t end) {
    const int32_t covered = std::min(BitsCovered(bits, 0, table), std::max(end, 0));
    // From the byte holding first: its bits below first are not members.
    const int32_t from = std::max(first, 0) / 8 * 8;
    if (bits == 0 || from >= covered) return 0;
    return bittable::Count(BitsBytes(bits) + from / 8, covered - from);
}
void IntersectBitTables(Handle t, Handle s, int16_t table) {
    BitsCombineHandles(t, s, 0, table, bittable::Combine::And);
}
void UniteBitTables(Handle t, Handle s, int16_t table) { BitsCombineHandles(t, s, 0, table, bittable::Combine::Or); }
void SubtractBitTables(Handle t, Handle s, int16_t table) {
    BitsCombineHandles(t, s, 0, table, bittable::Combine::AndNot);
}
void ClearNamedSetBits(Handle set, int16_t table) { BitsSetAll(set, kNamedSetHeaderSize, table, 0); }
void IntersectNamedSets(Handle t, Handle s, int16_t table) {
    BitsCombineHandles(t, s, kNamedSetHeaderSize, table, bittable::Combine::And);
}
void UniteNamedSets(Handle t, Handle s, int16_t table) {
    BitsCombineHandles(t, s, kNamedSetHeaderSize, table, bittable::Combine::Or);
}
void SubtractNamedSets(Handle t, Handle s, int16_t table) {
    BitsCombineHandles(t, s, kNamedSetHeaderSize, table, bittable::Combine::AndNot);
}
int32_t NextSetBit(Handle bits, int32_t from, int16_t table) {
    return bits ? bittable::NextMember(BitsBytes(bits), from, BitsCovered(bits, 0, table)) : -1;
}

namespace bittable {

namespace {
// Each count below also copies the words it counts to `to` when it is not
// null: a selection made from a dense set takes its bits as a copy and
// counts them, and reading them once costs half of reading them twice.
void CopyWords(uint8_t* to, const uint8_t* p, int32_t words) {
    if (to != nullptr && words > 0) std::memcpy(to, p, size_t(words) * 8);
}

// The processor's population count where it has one: the portable count
// is several times slower over a table of a million records.
// Four sums side by side, so that each count waits for no addition of the
// one before.
__attribute__((target("popcnt"))) int64_t CountWordsWithPopcnt(const uint8_t* p, int32_t words, uint8_t* to) {
    CopyWords(to, p, words);
    int64_t n0 = 0, n1 = 0, n2 = 0, n3 = 0;
    int32_t i = 0;
    for (; i + 4 <= words; i += 4) {
        n0 += __builtin_popcountll(BitsLoad64(p + i * 8));
        n1 += __builtin_popcountll(BitsLoad64(p + i * 8 + 8));
        n2 += __builtin_popcountll(BitsLoad64(p + i * 8 + 16));
        n3 += __builtin_popcountll(BitsLoad64(p + i * 8 + 24));
    }
    for (; i < words; ++i) n0 += __builtin_popcountll(BitsLoad64(p + i * 8));
    return n0 + n1 + n2 + n3;
}
#if defined(__x86_64__)
// Eight words a step where the processor counts a vector's words at once:
// a selection made from a set of a million records counts its members
// before it copies them, and the scalar count took longer than the copy.
__attribute__((target("avx512f,avx512vpopcntdq,popcnt"))) int64_t CountWordsWithVectorPopcnt(const uint8_t* p,
                                                                                               int32_t words,
                                                                                               uint8_t* to) {
    __m512i sum = _mm512_set1_epi64(0);
    int32_t i = 0;
    for (; i + 8 <= words; i += 8) {
        const __m512i v = _mm512_loadu_si512(p + i * 8);
        if (to != nullptr) _mm512_storeu_si512(to + i * 8, v);
        sum = _mm512_add_epi64(sum, _mm512_popcnt_epi64(v));
    }
    alignas(64) int64_t lanes[8];
    _mm512_store_si512(lanes, sum);
    int64_t n = 0;
    for (const int64_t lane : lanes) n += lane;
    CopyWords(to == nullptr ? nullptr : to + i * 8, p + i * 8, words - i);
    for (; i < words; ++i) n += __builtin_popcountll(BitsLoad64(p + i * 8));
    return n;
}
// Where the vector count is missing, a nibble's count looked up in a
// register for 32 bytes at once: on such processors the scalar count of a
// million-record table took twice as long as copying it.
__attribute__((target("avx2,popcnt"))) int64_t CountWordsWithNibbleLookup(const uint8_t* p, int32_t words,
                                                                          uint8_t* to) {
    const __m256i counts = _mm256_setr_epi8(0, 1, 1, 2, 1, 2, 2, 3, 1, 2, 2, 3, 2, 3, 3, 4, 0, 1, 1, 2, 1, 2, 2, 3, 1,
                                            2, 2, 3, 2, 3, 3, 4);
    const __m256i nibble = _mm256_set1_epi8(0x0f);
    const __m256i zero = _mm256_setzero_si256();
    __m256i sum = zero;
    int32_t i = 0;
    // Eight vectors' byte counts (at most 64 each) added as bytes before
    // they are widened.
    for (; i + 32 <= words; i += 32) {
        __m256i bytes = zero;
        for (int32_t j = 0; j < 8; ++j) {
            const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + (i + 4 * j) * 8));
            if (to != nullptr) _mm256_storeu_si256(reinterpret_cast<__m256i*>(to + (i + 4 * j) * 8), v);
            const __m256i low = _mm256_shuffle_epi8(counts, _mm256_and_si256(v, nibble));
            const __m256i high = _mm256_shuffle_epi8(counts, _mm256_and_si256(_mm256_srli_epi16(v, 4), nibble));
            bytes = _mm256_add_epi8(bytes, _mm256_add_epi8(low, high));
        }
        sum = _mm256_add_epi64(sum, _mm256_sad_epu8(bytes, zero));
    }
    alignas(32) int64_t lanes[4];
    _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), sum);
    int64_t n = lanes[0] + lanes[1] + lanes[2] + lanes[3];
    CopyWords(to == nullptr ? nullptr : to + i * 8, p + i * 8, words - i);
    for (; i < words; ++i) n += __builtin_popcountll(BitsLoad64(p + i * 8));
    return n;
}
#endif
int64_t CountWords(const uint8_t* p, int32_t words, uint8_t* to) {
#if defined(__x86_64__)
    static const bool vector = __builtin_cpu_supports("avx512vpopcntdq") && __builtin_cpu_supports("avx512f");
    if (vector) return CountWordsWithVectorPopcnt(p, words, to);
    static const bool nibbles = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt");
    if (nibbles) return CountWordsWithNibbleLookup(p, words, to);
#endif
    static const bool hardware = __builtin_cpu_supports("popcnt");
    if (hardware) return CountWordsWithPopcnt(p, words, to);
    CopyWords(to, p, words);
    int64_t n = 0;
    for (int32_t i = 0; i < words; ++i) n += std::popcount(BitsLoad64(p + i * 8));
    return n;
}
}  // namespace

int32_t Count(const uint8_t* p, int32_t bits) {
    if (!p || bits <= 0) return 0;
    const int32_t whole = bits / 64;
    int64_t n = CountWords(p, whole, nullptr);
    // The tail a byte at a time, its last part masked: a found set's span is
    // often a bit or two, which a walk bit by bit took longer over than the words.
    const int32_t bytes = bits / 8;
    for (int32_t b = whole * 8; b < bytes; ++b) n += std::popcount(p[b]);
    if (bits % 8) n += std::popcount(uint8_t(p[bytes] & ((1u << (bits % 8)) - 1)));
    return int32_t(n);
}

int32_t CopyAndCount(uint8_t* to, const uint8_t* p, int32_t bits) {
    if (!p || !to || bits <= 0) return 0;
    const int32_t whole = bits / 64;
    int64_t n = CountWords(p, whole, to);
    const int32_t bytes = bits / 8;
    for (int32_t b = whole * 8; b < bytes; ++b) {
        to[b] = p[b];
        n += std::popcount(p[b]);
    }
    if (bits % 8) {
        to[bytes] = uint8_t(p[bytes] & ((1u << (bits % 8)) - 1));
        n += std::popcount(to[bytes]);
    }
    return int32_t(n);
}

int32_t NextMember(const uint8_t* p, int32_t from, int32_t bits) {
    if (!p || from >= bits) return -1;
    if (from < 0) from = 0;
    int32_t i = from;
    // The rest of from's word at once, then whole words.
    if ((i & 63) != 0 && (i | 63) < bits) {
        const uint64_t w = BitsLoad64(p + ((i >> 6) << 3)) >> (i & 63);
        if (w) return i + std::countr_zero(w);
        i = (i | 63) + 1;
    }
    while (i < bits && (i & 63) != 0) {
        if ((p[i >> 3] >> (i & 7)) & 1) return i;
        ++i;
    }
    while (i + 64 <= bits) {
        const uint64_t w = BitsLoad64(p + (i >> 3));
        if (w) return i + std::countr_zero(w);
        i += 64;
    }
    for (; i < bits; ++i) {
        if ((p[i >> 3] >> (i & 7)) & 1) return i;
    }
    return -1;
}

int32_t PreviousMember(const uint8_t* p, int32_t from, int32_t bits) {
    if (!p || from < 0 || bits <= 0) return -1;
    int32_t i = std::min(from, bits - 1);
    // The byte holding i without the bits above it, then whole bytes down
    // to a word's end, then whole words: no byte past i's is read.
    if (const uint32_t b = p[i >> 3] & (0xFFu >> (7 - (i & 7))); b != 0) return (i & ~7) + 31 - std::countl_zero(b);
    i = (i & ~7) - 1;
    while (i >= 0 && (i & 63) != 63) {
        if (const uint32_t b = p[i >> 3]; b != 0) return (i & ~7) + 31 - std::countl_zero(b);
        i -= 8;
    }
    while (i >= 63) {
        const uint64_t w = BitsLoad64(p + ((i - 63) >> 3));
        if (w) return i - 63 + 63 - std::countl_zero(w);
        i -= 64;
    }
    return -1;
}

int32_t NthMember(const uint8_t* p, int32_t from, int32_t rank, int32_t bits) {
    if (!p || rank < 0) return -1;
    int32_t i = std::max(from, 0);
    while (i < bits && (i & 63) != 0) {
        if ((p[i >> 3] >> (i & 7)) & 1) {
            if (rank == 0) return i;
            --rank;
        }
        ++i;
    }
    while (i + 64 <= bits) {
        uint64_t w = BitsLoad64(p + (i >> 3));
        const int32_t n = std::popcount(w);
        if (n <= rank) {
            rank -= n;
            i += 64;
            continue;
        }
        while (rank-- > 0) w &= w - 1;
        return i + std::countr_zero(w);
    }
    for (; i < bits; ++i) {
        if ((p[i >> 3] >> (i & 7)) & 1) {
            if (rank == 0) return i;
            --rank;
        }
    }
    return -1;
}

void CombineBits(uint8_t* t, const uint8_t* s, int32_t bits, Combine how) {
    if (!t || !s || bits <= 0) return;
    const int32_t whole = bits / 8;
    int32_t i = 0;
    switch (how) {
        case Combine::And:
            for (; i + 8 <= whole; i += 8) BitsStore64(t + i, BitsLoad64(t + i) & BitsLoad64(s + i));
            for (; i < whole; ++i) t[i] &= s[i];
            break;
        case Combine::Or:
            for (; i + 8 <= whole; i += 8) BitsStore64(t + i, BitsLoad64(t + i) | BitsLoad64(s + i));
            for (; i < whole; ++i) t[i] |= s[i];
            break;
        case Combine::AndNot:
            for (; i + 8 <= whole; i += 8) BitsStore64(t + i, BitsLoad64(t + i) & ~BitsLoad64(s + i));
            for (; i < whole; ++i) t[i] &= uint8_t(~s[i]);
            break;
    }
    if (bits % 8) {
        const uint8_t mask = uint8_t((1u << (bits % 8)) - 1);
        uint8_t v = t[whole];
        const uint8_t src = s[whole];
        const uint8_t r = how == Combine::And  ? uint8_t(v & src)
                          : how == Combine::Or ? uint8_t(v | src)
                                               : uint8_t(v & ~src);
        t[whole] = uint8_t((v & ~mask) | (r & mask));
    }
}

void CombineBitsInto(uint8_t* t, const uint8_t* a, const uint8_t* b, int32_t bits, Combine how) {
    if (!t || !a || !b || bits <= 0) return;
    const int32_t whole = bits / 8;
    int32_t i = 0;
    switch (how) {
        case Combine::And:
            for (; i + 8 <= whole; i += 8) BitsStore64(t + i, BitsLoad64(a + i) & BitsLoad64(b + i));
            for (; i < whole; ++i) t[i] = uint8_t(a[i] & b[i]);
            break;
        case Combine::Or:
            for (; i + 8 <= whole; i += 8) BitsStore64(t + i, BitsLoad64(a + i) | BitsLoad64(b + i));
            for (; i < whole; ++i) t[i] = uint8_t(a[i] | b[i]);
            break;
        case Combine::AndNot:
            for (; i + 8 <= whole; i += 8) BitsStore64(t + i, BitsLoad64(a + i) & ~BitsLoad64(b + i));
            for (; i < whole; ++i) t[i] = uint8_t(a[i] & ~b[i]);
            break;
    }
}

int32_t ListMembers(const uint8_t* p, int32_t from, int32_t bits, uint32_t* out, int32_t max, int32_t* next) {
    int32_t n = 0;
    int32_t i = std::max(from, 0);
    // Whole words, the first one masked below from: a walk handed out in
    // runs starts inside a word every time.
    while (n < max && i < bits) {
        int32_t base = i & ~63;
        if (base + 64 > bits) break;
        uint64_t w = BitsLoad64(p + (base >> 3)) & (~uint64_t(0) << (i & 63));
        // A sparse set (a find's one record among a million) is mostly
        // empty words: passed four at a time.
        while (w == 0 && base + 320 <= bits) {
            const uint8_t* q = p + ((base + 64) >> 3);
            if ((BitsLoad64(q) | BitsLoad64(q + 8) | BitsLoad64(q + 16) | BitsLoad64(q + 24)) != 0) break;
            base += 256;
        }
        if (w == 0) {
            base += 64;
            i = base;
            continue;
        }
        while (w && n < max) {
            const int32_t member = base + std::countr_zero(w);
            out[n++] = uint32_t(member);
            i = member + 1;
            w &= w - 1;
        }
        if (w) break;  // full inside the word: the next call goes on after the last one
        i = base + 64;
    }
    while (n < max && i < bits) {
        if ((p[i >> 3] >> (i & 7)) & 1) out[n++] = uint32_t(i);
        ++i;
    }
    if (next) *next = i;
    return n;
}

}  // namespace bittable
