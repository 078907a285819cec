// The structure's plug-in references: read with their files unset, a
// loaded plug-in's file stored by name, and a damaged list not read.
#include "database/opening/PluginReferences.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "database/open/SettingResources.h"
#include "engine/resources/PseudoResManager.h"
#include "language/values/CommandLookups.h"
#include "platform/toolbox/FourCharCode.h"
#include "platform/toolbox/Resources.h"
#include "tests/support/TempFolder.h"

namespace {

std::vector<uint8_t> ReferenceList(const std::vector<std::string>& names, int16_t count) {
    std::vector<uint8_t> bytes(4 + names.size() * opening::kPluginReferenceSize, 0);
    std::memcpy(bytes.data(), &count, 2);
    for (size_t i = 0; i < names.size(); ++i) {
        uint8_t* record = bytes.data() + 4 + i * opening::kPluginReferenceSize;
        record[0] = uint8_t(names[i].size());
        std::memcpy(record + 1, names[i].data(), names[i].size());
    }
    return bytes;
}

TEST(PluginReferencesTest, FilesAreSetByNameAndADamagedListIsNotRead) {
    TempFolder folder("cpel");
    ASSERT_TRUE(folder.Ok());
    InitPseudoResManager();
    const std::string path = folder.Join("Base.Q7B");
    const int16_t ref = PseudoCreateResFileAt(path.c_str(), mac::FourCharCode("BAS5"), mac::FourCharCode("Q7>6"));
    ASSERT_GT(ref, 0);
    PseudoUseResFile(ref);
    openfolders::WriteSetting(mac::FourCharCode("CPEL"), 0, ReferenceList({"Alpha", "Beta"}, 2));
    opening::LoadPluginReferences();
    opening::InstallPluginReferences();
    ASSERT_EQ(opening::PluginReferenceCount(), 2);
    EXPECT_EQ(opening::PluginReferenceFile(0), opening::kNoReferenceFile);
    const uint8_t beta[] =
        "\x04"
        "Beta";
    opening::SetPluginReferenceFile(beta, 7);
    EXPECT_EQ(opening::PluginReferenceFile(1), 7);
    EXPECT_EQ(lang::GetPlugInKey(1), 7);  // what the language's lookups see
    EXPECT_EQ(opening::PluginReferenceFile(0), opening::kNoReferenceFile);

    openfolders::WriteSetting(mac::FourCharCode("CPEL"), 0, ReferenceList({"Alpha"}, 3));
    opening::LoadPluginReferences();
    EXPECT_EQ(opening::PluginReferenceCount(), 0);
    opening::ClearPluginReferences();
    lang::SetPluginSource({});
    PseudoCloseResFile(ref, false);
    ShutdownPseudoResManager();
}

}  // namespace
