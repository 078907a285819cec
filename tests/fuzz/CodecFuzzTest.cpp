// Long randomized runs of the two expanders over random bytes and damaged
// valid streams. Input and output buffers are sized exactly, so the sanitizer
// reports any byte read or written outside them; every call must answer
// either an error or a length within the capacity.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "language/commands/support/CodecErrors.h"
#include "language/commands/support/CompactCodec.h"
#include "language/commands/support/FastCodec.h"

namespace {

std::vector<uint8_t> Sample(std::mt19937& rng, size_t n) {
    // Text-like with runs, so valid streams carry many copies and tables.
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = (i > 8 && rng() % 3 != 0) ? v[i - 1 - rng() % 8] : uint8_t('a' + rng() % 20);
    return v;
}

void Damage(std::mt19937& rng, std::vector<uint8_t>& s) {
    if (s.empty()) return;
    const int flips = 1 + int(rng() % 4);
    for (int k = 0; k < flips; ++k) s[rng() % s.size()] ^= uint8_t(1u << (rng() % 8));
    if (rng() % 4 == 0) s.resize(rng() % s.size());
}

int32_t RunFast(const std::vector<uint8_t>& s, size_t capacity) {
    std::vector<uint8_t> src(s), out(capacity);
    const int32_t r = ExpandFast(src.data(), int32_t(src.size()), out.data(), int32_t(capacity));
    EXPECT_TRUE(r == kCodecBadData || (r >= 0 && size_t(r) <= capacity));
    return r;
}

int32_t RunCompact(const std::vector<uint8_t>& s, size_t length) {
    std::vector<uint8_t> src(s), out(length);
    const int32_t r = ExpandCompact(src.data(), out.data(), int32_t(src.size()), int32_t(length));
    EXPECT_TRUE(r == kCodecBadData || r == int32_t(length));
    return r;
}

}  // namespace

TEST(CodecFuzz, FastExpanderSurvivesRandomAndDamagedInput) {
    std::mt19937 rng(1234);
    for (int round = 0; round < 3000; ++round) {
        std::vector<uint8_t> noise(rng() % 600);
        for (auto& b : noise) b = uint8_t(rng());
        if (!noise.empty() && rng() % 2) noise[0] = kFastFlagCompressed;
        RunFast(noise, rng() % 2000);

        const auto data = Sample(rng, 1 + rng() % 4000);
        std::vector<uint8_t> packed(data.size() + kFastFlagBytes);
        packed.resize(size_t(CompressFast(data.data(), packed.data(), int32_t(data.size()))));
        Damage(rng, packed);
        RunFast(packed, data.size() + (rng() % 2 ? 0 : rng() % 64));
    }
}

TEST(CodecFuzz, CompactExpanderSurvivesRandomAndDamagedInput) {
    std::mt19937 rng(4321);
    for (int round = 0; round < 3000; ++round) {
        std::vector<uint8_t> noise(rng() % 600);
        for (auto& b : noise) b = uint8_t(rng());
        RunCompact(noise, 1 + rng() % 3000);

        const auto data = Sample(rng, 1 + rng() % 6000);
        std::vector<uint8_t> packed(data.size() * 2 + 64);
        const int32_t n = CompressCompact(data.data(), packed.data(), int32_t(data.size()), int32_t(packed.size()));
        ASSERT_GT(n, 0);
        packed.resize(size_t(n));
        Damage(rng, packed);
        RunCompact(packed, data.size());
    }
}
