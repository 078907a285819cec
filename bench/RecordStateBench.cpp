// The record state over a table of a million records: aggregates of a long,
// a real and an 8-byte field, warm (images in the record cache) and cold
// (read from the data file), beside SQLite's sum, avg, min and max over the
// same values; set intersection, union, difference, count and a selection
// from a set beside a plain 64-bit AND loop over the same 125,000 bytes;
// and walking a bit-table selection position by position.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <array>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "bench/MillionRecordWorld.h"
#include "engine/cache/CacheZone.h"
#include "engine/core/DataSegmentIO.h"
#include "engine/records/RecordAddressTables.h"
#include "engine/records/RecordBuffers.h"
#include "engine/records/RecordCaches.h"
#include "engine/records/RecordImages.h"
#include "engine/records/TableDefinition.h"
#include "engine/records/TableEntries.h"
#include "engine/selection/Aggregates.h"
#include "engine/selection/BitTables.h"
#include "engine/selection/RecordSets.h"
#include "engine/selection/SelectionStart.h"
#include "engine/selection/Selections.h"
#include "platform/toolbox/FileManager.h"
#include "tests/support/TempFolder.h"
#include "toolbox/streams/ExtendedReal.h"

namespace record_state_bench {

using million_records::kBenchTable;
using million_records::kBlockBytes;
using million_records::kRecords;
using million_records::RecordWorld;

RecordWorld& TheWorld() {
    static RecordWorld& world = million_records::MakeRecordWorld("recordbench", "");
    return world;
}

// The four aggregates of one field, as one query does them.
double FourAggregates(int16_t field) {
    double x = 0;
    for (int16_t op : {kAggregateSum, kAggregateAverage, kAggregateMaximum, kAggregateMinimum}) {
        x += ComputeSelectionAggregate(op, kBenchTable, field, -1, 0);
    }
    return x;
}

void BM_AggregatesWarm(benchmark::State& state) {
    TheWorld();
    const int16_t field = int16_t(state.range(0));
    FourAggregates(field);  // the images come into the record cache
    for (auto _ : state) benchmark::DoNotOptimize(FourAggregates(field));
    state.SetItemsProcessed(state.iterations() * kRecords * 4);
}
BENCHMARK(BM_AggregatesWarm)->Arg(1)->Arg(2)->Arg(3)->Unit(benchmark::kMillisecond);

// The four aggregates of one field in one scan, as the query above asks for them.
void BM_AggregatesOneScanWarm(benchmark::State& state) {
    TheWorld();
    const int16_t field = int16_t(state.range(0));
    FourAggregates(field);
    for (auto _ : state) {
        SelectionAggregates all;
        ComputeSelectionAggregates(kBenchTable, field, -1, 0, all);
        benchmark::DoNotOptimize(all);
    }
    state.SetItemsProcessed(state.iterations() * kRecords * 4);
}
BENCHMARK(BM_AggregatesOneScanWarm)->Arg(1)->Arg(2)->Arg(3)->Unit(benchmark::kMillisecond);

void BM_AggregatesCold(benchmark::State& state) {
    TheWorld();
    const int16_t field = int16_t(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        DisposeRecordCache(kBenchTable);
        state.ResumeTiming();
        // Only the first aggregate reads the file; the four are one scan each.
        benchmark::DoNotOptimize(ComputeSelectionAggregate(kAggregateSum, kBenchTable, field, -1, 0));
    }
    state.SetItemsProcessed(state.iterations() * kRecords);
}
BENCHMARK(BM_AggregatesCold)->Arg(1)->Arg(2)->Arg(3)->Unit(benchmark::kMillisecond);

void BM_SqliteAggregates(benchmark::State& state) {
    RecordWorld& w = TheWorld();
    const char* columns[] = {"", "x", "r", "n"};
    const std::string sql = std::string("SELECT sum(") + columns[state.range(0)] + "), avg(" + columns[state.range(0)] +
                            "), min(" + columns[state.range(0)] + "), max(" + columns[state.range(0)] + ") FROM t";
    const bool cold = state.range(1) != 0;
    for (auto _ : state) {
        sqlite3* db = w.db;
        if (cold) {
            state.PauseTiming();
            sqlite3_open(w.dbPath.c_str(), &db);
            state.ResumeTiming();
        }
        sqlite3_stmt* s = nullptr;
        sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr);
        sqlite3_step(s);
        benchmark::DoNotOptimize(sqlite3_column_double(s, 0) + sqlite3_column_double(s, 2));
        sqlite3_finalize(s);
        if (cold) sqlite3_close(db);
    }
    state.SetItemsProcessed(state.iterations() * kRecords * 4);
}
BENCHMARK(BM_SqliteAggregates)->Args({1, 0})->Args({2, 0})->Args({3, 0})->Args({1, 1})->Unit(benchmark::kMillisecond);

// --- sets of a million records
const uint8_t kSetA[] =
    "\x01"
    "a";
const uint8_t kSetB[] =
    "\x01"
    "b";
const uint8_t kSetR[] =
    "\x01"
    "r";

void MakeSets() {
    TheWorld();
    if (FindNamedSet(kSetA)) return;
    CreateEmptySet(kSetA, kBenchTable);
    CreateEmptySet(kSetB, kBenchTable);
    std::mt19937 random(3);
    uint8_t* a = SetBits(FindNamedSet(kSetA));
    uint8_t* b = SetBits(FindNamedSet(kSetB));
    for (int32_t i = 0; i < kRecords / 8; ++i) {
        a[i] = uint8_t(random());
        b[i] = uint8_t(random());
    }
}

// Its loop starts a 64-byte line of code of its own: lying across two, as
// the code around it happened to place it, it ran at half the speed on
// some processors, and a yardstick must not move with unrelated code.
__attribute__((noinline, aligned(64), optimize("align-loops=64"))) void AndWords(uint64_t* __restrict a, const uint64_t* __restrict b,
                                                                                  size_t n) {
    for (size_t i = 0; i < n; ++i) a[i] &= b[i];
}

void BM_PlainAndLoop(benchmark::State& state) {
    std::vector<uint64_t> a(kRecords / 64, 0x5555555555555555ull), b(kRecords / 64, 0x3333333333333333ull);
    for (auto _ : state) {
        AndWords(a.data(), b.data(), a.size());
        benchmark::DoNotOptimize(a.data());
    }
    state.SetBytesProcessed(state.iterations() * kRecords / 8);
}
BENCHMARK(BM_PlainAndLoop);

void BM_CombineSets(benchmark::State& state) {
    MakeSets();
    for (auto _ : state) benchmark::DoNotOptimize(CombineNamedSets(int16_t(state.range(0)), kSetA, kSetB, kSetR));
    state.SetBytesProcessed(state.iterations() * kRecords / 8);
}
BENCHMARK(BM_CombineSets)->Arg(1)->Arg(2)->Arg(3);

void BM_CountSet(benchmark::State& state) {
    MakeSets();
    for (auto _ : state) benchmark::DoNotOptimize(CountNamedSet(kSetA));
    state.SetBytesProcessed(state.iterations() * kRecords / 8);
}
BENCHMARK(BM_CountSet);

Handle BitsOfSetA() {
    MakeSets();
    Handle bits = NewRecordBlock(0, kSelectionBlockKind);
    ResizeSetForTable(bits, kBenchTable);
    // A record block lies in the cache zone when the world has the program's.
    std::memcpy(CacheHandleData(bits), SetBits(FindNamedSet(kSetA)), kRecords / 8);
    return bits;
}

void BM_SelectionFromSet(benchmark::State& state) {
    Handle bits = BitsOfSetA();
    for (auto _ : state) SelectionFromSet(bits, kBenchTable);
    state.SetItemsProcessed(state.iterations() * TableEntryOf(kBenchTable)->recordCount);
    DisposeRecordBlock(bits);
    ResizeSelection(kBenchTable, kRecords);
    for (int32_t r = 0; r < kRecords; ++r) SetSelectedRecordNumber(r, kBenchTable, r);
}
BENCHMARK(BM_SelectionFromSet)->Unit(benchmark::kMicrosecond);

// Arg 0 walks position by position, 1 by runs of 256 numbers.
void BM_WalkBitTableSelection(benchmark::State& state) {
    Handle bits = BitsOfSetA();
    TableSelectionEntry* e = TableEntryOf(kBenchTable);
    const Handle saved = e->selection;
    const int32_t savedCount = e->recordCount;
    e->selection = bits;
    e->bitTable = 1;
    e->leadingCount = 0;
    e->recordCount = CountBitTable(bits, kBenchTable);
    ++e->selectionChanges;
    std::array<int32_t, 256> run;
    for (auto _ : state) {
        int64_t sum = 0;
        if (state.range(0) == 0) {
            for (int32_t p = 0, n = e->recordCount; p < n; ++p) sum += GetSelectedRecordNumber(p, kBenchTable);
        } else {
            for (int32_t p = 0, got; (got = ReadSelectedRecordNumbers(kBenchTable, p, run)) > 0; p += got) {
                for (int32_t i = 0; i < got; ++i) sum += run[size_t(i)];
            }
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * e->recordCount);
    e->selection = saved;
    e->bitTable = 0;
    e->recordCount = savedCount;
    ++e->selectionChanges;
    DisposeRecordBlock(bits);
}
BENCHMARK(BM_WalkBitTableSelection)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace record_state_bench
