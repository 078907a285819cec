// Data segment file I/O and flush write accounting, over real segment files
// with the file layer's fault injection.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/core/DataSegmentIO.h"
#include "engine/core/FlushWriteAccounting.h"
#include "platform/toolbox/ByteOrder.h"
#include "platform/toolbox/FileManager.h"
#include "tests/support/TempFolder.h"
#include "toolbox/system/memory/CheckedMemory.h"

namespace {

// Checks segment file calls against real temporary files with known bytes, judging each by the
// shared error word, the file's mark and end, and the bytes read back. MakeSegments puts open
// files into the global data file context, the tests change that context directly to set up a
// case, and TearDown closes the files and resets the global state. Injected failures serve twice:
// they provoke errors, and they prove how many writes a call makes, since one write too many would
// report an error.
OSErr LastError() { return OSErr(LastToolboxError()); }

class DataSegmentIOTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(fFolder.Ok()); }

    // Pending failures are cleared first so that none can hit the closing calls, and the context
    // is replaced only after the loop has used its file numbers. The error word comes last, so
    // whatever the cleanup leaves in it does not reach the next test.
    void TearDown() override {
        mac::ClearFileCallFailures();
        for (const SegmentEntry& s : TheDataFile().segments) mac::FSClose(s.fileRef);
        TheDataFile() = DataFileContext{};
        ResetDataFileHooks();
        SetLastToolboxError(0);
    }

    // Segments of the given sizes, their bytes i & 0xFF, open read-write.
    void MakeSegments(const std::vector<int32_t>& sizes) {
        for (size_t i = 0; i < sizes.size(); ++i) {
            const std::string path = fFolder.Join("seg" + std::to_string(i));
            std::string bytes(size_t(sizes[i]), '\0');
            for (size_t k = 0; k < bytes.size(); ++k) bytes[k] = char(k & 0xFF);
            ASSERT_TRUE(WriteWholeFile(path, bytes));
            SegmentEntry entry;
            entry.size = sizes[i];
            entry.path[0] = uint8_t(path.size());
            std::memcpy(entry.path + 1, path.data(), path.size());
            ASSERT_EQ(mac::OpenFileByPath(path.c_str(), mac::fsRdWrPerm, &entry.fileRef), mac::noErr);
            // Reached only after a successful open, so TearDown closes no number that was never
            // opened. A failed assertion above leaves this helper, not the test that called it.
            TheDataFile().segments.push_back(entry);
        }
    }

    // Counts from 0, while currentSegment in the context counts from 1: Ref(1) belongs to
    // currentSegment 2.
    int16_t Ref(size_t segment) const { return TheDataFile().segments[segment].fileRef; }

    int64_t Mark(int16_t ref) const {
        int64_t mark = -1;
        mac::GetFPos(ref, &mark);
        return mark;
    }

    int64_t End(int16_t ref) const {
        int64_t end = -1;
        mac::GetEOF(ref, &end);
        return end;
    }

    std::vector<uint8_t> ReadBack(int16_t ref, int64_t at, int32_t count) const {
        std::vector<uint8_t> out(static_cast<size_t>(count));
        mac::SetFPos(ref, mac::fsFromStart, at);
        // count goes in as the bytes wanted and comes back as the bytes read, so a short read
        // gives a shorter vector. The mark moves, so a test must check it before it reads back.
        mac::FSRead(ref, &count, out.data());
        out.resize(size_t(count));
        return out;
    }

    TempFolder fFolder{"datasegment"};
};

TEST_F(DataSegmentIOTest, DataAddressSelectsSegmentAndPosition) {
    MakeSegments({1000, 1000, 1000});
    // Segment bits 1 and position 64, plus 8.
    SeekDataSegment(65, 8);
    EXPECT_EQ(LastError(), mac::noErr);
    EXPECT_EQ(TheDataFile().currentSegment, 2);
    EXPECT_EQ(TheDataFile().currentDataFile, Ref(1));
    EXPECT_EQ(Mark(Ref(1)), 72);

    // Segment bits 5 with three segments: nothing moves.
    SeekDataSegment(5, 0);
    EXPECT_EQ(LastError(), mac::eofErr);
    EXPECT_EQ(TheDataFile().currentSegment, 2);

    uint8_t bytes[4] = {};
    // 128 + 2 is position 128 in the third segment; with the offset 4 the read starts at 132, and
    // each byte equals its offset.
    EXPECT_EQ(ReadDataAt(bytes, 128 + 2, 4, 4, true), mac::noErr);
    EXPECT_EQ(bytes[0], 132);
    EXPECT_EQ(bytes[3], 135);
    // Address 9 is out of range like 5. Read as segment bits 1 at position 8 it would succeed, so
    // the segment bits take in more than the lowest three.
    EXPECT_EQ(ReadDataAt(bytes, 9, 0, 4, true), mac::eofErr);
}

TEST_F(DataSegmentIOTest, SeekJustPastTheEndGrowsTheCurrentSegment) {
    MakeSegments({1000});
    SeekDataSegment(0, 1100);
    EXPECT_EQ(LastError(), mac::noErr);
    // The file grows by 512 from its old end, 1000 + 512 = 1512, not just to the 1100 asked for;
    // the mark alone goes to 1100.
    EXPECT_EQ(End(Ref(0)), 1512);
    EXPECT_EQ(Mark(Ref(0)), 1100);
    const std::vector<uint8_t> grown = ReadBack(Ref(0), 1000, 512);
    EXPECT_EQ(grown, std::vector<uint8_t>(512, 0));

    // Beyond size + 512 the end of file is reported.
    SeekDataSegment(0, 5000);
    EXPECT_EQ(LastError(), mac::eofErr);
    EXPECT_EQ(End(Ref(0)), 1512);
}

// Where the file system reserves space, growing writes nothing: the bytes
// before stay, the new ones read back as zeros, the end is exact and the
// mark there.
TEST_F(DataSegmentIOTest, ExtendFileReservesTheSpaceWithoutWriting) {
    MakeSegments({1000});
    const std::vector<uint8_t> before = ReadBack(Ref(0), 0, 1000);
    {
        // The first write would report dskFulErr, so noErr after both calls proves that they grew
        // the file without writing.
        mac::ScopedFileCallFailure failure(mac::FileCallKind::kWrite, 1, mac::dskFulErr);
        ExtendFile(Ref(0), 1001);
        EXPECT_EQ(LastError(), mac::noErr);
        ExtendFile(Ref(0), 300000);
        EXPECT_EQ(LastError(), mac::noErr);
    }
    ASSERT_FALSE(TheDataFile().reservationRefused) << "the test folder's file system reserves no space";
    EXPECT_EQ(End(Ref(0)), 300000);
    EXPECT_EQ(Mark(Ref(0)), 300000);
    EXPECT_EQ(ReadBack(Ref(0), 0, 1000), before);
    EXPECT_EQ(ReadBack(Ref(0), 1000, 299000), std::vector<uint8_t>(299000, 0));
    ExtendFile(Ref(0), 10);  // never shrinks
    EXPECT_EQ(LastError(), mac::noErr);
    EXPECT_EQ(End(Ref(0)), 300000);
}

// Where it refuses, zeros are written in whole blocks and the end set.
TEST_F(DataSegmentIOTest, ExtendFileWritesWholeZeroBlocksThenSetsTheEnd) {
    MakeSegments({1000});
    TheDataFile().reservationRefused = true;
    {
        // One block: a second write would fail.
        mac::ScopedFileCallFailure failure(mac::FileCallKind::kWrite, 2, mac::dskFulErr);
        ExtendFile(Ref(0), 1001);
        EXPECT_EQ(LastError(), mac::noErr);
        // A whole block reaches past the one byte needed, so an end of exactly 1001 shows that it
        // is set after the write.
        EXPECT_EQ(End(Ref(0)), 1001);
    }
    {
        // Three blocks in one write.
        mac::ScopedFileCallFailure failure(mac::FileCallKind::kWrite, 2, mac::dskFulErr);
        ExtendFile(Ref(0), 2025);
        EXPECT_EQ(LastError(), mac::noErr);
        EXPECT_EQ(End(Ref(0)), 2025);
        EXPECT_EQ(ReadBack(Ref(0), 1001, 1024), std::vector<uint8_t>(1024, 0));
    }
    {
        // Without memory for one block of all, block by block: the second write fails.
        mac::ScopedAllocationFailure noMemory(1);
        mac::ScopedFileCallFailure failure(mac::FileCallKind::kWrite, 2, mac::dskFulErr);
        // The failed allocation forces single blocks. 975 more bytes need more than one, so the
        // second write meets the failure and its error is reported.
        ExtendFile(Ref(0), 3000);
        EXPECT_EQ(LastError(), mac::dskFulErr);
    }
    ExtendFile(Ref(0), 10);  // never shrinks
    EXPECT_EQ(LastError(), mac::noErr);
    // The failed growth may have left its first block behind, so only a lower bound holds here.
    EXPECT_GE(End(Ref(0)), 2025);
}

TEST_F(DataSegmentIOTest, TransientErrorsAreRetriedOnceOthersReported) {
    MakeSegments({1000});
    struct Case {
        mac::FileCallKind kind;
        OSErr error;
        int32_t times;
        OSErr expected;
        // Counts retries that succeeded: when the second try fails as well, the counter stays
        // where it was.
        int32_t retries;
    };
    // Only ioErr gets a second try; eofErr and dskFulErr are final at once. The read rows must
    // come before the write rows, which overwrite bytes 100 to 107 that the reads check.
    const Case cases[] = {
        {mac::FileCallKind::kRead, mac::ioErr, 1, mac::noErr, 1},
        {mac::FileCallKind::kRead, mac::ioErr, 2, mac::ioErr, 0},
        {mac::FileCallKind::kRead, mac::eofErr, 1, mac::eofErr, 0},
        {mac::FileCallKind::kWrite, mac::ioErr, 1, mac::noErr, 1},
        {mac::FileCallKind::kWrite, mac::ioErr, 2, mac::ioErr, 0},
        {mac::FileCallKind::kWrite, mac::dskFulErr, 1, mac::dskFulErr, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.kind) * 1000 + c.error * 10 + c.times);
        const int32_t retriesBefore = TheDataFile().ioRetryCount;
        mac::SetFPos(Ref(0), mac::fsFromStart, 100);
        mac::ScopedFileCallFailure failure(c.kind, 1, c.error, c.times);
        uint8_t bytes[8] = {1, 2, 3, 4, 5, 6, 7, 8};
        if (c.kind == mac::FileCallKind::kRead)
            ReadFileChecked(bytes, 8, Ref(0));
        else
            WriteFileChecked(bytes, 8, Ref(0));
        EXPECT_EQ(LastError(), c.expected);
        EXPECT_EQ(TheDataFile().ioRetryCount - retriesBefore, c.retries);
        if (c.expected == mac::noErr) {
            // The retry starts where the first try did.
            EXPECT_EQ(Mark(Ref(0)), 108);
            if (c.kind == mac::FileCallKind::kRead) {
                EXPECT_EQ(bytes[0], 100);
            }
        }
    }

    // A retried read by data address restores its position too.
    uint8_t bytes[2] = {};
    {
        mac::ScopedFileCallFailure once(mac::FileCallKind::kRead, 1, mac::ioErr);
        EXPECT_EQ(ReadDataAt(bytes, 192, 1, 2, true), mac::noErr);
        EXPECT_EQ(bytes[0], 193);
    }
    // The raw read tries once.
    mac::ScopedFileCallFailure once(mac::FileCallKind::kRead, 1, mac::ioErr);
    ReadFileRaw(bytes, 2, Ref(0));
    EXPECT_EQ(LastError(), mac::ioErr);
}

// Bytes within the recorded size are read where they lie, the retry as a
// seek's; others take the seek, which knows the file's end.
TEST_F(DataSegmentIOTest, StoredDataIsReadInPlaceOrAfterASeek) {
    MakeSegments({1000});
    struct Case {
        const char* what;
        int32_t recorded;
        int32_t offset;
        OSErr injected;
        int32_t times;
        OSErr expected;
        int32_t retries;
        bool stored;
    };
    const Case cases[] = {
        {"within", 1000, 100, mac::noErr, 0, mac::noErr, 0, true},
        {"past the recorded size, in the file", 500, 600, mac::noErr, 0, mac::noErr, 0, false},
        {"past the file", 1000, 5000, mac::noErr, 0, mac::eofErr, 0, false},
        {"the file shorter than recorded", 2000, 996, mac::noErr, 0, mac::eofErr, 0, true},
        {"a transient error", 1000, 100, mac::ioErr, 1, mac::noErr, 1, true},
        {"a lasting error", 1000, 100, mac::ioErr, 2, mac::ioErr, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TheDataFile().segments[0].size = c.recorded;
        // Only the recorded size decides. 996 + 8 = 1004 lies within 2000 and counts as stored
        // though the file ends at 1000; 600 + 8 lies beyond 500 and does not, though the file has
        // the bytes.
        EXPECT_EQ(IsStoredData(0, c.offset, 8), c.stored);
        mac::SetFPos(Ref(0), mac::fsFromStart, 0);
        const int32_t retriesBefore = TheDataFile().ioRetryCount;
        mac::ScopedFileCallFailure failure(mac::FileCallKind::kRead, 1, c.injected, c.times);
        uint8_t bytes[8] = {};
        EXPECT_EQ(ReadStoredData(bytes, 0, c.offset, 8), c.expected);
        EXPECT_EQ(LastError(), c.expected);
        EXPECT_EQ(TheDataFile().ioRetryCount - retriesBefore, c.retries);
        if (c.expected == mac::noErr) {
            // The pattern repeats every 256 bytes: at offset 600 the file holds 600 - 512 = 88.
            EXPECT_EQ(bytes[0], uint8_t(c.offset));
            EXPECT_EQ(bytes[7], uint8_t(c.offset + 7));
            EXPECT_EQ(Mark(Ref(0)), c.offset + 8);
        }
    }
}

TEST_F(DataSegmentIOTest, ZeroCountWriteLeavesTheErrorWord) {
    MakeSegments({100});
    SetLastToolboxError(uint16_t(mac::ioErr));
    WriteFileChecked("x", 0, Ref(0));
    EXPECT_EQ(LastError(), mac::ioErr);
    EXPECT_EQ(End(Ref(0)), 100);

    const int16_t ref = Ref(0);
    // A successful close does overwrite the old ioErr; closing the same number again is an error,
    // not ignored.
    CloseFileChecked(ref);
    EXPECT_EQ(LastError(), mac::noErr);
    CloseFileChecked(ref);
    EXPECT_EQ(LastError(), mac::rfNumErr);
    // The file is closed already, so its entry must go before TearDown would close the same number
    // again.
    TheDataFile().segments.clear();
}

TEST_F(DataSegmentIOTest, TypedWritesFollowTheFilesByteOrder) {
    MakeSegments({0});
    // true puts the low byte first, false the high byte first; each write goes on at the mark,
    // giving 4 + 4 + 2 + 2 = 12 bytes.
    WriteLongToFile(0x01020304, Ref(0), true);
    WriteLongToFile(0x01020304, Ref(0), false);
    WriteWordToFile(0x0506, Ref(0), true);
    WriteWordToFile(0x0506, Ref(0), false);
    const std::vector<uint8_t> expected{4, 3, 2, 1, 1, 2, 3, 4, 6, 5, 5, 6};
    EXPECT_EQ(ReadBack(Ref(0), 0, 12), expected);
}

TEST_F(DataSegmentIOTest, DataFileStateIsWrittenAtOffsetFourAndFlushed) {
    MakeSegments({64, 64});
    TheDataFile().header[5] = 0x77;
    // The header in memory is little-endian, 02 01 here; with native false the file gets 01 02, so
    // the number is swapped on its way out.
    mac::StoreLE16(TheDataFile().header + kHeaderWorkNumberOffset, 0x0102);
    TheDataFile().native = false;
    SetDataFileState(7, 0xFF);
    EXPECT_EQ(LastError(), mac::noErr);
    EXPECT_EQ(TheDataFile().currentSegment, 1);
    EXPECT_EQ(TheDataFile().header[kHeaderStateOffset], 7);
    // The state byte, the unused byte and the work number in the file's order.
    EXPECT_EQ(ReadBack(Ref(0), 4, 4), (std::vector<uint8_t>{0x07, 0x77, 0x01, 0x02}));

    // The first flush passes and the second fails, so ioErr proves that one state change flushes
    // more than once, here with two segments open, and reports a late failure too.
    mac::ScopedFileCallFailure flush(mac::FileCallKind::kFlush, 2, mac::ioErr);
    SetDataFileState(6, 0);
    EXPECT_EQ(LastError(), mac::ioErr);
}

uint32_t gAllocatedAt = 0;
int16_t gErrorFlag = 0;

// The hooks are plain functions, so what they answer and record lives in globals. This one ignores
// the size asked for and gives the address the test has set.
bool AllocateAt(int32_t, uint32_t* address) {
    *address = gAllocatedAt;
    return true;
}

void RaiseFlag(int16_t value) { gErrorFlag = value; }

TEST_F(DataSegmentIOTest, SegmentTableGetsItsSpaceAndTheHeaderIsRewritten) {
    MakeSegments({4096, 2048});
    DataFileContext& data = TheDataFile();
    data.segments[0].value1 = 11;
    data.segments[0].value2 = 22;
    data.segments[0].value3 = 33;
    mac::StoreLE32(data.header + kHeaderSegmentTableOffset, kUnsetDataAddress2);
    gAllocatedAt = 1024;  // segment 1, position 1024
    SetDataFileHooks({AllocateAt, RaiseFlag, nullptr, nullptr});
    // Two segments at 326 bytes each; the second descriptor follows the first directly.
    EXPECT_EQ(SegmentTableSize(), 652);

    SaveSegmentTable();
    EXPECT_EQ(LastError(), mac::noErr);
    const std::vector<uint8_t> table = ReadBack(Ref(0), 1024, 652);
    // Stops the test on a short read, because the loads below would run past the vector's end.
    ASSERT_EQ(table.size(), 652u);
    EXPECT_EQ(mac::LoadLE32(table.data() + kDescriptorSizeOffset), 4096u);
    EXPECT_EQ(mac::LoadLE32(table.data() + kDescriptorValue1Offset), 11u);
    EXPECT_EQ(mac::LoadLE16(table.data() + kDescriptorValue2Offset), 22u);
    EXPECT_EQ(mac::LoadLE32(table.data() + kDescriptorValue3Offset), 33u);
    EXPECT_EQ(std::memcmp(table.data() + kDescriptorPathOffset, data.segments[0].path, 256), 0);
    EXPECT_EQ(mac::LoadLE32(table.data() + kSegmentDescriptorSize), 2048u);
    // The header carries the new address.
    EXPECT_EQ(mac::LoadLE32(ReadBack(Ref(0), kHeaderSegmentTableOffset, 4).data()), 1024u);

    // Without memory for the block nothing is written and the flag goes up.
    gErrorFlag = 0;
    mac::ScopedAllocationFailure noMemory(1);
    SaveSegmentTable();
    EXPECT_EQ(LastError(), mac::memFullErr);
    EXPECT_EQ(gErrorFlag, 1);
}

Handle gDirectory = 0;
Handle Directory() { return gDirectory; }

TEST_F(DataSegmentIOTest, TableDirectoryIsWrittenInTheFilesOrderAndKeptInMachineOrder) {
    MakeSegments({1024});
    TheDataFile().native = false;
    mac::StoreLE32(TheDataFile().header + kHeaderDirectoryOffset, 256);
    gDirectory = mac::NewHandleClear(kTableDirectoryHeaderSize + 2 * kTableDirectoryEntrySize);
    mac::StoreLE16(mac::HandleData(gDirectory), 2);
    SetDataFileHooks({nullptr, nullptr, Directory, nullptr});
    SaveTableDirectory();
    EXPECT_EQ(LastError(), mac::noErr);
    EXPECT_EQ(ReadBack(Ref(0), 256, 2), (std::vector<uint8_t>{0, 2}));
    // The block in memory still reads as 2, so the swap made for the file must not stay in it.
    EXPECT_EQ(mac::LoadLE16(mac::HandleData(gDirectory)), 2);

    // A count the handle cannot hold is refused.
    mac::StoreLE16(mac::HandleData(gDirectory), 3);
    SaveTableDirectory();
    EXPECT_EQ(LastError(), mac::paramErr);
    mac::DisposeHandle(gDirectory);
}

TEST_F(DataSegmentIOTest, FlushWritesAreCountedWhateverTheOutcome) {
    MakeSegments({0});
    // TearDown does not reset these counters, so the test starts them itself.
    SetFlushByteCounter(0);
    SetFlushDataWritten(0);
    const uint8_t bytes[100] = {};
    WriteFlushData(bytes, 8, Ref(0));
    WriteFlushData(bytes, 100, Ref(0));
    WriteFlushData(bytes, 0, Ref(0));
    EXPECT_EQ(FlushByteCounter(), 108u);
    EXPECT_EQ(FlushDataWritten(), 1);
    EXPECT_EQ(End(Ref(0)), 108);

    mac::ScopedFileCallFailure failure(mac::FileCallKind::kWrite, 1, mac::dskFulErr);
    WriteFlushData(bytes, 10, Ref(0));
    EXPECT_EQ(LastError(), mac::dskFulErr);
    // The failed write still counts its 10 bytes, 108 + 10.
    EXPECT_EQ(FlushByteCounter(), 118u);

    // The second argument is in sixtieths of a second, so 60 is one second; 0 gives 0 instead of a
    // division by zero.
    EXPECT_EQ(FlushBytesPerSecond(600, 60), 600u);
    EXPECT_EQ(FlushBytesPerSecond(600, 0), 0u);
}

}  // namespace
