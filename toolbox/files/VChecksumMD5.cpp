// MD5 message digests (RFC 1321). Whole 64-byte blocks are compressed straight
// from the caller's buffer; only a partial tail is kept in the context.
#include "toolbox/files/VChecksumMD5.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/toolbox/ByteOrder.h"

namespace {

// The four round functions, in forms that keep the dependency chain on b short.
#define MD5_F(x, y, z) ((z) ^ ((x) & ((y) ^ (z))))
#define MD5_H(x, y, z) ((x) ^ (y) ^ (z))
#define MD5_I(x, y, z) ((y) ^ ((x) | ~(z)))

#define MD5_STEP(f, a, b, c, d, k, t, s)  \
    a += f(b, c, d) + W(k) + uint32_t(t); \
    a = std::rotl(a, s) + b;

// G(b, c, d) = (b & d) | (c & ~d): the two terms share no bits, so they are
// added separately and the term not involving b starts early.
#define MD5_STEP_G(a, b, c, d, k, t, s) \
    a += W(k) + uint32_t(t) + (c & ~d); \
    a += b & d;                         \
    a = std::rotl(a, s) + b;

// The 64 steps, in order, for a step macro and its G-round form.
#define MD5_ROUNDS(STEP, STEP_G) \
    STEP(MD5_F, a, b, c, d, 0, 0xd76aa478, 7) \
    STEP(MD5_F, d, a, b, c, 1, 0xe8c7b756, 12) \
    STEP(MD5_F, c, d, a, b, 2, 0x242070db, 17) \
    STEP(MD5_F, b, c, d, a, 3, 0xc1bdceee, 22) \
    STEP(MD5_F, a, b, c, d, 4, 0xf57c0faf, 7) \
    STEP(MD5_F, d, a, b, c, 5, 0x4787c62a, 12) \
    STEP(MD5_F, c, d, a, b, 6, 0xa8304613, 17) \
    STEP(MD5_F, b, c, d, a, 7, 0xfd469501, 22) \
    STEP(MD5_F, a, b, c, d, 8, 0x698098d8, 7) \
    STEP(MD5_F, d, a, b, c, 9, 0x8b44f7af, 12) \
    STEP(MD5_F, c, d, a, b, 10, 0xffff5bb1, 17) \
    STEP(MD5_F, b, c, d, a, 11, 0x895cd7be, 22) \
    STEP(MD5_F, a, b, c, d, 12, 0x6b901122, 7) \
    STEP(MD5_F, d, a, b, c, 13, 0xfd987193, 12) \
    STEP(MD5_F, c, d, a, b, 14, 0xa679438e, 17) \
    STEP(MD5_F, b, c, d, a, 15, 0x49b40821, 22) \
    STEP_G(a, b, c, d, 1, 0xf61e2562, 5) \
    STEP_G(d, a, b, c, 6, 0xc040b340, 9) \
    STEP_G(c, d, a, b, 11, 0x265e5a51, 14) \
    STEP_G(b, c, d, a, 0, 0xe9b6c7aa, 20) \
    STEP_G(a, b, c, d, 5, 0xd62f105d, 5) \
    STEP_G(d, a, b, c, 10, 0x02441453, 9) \
    STEP_G(c, d, a, b, 15, 0xd8a1e681, 14) \
    STEP_G(b, c, d, a, 4, 0xe7d3fbc8, 20) \
    STEP_G(a, b, c, d, 9, 0x21e1cde6, 5) \
    STEP_G(d, a, b, c, 14, 0xc33707d6, 9) \
    STEP_G(c, d, a, b, 3, 0xf4d50d87, 14) \
    STEP_G(b, c, d, a, 8, 0x455a14ed, 20) \
    STEP_G(a, b, c, d, 13, 0xa9e3e905, 5) \
    STEP_G(d, a, b, c, 2, 0xfcefa3f8, 9) \
    STEP_G(c, d, a, b, 7, 0x676f02d9, 14) \
    STEP_G(b, c, d, a, 12, 0x8d2a4c8a, 20) \
    STEP(MD5_H, a, b, c, d, 5, 0xfffa3942, 4) \
    STEP(MD5_H, d, a, b, c, 8, 0x8771f681, 11) \
    STEP(MD5_H, c, d, a, b, 11, 0x6d9d6122, 16) \
    STEP(MD5_H, b, c, d, a, 14, 0xfde5380c, 23) \
    STEP(MD5_H, a, b, c, d, 1, 0xa4beea44, 4) \
    STEP(MD5_H, d, a, b, c, 4, 0x4bdecfa9, 11) \
    STEP(MD5_H, c, d, a, b, 7, 0xf6bb4b60, 16) \
    STEP(MD5_H, b, c, d, a, 10, 0xbebfbc70, 23) \
    STEP(MD5_H, a, b, c, d, 13, 0x289b7ec6, 4) \
    STEP(MD5_H, d, a, b, c, 0, 0xeaa127fa, 11) \
    STEP(MD5_H, c, d, a, b, 3, 0xd4ef3085, 16) \
    STEP(MD5_H, b, c, d, a, 6, 0x04881d05, 23) \
    STEP(MD5_H, a, b, c, d, 9, 0xd9d4d039, 4) \
    STEP(MD5_H, d, a, b, c, 12, 0xe6db99e5, 11) \
    STEP(MD5_H, c, d, a, b, 15, 0x1fa27cf8, 16) \
    STEP(MD5_H, b, c, d, a, 2, 0xc4ac5665, 23) \
    STEP(MD5_I, a, b, c, d, 0, 0xf4292244, 6) \
    STEP(MD5_I, d, a, b, c, 7, 0x432aff97, 10) \
    STEP(MD5_I, c, d, a, b, 14, 0xab9423a7, 15) \
    STEP(MD5_I, b, c, d, a, 5, 0xfc93a039, 21) \
    STEP(MD5_I, a, b, c, d, 12, 0x655b59c3, 6) \
    STEP(MD5_I, d, a, b, c, 3, 0x8f0ccc92, 10) \
    STEP(MD5_I, c, d, a, b, 10, 0xffeff47d, 15) \
    STEP(MD5_I, b, c, d, a, 1, 0x85845dd1, 21) \
    STEP(MD5_I, a, b, c, d, 8, 0x6fa87e4f, 6) \
    STEP(MD5_I, d, a, b, c, 15, 0xfe2ce6e0, 10) \
    STEP(MD5_I, c, d, a, b, 6, 0xa3014314, 15) \
    STEP(MD5_I, b, c, d, a, 13, 0x4e0811a1, 21) \
    STEP(MD5_I, a, b, c, d, 4, 0xf7537e82, 6) \
    STEP(MD5_I, d, a, b, c, 11, 0xbd3af235, 10) \
    STEP(MD5_I, c, d, a, b, 2, 0x2ad7d2bb, 15) \
    STEP(MD5_I, b, c, d, a, 9, 0xeb86d391, 21)

// Runs the compression function over nBlocks consecutive 64-byte blocks.
void Transform(uint32_t state[4], const uint8_t* p, size_t nBlocks) {
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    for (; nBlocks > 0; --nBlocks, p += 64) {
#define W(k) mac::LoadLE32(p + 4 * (k))
        const uint32_t aa = a, bb = b, cc = c, dd = d;

        MD5_ROUNDS(MD5_STEP, MD5_STEP_G)
#undef W

        a += aa;
        b += bb;
        c += cc;
        d += dd;
    }
    state[0] = a;
    state[1] = b;
    state[2] = c;
    state[3] = d;
}

// ---- several messages side by side: one lane of a vector for each

constexpr int kLanes = 8;
using Lanes = uint32_t __attribute__((vector_size(4 * kLanes)));

// A macro: vectors passed by value change the calling convention between
// the clones.
#define MD5_ROTL_LANES(x, s) (((x) << (s)) | ((x) >> (32 - (s))))

#define MD5_STEP_LANES(f, a, b, c, d, k, t, s) \
    a += f(b, c, d) + w[k] + uint32_t(t);      \
    a = MD5_ROTL_LANES(a, s) + b;

#define MD5_STEP_G_LANES(a, b, c, d, k, t, s) \
    a += w[k] + uint32_t(t) + (c & ~d);       \
    a += b & d;                               \
    a = MD5_ROTL_LANES(a, s) + b;

// One 64-byte block of each lane through the compression function; the
// same steps as Transform. Cloned for the wider vectors where the processor
// has them.
__attribute__((target_clones("avx2", "default"))) void TransformLanes(Lanes state[4],
                                                                      const uint8_t* const blocks[kLanes]) {
    Lanes w[16];
    for (int k = 0; k < 16; ++k)
        for (int lane = 0; lane < kLanes; ++lane) w[k][lane] = mac::LoadLE32(blocks[lane] + 4 * k);
    Lanes a = state[0], b = state[1], c = state[2], d = state[3];

    MD5_ROUNDS(MD5_STEP_LANES, MD5_STEP_G_LANES)

    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
}

#undef MD5_STEP_LANES
#undef MD5_ROTL_LANES
#undef MD5_STEP_G_LANES

#undef MD5_ROUNDS
#undef MD5_F
#undef MD5_H
#undef MD5_I
#undef MD5_STEP
#undef MD5_STEP_G

const uint8_t kPadding[64] = {0x80};

constexpr uint32_t kInitialState[4] = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476};

// A message as its 64-byte blocks: the whole ones in place, then its last
// bytes with the padding and the bit count in one or two blocks of its own.
struct PaddedMessage {
    const uint8_t* data = nullptr;
    size_t wholeBlocks = 0;
    size_t tailBlocks = 0;
    size_t next = 0;  // blocks taken so far
    uint8_t tail[128];
    uint8_t* digest = nullptr;

    void Start(const uint8_t* bytes, int32_t size, uint8_t* out) {
        const size_t n = size > 0 && bytes != nullptr ? size_t(size) : 0;
        data = bytes;
        wholeBlocks = n / 64;
        const size_t rest = n % 64;
        tailBlocks = rest < 56 ? 1 : 2;
        std::memset(tail, 0, sizeof tail);
        if (rest != 0) std::memcpy(tail, bytes + wholeBlocks * 64, rest);
        tail[rest] = 0x80;
        const uint64_t bits = uint64_t(n) << 3;
        mac::StoreLE32(tail + tailBlocks * 64 - 8, uint32_t(bits));
        mac::StoreLE32(tail + tailBlocks * 64 - 4, uint32_t(bits >> 32));
        next = 0;
        digest = out;
    }
    size_t BlocksLeft() const { return wholeBlocks + tailBlocks - next; }
    // The blocks that follow the next one in memory: the rest of the whole
    // ones, or of the tail.
    size_t RunLeft() const { return next < wholeBlocks ? wholeBlocks - next : BlocksLeft(); }
    const uint8_t* NextBlock() const {
        return next < wholeBlocks ? data + next * 64 : tail + (next - wholeBlocks) * 64;
    }
    // The blocks not yet taken, one after another, from state.
    void Finish(uint32_t state[4]) {
        if (next < wholeBlocks) Transform(state, data + next * 64, wholeBlocks - next);
        const size_t tailDone = next > wholeBlocks ? next - wholeBlocks : 0;
        Transform(state, tail + tailDone * 64, tailBlocks - tailDone);
        next = wholeBlocks + tailBlocks;
        for (int i = 0; i < 4; ++i) mac::StoreLE32(digest + 4 * i, state[i]);
    }
};

// Below this many lanes at work the rest goes one message after another.
constexpr int kFewestLanes = 3;

}  // namespace

VChecksumMD5::VChecksumMD5() { Reset(); }

VChecksumMD5::~VChecksumMD5() = default;

void VChecksumMD5::Reset() {
    fContext.count[0] = 0;
    fContext.count[1] = 0;
    fContext.state[0] = 0x67452301;
    fContext.state[1] = 0xefcdab89;
    fContext.state[2] = 0x98badcfe;
    fContext.state[3] = 0x10325476;
    std::memset(fContext.buffer, 0, sizeof fContext.buffer);
}

void VChecksumMD5::Update(const void* data, int32_t count) {
    if (data == nullptr || count <= 0) return;
    const uint8_t* p = static_cast<const uint8_t*>(data);
    size_t n = size_t(count);

    uint64_t bits = (uint64_t(fContext.count[1]) << 32) | fContext.count[0];
    const size_t index = size_t(bits >> 3) & 63;
    bits += uint64_t(n) << 3;
    fContext.count[0] = uint32_t(bits);
    fContext.count[1] = uint32_t(bits >> 32);

    if (index != 0) {
        const size_t take = n < 64 - index ? n : 64 - index;
        std::memcpy(fContext.buffer + index, p, take);
        if (index + take < 64) return;
        Transform(fContext.state, fContext.buffer, 1);
        p += take;
        n -= take;
    }
    if (n >= 64) {
        Transform(fContext.state, p, n / 64);
        p += n & ~size_t(63);
        n &= 63;
    }
    if (n != 0) std::memcpy(fContext.buffer, p, n);
}

void VChecksumMD5::Final(uint8_t digest[16]) {
    if (digest == nullptr) return;
    const uint32_t low = fContext.count[0];
    const uint32_t high = fContext.count[1];
    const size_t index = size_t(low >> 3) & 63;
    Update(kPadding, int32_t(index < 56 ? 56 - index : 120 - index));

    // The buffer now holds 56 bytes; the bit count from before the padding
    // completes the last block.
    mac::StoreLE32(fContext.buffer + 56, low);
    mac::StoreLE32(fContext.buffer + 60, high);
    Transform(fContext.state, fContext.buffer, 1);

    for (int i = 0; i < 4; ++i) mac::StoreLE32(digest + 4 * i, fContext.state[i]);
}

void VChecksumMD5::Compute(const void* data, int32_t count, uint8_t digest[16]) {
    Reset();
    Update(data, count);
    Final(digest);
}

bool VChecksumMD5::DigestsEqual(const uint8_t a[16], const uint8_t b[16]) {
    if (a == nullptr || b == nullptr) return false;
    for (int i = 0; i < kDigestSize; ++i) {
        if (a[i] != b[i]) return false;
    }
    return true;
}

void VChecksumMD5::ComputeMany(const uint8_t* const* data, const int32_t* sizes, int32_t count,
                               uint8_t* const* digests) {
    if (data == nullptr || sizes == nullptr || digests == nullptr || count <= 0) return;
    // The longest first, so that the lanes run out of work together.
    std::vector<int32_t> order(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i) order[size_t(i)] = i;
    std::stable_sort(order.begin(), order.end(), [&](int32_t x, int32_t y) { return sizes[x] > sizes[y]; });
    static const uint8_t kIdleBlock[64] = {};
    PaddedMessage lanes[kLanes];
    bool busy[kLanes] = {};
    Lanes state[4] = {};
    size_t queued = 0;
    auto take = [&](int lane) {
        busy[lane] = queued < order.size();
        if (!busy[lane]) return;
        const int32_t i = order[queued++];
        lanes[lane].Start(data[i], sizes[i], digests[i]);
        for (int r = 0; r < 4; ++r) state[r][lane] = kInitialState[r];
    };
    for (int lane = 0; lane < kLanes; ++lane) take(lane);
    for (;;) {
        int working = 0;
        for (int lane = 0; lane < kLanes; ++lane) working += busy[lane];
        if (working < kFewestLanes && queued == order.size()) break;
        // As many blocks as every lane at work has one after another.
        size_t run = SIZE_MAX;
        const uint8_t* blocks[kLanes];
        size_t step[kLanes];
        for (int lane = 0; lane < kLanes; ++lane) {
            blocks[lane] = busy[lane] ? lanes[lane].NextBlock() : kIdleBlock;
            step[lane] = busy[lane] ? 64 : 0;
            if (busy[lane]) run = std::min(run, lanes[lane].RunLeft());
        }
        for (size_t n = 0; n < run; ++n) {
            TransformLanes(state, blocks);
            for (int lane = 0; lane < kLanes; ++lane) blocks[lane] += step[lane];
        }
        for (int lane = 0; lane < kLanes; ++lane) {
            if (!busy[lane]) continue;
            lanes[lane].next += run;
            if (lanes[lane].BlocksLeft() > 0) continue;
            for (int r = 0; r < 4; ++r) mac::StoreLE32(lanes[lane].digest + 4 * r, state[r][lane]);
            take(lane);
        }
    }
    for (int lane = 0; lane < kLanes; ++lane) {
        if (!busy[lane]) continue;
        uint32_t one[4] = {state[0][lane], state[1][lane], state[2][lane], state[3][lane]};
        lanes[lane].Finish(one);
    }
}
