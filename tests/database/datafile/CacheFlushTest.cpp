// The cache flush on a real data file: records placed in the cache, the
// flush's states and its redo file, new records written ahead of it, and
// the file reopened consistent by a fresh process after a cut at any write
// or sync of a flush and after kills at seeded moments.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <thread>

#include "database/datafile/DataFileCommon.h"
#include "database/datafile/DataFileHeader.h"
#include "database/datafile/OpenDataFile.h"
#include "engine/cache/CacheFlush.h"
#include "engine/cache/CachePurge.h"
#include "engine/cache/CacheZone.h"
#include "engine/cache/RedoFile.h"
#include "engine/core/DataSegmentIO.h"
#include "engine/datafile/DataFileSpace.h"
#include "engine/datafile/DataFileWrites.h"
#include "engine/records/RecordAddressTables.h"
#include "engine/records/RecordCaches.h"
#include "platform/os/Sanitizers.h"
#include "platform/toolbox/ByteOrder.h"
#include "platform/toolbox/FileManager.h"
#include "tests/support/DataFileWorld.h"
#include "tests/support/DataFiles.h"
#include "tests/support/KillAtMoment.h"
#include "toolbox/system/memory/CheckedMemory.h"

namespace {

using namespace datafile;
using Bytes = std::vector<uint8_t>;

constexpr int16_t kTable = 1;
constexpr int32_t kImageBytes = 96;
constexpr int32_t kPerRound = 150;

// The bytes of record n as round r left it.
std::vector<uint8_t> ImageOf(int32_t n, int32_t round) {
    std::vector<uint8_t> bytes(kImageBytes);
    uint32_t x = uint32_t(n) * 2654435761u + uint32_t(round) * 40503u + 1;
    for (auto& b : bytes) {
        x ^= x << 13, x ^= x >> 17, x ^= x << 5;
        b = uint8_t(x);
    }
    mac::StoreLE32(bytes.data(), uint32_t(n));
    mac::StoreLE32(bytes.data() + 4, uint32_t(round));
    return bytes;
}

// Rounds of blocks of 128 bytes whose flush holds more than the bound for
// a large one, most of it new.
constexpr int32_t kLargeRound = int32_t(kRedoLargeFlushBytes / 128) + 2000;

// Round r creates records [(r-1)k, rk) and rewrites in place those below
// that n + r divides by 3; the round that last wrote n, up to round r.
int32_t LastWriteOf(int32_t n, int32_t round, int32_t perRound = kPerRound) {
    for (int32_t r = round; r >= 1; --r) {
        if (n >= r * perRound) return -1;
        if (n >= (r - 1) * perRound || (n + r) % 3 == 0) return r;
    }
    return -1;
}

TableRuntimeEntry& Runtime() {
    static TableRuntimeEntry runtime{};
    return runtime;
}

class CacheFlushTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(world.Ok());
        SetDataPrefsDocumentMaker(test_support::MakePlainPrefs);
        StartRecordTables();
        RecordTableHooks hooks;
        hooks.runtimeEntry = [](int16_t table) { return table == kTable ? &Runtime() : nullptr; };
        hooks.purgeCache = [](int32_t amount) { PurgeCache(amount); };
        SetRecordTableHooks(hooks);
        ForgetCachedTable();
        dataPath = world.Path("Clinic.Q7D");
    }
    void TearDown() override {
        AheadEvery() = 0;
        DropTableMemory();
        world.Close();
        ResetRecordTables();
        ResetRecordCaches();
        ResetCacheFlush();
        ResetCachePurge();
    }

    // A new data file with one table, open.
    void CreateWithTable() {
        ASSERT_EQ(world.Create(dataPath), 0);
        world.Close();
        ASSERT_EQ(world.Open(dataPath), 0);
        Handle tables = TheOpenDataFile().tables;
        ASSERT_NE(tables, 0u);
        const int32_t size = std::max(mac::GetHandleSize(tables), kTableDirectoryHeaderSize + kTableDirectoryEntrySize);
        mac::SetHandleSize(tables, size);
        std::memset(mac::HandleData(tables) + kTableDirectoryHeaderSize, 0, kTableDirectoryEntrySize);
        mac::StoreLE16(mac::HandleData(tables), 1);
        SetTableFreeHead(kTable, kEmptyFreeChain);
        SetTableAddressDirectory(kTable, kUnsetDataAddress2);
        SaveTableDirectory();
        ASSERT_EQ(LastToolboxError(), 0);
    }

    static bool Place(int32_t n, int32_t round) {
        WriteInProgressScope storing;
        const std::vector<uint8_t> image = ImageOf(n, round);
        Handle cached = FindCachedRecord(n, kTable);
        if (cached != 0) {
            std::memcpy(CacheHandleData(cached) + kRecordImagePrefixBytes, image.data(), image.size());
            CacheHandleData(cached)[0] |= kCachedImageModified;
            NoteCachedRecordModified(n, kTable);
            return true;
        }
        const int32_t size = kRecordBlockHeaderBytes + kImageBytes;
        const int32_t address = AllocateDataFileSpace(size, 0, kAnySegment);
        if (address == -1) {
            std::fprintf(stderr, "no space: %d\n", int(LastToolboxError()));
            return false;
        }
        if (TableSlotCount(kTable) <= n) SetTableSlotCount(kTable, n + 1);
        SetRecordAddress(n, kTable, address, size);
        if (RecordTableIOError()) {
            std::fprintf(stderr, "address table: %d\n", int(RecordTableLastError()));
            return false;
        }
        cached = NewCacheHandle(kRecordImagePrefixBytes + kImageBytes, kCacheKindRecordImage);
        if (cached == 0) return false;
        uint8_t* p = CacheHandleData(cached);
        p[0] = kCachedImageModified;
        p[1] = 1;
        mac::StoreLE32(p + 2, uint32_t(address));
        std::memcpy(p + kRecordImagePrefixBytes, image.data(), image.size());
        return AddCachedRecord(n, kTable, cached);
    }

    // Records placed between writes ahead of the flush (none for 0).
    static int32_t& AheadEvery() {
        static int32_t every = 0;
        return every;
    }

    // The file as made, for the cuts to start from, then opened again and
    // round 1 of perRound records flushed.
    bool MadeThenRoundOne(int32_t perRound, Bytes* fresh) {
        CreateWithTable();
        world.Close();
        *fresh = ReadWholeBytes(dataPath);
        return OpenAgain() == 0 && RunRound(1, perRound);
    }

    // A round's records placed in the cache, not flushed.
    static bool PlaceRound(int32_t round, int32_t perRound = kPerRound) {
        int32_t placed = 0;
        for (int32_t n = 0; n < round * perRound; ++n) {
            if (LastWriteOf(n, round, perRound) != round) continue;
            if (!Place(n, round)) return false;
            if (AheadEvery() > 0 && ++placed % AheadEvery() == 0) WriteNewRecordImagesAhead();
        }
        return true;
    }

    static bool RunRound(int32_t round, int32_t perRound = kPerRound) {
        if (!PlaceRound(round, perRound)) return false;
        FlushDataCache(true);
        return LastCacheFlushError() == mac::noErr && !LastCacheFlushDeferred();
    }

    // The file as a fresh opening finds it: the round it holds whole (-1
    // when it is not one round whole), the closing state it ends with.
    int32_t RoundOnDisk(std::string* why, int32_t perRound = kPerRound) {
        ForgetCachedTable();
        bool rebuild = false;
        int16_t index = -1;
        if (const int16_t err = OpenDataFile(dataPath, &rebuild, &index); err != 0) {
            *why = "open " + std::to_string(err);
            return -1;
        }
        const int32_t slots = TableSlotCount(kTable);
        if (slots % perRound != 0) {
            *why = "slots " + std::to_string(slots);
            return -1;
        }
        const int32_t round = slots / perRound;
        for (int32_t n = 0; n < slots; ++n) {
            int32_t size = 0;
            const int32_t address = GetRecordAddress(n, kTable, &size);
            uint8_t block[kRecordBlockHeaderBytes + kImageBytes];
            if (address <= 0 || size != int32_t(sizeof block) ||
                ReadDataAt(block, uint32_t(address), 0, int32_t(sizeof block), true) != mac::noErr) {
                *why = "address of " + std::to_string(n);
                return -1;
            }
            if (IsDataFileSpaceFree(address, size)) {
                *why = "free block of " + std::to_string(n);
                return -1;
            }
            const std::vector<uint8_t> expected = ImageOf(n, LastWriteOf(n, round, perRound));
            if (mac::LoadLE16(block) != kRecordBlockTag || int32_t(mac::LoadLE32(block + 6)) != n * 256 + kTable ||
                int32_t(mac::LoadLE32(block + 10)) != kImageBytes ||
                std::memcmp(block + kRecordBlockHeaderBytes, expected.data(), expected.size()) != 0) {
                *why = "record " + std::to_string(n) + " of round " + std::to_string(round);
                return -1;
            }
        }
        if (TheDataFile().header[kHeaderStateOffset] != 0) {
            *why = "state " + std::to_string(TheDataFile().header[kHeaderStateOffset]);
            return -1;
        }
        return round;
    }

    // What this process cached of the table is not the file's.
    // The table's cached records and address pages let go, as a closing does.
    static void DropTableMemory() {
        DisposeRecordCache(kTable);
        DropAddressTableMemory(kTable);
    }

    static void ForgetCachedTable() {
        Runtime() = TableRuntimeEntry{};
        Runtime().cachedRecordCount = -1;
    }

    // The closed file opened again in this process, nothing of the last
    // opening kept in memory.
    int16_t OpenAgain() {
        DropTableMemory();
        ForgetCachedTable();
        bool rebuild = false;
        int16_t index = -1;
        return OpenDataFile(dataPath, &rebuild, &index);
    }

    // RoundOnDisk in a fresh process (exit code round + 1, 0 on a fault).
    int32_t RoundOnDiskFresh(int32_t perRound = kPerRound) {
        const pid_t child = ::fork();
        if (child == 0) {
            std::string why;
            const int32_t round = RoundOnDisk(&why, perRound);
            if (round < 0) std::fprintf(stderr, "not consistent: %s\n", why.c_str());
            std::fflush(stderr);
            ::_exit(round < 0 ? 0 : round + 1);
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) - 1 : -2;
    }

    // The whole flushes the redo file holds, as an opening would apply them.
    int32_t RedoFlushes() { return CountRedoFileFlushes(RedoFilePathFor(dataPath)); }

    // The data file and its redo file as a cut leaves them, and back.
    struct Files {
        Bytes data, redo;
    };
    Files Take() { return {ReadWholeBytes(dataPath), ReadWholeBytes(RedoFilePathFor(dataPath))}; }
    void Put(const Files& files) {
        WriteWholeFile(dataPath, files.data);
        WriteWholeFile(RedoFilePathFor(dataPath), files.redo);
    }

    // Two rounds run from the fresh file in a child whose n-th call of the
    // kind from the round armed on fails (and every one after it), for n =
    // 1, 2, ... (past the eighth, every stride-th) until the run ends well:
    // each time the reopened file holds every acknowledged round whole and
    // nothing past round 2.
    void CutAtEveryCall(const Bytes& fresh, mac::FileCallKind kind, bool markedFirst, int32_t perRound,
                        int32_t armedAt = 1, int32_t stride = 1) {
        for (int32_t n = 1;; n += n < 8 ? 1 : stride) {
            WriteWholeFile(dataPath, fresh);
            std::filesystem::remove(RedoFilePathFor(dataPath));
            const std::string ack = dataPath + ".ack";
            std::filesystem::remove(ack);
            const pid_t child = ::fork();
            ASSERT_GE(child, 0);
            if (child == 0) {
                bool rebuild = false;
                int16_t index = -1;
                if (OpenDataFile(dataPath, &rebuild, &index) != 0) ::_exit(3);
                int32_t done = 0;
                for (int32_t round = 1; round <= 2; ++round) {
                    if (round == armedAt) mac::FailFileCallAfter(kind, n, mac::ioErr, 1 << 30);
                    if (markedFirst && MarkDataFileDirty() != mac::noErr) break;
                    if (!RunRound(round, perRound)) break;
                    done = round;
                    std::ofstream(ack) << done;
                }
                ::_exit(done == 2 ? 0 : 1);
            }
            int status = 0;
            ::waitpid(child, &status, 0);
            ASSERT_TRUE(WIFEXITED(status));
            int32_t acked = 0;
            std::ifstream(ack) >> acked;
            const int32_t round = RoundOnDiskFresh(perRound);
            EXPECT_GE(round, acked) << n;
            EXPECT_LE(round, 2) << n;
            if (WEXITSTATUS(status) == 0) break;
            ASSERT_LT(n, 400) << "the run never ends";
        }
    }

    test_support::DataFileWorld world{"cacheflush"};
    std::string dataPath;
};

TEST_F(CacheFlushTest, AFlushWritesTheRecordsTheirTablesAndBitmapsAndEndsClean) {
    CreateWithTable();
    EXPECT_EQ(RedoFilePath(), RedoFilePathFor(dataPath));
    // What setting up the table changed, then nothing modified: nothing
    // written, not even the state.
    FlushDataCache(true);
    const int32_t held = RedoFlushes();
    const Bytes file = ReadWholeBytes(dataPath);
    const int32_t before = CacheFlushCount();
    FlushDataCache(true);
    EXPECT_EQ(CacheFlushCount(), before + 1);
    EXPECT_EQ(RedoFlushes(), held);
    EXPECT_EQ(ReadWholeBytes(dataPath), file);
    ASSERT_TRUE(RunRound(1));
    EXPECT_EQ(TheDataFile().header[kHeaderStateOffset], 0);
    EXPECT_EQ(ReadWholeBytes(dataPath)[kHeaderStateOffset], 0);
    // The flushes stay in the redo file until the data file is synced.
    EXPECT_EQ(RedoFlushes(), held + 1);
    // Everything written is clean again: a second flush has nothing to do.
    EXPECT_EQ(CacheHandleData(FindCachedRecord(7, kTable))[0] & kCachedImageModified, 0);
    ASSERT_TRUE(RunRound(2));
    EXPECT_EQ(RedoFlushes(), held + 2);
    // Closed: synced in place, nothing left for an opening to apply.
    world.Close();
    EXPECT_EQ(RedoFlushes(), 0);
    EXPECT_EQ(RoundOnDiskFresh(), 2);
}

// Until the redo file is begun afresh a flush's pieces are kept, and the
// data file's reads find them at their places, a later flush's over an
// earlier one's; the file on disk holds them once they are written there.
TEST_F(CacheFlushTest, AFlushsPiecesAreReadAtTheirPlacesBeforeTheyAreWrittenThere) {
    CreateWithTable();
    ASSERT_TRUE(RunRound(1));
    ASSERT_TRUE(RunRound(2));
    // Records 0 and 2 as round 1 left them, 1 rewritten by round 2, 200
    // made by it.
    const auto expectRecords = [&](bool onDisk, bool held) {
        const Bytes file = ReadWholeBytes(dataPath);
        for (const int32_t n : {0, 1, 2, 200}) {
            int32_t size = 0;
            const uint32_t address = uint32_t(GetRecordAddress(n, kTable, &size));
            Bytes block(static_cast<size_t>(size));
            if (onDisk) {
                ASSERT_GE(file.size(), size_t(address) + block.size());
                std::copy(file.begin() + address, file.begin() + address + size, block.begin());
            } else {
                ASSERT_EQ(ReadDataAt(block.data(), address, 0, size, true), mac::noErr);
            }
            const Bytes image = ImageOf(n, LastWriteOf(n, 2));
            EXPECT_EQ(std::equal(image.begin(), image.end(), block.begin() + kRecordBlockHeaderBytes), held) << n;
        }
    };
    expectRecords(false, true);
    expectRecords(true, false);
    ASSERT_EQ(CheckpointRedoFile(), mac::noErr);
    expectRecords(true, true);
    expectRecords(false, true);
}

TEST_F(CacheFlushTest, AFlushWaitsWhileAChangeIsHalfDone) {
    CreateWithTable();
    ASSERT_TRUE(Place(0, 1));
    {
        WriteInProgressScope storing;
        FlushDataCache(true);
        EXPECT_TRUE(LastCacheFlushDeferred());
        EXPECT_NE(CacheHandleData(FindCachedRecord(0, kTable))[0] & kCachedImageModified, 0);
    }
    FlushDataCache(true);
    EXPECT_FALSE(LastCacheFlushDeferred());
    EXPECT_EQ(CacheHandleData(FindCachedRecord(0, kTable))[0] & kCachedImageModified, 0);
}

TEST_F(CacheFlushTest, AWholeRedoFileIsCompletedAndAPartialOneDropped) {
    CreateWithTable();
    ASSERT_TRUE(RunRound(1));
    world.Close();
    const Bytes round1 = ReadWholeBytes(dataPath);
    // A flush cut after its record is synced, before anything in place:
    // the writes in place fail from the first one on.
    ASSERT_TRUE(test_support::CutAtWrite(1, [&] {
        mac::ClearFileCallFailures();
        bool rebuild = false;
        int16_t index = -1;
        if (OpenDataFile(dataPath, &rebuild, &index) != 0) return;
        for (int32_t n = 0; n < 2 * kPerRound; ++n)
            if (LastWriteOf(n, 2) == 2 && !Place(n, 2)) return;
        // The state write, the redo file's head and its one record, then
        // the cut.
        mac::FailFileCallAfter(mac::FileCallKind::kWrite, 4, mac::ioErr, 1 << 30);
        FlushDataCache(true);
        ::_exit(LastCacheFlushError() == mac::noErr ? 1 : 0);
    }));
    EXPECT_EQ(RedoFlushes(), 1);
    EXPECT_EQ(ReadWholeBytes(dataPath)[kHeaderStateOffset], 6);
    const Files cut = Take();
    EXPECT_EQ(RoundOnDiskFresh(), 2);
    EXPECT_EQ(RedoFlushes(), 0);

    // Its record torn, or the redo file in the earlier layout torn:
    // dropped, the file as round 1 left it.
    Bytes state6 = round1;
    state6[kHeaderStateOffset] = 6;
    Bytes tornRecord = cut.redo;
    tornRecord.resize(tornRecord.size() - 40);
    Bytes tornEarlier(200, 0);
    std::memcpy(tornEarlier.data(), "Q7REDO01", 8);
    mac::StoreLE32(tornEarlier.data() + 12, 1);
    for (const Bytes* redo : {&tornRecord, &tornEarlier}) {
        Put({state6, *redo});
        EXPECT_EQ(RoundOnDiskFresh(), 1);
    }
}

// A power cut after flushes that were synced only in the redo file can
// lose any of their writes in place, and the state may still say clean:
// whatever mix of the sectors before and after them the data file holds,
// the opening brings back the last flush whose record is whole, never a
// torn one's (which wrote nothing in place).
TEST_F(CacheFlushTest, APowerCutThatLosesWritesInPlaceIsMendedFromTheRedoFile) {
    CreateWithTable();
    ASSERT_TRUE(RunRound(1));
    // Room for the later rounds: the file keeps the durable copy's length.
    const int16_t segment = TheDataFile().segments.front().fileRef;
    ExtendFile(segment, int32_t(ReadWholeBytes(dataPath).size()) + (4 << 20));
    ASSERT_EQ(LastToolboxError(), 0);
    world.Close();
    ASSERT_EQ(RedoFlushes(), 0);
    const Bytes durable = ReadWholeBytes(dataPath);
    ASSERT_EQ(OpenAgain(), 0);
    ASSERT_TRUE(RunRound(2));
    const Files round2 = Take();
    ASSERT_TRUE(RunRound(3));
    const Files round3 = Take();
    ASSERT_EQ(RedoFlushes(), 2);
    DropTableMemory();
    world.Close();
    // The third flush's record cut short, as a cut during its sync leaves
    // it: only the second's writes in place can have been made.
    Bytes tornThird = round3.redo;
    tornThird.resize((round2.redo.size() + kRedoRecordAlign - 1) / kRedoRecordAlign * kRedoRecordAlign + 200);

    struct Case {
        const char* name;
        const Bytes* after;
        const Bytes* redo;
        int32_t round;
    };
    const Case cases[] = {{"after the third", &round3.data, &round3.redo, 3},
                          {"after the second", &round2.data, &round2.redo, 2},
                          {"the third's record torn", &round2.data, &tornThird, 2}};
    std::mt19937 seeded(113);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (int32_t mix = 0; mix < 6; ++mix) {
            // Each 512-byte sector as it was durably before, or after.
            Bytes data = *c.after;
            for (size_t at = 0; at < data.size(); at += 512) {
                if (seeded() % 2 == 0) continue;
                for (size_t k = at; k < std::min(at + 512, data.size()); ++k)
                    data[k] = k < durable.size() ? durable[k] : 0;
            }
            Put({data, *c.redo});
            EXPECT_EQ(RoundOnDiskFresh(), c.round) << mix;
        }
    }
}

// The file's growth lies past every place a held flush names: it marks the
// file but leaves the flushes in the redo file, and a cut after it (the
// growth itself lost or kept) reopens with every flushed round.
TEST_F(CacheFlushTest, AGrowthLeavesTheFlushesInTheRedoFileAndACutAfterItKeepsThem) {
    CreateWithTable();
    ASSERT_TRUE(RunRound(1));
    ASSERT_EQ(RedoFlushes(), 1);
    const size_t before = ReadWholeBytes(dataPath).size();
    const int32_t large = AllocateDataFileSpace(4 << 20, 0, kAnySegment);
    ASSERT_GT(large, 0);
    const Files grown = Take();
    ASSERT_GT(grown.data.size(), before);
    EXPECT_EQ(RedoFlushes(), 1);
    EXPECT_EQ(grown.data[kHeaderStateOffset], kDataFileWriting);
    ASSERT_TRUE(RunRound(2));
    const Files round2 = Take();
    EXPECT_EQ(RedoFlushes(), 2);
    DropTableMemory();
    ResetRedoFile();
    world.Close();
    // The growth is not synced: a power cut can lose it, the next flush's
    // record (synced) naming places past the shorter file.
    Bytes growthLost = grown.data;
    growthLost.resize(before);
    Bytes nextGrowthLost = round2.data;
    nextGrowthLost.resize(before);
    struct Case {
        const char* name;
        Files files;
        int32_t round;
    };
    const Case cases[] = {{"after the growth", grown, 1},
                          {"after the growth, its size lost", {growthLost, grown.redo}, 1},
                          {"after the next flush", round2, 2},
                          {"after the next flush, the growth's size lost", {nextGrowthLost, round2.redo}, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Put(c.files);
        EXPECT_EQ(RoundOnDiskFresh(), c.round);
    }
}

// A flush the redo file holds that the opening fails to put in place (a
// write or a sync of the data file fails) is never opened over as if the
// file were current: the opening stops or holds the flush, and once the
// file takes writes again it holds the flush.
TEST_F(CacheFlushTest, AFlushThatCannotBePutInPlaceStopsTheOpeningRatherThanBeingLost) {
    CreateWithTable();
    ASSERT_TRUE(RunRound(1));
    const int16_t segment = TheDataFile().segments.front().fileRef;
    ExtendFile(segment, int32_t(ReadWholeBytes(dataPath).size()) + (4 << 20));
    world.Close();
    ASSERT_EQ(OpenAgain(), 0);
    ASSERT_TRUE(RunRound(2));
    const Files cut = Take();
    ASSERT_EQ(RedoFlushes(), 1);
    DropTableMemory();
    world.Close();
    // Each of the opening's first syncs failing once, then each of its first writes.
    for (const mac::FileCallKind kind : {mac::FileCallKind::kFlush, mac::FileCallKind::kWrite}) {
        for (int32_t nth = 1; nth <= 6; ++nth) {
            Put(cut);
            const pid_t child = ::fork();
            if (child == 0) {
                ForgetCachedTable();
                mac::FailFileCallAfter(kind, nth, mac::ioErr, 1);
                bool again = false;
                int16_t at = -1;
                const int16_t err = OpenDataFile(dataPath, &again, &at);
                // Opened, it must hold the second round.
                ::_exit(err != 0 ? 0 : TableSlotCount(kTable) == 2 * kPerRound ? 0 : 1);
            }
            int status = 0;
            ::waitpid(child, &status, 0);
            ASSERT_TRUE(WIFEXITED(status));
            EXPECT_EQ(WEXITSTATUS(status), 0) << "opened without the flush, call " << nth << " of kind " << int(kind);
        }
    }
    Put(cut);
    EXPECT_EQ(RoundOnDiskFresh(), 2);
}

TEST_F(CacheFlushTest, ADirectWriteLeavesANoteThatAsksForAnIndexRebuildUntilTheNextFlush) {
    CreateWithTable();
    ASSERT_TRUE(RunRound(1));
    ASSERT_EQ(LeaveRedoNote(), mac::noErr);
    EXPECT_TRUE(RedoNotePending());
    // The round's flush went to disk in place before the note.
    EXPECT_EQ(RedoFlushes(), 0);
    ASSERT_EQ(MarkDataFileDirty(), mac::noErr);
    // A cut here: the opening finds the note.
    const Files noted = Take();
    // The next flush covers what the direct writes left undone.
    ASSERT_TRUE(RunRound(2));
    EXPECT_FALSE(RedoNotePending());
    const Files flushed = Take();
    DropTableMemory();
    ResetRedoFile();
    world.Close();
    for (const bool afterTheFlush : {false, true}) {
        SCOPED_TRACE(afterTheFlush ? "after the next flush" : "after the note");
        Put(afterTheFlush ? flushed : noted);
        bool rebuild = false;
        int16_t index = -1;
        ASSERT_EQ(OpenDataFile(dataPath, &rebuild, &index), 0);
        EXPECT_EQ(rebuild, !afterTheFlush);
        EXPECT_EQ(TheDataFile().header[kHeaderStateOffset], 0);
        EXPECT_EQ(TableSlotCount(kTable), (afterTheFlush ? 2 : 1) * kPerRound);
        EXPECT_EQ(RedoFlushes(), 0);
        DropTableMemory();
        ResetRedoFile();
        world.Close();
    }
}

// A write made outside the flush after flushes that are in the redo file
// only: those are first synced in place and the redo file begun afresh,
// so that an opening never writes an older flush over it.
TEST_F(CacheFlushTest, AWriteOutsideTheFlushIsNeverWrittenOverByAnOlderFlush) {
    struct Case {
        const char* name;
        OSErr (*write)(uint32_t address, const Bytes& bytes);
    };
    const Case cases[] = {
        {"after the file is marked",
         [](uint32_t address, const Bytes& bytes) {
             const OSErr err = MarkDataFileDirty();
             return err != mac::noErr ? err : WriteDataBlock(address, 0, bytes.data(), int32_t(bytes.size()));
         }},
        {"through the opening's writer", [](uint32_t address, const Bytes& bytes) {
             return WriteBytesAt(TheDataFile().segments.front().fileRef, int64_t(address & ~uint32_t(63)),
                                 bytes.data(), int32_t(bytes.size()));
         }}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ForgetCachedTable();
        CreateWithTable();
        ASSERT_TRUE(RunRound(1));
        ASSERT_EQ(RedoFlushes(), 1);
        int32_t size = 0;
        const uint32_t address = uint32_t(GetRecordAddress(7, kTable, &size));
        ASSERT_EQ(address & 63, 0u) << "segment 1";
        const Bytes written(size_t(size), 0x5A);
        ASSERT_EQ(c.write(address, written), mac::noErr);
        EXPECT_EQ(RedoFlushes(), 0);
        const Files cut = Take();
        DropTableMemory();
        ResetRedoFile();
        world.Close();
        Put(cut);
        bool rebuild = false;
        int16_t index = -1;
        ASSERT_EQ(OpenDataFile(dataPath, &rebuild, &index), 0);
        Bytes on(static_cast<size_t>(size));
        ASSERT_EQ(ReadDataAt(on.data(), address, 0, size, true), mac::noErr);
        EXPECT_EQ(on, written);
        DropTableMemory();
        ResetRedoFile();
        world.Close();
    }
}

// Pieces that lie in blocks larger than them (index pages) are joined into
// one write by zeros over their slack; a gap beyond a piece's slack, or
// after a piece without one, keeps the bytes the file had.
uint32_t gSlackArea = 0;
OSErr GatherSlackPieces(FlushPieces& pieces) {
    struct Piece {
        int32_t at, length, slack;
        uint8_t fill;
    };
    for (const Piece& p : {Piece{0, 300, 212, 0x11}, Piece{512, 300, 100, 0x22}, Piece{1024, 100, 0, 0x33},
                           Piece{1152, 64, 0, 0x44}})
        pieces.Add(gSlackArea + uint32_t(p.at), 0, Bytes(size_t(p.length), p.fill), p.slack);
    return mac::noErr;
}

TEST_F(CacheFlushTest, PiecesAreJoinedByZerosOnlyOverTheirOwnSlack) {
    CreateWithTable();
    const int32_t address = AllocateDataFileSpace(1280, 0, kAnySegment);
    ASSERT_GT(address, 0);
    gSlackArea = uint32_t(address);
    const Bytes marks(1280, 0xAB);
    ASSERT_EQ(WriteDataBlock(gSlackArea, 0, marks.data(), int32_t(marks.size())), mac::noErr);
    SetCacheFlushStep(kFlushTableRecords, GatherSlackPieces);
    MarkCacheModified();
    FlushDataCache(true);
    ASSERT_EQ(LastCacheFlushError(), mac::noErr);
    // Written in place when the redo file is begun afresh.
    ASSERT_EQ(CheckpointRedoFile(), mac::noErr);
    Bytes on(1280);
    ASSERT_EQ(ReadDataAt(on.data(), gSlackArea, 0, int32_t(on.size()), true), mac::noErr);
    const auto run = [&](int32_t from, int32_t to) { return Bytes(on.begin() + from, on.begin() + to); };
    EXPECT_EQ(run(0, 300), Bytes(300, 0x11));
    EXPECT_EQ(run(300, 512), Bytes(212, 0));
    EXPECT_EQ(run(512, 812), Bytes(300, 0x22));
    EXPECT_EQ(run(812, 1024), Bytes(212, 0xAB));
    EXPECT_EQ(run(1024, 1124), Bytes(100, 0x33));
    EXPECT_EQ(run(1124, 1152), Bytes(28, 0xAB));
    EXPECT_EQ(run(1152, 1216), Bytes(64, 0x44));
    EXPECT_EQ(run(1216, 1280), Bytes(64, 0xAB));
}

// Long pieces beside short ones, exactly after each other, across small
// gaps and large ones, one over another (a long one over the end of a run
// of short ones), one with slack, one longer than the write buffer: a
// large flush written in place leaves each byte as the pieces taken in
// order make it, the file's own bytes elsewhere.
uint32_t gLongArea = 0;
struct LongPiece {
    int32_t at, length, slack;
    uint8_t fill;
};
constexpr LongPiece kLongPieces[] = {
    {0, 100032, 0, 0x01},       {100032, 70016, 0, 0x02},   {170048, 320, 0, 0x03},  {170368, 65536, 0, 0x04},
    {235904, 65535, 0, 0x05},   {301440, 200, 0, 0x06},     {301696, 65600, 0, 0x07}, {367360, 1000, 24, 0x08},
    {368384, 70000, 0, 0x09},   {438400, 4194304, 0, 0x0A}, {4632704, 80000, 0, 0x0B}, {4650048, 100, 0, 0x0C},
    {4712704, 400, 0, 0x0D},    {4713152, 131072, 0, 0x0E}, {4900032, 64, 0, 0x0F},  {4900096, 320, 0, 0x10},
    {4900416, 320, 0, 0x11},    {4900672, 65536, 0, 0x12},  {4966208, 128, 0, 0x13},
};
constexpr int32_t kLongAreaBytes = 5 << 20;
OSErr GatherLongPieces(FlushPieces& pieces) {
    for (const LongPiece& p : kLongPieces)
        pieces.Add(gLongArea + uint32_t(p.at), 0, Bytes(size_t(p.length), p.fill), p.slack);
    return mac::noErr;
}

TEST_F(CacheFlushTest, LongPiecesWrittenWhereTheyLieLeaveTheBytesTheRunWouldHave) {
    CreateWithTable();
    const int32_t address = AllocateDataFileSpace(kLongAreaBytes, 0, kAnySegment);
    ASSERT_GT(address, 0);
    ASSERT_EQ(address & 63, 0);
    gLongArea = uint32_t(address);
    Bytes expected(size_t(kLongAreaBytes), 0xAB);
    ASSERT_EQ(WriteDataBlock(gLongArea, 0, expected.data(), kLongAreaBytes), mac::noErr);
    for (const LongPiece& p : kLongPieces) {
        std::fill_n(expected.begin() + p.at, p.length, p.fill);
        std::fill_n(expected.begin() + p.at + p.length, p.slack, 0);
    }
    SetCacheFlushStep(kFlushTableRecords, GatherLongPieces);
    MarkCacheModified();
    FlushDataCache(true);
    ASSERT_EQ(LastCacheFlushError(), mac::noErr);
    // Larger than a held flush: in place at once.
    const Bytes file = ReadWholeBytes(dataPath);
    ASSERT_GE(file.size(), size_t(address) + kLongAreaBytes);
    const Bytes on(file.begin() + address, file.begin() + address + kLongAreaBytes);
    for (size_t at = 0; at < on.size(); ++at) ASSERT_EQ(on[at], expected[at]) << "at " << at;
}

// A large flush written in place at once ends with the file marked clean
// on disk, as memory has it: its header piece carries the writing state.
TEST_F(CacheFlushTest, ALargeFlushInPlaceLeavesTheFileMarkedAsMemoryHasIt) {
    CreateWithTable();
    const int32_t address = AllocateDataFileSpace(kLongAreaBytes, 0, kAnySegment);
    ASSERT_GT(address, 0);
    gLongArea = uint32_t(address);
    SetCacheFlushStep(kFlushTableRecords, GatherLongPieces);
    MarkCacheModified();
    FlushDataCache(true);
    ASSERT_EQ(LastCacheFlushError(), mac::noErr);
    EXPECT_EQ(TheDataFile().header[kHeaderStateOffset], 0);
    EXPECT_EQ(ReadWholeBytes(dataPath)[kHeaderStateOffset], 0);
}

// Every write and every sync of a two-round run cut in turn: the reopened
// file holds round 1 or round 2 whole (round 1 once its flush ended). Also
// with the file marked before each flush, as a segment's growth marks it:
// the flush then relies on that mark's sync for its writing state.
TEST_F(CacheFlushTest, ACutAtAnyWriteOrSyncOfAFlushReopensBeforeOrAfterIt) {
    CreateWithTable();
    world.Close();
    const Bytes fresh = ReadWholeBytes(dataPath);
    for (const bool markedFirst : {false, true})
        for (const mac::FileCallKind kind : {mac::FileCallKind::kWrite, mac::FileCallKind::kFlush}) {
            SCOPED_TRACE(markedFirst ? "marked first" : "plain");
            CutAtEveryCall(fresh, kind, markedFirst, kPerRound);
        }
}

// The same with rounds of new records past the file's used end large
// enough that their blocks go in place before the flush's record (the
// first round's too, before the redo file's cycle begins: the opening
// emptied it, so no opening reaches past the used end it found): a cut at
// any sync of either round, and at every sixth of the first round's many
// writes and every third of the second's (most of them those blocks'),
// reopens with the round before or after it.
TEST_F(CacheFlushTest, ACutAtASyncOrWriteOfALargeFlushOfNewRecordsReopensBeforeOrAfterIt) {
    Bytes fresh;
    ASSERT_TRUE(MadeThenRoundOne(kLargeRound, &fresh));
    const size_t afterOne = ReadWholeBytes(RedoFilePathFor(dataPath)).size();
    EXPECT_LT(afterOne, size_t(kRedoLargeFlushBytes / 2)) << "the first round's new blocks left out of the record";
    ASSERT_TRUE(RunRound(2, kLargeRound));
    const size_t afterTwo = ReadWholeBytes(RedoFilePathFor(dataPath)).size();
    EXPECT_LT(afterTwo - afterOne, size_t(kRedoLargeFlushBytes / 2)) << "the new blocks left out of the record";
    DropTableMemory();
    world.Close();
    EXPECT_EQ(RoundOnDiskFresh(kLargeRound), 2);
    ForgetCachedTable();
    for (const int32_t armedAt : {1, 2})
        for (const mac::FileCallKind kind : {mac::FileCallKind::kWrite, mac::FileCallKind::kFlush}) {
            SCOPED_TRACE(armedAt);
            const int32_t stride = kind == mac::FileCallKind::kFlush ? 1 : armedAt == 1 ? 6 : 3;
            CutAtEveryCall(fresh, kind, false, kLargeRound, armedAt, stride);
        }
}

// The block of record n as the file holds it on disk (its bytes as read).
Bytes BlockIn(const Bytes& file, int32_t n) {
    int32_t size = 0;
    const int32_t address = GetRecordAddress(n, kTable, &size);
    const int64_t at = FlushPositionOf(uint32_t(address), 0);
    if (address <= 0 || at + size > int64_t(file.size())) return {};
    return Bytes(file.begin() + at + kRecordBlockHeaderBytes, file.begin() + at + size);
}
Bytes BlockOnDisk(const std::string& path, int32_t n) { return BlockIn(ReadWholeBytes(path), n); }

// The same as the data file's reads find it (the flushes held included).
Bytes BlockAsRead(int32_t n) {
    int32_t size = 0;
    const int32_t address = GetRecordAddress(n, kTable, &size);
    Bytes block(size_t(std::max(size, 0)));
    if (address <= 0 || size < kRecordBlockHeaderBytes ||
        ReadDataAt(block.data(), uint32_t(address), 0, size, true) != mac::noErr)
        return {};
    return Bytes(block.begin() + kRecordBlockHeaderBytes, block.end());
}

// The new records of round 2 of a large round not on disk in the file or
// still modified in the cache.
int32_t NewRecordsOfRoundTwoNotWrittenAhead(const std::string& path) {
    int32_t astray = 0;
    const Bytes file = ReadWholeBytes(path);
    for (int32_t n = kLargeRound; n < 2 * kLargeRound; ++n)
        if (BlockIn(file, n) != ImageOf(n, 2) ||
            (CacheHandleData(FindCachedRecord(n, kTable))[0] & kCachedImageModified) != 0)
            ++astray;
    return astray;
}

// New records written ahead of the flush go to the disk at once, where no
// opening reaches them (a cut then reopens with the round before), and
// leave the flush; records rewritten in places an opening restores wait
// for it. One written ahead and changed again lands as changed. A cut at
// any sync of a round written ahead, and at every third of its writes,
// reopens with the round before or after it.
TEST_F(CacheFlushTest, NewRecordsWrittenAheadOfTheFlushGoWhereNoOpeningReachesThem) {
    Bytes fresh;
    ASSERT_TRUE(MadeThenRoundOne(kLargeRound, &fresh));
    ASSERT_TRUE(PlaceRound(2, kLargeRound));
    ASSERT_EQ(WriteNewRecordImagesAhead(), mac::noErr);
    const int32_t added = kLargeRound + 7;
    const int32_t rewritten = 1;  // (1 + 2) % 3 == 0
    ASSERT_EQ(LastWriteOf(rewritten, 2, kLargeRound), 2);
    EXPECT_TRUE(BlockOnDisk(dataPath, added) == ImageOf(added, 2)) << "a new record, on disk at once";
    EXPECT_NE(CacheHandleData(FindCachedRecord(added, kTable))[0] & kCachedImageModified, kCachedImageModified);
    EXPECT_TRUE(BlockOnDisk(dataPath, rewritten) == ImageOf(rewritten, 1)) << "a place an opening restores";
    EXPECT_EQ(CacheHandleData(FindCachedRecord(rewritten, kTable))[0] & kCachedImageModified, kCachedImageModified);
    {
        const Files cut = Take();
        DropTableMemory();
        world.Close();
        Put(cut);
        EXPECT_EQ(RoundOnDiskFresh(kLargeRound), 1) << "cut before the flush";
    }
    // Round 2 again from the file as the cut found it, one record written
    // ahead then changed before the flush.
    ForgetCachedTable();
    ASSERT_EQ(OpenAgain(), 0);
    ASSERT_TRUE(PlaceRound(2, kLargeRound));
    ASSERT_EQ(WriteNewRecordImagesAhead(), mac::noErr);
    ASSERT_TRUE(Place(added, 99));
    FlushDataCache(true);
    ASSERT_EQ(LastCacheFlushError(), mac::noErr);
    EXPECT_TRUE(BlockAsRead(added) == ImageOf(added, 99));
    EXPECT_TRUE(BlockAsRead(rewritten) == ImageOf(rewritten, 2));
    ASSERT_TRUE(Place(added, 2));
    FlushDataCache(true);
    DropTableMemory();
    world.Close();
    EXPECT_EQ(RoundOnDiskFresh(kLargeRound), 2);
    ForgetCachedTable();
    AheadEvery() = kLargeRound / 4;
    for (const mac::FileCallKind kind : {mac::FileCallKind::kWrite, mac::FileCallKind::kFlush}) {
        SCOPED_TRACE(kind == mac::FileCallKind::kFlush ? "syncs" : "writes");
        CutAtEveryCall(fresh, kind, false, kLargeRound, 2, kind == mac::FileCallKind::kFlush ? 1 : 3);
    }
}

// Written ahead in batches of a bound below the round's new blocks, the
// round lands as when written ahead at once: each batch stays within the
// bound, goes on where the last one stopped and passes none by; a record
// an opening restores still waits for the flush.
TEST_F(CacheFlushTest, NewRecordsWrittenAheadInBoundedBatchesLandAsAtOnce) {
    Bytes fresh;
    ASSERT_TRUE(MadeThenRoundOne(kLargeRound, &fresh));
    ASSERT_TRUE(PlaceRound(2, kLargeRound));
    constexpr int64_t kBound = kRedoLargeFlushBytes / 7;
    AheadWritten done;
    ASSERT_EQ(WriteNewRecordImagesAhead(2 * kLargeRound * 256, 2 * kLargeRound * 256, &done), mac::noErr);
    EXPECT_EQ(done.passed, 0) << "short of least bytes: nothing written";
    int32_t batches = 0;
    int64_t total = 0;
    for (done.passed = 1; done.passed > 0; ++batches) {
        ASSERT_EQ(WriteNewRecordImagesAhead(kBound, 0, &done), mac::noErr);
        EXPECT_LT(done.written, kBound + 256);
        total += done.written;
    }
    EXPECT_GT(batches, 7);
    EXPECT_GE(total, int64_t(kLargeRound) * (kRecordBlockHeaderBytes + kImageBytes));
    EXPECT_EQ(NewRecordsOfRoundTwoNotWrittenAhead(dataPath), 0) << "new records not written ahead whole";
    const int32_t rewritten = 1;
    EXPECT_EQ(CacheHandleData(FindCachedRecord(rewritten, kTable))[0] & kCachedImageModified, kCachedImageModified);
    FlushDataCache(true);
    ASSERT_EQ(LastCacheFlushError(), mac::noErr);
    DropTableMemory();
    world.Close();
    EXPECT_EQ(RoundOnDiskFresh(kLargeRound), 2);
}

// A purge's shortfall of more than a large flush's bytes goes ahead in
// batches of them: the hook answers the bytes of every new record's block,
// each on disk and clean, the next call finds nothing left, and a record an
// opening restores still waits for the flush, after which the round lands.
TEST_F(CacheFlushTest, APurgesShortfallWrittenAheadInBatchesLandsAsAtOnce) {
    Bytes fresh;
    ASSERT_TRUE(MadeThenRoundOne(kLargeRound, &fresh));
    ASSERT_TRUE(PlaceRound(2, kLargeRound));
    const auto ahead = GetCachePurgeHooks().writeRecordImagesAhead;
    ASSERT_NE(ahead, nullptr);
    const auto shortfall = int32_t(3 * kRedoLargeFlushBytes);
    const int32_t block = (kRecordBlockHeaderBytes + kImageBytes + 127) / 128 * 128;
    ASSERT_GT(int64_t(kLargeRound) * block, kRedoLargeFlushBytes) << "more than one batch";
    EXPECT_EQ(ahead(shortfall, 0), int64_t(kLargeRound) * block);
    EXPECT_EQ(NewRecordsOfRoundTwoNotWrittenAhead(dataPath), 0) << "new records not written ahead whole";
    EXPECT_EQ(ahead(shortfall, 0), 0) << "nothing left to write ahead";
    EXPECT_EQ(CacheHandleData(FindCachedRecord(1, kTable))[0] & kCachedImageModified, kCachedImageModified);
    FlushDataCache(true);
    ASSERT_EQ(LastCacheFlushError(), mac::noErr);
    DropTableMemory();
    world.Close();
    EXPECT_EQ(RoundOnDiskFresh(kLargeRound), 2);
}

// The program's data limited to what it holds now, for a scope: no new
// mapping nor a larger heap can be had, as when memory is gone.
class DataLimitedToNow {
public:
    DataLimitedToNow() {
        if (::getrlimit(RLIMIT_DATA, &fSaved) != 0) return;
        std::ifstream in("/proc/self/status");
        for (std::string line; std::getline(in, line);)
            if (line.rfind("VmData:", 0) == 0) {
                rlimit limit = fSaved;
                limit.rlim_cur = std::min<rlim_t>(rlim_t(std::stol(line.substr(7))) * 1024, fSaved.rlim_max);
                fSet = ::setrlimit(RLIMIT_DATA, &limit) == 0;
            }
    }
    ~DataLimitedToNow() {
        if (fSet) ::setrlimit(RLIMIT_DATA, &fSaved);
    }
    DataLimitedToNow(const DataLimitedToNow&) = delete;
    DataLimitedToNow& operator=(const DataLimitedToNow&) = delete;
    bool Set() const { return fSet; }

private:
    rlimit fSaved{};
    bool fSet = false;
};

// Short of memory for the copies of the new records' blocks, writing them
// ahead fails as memory running short does, by the call, the purge's hook
// or the flush before its passes: memFullErr, no block written, every image
// still modified and named. With memory back they go ahead whole and the
// round lands.
TEST_F(CacheFlushTest, NewRecordsWrittenAheadShortOfMemoryStayModifiedForALaterTry) {
#ifdef Q7_ADDRESS_SANITIZER
    // The sanitizer's own mappings fail under the limit, and it ends the program.
    GTEST_SKIP() << "memory limits are not tried under the sanitizers";
#endif
    Bytes fresh;
    ASSERT_TRUE(MadeThenRoundOne(kLargeRound, &fresh));
    ASSERT_TRUE(PlaceRound(2, kLargeRound));
    const auto hook = GetCachePurgeHooks().writeRecordImagesAhead;
    ASSERT_NE(hook, nullptr);
    const auto modifiedNew = [] {
        int32_t modified = 0;
        for (int32_t n = kLargeRound; n < 2 * kLargeRound; ++n)
            modified += (CacheHandleData(FindCachedRecord(n, kTable))[0] & kCachedImageModified) != 0;
        return modified;
    };
    // Told once the limit is lifted: a failed expectation takes memory.
    OSErr called = mac::noErr, flushed = mac::noErr;
    int32_t hooked = -1;
    {
        const DataLimitedToNow limit;
        ASSERT_TRUE(limit.Set());
        called = WriteNewRecordImagesAhead();
        hooked = hook(int32_t(3 * kRedoLargeFlushBytes), 0);
        FlushDataCache(true);
        flushed = LastCacheFlushError();
    }
    EXPECT_EQ(called, mac::memFullErr);
    EXPECT_EQ(hooked, 0);
    EXPECT_EQ(flushed, mac::memFullErr);
    EXPECT_EQ(modifiedNew(), kLargeRound) << "an image cleared that no block of was written";
    ASSERT_EQ(WriteNewRecordImagesAhead(), mac::noErr);
    EXPECT_EQ(NewRecordsOfRoundTwoNotWrittenAhead(dataPath), 0) << "new records not written ahead whole";
    FlushDataCache(true);
    ASSERT_EQ(LastCacheFlushError(), mac::noErr);
    DropTableMemory();
    world.Close();
    EXPECT_EQ(RoundOnDiskFresh(kLargeRound), 2);
}

// Kills at seeded moments of a run of flushes: every acknowledged round is
// on disk whole, and no round is there in part.
TEST_F(CacheFlushTest, KillsAtSeededMomentsLeaveEveryFlushedRoundWhole) {
    CreateWithTable();
    world.Close();
    const Bytes fresh = ReadWholeBytes(dataPath);
    constexpr int32_t kRounds = 6;
    std::mt19937 seeded(28);
    std::uniform_int_distribution<int32_t> delay(0, 60000);
    for (int32_t kill = 0; kill < 200; ++kill) {
        WriteWholeFile(dataPath, fresh);
        std::filesystem::remove(RedoFilePathFor(dataPath));
        const std::string ack = dataPath + ".ack";
        std::filesystem::remove(ack);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            bool rebuild = false;
            int16_t index = -1;
            if (OpenDataFile(dataPath, &rebuild, &index) != 0) ::_exit(3);
            for (int32_t round = 1; round <= kRounds; ++round) {
                if (!RunRound(round)) ::_exit(1);
                // Renamed into place, so that a kill never leaves it torn.
                std::ofstream(ack + ".new") << round;
                std::filesystem::rename(ack + ".new", ack);
            }
            ::_exit(0);
        }
        test_support::KillAfter(child, std::chrono::microseconds(delay(seeded)));
        int32_t acked = 0;
        std::ifstream(ack) >> acked;
        const int32_t round = RoundOnDiskFresh();
        EXPECT_GE(round, acked) << kill;
        EXPECT_LE(round, acked + 1) << kill;
    }
}

}  // namespace
