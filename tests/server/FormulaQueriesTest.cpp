// Queries by formula in the started system (a database and its cache zone): a formula that
// reads nothing but number fields tests each record read in place from its cached image, as
// loading it would stand. What it finds, the record current after it and what a failing
// formula leaves are each checked against the same formula joined with
// a command, which loads every record as queries always did. Queries by criteria on fields of
// each number type, tested from the records' images, are checked against that formula too.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/LanguageSuite.h"

namespace formula_queries_test {
namespace {

using namespace language_suite;

const std::vector<SuiteTable>& Tables() {
    static const std::vector<SuiteTable> tables = {
        {"P", {{"N", 9}, {"R", 1}, {"A", 0, 40}, {"D", 4}, {"B", 6}, {"I", 8}, {"T", 11}}}};
    return tables;
}

// The formulas, each tried alone and joined with a command that reads no field.
struct Case {
    const char* what;
    const char* formula;
};
const Case kCases[] = {
    {"reals and a remainder", "([P]R<0.25)&(([P]N%3)=1)"},
    {"a date", "[P]D>!15/03/2000!"},
    {"a boolean or an integer", "[P]B|([P]I=4)"},
    {"a time and a sum of fields", "([P]T>?01:00:00?)&(([P]N+[P]I)<300)"},
    {"a field beside an alpha", "[P]A=\"abc\""},
    {"nothing true", "[P]N<0"},
    {"a date against a boolean", "[P]D=[P]B"},
    {"booleans compared", "([P]B=([P]N>300))&(([P]R>=0.5)#[P]B)"},
    {"negated fields and constants", "((-[P]R)<-0.5)|(([P]N*-1)>-10)"},
    {"longint constants folded first", "([P]N+(2*3))=(100+(7%4))"},
    {"a quotient's remainder and an integer", "((([P]N/7)%2)>=1)&(([P]I*2)<=6)"},
    {"reals equal within the tolerance", "[P]R=(0.1+0.15)"},
    {"by zero", "(([P]N/0)>1)&(([P]N%0)=0)"},
    {"a boolean alone in parentheses", "(([P]B))"},
    {"a boolean met by a number", "([P]N<10)+1"},
    {"a boolean negated", "[P]B&-([P]N<10)"},
};

std::string Joined(const char* formula) { return std::string("(") + formula + ")&(Record number([P])>=0)"; }

// Its answer: OK, the records found, the sum of their N and the current record, in one number.
std::string AskMethod(const std::string& formula) {
    return "Query([P];" + formula +
           ")\n"
           "$r:=Record number([P])\n"
           "$0:=(OK*1000000000000)+(Records in selection([P])*1000000000)+(Sum([P]N)*1000)+($r+1)";
}

// Lines of queries by criteria and the formula that finds the same records.
struct CriteriaCase {
    const char* what;
    const char* lines;
    const char* formula;
};
const CriteriaCase kCriteria[] = {
    {"a boolean", "[P]B;\"=\";True", "[P]B=True"},
    {"an integer below, or a boolean not false", "[P]I;\"<\";2;*)\nQuery by criteria([P];|;[P]B;\"#\";False",
     "([P]I<2)|([P]B#False)"},
    {"a long integer at least, and an integer at most", "[P]N;\">=\";300;*)\nQuery by criteria([P];&;[P]I;\"<=\";3",
     "([P]N>=300)&([P]I<=3)"},
    {"a time after, except a boolean", "[P]T;\">\";?01:00:00?;*)\nQuery by criteria([P];#;[P]B;\"=\";True",
     "([P]T>?01:00:00?)&([P]B=False)"},
    {"a real and a long integer not equal", "[P]R;\"<\";0.5;*)\nQuery by criteria([P];&;[P]N;\"#\";7",
     "([P]R<0.5)&([P]N#7)"},
};

std::string AskCriteria(const char* lines) {
    return "Query by criteria([P];" + std::string(lines) +
           ")\n"
           "$r:=Record number([P])\n"
           "$0:=(OK*1000000000000)+(Records in selection([P])*1000000000)+(Sum([P]N)*1000)+($r+1)";
}

const std::vector<SuiteMethod>& Methods() {
    static std::vector<std::string> texts;
    static std::vector<SuiteMethod> methods;
    if (!methods.empty()) return methods;
    static std::vector<std::string> names;
    texts.push_back(
        "For ($i;1;$1)\n"
        "Create record([P])\n"
        "[P]N:=$i\n"
        "[P]R:=($i%100)/100\n"
        "[P]A:=Substring(\"abcdefghijklmnopqrstuvwxyzabcdefghijklmn\";1;1+($i%37))\n"
        "[P]D:=Add to date(!01/01/2000!;0;0;$i)\n"
        "[P]B:=($i%3)=0\n"
        "[P]I:=$i%7\n"
        "[P]T:=?00:00:00?+($i*37)\n"
        "Save record([P])\n"
        "End for\n"
        "$0:=Records in table([P])");
    names.push_back("Fill");
    for (size_t i = 0; i < std::size(kCases); ++i) {
        texts.push_back(AskMethod(kCases[i].formula));
        names.push_back("Alone" + std::to_string(i));
        texts.push_back(AskMethod(Joined(kCases[i].formula)));
        names.push_back("Loading" + std::to_string(i));
        // Inside a transaction every record is loaded, the formula alone run as the walk's.
        texts.push_back("Start transaction\n" + AskMethod(kCases[i].formula) + "\nCancel transaction");
        names.push_back("Transaction" + std::to_string(i));
    }
    for (size_t i = 0; i < std::size(kCriteria); ++i) {
        texts.push_back(AskCriteria(kCriteria[i].lines));
        names.push_back("Criteria" + std::to_string(i));
        texts.push_back(AskMethod(Joined(kCriteria[i].formula)));
        names.push_back("Formula" + std::to_string(i));
    }
    for (size_t i = 0; i < texts.size(); ++i) methods.push_back({names[i].c_str(), texts[i].c_str()});
    return methods;
}

TEST(FormulaQueries, ARecordReadInPlaceIsFoundAndLeftAsItsLoadLeavesIt) {
    SuiteWorld world(Methods(), Tables());
    ASSERT_EQ(world.Failure(), "");
    const Answer filled = world.RunLine("vAnswer:=Fill(600)");
    ASSERT_EQ(filled.number, 600) << filled.failure;
    for (size_t i = 0; i < std::size(kCases); ++i) {
        SCOPED_TRACE(kCases[i].what);
        const Answer alone = world.RunLine("vAnswer:=Alone" + std::to_string(i) + "(0)");
        const Answer loading = world.RunLine("vAnswer:=Loading" + std::to_string(i) + "(0)");
        EXPECT_EQ(alone.ok, loading.ok);
        EXPECT_EQ(alone.failure, loading.failure);
        EXPECT_EQ(alone.number, loading.number);
        const Answer transaction = world.RunLine("vAnswer:=Transaction" + std::to_string(i) + "(0)");
        EXPECT_EQ(transaction.failure, loading.failure);
        EXPECT_EQ(transaction.number, loading.number);
        // Twice: the records tested before stand as they were left.
        EXPECT_EQ(world.RunLine("vAnswer:=Alone" + std::to_string(i) + "(0)").number, alone.number);
    }
    // The first case's own answer: OK, 50 found (R below 0.25 and N%3=1), the first current.
    const Answer first = world.RunLine("vAnswer:=Alone0(0)");
    EXPECT_EQ(int64_t(first.number) / 1000000000, 1000 + 50);
}

TEST(FormulaQueries, CriteriaOnNumberFieldsFindWhatTheirFormulaFinds) {
    SuiteWorld world(Methods(), Tables());
    ASSERT_EQ(world.Failure(), "");
    ASSERT_EQ(world.RunLine("vAnswer:=Fill(600)").number, 600);
    for (size_t i = 0; i < std::size(kCriteria); ++i) {
        SCOPED_TRACE(kCriteria[i].what);
        const Answer criteria = world.RunLine("vAnswer:=Criteria" + std::to_string(i) + "(0)");
        const Answer formula = world.RunLine("vAnswer:=Formula" + std::to_string(i) + "(0)");
        EXPECT_EQ(criteria.failure, formula.failure);
        EXPECT_EQ(criteria.number, formula.number);
        // Something found, not everything.
        const int64_t found = int64_t(criteria.number) / 1000000000 % 1000;
        EXPECT_GT(found, 0);
        EXPECT_LT(found, 600);
    }
}

}  // namespace
}  // namespace formula_queries_test
