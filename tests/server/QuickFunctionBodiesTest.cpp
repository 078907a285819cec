// The value functions a method's quick lines compute and the command table's bodies: a
// function whose command has no body installed ends in the unknown-command error from the
// decoded lines as from the tokens, and answers once its body is back.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "language/dispatch/CommandTable.h"
#include "language/interpreter/DecodedCode.h"
#include "language/values/NumberFunctions.h"
#include "language/values/RuntimeErrors.h"
#include "tests/support/LanguageSuite.h"

namespace quick_function_bodies_test {
namespace {

using language_suite::SuiteMethod;
using language_suite::SuiteWorld;

// Each function in a loop's line that its quick steps compute, in a method of its own, whose
// decoded lines are made first while the function's body is away.
TEST(QuickFunctionBodies, AFunctionWithoutABodyEndsInTheUnknownCommandErrorFromDecodedLinesToo) {
    const struct {
        int16_t command;
        const char* method;
        const char* text;
    } cases[] = {
        {lang::kSquareRootCommand, "Roots", "$x:=0\nFor ($i;1;20)\n$x:=$x+Square root($i)\nEnd for\n$0:=$x"},
        {lang::kSineCommand, "Sines", "$x:=0\nFor ($i;1;20)\n$x:=$x+Sine($i)\nEnd for\n$0:=$x"},
        {lang::kIntegerPartCommand, "Parts", "$x:=0\nFor ($i;1;20)\n$x:=$x+Integer part($i/3)\nEnd for\n$0:=$x"},
        {lang::kRoundCommand, "Rounds", "$x:=0\nFor ($i;1;20)\n$x:=$x+Round($i/7;2)\nEnd for\n$0:=$x"},
    };
    std::vector<SuiteMethod> methods;
    for (const auto& c : cases) methods.push_back({c.method, c.text});
    SuiteWorld world(methods);
    ASSERT_EQ(world.Failure(), "");
    const auto run = [&](const char* method, bool decoded) {
        lang::UseDecodedLines(decoded);
        const auto answer = world.RunLine(std::string("vAnswer:=") + method);
        lang::UseDecodedLines(true);
        return answer.ok ? std::to_string(answer.number) : answer.failure;
    };
    const std::string unknown = "error " + std::to_string(lang::kErrUnknownCommand);
    for (const auto& c : cases) {
        const int16_t body = lang::CommandTraitsOf(c.command).body;
        const lang::CommandBody own = lang::InstalledCommandBody(body);
        ASSERT_NE(own, nullptr) << c.method;
        ASSERT_TRUE(lang::InstallCommandBody(body, nullptr));
        EXPECT_EQ(run(c.method, true), unknown) << c.method;
        EXPECT_EQ(run(c.method, false), unknown) << c.method;
        ASSERT_TRUE(lang::InstallCommandBody(body, own));
        const std::string tokens = run(c.method, false);
        EXPECT_EQ(tokens.find("error"), std::string::npos) << c.method << " " << tokens;
        EXPECT_EQ(run(c.method, true), tokens) << c.method;
    }
}

}  // namespace
}  // namespace quick_function_bodies_test
