// The buffered file stream over real temporary files: what reaches the disk
// and when, readers beside a writer, buffer sizes, direct transfers, errors
// kept and reported, and the searches.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/os/Files.h"
#include "platform/toolbox/Memory.h"
#include "tests/support/FileKinds.h"
#include "tests/support/PathText.h"
#include "tests/support/TempFolder.h"
#include "toolbox/files/VFile.h"
#include "toolbox/files/VFileStream.h"

namespace {

using test_support::Text;

// Runs streams over real files in a temporary folder and compares what the stream reports with
// what is on disk. Forced write failures are a setting outside the fixture, so TearDown switches
// them off; a test that stopped early would otherwise make the writes of later tests fail.
class VFileStreamTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(fTemp.Ok());
        fDir = fTemp.Path();
    }
    void TearDown() override { os::FailWritesAfter(0); }
    std::string Make(const std::string& name, const std::string& content) {
        std::string p = fDir + "/" + name;
        WriteWholeFile(p, content);
        return p;
    }
    static std::string Content(const std::string& path) { return ReadWholeFile(path); }
    TempFolder fTemp{"vfilestream"};
    std::string fDir;
};

TEST_F(VFileStreamTest, RewritingInsideTheBufferNeedsNoFlush) {
    std::string path = Make("three.bin", "");
    VFile file(Text(path));
    VFileStream stream(&file, false);
    ASSERT_EQ(stream.OpenWriting(), kStreamNoErr);
    EXPECT_EQ(stream.PutData("abc", 3), kStreamNoErr);
    EXPECT_EQ(stream.SetPos(0), kStreamNoErr);
    EXPECT_EQ(stream.PutData("Z", 1), kStreamNoErr);
    // Z replaced the a at position 0, so the fill stays at 3 although four bytes were put. The
    // position follows the last write and is 1.
    EXPECT_EQ(stream.GetBufferFill(), 3u);
    EXPECT_EQ(Content(path), "");           // still in the buffer
    EXPECT_EQ(file.GetSize(kDataFork), 3);  // the file counts what its stream holds
    EXPECT_EQ(stream.GetPos(), 1);
    EXPECT_EQ(stream.CloseWriting(true), kFileNoErr);
    EXPECT_EQ(Content(path), "Zbc");
    EXPECT_EQ(file.GetState(), kPathExists);  // the stream opened it and closed it
    EXPECT_EQ(file.GetAttachedStream(), nullptr);
    EXPECT_EQ(stream.GetError(), kStreamErrNotOpen);
}

TEST_F(VFileStreamTest, AReaderSeesTheWritersPendingBytes) {
    std::string path = Make("shared.bin", "");
    VFile file(Text(path));
    VFileStream writer(&file, false);
    ASSERT_EQ(writer.OpenWriting(), kStreamNoErr);
    ASSERT_EQ(writer.PutData("hello", 5), kStreamNoErr);
    VFileStream other(&file, false);
    // A file takes one writing stream at a time; a reading stream beside it is allowed, as the
    // next one shows.
    EXPECT_EQ(other.OpenWriting(), kStreamErrAlreadyOpen);
    EXPECT_EQ(Content(path), "");
    VFileStream reader(&file, false);
    ASSERT_EQ(reader.OpenReading(), kStreamNoErr);
    char buffer[5] = {};
    int32_t count = 5;
    EXPECT_EQ(reader.GetData(buffer, &count), kStreamNoErr);
    // The disk was still empty before the reader opened, so the writer's buffer must have been
    // written out for it.
    EXPECT_EQ(std::string(buffer, 5), "hello");
    // The writer goes on where it was.
    ASSERT_EQ(writer.PutData(" world", 6), kStreamNoErr);
    EXPECT_EQ(reader.CloseReading(), kStreamNoErr);
    EXPECT_EQ(writer.CloseWriting(false), kStreamNoErr);
    EXPECT_EQ(Content(path), "hello world");
}

TEST_F(VFileStreamTest, DestructionWithoutCloseKeepsWhatWasWritten) {
    std::string path = Make("kept.bin", "");
    VFile file(Text(path));
    {
        // The stream leaves scope without a close. Its destructor must write the buffer, close the
        // file it opened itself and detach from it, or the file would keep a pointer to a dead
        // stream.
        VFileStream stream(&file, false);
        ASSERT_EQ(stream.OpenWriting(), kStreamNoErr);
        ASSERT_EQ(stream.PutLong(0x01020304), kStreamNoErr);
    }
    // PutLong stores the low byte first, so 0x01020304 becomes 04 03 02 01.
    EXPECT_EQ(Content(path), std::string("\x04\x03\x02\x01", 4));
    EXPECT_EQ(file.GetState(), kPathExists);
    EXPECT_EQ(file.GetAttachedStream(), nullptr);
}

TEST_F(VFileStreamTest, ReadingBuffersAreCutToTheFile) {
    std::string small = Make("ten.bin", "0123456789");
    VFile file(Text(small));
    VFileStream stream(&file, false);
    ASSERT_EQ(stream.OpenReading(), kStreamNoErr);
    EXPECT_EQ(stream.GetBufferCapacity(), 10u);
    EXPECT_EQ(stream.OpenReading(), kStreamErrAlreadyOpen);
    // Going past the end while reading reports an error but still moves the position. A later move
    // back inside the file works again.
    EXPECT_EQ(stream.SetPos(20), kStreamErrEndOfData);
    EXPECT_EQ(stream.GetPos(), 20);
    EXPECT_EQ(stream.SetPos(8), kStreamNoErr);
    char buffer[4] = {};
    // The count goes in as the bytes wanted and comes back as the bytes read: from 8 in a 10-byte
    // file only 2 of the 4 remain, and those are still delivered.
    int32_t count = 4;
    EXPECT_EQ(stream.GetData(buffer, &count), kStreamErrEndOfData);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(std::string(buffer, 2), "89");
    EXPECT_EQ(stream.OpenWriting(), kStreamErrAlreadyOpen);
    // Closing in the wrong mode is refused and leaves the stream open, so CloseReading still
    // succeeds after it.
    EXPECT_EQ(stream.CloseWriting(false), kStreamErrNotWriting);
    EXPECT_EQ(stream.CloseReading(), kFileNoErr);

    Make("empty.bin", "");
    VFile empty(Text(fDir + "/empty.bin"));
    VFileStream none(&empty, false);
    EXPECT_EQ(none.OpenReading(), kStreamNoErr);
    // An empty file needs no buffer, and opening it is no error.
    EXPECT_EQ(none.GetBufferCapacity(), 0u);
    EXPECT_EQ(none.CloseReading(), kFileNoErr);

    // Without any memory for a buffer a non-empty file cannot be read.
    ASSERT_EQ(file.Open(kFileOpenRead), kFileNoErr);
    {
        VFileStream starved(&file, false);
        // The file was opened before allocations began to fail, so the error comes from the
        // stream's own opening.
        mac::ScopedAllocationFailure fail(1);
        mac::FailAllAllocations(true);
        EXPECT_EQ(starved.OpenReading(), kStreamErrMemory);
    }
    EXPECT_EQ(file.GetState(), kFileStateRead);  // not the stream's to close
    EXPECT_EQ(file.Close(true), kFileNoErr);

    // Without a file both openings fail, but each with its own code.
    VFileStream orphan(nullptr, false);
    EXPECT_EQ(orphan.OpenReading(), kStreamErrMissing);
    EXPECT_EQ(orphan.OpenWriting(), kStreamErrCannotOpenFile);
}

TEST_F(VFileStreamTest, LargeTransfersBypassTheBuffer) {
    std::string big;
    // The pattern repeats every 251 bytes, which divides no power of two, so a block written at
    // the wrong place would not match by chance.
    for (int i = 0; i < 100000; ++i) big.push_back(char(i % 251));
    std::string path = Make("big.bin", "");
    VFile file(Text(path));
    {
        VFileStream writer(&file, false);
        ASSERT_EQ(writer.OpenWriting(), kStreamNoErr);
        ASSERT_EQ(writer.PutData("head", 4), kStreamNoErr);
        // The 4 pending bytes have to reach the disk before the large block, or the block would
        // land ahead of them.
        ASSERT_EQ(writer.PutData(big.data(), int32_t(big.size())), kStreamNoErr);
        ASSERT_EQ(writer.PutData("tail", 4), kStreamNoErr);
        // 4 + 100000 + 4 bytes, with the tail counted before the stream is closed.
        EXPECT_EQ(writer.GetSize(), 100008);
        EXPECT_EQ(writer.CloseWriting(true), kStreamNoErr);
    }
    EXPECT_EQ(Content(path), "head" + big + "tail");

    VFileStream reader(&file, false);
    ASSERT_EQ(reader.OpenReading(), kStreamNoErr);
    char head[4];
    int32_t count = 4;
    ASSERT_EQ(reader.GetData(head, &count), kStreamNoErr);
    // Remembered to show that the large read goes straight to the caller's memory and leaves the
    // buffer's fill unchanged, while the position still advances to 100004.
    uint32_t fill = reader.GetBufferFill();
    std::string back(big.size(), '\0');
    count = int32_t(back.size());
    ASSERT_EQ(reader.GetData(back.data(), &count), kStreamNoErr);
    EXPECT_EQ(back, big);
    EXPECT_EQ(reader.GetBufferFill(), fill);
    EXPECT_EQ(reader.GetPos(), 100004);
    EXPECT_EQ(reader.CloseReading(), kFileNoErr);
}

TEST_F(VFileStreamTest, AFailedFlushIsKeptAndReported) {
    std::string path = Make("full.bin", "");
    VFile file(Text(path));
    VFileStream stream(&file, false);
    ASSERT_EQ(stream.OpenWriting(), kStreamNoErr);
    ASSERT_EQ(stream.PutData("abcdef", 6), kStreamNoErr);
    // 1 makes the next write fail, and 0 turns the failures off again.
    os::FailWritesAfter(1);
    EXPECT_EQ(stream.Flush(), kFileErrDiskFull);
    os::FailWritesAfter(0);
    // Writes would work again by now, but the stream keeps its first error and refuses more data,
    // since bytes before these were lost.
    EXPECT_EQ(stream.PutData("g", 1), kFileErrDiskFull);
    // Reporting the kept error again adds no second entry. Entries are counted from 1.
    ASSERT_EQ(stream.GetErrorStack().Count(), 1);
    EXPECT_EQ(stream.GetErrorStack().GetError(1)->GetCode(), kFileErrDiskFull);
    // Closing still returns the kept error, yet the file does get closed.
    EXPECT_EQ(stream.CloseWriting(true), kFileErrDiskFull);
    EXPECT_EQ(file.GetState(), kPathExists);
}

TEST_F(VFileStreamTest, SearchesLookPastTheBufferWithoutMoving) {
    std::string content(5000, '.');
    content[3000] = 'X';
    // Words and longs are stored low byte first, so 34 12 is 0x1234. The long further on also
    // contains 34 12, but the search must stop at the first match.
    content[4000] = '\x34';
    content[4001] = '\x12';
    content.replace(4500, 4, "\x78\x56\x34\x12");
    std::string path = Make("find.bin", content);
    VFile file(Text(path));
    VFileStream stream(&file, false);
    ASSERT_EQ(stream.OpenReading(), kStreamNoErr);
    // With 16 bytes of buffer, the marks at 3000 and beyond can only be found by reading more of
    // the file.
    ASSERT_EQ(stream.SetBufferSize(16), kStreamNoErr);
    char first[4];
    int32_t count = 4;
    ASSERT_EQ(stream.GetData(first, &count), kStreamNoErr);
    // Results count from 1, so offset 3000 gives 3001 and 0 is free to mean not found.
    EXPECT_EQ(stream.FindByte('X'), 3001);
    // The search begins at the current position 4, which gives 5; from the start of the file it
    // would give 1.
    EXPECT_EQ(stream.FindByte('.'), 5);
    EXPECT_EQ(stream.FindByte('?'), 0);
    EXPECT_EQ(stream.FindWord(0x1234), 4001);
    EXPECT_EQ(stream.FindLong(0x12345678), 4501);
    EXPECT_EQ(stream.GetPos(), 4);
    EXPECT_EQ(stream.CloseReading(), kFileNoErr);
}

TEST_F(VFileStreamTest, SizeAndPositionWhileWriting) {
    std::string path = Make("sized.bin", "0123456789");
    VFile file(Text(path));
    ASSERT_EQ(file.Open(kFileOpenRead), kFileNoErr);
    VFileStream refused(&file, false);
    // A file already open for reading only cannot carry a writing stream. Once it is closed, the
    // stream opens it itself.
    EXPECT_EQ(refused.OpenWriting(), kStreamErrFileOpenForReading);
    ASSERT_EQ(file.Close(true), kFileNoErr);

    VFileStream stream(&file, false);
    ASSERT_EQ(stream.OpenWriting(), kStreamNoErr);
    EXPECT_EQ(stream.GetSize(), 10);
    // Unlike in reading, a position past the end is no error here: the 10 bytes grow to 12, filled
    // with zeros.
    ASSERT_EQ(stream.SetPos(12), kStreamNoErr);  // extends the file
    EXPECT_EQ(stream.GetSize(), 12);
    ASSERT_EQ(stream.PutData("AB", 2), kStreamNoErr);
    // AB occupied 12 and 13, so a size of 13 removes the B while it is still in the buffer. The
    // position stays at 14.
    ASSERT_EQ(stream.SetSize(13), kStreamNoErr);      // cuts the pending bytes too
    ASSERT_EQ(stream.PutData("C", 1), kStreamNoErr);  // at 14: the cut byte stays cut
    EXPECT_EQ(stream.CloseWriting(true), kStreamNoErr);
    // C goes to 14 and the gap at 13 reads as zero, which makes 15 bytes. The explicit length
    // keeps the zeros in the expected string.
    EXPECT_EQ(Content(path), std::string("0123456789\0\0A\0C", 15));
}

}  // namespace
