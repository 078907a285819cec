// Fuzz target of the stored index page reader, in libFuzzer's form (bytes
// in, 0 out), driven here by mutated valid pages and random bytes. A page
// is either refused with its error or parsed into a block that decodes,
// verifies without stepping outside it, and stores back to the same bytes.
#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <string>
#include <vector>

#include "engine/cache/CacheZone.h"
#include "engine/index/IndexAccess.h"
#include "engine/index/IndexPages.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr uint8_t kKeyTypes[] = {0, 1, 4, 6, 8, 9, 11, 25};

// Byte 0 picks the key type and the byte order; the rest is the page.
int FuzzParseStoredIndexPage(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const uint8_t keyType = kKeyTypes[data[0] & 7];
    const bool native = (data[0] & 8) == 0;
    const std::span<const uint8_t> bytes(data + 1, size - 1);
    Handle page = 0;
    const int16_t err = ParseStoredIndexPage(bytes, keyType, 256, native, &page);
    if (err != 0) {
        EXPECT_EQ(page, 0);
        EXPECT_TRUE(err == kIndexPageCountErr || err == kIndexPageDamagedErr) << err;
        return 0;
    }
    IndexPageContents contents;
    EXPECT_TRUE(DecodeIndexPage(page, &contents));
    VerifyIndexPage(page, 1, nullptr);
    // Stored again, the page reads back the same (offsets are rebuilt).
    const Bytes again = StoredIndexPageBytes(page, native);
    Handle second = 0;
    EXPECT_EQ(ParseStoredIndexPage(again, keyType, 256, native, &second), 0);
    if (second != 0) {
        EXPECT_EQ(StoredIndexPageBytes(second, native), again);
        DisposeCacheHandle(second);
    }
    DisposeCacheHandle(page);
    return 0;
}

Bytes Seed(uint8_t keyType, bool native, int32_t keys) {
    Handle page = 0;
    const Bytes empty = {0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF};
    EXPECT_EQ(ParseStoredIndexPage(empty, keyType, 256, true, &page), 0);
    for (int32_t i = 0; i < keys; ++i) {
        IndexKeyRecord k;
        k.type = keyType;
        k.record = i * 3;
        k.child = keys > 3 ? i + 1 : -1;
        k.integer = i * 1000;
        k.real = i * 0.5;
        k.date[0] = int16_t(1 + i % 28);
        k.date[1] = 1;
        k.date[2] = 2026;
        const std::string text(size_t(i % 12), char('a' + i % 26));
        k.alpha[0] = uint8_t(text.size());
        std::copy(text.begin(), text.end(), k.alpha + 1);
        AppendIndexEntry(k, page);
    }
    Bytes b = StoredIndexPageBytes(page, native);
    DisposeCacheHandle(page);
    return b;
}

Bytes Mutate(const Bytes& seed, std::mt19937& rng) {
    Bytes b = seed;
    switch (rng() % 4) {
        case 0:
            for (int edits = 1 + int(rng() % 4); edits > 0 && !b.empty(); --edits) b[rng() % b.size()] = uint8_t(rng());
            break;
        case 1:
            if (!b.empty()) b.resize(rng() % b.size());
            break;
        case 2:
            // A count or size word of the header.
            if (b.size() >= 4) b[rng() % 4] = uint8_t(rng());
            break;
        default:
            b.resize(rng() % 96);
            for (uint8_t& x : b) x = uint8_t(rng());
            break;
    }
    return b;
}

TEST(IndexPageFuzzTest, StoredPagesAreRefusedOrReadWhole) {
    ResetIndexes();
    std::vector<std::pair<uint8_t, Bytes>> seeds;
    for (uint8_t t = 0; t < 8; ++t) {
        for (bool native : {true, false}) {
            const uint8_t selector = uint8_t(t | (native ? 0 : 8));
            seeds.emplace_back(selector, Seed(kKeyTypes[t], native, 2));
            seeds.emplace_back(selector, Seed(kKeyTypes[t], native, 20));
        }
    }
    std::mt19937 rng(20261216);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    int64_t parsed = 0;
    for (int64_t round = 0; round < 200000 && std::chrono::steady_clock::now() < deadline; ++round) {
        const auto& [selector, seed] = seeds[rng() % seeds.size()];
        Bytes input = Mutate(seed, rng);
        input.insert(input.begin(), rng() % 8 == 0 ? uint8_t(rng()) : selector);
        FuzzParseStoredIndexPage(input.data(), input.size());
        if (::testing::Test::HasFailure()) break;
        ++parsed;
    }
    // The seeds themselves read whole.
    for (const auto& [selector, seed] : seeds) {
        Bytes input = seed;
        input.insert(input.begin(), selector);
        Handle page = 0;
        EXPECT_EQ(ParseStoredIndexPage(std::span<const uint8_t>(input).subspan(1), kKeyTypes[selector & 7], 256,
                                       (selector & 8) == 0, &page),
                  0);
        if (page != 0) DisposeCacheHandle(page);
    }
    EXPECT_GT(parsed, 0);
    ResetIndexes();
}

}  // namespace
