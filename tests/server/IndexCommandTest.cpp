// The index command in the started system: a field given true is indexed
// once the indexing process has built it, and given false loses its index.
#include <gtest/gtest.h>

#include "engine/index/IndexingProcess.h"
#include "language/commands/DataArguments.h"
#include "tests/support/LanguageSuite.h"

namespace index_command_test {
namespace {

using namespace language_suite;

TEST(IndexCommand, TrueIndexesTheFieldAndFalseDropsItsIndex) {
    const SuiteMethod make = {"MakeVisits",
                              "For ($i;1;50)\nCreate record([Visits])\n[Visits]Count:=$i\nSave record([Visits])\n"
                              "End for"};
    SuiteWorld world({make});
    ASSERT_EQ(world.Failure(), "");
    world.RunLine("MakeVisits");
    ASSERT_EQ(world.lastError, 0);
    const auto built = [&] {
        while (!IndexRequests().empty() || IndexBuildRunningFor(world.Table())) RunSchedulerRound(false);
        return lang::IsIndexedField(world.Table(), 1);
    };
    EXPECT_FALSE(built());
    world.RunLine("Set index([Visits]Count;True)");
    EXPECT_EQ(world.lastError, 0);
    EXPECT_TRUE(built());
    world.RunLine("Set index([Visits]Count;False)");
    EXPECT_FALSE(built());
    world.RunLine("Set index([Visits]Count;True)");
    EXPECT_TRUE(built());
}

}  // namespace
}  // namespace index_command_test
