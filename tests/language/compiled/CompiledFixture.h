// Hand-made compiled code in a real structure file: 'MX86' headers and
// segments (trailer, fixups), 'VART' 0 and 1, 'CRCM', 'Q7Q7' and 'CCQ7',
// written through the pseudo resource file and reopened from disk; and the
// runtime started on it.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "engine/resources/PseudoResManager.h"
#include "language/compiled/CompiledFormats.h"
#include "language/compiled/CompiledRuntime.h"
#include "tests/support/StructureFiles.h"

namespace compiled_test {

using Bytes = std::vector<uint8_t>;

inline void PutLE32(Bytes& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (8 * i));
}
inline uint32_t GetLE32(const Bytes& b, size_t at) {
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

struct HeaderFields {
    uint32_t routines = 47;
    uint32_t segments = 3;
    uint32_t resident = 1;
    uint32_t processVars = 0;
    uint32_t processBlockSize = 256;
    uint32_t processBlockOffset = 64;
    uint32_t interprocessVars = 0;
    uint32_t globalSize = 1024;
    uint32_t headerOffset = 512;
    uint32_t flags = 0;
};

inline Bytes Header(const HeaderFields& h) {
    Bytes b(64, 0);
    PutLE32(b, 0, h.routines);
    PutLE32(b, 4, h.segments);
    PutLE32(b, 8, h.resident);
    PutLE32(b, 12, h.processVars);
    PutLE32(b, 16, h.processBlockSize);
    PutLE32(b, 20, h.processBlockOffset);
    PutLE32(b, 28, h.interprocessVars);
    PutLE32(b, 32, h.globalSize);
    PutLE32(b, 36, h.headerOffset);
    PutLE32(b, 56, h.flags);
    return b;
}

struct Var {
    std::string name;
    int32_t offset;
    uint8_t type;
    bool tracked = true;
    uint16_t declared = 0;
};

// 'VART' entries in the order given (the caller sorts them).
inline Bytes Vart(const std::vector<Var>& vars) {
    Bytes b;
    for (const Var& v : vars) {
        Bytes e(40, 0);
        e[0] = uint8_t(v.name.size());
        std::memcpy(e.data() + 1, v.name.data(), v.name.size());
        const uint32_t o = uint32_t(v.offset);
        e[32] = uint8_t(o >> 24);
        e[33] = uint8_t(o >> 16);
        e[34] = uint8_t(o >> 8);
        e[35] = uint8_t(o);
        e[36] = v.type;
        e[37] = v.tracked ? 1 : 0;
        e[38] = uint8_t(v.declared >> 8);
        e[39] = uint8_t(v.declared);
        b.insert(b.end(), e.begin(), e.end());
    }
    return b;
}

// A segment: code bytes, the fixup offsets, the trailer.
inline Bytes Segment(const Bytes& code, const std::vector<uint32_t>& offsets, uint16_t marker = 0xFDFE) {
    Bytes b = code;
    // Stored walking back from the trailer: the first offset nearest it.
    for (size_t i = offsets.size(); i-- > 0;) {
        b.resize(b.size() + 4);
        PutLE32(b, b.size() - 4, offsets[i]);
    }
    b.resize(b.size() + 4);
    PutLE32(b, b.size() - 4, uint32_t(offsets.size()) << 16 | marker);
    return b;
}

inline Bytes Long32(int32_t v) {
    Bytes b(4);
    std::memcpy(b.data(), &v, 4);
    return b;
}

// A structure file the test fills, then reopens so that what is read comes
// from the disk.
class CompiledStructure {
public:
    CompiledStructure() : fFile("compiled") { fFile.Create(); }
    void Add(uint32_t type, int16_t id, const Bytes& data) {
        ASSERT_TRUE(PseudoAddResourceData(data.data(), int32_t(data.size()), type, id, 0));
    }
    void Reopen() {
        ASSERT_TRUE(PseudoUpdateResFile(fFile.Ref()));
        fFile.Reopen();
    }
    int16_t Ref() const { return fFile.Ref(); }
    std::string Path() const { return fFile.Path(); }
    void Close() { fFile.Close(); }
    test_support::StructureFile& File() { return fFile; }

private:
    test_support::StructureFile fFile;
};

// The runtime started, with the pseudo resource manager; stopped after.
class CompiledTest : public ::testing::Test {
protected:
    void SetUp() override {
        InitPseudoResManager();
        compiled::StartCompiledRuntime();
    }
    void TearDown() override {
        compiled::ResetCompiledRuntime();
        ShutdownPseudoResManager();
    }
    int16_t Select(int16_t selector, uint8_t* name = nullptr) {
        compiled::CallCompiled(selector, name);
        return compiled::CallBlock().resultWord;
    }
};

}  // namespace compiled_test
