// Inserting records with their flush beside SQLite 3 (same disk, same run),
// at two durabilities: a flush (redo file, in place, synced) after every
// 1,000 records against SQLite's transactions of 1,000 in WAL mode with
// synchronous=FULL; and one flush at the end against synchronous=OFF.
// Neither side keeps index keys (the store with keys is not built yet).
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/cache/CacheFlush.h"
#include "engine/cache/CachePurge.h"
#include "engine/cache/CacheZone.h"
#include "engine/core/DataSegmentIO.h"
#include "engine/datafile/DataFileSpace.h"
#include "engine/records/RecordAddressTables.h"
#include "engine/records/RecordCaches.h"
#include "engine/records/TableDefinition.h"
#include "platform/toolbox/ByteOrder.h"
#include "tests/support/DataFiles.h"
#include "toolbox/system/memory/CheckedMemory.h"

namespace {

// Times the insertion of 100,000 records through the engine's record cache and through SQLite. On
// the engine's side OpenFlushFile sets up a data file with one table, PlaceFlushRecord puts each
// record into the cache as a modified image, FlushDataCache writes them out and CloseFlushFile
// takes everything down again. The hooks reach the table's state through two function-level
// statics, so only one such file can be open at a time. Each pass starts from a new folder, and
// opening and closing run with the clock paused.
constexpr int32_t kFlushRecords = 100000;
// kFlushRecords must stay a multiple of this: the last COMMIT comes at n = 99,999 because 100,000
// % 1,000 is 0. Otherwise the last SQLite batch would stay uncommitted.
constexpr int32_t kFlushBatch = 1000;
// Four bytes of record number and at most 40 of name fill the first 44 bytes, and the rest stays
// zero.
constexpr int32_t kFlushImageBytes = 60;
constexpr int16_t kFlushTable = 1;

// mkdtemp writes the final name into the pattern itself, hence the writable string. If it fails,
// path stays empty and the destructor removes nothing.
struct FlushBenchFolder {
    std::string path;
    FlushBenchFolder() {
        std::string pattern = "/tmp/q7-flushbench-XXXXXX";
        if (mkdtemp(pattern.data()) != nullptr) path = pattern;
    }
    ~FlushBenchFolder() {
        std::error_code ignored;
        if (!path.empty()) std::filesystem::remove_all(path, ignored);
    }
};

// A static behind a function, because the hook lambdas capture nothing and the runtime hook hands
// out this entry's address.
TableRuntimeEntry& FlushRuntime() {
    static TableRuntimeEntry runtime{};
    return runtime;
}
Handle& FlushDirectory() {
    static Handle directory = 0;
    return directory;
}

void OpenFlushFile(const std::string& path) {
    StartDataFileSpace();
    StartRecordTables();
    test_support::DataFileLayout layout;
    test_support::OpenNewDataFile(path, layout);
    FlushDirectory() = mac::NewHandleClear(kTableDirectoryHeaderSize + kTableDirectoryEntrySize);
    mac::StoreLE16(mac::HandleData(FlushDirectory()), 1);
    // The current hooks are read, one is replaced and the set is put back, so the others stay as
    // they were.
    DataFileHooks file = GetDataFileHooks();
    file.tableDirectory = [] { return FlushDirectory(); };
    SetDataFileHooks(file);
    // The static outlives each pass, so values from the previous file must be wiped here.
    FlushRuntime() = TableRuntimeEntry{};
    FlushRuntime().cachedRecordCount = -1;
    RecordTableHooks hooks;
    hooks.runtimeEntry = [](int16_t table) { return table == kFlushTable ? &FlushRuntime() : nullptr; };
    SetRecordTableHooks(hooks);
    SetTableFreeHead(kFlushTable, kEmptyFreeChain);
    SetTableAddressDirectory(kFlushTable, kUnsetDataAddress2);
}

// The table's cached records and address memory go while the file and hooks are still in place.
// The directory handle is disposed of last, after the hooks that hand it out are reset, and zeroed
// so that no stale handle remains.
void CloseFlushFile() {
    DisposeRecordCache(kFlushTable);
    DropAddressTableMemory(kFlushTable);
    ResetDataFileSpace();
    test_support::CloseDataFile();
    ResetDataFileHooks();
    ResetRecordTables();
    ResetRecordCaches();
    ResetCacheFlush();
    mac::DisposeHandle(FlushDirectory());
    FlushDirectory() = 0;
}

// Stores record n, counted from 0, and returns false when file space or cache memory runs out. The
// address comes first because both the address table and the cached image hold it, and the slot
// count grows to n + 1 before slot n is filled.
bool PlaceFlushRecord(int32_t n) {
    // Lasts until the function returns, early returns included, so it has ended before the caller
    // flushes.
    WriteInProgressScope storing;
    // The block in the file and the image in the cache carry the same 60 bytes behind different
    // headers, so their sizes are computed separately.
    const int32_t size = kRecordBlockHeaderBytes + kFlushImageBytes;
    const int32_t address = AllocateDataFileSpace(size, 0, kAnySegment);
    if (address == -1) return false;
    SetTableSlotCount(kFlushTable, n + 1);
    SetRecordAddress(n, kFlushTable, address, size);
    const Handle cached = NewCacheHandle(kRecordImagePrefixBytes + kFlushImageBytes, kCacheKindRecordImage);
    if (cached == 0) return false;
    uint8_t* p = CacheHandleData(cached);
    // Gives the prefix fields not set below and the bytes behind the name a known value.
    std::memset(p, 0, size_t(kRecordImagePrefixBytes + kFlushImageBytes));
    p[0] = kCachedImageModified;
    mac::StoreLE32(p + 2, uint32_t(address));
    mac::StoreLE32(p + kRecordImagePrefixBytes, uint32_t(n));
    // "Patient " and twelve digits make 20 characters, 21 bytes with the closing zero, well inside
    // the limit of 40.
    std::snprintf(reinterpret_cast<char*>(p + kRecordImagePrefixBytes + 4), 40, "Patient %012d", int(n));
    return AddCachedRecord(n, kFlushTable, cached);
}

void FlushRunOurs(benchmark::State& state, bool flushEachBatch) {
    for (auto _ : state) {
        state.PauseTiming();
        FlushBenchFolder folder;
        OpenFlushFile(folder.path + "/flush.Q7D");
        state.ResumeTiming();
        bool ok = true;
        for (int32_t n = 0; n < kFlushRecords && ok; ++n) {
            ok = PlaceFlushRecord(n);
            // Counting with n + 1 puts the first flush after n = 999, when exactly 1,000 records
            // are in.
            if (flushEachBatch && (n + 1) % kFlushBatch == 0) FlushDataCache(true);
        }
        // With batches, the flush at n = 99,999 has already covered every record; without them,
        // this is the single flush being measured.
        FlushDataCache(true);
        // The error is read before CloseFlushFile, which resets the flush state.
        if (!ok || LastCacheFlushError() != 0) state.SkipWithError("placing or flushing failed");
        state.PauseTiming();
        CloseFlushFile();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kFlushRecords);
}

// Both modes commit every 1,000 records. With full false only the syncing is turned off, and the
// journal mode stays at SQLite's default.
void FlushRunSqlite(benchmark::State& state, bool full) {
    for (auto _ : state) {
        state.PauseTiming();
        FlushBenchFolder folder;
        sqlite3* db = nullptr;
        sqlite3_open((folder.path + "/flush.sqlite").c_str(), &db);
        sqlite3_exec(db, full ? "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL;" : "PRAGMA synchronous=OFF;",
                     nullptr, nullptr, nullptr);
        sqlite3_exec(db, "CREATE TABLE t(id INTEGER, name TEXT, value REAL, number INTEGER, city TEXT)", nullptr,
                     nullptr, nullptr);
        sqlite3_stmt* insert = nullptr;
        sqlite3_prepare_v2(db, "INSERT INTO t VALUES(?,?,?,?,?)", -1, &insert, nullptr);
        state.ResumeTiming();
        char name[32];
        for (int32_t n = 0; n < kFlushRecords; ++n) {
            if (n % kFlushBatch == 0) sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
            std::snprintf(name, sizeof name, "Patient %012d", int(n));
            sqlite3_bind_int(insert, 1, n);
            // SQLITE_STATIC makes SQLite use the buffer without copying it, so name must stay
            // unchanged until the step below is done.
            sqlite3_bind_text(insert, 2, name, -1, SQLITE_STATIC);
            sqlite3_bind_double(insert, 3, n * 1.5);
            sqlite3_bind_int(insert, 4, n);
            sqlite3_bind_text(insert, 5, "Amsterdam", -1, SQLITE_STATIC);
            sqlite3_step(insert);
            sqlite3_reset(insert);
            if ((n + 1) % kFlushBatch == 0) sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        }
        state.PauseTiming();
        // The statement must go first, since sqlite3_close refuses to close a connection that
        // still has one.
        sqlite3_finalize(insert);
        sqlite3_close(db);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kFlushRecords);
}

void BM_Q7_InsertFlushEvery1000(benchmark::State& state) { FlushRunOurs(state, true); }
void BM_SQLite_InsertWalFullCommitEvery1000(benchmark::State& state) { FlushRunSqlite(state, true); }
void BM_Q7_InsertOneFlushAtTheEnd(benchmark::State& state) { FlushRunOurs(state, false); }
void BM_SQLite_InsertSynchronousOff(benchmark::State& state) { FlushRunSqlite(state, false); }

BENCHMARK(BM_Q7_InsertFlushEvery1000)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_SQLite_InsertWalFullCommitEvery1000)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Q7_InsertOneFlushAtTheEnd)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_SQLite_InsertSynchronousOff)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
