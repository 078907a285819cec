// Query lines run in quick lines (their value computed by quick steps, the
// call made as their kept walk makes it) leave what their tokens leave: the
// selections found, the errors raised and the variables the loops around
// them change, when what the call was decided on changes under it.
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "language/interpreter/Interpreter.h"
#include "language/values/ValueHelpers.h"
#include "tests/support/LanguageSuite.h"

namespace quick_query_lines_test {
namespace {

using namespace language_suite;

const std::vector<SuiteTable>& Tables() {
    static const std::vector<SuiteTable> tables = {
        {"Q", {{"N", lang::kFieldLongint}, {"R", lang::kFieldReal}, {"D", lang::kFieldDate}, {"B", lang::kFieldBoolean}}},
        {"S", {{"N", lang::kFieldLongint}}}};
    return tables;
}

// What a method leaves (as the suite's RunLeaving tells it), run in a world of its own: the
// same records in the same places for each run.
std::string RunLeaving(const std::vector<SuiteMethod>& methods, const std::string& method, bool decoded,
                       std::initializer_list<const char*> names) {
    SuiteWorld world(methods, Tables());
    if (!world.Failure().empty()) return world.Failure();
    return language_suite::RunLeaving(world, method.c_str(), decoded, names);
}

// Twenty records of [Q], N from 1 to 20, R its half, D a day on, B every third.
const char* const kFill =
    "All records([Q])\nDelete selection([Q])\n"
    "For ($i;1;20)\nCreate record([Q])\n[Q]N:=$i\n[Q]R:=$i/2\n[Q]D:=!01/01/2001!+$i\n[Q]B:=($i%3)=0\n"
    "Save record([Q])\nEnd for\n";

// Each loop, after the set-up, run that many passes in a method of its own: the counts and the
// current records' fields summed over the passes and the last query's OK, with no error, are
// what its tokens leave.
void ExpectLoopsAnswerAsTheirTokens(const std::string& setUp, int32_t passes, const std::vector<std::string>& loops) {
    std::vector<std::string> names, texts;
    for (size_t k = 0; k < loops.size(); ++k) {
        names.push_back("Loop" + std::to_string(k));
        texts.push_back(setUp + "<>a:=0\n<>b:=0\nFor ($i;1;" + std::to_string(passes) + ")\n" + loops[k] +
                        "\n<>a:=<>a+Records in selection([Q])\n<>b:=<>b+[Q]N+[Q]R\nEnd for\n<>c:=OK");
    }
    std::vector<SuiteMethod> methods;
    for (size_t k = 0; k < loops.size(); ++k) methods.push_back({names[k].c_str(), texts[k].c_str()});
    for (size_t k = 0; k < loops.size(); ++k) {
        SCOPED_TRACE(loops[k]);
        const std::string tokens = RunLeaving(methods, names[k], false, {"a", "b", "c"});
        EXPECT_NE(tokens.find("error 0"), std::string::npos) << tokens;
        EXPECT_EQ(RunLeaving(methods, names[k], true, {"a", "b", "c"}), tokens);
    }
}

// Each loop's query line, by its comparator (read by its first two characters, none for
// equality) and its value's kind, its field's type and its command, and after a line left
// waiting for it, answers in its loop as from its tokens: counts and the current records'
// fields summed over the passes, the last query's OK.
TEST(QuickQueryLines, QueriesInLoopsAnswerAsTheirTokens) {
    const std::vector<std::string> loops = {
        "Query by criteria([Q];[Q]N;\"=\";(($i*7)%20)+1)",
        "Query by criteria([Q];[Q]N;\"<\";$i)",
        "Query by criteria([Q];[Q]N;\">=\";$i+0.5)",
        "Query by criteria([Q];[Q]N;\"#\";$i*2)",
        "Query by criteria([Q];[Q]N;\"<=\";-$i)",
        "Query by criteria([Q];[Q]R;\">\";$i/3)",
        "Query by criteria([Q];[Q]D;\"<\";!01/01/2001!+$i)",
        "Query by criteria([Q];[Q]B;\"=\";($i%2)=0)",
        "Query by criteria([Q];[Q]N;\"=\";$i)\nQuery selection by criteria([Q];[Q]N;\"<\";$i\\2)",
        "Query by criteria([Q];[Q]N;\"=\";Records in selection([Q])+1)",
        "Query by criteria([S];[S]N;\"=\";$i)",
        "Declare real($r)\n$r:=$i/4\nQuery by criteria([Q];[Q]R;\"<\";$r)",
        "Query by criteria([Q];[Q]N;\">=x\";$i)\nQuery selection by criteria([Q];[Q]N;\"\";$i+1)",
        "Query by criteria([Q];[Q]N;\">\";$i;*)\nQuery by criteria([Q];[Q]N;\"<\";$i+4)",
    };
    ExpectLoopsAnswerAsTheirTokens(kFill, 12, loops);
}

// Each loop's find on an indexed field of each type the index serves, of a value held once,
// twice or by none, with the query's destination, its limit, a transaction around it or
// within the selection, a real beyond a longint's range, answers in its loop as from its tokens.
TEST(QuickQueryLines, IndexedFindsAnswerAsTheirTokens) {
    const std::string indexed =
        "Set index([Q]N;True)\nSet index([Q]R;True)\nSet index([Q]D;True)\nSet index([Q]B;True)\n"
        "Create record([Q])\n[Q]N:=5\n[Q]R:=9\nSave record([Q])\n";
    const std::vector<std::string> loops = {
        "Query by criteria([Q];[Q]N;\"=\";$i)",
        "Query by criteria([Q];[Q]N;\"=\";$i/2)",
        "Query by criteria([Q];[Q]R;\"=\";$i/2)",
        "Query by criteria([Q];[Q]D;\"=\";!01/01/2001!+$i)",
        "Query by criteria([Q];[Q]B;\"=\";($i%2)=0)",
        "Set query limits(1)\nQuery by criteria([Q];[Q]B;\"=\";($i%2)=0)\nSet query limits(0)",
        "Set query destination(3;vn)\nQuery by criteria([Q];[Q]N;\"=\";$i)\nSet query destination(0)\n<>a:=<>a+vn",
        "Start transaction\nQuery by criteria([Q];[Q]N;\"=\";$i)\nValidate transaction",
        "Query by criteria([Q];[Q]N;\"<\";12)\nQuery selection by criteria([Q];[Q]N;\"=\";$i)",
        // Reals rounded half away from zero and held at the longint's bounds.
        "If ($i=1)\nCreate record([Q])\n[Q]N:=2147483647\nSave record([Q])\nCreate record([Q])\n"
        "[Q]N:=-2147483647-1\nSave record([Q])\nCreate record([Q])\n[Q]N:=-3\nSave record([Q])\nEnd if\n"
        "Query by criteria([Q];[Q]N;\"=\";($i-12)*1000000000)\n<>a:=<>a+(Records in selection([Q])*1000)\n"
        "Query by criteria([Q];[Q]N;\"=\";-$i/2)",
    };
    ExpectLoopsAnswerAsTheirTokens(std::string(kFill) + indexed, 24, loops);
}

// What a query line's call was decided on, changed in its loop, leaves it answering as its
// tokens do: the field's index added and dropped, records made and deleted between passes, a
// value that becomes a text, a value whose element is out of range (its error to a handler),
// a field of another table and a value the field's type does not take: the command's errors
// to a handler (one that makes a variable the next line reads a real), or ending the method.
TEST(QuickQueryLines, ChangesUnderALoopLeaveTheQueryAnsweringAsItsTokens) {
    const std::string pass = "\n<>a:=<>a+Records in selection([Q])\n<>b:=<>b+[Q]N+[Q]R\nEnd for\n<>c:=OK";
    const std::vector<std::string> loops = {
        "If ($i=4)\nSet index([Q]N;True)\nEnd if\nIf ($i=8)\nSet index([Q]N;False)\nEnd if\n"
        "Query by criteria([Q];[Q]N;\"=\";$i)",
        "Query by criteria([Q];[Q]N;\"<=\";$i)\nIf ($i=5)\nCreate record([Q])\n[Q]N:=2\nSave record([Q])\nEnd if\n"
        "If ($i=9)\nAll records([Q])\nFirst record([Q])\nDelete record([Q])\nEnd if",
        "Query by criteria([Q];[Q]N;\"<=\";$i)\nIf ($i=5)\nCreate record([Q])\n[Q]N:=2\nSave record([Q])\nEnd if\n",
        "Query by criteria([Q];[Q]N;\"<=\";$i)\nIf ($i=9)\nAll records([Q])\nFirst record([Q])\nDelete record([Q])\nEnd if",
        "$v:=$i\nIf ($i>6)\n$v:=String($i)\nEnd if\nQuery by criteria([Q];[Q]N;\"=\";$v)",
        "On err call(\"Catch\")\nQuery by criteria([Q];[Q]N;\"=\";<>list{$i})",
        "<>k:=$i\nOn err call(\"Halve\")\n$k:=<>k\nQuery by criteria([Q];[Q]D;\"=\";$i)\n<>b:=<>b+<>k+$k",
        "On err call(\"Catch\")\nQuery by criteria([Q];[S]N;\"=\";$i)\nQuery by criteria([Q];[Q]B;\"=\";$i)",
        "Query by criteria([Q];[Q]N;\"=\";$i)\nIf ($i=7)\nQuery by criteria([Q];[Q]D;\"=\";$i)\nEnd if",
    };
    std::vector<std::string> names, texts;
    for (size_t k = 0; k < loops.size(); ++k) {
        names.push_back("Changed" + std::to_string(k));
        texts.push_back(std::string(kFill) + "Array longint(<>list;9)\nFor ($i;1;9)\n<>list{$i}:=$i*2\nEnd for\n" +
                        "<>a:=0\n<>b:=0\n<>e:=0\nFor ($i;1;12)\n" + loops[k] + pass);
    }
    std::vector<SuiteMethod> methods = {{"Catch", "<>e:=<>e+1"},
                                        {"Halve", "<>e:=<>e+1\n<>k:=<>k/2"}};
    for (size_t k = 0; k < loops.size(); ++k) methods.push_back({names[k].c_str(), texts[k].c_str()});
    for (size_t k = 0; k < loops.size(); ++k) {
        SCOPED_TRACE(loops[k]);
        const std::string tokens = RunLeaving(methods, names[k], false, {"a", "b", "c", "e"});
        EXPECT_EQ(tokens.find("error 0") == std::string::npos, k + 1 == loops.size()) << tokens;
        EXPECT_EQ(RunLeaving(methods, names[k], true, {"a", "b", "c", "e"}), tokens);
    }
}

// A query line in a loop while another process queries the same table between its passes
// answers from the process's own selection, as its tokens do.
TEST(QuickQueryLines, QueriesBesideAnotherProcessAnswerAsTheirTokens) {
    const std::string own = std::string(kFill) +
                            "<>stop:=0\n<>a:=0\n<>b:=0\n$p:=New process(\"Other\";0)\n"
                            "For ($i;1;16)\nQuery by criteria([Q];[Q]N;\">\";$i)\n"
                            "Delay process(Current process;($i%2))\n"
                            "<>a:=<>a+Records in selection([Q])\n<>b:=<>b+[Q]N\nEnd for\n"
                            "<>stop:=1\nWhile (<>stop=1)\nDelay process(Current process;1)\nEnd while";
    const std::vector<SuiteMethod> methods = {
        {"Other",
         "While (<>stop=0)\nQuery by criteria([Q];[Q]N;\"=\";3)\nDelay process(Current process;1)\nEnd while\n"
         "<>stop:=2"},
        {"Own", own.c_str()}};
    const std::string tokens = RunLeaving(methods, "Own", false, {"a", "b", "stop"});
    EXPECT_NE(tokens.find("error 0"), std::string::npos) << tokens;
    EXPECT_EQ(RunLeaving(methods, "Own", true, {"a", "b", "stop"}), tokens);
}

}  // namespace
}  // namespace quick_query_lines_test
