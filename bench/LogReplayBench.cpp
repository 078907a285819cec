// The log-entry replay (request 106) of 100,000 record creations and then
// 100,000 changes of those records into a database made on disk, beside
// SQLite applying the same inserts and updates in one transaction; again
// with the changed field indexed on both sides. The counters give each
// side's rows per second, the ratio of the times and of the processor times.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/BenchFolders.h"
#include "engine/cache/CachePurge.h"
#include "engine/index/IndexingProcess.h"
#include "engine/objects/EngineBlock.h"
#include "engine/records/CurrentRecord.h"
#include "engine/records/RecordBuffers.h"
#include "engine/records/RecordStore.h"
#include "engine/records/TableEntries.h"
#include "language/enginecalls/EngineCallExecutor.h"
#include "language/enginecalls/LogRequests.h"
#include "platform/toolbox/ByteOrder.h"
#include "platform/toolbox/ObjectRegistry.h"
#include "tests/support/ServedClinic.h"

namespace {

constexpr int32_t kReplayRows = 100000;
constexpr int16_t kBenchPatients = served_clinic::kPatients;

std::vector<uint8_t> ReplayBenchImage(int32_t number) {
    UnloadCurrentRecord(kBenchPatients);
    LoadRecordAsCurrent(kNewRecord, kBenchPatients, false, false, 0, 0, 0);
    TableSelectionEntry* e = TableEntryOf(kBenchPatients);
    std::vector<uint8_t> image;
    if (e == nullptr || e->recordBuffer == 0) return image;
    FieldValue v;
    v.number = number;
    SetRecordFieldValue(StateTableDefinitions(kBenchPatients), e->recordBuffer, served_clinic::kNumber, v);
    PackRecordImage(StateTableDefinitions(kBenchPatients), e->recordBuffer, &image);
    UnloadCurrentRecord(kBenchPatients);
    return image;
}

int16_t ReplayBenchEntry(uint8_t kind, int32_t record, const std::vector<uint8_t>& image, int64_t mark) {
    // The entry header as the log holds it: magic, time, kind, process,
    // user, record, table, data length, big-endian.
    uint8_t header[kLogActionHeaderSize] = {};
    mac::StoreBE32(header, 0x04049999);
    header[8] = kind;
    mac::StoreBE16(header + 10, 2);
    mac::StoreBE32(header + 14, uint32_t(record));
    mac::StoreBE16(header + 18, uint16_t(kBenchPatients));
    mac::StoreBE32(header + 20, uint32_t(image.size()));
    Handle h = 0;
    mac::PtrToHand(image.data(), &h, int32_t(image.size()));
    EngineBlock b{};
    const mac::PointerId id = mac::RegisterPointer(header);
    b.param1 = int32_t(id);
    b.param3 = int32_t(uint64_t(mark) >> 32);
    b.param4 = int32_t(uint32_t(uint64_t(mark)));
    b.handle = h;
    ExecuteEngineCall(kPerformLogActionRequest, &b);
    mac::UnregisterPointer(id);
    return b.error;
}

// The process's processor seconds: the wall figures swing with the load.
double ProcessorSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

struct SideTimes {
    double seconds = 0;
    double processor = 0;
};

SideTimes SqliteTimes(const std::string& path, bool indexed) {
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    sqlite3_exec(db, "CREATE TABLE patients(id INTEGER PRIMARY KEY, number INTEGER)", nullptr, nullptr, nullptr);
    if (indexed) sqlite3_exec(db, "CREATE INDEX patients_number ON patients(number)", nullptr, nullptr, nullptr);
    sqlite3_stmt* insert = nullptr;
    sqlite3_stmt* update = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO patients(id, number) VALUES(?, ?)", -1, &insert, nullptr);
    sqlite3_prepare_v2(db, "UPDATE patients SET number = ? WHERE id = ?", -1, &update, nullptr);
    const auto start = std::chrono::steady_clock::now();
    const double processorStart = ProcessorSeconds();
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    for (int32_t n = 0; n < kReplayRows; ++n) {
        sqlite3_bind_int(insert, 1, n);
        sqlite3_bind_int(insert, 2, n);
        sqlite3_step(insert);
        sqlite3_reset(insert);
    }
    for (int32_t n = 0; n < kReplayRows; ++n) {
        sqlite3_bind_int(update, 1, n + kReplayRows);
        sqlite3_bind_int(update, 2, n);
        sqlite3_step(update);
        sqlite3_reset(update);
    }
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    const SideTimes times{std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(),
                          ProcessorSeconds() - processorStart};
    sqlite3_finalize(insert);
    sqlite3_finalize(update);
    sqlite3_close(db);
    return times;
}

// indexed: [Patients]Number indexed (the replay through the record's
// buffers), and SQLite's number column.
void ReplayBesideSqlite(benchmark::State& state, bool indexed) {
    const std::string folder =
        (std::filesystem::temp_directory_path() / (indexed ? "q7-bench-logreplay-indexed" : "q7-bench-logreplay"))
            .string();
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder + "/db");
    bench_support::RemoveFolderAtExit(folder);
    const std::string structure =
        served_clinic::MakeServedClinic(folder + "/db", "Clinic", indexed ? kFieldIndexed : uint16_t(0));
    if (structure.empty() || !served_clinic::OpenServedClinic(structure)) {
        state.SkipWithError("the database could not be made");
        return;
    }
    // The opening queued the index's build: served here, on an empty table.
    if (indexed) IndexingProcessMain();
    // The images are made first: the log holds them ready.
    std::vector<std::vector<uint8_t>> created(kReplayRows), changed(kReplayRows);
    for (int32_t n = 0; n < kReplayRows; ++n) {
        created[size_t(n)] = ReplayBenchImage(n);
        changed[size_t(n)] = ReplayBenchImage(n + kReplayRows);
    }
    // The store's own count: an index not built would leave the image-alone path.
    const int16_t indexedFields = GetRecordStoreHooks().countIndexedFields(kBenchPatients);
    double replaySeconds = 0, replayProcessor = 0;
    int32_t failures = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const double processorStart = ProcessorSeconds();
        for (int32_t n = 0; n < kReplayRows; ++n) failures += ReplayBenchEntry(1, n, created[size_t(n)], n + 1) != 0;
        for (int32_t n = 0; n < kReplayRows; ++n)
            failures += ReplayBenchEntry(3, n, changed[size_t(n)], kReplayRows + n + 1) != 0;
        FlushDataCache(true);
        replaySeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        replayProcessor = ProcessorSeconds() - processorStart;
    }
    served_clinic::CloseServedClinic();
    const SideTimes sqlite = SqliteTimes(folder + "/yardstick.sqlite", indexed);
    state.counters["failures"] = failures;
    state.counters["indexed_fields"] = indexedFields;
    state.counters["replay_rows_per_s"] = 2.0 * kReplayRows / replaySeconds;
    state.counters["sqlite_rows_per_s"] = 2.0 * kReplayRows / sqlite.seconds;
    state.counters["time_ratio"] = replaySeconds / sqlite.seconds;
    state.counters["replay_cpu_ms"] = replayProcessor * 1e3;
    state.counters["sqlite_cpu_ms"] = sqlite.processor * 1e3;
    state.counters["cpu_ratio"] = replayProcessor / sqlite.processor;
}

void BM_LogReplayBesideSqlite(benchmark::State& state) { ReplayBesideSqlite(state, false); }
BENCHMARK(BM_LogReplayBesideSqlite)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_LogReplayIndexedBesideSqlite(benchmark::State& state) { ReplayBesideSqlite(state, true); }
BENCHMARK(BM_LogReplayIndexedBesideSqlite)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
