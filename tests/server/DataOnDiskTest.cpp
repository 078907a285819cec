// The data commands end to end on a data file on disk: methods parsed from
// text and run by the interpreter create, query, sort, sum and delete
// records, in transactions too; the file is flushed, closed and opened
// again, and SQLite, loaded with the same rows and asked the same, is the
// oracle of every result.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "database/datafile/DataFileLink.h"
#include "database/structure/StructureState.h"
#include "database/structure/TableDefinitions.h"
#include "design/transactions/ProcessTransactions.h"
#include "engine/cache/CacheFlush.h"
#include "engine/cache/CachePurge.h"
#include "engine/cache/CacheSizing.h"
#include "engine/cache/CacheZone.h"
#include "engine/core/RecordLocks.h"
#include "engine/index/IndexAccess.h"
#include "engine/index/IndexCreation.h"
#include "engine/index/IndexPageFlush.h"
#include "engine/index/IndexTrees.h"
#include "engine/query/Queries.h"
#include "engine/query/QueryIndexPhase.h"
#include "engine/records/CurrentRecord.h"
#include "engine/records/RecordAddressTables.h"
#include "engine/records/RecordBuffers.h"
#include "engine/records/RecordCaches.h"
#include "engine/records/RecordStore.h"
#include "engine/records/TableEntries.h"
#include "engine/selection/RecordSets.h"
#include "engine/selection/SelectionStart.h"
#include "engine/selection/Selections.h"
#include "engine/sort/SortSelections.h"
#include "language/commands/DataArguments.h"
#include "language/commands/FieldCommands.h"
#include "language/commands/ParameterCommands.h"
#include "language/commands/QueryCommands.h"
#include "language/commands/RecordCommands.h"
#include "language/commands/RelationCommands.h"
#include "language/commands/RelationSelectionCommands.h"
#include "language/commands/SetCommands.h"
#include "language/commands/SubrecordCommands.h"
#include "language/commands/TableStateCommands.h"
#include "language/dispatch/CommandDispatcher.h"
#include "language/interpreter/DecodedCode.h"
#include "language/interpreter/RecordAccess.h"
#include "language/interpreter/RecordDeletion.h"
#include "language/parser/ParserLookups.h"
#include "language/values/CommandArguments.h"
#include "platform/toolbox/ByteOrder.h"
#include "server/CommandBodies.h"
#include "server/EngineRecordAccess.h"
#include "server/SystemStart.h"
#include "tests/support/MethodRunner.h"
#include "tests/support/ClinicFileWorld.h"
#include "tests/support/RecordImageBuilders.h"
#include "tests/support/StartedClinicOnDisk.h"
#include "tests/support/TempFolder.h"

namespace data_on_disk_test {
namespace {

using namespace method_runner;

using namespace clinic_file;

// SQLite over the same rows: the oracle.
class Oracle {
public:
    Oracle() {
        EXPECT_EQ(sqlite3_open(":memory:", &fDb), SQLITE_OK);
        Exec("CREATE TABLE p(n INTEGER, a TEXT, d INTEGER, r REAL)");
    }
    ~Oracle() { sqlite3_close(fDb); }
    void Exec(const std::string& sql) {
        EXPECT_EQ(sqlite3_exec(fDb, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sql;
    }
    void Load(int32_t count) {
        Exec("BEGIN");
        sqlite3_stmt* insert = nullptr;
        sqlite3_prepare_v2(fDb, "INSERT INTO p(rowid, n, a, d, r) VALUES (?, ?, ?, ?, ?)", -1, &insert, nullptr);
        for (int32_t i = 1; i <= count; ++i) {
            const std::string a = AOf(i);
            sqlite3_bind_int(insert, 1, i);
            sqlite3_bind_int(insert, 2, NOf(i));
            sqlite3_bind_text(insert, 3, a.c_str(), int(a.size()), SQLITE_TRANSIENT);
            sqlite3_bind_int(insert, 4, DayOf(i));
            sqlite3_bind_double(insert, 5, ROf(i));
            EXPECT_EQ(sqlite3_step(insert), SQLITE_DONE);
            sqlite3_reset(insert);
        }
        sqlite3_finalize(insert);
        Exec("COMMIT");
    }
    std::vector<int64_t> Integers(const std::string& sql) {
        std::vector<int64_t> out;
        sqlite3_stmt* s = nullptr;
        EXPECT_EQ(sqlite3_prepare_v2(fDb, sql.c_str(), -1, &s, nullptr), SQLITE_OK) << sql;
        while (sqlite3_step(s) == SQLITE_ROW) out.push_back(sqlite3_column_int64(s, 0));
        sqlite3_finalize(s);
        return out;
    }
    double Real(const std::string& sql) {
        sqlite3_stmt* s = nullptr;
        double value = NAN;
        EXPECT_EQ(sqlite3_prepare_v2(fDb, sql.c_str(), -1, &s, nullptr), SQLITE_OK) << sql;
        if (sqlite3_step(s) == SQLITE_ROW) value = sqlite3_column_double(s, 0);
        sqlite3_finalize(s);
        return value;
    }

private:
    sqlite3* fDb = nullptr;
};

double Number(const char* name) {
    LangValue v;
    GetVariable(lang::kScopeProcess, *PName(name), &v, 0);
    return v.Kind() == kKindLongint ? v.I32(kOffPayload) : v.Real(kOffPayload);
}

using DataBody = void (*)(CommandCall&);
std::vector<DataBody>& Bodies() {
    static std::vector<DataBody> bodies(size_t(kCommandCount) + 1, nullptr);
    return bodies;
}

void CallDataBody(CommandCall& call, std::span<const int32_t>) {
    if (call.commandNumber >= 1 && call.commandNumber <= kCommandCount && Bodies()[size_t(call.commandNumber)])
        Bodies()[size_t(call.commandNumber)](call);
}

// The transaction commands as the start-up joins them to the dispatcher.
void StartTransactionBody(CommandCall&, std::span<const int32_t> selectors) {
    transactions::StartTransaction(!selectors.empty() && selectors[0] != 0, selectors.size() > 1 && selectors[1] != 0);
}

// The data commands joined to the command table, as the start-up joins them.
void InstallDataBodies() {
    for (const auto list : {RecordCommandBodies(), SetCommandBodies(), QueryCommandBodies(), FieldCommandBodies(),
                            RelationCommandBodies(), TableStateCommandBodies(), RelationSelectionCommandBodies(),
                            SubrecordCommandBodies(), ParameterCommandBodies()}) {
        for (const CommandBodyEntry& entry : list) {
            Bodies()[size_t(entry.number)] = entry.body;
            const CommandTraits& traits = CommandTraitsOf(entry.number);
            if (traits.kind == CommandClass::kBody) InstallCommandBody(traits.body, &CallDataBody);
        }
    }
    InstallTableEntryRecordHooks();
    InstallCommandBody(239, &StartTransactionBody);
    DispatcherServices services = GetDispatcherServices();
    // OK tells whether the validation stored everything.
    services.validateTransaction = [] {
        transactions::ValidateTransaction(true);
        SetOK(transactions::TransactionOK() == 1);
    };
    services.cancelTransaction = [] { transactions::CancelTransaction(true); };
    services.inTransaction = [] { return transactions::InTransaction(); };
    SetDispatcherServices(services);
}

class DataOnDisk : public InterpreterTest {
protected:
    void SetUp() override {
        InterpreterTest::SetUp();
        // The table's runtime entry is the structure's, as in the started system.
        ASSERT_TRUE(structure::MakeTableRuntimeArray(1));
        fFile = std::make_unique<ClinicFile>("dataondisk", [] { return transactions::InTransaction(); });
        transactions::StartProcessTransactions();
        transactions::SetTransactionFolder(fFolder.Path());
        transactions::TransactionReplayHooks replay;
        replay.tableCount = [] { return int16_t(1); };
        replay.replayModified = transactions::ReplayModifiedThroughStore;
        replay.replayNew = transactions::ReplayNewThroughStore;
        transactions::SetTransactionReplayHooks(replay);
        fList = mac::NewHandleClear(TableListSize(1));
        const int16_t one = 1;
        std::memcpy(mac::HandleData(fList), &one, 2);
        structure::SetTableList(fList);
        shell::InstallEngineRecordAccess();
        clinic_file::InstallClinicNames();
        DataCommandHooks data;
        data.deleteRecord = DeleteRecordOfTable;
        data.deleteSelection = DeleteSelectionOfTable;
        data.selectAll = SelectAllRecords;
        data.runQuery = RunQueryThroughEngine;
        shell::FillDataCommandContext(data);
        SetDataCommandHooks(data);
        InstallDataBodies();
        // Char and the other value commands of the methods.
        ASSERT_TRUE(shell::InstallCommandBodies());
    }
    void TearDown() override {
        SetDataCommandHooks({});
        SetCurrentRecordHooks({});
        ResetQueryCommands();
        ResetCurrentSubrecords();
        ResetQueries();
        ResetQueryIndexPhase();
        SetParserLookupHooks({});
        shell::ResetEngineRecordAccess();
        structure::SetTableList(0);
        mac::DisposeHandle(fList);
        ClearPendingRuntimeError();
        ResetDispatcher();
        transactions::ResetProcessTransactions();
        fFile.reset();
        structure::SetTableRuntimeArray(0);
        InterpreterTest::TearDown();
    }

    static std::vector<int64_t> SelectedRows() {
        std::vector<int64_t> out;
        const TableSelectionEntry* e = TableEntryOf(kP);
        for (int32_t p = 0; e && p < e->recordCount; ++p) out.push_back(GetSelectedRecordNumber(p, kP) + 1);
        return out;
    }
    // Every record of the table, read back field by field, against record
    // numbers r = row - 1 of the rows the oracle keeps.
    static void ExpectRecordsAre(const std::vector<int64_t>& rows) {
        EXPECT_EQ(CountTableRecords(kP), int32_t(rows.size()));
        for (const int64_t row : rows) {
            const int32_t r = int32_t(row - 1), i = int32_t(row);
            LoadRecordAsCurrent(r, kP, false, false, 0, 0, 0);
            TableSelectionEntry* e = TableEntryOf(kP);
            ASSERT_TRUE(e && e->loaded && e->recordBuffer != 0 && e->currentRecord == r) << r;
            const Handle definitions = ClinicFile::Definitions();
            FieldValue v;
            GetRecordFieldValue(definitions, e->recordBuffer, kN, &v);
            EXPECT_EQ(v.number, NOf(i)) << r;
            GetRecordFieldValue(definitions, e->recordBuffer, kA, &v);
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(v.alpha + 1), v.alpha[0]), AOf(i)) << r;
            GetRecordFieldValue(definitions, e->recordBuffer, kD, &v);
            const DateRecord want = DateOf(i);
            EXPECT_EQ((std::vector<int>{v.date.year, v.date.month, v.date.day}),
                      (std::vector<int>{want.year, want.month, want.day}))
                << r;
            GetRecordFieldValue(definitions, e->recordBuffer, kR, &v);
            EXPECT_EQ(v.real, ROf(i)) << r;
            UnloadCurrentRecord(kP);
        }
    }
    // Both indexes sound and holding one key per record.
    static void ExpectIndexesSound() {
        for (const int16_t index : {int16_t(1), int16_t(2)}) {
            ASSERT_TRUE(BeginTableIndexAccess(index));
            int32_t keys = 0;
            EXPECT_TRUE(VerifyIndexTree(GetIndexEntry(index)->root, &keys)) << index;
            EndTableIndexAccess();
            EXPECT_EQ(keys, CountTableRecords(kP)) << index;
        }
    }

    TempFolder fFolder{"dataondisk"};
    std::unique_ptr<ClinicFile> fFile;
    Handle fList = 0;
};

TEST_F(DataOnDisk, QueriesSortsSumsAndDeletionsAgreeWithSqliteAndHoldAfterReopening) {
    constexpr int32_t kCount = 10000;
    Oracle sql;
    sql.Load(kCount);
    ASSERT_TRUE(fFile->Create());
    ASSERT_EQ(fFile->Open(), 0);
    fProcesses.Run(
        [&] {
            CurrentQueryOptions().noProgress = true;
            RunMethodText(CreateRecords(1, kCount) + "\nvIn:=Records in table([P])");
            ASSERT_EQ(PendingRuntimeError(), 0);
            EXPECT_EQ(Number("vIn"), kCount);
            // Two criteria lines select what the WHERE does.
            RunMethodText(
                "Query by criteria([P];[P]N;\">=\";3000;*)\n"
                "Query by criteria([P];[P]A;\"<\";\"M\")\n"
                "vFound:=Records in selection([P])");
            ASSERT_EQ(PendingRuntimeError(), 0);
            const std::string where = " FROM p WHERE n >= 3000 AND a < 'M'";
            std::vector<int64_t> found = SelectedRows();
            std::sort(found.begin(), found.end());
            EXPECT_EQ(found, sql.Integers("SELECT rowid" + where + " ORDER BY rowid"));
            EXPECT_EQ(Number("vFound"), double(found.size()));
            // The aggregates over the selection.
            RunMethodText("vSum:=Sum([P]R)\nvAvg:=Average([P]R)\nvMax:=Max([P]R)\nvMin:=Min([P]R)");
            EXPECT_NEAR(Number("vSum"), sql.Real("SELECT SUM(r)" + where), 1e-9);
            EXPECT_NEAR(Number("vAvg"), sql.Real("SELECT AVG(r)" + where), 1e-9);
            EXPECT_NEAR(Number("vMax"), sql.Real("SELECT MAX(r)" + where), 1e-9);
            EXPECT_NEAR(Number("vMin"), sql.Real("SELECT MIN(r)" + where), 1e-9);
            // A sort on one field, descending, then on two.
            RunMethodText("Order by([P]N;<)");
            EXPECT_EQ(SelectedRows(), sql.Integers("SELECT rowid" + where + " ORDER BY n DESC"));
            RunMethodText("Order by([P]A;>;[P]N;<)");
            EXPECT_EQ(SelectedRows(), sql.Integers("SELECT rowid" + where + " ORDER BY a, n DESC, rowid DESC"));
            // The table given before its fields.
            RunMethodText("Order by([P]N;<)\nOrder by([P];[P]A;>;[P]N;<)");
            EXPECT_EQ(SelectedRows(), sql.Integers("SELECT rowid" + where + " ORDER BY a, n DESC, rowid DESC"));
            // A query limit cuts what the index search finds.
            RunMethodText(
                "Set query limits(25)\nQuery by criteria([P];[P]N;\"<\";1000)\nvLimited:=Records in selection([P])\n"
                "Set query limits(0)");
            EXPECT_EQ(Number("vLimited"), 25);
            for (const int64_t row : SelectedRows()) EXPECT_LT(NOf(int32_t(row)), 1000) << row;
            // Over every record the index answers the aggregates of N, the
            // same as the scan of the sorted array of those records does, and
            // a changed current record is counted with its value in memory.
            const std::string aggregates = "vSumN:=Sum([P]N)\nvAvgN:=Average([P]N)\nvMaxN:=Max([P]N)\nvMinN:=Min([P]N)";
            const auto expectAggregatesOfN = [&](int64_t added) {
                EXPECT_EQ(Number("vSumN"), sql.Real("SELECT SUM(n) FROM p") + double(added));
                EXPECT_NEAR(Number("vAvgN"), sql.Real("SELECT AVG(n) FROM p") + double(added) / kCount, 1e-9);
                EXPECT_EQ(Number("vMaxN"), std::max(sql.Real("SELECT MAX(n) FROM p"), double(NOf(1) + added)));
                EXPECT_EQ(Number("vMinN"), sql.Real("SELECT MIN(n) FROM p"));
            };
            RunMethodText("All records([P])\n" + aggregates);
            EXPECT_TRUE(SelectionIsWholeTable(kP));
            expectAggregatesOfN(0);
            RunMethodText("Order by([P]N;<)\n" + aggregates);
            EXPECT_FALSE(SelectionIsWholeTable(kP));
            expectAggregatesOfN(0);
            RunMethodText("All records([P])\n[P]N:=[P]N+1000000\n" + aggregates + "\nUnload record([P])");
            expectAggregatesOfN(1000000);
            RunMethodText("All records([P])\n" + aggregates);
            expectAggregatesOfN(0);
            // A deletion after a query.
            RunMethodText(
                "Query by criteria([P];[P]N;\"<\";1000)\nDelete selection([P])\nvLeft:=Records in table([P])");
            sql.Exec("DELETE FROM p WHERE n < 1000");
            EXPECT_EQ(Number("vLeft"), double(sql.Integers("SELECT COUNT(*) FROM p")[0]));
            RunMethodText("Check index([P]N)\nvOKN:=OK\nCheck index([P]A)\nvOKA:=OK");
            EXPECT_EQ(Number("vOKN"), 1);
            EXPECT_EQ(Number("vOKA"), 1);
        },
        8 << 20);
    EXPECT_TRUE(fFile->Close());
    // Opened again: every field of every record left agrees, the indexes
    // too, and a query by index still finds what SQLite does.
    ASSERT_EQ(fFile->Open(), 0);
    ExpectRecordsAre(sql.Integers("SELECT rowid FROM p ORDER BY rowid"));
    ExpectIndexesSound();
    fProcesses.Run([&] {
        CurrentQueryOptions().noProgress = true;
        // Over every record the index answers the largest and smallest N.
        RunMethodText("All records([P])\nvMaxN:=Max([P]N)\nvMinN:=Min([P]N)");
        EXPECT_EQ(Number("vMaxN"), sql.Real("SELECT MAX(n) FROM p"));
        EXPECT_EQ(Number("vMinN"), sql.Real("SELECT MIN(n) FROM p"));
        RunMethodText("Query by criteria([P];[P]A;\"=\";\"QB\")\nOrder by([P]N;>)");
        EXPECT_EQ(SelectedRows(), sql.Integers("SELECT rowid FROM p WHERE a = 'QB' ORDER BY n"));
        // A sorted selection of records only the file holds is summed in
        // its own order, as the records added one by one are, though they
        // are read in the file's order.
        RunMethodText("All records([P])\nOrder by([P]N;<)");
        PurgeRecordCacheImages(INT16_MAX, INT32_MAX);
        RunMethodText("vSumR:=Sum([P]R)\nvAvgR:=Average([P]R)\n$s:=0\n"
                      "For ($i;1;Records in selection([P]))\nGoto selected record([P];$i)\n$s:=$s+[P]R\nEnd for\n"
                      "vLoopR:=$s");
        ASSERT_EQ(PendingRuntimeError(), 0);
        EXPECT_EQ(Number("vSumR"), Number("vLoopR"));
        EXPECT_NEAR(Number("vSumR"), sql.Real("SELECT SUM(r) FROM p"), 1e-6);
        EXPECT_NEAR(Number("vAvgR"), sql.Real("SELECT AVG(r) FROM p"), 1e-9);
    });
    EXPECT_TRUE(fFile->Close());
}

// Criteria lines joined by "&", "|" and "#", given with and without the
// table, through the indexes and through the scan: each query finds what
// SQLite's WHERE finds, the lines taken strictly from left to right.
TEST_F(DataOnDisk, CriteriaLinesJoinedByAndOrAndExceptFindWhatSqliteFinds) {
    constexpr int32_t kCount = 3000;
    Oracle sql;
    sql.Load(kCount);
    ASSERT_TRUE(fFile->Create());
    ASSERT_EQ(fFile->Open(), 0);
    struct Case {
        std::string method;
        std::string where;
    };
    const std::string a5 = AOf(5);
    const std::vector<Case> cases = {
        // With the table.
        {"Query by criteria([P];[P]N;\"<\";2000;*)\nQuery by criteria([P];&;[P]A;\">=\";\"M\")",
         "n < 2000 AND a >= 'M'"},
        {"Query by criteria([P];[P]N;\"<\";500;*)\nQuery by criteria([P];|;[P]N;\">=\";9500)", "n < 500 OR n >= 9500"},
        {"Query by criteria([P];[P]N;\"<\";5000;*)\nQuery by criteria([P];#;[P]A;\"<\";\"M\")",
         "n < 5000 AND NOT (a < 'M')"},
        {"Query by criteria([P];[P]N;\"<\";500;*)\nQuery by criteria([P];|;[P]N;\">=\";9000;*)\n"
         "Query by criteria([P];#;[P]A;\"<\";\"H\")",
         "(n < 500 OR n >= 9000) AND NOT (a < 'H')"},
        // Without the table: the default table's.
        {"Query by criteria([P]N;\">=\";300;*)\nQuery by criteria(&;[P]N;\"<\";1200;*)\n"
         "Query by criteria(|;[P]A;\"=\";\"" + a5 + "\")",
         "(n >= 300 AND n < 1200) OR a = '" + a5 + "'"},
        {"Query by criteria([P]A;\"<\";\"C\";*)\nQuery by criteria(|;[P]A;\">\";\"X\";*)\n"
         "Query by criteria(#;[P]N;\"<\";5000)",
         "(a < 'C' OR a > 'X') AND NOT (n < 5000)"},
        // Lines on fields without an index, joined to an indexed one.
        {"Query by criteria([P]R;\">\";100;*)\nQuery by criteria(&;[P]N;\"#\";" + std::to_string(NOf(700)) +
             ";*)\nQuery by criteria(#;[P]R;\">\";600)",
         "r > 100 AND n <> " + std::to_string(NOf(700)) + " AND NOT (r > 600)"},
        {"Query by criteria([P]R;\"<\";-20;*)\nQuery by criteria(|;[P]N;\"<=\";100)", "r < -20 OR n <= 100"},
    };
    fProcesses.Run(
        [&] {
            CurrentQueryOptions().noProgress = true;
            RunMethodText(CreateRecords(1, kCount) + "\nDefault table([P])");
            ASSERT_EQ(PendingRuntimeError(), 0);
            for (const Case& c : cases) {
                RunMethodText("All records([P])\n" + c.method + "\nvFound:=Records in selection([P])");
                ASSERT_EQ(PendingRuntimeError(), 0) << c.method;
                std::vector<int64_t> found = SelectedRows();
                std::sort(found.begin(), found.end());
                const std::vector<int64_t> want = sql.Integers("SELECT rowid FROM p WHERE " + c.where + " ORDER BY rowid");
                EXPECT_FALSE(want.empty()) << c.where;
                EXPECT_EQ(found, want) << c.method;
                EXPECT_EQ(Number("vFound"), double(want.size())) << c.method;
            }
        },
        8 << 20);
    EXPECT_TRUE(fFile->Close());
}

TEST_F(DataOnDisk, ACancelledTransactionLeavesNothingAndAValidatedOneKeepsItsRecords) {
    ASSERT_TRUE(fFile->Create());
    ASSERT_EQ(fFile->Open(), 0);
    fProcesses.Run(
        [&] {
            RunMethodText(CreateRecords(1, 10));
            // 100 records of a transaction get its own numbers; a set of the
            // selection holds them.
            RunMethodText("Start transaction\n" + CreateRecords(11, 110) +
                          "\nvIn:=In transaction\nvLast:=Record number([P])");
            ASSERT_EQ(PendingRuntimeError(), 0);
            EXPECT_TRUE(Variable("vIn").U8(kOffPayload) != 0);
            EXPECT_EQ(Number("vLast"), kTransactionRecordBase + 99);
            RunMethodText(
                "All records([P])\nvAll:=Records in selection([P])\nCreate set([P];\"S\")\nvInSet:=Records in "
                "set(\"S\")");
            EXPECT_EQ(PendingRuntimeError(), 0);
            EXPECT_EQ(Number("vAll"), 110);
            EXPECT_EQ(Number("vInSet"), 110);
            RunMethodText("Cancel transaction\nvIn:=In transaction\nvN:=Records in table([P])");
            EXPECT_FALSE(Variable("vIn").U8(kOffPayload) != 0);
            EXPECT_EQ(Number("vN"), 10);
            // Validated, the records are stored under ordinary numbers.
            RunMethodText("Start transaction\n" + CreateRecords(11, 110) +
                          "\nValidate transaction\nvOK:=OK\nvN:=Records in table([P])\n"
                          "Query by criteria([P];[P]N;\"=\";" +
                          std::to_string(NOf(110)) + ")\nvR:=Record number([P])");
            ASSERT_EQ(PendingRuntimeError(), 0);
            EXPECT_EQ(Number("vOK"), 1);
            EXPECT_EQ(Number("vN"), 110);
            EXPECT_LT(Number("vR"), kTransactionRecordBase);
            EXPECT_GE(Number("vR"), 10);
        },
        8 << 20);
    EXPECT_TRUE(fFile->Close());
    ASSERT_EQ(fFile->Open(), 0);
    std::vector<int64_t> rows;
    for (int64_t row = 1; row <= 110; ++row) rows.push_back(row);
    ExpectRecordsAre(rows);
    ExpectIndexesSound();
    EXPECT_TRUE(fFile->Close());
}

// A selection deleted in an order that is neither the records' nor either
// index's, over keys many records share (26 texts, and N twice over past
// 10,007 records), in several runs of gathered keys: each index loses the
// deleted records' keys and no other, so that its count, its checks and
// every find through it agree with SQLite, after a reopening too.
TEST_F(DataOnDisk, DeletingAShuffledSelectionTakesExactlyItsKeysFromEachIndex) {
    constexpr int32_t kCount = 12000;
    Oracle sql;
    sql.Load(kCount);
    ASSERT_TRUE(fFile->Create());
    ASSERT_EQ(fFile->Open(), 0);
    // Rows whose N is below 3000, or whose row is a multiple of 7: whole
    // stretches of the N index and scattered keys of both.
    std::vector<int32_t> doomed;
    for (int32_t i = 1; i <= kCount; ++i)
        if (NOf(i) < 3000 || i % 7 == 0) doomed.push_back(i - 1);
    std::mt19937 shuffle(62);
    std::shuffle(doomed.begin(), doomed.end(), shuffle);
    sql.Exec("DELETE FROM p WHERE n < 3000 OR rowid % 7 = 0");
    // Equal values, ranges and the whole of each index.
    const std::vector<std::pair<std::string, std::string>> finds = {
        {"[P]N;\">=\";0", "n >= 0"},           {"[P]A;\">=\";\"\"", "a >= ''"},
        {"[P]N;\"<\";3500", "n < 3500"},         {"[P]N;\"=\";" + std::to_string(NOf(10008)), "n = " + std::to_string(NOf(10008))},
        {"[P]N;\"=\";4005", "n = 4005"},         {"[P]A;\"=\";\"" + AOf(7) + "\"", "a = '" + AOf(7) + "'"},
        {"[P]A;\"<\";\"H\"", "a < 'H'"},       {"[P]A;\">\";\"" + AOf(12) + "\"", "a > '" + AOf(12) + "'"},
    };
    const auto expectFinds = [&] {
        for (const auto& [criteria, where] : finds) {
            RunMethodText("Query by criteria([P];" + criteria + ")");
            ASSERT_EQ(PendingRuntimeError(), 0) << criteria;
            std::vector<int64_t> found = SelectedRows();
            std::sort(found.begin(), found.end());
            EXPECT_EQ(found, sql.Integers("SELECT rowid FROM p WHERE " + where + " ORDER BY rowid")) << criteria;
        }
    };
    fProcesses.Run(
        [&] {
            CurrentQueryOptions().noProgress = true;
            RunMethodText(CreateRecords(1, kCount));
            ASSERT_EQ(PendingRuntimeError(), 0);
            lang::GetRecordAccess()->SetSelectionRecords(kP, doomed);
            EXPECT_EQ(DeleteSelectionOfTable(kP, true), 0);
            EXPECT_EQ(PendingRuntimeError(), 0);
            EXPECT_EQ(CountTableRecords(kP), sql.Integers("SELECT COUNT(*) FROM p")[0]);
            expectFinds();
        },
        8 << 20);
    ExpectIndexesSound();
    EXPECT_TRUE(fFile->Close());
    ASSERT_EQ(fFile->Open(), 0);
    ExpectIndexesSound();
    ExpectRecordsAre(sql.Integers("SELECT rowid FROM p ORDER BY rowid"));
    fProcesses.Run([&] {
        CurrentQueryOptions().noProgress = true;
        expectFinds();
    });
    EXPECT_TRUE(fFile->Close());
}

// A selection whose records the cache no longer holds (flushed, then let
// go): each one's keys are read from its block in the file, and none of
// its images is taken into the cache for it; each index loses exactly the
// deleted records' keys, after a reopening too.
TEST_F(DataOnDisk, DeletingASelectionNoLongerCachedReadsItsKeysFromTheFileAndCachesNothing) {
    constexpr int32_t kCount = 6000;
    Oracle sql;
    sql.Load(kCount);
    ASSERT_TRUE(fFile->Create());
    ASSERT_EQ(fFile->Open(), 0);
    std::vector<int32_t> doomed;
    for (int32_t i = 1; i <= kCount; ++i)
        if (NOf(i) < 2000 || i % 5 == 0) doomed.push_back(i - 1);
    std::mt19937 shuffle(26);
    std::shuffle(doomed.begin(), doomed.end(), shuffle);
    sql.Exec("DELETE FROM p WHERE n < 2000 OR rowid % 5 = 0");
    fProcesses.Run(
        [&] {
            CurrentQueryOptions().noProgress = true;
            RunMethodText(CreateRecords(1, kCount));
            ASSERT_EQ(PendingRuntimeError(), 0);
            FlushDataCache(true);
            DisposeRecordCache(kP);
            ASSERT_FALSE(TableHasCachedRecords(kP));
            lang::GetRecordAccess()->SetSelectionRecords(kP, doomed);
            const uint32_t additions = RecordCacheAdditions();
            EXPECT_EQ(DeleteSelectionOfTable(kP, true), 0);
            EXPECT_EQ(PendingRuntimeError(), 0);
            EXPECT_EQ(RecordCacheAdditions(), additions);
            EXPECT_EQ(CountTableRecords(kP), sql.Integers("SELECT COUNT(*) FROM p")[0]);
            for (const auto& [criteria, where] : std::vector<std::pair<std::string, std::string>>{
                     {"[P]N;\">=\";0", "n >= 0"}, {"[P]A;\"=\";\"" + AOf(3) + "\"", "a = '" + AOf(3) + "'"}}) {
                RunMethodText("Query by criteria([P];" + criteria + ")");
                ASSERT_EQ(PendingRuntimeError(), 0) << criteria;
                std::vector<int64_t> found = SelectedRows();
                std::sort(found.begin(), found.end());
                EXPECT_EQ(found, sql.Integers("SELECT rowid FROM p WHERE " + where + " ORDER BY rowid")) << criteria;
            }
        },
        8 << 20);
    ExpectIndexesSound();
    EXPECT_TRUE(fFile->Close());
    ASSERT_EQ(fFile->Open(), 0);
    ExpectIndexesSound();
    ExpectRecordsAre(sql.Integers("SELECT rowid FROM p ORDER BY rowid"));
    EXPECT_TRUE(fFile->Close());
}

// The images of a run's uncached records are read ahead together, at the
// first one taken; a record changed, flushed and let go after that read
// gives up the keys it holds now, not those of the image read ahead.
TEST_F(DataOnDisk, ARecordChangedAfterItsImageWasReadAheadLosesItsCurrentKeys) {
    ASSERT_TRUE(fFile->Create());
    ASSERT_EQ(fFile->Open(), 0);
    fProcesses.Run(
        [&] {
            CurrentQueryOptions().noProgress = true;
            RunMethodText(CreateRecords(1, 40));
            ASSERT_EQ(PendingRuntimeError(), 0);
            FlushDataCache(true);
            DisposeRecordCache(kP);
            const std::vector<int32_t> run = {30, 20, 10};
            std::unique_ptr<lang::RecordAccess::GatheredIndexKeys> keys = lang::GetRecordAccess()->GatherIndexKeys(kP);
            ASSERT_TRUE(keys);
            keys->WillTake(kP, run);
            ASSERT_TRUE(keys->TakeStored(kP, run[0]));
            RunMethodText("Goto record([P];20)\n[P]N:=-7\nSave record([P])\nUnload record([P])");
            ASSERT_EQ(PendingRuntimeError(), 0);
            FlushDataCache(true);
            DisposeRecordCache(kP);
            for (const int32_t r : {run[1], run[2]}) ASSERT_TRUE(keys->TakeStored(kP, r)) << r;
            keys->RemoveThen([] {});
            for (const int32_t r : run) UnlockRecord(r, kP);
            // The key record 20 held when its keys went is gone.
            RunMethodText("Query by criteria([P];[P]N;\"=\";-7)");
            EXPECT_TRUE(SelectedRows().empty());
        },
        8 << 20);
    EXPECT_TRUE(fFile->Close());
}

// A record stored, changed and deleted before any flush leaves no image
// behind: the record that takes its space is the one the file keeps.
TEST_F(DataOnDisk, ADeletedRecordsUnsavedImageDoesNotOverwriteItsSuccessor) {
    ASSERT_TRUE(fFile->Create());
    ASSERT_EQ(fFile->Open(), 0);
    int32_t created = -1, oldAddress = 0, newAddress = 0;
    fProcesses.Run(
        [&] {
            RunMethodText(CreateRecords(1, 10));
            int32_t size = 0;
            oldAddress = GetRecordAddress(3, kP, &size);
            // The new record takes record 5's number and record 3's space.
            RunMethodText("Goto record([P];3)\n[P]N:=-5\nDelete record([P])\nGoto record([P];5)\nDelete record([P])\n" +
                          CreateRecords(11, 11) + "\nvNew:=Record number([P])");
            ASSERT_EQ(PendingRuntimeError(), 0);
            created = int32_t(Number("vNew"));
            newAddress = GetRecordAddress(created, kP, &size);
        },
        8 << 20);
    // The new record lives where the deleted one did.
    ASSERT_GT(oldAddress, 0);
    EXPECT_EQ(newAddress, oldAddress);
    EXPECT_TRUE(fFile->Close());
    ASSERT_EQ(fFile->Open(), 0);
    fProcesses.Run([&] {
        RunMethodText("vIn:=Records in table([P])\nGoto record([P];" + std::to_string(created) +
                      ")\nvN:=[P]N\nvR:=[P]R\nQuery by criteria([P];[P]N;\"=\";" + std::to_string(NOf(11)) +
                      ")\nvFound:=Records in selection([P])");
        ASSERT_EQ(PendingRuntimeError(), 0);
        EXPECT_EQ(Number("vIn"), 9);
        EXPECT_EQ(Number("vN"), NOf(11));
        EXPECT_EQ(Number("vR"), ROf(11));
        EXPECT_EQ(Number("vFound"), 1);
    });
    EXPECT_TRUE(fFile->Close());
}

// A cache of 1.5 MB, filled several times over
// by records stored through an index on a long and one on a text of up to
// 20 characters: the index pages that fill it are written by the flushes and
// released, so every store succeeds; the file opened again holds every
// record, both indexes check, and finds through them answer what SQLite's
// WHERE does.
class SmallCacheOnDisk : public DataOnDisk {
protected:
    void SetUp() override {
        ASSERT_GT(AllocateCacheZone(kZoneBytes, kZoneBytes), 0);
        DataOnDisk::SetUp();
    }
    void TearDown() override {
        DataOnDisk::TearDown();
        FreeCacheZone();
    }
    static constexpr int32_t kZoneBytes = 3 << 19;
};

// Its five digits from the highest: a key of 15 characters.
std::string LongNameOf(int32_t i) {
    std::string digits = std::to_string(i + 100000).substr(1);
    return std::string(1, char('A' + i * 7 % 26)) + "-patient-" + std::string(digits.rbegin(), digits.rend());
}

TEST_F(SmallCacheOnDisk, StoresThroughIndexesPastTheCacheAllSucceedAndFindWhatSqliteFinds) {
    constexpr int32_t kCount = 50000;
    Oracle sql;
    sql.Exec("BEGIN");
    for (int32_t i = 1; i <= kCount; ++i)
        sql.Exec("INSERT INTO p(rowid, n, a) VALUES (" + std::to_string(i) + ", " + std::to_string(NOf(i)) + ", '" +
                 LongNameOf(i) + "')");
    sql.Exec("COMMIT");
    ASSERT_TRUE(fFile->Create());
    ASSERT_EQ(fFile->Open(), 0);
    const uint16_t purgesBefore = CachePurgeCounter();
    fProcesses.Run(
        [&] {
            CurrentQueryOptions().noProgress = true;
            RunMethodText("$letters:=\"ABCDEFGHIJKLMNOPQRSTUVWXYZ\"\nFor ($i;1;" + std::to_string(kCount) +
                          ")\nCreate record([P])\n[P]N:=($i%10007)*7919%10007\n"
                          "[P]A:=Substring($letters;1+($i*7%26);1)+\"-patient-\"\n"
                          "$p:=1\nFor ($k;0;4)\n[P]A:=[P]A+Substring(\"0123456789\";1+(($i\\$p)%10);1)\n$p:=$p*10\nEnd for\n"
                          "Save record([P])\nEnd for\n"
                          "vIn:=Records in table([P])");
            EXPECT_EQ(PendingRuntimeError(), 0);
            EXPECT_EQ(Number("vIn"), kCount);
        },
        8 << 20);
    // The cache was short and purged, the zone never larger than it was.
    EXPECT_NE(CachePurgeCounter(), purgesBefore);
    EXPECT_TRUE(fFile->Close());
    ASSERT_EQ(fFile->Open(), 0);
    ExpectIndexesSound();
    fProcesses.Run([&] {
        CurrentQueryOptions().noProgress = true;
        for (const auto& [method, where] : std::vector<std::pair<std::string, std::string>>{
                 {"Query by criteria([P];[P]N;\"<\";40)", "n < 40"},
                 {"Query by criteria([P];[P]A;\"=\";\"" + LongNameOf(4321) + "\")", "a = '" + LongNameOf(4321) + "'"},
                 {"Query by criteria([P];[P]A;\"<\";\"B\")", "a < 'B'"},
                 {"Query by criteria([P];[P]N;\">=\";9990;*)\nQuery by criteria([P];&;[P]A;\">\";\"T\")",
                  "n >= 9990 AND a > 'T'"}}) {
            SCOPED_TRACE(method);
            RunMethodText(method);
            ASSERT_EQ(PendingRuntimeError(), 0);
            std::vector<int64_t> found = SelectedRows();
            std::sort(found.begin(), found.end());
            EXPECT_EQ(found, sql.Integers("SELECT rowid FROM p WHERE " + where + " ORDER BY rowid"));
        }
    });
    EXPECT_TRUE(fFile->Close());
}

// Lines that assign fields and call commands, run from their tokens and
// from their decoded form on the same file: the same fields, variables,
// records and errors (shown at the same tokens by a dialog that continues).
TEST_F(DataOnDisk, DecodedFieldAndCommandLinesDoWhatTheirTokensDo) {
    static constexpr const char* kNames[] = {"vN1", "vN2", "vN3", "vA",  "vD",   "vR",  "vS",   "vT",   "vU",
                                             "vW",  "vL",  "vM",  "vM2", "vM3",  "vM4", "vDt",  "vSum", "vAll",
                                             "vC",  "vFirst", "vQ", "vIn", "vX", "vE"};
    static constexpr const char* kPrograms[] = {
        // conversions into each field, kinds a field does not take, a field read back
        "Create record([P])\n[P]N:=3.6\nvN1:=[P]N\n[P]N:=-2.5\nvN2:=[P]N\n[P]A:=\"ABCDEFGHIJKLMNOPQRSTUVWXYZ\"\n"
        "vA:=[P]A\n[P]D:=\"x\"\nvD:=[P]D\n[P]R:=[P]N*2+0.5\nvR:=[P]R\n[P]N:=\"text\"\nvN3:=[P]N\n[P]A:=5\n"
        "[P]D:=!03/04/2001!-1\nvD:=[P]D\n[P]N:=1+\"a\"\nSave record([P])",
        // functions in expressions: arguments too many, too few, of a kind not taken; the modulo
        "vS:=Substring(\"hello\";2;3)+Substring(\"xyz\";2)\nvT:=Substring(\"hello\";2;3;4)\nvU:=Substring(\"hello\")\n"
        "vW:=Substring(1;2)+\"w\"\nvL:=Length(Substring(\"abcdef\";2*1;1+2))\nvM:=(0-7)%3\nvM2:=7%0\n"
        "vM3:=(-2147483647-1)%-1\nvM4:=7.6%2\nvDt:=!01/01/2000!+(12%5)\nvS:=Substring(vS;Length(vS)-1+\"x\")\n"
        "vE:=!00/00/00!+(12%5)\nvX:=2+!31/12/32767!\n[P]D:=!01/01/2000!-(vM3-1)\nvQ:=[P]D",
        // a text variable read where it lies by the commands that only read it, right or wrong
        "vX:=\"abcdef\"\nvE:=\"\"\nvN1:=2\nvT:=Substring(vX;vN1;3)+Substring(vX;5)\nvL:=Length(vX)+Length(vE)\n"
        "Substring(vX;2)\nvU:=Substring(vX)\nvW:=Substring(vX;\"a\")\nvM:=Substring(vN1;1)\nvX:=Substring(vX;2)+vX\n"
        "[P]A:=Substring(vX;3;2)\nvA:=[P]A\nvR:=Replace text(vX;\"c\";\"Z\")+Replace text(vX;\"\";\"Z\")\n"
        "vN2:=Position(\"cd\";vX)+Position(Character(99);vX)+Position(vX;vX)\nvS:=Replace text(vX;\"b\";vX)\n"
        "vN3:=Position(vN1;vX)+Length(Replace text(vX;Substring(vX;2;1);\"\"))",
        // commands of values alone made again on each pass: arguments converted, refused, in error,
        // too few, calls within calls, a field and a lent text among them
        "vX:=\"abcdef\"\nvN1:=0\nFor ($i;1;3)\nvN1:=vN1+Length(Substring(vX;$i;$i+1))+Position(\"d\";vX)\n"
        "vT:=Substring(Substring(vX;$i);2;1+\"a\")\nvU:=Substring(vX;$i;\"b\")\nvL:=Length($i)\n"
        "vW:=Uppercase(Substring(vX;$i;2))+Lowercase(\"Q\")\nvS:=Substring(vX;Integer part($i/2))\n"
        "vM:=Text to number(Value to text($i*3))\nvE:=Substring(vX)\nvD:=Day of(!03/04/2001!+$i)\n"
        "Create record([P])\n[P]A:=Uppercase(Substring(vX;$i;2))\nvA:=Substring([P]A;2)+[P]A\nEnd for",
        // the loop the benchmark runs
        "$letters:=\"ABCDEFGHIJKLMNOPQRSTUVWXYZ\"\nvSum:=0\nvAll:=\"\"\nvBefore:=Records in table([P])\n"
        "For ($i;1;30)\nCreate record([P])\n[P]N:=($i%10007)*7919%10007\n"
        "[P]A:=Substring($letters;1+($i*7%26);1)+Substring($letters;1+($i*11%26);1)\n"
        "[P]D:=!01/01/2000!+($i%3000)\n[P]R:=$i*0.25-(($i%13)*3.5)\nSave record([P])\nvSum:=vSum+[P]N+[P]R\n"
        "vAll:=vAll+[P]A\nEnd for\nvIn:=Records in table([P])-vBefore",
        // commands of references, markers and no parentheses
        "All records([P])\nvC:=Records in selection([P])\nOrder by([P]N;<)\nFirst record([P])\nvFirst:=[P]N\n"
        "Query by criteria([P];[P]N;\"<\";100)\nvQ:=Records in selection([P])\nNext record([P])\n[P]R:=[P]R+1\n"
        "Save record([P])\nUnload record([P])\nvN1:=[P]N\nCreate record\nvN2:=Records in selection([P]N)\n"
        "Query by criteria([P]N;[P]N;\"<\";100)\nvN3:=Records in selection([P]);[P]N)\nCreate record([P];1)",
        // calls of fields alone made again on each pass, as statements and operands, beside calls
        // that read values, markers or fields their syntax refuses, and that fail each time
        "For ($i;1;4)\nCreate record([P])\n[P]N:=$i\nSave record([P])\n"
        "vC:=Records in selection([P])*10+Records in selection([P])\nvN1:=Records in selection([P]N)\n"
        "Create record([P];$i)\nvN2:=Records in selection([P])-1\nOrder by([P]N;>)\nFirst record([P])\n"
        "vFirst:=[P]N\nUnload record([P])\nvN3:=Records in selection([P])+[P]N\nEnd for",
    };
    static std::vector<std::string> shown;
    const auto describe = [](const LangValue& v) {
        std::string out = std::to_string(int(v.Kind())) + ":";
        if (v.Kind() == kKindReal) out += std::to_string(v.Real(kOffPayload));
        if (v.Kind() == kKindLongint) out += std::to_string(v.I32(kOffPayload));
        if (v.Kind() == kKindDate)
            for (const int32_t at : {kOffDateYear, kOffDateMonth, kOffDateDay}) out += std::to_string(v.I16(at)) + "/";
        if (v.Kind() == kKindText || v.Kind() == kKindString) {
            uint8_t chars[256];
            GetValueString255(v, chars);
            out += std::string(reinterpret_cast<const char*>(chars + 1), chars[0]);
        }
        return out;
    };
    const auto runOnce = [&](const char* program, bool decoded) {
        UseDecodedLines(decoded);
        shown.clear();
        VQ7Variables* table = ProcessVariablesOf(CurrentProcessRecord());
        for (const char* name : kNames) DeleteVariable(table, *PName(name));
        const int32_t before = CountTableRecords(kP);
        RunMethodText(program);
        std::vector<std::string> out{"pending " + std::to_string(PendingRuntimeError())};
        ClearPendingRuntimeError();
        for (const char* name : kNames) {
            LangValue v;
            GetVariable(lang::kScopeProcess, *PName(name), &v, 0);
            out.push_back(std::string(name) + " " + describe(v));
            ClearValue(v);
        }
        const TableSelectionEntry* e = TableEntryOf(kP);
        out.push_back("modified " + std::to_string(e ? e->modified : -1));
        // The current record's fields, and the table's records.
        for (const char* field : {"[P]N", "[P]A", "[P]D", "[P]R"}) {
            RunMethodText(std::string("vField:=") + field);
            LangValue v;
            GetVariable(lang::kScopeProcess, *PName("vField"), &v, 0);
            out.push_back(std::string(field) + " " + describe(v));
            ClearValue(v);
        }
        out.push_back("records " + std::to_string(CountTableRecords(kP) - before));
        for (const std::string& s : shown) out.push_back("shown " + s);
        ClearPendingRuntimeError();
        UseDecodedLines(true);
        return out;
    };
    ASSERT_TRUE(fFile->Create());
    ASSERT_EQ(fFile->Open(), 0);
    fProcesses.Run([&] {
        CurrentQueryOptions().noProgress = true;
        RuntimeErrorPresenter presenter;
        presenter.open = [](const uint8_t* message, int32_t, int32_t position, const uint8_t*, bool) {
            shown.push_back(std::string(reinterpret_cast<const char*>(message + 1), message[0]) + " at " +
                            std::to_string(position));
            return true;
        };
        presenter.step = [] { return ErrorDialogHit::kContinue; };
        SetRuntimeErrorPresenter(presenter);
        bool anyShown = false;
        for (const char* program : kPrograms) {
            const std::vector<std::string> tokens = runOnce(program, false);
            EXPECT_EQ(runOnce(program, true), tokens) << program;
            for (const std::string& line : tokens) anyShown = anyShown || line.starts_with("shown");
        }
        EXPECT_TRUE(anyShown);
        SetRuntimeErrorPresenter({});
    });
    EXPECT_TRUE(fFile->Close());
}

// The started system joins the transaction commands to the dispatcher.
class SystemTransactions : public InterpreterTest {
protected:
    void SetUp() override {
        ASSERT_TRUE(StartSystem());
        InterpreterTest::SetUp();
    }
    void TearDown() override {
        InterpreterTest::TearDown();
        ResetSystem();
    }
};

TEST_F(SystemTransactions, MethodsStartValidateAndCancelTransactions) {
    fProcesses.Run([] {
        RunMethodText("Start transaction\nvIn:=In transaction\nCancel transaction\nvOut:=In transaction");
        EXPECT_EQ(PendingRuntimeError(), 0);
        EXPECT_TRUE(Variable("vIn").U8(kOffPayload) != 0);
        EXPECT_FALSE(Variable("vOut").U8(kOffPayload) != 0);
        RunMethodText("Start transaction\nValidate transaction\nvOK:=OK\nvOut:=In transaction");
        EXPECT_EQ(Number("vOK"), 1);
        EXPECT_FALSE(Variable("vOut").U8(kOffPayload) != 0);
    });
}

// The clinic file over the started system, its hooks as the start-up
// installs them: reads inside a transaction are the system's own.
class StartedSystemOnDisk : public StartedClinicOnDisk {
protected:
    StartedSystemOnDisk() : StartedClinicOnDisk("startedondisk") {}
};

// Inside a transaction every read sees its records: Goto record, a query
// by index and without, a search of the index, all records, a set of the
// selection; a deletion of the selection is the transaction's and a cancel
// undoes it; a validation stores the records under ordinary numbers.
TEST_F(StartedSystemOnDisk, ReadsInsideATransactionSeeItsOwnRecords) {
    ASSERT_TRUE(fFile->Create());
    ASSERT_EQ(fFile->Open(), 0);
    fProcesses.Run(
        [&] {
            CurrentQueryOptions().noProgress = true;
            RunMethodText(CreateRecords(1, 10));
            ASSERT_EQ(PendingRuntimeError(), 0);
            RunMethodText("Start transaction\n" + CreateRecords(11, 110) +
                          "\nvLast:=Record number([P])\n"
                          "Goto record([P];18000000)\nvFirst:=Record number([P])\nvN:=[P]N\n"
                          "Query by criteria([P];[P]N;\"=\";" +
                          std::to_string(NOf(60)) +
                          ")\nvByIndex:=Record number([P])\nvFoundN:=Records in selection([P])\n"
                          "Query by criteria([P];[P]R;\"=\";-13)\nvByScan:=Records in selection([P])\n"
                          "vKey:=" +
                          std::to_string(NOf(80)) +
                          "\nvFind:=Find in field([P]N;vKey)\n"
                          "All records([P])\nvAll:=Records in selection([P])\nvIn:=Records in table([P])\n"
                          "Create set([P];\"S\")\nvInSet:=Records in set(\"S\")\n"
                          "Order by([P]N;>)\nvLowest:=Record number([P])\nvSum:=Sum([P]R)\nvMax:=Max([P]N)");
            ASSERT_EQ(PendingRuntimeError(), 0);
            EXPECT_EQ(Number("vLast"), kTransactionRecordBase + 99);
            EXPECT_EQ(Number("vFirst"), kTransactionRecordBase);
            EXPECT_EQ(Number("vN"), NOf(11));
            EXPECT_EQ(Number("vByIndex"), kTransactionRecordBase + 49);
            EXPECT_EQ(Number("vFoundN"), 1);
            // R = -13: record 4 of the file and 7 of the transaction.
            EXPECT_EQ(Number("vByScan"), 8);
            EXPECT_EQ(Number("vFind"), kTransactionRecordBase + 69);
            // The related records deletion control looks for: the file's
            // and the transaction's (i = 3 modulo 26 share an A).
            RecordAccess* access = GetRecordAccess();
            ASSERT_NE(access, nullptr);
            FieldContent key;
            const std::string a = AOf(3);
            key.alpha[0] = uint8_t(a.size());
            std::memcpy(key.alpha + 1, a.data(), a.size());
            std::vector<int32_t> related;
            EXPECT_TRUE(access->FindRecordsByIndexedKey(kP, access->TableDescriptor(kP), kA, key, &related));
            EXPECT_EQ(related, (std::vector<int32_t>{2, kTransactionRecordBase + 18, kTransactionRecordBase + 44,
                                                     kTransactionRecordBase + 70, kTransactionRecordBase + 96}));
            EXPECT_EQ(Number("vAll"), 110);
            EXPECT_EQ(Number("vIn"), 110);
            EXPECT_EQ(Number("vInSet"), 110);
            // A sort and the aggregates take them in too.
            int32_t lowest = 1, largest = 0;
            double sum = 0;
            for (int32_t i = 1; i <= 110; ++i) {
                if (NOf(i) < NOf(lowest)) lowest = i;
                largest = std::max(largest, NOf(i));
                sum += ROf(i);
            }
            EXPECT_EQ(Number("vLowest"), lowest <= 10 ? lowest - 1 : kTransactionRecordBase + lowest - 11);
            EXPECT_NEAR(Number("vSum"), sum, 1e-9);
            EXPECT_EQ(Number("vMax"), largest);
            // The selection of the set holds the transaction's records.
            RunMethodText("Use set(\"S\")\nvUsed:=Records in selection([P])");
            EXPECT_EQ(Number("vUsed"), 110);
            // Deleted inside the transaction, then cancelled: the stored
            // records are back, the transaction's gone.
            RunMethodText(
                "All records([P])\nDelete selection([P])\nvAfter:=Records in table([P])\n"
                "All records([P])\nvSel:=Records in selection([P])\n"
                "Query by criteria([P];[P]N;\"=\";" +
                std::to_string(NOf(3)) +
                ")\nvGone:=Records in selection([P])\n"
                "Query by criteria([P];[P]N;\"=\";" +
                std::to_string(NOf(60)) +
                ")\nvGone2:=Records in selection([P])\n"
                "Cancel transaction\n"
                "vBack:=Records in table([P])\nAll records([P])\nvBackSel:=Records in selection([P])");
            ASSERT_EQ(PendingRuntimeError(), 0);
            EXPECT_EQ(Number("vAfter"), 0);
            EXPECT_EQ(Number("vSel"), 0);
            EXPECT_EQ(Number("vGone"), 0);
            EXPECT_EQ(Number("vGone2"), 0);
            EXPECT_EQ(Number("vBack"), 10);
            EXPECT_EQ(Number("vBackSel"), 10);
            // A cancel of created records empties the selection that held them.
            RunMethodText("Start transaction\n" + CreateRecords(11, 13) +
                          "\nAll records([P])\nvBefore:=Records in selection([P])\nCancel transaction\n"
                          "vCancelled:=Records in selection([P])");
            ASSERT_EQ(PendingRuntimeError(), 0);
            EXPECT_EQ(Number("vBefore"), 13);
            EXPECT_EQ(Number("vCancelled"), 0);
            // Validated: ordinary numbers, found by index.
            RunMethodText("Start transaction\n" + CreateRecords(11, 110) +
                          "\nValidate transaction\nvOK:=OK\nvN:=Records in table([P])\n"
                          "Query by criteria([P];[P]N;\"=\";" +
                          std::to_string(NOf(110)) + ")\nvR:=Record number([P])");
            ASSERT_EQ(PendingRuntimeError(), 0);
            EXPECT_EQ(Number("vOK"), 1);
            EXPECT_EQ(Number("vN"), 110);
            EXPECT_LT(Number("vR"), kTransactionRecordBase);
        },
        8 << 20);
    EXPECT_TRUE(fFile->Close());
    ASSERT_EQ(fFile->Open(), 0);
    fProcesses.Run([&] {
        CurrentQueryOptions().noProgress = true;
        RunMethodText(
            "vIn:=Records in table([P])\nAll records([P])\nvSum:=Sum([P]R)\n"
            "Check index([P]N)\nvOKN:=OK\nCheck index([P]A)\nvOKA:=OK");
        ASSERT_EQ(PendingRuntimeError(), 0);
        double sum = 0;
        for (int32_t i = 1; i <= 110; ++i) sum += ROf(i);
        EXPECT_EQ(Number("vIn"), 110);
        EXPECT_NEAR(Number("vSum"), sum, 1e-9);
        EXPECT_EQ(Number("vOKN"), 1);
        EXPECT_EQ(Number("vOKA"), 1);
    });
    EXPECT_TRUE(fFile->Close());
}

// The table's trigger of the test: one line answering the number it is given.
Handle gTrigger = 0;
Handle TriggerLines(int16_t, int16_t* count) {
    *count = gTrigger ? -1 : 0;
    return gTrigger;
}
void TriggerAnswers(int32_t answer) {
    if (gTrigger) DisposeLineList(gTrigger, 1);
    gTrigger = LineList({ParseLine("$0:=" + std::to_string(answer))});
}
void SaveTriggersOn(bool onNew, bool onExisting) {
    TableDefinition header{};
    ASSERT_TRUE(structure::ReadDefinitionsHeader(ClinicFile::Definitions(), &header));
    header.triggerOnSaveNew = onNew ? 1 : 0;
    header.triggerOnSaveExisting = onExisting ? 1 : 0;
    structure::WriteDefinitionsHeader(ClinicFile::Definitions(), header);
}

// The started system runs the table's save triggers: a refusal keeps the
// record out of the file, an answer of 0 lets it be stored. The store
// reports the refusal with the trigger's own code, and the report leaves it
// as the process's error and the store's.
TEST_F(StartedSystemOnDisk, TheSaveTriggersAnswerDecidesWhetherARecordIsStored) {
    ASSERT_TRUE(fFile->Create());
    ASSERT_EQ(fFile->Open(), 0);
    shell::SetTableTriggerSource(TriggerLines);
    fProcesses.Run([&] {
        CurrentQueryOptions().noProgress = true;
        auto countOf = [](int32_t n) {
            ClearPendingRuntimeError();
            RunMethodText("Query by criteria([P];[P]N;\"=\";" + std::to_string(n) +
                          ")\nvFound:=Records in selection([P])\nvIn:=Records in table([P])");
            EXPECT_EQ(PendingRuntimeError(), 0);
            return std::pair{Number("vFound"), Number("vIn")};
        };
        const std::string create = "Create record([P])\n[P]N:=5\nSave record([P])";
        SaveTriggersOn(true, false);
        TriggerAnswers(-15001);
        RunMethodText(create);
        EXPECT_EQ(PendingRuntimeError(), -15001);
        EXPECT_TRUE(StoreFailed());
        EXPECT_EQ(LastStoreError(), -15001);
        EXPECT_EQ(countOf(5), std::pair(0.0, 0.0));
        TriggerAnswers(0);
        RunMethodText(create);
        EXPECT_EQ(PendingRuntimeError(), 0);
        EXPECT_FALSE(StoreFailed());
        EXPECT_EQ(countOf(5), std::pair(1.0, 1.0));

        // The existing record's trigger: a refused change leaves the stored
        // record as it was.
        SaveTriggersOn(false, true);
        TriggerAnswers(7);
        RunMethodText("All records([P])\n[P]N:=6\nSave record([P])");
        EXPECT_EQ(PendingRuntimeError(), 7);
        EXPECT_TRUE(StoreFailed());
        EXPECT_EQ(LastStoreError(), 7);
        EXPECT_EQ(countOf(6), std::pair(0.0, 1.0));
        EXPECT_EQ(countOf(5), std::pair(1.0, 1.0));
        TriggerAnswers(0);
        RunMethodText("All records([P])\n[P]N:=6\nSave record([P])");
        EXPECT_EQ(PendingRuntimeError(), 0);
        EXPECT_FALSE(StoreFailed());
        EXPECT_EQ(countOf(6), std::pair(1.0, 1.0));
        ClearPendingRuntimeError();
    });
    DisposeLineList(gTrigger, 1);
    gTrigger = 0;
    EXPECT_TRUE(fFile->Close());
}

// A selection of an indexed table with a load trigger is deleted record by
// record through the load: a refusing trigger keeps every record, and its
// indexes whole; one that accepts lets every record go.
TEST_F(StartedSystemOnDisk, TheLoadTriggerDecidesEachRecordOfADeletedSelection) {
    ASSERT_TRUE(fFile->Create());
    ASSERT_EQ(fFile->Open(), 0);
    shell::SetTableTriggerSource(TriggerLines);
    const auto loadTriggerOn = [](bool on) {
        TableDefinition header{};
        ASSERT_TRUE(structure::ReadDefinitionsHeader(ClinicFile::Definitions(), &header));
        header.triggerOnLoad = on ? 1 : 0;
        structure::WriteDefinitionsHeader(ClinicFile::Definitions(), header);
    };
    fProcesses.Run([&] {
        CurrentQueryOptions().noProgress = true;
        RunMethodText(CreateRecords(1, 40));
        ASSERT_EQ(PendingRuntimeError(), 0);
        FlushDataCache(true);
        RunMethodText("All records([P])");
        loadTriggerOn(true);
        TriggerAnswers(-15002);
        RunMethodText("Delete selection([P])");
        EXPECT_EQ(PendingRuntimeError(), -15002);
        ClearPendingRuntimeError();
        loadTriggerOn(false);
        RunMethodText("vIn:=Records in table([P])\nQuery by criteria([P];[P]N;\">=\";0)\nvN:=Records in "
                      "selection([P])\nQuery by criteria([P];[P]A;\">=\";\"\")\nvA:=Records in selection([P])");
        EXPECT_EQ(Number("vIn"), 40);
        EXPECT_EQ(Number("vN"), 40);
        EXPECT_EQ(Number("vA"), 40);
        RunMethodText("All records([P])");
        loadTriggerOn(true);
        TriggerAnswers(0);
        RunMethodText("Delete selection([P])\nvIn:=Records in table([P])");
        EXPECT_EQ(PendingRuntimeError(), 0);
        EXPECT_EQ(Number("vIn"), 0);
        loadTriggerOn(false);
        ClearPendingRuntimeError();
    });
    DisposeLineList(gTrigger, 1);
    gTrigger = 0;
    EXPECT_TRUE(fFile->Close());
}

}  // namespace
}  // namespace data_on_disk_test
