// The resource chain over both layers: a plug-in's file first, then the
// structure (a pseudo resource file), then the toolbox chain with the
// structure's companion; the structure's own lookup never reaches a
// plug-in's file.
#include "database/structure/ResourceChain.h"

#include <gtest/gtest.h>

#include <vector>

#include "engine/resources/PseudoResManager.h"
#include "platform/toolbox/FourCharCode.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Resources.h"
#include "tests/support/TempFolder.h"

using namespace structure;

namespace {

// Puts resources of one type into three files and tells by the first byte which file answered a
// lookup: 1 for the structure, 2 for its companion, 3 for the plug-in. Id 100 is in both the
// structure and the plug-in, so it shows which comes first, while id 200 is in the companion
// alone. The lookups must also leave the current toolbox file as it was.
constexpr mac::ResType kType = mac::FourCharCode("grac");

// Leaves the new file open and current and returns its reference, or kNoResFile if it cannot be
// opened. The value becomes the first of four bytes.
int16_t ToolboxFileWith(const std::string& path, int16_t id, uint8_t value) {
    mac::CreateResourceFile(path);
    const int16_t ref = mac::OpenResourceFile(path);
    if (ref == mac::kNoResFile) return ref;
    mac::UseResFile(ref);
    Handle h = 0;
    const uint8_t bytes[4] = {value, 0, 0, 0};
    mac::PtrToHand(bytes, &h, 4);
    mac::AddResourceToFile(h, kType, id, nullptr);
    return ref;
}

class ResourceChainTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(fFolder.Ok());
        mac::ResetResourceManager();
        InitPseudoResManager();
        fStructure = PseudoCreateResFileAt(fFolder.Join("Base.Q7B").c_str(), mac::FourCharCode("BAS5"),
                                           mac::FourCharCode("Q7>6"));
        ASSERT_GT(fStructure, 0);
        // The lookups take no structure argument, so they find the file through this shared
        // setting. TearDown clears it before the file is closed, so that it never points to a
        // closed file.
        SetStructureFile(FindPseudoFileByRef(fStructure));
        const uint8_t bytes[4] = {1, 0, 0, 0};
        ASSERT_TRUE(PseudoAddResourceData(bytes, 4, kType, 100, 0));
        fCompanion = ToolboxFileWith(fFolder.Join("Base.RSR"), 200, 2);
        fPlugin = ToolboxFileWith(fFolder.Join("Plug.rsr"), 100, 3);
        ASSERT_NE(fCompanion, mac::kNoResFile);
        ASSERT_NE(fPlugin, mac::kNoResFile);
        // With the plug-in current, a plain toolbox search for id 100 would meet its value 3
        // first. A 1 therefore proves that the structure was asked before the chain.
        mac::UseResFile(fPlugin);
    }
    void TearDown() override {
        SetStructureFile(nullptr);
        PseudoCloseResFile(fStructure, false);
        ShutdownPseudoResManager();
        mac::ResetResourceManager();
    }
    // The bytes come by reference and are read in here, after the lookup in the other argument has
    // filled them. A 0 means not found or empty, as no file uses that value.
    static uint8_t First(bool found, const std::vector<uint8_t>& bytes) {
        return found && !bytes.empty() ? bytes[0] : 0;
    }

    TempFolder fFolder{"chain"};
    int16_t fStructure = 0, fCompanion = mac::kNoResFile, fPlugin = mac::kNoResFile;
};

TEST_F(ResourceChainTest, TheFirstFileThenTheStructureThenTheToolboxChain) {
    std::vector<uint8_t> bytes;
    EXPECT_EQ(First(ChainResourceBytes(kType, 100, &bytes, fPlugin), bytes), 3);
    EXPECT_EQ(First(ChainResourceBytes(kType, 100, &bytes), bytes), 1);  // the structure before the chain
    EXPECT_EQ(First(ChainResourceBytes(kType, 200, &bytes), bytes), 2);  // the companion through the chain
    EXPECT_FALSE(ChainResourceBytes(kType, 300, &bytes));
    // The vector still held the bytes of id 200, so a failed lookup has to clear it.
    EXPECT_TRUE(bytes.empty());
    EXPECT_EQ(mac::CurResFile(), fPlugin);
}

TEST_F(ResourceChainTest, TheStructuresOwnLookupNeverReadsAPluginsFile) {
    std::vector<uint8_t> bytes;
    EXPECT_EQ(First(StructureResourceBytes(kType, 100, &bytes, fCompanion), bytes), 1);
    EXPECT_EQ(First(StructureResourceBytes(kType, 200, &bytes, fCompanion), bytes), 2);
    const Handle loaded = PseudoGetLoadedResource(kType, 100);  // the layer gives it up on removal
    PseudoRemoveResourceById(kType, 100, true);
    if (loaded) mac::DisposeHandle(loaded);
    EXPECT_FALSE(StructureResourceBytes(kType, 100, &bytes, fCompanion));  // the plug-in's 100 is not the structure's
    // Id 200 was found above through the companion's reference; without it the same lookup fails,
    // although the companion is still open.
    EXPECT_FALSE(StructureResourceBytes(kType, 200, &bytes, kNoFirstFile));
    EXPECT_EQ(mac::CurResFile(), fPlugin);
}

}  // namespace
