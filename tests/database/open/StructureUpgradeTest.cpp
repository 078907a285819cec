// The upgrade steps and settings of opening, on a structure's pseudo
// resource file on disk: menu title references, the once-only flag
// clean-ups, memory settings within bounds, the allowed clients kept, the
// version range, the port, publication name, format number and database
// preferences; old menus made into menu bars, choice lists moved out,
// large password records scrambled once.
#include "database/open/StructureUpgrade.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "database/open/DatabaseSettings.h"
#include "database/open/SettingResources.h"
#include "database/structure/StructureSettings.h"
#include "engine/resources/PseudoResManager.h"
#include "platform/toolbox/FourCharCode.h"
#include "platform/toolbox/Resources.h"
#include "tests/support/TempFolder.h"

using namespace openfolders;

namespace {

// Each test works on its own new resource file in a temporary folder. The setting calls in the
// tests name no file, so SetUp makes this file the current one, and Reopen must do the same after
// opening it again.
class StructureSteps : public ::testing::Test {
protected:
    void SetUp() override {
        // A failed ASSERT in SetUp skips the test body, but TearDown still runs. That is why fRef
        // starts at 0 and is tested there before the file is closed.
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
        // This ASSERT leaves only Reopen, not the test that called it; a failed reopening is
        // reported and the test goes on.
        ASSERT_GT(fRef, 0);
        PseudoUseResFile(fRef);
    }
    // A menu of items with these titles and flags.
    void AddMenu(int16_t id, const std::vector<std::pair<std::string, uint32_t>>& items) {
        // The header takes 24 bytes and each item 86, so two items need 196 bytes. Menus built
        // here end after their last item, while converted ones carry a further 86-byte block.
        std::vector<uint8_t> menu(24 + 86 * items.size(), 0);
        const int16_t count = int16_t(items.size());
        std::memcpy(menu.data(), &count, 2);
        for (size_t i = 0; i < items.size(); ++i) {
            uint8_t* item = menu.data() + 24 + 86 * i;
            // The title is a length byte followed by its text. The flags sit at byte 64 of the
            // item, which leaves 63 bytes for text; a longer title would run into them.
            item[0] = uint8_t(items[i].first.size());
            std::memcpy(item + 1, items[i].first.data(), items[i].first.size());
            std::memcpy(item + 64, &items[i].second, 4);
        }
        ASSERT_EQ(WriteSetting(mac::FourCharCode("MENQ"), id, menu), 0);
    }
    // Items count from 0 here: item 0 starts at byte 24 and item 1 at byte 110. The leading length
    // byte sets how much text is returned.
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
        // Copied rather than read through a pointer, because the flags need not be aligned: those
        // of item 1 lie at byte 174, which is no multiple of 4.
        std::memcpy(&flags, menu.data() + 24 + 86 * item + 64, 4);
        return flags;
    }

    TempFolder fFolder{"structure"};
    std::string fPath;
    int16_t fRef = 0;
};

TEST(StructureUpgradeTest, TextReferencesOfList131MoveOn) {
    // The pairs sit at the edges of the shift: 18 stays, 19 and 24 move by one, 25 moves by two.
    // Another list number, plain text, a missing number and a number that does not start with a
    // digit must come back unchanged.
    const std::pair<const char*, const char*> cases[] = {
        {":131,18", ":131,18"}, {":131,19", ":131,20"}, {":131,24", ":131,25"}, {":131,25", ":131,27"},
        {":130,30", ":130,30"}, {"Plain", "Plain"},     {":131,", ":131,"},     {":131,x9", ":131,x9"},
    };
    for (const auto& [given, expected] : cases) EXPECT_EQ(RenumberTextReference(given), expected) << given;
}

TEST_F(StructureSteps, MenuTitlesAreRenumberedAndWrittenBack) {
    AddMenu(1, {{":131,19", 0}, {"Quit", 0}});
    RenumberMenuTextReferences();
    // Reading after a reopening shows that the new titles were stored by the step itself, since
    // the file is closed without an update.
    Reopen();
    EXPECT_EQ(Title(1, 0), ":131,20");
    EXPECT_EQ(Title(1, 1), "Quit");
}

TEST_F(StructureSteps, FlagCleanUpsRunOnce) {
    // The flags are 0x5F. Together the two steps take away 0x40 and the four bits of 0x1E, which
    // leaves 0x01; the test does not tell which step clears which bits.
    AddMenu(1, {{"A", 0x40 | 0x1E | 0x01}});
    ClearMenuItemFlagA();
    ClearMenuItemFlagB();
    EXPECT_EQ(Flags(1, 0), 0x01u);
    // The same menu is written again with bits that the first run removed. Without the once-only
    // markers the second run would turn 0x42 into 0.
    AddMenu(1, {{"A", 0x40 | 0x02}});
    ClearMenuItemFlagA();
    ClearMenuItemFlagB();
    EXPECT_EQ(Flags(1, 0), 0x42u);  // the markers say both ran
}

TEST_F(StructureSteps, MemorySettingsAreKeptWithinBoundsAndAllowedClientsKept) {
    WriteSettingLong(mac::FourCharCode("mem!"), kMemoryLow, 0);
    // A negative size ends at the upper bound, not the lower one: -1 becomes kMaxCache here, and
    // kMaxMemory for kMemoryLow in the next test. Only the 0 above is raised to the minimum.
    WriteSettingLong(mac::FourCharCode("mem!"), kMemoryCache, -1);
    // This list differs from the default in its length, 4 bytes against 34, and in its first byte,
    // so a replacement by the default could not go unnoticed.
    const std::vector<uint8_t> mine{'-', 0, 1, '1'};
    WriteSetting(mac::FourCharCode("ALDN"), -1, mine);
    ASSERT_EQ(UpgradeStructureSettings(), 0);
    Reopen();
    EXPECT_EQ(ReadSettingLong(mac::FourCharCode("mem!"), kMemoryLow, 0), kMinMemory);
    EXPECT_EQ(ReadSettingLong(mac::FourCharCode("mem!"), kMemoryCache, 0), kMaxCache);
    std::vector<uint8_t> allowed;
    ReadSetting(mac::FourCharCode("ALDN"), -1, &allowed);
    EXPECT_EQ(allowed, mine);
    // The test never writes 'alsw' and passes 0 as the fallback, so the 1 can only come from the
    // upgrade.
    EXPECT_EQ(ReadSettingLong(mac::FourCharCode("alsw"), -1, 0), 1);
}

TEST_F(StructureSteps, WithoutAllowedClientsTheDefaultIsWrittenAndThePathMoves) {
    // The lead byte 0x0e is the length, 14, of "/data/Base.Q7D". The escape ends at the slash
    // because that is no hex digit.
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
    // The path comes back without its length byte. It has to be readable in its new place while
    // the old 'STR ' resource is gone, so the step moves it and does not merely copy it.
    EXPECT_EQ(GetStructureDataPath(&path), 0);
    EXPECT_EQ(path, "/data/Base.Q7D");
    EXPECT_FALSE(HasSetting(mac::FourCharCode("STR "), 13000));
}

TEST_F(StructureSteps, VersionRangeAndCompiledCode) {
    // With no 'VEQ7' resource there is no range to break, so the version passes.
    EXPECT_EQ(CheckStructureVersionRange(0x0808), 0);
    // The lowest and the highest version, as two words in native byte order. The upper end belongs
    // to the range: 0x0800 passes and 0x0808 does not.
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
    // A single zero byte is a name of length 0. It counts as no name, so the default is returned
    // and also written back, which the read after Reopen confirms.
    WriteSetting(mac::FourCharCode("PBNM"), -1, {0});
    EXPECT_EQ(ReadPublicationName(), "Q7 Server");
    Reopen();
    std::vector<uint8_t> name;
    ReadSetting(mac::FourCharCode("PBNM"), -1, &name);
    EXPECT_EQ(std::string(name.begin() + 1, name.end()), "Q7 Server");
    EXPECT_EQ(ReadPublishFlag(), 1);
}

TEST_F(StructureSteps, FormatNumbersFrom1665AreOpened) {
    // With no 'XXQ7' resource the format reads as 0. That is accepted although it is below 1665,
    // so acceptance is not a plain lower limit.
    EXPECT_EQ(ReadStructureFormat(), 0);
    EXPECT_TRUE(StructureFormatAccepted(0));
    WriteSetting(mac::FourCharCode("XXQ7"), 256, {0x06, 0x80});  // 1664, stored big-endian
    EXPECT_EQ(ReadStructureFormat(), 1664);
    EXPECT_FALSE(StructureFormatAccepted(1664));
    EXPECT_TRUE(StructureFormatAccepted(1665));
}

TEST_F(StructureSteps, ShortDatabasePreferencesGrowWithFFFFWords) {
    std::vector<uint8_t> prefs(12);
    // The bytes run from 1 to 12 and none is 0xFF, so kept bytes and added ones cannot be
    // confused.
    for (size_t i = 0; i < prefs.size(); ++i) prefs[i] = uint8_t(i + 1);
    WriteSetting(mac::FourCharCode("DBPR"), 0, prefs);
    // Reading also repairs: the 12 bytes grow to 20, and the longer record replaces the stored
    // one, as the second read below shows.
    const std::vector<uint8_t> grown = ReadDatabasePreferences();
    ASSERT_EQ(grown.size(), 20u);
    EXPECT_TRUE(std::equal(prefs.begin(), prefs.end(), grown.begin()));
    for (size_t i = 12; i < 20; ++i) EXPECT_EQ(grown[i], 0xFF) << i;
    std::vector<uint8_t> stored;
    ReadSetting(mac::FourCharCode("DBPR"), 0, &stored);
    EXPECT_EQ(stored, grown);
    EXPECT_EQ(ReadLogEntries().size(), 50u);
}

// An old 'MEQ7': a lead word counting the bars (-1000 - n), then per bar a
// menu count and 8 bytes, per menu its item count and title, an 18-byte
// block, 70-byte items and one more 70-byte block.
std::vector<uint8_t> OldMenus(const std::vector<std::vector<std::pair<std::string, uint32_t>>>& menus) {
    std::vector<uint8_t> bytes;
    auto word = [&](int16_t v) {
        bytes.push_back(uint8_t(v & 0xFF));
        // The cast to unsigned comes before the shift so that a negative word gives its plain high
        // byte: -1001 is 0xFC17 and is stored as 0x17, 0xFC.
        bytes.push_back(uint8_t(uint16_t(v) >> 8));
    };
    word(-1001);
    word(int16_t(menus.size()));
    bytes.resize(bytes.size() + 8, 0);
    for (size_t m = 0; m < menus.size(); ++m) {
        word(int16_t(menus[m].size()));
        std::vector<uint8_t> title(16, 0);
        title[0] = 4;
        std::memcpy(title.data() + 1, "Menu", 4);
        bytes.insert(bytes.end(), title.begin(), title.end());
        // A menu without items ends after its title; neither the 18-byte block nor the closing
        // 70-byte block follows it.
        if (menus[m].empty()) continue;
        bytes.resize(bytes.size() + 18, 0);
        for (const auto& [text, flags] : menus[m]) {
            std::vector<uint8_t> item(70, 0);
            item[0] = uint8_t(text.size());
            std::memcpy(item.data() + 1, text.data(), text.size());
            // A second counted string starts at byte 32, where the converted item keeps it too.
            // The fields after it move up by 16 bytes: the flags from 48 to 64, the last two words
            // from 54 and 56 to 70 and 72.
            item[32] = 2;
            item[33] = 'M';
            item[34] = '1';
            std::memcpy(item.data() + 48, &flags, 4);
            item[54] = 9;  // the second of the three words, cleared
            item[56] = 7;  // the third, kept
            bytes.insert(bytes.end(), item.begin(), item.end());
        }
        bytes.resize(bytes.size() + 70, 0);
    }
    return bytes;
}

TEST_F(StructureSteps, AnOldMenuResourceBecomesMenuBarsAndIsRemoved) {
    ASSERT_EQ(WriteSetting(mac::FourCharCode("MEQ7"), 0, OldMenus({{{"Open", 0x41}, {"Quit", 0x2}}, {}})), 0);
    ASSERT_EQ(WriteSetting(mac::FourCharCode("WLQ7"), 0, {1}), 0);
    ASSERT_EQ(LoadOrConvertMenuBars(3), 0);
    EXPECT_FALSE(HasSetting(mac::FourCharCode("MEQ7"), 0));
    EXPECT_FALSE(HasSetting(mac::FourCharCode("WLQ7"), 0));
    ASSERT_EQ(MenuBarTable().size(), 1u);
    const MenuBarEntry& bar = MenuBarTable()[0];
    ASSERT_TRUE(bar.loaded);
    // Two menus make a bar of 30 bytes. The menu count is read from its start and the resource id
    // of the first menu from byte 12.
    ASSERT_EQ(bar.bar.size(), size_t(6 * (2 + 3)));
    int16_t menus = 0, first = 0;
    std::memcpy(&menus, bar.bar.data(), 2);
    std::memcpy(&first, bar.bar.data() + 12, 2);
    EXPECT_EQ(menus, 2);
    std::vector<uint8_t> menu;
    ASSERT_TRUE(ReadSetting(mac::FourCharCode("MENQ"), first, &menu));
    // That is 282 bytes: the 24-byte header, two items of 86 and one closing block of 86, which
    // answers to the closing 70-byte block of the old form.
    ASSERT_EQ(menu.size(), size_t(110 + 86 * 2));
    EXPECT_EQ(Title(first, 0), "Open");
    EXPECT_EQ(Title(first, 1), "Quit");
    const uint8_t* item = menu.data() + 24;
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(item + 33), item[32]), "M1");
    uint32_t flags = 0;
    std::memcpy(&flags, item + 64, 4);
    EXPECT_EQ(flags, 0x40u);  // bit 0 cleared
    EXPECT_EQ(item[70], 0);
    EXPECT_EQ(item[72], 7);
    // Opened again, the bars are read as they are.
    Reopen();
    // The old resource is gone by now, so this call has nothing to convert. The count of 1 also
    // shows that the table is not added to a second time.
    ASSERT_EQ(LoadOrConvertMenuBars(3), 0);
    EXPECT_EQ(MenuBarTable().size(), 1u);
}

TEST_F(StructureSteps, ACutMenuResourceUndoesTheConversionAndNoBarsStopTheOpen) {
    std::vector<int16_t> errors;
    // The hook lambda captures nothing, so it reaches the local vector through a static pointer.
    // The hooks are reset at the end of the test, before that vector goes away.
    static std::vector<int16_t>* sink;
    sink = &errors;
    UpgradeHooks hooks;
    hooks.actionError = [](int16_t code, int16_t) { sink->push_back(code); };
    SetUpgradeHooks(hooks);
    std::vector<uint8_t> old = OldMenus({{{"Open", 0}, {"Quit", 0}}, {{"Cut", 0}}});
    // The full resource has 434 bytes, and the cut leaves 334. The first menu ends at byte 258 and
    // is whole; the cut falls inside the item "Cut" of the second, so the failure comes with one
    // menu already readable.
    old.resize(old.size() - 100);
    ASSERT_EQ(WriteSetting(mac::FourCharCode("MEQ7"), 0, old), 0);
    EXPECT_NE(LoadOrConvertMenuBars(1), 0);
    EXPECT_EQ(errors, std::vector<int16_t>{kMenuBarsActionCode});
    EXPECT_TRUE(SettingIds(mac::FourCharCode("MENQ")).empty());
    EXPECT_TRUE(SettingIds(mac::FourCharCode("BAQ7")).empty());
    EXPECT_FALSE(HasSetting(mac::FourCharCode("LIBA"), 0));

    errors.clear();
    // With neither an old resource nor any menu bars, loading has nothing to work from and must
    // fail with the same action code.
    RemoveSetting(mac::FourCharCode("MEQ7"), 0);
    EXPECT_NE(LoadOrConvertMenuBars(1), 0);
    EXPECT_EQ(errors, std::vector<int16_t>{kMenuBarsActionCode});
    SetUpgradeHooks({});
}

// The store behind the two hooks below. It is global, as is the switch after it, because the
// lambdas capture nothing.
std::map<int16_t, std::vector<uint8_t>> gStoredLists;
bool gCorruptStore = false;

TEST_F(StructureSteps, AChoiceListLeavesTheStructureOnlyOnceStoredAndReadBack) {
    gStoredLists.clear();
    UpgradeHooks hooks;
    hooks.storeChoiceList = [](int16_t id, const std::string&, const std::vector<uint8_t>& content) {
        gStoredLists[id] = content;
        // The bad copy is still reported as stored. Only reading the list back and comparing it
        // can reveal the extra byte.
        if (gCorruptStore) gStoredLists[id].push_back(0);
        return true;
    };
    hooks.readChoiceList = [](int16_t id, std::vector<uint8_t>* content) {
        // Asking count first keeps an unknown id a failure; indexing the map would create an empty
        // list and report success.
        if (!gStoredLists.count(id)) return false;
        *content = gStoredLists[id];
        return true;
    };
    SetUpgradeHooks(hooks);
    ASSERT_EQ(WriteSetting(mac::FourCharCode("ENQ7"), 3, {1, 2, 3}), 0);
    ASSERT_EQ(WriteSetting(mac::FourCharCode("LAYC"), 1, {9}), 0);
    // The failing run comes first, and the second run works on the same resource. It can succeed
    // only because the first left that resource in place.
    gCorruptStore = true;
    EXPECT_NE(ConvertChoiceListResources(), 0);
    EXPECT_TRUE(HasSetting(mac::FourCharCode("ENQ7"), 3));  // not given up for a bad copy
    // 'LAYC' is removed even though the run as a whole returns an error.
    EXPECT_FALSE(HasSetting(mac::FourCharCode("LAYC"), 1));
    gCorruptStore = false;
    EXPECT_EQ(ConvertChoiceListResources(), 0);
    EXPECT_FALSE(HasSetting(mac::FourCharCode("ENQ7"), 3));
    EXPECT_EQ(gStoredLists[3], (std::vector<uint8_t>{1, 2, 3}));
    SetUpgradeHooks({});
}

TEST_F(StructureSteps, LargePasswordRecordsAreScrambledOnce) {
    std::vector<uint8_t> large(40000), small(100, 5);
    for (size_t i = 0; i < large.size(); ++i) large[i] = uint8_t(i * 7);
    ASSERT_EQ(WriteSetting(mac::FourCharCode("PAQ7"), 0, large), 0);
    ASSERT_EQ(WriteSetting(mac::FourCharCode("PAQ7"), 1, small), 0);
    std::vector<uint8_t> expected = large;
    // The expected bytes come from the scrambling routine itself, so this test checks which
    // records are scrambled and how often, not the scrambling.
    structure::ScramblePasswordList(expected);
    // Were the scrambling to change nothing, the comparisons below would pass without the step
    // having done any work.
    ASSERT_NE(expected, large);
    // The second pass meets a record that is already scrambled and must leave it as it is. The
    // 100-byte record stays plain in both passes.
    for (int pass = 0; pass < 2; ++pass) {
        EXPECT_EQ(ScrambleLargePasswordRecords(), 0);
        std::vector<uint8_t> stored;
        ASSERT_TRUE(ReadSetting(mac::FourCharCode("PAQ7"), 0, &stored));
        EXPECT_EQ(stored, expected) << pass;
        ASSERT_TRUE(ReadSetting(mac::FourCharCode("PAQ7"), 1, &stored));
        EXPECT_EQ(stored, small) << pass;
    }
}

}  // namespace
