// The million-record table shared by the engine's benchmarks.
#include "bench/MillionRecordWorld.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <random>

#include "bench/BenchFolders.h"
#include "bench/ProgramCacheZone.h"
#include "engine/core/DataSegmentIO.h"
#include "engine/core/TextComparison.h"
#include "engine/records/RecordBuffers.h"
#include "engine/records/RecordCaches.h"
#include "engine/records/RecordImages.h"
#include "engine/records/TableDefinition.h"
#include "engine/records/TableEntries.h"
#include "engine/selection/SelectionStart.h"
#include "engine/selection/Selections.h"
#include "platform/toolbox/FileManager.h"
#include "toolbox/streams/ExtendedReal.h"

namespace million_records {

namespace {
// The hooks capture nothing and find their world through this pointer, so it must be set before
// any of them is called. A new world replaces it without deleting the old one, and references to
// that stay valid.
RecordWorld* gWorld = nullptr;
RecordWorld& TheWorld() { return *gWorld; }

// A name of two to four syllables, capitalised: many repeat.
std::string NameOf(std::mt19937& random) {
    static const char* const kSyllables[] = {"an", "bel", "cor", "dan", "el",  "fa", "gor", "hil", "is",
                                             "jo", "ka",  "lu",  "mar", "no",  "or", "pe",  "qui", "ro",
                                             "sa", "ti",  "ul",  "va",  "wen", "xi", "yo",  "zu"};
    // At most four syllables of three letters make 12 characters, so the cut to kNameLength below
    // takes nothing off. Two-syllable names, about a third of the rows, have only 26 x 26 = 676
    // forms, hence the many repeats.
    const int32_t parts = 2 + int32_t(random() % 3);
    std::string name;
    for (int32_t i = 0; i < parts; ++i) name += kSyllables[random() % (sizeof kSyllables / sizeof *kSyllables)];
    name[0] = char(name[0] - 'a' + 'A');
    return name.substr(0, size_t(kNameLength));
}
}  // namespace

// The order matters: the definitions and the data file come first, then the hooks that hand them
// to the engine, then the record addresses and the selection, and last the SQLite copy made from
// the same longs and names.
RecordWorld& MakeRecordWorld(const std::string& folderName, const char* sqlAfterLoad) {
    // The record images, selections and index pages in the program's zone.
    bench_support::UseProgramCacheZone();
    gWorld = new RecordWorld(folderName);
    // Nothing here deletes the world, so its TempFolder's destructor cannot be relied on to remove
    // the folder.
    bench_support::RemoveFolderAtExit(gWorld->folder.Path());
    RecordWorld& w = *gWorld;
    // The definitions: a long at 0, a real at 4, an 8-byte integer at 14,
    // a name (alpha of 20) at 22.
    w.definitions = mac::NewHandleClear(TableDefinitionSize(4));
    TableDefinition t{};
    t.fieldCount = 4;
    t.tableNumber = kBenchTable;
    // The size with an empty name: 22 bytes of fixed fields, then a zero length byte padded to an
    // even 2.
    t.emptyRecordSize = 24;
    std::memcpy(mac::HandleData(w.definitions), &t, sizeof t);
    const FieldType types[4] = {FieldType::longInteger, FieldType::real, FieldType::number8, FieldType::alpha};
    // Each offset is the sum of the sizes before it: 4 bytes for the long, 10 for the 80-bit real,
    // 8 for the integer. They must agree with the data written into each image below.
    const int16_t offsets[4] = {0, 4, 14, 22};
    for (int32_t f = 0; f < 4; ++f) {
        FieldDefinition d{};
        d.type = uint8_t(types[f]);
        d.dataOffset = offsets[f];
        if (types[f] == FieldType::alpha) d.alphaLength = kNameLength;
        std::memcpy(mac::HandleData(w.definitions) + FieldDefinitionOffset(f + 1), &d, sizeof d);
    }
    // The data file: a block a record, written in one go.
    const int64_t recordsStart = 4096;
    // 4,096 + 128,000,000 + 67,108,864 = 195,112,960 bytes, within the 32-bit size of the segment
    // entry. The last 64 MB are room for what allocateSpace hands out later.
    const int64_t segmentBytes = recordsStart + int64_t(kRecords) * kBlockBytes + (64 << 20);
    std::string file(size_t(recordsStart + int64_t(kRecords) * kBlockBytes), '\0');
    // A fixed seed, and plain remainders instead of library distributions, give the same rows on
    // every run.
    std::mt19937 random(7);
    w.longs.resize(kRecords);
    w.names.resize(kRecords);
    for (int32_t r = 0; r < kRecords; ++r) {
        w.longs[size_t(r)] = int32_t(random() % 2000001) - 1000000;
        w.names[size_t(r)] = NameOf(random);
        const std::string& name = w.names[size_t(r)];
        uint8_t* b = reinterpret_cast<uint8_t*>(file.data()) + recordsStart + int64_t(r) * kBlockBytes;
        // The alpha takes its length byte and characters, to an even size.
        const uint16_t one = 1, fixed = uint16_t(22 + ((name.size() + 2) & ~size_t(1))), count = 4;
        // A name of 5 letters takes 6 bytes, so fixed is 28 and the image 8 + 16 + 28 = 52 bytes.
        // The longest name, 12 letters, gives 60, which leaves room for the header in the 128-byte
        // block. The size is always even, as the sum over 16-bit words below needs.
        const int32_t imageSize = 8 + 16 + fixed;
        uint8_t* image = b + kRecordBlockHeaderSize;
        std::memset(image, 0, size_t(imageSize));
        std::memcpy(image, &one, 2);
        std::memcpy(image + 2, &fixed, 2);
        std::memcpy(image + 4, &count, 2);
        for (int32_t f = 0; f < 4; ++f) {
            image[8 + 4 * f] = uint8_t(types[f]);
            std::memcpy(image + 8 + 4 * f + 2, &offsets[f], 2);
        }
        uint8_t* data = image + 24;
        const int32_t v = w.longs[size_t(r)];
        // Derived from the long, so the three numbers sort alike. The SQLite load repeats the same
        // sums, and a change here must be made there too. A quarter of an integer this small is
        // exact in a double.
        const double real = v / 4.0;
        const int64_t n8 = int64_t(v) * 3;
        std::memcpy(data, &v, 4);
        DoubleToExtended80(&real, data + 4);
        std::memcpy(data + 14, &n8, 8);
        data[22] = uint8_t(name.size());
        std::memcpy(data + 23, name.data(), name.size());
        // The XOR of the image's 16-bit words, taken once the image is complete. The block header
        // that stores it is not part of it.
        uint16_t sum = 0;
        for (int32_t i = 0; i + 2 <= imageSize; i += 2) {
            uint16_t word;
            std::memcpy(&word, image + i, 2);
            sum ^= word;
        }
        const uint16_t tag = kNativeRecordTag, date = 0;
        // Record number times 256 plus the table: record 5 of table 1 gives 1281. The largest,
        // 255,999,745, fits 32 bits.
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
    // The path is held with its length in one byte, so it must not be longer than 255 bytes.
    entry.path[0] = uint8_t(path.size());
    std::memcpy(entry.path + 1, path.data(), path.size());
    mac::OpenFileByPath(path.c_str(), mac::fsRdWrPerm, &entry.fileRef);
    // Lengthens the file from the records just written to the whole segment, so the spare room
    // exists on disk before anything is allocated there.
    mac::SetEOF(entry.fileRef, segmentBytes);
    TheDataFile() = DataFileContext{};
    TheDataFile().segments.push_back(entry);
    w.directory = mac::NewHandleClear(kTableDirectoryHeaderSize + kTableDirectoryEntrySize);
    const int16_t tables = 1;
    std::memcpy(mac::HandleData(w.directory), &tables, 2);
    w.nextSpace = uint32_t(recordsStart + int64_t(kRecords) * kBlockBytes);
    // Starts from the hooks in force, so that those not replaced here stay as they were.
    DataFileHooks fileHooks = GetDataFileHooks();
    fileHooks.allocateSpace = [](int32_t size, uint32_t* address) {
        RecordWorld& world = TheWorld();
        *address = world.nextSpace;
        // Space is handed out upwards in whole 128-byte units and never taken back: sizes 0 and
        // 128 both take 128 bytes, and 129 takes 256.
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
        // Record r must be where the loop above wrote it: record 3 at 4096 + 3 x 128 = 4480.
        SetRecordAddress(r, kBenchTable, int32_t(recordsStart + int64_t(r) * kBlockBytes), kBlockBytes);
    }
    RecordStateHooks state;
    state.tableCount = [] { return int16_t(1); };
    state.tableDefinitions = [](int16_t table) { return table == kBenchTable ? TheWorld().definitions : Handle(0); };
    SetRecordStateHooks(state);
    StartSelections();
    ResizeSelection(kBenchTable, kRecords);
    // Position r holds record r, so walking the selection reads the data file from front to back.
    for (int32_t r = 0; r < kRecords; ++r) SetSelectedRecordNumber(r, kBenchTable, r);
    // SQLite: the same values in one table of a file database.
    w.dbPath = w.folder.Join("same.sqlite");
    sqlite3_open(w.dbPath.c_str(), &w.db);
    // Names compare in SQLite as ours do.
    sqlite3_create_collation(w.db, "Q7", SQLITE_UTF8, nullptr, [](void*, int na, const void* a, int nb, const void* b) {
        // SQLite passes lengths and no terminators. The names are far shorter than the 16-bit
        // limit of CompareTexts.
        const int16_t r = CompareTexts(static_cast<const uint8_t*>(a), static_cast<const uint8_t*>(b), int16_t(na),
                                       int16_t(nb), false);
        return r == kTextBefore ? -1 : (r == kTextAfter ? 1 : 0);
    });
    // The transaction opened here holds all the inserts; without it each row would be a commit of
    // its own.
    sqlite3_exec(w.db, "CREATE TABLE t(x INTEGER, r REAL, n INTEGER, a TEXT); BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(w.db, "INSERT INTO t VALUES(?, ?, ?, ?)", -1, &insert, nullptr);
    for (int32_t r = 0; r < kRecords; ++r) {
        const int32_t v = w.longs[size_t(r)];
        sqlite3_bind_int(insert, 1, v);
        sqlite3_bind_double(insert, 2, v / 4.0);
        sqlite3_bind_int64(insert, 3, int64_t(v) * 3);
        const std::string& name = w.names[size_t(r)];
        // SQLITE_STATIC makes SQLite use the bytes where they are, which holds because the world's
        // names do not change while the row is inserted.
        sqlite3_bind_text(insert, 4, name.data(), int(name.size()), SQLITE_STATIC);
        sqlite3_step(insert);
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    sqlite3_exec(w.db, "COMMIT", nullptr, nullptr, nullptr);
    // Run after the commit, so an index is built over the full table in one go and not row by row.
    sqlite3_exec(w.db, sqlAfterLoad, nullptr, nullptr, nullptr);
    // A negative size counts in KiB, so this allows about 390 MB of cache.
    sqlite3_exec(w.db, "PRAGMA cache_size = -400000", nullptr, nullptr, nullptr);
    return w;
}

namespace {

// Written pages are flushed first: only clean ones can be dropped.
void DropFromPageCache(const std::string& path) {
    // Reading rights are enough for both the flush and the advice. A file that cannot be opened is
    // passed over without a word, and its case then runs warm.
    const int fd = ::open(path.c_str(), O_RDONLY);
    if (fd < 0) return;
    ::fdatasync(fd);
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    ::close(fd);
}

}  // namespace

// Only the three hook tables are reset. The data file context, the record address tables and the
// world itself stay as they are.
void GiveBackEngineHooks() {
    SetDataFileHooks(DataFileHooks{});
    SetRecordTableHooks(RecordTableHooks{});
    SetRecordStateHooks(RecordStateHooks{});
}

void MakeOursCold(RecordWorld& w) {
    // Both steps are needed: records still in the engine's cache would be served without touching
    // the file, however cold its pages.
    DisposeRecordCache(kBenchTable);
    DropFromPageCache(w.folder.Join("data"));
}

void MakeSqliteCold(RecordWorld& w) {
    // The connection stays open. Pages that an unfinished statement is using are not released, so
    // statements should be reset before this.
    sqlite3_db_release_memory(w.db);
    DropFromPageCache(w.dbPath);
}

}  // namespace million_records
