// Record round trips of remote clients against the real server program, at
// 1, 8 and 64 clients at once: a record loaded by number (code 2), a record
// loaded with options and saved back changed (89 then 4), and a query of
// 1 % of the table (35 on a range of 1,000 keys of an indexed field). The
// table holds 100,000 records of an indexed long key, two longs and an
// alpha of 80; the database is made here, the program (Q7_SERVER, with its
// resource file beside it) serves it from Q7_SERVER_DATA and the records
// are stored through the server by eight clients before the first
// measurement. Transactions per second, p99 in microseconds and the
// requests refused (a save meeting another client's lock).
// bench/server-vs-postgres.sh runs this beside pgbench's custom scripts.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bench/ServedProgramBench.h"
#include "tests/support/ClientRecordRequests.h"
#include "tests/support/ClientSearchRequests.h"
#include "tests/support/ServedClinic.h"

namespace record_round_trip_bench {
namespace {

using Clock = std::chrono::steady_clock;
using namespace test_client;

constexpr int32_t kRecords = 100000;
constexpr int32_t kRange = 1000;
constexpr int16_t kItems = 1;
constexpr int16_t kKey = 1, kFirstLong = 2, kSecondLong = 3, kLabel = 4;
// The first long of record 0 while the records are stored: a value no
// other long holds, so that its offset in the packed record can be found.
constexpr int32_t kMarker = 0x5A17C0DE;

// 35's data (SearchData's form), built into a vector sized first: GCC 12
// at -O2 takes the growth of an empty vector for an overflow.
std::vector<uint8_t> SearchRequest(const std::vector<std::vector<uint8_t>>& lines) {
    std::vector<uint8_t> d(4);
    PutLittle32(d.data(), uint32_t(uint16_t(lines.size())) | uint32_t(uint16_t(kItems)) << 16);
    for (const auto& l : lines) d.insert(d.end(), l.begin(), l.end());
    return d;
}

std::string Environment(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

// folder/Items.Q7B with its data file and the table, no record.
bool MakeItemsDatabase(const std::string& folder) {
    if (!StartSystem()) return false;
    const std::string path = folder + "/Items";
    bool ok = openfolders::CreateNewDatabase({}, true, path, 0) == 0;
    const int16_t file = opening::StructurePseudoFile();
    uint8_t name[32];
    int16_t table = 0, field = 0;
    ok = ok && structure::CreateTableDefinition(file, served_clinic::PascalName("Items", name), false, true, 10, 10,
                                                &table) == 0 && table == kItems;
    struct Field {
        const char* name;
        uint8_t type;
        int16_t length;
        uint16_t attributes;
    };
    for (const Field& f : {Field{"Key", 9, 0, kFieldIndexed}, Field{"A", 9, 0, 0}, Field{"B", 9, 0, 0},
                           Field{"Label", 0, 80, 0}})
        ok = ok && structure::AddFieldDefinition(file, served_clinic::PascalName(f.name, name), kItems, 0, f.type,
                                                 f.length, f.attributes, &field) == 0;
    opening::CloseOpenedDatabase();
    ResetSystem();
    return ok;
}

// The server program on the database, started once for the whole run.
struct ServedItems {
    bench_support::ServedProgram program;
    uint16_t port = 0;
    int32_t firstLongAt = -1;  // offset of the first long in a packed record
    std::string failure;

    bool Start(const std::string& path, const std::string& folder) {
        // 64 clients log in at once from one address.
        if (!program.Start(path, folder + "/Items.Q7B",
                           {"Q7_MAX_UNIDENTIFIED_CONNECTIONS=128", "Q7_MAX_UNIDENTIFIED_PER_ADDRESS=128"}))
            return Fail(program.failure);
        port = program.port;
        return true;
    }

    // Record r: key r, longs r and 2r (the marker for record 0), label "Item r".
    bool Fill() {
        std::atomic<bool> ok{true};
        std::vector<std::thread> writers;
        constexpr int32_t kWriters = 8;
        for (int32_t w = 0; w < kWriters; ++w)
            writers.emplace_back([&, w] {
                LoggedInClient c(port);
                if (!c.ok) {
                    ok = false;
                    return;
                }
                for (int32_t r = w; r < kRecords && ok; r += kWriters) {
                    const auto reply = c.Request(kNewRecordCode, FieldValues(kItems)
                                                                     .LongInteger(kKey, r)
                                                                     .LongInteger(kFirstLong, r == 0 ? kMarker : r)
                                                                     .LongInteger(kSecondLong, 2 * r)
                                                                     .Alpha(kLabel, "Item " + std::to_string(r)));
                    if (!reply || reply->status != 0) ok = false;
                }
            });
        for (std::thread& t : writers) t.join();
        if (!ok) return Fail("records could not be stored");
        LoggedInClient c(port);
        // Numbered as they came: find record 0 by its key, then the marker.
        const auto found = RequestWithProgress(c, kSearchCode, SearchRequest({LongLine(kKey, kEqualOp, 0)}), 1);
        const auto result = found ? ReadSearchResult(found->result) : std::nullopt;
        if (!result || result->found != 1 || result->records != kRecords) return Fail("the records are not all there");
        const auto numbers = c.Request(kRecordNumbersCode, RecordNumbersData(0, kItems, 1));
        const std::vector<int32_t> first = numbers ? ReadLongs(*numbers) : std::vector<int32_t>{};
        if (first.size() != 1) return Fail("no record number");
        const auto loaded = c.Request(kLoadRecordCode, NumberAndTable(first[0], kItems));
        const auto record = loaded ? ReadLoadedRecord(*loaded) : std::nullopt;
        if (!record) return Fail("record 0 does not load");
        const std::vector<uint8_t> marker = RequestData().Long(kMarker);
        const auto at = std::search(record->image.begin(), record->image.end(), marker.begin(), marker.end());
        if (at == record->image.end()) return Fail("no marker in the packed record");
        firstLongAt = int32_t(at - record->image.begin());
        return true;
    }

    bool Fail(const std::string& why) {
        failure = why;
        return false;
    }
};

ServedItems& Served() {
    static ServedItems* served = [] {
        auto* s = new ServedItems;
        const std::string program = Environment("Q7_SERVER");
        const std::string folder = Environment("Q7_SERVER_DATA");
        if (program.empty() || folder.empty()) {
            s->failure = "set Q7_SERVER and Q7_SERVER_DATA (bench/server-vs-postgres.sh does)";
        } else if (!MakeItemsDatabase(folder)) {
            s->failure = "the database could not be made";
        } else if (s->Start(program, folder)) {
            s->Fill();
        }
        std::atexit([] { delete served; });
        return s;
    }();
    return *served;
}

enum class Trip { load, save, query };

// One transaction of the kind; false when the connection failed, refused
// set when the server refused it (a save meeting another client's lock).
bool RunTrip(Trip kind, LoggedInClient& c, int32_t firstLongAt, std::mt19937& random, bool* refused) {
    *refused = false;
    switch (kind) {
        case Trip::load: {
            const int32_t r = int32_t(random() % uint32_t(kRecords));
            const auto reply = c.Request(kLoadRecordCode, NumberAndTable(r, kItems));
            if (!reply) return false;
            *refused = reply->status != 0;
            return true;
        }
        case Trip::save: {
            const int32_t r = int32_t(random() % uint32_t(kRecords));
            const auto loaded = c.Request(kLoadRecordWithOptionsCode, LoadWithOptionsData(r, kItems));
            if (!loaded) return false;
            auto record = ReadLoadedRecord(*loaded, true);
            // The load's list of related records follows the packed record.
            if (record && record->listBytes > 0 && size_t(record->listBytes) < record->image.size())
                record->image.resize(record->image.size() - size_t(record->listBytes));
            if (loaded->status != 0 || !record || record->lockedElsewhere ||
                record->image.size() < size_t(firstLongAt) + 4) {
                *refused = true;
                return true;
            }
            uint8_t* value = record->image.data() + firstLongAt;
            PutLittle32(value, Little32(value) + 1);
            const auto saved = c.Request(kSaveRecordCode, SaveRecordData(r, kItems, record->image));
            if (!saved) return false;
            *refused = saved->status != 0;
            return true;
        }
        case Trip::query: {
            const int32_t from = int32_t(random() % uint32_t(kRecords - kRange));
            const auto found = RequestWithProgress(
                c, kSearchCode,
                SearchRequest({LongLine(kKey, kGreaterOrEqualOp, from), LongLine(kKey, kLessOp, from + kRange, kAndLine)}),
                1);
            if (!found) return false;
            const auto result = ReadSearchResult(found->result);
            *refused = found->reply.status != 0 || !result || result->found != kRange;
            return true;
        }
    }
    return false;
}

void RecordRoundTrip(benchmark::State& state, Trip kind) {
    ServedItems& served = Served();
    if (!served.failure.empty()) {
        state.SkipWithError(served.failure.c_str());
        return;
    }
    LoggedInClient c(served.port, {}, {}, 60000);
    if (!c.ok) {
        state.SkipWithError("no login");
        return;
    }
    std::mt19937 random(uint32_t(state.thread_index() * 7919 + 17));
    std::vector<double> micros;
    micros.reserve(1 << 20);
    int64_t refusals = 0;
    for (auto _ : state) {
        const Clock::time_point start = Clock::now();
        bool refused = false;
        if (!RunTrip(kind, c, served.firstLongAt, random, &refused)) {
            state.SkipWithError("lost reply");
            break;
        }
        micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
        refusals += refused ? 1 : 0;
    }
    c.Request(1);
    state.SetItemsProcessed(int64_t(state.iterations()));
    state.counters["refused"] = benchmark::Counter(double(refusals), benchmark::Counter::kDefaults);
    if (!micros.empty()) {
        std::sort(micros.begin(), micros.end());
        state.counters["p99_us"] = benchmark::Counter(micros[std::min(micros.size() - 1, micros.size() * 99 / 100)],
                                                      benchmark::Counter::kAvgThreads);
    }
}

void BM_RecordRoundTripLoad(benchmark::State& state) { RecordRoundTrip(state, Trip::load); }
void BM_RecordRoundTripSave(benchmark::State& state) { RecordRoundTrip(state, Trip::save); }
void BM_RecordRoundTripQuery(benchmark::State& state) { RecordRoundTrip(state, Trip::query); }
BENCHMARK(BM_RecordRoundTripLoad)->Threads(1)->Threads(8)->Threads(64)->UseRealTime()->MinTime(5.0);
BENCHMARK(BM_RecordRoundTripSave)->Threads(1)->Threads(8)->Threads(64)->UseRealTime()->MinTime(5.0);
BENCHMARK(BM_RecordRoundTripQuery)->Threads(1)->Threads(8)->Threads(64)->UseRealTime()->MinTime(5.0);

}  // namespace
}  // namespace record_round_trip_bench
