// Comparison, key and font settings: the key equivalents over their
// defaults, option lists, the interface fonts and the character order.
#include "database/structure/ComparisonSettings.h"

#include <gtest/gtest.h>

#include <cstring>

#include "database/structure/StructureStart.h"
#include "database/structure/StructureState.h"
#include "engine/core/ResourceValues.h"
#include "platform/text/Text.h"
#include "platform/toolbox/FourCharCode.h"
#include "platform/toolbox/QuickDrawText.h"
#include "platform/toolbox/Resources.h"
#include "tests/support/HandleBytes.h"
#include "tests/support/StringLists.h"
#include "tests/support/StructureFiles.h"

namespace {

using namespace structure;

// Changes a setting through its setter or as raw resource bytes, then reads it back through its
// getter or straight from the file, so that the stored layout is checked as well as the round
// trip. The fixture gives a test a fresh structure file with none of the settings in it, which is
// why the defaults can be seen first. The pseudo resource manager is started before the structure
// state and the file, and is shut down after both. The font and character tests work mostly on
// state in memory, and the string list test opens a resource file of its own.
class ComparisonSettings : public ::testing::Test {
protected:
    void SetUp() override {
        InitPseudoResManager();
        StartDatabaseStructure();
        fFile.Create();
    }
    void TearDown() override {
        ResetDatabaseStructure();
        fFile.Close();
        ShutdownPseudoResManager();
    }
    test_support::StructureFile fFile{"comparison"};
};

TEST_F(ComparisonSettings, KeysFallBackAndLoseTheControlBit) {
    KeyEquivalents keys;
    // The -1 tells that the file holds no key resource yet; GetKeyEquivalents then falls back on
    // the built-in keys.
    EXPECT_EQ(GetDefaultKeyEquivalents(&keys), -1);
    GetKeyEquivalents(&keys);
    EXPECT_EQ(keys[1].character, 3);     // Enter accepts
    EXPECT_EQ(keys[2].character, 0x1B);  // Escape cancels
    EXPECT_EQ(keys[0].modifiers, 0x0300);
    KeyEquivalents stored = keys;
    stored[1].modifiers = 0x1100;  // command and control
    const std::array<uint8_t, 12> bytes = KeyEquivalentBytes(stored);
    // Written as raw bytes, past SaveKeyEquivalents, so the reading side has to clear the control
    // bit itself: 0x1100 comes back as 0x0100.
    ASSERT_EQ(WriteResourceBytes(kKeysType, -1, bytes.data(), 12, true), 0);
    GetKeyEquivalents(&keys);
    EXPECT_EQ(keys[1].modifiers, 0x0100);
    ASSERT_EQ(SaveKeyEquivalents(stored), 0);
    // An entry takes 4 bytes with its modifiers in the last two, so entry 1 has them at 6 and 7.
    // The low byte comes first: 0x0100 is stored as 00 01, which shows that saving drops the
    // control bit too.
    EXPECT_EQ(fFile.Resource(kKeysType, -1)[6], 0x00);
    EXPECT_EQ(fFile.Resource(kKeysType, -1)[7], 0x01);
}

TEST_F(ComparisonSettings, OptionListsRoundTripAndRefuseOddSizes) {
    std::vector<OptionItem> items = {{true, {'1', '0', '.', '*'}}, {false, std::vector<uint8_t>(40, 'x')}};
    ASSERT_EQ(WriteOptionList(items, kAllowDenyType, -1), 0);
    const std::vector<OptionItem> back = ReadOptionList(kAllowDenyType, -1);
    ASSERT_EQ(back.size(), 2u);
    EXPECT_TRUE(back[0].on);
    EXPECT_EQ(back[0].text, items[0].text);
    EXPECT_FALSE(back[1].on);
    EXPECT_EQ(back[1].text.size(), 31u);  // cut
    // An item takes 34 bytes, of which 31 are text, so 35 bytes are no whole number of items. The
    // list is refused as a whole, though its first item would fit.
    const uint8_t odd[35] = {'+'};
    ASSERT_EQ(WriteResourceBytes(kAllowDenyType, -1, odd, sizeof odd, true), 0);
    EXPECT_TRUE(ReadOptionList(kAllowDenyType, -1).empty());
}

TEST_F(ComparisonSettings, InterfaceFontsNormalizeAndSave) {
    // The order is font1, size1, size3, font2, size2. Normalizing with 0 turns sizes 9, 12 and 6
    // into 12, 16 and 8, four thirds of each, and fonts 3 and 4 into 1.
    CurrentInterfaceFonts() = InterfaceFonts{3, 9, 12, 4, 6};
    NormalizeInterfaceFonts(0);
    const InterfaceFonts& fonts = CurrentInterfaceFonts();
    EXPECT_EQ(fonts.font1, 1);
    EXPECT_EQ(fonts.font2, 1);
    EXPECT_EQ(fonts.size1, 12);
    EXPECT_EQ(fonts.size3, 16);
    EXPECT_EQ(fonts.size2, 8);
    // With 1 the sizes are not scaled again, or 12 would become 16. The reference taken above
    // shows the live settings, so it sees this call too.
    NormalizeInterfaceFonts(1);
    EXPECT_EQ(fonts.size1, 12);
    ASSERT_EQ(SaveInterfaceFonts(), 0);
    fFile.Reopen();
    const std::vector<uint8_t> stored = fFile.Resource(kFontsType, 0);
    ASSERT_EQ(stored.size(), 30u);
    // Six words are given and the other nine are zero by initialization, which makes up the 30
    // bytes compared.
    const int16_t expected[15] = {1, 12, 16, 1, 8, 1};
    EXPECT_EQ(std::memcmp(stored.data(), expected, 30), 0);
}

TEST_F(ComparisonSettings, InterfaceFontsAreMeasuredInRealGlyphs) {
    const int16_t arial = mac::GetFontNumberByName("Arial");
    const int16_t courier = mac::GetFontNumberByName("Courier New");
    CurrentInterfaceFonts() = InterfaceFonts{arial, 12, 14, courier, 10};
    mac::GrafPort mine;
    mac::SetPort(&mine);
    MeasureInterfaceFonts();
    EXPECT_EQ(mac::GetPort(), &mine);
    // The port is a local of this test, so it must not stay current after the test returns.
    mac::SetPort(nullptr);
    struct Case {
        const FontMeasure& measured;
        const char* family;
        int32_t points;
    };
    for (const Case& c :
         {Case{FontMeasures().regular, "Liberation Sans", 12}, Case{FontMeasures().large, "Liberation Sans", 14},
          Case{FontMeasures().second, "Liberation Mono", 10}}) {
        const text::FontMetrics m = text::GetFontMetrics({c.family, c.points, 0});
        EXPECT_EQ(c.measured.lineHeight, m.ascent + m.descent + m.leading) << c.family << " " << c.points;
        EXPECT_EQ(c.measured.widestChar, m.widestAdvance) << c.family << " " << c.points;
    }
    EXPECT_NE(FontMeasures().regular.lineHeight, FontMeasures().large.lineHeight);
}

TEST_F(ComparisonSettings, FontListAndCharacters) {
    // Fonts 0 and 1 have the fixed places 1 and 2 even with an empty list, so the lookup by name
    // below needs a font number above 1.
    EXPECT_EQ(FontListIndexOf(0, {}), 1);
    EXPECT_EQ(FontListIndexOf(1, {}), 2);
    mac::GetFontNumberByName("Sans");
    mac::GetFontNumberByName("Serif");
    const int16_t mono = mac::GetFontNumberByName("Mono");
    ASSERT_GT(mono, 1);
    const std::vector<std::vector<uint8_t>> items = {{'D'}, {'A'}, {'M', 'o', 'n', 'o'}, {'B'}};
    EXPECT_EQ(FontListIndexOf(mono, items), 3);
    // A number that belongs to no listed font falls back to the first place.
    EXPECT_EQ(FontListIndexOf(int16_t(mono + 50), items), 1);
    EXPECT_EQ(CompareCharacters('a', 'a'), 0);
    EXPECT_EQ(CompareCharacters('a', 'b'), -CompareCharacters('b', 'a'));
    EXPECT_NE(CompareCharacters('a', 'A'), 0);
}

TEST_F(ComparisonSettings, StringListItemsAsTextOrNumbers) {
    TempFolder folder{"strlist"};
    const std::string path = folder.Join("app.rsrc");
    mac::CreateResourceFile(path);
    const int16_t ref = mac::OpenResourceFile(path);
    ASSERT_GE(ref, 0);
    // The new file must be current before the list is added, since the add names no file.
    mac::UseResFile(ref);
    const Handle list = test_support::MakeHandle(test_support::StringListBytes({"pear", "apple", "10", "9", "Pear"}));
    const uint8_t noName[1] = {0};
    mac::AddResourceToFile(list, mac::FourCharCode("STR#"), 30104, noName);
    EXPECT_EQ(CompareStringListItems(30104, 1, 2, false), 1);
    EXPECT_EQ(CompareStringListItems(30104, 2, 1, false), -1);
    EXPECT_EQ(CompareStringListItems(30104, 3, 4, false), -1);  // as text "10" sorts first
    // The same two items change order when compared as numbers: 10 is above 9, while the character
    // '1' sorts before '9'.
    EXPECT_EQ(CompareStringListItems(30104, 3, 4, true), 1);
    EXPECT_EQ(CompareStringListItems(30104, 4, 4, true), 0);
    mac::CloseResourceFile(ref);
}

TEST_F(ComparisonSettings, RightToLeftAndComparisonMode) {
    EXPECT_EQ(GetRightToLeft(), 0);
    ASSERT_EQ(SetRightToLeft(1), 0);
    EXPECT_EQ(GetRightToLeft(), 1);
    // Starts at a value that is not the default, so the 0 below must have been written by the
    // call.
    int16_t mode = -1;
    GetComparisonMode(&mode);
    EXPECT_EQ(mode, 0);
    ASSERT_EQ(WriteResourceWord(kComparisonType, -1, 130), 0);
    GetComparisonMode(&mode);
    EXPECT_EQ(mode, 130);
    EXPECT_EQ(GetSortTableWord(true), kDefaultSortWord);
    EXPECT_EQ(GetSortTableWord(false), kDefaultSortWord);
}

}  // namespace
