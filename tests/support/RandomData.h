// Random bytes from a fixed seed, for the tests of codecs, streams and
// archives that want data nothing can compress.
#pragma once

#include <cstdint>
#include <random>
#include <vector>

namespace test_support {

inline std::vector<uint8_t> RandomBytes(size_t n, uint32_t seed) {
    std::mt19937 gen(seed);
    std::vector<uint8_t> v(n);
    for (auto& b : v) b = uint8_t(gen());
    return v;
}

}  // namespace test_support
