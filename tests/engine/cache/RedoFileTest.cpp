// The redo file written through its buffer: pieces of every length (odd
// ones across the words of the checksum, one larger than the buffer) read
// back whole and land in place; a changed byte makes the file partial; a
// flush written over a longer one's file is read alone.
#include "engine/cache/RedoFile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "engine/cache/CacheFlush.h"
#include "engine/core/DataSegmentIO.h"
#include "tests/support/DataFiles.h"
#include "tests/support/TempFolder.h"

namespace {

std::vector<uint8_t> Pattern(size_t n, uint32_t seed) {
    std::vector<uint8_t> bytes(n);
    for (auto& b : bytes) {
        seed = seed * 1664525u + 1013904223u;
        b = uint8_t(seed >> 24);
    }
    return bytes;
}

TEST(RedoFile, PiecesOfEveryLengthReadBackWholeAndLandInPlace) {
    ResetCacheFlush();
    TempFolder folder("redofile");
    const std::string path = folder.Join("redo.Q7D");
    ASSERT_TRUE(test_support::OpenNewDataFile(path, test_support::DataFileLayout{}));
    const size_t lengths[] = {1, 7, 8, 13, 64, 100003, (size_t(3) << 20) + 5, 3};
    FlushPieces pieces;
    std::vector<std::pair<int64_t, std::vector<uint8_t>>> expected;
    int64_t at = test_support::kDataFileZeroBytes;
    uint32_t seed = 1;
    for (const size_t n : lengths) {
        expected.emplace_back(at, Pattern(n, seed++));
        pieces.AddAt(1, at, expected.back().second);
        at += int64_t(n) + 64;
    }
    ASSERT_EQ(WriteRedoFile(pieces), mac::noErr);
    const std::vector<uint8_t> redo = ReadWholeBytes(RedoFilePath());
    size_t body = 0;
    for (const size_t n : lengths) body += kRedoPieceHeadSize + n;
    EXPECT_EQ(redo.size(), kRedoHeadSize + body + kRedoTailSize);

    // One byte changed: partial, nothing written.
    std::vector<uint8_t> damaged = redo;
    damaged[kRedoHeadSize + kRedoPieceHeadSize + 3] ^= 1;
    ASSERT_TRUE(WriteWholeFile(RedoFilePath(), damaged));
    EXPECT_EQ(ApplyRedoFile().outcome, RedoOutcome::kDropped);
    EXPECT_EQ(ReadWholeBytes(path).size(), size_t(test_support::kDataFileZeroBytes));

    ASSERT_TRUE(WriteWholeFile(RedoFilePath(), redo));
    const RedoRecovery recovery = ApplyRedoFile();
    EXPECT_EQ(recovery.outcome, RedoOutcome::kCompleted);
    EXPECT_EQ(recovery.pieces, int32_t(std::size(lengths)));
    const std::vector<uint8_t> file = ReadWholeBytes(path);
    for (const auto& [position, bytes] : expected) {
        ASSERT_GE(file.size(), size_t(position) + bytes.size());
        EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), file.begin() + position)) << bytes.size();
    }
    test_support::CloseDataFile();
    ResetCacheFlush();
}

// The file keeps its length from flush to flush: a shorter flush written
// over a longer one reads back whole, its own pieces only; torn over it (its
// head on the older body) it is partial; emptied, it is never applied.
TEST(RedoFile, AShorterFlushOverALongerOneReadsBackAloneAndAnEmptiedOneIsDropped) {
    ResetCacheFlush();
    TempFolder folder("redoreuse");
    const std::string path = folder.Join("redo.Q7D");
    ASSERT_TRUE(test_support::OpenNewDataFile(path, test_support::DataFileLayout{}));
    const int64_t at = test_support::kDataFileZeroBytes;
    FlushPieces longer;
    longer.AddAt(1, at, Pattern(5000, 3));
    longer.AddAt(1, at + 6000, Pattern(3000, 4));
    ASSERT_EQ(WriteRedoFile(longer), mac::noErr);
    const std::vector<uint8_t> first = ReadWholeBytes(RedoFilePath());
    FlushPieces shorter;
    const std::vector<uint8_t> bytes = Pattern(700, 5);
    shorter.AddAt(1, at + 64, bytes);
    ASSERT_EQ(WriteRedoFile(shorter), mac::noErr);
    const std::vector<uint8_t> second = ReadWholeBytes(RedoFilePath());
    EXPECT_EQ(second.size(), first.size());

    // Torn: the new head and part of its piece over the older bytes.
    std::vector<uint8_t> torn = first;
    std::copy(second.begin(), second.begin() + 300, torn.begin());
    ASSERT_TRUE(WriteWholeFile(RedoFilePath(), torn));
    EXPECT_EQ(ApplyRedoFile().outcome, RedoOutcome::kDropped);
    EXPECT_EQ(ReadWholeBytes(path).size(), size_t(test_support::kDataFileZeroBytes));

    ASSERT_TRUE(WriteWholeFile(RedoFilePath(), second));
    const RedoRecovery recovery = ApplyRedoFile();
    EXPECT_EQ(recovery.outcome, RedoOutcome::kCompleted);
    EXPECT_EQ(recovery.pieces, 1);
    const std::vector<uint8_t> file = ReadWholeBytes(path);
    ASSERT_GE(file.size(), size_t(at + 64 + 700));
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), file.begin() + at + 64));
    EXPECT_EQ(file.size(), size_t(at + 64 + 700)) << "nothing of the earlier flush is applied";

    ASSERT_EQ(EmptyRedoFile(), mac::noErr);
    EXPECT_EQ(ReadWholeBytes(RedoFilePath()).size(), second.size());
    EXPECT_EQ(ApplyRedoFile().outcome, RedoOutcome::kDropped);
    test_support::CloseDataFile();
    ResetCacheFlush();
}

}  // namespace
