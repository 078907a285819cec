// Handles of the toolbox layer built from bytes and read back as bytes, for
// the tests that hand blocks to the code under test.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/toolbox/Memory.h"

namespace test_support {

// A new handle holding the bytes (0 when memory is out).
inline Handle MakeHandle(const std::vector<uint8_t>& b) {
    Handle h = mac::NewHandle(int32_t(b.size()));
    if (h != 0 && !b.empty()) std::memcpy(mac::HandleData(h), b.data(), b.size());
    return h;
}

// A new handle holding the characters of the text (0 when memory is out).
inline Handle TextHandle(const std::string& text) { return MakeHandle(std::vector<uint8_t>(text.begin(), text.end())); }

// Everything the handle holds; empty for none.
inline std::vector<uint8_t> HandleBytes(Handle h) {
    const uint8_t* p = mac::HandleData(h);
    return p ? std::vector<uint8_t>(p, p + mac::GetHandleSize(h)) : std::vector<uint8_t>();
}

}  // namespace test_support
