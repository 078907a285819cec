// Real structure files for the structure tests: a pseudo resource file in a
// scratch folder, made current, closed and reopened from disk to see what
// reached it, and its bytes on disk to show that a refused change wrote
// nothing.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "engine/resources/PseudoResManager.h"
#include "platform/toolbox/FourCharCode.h"
#include "tests/support/HandleBytes.h"
#include "tests/support/TempFolder.h"

namespace test_support {

class StructureFile {
public:
    explicit StructureFile(const std::string& prefix) : fFolder(prefix) {}
    ~StructureFile() { Close(); }
    StructureFile(const StructureFile&) = delete;
    StructureFile& operator=(const StructureFile&) = delete;

    std::string Path() const { return fFolder.Join("base.Q7B"); }
    // A new empty structure file, current.
    int16_t Create() {
        fRef = PseudoCreateResFileAt(Path().c_str(), mac::FourCharCode("BAS5"), mac::FourCharCode("Q7>6"));
        EXPECT_GT(fRef, 0);
        PseudoUseResFile(fRef);
        return fRef;
    }
    // Closed without a further update and opened again, current.
    int16_t Reopen() {
        PseudoCloseResFile(fRef, false);
        fRef = PseudoOpenResFileAt(Path().c_str());
        EXPECT_GT(fRef, 0);
        PseudoUseResFile(fRef);
        return fRef;
    }
    void Close() {
        if (fRef > 0 && FindPseudoFileByRef(fRef) != nullptr) PseudoCloseResFile(fRef, false);
        fRef = 0;
    }
    int16_t Ref() const { return fRef; }
    std::vector<uint8_t> Resource(uint32_t type, int16_t id) const {
        const Handle h = PseudoGet1Resource(type, id);
        return h ? HandleBytes(h) : std::vector<uint8_t>();
    }
    bool Has(uint32_t type, int16_t id) const { return PseudoGet1Resource(type, id) != 0; }
    std::vector<uint8_t> DiskBytes() const { return ReadWholeBytes(Path()); }

private:
    TempFolder fFolder;
    int16_t fRef = 0;
};

}  // namespace test_support
