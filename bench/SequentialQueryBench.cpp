// A query with one criterion on an unindexed field over a table of a
// million records, beside SQLite holding the same rows in a file database:
// every record's stored image is tested in data-file order, warm and cold
// (each side's caches emptied and its file's pages dropped from the page
// cache first), and the found records are cross-checked
// against SQLite's answer. The peak resident memory is reported with each
// case.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <sys/resource.h>

#include <cstring>
#include <vector>

#include "bench/MillionRecordWorld.h"
#include "engine/query/Queries.h"
#include "engine/records/RecordCaches.h"
#include "engine/records/TableEntries.h"
#include "engine/selection/Selections.h"

namespace sequential_query_bench {

using million_records::kBenchTable;
using million_records::kRecords;
using million_records::RecordWorld;

// Made when its first case runs, after the other benchmarks' worlds are done with.
RecordWorld& TheWorld() {
    static RecordWorld& world = million_records::MakeRecordWorld("querybench", "");
    return world;
}

constexpr double kThreshold = 245000;  // the reals lie in [-250000, 250000]: about 1 % above

void ReportPeak(benchmark::State& state) {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    state.counters["peakMB"] = double(usage.ru_maxrss) / 1024.0;
}

std::vector<int32_t> SqliteIds() {
    std::vector<int32_t> out;
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(TheWorld().db, "SELECT rowid FROM t WHERE r > ?1 ORDER BY rowid", -1, &s, nullptr);
    sqlite3_bind_double(s, 1, kThreshold);
    while (sqlite3_step(s) == SQLITE_ROW) out.push_back(sqlite3_column_int(s, 0) - 1);
    sqlite3_finalize(s);
    return out;
}

// Our query: real > the threshold into the current selection.
void BM_SequentialQuery(benchmark::State& state) {
    TheWorld();
    const bool cold = state.range(0) != 0;
    CurrentQueryOptions().noProgress = true;
    Handle lines = mac::NewHandleClear(int32_t(sizeof(QueryLine)));
    Handle paths = mac::NewHandleClear(int32_t(sizeof(SubfieldPath)));
    QueryLine* l = reinterpret_cast<QueryLine*>(mac::HandleData(lines));
    l->field = 2;
    l->type = 1;
    l->op = kQueryGreater;
    std::memcpy(l->value, &kThreshold, 8);
    for (auto _ : state) {
        state.PauseTiming();
        if (cold) million_records::MakeOursCold(TheWorld());
        state.ResumeTiming();
        int16_t count = 1;
        RunQuery(kBenchTable, false, &lines, &paths, &count, 0, 0);
    }
    const std::vector<int32_t> expected = SqliteIds();
    const TableSelectionEntry* e = TableEntryOf(kBenchTable);
    bool same = e != nullptr && int32_t(expected.size()) == e->recordCount;
    for (int32_t p = 0; same && p < e->recordCount; ++p)
        same = GetSelectedRecordNumber(p, kBenchTable) == expected[size_t(p)];
    state.counters["found"] = e ? e->recordCount : 0;
    state.counters["sameAsSqlite"] = same ? 1 : 0;
    mac::DisposeHandle(lines);
    mac::DisposeHandle(paths);
    // The other cases find every record selected.
    ResizeSelection(kBenchTable, kRecords);
    for (int32_t r = 0; r < kRecords; ++r) SetSelectedRecordNumber(r, kBenchTable, r);
    ReportPeak(state);
}
BENCHMARK(BM_SequentialQuery)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_SqliteSequentialQuery(benchmark::State& state) {
    TheWorld();
    const bool cold = state.range(0) != 0;
    for (auto _ : state) {
        state.PauseTiming();
        if (cold) million_records::MakeSqliteCold(TheWorld());
        state.ResumeTiming();
        benchmark::DoNotOptimize(SqliteIds().size());
    }
    ReportPeak(state);
}
BENCHMARK(BM_SqliteSequentialQuery)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace sequential_query_bench
