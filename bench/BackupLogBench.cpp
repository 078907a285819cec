// The database log and the backup beside their yardsticks, each in one run
// on the same disk:
// - 100,000 saves of 200-byte and of 8 KB records with the log on and off
//   (a flush every 100 rows), and with the log on committing at its sync
//   every 100 rows (what a client's reply waits for; the cache flushed every
//   10,000 rows, its flush syncing the log first), beside SQLite in WAL mode
//   (synchronous=NORMAL, a commit every 100 rows); the rows per second and
//   the p99 of one save;
// - the parser's Scan of a 200 MB log;
// - a backup of a 1 GB data file (Q7_BENCH_BACKUP_MB), no compression and
//   the archive verified, beside `tar -cf` and `sync` of the same files and
//   SQLite's online backup of a database of the same rows; the same backup
//   compressed fast beside `gzip -1` of the same bytes;
// - how long the writers are held by a backup (the outage), its p99 over 20
//   backups with saves between them;
// - the integration of 1,000,000 logged saves (Q7_BENCH_INTEGRATION_SAVES)
//   at the opening, beside SQLite inserting the same rows in one
//   transaction.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "backup/dialogs/RestoreProcesses.h"
#include "backup/log/LogLife.h"
#include "backup/log/LogParser.h"
#include "backup/log/LogWriter.h"
#include "backup/settings/BackupObjects.h"
#include "bench/BenchFolders.h"
#include "database/datafile/DataSegments.h"
#include "engine/cache/CacheProcess.h"
#include "engine/cache/RedoFile.h"
#include "engine/cache/CachePurge.h"
#include "engine/cache/CacheZone.h"
#include "engine/core/DataSegmentIO.h"
#include "engine/process/ProcessRecords.h"
#include "engine/process/Scheduler.h"
#include "engine/process/SchedulerControl.h"
#include "engine/records/CurrentRecord.h"
#include "engine/records/RecordAddressTables.h"
#include "engine/records/RecordBuffers.h"
#include "engine/records/RecordStore.h"
#include "engine/records/TableEntries.h"
#include "server/BackupRun.h"
#include "tests/support/ServedClinic.h"

namespace {

constexpr int16_t kBlPatients = served_clinic::kPatients;
constexpr int32_t kBlSaves = 100000;
constexpr int32_t kBlRowsPerCommit = 100;
// With the log committing, the cache is flushed as its process would, every
// so many rows (a full cache of changes is not what a server keeps).
constexpr int32_t kBlRowsPerCheckpoint = 10000;
constexpr int32_t kBlOutageBackups = 20;

using BlClock = std::chrono::steady_clock;

double BlSeconds(BlClock::time_point from) { return std::chrono::duration<double>(BlClock::now() - from).count(); }

// An unset or empty variable gives the fallback. Text that does not start with a number gives 0,
// as atoll does.
int64_t BlEnvNumber(const char* name, int64_t fallback) {
    const char* text = std::getenv(name);
    return text != nullptr && text[0] != 0 ? std::atoll(text) : fallback;
}

// Whatever an earlier run left under this name is removed first, so each benchmark starts from an
// empty folder and needs a name of its own. The folder goes again at exit.
std::string BlFolder(const char* name) {
    const std::string folder = (std::filesystem::temp_directory_path() / name).string();
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder + "/db");
    bench_support::RemoveFolderAtExit(folder);
    return folder;
}

// Letters of a fixed seed: text that compresses as text does.
std::string BlText(int32_t bytes, uint32_t seed) {
    std::mt19937 random(seed);
    static const char kWords[] = "the patient was seen on the ward and is doing well after treatment ";
    std::string text;
    while (int32_t(text.size()) < bytes) {
        // The margin of 12 keeps the slice inside the sentence: the last possible start is 12
        // letters before its end and a slice has at most 10. The random letter after each slice
        // breaks up the repetition.
        const size_t at = random() % (sizeof kWords - 12);
        text.append(kWords + at, 1 + random() % 10);
        text.push_back(char('a' + random() % 26));
    }
    text.resize(size_t(bytes));
    return text;
}

// A packed [Patients] record whose Notes hold textBytes of text.
std::vector<uint8_t> BlImage(int32_t number, const std::string& text) {
    // The record is built as the table's current record, packed and dropped without being saved,
    // so a database must be open and any current [Patients] record is lost. The result is empty
    // when there is no record buffer.
    UnloadCurrentRecord(kBlPatients);
    LoadRecordAsCurrent(kNewRecord, kBlPatients, false, false, 0, 0, 0);
    TableSelectionEntry* e = TableEntryOf(kBlPatients);
    std::vector<uint8_t> image;
    if (e == nullptr || e->recordBuffer == 0) return image;
    const Handle definitions = StateTableDefinitions(kBlPatients);
    FieldValue n;
    n.number = number;
    SetRecordFieldValue(definitions, e->recordBuffer, served_clinic::kNumber, n);
    FieldValue t;
    t.handle = NewRecordBlock(int32_t(text.size()), kRecordTextBlockKind);
    if (t.handle != 0) {
        std::copy(text.begin(), text.end(), CacheHandleData(t.handle));
        // The length is 16 bits wide, so the text must stay below 32768 bytes; the 8 KB records
        // do.
        t.length = int16_t(text.size());
        SetRecordFieldValue(definitions, e->recordBuffer, served_clinic::kNotes, t);
    }
    PackRecordImage(definitions, e->recordBuffer, &image);
    UnloadCurrentRecord(kBlPatients);
    return image;
}

// The text that makes a packed record of about recordBytes.
std::string BlTextForRecord(int32_t recordBytes) {
    // Packs a record with an empty text to learn what everything else takes. If that were 60
    // bytes, a record of 200 would get 140 letters. At least one letter is always asked for.
    const int32_t overhead = int32_t(BlImage(0, std::string()).size());
    return BlText(std::max(1, recordBytes - overhead), 7);
}

// The log is marked ready before a new file is selected. Both the selection's result and the open
// state are checked, so true means that the saves which follow can be logged.
bool BlStartLog() {
    backup::SetDatabaseLogReady(true);
    return backup::SelectLogFileByName(backup::kNewLogMarker) == 0 && backup::IsLogFileOpen();
}

// ---- engine processes run from the main fiber

std::function<void()>& BlBody() {
    // The process entry takes no argument, so the body reaches it through this static. Only one
    // body can be under way at a time.
    static std::function<void()> body;
    return body;
}
bool& BlBodyDone() {
    static bool done = false;
    return done;
}
void BlBodyEntry() {
    // The flag is set before the process ends itself, since BlInProcess waits for it and nothing
    // after the end could be relied on to set it.
    BlBody()();
    BlBodyDone() = true;
    EndCurrentProcess();
}
// Runs body in an engine process and returns when it has finished. The caller drives the scheduler
// itself, round by round, until the flag is set.
void BlInProcess(std::function<void()> body) {
    BlBody() = std::move(body);
    BlBodyDone() = false;
    // The name is a length byte and five letters. The literal is split because "b" and "e" are
    // hexadecimal digits and would otherwise be read as part of the \x05 escape. A result of 0
    // returns at once, as no process would ever set the flag.
    if (LaunchProcess(BlBodyEntry, -1, 512 * 1024, reinterpret_cast<const uint8_t*>("\x05" "bench"), false,
                      kOrdinaryProcessKind) == 0)
        return;
    while (!BlBodyDone()) RunSchedulerRound(false);
}

// Sorts the caller's vector, so its order is lost. 100,000 samples give the element at index
// 99,000; 20 samples give index 19, which is simply the largest. No samples give 0.
double BlP99Microseconds(std::vector<double>& seconds) {
    if (seconds.empty()) return 0;
    std::sort(seconds.begin(), seconds.end());
    return seconds[std::min(seconds.size() - 1, seconds.size() * 99 / 100)] * 1e6;
}

int BlShell(const std::string& command) { return std::system(command.c_str()); }

// ---- saves with the log on and off, and SQLite in WAL mode

void BM_LogSaves(benchmark::State& state) {
    const int32_t recordBytes = int32_t(state.range(0));
    // 0: no log, a flush commits; 1: the log on, a flush commits; 2: the
    // log on, its sync commits.
    const bool logOn = state.range(1) != 0;
    // Mode 2 also has the log on; it differs from mode 1 only in what happens every 100 rows.
    const bool logCommits = state.range(1) == 2;
    const std::string folder = BlFolder("q7-bench-logsaves");
    const std::string structure = served_clinic::MakeServedClinic(folder + "/db");
    if (structure.empty() || !served_clinic::OpenServedClinic(structure)) {
        state.SkipWithError("the database could not be made");
        return;
    }
    if (logOn && !BlStartLog()) {
        state.SkipWithError("the log could not be started");
        return;
    }
    // The image is made once, outside the timing, so the loop measures storing and not the
    // building of records. All the rows are therefore identical.
    const std::vector<uint8_t> image = BlImage(1, BlTextForRecord(recordBytes));
    std::vector<double> saves, commits;
    // Reserving now keeps the vector from growing, and copying itself, between timed saves.
    saves.reserve(kBlSaves);
    double seconds = 0;
    for (auto _ : state) {
        const auto start = BlClock::now();
        for (int32_t n = 0; n < kBlSaves; ++n) {
            const auto one = BlClock::now();
            StoreRecordImageAsNew(kBlPatients, image, true);
            saves.push_back(BlSeconds(one));
            // 100,000 saves make 1,000 commits. In mode 2 ten of them, at rows 10,000, 20,000 and
            // so on, flush the cache and the other 990 sync the log. Index 990 of the sorted
            // commits is the tenth slowest, so when the flushes are the slowest, commit_p99_us
            // shows the quickest of them.
            if ((n + 1) % kBlRowsPerCommit == 0) {
                const auto commit = BlClock::now();
                if (!logCommits)
                    FlushDataCache(true);
                else if ((n + 1) % kBlRowsPerCheckpoint == 0)
                    FlushDataCache(true);
                else
                    backup::SyncLogFile();
                commits.push_back(BlSeconds(commit));
            }
        }
        // Covers the saves and their commits together, so rows_per_s includes the cost of making
        // the rows durable.
        seconds = BlSeconds(start);
    }
    state.counters["record_bytes"] = double(image.size());
    state.counters["rows_per_s"] = kBlSaves / seconds;
    state.counters["save_p99_us"] = BlP99Microseconds(saves);
    state.counters["commit_p99_us"] = BlP99Microseconds(commits);
    // The size is asked for while the log is still open, before the database is closed.
    state.counters["log_bytes"] = logOn ? double(backup::OpenLogSize()) : 0;
    served_clinic::CloseServedClinic();
}
// Two record sizes by three log modes make six runs. One iteration each: a second would add to the
// same database and to the same sample vectors.
BENCHMARK(BM_LogSaves)
    ->ArgsProduct({{200, 8192}, {0, 1, 2}})
    ->ArgNames({"bytes", "log"})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

void BM_LogSavesSqlite(benchmark::State& state) {
    const int32_t recordBytes = int32_t(state.range(0));
    const std::string folder = BlFolder("q7-bench-logsaves-sqlite");
    sqlite3* db = nullptr;
    sqlite3_open((folder + "/rows.sqlite").c_str(), &db);
    // In WAL mode with synchronous=NORMAL a commit does not sync the log file; SQLite syncs at its
    // checkpoints. Keep this in mind when comparing commit_p99_us with the run whose log sync
    // commits.
    sqlite3_exec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;", nullptr, nullptr, nullptr);
    sqlite3_exec(db, "CREATE TABLE patients(id INTEGER PRIMARY KEY, number INTEGER, notes TEXT)", nullptr, nullptr,
                 nullptr);
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO patients(number, notes) VALUES(?, ?)", -1, &insert, nullptr);
    // Leaves 24 bytes for what is not text, so 200 asks for 176 letters.
    const std::string notes = BlText(std::max(1, recordBytes - 24), 7);
    std::vector<double> saves, commits;
    saves.reserve(kBlSaves);
    double seconds = 0;
    for (auto _ : state) {
        const auto start = BlClock::now();
        sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
        for (int32_t n = 0; n < kBlSaves; ++n) {
            const auto one = BlClock::now();
            sqlite3_bind_int(insert, 1, n);
            // SQLITE_STATIC makes SQLite use the text in place without a copy, so notes must live
            // until the statement is done with it.
            sqlite3_bind_text(insert, 2, notes.data(), int(notes.size()), SQLITE_STATIC);
            sqlite3_step(insert);
            // A statement must be reset before its parameters can be bound again for the next row.
            sqlite3_reset(insert);
            saves.push_back(BlSeconds(one));
            // The commit and the BEGIN of the next hundred rows are timed as one. The row count is
            // a multiple of 100, so the COMMIT after the loop ends a transaction without rows.
            if ((n + 1) % kBlRowsPerCommit == 0) {
                const auto commit = BlClock::now();
                sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
                sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
                commits.push_back(BlSeconds(commit));
            }
        }
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        seconds = BlSeconds(start);
    }
    // The statement goes first: sqlite3_close refuses to close a connection that still has one.
    sqlite3_finalize(insert);
    sqlite3_close(db);
    state.counters["rows_per_s"] = kBlSaves / seconds;
    state.counters["save_p99_us"] = BlP99Microseconds(saves);
    state.counters["commit_p99_us"] = BlP99Microseconds(commits);
}
BENCHMARK(BM_LogSavesSqlite)->Arg(200)->Arg(8192)->ArgName("bytes")->Iterations(1)->Unit(benchmark::kMillisecond);

// ---- the parser's scan of a 200 MB log

void BM_LogScan(benchmark::State& state) {
    // The log is grown by real saves until it reaches 200 MB. Making it is not timed; only the
    // opening and scanning of the finished file are.
    const std::string folder = BlFolder("q7-bench-logscan");
    const std::string structure = served_clinic::MakeServedClinic(folder + "/db");
    if (structure.empty() || !served_clinic::OpenServedClinic(structure) || !BlStartLog()) {
        state.SkipWithError("the database and its log could not be made");
        return;
    }
    const std::vector<uint8_t> image = BlImage(1, BlTextForRecord(8192));
    constexpr int64_t kLogBytes = 200ll << 20;
    int32_t n = 0;
    while (backup::OpenLogSize() < kLogBytes) {
        StoreRecordImageAsNew(kBlPatients, image, true);
        if (++n % 1000 == 0) FlushDataCache(true);
    }
    FlushDataCache(true);
    backup::SyncLogFile();
    // The path and the size come from the open log, so both are taken before the database is
    // closed.
    const std::string log = backup::OpenLogPath();
    const int64_t bytes = backup::OpenLogSize();
    served_clinic::CloseServedClinic();
    int64_t entries = 0;
    for (auto _ : state) {
        // Each iteration makes a new parser, so no scan profits from what an earlier one kept. The
        // time includes Open.
        backup::xBackupLogParser parser(log);
        parser.Open();
        parser.Scan(true);
        entries = parser.EntriesOfLastScan();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * bytes);
    state.counters["entries"] = double(entries);
    state.counters["log_mb"] = double(bytes >> 20);
}
BENCHMARK(BM_LogScan)->Iterations(5)->Unit(benchmark::kMillisecond);

// ---- the backup of a large data file beside tar, SQLite and gzip

struct BlBackupWorld {
    // ok stays false until the settings are written, the last step of the making, so a caller
    // needs to test nothing else.
    std::string folder, structure;
    std::vector<std::string> segments;
    int64_t dataBytes = 0;
    int32_t records = 0;
    bool ok = false;
};

// The clinic with about megabytes of 8 KB records, open.
BlBackupWorld BlMakeBackupWorld(const char* name, int64_t megabytes) {
    BlBackupWorld w;
    w.folder = BlFolder(name);
    w.structure = served_clinic::MakeServedClinic(w.folder + "/db");
    if (w.structure.empty() || !served_clinic::OpenServedClinic(w.structure)) return w;
    const std::string text = BlTextForRecord(8192);
    // 1024 MB give 131,072 records and 100 MB give 12,800. The data file ends up somewhat
    // different in size; dataBytes holds the real figure.
    const int64_t records = (megabytes << 20) / 8192;
    for (int32_t n = 0; n < records; ++n) {
        // Each record is packed anew with its own number, while the text is the same in all of
        // them.
        StoreRecordImageAsNew(kBlPatients, BlImage(n, text), true);
        if ((n + 1) % 1000 == 0) FlushDataCache(true);
    }
    // The rows must be in the segments before their sizes are read below; changes still in the
    // cache would not be counted.
    FlushDataCache(true);
    w.records = int32_t(records);
    backup::ListDataSegmentPaths(&w.segments);
    for (const std::string& s : w.segments) w.dataBytes += int64_t(std::filesystem::file_size(s));
    std::filesystem::create_directories(w.folder + "/backups");
    backup::BackupSettings* s = backup::TheBackupSettings();
    if (s == nullptr) return w;
    // The destination ends with a slash and has been created above, before the settings name it.
    s->destinationFolder = w.folder + "/backups/";
    s->includeDataFile = true;
    s->includeStructureFile = true;
    // The archive is checked as part of the backup, so its time lies within the measured seconds.
    s->checkArchiveFile = true;
    s->compressionRate = 0;
    s->setNumberEnabled = true;
    s->setNumber = 2;
    s->waitForEndOfTransaction = true;
    w.ok = backup::TheBackupPref()->WriteSettings() == 0;
    return w;
}

// Times the backup from the launch of its process to its end, scheduler rounds included. The
// outcome is not returned: callers read LastBackupStatus afterwards.
double BlBackupSeconds() {
    const auto start = BlClock::now();
    BlInProcess(shell::RunBackup);
    return BlSeconds(start);
}

void BM_BackupBesideTarAndSqlite(benchmark::State& state) {
    BlBackupWorld w = BlMakeBackupWorld("q7-bench-backup", BlEnvNumber("Q7_BENCH_BACKUP_MB", 1024));
    if (!w.ok) {
        state.SkipWithError("the database could not be made");
        return;
    }
    double plain = 0, fast = 0;
    int16_t status = 0;
    for (auto _ : state) {
        plain = BlBackupSeconds();
        // Read before the second backup replaces it, then combined with that one's by OR, so the
        // counter is 0 only when both were 0.
        status = backup::LastBackupStatus();
        // The second run differs from the first in the compression alone. The change is written to
        // the settings file as well as made in memory.
        backup::TheBackupSettings()->compressionRate = 1;
        backup::TheBackupPref()->WriteSettings();
        fast = BlBackupSeconds();
        status = int16_t(status | backup::LastBackupStatus());
    }
    // tar and gzip get the data segments and the structure file, the two things the settings
    // include in the backup. The quotes keep a path with spaces in one piece.
    std::string files;
    for (const std::string& s : w.segments) files += " '" + s + "'";
    files += " '" + w.structure + "'";
    auto start = BlClock::now();
    // The sync belongs to the timed command, so the figure covers the writing to disk and not just
    // to the system's cache. It runs only if tar succeeded.
    BlShell("tar -cf '" + w.folder + "/yardstick.tar'" + files + " 2>/dev/null && sync");
    const double tar = BlSeconds(start);
    start = BlClock::now();
    BlShell("gzip -1 -c" + files + " > '" + w.folder + "/yardstick.gz' && sync");
    const double gzip = BlSeconds(start);
    served_clinic::CloseServedClinic();
    // SQLite: the same rows, then its online backup into a new file.
    sqlite3* db = nullptr;
    sqlite3_open((w.folder + "/rows.sqlite").c_str(), &db);
    sqlite3_exec(db, "CREATE TABLE patients(id INTEGER PRIMARY KEY, number INTEGER, notes TEXT)", nullptr, nullptr,
                 nullptr);
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO patients(number, notes) VALUES(?, ?)", -1, &insert, nullptr);
    const std::string notes = BlText(8192 - 64, 7);
    // Filling the source database is not timed: start is set again just before the online backup.
    // One transaction keeps the filling short.
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    for (int32_t n = 0; n < w.records; ++n) {
        sqlite3_bind_int(insert, 1, n);
        sqlite3_bind_text(insert, 2, notes.data(), int(notes.size()), SQLITE_STATIC);
        sqlite3_step(insert);
        sqlite3_reset(insert);
    }
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_finalize(insert);
    sqlite3* copy = nullptr;
    sqlite3_open((w.folder + "/copy.sqlite").c_str(), &copy);
    start = BlClock::now();
    // The init gives null on failure, and then there is nothing to step or finish. A step of -1
    // copies all the remaining pages in one call.
    sqlite3_backup* b = sqlite3_backup_init(copy, "main", db, "main");
    if (b != nullptr) {
        sqlite3_backup_step(b, -1);
        sqlite3_backup_finish(b);
    }
    // Closing the copy and the sync count in SQLite's time, as the sync does in that of tar.
    sqlite3_close(copy);
    BlShell("sync");
    const double sqliteBackup = BlSeconds(start);
    sqlite3_close(db);
    state.counters["status"] = status;
    state.counters["data_mb"] = double(w.dataBytes >> 20);
    state.counters["backup_s"] = plain;
    state.counters["tar_sync_s"] = tar;
    state.counters["sqlite_backup_s"] = sqliteBackup;
    // Seconds over seconds: 2 means that the backup took twice as long as tar, and below 1 that it
    // was faster. fast_vs_gzip1 reads the same way.
    state.counters["backup_vs_tar"] = plain / tar;
    state.counters["fast_backup_s"] = fast;
    state.counters["gzip1_s"] = gzip;
    state.counters["fast_vs_gzip1"] = fast / gzip;
}
BENCHMARK(BM_BackupBesideTarAndSqlite)->Iterations(1)->Unit(benchmark::kMillisecond);

// ---- how long a backup holds the writers

void BM_BackupOutage(benchmark::State& state) {
    // A data file of about 100 MB is enough here, as the hold is measured and not the whole
    // backup.
    BlBackupWorld w = BlMakeBackupWorld("q7-bench-outage", 100);
    if (!w.ok) {
        state.SkipWithError("the database could not be made");
        return;
    }
    const std::vector<uint8_t> image = BlImage(1, BlTextForRecord(200));
    std::vector<double> holds;
    int32_t failed = 0;
    for (auto _ : state) {
        for (int32_t b = 0; b < kBlOutageBackups; ++b) {
            // 1,000 new rows before each backup, with no flush asked for here, so every backup
            // starts after fresh changes.
            for (int32_t n = 0; n < 1000; ++n) StoreRecordImageAsNew(kBlPatients, image, true);
            BlBackupSeconds();
            failed += backup::LastBackupStatus() != 0;
            // The hold is reported in microseconds but kept in seconds, because BlP99Microseconds
            // takes seconds and multiplies them back.
            holds.push_back(double(shell::LastBackupHoldMicroseconds()) * 1e-6);
        }
    }
    served_clinic::CloseServedClinic();
    // Sorted apart for the median and the maximum. With 20 holds the median is index 10, the upper
    // of the two middle ones, and the p99 is index 19, so hold_p99_us equals hold_max_us.
    std::vector<double> sorted = holds;
    std::sort(sorted.begin(), sorted.end());
    state.counters["failed"] = failed;
    state.counters["hold_median_us"] = sorted.empty() ? 0 : sorted[sorted.size() / 2] * 1e6;
    state.counters["hold_p99_us"] = BlP99Microseconds(holds);
    state.counters["hold_max_us"] = sorted.empty() ? 0 : sorted.back() * 1e6;
}
BENCHMARK(BM_BackupOutage)->Iterations(1)->Unit(benchmark::kMillisecond);

// ---- the integration of logged saves at the opening beside SQLite

void BM_IntegrationBesideSqlite(benchmark::State& state) {
    const int32_t saves = int32_t(BlEnvNumber("Q7_BENCH_INTEGRATION_SAVES", 1000000));
    const std::string folder = BlFolder("q7-bench-integration");
    const std::string structure = served_clinic::MakeServedClinic(folder + "/db");
    if (structure.empty() || !served_clinic::OpenServedClinic(structure) || !BlStartLog()) {
        state.SkipWithError("the database and its log could not be made");
        return;
    }
    // Integration is switched on and written to the settings before the database is closed, so
    // that the later opening finds it.
    backup::BackupSettings* s = backup::TheBackupSettings();
    if (s != nullptr) {
        s->automaticLogIntegration = true;
        backup::TheBackupPref()->WriteSettings();
    }
    // The list can only be asked for while the database is open; the paths are then used after it
    // is closed.
    std::vector<std::string> segments;
    backup::ListDataSegmentPaths(&segments);
    served_clinic::CloseServedClinic();
    // The data file before the saves.
    for (const std::string& segment : segments)
        std::filesystem::copy_file(segment, segment + ".before", std::filesystem::copy_options::overwrite_existing);
    // The log must have come back with the database, or the saves below would leave nothing to
    // integrate. From here it records every change made since the ".before" copies.
    if (!served_clinic::OpenServedClinic(structure) || !backup::IsLogFileOpen()) {
        state.SkipWithError("the log did not open again");
        return;
    }
    const std::string text = BlTextForRecord(200);
    const std::vector<uint8_t> image = BlImage(1, text);
    for (int32_t n = 0; n < saves; ++n) {
        StoreRecordImageAsNew(kBlPatients, image, true);
        if ((n + 1) % 1000 == 0) FlushDataCache(true);
    }
    served_clinic::CloseServedClinic();
    // Q7_BENCH_INTEGRATION_COPY=folder keeps the data file after the saves and
    // after their integration there, to compare the bytes two programs store.
    const char* copyTo = std::getenv("Q7_BENCH_INTEGRATION_COPY");
    // Does nothing unless the variable is set. The stage goes before the segment's file name, so
    // the saved and the integrated data files lie side by side in the folder.
    auto keep = [&](const char* stage) {
        if (copyTo == nullptr) return;
        for (const std::string& segment : segments)
            std::filesystem::copy_file(segment,
                                       std::string(copyTo) + "/" + stage + "-" +
                                           std::filesystem::path(segment).filename().string(),
                                       std::filesystem::copy_options::overwrite_existing);
    };
    keep("saved");
    double seconds = 0;
    double processor = 0;
    int32_t records = 0;
    for (auto _ : state) {
        // Puts the data file back to its state before the saves while the log keeps them, which
        // gives the opening something to integrate. The redo file goes too, because it belongs to
        // the data file that has just been replaced.
        for (const std::string& segment : segments) {
            std::filesystem::copy_file(segment + ".before", segment, std::filesystem::copy_options::overwrite_existing);
            std::filesystem::remove(RedoFilePathFor(segment));
        }
        // Started after the files are put back, so the copying is not counted. The integration
        // happens inside the opening and cannot be told apart from the rest of it here.
        const auto start = BlClock::now();
        const std::clock_t used = std::clock();
        const bool opened = served_clinic::OpenServedClinic(structure);
        seconds = BlSeconds(start);
        processor = double(std::clock() - used) / CLOCKS_PER_SEC;
        // -1 marks an opening that failed; otherwise the count shows whether the logged saves came
        // back.
        records = opened ? CountTableRecords(kBlPatients) : -1;
        if (opened) served_clinic::CloseServedClinic();
        // Called after the database is closed, so the segments copied are complete.
        keep("integrated");
    }
    sqlite3* db = nullptr;
    sqlite3_open((folder + "/rows.sqlite").c_str(), &db);
    sqlite3_exec(db, "CREATE TABLE patients(id INTEGER PRIMARY KEY, number INTEGER, notes TEXT)", nullptr, nullptr,
                 nullptr);
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO patients(number, notes) VALUES(?, ?)", -1, &insert, nullptr);
    // Here BEGIN and COMMIT are inside the timing, unlike the filling in the backup benchmark,
    // since the insertion itself is the yardstick.
    const auto start = BlClock::now();
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    for (int32_t n = 0; n < saves; ++n) {
        sqlite3_bind_int(insert, 1, n);
        sqlite3_bind_text(insert, 2, text.data(), int(text.size()), SQLITE_STATIC);
        sqlite3_step(insert);
        sqlite3_reset(insert);
    }
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    const double sqlite = BlSeconds(start);
    sqlite3_finalize(insert);
    sqlite3_close(db);
    state.counters["records_after"] = records;
    state.counters["integration_rows_per_s"] = saves / seconds;
    // The opening's processor time: the wall figure waits on a shared disk.
    state.counters["integration_cpu_s"] = processor;
    state.counters["sqlite_rows_per_s"] = saves / sqlite;
    // Above 1 the integration is faster. For 1,000,000 saves, 5 seconds against SQLite's 2 are
    // 200,000 and 500,000 rows per second, a ratio of 0.4.
    state.counters["ratio"] = (saves / seconds) / (saves / sqlite);
}
// One iteration, because the counters hold the figures of the last one only.
BENCHMARK(BM_IntegrationBesideSqlite)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
