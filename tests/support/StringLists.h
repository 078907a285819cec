// 'STR#' resource bodies built from C++ texts: the item count, then each
// item as a Pascal string, in the machine's order as the resource layer
// hands them out. Standard library only.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace test_support {

inline std::vector<uint8_t> StringListBytes(const std::vector<std::string>& items) {
    std::vector<uint8_t> b(2);
    const auto count = int16_t(items.size());
    std::memcpy(b.data(), &count, 2);
    for (const std::string& s : items) {
        b.push_back(uint8_t(s.size()));
        b.insert(b.end(), s.begin(), s.end());
    }
    return b;
}

}  // namespace test_support
