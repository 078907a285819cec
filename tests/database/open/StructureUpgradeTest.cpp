// The upgrade steps and settings of opening, on a structure's pseudo
// resource file on disk: menu title references, the once-only flag
// clean-ups, memory settings within bounds, the allowed clients kept, the
// version range, the port, publication name, format number and database
// preferences.
#include "database/open/StructureUpgrade.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "database/open/DatabaseSettings.h"
#include "database/open/SettingResources.h"
#include "engine/resources/PseudoResManager.h"
#include "platform/toolbox/FourCharCode.h"
#include "platform/toolbox/Resources.h"
#include "tests/support/TempFolder.h"

using namespace openfolders;

namespace {

class StructureSteps : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(fFolder.Ok());
        InitPseudoResManager();
        fPath = fFolder.Join("Base.Q7B");
        fRef = PseudoCreateResFileAt(fPath.c_str(), mac::FourCharCode("BAS5"), mac::FourCharCode("Q7>6"));
        ASSERT_GT(fRef, 0);
        PseudoUseResFile(fRef);
    }
    void TearDown() override {
        if (fRef > 0) PseudoCloseResFile(fRef, false);
        ShutdownPseudoResManager();
    }
    // Closed without a further update: only what each write stored is read.
    void Reopen() {
        PseudoCloseResFile(fRef, false);
        fRef = PseudoOpenResFileAt(fPath.c_str());
        ASSERT_GT(fRef, 0);
        PseudoUseResFile(fRef);
    }
    // A menu of items with these titles and flags.
    void AddMenu(int16_t id, const std::vector<std::pair<std::string, uint32_t>>& items) {
        std::vector<uint8_t> menu(24 + 86 * items.size(), 0);
        const int16_t count = int16_t(items.size());
        std::memcpy(menu.data(), &count, 2);
        for (size_t i = 0; i < items.size(); ++i) {
            uint8_t* item = menu.data() + 24 + 86 * i;
            item[0] = uint8_t(items[i].first.size());
            std::memcpy(item + 1, items[i].first.data(), items[i].first.size());
            std::memcpy(item + 64, &items[i].second, 4);
        }
        ASSERT_EQ(WriteSetting(mac::FourCharCode("MENQ"), id, menu), 0);
    }
    std::string Title(int16_t id, int item) {
        std::vector<uint8_t> menu;
        ReadSetting(mac::FourCharCode("MENQ"), id, &menu);
        const uint8_t* p = menu.data() + 24 + 86 * item;
        return std::string(reinterpret_cast<const char*>(p + 1), p[0]);
    }
    uint32_t Flags(int16_t id, int item) {
        std::vector<uint8_t> menu;
        ReadSetting(mac::FourCharCode("MENQ"), id, &menu);
        uint32_t flags = 0;
        std::memcpy(&flags, menu.data() + 24 + 86 * item + 64, 4);
        return flags;
    }

    TempFolder fFolder{"structure"};
    std::string fPath;
    int16_t fRef = 0;
};

TEST(StructureUpgradeTest, TextReferencesOfList131MoveOn) {
    const std::pair<const char*, const char*> cases[] = {
        {":131,18", ":131,18"}, {":131,19", ":131,20"}, {":131,24", ":131,25"}, {":131,25", ":131,27"},
        {":130,30", ":130,30"}, {"Plain", "Plain"},     {":131,", ":131,"},     {":131,x9", ":131,x9"},
    };
    for (const auto& [given, expected] : cases) EXPECT_EQ(RenumberTextReference(given), expected) << given;
}

TEST_F(StructureSteps, MenuTitlesAreRenumberedAndWrittenBack) {
    AddMenu(1, {{":131,19", 0}, {"Quit", 0}});
    RenumberMenuTextReferences();
    Reopen();
    EXPECT_EQ(Title(1, 0), ":131,20");
    EXPECT_EQ(Title(1, 1), "Quit");
}

TEST_F(StructureSteps, FlagCleanUpsRunOnce) {
    AddMenu(1, {{"A", 0x40 | 0x1E | 0x01}});
    ClearMenuItemFlagA();
    ClearMenuItemFlagB();
    EXPECT_EQ(Flags(1, 0), 0x01u);
    AddMenu(1, {{"A", 0x40 | 0x02}});
    ClearMenuItemFlagA();
    ClearMenuItemFlagB();
    EXPECT_EQ(Flags(1, 0), 0x42u);  // the markers say both ran
}

TEST_F(StructureSteps, MemorySettingsAreKeptWithinBoundsAndAllowedClientsKept) {
    WriteSettingLong(mac::FourCharCode("mem!"), kMemoryLow, 0);
    WriteSettingLong(mac::FourCharCode("mem!"), kMemoryCache, -1);
    const std::vector<uint8_t> mine{'-', 0, 1, '1'};
    WriteSetting(mac::FourCharCode("ALDN"), -1, mine);
    ASSERT_EQ(UpgradeStructureSettings(), 0);
    Reopen();
    EXPECT_EQ(ReadSettingLong(mac::FourCharCode("mem!"), kMemoryLow, 0), kMinMemory);
    EXPECT_EQ(ReadSettingLong(mac::FourCharCode("mem!"), kMemoryCache, 0), kMaxCache);
    std::vector<uint8_t> allowed;
    ReadSetting(mac::FourCharCode("ALDN"), -1, &allowed);
    EXPECT_EQ(allowed, mine);
    EXPECT_EQ(ReadSettingLong(mac::FourCharCode("alsw"), -1, 0), 1);
}

TEST_F(StructureSteps, WithoutAllowedClientsTheDefaultIsWrittenAndThePathMoves) {
    const std::string old = "\x0e/data/Base.Q7D";
    WriteSetting(mac::FourCharCode("STR "), 13000, std::vector<uint8_t>(old.begin(), old.end()));
    WriteSettingLong(mac::FourCharCode("mem!"), kMemoryLow, -1);
    ASSERT_EQ(UpgradeStructureSettings(), 0);
    std::vector<uint8_t> allowed;
    ASSERT_TRUE(ReadSetting(mac::FourCharCode("ALDN"), -1, &allowed));
    ASSERT_EQ(allowed.size(), 34u);
    EXPECT_EQ(allowed[0], '+');
    EXPECT_EQ(allowed[3], '*');
    EXPECT_EQ(ReadSettingLong(mac::FourCharCode("mem!"), kMemoryLow, 0), kMaxMemory);
    std::string path;
    EXPECT_EQ(GetStructureDataPath(&path), 0);
    EXPECT_EQ(path, "/data/Base.Q7D");
    EXPECT_FALSE(HasSetting(mac::FourCharCode("STR "), 13000));
}

TEST_F(StructureSteps, VersionRangeAndCompiledCode) {
    EXPECT_EQ(CheckStructureVersionRange(0x0808), 0);
    const int16_t range[2] = {0x0700, 0x0800};
    std::vector<uint8_t> bytes(4);
    std::memcpy(bytes.data(), range, 4);
    WriteSetting(mac::FourCharCode("VEQ7"), 128, bytes);
    EXPECT_EQ(CheckStructureVersionRange(0x0808), kOutOfRangeError);
    EXPECT_EQ(CheckStructureVersionRange(0x0800), 0);
    EXPECT_EQ(CheckCompiledCodeKind(), 0);
    WriteSetting(mac::FourCharCode("VART"), 0, {1});
    EXPECT_EQ(CheckCompiledCodeKind(), 4);
}

TEST_F(StructureSteps, NetworkSettingsAndTheirDefaults) {
    EXPECT_EQ(ReadServerPort(), 19813);
    WriteSetting(mac::FourCharCode("PBNM"), -1, {0});
    EXPECT_EQ(ReadPublicationName(), "Q7 Server");
    Reopen();
    std::vector<uint8_t> name;
    ReadSetting(mac::FourCharCode("PBNM"), -1, &name);
    EXPECT_EQ(std::string(name.begin() + 1, name.end()), "Q7 Server");
    EXPECT_EQ(ReadPublishFlag(), 1);
}

TEST_F(StructureSteps, FormatNumbersFrom1665AreOpened) {
    EXPECT_EQ(ReadStructureFormat(), 0);
    EXPECT_TRUE(StructureFormatAccepted(0));
    WriteSetting(mac::FourCharCode("XXQ7"), 256, {0x06, 0x80});  // 1664, stored big-endian
    EXPECT_EQ(ReadStructureFormat(), 1664);
    EXPECT_FALSE(StructureFormatAccepted(1664));
    EXPECT_TRUE(StructureFormatAccepted(1665));
}

TEST_F(StructureSteps, ShortDatabasePreferencesGrowWithFFFFWords) {
    std::vector<uint8_t> prefs(12);
    for (size_t i = 0; i < prefs.size(); ++i) prefs[i] = uint8_t(i + 1);
    WriteSetting(mac::FourCharCode("DBPR"), 0, prefs);
    const std::vector<uint8_t> grown = ReadDatabasePreferences();
    ASSERT_EQ(grown.size(), 20u);
    EXPECT_TRUE(std::equal(prefs.begin(), prefs.end(), grown.begin()));
    for (size_t i = 12; i < 20; ++i) EXPECT_EQ(grown[i], 0xFF) << i;
    std::vector<uint8_t> stored;
    ReadSetting(mac::FourCharCode("DBPR"), 0, &stored);
    EXPECT_EQ(stored, grown);
    EXPECT_EQ(ReadLogEntries().size(), 50u);
}

}  // namespace
