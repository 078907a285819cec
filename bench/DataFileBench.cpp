// Opening a data file of 64 segments, 255 tables and 5,000 index records
// beside SQLite 3 opening a database of 255 tables and 5,000 indexes and
// preparing a statement; and bytes written and read through the data file's
// positioned I/O over 4 segments beside pwrite/pread of the same bytes to 4
// plain files. Q7_BENCH_DATAFILE_MB sets the size of the second (1,024 MB
// by default).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "database/datafile/DataFileHeader.h"
#include "database/datafile/OpenDataFile.h"
#include "engine/core/DataSegmentIO.h"
#include "engine/datafile/DataFileSpace.h"
#include "platform/toolbox/ByteOrder.h"
#include "tests/support/DataFileWorld.h"
#include "tests/support/TempFolder.h"
#include "xml/XmlDataPrefs.h"

namespace {

// Two pairs of benchmarks set the data file code against a plain counterpart. For opening, a large
// file is made by patching the bytes of a newly created one, and SQLite gets a schema with the
// same numbers of tables and indexes. For transfer, both sides spread the same 1 MB chunks over
// four files in turn, write them all and then read them all back. Each transfer benchmark runs one
// untimed pass first, so the timed passes overwrite space that already exists.
constexpr int32_t kBenchTables = 255;
constexpr int32_t kBenchIndexes = 5000;
constexpr int32_t kChunk = 1 << 20;

int64_t BenchBytes() {
    const char* mb = std::getenv("Q7_BENCH_DATAFILE_MB");
    // Unset, zero, negative or non-numeric text gives 1024, which the shift turns into 1073741824
    // bytes.
    const int64_t megabytes = mb != nullptr && std::atoll(mb) > 0 ? std::atoll(mb) : 1024;
    return megabytes << 20;
}

// 1 gives 128, 128 stays 128 and 129 gives 256.
size_t RoundTo128(size_t n) { return (n + 127) & ~size_t(127); }

// A data file of 64 segments whose table of tables holds 255 tables and
// whose index table 5,000 records, both after the new file's layout.
void MakeBigDataFile(test_support::DataFileWorld& world, const std::string& path) {
    world.Create(path);
    for (int i = 2; i <= 64; ++i) ::AddDataSegment();
    // The file must be closed here, because its bytes are now read, changed and written back as a
    // whole.
    world.Close();
    std::vector<uint8_t> file = ReadWholeBytes(path);
    const size_t tablesAt = RoundTo128(file.size());
    // A head of 42 bytes and 255 entries of 32 bytes make 8202 bytes.
    const size_t tablesSize = 42 + 32 * kBenchTables;
    const size_t indexesAt = RoundTo128(tablesAt + tablesSize);
    // The resize zero-fills the gaps, the table entries and the index records, so only non-zero
    // fields are set below.
    file.resize(indexesAt + size_t(44) * kBenchIndexes, 0);
    // Byte 8 of the file holds the offset of the present table, whose head is copied as a starting
    // point. This has to come before that offset is replaced below.
    std::memcpy(file.data() + tablesAt, file.data() + mac::LoadLE32(file.data() + 8), 42);
    mac::StoreLE16(file.data() + tablesAt, kBenchTables);
    mac::StoreLE32(file.data() + tablesAt + 2, uint32_t(indexesAt));
    mac::StoreLE16(file.data() + tablesAt + 6, uint16_t(kBenchIndexes));
    for (int32_t i = 0; i < kBenchIndexes; ++i) file[indexesAt + size_t(i) * 44 + 12] = 1;
    mac::StoreLE32(file.data() + 8, uint32_t(tablesAt));
    WriteWholeFile(path, file);
}

void BM_OpenDataFile64Segments(benchmark::State& state) {
    test_support::DataFileWorld world("openbench");
    xml::InstallDataPrefsDocuments();
    const std::string path = world.Path("Big.Q7D");
    MakeBigDataFile(world, path);
    // A trial open reports a badly built file before any timing starts, and closing it lets the
    // loop begin with no file open.
    if (world.Open(path) != 0) {
        state.SkipWithError("the data file does not open");
        return;
    }
    world.Close();
    for (auto _ : state) {
        const int16_t err = world.Open(path);
        benchmark::DoNotOptimize(err);
        world.Close();
    }
}
BENCHMARK(BM_OpenDataFile64Segments)->Unit(benchmark::kMillisecond);

void BM_SqliteOpen255Tables(benchmark::State& state) {
    TempFolder folder("sqliteopen");
    const std::string path = folder.Join("big.sqlite");
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    // One transaction commits the whole schema once instead of once for each of its 5255
    // statements.
    std::string schema = "BEGIN;";
    for (int t = 0; t < kBenchTables; ++t) {
        schema += "CREATE TABLE t" + std::to_string(t) + "(";
        for (int c = 0; c < 10; ++c) schema += std::string(c ? "," : "") + "c" + std::to_string(c) + " INTEGER";
        schema += ");";
    }
    // Index 300 falls on table 45, column c1. After 2550 indexes the pattern repeats, so some
    // columns carry two.
    for (int i = 0; i < kBenchIndexes; ++i)
        schema += "CREATE INDEX i" + std::to_string(i) + " ON t" + std::to_string(i % kBenchTables) + "(c" +
                  std::to_string((i / kBenchTables) % 10) + ");";
    schema += "COMMIT;";
    sqlite3_exec(db, schema.c_str(), nullptr, nullptr, nullptr);
    sqlite3_close(db);
    for (auto _ : state) {
        sqlite3* open = nullptr;
        // Without the create flag a missing file is an error rather than a new empty database.
        sqlite3_open_v2(path.c_str(), &open, SQLITE_OPEN_READWRITE, nullptr);
        sqlite3_stmt* statement = nullptr;
        // SQLite reads the schema only when it is first needed, so an open without this prepare
        // would leave out most of the work.
        sqlite3_prepare_v2(open, "SELECT c0 FROM t17 WHERE c1 = ?", -1, &statement, nullptr);
        benchmark::DoNotOptimize(statement);
        // The statement must go first: sqlite3_close refuses a connection that still has one.
        sqlite3_finalize(statement);
        sqlite3_close(open);
    }
}
BENCHMARK(BM_SqliteOpen255Tables)->Unit(benchmark::kMillisecond);

void BM_DataFileWriteRead4Segments(benchmark::State& state) {
    test_support::DataFileWorld world("iobench");
    xml::InstallDataPrefsDocuments();
    const std::string path = world.Path("Io.Q7D");
    world.Create(path);
    for (int i = 2; i <= 4; ++i) ::AddDataSegment();
    const int64_t total = BenchBytes();
    // Each segment's bytes follow its file's end, as a growing segment's do.
    int64_t base[4];
    // Rounding up to 64 keeps the low six bits of each base clear for the segment number: 1000
    // becomes 1024.
    for (int s = 0; s < 4; ++s)
        base[s] = (datafile::FileSizeOf(TheDataFile().segments[size_t(s)].fileRef) + 63) & ~int64_t(63);
    std::vector<uint8_t> chunk(kChunk, 0x5A);
    const int64_t chunks = total / kChunk;
    auto pass = [&] {
        for (int64_t c = 0; c < chunks; ++c) {
            // Chunk 5 goes to segment 1, 1 MB after its base, with 1 in the low bits. Chunks are
            // multiples of 64, so those bits stay free; the offset must fit in 32 bits.
            const uint32_t address = uint32_t(base[c % 4] + (c / 4) * kChunk) | uint32_t(c % 4);
            // The write takes no offset of its own, so the seek has to come directly before it.
            SeekDataSegment(address, 0);
            WriteFileChecked(chunk.data(), kChunk, TheDataFile().currentDataFile);
        }
        for (int64_t c = 0; c < chunks; ++c) {
            const uint32_t address = uint32_t(base[c % 4] + (c / 4) * kChunk) | uint32_t(c % 4);
            ReadDataAt(chunk.data(), address, 0, kChunk, true);
        }
        benchmark::DoNotOptimize(chunk.data());
    };
    // The files grow once before the measure, as they do for pwrite.
    pass();
    ::sync();
    for (auto _ : state) pass();
    // Twice the total, since a pass both writes and reads every byte.
    state.SetBytesProcessed(int64_t(state.iterations()) * total * 2);
}
BENCHMARK(BM_DataFileWriteRead4Segments)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_PwritePread4Files(benchmark::State& state) {
    TempFolder folder("pwritebench");
    int fds[4];
    for (int s = 0; s < 4; ++s)
        fds[s] = ::open(folder.Join("seg" + std::to_string(s)).c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const int64_t total = BenchBytes();
    std::vector<uint8_t> chunk(kChunk, 0x5A);
    const int64_t chunks = total / kChunk;
    auto pass = [&] {
        // The same rotation as above: chunk 5 goes to file 1 at 18432 plus 1 MB. Each call carries
        // its own offset, so no seek is needed.
        for (int64_t c = 0; c < chunks; ++c)
            benchmark::DoNotOptimize(::pwrite(fds[c % 4], chunk.data(), kChunk, 18432 + (c / 4) * kChunk));
        for (int64_t c = 0; c < chunks; ++c)
            benchmark::DoNotOptimize(::pread(fds[c % 4], chunk.data(), kChunk, 18432 + (c / 4) * kChunk));
    };
    // This untimed pass makes the files grow, and the sync after it keeps its pending writes out
    // of the measure.
    pass();
    ::sync();
    for (auto _ : state) pass();
    state.SetBytesProcessed(int64_t(state.iterations()) * total * 2);
    for (int fd : fds) ::close(fd);
}
BENCHMARK(BM_PwritePread4Files)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
