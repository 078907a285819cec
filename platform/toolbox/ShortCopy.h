// Copies of a few bytes whose count is known only at run time, as a few
// fixed-size moves that may overlap each other: a memcpy the compiler
// knows to be short it turns into a loop of single bytes.
#pragma once

#include <cassert>
#include <cstddef>
#include <cstring>

namespace mac {

inline constexpr size_t kShortCopyLongest = 128;

// n bytes (at most kShortCopyLongest) from source to destination, which do not overlap.
inline void CopyShortBytes(void* destination, const void* source, size_t n) {
    assert(n <= kShortCopyLongest);
    auto* d = static_cast<unsigned char*>(destination);
    const auto* s = static_cast<const unsigned char*>(source);
    if (n >= 32) {
        for (size_t i = 0; i + 32 < n; i += 32) std::memcpy(d + i, s + i, 32);
        std::memcpy(d + n - 32, s + n - 32, 32);
    } else if (n >= 16) {
        std::memcpy(d, s, 16);
        std::memcpy(d + n - 16, s + n - 16, 16);
    } else if (n >= 8) {
        std::memcpy(d, s, 8);
        std::memcpy(d + n - 8, s + n - 8, 8);
    } else if (n >= 4) {
        std::memcpy(d, s, 4);
        std::memcpy(d + n - 4, s + n - 4, 4);
    } else if (n > 0) {
        d[0] = s[0];
        d[n / 2] = s[n / 2];
        d[n - 1] = s[n - 1];
    }
}

}  // namespace mac
