// LZRW3-A compressor and expander; see FastCodec.h.
//
// The hash table has 512 rows of 8 pointers. The compressor sends a copy as
// the 12-bit index of the table slot that holds the match position, so the
// expander must rebuild exactly the same table from its own output: both
// sides enter a copy's position into its row, and a literal's position once
// two more literals follow it or at the next copy, whichever comes first
// (its hash needs the bytes that follow it).
#include "language/commands/support/FastCodec.h"

#include <bit>
#include <cstdint>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "language/commands/support/CodecErrors.h"
#include "platform/toolbox/ByteCursor.h"

namespace {

constexpr int kRows = 512;
constexpr int kDepth = 8;
constexpr int kTableSize = kRows * kDepth;
constexpr int kMinCopy = 3;
constexpr int kMaxCopy = 18;
constexpr int kGroupItems = 16;

// Every table slot starts here, so the expander can follow any index it is
// given; the string is as long as the longest copy.
const uint8_t kStartString[kMaxCopy + 1] = "123456789012345678";

inline uint32_t Row(const uint8_t* p) {
    const uint32_t x = (uint32_t(p[0]) << 8) ^ (uint32_t(p[1]) << 4) ^ uint32_t(p[2]);
    return ((40543u * x) >> 4) & (kRows - 1);
}

// The entering rules both tables follow, the expander's and the
// compressor's, so that both hold the same candidates at every step; a
// table puts a position into its slot with Put.
template <class Table>
struct EnteringRules {
    uint32_t cycle = 0;
    int literals = 0;  // literal positions not yet entered (0 to 2)

    void Enter(uint32_t rowBase, const uint8_t* p) {
        static_cast<Table*>(this)->Put(rowBase + cycle, p);
        cycle = (cycle + 1) & (kDepth - 1);
    }
    void EnterAt(const uint8_t* p) { Enter(Row(p) * kDepth, p); }
    // After a literal has been placed just before `next`.
    void AfterLiteral(const uint8_t* next) {
        if (++literals == 3) {
            EnterAt(next - 3);
            literals = 2;
        }
    }
    // Before a copy at `p` whose row base is `rowBase`; the bytes at p and
    // p + 1 must already hold their final values.
    void AtCopy(uint32_t rowBase, const uint8_t* p) {
        if (literals > 0) {
            const uint8_t* r = p - literals;
            EnterAt(r);
            if (literals == 2) EnterAt(r + 1);
            literals = 0;
        }
        Enter(rowBase, p);
    }
};

// The table of candidate positions the expander follows.
struct HashState : EnteringRules<HashState> {
    const uint8_t* slot[kTableSize];

    HashState() {
        for (auto& s : slot) s = kStartString;
    }
    void Put(uint32_t i, const uint8_t* p) { slot[i] = p; }
};

int32_t StoreCopied(const uint8_t* src, uint8_t* dst, int32_t srcLen) {
    dst[0] = kFastFlagCopied;
    dst[1] = dst[2] = dst[3] = 0;
    if (srcLen > 0) std::memcpy(dst + kFastFlagBytes, src, size_t(srcLen));
    return srcLen + kFastFlagBytes;
}

inline uint64_t Load64(const uint8_t* p) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}

// Index of the first differing byte of two 8-byte loads whose xor is x != 0.
inline int FirstDifferentByte(uint64_t x) {
    if constexpr (std::endian::native == std::endian::little)
        return std::countr_zero(x) >> 3;
    else
        return std::countl_zero(x) >> 3;
}

constexpr uint64_t kLaneLowBits = 0x0101010101010101ull;

// For the 8 heads at once, byte k for head k: bit i set when the first
// i + 1 bytes of the head are those of here.
inline uint64_t EqualPrefixes(const uint64_t* heads, uint64_t here) {
#if defined(__SSE2__)
    if constexpr (std::endian::native == std::endian::little) {
        const __m128i want = _mm_set1_epi64x(int64_t(here));
        auto pair = [&](int k) -> uint64_t {
            const __m128i h = _mm_loadu_si128(reinterpret_cast<const __m128i*>(heads + k));
            return uint32_t(_mm_movemask_epi8(_mm_cmpeq_epi8(h, want)));
        };
        // The equal bytes, then each byte's bits cut at its first unequal
        // one; a shift's bits from the byte below are covered by the mask.
        uint64_t p = pair(0) | pair(2) << 16 | pair(4) << 32 | pair(6) << 48;
        p &= (p << 1) | kLaneLowBits;
        p &= (p << 2) | (kLaneLowBits * 0x03);
        p &= (p << 4) | (kLaneLowBits * 0x0F);
        return p;
    }
#endif
    uint64_t p = 0;
    for (uint32_t k = 0; k < kDepth; ++k) {
        const uint64_t x = heads[k] ^ here;
        const int equal = x != 0 ? FirstDifferentByte(x) : 8;
        p |= ((uint64_t(1) << equal) - 1) << (8 * k);
    }
    return p;
}

// The compressor's table: the same rows and entering rules as HashState,
// with the first 8 bytes at each slot's position kept beside it, so that a
// row is searched at once without following its pointers, but for the
// slots equal for 8 bytes.
struct MatchTable : EnteringRules<MatchTable> {
    const uint8_t* slot[kTableSize];
    uint64_t head[kTableSize];
    const uint8_t* const end;

    explicit MatchTable(const uint8_t* sourceEnd) : end(sourceEnd) {
        const uint64_t start = Load64(kStartString);
        for (int i = 0; i < kTableSize; ++i) {
            slot[i] = kStartString;
            head[i] = start;
        }
    }
    // A position within 8 bytes of the end keeps no head: every search
    // comes before it, from a longest copy before the end.
    void Put(uint32_t i, const uint8_t* p) {
        slot[i] = p;
        head[i] = end - p >= 8 ? Load64(p) : 0;
    }
    // The longest copy the row offers p, at most 18 (0 when under 3), and
    // the first slot of that length in *bestSlot. Both p and every slot have
    // at least 18 readable bytes: p is a longest copy before the end, a slot
    // the start string or an earlier position.
    int BestCopy(uint32_t rowBase, const uint8_t* p, uint32_t* bestSlot) const {
        const uint64_t prefixes = EqualPrefixes(&head[rowBase], Load64(p));
        uint64_t any = prefixes | prefixes >> 32;
        any |= any >> 16;
        any |= any >> 8;
        const int longest = std::bit_width(uint32_t(any & 0xFF));
        if (longest < kMinCopy) return 0;
        // The slots whose heads are equal that far, one bit each.
        uint64_t slots = (prefixes >> (longest - 1)) & kLaneLowBits;
        if (longest < 8) {
            *bestSlot = uint32_t(std::countr_zero(slots)) >> 3;
            return longest;
        }
        int bestLen = 0;
        while (slots != 0) {
            const uint32_t k = uint32_t(std::countr_zero(slots)) >> 3;
            slots &= slots - 1;
            const uint8_t* a = slot[rowBase + k];
            const uint64_t y = Load64(a + 8) ^ Load64(p + 8);
            const int len = y != 0 ? 8 + FirstDifferentByte(y) : a[16] != p[16] ? 16 : a[17] != p[17] ? 17 : 18;
            if (len > bestLen) {
                bestLen = len;
                *bestSlot = k;
                if (len == kMaxCopy) break;
            }
        }
        return bestLen;
    }
};

}  // namespace

int32_t CompressFast(const uint8_t* src, uint8_t* dst, int32_t srcLen) {
    if (dst == nullptr) return 0;
    if (src == nullptr || srcLen <= 0) return StoreCopied(src, dst, 0);

    const uint8_t* const end = src + srcLen;
    MatchTable h(end);
    const uint8_t* p = src;
    // Copies are looked for only while a whole longest copy remains.
    const uint8_t* const lastMatch = srcLen >= kMaxCopy ? end - kMaxCopy : nullptr;
    uint8_t* out = dst + kFastFlagBytes;
    // The compressed form is kept only while it is no longer than the source.
    uint8_t* const limit = dst + srcLen;
    dst[0] = kFastFlagCompressed;
    dst[1] = dst[2] = dst[3] = 0;

    while (p < end) {
        if (limit - out < 3) return StoreCopied(src, dst, srcLen);
        uint8_t* const control = out;
        out += 2;
        uint32_t bits = 0;
        for (int item = 0; item < kGroupItems && p < end; ++item) {
            if (limit - out < 2) return StoreCopied(src, dst, srcLen);
            if (lastMatch != nullptr && p <= lastMatch) {
                const uint32_t rowBase = Row(p) * kDepth;
                uint32_t bestSlot = 0;
                const int bestLen = h.BestCopy(rowBase, p, &bestSlot);
                if (bestLen >= kMinCopy) {
                    const uint32_t index = rowBase + bestSlot;
                    out[0] = uint8_t(((index >> 4) & 0xF0) | uint32_t(bestLen - kMinCopy));
                    out[1] = uint8_t(index & 0xFF);
                    out += 2;
                    bits |= 1u << item;
                    h.AtCopy(rowBase, p);
                    p += bestLen;
                    continue;
                }
            }
            *out++ = *p++;
            h.AfterLiteral(p);
        }
        control[0] = uint8_t(bits & 0xFF);
        control[1] = uint8_t(bits >> 8);
    }
    return int32_t(out - dst);
}

int32_t ExpandFast(const uint8_t* src, int32_t srcLen, uint8_t* dst, int32_t dstCapacity) {
    if (src == nullptr || srcLen < kFastFlagBytes || dstCapacity < 0) return kCodecBadData;
    const int32_t payload = srcLen - kFastFlagBytes;
    if (src[0] == kFastFlagCopied) {
        if (payload > dstCapacity) return kCodecBadData;
        if (payload > 0) {
            if (dst == nullptr) return kCodecBadData;
            std::memcpy(dst, src + kFastFlagBytes, size_t(payload));
        }
        return payload;
    }
    if (payload > 0 && dst == nullptr) return kCodecBadData;

    HashState h;
    const uint8_t* ip = src + kFastFlagBytes;
    const uint8_t* const inEnd = src + srcLen;
    uint8_t* out = dst;
    const uint8_t* const outEnd = dst + dstCapacity;
    // Whole groups first, unchecked, while the input holds a group of 16
    // copies and the output room for 16 longest ones: a last group with
    // fewer items is shorter than that, so it always takes the checked way.
    while (inEnd - ip >= 2 + 2 * kGroupItems && outEnd - out >= kGroupItems * kMaxCopy) {
        uint32_t bits = uint32_t(ip[0]) | (uint32_t(ip[1]) << 8);
        ip += 2;
        for (int item = 0; item < kGroupItems; ++item, bits >>= 1) {
            if ((bits & 1) == 0) {
                *out++ = *ip++;
                h.AfterLiteral(out);
                continue;
            }
            const uint32_t high = ip[0];
            const uint32_t index = ((high & 0xF0) << 4) | ip[1];
            ip += 2;
            const int len = int(high & 0x0F) + kMinCopy;
            const uint8_t* from = h.slot[index];
            uint8_t* const at = out;
            // A source at least a longest copy behind (or the start string)
            // cannot overlap: one fixed-size move, the bytes past len being
            // written again later. Nearer sources repeat bytes as they go.
            if (from == kStartString || uintptr_t(at) - uintptr_t(from) >= uintptr_t(kMaxCopy))
                std::memcpy(at, from, kMaxCopy);
            else
                for (int i = 0; i < len; ++i) at[i] = from[i];
            out += len;
            h.AtCopy(index & ~uint32_t(kDepth - 1), at);
        }
    }
    mac::ConstByteCursor in(ip, inEnd);
    uint32_t control = 1;

    while (!in.AtEnd()) {
        if (control == 1) {
            control = 0x10000u | in.GetLE16();
            if (in.Failed()) return kCodecBadData;
            continue;
        }
        if (control & 1) {
            const uint32_t high = in.Get8();
            const uint32_t low = in.Get8();
            if (in.Failed()) return kCodecBadData;
            const uint32_t index = ((high & 0xF0) << 4) | low;
            const int len = int(high & 0x0F) + kMinCopy;
            if (outEnd - out < len) return kCodecBadData;
            // Every slot holds the start string or an earlier output position,
            // so the copy reads only bytes already written (or the string).
            const uint8_t* from = h.slot[index];
            uint8_t* const at = out;
            for (int i = 0; i < len; ++i) *out++ = from[i];
            h.AtCopy(index & ~uint32_t(kDepth - 1), at);
        } else {
            if (out == outEnd) return kCodecBadData;
            *out++ = in.Get8();
            h.AfterLiteral(out);
        }
        control >>= 1;
    }
    return int32_t(out - dst);
}
