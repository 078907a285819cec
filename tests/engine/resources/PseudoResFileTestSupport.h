// Shared helpers of the pseudo resource file tests: a fixture that runs each
// test with the file layer's hooks at their defaults and a scratch folder,
// files made, opened and read back in one call, and byte access to handles.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "engine/resources/PseudoResFile.h"
#include "platform/toolbox/ByteOrder.h"
#include "platform/toolbox/FileManager.h"
#include "tests/support/HandleBytes.h"
#include "tests/support/TempFolder.h"

namespace pseudotest {

using Bytes = std::vector<uint8_t>;

inline constexpr uint32_t kTEST = 0x54455354;  // 'TEST'
inline constexpr uint32_t kDATA = 0x44415441;  // 'DATA'

inline mac::FSSpec SpecFor(const std::string& path) {
    mac::FSSpec fsSpec;
    mac::GetToolboxSpecFromPath(path.c_str(), &fsSpec);
    return fsSpec;
}

inline Bytes ReadFileBytes(const std::string& path) { return ReadWholeBytes(path); }
inline void WriteFileBytes(const std::string& path, const Bytes& b) { WriteWholeFile(path, b); }

inline uint32_t LE32(const Bytes& b, size_t at) { return mac::LoadLE32(b.data() + at); }
inline uint16_t LE16(const Bytes& b, size_t at) { return mac::LoadLE16(b.data() + at); }
inline void PutLE32(Bytes& b, size_t at, uint32_t v) { mac::StoreLE32(b.data() + at, v); }

using test_support::HandleBytes;
using test_support::MakeHandle;

inline Bytes Pattern(size_t n, uint8_t seed) {
    Bytes b(n);
    for (size_t i = 0; i < n; ++i) b[i] = uint8_t(seed + i * 7);
    return b;
}

// A file object opened (or created); null, with PseudoResError kept, when
// that failed.
inline CPseudoResFile* OpenPseudo(const std::string& path, bool readOnly, bool force) {
    auto* f = new CPseudoResFile(SpecFor(path), readOnly);
    if (f == nullptr) {
        PseudoResError = mac::memFullErr;
        return nullptr;
    }
    if (f->Open(force)) return f;
    int16_t err = PseudoResError;
    delete f;
    PseudoResError = err;
    return nullptr;
}

inline CPseudoResFile* CreatePseudo(const std::string& path) {
    auto* f = new CPseudoResFile(SpecFor(path), false);
    if (f == nullptr) {
        PseudoResError = mac::memFullErr;
        return nullptr;
    }
    if (f->Create(0x51375137, 0x51374220)) return f;
    int16_t err = PseudoResError;
    delete f;
    PseudoResError = err;
    return nullptr;
}

class PseudoFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        fSavedHooks = GetPseudoResHooks();
        SetPseudoResHooks(PseudoResHooks{});
        PseudoResLoad = 1;
        PseudoResError = 0;
        ASSERT_TRUE(fFolder.Ok());
        fPath = fFolder.Join("Base.Q7B");
    }
    void TearDown() override { SetPseudoResHooks(fSavedHooks); }

    TempFolder fFolder{"pseudo"};
    std::string fPath;
    PseudoResHooks fSavedHooks;
};

// Lets the first n writes and flushes through; every later one is refused.
class CutAfter : public PseudoWriteGate {
public:
    explicit CutAfter(int32_t n) : fLeft(n) {}
    bool AllowWrite() override {
        if (fLeft == 0) {
            fCut = true;
            return false;
        }
        --fLeft;
        return true;
    }
    bool WasCut() const { return fCut; }

private:
    int32_t fLeft;
    bool fCut = false;
};

}  // namespace pseudotest
