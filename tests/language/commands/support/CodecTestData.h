// Sample data shared by the codec tests: random bytes and text-like runs.
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "tests/support/RandomData.h"

using test_support::RandomBytes;

// Words drawn at random from a small vocabulary, so matches abound at many
// distances and lengths, with now and then a random byte.
inline std::vector<uint8_t> TextLikeBytes(size_t n, uint32_t seed) {
    static const char* const kWords[] = {
        "the ",   "record ", "table ",    "field ", "of ", "and ", "123456789012345678", "selection ", "\r\n",
        "value ", "index ",  "compress ", "  ",     "to ", "a "};
    std::mt19937 rng(seed);
    std::vector<uint8_t> v;
    v.reserve(n);
    while (v.size() < n) {
        if (rng() % 50 == 0) {
            v.push_back(uint8_t(rng()));
            continue;
        }
        const std::string w = kWords[rng() % (sizeof(kWords) / sizeof(kWords[0]))];
        for (char c : w)
            if (v.size() < n) v.push_back(uint8_t(c));
    }
    return v;
}

inline const size_t kCodecSizes[] = {0, 1, 17, 18, 288, 8192, 1 << 20};
