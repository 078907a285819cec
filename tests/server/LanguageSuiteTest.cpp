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

}  // namespace
}  // namespace language_suite_test
