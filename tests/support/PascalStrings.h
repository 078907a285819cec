// Pascal strings (a length byte, then the characters) to and from C++ text,
// for the tests of routines that take or give them. Standard library only.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace test_support {

inline std::string PascalText(const uint8_t* p) { return std::string(reinterpret_cast<const char*>(p + 1), p[0]); }

// A full 256-byte buffer holding s (cut to 255 characters).
inline std::vector<uint8_t> Pascal(const std::string& s) {
    std::vector<uint8_t> p(256, 0);
    p[0] = uint8_t(std::min<size_t>(s.size(), 255));
    std::copy(s.begin(), s.begin() + p[0], p.begin() + 1);
    return p;
}

// Exactly the length byte and the characters.
inline std::basic_string<uint8_t> PascalBytes(const std::string& s) {
    std::basic_string<uint8_t> out(1, uint8_t(s.size()));
    out.append(s.begin(), s.end());
    return out;
}

}  // namespace test_support
