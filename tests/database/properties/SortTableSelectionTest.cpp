// Sort table selection: the structure's and the application's words, a
// word of 0, and a side's entry loaded once for the same word.
#include "database/properties/SortTableSelection.h"

#include <gtest/gtest.h>

#include "database/structure/StructureStart.h"
#include "engine/core/ResourceValues.h"
#include "tests/support/StructureFiles.h"

namespace {

using namespace properties;

class SortTableSelection : public ::testing::Test {
protected:
    void SetUp() override {
        InitPseudoResManager();
        structure::StartDatabaseStructure();
        fFile.Create();
        SetStructureFile(FindPseudoFileByRef(fFile.Ref()));
        static int sResorts;
        sResorts = 0;
        fResorts = &sResorts;
        SetSortSelectionHooks({[] { ++sResorts; }, nullptr});
    }
    void TearDown() override {
        ResetSortTableSelection();
        SetStructureFile(nullptr);
        structure::ResetDatabaseStructure();
        fFile.Close();
        ShutdownPseudoResManager();
    }
    test_support::StructureFile fFile{"sorttables"};
    int* fResorts = nullptr;
};

TEST_F(SortTableSelection, StructureWordOfZeroLeavesTheBuiltInOrder) {
    ASSERT_EQ(WriteResourceWord(structure::kSortWordType, -3, 0), 0);
    UseStructureSortTable(true);
    EXPECT_EQ(CurrentSortSlot().word, 0);
    EXPECT_FALSE(StructureTableFlag());
    EXPECT_EQ(*fResorts, 1);
}

TEST_F(SortTableSelection, SameWordLoadsOnce) {
    ASSERT_EQ(WriteResourceWord(structure::kSortWordType, -3, 0x1234), 0);
    UseStructureSortTable(true);
    EXPECT_EQ(CurrentSortSlot().word, 0x1234);
    EXPECT_TRUE(StructureTableFlag());
    const structure::SortTables* loaded = StructureSortSlot().tables;
    ASSERT_NE(loaded, nullptr);
    structure::StructureSortTables().word = 0x7777;  // would be reloaded if loaded again
    EXPECT_EQ(SelectSortTable(true), 0x1234);
    EXPECT_EQ(structure::StructureSortTables().word, 0x7777);
    EXPECT_EQ(PseudoCurResFile(), fFile.Ref());
}

TEST_F(SortTableSelection, StartUpTakesTheApplicationSide) {
    InitSortTables();
    EXPECT_EQ(NameStringList(), 8);
    EXPECT_EQ(CurrentSortSlot().word, structure::kDefaultSortWord);
    EXPECT_TRUE(StructureTableFlag());
    EXPECT_EQ(ApplicationSortSlot().word, structure::kDefaultSortWord);
}

}  // namespace
