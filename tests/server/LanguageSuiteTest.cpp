// The language's benchmark programs run small by the interpreter in the
// started system, each answer beside its Lua twin's: longints equal, reals
// within 1e-12 relative to Lua's (both compute in IEEE doubles in the same
// order).
#include <gtest/gtest.h>

#include "tests/support/LanguageSuite.h"

namespace language_suite_test {
namespace {

using namespace language_suite;

TEST(LanguageSuite, EveryProgramAnswersAsItsLuaTwinDoes) {
    SuiteWorld world;
    ASSERT_EQ(world.Failure(), "");
    for (const SuiteProgram& program : Programs()) {
        LuaProgram lua(program);
        const Answer theirs = lua.Run(program.smallSize);
        ASSERT_TRUE(theirs.ok) << program.name << ": " << theirs.failure;
        const Answer ours = world.Run(program, program.smallSize);
        EXPECT_TRUE(SameAnswer(ours, theirs)) << program.name << ": " << ours.number << " (" << ours.failure
                                              << ") against Lua's " << theirs.number;
    }
}

// A method calling itself, in a process of the default stack: 2,000 deep it
// answers; a million deep it ends with the overflow error, and the system
// goes on running the next line, in a process serving a client as in any.
TEST(LanguageSuite, DeepRecursionAnswersAndTooDeepEndsWithTheOverflowError) {
    SuiteWorld world;
    ASSERT_EQ(world.Failure(), "");
    for (const bool servesClient : {false, true}) {
        SCOPED_TRACE(servesClient ? "serving a client" : "ordinary");
        const Answer deep = world.RunLine("vAnswer:=Depth(2000)", kDefaultProcessStackSize, servesClient);
        EXPECT_TRUE(deep.ok) << deep.failure;
        EXPECT_EQ(deep.number, 2000);
        const Answer tooDeep = world.RunLine("vAnswer:=Depth(1000000)", kDefaultProcessStackSize, servesClient);
        EXPECT_FALSE(tooDeep.ok);
        EXPECT_EQ(world.lastError, lang::StoredErrorCode(lang::kErrStackOverflow));
        const Answer after = world.RunLine("vAnswer:=Depth(10)", kDefaultProcessStackSize, servesClient);
        EXPECT_TRUE(after.ok) << after.failure;
        EXPECT_EQ(after.number, 10);
    }
}

}  // namespace
}  // namespace language_suite_test
