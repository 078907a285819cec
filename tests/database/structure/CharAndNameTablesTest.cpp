// Tests of the start-up step of the character and name tables.
#include "database/structure/CharAndNameTables.h"

#include <gtest/gtest.h>

#include <string>

#include "engine/core/TextComparison.h"

namespace {

std::string gOrder;

TEST(CharAndNameTablesTest, TheInstalledBuildersRunInTheirOrder) {
    // Without builders the default sort tables are still there.
    TextComparisonState().tablesBuilt = false;
    structure::InitCharAndNameTables();
    EXPECT_TRUE(TextComparisonState().tablesBuilt);

    gOrder.clear();
    structure::CharAndNameTableBuilders builders;
    builders.buildCharacterTables = [] { gOrder += "c"; };
    builders.buildNameIndexes = [] { gOrder += "n"; };
    builders.sortNameIndexes = [] { gOrder += "s"; };
    builders.buildShortTextIndexes = [] { gOrder += "t"; };
    structure::SetCharAndNameTableBuilders(builders);
    structure::InitCharAndNameTables();
    EXPECT_EQ(gOrder, "cnst");
    structure::ResetCharAndNameTables();
}

}  // namespace
