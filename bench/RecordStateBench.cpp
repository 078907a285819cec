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

constexpr int32_t kRecords = 1000000;
constexpr int32_t kBlockBytes = 128;  // one allocation unit a record
constexpr int16_t kBenchTable = 1;

struct RecordWorld {
    TempFolder folder{"recordbench"};
    Handle definitions = 0;
    Handle directory = 0;
    TableRuntimeEntry runtime{};
    uint32_t nextSpace = 0;
    sqlite3* db = nullptr;
    std::string dbPath;
    std::vector<int32_t> longs;
};

RecordWorld& TheWorld() {
    static RecordWorld* world = nullptr;
    if (world) return *world;
    world = new RecordWorld;
    RecordWorld& w = *world;
    // The definitions: a long at 0, a real at 4, an 8-byte integer at 14.
    w.definitions = mac::NewHandleClear(TableDefinitionSize(3));
    TableDefinition t{};
    t.fieldCount = 3;
    t.tableNumber = kBenchTable;
    t.emptyRecordSize = 22;
    std::memcpy(mac::HandleData(w.definitions), &t, sizeof t);
    const FieldType types[3] = {FieldType::longInteger, FieldType::real, FieldType::number8};
    const int16_t offsets[3] = {0, 4, 14};
    for (int32_t f = 0; f < 3; ++f) {
        FieldDefinition d{};
        d.type = uint8_t(types[f]);
        d.dataOffset = offsets[f];
        std::memcpy(mac::HandleData(w.definitions) + FieldDefinitionOffset(f + 1), &d, sizeof d);
    }
    // The data file: a block a record, written in one go.
    const int64_t recordsStart = 4096;
    const int64_t segmentBytes = recordsStart + int64_t(kRecords) * kBlockBytes + (64 << 20);
    std::string file(size_t(recordsStart + int64_t(kRecords) * kBlockBytes), '\0');
    std::mt19937 random(7);
    w.longs.resize(kRecords);
    for (int32_t r = 0; r < kRecords; ++r) {
        w.longs[size_t(r)] = int32_t(random() % 2000001) - 1000000;
        uint8_t* b = reinterpret_cast<uint8_t*>(file.data()) + recordsStart + int64_t(r) * kBlockBytes;
        const int32_t imageSize = 8 + 12 + 22;
        uint8_t* image = b + kRecordBlockHeaderSize;
        const uint16_t one = 1, fixed = 22, count = 3;
        std::memcpy(image, &one, 2);
        std::memcpy(image + 2, &fixed, 2);
        std::memcpy(image + 4, &count, 2);
        for (int32_t f = 0; f < 3; ++f) {
            image[8 + 4 * f] = uint8_t(types[f]);
            std::memcpy(image + 8 + 4 * f + 2, &offsets[f], 2);
        }
        uint8_t* data = image + 20;
        const int32_t v = w.longs[size_t(r)];
        const double real = v / 4.0;
        const int64_t n8 = int64_t(v) * 3;
        std::memcpy(data, &v, 4);
        DoubleToExtended80(&real, data + 4);
        std::memcpy(data + 14, &n8, 8);
        uint16_t sum = 0;
        for (int32_t i = 0; i + 2 <= imageSize; i += 2) {
            uint16_t word;
            std::memcpy(&word, image + i, 2);
            sum ^= word;
        }
        const uint16_t tag = kNativeRecordTag, date = 0;
        const int32_t key = r * 256 + kBenchTable;
        std::memcpy(b, &tag, 2);
        std::memcpy(b + 2, &sum, 2);
        std::memcpy(b + 4, &date, 2);
        std::memcpy(b + 6, &key, 4);
        std::memcpy(b + 10, &imageSize, 4);
    }
    const std::string path = w.folder.Join("data");
    WriteWholeFile(path, file);
    SegmentEntry entry;
    entry.size = int32_t(segmentBytes);
    entry.path[0] = uint8_t(path.size());
    std::memcpy(entry.path + 1, path.data(), path.size());
    mac::OpenFileByPath(path.c_str(), mac::fsRdWrPerm, &entry.fileRef);
    mac::SetEOF(entry.fileRef, segmentBytes);
    TheDataFile() = DataFileContext{};
    TheDataFile().segments.push_back(entry);
    w.directory = mac::NewHandleClear(kTableDirectoryHeaderSize + kTableDirectoryEntrySize);
    const int16_t tables = 1;
    std::memcpy(mac::HandleData(w.directory), &tables, 2);
    w.nextSpace = uint32_t(recordsStart + int64_t(kRecords) * kBlockBytes);
    DataFileHooks fileHooks = GetDataFileHooks();
    fileHooks.allocateSpace = [](int32_t size, uint32_t* address) {
        RecordWorld& world = TheWorld();
        *address = world.nextSpace;
        world.nextSpace += (uint32_t(std::max(size, 1)) + 127) & ~127u;
        return true;
    };
    fileHooks.tableDirectory = [] { return TheWorld().directory; };
    SetDataFileHooks(fileHooks);
    w.runtime.cachedRecordCount = -1;
    RecordTableHooks tableHooks;
    tableHooks.runtimeEntry = [](int16_t table) { return table == kBenchTable ? &TheWorld().runtime : nullptr; };
    SetRecordTableHooks(tableHooks);
    StartRecordTables();
    SetTableFreeHead(kBenchTable, kEmptyFreeChain);
    SetTableAddressDirectory(kBenchTable, kUnsetDataAddress2);
    SetTableSlotCount(kBenchTable, kRecords);
    for (int32_t r = 0; r < kRecords; ++r) {
        SetRecordAddress(r, kBenchTable, int32_t(recordsStart + int64_t(r) * kBlockBytes), kBlockBytes);
    }
    RecordStateHooks state;
    state.tableCount = [] { return int16_t(1); };
    state.tableDefinitions = [](int16_t table) { return table == kBenchTable ? TheWorld().definitions : Handle(0); };
    SetRecordStateHooks(state);
    StartSelections();
    ResizeSelection(kBenchTable, kRecords);
    for (int32_t r = 0; r < kRecords; ++r) SetSelectedRecordNumber(r, kBenchTable, r);
    // SQLite: the same values in one table of a file database.
    w.dbPath = w.folder.Join("same.sqlite");
    sqlite3_open(w.dbPath.c_str(), &w.db);
    sqlite3_exec(w.db, "CREATE TABLE t(x INTEGER, r REAL, n INTEGER); BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(w.db, "INSERT INTO t VALUES(?, ?, ?)", -1, &insert, nullptr);
    for (int32_t r = 0; r < kRecords; ++r) {
        const int32_t v = w.longs[size_t(r)];
        sqlite3_bind_int(insert, 1, v);
        sqlite3_bind_double(insert, 2, v / 4.0);
        sqlite3_bind_int64(insert, 3, int64_t(v) * 3);
        sqlite3_step(insert);
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    sqlite3_exec(w.db, "COMMIT; PRAGMA cache_size = -400000", nullptr, nullptr, nullptr);
    return w;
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

void BM_PlainAndLoop(benchmark::State& state) {
    std::vector<uint64_t> a(kRecords / 64, 0x5555555555555555ull), b(kRecords / 64, 0x3333333333333333ull);
    for (auto _ : state) {
        for (size_t i = 0; i < a.size(); ++i) a[i] &= b[i];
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
    std::memcpy(mac::HandleData(bits), SetBits(FindNamedSet(kSetA)), kRecords / 8);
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
