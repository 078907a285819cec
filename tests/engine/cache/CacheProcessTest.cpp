// The cache process on a real data file: its rounds flush when the
// interval has passed and always when the engine quits; the watched
// file's changes are told once each; released records are zeroed where
// their space is still free; and as a process it flushes for another that
// asks, retries a flush put off by a change under way, and ends at the
// final quit.
#include "engine/cache/CacheProcess.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine/cache/CacheFlush.h"
#include "engine/cache/CachePurge.h"
#include "engine/cache/RedoFile.h"
#include "engine/core/DataSegmentIO.h"
#include "engine/process/ProcessRecords.h"
#include "engine/process/ProcessTable.h"
#include "engine/process/Scheduler.h"
#include "platform/toolbox/ByteOrder.h"
#include "tests/support/DataFiles.h"
#include "tests/support/TempFolder.h"

namespace {

constexpr uint32_t kPayloadAt = test_support::kDataFileUsedEnd;

struct Recorded {
    std::vector<uint8_t> payload;
    std::vector<uint16_t> flushedBy;  // the process of each gathering
    std::vector<int64_t> sizes;
    int32_t refreshes = 0;
    std::vector<int16_t> drawnPhases;
};
Recorded& Log() {
    static Recorded log;
    return log;
}

OSErr PayloadStep(FlushPieces& pieces) {
    Log().flushedBy.push_back(GetCurrentProcessNumber());
    if (!Log().payload.empty()) pieces.Add(kPayloadAt, 0, Log().payload);
    return mac::noErr;
}

// The bytes the file holds once what the flushes hold is in place.
std::vector<uint8_t> FileBytes(const std::string& path, size_t at, size_t n) {
    if (CheckpointRedoFile() != mac::noErr) return {};
    const std::vector<uint8_t> all = ReadWholeBytes(path);
    if (all.size() < at + n) return {};
    return {all.begin() + ptrdiff_t(at), all.begin() + ptrdiff_t(at + n)};
}

class CacheProcessTest : public ::testing::Test {
protected:
    TempFolder folder{"cacheprocess"};
    std::string path;

    void SetUp() override {
        ResetCacheFlush();
        Log() = Recorded{};
        path = folder.Join("process.Q7D");
        ASSERT_TRUE(test_support::OpenNewDataFile(path, test_support::DataFileLayout{}));
        SetCacheFlushStep(kFlushTableRecords, PayloadStep);
    }
    void TearDown() override {
        test_support::CloseDataFile();
        ResetCacheFlush();
    }
};

TEST_F(CacheProcessTest, ARoundFlushesWhenTheIntervalHasPassedAndAlwaysWhenQuitting) {
    CacheProcessHooks hooks;
    hooks.flushInterval = [] { return int32_t(1000000); };
    SetCacheProcessHooks(hooks);
    CacheFlushHooks flush;
    flush.drawFlushProgress = [](int16_t phase, int64_t, int64_t) { Log().drawnPhases.push_back(phase); };
    SetCacheFlushHooks(flush);
    SetFlushStatisticsDisplay(true);
    Log().payload = {1, 2, 3, 4, 5, 6, 7, 8};

    // The first round starts the interval: nothing is written yet.
    const int32_t flushes = CacheFlushCount();
    EXPECT_FALSE(RunCacheProcessRound());
    EXPECT_EQ(CacheFlushCount(), flushes);
    EXPECT_EQ(CacheProcessPassesCompleted(), 0u);

    MakeCacheFlushDue();
    EXPECT_FALSE(RunCacheProcessRound());
    EXPECT_EQ(CacheFlushCount(), flushes + 1);
    EXPECT_EQ(CacheProcessPassesCompleted(), 1u);
    EXPECT_EQ(FileBytes(path, kPayloadAt, 8), Log().payload);
    const CacheFlushStatistics& stats = GetCacheFlushStatistics();
    EXPECT_EQ(stats.passes, 1);
    EXPECT_GE(stats.bytesWritten, 8);  // the payload and the header
    EXPECT_EQ(Log().drawnPhases, std::vector<int16_t>{kFlushPhaseCount});
    // The window was shown while it flushed (no setting: shown) and shows
    // the phase, the bytes and the rate.
    EXPECT_FALSE(IsFlushWindowShown());
    EXPECT_EQ(FlushWindowText().rfind("Segment bitmaps\tFlushed: ", 0), 0u) << FlushWindowText();
    EXPECT_NE(FlushWindowText().find("\tBytes/s: "), std::string::npos);

    // Flushed just now: not due again.
    EXPECT_FALSE(RunCacheProcessRound());
    EXPECT_EQ(CacheFlushCount(), flushes + 1);

    // Quitting flushes whatever the interval; only a final quit ends.
    Log().payload = {9, 9, 9, 9, 9, 9, 9, 9};
    RequestCacheProcessQuit(false);
    EXPECT_FALSE(RunCacheProcessRound());
    EXPECT_EQ(CacheFlushCount(), flushes + 2);
    EXPECT_EQ(FileBytes(path, kPayloadAt, 8), Log().payload);
    RequestCacheProcessQuit(true);
    EXPECT_TRUE(RunCacheProcessRound());

    // No database open: nothing to flush, even when due.
    ResetCacheProcess();
    hooks.databaseOpen = [] { return false; };
    SetCacheProcessHooks(hooks);
    MakeCacheFlushDue();
    const int32_t before = CacheFlushCount();
    EXPECT_FALSE(RunCacheProcessRound());
    EXPECT_EQ(CacheFlushCount(), before);
}

TEST_F(CacheProcessTest, TheWatchedFilesChangesAreToldOnceEach) {
    // -1: no module or no file at that look.
    static const std::vector<int64_t> looks = {-1, 10, 10, 20, -1, 20, 5, 5};
    static size_t look = 0;
    look = 0;
    CacheProcessHooks hooks;
    hooks.databaseOpen = [] { return false; };
    hooks.watchedFileSize = [](int64_t* size) {
        const int64_t s = looks[look++];
        if (s < 0) return false;
        *size = s;
        return true;
    };
    hooks.watchedFileChanged = [](int64_t size) { Log().sizes.push_back(size); };
    hooks.refreshServerWindow = [] { ++Log().refreshes; };
    SetCacheProcessHooks(hooks);
    for (size_t i = 0; i < looks.size(); ++i) RunCacheProcessRound();
    EXPECT_EQ(Log().sizes, (std::vector<int64_t>{10, 20, 5}));
    EXPECT_EQ(Log().refreshes, 3);

    SetWatchedFileCheckSkipped(true);
    look = 1;
    RunCacheProcessRound();
    EXPECT_EQ(look, 1u);
}

TEST_F(CacheProcessTest, ReleasedRecordsAreZeroedOnlyWhereTheSpaceIsStillFree) {
    // Two stored blocks, the first one's space still free, the second one
    // taken again by the time of the flush.
    constexpr uint32_t kFree = kPayloadAt + 512;
    constexpr uint32_t kTaken = kPayloadAt + 1024;
    std::vector<uint8_t> block(64, 0x55);
    mac::StoreLE32(block.data() + 8, 0x12345678);
    for (const uint32_t at : {kFree, kTaken}) {
        ASSERT_EQ(mac::SetFPos(TheDataFile().segments[0].fileRef, mac::fsFromStart, at), mac::noErr);
        int32_t count = int32_t(block.size());
        ASSERT_EQ(mac::FSWrite(TheDataFile().segments[0].fileRef, &count, block.data()), mac::noErr);
    }
    CacheFlushHooks flush;
    flush.isSpaceFree = [](uint32_t address, int32_t size) { return address == kFree && size == 64; };
    SetCacheFlushHooks(flush);
    NoteReleasedRecord(kFree, 64);
    NoteReleasedRecord(kTaken, 64);
    NoteReleasedRecord(kFree, 64);  // noted twice, written once
    EXPECT_TRUE(IsCacheModified());
    FlushDataCache(true);
    EXPECT_EQ(LastCacheFlushError(), mac::noErr);
    std::vector<uint8_t> zeroed = block;
    std::memset(zeroed.data(), 0, 4);
    EXPECT_EQ(FileBytes(path, kFree, 64), zeroed);
    EXPECT_EQ(FileBytes(path, kTaken, 64), block);
    EXPECT_EQ(ReleasedRecordCount(), 0u);
    EXPECT_FALSE(IsCacheModified());
}

// ---- as a process

int16_t gCacheProcess = 0;
bool gAskerDone = false;
int32_t gFlushesSeenByAsker = 0;

[[noreturn]] void Asker() {
    const int32_t before = CacheFlushCount();
    FlushDataCache(false);
    gFlushesSeenByAsker = CacheFlushCount() - before;
    gAskerDone = true;
    EndCurrentProcess();
}

// Holds a change under way across a yield while the flush is asked for.
[[noreturn]] void HalfDoneWriter() {
    {
        WriteInProgressScope writing;
        MakeCacheFlushDue();
        WakeCacheProcess();
        YieldAbsolute();
        YieldAbsolute();
    }
    gAskerDone = true;
    EndCurrentProcess();
}

// Asks for the flush in the middle of a change of its own.
[[noreturn]] void AskerInAChange() {
    {
        WriteInProgressScope writing;
        const int32_t before = CacheFlushCount();
        FlushDataCache(false);
        gFlushesSeenByAsker = CacheFlushCount() - before;
    }
    gAskerDone = true;
    EndCurrentProcess();
}

int16_t Launch(ProcessEntry entry) {
    static const uint8_t kName[] =
        "\x05"
        "Asker";
    return LaunchProcess(entry, -1, 65536, kName, false, kOrdinaryProcessKind);
}

template <typename Done>
void RunRoundsUntil(Done done) {
    for (int32_t round = 0; round < 400 && !done(); ++round) RunSchedulerRound(false);
}

class CacheProcessRunTest : public CacheProcessTest {
protected:
    void SetUp() override {
        CacheProcessTest::SetUp();
        InitScheduler();
        gAskerDone = false;
        gFlushesSeenByAsker = 0;
        CacheProcessHooks hooks;
        hooks.flushInterval = [] { return int32_t(1000000); };
        SetCacheProcessHooks(hooks);
        gCacheProcess = StartCacheProcess();
        ASSERT_GT(gCacheProcess, 0);
        RunSchedulerRound(false);
    }
    void TearDown() override {
        RequestCacheProcessQuit(true);
        RunRoundsUntil([] { return !IsProcessAlive(gCacheProcess); });
        DisposeSchedulerTables();
        DisposeProcessRecords();
        CacheProcessTest::TearDown();
    }
};

TEST_F(CacheProcessRunTest, AnAskedFlushRunsInTheCacheProcessAndTheFinalQuitEndsIt) {
    Log().payload = {4, 3, 2, 1, 4, 3, 2, 1};
    ASSERT_GT(Launch(Asker), 0);
    RunRoundsUntil([] { return gAskerDone; });
    ASSERT_TRUE(gAskerDone);
    EXPECT_EQ(gFlushesSeenByAsker, 1);
    EXPECT_EQ(Log().flushedBy, std::vector<uint16_t>{uint16_t(gCacheProcess)});
    EXPECT_EQ(FileBytes(path, kPayloadAt, 8), Log().payload);

    // The final quit: a last flush, then the process ends.
    Log().payload = {7, 7, 7, 7, 7, 7, 7, 7};
    RequestCacheProcessQuit(true);
    RunRoundsUntil([] { return !IsProcessAlive(gCacheProcess); });
    EXPECT_FALSE(IsProcessAlive(gCacheProcess));
    EXPECT_EQ(CacheProcessNumber(), 0);
    EXPECT_EQ(FileBytes(path, kPayloadAt, 8), Log().payload);
}

TEST_F(CacheProcessRunTest, AFlushPutOffByAChangeUnderWayIsPassedAgainOnceItEnds) {
    Log().payload = {5, 6, 5, 6, 5, 6, 5, 6};
    const int32_t flushes = CacheFlushCount();
    ASSERT_GT(Launch(HalfDoneWriter), 0);
    RunRoundsUntil([&] { return gAskerDone && CacheFlushCount() > flushes; });
    EXPECT_EQ(CacheFlushCount(), flushes + 1);
    EXPECT_FALSE(LastCacheFlushDeferred());
    EXPECT_GE(GetCacheFlushStatistics().passes, 2);
    EXPECT_EQ(FileBytes(path, kPayloadAt, 8), Log().payload);
}

TEST_F(CacheProcessRunTest, AnAskInTheMiddleOfAChangeLetsNoOneInAndIsFlushedAfter) {
    Log().payload = {2, 4, 6, 8, 2, 4, 6, 8};
    const int32_t flushes = CacheFlushCount();
    ASSERT_GT(Launch(AskerInAChange), 0);
    RunRoundsUntil([&] { return gAskerDone && CacheFlushCount() > flushes; });
    ASSERT_TRUE(gAskerDone);
    // Neither waited for nor flushed half done; the cache process's turn
    // came after the change.
    EXPECT_EQ(gFlushesSeenByAsker, 0);
    EXPECT_EQ(CacheFlushCount(), flushes + 1);
    EXPECT_FALSE(LastCacheFlushDeferred());
    EXPECT_EQ(FileBytes(path, kPayloadAt, 8), Log().payload);
}

}  // namespace
