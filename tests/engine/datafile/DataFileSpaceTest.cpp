// Allocation bitmaps of the data segments over real segment files: units,
// runs across bitmap pages, growth, new segments in both byte orders, the
// state marker before direct writes, and cuts and torn writes at every write
// of a scripted run, read back from disk.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>  // std::remove
#include <random>
#include <string>
#include <vector>

#include "engine/cache/CachePurge.h"
#include "engine/cache/ChangeJournal.h"
#include "engine/cache/CacheZone.h"
#include "engine/core/DataSegmentIO.h"
#include "engine/datafile/DataFileSpace.h"
#include "engine/datafile/DataFileWrites.h"
#include "engine/datafile/SegmentCreation.h"
#include "engine/resources/BitArrays.h"
#include "platform/os/Files.h"
#include "platform/toolbox/BitOrder.h"
#include "platform/toolbox/FileManager.h"
#include "tests/support/DataFiles.h"
#include "tests/support/TempFolder.h"
#include "toolbox/system/memory/CheckedMemory.h"

namespace {

using test_support::DataFileLayout;
using test_support::LoadInOrder16;
using test_support::LoadInOrder32;

bool gSpaceTestInTransaction = false;
bool gSpaceTestAutomatic = false;
uint64_t gSpaceTestVolumeFree = uint64_t(1) << 32;
std::vector<int16_t> gSpaceTestReports;

bool SpaceTestInTransaction() { return gSpaceTestInTransaction; }
bool SpaceTestAutomatic() { return gSpaceTestAutomatic; }
OSErr SpaceTestVolumeFree(int32_t, uint64_t* bytes) {
    *bytes = gSpaceTestVolumeFree;
    return mac::noErr;
}
void SpaceTestReport(int16_t action, int16_t error) {
    EXPECT_EQ(action, kSpaceErrorAction);
    gSpaceTestReports.push_back(error);
}

class DataFileSpaceTest : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        ASSERT_TRUE(fFolder.Ok());
        gSpaceTestInTransaction = false;
        gSpaceTestAutomatic = false;
        gSpaceTestVolumeFree = uint64_t(1) << 32;
        gSpaceTestReports.clear();
        ResetDataFileSpace();
        StartDataFileSpace();
        SetDataFileSpaceHooks(
            {SpaceTestInTransaction, nullptr, SpaceTestAutomatic, SpaceTestVolumeFree, SpaceTestReport, nullptr});
        fPath = fFolder.Join("data.Q7D");
    }

    void TearDown() override {
        mac::ClearFileCallFailures();
        os::FailWritesAfter(0);
        ResetDataFileSpace();
        test_support::CloseDataFile();
        ResetDataFileHooks();
        SetLastToolboxError(0);
    }

    bool Native() const { return GetParam(); }

    void Open(DataFileLayout layout = {}) {
        layout.native = Native();
        ASSERT_TRUE(test_support::OpenNewDataFile(fPath, layout));
        fOriginal = ReadWholeBytes(fPath);
    }

    // The closing state on disk.
    uint16_t StateOnDisk() const {
        const std::vector<uint8_t> bytes = ReadWholeBytes(fPath);
        return bytes[kHeaderStateOffset];
    }

    int64_t FileLength(int32_t segment = 1) const {
        int64_t end = -1;
        mac::GetEOF(TheDataFile().segments[size_t(segment) - 1].fileRef, &end);
        return end;
    }

    // Every byte of the file as it was, below its old end, but the 4 state
    // bytes at 4.
    bool KeepsOriginalBytes() const {
        std::vector<uint8_t> now = ReadWholeBytes(fPath);
        if (now.size() < fOriginal.size()) return false;
        now.resize(fOriginal.size());
        std::vector<uint8_t> was = fOriginal;
        for (int i = 4; i < 8; ++i) now[size_t(i)] = was[size_t(i)] = 0;
        return now == was;
    }

    TempFolder fFolder{"dataspace"};
    std::string fPath;
    std::vector<uint8_t> fOriginal;
};

INSTANTIATE_TEST_SUITE_P(ByteOrders, DataFileSpaceTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Native" : "Swapped"; });

TEST_P(DataFileSpaceTest, ZeroBytesTakeOneUnitAndGrowthMarksTheFileFirst) {
    Open();
    const int32_t a = AllocateDataFileSpace(0, 0, kAnySegment);
    const int32_t b = AllocateDataFileSpace(0, 0, kAnySegment);
    EXPECT_EQ(a, test_support::kDataFileUsedEnd);
    EXPECT_EQ(b - a, 128);
    EXPECT_FALSE(IsDataFileSpaceFree(a, 1));
    EXPECT_TRUE(IsDataFileSpaceFree(b + 128, 128));
    EXPECT_EQ(TheDataFile().segments[0].size, a + 256);
    EXPECT_TRUE(SegmentSpaceOf(1).sizeChanged);
    EXPECT_TRUE(SegmentsChanged());
    // Grown once, in a 128 KB step with the 64 KB margin; the old bytes kept.
    EXPECT_EQ(FileLength(), 131072 + 65536);
    EXPECT_TRUE(KeepsOriginalBytes());
    EXPECT_EQ(StateOnDisk(), kDataFileWriting);
    EXPECT_EQ(RoundToAllocationUnit(0), 0);
    EXPECT_EQ(RoundToAllocationUnit(129), 256);
}

// Each growth marks the file again after a flush: a large file grows by a
// sixteenth of its end, so 8 KB saves to 64 MB grow it under a hundred times,
// not five hundred, and always past what was asked.
TEST_P(DataFileSpaceTest, ALargeFileGrowsInStepsOfASixteenthOfItsEnd) {
    Open();
    int32_t growths = 0;
    int64_t length = FileLength();
    int32_t last = 0;
    while (TheDataFile().segments[0].size < (64 << 20)) {
        last = AllocateDataFileSpace(8192, 0, kAnySegment);
        ASSERT_GT(last, 0);
        if (FileLength() != length) {
            ++growths;
            length = FileLength();
            ASSERT_GE(length, int64_t(last) + 8192 + 65536);
            ASSERT_LE(length, int64_t(last) + 8192 + 65536 + (8 << 20));
            // A sixteenth of the end past it (on the 128 KB grid), not just
            // the next multiple of that step.
            const int64_t end = int64_t(last) + 8192;
            ASSERT_GE(length, end + std::min<int64_t>(end / 16, 8 << 20) - 131072 + 65536) << end;
        }
    }
    EXPECT_GT(growths, 10);
    EXPECT_LT(growths, 128);
    EXPECT_TRUE(KeepsOriginalBytes());
}

// Not only at a growth: after every block placed at the used end, of any
// size, the file reaches the margin past it.
TEST_P(DataFileSpaceTest, EveryBlockAtTheUsedEndLeavesTheMarginPastIt) {
    Open();
    for (int32_t n = 0; n < 400; ++n) {
        const int32_t size = n % 3 == 0 ? 8192 : 100 + 37 * n;
        ASSERT_GT(AllocateDataFileSpace(size, 0, kAnySegment), 0);
        ASSERT_GE(FileLength(), int64_t(TheDataFile().segments[0].size) + 65536) << n;
    }
}

TEST_P(DataFileSpaceTest, TransactionRequestsAnswerAtOnceAndMarkNothing) {
    Open();
    gSpaceTestInTransaction = true;
    for (int16_t selector : {int16_t(0), int16_t(1), int16_t(5), int16_t(-2)})
        EXPECT_EQ(AllocateDataFileSpace(100, 0, selector), kTransactionSpaceAddress);
    EXPECT_EQ(TheDataFile().segments[0].size, test_support::kDataFileUsedEnd);
    EXPECT_TRUE(IsDataFileSpaceFree(test_support::kDataFileUsedEnd, 128 * 4096));
    EXPECT_EQ(FileLength(), test_support::kDataFileZeroBytes);
    EXPECT_EQ(StateOnDisk(), kDataFileClean);

    // Without margins it is placed for real; the growth marks the file 7.
    const int32_t real = AllocateDataFileSpace(100000, 0, kNoMarginSelector);
    EXPECT_EQ(real, test_support::kDataFileUsedEnd);
    EXPECT_EQ(FileLength(), 131072);  // no margin beyond the 128 KB step
    EXPECT_EQ(StateOnDisk(), kDataFileWritingInTransaction);
    // Freeing in a transaction, at -1 or of nothing changes nothing.
    FreeDataFileSpace(real, 100000);
    gSpaceTestInTransaction = false;
    FreeDataFileSpace(-1, 128);
    FreeDataFileSpace(real, 0);
    EXPECT_FALSE(IsDataFileSpaceFree(real, 1));
}

TEST_P(DataFileSpaceTest, RunFromBitmapPageZeroIntoPageOneIsFound) {
    DataFileLayout layout;
    layout.usedEnd = 2 * 4096 * 128;
    layout.pages = {test_support::MarkedPage(0, 4086), test_support::MarkedPage(20, 4096)};
    layout.pageAt = {test_support::kDataFileFirstPageAt, 1 << 19};  // inside the marked units
    Open(layout);
    // 10 units end page 0, 20 begin page 1: a run of 30 spans both.
    const int32_t a = AllocateDataFileSpace(30 * 128, 0, kAnySegment);
    EXPECT_EQ(a, 4086 * 128);
    EXPECT_FALSE(IsDataFileSpaceFree(a, 30 * 128));
    EXPECT_EQ(TheDataFile().segments[0].size, layout.usedEnd);
    // Nothing of 2 units is left below the used end.
    EXPECT_EQ(AllocateDataFileSpace(2 * 128, 0, kAnySegment), layout.usedEnd);
    FreeDataFileSpace(a + 128, 128);
    EXPECT_EQ(DataFileSpaceError(), mac::noErr);
    EXPECT_EQ(AllocateDataFileSpace(1, 0, kAnySegment), a + 128);
}

// A page searched in vain for a run keeps one more than the longest run
// it holds, and is passed by for runs as long until units freed in it make
// a longer one; the free units at its end still start a run going on into
// the next page.
TEST_P(DataFileSpaceTest, APageWithoutARunLongEnoughIsPassedByUntilFreedUnitsMakeOne) {
    constexpr int32_t kPage = 4096;
    const auto at = [](int32_t page, int32_t unit) { return (page * kPage + unit) * 128; };
    DataFileLayout layout;
    layout.usedEnd = 3 * kPage * 128;
    // Pages 0 and 1: single free units; page 1 ends with 5 free, page 2
    // starts with 4 and holds a run of 20 from 100.
    test_support::BitmapPage zero = test_support::MarkedPage(0, kPage);
    test_support::BitmapPage one = test_support::MarkedPage(0, kPage - 5);
    for (int32_t u = 200; u < kPage - 16; u += 4) {
        mac::ClearBitLsbFirst(zero.data(), uint32_t(u + 3));
        mac::ClearBitLsbFirst(one.data(), uint32_t(u + 3));
    }
    test_support::BitmapPage two = test_support::MarkedPage(4, kPage);
    for (int32_t u = 100; u < 120; ++u) mac::ClearBitLsbFirst(two.data(), uint32_t(u));
    layout.pages = {zero, one, two};
    layout.pageAt = {test_support::kDataFileFirstPageAt, uint32_t(at(1, 0)), uint32_t(at(1, 4))};
    Open(layout);
    const SegmentSpace& space = SegmentSpaceOf(1);
    EXPECT_EQ(AllocateDataFileSpace(12 * 128, 0, kAnySegment), at(2, 100));
    ASSERT_EQ(space.runBound.size(), 3u);
    EXPECT_EQ(space.runBound[0], 2);
    EXPECT_EQ(space.runBound[1], 6);
    // Page 2 now starts with 10 free: with page 1's 5 a run of 12 crosses
    // into it, found past pages 0 and 1 without looking into them.
    FreeDataFileSpace(at(2, 4), 6 * 128);
    ASSERT_EQ(DataFileSpaceError(), mac::noErr);
    EXPECT_EQ(AllocateDataFileSpace(12 * 128, 0, kAnySegment), at(1, kPage - 5));
    EXPECT_EQ(space.runBound[0], 2);
    // Freed units make a run of 5 in page 0 (299 to 303): the bound moves
    // past it, and it is found.
    FreeDataFileSpace(at(0, 300), 3 * 128);
    ASSERT_EQ(DataFileSpaceError(), mac::noErr);
    EXPECT_EQ(space.runBound[0], 6);
    EXPECT_EQ(AllocateDataFileSpace(5 * 128, 0, kAnySegment), at(0, 299));
    // Given back with the units up to 310: a run of 13 (299 to 311).
    FreeDataFileSpace(at(0, 299), 12 * 128);
    ASSERT_EQ(DataFileSpaceError(), mac::noErr);
    EXPECT_EQ(space.runBound[0], 14);
    EXPECT_EQ(AllocateDataFileSpace(12 * 128, 0, kAnySegment), at(0, 299));
}

// The pages are zone blocks; the purge drops the unchanged ones it may read
// again and keeps the changed ones for the flush.
TEST_P(DataFileSpaceTest, BitmapPagesLiveInTheZoneAndThePurgeDropsTheCleanOnes) {
    std::vector<uint8_t> memory(1 << 20);
    ASSERT_TRUE(SetUpCacheZone(memory));
    DataFileLayout layout;
    layout.usedEnd = 2 * 4096 * 128;
    layout.pages = {test_support::MarkedPage(0, 4086), test_support::MarkedPage(20, 4096)};
    layout.pageAt = {test_support::kDataFileFirstPageAt, 1 << 19};
    Open(layout);
    const int32_t a = AllocateDataFileSpace(5 * 128, 0, kAnySegment);
    EXPECT_EQ(a, 4086 * 128);
    IsDataFileSpaceFree(1 << 19, 128);  // loads page 1 unchanged
    SegmentSpace& space = SegmentSpaceOf(1);
    ASSERT_EQ(space.pages.size(), 2u);
    for (const Handle page : space.pages) {
        ASSERT_TRUE(IsCacheZoneHandle(page));
        EXPECT_EQ(GetCacheHandleKind(page), kCacheKindSegmentBitmap);
    }
    EXPECT_EQ(GetCachePurgeHooks().purgeSegmentBitmaps, &PurgeSegmentBitmaps);
    EXPECT_GT(PurgeSegmentBitmaps(1 << 20), 0);
    EXPECT_NE(space.pages[0], 0u);  // changed: the flush's
    EXPECT_EQ(space.pages[1], 0u);
    // Read again from the file when needed.
    EXPECT_TRUE(IsDataFileSpaceFree(1 << 19, 20 * 128));
    EXPECT_FALSE(IsDataFileSpaceFree((1 << 19) + 20 * 128, 128));
    EXPECT_EQ(AllocateDataFileSpace(25 * 128, 0, kAnySegment), 4091 * 128);
    ResetDataFileSpace();
    EXPECT_TRUE(CheckCacheZone());
    TearDownCacheZone();
}

TEST_P(DataFileSpaceTest, NewBitmapPagesGetSpaceOfTheirOwn) {
    Open();
    // Past the units page 0 covers: a second page is made and placed at the
    // used end, rounded to 8 units.
    const int32_t a = AllocateDataFileSpace(4096 * 128, 0, kAnySegment);
    ASSERT_EQ(a, test_support::kDataFileUsedEnd);
    const SegmentSpace& space = SegmentSpaceOf(1);
    ASSERT_EQ(space.pageAddresses.size(), 2u);
    const uint32_t pageAt = space.pageAddresses[1];
    EXPECT_EQ(pageAt % (8 * 128), 0u);
    EXPECT_GE(int64_t(pageAt), int64_t(a) + 4096 * 128);
    EXPECT_EQ(TheDataFile().segments[0].size, int32_t(pageAt) + 512);
    EXPECT_TRUE(space.listChanged);
    EXPECT_FALSE(IsDataFileSpaceFree(int32_t(pageAt), 512));
    EXPECT_GE(FileLength(), int64_t(pageAt) + 512);
}

TEST_P(DataFileSpaceTest, SegmentsAreAddedAndLaidOutOnDisk) {
    DataFileLayout layout;
    layout.maximumSize = 1;  // a limit of 64 KB: no room for 100,000 bytes
    Open(layout);
    gSpaceTestAutomatic = true;
    const int32_t two = AllocateDataFileSpace(100000, 0, kAnySegment);
    ASSERT_NE(two, -1);
    EXPECT_EQ(two & 63, 1);
    ASSERT_EQ(TheDataFile().segments.size(), 2u);
    TheDataFile().segments[1].value3 = 1;
    const int32_t three = AllocateDataFileSpace(100000, 0, kAnySegment);
    ASSERT_NE(three, -1);
    EXPECT_EQ(three & 63, 2);
    EXPECT_EQ(AllocateDataFileSpace(200, 0, 3) & 63, 2);
    EXPECT_EQ(int32_t(uint32_t(three) & ~63u), NewSegmentUsedEnd(3));

    const bool n = Native();
    const char* names[] = {"data.Q7S", "data2.Q7S"};
    for (int32_t number = 2; number <= 3; ++number) {
        const std::vector<uint8_t> file = ReadWholeBytes(fFolder.Join(names[number - 2]));
        ASSERT_GE(file.size(), 18432u);
        EXPECT_EQ(LoadInOrder16(file.data(), n), number);
        EXPECT_EQ(LoadInOrder32(file.data() + 512, n), uint32_t(16896 + number - 1));
        EXPECT_EQ(LoadInOrder32(file.data() + 17408, n), 0u);
        const uint8_t* page = file.data() + 16896;
        for (int32_t block = 0; block < 160; ++block)
            EXPECT_EQ(mac::TestBitLsbFirst(page, uint32_t(block)), block < 137) << block;
    }
    // The header names the grown table; its third record holds the segment.
    const std::vector<uint8_t> data = ReadWholeBytes(fPath);
    EXPECT_EQ(LoadInOrder32(data.data() + kHeaderSegmentCountOffset, n), 3u);
    const uint32_t table = LoadInOrder32(data.data() + kHeaderSegmentTableOffset, n);
    ASSERT_EQ(table & 63, 0u);
    ASSERT_LT(table + 3 * 326, data.size());
    const uint8_t* third = data.data() + table + 2 * 326;
    EXPECT_EQ(LoadInOrder32(third + kDescriptorValue1Offset, n), 128u);
    EXPECT_EQ(LoadInOrder16(third + kDescriptorValue2Offset, n), 7);
    const std::string path(reinterpret_cast<const char*>(third + kDescriptorPathOffset + 1),
                           third[kDescriptorPathOffset]);
    EXPECT_EQ(path, fFolder.Join("data2.Q7S"));
    // The old table's place is free again, the new one's is not.
    EXPECT_TRUE(IsDataFileSpaceFree(test_support::kDataFileSegmentTableAt, 326));
    EXPECT_FALSE(IsDataFileSpaceFree(int32_t(table), 3 * 326));
}

TEST_P(DataFileSpaceTest, AddingNothingIsAFailureTheStoreSees) {
    DataFileLayout layout;
    layout.maximumSize = 1;
    Open(layout);
    gSpaceTestAutomatic = true;
    gSpaceTestVolumeFree = 67108863;
    EXPECT_EQ(AddDataSegment(), mac::dskFulErr);
    SetLastToolboxError(0);
    EXPECT_EQ(AllocateDataFileSpace(100000, 0, kAnySegment), -1);
    EXPECT_EQ(OSErr(LastToolboxError()), mac::dskFulErr);
    EXPECT_EQ(TheDataFile().segments.size(), 1u);
    EXPECT_EQ(gSpaceTestReports, std::vector<int16_t>{mac::dskFulErr});
    // The segment table gets no space either.
    uint32_t address = 0;
    EXPECT_FALSE(GetDataFileHooks().allocateSpace(100000, &address));
}

TEST_P(DataFileSpaceTest, GrowthFailuresKeepTheFileAndLoseNothing) {
    Open();
    // Growing writes its zeros, so that a failed write stands for a full disk.
    TheDataFile().reservationRefused = true;
    {
        // The state marker cannot be written: the file is not grown.
        mac::ScopedFileCallFailure cut(mac::FileCallKind::kWrite, 1, mac::dskFulErr, 1000);
        EXPECT_EQ(AllocateDataFileSpace(1000, 0, kAnySegment), -1);
    }
    EXPECT_EQ(FileLength(), test_support::kDataFileZeroBytes);
    EXPECT_EQ(StateOnDisk(), kDataFileClean);
    EXPECT_FALSE(IsDataFileMarkedDirty());
    EXPECT_EQ(TheDataFile().segments[0].size, test_support::kDataFileUsedEnd);
    {
        // The growth fails and the volume has no room: no block, no error.
        mac::ScopedFileCallFailure cut(mac::FileCallKind::kWrite, 2, mac::dskFulErr, 1000);
        gSpaceTestVolumeFree = 1000;
        gSpaceTestReports.clear();
        EXPECT_EQ(AllocateDataFileSpace(1000, 0, kAnySegment), -1);
        EXPECT_TRUE(gSpaceTestReports.empty());
    }
    EXPECT_EQ(StateOnDisk(), kDataFileWriting);
    EXPECT_TRUE(KeepsOriginalBytes());
    EXPECT_EQ(TheDataFile().segments[0].size, test_support::kDataFileUsedEnd);
    // A torn growth still leaves the old bytes; the block lies in what the
    // file took (the exact end, after the step failed).
    gSpaceTestVolumeFree = uint64_t(1) << 32;
    os::FailWritesAfter(1);
    const int32_t a = AllocateDataFileSpace(1000, 0, kAnySegment);
    os::FailWritesAfter(0);
    EXPECT_TRUE(KeepsOriginalBytes());
    if (a != -1) {
        EXPECT_EQ(a, test_support::kDataFileUsedEnd);
        EXPECT_GE(FileLength(), a + 1000);
    } else {
        EXPECT_TRUE(IsDataFileSpaceFree(test_support::kDataFileUsedEnd, 1000));
    }
}

TEST_P(DataFileSpaceTest, ReadErrorsOfBitmapPagesAreReported) {
    DataFileLayout layout;
    layout.usedEnd = 2 * 4096 * 128;
    layout.pages = {test_support::MarkedPage(0, 4096), test_support::MarkedPage(0, 10)};
    layout.pageAt = {test_support::kDataFileFirstPageAt, 1 << 19};
    Open(layout);
    {
        mac::ScopedFileCallFailure broken(mac::FileCallKind::kRead, 2, mac::ioErr, 2);
        EXPECT_EQ(AllocateDataFileSpace(128, 0, kAnySegment), -1);
    }
    EXPECT_EQ(gSpaceTestReports, std::vector<int16_t>{mac::ioErr});
    EXPECT_EQ(AllocateDataFileSpace(128, 0, kAnySegment), 4096 * 128 + 10 * 128);
    // A block beyond the bitmap is refused with -39 and reported.
    FreeDataFileSpace(3 * 4096 * 128, 128);
    EXPECT_EQ(DataFileSpaceError(), mac::eofErr);
}

TEST_P(DataFileSpaceTest, MemoryFailuresLeaveTheBitmapsConsistent) {
    for (int32_t n = 1; n <= 12; ++n) {
        ResetDataFileSpace();
        SetDataFileSpaceHooks(
            {SpaceTestInTransaction, nullptr, SpaceTestAutomatic, SpaceTestVolumeFree, SpaceTestReport, nullptr});
        test_support::CloseDataFile();
        Open();
        int32_t a = -1;
        {
            mac::ScopedAllocationFailure failing(n);
            a = AllocateDataFileSpace(4096 * 128, 0, kAnySegment);
        }
        if (a == -1) {
            EXPECT_TRUE(IsDataFileSpaceFree(test_support::kDataFileUsedEnd, 4096 * 128)) << n;
        } else {
            EXPECT_EQ(a, test_support::kDataFileUsedEnd) << n;
            EXPECT_FALSE(IsDataFileSpaceFree(a, 4096 * 128)) << n;
        }
        // Whatever happened, the next block does not overlap it.
        const int32_t b = AllocateDataFileSpace(128, 0, kAnySegment);
        ASSERT_NE(b, -1) << n;
        if (a != -1) {
            EXPECT_TRUE(b < a || b >= a + 4096 * 128) << n;
        }
    }
}

// The free counts kept as units change (frees included), and the first page a search looks
// at, agree at every step with the pages' bits counted afresh; blocks never
// overlap.
TEST_P(DataFileSpaceTest, KeptCountsMatchTheBitsThroughRandomAllocationsAndFrees) {
    DataFileLayout layout;
    layout.usedEnd = 3 * 4096 * 128;
    layout.pages = {test_support::MarkedPage(0, 4096), test_support::MarkedPage(0, 4000),
                    test_support::MarkedPage(100, 4096)};
    layout.pageAt = {test_support::kDataFileFirstPageAt, 1 << 19, 2 << 19};
    Open(layout);
    std::mt19937 gen(26);
    std::vector<std::pair<int32_t, int32_t>> blocks;
    for (int32_t step = 0; step < 3000; ++step) {
        if (!blocks.empty() && gen() % 3 == 0) {
            const size_t k = gen() % blocks.size();
            const size_t page = size_t(blocks[k].first / 128 / 4096);
            const bool counted = SegmentSpaceOf(1).freeCounts[page] >= 0 && SegmentSpaceOf(1).trailingFree[page] >= 0;
            FreeDataFileSpace(blocks[k].first, blocks[k].second);
            ASSERT_EQ(DataFileSpaceError(), mac::noErr);
            // A free keeps the counts, so the next search need not count the page again.
            if (counted) {
                ASSERT_GE(SegmentSpaceOf(1).freeCounts[page], 0) << step;
                ASSERT_GE(SegmentSpaceOf(1).trailingFree[page], 0) << step;
            }
            blocks.erase(blocks.begin() + std::ptrdiff_t(k));
        } else {
            const int32_t size = int32_t(1 + gen() % (30 * 128));
            // The first run long enough in the pages, when they are all
            // loaded (at every fourth step, which is enough to see a miss).
            const SegmentSpace& before = SegmentSpaceOf(1);
            const int32_t needed = (size + 127) / 128;
            int32_t firstFit = -1;
            if (step % 4 == 0 && std::find(before.pages.begin(), before.pages.end(), Handle(0)) == before.pages.end()) {
                for (int32_t u = 0, run = 0; u < int32_t(before.pages.size()) * 4096 && firstFit < 0; ++u) {
                    const uint8_t* bits = CacheHandleData(before.pages[size_t(u / 4096)]);
                    run = mac::TestBitLsbFirst(bits, uint32_t(u % 4096)) ? 0 : run + 1;
                    if (run == needed) firstFit = (u + 1 - needed) * 128;
                }
            }
            const int32_t a = AllocateDataFileSpace(size, 0, kAnySegment);
            ASSERT_NE(a, -1) << step;
            if (firstFit >= 0) {
                ASSERT_EQ(a, firstFit) << step;
            }
            for (const auto& [at, bytes] : blocks) ASSERT_TRUE(a + size <= at || a >= at + bytes) << step;
            blocks.emplace_back(a, size);
        }
        const SegmentSpace& space = SegmentSpaceOf(1);
        // A longer run never starts before a shorter one: the search raises
        // the remembered starts as a sorted run.
        ASSERT_TRUE(std::is_sorted(space.runStarts.begin(), space.runStarts.end())) << step;
        // No run of a remembered length starts before its unit (every
        // fourth step, over pages all loaded).
        if (step % 4 == 0 && std::find(space.pages.begin(), space.pages.end(), Handle(0)) == space.pages.end()) {
            const int32_t units = int32_t(space.pages.size()) * 4096;
            for (int32_t u = 0; u < units;) {
                const uint8_t* bits = CacheHandleData(space.pages[size_t(u / 4096)]);
                if (mac::TestBitLsbFirst(bits, uint32_t(u % 4096))) {
                    ++u;
                    continue;
                }
                const int32_t start = u;
                while (u < units && !mac::TestBitLsbFirst(CacheHandleData(space.pages[size_t(u / 4096)]),
                                                          uint32_t(u % 4096)))
                    ++u;
                for (int32_t n = 1; n <= std::min(u - start, kSpaceRememberedRuns); ++n)
                    ASSERT_LE(space.runStarts[size_t(n - 1)], start) << step << " length " << n;
            }
        }
        for (size_t p = 0; p < space.pages.size(); ++p) {
            if (space.pages[p] == 0) continue;
            const uint8_t* bits = CacheHandleData(space.pages[p]);
            int32_t used = 0;
            for (int32_t u = 0; u < 4096; ++u) used += mac::TestBitLsbFirst(bits, uint32_t(u)) ? 1 : 0;
            int32_t tail = 0;
            while (tail < 4096 && !mac::TestBitLsbFirst(bits, uint32_t(4095 - tail))) ++tail;
            if (space.freeCounts[p] >= 0) {
                ASSERT_EQ(space.freeCounts[p], 4096 - used) << step << " page " << p;
            }
            if (space.trailingFree[p] >= 0) {
                ASSERT_EQ(space.trailingFree[p], tail) << step << " page " << p;
            }
            if (int32_t(p) < space.firstOpenPage) {
                ASSERT_EQ(used, 4096) << step << " page " << p;
            }
            // A page passed by for its bound holds no run that long.
            if (p < space.runBound.size() && space.runBound[p] > 0) {
                ASSERT_LT(bits::LongestZeroRun(bits), space.runBound[p]) << step << " page " << p;
            }
            // The words a search skips are all in use.
            for (int32_t u = 0; p < space.fullWords.size() && u < 32 * space.fullWords[p]; ++u)
                ASSERT_TRUE(mac::TestBitLsbFirst(bits, uint32_t(u))) << step << " page " << p << " unit " << u;
        }
    }
}

// Requests mostly as long as the one before, as stored records make them,
// between frees of blocks anywhere (the last one among them) and of a
// bitmap page's worth: each is placed at the first run long enough, else at
// the used end, whether or not the last request ended it.
TEST_P(DataFileSpaceTest, RequestsAsLongAsTheLastOneAtTheEndTakeTheFirstFitAfterFrees) {
    Open();
    std::mt19937 gen(81);
    std::vector<std::pair<int32_t, int32_t>> blocks;
    const SegmentSpace& space = SegmentSpaceOf(1);
    int32_t checked = 0;
    for (int32_t step = 0; step < 6000; ++step) {
        const uint32_t draw = gen() % 16;
        if (!blocks.empty() && draw < 3) {
            const size_t k = draw == 0 ? blocks.size() - 1 : gen() % blocks.size();
            FreeDataFileSpace(blocks[k].first, blocks[k].second);
            ASSERT_EQ(DataFileSpaceError(), mac::noErr);
            blocks.erase(blocks.begin() + std::ptrdiff_t(k));
            continue;
        }
        const int32_t size = draw < 13 ? 200 : draw < 15 ? 300 : int32_t(1 + gen() % (40 * 128));
        const int32_t needed = (size + 127) / 128;
        const int32_t usedEnd = TheDataFile().segments[0].size;
        int32_t expected = -1;
        if (std::find(space.pages.begin(), space.pages.end(), Handle(0)) == space.pages.end()) {
            const int32_t pageCount = ((usedEnd + 127) / 128 + 4095) / 4096;
            const int32_t units = std::min(int32_t(space.pages.size()), pageCount) * 4096;
            for (int32_t u = 0, run = 0; u < units && expected < 0; ++u) {
                const uint8_t* bits = CacheHandleData(space.pages[size_t(u / 4096)]);
                run = mac::TestBitLsbFirst(bits, uint32_t(u % 4096)) ? 0 : run + 1;
                if (run == needed) expected = (u + 1 - needed) * 128;
            }
            if (expected < 0) expected = usedEnd;
        }
        const int32_t a = AllocateDataFileSpace(size, 0, kAnySegment);
        ASSERT_NE(a, -1) << step;
        if (expected >= 0) {
            ASSERT_EQ(a, expected) << step << ", " << size << " bytes";
            ++checked;
        }
        for (const auto& [at, bytes] : blocks) ASSERT_TRUE(a + size <= at || a >= at + bytes) << step;
        blocks.emplace_back(a, size);
    }
    EXPECT_GT(checked, 3000);
}

// Blocks of one length stored one after another, as records are, over
// bitmap pages and growths: each at the used end, its page's counts those
// of its bits, the page marked for the flush, the file past the margin; and
// the blocks a failed change placed so are free again, counted so.
TEST_P(DataFileSpaceTest, BlocksStoredOneAfterAnotherKeepTheBitsCountsAndUndo) {
    Open();
    const SegmentSpace& space = SegmentSpaceOf(1);
    const auto expectPageAgrees = [&](int32_t at, const char* when) {
        const size_t page = size_t(at / 128 / 4096);
        ASSERT_LT(page, space.pages.size()) << when;
        ASSERT_NE(space.pages[page], Handle(0)) << when;
        const uint8_t* bits = CacheHandleData(space.pages[page]);
        int32_t tail = 0;
        while (tail < 4096 && !mac::TestBitLsbFirst(bits, uint32_t(4095 - tail))) ++tail;
        if (space.freeCounts[page] >= 0) {
            ASSERT_EQ(space.freeCounts[page], 4096 - bits::CountSetBits(bits, 4096)) << when << " at " << at;
        }
        if (space.trailingFree[page] >= 0) {
            ASSERT_EQ(space.trailingFree[page], tail) << when << " at " << at;
        }
    };
    // Every page is in memory: the file is new.
    const auto FirstFit = [&](int32_t size, int32_t usedEnd) {
        const int32_t needed = (size + 127) / 128;
        const int32_t units = std::min<int32_t>(int32_t(space.pages.size()) * 4096, (usedEnd + 127) / 128);
        for (int32_t u = 0, run = 0; u < units; ++u) {
            run = mac::TestBitLsbFirst(CacheHandleData(space.pages[size_t(u / 4096)]), uint32_t(u % 4096)) ? 0 : run + 1;
            if (run == needed) return (u + 1 - needed) * 128;
        }
        return usedEnd;
    };
    for (const int32_t size : {200, 300, 129}) {
        for (int32_t n = 0; n < 2500; ++n) {
            const int32_t usedEnd = TheDataFile().segments[0].size;
            const size_t pages = space.pages.size();
            // The used end but where a new bitmap page, placed past the
            // block before, left a gap the block fits in.
            const int32_t fit = FirstFit(size, usedEnd);
            const int32_t a = AllocateDataFileSpace(size, 0, kAnySegment);
            ASSERT_EQ(a, fit) << size << " #" << n;
            if (a == usedEnd && space.pages.size() == pages) {
                ASSERT_EQ(TheDataFile().segments[0].size, usedEnd + (size + 127) / 128 * 128);
            }
            ASSERT_FALSE(IsDataFileSpaceFree(a, size));
            ASSERT_GE(FileLength(), int64_t(TheDataFile().segments[0].size) + 65536);
            const Handle page = space.pages[size_t(a / 128 / 4096)];
            ASSERT_NE(CacheHandleData(page)[kBitmapPageBytes] & kBitmapPageModified, 0);
            expectPageAgrees(a, "placed");
        }
    }
    const int32_t before = TheDataFile().segments[0].size;
    std::vector<int32_t> undone;
    {
        ChangeScope change;
        for (int32_t n = 0; n < 40; ++n) undone.push_back(AllocateDataFileSpace(200, 0, kAnySegment));
        change.Fail();
    }
    ASSERT_EQ(undone.front(), before);
    for (const int32_t a : undone) {
        EXPECT_TRUE(IsDataFileSpaceFree(a, 200)) << a;
        expectPageAgrees(a, "put back");
    }
    // Put back, the units are the first fit again.
    EXPECT_EQ(AllocateDataFileSpace(200, 0, kAnySegment), before);
}

// The store's requests (the data file's allocation hook): blocks mostly of
// one length one after another, frees among them, then the first segment
// shut to them, then a transaction. Each goes where the search puts it: the
// first fit in the first segment open to it, else that segment's used end;
// in a transaction, placed for real.
TEST_P(DataFileSpaceTest, TheStoresRequestsGoWhereTheSearchPutsThem) {
    Open();
    const auto allocate = GetDataFileHooks().allocateSpace;
    ASSERT_NE(allocate, nullptr);
    const auto place = [&](int32_t size) {
        uint32_t address = 0;
        return allocate(size, &address) ? int32_t(address) : -1;
    };
    SegmentSpace& space = SegmentSpaceOf(1);
    // The first segment's first run long enough, which may go on past the
    // used end to the end of its page; else the used end.
    const auto firstFit = [&](int32_t size) {
        const int32_t needed = std::max((size + 127) / 128, 1);
        const int32_t usedEnd = TheDataFile().segments[0].size;
        const int32_t pageCount = ((usedEnd + 127) / 128 + 4095) / 4096;
        const int32_t units = std::min(int32_t(space.pages.size()), pageCount) * 4096;
        for (int32_t u = 0, run = 0; u < units; ++u) {
            run =
                mac::TestBitLsbFirst(CacheHandleData(space.pages[size_t(u / 4096)]), uint32_t(u % 4096)) ? 0 : run + 1;
            if (run == needed) return (u + 1 - needed) * 128;
        }
        return usedEnd;
    };
    std::mt19937 gen(60);
    std::vector<std::pair<int32_t, int32_t>> blocks;
    for (int32_t step = 0; step < 3000; ++step) {
        const uint32_t draw = gen() % 16;
        if (!blocks.empty() && draw < 2) {
            const size_t k = draw == 0 ? blocks.size() - 1 : gen() % blocks.size();
            FreeDataFileSpace(blocks[k].first, blocks[k].second);
            blocks.erase(blocks.begin() + std::ptrdiff_t(k));
            continue;
        }
        const int32_t size = draw < 14 ? 200 : draw < 15 ? 129 : 0;
        const int32_t expected = firstFit(size);
        const int32_t a = place(size);
        ASSERT_EQ(a, expected) << step << ", " << size << " bytes";
        ASSERT_FALSE(IsDataFileSpaceFree(a, std::max(size, 1))) << step;
        blocks.emplace_back(a, std::max(size, 1));
    }
    // Shut, the first segment takes none; the one added takes them at its end.
    space.full = 1;
    gSpaceTestAutomatic = true;
    const int32_t firstEnd = TheDataFile().segments[0].size;
    const int32_t second = place(200);
    ASSERT_NE(second, -1);
    EXPECT_EQ(second & 63, 1);
    EXPECT_EQ(place(200), second + 256);
    EXPECT_EQ(TheDataFile().segments[0].size, firstEnd);
    // Open again, it takes them; in a transaction too, for real.
    space.full = 0;
    for (const bool inTransaction : {false, true}) {
        gSpaceTestInTransaction = inTransaction;
        const int32_t expected = firstFit(200);
        const int32_t a = place(200);
        EXPECT_EQ(a, expected) << inTransaction;
        EXPECT_FALSE(IsDataFileSpaceFree(a, 200)) << inTransaction;
    }
}

// A scripted run of growth and a new segment, cut at its n-th write (every
// later write fails) or torn there (that write and every later one stop
// half-way): a file read back that claims to be clean is byte for byte the
// file before the run.
TEST_P(DataFileSpaceTest, NoCutLeavesACleanFileThatChanged) {
    for (int32_t tear = 0; tear < 2; ++tear) {
        bool completed = false;
        for (int32_t n = 1; n <= 12; ++n) {
            ResetDataFileSpace();
            SetDataFileSpaceHooks(
                {SpaceTestInTransaction, nullptr, SpaceTestAutomatic, SpaceTestVolumeFree, SpaceTestReport, nullptr});
            test_support::CloseDataFile();
            for (const char* name : {"data.Q7S", "data2.Q7S"}) std::remove(fFolder.Join(name).c_str());
            Open();
            gSpaceTestAutomatic = true;
            if (tear)
                os::FailWritesAfter(n);
            else
                mac::FailFileCallAfter(mac::FileCallKind::kWrite, n, mac::dskFulErr, 100000);
            AllocateDataFileSpace(300000, 0, kAnySegment);
            TheDataFile().segments[0].value3 = 1;
            const int32_t last = AllocateDataFileSpace(100000, 0, kAnySegment);
            completed = last != -1 && (last & 63) == 1;
            mac::ClearFileCallFailures();
            os::FailWritesAfter(0);
            test_support::CloseDataFile();
            const std::vector<uint8_t> disk = ReadWholeBytes(fPath);
            ASSERT_GE(disk.size(), fOriginal.size());
            EXPECT_LT(int32_t(LoadInOrder32(disk.data(), Native())), 0) << n;
            if (StateOnDisk() == kDataFileClean) {
                EXPECT_TRUE(KeepsOriginalBytes()) << "tear " << tear << " write " << n;
            } else {
                EXPECT_EQ(StateOnDisk(), kDataFileWriting) << n;
            }
        }
        // The last cut came after the run's last write.
        EXPECT_TRUE(completed) << tear;
    }
}

TEST_P(DataFileSpaceTest, ASegmentThatCannotBeMadeIsNotUsed) {
    Open();
    // Growing writes its zeros, so that a failed write stands for a full disk.
    TheDataFile().reservationRefused = true;
    for (int32_t n = 1; n <= 8; ++n) {
        SetLastToolboxError(0);
        int16_t added = 0;
        {
            mac::ScopedFileCallFailure cut(mac::FileCallKind::kWrite, n, mac::dskFulErr, 1000);
            added = AddDataSegment();
        }
        ASSERT_EQ(added, -1) << n;
        EXPECT_EQ(TheDataFile().segments.size(), 1u) << n;
    }
    // The header and table on disk still name one segment.
    const std::vector<uint8_t> data = ReadWholeBytes(fPath);
    EXPECT_EQ(LoadInOrder32(data.data() + kHeaderSegmentCountOffset, Native()), 1u);
    EXPECT_EQ(LoadInOrder32(data.data() + kHeaderSegmentTableOffset, Native()),
              uint32_t(test_support::kDataFileSegmentTableAt));
    SetLastToolboxError(0);
    EXPECT_EQ(AddDataSegment(), 0);
    EXPECT_EQ(TheDataFile().segments.size(), 2u);
    EXPECT_EQ(AllocateDataFileSpace(100, 0, 2) & 63, 1);
}

TEST_P(DataFileSpaceTest, TheStateIsMarkedOnceUntilTheFileIsCleanAgain) {
    Open();
    {
        // Not on disk: the file stays clean in memory too, and says so.
        mac::ScopedFileCallFailure cut(mac::FileCallKind::kFlush, 1, mac::ioErr);
        EXPECT_EQ(MarkDataFileDirty(), mac::ioErr);
    }
    EXPECT_FALSE(IsDataFileMarkedDirty());
    EXPECT_EQ(MarkDataFileDirty(), mac::noErr);
    EXPECT_EQ(StateOnDisk(), kDataFileWriting);
    {
        // Marked already: nothing is written again.
        mac::ScopedFileCallFailure cut(mac::FileCallKind::kWrite, 1, mac::dskFulErr);
        EXPECT_EQ(MarkDataFileDirty(), mac::noErr);
    }
    // The flush's end makes it clean; in a transaction the mark is 7.
    SetDataFileState(kDataFileCleanInTransaction, kDataFileStateFlag);
    EXPECT_FALSE(IsDataFileMarkedDirty());
    gSpaceTestInTransaction = true;
    EXPECT_EQ(MarkDataFileDirty(), mac::noErr);
    EXPECT_EQ(StateOnDisk(), kDataFileWritingInTransaction);
    EXPECT_TRUE(KeepsOriginalBytes());
}

}  // namespace
