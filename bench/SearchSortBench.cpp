// Sorting and index searches over a table of a million records beside
// SQLite holding the same rows in a file database: a selection sorted on a
// long, on a real, on a name and on two fields (through the sort core,
// reading every record), the same through the long's index, and an indexed
// range search finding 1 % of the records, each cross-checked against
// SQLite's answer.
// The peak resident memory of the process is reported with each case; a
// cold case starts with the files' pages dropped from the page cache.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <sys/resource.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "bench/MillionRecordWorld.h"
#include "engine/core/DataSegmentIO.h"
#include "engine/index/IndexAccess.h"
#include "engine/index/IndexBuilding.h"
#include "engine/index/IndexSearch.h"
#include "engine/query/AutomaticRelationsSelections.h"
#include "engine/records/RecordAddressTables.h"
#include "engine/records/RecordBuffers.h"
#include "engine/records/RecordCaches.h"
#include "engine/records/RecordImages.h"
#include "engine/records/TableDefinition.h"
#include "engine/records/TableEntries.h"
#include "engine/selection/BitTables.h"
#include "engine/selection/SelectionStart.h"
#include "engine/selection/Selections.h"
#include "engine/sort/SortSelections.h"
#include "platform/toolbox/FileManager.h"
#include "tests/support/TempFolder.h"
#include "toolbox/streams/ExtendedReal.h"

namespace search_sort_bench {

using million_records::kBenchTable;
using million_records::kBlockBytes;
using million_records::kRecords;
using million_records::RecordWorld;

// Times the engine's sorts, index range searches and relations against SQLite queries that give
// the same answers, with both sides working on one world built at first use. Each engine case puts
// its selection, criteria or field definition into the shared table state, runs the engine call in
// the timed loop, then fetches SQLite's ids outside it and sets a counter telling whether the two
// agree. Because the table's selection, sort list and definitions outlive a case, a case has to
// set up what it depends on and put back what others rely on. The world must exist before an index
// is looked up or a definition is read.
void BuildBenchIndex(RecordWorld& w);

// The function-local static builds the world and its index once, on the first call.
// BuildBenchIndex runs inside that initialisation, so it takes the world as a parameter; calling
// TheWorld from there would re-enter the unfinished static. The tx index gives SQLite an index on
// the same column x.
RecordWorld& TheWorld() {
    static RecordWorld& world = []() -> RecordWorld& {
        RecordWorld& w = million_records::MakeRecordWorld("searchsortbench", "CREATE INDEX tx ON t(x)");
        BuildBenchIndex(w);
        return w;
    }();
    return world;
}

void BuildBenchIndex(RecordWorld& w) {
    StartIndexes();
    StartSorting();
    IndexHooks hooks;
    hooks.inTransaction = [] { return false; };
    // Index pages get their space from the data file's own allocator. A refusal becomes -1, since
    // the hook returns an address and has no separate flag for failure.
    hooks.allocateSpace = [](int32_t size) {
        uint32_t address = 0;
        return GetDataFileHooks().allocateSpace(size, &address) ? int32_t(address) : -1;
    };
    // Nothing is given back, so space the index lets go of is not reused during the run.
    hooks.freeSpace = [](int32_t, int32_t) {};
    hooks.reportError = [](int16_t, int16_t, int16_t) {};
    SetIndexHooks(hooks);
    IndexFieldPath path;
    path.words[0] = 1;
    path.words[1] = kBenchTable;
    // The 9 given here is also the key type that BM_RangeSearch puts in its bounds; the two have
    // to change together.
    const int16_t index = AddIndexEntry(9, 0, path);
    FieldDefinition d;
    // The definition is copied out, changed and copied back, because it lies as raw bytes inside a
    // handle. The number from AddIndexEntry must be stored in it, so the entry is added first.
    std::memcpy(&d, mac::HandleData(w.definitions) + FieldDefinitionOffset(1), sizeof d);
    d.attributes |= kFieldIndexed;
    d.indexNumber = uint16_t(index);
    std::memcpy(mac::HandleData(w.definitions) + FieldDefinitionOffset(1), &d, sizeof d);
    IndexWork work;
    work.kind = kFieldPathKind;
    work.path = path;
    BuildIndex(work, index, 50);
}

void ReportPeak(benchmark::State& state) {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    // Linux gives ru_maxrss in kilobytes, so 2,097,152 becomes 2048. It is a high-water mark of
    // the whole process and never falls: a case also shows the peak of the cases run before it.
    state.counters["peakMB"] = double(usage.ru_maxrss) / 1024.0;
}

// Puts record r at position r, both counted from 0, which undoes the order left by the previous
// sort.
void SelectAll() {
    ResizeSelection(kBenchTable, kRecords);
    for (int32_t r = 0; r < kRecords; ++r) SetSelectedRecordNumber(r, kBenchTable, r);
}

// The table entry owns the list, so the old handle is disposed of before it is replaced. The
// sortCount must match the number of criteria copied into the handle.
void SetCriteria(const std::vector<SortCriterion>& criteria) {
    TableSelectionEntry* e = TableEntryOf(kBenchTable);
    if (e->sortList) mac::DisposeHandle(e->sortList);
    e->sortList = mac::NewHandleClear(int32_t(criteria.size() * sizeof(SortCriterion)));
    std::memcpy(mac::HandleData(e->sortList), criteria.data(), criteria.size() * sizeof(SortCriterion));
    e->sortStale = 0;  // as adding a criterion does
    e->sortCount = int16_t(criteria.size());
}

std::vector<int32_t> SqliteIds(const char* sql) {
    std::vector<int32_t> out;
    sqlite3_stmt* s = nullptr;
    // If the statement cannot be prepared, s stays null, no row is stepped and the result is
    // empty. Rowids start at 1 and record numbers at 0, so rowid 1 is returned as record 0.
    sqlite3_prepare_v2(TheWorld().db, sql, -1, &s, nullptr);
    while (sqlite3_step(s) == SQLITE_ROW) out.push_back(sqlite3_column_int(s, 0) - 1);
    sqlite3_finalize(s);
    return out;
}

// SQLite's order of each case (3, the long through its index, as 0).
const char* SortSql(int64_t which) {
    // The rowid at the end settles equal keys, making the order total so that it can be compared
    // position by position. In case 2 the ties run downwards, like the real before them.
    return which == 1   ? "SELECT rowid FROM t ORDER BY r, rowid"
           : which == 2 ? "SELECT rowid FROM t ORDER BY x, r DESC, rowid DESC"
           : which == 4 ? "SELECT rowid FROM t ORDER BY a COLLATE Q7, rowid"
                        : "SELECT rowid FROM t ORDER BY x, rowid";
}

// Our sort; case 0 the long, 1 the real, 2 the long then the real down, 3 the long through its index, 4 the
// name.
void BM_Sort(benchmark::State& state) {
    RecordWorld& w = TheWorld();
    const int64_t which = state.range(0);
    const bool cold = state.range(1) != 0;
    const std::vector<SortCriterion> criteria = which == 1   ? std::vector<SortCriterion>{{1, 1, 2, 0}}
                                                : which == 2 ? std::vector<SortCriterion>{{1, 1, 1, 0}, {0, 1, 2, 0}}
                                                : which == 4 ? std::vector<SortCriterion>{{1, 1, 4, 0}}
                                                             : std::vector<SortCriterion>{{1, 1, 1, 0}};
    // Cases 0 and 3 have the same criteria and the same SQL; this value alone sends one through
    // the records and the other through the index. It stays in the shared world, so each run
    // writes it.
    w.runtime.selectionValues[0] = which == 3 ? 0 : 100000;
    for (auto _ : state) {
        state.PauseTiming();
        SelectAll();
        SetCriteria(criteria);
        // Caches are emptied last, after the selection and criteria are in place, so that this
        // preparation cannot warm them again.
        if (cold) million_records::MakeOursCold(w);
        state.ResumeTiming();
        benchmark::DoNotOptimize(SortSelection(kBenchTable, false));
    }
    const std::vector<int32_t> expected = SqliteIds(SortSql(which));
    bool same = int32_t(expected.size()) == TableEntryOf(kBenchTable)->recordCount;
    // Samples every 997th position: 0, 997 and so on up to 999,991, which is 1,004 of the million.
    // Only the order left by the last iteration is checked.
    for (int32_t p = 0; same && p < kRecords; p += 997)
        same = GetSelectedRecordNumber(p, kBenchTable) == expected[size_t(p)];
    state.counters["sameAsSqlite"] = same ? 1 : 0;
    ReportPeak(state);
}
BENCHMARK(BM_Sort)->ArgsProduct({{0, 1, 2, 3, 4}, {0, 1}})->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_SqliteSort(benchmark::State& state) {
    RecordWorld& w = TheWorld();
    const int64_t which = state.range(0);
    const bool cold = state.range(1) != 0;
    const char* sql = SortSql(which);
    for (auto _ : state) {
        state.PauseTiming();
        if (cold) million_records::MakeSqliteCold(w);
        state.ResumeTiming();
        benchmark::DoNotOptimize(SqliteIds(sql).size());
    }
    ReportPeak(state);
}
// Case 3 is left out because its SQL is that of case 0.
BENCHMARK(BM_SqliteSort)->ArgsProduct({{0, 1, 2, 4}, {0, 1}})->Unit(benchmark::kMillisecond)->Iterations(2);

// An indexed range finding 1 % of the records (values are spread over two million).
void BM_RangeSearch(benchmark::State& state) {
    // Called for its effect: the index must have been built before IndexCount is read. The count
    // serves as the index number, which holds while the bench index is the last one added.
    TheWorld();
    const int16_t index = int16_t(IndexCount());
    int32_t found = 0;
    for (auto _ : state) {
        BeginTableIndexAccess(index);
        IndexKeyRecord lo, hi;
        lo.type = hi.type = 9;
        // Both bounds are included: 0 to 19999 is 20,000 of two million values, hence about 10,000
        // records.
        lo.integer = 0;
        hi.integer = 19999;
        SearchValue low = ScalarSearchValue(lo);
        const SearchValue high = ScalarSearchValue(hi);
        SearchIndex(0, 1, kBenchTable, &low, &high, false, false, false);
        // The count has to be taken before the results are disposed of.
        found = CountBitTable(CurrentSearchResults().records, kBenchTable);
        DisposeSearchResults();
        EndTableIndexAccess();
    }
    const std::vector<int32_t> expected = SqliteIds("SELECT rowid FROM t WHERE x BETWEEN 0 AND 19999");
    state.counters["found"] = found;
    // Compares the number of records found, not which ones they are.
    state.counters["sameAsSqlite"] = int32_t(expected.size()) == found ? 1 : 0;
    ReportPeak(state);
}
BENCHMARK(BM_RangeSearch)->Unit(benchmark::kMillisecond);

void BM_SqliteRangeSearch(benchmark::State& state) {
    TheWorld();
    for (auto _ : state) benchmark::DoNotOptimize(SqliteIds("SELECT rowid FROM t WHERE x BETWEEN 0 AND 19999").size());
    ReportPeak(state);
}
BENCHMARK(BM_SqliteRangeSearch)->Unit(benchmark::kMillisecond);

// Relating 100,000 records (every tenth) to every record holding one of
// their values through the indexed long, related to itself: the distinct
// values walked in the index, then one array search.
void BM_RelateMany(benchmark::State& state) {
    RecordWorld& w = TheWorld();
    FieldDefinition d;
    std::memcpy(&d, mac::HandleData(w.definitions) + FieldDefinitionOffset(1), sizeof d);
    // Kept to restore the definition after the loop, since the self-relation set below would
    // otherwise remain for the other cases.
    const FieldDefinition plain = d;
    d.relatedTable = kBenchTable;
    d.relatedField = 1;
    std::memcpy(mac::HandleData(w.definitions) + FieldDefinitionOffset(1), &d, sizeof d);
    for (auto _ : state) {
        state.PauseTiming();
        ResizeSelection(kBenchTable, kRecords / 10);
        // Position 3 holds record 30, which is rowid 31; this is why the SQL picks rowid % 10 = 1.
        // The selection is refilled for each iteration because the relation leaves its result
        // there.
        for (int32_t p = 0; p < kRecords / 10; ++p) SetSelectedRecordNumber(p, kBenchTable, 10 * p);
        state.ResumeTiming();
        benchmark::DoNotOptimize(RelateManySelection(kBenchTable, 1));
    }
    std::memcpy(mac::HandleData(w.definitions) + FieldDefinitionOffset(1), &plain, sizeof plain);
    const std::vector<int32_t> expected =
        SqliteIds("SELECT rowid FROM t WHERE x IN (SELECT x FROM t WHERE rowid % 10 = 1) ORDER BY rowid");
    bool same = int32_t(expected.size()) == TableEntryOf(kBenchTable)->recordCount;
    // Every position is compared here, and the ORDER BY rowid means the related records are
    // expected in ascending record order.
    for (size_t p = 0; same && p < expected.size(); ++p)
        same = GetSelectedRecordNumber(int32_t(p), kBenchTable) == expected[p];
    state.counters["found"] = double(expected.size());
    state.counters["sameAsSqlite"] = same ? 1 : 0;
    ReportPeak(state);
}
BENCHMARK(BM_RelateMany)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_SqliteRelateMany(benchmark::State& state) {
    TheWorld();
    for (auto _ : state)
        benchmark::DoNotOptimize(
            SqliteIds("SELECT rowid FROM t WHERE x IN (SELECT x FROM t WHERE rowid % 10 = 1) ORDER BY rowid").size());
    ReportPeak(state);
}
BENCHMARK(BM_SqliteRelateMany)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace search_sort_bench
