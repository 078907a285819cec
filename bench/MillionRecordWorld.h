// A table of a million records for the benchmarks of the engine: a long, a
// real, an 8-byte integer and a name, one allocation unit a record in a data
// file of one segment, every record in the table's selection, and SQLite
// holding the same rows in a file database (names compared through a
// collation calling ours). The record state's and the search and sort
// benchmarks each make one; the engine's hooks then reach the newest. A
// cold case first drops the files' pages from the system's page cache.
#pragma once

#include <sqlite3.h>

#include <string>
#include <vector>

#include "engine/records/RecordAddressTables.h"
#include "platform/toolbox/Memory.h"
#include "tests/support/TempFolder.h"

namespace million_records {

constexpr int32_t kRecords = 1000000;
constexpr int32_t kBlockBytes = 128;  // one allocation unit a record
constexpr int16_t kBenchTable = 1;
constexpr int16_t kNameLength = 20;  // the name field's alpha length

struct RecordWorld {
    TempFolder folder;

    explicit RecordWorld(const std::string& name) : folder(name) {}
    Handle definitions = 0;
    Handle directory = 0;
    TableRuntimeEntry runtime{};
    uint32_t nextSpace = 0;
    sqlite3* db = nullptr;
    std::string dbPath;
    std::vector<int32_t> longs;
    std::vector<std::string> names;
};

// Builds a world in a new folder under that name; sqlAfterLoad runs in
// SQLite once its rows are in (an index of its own, say).
RecordWorld& MakeRecordWorld(const std::string& folderName, const char* sqlAfterLoad);

// The engine's hook tables a world replaced (data file, record tables,
// record state) back as the program starts with them, for a child process
// that starts a world of the program's own: left in place, its tables'
// definitions and runtime entries answered for the child's tables.
void GiveBackEngineHooks();

// A cold start for the next case: our record cache emptied and our data
// file's pages dropped from the system's page cache.
void MakeOursCold(RecordWorld& w);
// The same for SQLite: its own page cache released and its file's pages
// dropped.
void MakeSqliteCold(RecordWorld& w);

}  // namespace million_records
