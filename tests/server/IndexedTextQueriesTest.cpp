// Queries on texts in the started system, whose language manager orders the
// alpha indexes: a query on an indexed field finds the records the same
// query finds on a field without index holding the same texts, for texts of
// signs, letters, case forms and accents, every operator and the wildcard.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/index/IndexingProcess.h"
#include "engine/query/QueryIndexPhase.h"
#include "tests/support/LanguageSuite.h"
#include "toolbox/intl/VIntlMgr.h"

namespace indexed_text_queries_test {
namespace {

using namespace language_suite;

// Words holds each text twice, in Keyed (indexed) and Plain; a find answers
// the count of the records found x 1e9 + the sum of their N.
const std::vector<SuiteMethod>& Methods() {
    static const std::string answer =
        "\n$n:=Records in selection([Words])\nFirst record([Words])\n$s:=0\nFor ($j;1;$n)\n$s:=$s+[Words]N\n"
        "Next record([Words])\nEnd for\n$0:=($n*1000000000)+$s";
    static const std::string keyed = "Query by criteria([Words];[Words]Keyed;$2;$1)" + answer;
    static const std::string plain = "Query by criteria([Words];[Words]Plain;$2;$1)" + answer;
    static const std::vector<SuiteMethod> methods = {
        {"AddWord",
         "Create record([Words])\n[Words]Keyed:=$1\n[Words]Plain:=$1\n[Words]N:=$2\nSave record([Words])\n$0:=$2"},
        {"MakeWords",
         "Declare longint($i;$j;$k;$x)\n$x:=7\nFor ($i;1;$1)\n$t:=\"\"\n$k:=1+($i%3)\nFor ($j;1;$k)\n"
         "$x:=(($x*75)+74)%65537\n$t:=$t+Substring(\"!-[_0AaZ\";($x%8)+1;1)\nEnd for\nAddWord($t;$i)\nEnd for\n$0:=$1"},
        {"FindKeyed", keyed.c_str()},
        {"FindPlain", plain.c_str()},
    };
    return methods;
}

TEST(IndexedTextQueries, AnIndexedFieldAnswersAsAFieldWithoutIndex) {
    const QueryIndexSearchTrace trace;
    const std::vector<SuiteTable> tables = {
        {"Words", {{"Keyed", lang::kFieldAlpha, 20}, {"Plain", lang::kFieldAlpha, 20}, {"N", lang::kFieldLongint}}}};
    SuiteWorld world(Methods(), tables);
    ASSERT_EQ(world.Failure(), "");
    ASSERT_NE(GetDefaultIntlMgr(), nullptr);
    const Answer made = world.RunLine("vAnswer:=MakeWords(1500)");
    ASSERT_TRUE(made.ok) << made.failure;
    // Texts as the language writes them; 142, 131, 143 and 138 are é, É, è
    // and ä in the Mac set.
    const char* const accented[] = {"\"e\"",
                                    "\"E\"",
                                    "Character(142)",
                                    "Character(131)",
                                    "Character(143)",
                                    "Character(138)",
                                    "Character(142)+\"a\"",
                                    "\"ea\"",
                                    "\"eb\"",
                                    "Character(131)+\"B\"",
                                    "\"A\"+Character(138)"};
    int32_t n = 1500;
    for (const char* w : accented)
        ASSERT_TRUE(world.RunLine("vAnswer:=AddWord(" + std::string(w) + ";" + std::to_string(++n) + ")").ok);
    world.RunLine("Set index([Words]Keyed;True)");
    while (!IndexRequests().empty() || IndexBuildRunningFor(world.MoreTables()[0])) RunSchedulerRound(false);
    ASSERT_EQ(world.lastError, 0);
    const char* const values[] = {
        "\"!\"",  "\"!!\"", "\"a\"",  "\"A\"",   "\"Z_\"",         "\"0\"",          "\"e\"",
        "\"eb\"", "\"!@\"", "\"A@\"", "\"@a@\"", "Character(142)", "Character(131)", "Character(142)+\"@\""};
    const char* const ops[] = {"=", "#", "<", "<=", ">", ">="};
    for (const char* v : values) {
        for (const char* op : ops) {
            const std::string args = std::string("(") + v + ";\"" + op + "\")";
            const Answer keyed = world.RunLine("vAnswer:=FindKeyed" + args);
            const bool indexed = !LastQueryIndexSearches().empty();
            const Answer plain = world.RunLine("vAnswer:=FindPlain" + args);
            ASSERT_TRUE(keyed.ok && plain.ok) << keyed.failure << plain.failure;
            EXPECT_EQ(keyed.number, plain.number) << v << " " << op;
            if (std::string(op) == "=") {
                EXPECT_TRUE(indexed) << v;
            }
        }
    }
    // A find of "!" takes the records whose text is "!" alone: a few of all.
    EXPECT_LT(world.RunLine("vAnswer:=FindKeyed(\"!\";\"=\")").number, 151e9);
}

}  // namespace
}  // namespace indexed_text_queries_test
