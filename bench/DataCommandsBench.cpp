// The data commands run from methods over a data file on disk, beside
// SQLite 3 doing the same on a file with the same rows and indexes: an
// interpreted method saving 1,000,000 new records (SQLite: a prepared INSERT
// in one transaction), a criteria query selecting 1 % by index, a query of
// 10 % sorted by one and by two fields, and the sum, the maximum, the
// average and the minimum of the indexed field over every record; the
// set operations on sets of 10,000,000 bits beside a loop over 64-bit words;
// and a tenth of 10^5 and 10^6 records deleted (SQLite: DELETE ... WHERE).
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bench/BenchFolders.h"
#include "bench/BenchMethods.h"
#include "bench/ProgramCacheZone.h"
#include "database/structure/StructureState.h"
#include "engine/core/TextComparison.h"
#include "engine/process/ProcessRecords.h"
#include "engine/process/ProcessTable.h"
#include "engine/process/Scheduler.h"
#include "engine/query/Queries.h"
#include "engine/records/RecordAddressTables.h"
#include "engine/selection/RecordSets.h"
#include "engine/selection/Selections.h"
#include "forms/misc/ValueOperators.h"
#include "language/commands/DataArguments.h"
#include "language/commands/FieldCommands.h"
#include "language/commands/QueryCommands.h"
#include "language/commands/RecordCommands.h"
#include "language/commands/SetCommands.h"
#include "language/commands/TableStateCommands.h"
#include "language/dispatch/CommandTable.h"
#include "language/interpreter/Interpreter.h"
#include "language/interpreter/InterpreterStart.h"
#include "language/interpreter/RecordDeletion.h"
#include "language/parser/CParser.h"
#include "language/parser/LexerTables.h"
#include "language/parser/ParserLookups.h"
#include "language/values/LangValueOps.h"
#include "language/values/RuntimeErrors.h"
#include "language/values/VQ7Variables.h"
#include "server/CommandBodies.h"
#include "server/EngineRecordAccess.h"
#include "tests/support/ClinicFileWorld.h"
#include "tests/support/TempFolder.h"

namespace data_commands_bench {
namespace {

using namespace lang;
using namespace clinic_file;

// Q7_BENCH_RECORDS sets fewer, for a run under a profiler.
const int32_t kRecords = [] {
    const char* n = std::getenv("Q7_BENCH_RECORDS");
    return n != nullptr && std::atoi(n) > 0 ? std::atoi(n) : 1000000;
}();

using Method = bench_support::BenchMethod;

void RunInProcess(std::function<void()> work) { bench_support::RunInBenchProcess(std::move(work), 8 << 20, false); }

// Runs a method's text in a process; false when it raised an error.
bool RunMethod(const std::string& text) {
    bool ok = false;
    Method method(text);
    RunInProcess([&] {
        CurrentQueryOptions().noProgress = true;
        CallMethodByNumber(method.lines, method.count, -1, 0, 0);
        ok = PendingRuntimeError() == 0;
        ClearPendingRuntimeError();
    });
    return ok;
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

// The language, the record access and the data commands over the clinic
// table, set up once for the whole run.
class World {
public:
    World() {
        // The records, selections and index pages in the program's zone.
        bench_support::UseProgramCacheZone();
        InitScheduler();
        BuildDefaultSortTables();
        lex::UseDefaultLexerTables();
        InstallProcessVariableHooks();
        StartInterpreter();
        forms::InstallValueOperators();
        structure::MakeTableRuntimeArray(1);
        fFile = std::make_unique<ClinicFile>("datacommandsbench");
        bench_support::RemoveFolderAtExit(fFile->Folder());
        // The table's entry as the started server finds it: straight from the
        // structure's array made above, not through the test world's fallback.
        RecordTableHooks tables = GetRecordTableHooks();
        tables.runtimeEntry = &structure::RuntimeEntry;
        SetRecordTableHooks(tables);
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
        for (const auto list : {RecordCommandBodies(), SetCommandBodies(), QueryCommandBodies(), FieldCommandBodies(),
                                TableStateCommandBodies()}) {
            for (const CommandBodyEntry& entry : list) {
                Bodies()[size_t(entry.number)] = entry.body;
                const CommandTraits& traits = CommandTraitsOf(entry.number);
                if (traits.kind == CommandClass::kBody) InstallCommandBody(traits.body, &CallDataBody);
            }
        }
        InstallTableEntryRecordHooks();
        shell::InstallCommandBodies();
    }
    ClinicFile& File() { return *fFile; }
    bool filled = false;

private:
    std::unique_ptr<ClinicFile> fFile;
    Handle fList = 0;
};

// Kept to the end of the program: the engine's own state is gone before a
// static of this file would be destroyed.
World& TheWorld() {
    static World* world = new World;
    return *world;
}

// SQLite's file with the same rows and indexes.
struct Sqlite {
    TempFolder folder{"datacommandsbench-sqlite"};
    sqlite3* db = nullptr;
    bool filled = false;
    // A page cache of 64 MB, so that the indexes' pages stay in memory as ours do.
    Sqlite() {
        sqlite3_open(folder.Join("clinic.db").c_str(), &db);
        Exec("PRAGMA cache_size=-65536");
    }
    void Exec(const char* sql) { sqlite3_exec(db, sql, nullptr, nullptr, nullptr); }
    int64_t Rows(const std::string& sql) {
        sqlite3_stmt* s = nullptr;
        sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr);
        int64_t rows = 0, sum = 0;
        while (sqlite3_step(s) == SQLITE_ROW) {
            ++rows;
            sum += sqlite3_column_int64(s, 0);
        }
        sqlite3_finalize(s);
        benchmark::DoNotOptimize(sum);
        return rows;
    }
};

Sqlite& TheSqlite() {
    static Sqlite sqlite;
    return sqlite;
}

void Fill(Sqlite& sql, int32_t records = kRecords) {
    sql.Exec("DROP TABLE IF EXISTS p");
    sql.Exec("CREATE TABLE p(n INTEGER, a TEXT, d INTEGER, r REAL)");
    sql.Exec("CREATE INDEX pn ON p(n)");
    sql.Exec("CREATE INDEX pa ON p(a)");
    sql.Exec("BEGIN");
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(sql.db, "INSERT INTO p(n, a, d, r) VALUES (?, ?, ?, ?)", -1, &insert, nullptr);
    for (int32_t i = 1; i <= records; ++i) {
        const std::string a = AOf(i);
        sqlite3_bind_int(insert, 1, NOf(i));
        sqlite3_bind_text(insert, 2, a.c_str(), int(a.size()), SQLITE_TRANSIENT);
        sqlite3_bind_int(insert, 3, DayOf(i));
        sqlite3_bind_double(insert, 4, ROf(i));
        sqlite3_step(insert);
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    sql.Exec("COMMIT");
    sql.filled = records == kRecords;
}

// Records 1 to count made, filled and saved through the calls the commands
// make, without the interpreter; false when one is missing.
bool SaveRecordsThroughEngine(int32_t count) {
    FieldValue n, a, d, r;
    for (int32_t i = 1; i <= count; ++i) {
        LoadRecordAsCurrent(kNewRecord, kP, false, false, 0, 0, 0);
        TableSelectionEntry* e = TableEntryOf(kP);
        const Handle definitions = StateTableDefinitions(kP);
        n.number = NOf(i);
        const std::string text = AOf(i);
        a.alpha[0] = uint8_t(text.size());
        std::memcpy(a.alpha + 1, text.data(), text.size());
        d.date = DateOf(i);
        r.real = ROf(i);
        const std::pair<int16_t, const FieldValue*> values[] = {{kN, &n}, {kA, &a}, {kD, &d}, {kR, &r}};
        for (const auto& [field, value] : values) {
            e->modified = 1;
            MarkRecordFieldChangedBits(e->recordBuffer, field);
            SetRecordFieldValue(definitions, e->recordBuffer, field, *value);
        }
        SaveRecordOfTable(kP);
    }
    return TableSlotCount(kP) == count;
}

// A method saves every record of a new file, flushed at the end.
void BM_MethodSavesRecords(benchmark::State& state) {
    World& world = TheWorld();
    for (auto _ : state) {
        if (!world.File().Create() || world.File().Open() != 0) state.SkipWithError("no file");
        if (!RunMethod(CreateRecords(1, kRecords))) state.SkipWithError("the method failed");
        FlushDataCache(true);
    }
    world.filled = true;
}
BENCHMARK(BM_MethodSavesRecords)->Iterations(1)->Unit(benchmark::kMillisecond);

// The engine's share of that method: the same records made, filled and
// saved through the calls the commands make, without the interpreter, and
// outside any process, so that a profiler sees no fiber switch.
void BM_EngineSavesRecords(benchmark::State& state) {
    World& world = TheWorld();
    for (auto _ : state) {
        if (!world.File().Create() || world.File().Open() != 0) state.SkipWithError("no file");
        if (!SaveRecordsThroughEngine(kRecords)) state.SkipWithError("records missing");
        FlushDataCache(true);
    }
    world.filled = true;
}
BENCHMARK(BM_EngineSavesRecords)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_SqliteInserts(benchmark::State& state) {
    Sqlite& sql = TheSqlite();
    for (auto _ : state) Fill(sql);
}
BENCHMARK(BM_SqliteInserts)->Iterations(1)->Unit(benchmark::kMillisecond);

void RunQueries(benchmark::State& state, const std::string& text) {
    if (!TheWorld().filled) {
        state.SkipWithError("no records");
        return;
    }
    for (auto _ : state)
        if (!RunMethod(text)) state.SkipWithError("the method failed");
}

void RunSql(benchmark::State& state, const std::string& text) {
    Sqlite& sql = TheSqlite();
    if (!sql.filled) Fill(sql);
    for (auto _ : state) benchmark::DoNotOptimize(sql.Rows(text));
}

void BM_CriteriaQueryOnePercent(benchmark::State& state) { RunQueries(state, "Query by criteria([P];[P]N;\"<\";100)"); }
BENCHMARK(BM_CriteriaQueryOnePercent)->Unit(benchmark::kMillisecond);
void BM_SqliteWhereOnePercent(benchmark::State& state) { RunSql(state, "SELECT rowid FROM p WHERE n < 100"); }
BENCHMARK(BM_SqliteWhereOnePercent)->Unit(benchmark::kMillisecond);

void BM_QueryAndSortByOneField(benchmark::State& state) {
    RunQueries(state, "Query by criteria([P];[P]N;\"<\";1000)\nOrder by([P]A;>)");
}
BENCHMARK(BM_QueryAndSortByOneField)->Unit(benchmark::kMillisecond);
void BM_SqliteOrderByOneField(benchmark::State& state) {
    RunSql(state, "SELECT rowid FROM p WHERE n < 1000 ORDER BY a");
}
BENCHMARK(BM_SqliteOrderByOneField)->Unit(benchmark::kMillisecond);

void BM_QueryAndSortByTwoFields(benchmark::State& state) {
    RunQueries(state, "Query by criteria([P];[P]N;\"<\";1000)\nOrder by([P]A;>;[P]N;<)");
}
BENCHMARK(BM_QueryAndSortByTwoFields)->Unit(benchmark::kMillisecond);
void BM_SqliteOrderByTwoFields(benchmark::State& state) {
    RunSql(state, "SELECT rowid FROM p WHERE n < 1000 ORDER BY a, n DESC");
}
BENCHMARK(BM_SqliteOrderByTwoFields)->Unit(benchmark::kMillisecond);

void BM_SumOfIndexedField(benchmark::State& state) { RunQueries(state, "All records([P])\nvSum:=Sum([P]N)"); }
BENCHMARK(BM_SumOfIndexedField)->Unit(benchmark::kMillisecond);
void BM_SqliteSum(benchmark::State& state) { RunSql(state, "SELECT SUM(n) FROM p"); }
BENCHMARK(BM_SqliteSum)->Unit(benchmark::kMillisecond);

void BM_MaxOfIndexedField(benchmark::State& state) { RunQueries(state, "All records([P])\nvMax:=Max([P]N)"); }
BENCHMARK(BM_MaxOfIndexedField)->Unit(benchmark::kMicrosecond);
void BM_SqliteMax(benchmark::State& state) { RunSql(state, "SELECT MAX(n) FROM p"); }
BENCHMARK(BM_SqliteMax)->Unit(benchmark::kMicrosecond);

void BM_AverageOfIndexedField(benchmark::State& state) {
    RunQueries(state, "All records([P])\nvAverage:=Average([P]N)");
}
BENCHMARK(BM_AverageOfIndexedField)->Unit(benchmark::kMillisecond);
void BM_SqliteAverage(benchmark::State& state) { RunSql(state, "SELECT AVG(n) FROM p"); }
BENCHMARK(BM_SqliteAverage)->Unit(benchmark::kMillisecond);

void BM_MinOfIndexedField(benchmark::State& state) { RunQueries(state, "All records([P])\nvMin:=Min([P]N)"); }
BENCHMARK(BM_MinOfIndexedField)->Unit(benchmark::kMicrosecond);
void BM_SqliteMin(benchmark::State& state) { RunSql(state, "SELECT MIN(n) FROM p"); }
BENCHMARK(BM_SqliteMin)->Unit(benchmark::kMicrosecond);

// The same method run at every iteration in one process that lives for the
// whole run, as SQLite's statement runs on a connection opened once; the
// method is still scanned at every iteration, as SQLite's is prepared.
void BM_MaxOfIndexedFieldInOneProcess(benchmark::State& state) {
    if (!TheWorld().filled) {
        state.SkipWithError("no records");
        return;
    }
    RunInProcess([&] {
        CurrentQueryOptions().noProgress = true;
        for (auto _ : state) {
            Method method("All records([P])\nvMax:=Max([P]N)");
            CallMethodByNumber(method.lines, method.count, -1, 0, 0);
            if (PendingRuntimeError() != 0) state.SkipWithError("the method failed");
            ClearPendingRuntimeError();
        }
    });
}
BENCHMARK(BM_MaxOfIndexedFieldInOneProcess)->Unit(benchmark::kMicrosecond);

// What the figures above pay for their process: a method of one
// assignment run in a new process at every iteration, and in one process.
void BM_AssignmentInNewProcess(benchmark::State& state) {
    TheWorld();
    for (auto _ : state)
        if (!RunMethod("vX:=1")) state.SkipWithError("the method failed");
}
BENCHMARK(BM_AssignmentInNewProcess)->Unit(benchmark::kMicrosecond);

void BM_AssignmentInOneProcess(benchmark::State& state) {
    TheWorld();
    RunInProcess([&] {
        for (auto _ : state) {
            Method method("vX:=1");
            CallMethodByNumber(method.lines, method.count, -1, 0, 0);
            if (PendingRuntimeError() != 0) state.SkipWithError("the method failed");
            ClearPendingRuntimeError();
        }
    });
}
BENCHMARK(BM_AssignmentInOneProcess)->Unit(benchmark::kMicrosecond);

// Intersection, union and difference through a method on two sets of 10^7 bits (a fixed pattern of
// about half the bits), beside a loop over 64-bit words doing the same.
constexpr int32_t kSetBits = 10000000;

void FillSet(const char* text, uint64_t seed) {
    uint8_t name[32] = {uint8_t(std::strlen(text))};
    std::memcpy(name + 1, text, name[0]);
    const Handle set = FindOrCreateNamedSet(name);
    SizeNamedSet(set, kSetBits);
    NamedSetHeader h = ReadSetHeader(set);
    h.table = kP;
    h.bitCount = kSetBits;
    WriteSetHeader(set, h);
    uint8_t* bits = SetBits(set);
    for (int32_t i = 0; i < kSetBits / 8; ++i) {
        seed = seed * 6364136223846793005ull + 1442695040888963407ull;
        bits[i] = uint8_t(seed >> 56);
    }
}

// The sets belong to the process that makes them: one process fills them
// once and runs the method at every iteration, as the word loop works on
// the same words each time. Over a table of fewer records than the sets
// hold bits, the commands combine the table's bits and copy the rest.
void BM_SetOperations(benchmark::State& state) {
    TheWorld();
    Method method("Intersection(\"A\";\"B\";\"C\")\nUnion(\"A\";\"B\";\"D\")\nDifference(\"A\";\"B\";\"E\")");
    RunInProcess([&] {
        FillSet("A", 1);
        FillSet("B", 2);
        for (auto _ : state) {
            CallMethodByNumber(method.lines, method.count, -1, 0, 0);
            if (PendingRuntimeError() != 0) state.SkipWithError("the method failed");
            ClearPendingRuntimeError();
        }
        const uint8_t c[] =
            "\x01"
            "C";
        state.counters["members"] = double(CountNamedSet(c));
    });
}
BENCHMARK(BM_SetOperations)->Unit(benchmark::kMillisecond);

void BM_WordLoopSets(benchmark::State& state) {
    const size_t words = size_t(kSetBits) / 64 + 1;
    std::vector<uint64_t> a(words), b(words), c(words), d(words), e(words);
    uint64_t seed = 1;
    for (size_t i = 0; i < words; ++i) {
        seed = seed * 6364136223846793005ull + 1442695040888963407ull;
        a[i] = seed;
        b[i] = seed * 31;
    }
    for (auto _ : state) {
        for (size_t i = 0; i < words; ++i) c[i] = a[i] & b[i];
        for (size_t i = 0; i < words; ++i) d[i] = a[i] | b[i];
        for (size_t i = 0; i < words; ++i) e[i] = a[i] & ~b[i];
        benchmark::DoNotOptimize(c.data());
        benchmark::DoNotOptimize(d.data());
        benchmark::DoNotOptimize(e.data());
    }
}
BENCHMARK(BM_WordLoopSets)->Unit(benchmark::kMillisecond);

// A tenth of the records (N below 1,001, found through its index) deleted
// by a method's query and Delete selection, then flushed, beside SQLite's
// DELETE ... WHERE of the same rows (one transaction, synchronous FULL);
// over 10^5 and 10^6 records, each file made anew outside the timing. The
// records left over are checked on both sides.
constexpr int32_t kDeletedBelow = 1001;

int32_t DeletedOf(int32_t records) {
    int32_t deleted = 0;
    for (int32_t i = 1; i <= records; ++i) deleted += NOf(i) < kDeletedBelow;
    return deleted;
}

// The timed part on its own, so that a profiler can count it alone
// (callgrind --toggle-collect='*DeleteTenthTimed*').
[[gnu::noinline]] bool DeleteTenthTimed() {
    const bool ok =
        RunMethod("Query by criteria([P];[P]N;\"<\";" + std::to_string(kDeletedBelow) + ")\nDelete selection([P])");
    FlushDataCache(true);
    return ok;
}

void BM_DeleteTenthOfSelection(benchmark::State& state) {
    World& world = TheWorld();
    world.filled = false;
    const int32_t records = int32_t(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        if (!world.File().Create() || world.File().Open() != 0 || !SaveRecordsThroughEngine(records))
            state.SkipWithError("no file");
        FlushDataCache(true);
        state.ResumeTiming();
        if (!DeleteTenthTimed()) state.SkipWithError("the method failed");
    }
    if (CountTableRecords(kP) != records - DeletedOf(records)) state.SkipWithError("wrong records left");
}
BENCHMARK(BM_DeleteTenthOfSelection)->Arg(100000)->Arg(1000000)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_SqliteDeleteTenth(benchmark::State& state) {
    Sqlite& sql = TheSqlite();
    const int32_t records = int32_t(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        Fill(sql, records);
        state.ResumeTiming();
        sql.Exec(("DELETE FROM p WHERE n < " + std::to_string(kDeletedBelow)).c_str());
    }
    if (sql.Rows("SELECT n FROM p") != records - DeletedOf(records)) state.SkipWithError("wrong rows left");
    sql.filled = false;
}
BENCHMARK(BM_SqliteDeleteTenth)->Arg(100000)->Arg(1000000)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace data_commands_bench
