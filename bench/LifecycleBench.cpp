// The database's lifecycle beside its yardsticks: creating a database and
// its 100 tables (each table durable when made) beside SQLite 3 creating a
// file database and 100 tables, one synced transaction each; opening a
// database of 100 tables through the open procedure beside SQLite opening
// one of 100 tables and reading the first row; opening a database of 100
// tables whose first holds a million records, to its first record read,
// beside SQLite opening one of 100 tables and a million rows and reading
// the first; converting an older structure of 200 tables and 2,000 methods
// beside a copy and fsync of its bytes.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <filesystem>
#include <string>
#include <vector>

#include "database/datafile/NewDataFile.h"
#include "database/datafile/OpenDataFile.h"
#include "database/open/LifecycleHooks.h"
#include "database/open/NewDatabase.h"
#include "database/open/StructureConversion.h"
#include "database/opening/OpenDatabase.h"
#include "database/packages/PackageTable.h"
#include "database/structure/StructureStart.h"
#include "database/structure/StructureState.h"
#include "database/structure/TableDefinitions.h"
#include "design/environment/MethodTokens.h"
#include "engine/cache/CacheFlush.h"
#include "engine/cache/CachePurge.h"
#include "engine/cache/CacheZone.h"
#include "engine/records/CurrentRecord.h"
#include "engine/records/RecordAddressTables.h"
#include "engine/records/RecordBuffers.h"
#include "engine/records/RecordCaches.h"
#include "engine/records/RecordStore.h"
#include "engine/records/TableDefinition.h"
#include "engine/records/TableEntries.h"
#include "engine/resources/PseudoResManager.h"
#include "engine/selection/SelectionStart.h"
#include "platform/toolbox/FourCharCode.h"
#include "tests/support/DataFileWorld.h"
#include "tests/support/TempFolder.h"
#include "xml/XmlDataPrefs.h"

namespace {

namespace fs = std::filesystem;
using mac::FourCharCode;

// The database benchmarks and their SQLite counterparts loop to this same count, so changing it
// alters both sides alike.
constexpr int kTables = 100;
// MakeOldStructure derives resource ids from these counts: tables take 128 to 327 and methods 1001
// to 3000, all within the int16_t that holds an id.
constexpr int kOldTables = 200, kOldMethods = 2000;

// Has the signature the createDataFile hook expects. The path must be set before the call because
// CreateDataFile is given no name of its own; its result code goes straight back to whoever calls
// the hook.
int16_t MakeDataFile(const std::string& path) {
    datafile::TheOpenDataFile().namedInAdvance = path;
    return datafile::CreateDataFile(false);
}

// The layers a creation and an open need, on top of the data file's world.
struct LifecycleWorld {
    // As a member it is built before the constructor body and destroyed after the destructor body,
    // so the layers below start and stop while the data file's world still exists.
    test_support::DataFileWorld world{"lifecyclebench"};
    LifecycleWorld() {
        structure::StartDatabaseStructure();
        xml::InstallDataPrefsDocuments();
        openfolders::LifecycleHooks hooks;
        hooks.createDataFile = MakeDataFile;
        hooks.closeDataFile = datafile::CloseDataFile;
        openfolders::SetLifecycleHooks(hooks);
        opening::OpenDatabaseHooks open;
        open.openDataFile = datafile::OpenDataFile;
        open.closeDataFile = datafile::CloseDataFile;
        opening::SetOpenDatabaseHooks(open);
    }
    // Undoes the constructor roughly in reverse: opening state first, structure state last. Empty
    // hooks replace the installed ones so that a later benchmark in the same process does not
    // inherit them.
    ~LifecycleWorld() {
        opening::ResetOpening();
        opening::SetOpenDatabaseHooks({});
        openfolders::SetLifecycleHooks({});
        openfolders::ResetNewDatabase();
        structure::ResetDatabaseStructure();
    }
};

// Writes a length-prefixed name without a terminating zero: t = 100 gives the length byte 8
// followed by "Table100". The text may be at most 31 bytes long, and the bytes after it stay
// unset. The result points into the caller's buffer, so it lives no longer than that buffer.
uint8_t* TableName(int t, uint8_t (&name)[32]) {
    const std::string text = "Table" + std::to_string(t);
    name[0] = uint8_t(text.size());
    std::memcpy(name + 1, text.data(), text.size());
    return name;
}

// A new database of kTables tables; false on the first failure.
bool CreateDatabaseOfTables(const std::string& base) {
    if (openfolders::CreateNewDatabase({}, true, base, 0) != 0) return false;
    // The data file is closed before the structure file is reopened by path; the table definitions
    // below are made through that new reference.
    datafile::CloseDataFile();
    const std::string structure = base + ".Q7B";
    const int16_t ref = PseudoOpenResFileAt(structure.c_str());
    if (ref <= 0) return false;
    bool ok = true;
    // A failure ends the loop through ok instead of returning, so the file is closed on both
    // outcomes.
    for (int t = 1; t <= kTables && ok; ++t) {
        uint8_t name[32];
        int16_t number = 0;
        ok = structure::CreateTableDefinition(ref, TableName(t, name), false, true, 0, 0, &number) == 0;
    }
    PseudoCloseResFile(ref, true);
    return ok;
}

// One world serves every iteration, and the growing round number gives each database a name of its
// own (Clinic1, Clinic2), so none meets the files of another.
void BM_CreateDatabaseOf100Tables(benchmark::State& state) {
    LifecycleWorld world;
    int round = 0;
    for (auto _ : state) {
        const std::string base = world.world.Path("Clinic" + std::to_string(++round));
        if (!CreateDatabaseOfTables(base)) {
            state.SkipWithError("the database was not made");
            return;
        }
        // Deleting the files is left out of the time. The closing of both files is counted, as it
        // happens inside CreateDatabaseOfTables.
        state.PauseTiming();
        fs::remove(base + ".Q7B");
        fs::remove(base + ".Q7D");
        state.ResumeTiming();
    }
}
BENCHMARK(BM_CreateDatabaseOf100Tables)->Unit(benchmark::kMillisecond);

void BM_SqliteCreateDatabaseOf100Tables(benchmark::State& state) {
    TempFolder folder("sqlitecreate");
    int round = 0;
    for (auto _ : state) {
        const std::string path = folder.Join("clinic" + std::to_string(++round) + ".sqlite");
        sqlite3* db = nullptr;
        sqlite3_open(path.c_str(), &db);
        sqlite3_exec(db, "PRAGMA synchronous=FULL", nullptr, nullptr, nullptr);
        // No BEGIN surrounds the loop, so each CREATE TABLE commits by itself and, with
        // synchronous=FULL, is synced before the next one. That matches tables that are durable
        // one by one.
        for (int t = 1; t <= kTables; ++t) {
            const std::string sql = "CREATE TABLE t" + std::to_string(t) + "(c0 INTEGER)";
            sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr);
        }
        sqlite3_close(db);
        state.PauseTiming();
        fs::remove(path);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_SqliteCreateDatabaseOf100Tables)->Unit(benchmark::kMillisecond);

// The database is made once, before the loop. Each iteration then times a whole cycle of opening
// and closing, and the close is what lets the next iteration open the same file again.
void BM_OpenDatabaseOf100Tables(benchmark::State& state) {
    LifecycleWorld world;
    const std::string base = world.world.Path("Clinic");
    if (!CreateDatabaseOfTables(base)) {
        state.SkipWithError("the database was not made");
        return;
    }
    for (auto _ : state) {
        const int16_t err = opening::OpenDatabase(base + ".Q7B");
        if (err != 0) {
            state.SkipWithError("the database does not open");
            return;
        }
        // As the quit closes it: the packages released, then the files.
        packages::ReleasePackages();
        opening::CloseOpenedDatabase();
    }
}
BENCHMARK(BM_OpenDatabaseOf100Tables)->Unit(benchmark::kMillisecond);

void BM_SqliteOpenDatabaseOf100TablesToTheFirstRow(benchmark::State& state) {
    TempFolder folder("sqliteopen100");
    const std::string path = folder.Join("clinic.sqlite");
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    std::string schema = "BEGIN;";
    for (int t = 1; t <= kTables; ++t) schema += "CREATE TABLE t" + std::to_string(t) + "(c0 INTEGER);";
    // A single transaction holds the whole schema and the row, which keeps the untimed preparation
    // down to one commit.
    schema += "INSERT INTO t1 VALUES(7);COMMIT;";
    sqlite3_exec(db, schema.c_str(), nullptr, nullptr, nullptr);
    sqlite3_close(db);
    for (auto _ : state) {
        sqlite3* open = nullptr;
        sqlite3_open_v2(path.c_str(), &open, SQLITE_OPEN_READWRITE, nullptr);
        sqlite3_stmt* statement = nullptr;
        // SQLite reads the schema when a statement first needs it, not when the file is opened.
        // Preparing this query therefore brings the reading of all 100 table definitions into the
        // measured time.
        sqlite3_prepare_v2(open, "SELECT c0 FROM t1 LIMIT 1", -1, &statement, nullptr);
        benchmark::DoNotOptimize(sqlite3_step(statement));
        sqlite3_finalize(statement);
        sqlite3_close(open);
    }
}
BENCHMARK(BM_SqliteOpenDatabaseOf100TablesToTheFirstRow)->Unit(benchmark::kMillisecond);

constexpr int32_t kMillion = 1000000;
constexpr size_t kMillionZoneBytes = size_t(512) << 20;

// The first record of table 1 read from the disk: its address table and its
// image, as a fresh opening finds them.
int32_t ReadRecord(int32_t record) {
    LoadRecordAsCurrent(record, 1, false, false, 0, 0, 0);
    const TableSelectionEntry* e = TableEntryOf(1);
    FieldValue v;
    if (e != nullptr && e->currentRecord == record && e->recordBuffer != 0)
        GetRecordFieldValue(structure::TableDefinitions(1), e->recordBuffer, 1, &v);
    return v.number;
}

// What the quit frees of the table with the database, so the next opening
// reads from the disk again.
void CloseAsTheQuitDoes() {
    // The table's current record, record cache and address tables are let go while the database is
    // still open; the packages and the files follow.
    UnloadCurrentRecord(1);
    DisposeRecordCache(1);
    DropAddressTableMemory(1);
    packages::ReleasePackages();
    opening::CloseOpenedDatabase();
}

// kTables tables, the first with a long field and kMillion records saved
// through the store (value = record number + 7) and flushed; closed.
struct MillionRecordDatabase {
    LifecycleWorld world;
    // Declared after world, so it is freed before world but after the destructor body, where the
    // cache zone that lies in this memory is torn down.
    std::unique_ptr<uint8_t[]> zone{new uint8_t[kMillionZoneBytes]};
    std::string structure;
    bool made = false;

    MillionRecordDatabase() {
        // Writing to all 512 MB here also touches the pages during preparation, so their first use
        // does not fall into the timed loop.
        std::memset(zone.get(), 0, kMillionZoneBytes);
        SetUpCacheZone({zone.get(), kMillionZoneBytes});
        StartRecordTables();
        StartSelections();
        const std::string base = world.world.Path("Million");
        structure = base + ".Q7B";
        // The order matters: the tables and the field are added through the structure file's own
        // reference while the database is closed, and Fill needs it open. The first step that
        // fails skips the rest and leaves made false.
        made = CreateDatabaseOfTables(base) && AddLongField() && opening::OpenDatabase(structure) == 0 && Fill();
        if (made) CloseAsTheQuitDoes();
        // The last record is there after a reopening.
        made = made && opening::OpenDatabase(structure) == 0 && ReadRecord(kMillion - 1) == kMillion + 6;
        // Closes after the check above, and also after a failed Fill, which leaves the database
        // open with made false.
        if (opening::IsDatabaseOpen()) CloseAsTheQuitDoes();
    }
    ~MillionRecordDatabase() {
        // A benchmark that returns early, for instance because the first record was wrong, leaves
        // the database open, so it is closed here before the state beneath it is reset.
        if (opening::IsDatabaseOpen()) CloseAsTheQuitDoes();
        ResetSelectionState();
        ResetRecordTables();
        ResetRecordCaches();
        ResetCachePurge();
        ResetRecordStorage();
        // Comes last, after the caches and tables have been reset, and before the zone's memory is
        // freed with the members.
        TearDownCacheZone();
    }
    bool AddLongField() const {
        const int16_t ref = PseudoOpenResFileAt(structure.c_str());
        if (ref <= 0) return false;
        // A length byte of 5 and then the letters, the same form TableName builds. Fill and
        // ReadRecord address this field as number 1 of table 1.
        uint8_t name[] = {5, 'V', 'a', 'l', 'u', 'e'};
        int16_t field = 0;
        const bool ok =
            structure::AddFieldDefinition(ref, name, 1, 0, uint8_t(FieldType::longInteger), 0, 0, &field) == 0;
        PseudoCloseResFile(ref, true);
        return ok;
    }
    static bool Fill() {
        const Handle definitions = structure::TableDefinitions(1);
        // The later checks rely on records being numbered from 0 in the order they are saved: n =
        // 0 stores 7 and n = 999,999 stores 1,000,006.
        for (int32_t n = 0; n < kMillion; ++n) {
            LoadRecordAsCurrent(kNewRecord, 1, false, false, 0, 0, 0);
            FieldValue v;
            v.number = n + 7;
            SetRecordFieldValue(definitions, TableEntryOf(1)->recordBuffer, 1, v);
            TableEntryOf(1)->modified = 1;
            SaveCurrentRecord(1, false);
            // The save's outcome is asked for after each record, so filling stops at the first
            // failure instead of running through the rest of the million.
            if (StoreFailed()) return false;
            // The first flush comes at n = 99,999 and then after every further 100,000 records,
            // which limits how much saved data waits in the cache zone.
            if ((n + 1) % 100000 == 0) FlushDataCache(true);
        }
        // With a million records the loop has just flushed at its last step; this call covers a
        // count that is not a multiple of 100,000.
        FlushDataCache(true);
        return LastCacheFlushError() == mac::noErr;
    }
};

void BM_OpenDatabaseOfAMillionRecordsToTheFirstRecord(benchmark::State& state) {
    MillionRecordDatabase database;
    if (!database.made) {
        state.SkipWithError("the database was not made");
        return;
    }
    for (auto _ : state) {
        if (opening::OpenDatabase(database.structure) != 0) {
            state.SkipWithError("the database does not open");
            return;
        }
        // Record 0 was saved with 0 + 7. Returning here leaves the database open, and the
        // destructor of database closes it.
        if (ReadRecord(0) != 7) {
            state.SkipWithError("the first record was not read");
            return;
        }
        // Part of the measured time, and needed for the next iteration: without it the record
        // would still be in memory and the opening would not start afresh.
        CloseAsTheQuitDoes();
    }
}
BENCHMARK(BM_OpenDatabaseOfAMillionRecordsToTheFirstRecord)->Unit(benchmark::kMillisecond);

void BM_SqliteOpenDatabaseOfAMillionRowsToTheFirstRow(benchmark::State& state) {
    TempFolder folder("sqliteopenmillion");
    const std::string path = folder.Join("million.sqlite");
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    std::string schema = "BEGIN;";
    for (int t = 1; t <= kTables; ++t) schema += "CREATE TABLE t" + std::to_string(t) + "(c0 INTEGER);";
    schema += "COMMIT;";
    sqlite3_exec(db, schema.c_str(), nullptr, nullptr, nullptr);
    // One transaction around all the inserts; otherwise each of the million rows would be
    // committed on its own.
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO t1 VALUES(?)", -1, &insert, nullptr);
    for (int32_t n = 0; n < kMillion; ++n) {
        sqlite3_bind_int(insert, 1, n + 7);
        sqlite3_step(insert);
        // A statement that has been stepped must be reset before it can take a new binding for the
        // next row.
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    for (auto _ : state) {
        sqlite3* open = nullptr;
        sqlite3_open_v2(path.c_str(), &open, SQLITE_OPEN_READWRITE, nullptr);
        sqlite3_stmt* statement = nullptr;
        sqlite3_prepare_v2(open, "SELECT c0 FROM t1 LIMIT 1", -1, &statement, nullptr);
        // The column is read just when the step produced a row; the value 7 is that of n = 0, the
        // same as in the other database's first record.
        if (sqlite3_step(statement) != SQLITE_ROW || sqlite3_column_int(statement, 0) != 7) {
            state.SkipWithError("the first row was not read");
            // The statement is finalized before the connection is closed, because sqlite3_close
            // refuses while a statement is still outstanding.
            sqlite3_finalize(statement);
            sqlite3_close(open);
            return;
        }
        sqlite3_finalize(statement);
        sqlite3_close(open);
    }
}
BENCHMARK(BM_SqliteOpenDatabaseOfAMillionRowsToTheFirstRow)->Unit(benchmark::kMillisecond);

// Stores two bytes in the machine's own byte order. Copying them allows odd offsets; the caller
// must see to it that at + 2 lies within the vector.
void SetWord(std::vector<uint8_t>& b, size_t at, int16_t v) { std::memcpy(b.data() + at, &v, 2); }

void Add(uint32_t type, int16_t id, const std::vector<uint8_t>& bytes) {
    PseudoAddResourceData(bytes.data(), int32_t(bytes.size()), type, id, 0);
}

// A version-9 structure: kOldTables tables of 10 fields, kOldMethods methods
// of 5 lines of 20 operator tokens each, and their lists.
void MakeOldStructure(const std::string& path) {
    const int16_t ref = PseudoCreateResFileAt(path.c_str(), FourCharCode("BAS5"), FourCharCode("Q7>6"));
    // Add names no file, so the new file has to be made the current one before the first resource
    // is added.
    PseudoUseResFile(ref);
    // 78 bytes followed by 14 for each table, 2,878 in all. The entry of table t starts at 78 + 14
    // * (t - 1) with the id of its definition: table 1 has 128 at offset 78, table 200 has 327 at
    // offset 2,864.
    std::vector<uint8_t> header(78 + 14 * kOldTables, 0);
    SetWord(header, 0, kOldTables);
    header[4] = 9;
    SetWord(header, 10, 4444);
    std::vector<uint8_t> names(16 * kOldTables, 0);
    for (int t = 1; t <= kOldTables; ++t) {
        SetWord(header, 78 + 14 * size_t(t - 1), int16_t(127 + t));
        // 24 bytes and then 11 entries of 46, 530 bytes in all. The loop below fills entries 0 to
        // 10, one more than the ten fields, and the last starts at offset 484.
        std::vector<uint8_t> definition(24 + 46 * 11, 0);
        SetWord(definition, 0, 10);
        SetWord(definition, 16, 10);
        SetWord(definition, 20, 50);
        for (int f = 0; f <= 10; ++f) definition[24 + 46 * size_t(f)] = 0, definition[24 + 46 * size_t(f) + 16] = 8;
        Add(FourCharCode("FIQ7"), int16_t(127 + t), definition);
        // Each name slot is 16 bytes, a length byte and then the text, so every table is called
        // "T".
        names[16 * size_t(t - 1)] = 1;
        names[16 * size_t(t - 1) + 1] = 'T';
    }
    // The header and the names are added after the loop because it fills in their entries table by
    // table.
    Add(FourCharCode("PRQ7"), 0, header);
    Add(FourCharCode("WNQ7"), 0, names);
    std::vector<uint8_t> procedures(28 * kOldMethods, 0);
    constexpr int kLines = 5, kTokens = 20;
    // A line takes 2 + 16 + 40 = 58 bytes, so five lines after the 10 leading bytes make 300.
    std::vector<uint8_t> method(10 + kLines * (2 + 16 + 2 * kTokens), 0);
    SetWord(method, 8, kLines);
    for (int l = 0; l < kLines; ++l) {
        const size_t at = 10 + size_t(l) * (2 + 16 + 2 * kTokens);
        // The first word of a line counts the bytes after itself, 16 + 40 = 56, and the word at
        // offset 4 counts the token bytes, 40. Lines start at 10, 68, 126, 184 and 242. The tokens
        // themselves stay zero.
        SetWord(method, at, int16_t(16 + 2 * kTokens));
        SetWord(method, at + 4, int16_t(2 * kTokens));
    }
    for (int m = 1; m <= kOldMethods; ++m) {
        // The same 300 bytes are stored under a new id for each method, and the 28-byte entry in
        // procedures leads to it through the id at its offset 16.
        Add(FourCharCode("CCQ7"), int16_t(1000 + m), method);
        procedures[28 * size_t(m - 1)] = 1;
        procedures[28 * size_t(m - 1) + 1] = 'M';
        SetWord(procedures, 28 * size_t(m - 1) + 16, int16_t(1000 + m));
    }
    Add(FourCharCode("TPQ7"), 0, procedures);
    // The callers copy or read the file by its path afterwards, so its resources are written out
    // before it is closed.
    PseudoUpdateResFile(ref);
    PseudoCloseResFile(ref, false);
}

void BM_ConvertStructureOf200TablesAnd2000Methods(benchmark::State& state) {
    TempFolder folder("convertbench");
    // MakeOldStructure and the conversion both work through the resource manager, so it is started
    // before either and shut down at the end.
    InitPseudoResManager();
    openfolders::ConversionHooks hooks;
    hooks.methodLines = design::MethodLinesFromResource;
    hooks.saveMethodLines = design::SaveMethodTokens;
    openfolders::SetConversionHooks(hooks);
    const std::string original = folder.Join("Old.Q7B"), work = folder.Join("Work.Q7B");
    MakeOldStructure(original);
    for (auto _ : state) {
        state.PauseTiming();
        // The conversion changes the file in place, so each iteration gets a fresh copy of the old
        // structure, made outside the measured time.
        fs::copy_file(original, work, fs::copy_options::overwrite_existing);
        state.ResumeTiming();
        if (openfolders::ConvertStructure(work) != 0) {
            state.SkipWithError("the structure was not converted");
            // Leaves the loop without returning, so the hooks, the method tokens and the managers
            // are still cleaned up below.
            break;
        }
    }
    state.counters["bytes"] = double(fs::file_size(original));
    openfolders::SetConversionHooks({});
    design::DropMethodTokens();
    ShutdownPseudoResManager();
    mac::ResetFileManager();
}
BENCHMARK(BM_ConvertStructureOf200TablesAnd2000Methods)->Unit(benchmark::kMillisecond);

void BM_CopyAndSyncOfAStructureOf200TablesAnd2000Methods(benchmark::State& state) {
    TempFolder folder("convertcopy");
    InitPseudoResManager();
    const std::string original = folder.Join("Old.Q7B"), work = folder.Join("Copy.Q7B");
    MakeOldStructure(original);
    // The resource manager is needed just to build the file; the loop below uses plain file calls.
    ShutdownPseudoResManager();
    mac::ResetFileManager();
    for (auto _ : state) {
        // Reading the original is inside the measured time, so the yardstick covers the whole
        // copy: read, write and sync.
        const std::vector<uint8_t> bytes = ReadWholeBytes(original);
        // O_TRUNC empties the copy of the previous iteration, so one path serves them all and
        // nothing has to be deleted between them.
        const int fd = ::open(work.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        benchmark::DoNotOptimize(::write(fd, bytes.data(), bytes.size()));
        ::fsync(fd);
        ::close(fd);
    }
}
BENCHMARK(BM_CopyAndSyncOfAStructureOf200TablesAnd2000Methods)->Unit(benchmark::kMillisecond);

}  // namespace
