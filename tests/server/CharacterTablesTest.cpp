// Tests of the character tables and the name indexes built from 'STR#' 4
// and 8 and 'FON#' 4, and of the packed string lists.
#include "server/CharacterTables.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "database/structure/CharAndNameTables.h"
#include "engine/core/TextComparison.h"
#include "platform/toolbox/Resources.h"
#include "tests/support/PascalStrings.h"
#include "tests/support/StringLists.h"
#include "tests/support/TempFolder.h"

namespace {

// A resource type is four characters packed into one number, the first one highest: 0x53, 0x54,
// 0x52 and 0x23 spell 'STR#'.
constexpr uint32_t kStrList = 0x53545223;
constexpr uint32_t kFontList = 0x464F4E23;

class CharacterTablesTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Each test starts with an empty resource file of its own, so a resource exists only if
        // the test adds it. A negative reference ends the test before its body runs.
        mac::CreateResourceFile(fPath);
        fFile = mac::OpenResourceFile(fPath);
        ASSERT_GE(fFile, 0);
    }
    void TearDown() override { mac::CloseResourceFile(fFile); }

    void Add(uint32_t type, int16_t id, std::vector<uint8_t> bytes) {
        Handle h = 0;
        // PtrToHand copies the bytes into a new block. AddResourceToFile then gets that block, so
        // it is not disposed of here. The resource name passed along is a Pascal string of length
        // 0.
        ASSERT_EQ(mac::PtrToHand(bytes.data(), &h, int32_t(bytes.size())), 0);
        mac::AddResourceToFile(h, type, id, reinterpret_cast<const uint8_t*>("\0"));
    }
    void AddList(int16_t id, const std::vector<std::string>& items) {
        Add(kStrList, id, test_support::StringListBytes(items));
    }

    static std::vector<int16_t> Items(Handle index) {
        std::vector<int16_t> items;
        // Index positions count from 1. The result holds list item numbers in index order, and an
        // index with a count of 0 gives an empty vector.
        for (int16_t i = 1; i <= shell::IndexCount(index); ++i) items.push_back(shell::IndexItem(index, i));
        return items;
    }
    static std::vector<int16_t> Members(int16_t theme) {
        const Handle h = shell::GetNameIndexes().themeMembers;
        // After a leading word, each theme has a record of 102 bytes: a count word and room for 50
        // command numbers. Themes count from 1, so theme 2 starts at byte 2 + 102 = 104.
        const int16_t* words = reinterpret_cast<const int16_t*>(mac::HandleData(h) + 2 + 102 * (theme - 1));
        return std::vector<int16_t>(words + 1, words + 1 + words[0]);
    }

    TempFolder fFolder{"chartables"};
    // The path is built from fFolder, so fFolder must stay declared before it.
    std::string fPath = fFolder.Join("engine.rsrc");
    int16_t fFile = -1;
};

TEST_F(CharacterTablesTest, HiddenCommandsLeaveTheIndexesAndTheirThemes) {
    AddList(8, {"gamma", "@cmd", "Alpha", "beta", ""});
    AddList(4, {"Tools", "Empty", "@Hidden", "Orphans"});
    // The byte at position n - 1 is the theme of command n: gamma, "@cmd" and beta name theme 1,
    // Alpha theme 4 and the empty name theme 3.
    Add(kFontList, 4, {1, 1, 4, 1, 3, 9});  // the sixth command names a theme that does not exist
    shell::BuildNameIndexes();
    shell::SortNameIndexes();
    const shell::NameIndexes& x = shell::GetNameIndexes();
    EXPECT_EQ(Items(x.commandIndex), (std::vector<int16_t>{3, 4, 1}));  // Alpha, beta, gamma
    const Handle fon = mac::GetResource(kFontList, 4);
    ASSERT_NE(fon, 0u);
    // The build writes its corrections into the loaded resource, so the bytes are read after it
    // and not from the vector given above.
    EXPECT_EQ(mac::HandleData(fon)[1], 0);  // "@cmd" belongs to no theme
    EXPECT_EQ(mac::HandleData(fon)[4], 0);  // nor does the nameless fifth
    // Members stand in list order, gamma before beta, even after the sort has put beta first in
    // the command index.
    EXPECT_EQ(Members(1), (std::vector<int16_t>{1, 4}));
    EXPECT_TRUE(Members(2).empty());
    EXPECT_EQ(Members(4), (std::vector<int16_t>{3}));
    // "Empty" has no member and "@Hidden" no visible name.
    EXPECT_EQ(Items(x.themeIndex), (std::vector<int16_t>{4, 1}));  // Orphans, Tools
}

TEST_F(CharacterTablesTest, AFullThemeSkipsFurtherMembers) {
    std::vector<std::string> commands;
    for (int i = 1; i <= 60; ++i) commands.push_back("c" + std::to_string(100 + i));
    AddList(8, commands);
    AddList(4, {"All"});
    Add(kFontList, 4, std::vector<uint8_t>(60, 1));
    shell::BuildNameIndexes();
    const std::vector<int16_t> members = Members(1);
    // A theme record has room for 50 numbers, so commands 51 to 60 are left out of it. The size is
    // asserted because back() needs a vector that is not empty.
    ASSERT_EQ(members.size(), 50u);
    EXPECT_EQ(members.back(), 50);
    // Leaving a full theme does not take a command out of the command index.
    EXPECT_EQ(shell::IndexCount(shell::GetNameIndexes().commandIndex), 60);
}

TEST_F(CharacterTablesTest, MissingResourcesGiveEmptyIndexes) {
    shell::BuildNameIndexes();
    shell::SortNameIndexes();
    // This is a reference to the shared indexes, so the checks after the second build see its
    // result.
    const shell::NameIndexes& x = shell::GetNameIndexes();
    EXPECT_EQ(shell::IndexCount(x.commandIndex), 0);
    EXPECT_EQ(shell::IndexCount(x.themeIndex), 0);
    // Themes without theme bytes have no members.
    AddList(8, {"one"});
    AddList(4, {"Tools"});
    shell::BuildNameIndexes();
    // A command without a theme byte is still indexed, while "Tools" is left out because no
    // command belongs to it.
    EXPECT_EQ(shell::IndexCount(x.commandIndex), 1);
    EXPECT_EQ(shell::IndexCount(x.themeIndex), 0);
}

TEST_F(CharacterTablesTest, ShortTextIndexesExistOnlyInDoubleByteMode) {
    AddList(104, {"ccc", "a", "bb"});
    shell::BuildShortTextIndexes();
    EXPECT_EQ(shell::GetNameIndexes().shortTextIndexByName, 0u);
    EXPECT_EQ(shell::GetNameIndexes().shortTextIndexByMeasure, 0u);
    // Counting an index whose handle is 0 gives 0, so a caller need not test the handle first.
    EXPECT_EQ(shell::IndexCount(shell::GetNameIndexes().shortTextIndexByName), 0);
    TextComparisonState().doubleByteSystem = true;
    shell::BuildShortTextIndexes();
    // The flag is shared by the whole process and is put back at once, or later tests would
    // compare text in double-byte mode.
    TextComparisonState().doubleByteSystem = false;
    // The texts grow longer in the same order as they sort, a, bb, ccc, so both indexes expect the
    // same numbers.
    EXPECT_EQ(Items(shell::GetNameIndexes().shortTextIndexByName), (std::vector<int16_t>{2, 3, 1}));
    EXPECT_EQ(Items(shell::GetNameIndexes().shortTextIndexByMeasure), (std::vector<int16_t>{2, 3, 1}));
}

TEST_F(CharacterTablesTest, TheCustomSortOrderNeedsItsWordAndSingleByteText) {
    EXPECT_TRUE(shell::IsCustomSortOrderOn(false));  // the default word 0x4444
    // A word of zero turns the order off for a caller passing false, but passing true still turns
    // it on.
    Add(0x54524932, 3, {0, 0});
    EXPECT_FALSE(shell::IsCustomSortOrderOn(false));
    EXPECT_TRUE(shell::IsCustomSortOrderOn(true));
    TextComparisonState().doubleByteSystem = true;
    // Double-byte mode wins even over an argument of true.
    EXPECT_FALSE(shell::IsCustomSortOrderOn(true));
    TextComparisonState().doubleByteSystem = false;
}

TEST(PackedStringListTest, ItemsAreReadWithinTheList) {
    const std::vector<uint8_t> bytes = test_support::StringListBytes({"first", "second"});
    Handle list = 0;
    ASSERT_EQ(mac::PtrToHand(bytes.data(), &list, int32_t(bytes.size())), 0);
    uint8_t out[256];
    struct Case {
        int16_t index;
        const char* expected;
    };
    // An index below 1 reads the first string, and one past the count gives an empty string.
    for (const Case& c : {Case{0, "first"}, Case{-4, "first"}, Case{1, "first"}, Case{2, "second"}, Case{3, ""}}) {
        shell::GetPackedStringItem(out, list, c.index);
        EXPECT_EQ(test_support::PascalText(out), c.expected) << c.index;
    }
    shell::GetPackedStringItem(out, 0, 1);
    EXPECT_EQ(out[0], 0);
    // A list cut short inside its second string gives nothing for it.
    mac::SetHandleSize(list, int32_t(bytes.size() - 2));
    // The list takes 2 + 6 + 7 = 15 bytes. Cut to 13, it has 4 characters left where the second
    // length byte promises 6.
    shell::GetPackedStringItem(out, list, 2);
    EXPECT_EQ(out[0], 0);
    mac::DisposeHandle(list);
}

TEST(CharacterTableTest, TheComparisonTablesAreTheTextComparisonsOwn) {
    shell::InstallCharacterTables();
    structure::InitCharAndNameTables();
    EXPECT_TRUE(TextComparisonState().tablesBuilt);
    // Comparing addresses shows that the tables are shared and not copied.
    EXPECT_EQ(shell::CharCollationRank().data(), TextComparisonState().rankTable);
    EXPECT_EQ(shell::CharCompareKey().data(), TextComparisonState().foldTable);
    EXPECT_EQ(shell::CharUpperCase()['a'], 'A');
    EXPECT_EQ(shell::CharUpperCase()[0x8E], 0x83);  // e acute keeps its mark
    // The compare key drops the accent that the upper-case table keeps.
    EXPECT_EQ(shell::CharCompareKey()[0x8E], 'E');
    EXPECT_EQ(shell::CharCollationRank()[0], 0);
    EXPECT_LT(shell::CharCollationRank()['a'], shell::CharCollationRank()['b']);
    shell::ReadPluginFolderNames();
    EXPECT_EQ(test_support::PascalText(shell::GetNameIndexes().pluginFolderNameMac), "MacQ7X");
    EXPECT_EQ(test_support::PascalText(shell::GetNameIndexes().pluginFolderNameWin), "WinQ7X");
    // The name indexes go with the test, also when it runs last.
    shell::ResetCharacterTables();
}

}  // namespace
