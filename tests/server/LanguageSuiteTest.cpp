// The language's benchmark programs run small by the interpreter in the
// started system, each answer beside its Lua twin's: longints equal, reals
// within 1e-12 relative to Lua's (both compute in IEEE doubles in the same
// order).
#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <initializer_list>
#include <utility>
#include <sstream>
#include <string>
#include <vector>

#include "database/structure/TableDefinitions.h"
#include "design/environment/MethodTokens.h"
#include "engine/records/RecordBuffers.h"
#include "engine/records/TableEntries.h"
#include "engine/core/NumberText.h"
#include "engine/index/IndexingProcess.h"
#include "language/commands/DataArguments.h"
#include "engine/process/Scheduler.h"
#include "engine/process/SchedulerControl.h"
#include "language/dispatch/CommandTable.h"
#include "language/interpreter/DecodedCode.h"
#include "language/interpreter/Interpreter.h"
#include "language/interpreter/RecordAccess.h"
#include "language/values/CommandArguments.h"
#include "language/values/ValueHelpers.h"
#include "tests/support/LanguageSuite.h"
#include "tests/support/MethodRunner.h"

namespace language_suite_test {
namespace {

using namespace language_suite;

// The scheduler's clock held at the reading it gave when this was made, each
// reading counted, until this goes.
struct CountingFrozenClock {
    static inline int32_t readings = 0;
    static inline uint64_t fixed = 0;
    CountingFrozenClock() {
        fixed = SchedulerMilliseconds();
        SetSchedulerClock([] {
            ++readings;
            return fixed;
        });
    }
    ~CountingFrozenClock() { SetSchedulerClock(nullptr); }
    CountingFrozenClock(const CountingFrozenClock&) = delete;
    CountingFrozenClock& operator=(const CountingFrozenClock&) = delete;
};

// A value's detail for RunLeaving: its payload as a longint.
void WithLongint(std::ostream& out, const lang::LangValue& v) { out << "/" << v.I32(lang::kOffPayload); }

// A value's detail for RunLeaving: its date's day, month and year, and its first payload byte (a boolean).
void WithDateAndByte(std::ostream& out, const lang::LangValue& v) {
    out << "/" << v.U16(lang::kOffDateDay) << "." << v.U16(lang::kOffDateMonth) << "." << v.U16(lang::kOffDateYear)
        << "/" << int(v.U8(lang::kOffPayload));
}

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

// The same through the checked entry of triggers and plug-ins (a method run
// for a table's trigger, or by a plug-in's call): a command body stands in
// for them, calling the method again through it at each level.
TEST(LanguageSuite, DeepRecursionThroughTheCheckedEntryAnswersAndTooDeepEndsWithTheOverflowError) {
    const SuiteMethod again = {"Again",
                               "If ($1>0)\n"
                               "$0:=Character($1-1)+1\n"
                               "Else\n"
                               "$0:=0\n"
                               "End if"};
    SuiteWorld world({again});
    ASSERT_EQ(world.Failure(), "");
    static int16_t method = 0;
    method = world.MethodId("Again");
    constexpr int16_t kCharacterCommand = 90;
    const lang::CommandBody kept = lang::InstalledCommandBody(kCharacterCommand);
    ASSERT_TRUE(lang::InstallCommandBody(kCharacterCommand, [](lang::CommandCall& call, std::span<const int32_t>) {
        const lang::LangValue* a = lang::CommandArgument(call, 1);
        lang::LangValue n;
        n.MakeUndefined();
        lang::SetValueToLongint(n, a != nullptr ? lang::GetValueAsLong(*a) : 0);
        int16_t count = 0;
        const Handle lines = design::LoadMethodTokensById(method, &count);
        const Handle parameters = lang::NewParameterArray();
        lang::AppendParameter(parameters, n);
        lang::ExecuteMethodChecked(lines, count, 0, 0, 0, 0, 0, 1, parameters, 0);
        lang::LangValue result;
        result.MakeUndefined();
        lang::FinishParameterArray(parameters, 1, &result);
        lang::SetValueToReal(*call.result, result.Kind() == lang::kKindReal ? result.Real(lang::kOffPayload) : 0);
    }));
    const Answer deep = world.RunLine("vAnswer:=Again(2000)");
    EXPECT_TRUE(deep.ok) << deep.failure;
    EXPECT_EQ(deep.number, 2000);
    const Answer tooDeep = world.RunLine("vAnswer:=Again(1000000)");
    EXPECT_FALSE(tooDeep.ok);
    EXPECT_EQ(world.lastError, lang::StoredErrorCode(lang::kErrStackOverflow));
    const Answer after = world.RunLine("vAnswer:=Again(10)");
    EXPECT_TRUE(after.ok) << after.failure;
    EXPECT_EQ(after.number, 10);
    lang::InstallCommandBody(kCharacterCommand, kept);
}

// The value functions of numbers computed in a method's quick lines answer
// what their commands answer from the tokens: every function, longint and
// real arguments, a longint whose magnitude wraps, a root of a negative, the
// parts of dates and dates moved (an empty one among them), and the error of
// an argument that is no number.
TEST(LanguageSuite, ValueFunctionsInQuickLinesAnswerAsTheirCommands) {
    const SuiteMethod functions = {
        "QuickFunctions",
        "<>a:=0\n"
        "<>b:=0\n"
        "<>c:=0\n"
        "<>d:=0\n"
        "$t:=\"\"\n"
        "vEmpty:=\"\"\n"
        "For ($i;1;30)\n"
        "$x:=($i*0.37)-5\n"
        "<>a:=<>a+Square root(Absolute value($x))+(Sine($x)*Cosine($x))+Arctangent($x)-Tangent($x/7)\n"
        "<>b:=<>b+Exponential($x/10)+Logarithm($i)\n"
        "<>c:=<>c+Integer part($x)+Integer part($i)+Round($x;1)+Truncate($x;$i%3)+Round($i/7;2)\n"
        "If (Square root($i)>3)\n"
        "<>d:=<>d+Absolute value($i-9)\n"
        "End if\n"
        "$t:=$t+\"ab\"\n"
        "If (Length($t)>=21)\n"
        "<>d:=<>d+Length($t)+Length(vEmpty)\n"
        "End if\n"
        "End for\n"
        "$d:=!28/02/2023!\n"
        "<>h:=0\n"
        "For ($i;1;40)\n"
        "$e:=Add to date($d;$i%3;$i;($i*2.5)-7)\n"
        "<>h:=<>h+Day of($e)+Month of($e)+Year of($e)+Day number($e)+Day number(!00/00/00!)+(($e-$d)%11)\n"
        "End for\n"
        "<>k:=Add to date(!31/01/2024!;0;1;0)\n"
        "<>e:=Absolute value((-2147483647)-1)+Integer part(2.5)+Integer part(-2.5)\n"
        "<>f:=Square root(-1)\n"
        "<>m:=Length($t)*Length(vEmpty+\"x\")\n"
        "<>g:=Round(2.5;\"a\")\n"
        "<>n:=Length(<>g)"};
    SuiteWorld world({functions});
    ASSERT_EQ(world.Failure(), "");
    const auto run = [&](bool decoded) {
        return RunLeaving(world, "QuickFunctions", decoded, {"a", "b", "c", "d", "e", "f", "h", "k", "m", "n"},
                          [](std::ostream& out, const lang::LangValue& v) {
                              out << "/" << v.I16(lang::kOffDateDay) << "/" << v.I16(lang::kOffDateMonth) << "/"
                                  << v.I16(lang::kOffDateYear);
                          });
    };
    const std::string tokens = run(false);
    EXPECT_NE(tokens.find(" a 1:"), std::string::npos) << tokens;
    EXPECT_NE(tokens.find("nan"), std::string::npos) << tokens;
    EXPECT_NE(tokens.find(" k 4:"), std::string::npos) << tokens;
    EXPECT_EQ(run(true), tokens);
}

// The same functions of a method's date and text parameters (the length of
// a text parameter, the parts of a date one, moved and compared) answer what
// their commands answer from the tokens, and so do the lengths of parameters
// that hold no text or are not there.
TEST(LanguageSuite, ValueFunctionsOfParametersInQuickLinesAnswerAsTheirCommands) {
    const std::vector<SuiteMethod> methods = {
        {"OfParameters",
         "Declare date($1)\n"
         "Declare text($2)\n"
         "$0:=0\n"
         "For ($i;1;12)\n"
         "$0:=$0+Day of($1+$i)+Month of($1)+Year of($1)+Length($2)+Day number($1)+Integer part($3)\n"
         "If (($1+3)>!10/03/2023!)\n"
         "$0:=$0+(($1-!01/01/2023!)%7)\n"
         "End if\n"
         "$2:=$2+\"x\"\n"
         "$1:=$1+5\n"
         "End for"},
        {"LengthOf", "$0:=Length($2)"},
        {"QuickParameters",
         "<>a:=OfParameters(!28/02/2023!;\"abc\";7.25)\n"
         "<>d:=OfParameters(!00/00/00!;\"\";-2.5)\n"
         "<>b:=LengthOf(1)\n"
         "<>c:=LengthOf(1;2)"}};
    SuiteWorld world(methods);
    ASSERT_EQ(world.Failure(), "");
    const auto run = [&](bool decoded) { return RunLeaving(world, "QuickParameters", decoded, {"a", "b", "c", "d"}); };
    const std::string tokens = run(false);
    EXPECT_NE(tokens.find(" a 1:"), std::string::npos) << tokens;
    EXPECT_EQ(run(true), tokens);
}

// Number fields of the current record read and written in a method's quick
// lines leave the record as their tokens do: a longint field given reals
// (rounded) and a real one given longints, read in conditions, the record
// marked modified; a field read before any record is loaded reads empty.
TEST(LanguageSuite, NumberFieldsInQuickLinesActAsTheirTokens) {
    const SuiteMethod fields = {
        "QuickFields",
        "<>a:=[Visits]Count\n"
        "Create record([Visits])\n"
        "For ($i;1;50)\n"
        "[Visits]Count:=[Visits]Count+($i%3)+0.5\n"
        "[Visits]Total:=[Visits]Total+$i\n"
        "If ([Visits]Count>20)\n"
        "[Visits]Total:=[Visits]Total-([Visits]Count/7)\n"
        "End if\n"
        "End for\n"
        "<>b:=[Visits]Count\n"
        "<>c:=[Visits]Total\n"
        "<>d:=Modified record([Visits])"};
    SuiteWorld world({fields});
    ASSERT_EQ(world.Failure(), "");
    const auto run = [&](bool decoded) {
        return RunLeaving(
            world, "QuickFields", decoded, {"a", "b", "c", "d"},
            [](std::ostream& out, const lang::LangValue& v) { out << "/" << int(v.U8(lang::kOffPayload)); });
    };
    const std::string tokens = run(false);
    EXPECT_NE(tokens.find("error 0 a 1:0x0p+0"), std::string::npos) << tokens;
    EXPECT_NE(tokens.find(" d 6:"), std::string::npos) << tokens;
    EXPECT_EQ(run(true), tokens);
}

// Fields of one table met in turn in a run of quick lines, each found where the record's blocks
// were looked up for the one before, leave the record as their tokens do: in a new record read
// before its first change and written after it, in a saved record (whose first change keeps
// its previous state, which Old then reads) read and then written, and fields of two tables met
// in turn.
TEST(LanguageSuite, FieldsOfOneRecordMetInTurnInQuickLinesActAsTheirTokens) {
    const std::vector<SuiteMethod> methods = {
        {"InTurn",
         "All records([Q])\nDelete selection([Q])\nFor ($i;1;6)\nCreate record([Q])\n$x:=[Q]N\n[Q]I:=$i+$x\n"
         "[Q]R:=[Q]I+0.5\n[Q]D:=!01/02/2003!+$i\n[Visits]Count:=[Q]I\n[Q]N:=[Q]R*2\n[Q]B:=($i%2)=0\n"
         "Save record([Q])\n$y:=[Q]N\n[Q]I:=$y+7\n[Q]R:=[Q]R+[Q]N\n<>a:=Old([Q]I)\n<>b:=Old([Q]R)\n"
         "<>c:=Modified record([Q])\nSave record([Q])\nEnd for\n"
         "Query([Q];[Q]I=18)\n<>d:=Records in selection([Q])\n<>e:=[Q]R\n<>f:=[Q]D\n<>g:=[Q]B\n"
         "Query([Q];[Q]N=13)\n<>h:=Records in selection([Q])+[Visits]Count"}};
    const std::vector<SuiteTable> tables = {
        {"Q", {{"N", lang::kFieldLongint}, {"I", lang::kFieldInteger}, {"R", lang::kFieldReal},
               {"D", lang::kFieldDate}, {"B", lang::kFieldBoolean}}}};
    SuiteWorld world(methods, tables);
    ASSERT_EQ(world.Failure(), "");
    const auto run = [&](bool decoded) {
        return RunLeaving(world, "InTurn", decoded, {"a", "b", "c", "d", "e", "f", "g", "h"},
                          WithDateAndByte);
    };
    const std::string tokens = run(false);
    EXPECT_NE(tokens.find("error 0"), std::string::npos) << tokens;
    EXPECT_EQ(run(true), tokens);
}

// Records in selection read in quick lines answers what its command answers from the tokens:
// after each query of a table, beside a field of its current record (none in an empty
// selection), in a condition, twice in a line, and of a table whose entry another table's
// query answered last; the process's other table, never queried, and a table with no entry yet.
TEST(LanguageSuite, SelectionCountsInQuickLinesAnswerAsTheirCommands) {
    const std::vector<SuiteMethod> methods = {
        {"Counts",
         "All records([Q])\nDelete selection([Q])\n"
         "For ($i;1;12)\nCreate record([Q])\n[Q]N:=$i*3\nSave record([Q])\nEnd for\n"
         "<>a:=Records in selection([R])\n<>b:=0\n<>c:=0\n"
         "For ($i;0;14)\n"
         "Query by criteria([Q];[Q]N;\"<=\";$i*3)\n"
         "<>a:=<>a+Records in selection([Q])+[Q]N\n"
         "If (Records in selection([Q])>($i\\2))\n"
         "<>b:=<>b+(Records in selection([Q])*$i)-Records in selection([Q])\n"
         "End if\n"
         "Query by criteria([Visits];[Visits]Count;\"=\";$i)\n"
         "<>c:=<>c+(Records in selection([Q])*100)+Records in selection([Visits])+[Q]N\n"
         "End for\n"
         "<>d:=Records in selection([Q])"}};
    const std::vector<SuiteTable> tables = {{"Q", {{"N", lang::kFieldLongint}}}, {"R", {{"N", lang::kFieldLongint}}}};
    SuiteWorld world(methods, tables);
    ASSERT_EQ(world.Failure(), "");
    const auto run = [&](bool decoded) { return RunLeaving(world, "Counts", decoded, {"a", "b", "c", "d"}); };
    const std::string tokens = run(false);
    EXPECT_NE(tokens.find("error 0 a 1:"), std::string::npos) << tokens;
    EXPECT_NE(tokens.find(" d 1:0x1.8p+3"), std::string::npos) << tokens;
    EXPECT_EQ(run(true), tokens);
}

// Records in selection in a quick line after another process ran answers the count of the
// process's own selection, not of the selection the other process made last.
TEST(LanguageSuite, SelectionCountsInQuickLinesAreTheProcesssOwn) {
    const std::vector<SuiteMethod> methods = {
        {"Other", "While (<>stop=0)\nAll records([Q])\nDelay process(Current process;1)\nEnd while\n<>stop:=2"},
        {"Own",
         "All records([Q])\nDelete selection([Q])\n"
         "For ($i;1;12)\nCreate record([Q])\n[Q]N:=$i\nSave record([Q])\nEnd for\n"
         "Query by criteria([Q];[Q]N;\"<=\";3)\n<>stop:=0\n<>a:=0\n$p:=New process(\"Other\";0)\n"
         "For ($i;1;8)\nDelay process(Current process;1)\n<>a:=<>a+Records in selection([Q])\nEnd for\n"
         "<>stop:=1\nWhile (<>stop=1)\nDelay process(Current process;1)\nEnd while"}};
    SuiteWorld world(methods, {{"Q", {{"N", lang::kFieldLongint}}}});
    ASSERT_EQ(world.Failure(), "");
    for (const bool decoded : {false, true})
        EXPECT_EQ(RunLeaving(world, "Own", decoded, {"a", "stop"}), "error 0 a 1:0x1.8p+4 stop 1:0x1p+1");
}

// Date and boolean fields of a record created and saved by a called method,
// written in its quick lines from its parameters, leave the records as their
// tokens do: the day, month and year each in its place (a date moved on by a
// number too), a boolean into a boolean field and (converted) into an integer
// one, a boolean field given another's value, the saved records found by
// their dates and booleans; once saved, a write takes the general path, and
// a number given to a date field is refused.
TEST(LanguageSuite, DateAndBooleanFieldsInQuickLinesActAsTheirTokens) {
    const std::vector<SuiteMethod> methods = {
        {"Put",
         "Create record([Q])\n[Q]D:=$1\n[Q]B:=$2\n[Q]I:=$2\n[Q]N:=$3\n[Q]E:=$1+$3\n[Q]C:=[Q]B\n"
         "Save record([Q])"},
        {"QuickDates",
         "All records([Q])\n"
         "Delete selection([Q])\n"
         "$d:=!03/04/2001!\n"
         "For ($i;1;40)\n"
         "Put($d+($i*37);($i%3)=0;$i)\n"
         "End for\n"
         "<>a:=[Q]D\n"
         "<>b:=[Q]E\n"
         "<>c:=[Q]B\n"
         "<>d:=[Q]I\n"
         "<>e:=[Q]C\n"
         "Query([Q];[Q]B=True)\n"
         "<>f:=Records in selection([Q])\n"
         "Query([Q];[Q]D>=!01/02/2003!)\n"
         "<>g:=Records in selection([Q])\n"
         "[Q]D:=!12/11/1999!\n"
         "[Q]B:=True\n"
         "<>h:=[Q]D\n"
         "[Q]D:=5"}};
    const std::vector<SuiteTable> tables = {
        {"Q", {{"D", lang::kFieldDate}, {"B", lang::kFieldBoolean}, {"I", lang::kFieldInteger},
               {"E", lang::kFieldDate}, {"C", lang::kFieldBoolean}, {"N", lang::kFieldLongint}}}};
    SuiteWorld world(methods, tables);
    ASSERT_EQ(world.Failure(), "");
    const auto run = [&](bool decoded) {
        return RunLeaving(world, "QuickDates", decoded, {"a", "b", "c", "d", "e", "f", "g", "h"},
                          WithDateAndByte);
    };
    const std::string tokens = run(false);
    EXPECT_NE(tokens.find("error 18"), std::string::npos) << tokens;
    EXPECT_NE(tokens.find(" f 1:0x1.ap+3"), std::string::npos) << tokens;
    EXPECT_EQ(run(true), tokens);
}

// Parameters given to fields by a called method's quick lines, each line's parameter written to
// its field at once, leave the records as their tokens do: each kind into a field of its own
// type, a real rounded into a longint and an integer one, a longint into a real, and a boolean
// refused by a number field.
TEST(LanguageSuite, ParametersGivenToFieldsInQuickLinesActAsTheirTokens) {
    const std::vector<SuiteMethod> methods = {
        {"Give", "Create record([Q])\n[Q]N:=$1\n[Q]R:=$2\n[Q]I:=$3\n[Q]D:=$4\n[Q]B:=$5\nSave record([Q])"},
        {"Gives",
         "All records([Q])\nDelete selection([Q])\n"
         "Give(7;2.5;-3;!03/04/2001!;True)\n<>a:=[Q]N+([Q]R*100)+([Q]I*10000)\n<>b:=[Q]D\n<>c:=[Q]B\n"
         "Give(2.5;9;-3.5;!29/02/2000!;False)\n<>d:=[Q]N+([Q]R*100)+([Q]I*10000)\n<>e:=[Q]D\n<>f:=[Q]B\n"
         "Give(-8;1.25;7;!01/01/2000!;True)\n<>g:=[Q]N+([Q]R*100)+([Q]I*10000)\n"
         "<>h:=Records in table([Q])\n"
         "Give(True;1;2;!01/01/2000!;True)\n<>i:=Records in table([Q])"}};
    const std::vector<SuiteTable> tables = {
        {"Q", {{"N", lang::kFieldLongint}, {"R", lang::kFieldReal}, {"I", lang::kFieldInteger},
               {"D", lang::kFieldDate}, {"B", lang::kFieldBoolean}}}};
    SuiteWorld world(methods, tables);
    ASSERT_EQ(world.Failure(), "");
    const auto run = [&](bool decoded) {
        return RunLeaving(world, "Gives", decoded, {"a", "b", "c", "d", "e", "f", "g", "h", "i"},
                          WithDateAndByte);
    };
    const std::string tokens = run(false);
    EXPECT_NE(tokens.find("error 18"), std::string::npos) << tokens;
    EXPECT_EQ(run(true), tokens);
}

// The value functions of numbers and dates called in decoded lines (a call's arguments among
// them), their arguments walked as their syntax was checked once, answer as their tokens do:
// a date moved by years, months and days (past a month's end, across years, backwards, by
// reals rounded), the parts of a date and its day of the week, the number functions with a
// longint and a real, each kept call met again with another kind; a date given where a
// number is wanted, a number where a date is, and an error in an argument each end their
// method at the same token; and calls of constants alone.
TEST(LanguageSuite, ValueFunctionsCalledInDecodedLinesActAsTheirTokens) {
    const std::vector<SuiteMethod> methods = {
        {"Keep", "<>a:=$1\n<>b:=$2\n<>c:=$3\n<>d:=$4"},
        {"Dates",
         "$d:=!01/31/2000!\nFor ($i;1;3)\n"
         "Keep(Add to date($d;0;$i;0);Add to date(!28/02/1999!;$i;-13;$i*400);Add to date($d;-1;0;-($i*0.6));"
         "Day of(Add to date($d;0;1;$i))+(Month of($d)*100)+(Year of($d)*10000)+(Day number($d)*100000000))\n"
         "<>e:=Add to date($d;1.5;2.49;$i-1000)\n<>f:=Day number(Add to date(!01/03/2004!;0;0;-$i))\nEnd for"},
        {"Numbers",
         "For ($i;1;4)\nIf ($i%2=0)\n$x:=7\nElse\n$x:=2.75\nEnd if\n"
         "Keep(Round($x*1.5;1);Integer part(-$x)+Absolute value(-$x);Square root($x)+Sine($x);"
         "Truncate($x;0)+Cosine(0)+Exponential(0)+Logarithm(1))\nEnd for"},
        {"DateForNumber", "<>a:=1\nKeep(Round(!01/02/2003!;1);2;3;4)\n<>b:=2"},
        {"NumberForDate", "<>a:=1\n<>b:=Add to date(5;1;1;1)\n<>a:=2"},
        {"ErrorInArgument", "<>a:=1\nKeep(Add to date(!01/02/2003!;1+\"x\";1;1);2;3;4)\n<>a:=2"},
        {"Constants",
         "Keep(Add to date(!28/02/1999!;1;0;400);Day of(!31/12/2001!)+Round(7;1)+Square root(2);Round(2.25;1);"
         "Year of(!01/01/1990!))"},
    };
    SuiteWorld world(methods);
    ASSERT_EQ(world.Failure(), "");
    const auto run = [&](const char* method, bool decoded) {
        return RunLeaving(world, method, decoded, {"a", "b", "c", "d", "e", "f"},
                          [](std::ostream& out, const lang::LangValue& v) {
                              if (v.Kind() == lang::kKindDate)
                                  out << "/" << v.U16(lang::kOffDateDay) << "." << v.U16(lang::kOffDateMonth) << "."
                                      << v.U16(lang::kOffDateYear);
                          });
    };
    for (const SuiteMethod& method : methods) {
        if (std::string(method.name) == "Keep") continue;
        const std::string tokens = run(method.name, false);
        EXPECT_EQ(run(method.name, true), tokens) << method.name;
        EXPECT_EQ(run(method.name, true), tokens) << method.name << ", met again";
    }
    EXPECT_NE(run("Dates", false).find("error 0 a 4:"), std::string::npos) << run("Dates", false);
    EXPECT_EQ(run("DateForNumber", false).find("error 0"), std::string::npos) << run("DateForNumber", false);
}

// The method a name finds, as the started system finds it, but for Target, which finds Other
// once <>w is set: what a change of the method list does to a call's look-up.
lang::InterpreterHooks gFoundBefore;
int16_t FindMovingTarget(const uint8_t* name) {
    const std::vector<uint8_t> target = SuiteWorld::Name("Target"), other = SuiteWorld::Name("Other");
    lang::LangValue moved;
    lang::GetVariable(lang::kScopeInterprocess, SuiteWorld::Name("w").data(), &moved, 0);
    const bool swap = std::memcmp(name, target.data(), target.size()) == 0 && moved.Kind() == lang::kKindReal &&
                      moved.Real(lang::kOffPayload) != 0;
    lang::ClearValue(moved);
    const uint8_t* looked = swap ? other.data() : name;
    if (gFoundBefore.findMethod) return gFoundBefore.findMethod(looked);
    const lang::MethodSource& source = lang::GetMethodSource();
    return lang::FindMethodByName(source.methodList(), source.methodCount(), looked, true);
}

// A save whose trigger ran makes a call's kept look-up be made again: the trigger changes what
// the called name finds, and the calls after each save (in an assignment, standing alone and
// among a call's arguments) find the method it finds now; the record commands around them
// leave the look-ups kept while nothing else changed.
TEST(LanguageSuite, ACallFoundBeforeASaveIsFoundAgainOnceItsTriggerRan) {
    const std::vector<SuiteMethod> methods = {
        {"Target", "$0:=1"},
        {"Other", "$0:=100"},
        {"Add", "<>r:=<>r+$1"},
        {"Trig", "<>w:=<>w+1\n$0:=0"},
        {"Saves",
         "<>w:=0\n<>r:=0\nFor ($i;1;3)\nCreate record([Q])\n<>r:=<>r+Target\nAdd(Target)\n[Q]N:=$i\n"
         "Save record([Q])\n<>r:=<>r+(Target*1000)\nEnd for"},
    };
    const std::vector<SuiteTable> tables = {{"Q", {{"N", lang::kFieldLongint}}}};
    SuiteWorld world(methods, tables);
    ASSERT_EQ(world.Failure(), "");
    const int16_t table = world.MoreTables().front();
    SuiteWorld::Run([&] {
        const Handle definitions = StateTableDefinitions(table);
        TableDefinition header{};
        ASSERT_TRUE(structure::ReadDefinitionsHeader(definitions, &header));
        header.reserved2 = world.MethodId("Trig");
        header.triggerOnSaveNew = 1;
        structure::WriteDefinitionsHeader(definitions, header);
    });
    gFoundBefore = lang::GetInterpreterHooks();
    lang::InterpreterHooks hooks = gFoundBefore;
    hooks.findMethod = FindMovingTarget;
    lang::SetInterpreterHooks(hooks);
    for (const bool decoded : {false, true}) {
        // Before the first save Target is found twice, then Other seven times: 300,402.
        EXPECT_EQ(RunLeaving(world, "Saves", decoded, {"w", "r"}), "error 0 w 1:0x1.8p+1 r 1:0x1.255c8p+18")
            << (decoded ? "decoded" : "from the tokens");
    }
    lang::SetInterpreterHooks(gFoundBefore);
}

// Declarations of a method's parameters, quick steps once their call ran
// them, leave the parameters as their tokens do: parameters of the declared
// kinds, others converted, missing ones, $0 made a longint or a real, one
// parameter named twice; in a run of declaration lines walked as one, a
// parameter of another kind met at its first, middle or last line, and one
// declared again on a later line with another kind; one call line whose
// arguments change kind from one pass to the next, and back.
TEST(LanguageSuite, DeclarationsOfParametersInQuickLinesActAsTheirTokens) {
    const std::vector<SuiteMethod> methods = {
        {"Declared",
         "Declare longint($1;$0)\n"
         "Declare real($2)\n"
         "Declare text($3)\n"
         "Declare boolean($4)\n"
         "If ($4)\n"
         "$0:=$0+100\n"
         "End if\n"
         "$0:=$0+($1*2)+$2+Length($3)"},
        {"NoResult", "Declare longint($0)"},
        {"Short", "Declare longint($1;$2;$0)\n$0:=$0+$1"},
        {"DeclaredTwice", "Declare real($1;$1;$0)\n$0:=$0+$1"},
        {"Run",
         "Declare longint($1)\n"
         "Declare text($2)\n"
         "Declare real($3)\n"
         "Declare longint($0)\n"
         "Declare date($4)\n"
         "Declare real($5;$3)\n"
         "$0:=$0+$1+Length($2)+$3+Day of($4)+$5"},
        {"Again", "Declare longint($1;$0)\nDeclare real($2)\nDeclare real($1)\n$0:=$0+($1*4)+$2"},
        {"QuickDeclarations",
         "<>a:=0\n"
         "<>n:=0\n"
         "<>b:=0\n"
         "<>c:=0\n"
         "<>d:=0\n"
         "<>k:=0\n"
         "<>m:=0\n"
         "For ($i;1;30)\n"
         "<>a:=<>a+Declared($i;$i/2;\"ab\";($i%2)=0)\n"
         "<>b:=<>b+Declared(2.6;$i;\"x\";$i>1)\n"
         "<>c:=<>c+Short($i)+Short($i/4)\n"
         "<>d:=<>d+DeclaredTwice($i)+DeclaredTwice(0.5)\n"
         "<>k:=<>k+Run($i;\"ab\";$i/4;!01/01/2000!+$i;0.5)+Run($i;\"c\";0.5;!02/02/2002!;$i)\n"
         "<>k:=<>k+Run(2.5;\"\";$i;!03/03/2003!;1.5)+Run($i;\"d\";$i;!04/04/2004!;2.5)\n"
         "<>m:=<>m+Again($i;0.5)+Again(1.5;$i)\n"
         "If (($i%3)=0)\n"
         "vX:=$i/4\n"
         "Else\n"
         "vX:=$i\n"
         "End if\n"
         "<>n:=<>n+Declared(vX;vX;\"abc\";($i%2)=0)+Again(vX;vX)\n"
         "End for\n"
         "<>e:=Declared(\"t\";1;\"y\";1)\n"
         "<>f:=NoResult\n"
         "<>g:=Declared(1;2;3;4<5)\n"
         "<>h:=NoResult+DeclaredTwice(2)"}};
    SuiteWorld world(methods);
    ASSERT_EQ(world.Failure(), "");
    const auto run = [&](bool decoded) {
        return RunLeaving(world, "QuickDeclarations", decoded, {"a", "b", "c", "d", "e", "f", "g", "h", "k", "m", "n"},
                          WithLongint);
    };
    const std::string tokens = run(false);
    EXPECT_NE(tokens.find(" f 9:"), std::string::npos) << tokens;
    EXPECT_NE(tokens.find(" h 1:"), std::string::npos) << tokens;
    EXPECT_EQ(run(true), tokens);
}

// The tokens of a method's lines, each parsed alone, saved as the method of that id.
void SaveMethod(int16_t id, const std::string& text) {
    std::vector<Handle> lines;
    for (size_t start = 0; start <= text.size();) {
        const size_t end = text.find('\n', start);
        const std::string line = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        const std::u16string source(line.begin(), line.end());
        CParser parser(1);
        parser.Tokenize(0, CSharedString(source.data(), int32_t(source.size())), 0, nullptr);
        lines.push_back(parser.TakeCode());
        if (end == std::string::npos) break;
        start = end + 1;
    }
    SuiteWorld::Run([&] { design::SaveMethodTokens(id, lines, int16_t(-int32_t(lines.size()))); });
    for (const Handle h : lines) mac::DisposeHandle(h);
}

// A method whose first lines are declarations of every kind, called again
// and again, leaves what its tokens leave: parameters of the declared kinds,
// missing ones (and one of them read: an error), a parameter of another
// kind at the first, a middle or the last declaration line (every call, or
// every other call among right ones), one call whose arguments' kinds change
// from one call to the next, and the method saved again between two runs with
// one of its declarations changed, then back.
TEST(LanguageSuite, RunsOfDeclarationLinesActAsTheirTokens) {
    const char* const kinds =
        "Declare longint($1;$0)\n"
        "Declare real($2)\n"
        "Declare text($3)\n"
        "Declare date($4)\n"
        "Declare boolean($5)\n"
        "Declare pointer($6)\n"
        "Declare time($7)\n"
        "Declare integer($8)\n"
        "If ($5)\n"
        "$6->:=$6->+1\n"
        "End if\n"
        "$0:=$0+$1+Integer part($2*10)+Length($3)+Day of($4)+($7%100)+$8";
    const char* const scalars =
        "Declare longint($1;$0)\n"
        "Declare real($2)\n"
        "Declare boolean($3)\n"
        "Declare date($4)\n"
        "Declare time($5)\n"
        "If (($1%3)#0)\n"
        "$0:=$0+$1+(Count parameters*100)\n"
        "End if";
    const auto loop = [](const char* arguments) {
        return std::string("Declare longint($i)\n<>x:=0\n<>a:=0\nFor ($i;1;9)\n<>a:=<>a+") + arguments + "\nEnd for";
    };
    const std::string right = "Kinds($i;$i/4;\"abc\";!01/01/2000!+$i;($i%2)=0;-><>x;?00:00:07?;$i)";
    // What its parameters are once declared.
    const char* const typed =
        "Declare longint($1;$0)\n"
        "Declare real($2)\n"
        "Declare boolean($3)\n"
        "$0:=$0+(Type($1)*10000)+(Type($2)*100)+Type($3)+$1";
    std::vector<SuiteMethod> methods = {{"Kinds", kinds}, {"Scalars", scalars}, {"Typed", typed}};
    const std::vector<std::pair<std::string, std::string>> callers = {
        {"Right", loop(right.c_str())},
        {"MissingRead", loop("Kinds($i;0.5)")},
        {"Missing", loop("Scalars($i)+Scalars($i;$i/3)+Scalars($i;0.5;True;!02/03/2004!)+"
                         "Scalars($i;0.5;True;!02/03/2004!;?00:01:00?)+Scalars($i;1;True;!02/03/2004!;$i)")},
        {"FirstWrong", loop("Kinds($i/2;$i/4;\"abc\";!01/01/2000!;True;-><>x;?01:00:00?;$i)")},
        {"MiddleWrong", loop("Kinds($i;$i;\"abc\";\"x\";True;-><>x;?01:00:00?;$i)")},
        {"LaterWrong", loop("Kinds($i;$i/4;\"abc\";!01/01/2000!;True;-><>x;?01:00:00?+$i;$i)")},
        {"LastWrong", loop("Kinds($i;$i/4;\"abc\";!01/01/2000!;True;-><>x;?01:00:00?;$i/2)")},
        {"SometimesWrong",
         "Declare longint($i)\n<>x:=0\n<>a:=0\nFor ($i;1;9)\nIf (($i%2)=0)\n<>a:=<>a+" + right +
             "\nElse\n<>a:=<>a+Kinds($i;$i;\"abc\";!01/01/2000!;True;-><>x;?01:00:00?;$i)\nEnd if\nEnd for"},
        // One call giving numbers of the declared kinds, of the other kinds, then a text.
        {"OneCallOfKindsInTurn",
         "Declare longint($i)\n<>x:=0\n<>a:=0\nFor ($i;1;9)\n<>v:=$i\nIf (($i%3)=0)\n<>v:=$i/4\nEnd if\n"
         "If ($i=8)\n<>v:=\"8\"\nEnd if\n<>a:=(<>a*3)+Typed(<>v;<>v;($i%2)=0)\nEnd for"}};
    for (const auto& [name, text] : callers) methods.push_back({name.c_str(), text.c_str()});
    SuiteWorld world(methods);
    ASSERT_EQ(world.Failure(), "");
    const auto leaves = [&](const char* method, bool decoded) {
        return RunLeaving(world, method, decoded, {"a", "x"}, WithLongint);
    };
    for (const auto& [name, text] : callers) {
        SCOPED_TRACE(name);
        const std::string tokens = leaves(name.c_str(), false);
        if (name == "Right") {
            EXPECT_EQ(tokens, "error 0 a 1:0x1.58p+8/0 x 1:0x1p+2/0");
        }
        for (int round = 0; round < 2; ++round) EXPECT_EQ(leaves(name.c_str(), true), tokens);
    }
    // Saved again with its real declared a text, then as it was: each run as its tokens.
    const int16_t id = world.MethodId("Kinds");
    std::string changed = kinds;
    changed.replace(changed.find("real($2)"), 8, "text($2)");
    std::vector<std::string> seen[2];
    for (const bool decoded : {false, true}) {
        for (const std::string& version : {std::string(kinds), changed, std::string(kinds)}) {
            SaveMethod(id, version);
            seen[decoded].push_back(leaves("Right", decoded));
            seen[decoded].push_back(leaves("MiddleWrong", decoded));
        }
    }
    EXPECT_NE(seen[0][2], seen[0][0]);
    EXPECT_EQ(seen[1], seen[0]);
}

// A method's run of declaration lines counts each line's start and each declaration's yield
// as the lines one after the other count them: a method called in a loop, whose command
// leaves the count at each of a table's values in turn (plenty, a few, none, and around the
// yields of the run's lines), records the yields left and the clock's readings after its run
// (in QuickAfter, after quick lines that go on counting from the run's starts).
TEST(LanguageSuite, RunsOfDeclarationLinesCountTheYieldsOfTheirLines) {
    static std::vector<std::string> seen;
    static size_t call;
    int32_t& readings = CountingFrozenClock::readings;
    static constexpr uint32_t kLeft[] = {1000, 9,  2,  11, 0,  7,  12, 8,  5,  10, 3,  13, 6,  90, 4,  1,
                                         14,   15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 26, 28, 30, 33, 36};
    const std::vector<SuiteMethod> methods = {
        {"Declared",
         "Declare longint($1;$0)\nDeclare real($2)\nDeclare text($3)\nDeclare date($4)\nDeclare boolean($5)\n"
         "Insert element(<>list;1)\n$0:=$1"},
        {"Short", "Declare longint($1)\nDeclare real($2)\nInsert element(<>list;1)\n$0:=$1"},
        {"Counted",
         "Declare longint($1;$0)\nDeclare real($2)\nDeclare text($3)\nDeclare date($4)\n$0:=$1\n"
         "$0:=$0+Day of($4)\nInsert element(<>list;1)"},
        {"AllKinds",
         "Declare longint($i)\nArray longint(<>list;1)\n<>a:=0\nFor ($i;1;48)\n"
         "<>a:=<>a+Declared($i;$i/2;\"t\";!01/01/2000!;True)\nEnd for"},
        {"Missing",
         "Declare longint($i)\nArray longint(<>list;1)\n<>a:=0\nFor ($i;1;48)\n<>a:=<>a+Declared($i;$i/2;\"t\")\n"
         "End for"},
        {"Between",
         "Declare longint($i)\nArray longint(<>list;1)\n<>a:=0\nFor ($i;1;48)\n<>b:=<>a\n<>c:=<>b\n"
         "<>a:=<>a+Short($i;0.5)\nEnd for"},
        {"QuickAfter",
         "Declare longint($i)\nArray longint(<>list;1)\n<>a:=0\nFor ($i;1;48)\n"
         "<>a:=<>a+Counted($i;$i/2;\"t\";!01/01/2000!)-Day of(!01/01/2000!)\nEnd for"}};
    SuiteWorld world(methods);
    ASSERT_EQ(world.Failure(), "");
    const lang::CommandBody insert = lang::InstalledCommandBody(227);
    ASSERT_TRUE(lang::InstallCommandBody(227, [](lang::CommandCall&, std::span<const int32_t>) {
        uint32_t& left = *kernel_cells::yield.yieldsBeforeClock;
        lang::LangValue a;
        lang::GetVariable(lang::kScopeInterprocess, SuiteWorld::Name("a").data(), &a, 0);
        seen.push_back(std::to_string(int32_t(a.Real(lang::kOffPayload))) + " left " + std::to_string(left) + " read " +
                       std::to_string(readings));
        left = kLeft[call++ % std::size(kLeft)];
    }));
    const char* const callers[] = {"AllKinds", "Missing", "Between", "QuickAfter"};
    // Run once first, so that each declaration line's walk is known and the runs are taken.
    for (const char* caller : callers) world.RunLine(caller);
    const CountingFrozenClock clock;
    // Taken from the lines run one after the other.
    const std::vector<std::string> expected[] = {
        {"0 left 0 read 24",     "1 left 989 read 24",    "3 left 0 read 29",      "6 left 0 read 42",
         "10 left 0 read 45",    "15 left 0 read 60",     "21 left 0 read 69",     "28 left 1 read 69",
         "36 left 0 read 76",    "45 left 0 read 87",     "55 left 0 read 90",     "66 left 0 read 102",
         "78 left 2 read 102",   "91 left 0 read 111",    "105 left 79 read 111",  "120 left 0 read 122",
         "136 left 0 read 136",  "153 left 3 read 136",   "171 left 4 read 136",   "190 left 5 read 136",
         "210 left 6 read 136",  "231 left 7 read 136",   "253 left 8 read 136",   "276 left 9 read 136",
         "300 left 10 read 136", "325 left 11 read 136",  "351 left 12 read 136",  "378 left 13 read 136",
         "406 left 15 read 136", "435 left 17 read 136",  "465 left 19 read 136",  "496 left 22 read 136",
         "528 left 25 read 136", "561 left 989 read 136", "595 left 0 read 141",   "630 left 0 read 154",
         "666 left 0 read 157",  "703 left 0 read 172",   "741 left 0 read 181",   "780 left 1 read 181",
         "820 left 0 read 188",  "861 left 0 read 199",   "903 left 0 read 202",   "946 left 0 read 214",
         "990 left 2 read 214",  "1035 left 0 read 223",  "1081 left 79 read 223", "1128 left 0 read 234"},
        {"0 left 0 read 23",     "1 left 989 read 23",    "3 left 0 read 26",      "6 left 0 read 38",
         "10 left 0 read 38",    "15 left 0 read 52",     "21 left 0 read 59",     "28 left 1 read 59",
         "36 left 0 read 64",    "45 left 0 read 73",     "55 left 0 read 74",     "66 left 0 read 85",
         "78 left 2 read 85",    "91 left 0 read 94",     "105 left 79 read 94",   "120 left 0 read 105",
         "136 left 0 read 118",  "153 left 3 read 118",   "171 left 4 read 118",   "190 left 5 read 118",
         "210 left 6 read 118",  "231 left 7 read 118",   "253 left 8 read 118",   "276 left 9 read 118",
         "300 left 10 read 118", "325 left 11 read 118",  "351 left 12 read 118",  "378 left 13 read 118",
         "406 left 15 read 118", "435 left 17 read 118",  "465 left 19 read 118",  "496 left 22 read 118",
         "528 left 25 read 118", "561 left 989 read 118", "595 left 0 read 121",   "630 left 0 read 133",
         "666 left 0 read 133",  "703 left 0 read 147",   "741 left 0 read 154",   "780 left 1 read 154",
         "820 left 0 read 159",  "861 left 0 read 168",   "903 left 0 read 169",   "946 left 0 read 180",
         "990 left 2 read 180",  "1035 left 0 read 189",  "1081 left 79 read 189", "1128 left 0 read 200"},
        {"0 left 0 read 17",    "1 left 994 read 17",   "3 left 3 read 17",     "6 left 0 read 23",
         "10 left 5 read 23",   "15 left 0 read 31",    "21 left 1 read 31",    "28 left 6 read 31",
         "36 left 2 read 31",   "45 left 0 read 34",    "55 left 4 read 34",    "66 left 0 read 39",
         "78 left 7 read 39",   "91 left 0 read 42",    "105 left 84 read 42",  "120 left 0 read 47",
         "136 left 0 read 54",  "153 left 8 read 54",   "171 left 9 read 54",   "190 left 10 read 54",
         "210 left 11 read 54", "231 left 12 read 54",  "253 left 13 read 54",  "276 left 14 read 54",
         "300 left 15 read 54", "325 left 16 read 54",  "351 left 17 read 54",  "378 left 18 read 54",
         "406 left 20 read 54", "435 left 22 read 54",  "465 left 24 read 54",  "496 left 27 read 54",
         "528 left 30 read 54", "561 left 994 read 54", "595 left 3 read 54",   "630 left 0 read 60",
         "666 left 5 read 60",  "703 left 0 read 68",   "741 left 1 read 68",   "780 left 6 read 68",
         "820 left 2 read 68",  "861 left 0 read 71",   "903 left 4 read 71",   "946 left 0 read 76",
         "990 left 7 read 76",  "1035 left 0 read 79",  "1081 left 84 read 79", "1128 left 0 read 84"},
        {"0 left 0 read 24",     "1 left 990 read 24",    "3 left 0 read 27",      "6 left 0 read 40",
         "10 left 1 read 40",    "15 left 0 read 55",     "21 left 0 read 63",     "28 left 2 read 63",
         "36 left 0 read 69",    "45 left 0 read 79",     "55 left 0 read 82",     "66 left 0 read 94",
         "78 left 3 read 94",    "91 left 0 read 104",    "105 left 80 read 104",  "120 left 0 read 116",
         "136 left 0 read 130",  "153 left 4 read 130",   "171 left 5 read 130",   "190 left 6 read 130",
         "210 left 7 read 130",  "231 left 8 read 130",   "253 left 9 read 130",   "276 left 10 read 130",
         "300 left 11 read 130", "325 left 12 read 130",  "351 left 13 read 130",  "378 left 14 read 130",
         "406 left 16 read 130", "435 left 18 read 130",  "465 left 20 read 130",  "496 left 23 read 130",
         "528 left 26 read 130", "561 left 990 read 130", "595 left 0 read 133",   "630 left 0 read 146",
         "666 left 1 read 146",  "703 left 0 read 161",   "741 left 0 read 169",   "780 left 2 read 169",
         "820 left 0 read 175",  "861 left 0 read 185",   "903 left 0 read 188",   "946 left 0 read 200",
         "990 left 3 read 200",  "1035 left 0 read 210",  "1081 left 80 read 210", "1128 left 0 read 222"}};
    for (size_t k = 0; k < std::size(callers); ++k) {
        seen.clear();
        call = 0;
        readings = 0;
        world.RunLine(callers[k]);
        EXPECT_EQ(world.lastError, 0) << callers[k];
        EXPECT_EQ(seen, expected[k]) << callers[k];
    }
    lang::InstallCommandBody(227, insert);
}

// The same under the scheduler's own clock, whose reading in a slice that goes on counts the
// yields to the next one again: a run of declaration lines goes on through a line's start that
// reads it, and a run longer than the yields between two readings through several, as the
// lines one after the other count. (A slice ending in a run changes the counts: the run is
// made again then.)
TEST(LanguageSuite, RunsOfDeclarationLinesCountTheYieldsAcrossAReadingOfTheClock) {
    static std::vector<std::string> seen;
    static size_t call;
    static constexpr uint32_t kLeft[] = {9, 2, 11, 0, 7, 12, 8, 5, 10, 3, 13, 6, 4, 1, 14, 15, 16, 17};
    const std::vector<SuiteMethod> methods = {
        {"Declared",
         "Declare longint($1;$0)\nDeclare real($2)\nDeclare text($3)\nDeclare date($4)\nDeclare boolean($5)\n"
         "Declare pointer($6)\nInsert element(<>list;1)\n$0:=$1"},
        {"Counted",
         "Declare longint($1;$0)\nDeclare real($2)\nDeclare text($3)\nDeclare date($4)\n$0:=$1\n"
         "$0:=$0+Day of($4)\nInsert element(<>list;1)"},
        {"Long",
         "Declare longint($1;$0)\nDeclare real($2)\nDeclare text($3)\nDeclare date($4)\nDeclare boolean($5)\n"
         "Declare time($6)\nDeclare longint($7)\nDeclare real($8)\nDeclare date($9)\nDeclare boolean($10)\n"
         "Declare time($11)\nDeclare longint($12)\nDeclare real($13)\nDeclare date($14)\nDeclare longint($15)\n"
         "Declare real($16)\nDeclare boolean($17)\nInsert element(<>list;1)\n$0:=$1+$7"},
        {"AllKinds",
         "Declare longint($i)\nArray longint(<>list;1)\n<>a:=0\nFor ($i;1;36)\n"
         "<>a:=<>a+Declared($i;$i/2;\"t\";!01/01/2000!;True;-><>a)\nEnd for"},
        {"LongRun",
         "Declare longint($i)\nArray longint(<>list;1)\n<>a:=0\nFor ($i;1;36)\n"
         "<>a:=<>a+Long($i;$i/2;\"t\";!01/01/2000!;True;?00:00:01?;$i;0.5;!02/02/2000!;False;?00:00:02?;$i;1.5;"
         "!03/03/2000!;$i;2.5;True)\nEnd for"},
        {"QuickAfter",
         "Declare longint($i)\nArray longint(<>list;1)\n<>a:=0\nFor ($i;1;36)\n"
         "<>a:=<>a+Counted($i;$i/2;\"t\";!01/01/2000!)-Day of(!01/01/2000!)\nEnd for"}};
    SuiteWorld world(methods);
    ASSERT_EQ(world.Failure(), "");
    const lang::CommandBody insert = lang::InstalledCommandBody(227);
    ASSERT_TRUE(lang::InstallCommandBody(227, [](lang::CommandCall&, std::span<const int32_t>) {
        uint32_t& left = *kernel_cells::yield.yieldsBeforeClock;
        seen.push_back(std::to_string(left));
        left = kLeft[call++ % std::size(kLeft)];
    }));
    const std::pair<const char*, std::string> expected[] = {
        {"AllKinds", "5 3 4 5 2 1 6 2 6 4 5 1 1 6 3 2 3 4 5 3 4 5 2 1 6 2 6 4 5 1 1 6 3 2 3 4 "},
        {"QuickAfter", "1 6 6 1 4 3 2 4 2 6 1 3 2 1 6 4 5 6 7 6 6 1 4 3 2 4 2 6 1 3 2 1 6 4 5 6 "},
        {"LongRun", "1 6 6 1 6 4 2 6 3 6 1 3 4 2 6 4 6 6 1 6 6 1 6 4 2 6 3 6 1 3 4 2 6 4 6 6 "}};
    for (const auto& [caller, counts] : expected) {
        // Once first, so that each declaration line's walk is known and the runs are taken.
        world.RunLine(caller);
        std::string counted;
        for (int32_t attempt = 0; attempt < 3 && (attempt == 0 || counted != counts); ++attempt) {
            seen.clear();
            call = 0;
            world.RunLine(caller);
            EXPECT_EQ(world.lastError, 0) << caller;
            counted.clear();
            for (const std::string& left : seen) counted += left + " ";
        }
        EXPECT_EQ(counted, counts) << caller;
    }
    lang::InstallCommandBody(227, insert);
}

// A call assigned alone, or added to or taken from a variable, leaves what
// its tokens leave: a declared longint wrapping and given a real (rounded),
// reals, an undeclared variable taking a real, the variable read before the
// call changes it through a pointer, a text, a date, kinds changed by a call
// alone; and the errors: a number and a text, a call giving no value, a call
// that fails, each ending its method with the variable as it was.
TEST(LanguageSuite, CallsAddedToTheirVariableActAsTheirTokens) {
    const std::vector<SuiteMethod> methods = {
        {"Same", "$0:=$1"},
        {"V1", "Create record([Q])\nFor ($i;1;5)\n[Q]N:=[Q]N+$i\nEnd for\n<>a:=[Q]N"},
        {"V2", "<>a:=0\nFor ($i;1;5)\nCreate record([Q])\n[Q]N:=$i*3\n<>a:=<>a+[Q]N\nSave record([Q])\nEnd for"},
        {"V3", "<>a:=0\nFor ($i;1;5)\nCreate record([Q])\n[Q]N:=$i*3\n<>a:=<>a+Old([Q]N)\nSave record([Q])\nEnd for"},
        {"V4", "<>a:=0\nFor ($i;1;5)\nCreate record([Q])\n[Q]N:=$i*3\n[Q]K:=[Q]N+1\n<>a:=<>a+[Q]K\nSave record([Q])\nEnd for"},
        {"Bump", "$1->:=$1->+1000\n$0:=5"},
        {"Nothing", "<>z:=1"},
        {"Fails", "$0:=1\n$0:=$0+\"a\""},
        {"Sums",
         "Declare longint($v)\n"
         "Declare real($r)\n"
         "$v:=2147483000\n"
         "$v:=$v+Same($v)\n"
         "$v:=$v-Same(7)\n"
         "<>a:=$v\n"
         "$v:=10\n"
         "$v:=$v+Same(2.5)\n"
         "$v:=$v-Same(0.25)\n"
         "<>b:=$v\n"
         "$r:=0.25\n"
         "$r:=$r-Same(3)\n"
         "$r:=$r+Same($v)\n"
         "<>c:=$r\n"
         "$v:=3\n"
         "<>d:=$v\n"
         "<>d:=<>d+Same(0.5)\n"
         "$v:=1\n"
         "<>e:=$v\n"
         "<>e:=<>e+Bump(-><>e)\n"
         "<>f:=\"ab\"\n"
         "<>f:=<>f+Same(\"cd\")\n"
         "<>f:=Length(<>f)\n"
         "<>g:=!01/02/2000!\n"
         "<>g:=<>g+Same(3)\n"
         "<>h:=Same(\"x\")\n"
         "<>h:=Same($v)\n"
         "$v:=Same(2.5)\n"
         "<>k:=$v"},
        {"TextSum", "Declare longint($v)\n$v:=1\n<>m:=$v\n<>m:=<>m+Same(\"a\")\n<>m:=7"},
        {"NothingSum", "Declare longint($v)\n$v:=2\n<>m:=$v\n<>m:=<>m-Nothing\n<>m:=7"},
        {"FailingSum", "Declare longint($v)\n$v:=3\n<>m:=$v\n<>m:=<>m+Fails\n<>m:=7"},
        {"FailingAlone", "Declare longint($v)\n$v:=4\n<>m:=$v\n<>m:=Fails\n<>m:=7"}};
    SuiteWorld world(methods);
    ASSERT_EQ(world.Failure(), "");
    // Each method's tokens leave: the sums (the pointer's change lost to the sum read before
    // it), or the error with the variable as it was.
    const std::pair<const char*, const char*> runs[] = {
        {"Sums", "error 0 a 9:0x0.00000fffffae9p-1022/-1303/64233 b 9:0x0.000000000000cp-1022/12/12 c 1:0x1.28p+3/0/0 "
                 "d 1:0x1.cp+1/0/0 e 1:0x1.8p+2/0/0 f 1:0x1p+2/0/0 g 4:0x0.007d000010005p-1022/65541/5 "
                 "h 9:0x0.0000000000001p-1022/1/1 k 9:0x0.0000000000002p-1022/2/2"},
        {"TextSum", "m 9:0x0.0000000000001p-1022/1/1"},
        {"NothingSum", "m 9:0x0.0000000000002p-1022/2/2"},
        {"FailingSum", "m 9:0x0.0000000000003p-1022/3/3"},
        {"FailingAlone", "m 9:0x0.0000000000004p-1022/4/4"}};
    for (const auto& [method, leaves] : runs) {
        SCOPED_TRACE(method);
        const auto run = [&](bool decoded) {
            return RunLeaving(world, method, decoded, {"a", "b", "c", "d", "e", "f", "g", "h", "k", "m"},
                              [](std::ostream& out, const lang::LangValue& v) {
                                  out << "/" << v.I32(lang::kOffPayload) << "/" << v.U16(lang::kOffTextLength);
                              });
        };
        const std::string tokens = run(false);
        EXPECT_NE(tokens.find(leaves), std::string::npos) << tokens;
        EXPECT_EQ(tokens.find("error 0 ") == 0, std::string(method) == "Sums") << tokens;
        for (int round = 0; round < 2; ++round) EXPECT_EQ(run(true), tokens);
    }
}

// A call in a loop, alone or summed into a variable, its arguments of numbers read by the
// loop's own steps, leaves what its tokens leave: the arguments converted as the callee
// declares them (a real declared a longint, a longint a real), a date moved and a boolean,
// text commands and value functions among them, the callee calling itself the same way, and
// an error raised in the callee or in an argument's command at one pass (the loop stopped
// there, what the passes before it left).
TEST(LanguageSuite, CallsInALoopActAsTheirTokens) {
    const std::vector<SuiteMethod> methods = {
        {"Whole",
         "Declare longint($1)\nDeclare real($2)\nDeclare date($3)\nDeclare boolean($4)\n$0:=$1+($2*2)+Day of($3)\n"
         "If ($4)\n$0:=$0+1000\nEnd if"},
        {"Down", "Declare longint($1;$0;$s)\n$s:=$1\nIf ($1>0)\n$s:=$s+Down($1-1)\nEnd if\n$0:=$s"},
        {"Fails", "$0:=$1\nIf ($1=3)\n$0:=$2+\"a\"\nEnd if"},
        {"Note", "Declare longint($1)\nDeclare date($3)\n<>n:=<>n+$1+(Length($2)*100)+Day of($3)\nIf ($4)\n<>n:=<>n+1000\nEnd if"},
        {"Sums",
         "Declare longint($i)\n<>a:=0\n<>b:=0\n<>c:=0\n$d:=!01/01/2000!\n"
         "For ($i;1;6)\n"
         "<>a:=<>a+Whole($i+0.5;$i;$d+($i%3);($i%2)=0)\n<>b:=<>b-Whole($i/4;-$i;$d-$i;$i>3)\n<>c:=<>c+Down($i)\n"
         "End for"},
        {"Notes",
         "Declare longint($i)\n<>n:=0\nFor ($i;1;6)\n"
         "Note((($i*7)%5)+0.5;Substring(\"abcdef\";1+($i%3);$i);Add to date(!01/01/2000!;0;0;$i);($i%2)=0)\n"
         "End for"},
        {"Failing", "Declare longint($i)\n<>e:=0\nFor ($i;1;6)\n<>e:=<>e+Fails($i;!01/01/2000!+$i)\nEnd for"},
        {"NotesFailing",
         "Declare longint($i)\n<>n:=0\n$t:=\"abc\"\nFor ($i;1;6)\nIf ($i=3)\n$t:=!01/01/2000!\nEnd if\n"
         "Note($i;Substring($t;1;2);Add to date(!01/01/2000!;0;0;1);$i>9)\nEnd for"}};
    SuiteWorld world(methods);
    ASSERT_EQ(world.Failure(), "");
    const std::pair<const char*, bool> runs[] = {
        {"Sums", false}, {"Notes", false}, {"Failing", true}, {"NotesFailing", true}};
    for (const auto& [method, raises] : runs) {
        SCOPED_TRACE(method);
        const auto run = [&](bool decoded) { return RunLeaving(world, method, decoded, {"a", "b", "c", "e", "n"}); };
        const std::string tokens = run(false);
        EXPECT_EQ(tokens.find("error 0 ") != 0, raises) << tokens;
        for (int round = 0; round < 3; ++round) EXPECT_EQ(run(true), tokens);
    }
}

// A called method's locals are its own whatever its lines hold: methods that
// declare their parameters and compute from them with value functions, called
// in a loop and recursively, one declaring and setting a local in a branch
// taken at one call and not at the other, one failing inside, and pointers to a
// local of the caller read and written through in the callee; each run leaves
// what its tokens leave (the caller's locals untouched, the pointed local not
// reached from the callee).
TEST(LanguageSuite, CalledMethodsKeepTheirLocalsApartAsTheirTokensDo) {
    const std::vector<SuiteMethod> methods = {
        {"Mix",
         "Declare longint($1;$0)\nDeclare real($2)\nDeclare text($3)\nDeclare date($4)\nDeclare boolean($5)\n"
         "Declare pointer($6)\nIf ($5)\n$6->:=$6->+1\n$0:=($1%100)+Length($3)+Day of($4)\nElse\n"
         "$0:=Integer part($2)%50+Day of($4)\nEnd if"},
        {"Through", "Declare pointer($1)\n$0:=$1->"},
        {"ThroughPlain", "$0:=$1->"},
        {"Unseen", "Declare longint($1;$0)\nIf ($1<0)\nDeclare longint($k)\n$k:=5\nEnd if\n$0:=$1+Length(\"ab\")"},
        {"Down", "Declare longint($1;$0)\nIf ($1>0)\n$0:=Down($1-1)+Length(\"x\")\nElse\n$0:=0\nEnd if"},
        {"Fails", "Declare longint($0)\n$0:=Length($1)+1"},
        {"Upper", "Declare text($1;$0)\n$0:=Uppercase($1)+Substring($1;1;1)"},
        {"Caller",
         "Declare longint($i;$k)\n"
         "$k:=100\n$x:=7\n<>b:=0\n<>a:=0\n"
         "For ($i;1;6)\n<>a:=<>a+Mix($i;$i/4;\"abc\";!01/01/2000!+$i;($i%2)=0;-><>b)\nEnd for\n"
         "<>e:=Unseen(3)+Unseen(-1)+$k\n<>f:=Down(5)\n"
         "<>g:=Length(Upper(\"ab\"))\n<>h:=$x+$k"},
        {"Failing", "<>m:=1\n<>m:=Fails(3)\n<>m:=2"},
        {"PointsDeclared", "$x:=7\n<>c:=1\n<>c:=Through(->$x)"},
        {"PointsPlain", "$x:=7\n<>d:=1\n<>d:=ThroughPlain(->$x)"},
        {"Bumps", "Declare pointer($1)\n$1->:=$1->+1\n$0:=Length(\"a\")"},
        {"PointsBumped", "$x:=7\n<>c:=Bumps(->$x)\n<>d:=$x\n<>e:=Bumps(-><>b)\n<>f:=<>b"},
        {"Measures", "Declare pointer($1)\n$0:=Length($1->)+Day of(!02/01/2000!)"},
        {"Dated", "Declare pointer($1)\n$0:=Day of($1->)+Length(\"ab\")"},
        {"PointsMeasured", "<>s:=\"xy\"\n<>d:=Measures(-><>s)\n$t:=\"abcd\"\n<>c:=1\n<>c:=Measures(->$t)"},
        {"PointsDated", "<>s:=!03/04/2000!\n<>d:=Dated(-><>s)\n$t:=!05/06/2000!\n<>c:=1\n<>c:=Dated(->$t)"}};
    SuiteWorld world(methods);
    ASSERT_EQ(world.Failure(), "");
    // What each run's tokens leave: the caller's sums and its locals as it set them, the
    // failing call's error with <>m as it was, the pointed local read as undefined from the
    // callee and a write through it raising 15.
    struct Run {
        const char* method;
        const char* starts;
        const char* holds;
    };
    const Run runs[] = {
        {"Caller", "error 0 a 1:0x1.88p+5/0 b 1:0x1.8p+1/0 ",
         " e 1:0x1.a8p+6/0 f 1:0x1.4p+2/0 g 1:0x1.8p+1/0 h 1:0x1.acp+6/0"},
        {"Failing", "error 59 ", " m 1:0x1p+0/0"},
        {"PointsDeclared", "error 0 ", " c 5:"},
        {"PointsPlain", "error 0 ", " d 5:"},
        {"PointsBumped", "error 15 ", " c 5:"},
        {"PointsMeasured", "error 59 ", " c 1:0x1p+0/0 d 1:0x1.8p+1/0"},
        {"PointsDated", "error 59 ", " c 1:0x1p+0/0 d 1:0x1.8p+2/0"}};
    for (const Run& r : runs) {
        SCOPED_TRACE(r.method);
        const auto run = [&](bool decoded) {
            return RunLeaving(world, r.method, decoded, {"a", "b", "c", "d", "e", "f", "g", "h", "m"}, WithLongint);
        };
        const std::string tokens = run(false);
        EXPECT_EQ(tokens.find(r.starts), 0u) << tokens;
        EXPECT_NE(tokens.find(r.holds), std::string::npos) << tokens;
        for (int round = 0; round < 3; ++round) EXPECT_EQ(run(true), tokens);
    }
}

// Text constants and pointers given alone as arguments take the blocks that
// ended calls' texts and pointers left, of another size or kind too: each
// call reads its own argument, as its tokens do.
TEST(LanguageSuite, TextAndPointerArgumentsInBlocksOfEndedCallsActAsTheirTokens) {
    const std::vector<SuiteMethod> methods = {
        {"Take", "$2->:=$2->+1\n$0:=Length($1)+(Position(\"b\";$1)*1000)"},
        {"Loop",
         "Declare longint($i;$n)\n"
         "<>x:=0\n<>y:=0\n$n:=0\n"
         "For ($i;1;3)\n"
         "$n:=$n+Take(\"xyz\";-><>x)\n$n:=$n+Take(\"abc\";-><>y)\n$n:=$n+Take(\"\";-><>y)\n"
         "$n:=$n+Take(\"a longer text, b\";-><>x)\n$n:=$n+Take(\"ab\";-><>x)\n"
         "End for\n"
         "<>n:=$n"}};
    SuiteWorld world(methods);
    ASSERT_EQ(world.Failure(), "");
    const auto run = [&](bool decoded) { return RunLeaving(world, "Loop", decoded, {"x", "y", "n"}); };
    const std::string tokens = run(false);
    EXPECT_NE(tokens.find(" x 1:0x1.2p+3 y 1:0x1.8p+2 n 9:0x0.000000000eaa8p-1022"), std::string::npos) << tokens;
    for (int round = 0; round < 3; ++round) EXPECT_EQ(run(true), tokens);
}

// Parts of a text constant given to calls are made in the blocks ended calls'
// arguments left, lent the part's command: parts of growing length up to the
// whole constant, empty ones and ones past its end among them, each read by
// its call as its tokens read it (its length, its last character's place).
TEST(LanguageSuite, PartsOfATextConstantInBlocksOfEndedCallsActAsTheirTokens) {
    std::string letters;
    for (int32_t i = 0; i < 80; ++i) letters += char('a' + i % 26);
    const std::string part = "Substring(\"" + letters + "\";";
    const std::string grow = "<>n:=0\nFor ($i;0;270)\n"
                             "Take($i+1;" + part + "1+($i%3);($i%300)-10))\n"
                             "Take($i+2;" + part + "($i%300)+1;2))\n"
                             "End for";
    const std::vector<SuiteMethod> methods = {
        {"Take",
         "<>n:=<>n+$1+(Length($2)*1000)+(Position(Substring($2;Length($2));$2)*1000000)+(Position(\"z\";$2)*7)"},
        {"Grow", grow.c_str()}};
    SuiteWorld world(methods);
    ASSERT_EQ(world.Failure(), "");
    const auto run = [&](bool decoded) { return RunLeaving(world, "Grow", decoded, {"n"}, WithLongint); };
    const std::string tokens = run(false);
    EXPECT_EQ(tokens.find("error 0 "), 0u) << tokens;
    for (int round = 0; round < 3; ++round) EXPECT_EQ(run(true), tokens);
}

// An argument that moves a variable by numbers, the variable a date at one
// call and a number, an undefined one or a text at the next, answers as its
// tokens do at each call.
TEST(LanguageSuite, ArgumentsMovingADateOrANumberActAsTheirTokens) {
    const std::vector<SuiteMethod> methods = {
        {"Keep", "$0:=$1"},
        {"Moves",
         "Declare longint($i)\n"
         "<>a:=0\n<>b:=0\n"
         "For ($i;1;12)\n"
         "Case of\n"
         ": (($i%3)=0)\n$v:=!01/01/2000!+$i\n"
         ": (($i%3)=1)\n$v:=$i*2\n"
         "Else\n$v:=$i/4\n"
         "End case\n"
         "$r:=Keep($v+($i%28)-1)\n"
         "If (($i%3)=0)\n<>a:=<>a+Day of($r)+Month of($r)\nElse\n<>b:=<>b+$r\nEnd if\n"
         "End for\n"
         "$v:=\"x\"\n"
         "<>c:=Length(Keep($v+\"y\"))"}};
    SuiteWorld world(methods);
    ASSERT_EQ(world.Failure(), "");
    const auto run = [&](bool decoded) { return RunLeaving(world, "Moves", decoded, {"a", "b", "c"}); };
    const std::string tokens = run(false);
    EXPECT_EQ(tokens, "error 0 a 1:0x1p+6 b 1:0x1.6ap+6 c 1:0x1p+1");
    for (int round = 0; round < 3; ++round) EXPECT_EQ(run(true), tokens);
}

// A date plus or minus a number folded in quick lines ends as its tokens leave it: within its
// month, onto its 28th, past it into a leap February's 29th and the next month, back into the
// month before, by a real rounded (halves too) and in its first year.
TEST(LanguageSuite, DatesMovedByANumberInQuickLinesActAsTheirTokens) {
    const std::vector<SuiteMethod> methods = {
        {"Part", "Declare date($1)\nDeclare longint($0)\n$0:=Day of($1)+(Month of($1)*100)+((Year of($1)%100)*10000)"},
        {"Dates",
         "Declare longint($i;$n)\n"
         "Declare date($d;$e;$f;$g)\n"
         "$d:=!02/01/2024!\n"
         "$e:=!03/20/2023!\n"
         "$f:=!01/10/0001!\n"
         "$g:=!05/02/2005!\n"
         "$n:=0\n"
         "For ($i;1;40)\n"
         "$n:=$n+Part($d+($i%31))\n"
         "$n:=$n+Part($e-($i%25))\n"
         "$n:=$n+Part($f+(($i%9)/2))\n"
         "$n:=$n+Part($g+(($i%7)-3))\n"
         "End for\n"
         "<>a:=$n"}};
    SuiteWorld world(methods);
    ASSERT_EQ(world.Failure(), "");
    const auto run = [&](bool decoded) { return RunLeaving(world, "Dates", decoded, {"a"}, WithLongint); };
    // The sum of the parts of the dates each move makes, as a calendar makes them (month first).
    const std::string tokens = run(false);
    EXPECT_NE(tokens.find("error 0 a 9:"), std::string::npos) << tokens;
    EXPECT_NE(tokens.find("/21244499"), std::string::npos) << tokens;
    for (int round = 0; round < 2; ++round) EXPECT_EQ(run(true), tokens);
}

// A variable given itself plus or minus a whole constant, one step in quick
// lines, ends as its tokens leave it: a declared longint wrapping past its
// 32 bits, one that is no longint, one not declared (a real sum makes it a
// real), a date, a fraction, a longint constant; so do variables taken
// modulo a whole constant (one step too for a longint), by -1 and 0 too.
TEST(LanguageSuite, AdditionsOfAWholeConstantToTheirVariableActAsTheirTokens) {
    const std::vector<SuiteMethod> methods = {
        {"Additions",
         "Declare longint($i;$w;$k)\n"
         "Declare real($r)\n"
         "Declare date($d)\n"
         "$w:=2147483640\n"
         "$k:=-2147483640\n"
         "$r:=0.5\n"
         "$d:=!01/01/2000!\n"
         "vUndeclared:=Length(\"abc\")\n"
         "vFraction:=Length(\"abc\")\n"
         "vLong:=Length(\"abc\")\n"
         "vMod:=0\n"
         "For ($i;1;20)\n"
         "$w:=$w+1\n"
         "$k:=$k-1\n"
         "$r:=$r+3\n"
         "$d:=$d+1\n"
         "vFraction:=vFraction+0.5\n"
         "vLong:=vLong-Length(\"a\")\n"
         "vMod:=vMod+($w%7)+($k%-1)+($r%3)+(vLong%0)+(vFraction%2)\n"
         "End for\n"
         "vUndeclared:=vUndeclared+2\n"
         "<>a:=$w\n"
         "<>b:=$k\n"
         "<>c:=$r\n"
         "<>d:=$d-!01/01/2000!\n"
         "<>e:=vUndeclared\n"
         "<>f:=vFraction\n"
         "<>g:=vLong\n"
         "<>h:=vMod"}};
    SuiteWorld world(methods);
    ASSERT_EQ(world.Failure(), "");
    const auto run = [&](bool decoded) {
        return RunLeaving(world, "Additions", decoded, {"a", "b", "c", "d", "e", "f", "g", "h"},
                          WithLongint);
    };
    const std::string tokens = run(false);
    EXPECT_NE(tokens.find("/-2147483636 "), std::string::npos) << tokens;
    EXPECT_NE(tokens.find("/2147483636 "), std::string::npos) << tokens;
    EXPECT_EQ(run(true), tokens);
}

// A variable given its product by a whole constant plus or minus another, or its quotient by
// one, or itself plus another's remainder by one, and a remainder by a power of two compared,
// one step each in quick lines on longints, act as their tokens do: negative dividends and
// divisors, the moduli 0 and -1, a product and a sum past the longints that wrap, the lowest
// longint divided by -1, and longints not declared, which the real answer makes reals.
TEST(LanguageSuite, ProductsAndQuotientsOfAVariableByWholeConstantsActAsTheirTokens) {
    const std::vector<SuiteMethod> methods = {
        {"Scaled",
         "Declare longint($i;$h;$t;$n;$w;$q;$s;$r)\n"
         "$r:=2147483600\n"
         "$h:=1000003\n"
         "$t:=-999999\n"
         "$n:=-7\n"
         "$w:=2147483000\n"
         "$q:=-2147483647-1\n"
         "$s:=0\n"
         "vHalved:=$h\n"
         "vScaled:=$n\n"
         "vSum:=$h\n"
         "For ($i;1;12)\n"
         "$r:=$r+($w%7)\n"
         "$r:=$r+($n%-1)\n"
         "$r:=$r+($t%0)\n"
         "$r:=$r+($t%7)\n"
         "If (vSum#0)\nEnd if\n"
         "vSum:=vSum+($n%5)\n"
         "$h:=$h\\2\n"
         "$t:=$t\\8\n"
         "$n:=$n\\3\n"
         "$q:=$q\\-1\n"
         "$w:=($w*3)+1\n"
         "$n:=($n*-5)-2\n"
         "vHalved:=vHalved\\2\n"
         "vScaled:=(vScaled*3)+1\n"
         "If (($t%2)=0)\n$s:=$s+1\nEnd if\n"
         "If (($n%4)=-1)\n$s:=$s+10\nEnd if\n"
         "If (($w%8)>=4)\n$s:=$s+100\nEnd if\n"
         "End for\n"
         "<>a:=$h\n"
         "<>b:=$t\n"
         "<>c:=$n\n"
         "<>d:=$w\n"
         "<>e:=$q\n"
         "<>f:=$s\n"
         "<>g:=vHalved\n"
         "<>h:=vScaled\n"
         "<>i:=$r\n"
         "<>j:=vSum"}};
    SuiteWorld world(methods);
    ASSERT_EQ(world.Failure(), "");
    const auto run = [&](bool decoded) {
        return RunLeaving(world, "Scaled", decoded, {"a", "b", "c", "d", "e", "f", "g", "h", "i", "j"},
                          WithLongint);
    };
    const std::string tokens = run(false);
    EXPECT_NE(tokens.find("error 0 "), std::string::npos) << tokens;
    EXPECT_EQ(run(true), tokens);
}

// Elements of a two-dimensional array read at the indexes two variables hold, one step in
// quick lines when both are longints, act as their tokens do: rows of longints and of reals,
// a real index among them, and an index past a row's end, whose error ends the method.
TEST(LanguageSuite, ElementsOfTwoDimensionsAtTwoVariablesActAsTheirTokens) {
    const std::vector<SuiteMethod> methods = {
        {"Elements",
         "Declare longint($i;$k;$j;$s;$n)\n"
         "Declare real($x)\n"
         "Array longint($m;4;5)\n"
         "For ($i;0;4)\n"
         "For ($k;0;5)\n"
         "$m{$i}{$k}:=($i*10)+$k\n"
         "End for\n"
         "End for\n"
         "$s:=0\n"
         "For ($i;0;4)\n"
         "For ($k;0;5)\n"
         "$s:=$s+($m{$i}{$k}*($k%3))+$m{$k%5}{$i}\n"
         "End for\n"
         "End for\n"
         "$x:=2\n"
         "$j:=3\n"
         "<>a:=$s+$m{$x}{$j}+$m{$j}{$x}\n"
         "Array real($m;3;3)\n"
         "$m{2}{3}:=0.25\n"
         "$n:=2\n"
         "For ($i;1;3)\n"
         "<>b:=<>b+$m{$n}{$i}+$m{$i}{$n}\n"
         "End for\n"
         "$k:=4\n"
         "<>c:=$m{$n}{$k}"}};
    SuiteWorld world(methods);
    ASSERT_EQ(world.Failure(), "");
    const auto run = [&](bool decoded) { return RunLeaving(world, "Elements", decoded, {"a", "b", "c"}); };
    const std::string tokens = run(false);
    EXPECT_EQ(tokens.find("error 0"), std::string::npos) << tokens;
    EXPECT_EQ(run(true), tokens);
    EXPECT_EQ(run(true), tokens);
}

// Sums given back to what they add to, a number field, an element at an index a variable holds
// or what a pointer designates, one step in quick lines, act as their tokens do: a longint field
// given reals (rounded), a real one given remainders, elements of longints past their 32 bits,
// of integers past their 16 and of reals, variables through pointers (one designating an
// element), remainders multiplied into a declared longint past its 32 bits (one by a modulus
// too large for the real product to be exact, one into an undeclared longint, which a real sum
// makes a real); and a date added to a field or a text through a pointer, whose error ends the
// method.
TEST(LanguageSuite, SumsGivenBackToTheirFieldElementOrPointerActAsTheirTokens) {
    const std::vector<SuiteMethod> methods = {
        {"Sums",
         "Declare longint($i;$j;$k;$n;$s;$t;$b)\n"
         "Declare pointer($p;$q)\n"
         "Array longint($a;10)\n"
         "Array integer($w;10)\n"
         "Array real($r;10)\n"
         "Array longint($m;2;2)\n"
         "Create record([Visits])\n"
         "<>t:=0\n"
         "$a{2}:=2147483600\n"
         "$w{2}:=32700\n"
         "$m{1}{1}:=2147483647\n"
         "$m{1}{2}:=1073741824\n"
         "$m{2}{1}:=-2147483647\n"
         "$m{2}{2}:=2147483001\n"
         "$k:=3\n"
         "vU:=$k\n"
         "$p:=-><>t\n"
         "$q:=->$a\n"
         "For ($i;1;40)\n"
         "$k:=($i%10)+1\n"
         "[Visits]Count:=[Visits]Count+($i/4)\n"
         "[Visits]Total:=[Visits]Total+($i%3)\n"
         "$a{$k}:=$a{$k}+($i%7)\n"
         "$w{$k}:=$w{$k}+($i%7)\n"
         "$r{$k}:=$r{$k}+($i/3)\n"
         "$q->{$k}:=$q->{$k}+($i%1000)\n"
         "$p->:=$p->+($i%5)\n"
         "If ($i=20)\n"
         "$p:=->$n\n"
         "End if\n"
         "If ($i=30)\n"
         "$p:=->$a{3}\n"
         "End if\n"
         "For ($j;1;2)\n"
         "$b:=16777216+$j+(vU%1)\n"
         "$s:=$s+($m{$i%2+1}{$j}*($j%7))\n"
         "$t:=$t+($m{$j}{$i%2+1}*($b%20000000))\n"
         "vU:=vU+($m{$j}{$j}*($i%7))\n"
         "End for\n"
         "End for\n"
         "<>a:=[Visits]Count\n"
         "<>b:=[Visits]Total\n"
         "<>c:=$a{2}+$a{3}+$a{7}\n"
         "<>d:=$w{2}+$w{3}\n"
         "<>e:=$r{2}+$r{5}\n"
         "<>f:=$n\n"
         "<>g:=$s\n"
         "<>h:=$t\n"
         "<>i:=vU\n"
         "<>j:=Modified record([Visits])"},
        {"DateIntoField",
         "Declare date($d)\n"
         "$d:=!01/01/2000!\n"
         "Create record([Visits])\n"
         "For ($i;1;3)\n"
         "[Visits]Count:=[Visits]Count+($d)\n"
         "<>a:=$i\n"
         "End for"},
        {"TextThroughPointer",
         "Declare pointer($p)\n"
         "<>a:=0\n"
         "vText:=\"abc\"\n"
         "$p:=->vText\n"
         "For ($i;1;3)\n"
         "$p->:=$p->+($i%2)\n"
         "<>a:=$i\n"
         "End for"}};
    SuiteWorld world(methods);
    ASSERT_EQ(world.Failure(), "");
    const auto run = [&](const char* method, bool decoded) {
        return RunLeaving(world, method, decoded, {"a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "t"},
                          WithLongint);
    };
    const std::string tokens = run("Sums", false);
    EXPECT_NE(tokens.find("error 0 "), std::string::npos) << tokens;
    EXPECT_EQ(run("Sums", true), tokens);
    for (const char* method : {"DateIntoField", "TextThroughPointer"}) {
        const std::string theirs = run(method, false);
        EXPECT_EQ(theirs.find("error 0 "), std::string::npos) << method << ": " << theirs;
        EXPECT_EQ(run(method, true), theirs) << method;
    }
}

// Elements of two dimensions stored at the indexes two variables hold, and remainders by whole
// constants stored into elements, one step each in quick lines, act as their tokens do: rows of
// longints, reals and integers, remainders of negatives and by -1 and 0, an index that is a
// real, one past a row's end and a remainder given to an array of booleans, whose errors end
// the method.
TEST(LanguageSuite, ElementsStoredAtTwoVariablesAndRemaindersIntoElementsActAsTheirTokens) {
    const std::vector<SuiteMethod> methods = {
        {"Stores",
         "Declare longint($i;$j;$k)\n"
         "Declare real($x)\n"
         "Array longint($m;4;5)\n"
         "Array real($r;4;5)\n"
         "Array integer($w;4;5)\n"
         "Array longint($a;8)\n"
         "Array real($b;8)\n"
         "For ($i;0;4)\n"
         "For ($j;0;5)\n"
         "$k:=($i*7)-$j-20\n"
         "$m{$i}{$j}:=($k*$j)%97\n"
         "$r{$i}{$j}:=($i*$j)%-1\n"
         "$w{$i}{$j}:=($i+$j)%0\n"
         "$a{$j+1}:=$k%5\n"
         "$b{$i+1}:=$k%3\n"
         "End for\n"
         "End for\n"
         "<>a:=$m{3}{4}+($m{4}{3}*2)+$m{1}{3}+$r{2}{2}+$w{4}{5}+$a{2}+$b{3}\n"
         "$x:=2\n"
         "$j:=3\n"
         "$m{$x}{$j}:=($x*$j)%4\n"
         "<>b:=$m{2}{3}\n"
         "$k:=6\n"
         "$m{$j}{$k}:=1"},
        {"RemainderIntoBooleans",
         "Array boolean($f;3)\n"
         "<>a:=0\n"
         "For ($i;1;3)\n"
         "$f{$i}:=$i%2\n"
         "<>a:=$i\n"
         "End for"}};
    SuiteWorld world(methods);
    ASSERT_EQ(world.Failure(), "");
    for (const char* method : {"Stores", "RemainderIntoBooleans"}) {
        const auto run = [&](bool decoded) { return RunLeaving(world, method, decoded, {"a", "b"}); };
        const std::string tokens = run(false);
        EXPECT_EQ(tokens.find("error 0 "), std::string::npos) << method << ": " << tokens;
        EXPECT_EQ(run(true), tokens) << method;
    }
}

// Remainders by whole constants stored into a declared longint, alone or plus or minus a whole
// constant, a variable's sum, difference or product with another, and elements stored, or given
// back their sums, at the index a variable holds, one step each in quick lines, act as their
// tokens do: sums and products past the longints that wrap, a real among them, negative
// dividends, the moduli -1 and 0, targets not declared or declared reals and a real dividend,
// which the real answer decides, elements of longints, integers past their 16 bits and reals, a
// real index, and an index past the end, whose error ends the method.
TEST(LanguageSuite, RemaindersIntoVariablesAndElementsAtAVariableActAsTheirTokens) {
    const std::vector<SuiteMethod> methods = {
        {"Remainders",
         "Declare longint($i;$k;$h;$n;$w;$t;$z;$q;$v)\n"
         "Declare real($x;$y)\n"
         "Array longint($a;12)\n"
         "Array integer($g;12)\n"
         "Array real($r;12)\n"
         "$w:=2147483000\n"
         "$n:=-7\n"
         "$t:=-999999\n"
         "vK:=$n\n"
         "vJ:=vK\n"
         "For ($i;1;30)\n"
         "$k:=$i%7\n"
         "$h:=($w%1000)+2147483000\n"
         "$n:=($n%5)-2\n"
         "$t:=($t%-1)-2147483647\n"
         "$z:=($i%0)+5\n"
         "vJ:=vK\n"
         "vK:=($i%3)+1\n"
         "$y:=($i%4)+1\n"
         "$x:=$i/2.5\n"
         "$q:=($x%5)+1\n"
         "$v:=($w*$i)+($n-$t)+($h+$w)\n"
         "$y:=$y+($i*$x)\n"
         "$a{$k}:=$i*3\n"
         "$g{$k}:=$i*5000\n"
         "$r{$k}:=$i/3\n"
         "$a{$k}:=$a{$k}+($i%4)\n"
         "$g{$k}:=$g{$k}+($i%9)\n"
         "$r{$k}:=$r{$k}+($i%5)\n"
         "$a{$x}:=$a{$x}+($i%2)\n"
         "$r{$x}:=$i\n"
         "End for\n"
         "<>a:=$k+$h+$n+$t+$z+$v\n"
         "<>b:=vK\n"
         "<>c:=$y+$q\n"
         "<>d:=$a{0}+$a{3}+$a{6}+$a{12}\n"
         "<>e:=$g{2}+$g{5}\n"
         "<>f:=$r{1}+$r{4}+$r{12}"},
        {"StorePastTheEnd",
         "Declare longint($i;$k)\n"
         "Array longint($a;4)\n"
         "<>a:=0\n"
         "For ($i;1;9)\n"
         "$k:=$i%7\n"
         "$a{$k}:=$i\n"
         "<>a:=$i\n"
         "End for"},
        {"SumPastTheEnd",
         "Declare longint($i;$k)\n"
         "Array real($r;4)\n"
         "<>a:=0\n"
         "For ($i;1;9)\n"
         "$k:=($i%7)+1\n"
         "$r{$k}:=$r{$k}+($i%3)\n"
         "<>a:=$i\n"
         "End for"}};
    SuiteWorld world(methods);
    ASSERT_EQ(world.Failure(), "");
    for (const char* method : {"Remainders", "StorePastTheEnd", "SumPastTheEnd"}) {
        const auto run = [&](bool decoded) {
            return RunLeaving(world, method, decoded, {"a", "b", "c", "d", "e", "f"}, WithLongint);
        };
        const std::string tokens = run(false);
        EXPECT_EQ(tokens.find("error 0 ") == std::string::npos, std::string(method) != "Remainders")
            << method << ": " << tokens;
        EXPECT_EQ(run(true), tokens) << method;
        EXPECT_EQ(run(true), tokens) << method;
    }
}

// Loops nested and closed out of turn act as their tokens do in quick lines: a While and a
// Repeat inside a For, a For inside a While, and a While or a Repeat left open when its For's
// End for comes, which closes the innermost loop as a For would be.
TEST(LanguageSuite, LoopsNestedAndClosedOutOfTurnActAsTheirTokens) {
    const std::vector<SuiteMethod> methods = {
        {"Nested",
         "Declare longint($i;$j;$k)\n"
         "<>a:=0\n<>b:=0\n"
         "$k:=0\n"
         "While ($k<3)\n"
         "$k:=$k+1\n"
         "For ($i;1;4)\n"
         "$j:=0\n"
         "While ($j<$i)\n"
         "$j:=$j+1\n"
         "<>a:=<>a+$j\n"
         "End while\n"
         "Repeat\n"
         "$j:=$j-1\n"
         "<>b:=<>b+1\n"
         "Until ($j<=0)\n"
         "End for\n"
         "End while"},
        {"WhileLeftOpen",
         "Declare longint($i;$j)\n"
         "<>a:=0\n<>b:=0\n"
         "For ($i;1;3)\n"
         "$j:=0\n"
         "While ($j<2)\n"
         "$j:=$j+1\n"
         "<>a:=<>a+1\n"
         "End for\n"
         "<>b:=<>b+$i\n"
         "End for"},
        {"RepeatLeftOpen",
         "Declare longint($i;$j)\n"
         "<>a:=0\n<>b:=0\n"
         "For ($i;1;3)\n"
         "Repeat\n"
         "<>a:=<>a+1\n"
         "End for\n"
         "<>b:=<>b+$i\n"
         "Until (<>a>5)"}};
    SuiteWorld world(methods);
    ASSERT_EQ(world.Failure(), "");
    for (const char* method : {"Nested", "WhileLeftOpen", "RepeatLeftOpen"}) {
        const auto run = [&](bool decoded) { return RunLeaving(world, method, decoded, {"a", "b"}); };
        const std::string tokens = run(false);
        EXPECT_EQ(run(true), tokens) << method;
    }
}

// Conditions comparing a variable with a constant or another variable, one
// step in quick lines when both are longints (alone or among other terms),
// answer as their tokens do:
// longints against whole reals, fractions and longints, reals, variables not
// declared, and under the default tolerance and one of more than one.
TEST(LanguageSuite, ComparisonsOfAVariableInQuickLinesAnswerAsTheirTokens) {
    const std::vector<SuiteMethod> methods = {
        {"Comparisons",
         "Declare longint($i;$n;$m;$s)\n"
         "Declare real($r)\n"
         "$n:=12\n"
         "$s:=0\n"
         "$r:=0.5\n"
         "vLong:=Length(\"abcd\")\n"
         "$i:=0\n"
         "While ($i<$n)\n"
         "$i:=$i+1\n"
         "$m:=$i\n"
         "Repeat\n"
         "$m:=$m-1\n"
         "$s:=$s+1\n"
         "Until ($m<=3)\n"
         "Case of\n"
         ": ($i>9)\n$s:=$s+100\n"
         ": ($i=5)\n$s:=$s+1000\n"
         ": ($i>=7.5)\n$s:=$s+10000\n"
         ": ($r<$i)\n$s:=$s+100000\n"
         "End case\n"
         "If ($i#vLong)\n$s:=$s+3\nEnd if\n"
         "If ($i<=$m)\n$s:=$s+7\nEnd if\n"
         "If ($i#-4)\n$s:=$s+9\nEnd if\n"
         "If ((($i>4) & ($m<$n)) | ($r>=$i))\n$s:=$s+11\nEnd if\n"
         "If ((($i+1)>6) & ($n#$i) & (2<$i))\n$s:=$s+13\nEnd if\n"
         "End while\n"
         "<>a:=$s"}};
    SuiteWorld world(methods);
    ASSERT_EQ(world.Failure(), "");
    const auto run = [&](bool decoded) {
        lang::UseDecodedLines(decoded);
        const Answer answer = world.RunLine("Comparisons");
        lang::UseDecodedLines(true);
        std::ostringstream out;
        out << "error " << world.lastError << " " << answer.ok;
        SuiteWorld::Run([&] {
            lang::LangValue v;
            lang::GetVariable(lang::kScopeInterprocess, SuiteWorld::Name("a").data(), &v, 0);
            out << " " << int(v.Kind()) << ":" << v.I32(lang::kOffPayload);
            lang::ClearValue(v);
        });
        return out.str();
    };
    NumberTextSettings& settings = NumberTextState();
    const double tolerance = settings.realEpsilon;
    for (const double epsilon : {tolerance, 1.5}) {
        SCOPED_TRACE(epsilon);
        settings.realEpsilon = epsilon;
        const std::string tokens = run(false);
        EXPECT_EQ(run(true), tokens);
    }
    settings.realEpsilon = tolerance;
}

// Conditions and expressions that call value commands run decoded as their
// tokens run: commands in the one parenthesis of an If, a While and a Case
// of branch, in a parenthesis within it, in another command's arguments, and
// ones given more arguments than their syntax takes (after which the tokens
// go on).
TEST(LanguageSuite, CommandsCalledInConditionsAndArgumentsActAsTheirTokens) {
    const SuiteMethod conditions = {
        "CommandConditions",
        "<>a:=0\n"
        "<>b:=0\n"
        "$t:=\"abcdef\"\n"
        "For ($i;1;30)\n"
        "If (Length($t)>=($i%8))\n"
        "<>a:=<>a+1\n"
        "End if\n"
        "While (Position(\"z\";$t)>0)\n"
        "End while\n"
        "Case of\n"
        ": (Length($t)=$i)\n"
        "<>a:=<>a+100\n"
        ": (Character code($t[[2]])=($i+90))\n"
        "<>a:=<>a+1000\n"
        "End case\n"
        "If ((Length($t)+1)>3)\n"
        "<>b:=<>b+Length(Substring($t;$i%4;2))\n"
        "End if\n"
        "<>d:=Position(Character(97+($i%26));$t)+Length(Replace text($t;\"c\";\"xy\"))+(Length(Substring($t;2))*2)\n"
        "<>e:=Length(Substring($t;1;2;3))\n"
        "End for\n"
        "<>c:=0\n"
        "If (Length($t;2)>1)\n"
        "<>c:=1\n"
        "End if"};
    SuiteWorld world({conditions});
    ASSERT_EQ(world.Failure(), "");
    const auto run = [&](bool decoded) {
        return RunLeaving(world, "CommandConditions", decoded, {"a", "b", "c", "d", "e"});
    };
    const std::string tokens = run(false);
    EXPECT_NE(tokens.find(" a 1:"), std::string::npos) << tokens;
    EXPECT_EQ(run(true), tokens);
}

// Value commands given constants (longints and reals where reals and longints are taken, a
// negated one, dates, a real where a longint is taken), as arguments of commands and of a
// method's call, answer as their tokens do at every round, as does a call whose node refuses
// the constant it is given.
TEST(LanguageSuite, ValueCommandsGivenConstantsActAsTheirTokens) {
    const std::vector<SuiteMethod> methods = {
        {"Pass", "$0:=$1"},
        {"Constants",
         "<>a:=0\n"
         "<>b:=0\n"
         "For ($i;1;3)\n"
         "<>a:=<>a+Pass(Day of(Add to date(!31/01/2020!;0;1;$i)))+Pass(Year of(Add to date(!01/01/2000!;-1;0;0)))\n"
         "<>b:=<>b+Pass(Length(Substring(\"abcdefgh\";2;3)))+Pass(Position(\"c\";\"abcabc\";4))\n"
         "<>c:=Pass(Length(Substring(\"abcdefgh\";2.7;3.2)))\n"
         "<>d:=Pass(Month of(Add to date(!01/01/2000!;0;1.5;0)))+Pass(Round(7;0))+Pass(Truncate(12.5;1))\n"
         "End for"},
        {"Refused", "<>e:=1\n<>e:=Pass(Length(Substring(12;1;1)))\n<>e:=2"}};
    SuiteWorld world(methods);
    ASSERT_EQ(world.Failure(), "");
    for (const char* method : {"Constants", "Refused"}) {
        const auto run = [&](bool decoded) { return RunLeaving(world, method, decoded, {"a", "b", "c", "d", "e"}); };
        const std::string tokens = run(false);
        for (int round = 0; round < 2; ++round) EXPECT_EQ(run(true), tokens) << method;
    }
}

// What a method leaves, run with its lines decoded or from its tokens: its error, then each
// interprocess variable named by kTexts, its kind, its text (every character, its length and
// its block's) or its real payload, and its change count; the variables go after.
constexpr const char* kTexts[] = {"t", "u", "v", "w", "x", "k", "q", "r", "s"};
std::string RunLeavingTexts(SuiteWorld& world, const char* method, bool decoded) {
    lang::UseDecodedLines(decoded);
    world.RunLine(method);
    std::ostringstream out;
    out << "error " << world.lastError;
    SuiteWorld::Run([&] {
        for (const char* name : kTexts) {
            lang::LangValue v;
            lang::GetVariable(lang::kScopeInterprocess, SuiteWorld::Name(name).data(), &v, 0);
            out << " " << name << " " << int(v.Kind());
            if (v.Kind() == lang::kKindText && v.HandleAt(lang::kOffTextHandle) != 0) {
                const Handle h = v.HandleAt(lang::kOffTextHandle);
                out << ":" << v.U16(lang::kOffTextLength) << "/" << mac::GetHandleSize(h) << ":";
                const uint8_t* chars = mac::HandleData(h);
                for (int32_t i = 0; i < mac::GetHandleSize(h); ++i) out << int(chars[i]) << ",";
            } else {
                out << ":" << v.Real(lang::kOffPayload);
            }
            const Handle record =
                lang::FindVariableRecord(lang::InterprocessVariables(), SuiteWorld::Name(name).data());
            out << " changed " << (record != 0 ? lang::VariableRecordChangeCount(record) : 0);
            lang::ClearValue(v);
            lang::DeleteVariable(lang::InterprocessVariables(), SuiteWorld::Name(name).data());
        }
    });
    lang::UseDecodedLines(true);
    return out.str();
}

// Texts given to an alpha field by a called method's quick lines leave the records as their
// tokens do: after a number field of the record was found and before any, shorter than the
// field, filling it, longer (cut to its length), empty, and given again to the record after its
// first moved out of its place; the records read back and found by their texts.
TEST(LanguageSuite, TextsGivenToAlphaFieldsInQuickLinesActAsTheirTokens) {
    const std::vector<SuiteMethod> methods = {
        {"Give", "Create record([Q])\n[Q]N:=$1\n[Q]A:=$2\n[Q]R:=$1\n[Q]B:=$3\nSave record([Q])"},
        {"Again", "Create record([Q])\n[Q]N:=$1\n[Q]A:=$2\n[Q]A:=$3\nSave record([Q])"},
        {"First", "Create record([Q])\n[Q]A:=$2\n[Q]N:=$1\nSave record([Q])"},
        {"Gives",
         "All records([Q])\nDelete selection([Q])\n"
         "$l:=\"abcdefghijklmnopqrstuvwxyz\"\n"
         "Give(1;Substring($l;1;2);True)\n"
         "Give(2;Substring($l;1;12);False)\n"
         "Give(3;Substring($l;1;16);True)\n"
         "Give(4;Substring($l;1;0);False)\n"
         "Again(5;Substring($l;1;2);Substring($l;1;13))\n"
         "Again(6;Substring($l;1;12);Substring($l;24;2))\n"
         "First(7;Substring($l;24;3))\n"
         "First(8;$l+\"\")\n"
         "Query([Q];[Q]N=1)\n<>t:=[Q]A\n"
         "Query([Q];[Q]N=2)\n<>u:=[Q]A\n"
         "Query([Q];[Q]N=3)\n<>v:=[Q]A\n"
         "Query([Q];[Q]N=4)\n<>w:=[Q]A\n"
         "Query([Q];[Q]N=5)\n<>x:=[Q]A\n"
         "Query([Q];[Q]N=6)\n<>k:=[Q]A\n"
         "Query([Q];[Q]N=7)\n<>q:=[Q]A\n"
         "Query([Q];[Q]N=8)\n<>r:=[Q]A\n"
         "Query([Q];[Q]A=\"abcdefghijkl\")\n<>s:=Records in selection([Q])"}};
    const std::vector<SuiteTable> tables = {{"Q",
                                             {{"N", lang::kFieldLongint},
                                              {"R", lang::kFieldReal},
                                              {"A", lang::kFieldAlpha, 12},
                                              {"B", lang::kFieldBoolean}}}};
    SuiteWorld world(methods, tables);
    ASSERT_EQ(world.Failure(), "");
    const std::string tokens = RunLeavingTexts(world, "Gives", false);
    // A text kept whole, one cut to the field's twelve characters, and the four records holding those.
    EXPECT_NE(tokens.find(" t 2:2/2:97,98, "), std::string::npos) << tokens;
    EXPECT_NE(tokens.find(" v 2:12/12:97,98,99,100,101,102,103,104,105,106,107,108, "), std::string::npos) << tokens;
    EXPECT_NE(tokens.find(" s 1:4 "), std::string::npos) << tokens;
    for (int round = 0; round < 2; ++round) EXPECT_EQ(RunLeavingTexts(world, "Gives", true), tokens);
}

// Each named method run decoded (rounds times, kept calls met again) leaves what it leaves
// from its tokens.
void ExpectDecodedLeavesTextsAsTokens(SuiteWorld& world, std::initializer_list<const char*> names, int rounds = 1) {
    for (const char* name : names) {
        const std::string tokens = RunLeavingTexts(world, name, false);
        for (int round = 0; round < rounds; ++round)
            EXPECT_EQ(RunLeavingTexts(world, name, true), tokens) << name;
    }
}
void ExpectDecodedLeavesTextsAsTokens(SuiteWorld& world, const std::vector<SuiteMethod>& methods, int rounds = 1) {
    for (const SuiteMethod& method : methods) ExpectDecodedLeavesTextsAsTokens(world, {method.name}, rounds);
}

// A text variable given itself joined with a text command's answer (the answer joined in
// the variable's own block) ends as its tokens leave it: each character (past the most a
// text holds too, Mac Roman ones) and its change count; with its own
// text as the command's argument, a text shared with another variable, empty answers,
// answers that are no text, errors in the arguments, a list longer than the syntax takes,
// variables that hold no text, a local, a process and an interprocess variable.
TEST(LanguageSuite, TextsJoinedWithACommandsAnswerActAsTheirTokens) {
    const std::vector<SuiteMethod> methods = {
        {"Grow", "<>t:=\"ab\"\n<>u:=<>t\nFor ($i;1;60)\n<>t:=<>t+Character(97+($i%26))\nEnd for\n<>v:=<>u"},
        {"Own",
         "<>t:=\"abc\"\n<>t:=<>t+Substring(<>t;2;1)\n<>t:=<>t+Uppercase(<>t)\n<>t:=<>t+Replace text(<>t;\"b\";\"zz\")\n"
         "<>t:=<>t+Insert text(<>t;\"\";2)\n<>t:=<>t+Character(200)\n<>u:=Lowercase(<>t)\n<>v:=<>t+Delete text(<>t;1;5)"},
        {"Most",
         "<>t:=\"abcdefghij\"*3199\n<>t:=<>t+Value to text(12345)\n<>u:=<>t\n<>t:=<>t+Character(65)\n<>v:=<>t\n"
         "<>t:=<>t+Substring(<>t;1;20)\n<>w:=Length(<>t)"},
        {"Empty", "<>t:=\"\"\n<>t:=<>t+Substring(\"abc\";9;1)\n<>u:=<>t\n<>t:=<>t+Character(66)\n<>v:=<>t"},
        // one variable read by several folded arguments of a call, another between them
        {"Kept",
         "$i:=2\n$j:=5\n<>t:=Substring(\"abcdefgh\";$i;$j)\n<>u:=Substring(\"abcdefgh\";$j;$i)\n"
         "<>v:=Substring(\"abcdefgh\";$i+$j;$i*2)"},
        {"NoText",
         "<>k:=3\n<>k:=<>k+Character(65)\n<>q:=<>q+Value to text(1)\n<>t:=\"a\"\n<>t:=<>t+Text to number(\"5\")\n"
         "<>u:=<>t\n<>t:=<>t+Substring(<>t;1+\"x\";2)\n<>v:=<>t\n<>t:=<>t+Length(<>t)\n<>w:=<>t\n"
         "<>t:=<>t+Substring(<>t;1;2;3)\n<>x:=<>t"},
        {"Scopes",
         "Declare text($t)\n$t:=\"x\"\nFor ($i;1;3)\n$t:=$t+Value to text($i)\nEnd for\n<>t:=$t\nr:=\"p\"\n"
         "r:=r+Character(48+$i)\n<>r:=r\n<>s:=Character(0)\n<>s:=<>s+Character(255)\n<>u:=\"\"\n<>u:=<>u+<>s"},
    };
    SuiteWorld world(methods);
    ASSERT_EQ(world.Failure(), "");
    ExpectDecodedLeavesTextsAsTokens(world, methods);
}

// A text parameter given to alpha and text fields by a called method's lines leaves the
// parameter, the fields and the saved records as its tokens do: texts longer than the alpha
// holds (cut), empty ones, the parameter read again after each write, the record saved and
// found by its alpha; the parameter given to a number field is refused (error 18).
TEST(LanguageSuite, TextParametersGivenToFieldsActAsTheirTokens) {
    const std::vector<SuiteMethod> methods = {
        {"PutText",
         "Create record([Q])\n[Q]A:=$1\n[Q]T:=$1\n[Q]A:=$1\n<>t:=<>t+$1+\"|\"+[Q]A+\"|\"+[Q]T+\";\"\n"
         "Save record([Q])\n[Q]A:=$1\n<>u:=$1+[Q]A"},
        {"PutNumber", "Create record([Q])\n[Q]A:=$1\n[Q]N:=$1\n<>v:=$1"},
        {"TextFields",
         "All records([Q])\nDelete selection([Q])\n<>t:=\"\"\nFor ($i;0;30)\n"
         "PutText(Substring(\"abcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvwx\";1+($i%7);$i))\nEnd for\n"
         "Query([Q];[Q]A=\"bcd@\")\n<>k:=Records in selection([Q])\n<>w:=[Q]T\nPutNumber(<>w)"}};
    const std::vector<SuiteTable> tables = {
        {"Q", {{"A", lang::kFieldAlpha, 12}, {"T", lang::kFieldText}, {"N", lang::kFieldLongint}}}};
    SuiteWorld world(methods, tables);
    ASSERT_EQ(world.Failure(), "");
    const std::string tokens = RunLeavingTexts(world, "TextFields", false);
    EXPECT_NE(tokens.find("error 18"), std::string::npos) << tokens;
    EXPECT_EQ(RunLeavingTexts(world, "TextFields", true), tokens);
}

// A text parameter given to an alpha field by a called method's line of that alone, between
// number fields written in quick lines, leaves the record as its tokens do: of a new and of a
// loaded record, empty, short, filling the field's room, cut, Mac Roman texts, written once
// and again, the record then marked modified, Old reading what it held, the number fields
// holding what was given them, saved and found by the new value once unloaded (the old value
// no longer).
TEST(LanguageSuite, ATextParameterGivenAloneToAnAlphaFieldActsAsItsTokens) {
    struct Case {
        const char* name;
        const char* text;
        bool loaded;
        int writes;
    };
    const Case cases[] = {{"NewEmpty", "", false, 1},         {"NewShort", "x", false, 1},
                          {"NewFull", "abcdefghijkl", false, 2}, {"NewCut", "abcdefghijklmnopq", false, 1},
                          {"LoadedShort", "y", true, 1},      {"LoadedRoman", "\xC9te sur", true, 2},
                          {"LoadedEmpty", "", true, 1}};
    std::vector<std::string> texts;
    for (const Case& c : cases)
        texts.push_back(std::string("All records([Q])\nDelete selection([Q])\nCreate record([Q])\n[Q]A:=\"old\"\n"
                                    "[Q]K:=10\nSave record([Q])\nUnload record([Q])\n") +
                        (c.loaded ? "Query([Q];[Q]K=10)\n" : "Create record([Q])\n") + "For ($i;1;" +
                        std::to_string(c.writes) + ")\nGive(Substring(\"" + c.text + "\";$i);$i*7)\nEnd for\n" +
                        "<>k:=Modified record([Q])\n<>t:=[Q]A\n<>u:=Old([Q]A)\n<>w:=[Q]M+([Q]L*1000)\n"
                        "Save record([Q])\nUnload record([Q])\nQuery([Q];[Q]A=<>t)\n<>q:=Records in selection([Q])\n"
                        "<>v:=[Q]A\n<>x:=[Q]M+([Q]L*1000)\n"
                        "Query([Q];[Q]A=\"old\")\n<>r:=Records in selection([Q])\nAll records([Q])\n"
                        "<>s:=Records in selection([Q])");
    std::vector<SuiteMethod> methods = {{"Give", "$n:=0\n[Q]M:=$2\n[Q]A:=$1\n[Q]L:=$2+1"}};
    for (size_t i = 0; i < texts.size(); ++i) methods.push_back({cases[i].name, texts[i].c_str()});
    const std::vector<SuiteTable> tables = {
        {"Q", {{"A", lang::kFieldAlpha, 12}, {"K", lang::kFieldLongint}, {"M", lang::kFieldLongint},
               {"L", lang::kFieldReal}}}};
    SuiteWorld world(methods, tables);
    ASSERT_EQ(world.Failure(), "");
    for (const Case& c : cases) {
        const std::string tokens = RunLeavingTexts(world, c.name, false);
        EXPECT_NE(tokens.find(" q 1:1"), std::string::npos) << c.name << ": " << tokens;
        const int32_t given = 7 * c.writes;
        EXPECT_NE(tokens.find(" x 1:" + std::to_string(given + (given + 1) * 1000) + " "), std::string::npos)
            << c.name << ": " << tokens;
        EXPECT_EQ(RunLeavingTexts(world, c.name, true), tokens) << c.name;
    }
}

// A text variable given itself joined with the Character of a number in a method's quick
// lines (the character joined in the variable's own block) ends as its tokens leave it: codes
// of longints and reals (halves rounded), past 255, zero and below, Mac Roman ones, codes
// read from elements and through pointers, the most a text holds, a local, a process and an
// interprocess variable, variables holding no text or none at all (the line then raises), and
// a variable joined with another's character.
TEST(LanguageSuite, CharactersJoinedToTheirVariableInQuickLinesActAsTheirTokens) {
    const std::vector<SuiteMethod> methods = {
        {"Codes",
         "Declare longint($i)\n<>t:=\"\"\nFor ($i;1;300)\n<>t:=<>t+Character(($i*7)%300)\nEnd for\n<>u:=\"a\"\n"
         "For ($i;1;40)\n<>u:=<>u+Character(($i/4)+64.5)\n<>u:=<>u+Character(-$i)\nEnd for\n<>k:=Length(<>u)"},
        {"Scopes",
         "Declare text($t)\nDeclare longint($i)\n$t:=\"x\"\nr:=\"\"\nFor ($i;1;50)\n$t:=$t+Character(200+($i%40))\n"
         "r:=r+Character(48+($i%10))\nEnd for\n<>t:=$t\n<>r:=r"},
        {"Most",
         "Declare longint($i)\n<>t:=\"abcdefghij\"*3199\nFor ($i;1;20)\n<>t:=<>t+Character(65+$i)\nEnd for\n"
         "<>k:=Length(<>t)"},
        {"Reads",
         "Declare longint($i)\nArray longint($a;5)\nFor ($i;1;5)\n$a{$i}:=64+$i\nEnd for\n$n:=70\n$p:=->$n\n<>t:=\"\"\n"
         "For ($i;1;5)\n<>t:=<>t+Character($a{$i})\n<>t:=<>t+Character($p->)\n<>u:=<>t\n<>u:=<>u+Character($i)\nEnd for"},
        {"NoText", "Declare longint($i)\n<>k:=5\nFor ($i;1;3)\n<>k:=<>k+Character(65)\nEnd for\n<>t:=\"b\""},
        {"Undefined", "Declare longint($i)\nFor ($i;1;3)\n<>q:=<>q+Character(65)\nEnd for\n<>t:=\"b\""},
        {"OtherVariable",
         "Declare longint($i)\n<>t:=\"a\"\n<>u:=\"b\"\nFor ($i;1;3)\n<>t:=<>u+Character(65+$i)\n<>u:=<>u+Character(97)\nEnd for"},
    };
    SuiteWorld world(methods);
    ASSERT_EQ(world.Failure(), "");
    ExpectDecodedLeavesTextsAsTokens(world, methods, 2);
}

// A text command's answer put in a text variable by a method's quick lines (the body given
// its texts where they lie) ends as its tokens leave it: each such command, with its last
// optional argument and without, constants, variables and parameters, Mac Roman characters,
// empty texts, positions out of range, answers past the most a text holds, a variable its
// own argument, a local, a process and an interprocess target, numbers read from elements
// and through pointers, and targets or operands of another kind (the line then raises or
// converts as its tokens do).
TEST(LanguageSuite, TextCommandsStoredInQuickLinesActAsTheirTokens) {
    const std::vector<SuiteMethod> methods = {
        {"Stored",
         "Declare longint($i)\n$s:=\"Éte quick brown fox\"\n<>t:=\"\"\n<>u:=\"\"\n<>v:=\"\"\n<>w:=\"\"\n<>x:=\"\"\n"
         "For ($i;1;24)\n<>t:=Substring($s;($i%22)-1;$i%5)\n<>u:=Substring($s;$i)\n<>v:=Replace text($s;\"o\";\"0Ö\")\n"
         "<>w:=Replace text($s;\"\";\"x\";$i%3)\n<>x:=Insert text($s;\"++\";$i-2)\n<>q:=<>q+Length(<>t+<>u+<>v+<>w+<>x)\n"
         "<>x:=Delete text($s;$i-3;$i%4)\n<>w:=Overwrite text($s;\"##\";$i-1)\n<>v:=Replace text($s;\"E\";\"e\";$i%2)\n"
         "<>k:=<>k+Length(<>t+<>u+<>v+<>w+<>x)\nEnd for"},
        {"Own",
         "Declare longint($i)\n<>t:=\"abcdefgh\"\nFor ($i;1;6)\n<>t:=Substring(<>t;2)\n<>u:=Insert text(<>t;<>t;2)\nEnd for\n"
         "r:=\"xyz\"\nFor ($i;1;3)\nr:=Replace text(r;\"y\";r)\nEnd for\n<>r:=r\nDeclare text($x)\n$x:=\"k\"\n"
         "For ($i;1;4)\n$x:=Insert text($x;\"ab\";$i)\n$y:=Delete text($x;$i;1)\nEnd for\n<>s:=$x+\"/\"+$y"},
        {"Most",
         "Declare longint($i)\n$t:=\"abcdefghij\"*3300\n<>u:=\"\"\n<>v:=\"\"\nFor ($i;1;3)\n<>u:=Replace text($t;\"a\";\"AA\")\n"
         "<>v:=Insert text($t;\"xy\";$i)\n<>t:=Substring($t;31990+$i;20)\nEnd for\n<>q:=Length(<>u)+Length(<>v)"},
        {"TextOf", "Declare longint($i)\nFor ($i;1;3)\n<>t:=Substring($1;$i;2)\n<>u:=Replace text($1;$2;\"-\")\nEnd for"},
        {"Parameters", "Declare longint($i)\nFor ($i;1;2)\nTextOf(\"abcabc\";\"b\")\nEnd for"},
        {"Reads",
         "Declare longint($i)\nArray longint($a;3)\n$a{1}:=2\n$a{2}:=3\n$a{3}:=1\n$n:=2\n$p:=->$n\n$s:=\"abcdef\"\n<>t:=\"\"\n"
         "For ($i;1;3)\n<>t:=Substring($s;$a{$i};2)\n<>u:=Substring($s;$p->)\n<>v:=Delete text($s;$i;$p->)\nEnd for"},
        {"Kinds",
         "Declare longint($i)\n<>k:=5\n$n:=3\nFor ($i;1;3)\n<>k:=Substring(\"abc\";$i)\n<>q:=Substring(\"abc\";2)\n"
         "<>t:=Substring(\"abcdef\";$i;$n)\nEnd for"},
        {"NoTextOperand", "Declare longint($i)\n$n:=5\n<>t:=\"a\"\nFor ($i;1;3)\n<>t:=Substring($n;1;2)\nEnd for\n<>u:=\"b\""},
        {"NoNumberOperand", "Declare longint($i)\n$n:=\"5\"\n<>t:=\"a\"\nFor ($i;1;3)\n<>t:=Substring(\"abc\";$n)\nEnd for\n<>u:=\"b\""},
        {"DeclaredTarget", "Declare longint($i;$k)\n<>t:=\"a\"\nFor ($i;1;3)\n$k:=Substring(\"abc\";$i)\nEnd for\n<>u:=\"b\""},
    };
    SuiteWorld world(methods);
    ASSERT_EQ(world.Failure(), "");
    ExpectDecodedLeavesTextsAsTokens(world, {"Stored", "Own", "Most", "Parameters", "Reads", "Kinds", "NoTextOperand",
                                             "NoNumberOperand", "DeclaredTarget"}, 2);
}

// Text commands called in decoded lines, their arguments walked as their syntax was checked
// once, answer as their tokens do: each of those that only answer, with its last optional
// argument and without, texts lent and copied, Mac Roman characters, empty texts, positions
// out of range, texts past the most a text holds, arguments of the wrong kind (a separate
// method each, as each ends its method), an error in an argument, more arguments than the
// syntax takes, and each kept call met again with another kind; the calls of text constants
// given as a method's arguments and in another command's list too.
TEST(LanguageSuite, TextCommandsCalledInDecodedLinesActAsTheirTokens) {
    const std::vector<SuiteMethod> methods = {
        {"Answers",
         "$t:=\"Éte quick brown fox\"\n<>t:=Substring($t;3)+Substring($t;0;4)+Substring($t;30;2)+Substring($t;2;-1)\n"
         "<>u:=Uppercase($t)+Lowercase(\"ÀBC\")+Character(142)+Character(65+256)+Value to text(Position(\"q\";$t))\n"
         "<>k:=Position(\"\";$t)+Position(\"QUICK\";$t)*10+Position(\"z\";$t)*100+Length($t)*1000\n"
         "<>v:=Replace text($t;\"o\";\"0\")+Replace text($t;\"o\";\"\";1)+Replace text($t;\"\";\"x\")\n"
         "<>w:=Insert text($t;\"++\";4)+Delete text($t;2;3)+Overwrite text($t;\"##\";18)+Insert text($t;\"!\";99)\n"
         "<>q:=Character code($t)+Character code(\"\")*2+Text to number(\"12.5x\")+Text to number($t)\n"
         "<>x:=Value to text(3.25)+Value to text(7;\"##0.00\")+Value to text(-2)"},
        {"Most",
         "$t:=\"abcdefghij\"*3300\n<>k:=Length($t)+Position(\"j\";$t)\n<>t:=Substring($t;31990;20)\n"
         "<>u:=Replace text($t;\"a\";\"AA\")\n<>q:=Length(<>u)\n<>v:=Insert text($t;\"x\";2)\n<>r:=Length(<>v)"},
        {"Kinds",
         "<>t:=\"\"\n<>k:=0\nFor ($i;1;4)\nIf ($i%2=0)\n$x:=\"7\"\nElse\n$x:=7\nEnd if\n<>t:=<>t+Value to text($x)\n"
         "<>k:=<>k+Length(Value to text($x))\nEnd for"},
        {"WrongKind", "<>t:=\"a\"\n<>u:=Substring(5;1;2)\n<>t:=\"b\""},
        {"WrongNumber", "<>t:=\"a\"\n<>k:=Position(\"a\";\"b\")+Character(\"x\")\n<>t:=\"b\""},
        {"WrongLater", "<>t:=\"a\"\n<>u:=Replace text(\"abc\";\"b\";1)\n<>t:=\"b\""},
        {"ErrorInArgument", "<>t:=\"a\"\n<>u:=Substring(\"abc\";1+\"x\";2)\n<>t:=\"b\""},
        {"MoreArguments", "<>t:=\"abc\"\n<>k:=Length(<>t;2)\n<>u:=Substring(<>t;1;2;3)"},
        {"KeepTexts", "<>t:=$1\n<>u:=$2\n<>v:=$3"},
        {"InArguments",
         "KeepTexts(Substring(\"Éte quick brown\";3;5);"
         "Replace text(\"abcabc\";\"b\";\"xy\")+Insert text(\"ab\";\"--\";2);"
         "Overwrite text(\"abcdef\";\"##\";2)+Delete text(\"abcdef\";2;2))\n"
         "<>w:=Value to text(Length(Substring(\"abcdef\";2)))"},
    };
    SuiteWorld world(methods);
    ASSERT_EQ(world.Failure(), "");
    ExpectDecodedLeavesTextsAsTokens(world, methods, 2);
}

// Value commands among a method's arguments, their own arguments folding, answer at every pass
// and round as their tokens do: parts of an accented text, from beyond its end, of a negative
// count; dates moved over a month's end, beyond the years' end, from a null date, by a rounded
// real, from a date variable; commands' calls as their arguments; a division and a remainder by
// zero, which the folds leave to the operators. One that fails raises what its tokens raise, at
// the same pass: an argument of a kind its node refuses, too few arguments, a variable that
// stops being a number.
TEST(LanguageSuite, ValueCommandsAmongACallsArgumentsActAsTheirTokens) {
    const std::vector<SuiteMethod> methods = {
        {"KeepThree", "<>t:=$1\n<>u:=$2\n<>v:=$3"},
        {"KeepDates", "<>a:=$1\n<>b:=$2\n<>c:=$3\n<>d:=$4\n<>e:=$5"},
        {"Texts",
         "<>w:=\"\"\nFor ($i;1;3)\nKeepThree(Substring(\"àéîõü abc\";$i;2+$i);Substring(\"xyz\";$i*2;-1+$i);"
         "Substring(Substring(\"abcdef\";$i;4);2;1+$i))\n<>w:=<>w+<>t+<>u+<>v\nEnd for"},
        {"Dates",
         "$d:=!29/02/2024!\nFor ($i;1;3)\nKeepDates(Add to date(!31/01/2000!;0;$i;0);Add to date(!31/12/32767!;0;0;$i);"
         "Add to date(!00/00/00!;1;$i;1);Add to date(Add to date(!28/02/2024!;0;0;$i);$i;0;0);"
         "Add to date($d;-$i;0;0.5*$i))\nEnd for"},
        {"ByZero",
         "For ($i;1;3)\nKeepDates(Length(Substring(\"abc\";1/($i-2);2));Add to date(!01/01/2000!;0;0;$i%($i-2));1;2;3)\n"
         "End for"},
        {"WrongKind", "<>e:=1\nFor ($i;1;3)\nKeepDates(1;Length(Substring(1;2;3));2;3;4)\nEnd for\n<>e:=2"},
        {"WrongDate", "<>e:=1\nFor ($i;1;3)\nKeepDates(Add to date(\"x\";1;2;3);1;2;3;4)\nEnd for\n<>e:=2"},
        {"TooFew", "<>e:=1\nFor ($i;1;3)\nKeepDates(Add to date(!01/01/2000!;1;2);1;2;3;4)\nEnd for\n<>e:=2"},
        {"NoLongerANumber",
         "<>e:=1\n$x:=1\nFor ($i;1;3)\nKeepDates(Length(Substring(\"abcdef\";$x;2));1;2;3;<>e+1)\nIf ($i=2)\n$x:=\"a\"\n"
         "End if\nEnd for"},
    };
    SuiteWorld world(methods);
    ASSERT_EQ(world.Failure(), "");
    ExpectDecodedLeavesTextsAsTokens(world, {"Texts"}, 2);
    const std::pair<const char*, bool> runs[] = {{"Dates", false},    {"ByZero", false}, {"WrongKind", true},
                                                 {"WrongDate", true}, {"TooFew", true},  {"NoLongerANumber", true}};
    for (const auto& [method, fails] : runs) {
        const auto run = [&](bool decoded) {
            return RunLeaving(world, method, decoded, {"a", "b", "c", "d", "e"}, WithDateAndByte);
        };
        const std::string tokens = run(false);
        EXPECT_EQ(tokens.find("error 0 ") == std::string::npos, fails) << method << ": " << tokens;
        for (int round = 0; round < 2; ++round) EXPECT_EQ(run(true), tokens) << method;
    }
}

// Numbers given to value commands among a call's arguments, of every shape their plan lays
// out (a constant before a parenthesis, a parenthesis first, one alone, negated, nested, too
// deep to lay out) and of variables, a declared longint that wraps, parameters and reals,
// answer at every pass as their tokens do; a parenthesis that answers no number, and a
// variable that stops being one, fail as their tokens fail, at the same pass.
TEST(LanguageSuite, NumbersFoldedForValueCommandsActAsTheirTokens) {
    const std::vector<SuiteMethod> methods = {
        {"AddSix", "<>a:=<>a+$1\n<>b:=<>b+$2\n<>c:=<>c+$3\n<>d:=<>d+$4\n<>e:=<>e+$5\n<>f:=<>f+$6"},
        {"Zero", "<>a:=0\n<>b:=0\n<>c:=0\n<>d:=0\n<>e:=1\n<>f:=0"},
        {"Shapes",
         "Declare longint($n)\n$n:=2147483000\n$r:=-0.75\nZero\n"
         "For ($i;1;4)\n"
         "AddSix(Absolute value(1+($i%7));Absolute value(2*($r-0.25));Absolute value(10-($i%3));"
         "Absolute value(1+-($i*2));Absolute value(($i+1)*3);Absolute value((($n%4)+1)*$n))\n"
         "AddSix(Absolute value(($i));Absolute value(1-(2-(3-(4-(5-$i)))));Absolute value($n*65536*65536+$n);"
         "Absolute value(-$r+$n/3);Absolute value($1+($i*0.5));Absolute value(0.5*($1-$i)+-2))\n"
         "AddSix(Absolute value(($i%2)+($r*$n));Absolute value(((($i+1)))*2);Absolute value(-(1/0)+$i);"
         "Day of(Add to date(!31/01/2000!;0;1+($i%2);(($n%5)+$i)*2));Length(Substring(\"abcdefgh\";1+($i%3);($i*2)-1));"
         "Absolute value(3*(2+($1%$i))-($r))\n"
         "AddSix(Absolute value(-($i%4)*$r);Absolute value((1+($i*$n))-$1);Absolute value(2*(3*($i+$1)));"
         "Round($r*(1/3);$i);Absolute value($1);Absolute value(-$i))\n"
         "$n:=$n+300\n$r:=$r*-2\nEnd for"},
        {"NoNumberFirst", "Zero\nFor ($i;1;3)\nAddSix(1;2;3;4;5;Absolute value(($i<2)+1))\nEnd for\n<>e:=2"},
        {"NoNumberAfter", "Zero\nFor ($i;1;3)\nAddSix(1;2;3;4;5;Absolute value(1+($i>2)))\nEnd for\n<>e:=2"},
        {"StopsBeingANumber",
         "Zero\n$x:=1\nFor ($i;1;3)\nAddSix(1;2;3;4;5;Absolute value(2*($x+$i)))\nIf ($i=2)\n$x:=\"a\"\nEnd if\n"
         "End for"},
    };
    SuiteWorld world(methods);
    ASSERT_EQ(world.Failure(), "");
    const std::pair<const char*, bool> runs[] = {{"Shapes(5)", false},
                                                 {"Shapes(2.5)", false},
                                                 {"NoNumberFirst", true},
                                                 {"NoNumberAfter", true},
                                                 {"StopsBeingANumber", true}};
    for (const auto& [method, fails] : runs) {
        const auto run = [&](bool decoded) {
            return RunLeaving(world, method, decoded, {"a", "b", "c", "d", "e", "f"}, WithLongint);
        };
        const std::string tokens = run(false);
        EXPECT_EQ(tokens.find("error 0 ") == std::string::npos, fails) << method << ": " << tokens;
        for (int round = 0; round < 2; ++round) EXPECT_EQ(run(true), tokens) << method;
    }
}

// A value command's numbers, laid out once with its call's plan, follow the line's tokens
// when they change between two runs: in place (the same handle and size, other operators and
// constants), and in another handle of another shape.
TEST(LanguageSuite, ALineWhoseFoldedArgumentsChangeBetweenTwoRunsFoldsItsNewTokens) {
    SuiteWorld world(std::vector<SuiteMethod>{{"Echo", "$0:=$1"}});
    ASSERT_EQ(world.Failure(), "");
    std::vector<lang::CodeHandle> codes = {method_runner::ParseLine("For ($i;1;3)"),
                                           method_runner::ParseLine("<>r:=<>r+Echo(Length(Substring(\"abcdefgh\";1+($i%3))))"),
                                           method_runner::ParseLine("End for")};
    const Handle lines = mac::NewHandle(int32_t(codes.size() * 4));
    const auto place = [&](size_t n) {
        const uint32_t id = uint32_t(codes[n]);
        std::memcpy(mac::HandleData(lines) + n * 4, &id, 4);
    };
    for (size_t n = 0; n < codes.size(); ++n) place(n);
    const auto runs = [&](const char* line, double expected) {
        world.RunLine("<>r:=0");
        int16_t error = 0;
        SuiteWorld::Run([&] {
            lang::CallMethod(lines, -3, 0, 0, 0, 0, 0, -1, 0, 0);
            error = lang::PendingRuntimeError();
            lang::ClearPendingRuntimeError();
        });
        EXPECT_EQ(error, 0) << line;
        const Answer r = world.RunLine("vAnswer:=<>r");
        EXPECT_TRUE(r.ok) << line << ": " << r.failure;
        EXPECT_EQ(r.number, expected) << line;
    };
    runs("1+($i%3)", 7 + 6 + 8);
    const char* const inPlace = "<>r:=<>r+Echo(Length(Substring(\"abcdefgh\";9-($i*2))))";
    const lang::CodeHandle other = method_runner::ParseLine(inPlace);
    ASSERT_EQ(mac::GetHandleSize(other), mac::GetHandleSize(codes[1]));
    std::memcpy(mac::HandleData(codes[1]), mac::HandleData(other), size_t(mac::GetHandleSize(other)));
    mac::DisposeHandle(other);
    runs(inPlace, 2 + 4 + 6);
    const char* const replaced = "<>r:=<>r+Echo(Length(Substring(\"abcdefgh\";(($i+1)*2)-$i-1)))";
    mac::DisposeHandle(codes[1]);
    codes[1] = method_runner::ParseLine(replaced);
    place(1);
    runs(replaced, 7 + 6 + 5);
    for (const lang::CodeHandle code : codes) mac::DisposeHandle(code);
    mac::DisposeHandle(lines);
}

// Position of one text in another computed in a method's quick lines (its body given the
// texts where they lie) answers as the command does from the tokens: constants, variables
// and parameters named alone, in assignments and conditions, case and diacritics as the
// comparison folds them, empty texts, patterns longer than the text and than 32 characters,
// texts past the most a text holds, the characters of longint and real codes (past 255 too),
// and operands that are no text or no code (the line then raises).
TEST(LanguageSuite, PositionsInQuickLinesAnswerAsTheirCommands) {
    const std::vector<SuiteMethod> methods = {
        {"Positions",
         "Declare longint($i;$n)\n$t:=\"The quick brown fox jumps over the lazy dog, Émile\"\n$n:=0\n<>r:=0\n"
         "For ($i;1;40)\n$u:=Character(97+($i%26))\n$n:=$n+Position(\"q\";$t)+(Position(\"QUICK\";$t)*2)+(Position($u;$t)*3)\n"
         "If (Position($u;$t)=0)\n<>r:=<>r+1\nEnd if\n$n:=$n+Position(\"émi\";$t)+Position(\"\";$t)+Position($t;$u)\n"
         "$n:=$n+Position(\"the quick brown fox jumps over the lazy dog\";$t)+Position(\"x\";\"\")\n"
         "$n:=$n+Position(Character(97+($i%26));$t)+(Position($u;Character(($i*3)+65.4))*7)\n"
         "$n:=$n+Position(Character(256+$i+64);Character($i+64))+Position(Character(0);$t)\nEnd for\n<>k:=$n"},
        {"PosOf", "$0:=Position($1;$2)+(Position(\"b\";$2)*100)"},
        {"OfParameters",
         "<>k:=0\nFor ($i;1;5)\n<>k:=<>k+PosOf(\"c\";\"abcabc\")+PosOf(\"\";\"b\")+PosOf(\"zz\";\"\")\nEnd for"},
        {"Long", "$t:=\"abcdefghij\"*3300\n$t:=$t+\"z\"\n<>k:=Position(\"j\";$t)+Position(\"z\";$t)"},
        {"NoText", "$x:=5\n<>k:=1\n<>k:=Position(\"a\";$x)\n<>r:=2"},
        {"NoTextParameter", "<>k:=1\n<>k:=PosOf(3;\"abc\")\n<>r:=2"},
        {"NoCode", "<>k:=1\n<>k:=Position(Character(\"a\");\"abc\")\n<>r:=2"},
    };
    SuiteWorld world(methods);
    ASSERT_EQ(world.Failure(), "");
    ExpectDecodedLeavesTextsAsTokens(world, {"Positions", "OfParameters", "Long", "NoText", "NoTextParameter", "NoCode"});
}

// A number field written in a loop's quick lines, of a record loaded from the file and of a new
// one, is saved as the tokens save it: read back after the record is unloaded, found by its new
// value (the indexed field's new key found, its old key not), Old reading the loaded value or
// empty, Modified record seeing the change.
TEST(LanguageSuite, NumberFieldsWrittenInQuickLinesAreSavedAndFoundByTheirNewValue) {
    struct Case {
        const char* field;
        bool loaded;
    };
    const Case cases[] = {{"N", true}, {"R", true}, {"I", true}, {"K", true},
                          {"N", false}, {"R", false}, {"I", false}, {"K", false}};
    std::vector<std::string> names, texts;
    for (const Case& c : cases) {
        const std::string f = std::string("[Q]") + c.field;
        const int32_t final = (c.loaded ? 10 : 0) + 15;
        names.push_back(std::string("Touch") + c.field + (c.loaded ? "Loaded" : "New"));
        // A loaded record is made writable in place by a first change of another field (its
        // previous state kept), so that the loop's writes are all quick ones.
        texts.push_back(std::string(c.loaded ? "Query([Q];[Q]K=10)\n[Q]S:=3\n" : "Create record([Q])\n") +
                        "For ($i;1;5)\n" + f + ":=" + f + "+$i\nEnd for\n" +
                        "<>a:=Modified record([Q])\n<>b:=Old(" + f + ")\nSave record([Q])\nUnload record([Q])\n" +
                        "Query([Q];" + f + "=" + std::to_string(final) + ")\n<>c:=Records in selection([Q])\n" +
                        "<>d:=" + f + "\nQuery([Q];" + f + "=10)\n<>e:=Records in selection([Q])\n" +
                        "All records([Q])\n<>f:=Records in selection([Q])");
    }
    std::vector<SuiteMethod> methods = {
        {"Seed",
         "All records([Q])\nDelete selection([Q])\nCreate record([Q])\n[Q]N:=10\n[Q]R:=10\n[Q]I:=10\n[Q]K:=10\n"
         "Save record([Q])\nUnload record([Q])"}};
    for (size_t i = 0; i < names.size(); ++i) methods.push_back({names[i].c_str(), texts[i].c_str()});
    const std::vector<SuiteTable> tables = {
        {"Q", {{"N", lang::kFieldLongint}, {"R", lang::kFieldReal}, {"I", lang::kFieldInteger},
               {"K", lang::kFieldLongint}, {"S", lang::kFieldLongint}}}};
    SuiteWorld world(methods, tables);
    ASSERT_EQ(world.Failure(), "");
    world.RunLine("Set index([Q]K;True)");
    while (!IndexRequests().empty() || IndexBuildRunningFor(world.MoreTables()[0])) RunSchedulerRound(false);
    ASSERT_TRUE(lang::IsIndexedField(world.MoreTables()[0], 4));
    for (size_t i = 0; i < names.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(names[i]);
        const auto run = [&](bool decoded) {
            lang::UseDecodedLines(decoded);
            world.RunLine("Seed");
            return RunLeaving(world, names[i].c_str(), decoded, {"a", "b", "c", "d", "e", "f"},
                              [](std::ostream& out, const lang::LangValue& v) { out << "/" << int(v.U8(lang::kOffPayload)); });
        };
        const auto number = [](double d) {
            std::ostringstream out;
            out << std::hexfloat << d;
            return out.str();
        };
        const double was = c.loaded ? 10 : 0;
        const bool real = std::string(c.field) == "R";
        // Changed (true), Old the loaded value or empty, the new value found once, the old key
        // found only in the other record, one record more for a new one.
        const std::string want = "error 0 a 6:" + number(std::bit_cast<double>(uint64_t(1))) + "/1 b " +
                                 (real ? "1:" + number(was) + "/0" : "9:" + number(std::bit_cast<double>(uint64_t(was))) +
                                                                        "/" + std::to_string(int(was))) +
                                 " c 1:0x1p+0/0 d 1:" + number(was + 15) + "/0 e 1:" + number(c.loaded ? 0 : 1) +
                                 "/0 f 1:" + number(c.loaded ? 1 : 2) + "/0";
        const std::string tokens = run(false);
        EXPECT_EQ(tokens, want);
        EXPECT_EQ(run(true), want);
    }
}

// What a user sees of number fields written in a loop's quick lines is what the tokens leave:
// a new record made in the loop, its fields first written in quick lines, relates by its old
// key as the empty record's (0: the first write marks its previous state as the empty record)
// and reads as changed; a loaded record past its first change reads as changed, its loaded
// values as old, its sum from the records while unsaved, and is saved and found by its new
// keys, in a loop and in a method applied to a selection.
TEST(LanguageSuite, NumberFieldWritesInQuickLinesLeaveWhatTheirTokensLeave) {
    const std::vector<SuiteMethod> methods = {
        {"Seed",
         "All records([P])\nDelete selection([P])\nAll records([Q])\nDelete selection([Q])\nFor ($i;0;5)\n"
         "Create record([P])\n[P]K:=$i\n[P]V:=100+$i\nSave record([P])\nEnd for\nFor ($i;1;5)\nCreate record([Q])\n"
         "[Q]N:=$i\n[Q]R:=$i/2\n[Q]K:=10*$i\nSave record([Q])\nEnd for\nUnload record([Q])\nUnload record([P])"},
        {"NewInLoop",
         "<>a:=0\n<>b:=0\n<>c:=0\n<>d:=0\nFor ($i;1;5)\nCreate record([Q])\n[Q]L:=$i\n[Q]N:=$i*3\n[Q]K:=[Q]N+[Q]L\n"
         "Old related one([Q]L)\n<>a:=<>a+Records in selection([P])+[P]V\nRelate one([Q]L)\n<>b:=<>b+[P]V\n"
         "[Q]T:=\"x\"\n<>c:=<>c+Old([Q]N)+Old([Q]K)\nIf (Modified record([Q]))\n<>d:=<>d+1\nEnd if\nSave record([Q])\n"
         "End for\nQuery([Q];[Q]K=20)\n<>e:=Records in selection([Q])+[Q]N\nAll records([Q])\n<>f:=Sum([Q]K)"},
        {"LoadedInLoop",
         "<>a:=0\n<>b:=0\n<>c:=0\nAll records([Q])\nFor ($i;1;Records in selection([Q]))\n"
         "Goto selected record([Q];$i)\n[Q]S:=$i\n[Q]N:=[Q]N+$i\n[Q]K:=[Q]K+1\n[Q]R:=[Q]R*2\n[Q]L:=[Q]N%4\n"
         "<>a:=<>a+Old([Q]N)+Old([Q]K)+Old([Q]R)+Old([Q]L)\nIf (Modified record([Q]))\n<>b:=<>b+1\nEnd if\n"
         "If ($i=5)\n<>c:=Sum([Q]K)\nEnd if\nSave record([Q])\nEnd for\n"
         "Query([Q];[Q]K=21)\n<>d:=Records in selection([Q])+[Q]N\nQuery([Q];[Q]K=20)\n<>e:=Records in selection([Q])\n"
         "All records([Q])\n<>f:=Sum([Q]N)+Sum([Q]K)"},
        {"Bump", "[Q]S:=1\nFor ($j;1;3)\n[Q]N:=[Q]N+$j\n[Q]K:=[Q]K+1\nEnd for"},
        {"Applied",
         "All records([Q])\nApply to selection([Q];Bump)\nQuery([Q];[Q]K=23)\n<>a:=Records in selection([Q])+[Q]N\n"
         "Query([Q];[Q]K=20)\n<>b:=Records in selection([Q])\nAll records([Q])\n<>c:=Sum([Q]S)\n<>d:=Sum([Q]N)\n"
         "<>e:=Sum([Q]K)\n<>f:=Records in selection([Q])"},
    };
    const std::vector<SuiteTable> tables = {
        {"P", {{"K", lang::kFieldLongint}, {"V", lang::kFieldLongint}}},
        {"Q", {{"N", lang::kFieldLongint}, {"R", lang::kFieldReal}, {"K", lang::kFieldLongint},
               {"S", lang::kFieldLongint}, {"T", lang::kFieldAlpha, 10}, {"L", lang::kFieldLongint}}}};
    SuiteWorld world(methods, tables);
    ASSERT_EQ(world.Failure(), "");
    const int16_t p = world.MoreTables()[0], q = world.MoreTables()[1];
    // [Q]L relates to [P]K.
    const Handle definitions = StateTableDefinitions(q);
    FieldDefinition link{};
    ASSERT_TRUE(LoadRecordFieldDefinition(definitions, 6, &link));
    link.relatedTable = p;
    link.relatedField = 1;
    std::memcpy(CacheHandleData(definitions) + FieldDefinitionOffset(6), &link, sizeof link);
    world.RunLine("Set index([P]K;True)");
    world.RunLine("Set index([Q]K;True)");
    while (!IndexRequests().empty() || IndexBuildRunningFor(p) || IndexBuildRunningFor(q)) RunSchedulerRound(false);
    ASSERT_TRUE(lang::IsIndexedField(p, 1) && lang::IsIndexedField(q, 3));
    // The new record's old key 0 (P's record 0 found: 101 a record), its new key relating
    // (100+$i); the loaded record's sum read from the records while it is changed (155, not the
    // index's 154).
    struct Row {
        const char* method;
        const char* want;
    };
    const Row rows[] = {
        {"NewInLoop", "error 0 a 1:0x1.f9p+8 b 1:0x1.018p+9 c 1:0x0p+0 d 1:0x1.4p+2 e 1:0x1p+2 f 1:0x1.a4p+7"},
        {"LoadedInLoop", "error 0 a 1:0x1.59p+7 b 1:0x1.4p+2 c 1:0x1.36p+7 d 1:0x1.4p+2 e 1:0x0p+0 f 1:0x1.72p+7"},
        {"Applied", "error 0 a 1:0x1.2p+3 b 1:0x0p+0 c 1:0x1.4p+2 d 1:0x1.68p+5 e 1:0x1.4ap+7 f 1:0x1.4p+2"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.method);
        const auto run = [&](bool decoded) {
            lang::UseDecodedLines(decoded);
            world.RunLine("Seed");
            return RunLeaving(world, row.method, decoded, {"a", "b", "c", "d", "e", "f"});
        };
        EXPECT_EQ(run(false), row.want);
        EXPECT_EQ(run(true), row.want);
        EXPECT_EQ(run(true), row.want);
    }
}

// What a method leaves, run with its lines decoded or from its tokens: its error, then each
// interprocess variable named, its kind, its text or its real payload and its change count;
// the variables go after.
std::string RunLeavingEach(SuiteWorld& world, const char* method, bool decoded,
                           std::initializer_list<const char*> names) {
    lang::UseDecodedLines(decoded);
    world.RunLine(method);
    std::ostringstream out;
    out << "error " << world.lastError;
    SuiteWorld::Run([&] {
        for (const char* name : names) {
            lang::LangValue v;
            lang::GetVariable(lang::kScopeInterprocess, SuiteWorld::Name(name).data(), &v, 0);
            out << " " << name << " " << int(v.Kind()) << ":";
            if (v.Kind() == lang::kKindText) {
                const Handle h = v.HandleAt(lang::kOffTextHandle);
                out << v.U16(lang::kOffTextLength) << "/" << (h != 0 ? mac::GetHandleSize(h) : -1);
            } else {
                out << v.Real(lang::kOffPayload);
            }
            const Handle record =
                lang::FindVariableRecord(lang::InterprocessVariables(), SuiteWorld::Name(name).data());
            out << " changed " << (record != 0 ? lang::VariableRecordChangeCount(record) : 0);
            lang::ClearValue(v);
            lang::DeleteVariable(lang::InterprocessVariables(), SuiteWorld::Name(name).data());
        }
    });
    lang::UseDecodedLines(true);
    return out.str();
}

// Commands among the quick lines of a loop leave what their tokens leave, and so do the quick
// lines after them: variables cleared that no quick line names (of each scope, holding a text,
// missing before the first pass), and cleared ones that a quick line reads (a text whose length
// it takes, under another spelling too, an element, one named by a text, which deletes it, one a
// pointer designates), an array made anew that the quick lines read, a variable a quick line
// reads given a text by a line as before, and a field read after each query of its table.
TEST(LanguageSuite, CommandsAmongQuickLinesLeaveWhatTheirTokensLeave) {
    const std::vector<SuiteMethod> methods = {
        {"Fill", "<>t:=\"abcdef\"*$1\n<>z:=\"xy\"*$1\n<>r:=$1"},
        {"Unnamed",
         "<>a:=0\n<>b:=0\n<>c:=0\n$k:=2\nFor ($i;1;40)\nFill($i)\n<>a:=<>a+$i\nClear variable(<>z)\n"
         "<>b:=<>b+(<>a*$k)\nClear variable(vGone)\nClear variable($gone)\n<>c:=<>c+<>b-$i\nEnd for\n"
         "<>d:=Length(<>t)"},
        {"Named",
         "<>a:=0\n<>b:=0\nFor ($i;1;6)\nFill($i)\n<>a:=<>a+Length(<>t)\nClear variable(<>t)\n<>b:=<>b+Length(<>t)\n"
         "End for"},
        {"Counted",
         "<>a:=0\n<>b:=0\nFor ($i;1;6)\n<>r:=$i\n<>a:=<>a+<>r\nClear variable(<>r)\n<>r:=<>r+$i\n<>b:=<>b+<>r\nEnd for"},
        {"Spelled",
         "<>a:=0\n<>b:=0\nFor ($i;1;6)\n<>r:=$i\n<>a:=<>a+<>r\nClear variable(<>R)\n<>r:=<>r+$i\n<>b:=<>b+<>r\nEnd for"},
        {"Element",
         "Array longint(<>la;4)\n<>a:=0\nFor ($i;1;6)\n<>la{2}:=$i\n<>a:=<>a+<>la{2}\nClear variable(<>la{2})\n"
         "<>a:=<>a+<>la{2}\nEnd for\n<>b:=<>la{2}"},
        {"ByText",
         "<>a:=0\nvq:=0\nFor ($i;1;6)\nvq:=vq+$i\nClear variable(\"vq\")\nvq:=$i\n<>a:=<>a+vq\nEnd for\n<>b:=vq"},
        {"Pointed",
         "<>a:=0\n<>b:=0\n<>p:=-><>r\nFor ($i;1;6)\nFill($i)\n<>a:=<>a+<>p->\nClear variable(<>r)\n"
         "<>b:=<>b+<>p->\nEnd for"},
        {"MadeAnew",
         "<>a:=0\nFor ($i;1;8)\nArray longint(<>la;$i*50)\n<>la{$i}:=$i\n<>a:=<>a+<>la{$i}+<>la{1}+<>la{$i*50}\n"
         "End for\n<>b:=Size of array(<>la)"},
        {"Kinds",
         "<>a:=0\n<>b:=0\nFor ($i;1;8)\n<>r:=$i*2\n<>a:=<>a+<>r\n<>r:=Substring(\"abcdef\";1;$i%4)\n"
         "<>b:=<>b+Length(<>r)\n<>r:=$i\n<>a:=<>a+<>r\nEnd for"},
        {"Queried",
         "All records([Visits])\nDelete selection([Visits])\nFor ($i;1;3)\nCreate record([Visits])\n"
         "[Visits]Count:=$i\nSave record([Visits])\nEnd for\n<>a:=0\nFor ($i;1;9)\n"
         "Query([Visits];[Visits]Count=(($i%3)+1))\n<>a:=(<>a*10)+[Visits]Count+Records in selection([Visits])\n"
         "End for"},
    };
    SuiteWorld world(methods);
    ASSERT_EQ(world.Failure(), "");
    for (const SuiteMethod& method : methods) {
        SCOPED_TRACE(method.name);
        const auto run = [&](bool decoded) {
            return RunLeavingEach(world, method.name, decoded, {"a", "b", "c", "d", "r", "t", "z"});
        };
        const std::string tokens = run(false);
        EXPECT_EQ(run(true), tokens);
        EXPECT_EQ(run(true), tokens);
    }
}

// A command that keeps the walk's slots makes the yields any command's line makes: a loop
// clearing a variable no quick line names counts, pass after pass, the yields and clock
// readings of the same loop clearing one a quick line names (whose slots are found again),
// with the clock read at every point of the pass in turn.
TEST(LanguageSuite, ACommandKeepingTheSlotsMakesTheYieldsOfAnyCommand) {
    static std::vector<std::string> seen;
    static size_t call;
    int32_t& readings = CountingFrozenClock::readings;
    const std::vector<SuiteMethod> methods = {
        {"Kept",
         "Array longint(<>list;1)\n<>a:=0\n<>b:=0\nFor ($i;1;60)\nInsert element(<>list;1)\n<>a:=<>a+$i\n"
         "Clear variable(<>z)\n<>b:=<>b+<>a\n<>c:=<>b%7\nEnd for"},
        {"Found",
         "Array longint(<>list;1)\n<>a:=0\n<>b:=0\nFor ($i;1;60)\nInsert element(<>list;1)\n<>a:=<>a+$i\n"
         "Clear variable(<>z)\n<>b:=<>b+<>a\n<>c:=<>b%7\nEnd for\n<>z:=<>c"}};
    SuiteWorld world(methods);
    ASSERT_EQ(world.Failure(), "");
    const lang::CommandBody insert = lang::InstalledCommandBody(227);
    ASSERT_TRUE(lang::InstallCommandBody(227, [](lang::CommandCall&, std::span<const int32_t>) {
        uint32_t& left = *kernel_cells::yield.yieldsBeforeClock;
        lang::LangValue b;
        lang::GetVariable(lang::kScopeInterprocess, SuiteWorld::Name("b").data(), &b, 0);
        // The readings counted from the loop's first pass (the methods' starts differ).
        if (call == 0) readings = 0;
        seen.push_back(std::to_string(int32_t(b.Real(lang::kOffPayload))) + " left " + std::to_string(left) +
                       " read " + std::to_string(readings));
        // 0 to 12 in turn, so that each point of a pass reads the clock in some pass.
        left = uint32_t(call++ % 13);
    }));
    const CountingFrozenClock clock;
    std::vector<std::string> runs[2];
    for (size_t k = 0; k < 2; ++k) {
        seen.clear();
        call = 0;
        readings = 0;
        world.RunLine(methods[k].name);
        EXPECT_EQ(world.lastError, 0) << methods[k].name;
        runs[k] = seen;
    }
    lang::InstallCommandBody(227, insert);
    EXPECT_EQ(runs[0].size(), 60u);
    EXPECT_EQ(runs[0], runs[1]);
}

// The lines after a call that moved a block a slot had found, and after a command changing a
// variable a slot names, start as any line after a statement does, their slots found again:
// pass after pass (the clock read at every point of the pass in turn, the line after the call
// calling a value function) the yields left and the clock readings are those of that start.
TEST(LanguageSuite, LinesAfterACallMovingASlotsBlockMakeTheYieldsOfAnyLineStart) {
    static std::vector<std::string> seen;
    static size_t call;
    int32_t& readings = CountingFrozenClock::readings;
    const std::vector<SuiteMethod> methods = {
        {"Move", "<>m:=\"a text\"*$1\n<>m:=$1"},
        {"Moved",
         "Array longint(<>list;1)\n<>a:=0\n<>b:=0\nFor ($i;1;39)\nInsert element(<>list;1)\n<>a:=<>a+$i\nMove($i)\n"
         "<>b:=<>b+<>m+Sine($i)\nClear variable(<>z)\n<>c:=<>b+<>a\n<>z:=<>c\nEnd for"}};
    SuiteWorld world(methods);
    ASSERT_EQ(world.Failure(), "");
    const lang::CommandBody insert = lang::InstalledCommandBody(227);
    ASSERT_TRUE(lang::InstallCommandBody(227, [](lang::CommandCall&, std::span<const int32_t>) {
        uint32_t& left = *kernel_cells::yield.yieldsBeforeClock;
        lang::LangValue c;
        lang::GetVariable(lang::kScopeInterprocess, SuiteWorld::Name("c").data(), &c, 0);
        if (call == 0) readings = 0;
        seen.push_back(std::to_string(int32_t(c.Real(lang::kOffPayload))) + ":" + std::to_string(left) + "/" +
                       std::to_string(readings));
        left = uint32_t(call++ % 13);
    }));
    const CountingFrozenClock clock;
    call = 0;
    readings = 0;
    world.RunLine("Moved");
    lang::InstallCommandBody(227, insert);
    EXPECT_EQ(world.lastError, 0);
    std::string passes;
    for (const std::string& pass : seen) passes += pass + " ";
    // Each pass's value of <>c, yields left and readings.
    EXPECT_EQ(passes,
              "0:0/0 2:0/11 7:0/20 13:0/28 21:0/35 30:0/41 41:0/47 56:0/50 73:0/52 91:0/53 111:0/53 132:1/53 155:2/53 "
              "182:3/53 211:0/63 241:0/72 273:0/80 306:0/87 341:0/93 380:0/99 420:0/102 463:0/104 507:0/105 552:0/105 "
              "600:1/105 649:2/105 702:3/105 757:0/115 813:0/124 871:0/132 930:0/139 991:0/145 1056:0/151 1123:0/154 "
              "1191:0/156 1261:0/157 1332:0/157 1405:1/157 1482:2/157 ");
}

// A value function of a variable, one step in quick lines, makes the yields and clock readings
// the variable's read and the function's step make, pass after pass, with the clock read at
// every point of the pass in turn.
TEST(LanguageSuite, AValueFunctionOfAVariableMakesTheYieldsOfItsTwoSteps) {
    static std::vector<std::string> seen;
    static size_t call;
    int32_t& readings = CountingFrozenClock::readings;
    const std::vector<SuiteMethod> methods = {
        {"OfVariables",
         "Declare real($x)\nArray longint(<>list;1)\n<>b:=0\nFor ($i;1;26)\nInsert element(<>list;1)\n$x:=$i/3\n"
         "<>b:=<>b+Sine($i)+Square root($x)\n<>c:=<>b+Cosine($x)\nEnd for"}};
    SuiteWorld world(methods);
    ASSERT_EQ(world.Failure(), "");
    const lang::CommandBody insert = lang::InstalledCommandBody(227);
    ASSERT_TRUE(lang::InstallCommandBody(227, [](lang::CommandCall&, std::span<const int32_t>) {
        uint32_t& left = *kernel_cells::yield.yieldsBeforeClock;
        if (call == 0) readings = 0;
        seen.push_back(std::to_string(left) + "/" + std::to_string(readings));
        left = uint32_t(call++ % 13);
    }));
    const CountingFrozenClock clock;
    call = 0;
    readings = 0;
    world.RunLine("OfVariables");
    lang::InstallCommandBody(227, insert);
    EXPECT_EQ(world.lastError, 0);
    std::string passes;
    for (const std::string& pass : seen) passes += pass + " ";
    // Each pass's yields left and readings, as the two steps make them.
    EXPECT_EQ(passes,
              "0/0 0/8 0/15 0/21 0/27 0/33 0/39 0/42 1/42 2/42 3/42 4/42 5/42 6/42 0/50 0/57 0/63 0/69 0/75 0/81 "
              "0/84 1/84 2/84 3/84 4/84 5/84 ");
}

// Another process run by a command that keeps the slots (here, started from its body) may
// change what they found: the quick lines after it find their variables again and leave what
// their tokens leave.
TEST(LanguageSuite, QuickLinesAfterACommandDuringWhichAnotherProcessRanFindTheirVariablesAgain) {
    static lang::CommandBody clear;
    static int32_t calls;
    const std::vector<SuiteMethod> methods = {
        {"Changed", "<>a:=0\n<>b:=0\nFor ($i;1;6)\n<>a:=<>a+$i\nClear variable(<>z)\n<>b:=<>b+<>a\nEnd for"}};
    SuiteWorld world(methods);
    ASSERT_EQ(world.Failure(), "");
    const lang::CommandTraits& traits = lang::CommandTraitsOf(89);
    ASSERT_TRUE(traits.changesNamedOnly);
    clear = lang::InstalledCommandBody(traits.body);
    ASSERT_NE(clear, nullptr);
    // At the third pass, a process that makes <>a a text runs while the body waits for its start.
    ASSERT_TRUE(lang::InstallCommandBody(traits.body, [](lang::CommandCall& call, std::span<const int32_t> selectors) {
        clear(call, selectors);
        if (++calls != 3) return;
        const uint8_t name[] = "\x07" "changer";
        LaunchProcess(
            [] {
                lang::LangValue text = lang::UndefinedValue();
                lang::SetValueToText(SuiteWorld::Name("abc").data(), text);
                lang::SetVariable(lang::kScopeInterprocess, SuiteWorld::Name("a").data(), &text, 0);
                EndCurrentProcess();
            },
            1, int32_t(kDefaultProcessStackSize), name, false, kOrdinaryProcessKind);
    }));
    std::string left[2];
    for (const bool decoded : {false, true}) {
        calls = 0;
        left[decoded] = RunLeavingEach(world, "Changed", decoded, {"a", "b", "z"});
    }
    lang::InstallCommandBody(traits.body, clear);
    EXPECT_EQ(left[0].substr(0, 9), "error 15 ") << left[0];
    EXPECT_EQ(left[1], left[0]);
}

// The quick lines after a line calling a method go on with the variables found before the
// call only when it changed none of them in a way that could leave them stale: a callee
// remaking, retyping or resizing what they found, or a call of the method itself whose own
// walk found its locals, leaves them to be found again, and so does one moving the record of a
// variable they found (or the block of the caller's parameters); a call added to its variable stores
// the sum where the variable was read only when the call moved nothing and the variable is the
// target. Each method leaves what its tokens leave.
TEST(LanguageSuite, QuickLinesAfterACallActAsTheirTokensWhateverTheCallChanged) {
    const std::vector<SuiteMethod> methods = {
        {"Remake", "<>a:=\"a text\"\n<>c:=$1\n<>a:=$1*10"},
        {"Retype", "If ($1=4)\n<>a:=\"text\"\nEnd if"},
        {"Fix", "If ($1=3)\nDeclare longint(<>b)\nEnd if\n$0:=$1"},
        {"Grow", "Insert element(<>la;1)\n<>la{1}:=$1"},
        {"Aim", "<>p:=-><>d"},
        {"Same", "$0:=$1"},
        {"Down", "$n:=$1\nIf ($n>0)\n$r:=Down($n-1)\n$r:=$r+($n*3)\nElse\n$r:=1\nEnd if\n$0:=$r"},
        {"Remade", "<>a:=0\n<>b:=0\nFor ($i;1;6)\n<>a:=<>a+$i\nRemake($i)\n<>a:=<>a+1\n<>b:=<>b+<>a\nEnd for"},
        {"Retyped", "<>a:=0\n<>b:=0\nFor ($i;1;6)\n<>a:=<>a+$i\nRetype($i)\n<>a:=<>a+1\n<>b:=<>b+$i\nEnd for"},
        {"Declared", "<>b:=0\nFor ($i;1;6)\n<>b:=<>b+$i\n<>c:=Fix($i)\n<>b:=<>b*2\nEnd for"},
        {"Grown",
         "Array longint(<>la;0)\nArray longint(<>la;3)\n<>b:=0\nFor ($i;1;6)\n<>la{3}:=<>la{3}+$i\nGrow($i)\n<>b:=<>b+<>la{3}+<>la{1}\n"
         "End for"},
        {"Aimed",
         "<>d:=5\n<>c:=2\n<>b:=0\n<>p:=-><>c\nFor ($i;1;6)\n<>b:=<>b+<>p->\nAim\n<>b:=<>b+<>p->\nEnd for"},
        {"Deep", "<>a:=0\nFor ($i;1;4)\n<>b:=Down($i+2)\n<>a:=<>a+<>b\nEnd for"},
        {"Swap", "Array longint(vE;40)\nvE{40}:=7\n$0:=1"},
        {"Summed",
         "vE:=3\nvE:=vE+Swap\n<>b:=vE\n<>c:=vE{40}\n<>d:=Size of array(vE)\n$k:=2\n<>a:=$k+Same(5)\n<>a:=<>a+$k"},
        {"Spill", "If ($1>3)\n<>a:=\"a text\"*(3000*$1)\nEnd if\n<>a:=$1*10"},
        {"Spilled", "<>a:=0\n<>b:=0\nFor ($i;1;6)\n<>a:=<>a+$i\nSpill($i)\n<>a:=<>a+1\n<>b:=<>b+<>a\nEnd for"},
        {"Widened", "<>b:=0\nFor ($i;1;6)\n<>b:=<>b+$1\n$9:=Same($i)\n<>b:=<>b+$1+$9\nEnd for"},
    };
    SuiteWorld world(methods);
    ASSERT_EQ(world.Failure(), "");
    for (const char* method :
         {"Remade", "Retyped", "Declared", "Grown", "Aimed", "Deep", "Summed", "Spilled", "Widened(5)"}) {
        SCOPED_TRACE(method);
        const auto run = [&](bool decoded) { return RunLeavingEach(world, method, decoded, {"a", "b", "c", "d"}); };
        const std::string tokens = run(false);
        EXPECT_EQ(run(true), tokens);
        EXPECT_EQ(run(true), tokens);
    }
}

}  // namespace
}  // namespace language_suite_test
