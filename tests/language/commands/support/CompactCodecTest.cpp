// Tests of the compact (-lh5-) codec: round trips, a stream built by hand,
// the LHA library's decoder as an independent reader when it is installed,
// malformed streams, and allocation failures.
#include "language/commands/support/CompactCodec.h"

#include <gtest/gtest.h>

#include <cstring>

#include "language/commands/support/CodecErrors.h"
#include "platform/toolbox/Memory.h"
#include "tests/language/commands/support/CodecTestData.h"

#ifdef Q7_HAVE_LHASA
extern "C" {
#include <lha_decoder.h>
}
#endif

namespace {

size_t Room(size_t n) { return n + n / 8 + 64; }

std::vector<uint8_t> Compress(const std::vector<uint8_t>& src) {
    std::vector<uint8_t> dst(Room(src.size()));
    const int32_t n = CompressCompact(src.data(), dst.data(), int32_t(src.size()), int32_t(dst.size()));
    EXPECT_GE(n, 0);
    dst.resize(n < 0 ? 0 : size_t(n));
    return dst;
}

int32_t ExpandInto(const std::vector<uint8_t>& packed, std::vector<uint8_t>& out) {
    return ExpandCompact(packed.data(), out.data(), int32_t(packed.size()), int32_t(out.size()));
}

std::vector<uint8_t> Expand(const std::vector<uint8_t>& packed, size_t length) {
    std::vector<uint8_t> out(length);
    EXPECT_EQ(ExpandInto(packed, out), int32_t(length));
    return out;
}

// Packs bits most significant first, for streams written by hand.
struct Bits {
    std::vector<uint8_t> bytes;
    int used = 0;
    void Put(int n, uint32_t v) {
        for (int i = n - 1; i >= 0; --i) {
            if (used % 8 == 0) bytes.push_back(0);
            if ((v >> i) & 1) bytes.back() |= uint8_t(0x80 >> (used % 8));
            ++used;
        }
    }
};

// One block of `count` items, every one the literal 'A': each table is sent
// in its single-symbol form, so the items cost no bits at all.
std::vector<uint8_t> HandBuiltStream(uint32_t count) {
    Bits b;
    b.Put(16, count);
    b.Put(5, 0);  // length alphabet: single symbol 0
    b.Put(5, 0);
    b.Put(9, 0);  // character/length alphabet: single symbol 'A'
    b.Put(9, 'A');
    b.Put(4, 0);  // position classes: single symbol 0
    b.Put(4, 0);
    b.Put(7, 0);
    return b.bytes;
}

#ifdef Q7_HAVE_LHASA
struct Source {
    const std::vector<uint8_t>* data;
    size_t at = 0;
};

size_t ReadSource(void* buf, size_t len, void* user) {
    auto* s = static_cast<Source*>(user);
    const size_t n = std::min(len, s->data->size() - s->at);
    memcpy(buf, s->data->data() + s->at, n);
    s->at += n;
    return n;
}

std::vector<uint8_t> LhasaExpand(const std::vector<uint8_t>& packed, size_t length) {
    char name[] = "-lh5-";
    LHADecoderType* type = lha_decoder_for_name(name);
    if (type == nullptr) return {};
    Source s{&packed};
    LHADecoder* d = lha_decoder_new(type, ReadSource, &s, length);
    if (d == nullptr) return {};
    std::vector<uint8_t> out(length);
    size_t got = 0;
    while (got < length) {
        const size_t n = lha_decoder_read(d, out.data() + got, length - got);
        if (n == 0) break;
        got += n;
    }
    lha_decoder_free(d);
    out.resize(got);
    return out;
}
#endif

}  // namespace

TEST(CompactCodec, RoundTripsRandomAndTextLikeData) {
    for (size_t size : kCodecSizes) {
        SCOPED_TRACE(size);
        const auto text = TextLikeBytes(size, 5);
        const auto packedText = Compress(text);
        EXPECT_EQ(Expand(packedText, size), text);
        if (size >= 8192) {
            EXPECT_LT(packedText.size(), size / 3);
        }
        const auto noise = RandomBytes(size, 9);
        EXPECT_EQ(Expand(Compress(noise), size), noise);
    }
}

TEST(CompactCodec, ZerosShrinkFarBelowOnePercent) {
    const std::vector<uint8_t> zeros(100000, 0);
    const auto packed = Compress(zeros);
    EXPECT_GT(packed.size(), 0u);
    EXPECT_LT(packed.size(), 1000u);
    EXPECT_EQ(Expand(packed, zeros.size()), zeros);
}

TEST(CompactCodec, LongMatchesAtTheWindowEdge) {
    // A random block repeated at a distance just under the window, then a
    // run, then the block again: far copies, the longest copies, and items
    // spread over several blocks.
    auto block = RandomBytes(8000, 21);
    std::vector<uint8_t> src;
    for (int i = 0; i < 6; ++i) {
        src.insert(src.end(), block.begin(), block.end());
        src.insert(src.end(), 191, uint8_t(i));
    }
    const auto packed = Compress(src);
    EXPECT_LT(packed.size(), src.size() / 2);
    EXPECT_EQ(Expand(packed, src.size()), src);
}

TEST(CompactCodec, ExpandsAStreamWrittenByHand) {
    const auto packed = HandBuiltStream(300);
    EXPECT_EQ(Expand(packed, 300), std::vector<uint8_t>(300, 'A'));
}

TEST(CompactCodec, OutputThatWouldNotFitGivesZero) {
    const auto noise = RandomBytes(4000, 1);
    std::vector<uint8_t> dst(3000);
    EXPECT_EQ(CompressCompact(noise.data(), dst.data(), 4000, 3000), 0);
    uint8_t none[1];
    EXPECT_EQ(CompressCompact(noise.data(), none, 0, 1), 0);
}

TEST(CompactCodec, MalformedStreamsAreRejected) {
    const auto src = TextLikeBytes(20000, 2);
    const auto packed = Compress(src);
    std::vector<uint8_t> out(src.size());
    // The stream cut short.
    std::vector<uint8_t> cut(packed.begin(), packed.begin() + packed.size() / 2);
    EXPECT_EQ(ExpandInto(cut, out), kCodecBadData);
    // More output asked for than the stream holds.
    std::vector<uint8_t> more(src.size() + 100);
    EXPECT_EQ(ExpandInto(packed, more), kCodecBadData);
    // Less asked for than a copy needs: output stops at the requested length
    // only on an item boundary.
    const auto zeros = Compress(std::vector<uint8_t>(1000, 0));
    std::vector<uint8_t> small(500);
    EXPECT_EQ(ExpandInto(zeros, small), kCodecBadData);

    struct Case {
        const char* what;
        std::vector<uint8_t> stream;
    };
    Bits tooMany;  // length alphabet count above 19
    tooMany.Put(16, 1);
    tooMany.Put(5, 20);
    tooMany.Put(16, 0);
    Bits badSymbol;  // single character symbol beyond the alphabet
    badSymbol.Put(16, 1);
    badSymbol.Put(10, 0);
    badSymbol.Put(9, 0);
    badSymbol.Put(9, 510);
    badSymbol.Put(16, 0);
    Bits incomplete;  // length alphabet with one code of length 1 only
    incomplete.Put(16, 1);
    incomplete.Put(5, 1);
    incomplete.Put(3, 1);
    incomplete.Put(16, 0);
    Bits farCopy;  // single symbol: a copy of 3, distance 1, at the start
    farCopy.Put(16, 1);
    farCopy.Put(10, 0);
    farCopy.Put(9, 0);
    farCopy.Put(9, 256);
    farCopy.Put(8, 0);
    farCopy.Put(7, 0);
    const Case cases[] = {{"count", tooMany.bytes},
                          {"symbol", badSymbol.bytes},
                          {"incomplete", incomplete.bytes},
                          {"before start", farCopy.bytes},
                          {"empty", {}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> dst(64);
        EXPECT_EQ(ExpandInto(c.stream, dst), kCodecBadData);
    }
}

TEST(CompactCodec, AllocationFailuresGiveMemoryErrorAndFreeAll) {
    const auto src = TextLikeBytes(30000, 4);
    std::vector<uint8_t> dst(Room(src.size()));
    const int32_t live = mac::LivePtrCount();
    // The match tables, then the item buffer (which is retried smaller and
    // then succeeds), then the encoder state.
    const int32_t expected[] = {kCodecNoMemory, 0, kCodecNoMemory};
    for (int n = 1; n <= 3; ++n) {
        SCOPED_TRACE(n);
        int32_t r;
        {
            mac::ScopedAllocationFailure fail(n);
            r = CompressCompact(src.data(), dst.data(), int32_t(src.size()), int32_t(dst.size()));
        }
        EXPECT_EQ(mac::LivePtrCount(), live);
        if (expected[n - 1] == kCodecNoMemory) {
            EXPECT_EQ(r, kCodecNoMemory);
        } else {
            ASSERT_GT(r, 0);
            dst.resize(size_t(r));
            EXPECT_EQ(Expand(dst, src.size()), src);
            dst.resize(Room(src.size()));
        }
    }
    const auto packed = Compress(src);
    std::vector<uint8_t> out(src.size());
    {
        mac::ScopedAllocationFailure fail(1);
        EXPECT_EQ(ExpandInto(packed, out), kCodecNoMemory);
    }
    EXPECT_EQ(mac::LivePtrCount(), live);
}

#ifdef Q7_HAVE_LHASA
TEST(CompactCodec, LhaLibraryDecodesOurStreams) {
    for (size_t size : kCodecSizes) {
        SCOPED_TRACE(size);
        for (const auto& src : {TextLikeBytes(size, 8), RandomBytes(size, 6)}) {
            const auto packed = Compress(src);
            EXPECT_EQ(LhasaExpand(packed, src.size()), src);
        }
    }
    const std::vector<uint8_t> zeros(100000, 0);
    EXPECT_EQ(LhasaExpand(Compress(zeros), zeros.size()), zeros);
    // The hand-built stream reads the same in both decoders.
    EXPECT_EQ(LhasaExpand(HandBuiltStream(300), 300), std::vector<uint8_t>(300, 'A'));
}
#endif
