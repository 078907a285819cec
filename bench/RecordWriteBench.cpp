// Storing records with their index keys beside SQLite 3 holding the same
// rows (same disk, same run): 100,000 new records of five fields into a
// table with two indexes (a long and an alpha field), stored one at a time
// through the save entry, against SQLite's inserts in transactions of 1,000
// into a table with two indexes; then a change of the indexed long field of
// every record against SQLite's updates; 1,000,000 inserts the same way;
// and the deletion of 100,000 records with their keys against SQLite's
// deletes by row in transactions of 1,000. Our side keeps what it stores in
// the record cache for the flush, so SQLite runs with synchronous=OFF (the
// periodic-flush durability).
//
// The write path's six cases (WritePath*): the 1,000,000 inserts, the
// 100,000 changes of the indexed field and the 100,000 deletions, each at
// two durabilities: a flush (redo file, in place, synced) after every 1,000
// against SQLite's transactions of 1,000 in WAL mode with synchronous=FULL,
// and one flush at the end (as the periodic flush writes) against
// synchronous=OFF.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <stdlib.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "bench/ProgramCacheZone.h"
#include "engine/cache/CacheFlush.h"
#include "engine/cache/CachePurge.h"
#include "engine/cache/CacheZone.h"
#include "engine/core/DataSegmentIO.h"
#include "engine/datafile/DataFileSpace.h"
#include "engine/index/IndexAccess.h"
#include "engine/index/IndexKeys.h"
#include "engine/index/IndexPageFlush.h"
#include "engine/index/IndexPages.h"
#include "engine/records/CurrentRecord.h"
#include "engine/records/RecordAddressTables.h"
#include "engine/records/RecordBuffers.h"
#include "engine/records/RecordCaches.h"
#include "engine/records/RecordStore.h"
#include "engine/records/TableDefinition.h"
#include "engine/records/TableEntries.h"
#include "engine/selection/SelectionStart.h"
#include "tests/support/DataFiles.h"

namespace record_write_bench {

// Every row count here is a multiple of kBatch. The SQLite loops commit only at the end of a full
// batch, and FlushAfter flushes only there in the kEachBatch case, so a count such as 100,500
// would leave its last 500 rows uncommitted or unflushed.
constexpr int32_t kRows = 100000;
constexpr int32_t kMillionRows = 1000000;
constexpr int32_t kBatch = 1000;

// When our side flushes: never (the cache holds everything), after every
// batch, or once at the end.
enum class Flushes { kNone, kEachBatch, kAtEnd };
// The one table of the store. The runtime entry and definition hooks answer for this number only
// and give null or a zero handle for any other.
constexpr int16_t kTable = 1;
constexpr size_t kZoneBytes = size_t(256) << 20;
// A million records with their keys and address tables fit without a purge.
constexpr size_t kMillionZoneBytes = size_t(1) << 30;

// A fresh temporary directory that is removed with everything in it when the object goes. Both
// stores declare it as their first member, so it is destroyed last, after the store's destructor
// body has closed the files inside.
struct Folder {
    std::string path;
    Folder() {
        std::string pattern = "/tmp/q7-recordwrite-XXXXXX";
        // mkdtemp writes the chosen name over the X's in the string itself, so the pattern is the
        // path afterwards. On failure the path stays empty, which keeps the destructor from
        // removing anything.
        if (mkdtemp(pattern.data()) != nullptr) path = pattern;
    }
    ~Folder() {
        // The error_code overload keeps remove_all from throwing out of the destructor when a
        // removal fails.
        std::error_code ignored;
        if (!path.empty()) std::filesystem::remove_all(path, ignored);
    }
    std::string Join(const char* name) const { return path + "/" + name; }
};

// Spreads the indexed numbers so that keys don't arrive in order. 7919 shares no factor with
// 100,000 or 1,000,000, so within one round each record gets a different value from 0 to rows - 1.
// With 100,000 rows, record 13 gives 102,947 % 100,000 = 2,947 in round 0 and 2,948 in round 1.
// The product needs 64 bits: 999,999 * 7919 is beyond int32_t.
int32_t NumberOf(int32_t n, int32_t round, int32_t rows = kRows) { return int32_t((int64_t(n) * 7919 + round) % rows); }
// Writes exactly 20 characters and a terminating zero, so out must hold 21 bytes: 42 becomes
// "Patient 000000000042". The zero padding makes the names sort in the order of n, so the name
// index receives its keys in ascending order.
void NameOf(int32_t n, char* out) { std::snprintf(out, 21, "Patient %012d", n); }

// Fields: id (long), name (alpha 20, indexed), value (real), number (long,
// indexed), city (alpha 12).
Handle Definitions() {
    // One row per field, in field order. An alpha takes a length byte before its characters: the
    // name at 4 needs 21 bytes and ends at 25, so the next field starts at the even offset 26. The
    // city at 40 needs 13 and ends at 53, which gives the empty record size of 54.
    struct Field {
        FieldType type;
        int16_t offset;
        int16_t length;
    };
    const Field fields[] = {{FieldType::longInteger, 0, 0},
                            {FieldType::alpha, 4, 20},
                            {FieldType::real, 26, 0},
                            {FieldType::longInteger, 36, 0},
                            {FieldType::alpha, 40, 12}};
    // The caller owns this handle; the store disposes it in its destructor.
    const Handle h = mac::NewHandleClear(TableDefinitionSize(5));
    TableDefinition t{};
    t.fieldCount = 5;
    t.tableNumber = kTable;
    t.emptyRecordSize = 54;
    std::memcpy(mac::HandleData(h), &t, sizeof t);
    // Field numbers start at 1 while the array starts at 0, hence f - 1. Each definition is built
    // in a local and copied as bytes into its place behind the table header. The index number and
    // attributes stay zero here; the store's constructor fills them in for the indexed fields.
    for (int32_t f = 1; f <= 5; ++f) {
        FieldDefinition d{};
        d.type = uint8_t(fields[f - 1].type);
        d.dataOffset = fields[f - 1].offset;
        d.alphaLength = fields[f - 1].length;
        std::memcpy(mac::HandleData(h) + FieldDefinitionOffset(f), &d, sizeof d);
    }
    return h;
}

// One engine database with a single table, driven through the same calls for all the cases. The
// engine keeps its state in globals and reaches the store through hooks, so only one of these may
// be alive at a time. Cases build it, run InsertAll, and then change or delete the records that
// left behind.
struct OurStore {
    Folder folder;
    int32_t rows;
    size_t zoneBytes;
    // Set only when the store lays out its own cache zone and null when the program's zone is
    // used. The constructor and destructor test it to tell the two situations apart.
    std::unique_ptr<uint8_t[]> zone;
    Handle directory = 0;
    Handle definitions = 0;
    TableRuntimeEntry runtime{};
    // Counts everything passed to Note, including errors the engine reports through a hook in the
    // middle of a call. The cases that check it beside the returned bool catch those that didn't
    // stop the loop.
    int32_t errors = 0;
    // What failed first, for the benchmark's error: the step, the record
    // and the error the engine answered.
    std::string failure;

    // The hooks are lambdas without captures, so they can't carry a pointer to the store and find
    // it here instead. The constructor sets it before anything else, so a hook called during setup
    // already sees the new store.
    static OurStore*& Current() {
        static OurStore* store = nullptr;
        return store;
    }

    // The row count is also the modulus for NumberOf, so it decides the range of the indexed
    // numbers as well as the length of the loops.
    explicit OurStore(int32_t rowCount = kRows, size_t zoneSize = kZoneBytes) : rows(rowCount), zoneBytes(zoneSize) {
        Current() = this;
        // What an earlier benchmark left of the data file's space, its
        // records, index pages and address tables lies in its own zone:
        // given back there, as a database that closes gives them back,
        // before ours is laid out. Left in the program's zone, the world of
        // a million records before this one kept nine tenths of it.
        ResetDataFileSpace();
        ReleaseEngineMemory();
        if (!bench_support::UseProgramCacheZone()) {
            zone.reset(new uint8_t[zoneBytes]);
            // Writing the whole zone makes the system back its pages with memory now, so the
            // inserts don't pay for first-touch page faults.
            std::memset(zone.get(), 0, zoneBytes);
            SetUpCacheZone({zone.get(), zoneBytes});
        }
        StartDataFileSpace();
        StartRecordTables();
        test_support::DataFileLayout layout;
        test_support::OpenNewDataFile(folder.Join("write.Q7D"), layout);
        // Room for the header and one entry, since the file has a single table. The file hook
        // below hands this handle to the engine, so it has to live until the destructor has reset
        // the hooks.
        directory = mac::NewHandleClear(kTableDirectoryHeaderSize + kTableDirectoryEntrySize);
        mac::StoreLE16(mac::HandleData(directory), 1);
        mac::StoreLE32(mac::HandleData(directory) + 2, 0xFFFFFFFFu);
        // The hooks are read, changed in one place and written back, so the others keep what they
        // were set to. The flush hooks further down are handled the same way.
        DataFileHooks file = GetDataFileHooks();
        file.tableDirectory = [] { return Current()->directory; };
        SetDataFileHooks(file);
        // The table starts with no deleted record to reuse and no address directory, so the
        // inserts number their records from 0 upward, as UpdateAll and DeleteAll expect.
        SetTableFreeHead(kTable, kEmptyFreeChain);
        SetTableAddressDirectory(kTable, kUnsetDataAddress2);
        runtime.cachedRecordCount = -1;
        RecordTableHooks hooks;
        hooks.runtimeEntry = [](int16_t table) { return table == kTable ? &Current()->runtime : nullptr; };
        // In the program's zone a full cache is purged and flushed as the
        // program does it; the store's own zone is large enough for neither.
        if (zone) {
            hooks.purgeCache = [](int32_t amount) { PurgeCache(amount); };
            hooks.flushDataCache = [](int16_t) {};
        }
        // The engine reports these errors by callback and not by a return value. Note turns them
        // into a count and a text that the case can show.
        hooks.reportDatabaseError = [](int16_t action, int16_t err, int16_t, int32_t record) {
            Current()->Note("database error", record, err, action);
        };
        // This hook isn't told which record was concerned, so -1 stands in the text for the record
        // number.
        hooks.reportRecordIOError = [](int16_t action, int16_t err) { Current()->Note("record I/O error", -1, err, action); };
        // Nothing here waits for a sign that the cache has changed: FlushAfter alone decides when
        // the store flushes.
        hooks.setCacheModified = [] {};
        SetRecordTableHooks(hooks);
        definitions = Definitions();
        RecordStateHooks state;
        state.tableCount = [] { return int16_t(1); };
        state.tableDefinitions = [](int16_t t) { return t == kTable ? Current()->definitions : Handle(0); };
        SetRecordStateHooks(state);
        StartSelections();
        StartIndexes();
        StartIndexPageFlush();
        CacheFlushHooks flush = GetCacheFlushHooks();
        flush.isSpaceFree = [](uint32_t address, int32_t size) { return IsDataFileSpaceFree(int32_t(address), size); };
        SetCacheFlushHooks(flush);
        // Makes the name and the number indexed. Each definition is copied out of the handle,
        // given the number of its new index and copied back, so a save finds the index through the
        // field. This has to be done before the first record is stored, or that record would have
        // no keys.
        for (int16_t field : {int16_t(2), int16_t(4)}) {
            FieldDefinition d;
            uint8_t* at = mac::HandleData(definitions) + FieldDefinitionOffset(field);
            std::memcpy(&d, at, sizeof d);
            IndexFieldPath path;
            // The path names a field by its number first and its table second. DeleteAll builds
            // the same pair to find the keys again.
            path.words[0] = field;
            path.words[1] = kTable;
            d.indexNumber = uint16_t(AddIndexEntry(d.type, d.alphaLength, path));
            d.attributes = kFieldIndexed;
            std::memcpy(at, &d, sizeof d);
        }
    }
    // The current record, the selections, the index pages and tables and
    // the record cache and address table of the store's table, whoever's.
    static void ReleaseEngineMemory() {
        UnloadCurrentRecord(kTable);
        ResetSelectionState();
        DisposeIndexPageCache();
        // Index numbers run from 1 to IndexCount() inclusive. The loop comes before ResetIndexes
        // because it still needs the indexes to be registered.
        for (int16_t index = 1; index <= IndexCount(); ++index) DropIndexAddressMemory(index);
        ResetIndexes();
        DisposeRecordCache(kTable);
        DropAddressTableMemory(kTable);
    }
    // Takes the setup down from the inside out: first the memory in the zone, then the data file
    // and the hooks, then the zone itself. The two handles go after the hooks that hand them out.
    // The zone's bytes and the folder are members, so they are released only after this body has
    // finished.
    ~OurStore() {
        ReleaseEngineMemory();
        ResetDataFileSpace();
        test_support::CloseDataFile();
        ResetDataFileHooks();
        ResetRecordTables();
        ResetRecordCaches();
        ResetCachePurge();
        ResetCacheFlush();
        ResetRecordStorage();
        if (zone) TearDownCacheZone();
        mac::DisposeHandle(directory);
        mac::DisposeHandle(definitions);
    }

    // Fills the buffer of the current record, so a record must have been loaded for the table
    // first. Record 3 in round 0 gets id 3, name "Patient 000000000003", value 4.5 and number
    // 23,757. The city isn't set and stays as the new record has it.
    void SetFields(int32_t n, int32_t round) {
        const Handle buffer = TableEntryOf(kTable)->recordBuffer;
        FieldValue v;
        v.number = n;
        SetRecordFieldValue(definitions, buffer, 1, v);
        char name[21];
        NameOf(n, name);
        FieldValue a;
        // An alpha value is a length byte followed by its characters, without a terminating zero.
        // NameOf always gives 20 characters, the full length of the field.
        a.alpha[0] = 20;
        std::memcpy(a.alpha + 1, name, 20);
        SetRecordFieldValue(definitions, buffer, 2, a);
        FieldValue r;
        r.real = n * 1.5;
        SetRecordFieldValue(definitions, buffer, 3, r);
        FieldValue k;
        k.number = NumberOf(n, round, rows);
        SetRecordFieldValue(definitions, buffer, 4, k);
        // Marks the buffer as changed for the save that follows. UpdateAll does the same after it
        // sets its one field.
        TableEntryOf(kTable)->modified = 1;
    }

    void Note(const char* step, int32_t record, int32_t err, int32_t detail) {
        ++errors;
        // Only the first failure is kept as text, since later ones are often its consequences; all
        // of them are counted.
        if (!failure.empty()) return;
        char text[160];
        // The free bytes of the zone are taken at the moment of the failure, which shows whether a
        // full cache may have been behind it.
        std::snprintf(text, sizeof text, "%s at record %d: error %d (%d), %u bytes of the zone free", step, record, err,
                      detail, GetCacheZoneFreeBytes());
        failure = text;
    }
    // The pointer reaches into the store's own string, so it must be used before the store is
    // destroyed. The fallback text appears when a step returned false without calling Note, as the
    // early returns in DeleteAll do.
    const char* Failure() const { return failure.empty() ? "no error noted" : failure.c_str(); }

    bool Flush(int32_t n) {
        FlushDataCache(true);
        // A deferred flush counts as a failure even without an error: the case would otherwise be
        // timed as if its data had been written. The detail in the noted text is 1 when the flush
        // was deferred.
        if (LastCacheFlushError() == 0 && !LastCacheFlushDeferred()) return true;
        Note("flush", n, LastCacheFlushError(), LastCacheFlushDeferred() ? 1 : 0);
        return false;
    }
    // The flush the durability asks for after operation n (0-based).
    bool FlushAfter(int32_t n, Flushes flushes) {
        // With batches of 1,000 this is true for n = 999, 1,999 and so on, which makes 100 flushes
        // for 100,000 records. These are the same points at which the SQLite side commits.
        if (flushes == Flushes::kEachBatch && n % kBatch == kBatch - 1) return Flush(n);
        if (flushes == Flushes::kAtEnd && n == rows - 1) return Flush(n);
        return true;
    }
    bool Stored(int32_t n) {
        // The save gives no result of its own; the engine remembers whether the last store failed.
        // This must therefore be asked right after SaveCurrentRecord, before another store
        // replaces the answer.
        if (!StoreFailed()) return true;
        Note("store", n, LastStoreError(), 0);
        return false;
    }

    // Each record goes the whole way of a save: a new current record, its fields, then the store
    // with its two index keys. Round 0 is used for the numbers, so an update has to start from
    // round 1 to change them.
    bool InsertAll(Flushes flushes = Flushes::kNone) {
        for (int32_t n = 0; n < rows; ++n) {
            LoadRecordAsCurrent(kNewRecord, kTable, false, false, 0, 0, 0);
            SetFields(n, 0);
            SaveCurrentRecord(kTable, false);
            // The order matters: a failed store ends the run before a flush is tried, so the first
            // failure noted is the store's.
            if (!Stored(n) || !FlushAfter(n, flushes)) return false;
        }
        return true;
    }

    // Gives every record the number of the given round and leaves the other fields alone, so only
    // one of the two indexes has to move a key. The round must differ from the last one used.
    // Going from round 0 to 1, record 1 moves from 7,919 to 7,920 while another record still holds
    // 7,920 until its own turn, so the index briefly holds duplicate keys.
    bool UpdateAll(int32_t round, Flushes flushes = Flushes::kNone) {
        for (int32_t n = 0; n < rows; ++n) {
            LoadRecordAsCurrent(n, kTable, false, false, 0, 0, 0);
            TableEntryOf(kTable)->lockedElsewhere = 0;  // the benchmark's fiber holds no locks
            FieldValue k;
            k.number = NumberOf(n, round, rows);
            SetRecordFieldValue(definitions, TableEntryOf(kTable)->recordBuffer, 4, k);
            TableEntryOf(kTable)->modified = 1;
            SaveCurrentRecord(kTable, false);
            if (!Stored(n) || !FlushAfter(n, flushes)) return false;
        }
        return true;
    }

    // The engine's steps of a deletion outside a transaction: the record
    // loaded, its keys removed, its slot put on the free chain, its space
    // and cached image given back, its block named to the flush for zeroing.
    bool DeleteAll(Flushes flushes = Flushes::kNone) {
        const Handle defs = definitions;
        for (int32_t n = 0; n < rows; ++n) {
            LoadRecordAsCurrent(n, kTable, false, false, 0, 0, 0);
            const TableSelectionEntry* e = TableEntryOf(kTable);
            // The load reports nothing here, so the table's entry is checked instead: record n
            // must be the current one and have a buffer, as the keys to remove are taken from it.
            if (e == nullptr || e->currentRecord != n || e->recordBuffer == 0) return false;
            for (int16_t field : {int16_t(2), int16_t(4)}) {
                FieldDefinition d;
                // The definition is read from the handle for its index number, which the
                // constructor stored there.
                std::memcpy(&d, mac::HandleData(defs) + FieldDefinitionOffset(field), sizeof d);
                if (!BeginTableIndexAccess(int16_t(d.indexNumber))) return false;
                IndexFieldPath path;
                path.words[0] = field;
                path.words[1] = kTable;
                // The keys are worked out from the field values in the buffer, so this has to
                // happen while the record is still loaded. The record number tells its key from an
                // equal one of another record.
                DeleteRecordIndexKeys(defs, e->recordBuffer, path, n);
                EndTableIndexAccess();
            }
            int32_t size = 0;
            // Address and size are fetched before the slot is overwritten below, as the space
            // can't be given back without them. An address of zero or less means the slot holds no
            // stored record.
            const int32_t address = GetRecordAddress(n, kTable, &size);
            if (address <= 0) return false;
            UnloadCurrentRecord(kTable);
            const int32_t head = TableFreeHead(kTable);
            // A deleted record's slot holds a link to the previous head of the free chain in place
            // of an address. A head r of 0 or more is stored as -r - 1, which is below zero even
            // for record 0 and so can't be taken for an address. When record 1 is deleted after
            // record 0 its slot gets -1, and record 2 then gets -2.
            SetRecordAddress(n, kTable, -head <= 0 ? -head - 1 : -head, 0);
            // The head moves to this record only after its slot has taken over the old head; the
            // other way round the rest of the chain would be lost.
            SetTableFreeHead(kTable, n);
            RemoveCachedRecord(n, kTable);
            FreeDataFileSpace(address, size);
            NoteReleasedRecord(uint32_t(address), size);
            if (!FlushAfter(n, flushes)) return false;
        }
        return true;
    }
};

// The same rows and the same two indexes in SQLite. The three statements are prepared once and
// reused for every row, so parsing SQL isn't part of the cost per row. Rows inserted into the
// empty table get the rowids 1 to rows, one more than our record numbers.
struct SqliteStore {
    Folder folder;
    int32_t rows;
    sqlite3* db = nullptr;
    sqlite3_stmt* insert = nullptr;
    sqlite3_stmt* update = nullptr;
    sqlite3_stmt* remove = nullptr;

    // Durable: WAL mode with synchronous=FULL; else synchronous=OFF.
    explicit SqliteStore(int32_t rowCount = kRows, bool durable = false) : rows(rowCount) {
        sqlite3_open(folder.Join("write.db").c_str(), &db);
        // Set before the tables are made, since neither the journal mode nor the synchronous
        // setting can be changed inside a transaction.
        sqlite3_exec(db, durable ? "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL;" : "PRAGMA synchronous=OFF;",
                     nullptr, nullptr, nullptr);
        sqlite3_exec(db,
                     "CREATE TABLE patients(id INTEGER, name TEXT, value REAL, number INTEGER, city TEXT);"
                     "CREATE INDEX patients_name ON patients(name);"
                     "CREATE INDEX patients_number ON patients(number);",
                     nullptr, nullptr, nullptr);
        // Prepared after the table exists, because SQLite checks table and column names when it
        // prepares. The city is a constant empty text, as our side doesn't set it either.
        sqlite3_prepare_v2(db, "INSERT INTO patients VALUES(?, ?, ?, ?, '')", -1, &insert, nullptr);
        sqlite3_prepare_v2(db, "UPDATE patients SET number = ? WHERE rowid = ?", -1, &update, nullptr);
        sqlite3_prepare_v2(db, "DELETE FROM patients WHERE rowid = ?", -1, &remove, nullptr);
    }
    // The statements go before the connection: sqlite3_close refuses to close while one of them is
    // still open.
    ~SqliteStore() {
        sqlite3_finalize(remove);
        sqlite3_finalize(insert);
        sqlite3_finalize(update);
        sqlite3_close(db);
    }

    bool InsertAll() {
        for (int32_t n = 0; n < rows; ++n) {
            // A transaction opens at n = 0, 1,000, 2,000 and commits after n = 999, 1,999, 2,999,
            // so each holds exactly kBatch rows.
            if (n % kBatch == 0) sqlite3_exec(db, "BEGIN;", nullptr, nullptr, nullptr);
            char name[21];
            NameOf(n, name);
            sqlite3_bind_int(insert, 1, n);
            // SQLITE_STATIC means that SQLite doesn't copy the text, so name has to stay alive
            // until the step has run. The next turn binds a new buffer before it steps again.
            sqlite3_bind_text(insert, 2, name, 20, SQLITE_STATIC);
            sqlite3_bind_double(insert, 3, n * 1.5);
            sqlite3_bind_int(insert, 4, NumberOf(n, 0, rows));
            if (sqlite3_step(insert) != SQLITE_DONE) return false;
            // A statement that has been stepped must be reset before new values can be bound to
            // it.
            sqlite3_reset(insert);
            if (n % kBatch == kBatch - 1) sqlite3_exec(db, "COMMIT;", nullptr, nullptr, nullptr);
        }
        return true;
    }

    bool UpdateAll(int32_t round) {
        for (int32_t n = 0; n < rows; ++n) {
            if (n % kBatch == 0) sqlite3_exec(db, "BEGIN;", nullptr, nullptr, nullptr);
            sqlite3_bind_int(update, 1, NumberOf(n, round, rows));
            // Record n is row n + 1, as rowids start at 1.
            sqlite3_bind_int(update, 2, n + 1);
            if (sqlite3_step(update) != SQLITE_DONE) return false;
            sqlite3_reset(update);
            if (n % kBatch == kBatch - 1) sqlite3_exec(db, "COMMIT;", nullptr, nullptr, nullptr);
        }
        return true;
    }

    // Deletes in insertion order, as our side does, with the rowid again one above n.
    bool DeleteAll() {
        for (int32_t n = 0; n < rows; ++n) {
            if (n % kBatch == 0) sqlite3_exec(db, "BEGIN;", nullptr, nullptr, nullptr);
            sqlite3_bind_int(remove, 1, n + 1);
            if (sqlite3_step(remove) != SQLITE_DONE) return false;
            sqlite3_reset(remove);
            if (n % kBatch == kBatch - 1) sqlite3_exec(db, "COMMIT;", nullptr, nullptr, nullptr);
        }
        return true;
    }
};

void OursInsertWithTwoIndexes(benchmark::State& state) {
    for (auto _ : state) {
        // Laying out and touching the 256 MB zone is the server's start,
        // not the inserts': it is left out of the time, as a running
        // server's zone is resident.
        state.PauseTiming();
        // Held by pointer so that it can be destroyed while the timer is paused; a local object
        // would only go at the end of the loop body, after the timer has resumed.
        auto store = std::make_unique<OurStore>();
        state.ResumeTiming();
        // Both are needed: the bool says that the loop ran to its end, the count says that no hook
        // reported an error on the way.
        if (!store->InsertAll() || store->errors != 0) state.SkipWithError("a store failed");
        state.PauseTiming();
        store.reset();
        state.ResumeTiming();
    }
    // Lets the library print rows per second, which makes the cases with 100,000 and 1,000,000
    // rows comparable.
    state.SetItemsProcessed(state.iterations() * kRows);
}

void SqliteInsertWithTwoIndexes(benchmark::State& state) {
    for (auto _ : state) {
        SqliteStore store;
        if (!store.InsertAll()) state.SkipWithError("an insert failed");
    }
    state.SetItemsProcessed(state.iterations() * kRows);
}

void OursUpdateIndexedField(benchmark::State& state) {
    // The store is filled before the loop, so only the updates are timed. The same store serves
    // all iterations, since an update leaves the number of records as it was.
    OurStore store;
    if (!store.InsertAll()) state.SkipWithError("a store failed");
    // The inserts used round 0. Raising the round before each pass means that every pass really
    // changes the indexed number.
    int32_t round = 0;
    for (auto _ : state)
        if (!store.UpdateAll(++round)) state.SkipWithError("a store failed");
    state.SetItemsProcessed(state.iterations() * kRows);
}

void SqliteUpdateIndexedField(benchmark::State& state) {
    SqliteStore store;
    if (!store.InsertAll()) state.SkipWithError("an insert failed");
    int32_t round = 0;
    for (auto _ : state)
        if (!store.UpdateAll(++round)) state.SkipWithError("an update failed");
    state.SetItemsProcessed(state.iterations() * kRows);
}

void OursInsertMillionWithTwoIndexes(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        auto store = std::make_unique<OurStore>(kMillionRows, kMillionZoneBytes);
        state.ResumeTiming();
        if (!store->InsertAll() || store->errors != 0) state.SkipWithError("a store failed");
        state.PauseTiming();
        store.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kMillionRows);
}

void SqliteInsertMillionWithTwoIndexes(benchmark::State& state) {
    for (auto _ : state) {
        SqliteStore store(kMillionRows);
        if (!store.InsertAll()) state.SkipWithError("an insert failed");
    }
    state.SetItemsProcessed(state.iterations() * kMillionRows);
}

void OursDeleteWithTwoIndexes(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        // The deletions use up the records, so each iteration needs a newly filled store; building
        // and filling it is kept out of the time.
        auto store = std::make_unique<OurStore>();
        if (!store->InsertAll()) state.SkipWithError("a store failed");
        state.ResumeTiming();
        if (!store->DeleteAll() || store->errors != 0) state.SkipWithError("a deletion failed");
        state.PauseTiming();
        store.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kRows);
}

void SqliteDeleteWithTwoIndexes(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        auto store = std::make_unique<SqliteStore>();
        if (!store->InsertAll()) state.SkipWithError("an insert failed");
        state.ResumeTiming();
        if (!store->DeleteAll()) state.SkipWithError("a delete failed");
        state.PauseTiming();
        store.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kRows);
}

// ---- the six cases, each side at two durabilities

void WritePathInsertMillionOurs(benchmark::State& state, Flushes flushes) {
    for (auto _ : state) {
        state.PauseTiming();
        auto store = std::make_unique<OurStore>(kMillionRows, kMillionZoneBytes);
        state.ResumeTiming();
        if (!store->InsertAll(flushes) || store->errors != 0) {
            // The text is read while the store is still alive; leaving the loop then destroys it.
            state.SkipWithError(store->Failure());
            break;
        }
        state.PauseTiming();
        store.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kMillionRows);
}

void WritePathInsertMillionSqlite(benchmark::State& state, bool durable) {
    for (auto _ : state) {
        state.PauseTiming();
        auto store = std::make_unique<SqliteStore>(kMillionRows, durable);
        state.ResumeTiming();
        if (!store->InsertAll()) state.SkipWithError("an insert failed");
        state.PauseTiming();
        store.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kMillionRows);
}

void WritePathUpdateOurs(benchmark::State& state, Flushes flushes) {
    OurStore store;
    // Flushed at the end of the filling, so that the first timed flush has only the updates to
    // write and not the inserted records too.
    if (!store.InsertAll(Flushes::kAtEnd)) state.SkipWithError("a store failed");
    int32_t round = 0;
    for (auto _ : state)
        if (!store.UpdateAll(++round, flushes) || store.errors != 0) state.SkipWithError(store.Failure());
    state.SetItemsProcessed(state.iterations() * kRows);
}

void WritePathUpdateSqlite(benchmark::State& state, bool durable) {
    // The durability holds for the filling as well, but that happens before the timed loop.
    SqliteStore store(kRows, durable);
    if (!store.InsertAll()) state.SkipWithError("an insert failed");
    int32_t round = 0;
    for (auto _ : state)
        if (!store.UpdateAll(++round)) state.SkipWithError("an update failed");
    state.SetItemsProcessed(state.iterations() * kRows);
}

void WritePathDeleteOurs(benchmark::State& state, Flushes flushes) {
    for (auto _ : state) {
        state.PauseTiming();
        auto store = std::make_unique<OurStore>();
        // The records have to be in the file before the deletions start, or the timed flush would
        // also carry the cost of the inserts.
        if (!store->InsertAll(Flushes::kAtEnd)) {
            state.SkipWithError("a store failed");
            break;
        }
        state.ResumeTiming();
        if (!store->DeleteAll(flushes) || store->errors != 0) {
            state.SkipWithError("a deletion or flush failed");
            break;
        }
        state.PauseTiming();
        store.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kRows);
}

void WritePathDeleteSqlite(benchmark::State& state, bool durable) {
    for (auto _ : state) {
        state.PauseTiming();
        auto store = std::make_unique<SqliteStore>(kRows, durable);
        if (!store->InsertAll()) state.SkipWithError("an insert failed");
        state.ResumeTiming();
        if (!store->DeleteAll()) state.SkipWithError("a delete failed");
        state.PauseTiming();
        store.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kRows);
}

// Each case is registered as two pairs: FlushEvery1000 is to be read against WalFull, and OneFlush
// against SynchronousOff. The name after the function becomes part of the benchmark's name, so a
// filter on WritePath picks these twelve. One iteration is enough, as each already covers 100,000
// or 1,000,000 rows.
BENCHMARK_CAPTURE(WritePathInsertMillionOurs, FlushEvery1000, Flushes::kEachBatch)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK_CAPTURE(WritePathInsertMillionSqlite, WalFull, true)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(WritePathInsertMillionOurs, OneFlush, Flushes::kAtEnd)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(WritePathInsertMillionSqlite, SynchronousOff, false)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(WritePathUpdateOurs, FlushEvery1000, Flushes::kEachBatch)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK_CAPTURE(WritePathUpdateSqlite, WalFull, true)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(WritePathUpdateOurs, OneFlush, Flushes::kAtEnd)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(WritePathUpdateSqlite, SynchronousOff, false)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(WritePathDeleteOurs, FlushEvery1000, Flushes::kEachBatch)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK_CAPTURE(WritePathDeleteSqlite, WalFull, true)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(WritePathDeleteOurs, OneFlush, Flushes::kAtEnd)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(WritePathDeleteSqlite, SynchronousOff, false)->Unit(benchmark::kMillisecond)->Iterations(1);

// In these cases our side never flushes and SQLite runs with synchronous=OFF, as both stores are
// used with their default arguments.
BENCHMARK(OursInsertWithTwoIndexes)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(SqliteInsertWithTwoIndexes)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(OursUpdateIndexedField)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(SqliteUpdateIndexedField)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(OursInsertMillionWithTwoIndexes)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(SqliteInsertMillionWithTwoIndexes)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(OursDeleteWithTwoIndexes)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(SqliteDeleteWithTwoIndexes)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace record_write_bench
