// Four-character codes written as their characters, for the tests of
// resource types, file kinds and creators. Standard library only.
#pragma once

#include <cstdint>
#include <string_view>

namespace test_support {

// 'TEXT' written as FourCC("TEXT"): the first character in the high byte.
constexpr uint32_t FourCC(std::string_view c) {
    return (uint32_t(uint8_t(c[0])) << 24) | (uint32_t(uint8_t(c[1])) << 16) | (uint32_t(uint8_t(c[2])) << 8) |
           uint32_t(uint8_t(c[3]));
}

}  // namespace test_support
