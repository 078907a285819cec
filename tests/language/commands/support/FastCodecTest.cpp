// Tests of the fast codec: round trips, the copied form, the exact streams of
// a small and of large inputs, and rejection of malformed streams.
#include "language/commands/support/FastCodec.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "language/commands/support/CodecErrors.h"
#include "tests/language/commands/support/CodecTestData.h"

namespace {

// Buffers are sized exactly, so the sanitizer catches any stray byte.
std::vector<uint8_t> FastCompress(const std::vector<uint8_t>& src) {
    std::vector<uint8_t> dst(src.size() + kFastFlagBytes);
    const int32_t n = CompressFast(src.data(), dst.data(), int32_t(src.size()));
    EXPECT_GE(n, kFastFlagBytes);
    EXPECT_LE(size_t(n), dst.size());
    dst.resize(size_t(n));
    return dst;
}

std::vector<uint8_t> FastExpand(const std::vector<uint8_t>& packed, size_t capacity) {
    std::vector<uint8_t> out(capacity);
    const int32_t n = ExpandFast(packed.data(), int32_t(packed.size()), out.data(), int32_t(capacity));
    EXPECT_GE(n, 0);
    out.resize(n < 0 ? 0 : size_t(n));
    return out;
}

uint64_t Fnv1a(const std::vector<uint8_t>& bytes) {
    uint64_t h = 14695981039346656037ull;
    for (const uint8_t b : bytes) h = (h ^ b) * 1099511628211ull;
    return h;
}

}  // namespace

TEST(FastCodec, RoundTripsRandomAndTextLikeData) {
    for (size_t size : kCodecSizes) {
        SCOPED_TRACE(size);
        const auto text = TextLikeBytes(size, 7);
        const auto packedText = FastCompress(text);
        EXPECT_EQ(FastExpand(packedText, size), text);
        if (size >= 288) {
            EXPECT_EQ(packedText[0], kFastFlagCompressed);
            EXPECT_LT(packedText.size(), size >= 8192 ? size / 2 : size);
        }
        // Random data does not shrink: the source is stored after flag 1.
        const auto noise = RandomBytes(size, 11);
        const auto packedNoise = FastCompress(noise);
        ASSERT_EQ(packedNoise.size(), size + 4);
        EXPECT_EQ(packedNoise[0], kFastFlagCopied);
        EXPECT_TRUE(std::equal(noise.begin(), noise.end(), packedNoise.begin() + 4));
        EXPECT_EQ(FastExpand(packedNoise, size), noise);
    }
}

TEST(FastCodec, RepetitiveDataShrinksFar) {
    std::vector<uint8_t> zeros(100000, 0);
    const auto packed = FastCompress(zeros);
    EXPECT_EQ(packed[0], kFastFlagCompressed);
    EXPECT_LT(packed.size(), 100000u / 8);
    EXPECT_EQ(FastExpand(packed, zeros.size()), zeros);
}

TEST(FastCodec, EmptySourceGivesCopiedFlagOnly) {
    uint8_t dst[4] = {9, 9, 9, 9};
    ASSERT_EQ(CompressFast(nullptr, dst, 0), 4);
    EXPECT_EQ(dst[0], kFastFlagCopied);
    uint8_t out[1];
    EXPECT_EQ(ExpandFast(dst, 4, out, 0), 0);
}

TEST(FastCodec, StreamOfASmallInputIsExact) {
    // Three literals, then one copy of 18 from the slot the first literal
    // went into once two more literals followed it.
    const std::string s = "abcabcabcabcabcabcabc";
    const std::vector<uint8_t> src(s.begin(), s.end());
    const auto packed = FastCompress(src);
    const std::vector<uint8_t> expected = {0x00, 0x00, 0x00, 0x00, 0x08, 0x00, 'a', 'b', 'c', 0x5F, 0xE8};
    EXPECT_EQ(packed, expected);
    EXPECT_EQ(FastExpand(packed, src.size()), src);
}

TEST(FastCodec, StreamsOfLargeInputsStayTheSame) {
    // Archives already written hold these streams: the compressor may get
    // faster, but for the same source it must choose the same items (the
    // longest copy, from the first slot that gives it).
    std::vector<uint8_t> mixed = RandomBytes(1 << 18, 5);
    const auto text = TextLikeBytes(1 << 18, 6);
    for (size_t i = 0; i < mixed.size(); i += 64)
        std::copy_n(text.begin() + std::ptrdiff_t(i), std::min<size_t>(40, mixed.size() - i), mixed.begin() + std::ptrdiff_t(i));
    const struct {
        std::vector<uint8_t> source;
        size_t packedSize;
        uint64_t packedHash;
    } cases[] = {
        {TextLikeBytes(1 << 18, 7), 62750, 0xb59b44e3ed6095abull},
        {mixed, 160406, 0xdf9ad0835ad77422ull},
    };
    for (const auto& c : cases) {
        const auto packed = FastCompress(c.source);
        EXPECT_EQ(packed.size(), c.packedSize);
        EXPECT_EQ(Fnv1a(packed), c.packedHash);
    }
}

TEST(FastCodec, CopiesFromTheStartStringExpand) {
    // Before any position is entered every slot holds the start string, so a
    // source that begins with it is sent as a copy of it.
    const std::string s = "123456789012345678" + std::string(40, 'z');
    const std::vector<uint8_t> src(s.begin(), s.end());
    const auto packed = FastCompress(src);
    ASSERT_EQ(packed[0], kFastFlagCompressed);
    EXPECT_EQ(packed[4] & 1, 1);  // the first item is a copy
    EXPECT_EQ(FastExpand(packed, src.size()), src);
}

TEST(FastCodec, MalformedStreamsAreRejected) {
    const auto src = TextLikeBytes(5000, 3);
    const auto packed = FastCompress(src);
    ASSERT_EQ(packed[0], kFastFlagCompressed);
    std::vector<uint8_t> out(src.size());
    // Too little room for the output.
    EXPECT_EQ(ExpandFast(packed.data(), int32_t(packed.size()), out.data(), 4999), kCodecBadData);
    // A stream cut inside the flag word.
    EXPECT_EQ(ExpandFast(packed.data(), 3, out.data(), 5000), kCodecBadData);
    // A copied form longer than the room.
    const uint8_t copied[] = {kFastFlagCopied, 0, 0, 0, 1, 2, 3};
    EXPECT_EQ(ExpandFast(copied, 7, out.data(), 2), kCodecBadData);
    EXPECT_EQ(ExpandFast(copied, 7, out.data(), 3), 3);
    // A copy item cut in half, and a control word cut in half.
    const uint8_t halfCopy[] = {0, 0, 0, 0, 0x01, 0x00, 0x5F};
    EXPECT_EQ(ExpandFast(halfCopy, 7, out.data(), 100), kCodecBadData);
    const uint8_t halfControl[] = {0, 0, 0, 0, 0x01};
    EXPECT_EQ(ExpandFast(halfControl, 5, out.data(), 100), kCodecBadData);
}

TEST(FastCodec, RepeatsOfEveryShortPeriodRoundTrip) {
    // Copies nearer than their own length repeat bytes as they go; long
    // inputs take the expander's unchecked way through whole groups.
    for (size_t period = 1; period <= 20; ++period) {
        SCOPED_TRACE(period);
        std::vector<uint8_t> src(40000);
        for (size_t i = 0; i < src.size(); ++i) src[i] = uint8_t('a' + (i % period) * 7 % 26);
        const auto packed = FastCompress(src);
        ASSERT_EQ(packed[0], kFastFlagCompressed);
        EXPECT_EQ(FastExpand(packed, src.size()), src);
    }
}
