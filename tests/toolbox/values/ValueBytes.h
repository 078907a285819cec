// What the value and buffer tests read back: a value's flat bytes, a byte
// buffer's contents, and a text escaped through a fresh buffer.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/toolbox/Memory.h"
#include "toolbox/strings/VValue.h"
#include "toolbox/values/XmlEscaping.h"

namespace test_support {

// The value's flat form, checked to fill exactly its stated size.
inline std::vector<uint8_t> Flat(const VValue& v) {
    std::vector<uint8_t> out(static_cast<size_t>(v.GetFlatSize()));
    EXPECT_EQ(v.ToBytes(out.data(), -1), out.data() + out.size());
    return out;
}

inline std::vector<uint8_t> RecordBytes(const BufferTempRec& rec) {
    const uint8_t* p = mac::HandleData(rec.handle);
    return std::vector<uint8_t>(p, p + rec.length);
}

inline std::string Contents(CBufferTemp& buffer) {
    const BufferTempRec* rec = buffer.Record();
    return std::string(reinterpret_cast<const char*>(mac::HandleData(rec->handle)), size_t(rec->length));
}

inline std::string Escaped(const std::string& text) {
    CBufferTemp buffer;
    EXPECT_EQ(BufferTempPutEscapedText(buffer.Record(), text.data(), int32_t(text.size())), 0);
    return Contents(buffer);
}

}  // namespace test_support
