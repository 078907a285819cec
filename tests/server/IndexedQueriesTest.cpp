// Indexed queries one after another in the started system (a database and
// its cache zone): the sets one query is done with serve the next one's
// searches, so each must find its own records alone whatever the queries
// before it found, and however the table has grown since.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "database/opening/TableDefinitionChange.h"
#include "database/structure/StructureState.h"
#include "engine/index/IndexingProcess.h"
#include "engine/query/QueryIndexPhase.h"
#include "language/commands/QueryCommands.h"
#include "tests/support/LanguageSuite.h"

namespace indexed_queries_test {
namespace {

using namespace language_suite;

// Records of Visits with Count 1 to $1; the queries answer the count of the
// records found x 1000 + the first one's Count.
const std::vector<SuiteMethod>& Methods() {
    static const std::string answer = "\nFirst record([Visits])\n$0:=(Records in selection([Visits])*1000)+[Visits]Count";
    static const std::string one = "Query by criteria([Visits];[Visits]Count;\"=\";$1)" + answer;
    static const std::string range =
        "Query by criteria([Visits];[Visits]Count;\">=\";$1;*)\n"
        "Query by criteria([Visits];&;[Visits]Count;\"<=\";$2)" + answer;
    static const std::string total = "Query by criteria([Visits];[Visits]Total;\"=\";$1)" + answer;
    static const std::string allBut = "Query by criteria([Visits];[Visits]Count;\"#\";$1)" + answer;
    static const std::string ends =
        "Query by criteria([Visits];[Visits]Count;\"<\";$1;*)\n"
        "Query by criteria([Visits];|;[Visits]Count;\">\";$2)" + answer;
    static const std::vector<SuiteMethod> methods = {
        {"MakeVisits",
         "For ($i;1;$1)\nCreate record([Visits])\n[Visits]Count:=$i\nSave record([Visits])\nEnd for"},
        {"FindOne", one.c_str()},
        {"FindRange", range.c_str()},
        {"FindAllBut", allBut.c_str()},
        {"FindTotal", total.c_str()},
        {"FindEnds", ends.c_str()},
    };
    return methods;
}

TEST(IndexedQueries, EachFindsItsOwnRecordsWhateverTheQueriesBeforeIt) {
    SuiteWorld world(Methods());
    ASSERT_EQ(world.Failure(), "");
    world.RunLine("MakeVisits(300)");
    world.RunLine("Set index([Visits]Count;True)");
    while (!IndexRequests().empty() || IndexBuildRunningFor(world.Table())) RunSchedulerRound(false);
    ASSERT_EQ(world.lastError, 0);
    struct Case {
        const char* what;
        const char* call;
        double answer;
    };
    const Case cases[] = {
        {"the last record", "FindOne(300)", 1300},
        {"the first record", "FindOne(1)", 1001},
        {"a byte's last bit", "FindOne(16)", 1016},
        {"a range over bytes", "FindRange(40;50)", 11040},
        {"every record but one", "FindAllBut(7)", 299001},
        {"one after every record", "FindOne(8)", 1008},
        {"both ends", "FindEnds(3;298)", 4001},
        {"no record", "FindOne(400)", 0},
        {"one in the middle", "FindOne(200)", 1200},
        {"both ends again", "FindEnds(2;299)", 2001},
    };
    const auto run = [&](const Case& c) {
        const Answer a = world.RunLine(std::string("vAnswer:=") + c.call);
        ASSERT_TRUE(a.ok) << c.what << ": " << a.failure;
        EXPECT_EQ(a.number, c.answer) << c.what;
    };
    for (const Case& c : cases) run(c);
    // Grown by more records than the sets held: Count 1 to 700 again.
    world.RunLine("MakeVisits(700)");
    const Case grown[] = {
        {"a new record", "FindOne(650)", 1650},
        {"every record but two", "FindAllBut(7)", 998001},
        {"an old record and a new one", "FindOne(299)", 2299},
    };
    for (const Case& c : grown) run(c);
}

// The same find run again after the field's index went and came back: each run takes the
// field as it stands then, the search when an index serves and the scan when none does, and
// a find on the other field of the table is never served by the first one's index.
TEST(IndexedQueries, AFindTakesTheFieldAsItStandsAtEachRun) {
    const QueryIndexSearchTrace trace;
    SuiteWorld world(Methods());
    ASSERT_EQ(world.Failure(), "");
    world.RunLine("MakeVisits(50)");
    const auto build = [&](const char* line) {
        world.RunLine(line);
        while (!IndexRequests().empty() || IndexBuildRunningFor(world.Table())) RunSchedulerRound(false);
        ASSERT_EQ(world.lastError, 0) << line;
    };
    struct Case {
        const char* what;
        const char* before;  // run first, the index built or removed
        const char* call;
        bool indexed;
        double answer;
    };
    const Case cases[] = {
        {"indexed", "Set index([Visits]Count;True)", "FindOne(20)", true, 1020},
        {"the index removed", "Set index([Visits]Count;False)", "FindOne(21)", false, 1021},
        {"indexed again", "Set index([Visits]Count;True)", "FindOne(22)", true, 1022},
        {"another field", "", "FindTotal(0)", false, 50001},
    };
    for (const Case& c : cases) {
        if (*c.before != 0) build(c.before);
        const Answer a = world.RunLine(std::string("vAnswer:=") + c.call);
        ASSERT_TRUE(a.ok) << c.what << ": " << a.failure;
        EXPECT_EQ(!LastQueryIndexSearches().empty(), c.indexed) << c.what;
        EXPECT_EQ(a.number, c.answer) << c.what;
    }
}

// A find keeps its field's definition from one run to the next, and every change of the
// structure between two runs ends what it kept: the next run takes the field as it stands,
// its type and whether an index serves it, in whichever database is open. (An index added or
// dropped alone: see above; a search re-checks its field and a scan finds an index itself.)
TEST(IndexedQueries, AKeptFieldDoesNotOutliveAChangeOfTheStructure) {
    const QueryIndexSearchTrace trace;
    TempFolder copyFolder("keptfield");
    SuiteWorld world(Methods());
    ASSERT_EQ(world.Failure(), "");
    world.RunLine("MakeVisits(50)");
    // Another database: a copy of this one as it stands now, Count a longint no index serves.
    const std::string structure = world.Folder().Join("Suite.Q7B");
    opening::CloseOpenedDatabase();
    std::filesystem::copy(world.Folder().Path(), copyFolder.Path(), std::filesystem::copy_options::recursive);
    ASSERT_EQ(opening::OpenDatabase(structure), 0);
    // Visits' definitions as loaded, Count (field 1) changed by edit, with a field more when
    // asked; then the index builds the change queued.
    const auto changeCount = [&](const std::function<void(FieldDefinition&)>& edit, bool fieldMore) {
        const Handle loaded = structure::TableDefinitions(world.Table());
        std::vector<uint8_t> block(mac::HandleData(loaded), mac::HandleData(loaded) + mac::GetHandleSize(loaded));
        FieldDefinition count{};
        std::memcpy(&count, block.data() + FieldDefinitionOffset(1), sizeof count);
        edit(count);
        std::memcpy(block.data() + FieldDefinitionOffset(1), &count, sizeof count);
        if (fieldMore) {
            FieldDefinition note = count;
            note.name[0] = 4;
            std::memcpy(note.name + 1, "Note", 4);
            note.attributes = 0;
            const int16_t n = int16_t(structure::DefinitionsFieldCount(loaded) + 1);
            block.resize(size_t(TableDefinitionSize(n)));
            std::memcpy(block.data() + FieldDefinitionOffset(n), &note, sizeof note);
            std::memcpy(block.data(), &n, sizeof n);
        }
        ASSERT_EQ(opening::ChangeTableDefinitions(world.Table(), block), 0);
        if (!IndexRequests().empty()) StartIndexingProcess();
        while (!IndexRequests().empty() || IndexBuildRunningFor(world.Table())) RunSchedulerRound(false);
    };
    struct Case {
        const char* what;
        std::function<void()> change;
        const char* call;
        bool indexed;
        double answer;
    };
    const Case cases[] = {
        {"a field's type changed",
         [&] { changeCount([](FieldDefinition& d) { d.type = uint8_t(FieldType::real); }, false); }, "FindOne(22)",
         false, 1022},
        {"the table's fields changed",
         [&] {
             changeCount(
                 [](FieldDefinition& d) {
                     d.type = uint8_t(FieldType::longInteger);
                     d.attributes |= kFieldIndexed;
                 },
                 true);
         },
         "FindOne(23)", true, 1023},
        {"another database opened",
         [&] {
             opening::CloseOpenedDatabase();
             ASSERT_EQ(opening::OpenDatabase(copyFolder.Join("Suite.Q7B")), 0);
         },
         "FindOne(24)", false, 1024},
    };
    for (const Case& c : cases) {
        // Kept from a run just before the change, whatever the cases before kept.
        lang::ResetQueryCommands();
        ASSERT_TRUE(world.RunLine("vAnswer:=FindOne(1)").ok) << c.what;
        c.change();
        const Answer a = world.RunLine(std::string("vAnswer:=") + c.call);
        ASSERT_TRUE(a.ok) << c.what << ": " << a.failure;
        EXPECT_EQ(!LastQueryIndexSearches().empty(), c.indexed) << c.what;
        EXPECT_EQ(a.number, c.answer) << c.what;
    }
}

}  // namespace
}  // namespace indexed_queries_test
