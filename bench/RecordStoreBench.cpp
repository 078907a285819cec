// One million records of five fields (a long, two alphas, a real, a long)
// placed in a data file on disk and read back by number, beside SQLite 3
// holding the same rows (same disk, same data, same run): SQLite's insert
// without an index and without syncing against our placing of the images
// (space allocated, address table written, image kept in the record cache,
// block written to the segment's file); its rowid lookup against our read
// by number, warm (the image in the record cache) and cold (read from the
// disk, the file dropped from the operating system's cache first); SQLite's
// find through an index on one field. Each side's peak memory is reported:
// the cache zone's bytes in use, SQLite's high-water.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <new>
#include <random>
#include <string>
#include <vector>

#include "engine/cache/CachePurge.h"
#include "engine/cache/CacheZone.h"
#include "engine/core/DataSegmentIO.h"
#include "engine/datafile/DataFileSpace.h"
#include "engine/records/RecordAddressTables.h"
#include "engine/records/RecordBuffers.h"
#include "engine/records/RecordCaches.h"
#include "engine/records/RecordImages.h"
#include "engine/records/TableDefinition.h"
#include "platform/toolbox/ByteOrder.h"
#include "server/ShellServices.h"
#include "tests/support/DataFiles.h"
#include "toolbox/streams/ExtendedReal.h"
#include "toolbox/system/memory/CheckedMemory.h"

namespace {

constexpr int32_t kStoreRecords = 1000000;
constexpr int16_t kStoreTable = 1;
constexpr size_t kStoreZoneBytes = size_t(448) << 20;
constexpr int32_t kStoreNameLength = 20;
constexpr int32_t kStoreCityLength = 12;

// The fields of record n, the same on both sides.
struct StoreRow {
    int32_t id;
    char name[kStoreNameLength + 1];
    double value;
    int32_t number;  // the indexed field: a permutation of 0..count-1
    char city[kStoreCityLength + 1];
};

StoreRow StoreRowOf(int32_t n) {
    static const char* const kCities[] = {"Amsterdam", "Berlin",   "Cairo",    "Dublin",  "Edinburgh", "Florence",
                                          "Geneva",    "Helsinki", "Istanbul", "Jakarta", "Kyoto",     "Lisbon"};
    StoreRow row{};
    row.id = n;
    std::snprintf(row.name, sizeof row.name, "Patient %012d", n);
    row.value = n * 1.5;
    row.number = int32_t((int64_t(n) * 7919) % kStoreRecords);
    std::snprintf(row.city, sizeof row.city, "%-12s", kCities[n % 12]);
    return row;
}

// A random order of the record numbers, the same for every read.
const std::vector<int32_t>& StoreReadOrder() {
    static const std::vector<int32_t> order = [] {
        std::vector<int32_t> v(kStoreRecords);
        for (int32_t i = 0; i < kStoreRecords; ++i) v[size_t(i)] = i;
        std::shuffle(v.begin(), v.end(), std::mt19937(26));
        return v;
    }();
    return order;
}

struct StoreBenchFolder {
    std::string path;
    explicit StoreBenchFolder(const char* prefix) {
        std::string pattern = std::string("/tmp/q7-") + prefix + "-XXXXXX";
        if (mkdtemp(pattern.data()) != nullptr) path = pattern;
    }
    ~StoreBenchFolder() {
        std::error_code ignored;
        if (!path.empty()) std::filesystem::remove_all(path, ignored);
    }
    std::string Join(const char* name) const { return path + "/" + name; }
};

// The file's pages out of the operating system's cache (written pages are
// flushed first: only clean ones can be dropped), so that a cold read goes
// to the disk.
void DropFromPageCache(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY);
    if (fd < 0) return;
    ::fdatasync(fd);
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    ::close(fd);
}

// --- our side ------------------------------------------------------------

// Field layout of the image's fixed area.
constexpr int16_t kStoreIdAt = 0;
constexpr int16_t kStoreNameAt = 4;  // 1 + 20, padded to 22
constexpr int16_t kStoreValueAt = 26;
constexpr int16_t kStoreNumberAt = 36;
constexpr int16_t kStoreCityAt = 40;  // 1 + 12, padded to 14
constexpr int16_t kStoreFixedSize = 54;
constexpr int32_t kStoreFieldCount = 5;
constexpr int32_t kStoreImageSize = kImageHeaderSize + kImageEntrySize * kStoreFieldCount + kStoreFixedSize;

struct StoreField {
    FieldType type;
    int16_t offset;
};
constexpr StoreField kStoreFields[kStoreFieldCount] = {{FieldType::longInteger, kStoreIdAt},
                                                       {FieldType::alpha, kStoreNameAt},
                                                       {FieldType::real, kStoreValueAt},
                                                       {FieldType::longInteger, kStoreNumberAt},
                                                       {FieldType::alpha, kStoreCityAt}};

Handle StoreDefinitions() {
    const Handle h = mac::NewHandleClear(TableDefinitionSize(kStoreFieldCount));
    TableDefinition t{};
    t.fieldCount = kStoreFieldCount;
    t.tableNumber = kStoreTable;
    t.emptyRecordSize = kStoreFixedSize;
    std::memcpy(mac::HandleData(h), &t, sizeof t);
    for (int32_t f = 1; f <= kStoreFieldCount; ++f) {
        FieldDefinition d{};
        d.type = uint8_t(kStoreFields[f - 1].type);
        d.dataOffset = kStoreFields[f - 1].offset;
        std::memcpy(mac::HandleData(h) + FieldDefinitionOffset(f), &d, sizeof d);
    }
    return h;
}

// The packed image of a row, in machine order.
void StoreImageOf(const StoreRow& row, uint8_t* image) {
    std::memset(image, 0, size_t(kStoreImageSize));
    mac::StoreLE16(image, 1);
    mac::StoreLE16(image + 2, uint16_t(kStoreFixedSize));
    mac::StoreLE16(image + 4, uint16_t(kStoreFieldCount));
    for (int32_t f = 0; f < kStoreFieldCount; ++f) {
        uint8_t* entry = image + kImageHeaderSize + kImageEntrySize * f;
        entry[0] = uint8_t(kStoreFields[f].type);
        mac::StoreLE16(entry + 2, uint16_t(kStoreFields[f].offset));
    }
    uint8_t* data = image + kImageHeaderSize + kImageEntrySize * kStoreFieldCount;
    mac::StoreLE32(data + kStoreIdAt, uint32_t(row.id));
    data[kStoreNameAt] = kStoreNameLength;
    std::memcpy(data + kStoreNameAt + 1, row.name, kStoreNameLength);
    DoubleToExtended80(&row.value, data + kStoreValueAt);
    mac::StoreLE32(data + kStoreNumberAt, uint32_t(row.number));
    data[kStoreCityAt] = kStoreCityLength;
    std::memcpy(data + kStoreCityAt + 1, row.city, kStoreCityLength);
}

// The block as the data file holds it: the 14-byte header (native tag,
// checksum, record key, length), then the image.
void StoreBlockOf(int32_t record, const uint8_t* image, uint8_t* block) {
    uint16_t sum = 0;
    for (int32_t i = 0; i + 2 <= kStoreImageSize; i += 2) sum ^= mac::LoadLE16(image + i);
    mac::StoreLE16(block, kNativeRecordTag);
    mac::StoreLE16(block + 2, sum);
    mac::StoreLE16(block + 4, 0);
    mac::StoreLE32(block + 6, uint32_t(record * 256 + kStoreTable));
    mac::StoreLE32(block + 10, uint32_t(kStoreImageSize));
    std::memcpy(block + kRecordBlockHeaderSize, image, size_t(kStoreImageSize));
}

// The zone's memory as a database's opening reserves it: the shell's
// mapping, advised onto huge pages and locked when the limit allows.
struct StoreZoneMemory {
    bool locked = false;
    uint8_t* data = static_cast<uint8_t*>(shell::AllocateCacheMemory(kStoreZoneBytes, &locked));
    StoreZoneMemory() {
        if (data == nullptr) throw std::bad_alloc();
    }
    ~StoreZoneMemory() { shell::FreeCacheMemory(data, kStoreZoneBytes, locked); }
    StoreZoneMemory(const StoreZoneMemory&) = delete;
    StoreZoneMemory& operator=(const StoreZoneMemory&) = delete;
    uint8_t* get() const { return data; }
};

struct OurRecordStore {
    StoreBenchFolder folder{"recordstore"};
    StoreZoneMemory zone;
    Handle directory = 0;
    Handle definitions = 0;
    TableRuntimeEntry runtime{};
    int32_t placed = 0;
    int32_t errors = 0;
    uint32_t zoneUsedPeak = 0;

    static OurRecordStore*& Current() {
        static OurRecordStore* store = nullptr;
        return store;
    }

    // Built once, as a static: whatever engine state it touches on opening
    // is made before it and so outlives it.
    OurRecordStore() {
        Current() = this;
        Open();
        // Closed and opened again once, so that the closing's state is made
        // before the store too.
        Close();
        Open();
    }
    // When another benchmark laid its own zone over ours, the record cache
    // names blocks that are gone: the engine's state is left to the exit.
    ~OurRecordStore() {
        if (CacheZoneMemory().data() == zone.get()) {
            Close();
            return;
        }
        test_support::CloseDataFile();
        mac::DisposeHandle(directory);
        mac::DisposeHandle(definitions);
    }

    void Open() {
        placed = 0;
        errors = 0;
        zoneUsedPeak = 0;
        runtime = TableRuntimeEntry{};
        // The zone's memory is locked in when a database opens: touched first.
        std::memset(zone.get(), 0, kStoreZoneBytes);
        SetUpCacheZone({zone.get(), kStoreZoneBytes});
        ResetDataFileSpace();
        StartDataFileSpace();
        StartRecordTables();
        test_support::DataFileLayout layout;
        test_support::OpenNewDataFile(folder.Join("store.Q7D"), layout);
        directory = mac::NewHandleClear(kTableDirectoryHeaderSize + kTableDirectoryEntrySize);
        mac::StoreLE16(mac::HandleData(directory), 1);
        DataFileHooks file = GetDataFileHooks();
        file.tableDirectory = [] { return Current()->directory; };
        SetDataFileHooks(file);
        SetTableFreeHead(kStoreTable, kEmptyFreeChain);
        SetTableAddressDirectory(kStoreTable, kUnsetDataAddress2);
        runtime.cachedRecordCount = -1;
        RecordTableHooks hooks;
        hooks.runtimeEntry = [](int16_t table) { return table == kStoreTable ? &Current()->runtime : nullptr; };
        hooks.purgeCache = [](int32_t amount) { PurgeCache(amount); };
        hooks.flushDataCache = [](int16_t) {};
        hooks.reportDatabaseError = [](int16_t, int16_t, int16_t, int32_t) { ++Current()->errors; };
        hooks.reportRecordIOError = [](int16_t, int16_t) { ++Current()->errors; };
        hooks.setCacheModified = [] {};
        SetRecordTableHooks(hooks);
        definitions = StoreDefinitions();
    }

    void Close() {
        pending.clear();
        DisposeRecordCache(kStoreTable);
        DropAddressTableMemory(kStoreTable);
        ResetDataFileSpace();
        test_support::CloseDataFile();
        ResetDataFileHooks();
        ResetRecordTables();
        ResetRecordCaches();
        ResetCachePurge();
        TearDownCacheZone();
        mac::DisposeHandle(directory);
        mac::DisposeHandle(definitions);
        directory = definitions = 0;
    }

    void NoteZoneUse() { zoneUsedPeak = std::max(zoneUsedPeak, GetCacheZoneFirstAreaSize() - GetCacheZoneFreeBytes()); }

    // Blocks go out as the flush writes them: runs of neighbouring blocks in
    // one write of at most 256 KB.
    std::vector<uint8_t> pending;
    uint32_t pendingAt = 0;
    static constexpr size_t kPendingBytes = 256 << 10;

    bool WritePending() {
        if (pending.empty()) return true;
        SeekDataSegment(pendingAt, 0);
        WriteFileChecked(pending.data(), int32_t(pending.size()), TheDataFile().currentDataFile);
        pending.clear();
        return LastToolboxError() == 0;
    }

    bool WriteBlock(uint32_t address, const uint8_t* block, int32_t size) {
        const bool follows = !pending.empty() && (address & 63) == (pendingAt & 63) && address >= pendingAt &&
                             address - pendingAt >= pending.size() && address - pendingAt + size <= kPendingBytes;
        if (!follows) {
            if (!WritePending()) return false;
            pendingAt = address;
        }
        pending.resize(address - pendingAt);
        pending.insert(pending.end(), block, block + size);
        return true;
    }

    // Allocation, address table, record cache and the block on disk.
    bool Place(int32_t record) {
        uint8_t image[kStoreImageSize];
        uint8_t block[kRecordBlockHeaderSize + kStoreImageSize];
        StoreImageOf(StoreRowOf(record), image);
        StoreBlockOf(record, image, block);
        const int32_t size = int32_t(sizeof block);
        const int32_t address = AllocateDataFileSpace(size, 0, kAnySegment);
        if (address == -1 || !WriteBlock(uint32_t(address), block, size)) return false;
        SetTableSlotCount(kStoreTable, record + 1);
        SetRecordAddress(record, kStoreTable, address, size);
        if (RecordTableIOError()) return false;
        const Handle cached = NewCacheHandle(kRecordImagePrefix + kStoreImageSize, kCacheKindRecordImage);
        if (cached == 0) return false;
        uint8_t* p = CacheHandleData(cached);
        p[0] = p[1] = 0;  // written: nothing left for the flush
        std::memcpy(p + 2, &address, 4);
        std::memcpy(p + kRecordImagePrefix, image, size_t(kStoreImageSize));
        if (!AddCachedRecord(record, kStoreTable, cached)) DisposeCacheHandle(cached);
        return true;
    }

    bool PlaceAll() {
        for (int32_t n = placed; n < kStoreRecords; ++n, ++placed)
            if (!Place(n)) return false;
        NoteZoneUse();
        return WritePending();
    }

    // The record by number into a buffer, its five fields read.
    bool Read(int32_t record, benchmark::State& state) {
        int32_t size = 0;
        bool notKept = false;
        const Handle image = FetchRecordImage(definitions, record, kStoreTable, &size, &notKept);
        if (image == 0) return false;
        SetCurrentRecordImage(image, size + kRecordImagePrefix);
        Handle buffer = 0;
        UnpackRecordImage(definitions, &buffer, record, kStoreTable);
        if (notKept) DisposeCacheHandle(image);
        if (buffer == 0) return false;
        FieldValue v;
        int64_t sum = 0;
        for (int32_t f = 1; f <= kStoreFieldCount; ++f) {
            GetRecordFieldValue(definitions, buffer, f, &v);
            sum += v.number + v.alpha[0] + int64_t(v.real);
        }
        benchmark::DoNotOptimize(sum);
        DisposeRecord(definitions, buffer);
        (void)state;
        return true;
    }
};

// One store: the zone, the data file and the hooks are the engine's.
OurRecordStore& TheStore() {
    static OurRecordStore store;
    return store;
}

// The cache zone is the engine's one: a benchmark of the zone itself lays
// its own over it, and the store's blocks are then gone.
bool StoreZoneTaken() { return CacheZoneMemory().data() != TheStore().zone.get(); }

OurRecordStore& PlacedStore() {
    OurRecordStore& store = TheStore();
    if (store.placed < kStoreRecords && !StoreZoneTaken()) store.PlaceAll();
    return store;
}

// Our placing of the images, each round into a fresh data file; the last
// one serves the reads.
void BM_StorePlaceImages(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        OurRecordStore& store = TheStore();
        if (StoreZoneTaken()) {
            state.SkipWithError("the cache zone was laid out anew by another benchmark");
            break;
        }
        store.Close();
        store.Open();
        state.ResumeTiming();
        if (!store.PlaceAll() || store.errors != 0) state.SkipWithError("placing failed");
        state.PauseTiming();
        state.counters["peak_zone_MB"] = store.zoneUsedPeak / 1048576.0;
        state.ResumeTiming();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kStoreRecords);
}
BENCHMARK(BM_StorePlaceImages)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_StoreReadByNumberWarm(benchmark::State& state) {
    OurRecordStore& store = PlacedStore();
    if (StoreZoneTaken()) {
        state.SkipWithError("the cache zone was laid out anew by another benchmark");
        return;
    }
    const std::vector<int32_t>& order = StoreReadOrder();
    // Every image in the record cache first (a cold run may have emptied it).
    for (int32_t n = 0; n < kStoreRecords; ++n)
        if (FindCachedRecord(n, kStoreTable) == 0 && !store.Read(n, state)) break;
    size_t i = 0;
    for (auto _ : state) {
        if (!store.Read(order[i], state)) {
            state.SkipWithError("read failed");
            break;
        }
        if (++i == order.size()) i = 0;
    }
    store.NoteZoneUse();
    state.counters["peak_zone_MB"] = store.zoneUsedPeak / 1048576.0;
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_StoreReadByNumberWarm);

// Cold: the record cache emptied and the file dropped from the operating
// system's cache before every run of kColdReads reads (the clock stopped),
// so that nearly every read goes to the disk. SQLite's cold run does the
// same with its own cache and its file.
constexpr size_t kColdReads = 1000;

void MakeStoreCold(OurRecordStore& store) {
    DisposeRecordCache(kStoreTable);
    DropFromPageCache(store.folder.Join("store.Q7D"));
}

void BM_StoreReadByNumberCold(benchmark::State& state) {
    OurRecordStore& store = PlacedStore();
    if (StoreZoneTaken()) {
        state.SkipWithError("the cache zone was laid out anew by another benchmark");
        return;
    }
    const std::vector<int32_t>& order = StoreReadOrder();
    MakeStoreCold(store);
    size_t i = 0;
    for (auto _ : state) {
        if (!store.Read(order[i], state)) {
            state.SkipWithError("read failed");
            break;
        }
        if (++i == order.size()) i = 0;
        if (i % kColdReads == 0) {
            state.PauseTiming();
            MakeStoreCold(store);
            state.ResumeTiming();
        }
    }
    store.NoteZoneUse();
    state.counters["peak_zone_MB"] = store.zoneUsedPeak / 1048576.0;
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_StoreReadByNumberCold);

// --- SQLite ----------------------------------------------------------------

struct SqliteRecordStore {
    StoreBenchFolder folder{"recordsqlite"};
    sqlite3* db = nullptr;
    sqlite3_stmt* insert = nullptr;
    sqlite3_stmt* byRowid = nullptr;
    sqlite3_stmt* byNumber = nullptr;
    int32_t inserted = 0;

    SqliteRecordStore() {
        sqlite3_open(folder.Join("store.db").c_str(), &db);
        sqlite3_exec(db, "PRAGMA synchronous=OFF; PRAGMA journal_mode=MEMORY;", nullptr, nullptr, nullptr);
        sqlite3_exec(db, "CREATE TABLE patients(id INTEGER, name TEXT, value REAL, number INTEGER, city TEXT);",
                     nullptr, nullptr, nullptr);
        sqlite3_prepare_v2(db, "INSERT INTO patients VALUES(?1, ?2, ?3, ?4, ?5);", -1, &insert, nullptr);
    }
    ~SqliteRecordStore() {
        sqlite3_finalize(insert);
        sqlite3_finalize(byRowid);
        sqlite3_finalize(byNumber);
        sqlite3_close(db);
    }

    bool InsertAll() {
        sqlite3_exec(db, "BEGIN;", nullptr, nullptr, nullptr);
        for (; inserted < kStoreRecords; ++inserted) {
            const StoreRow row = StoreRowOf(inserted);
            sqlite3_bind_int(insert, 1, row.id);
            sqlite3_bind_text(insert, 2, row.name, kStoreNameLength, SQLITE_STATIC);
            sqlite3_bind_double(insert, 3, row.value);
            sqlite3_bind_int(insert, 4, row.number);
            sqlite3_bind_text(insert, 5, row.city, kStoreCityLength, SQLITE_STATIC);
            if (sqlite3_step(insert) != SQLITE_DONE) return false;
            sqlite3_reset(insert);
        }
        return sqlite3_exec(db, "COMMIT;", nullptr, nullptr, nullptr) == SQLITE_OK;
    }

    void PrepareReads() {
        if (byRowid != nullptr) return;
        sqlite3_exec(db, "CREATE INDEX patients_number ON patients(number);", nullptr, nullptr, nullptr);
        sqlite3_prepare_v2(db, "SELECT id, name, value, number, city FROM patients WHERE rowid = ?1;", -1, &byRowid,
                           nullptr);
        sqlite3_prepare_v2(db, "SELECT id, name, value, number, city FROM patients WHERE number = ?1;", -1, &byNumber,
                           nullptr);
    }

    static bool ReadRow(sqlite3_stmt* statement) {
        if (sqlite3_step(statement) != SQLITE_ROW) return false;
        int64_t sum = sqlite3_column_int(statement, 0) + sqlite3_column_bytes(statement, 1) +
                      int64_t(sqlite3_column_double(statement, 2)) + sqlite3_column_int(statement, 3) +
                      sqlite3_column_bytes(statement, 4);
        benchmark::DoNotOptimize(sqlite3_column_text(statement, 1));
        benchmark::DoNotOptimize(sqlite3_column_text(statement, 4));
        benchmark::DoNotOptimize(sum);
        sqlite3_reset(statement);
        return true;
    }
};

double SqlitePeakMegabytes() { return double(sqlite3_memory_highwater(0)) / 1048576.0; }

SqliteRecordStore& FilledSqlite() {
    static SqliteRecordStore store;
    if (store.inserted < kStoreRecords) store.InsertAll();
    store.PrepareReads();
    return store;
}

void BM_SqliteInsertWithoutIndex(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        sqlite3_memory_highwater(1);
        auto store = std::make_unique<SqliteRecordStore>();
        state.ResumeTiming();
        if (!store->InsertAll()) state.SkipWithError("insert failed");
        state.PauseTiming();
        state.counters["peak_heap_MB"] = SqlitePeakMegabytes();
        store.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kStoreRecords);
}
BENCHMARK(BM_SqliteInsertWithoutIndex)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// SQLite's own page cache (2 MB by default) before the operating system's;
// with a cache as large as the file (warm) every page stays in memory.
// Cold, its cache is emptied and the file dropped from the operating
// system's before every run of kColdReads reads, as ours is.
void SqliteLookups(benchmark::State& state, bool byIndex) {
    SqliteRecordStore& store = FilledSqlite();
    const bool warm = state.range(0) != 0;
    sqlite3_exec(store.db, warm ? "PRAGMA cache_size=-400000;" : "PRAGMA cache_size=-2000;", nullptr, nullptr, nullptr);
    const auto makeCold = [&store] {
        sqlite3_db_release_memory(store.db);
        DropFromPageCache(store.folder.Join("store.db"));
    };
    if (!warm) makeCold();
    sqlite3_memory_highwater(1);
    const std::vector<int32_t>& order = StoreReadOrder();
    sqlite3_stmt* statement = byIndex ? store.byNumber : store.byRowid;
    // One read transaction for the run: no file lock taken per lookup.
    sqlite3_exec(store.db, "BEGIN;", nullptr, nullptr, nullptr);
    size_t i = 0;
    for (auto _ : state) {
        // Rowids count from 1; the indexed field holds the permutation.
        const int32_t record = order[i];
        if (byIndex)
            sqlite3_bind_int(statement, 1, StoreRowOf(record).number);
        else
            sqlite3_bind_int64(statement, 1, record + 1);
        if (!SqliteRecordStore::ReadRow(statement)) {
            state.SkipWithError("lookup failed");
            break;
        }
        if (++i == order.size()) i = 0;
        if (!warm && i % kColdReads == 0) {
            state.PauseTiming();
            makeCold();
            state.ResumeTiming();
        }
    }
    sqlite3_exec(store.db, "COMMIT;", nullptr, nullptr, nullptr);
    state.counters["peak_heap_MB"] = SqlitePeakMegabytes();
    state.SetItemsProcessed(int64_t(state.iterations()));
}

void BM_SqliteReadByRowid(benchmark::State& state) { SqliteLookups(state, false); }
BENCHMARK(BM_SqliteReadByRowid)->Arg(1)->Arg(0)->ArgName("warm");

void BM_SqliteIndexedFind(benchmark::State& state) { SqliteLookups(state, true); }
BENCHMARK(BM_SqliteIndexedFind)->Arg(1)->Arg(0)->ArgName("warm");

}  // namespace
