// -lh5- compressor and expander; see CompactCodec.h.
//
// Block layout: a 16-bit item count; the code lengths of the 19-symbol
// length alphabet (5-bit count, 3-bit lengths with a unary escape, and a
// 2-bit run of zeros after the third); the 510 character/length code lengths
// coded with it (runs of zeros as symbols 0 to 2); the 14 position-class code
// lengths (4-bit count); then the items. A table with a single symbol is sent
// as a zero count followed by the symbol and then costs no bits per use.
// Matches are 3 to 256 bytes long at distances 1 to 8,192, sent as the
// distance minus one split into its bit count (the class) and its lower bits.
#include "language/commands/support/CompactCodec.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <iterator>
#include <new>

#include "language/commands/support/CodecErrors.h"
#include "platform/toolbox/ByteCursor.h"
#include "platform/toolbox/ByteOrder.h"
#include "platform/toolbox/Memory.h"

namespace {

constexpr int kDicBits = 13;
constexpr int32_t kDicSize = 1 << kDicBits;
constexpr int kMaxMatch = 256;
constexpr int kThreshold = 3;
// Literals and match lengths share one alphabet: 256 byte values, then the 254 lengths from 3 to
// 256. Length 3 is symbol 256 and length 256 is symbol 509.
constexpr int kNC = 256 + kMaxMatch - kThreshold + 1;  // 510
constexpr int kNP = kDicBits + 1;                      // 14
// Symbols 0 to 2 stand for runs of zeros; a code length k from 1 to 16 is symbol k + 2.
constexpr int kNT = 16 + 3;                            // 19
constexpr int kCBits = 9;
constexpr int kPBits = 4;
constexpr int kTBits = 5;
constexpr int kTSpecial = 3;
constexpr int kMaxCodeLen = 16;
static_assert(kNC == 510);

// ---------------------------------------------------------------------------
// Huffman code lengths and codes (both directions agree on canonical codes:
// shorter codes first, equal lengths in symbol order).

// Sets len[] for the used symbols of freq[], no code longer than 16 bits.
// Answers the single used symbol (0 when none) or -1 when two or more are used.
int MakeLengths(int n, const uint32_t* freqIn, uint8_t* len) {
    int used = 0, only = 0;
    for (int i = 0; i < n; ++i) {
        len[i] = 0;
        if (freqIn[i] != 0) {
            ++used;
            only = i;
        }
    }
    // All lengths stay 0 here, so Put writes nothing for the lone symbol, and the caller must send
    // its number in place of the table.
    if (used < 2) return only;

    uint32_t freq[kNC];
    std::copy(freqIn, freqIn + n, freq);
    int leaves[kNC];
    uint32_t weight[2 * kNC];
    int parent[2 * kNC];
    for (;;) {
        int m = 0;
        for (int i = 0; i < n; ++i)
            if (freq[i] != 0) leaves[m++] = i;
        std::sort(leaves, leaves + m, [&](int a, int b) { return freq[a] != freq[b] ? freq[a] < freq[b] : a < b; });
        // Nodes 0..m-1 are the sorted leaves, m.. the merged nodes, which
        // come out in non-decreasing weight: two queues give the two lightest.
        for (int i = 0; i < m; ++i) weight[i] = freq[leaves[i]];
        int nextLeaf = 0, nextNode = m, made = m;
        auto takeLightest = [&]() {
            // The node queue is empty while nextNode equals made. On equal weights the leaf goes
            // first, which keeps the tree as shallow as the weights allow.
            if (nextLeaf < m && (nextNode >= made || weight[nextLeaf] <= weight[nextNode])) return nextLeaf++;
            return nextNode++;
        };
        // Joining m leaves takes m - 1 merges, so the tree has 2m - 1 nodes and the last one made
        // is the root.
        while (made < 2 * m - 1) {
            const int a = takeLightest();
            const int b = takeLightest();
            weight[made] = weight[a] + weight[b];
            parent[a] = parent[b] = made;
            ++made;
        }
        // Depths from the root down: parents always have higher numbers.
        uint8_t depth[2 * kNC];
        depth[made - 1] = 0;
        int maxDepth = 0;
        for (int i = made - 2; i >= 0; --i) {
            depth[i] = uint8_t(depth[parent[i]] + 1);
            if (i < m) maxDepth = std::max<int>(maxDepth, depth[i]);
        }
        // The halving below rounds up, so a used symbol keeps a nonzero count. Repeated, it drives
        // the counts towards 1, where even 510 symbols need only 9 bits, so the loop ends.
        if (maxDepth <= kMaxCodeLen) {
            for (int i = 0; i < m; ++i) len[leaves[i]] = depth[i];
            return -1;
        }
        // Too deep: flatten the distribution and build again.
        for (int i = 0; i < n; ++i)
            if (freq[i] != 0) freq[i] = (freq[i] + 1) / 2;
    }
}

void MakeCodes(int n, const uint8_t* len, uint16_t* code) {
    uint32_t count[kMaxCodeLen + 2] = {};
    for (int i = 0; i < n; ++i) ++count[len[i]];
    count[0] = 0;
    uint32_t next[kMaxCodeLen + 2] = {};
    // The first code of each length follows from the shorter ones. Lengths 1, 2, 2 give next[1] =
    // 0 and next[2] = (0 + 1) << 1 = 2, so the codes are 0, 10 and 11.
    for (int l = 1; l <= kMaxCodeLen; ++l) next[l + 1] = (next[l] + count[l]) << 1;
    for (int i = 0; i < n; ++i) code[i] = len[i] != 0 ? uint16_t(next[len[i]]++) : 0;
}

// ---------------------------------------------------------------------------
// Compressor

class BitWriter {
public:
    BitWriter(uint8_t* out, int32_t capacity) : out_(out, out + capacity) {}
    void Put(int n, uint32_t x) {
        if (n == 0) return;
        // Only the low count_ bits are still pending. At most 7 stay behind between calls, so
        // adding 16 makes 23 and fits the 32-bit buffer; higher bits are already written and may
        // fall off the top.
        buf_ = (buf_ << n) | (x & ((1u << n) - 1));
        count_ += n;
        while (count_ >= 8) {
            count_ -= 8;
            out_.Put8(uint8_t(buf_ >> count_));
        }
    }
    bool overflow() const { return out_.Failed(); }
    uint8_t* position() const { return out_.Here(); }

private:
    mac::ByteCursor out_;
    uint32_t buf_ = 0;
    int count_ = 0;
};

constexpr int kHashBits = 15;
constexpr int32_t kMaxChain = 128;

// The match finder's tables: chain heads by hash of three bytes and, per
// window slot, the previous position with the same hash.
struct MatchTables {
    int32_t head[1 << kHashBits];
    // The slot is the position modulo kDicSize, so inserting a position 8,192 further on
    // overwrites it. Slots are reached only through inserted positions, so the array needs no
    // initial values.
    int32_t prev[kDicSize];
};

// Works in two passes per block, because the codes depend on the counts of the whole block: Run
// picks literals and matches, Output stores and counts them in items_, and SendBlock makes the
// codes and writes the stored items through the bit writer.
class CompactEncoder {
public:
    CompactEncoder(const uint8_t* src, int32_t srcLen, MatchTables& t, uint8_t* items, int32_t itemsSize, BitWriter& w)
        : src_(src), n_(srcLen), t_(t), items_(items), itemsSize_(itemsSize), w_(w) {}
    void Run();

private:
    static uint32_t Hash(const uint8_t* p) {
        const uint32_t x = uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16);
        // The top 15 bits of the product pick the chain. Different byte triples may share one;
        // FindMatch compares the bytes themselves, so a collision costs time but no correctness.
        return (x * 2654435761u) >> (32 - kHashBits);
    }
    void Insert(int32_t pos) {
        // Hash reads three bytes, so the last two positions of the source are left out of the
        // chains.
        if (n_ - pos < kThreshold) return;
        const uint32_t h = Hash(src_ + pos);
        t_.prev[pos & (kDicSize - 1)] = t_.head[h];
        t_.head[h] = pos;
    }
    // Longest match for pos among the inserted earlier positions, capped at
    // what remains; the nearest wins a tie.
    int FindMatch(int32_t pos, int32_t& distance) const;
    void Output(int c, uint32_t p);
    void SendBlock();
    void CountTFreq();
    void WritePtLen(int n, int nbit, int special);
    void WriteCLen();
    void EncodeP(uint32_t p);

    const uint8_t* src_;
    int32_t n_;
    MatchTables& t_;
    // Groups of one flag byte and up to eight items: a literal takes one byte, a match three
    // (length symbol less 256, then distance less one, big-endian).
    uint8_t* items_;
    int32_t itemsSize_;
    BitWriter& w_;
    int32_t itemPos_ = 0;
    int32_t flagPos_ = 0;
    uint32_t itemMask_ = 0;
    int32_t itemCount_ = 0;
    uint32_t cFreq_[kNC] = {};
    uint32_t pFreq_[kNP] = {};
    uint32_t tFreq_[kNT] = {};
    uint8_t cLen_[kNC] = {};
    uint16_t cCode_[kNC] = {};
    // Serves the length alphabet first and the position classes afterwards, so SendBlock must
    // finish writing with the first set before it makes the second.
    uint8_t ptLen_[kNT] = {};
    uint16_t ptCode_[kNT] = {};
};

int CompactEncoder::FindMatch(int32_t pos, int32_t& distance) const {
    const int32_t remain = n_ - pos;
    if (remain < kThreshold) return 0;
    const int maxLen = int(std::min<int32_t>(remain, kMaxMatch));
    const uint8_t* const cur = src_ + pos;
    // Candidates at or below this position are out of the window. Their slots in prev may already
    // belong to newer positions, so the walk must stop before following them.
    const int32_t lowest = pos - kDicSize;
    int best = 0;
    int32_t cand = t_.head[Hash(cur)];
    for (int32_t chain = 0; cand >= 0 && cand > lowest && chain < kMaxChain; ++chain) {
        const uint8_t* const m = src_ + cand;
        // A longer match must agree at offset best, so this one byte rejects most hopeless
        // candidates early. The index is in range because the loop breaks once best reaches
        // maxLen.
        if (m[best] == cur[best] && m[0] == cur[0]) {
            int len = 0;
            while (len + 8 <= maxLen) {
                uint64_t a, b;
                std::memcpy(&a, m + len, 8);
                std::memcpy(&b, cur + len, 8);
                if (a != b) {
                    // The first differing byte is found from the lowest set bit on a little-endian
                    // machine: a first difference at byte 2 sets a bit from 16 to 23, and shifting
                    // right by 3 gives 2.
                    const uint64_t x = a ^ b;
                    if constexpr (std::endian::native == std::endian::little)
                        len += std::countr_zero(x) >> 3;
                    else
                        len += std::countl_zero(x) >> 3;
                    goto counted;
                }
                len += 8;
            }
            while (len < maxLen && m[len] == cur[len]) ++len;
        counted:
            if (len > best) {
                best = len;
                distance = pos - cand;
                if (best >= maxLen) break;
            }
        }
        // Positions must strictly fall along a chain; this stop guarantees that the walk cannot
        // circle.
        const int32_t older = t_.prev[cand & (kDicSize - 1)];
        if (older >= cand) break;
        cand = older;
    }
    return best >= kThreshold ? best : 0;
}

void CompactEncoder::Run() {
    // Position 0 is a valid candidate, so an empty chain is marked by -1.
    std::fill(std::begin(t_.head), std::end(t_.head), -1);
    itemPos_ = 0;
    itemMask_ = 0;
    int32_t pos = 0;
    int32_t dist = 0;
    int len = FindMatch(pos, dist);
    Insert(pos);
    // At the top of each pass, pos is already inserted and len and dist describe its match. A
    // position is searched before it is inserted, as otherwise it would find itself.
    while (pos < n_ && !w_.overflow()) {
        int32_t nextDist = 0;
        int nextLen = 0;
        if (pos + 1 < n_) {
            nextLen = FindMatch(pos + 1, nextDist);
            Insert(pos + 1);
        }
        // The match is put off by one byte only if the next position has a strictly longer one.
        // With 3 here and 4 there, a literal goes out and the 4 is weighed next; with 3 and 3, the
        // match is taken now.
        if (len >= kThreshold && nextLen <= len) {
            Output(len + 256 - kThreshold, uint32_t(dist - 1));
            // pos and pos + 1 are in the tables already; inserting either again would link it to
            // itself.
            for (int32_t k = pos + 2; k < pos + len; ++k) Insert(k);
            pos += len;
            len = FindMatch(pos, dist);
            Insert(pos);
        } else {
            Output(src_[pos], 0);
            ++pos;
            len = nextLen;
            dist = nextDist;
        }
    }
    if (itemCount_ > 0) SendBlock();
    // Seven zero bits push out a partly filled last byte, and add no byte when the stream already
    // ends on a byte boundary.
    w_.Put(7, 0);
}

void CompactEncoder::Output(int c, uint32_t p) {
    itemMask_ >>= 1;
    if (itemMask_ == 0) {
        itemMask_ = 0x80;
        // Room for eight more items, each at most three bytes, plus a flag.
        if (itemPos_ >= itemsSize_ - 3 * 8 - 1) {
            // This happens only between groups of eight, so the next block opens with a fresh flag
            // byte. A 16,384-byte buffer holds fewer than 65,536 items, so the count fits its 16
            // bits.
            SendBlock();
            itemPos_ = 0;
        }
        flagPos_ = itemPos_++;
        items_[flagPos_] = 0;
    }
    // A match symbol loses its 256 here; the flag bit set below lets SendBlock add it back.
    items_[itemPos_++] = uint8_t(c);
    ++cFreq_[c];
    ++itemCount_;
    if (c >= 256) {
        items_[flagPos_] |= uint8_t(itemMask_);
        mac::StoreBE16(items_ + itemPos_, uint16_t(p));
        itemPos_ += 2;
        int bits = 0;
        // The class is the bit count of the distance less one: distance 1 gives p = 0 and class 0,
        // distance 6 gives p = 5 and class 3.
        while (p != 0) {
            p >>= 1;
            ++bits;
        }
        ++pFreq_[bits];
    }
}

// Must split the zero runs exactly as WriteCLen does; a symbol written there but not counted here
// would have no code.
void CompactEncoder::CountTFreq() {
    std::fill(std::begin(tFreq_), std::end(tFreq_), 0);
    int n = kNC;
    while (n > 0 && cLen_[n - 1] == 0) --n;
    int i = 0;
    while (i < n) {
        const int k = cLen_[i++];
        if (k != 0) {
            ++tFreq_[k + 2];
            continue;
        }
        int run = 1;
        while (i < n && cLen_[i] == 0) {
            ++i;
            ++run;
        }
        if (run <= 2)
            tFreq_[0] += uint32_t(run);
        else if (run <= 18)
            ++tFreq_[1];
        else if (run == 19) {
            // Symbol 1 covers runs of 3 to 18 and symbol 2 starts at 20, so a run of 19 goes out
            // as a single zero and a run of 18.
            ++tFreq_[0];
            ++tFreq_[1];
        } else
            ++tFreq_[2];
    }
}

void CompactEncoder::WritePtLen(int n, int nbit, int special) {
    while (n > 0 && ptLen_[n - 1] == 0) --n;
    w_.Put(nbit, uint32_t(n));
    int i = 0;
    while (i < n) {
        const int k = ptLen_[i++];
        // Lengths up to 6 take three bits. From 7 on, a row of ones ends in a zero: 7 is 1110 and
        // 8 is 11110, that is k - 3 bits.
        if (k <= 6)
            w_.Put(3, uint32_t(k));
        else
            w_.Put(k - 3, (1u << (k - 3)) - 2);
        // After the third length, up to three zero lengths are replaced by their number in two
        // bits. i may pass n here, which ends the loop.
        if (i == special) {
            while (i < 6 && ptLen_[i] == 0) ++i;
            w_.Put(2, uint32_t(i - 3));
        }
    }
}

void CompactEncoder::WriteCLen() {
    int n = kNC;
    while (n > 0 && cLen_[n - 1] == 0) --n;
    w_.Put(kCBits, uint32_t(n));
    int i = 0;
    while (i < n) {
        const int k = cLen_[i++];
        if (k != 0) {
            w_.Put(ptLen_[k + 2], ptCode_[k + 2]);
            continue;
        }
        int run = 1;
        while (i < n && cLen_[i] == 0) {
            ++i;
            ++run;
        }
        if (run <= 2) {
            for (int r = 0; r < run; ++r) w_.Put(ptLen_[0], ptCode_[0]);
        } else if (run <= 18) {
            w_.Put(ptLen_[1], ptCode_[1]);
            w_.Put(4, uint32_t(run - 3));
        } else if (run == 19) {
            w_.Put(ptLen_[0], ptCode_[0]);
            w_.Put(ptLen_[1], ptCode_[1]);
            w_.Put(4, 15);
        } else {
            w_.Put(ptLen_[2], ptCode_[2]);
            w_.Put(kCBits, uint32_t(run - 20));
        }
    }
}

void CompactEncoder::EncodeP(uint32_t p) {
    int c = 0;
    for (uint32_t q = p; q != 0; q >>= 1) ++c;
    w_.Put(ptLen_[c], ptCode_[c]);
    // The top bit is implied by the class and is not sent. For p = 5 (binary 101) the class is 3
    // and only the two bits 01 follow.
    if (c > 1) w_.Put(c - 1, p & (0xFFFFu >> (17 - c)));
}

void CompactEncoder::SendBlock() {
    const int cRoot = MakeLengths(kNC, cFreq_, cLen_);
    MakeCodes(kNC, cLen_, cCode_);
    w_.Put(16, uint32_t(itemCount_));
    if (cRoot < 0) {
        CountTFreq();
        const int tRoot = MakeLengths(kNT, tFreq_, ptLen_);
        MakeCodes(kNT, ptLen_, ptCode_);
        if (tRoot < 0)
            WritePtLen(kNT, kTBits, kTSpecial);
        else {
            w_.Put(kTBits, 0);
            w_.Put(kTBits, uint32_t(tRoot));
        }
        WriteCLen();
    } else {
        // With one literal or length symbol in the whole block there are no code lengths to send,
        // so the length alphabet is sent as an empty table with symbol 0.
        w_.Put(kTBits, 0);
        w_.Put(kTBits, 0);
        w_.Put(kCBits, 0);
        w_.Put(kCBits, uint32_t(cRoot));
    }
    // A block without matches has no used class; MakeLengths then answers 0 and the table goes out
    // as the single class 0.
    const int pRoot = MakeLengths(kNP, pFreq_, ptLen_);
    MakeCodes(kNP, ptLen_, ptCode_);
    if (pRoot < 0)
        WritePtLen(kNP, kPBits, -1);
    else {
        w_.Put(kPBits, 0);
        w_.Put(kPBits, uint32_t(pRoot));
    }

    int32_t at = 0;
    uint32_t flags = 0;
    for (int32_t i = 0; i < itemCount_; ++i) {
        // Every eighth item is preceded by its flag byte, whose bits are used from the top down,
        // matching the mask in Output.
        if ((i & 7) == 0)
            flags = items_[at++];
        else
            flags <<= 1;
        if (flags & 0x80) {
            const int c = items_[at++] + 256;
            w_.Put(cLen_[c], cCode_[c]);
            const uint32_t p = mac::LoadBE16(items_ + at);
            at += 2;
            EncodeP(p);
        } else {
            const int c = items_[at++];
            w_.Put(cLen_[c], cCode_[c]);
        }
    }
    // Counts belong to one block only. The position in items_ is reset by Output, which goes on
    // filling the buffer.
    std::fill(std::begin(cFreq_), std::end(cFreq_), 0);
    std::fill(std::begin(pFreq_), std::end(pFreq_), 0);
    itemCount_ = 0;
}

// ---------------------------------------------------------------------------
// Expander

class BitReader {
public:
    BitReader(const uint8_t* in, int32_t length) : in_(in, in + length) {}
    uint32_t Peek16() {
        // Filling leaves at least 57 bits, so the shift below stays valid and a Skip of up to 16
        // bits cannot make count_ negative.
        if (count_ < 16) Fill();
        return uint32_t(buf_ >> (count_ - 16)) & 0xFFFF;
    }
    void Skip(int n) { count_ -= n; }
    uint32_t Get(int n) {
        if (n == 0) return 0;
        if (count_ < n) Fill();
        count_ -= n;
        return uint32_t(buf_ >> count_) & ((1u << n) - 1);
    }
    // True once bits beyond the end of the input have been consumed.
    bool Overrun() const { return int64_t(padBytes_) * 8 > count_; }

private:
    void Fill() {
        while (count_ <= 56) {
            uint8_t b = 0;
            if (!in_.AtEnd())
                b = in_.Get8();
            else
                ++padBytes_;
            buf_ = (buf_ << 8) | b;
            count_ += 8;
        }
    }
    mac::ConstByteCursor in_;
    uint64_t buf_ = 0;
    int count_ = 0;
    int32_t padBytes_ = 0;
};

constexpr int kFastBits = 10;

// A canonical decoding table: a direct lookup for codes of up to kFastBits
// bits, the canonical walk for longer ones.
struct DecodeTable {
    int single = -1;  // >= 0: the only symbol, costing no bits
    uint16_t count[kMaxCodeLen + 1];
    uint16_t symbols[kNC];
    uint16_t fast[1 << kFastBits];  // length << 12 | symbol, 0 = long code

    void SetSingle(int symbol) { single = symbol; }
    // False when the lengths do not form a complete prefix code.
    bool Build(int n, const uint8_t* len) {
        single = -1;
        std::fill(std::begin(count), std::end(count), 0);
        for (int i = 0; i < n; ++i) ++count[len[i]];
        count[0] = 0;
        int32_t left = 1;
        for (int l = 1; l <= kMaxCodeLen; ++l) {
            // Counts the codes still free at each length. Lengths 1, 2, 2 give 1, then 2 - 1 = 1,
            // then 2 - 2 = 0, which is complete; a negative value means too many codes, a rest
            // above zero means gaps.
            left = (left << 1) - count[l];
            if (left < 0) return false;
        }
        if (left != 0) return false;
        uint16_t offset[kMaxCodeLen + 2];
        offset[1] = 0;
        for (int l = 1; l <= kMaxCodeLen; ++l) offset[l + 1] = uint16_t(offset[l] + count[l]);
        // Symbols end up ordered by length and then by number, the order in which MakeCodes hands
        // out its codes.
        for (int i = 0; i < n; ++i)
            if (len[i] != 0) symbols[offset[len[i]]++] = uint16_t(i);
        std::fill(std::begin(fast), std::end(fast), 0);
        uint32_t code = 0;
        int index = 0;
        for (int l = 1; l <= kFastBits; ++l) {
            for (int k = 0; k < count[l]; ++k, ++code, ++index) {
                // A short code fills every entry that begins with it: the 2-bit code 10 starts at
                // 2 << 8 = 512 and takes 256 entries, so the bits that follow it do not matter.
                const uint32_t first = code << (kFastBits - l);
                const uint32_t span = 1u << (kFastBits - l);
                for (uint32_t e = 0; e < span; ++e) fast[first + e] = uint16_t((l << 12) | symbols[index]);
            }
            code <<= 1;
        }
        return true;
    }
    int Decode(BitReader& r) const {
        // No bits are consumed here, matching the encoder, which writes none for a lone symbol.
        if (single >= 0) return single;
        const uint32_t bits = r.Peek16();
        const uint16_t e = fast[bits >> (16 - kFastBits)];
        if (e != 0) {
            r.Skip(e >> 12);
            return e & 0x0FFF;
        }
        int32_t code = 0, first = 0, index = 0;
        for (int l = 1; l <= kMaxCodeLen; ++l) {
            code |= int32_t((bits >> (16 - l)) & 1);
            const int32_t c = count[l];
            // first is the lowest code of length l and index the place of its symbol, so the
            // difference from first selects the symbol within that length.
            if (code - first < c) {
                r.Skip(l);
                return symbols[index + code - first];
            }
            index += c;
            first = (first + c) << 1;
            code <<= 1;
        }
        return -1;  // unreachable for a complete code
    }
};

struct DecoderWork {
    DecodeTable c;
    DecodeTable pt;  // the length alphabet, then the position classes
    DecodeTable p;
    uint8_t cLen[kNC];
    uint8_t ptLen[kNT];
};

bool ReadPtLen(BitReader& r, DecoderWork& w, DecodeTable& table, int nn, int nbit, int special) {
    const int n = int(r.Get(nbit));
    if (n == 0) {
        const int c = int(r.Get(nbit));
        // The field can hold more than the alphabet: five bits reach 31 with 19 symbols, four bits
        // reach 15 with 14 classes.
        if (c >= nn) return false;
        table.SetSingle(c);
        return true;
    }
    if (n > nn) return false;
    int i = 0;
    while (i < n) {
        const uint32_t bits = r.Peek16();
        int c = int(bits >> 13);
        if (c == 7) {
            // Counts the ones after the first three: 1110 stops at once with 7, and 11110 gives 8.
            // A length above 16 is refused, as it would index past the count array in Build.
            uint32_t mask = 1u << 12;
            while (mask & bits) {
                mask >>= 1;
                ++c;
            }
            if (c > kMaxCodeLen) return false;
        }
        r.Skip(c < 7 ? 3 : c - 3);
        w.ptLen[i++] = uint8_t(c);
        if (i == special) {
            int zeros = int(r.Get(2));
            // The zeros may run past n but not past the alphabet, which keeps the writes inside
            // ptLen.
            if (i + zeros > nn) return false;
            while (zeros-- > 0) w.ptLen[i++] = 0;
        }
    }
    while (i < nn) w.ptLen[i++] = 0;
    return table.Build(nn, w.ptLen);
}

bool ReadCLen(BitReader& r, DecoderWork& w) {
    const int n = int(r.Get(kCBits));
    if (n == 0) {
        const int c = int(r.Get(kCBits));
        if (c >= kNC) return false;
        w.c.SetSingle(c);
        return true;
    }
    if (n > kNC) return false;
    int i = 0;
    while (i < n) {
        int c = w.pt.Decode(r);
        if (c < 0) return false;
        if (c <= 2) {
            int run = c == 0 ? 1 : c == 1 ? int(r.Get(4)) + 3 : int(r.Get(kCBits)) + 20;
            // A run reaching past the announced number of lengths is refused before it can write
            // beyond cLen.
            if (i + run > n) return false;
            while (run-- > 0) w.cLen[i++] = 0;
        } else {
            w.cLen[i++] = uint8_t(c - 2);
        }
    }
    while (i < kNC) w.cLen[i++] = 0;
    return w.c.Build(kNC, w.cLen);
}

// Frees a pointer block of the toolbox layer when it goes out of scope.
struct PtrBlock {
    explicit PtrBlock(Ptr adopted) : p(adopted) {}
    ~PtrBlock() {
        if (p != nullptr) mac::DisposePtr(p);
    }
    // A copy would dispose of the same block a second time.
    PtrBlock(const PtrBlock&) = delete;
    PtrBlock& operator=(const PtrBlock&) = delete;
    Ptr p;
};

}  // namespace

int32_t CompressCompact(const uint8_t* src, uint8_t* dst, int32_t srcLen, int32_t dstCapacity) {
    if (srcLen <= 0) return 0;
    if (src == nullptr || dst == nullptr || dstCapacity <= 0) return 0;
    PtrBlock tables(mac::NewPtr(int32_t(sizeof(MatchTables))));
    if (tables.p == nullptr) return kCodecNoMemory;
    // The item collection buffer shrinks by a tenth while it cannot be had.
    int32_t itemsSize = 16384;
    Ptr items = nullptr;
    while ((items = mac::NewPtr(itemsSize)) == nullptr) {
        // The first retry asks for 16384 / 10 * 9 = 14,742 bytes. A smaller buffer only means more
        // and shorter blocks, until below 1,020 bytes the attempt is given up.
        itemsSize = itemsSize / 10 * 9;
        if (itemsSize < 4 * 255) return kCodecNoMemory;
    }
    PtrBlock itemsOwner(items);
    PtrBlock encoderBlock(mac::NewPtr(int32_t(sizeof(CompactEncoder))));
    if (encoderBlock.p == nullptr) return kCodecNoMemory;

    BitWriter writer(dst, dstCapacity);
    CompactEncoder* encoder = new (encoderBlock.p) CompactEncoder(src, srcLen, *static_cast<MatchTables*>(tables.p),
                                                                  static_cast<uint8_t*>(items), itemsSize, writer);
    encoder->Run();
    // The encoder was built by placement new, so its destructor is called by hand; PtrBlock only
    // releases the memory.
    encoder->~CompactEncoder();
    // A result of 0 also means that the output did not fit dstCapacity, so callers cannot take it
    // for a finished stream.
    return writer.overflow() ? 0 : int32_t(writer.position() - dst);
}

int32_t ExpandCompact(const uint8_t* src, uint8_t* dst, int32_t srcLen, int32_t uncompressedLen) {
    if (uncompressedLen < 0 || srcLen < 0) return kCodecBadData;
    if (uncompressedLen == 0) return 0;
    if (src == nullptr || dst == nullptr) return kCodecBadData;
    PtrBlock block(mac::NewPtr(int32_t(sizeof(DecoderWork))));
    if (block.p == nullptr) return kCodecNoMemory;
    DecoderWork& w = *new (block.p) DecoderWork;

    BitReader r(src, srcLen);
    int32_t produced = 0;
    uint32_t blockLeft = 0;
    while (produced < uncompressedLen) {
        if (blockLeft == 0) {
            // A count of zero makes an empty block and the next header is read. Each header uses
            // at least 16 bits, so a run of them ends at the overrun check.
            blockLeft = r.Get(16);
            if (!ReadPtLen(r, w, w.pt, kNT, kTBits, kTSpecial) || !ReadCLen(r, w) ||
                !ReadPtLen(r, w, w.p, kNP, kPBits, -1) || r.Overrun())
                return kCodecBadData;
            continue;
        }
        --blockLeft;
        const int c = w.c.Decode(r);
        if (c < 0) return kCodecBadData;
        if (c < 256) {
            dst[produced++] = uint8_t(c);
        } else {
            const int32_t len = c - 256 + kThreshold;
            int j = w.p.Decode(r);
            if (j < 0) return kCodecBadData;
            // Restores the top bit left out by EncodeP: class 3 with low bits 01 gives 4 + 1 = 5,
            // and so distance 6.
            const int32_t distance = (j == 0 ? 0 : int32_t((1u << (j - 1)) + r.Get(j - 1))) + 1;
            // Refuses a match that would start before dst or write beyond the requested size.
            if (distance > produced || len > uncompressedLen - produced) return kCodecBadData;
            uint8_t* out = dst + produced;
            const uint8_t* from = out - distance;
            // Must go byte by byte and forwards, because the ranges may overlap: distance 1 with
            // length 5 repeats the last byte five times.
            for (int32_t k = 0; k < len; ++k) out[k] = from[k];
            produced += len;
        }
        // Past the end the reader supplies zeros, which can decode as valid items, so this is
        // tested after each item. On failure dst may already hold part of the output.
        if (r.Overrun()) return kCodecBadData;
    }
    return produced;
}
