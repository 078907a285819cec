// What a process's queries keep for it (its waiting lines, its query limit,
// its relation switches) goes with its end in the started system: a later
// process given the same number queries with none of it, and nothing is left
// under the ended one.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/query/AutomaticRelations.h"
#include "language/commands/QueryCommands.h"
#include "language/commands/TableStateCommands.h"
#include "tests/support/LanguageSuite.h"

namespace ended_process_query_state_test {
namespace {

using namespace language_suite;

const std::vector<SuiteTable>& Tables() {
    static const std::vector<SuiteTable> tables = {{"P", {{"N", 9}}}};
    return tables;
}

const std::vector<SuiteMethod>& Methods() {
    static const std::vector<SuiteMethod> methods = {
        {"Fill",
         "For ($i;1;$1)\n"
         "Create record([P])\n"
         "[P]N:=$i\n"
         "Save record([P])\n"
         "End for\n"
         "$0:=Records in table([P])"},
        // A limit for the next queries, a line waiting for the next call and
        // every relation automatic.
        {"Leave",
         "Set query limits(1)\nQuery by criteria([P];[P]N;\">\";0;*)\nAutomatic relations(True;True)\n$0:=1"},
        {"Ask", "Query by criteria([P];[P]N;\">\";0)\n$0:=Records in selection([P])"},
    };
    return methods;
}

TEST(EndedProcessQueryState, ALaterProcessOfTheSameNumberQueriesWithNoneOfIt) {
    SuiteWorld world(Methods(), Tables());
    ASSERT_EQ(world.Failure(), "");
    ASSERT_EQ(world.RunLine("vAnswer:=Fill(5)").number, 5);
    ASSERT_EQ(world.RunLine("vAnswer:=Leave(0)").number, 1);
    const SuiteWorld::RunProcess left = SuiteWorld::LastRun();
    const Answer asked = world.RunLine("vAnswer:=Ask(0)");
    ASSERT_EQ(SuiteWorld::LastRun().number, left.number) << "the number is given again";
    EXPECT_EQ(asked.number, 5) << "the ended process's limit is not the new one's";
    bool manyToOne = true, oneToMany = true;
    SuiteWorld::Run([&] {
        manyToOne = AllManyToOneAutomatic();
        oneToMany = AllOneToManyAutomatic();
    });
    ASSERT_EQ(SuiteWorld::LastRun().number, left.number);
    EXPECT_FALSE(manyToOne);
    EXPECT_FALSE(oneToMany);

    // Under the ended process's serial: no waiting line, no setting.
    auto ended = std::make_unique<taskuser>();
    ended->serial = left.serial;
    taskuser* const before = CurrentProcessRecord();
    SetCurrentProcessRecord(ended.get());
    EXPECT_EQ(lang::PendingQueryLines(world.MoreTables()[0]), nullptr);
    EXPECT_FALSE(lang::ProcessQuerySetting().given);
    SetCurrentProcessRecord(before);
}

}  // namespace
}  // namespace ended_process_query_state_test
