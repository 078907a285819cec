// Sorting and index searches over a table of a million records beside
// SQLite holding the same rows in a file database: a selection sorted on a
// long, on a real and on two fields (through the sort core, reading every
// record), the same through the long's index, and an indexed range search
// finding 1 % of the records, each cross-checked against SQLite's answer.
// The peak resident memory of the process is reported with each case.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <sys/resource.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "engine/core/DataSegmentIO.h"
#include "engine/index/IndexAccess.h"
#include "engine/index/IndexBuilding.h"
#include "engine/index/IndexSearch.h"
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

constexpr int32_t kRecords = 1000000;
constexpr int32_t kBlockBytes = 128;  // one allocation unit a record
constexpr int16_t kBenchTable = 1;

struct RecordWorld;
void BuildBenchIndex(RecordWorld& w);

struct RecordWorld {
    ::TempFolder folder{"searchsortbench"};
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
    sqlite3_exec(w.db, "COMMIT; CREATE INDEX tx ON t(x); PRAGMA cache_size = -400000", nullptr, nullptr, nullptr);
    BuildBenchIndex(w);
    return w;
}

void BuildBenchIndex(RecordWorld& w) {
    StartIndexes();
    StartSorting();
    IndexHooks hooks;
    hooks.inTransaction = [] { return false; };
    hooks.allocateSpace = [](int32_t size) {
        uint32_t address = 0;
        return GetDataFileHooks().allocateSpace(size, &address) ? int32_t(address) : -1;
    };
    hooks.freeSpace = [](int32_t, int32_t) {};
    hooks.reportError = [](int16_t, int16_t, int16_t) {};
    SetIndexHooks(hooks);
    IndexFieldPath path;
    path.words[0] = 1;
    path.words[1] = kBenchTable;
    const int16_t index = AddIndexEntry(9, 0, path);
    FieldDefinition d;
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
    state.counters["peakMB"] = double(usage.ru_maxrss) / 1024.0;
}

void SelectAll() {
    ResizeSelection(kBenchTable, kRecords);
    for (int32_t r = 0; r < kRecords; ++r) SetSelectedRecordNumber(r, kBenchTable, r);
}

void SetCriteria(const std::vector<SortCriterion>& criteria) {
    TableSelectionEntry* e = TableEntryOf(kBenchTable);
    if (e->sortList) mac::DisposeHandle(e->sortList);
    e->sortList = mac::NewHandleClear(int32_t(criteria.size() * sizeof(SortCriterion)));
    std::memcpy(mac::HandleData(e->sortList), criteria.data(), criteria.size() * sizeof(SortCriterion));
    e->sortCount = int16_t(criteria.size());
}

std::vector<int32_t> SqliteIds(const char* sql) {
    std::vector<int32_t> out;
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(TheWorld().db, sql, -1, &s, nullptr);
    while (sqlite3_step(s) == SQLITE_ROW) out.push_back(sqlite3_column_int(s, 0) - 1);
    sqlite3_finalize(s);
    return out;
}

// Our sort; case 0 the long, 1 the real, 2 the long then the real down, 3 the long through its index.
void BM_Sort(benchmark::State& state) {
    RecordWorld& w = TheWorld();
    const int64_t which = state.range(0);
    const bool cold = state.range(1) != 0;
    const std::vector<SortCriterion> criteria = which == 1   ? std::vector<SortCriterion>{{1, 1, 2, 0}}
                                                : which == 2 ? std::vector<SortCriterion>{{1, 1, 1, 0}, {0, 1, 2, 0}}
                                                             : std::vector<SortCriterion>{{1, 1, 1, 0}};
    w.runtime.selectionValues[0] = which == 3 ? 0 : 100000;
    for (auto _ : state) {
        state.PauseTiming();
        SelectAll();
        SetCriteria(criteria);
        if (cold) DisposeRecordCache(kBenchTable);
        state.ResumeTiming();
        benchmark::DoNotOptimize(SortSelection(kBenchTable, false));
    }
    const char* sql = which == 1   ? "SELECT rowid FROM t ORDER BY r, rowid"
                      : which == 2 ? "SELECT rowid FROM t ORDER BY x, r DESC, rowid DESC"
                                   : "SELECT rowid FROM t ORDER BY x, rowid";
    const std::vector<int32_t> expected = SqliteIds(sql);
    bool same = int32_t(expected.size()) == TableEntryOf(kBenchTable)->recordCount;
    for (int32_t p = 0; same && p < kRecords; p += 997)
        same = GetSelectedRecordNumber(p, kBenchTable) == expected[size_t(p)];
    state.counters["sameAsSqlite"] = same ? 1 : 0;
    ReportPeak(state);
}
BENCHMARK(BM_Sort)->ArgsProduct({{0, 1, 2, 3}, {0, 1}})->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_SqliteSort(benchmark::State& state) {
    TheWorld();
    const int64_t which = state.range(0);
    const char* sql = which == 1   ? "SELECT rowid FROM t ORDER BY r, rowid"
                      : which == 2 ? "SELECT rowid FROM t ORDER BY x, r DESC, rowid DESC"
                                   : "SELECT rowid FROM t ORDER BY x, rowid";
    for (auto _ : state) benchmark::DoNotOptimize(SqliteIds(sql).size());
    ReportPeak(state);
}
BENCHMARK(BM_SqliteSort)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->Iterations(2);

// An indexed range finding 1 % of the records (values are spread over two million).
void BM_RangeSearch(benchmark::State& state) {
    TheWorld();
    const int16_t index = int16_t(IndexCount());
    int32_t found = 0;
    for (auto _ : state) {
        BeginTableIndexAccess(index);
        IndexKeyRecord lo, hi;
        lo.type = hi.type = 9;
        lo.integer = 0;
        hi.integer = 19999;
        SearchValue low = ScalarSearchValue(lo);
        const SearchValue high = ScalarSearchValue(hi);
        SearchIndex(0, 1, kBenchTable, &low, &high, false, false, false);
        found = CountBitTable(CurrentSearchResults().records, kBenchTable);
        DisposeSearchResults();
        EndTableIndexAccess();
    }
    const std::vector<int32_t> expected = SqliteIds("SELECT rowid FROM t WHERE x BETWEEN 0 AND 19999");
    state.counters["found"] = found;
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

}  // namespace search_sort_bench
