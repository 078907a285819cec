// A colour icon ('cicn') of the tests, in host order: 16 x 2 pixels at 4
// bits, every pixel byte 0x5A (pixel 5 red, then pixel 10 blue), the mask
// and the one-bit image two bytes a row as given.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

namespace test_support {

inline std::vector<uint8_t> ColourIconBytes(const std::array<uint8_t, 4>& mask, const std::array<uint8_t, 4>& image) {
    const auto put = [](std::vector<uint8_t>& b, size_t at, int16_t v) { std::memcpy(b.data() + at, &v, 2); };
    std::vector<uint8_t> b(82);
    put(b, 4, int16_t(0x8000 | 8));  // pixel rows of 8 bytes
    put(b, 10, 2);                   // bounds bottom
    put(b, 12, 16);                  // bounds right
    put(b, 32, 4);                   // 4 bits, one component
    put(b, 34, 1);
    put(b, 36, 4);
    put(b, 54, 2);  // the mask: 2 bytes a row, 16 x 2
    put(b, 60, 2);
    put(b, 62, 16);
    put(b, 68, 2);  // the one-bit image likewise
    put(b, 74, 2);
    put(b, 76, 16);
    b.insert(b.end(), mask.begin(), mask.end());
    b.insert(b.end(), image.begin(), image.end());
    std::vector<uint8_t> table(8 + 2 * 8, 0);
    put(table, 6, 1);  // two entries
    put(table, 8, 5);
    put(table, 10, int16_t(0xFFFF));  // 5 red
    put(table, 16, 10);
    put(table, 22, int16_t(0xFFFF));  // 10 blue
    b.insert(b.end(), table.begin(), table.end());
    b.insert(b.end(), 16, 0x5A);
    return b;
}

}  // namespace test_support
