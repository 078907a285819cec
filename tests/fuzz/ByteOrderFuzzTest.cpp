// Randomized test of the byte-order converters that read stored data: the
// resource rules and layouts, the token walker, the method lines and the
// template interpreter, with mutated well-formed data and plain random
// bytes. Every conversion must stay inside its data (the sanitizers watch,
// and guard bytes around the data must keep their value) and converting to
// the stored order and back must give the bytes back.
#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <string>
#include <vector>

#include "engine/resources/ResourceByteOrder.h"
#include "engine/resources/TokenByteOrder.h"
#include "language/values/ByteSwapTemplates.h"
#include "platform/toolbox/FourCharCode.h"

using Bytes = std::vector<uint8_t>;

namespace {

constexpr size_t kGuard = 16;
constexpr uint8_t kGuardByte = 0xA5;

using mac::FourCharCode;

const char* const kTypes[] = {
    "offs", "Q7Co", "#GMO", "PICT", "cdQ7", "FIQ7", "TFQ7", "LEQ7", "ENQ7", "WLQ7", "MENQ", "BAQ7",
    "STQ7", "StyS", "FGa#", "PRQ7", "TPQ7", "LiHe", "Q7HE", "FOHE", "FON#", "NAM#", "PAQ7", "PIC#",
    "plpr", "PIWZ", "clut", "Styl", "Stlx", "CCQ7", "ccq7", "QTxx", "fxyz", "lxyz", "mxyz", "FOQ7",
};

Bytes Random(std::mt19937& rng, size_t n) {
    Bytes b(n);
    // Small values make counts and lengths that lead somewhere.
    for (auto& c : b) c = uint8_t(rng() % 3 == 0 ? rng() % 4 : rng());
    return b;
}

// Runs `convert` on the data placed between guard bytes, checks the guards.
template <typename F>
Bytes Guarded(const Bytes& data, F convert) {
    Bytes buffer(kGuard, kGuardByte);
    buffer.insert(buffer.end(), data.begin(), data.end());
    buffer.insert(buffer.end(), kGuard, kGuardByte);
    convert(std::span<uint8_t>(buffer).subspan(kGuard, data.size()));
    for (size_t i = 0; i < kGuard; ++i) {
        EXPECT_EQ(buffer[i], kGuardByte);
        EXPECT_EQ(buffer[buffer.size() - 1 - i], kGuardByte);
    }
    return Bytes(buffer.begin() + kGuard, buffer.end() - kGuard);
}

// A method resource in stored order: a header, then lines of a 16-byte
// header and a few well-formed tokens.
Bytes MethodSeed(std::mt19937& rng) {
    const Bytes shapes[] = {
        {0, 0, 1, 2}, {1, 0, 3, 4},           {2, 0, 4, 0, 0, 1, 0, 2, 0, 3}, {2, 0, 9, 0, 1, 2, 3, 4},
        {5, 0},       {9, 0, 2, 'a', 'b', 0}, {22, 0, 5, 2, 1, 2, 3, 4},      {3, 0, 0, 1, 0, 2, 0, 1, 7, 8}};
    const int lines = int(rng() % 4);
    Bytes data = {0, 0, 0, 0, 0, 0, 0, 0, 0, uint8_t(lines)};
    for (int l = 0; l < lines; ++l) {
        Bytes tokens;
        for (int t = int(rng() % 5); t > 0; --t) {
            const Bytes& shape = shapes[rng() % std::size(shapes)];
            tokens.insert(tokens.end(), shape.begin(), shape.end());
        }
        const size_t length = 16 + tokens.size();
        data.insert(data.end(),
                    {uint8_t(length >> 8), uint8_t(length), 0, 0, uint8_t(tokens.size() >> 8), uint8_t(tokens.size())});
        data.insert(data.end(), 12, 0);
        data.insert(data.end(), tokens.begin(), tokens.end());
    }
    for (int edits = int(rng() % 3); edits > 0 && !data.empty(); --edits) data[rng() % data.size()] = uint8_t(rng());
    return data;
}

std::chrono::steady_clock::time_point Deadline() { return std::chrono::steady_clock::now() + std::chrono::seconds(2); }

}  // namespace

TEST(ByteOrderFuzzTest, ResourceConvertersStayInBoundsAndRoundTrip) {
    ASSERT_EQ(lang::InstallByteSwapTemplates(), 0);
    std::mt19937 rng(20261215);
    const auto deadline = Deadline();
    for (int64_t round = 0; round < 300000 && std::chrono::steady_clock::now() < deadline; ++round) {
        const uint32_t type = FourCharCode(kTypes[rng() % std::size(kTypes)]);
        Bytes original = Random(rng, rng() % 8 == 0 ? rng() % 2000 : rng() % 200);
        if (type == FourCharCode("CCQ7")) {
            // Well-formed lines, stored order, taken to machine order first.
            original = MethodSeed(rng);
            original = Guarded(original, [&](std::span<uint8_t> d) { SwapResourceToNative(true, type, d); });
        }
        if (type == FourCharCode("FOQ7") && original.size() >= 2) original[1] = original[0];
        Bytes stored = Guarded(original, [&](std::span<uint8_t> d) { SwapResourceToStored(true, type, d); });
        Bytes back = Guarded(stored, [&](std::span<uint8_t> d) { SwapResourceToNative(true, type, d); });
        ASSERT_EQ(back, original) << "type " << std::hex << type << " round " << std::dec << round;
    }
}

TEST(ByteOrderFuzzTest, TokenWalkerStaysInBounds) {
    std::mt19937 rng(99);
    const auto deadline = Deadline();
    for (int64_t round = 0; round < 300000 && std::chrono::steady_clock::now() < deadline; ++round) {
        Bytes tokens = Random(rng, rng() % 120);
        // Mostly valid type bytes, so that walks go far.
        for (size_t at = 0; at < tokens.size(); at += 2 + rng() % 6)
            if (rng() % 4 != 0) tokens[at] = uint8_t(rng() % 37);
        const int16_t length = int16_t(rng() % 8 == 0 ? int32_t(rng() % 200) - 40 : int32_t(tokens.size()));
        bool failedStored = false, failedNative = false;
        Bytes stored = Guarded(tokens, [&](std::span<uint8_t> d) { failedStored = SwapTokens(0, length, d); });
        Bytes back = Guarded(stored, [&](std::span<uint8_t> d) { failedNative = SwapTokens(1, length, d); });
        ASSERT_EQ(failedStored, failedNative);
        ASSERT_EQ(back, tokens);
    }
}

TEST(ByteOrderFuzzTest, TemplateInterpreterStaysInBounds) {
    std::mt19937 rng(4242);
    const char* const lines[] = {"byte",     "byte [3]", "word",           "word n",         "word [2]",
                                 "long",     "long m",   "pstring",        "skip 5",         "extended",
                                 "align2",   "align4",   "repeat n Small", "repeat m Small", "array 3 Small",
                                 "switch n", "case 1",   "case 0",         "endcase",        "endswitch"};
    const auto deadline = Deadline();
    for (int64_t round = 0; round < 100000 && std::chrono::steady_clock::now() < deadline; ++round) {
        std::string text = "Small 1\nword\nbyte [2]\nend\nBig 2\n";
        const int items = 1 + int(rng() % 12);
        for (int i = 0; i < items; ++i) {
            text += lines[rng() % std::size(lines)];
            text += (rng() % 3 == 0) ? "\r\n" : "\n";
        }
        text += "end\n";
        lang::ByteSwapTemplates t;
        lang::SwapParseError error;
        if (t.Parse(text, &error) != lang::kSwapOk || !t.Find(2)) continue;
        const Bytes data = Random(rng, rng() % 64);
        Bytes stored = Guarded(data, [&](std::span<uint8_t> d) { t.SwapToStored(2, d); });
        Bytes back = Guarded(stored, [&](std::span<uint8_t> d) { t.SwapToNative(2, d); });
        ASSERT_EQ(back, data) << text;
    }
    // Random text must never crash the loader.
    for (int round = 0; round < 20000; ++round) {
        std::string text;
        const size_t n = rng() % 200;
        for (size_t i = 0; i < n; ++i) text += char(rng() % 4 == 0 ? "\n\r [ ]"[rng() % 6] : 32 + rng() % 95);
        lang::ByteSwapTemplates t;
        t.Parse(text);
    }
}
