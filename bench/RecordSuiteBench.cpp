// The record work of a clinic's methods beside SQLite 3 doing the same on
// the same rows, at 10^5 and 10^6 records of a table with a longint, a
// real, an alpha of 1 to 40 characters, a date and a boolean: the insert (a
// one-record save method called per record), building two indexes, 10,000
// indexed finds, a compound query joined by & and |, a formula query, a
// sort, a range and a prefix query, the aggregates and deleting a tenth.
// Our side runs as project methods in processes of the started system, on a
// database it makes and opens with the cache zone the opening sizes; SQLite
// runs in WAL mode with synchronous=FULL, each step one transaction of
// prepared statements. Both are durable at the same points (a flush after
// the insert, the index build and the deletion). Each side runs in a child
// process of its own, so that its peak memory is its own; the answers of
// every step are compared, and the counters give each step's ratio.
// Q7_RECORD_SUITE_SIZES=100000,1000000 sets the sizes; Q7_RECORD_SUITE_SIDE=q7
// runs our side alone in the benchmark's process, for a profiler, and
// Q7_RECORD_SUITE_REPEAT=Formula (a read-only step's method) runs that step 20 times more
// and tells the best time; Q7_RECORD_SUITE_STEPS=1 runs only the first steps
// of our side alone (1: the insert), so a profile holds that step only;
// Q7_SUITE_CLOCK=cpu times the steps by the processor time used;
// Q7_RECORD_SUITE_ZONE=1 tells after each step of our side what the cache
// zone holds, by block kind (at 10^6 the world outgrows the zone);
// Q7_RECORD_SUITE_PEAKS=1 tells each step's own peak and what it left
// resident, above the side's start, and what the heap holds then.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sqlite3.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bench/MillionRecordWorld.h"
#include "engine/cache/CacheFlush.h"
#include "engine/cache/CacheSizing.h"
#include "engine/cache/CachePurge.h"
#include "engine/cache/CacheZone.h"
#include "engine/index/IndexingProcess.h"
#include "tests/support/LanguageSuite.h"

namespace record_suite_bench {
namespace {

using namespace language_suite;

// The steps, in the order both sides run them.
enum Step { kInsert, kIndex, kFinds, kCompound, kFormula, kSort, kRange, kPrefix, kAggregates, kDelete, kSteps };
constexpr const char* kStepNames[kSteps] = {"insert",  "index build", "10,000 finds", "compound query",
                                            "formula query", "sort", "range query", "prefix query",
                                            "aggregates", "delete a tenth"};
constexpr int32_t kFindCount = 10000;

// What one side measured: each step's time and answer, and its peak memory.
struct Results {
    std::array<double, kSteps> ms{};
    std::array<double, kSteps> answers{};
    double peakMb = 0;
    bool ok = false;
};

// The rows, made the same way on both sides (the language's text and date
// functions on ours): record i of n.
int32_t KeyOf(int32_t i, int32_t n) { return int32_t((int64_t(i) * 7919) % n) + 1; }
double RealOf(int32_t i) { return double(i % 1000) / 1000; }
constexpr const char kLetters[] = "abcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvwx";
std::string AlphaOf(int32_t i) { return std::string(kLetters + i % 7, size_t(1 + i % 40)); }
int32_t DayOf(int32_t i) { return i % 3650; }  // days after 1 January 2000
bool FlagOf(int32_t i) { return i % 3 == 0; }

// Megabytes a process holds now, and the most it held.
double StatusMb(const char* key) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(key, 0) == 0) return std::atof(line.c_str() + std::strlen(key)) / 1024;
    return 0;
}

// Q7_SUITE_CLOCK=cpu times each step by the processor time the process used
// (the flushes' waits for the disk left out), for a machine other work shares.
double ProcessorMillis() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

template <typename F>
double Millis(F&& f) {
    static const bool processor = [] {
        const char* c = std::getenv("Q7_SUITE_CLOCK");
        return c != nullptr && std::strcmp(c, "cpu") == 0;
    }();
    if (processor) {
        const double start = ProcessorMillis();
        f();
        return ProcessorMillis() - start;
    }
    const auto start = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// ---- our side

const std::vector<SuiteTable>& Tables() {
    static const std::vector<SuiteTable> tables = {
        {"P", {{"N", 9}, {"R", 1}, {"A", 0, 40}, {"D", 4}, {"B", 6}}}};
    return tables;
}

// The methods, each answering its step's answer in $0; $1 is the record count.
std::vector<SuiteMethod> Methods() {
    static const std::string fill =
        std::string("For ($i;1;$1)\n"
                    "SaveOne((($i*7919)%$1)+1;($i%1000)/1000;Substring(\"") +
        kLetters +
        "\";1+($i%7);1+($i%40));Add to date(!01/01/2000!;0;0;$i%3650);($i%3)=0)\n"
        "End for\n"
        "Flush buffers\n"
        "$0:=Records in table([P])";
    static const std::string finds = "$s:=0\n"
                                     "For ($i;1;" +
                                     std::to_string(kFindCount) +
                                     ")\n"
                                     "Query by criteria([P];[P]N;\"=\";((($i*37)%$1)+1))\n"
                                     "$s:=$s+Records in selection([P])+[P]N\n"
                                     "End for\n"
                                     "$0:=$s";
    return {
        {"SaveOne",
         "Create record([P])\n[P]N:=$1\n[P]R:=$2\n[P]A:=$3\n[P]D:=$4\n[P]B:=$5\nSave record([P])"},
        {"Fill", fill.c_str()},
        {"Index", "Set index([P]N;True)\nSet index([P]A;True)\n$0:=1"},
        {"FlushAll", "Flush buffers"},
        {"Finds", finds.c_str()},
        {"Compound",
         "Query by criteria([P];[P]N;\"<\";$1\\2;*)\n"
         "Query by criteria([P];&;[P]R;\">=\";0.5;*)\n"
         "Query by criteria([P];|;[P]B;\"=\";True)\n"
         "$0:=Records in selection([P])"},
        {"Formula", "Query([P];([P]R<0.25)&(([P]N%3)=1))\n$0:=Records in selection([P])"},
        {"Sort",
         "All records([P])\n"
         "Order by([P]A;>)\n"
         "First record([P])\n"
         "$0:=(Length([P]A)*1000)+Character code([P]A[[1]])"},
        {"Range",
         "Query by criteria([P];[P]N;\">=\";$1\\4;*)\n"
         "Query by criteria([P];&;[P]N;\"<\";$1\\2)\n"
         "$0:=Records in selection([P])"},
        {"Prefix", "Query by criteria([P];[P]A;\"=\";\"cde@\")\n$0:=Records in selection([P])"},
        {"Aggregates", "All records([P])\n$0:=Sum([P]R)+Average([P]R)+Max([P]N)+Min([P]N)"},
        {"Delete",
         "Query by criteria([P];[P]N;\"<=\";$1\\10)\n"
         "Delete selection([P])\n"
         "Flush buffers\n"
         "$0:=Records in table([P])"},
    };
}

// What the cache zone holds after a step: its free bytes, and the blocks
// of each kind in use with their bytes as the zone counts them.
void TellZone(const char* step) {
    std::array<CacheKindStatistics, kCacheBlockKindCount> kinds{};
    CollectCacheBlockStatistics(kinds, 0, 0x7FFFFFFF);
    std::fprintf(stderr, "zone after %s: %u bytes free\n", step, GetCacheZoneFreeBytes());
    for (int32_t k = 1; k < kCacheBlockKindCount; ++k) {
        const CacheKindStatistics& s = kinds[size_t(k)];
        if (s.count > 0)
            std::fprintf(stderr, "  kind %2d: %9d blocks, %11lld bytes\n", int(k), int(s.count),
                         static_cast<long long>(s.physicalBytes));
    }
}

// The step's peak and what stays resident after it, above the side's
// start; the high-water mark is then set back to the resident size, so the
// next step's peak is its own (the side's peak is still the largest).
void TellPeak(const char* step, double base, double& sidePeak) {
    const double peak = StatusMb("VmHWM:") - base;
    sidePeak = std::max(sidePeak, peak);
    std::fprintf(stderr, "peak in %-16s %8.1f MB, resident after %8.1f MB\n", step, peak, StatusMb("VmRSS:") - base);
    // Of it, the allocator's: in use, free but kept, and mapped on their own.
    const struct mallinfo2 heap = mallinfo2();
    std::fprintf(stderr, "    heap in use %.1f MB, free %.1f MB, mapped %.1f MB\n", double(heap.uordblks) / 1048576,
                 double(heap.fordblks) / 1048576, double(heap.hblkhd) / 1048576);
    if (std::FILE* refs = std::fopen("/proc/self/clear_refs", "w")) {
        std::fputs("5", refs);
        std::fclose(refs);
    }
}

// "Flush buffers" only asks the cache process, which writes in its own
// turns: a step that flushes ends once everything it changed is on disk, as
// SQLite's commit does, and no flush is left running into the next step.
void WaitForTheFlush() {
    for (int32_t round = 0; round < 1000 && (IsCacheModified() || IsCacheFlushRunning()); ++round) {
        while (IsCacheFlushRunning()) RunSchedulerRound(false);
        if (IsCacheModified()) SuiteWorld::Run([] { FlushDataCache(true); });
    }
}

Results OurSide(int32_t n, int32_t last = kSteps) {
    Results r;
    const double base = StatusMb("VmRSS:");
    const std::vector<SuiteMethod> methods = Methods();
    SuiteWorld world(methods, Tables());
    if (!world.Failure().empty()) {
        std::fprintf(stderr, "record suite: %s\n", world.Failure().c_str());
        return r;
    }
    constexpr const char* kMethodOf[kSteps] = {"Fill",  "Index", "Finds",  "Compound",   "Formula",
                                               "Sort",  "Range", "Prefix", "Aggregates", "Delete"};
    r.ok = true;
    const int16_t table = world.MoreTables().front();
    const bool tellPeaks = std::getenv("Q7_RECORD_SUITE_PEAKS") != nullptr;
    double sidePeak = 0;
    if (tellPeaks) TellPeak("the opening", base, sidePeak);
    for (int32_t step = 0; step < last; ++step) {
        Answer answer;
        const std::string line = std::string("vAnswer:=") + kMethodOf[step] + "(" + std::to_string(n) + ")";
        r.ms[size_t(step)] = Millis([&] {
            answer = world.RunLine(line);
            if (step == kIndex) {
                // The indexing process builds them: the step ends once both are built and flushed.
                while (!IndexRequests().empty() || IndexBuildRunningFor(table)) RunSchedulerRound(false);
                world.RunLine("FlushAll");
            }
            if (step == kInsert || step == kIndex || step == kDelete) WaitForTheFlush();
        });
        if (!answer.ok) {
            std::fprintf(stderr, "record suite: %s: %s\n", kStepNames[step], answer.failure.c_str());
            r.ok = false;
        }
        r.answers[size_t(step)] = answer.number;
        if (std::getenv("Q7_RECORD_SUITE_ZONE") != nullptr) TellZone(kStepNames[step]);
        if (tellPeaks) TellPeak(kStepNames[step], base, sidePeak);
        // A read-only step named by Q7_RECORD_SUITE_REPEAT runs 20 times more, for a profiler.
        const char* repeat = std::getenv("Q7_RECORD_SUITE_REPEAT");
        if (repeat != nullptr && std::strcmp(repeat, kMethodOf[step]) == 0) {
            double best = r.ms[size_t(step)];
            for (int32_t again = 0; again < 20; ++again) best = std::min(best, Millis([&] { world.RunLine(line); }));
            std::fprintf(stderr, "record suite: %s at best %.2f ms\n", kStepNames[step], best);
        }
    }
    r.peakMb = std::max(sidePeak, StatusMb("VmHWM:") - base);
    return r;
}

// ---- SQLite's side

struct Sqlite {
    sqlite3* db = nullptr;
    explicit Sqlite(const std::string& path) {
        sqlite3_open(path.c_str(), &db);
        Exec("PRAGMA journal_mode=WAL");
        Exec("PRAGMA synchronous=FULL");
    }
    ~Sqlite() { sqlite3_close(db); }
    Sqlite(const Sqlite&) = delete;
    Sqlite& operator=(const Sqlite&) = delete;
    void Exec(const char* sql) { sqlite3_exec(db, sql, nullptr, nullptr, nullptr); }
    sqlite3_stmt* Prepare(const char* sql) {
        sqlite3_stmt* s = nullptr;
        sqlite3_prepare_v2(db, sql, -1, &s, nullptr);
        return s;
    }
    // The first column of the one row a query answers.
    double One(const char* sql) {
        sqlite3_stmt* s = Prepare(sql);
        double value = 0;
        if (sqlite3_step(s) == SQLITE_ROW) value = sqlite3_column_double(s, 0);
        sqlite3_finalize(s);
        return value;
    }
};

Results SqliteSide(int32_t n, const std::string& path) {
    Results r;
    const double base = StatusMb("VmRSS:");
    Sqlite sql(path);
    sql.Exec("CREATE TABLE p(n INTEGER, r REAL, a TEXT, d INTEGER, b INTEGER)");
    const std::string count = std::to_string(n);
    r.ms[kInsert] = Millis([&] {
        sql.Exec("BEGIN");
        sqlite3_stmt* insert = sql.Prepare("INSERT INTO p(n, r, a, d, b) VALUES (?, ?, ?, ?, ?)");
        for (int32_t i = 1; i <= n; ++i) {
            const std::string a = AlphaOf(i);
            sqlite3_bind_int(insert, 1, KeyOf(i, n));
            sqlite3_bind_double(insert, 2, RealOf(i));
            sqlite3_bind_text(insert, 3, a.c_str(), int(a.size()), SQLITE_TRANSIENT);
            sqlite3_bind_int(insert, 4, DayOf(i));
            sqlite3_bind_int(insert, 5, FlagOf(i) ? 1 : 0);
            sqlite3_step(insert);
            sqlite3_reset(insert);
        }
        sqlite3_finalize(insert);
        sql.Exec("COMMIT");
        r.answers[kInsert] = sql.One("SELECT count(*) FROM p");
    });
    r.ms[kIndex] = Millis([&] {
        sql.Exec("BEGIN");
        sql.Exec("CREATE INDEX pn ON p(n)");
        sql.Exec("CREATE INDEX pa ON p(a)");
        sql.Exec("COMMIT");
        r.answers[kIndex] = 1;
    });
    r.ms[kFinds] = Millis([&] {
        sqlite3_stmt* find = sql.Prepare("SELECT n FROM p WHERE n = ?");
        double sum = 0;
        sql.Exec("BEGIN");
        for (int32_t i = 1; i <= kFindCount; ++i) {
            sqlite3_bind_int(find, 1, int32_t((int64_t(i) * 37) % n) + 1);
            while (sqlite3_step(find) == SQLITE_ROW) sum += 1 + sqlite3_column_int(find, 0);
            sqlite3_reset(find);
        }
        sql.Exec("COMMIT");
        sqlite3_finalize(find);
        r.answers[kFinds] = sum;
    });
    r.ms[kCompound] = Millis([&] {
        r.answers[kCompound] =
            sql.One(("SELECT count(*) FROM p WHERE (n < " + std::to_string(n / 2) + " AND r >= 0.5) OR b = 1").c_str());
    });
    r.ms[kFormula] =
        Millis([&] { r.answers[kFormula] = sql.One("SELECT count(*) FROM p WHERE r < 0.25 AND n % 3 = 1"); });
    r.ms[kSort] = Millis([&] {
        // The whole selection sorted, as Order by sorts it; the first row answers.
        sqlite3_stmt* s = sql.Prepare("SELECT a FROM p ORDER BY a");
        bool first = true;
        while (sqlite3_step(s) == SQLITE_ROW) {
            if (!first) continue;
            const unsigned char* a = sqlite3_column_text(s, 0);
            r.answers[kSort] = double(std::strlen(reinterpret_cast<const char*>(a)) * 1000 + a[0]);
            first = false;
        }
        sqlite3_finalize(s);
    });
    r.ms[kRange] = Millis([&] {
        r.answers[kRange] = sql.One(
            ("SELECT count(*) FROM p WHERE n >= " + std::to_string(n / 4) + " AND n < " + std::to_string(n / 2))
                .c_str());
    });
    r.ms[kPrefix] =
        Millis([&] { r.answers[kPrefix] = sql.One("SELECT count(*) FROM p WHERE a >= 'cde' AND a < 'cdf'"); });
    r.ms[kAggregates] = Millis([&] {
        sqlite3_stmt* s = sql.Prepare("SELECT sum(r), avg(r), max(n), min(n) FROM p");
        if (sqlite3_step(s) == SQLITE_ROW)
            r.answers[kAggregates] = sqlite3_column_double(s, 0) + sqlite3_column_double(s, 1) +
                                     sqlite3_column_double(s, 2) + sqlite3_column_double(s, 3);
        sqlite3_finalize(s);
    });
    r.ms[kDelete] = Millis([&] {
        sql.Exec("BEGIN");
        sql.Exec(("DELETE FROM p WHERE n <= " + std::to_string(n / 10)).c_str());
        sql.Exec("COMMIT");
        r.answers[kDelete] = sql.One("SELECT count(*) FROM p");
    });
    r.peakMb = StatusMb("VmHWM:") - base;
    r.ok = true;
    return r;
}

// ---- the run

// The pages of the files mapped into the process (its code, its libraries'
// code and data) that are in memory when a side starts are mapped into the
// side's child before its start is read. A forked child inherits no page
// table entries for file mappings: without this, every page of the program
// the side runs would count as its own peak, though the parent held it
// before and no memory is added for it.
void MapInResidentFilePages() {
    const uintptr_t page = uintptr_t(sysconf(_SC_PAGESIZE));
    std::ifstream maps("/proc/self/maps");
    std::string line;
    std::vector<unsigned char> resident;
    while (std::getline(maps, line)) {
        std::istringstream fields(line);
        std::string range, perms, offset, device, inode, path;
        fields >> range >> perms >> offset >> device >> inode >> path;
        if (path.empty() || path[0] != '/' || perms.empty() || perms[0] != 'r') continue;
        const uintptr_t from = std::stoull(range, nullptr, 16);
        const uintptr_t to = std::stoull(range.substr(range.find('-') + 1), nullptr, 16);
        resident.assign((to - from) / page, 0);
        if (resident.empty() || mincore(reinterpret_cast<void*>(from), to - from, resident.data()) != 0) continue;
        for (size_t first = 0; first < resident.size();) {
            size_t last = first;
            while (last < resident.size() && (resident[last] & 1) != 0) ++last;
            if (last > first)
                madvise(reinterpret_cast<void*>(from + first * page), (last - first) * page, MADV_POPULATE_READ);
            first = last + 1;
        }
    }
}

// One side run in a child process, its results read back through a pipe.
template <typename F>
Results InChild(F side) {
    Results r;
    int fds[2];
    if (pipe(fds) != 0) return r;
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        MapInResidentFilePages();
        const Results mine = side();
        const ssize_t written = write(fds[1], &mine, sizeof mine);
        _exit(written == ssize_t(sizeof mine) ? 0 : 1);
    }
    close(fds[1]);
    size_t got = 0;
    auto* bytes = reinterpret_cast<uint8_t*>(&r);
    while (pid > 0 && got < sizeof r) {
        const ssize_t n = read(fds[0], bytes + got, sizeof r - got);
        if (n <= 0) break;
        got += size_t(n);
    }
    close(fds[0]);
    int status = 0;
    if (pid > 0) waitpid(pid, &status, 0);
    if (got != sizeof r) r = Results{};
    return r;
}

// Whether two answers agree: counts exactly, the aggregates' reals within a
// millionth of a unit (the sums are made in other orders).
bool Agree(int32_t step, double ours, double theirs) {
    if (step == kAggregates) return std::fabs(ours - theirs) <= 1e-6 * std::max(1.0, std::fabs(theirs));
    return ours == theirs;
}

void BM_RecordSuite(benchmark::State& state) {
    const int32_t n = int32_t(state.range(0));
    if (const char* side = std::getenv("Q7_RECORD_SUITE_SIDE"); side != nullptr && std::strcmp(side, "q7") == 0) {
        // Our side alone in this process, for a profiler.
        const char* steps = std::getenv("Q7_RECORD_SUITE_STEPS");
        const int32_t last = steps != nullptr ? std::clamp(std::atoi(steps), 1, int32_t(kSteps)) : int32_t(kSteps);
        for (auto _ : state) {
            const Results ours = OurSide(n, last);
            for (int32_t step = 0; step < last; ++step)
                std::printf("%-26s %10.1f\n", kStepNames[step], ours.ms[size_t(step)]);
        }
        return;
    }
    for (auto _ : state) {
        const Results ours = InChild([n] {
            // Benchmarks run before in this process may have left a world's hooks, and a cache zone
            // the opening would keep: ours starts with the zone the program's opening lays out.
            million_records::GiveBackEngineHooks();
            ResetCacheSizing();
            return OurSide(n);
        });
        const Results theirs = InChild([n] {
            TempFolder folder("recordsuite-sqlite");
            return SqliteSide(n, folder.Join("p.db"));
        });
        if (!ours.ok || !theirs.ok) {
            state.SkipWithError("a side failed");
            return;
        }
        std::printf("\n%d records %-16s %10s %10s %7s\n", n, "step", "q7 ms", "sqlite ms", "ratio");
        bool agree = true;
        for (int32_t step = 0; step < kSteps; ++step) {
            const size_t s = size_t(step);
            const double ratio = theirs.ms[s] > 0 ? ours.ms[s] / theirs.ms[s] : 0;
            std::printf("%-26s %10.1f %10.1f %7.2f%s\n", kStepNames[step], ours.ms[s], theirs.ms[s], ratio,
                        Agree(step, ours.answers[s], theirs.answers[s]) ? "" : "  answers differ");
            if (!Agree(step, ours.answers[s], theirs.answers[s])) {
                std::printf("    ours %.9g, SQLite's %.9g\n", ours.answers[s], theirs.answers[s]);
                agree = false;
            }
            state.counters[std::string(kStepNames[step])] = ratio;
        }
        std::printf("%-26s %10.1f %10.1f %7.2f\n\n", "peak memory (MB)", ours.peakMb, theirs.peakMb,
                    theirs.peakMb > 0 ? ours.peakMb / theirs.peakMb : 0);
        state.counters["q7_peak_mb"] = ours.peakMb;
        state.counters["sqlite_peak_mb"] = theirs.peakMb;
        if (!agree) state.SkipWithError("the answers differ");
    }
}

const bool gRegistered = [] {
    std::vector<int64_t> sizes = {100000, 1000000};
    if (const char* s = std::getenv("Q7_RECORD_SUITE_SIZES")) {
        sizes.clear();
        for (const char* p = s; *p != 0;) {
            sizes.push_back(std::atoll(p));
            while (*p != 0 && *p != ',') ++p;
            if (*p == ',') ++p;
        }
    }
    benchmark::internal::Benchmark* b = benchmark::RegisterBenchmark("BM_RecordSuite", BM_RecordSuite);
    for (const int64_t size : sizes) b->Arg(size);
    b->Iterations(1)->Unit(benchmark::kMillisecond);
    return true;
}();

}  // namespace
}  // namespace record_suite_bench
