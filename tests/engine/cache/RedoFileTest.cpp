// The redo file: flushes committed one after another read back whole and
// land in place in order (pieces of every length, odd ones across the
// words of the checksum, one larger than the buffer); a changed byte or a
// torn last record ends what is applied, and so over the zeros laid ahead
// of small records; a file begun afresh is not read
// past its new head, whatever an earlier cycle left after it; records of
// places the cycle holds keep the changes alone; a large flush's pieces past
// what an opening restores go in place before their record, which a cut on
// either side of leaves whole; pieces written ahead of a flush go only
// there, and the next record waits for their sync; a checkpoint's sync of
// what the records carried begun before its writes in place and waited for
// before the records go; a file in the earlier layout is applied only
// for a file marked as being written; pieces cache blocks lend make the
// record and the bytes in place their copies would; and a piece whose
// parts outgrow the room taken for them lands whole.
#include "engine/cache/RedoFile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>
#include <vector>

#include "engine/cache/CacheFlush.h"
#include "engine/core/DataSegmentIO.h"
#include "platform/toolbox/ByteOrder.h"
#include "platform/toolbox/FileManager.h"
#include "tests/support/DataFiles.h"
#include "tests/support/TempFolder.h"
#include "toolbox/system/memory/CheckedMemory.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes Pattern(size_t n, uint32_t seed) {
    Bytes bytes(n);
    for (auto& b : bytes) {
        seed = seed * 1664525u + 1013904223u;
        b = uint8_t(seed >> 24);
    }
    return bytes;
}

// One flush's pieces: (position, bytes) at segment 1.
using Flush = std::vector<std::pair<int64_t, Bytes>>;

class RedoFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetCacheFlush();
        path = folder.Join("redo.Q7D");
        ASSERT_TRUE(test_support::OpenNewDataFile(path, test_support::DataFileLayout{}));
        original = ReadWholeBytes(path);
        ASSERT_EQ(original.size(), size_t(test_support::kDataFileZeroBytes));
    }
    void TearDown() override {
        test_support::CloseDataFile();
        ResetCacheFlush();
    }

    static OSErr Commit(const Flush& flush) {
        FlushPieces pieces;
        for (const auto& [at, bytes] : flush) pieces.AddAt(1, at, bytes);
        return CommitFlushToRedoFile(pieces);
    }
    // The data file holds the flush's bytes.
    void ExpectInPlace(const Flush& flush) {
        const Bytes file = ReadWholeBytes(path);
        for (const auto& [at, bytes] : flush) {
            ASSERT_GE(file.size(), size_t(at) + bytes.size());
            EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), file.begin() + at)) << at << " " << bytes.size();
        }
    }
    const Bytes& DataFileUntouched() const { return original; }

    TempFolder folder{"redofile"};
    std::string path;
    Bytes original;
};

constexpr int64_t kAt = test_support::kDataFileZeroBytes;

TEST_F(RedoFileTest, PiecesOfEveryLengthReadBackWholeAndLandInPlace) {
    const size_t lengths[] = {1, 7, 8, 13, 64, 100003, (size_t(3) << 20) + 5, 3};
    Flush flush;
    int64_t at = kAt;
    uint32_t seed = 1;
    for (const size_t n : lengths) {
        flush.emplace_back(at, Pattern(n, seed++));
        at += int64_t(n) + 64;
    }
    ASSERT_EQ(Commit(flush), mac::noErr);
    EXPECT_EQ(CountRedoFileFlushes(RedoFilePath()), 1);
    const Bytes redo = ReadWholeBytes(RedoFilePath());

    // One byte changed in the body: the record is torn, nothing written.
    Bytes damaged = redo;
    damaged[kRedoRecordsStart + kRedoRecordHeadSize + kRedoPieceHeadSize + 3] ^= 1;
    ASSERT_TRUE(WriteWholeFile(RedoFilePath(), damaged));
    EXPECT_EQ(CountRedoFileFlushes(RedoFilePath()), 0);
    EXPECT_EQ(ApplyRedoFile().outcome, RedoOutcome::kDropped);
    EXPECT_EQ(ReadWholeBytes(path).size(), size_t(test_support::kDataFileZeroBytes));

    ASSERT_TRUE(WriteWholeFile(RedoFilePath(), redo));
    const RedoRecovery recovery = ApplyRedoFile();
    EXPECT_EQ(recovery.outcome, RedoOutcome::kCompleted);
    EXPECT_EQ(recovery.flushes, 1);
    EXPECT_EQ(recovery.pieces, int32_t(std::size(lengths)));
    ExpectInPlace(flush);
}

// Three flushes over one another's places: all three applied in order; the
// third torn (cut short, or one byte of it changed), the first two.
TEST_F(RedoFileTest, TheFlushesOfACycleLandInOrderAndATornLastOneIsDropped) {
    const Flush first = {{kAt, Pattern(5000, 1)}, {kAt + 8192, Pattern(700, 2)}};
    const Flush second = {{kAt + 1000, Pattern(2000, 3)}};
    const Flush third = {{kAt, Pattern(300, 4)}, {kAt + 8192, Pattern(900, 5)}};
    for (const Flush* flush : {&first, &second, &third}) ASSERT_EQ(Commit(*flush), mac::noErr);
    EXPECT_EQ(CountRedoFileFlushes(RedoFilePath()), 3);
    const Bytes redo = ReadWholeBytes(RedoFilePath());
    // The first flush, then the second over part of it, then the third.
    Bytes expected(size_t(8192 + 900), 0);
    for (const Flush* flush : {&first, &second, &third})
        for (const auto& [at, bytes] : *flush) std::copy(bytes.begin(), bytes.end(), expected.begin() + (at - kAt));
    Bytes afterTwo(size_t(8192 + 700), 0);
    for (const Flush* flush : {&first, &second})
        for (const auto& [at, bytes] : *flush) std::copy(bytes.begin(), bytes.end(), afterTwo.begin() + (at - kAt));

    struct Case {
        const char* name;
        size_t keep;      // bytes of the file kept (0: all)
        int64_t flipped;  // from the file's end (0: none)
        const Bytes* holds;
        int32_t flushes;
    };
    const Case cases[] = {{"whole", 0, 0, &expected, 3},
                          {"cut in the third", redo.size() - 100, 0, &afterTwo, 2},
                          {"a byte of the third changed", 0, 30, &afterTwo, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(WriteWholeFile(path, DataFileUntouched()));
        Bytes file = redo;
        if (c.keep > 0) file.resize(c.keep);
        if (c.flipped > 0) file[file.size() - size_t(c.flipped)] ^= 0x40;
        ASSERT_TRUE(WriteWholeFile(RedoFilePath(), file));
        EXPECT_EQ(CountRedoFileFlushes(RedoFilePath()), c.flushes);
        const RedoRecovery recovery = ApplyRedoFile();
        EXPECT_EQ(recovery.outcome, RedoOutcome::kCompleted);
        EXPECT_EQ(recovery.flushes, c.flushes);
        const Bytes on = ReadWholeBytes(path);
        ASSERT_GE(on.size(), size_t(kAt) + c.holds->size());
        EXPECT_TRUE(std::equal(c.holds->begin(), c.holds->end(), on.begin() + kAt));
    }
}

// Begun afresh (the data file synced), the file holds nothing; the next
// flush, shorter than the ones before, is all it holds, though their bytes
// still follow it in the file.
TEST_F(RedoFileTest, AFileBegunAfreshHoldsOnlyWhatFollowsItsNewHead) {
    const Flush longer = {{kAt, Pattern(5000, 3)}, {kAt + 6000, Pattern(3000, 4)}};
    ASSERT_EQ(Commit(longer), mac::noErr);
    ASSERT_EQ(Commit(longer), mac::noErr);
    const size_t before = ReadWholeBytes(RedoFilePath()).size();
    EXPECT_TRUE(RedoFileHoldsFlushes());
    ASSERT_EQ(CheckpointRedoFile(), mac::noErr);
    EXPECT_FALSE(RedoFileHoldsFlushes());
    EXPECT_EQ(CountRedoFileFlushes(RedoFilePath()), 0);
    EXPECT_EQ(ReadWholeBytes(RedoFilePath()).size(), before) << "the file keeps its length";

    const Flush shorter = {{kAt + 64, Pattern(700, 5)}};
    ASSERT_EQ(Commit(shorter), mac::noErr);
    EXPECT_EQ(CountRedoFileFlushes(RedoFilePath()), 1);
    ASSERT_TRUE(WriteWholeFile(path, DataFileUntouched()));
    const RedoRecovery recovery = ApplyRedoFile();
    EXPECT_EQ(recovery.flushes, 1);
    ExpectInPlace(shorter);
    EXPECT_EQ(ReadWholeBytes(path).size(), size_t(kAt + 64 + 700)) << "nothing of the earlier cycle is applied";

    ASSERT_EQ(EmptyRedoFile(), mac::noErr);
    EXPECT_EQ(ApplyRedoFile().outcome, RedoOutcome::kNone);
}

// Small records past the first megabyte: the file is made longer with zeros
// ahead of them, a megabyte at a time, so that later records are written
// over bytes it has. What a reader or a restart sees is the records alone:
// after every commit the count is theirs, a copy taken then (a kill there)
// applies them all, and a last record torn over the zeros is dropped.
TEST_F(RedoFileTest, SmallRecordsWrittenOverZerosLaidAheadAreAllAppliedAndATornLastOneDropped) {
    constexpr int64_t kStep = int64_t(1) << 20;
    constexpr int32_t kFlushes = 80;  // into the third megabyte
    constexpr size_t kPiece = 30000;
    std::vector<Flush> flushes;
    Bytes redo;
    for (int32_t n = 0; n < kFlushes; ++n) {
        flushes.push_back({{kAt + n * int64_t(kPiece + 96), Pattern(kPiece, uint32_t(n + 1))}});
        ASSERT_EQ(Commit(flushes.back()), mac::noErr);
        ASSERT_EQ(CountRedoFileFlushes(RedoFilePath()), n + 1);
        redo = ReadWholeBytes(RedoFilePath());
        if (redo.size() > size_t(kStep)) {
            ASSERT_EQ(redo.size() % size_t(kStep), 0u) << n;
        }
    }
    ASSERT_EQ(redo.size(), size_t(3 * kStep));
    // The records end in zeros up to the file's end.
    size_t end = redo.size();
    while (end > 0 && redo[end - 1] == 0) --end;
    ASSERT_GT(redo.size() - end, size_t(kRedoRecordAlign));
    ASSERT_GE(end, size_t(kFlushes) * kPiece);

    ASSERT_TRUE(WriteWholeFile(path, DataFileUntouched()));
    RedoRecovery recovery = ApplyRedoFile();
    EXPECT_EQ(recovery.outcome, RedoOutcome::kCompleted);
    EXPECT_EQ(recovery.flushes, kFlushes);
    for (const Flush& flush : flushes) ExpectInPlace(flush);

    // The last record's tail lost: the zeros after it end the walk as well.
    Bytes torn = redo;
    std::fill(torn.begin() + ptrdiff_t(end) - 8, torn.begin() + ptrdiff_t(end), uint8_t(0));
    ASSERT_TRUE(WriteWholeFile(RedoFilePath(), torn));
    EXPECT_EQ(CountRedoFileFlushes(RedoFilePath()), kFlushes - 1);
    ASSERT_TRUE(WriteWholeFile(path, DataFileUntouched()));
    recovery = ApplyRedoFile();
    EXPECT_EQ(recovery.flushes, kFlushes - 1);
    for (int32_t n = 0; n + 1 < kFlushes; ++n) ExpectInPlace(flushes[size_t(n)]);
    EXPECT_EQ(ReadWholeBytes(path).size(), size_t(flushes[kFlushes - 2][0].first) + kPiece)
        << "nothing of the torn record is applied";
}

// Held flushes over one another's places, in part: reads of the data file
// find the latest bytes at each place, the file on disk none of them until
// they are written in place, and then the same; and so for the flushes of
// the cycle that follows.
TEST_F(RedoFileTest, HeldFlushesAreReadAtTheirPlacesAndWrittenThereWhenBegunAfresh) {
    // Room for them, as allocation makes it.
    ExtendFile(TheDataFile().segments.front().fileRef, int32_t(kAt) + 4096);
    ASSERT_EQ(LastToolboxError(), 0);
    original = ReadWholeBytes(path);
    const Flush flushes[] = {{{kAt, Bytes(100, 0x11)}},
                             {{kAt + 50, Bytes(20, 0x22)}},
                             {{kAt + 90, Bytes(30, 0x33)}, {kAt + 140, Bytes(10, 0x44)}},
                             {{kAt + 135, Bytes(20, 0x55)}}};
    for (const Flush& flush : flushes) {
        auto pieces = std::make_unique<FlushPieces>();
        for (const auto& [at, bytes] : flush) pieces->AddAt(1, at, bytes);
        ASSERT_EQ(CommitFlushToRedoFile(*pieces), mac::noErr);
        HoldFlushUntilInPlace(std::move(pieces));
    }
    Bytes expected(170, 0);
    for (const Flush& flush : flushes)
        for (const auto& [at, bytes] : flush) std::copy(bytes.begin(), bytes.end(), expected.begin() + (at - kAt));
    // A read from before the first place to past the last.
    Bytes read(expected.size() + 64, 0xEE);
    ASSERT_EQ(ReadDataAt(read.data(), uint32_t(kAt - 64), 0, int32_t(read.size()), true), mac::noErr);
    EXPECT_EQ(Bytes(read.begin(), read.begin() + 64), Bytes(original.begin() + kAt - 64, original.begin() + kAt));
    EXPECT_EQ(Bytes(read.begin() + 64, read.end()), expected);
    // Reads that start and end inside held pieces.
    Bytes inside(40);
    ASSERT_EQ(ReadDataAt(inside.data(), uint32_t(kAt), 60, int32_t(inside.size()), true), mac::noErr);
    EXPECT_EQ(inside, Bytes(expected.begin() + 60, expected.begin() + 100));
    EXPECT_EQ(ReadWholeBytes(path), original);

    ASSERT_EQ(CheckpointRedoFile(), mac::noErr);
    const Bytes file = ReadWholeBytes(path);
    ASSERT_GE(file.size(), size_t(kAt) + expected.size());
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), file.begin() + kAt));
    ASSERT_EQ(ReadDataAt(read.data(), uint32_t(kAt - 64), 0, int32_t(read.size()), true), mac::noErr);
    EXPECT_EQ(Bytes(read.begin() + 64, read.end()), expected);
    EXPECT_EQ(CountRedoFileFlushes(RedoFilePath()), 0);

    // The next cycle's flushes are read at their places as well.
    auto next = std::make_unique<FlushPieces>();
    next->AddAt(1, kAt + 10, Bytes(30, 0x66));
    ASSERT_EQ(CommitFlushToRedoFile(*next), mac::noErr);
    HoldFlushUntilInPlace(std::move(next));
    std::fill(expected.begin() + 10, expected.begin() + 40, 0x66);
    ASSERT_EQ(ReadDataAt(read.data(), uint32_t(kAt - 64), 0, int32_t(read.size()), true), mac::noErr);
    EXPECT_EQ(Bytes(read.begin() + 64, read.end()), expected);
    EXPECT_TRUE(std::equal(file.begin(), file.end(), ReadWholeBytes(path).begin())) << "not yet in place";
}

// What a carry hook found when a checkpoint called it: whether the data
// file held the held pieces, and the flushes the redo file still held.
struct CheckpointSeen {
    char hook;
    bool inPlace;
    int32_t flushes;
};
std::vector<CheckpointSeen>& Seen() {
    static std::vector<CheckpointSeen> seen;
    return seen;
}
std::string& DataFileSeen() {
    static std::string path;
    return path;
}
void LookAtCheckpoint(char hook) {
    const Bytes file = ReadWholeBytes(DataFileSeen());
    const bool inPlace =
        file.size() >= size_t(kAt + 250) && file[size_t(kAt)] == 0x11 && file[size_t(kAt + 249)] == 0x22;
    Seen().push_back({hook, inPlace, CountRedoFileFlushes(RedoFilePath())});
}

// A checkpoint begins the sync of what the records carried before its
// held pieces go in place, and waits for it once the data file holds them
// synced but before the records are given up.
TEST_F(RedoFileTest, ACheckpointBeginsTheCarriedSyncFirstAndWaitsForItBeforeTheRecordsGo) {
    ExtendFile(TheDataFile().segments.front().fileRef, int32_t(kAt) + 4096);
    ASSERT_EQ(LastToolboxError(), 0);
    const Flush flushes[] = {{{kAt, Bytes(100, 0x11)}}, {{kAt + 200, Bytes(50, 0x22)}}};
    for (const Flush& flush : flushes) {
        auto pieces = std::make_unique<FlushPieces>();
        for (const auto& [at, bytes] : flush) pieces->AddAt(1, at, bytes);
        ASSERT_EQ(CommitFlushToRedoFile(*pieces), mac::noErr);
        HoldFlushUntilInPlace(std::move(pieces));
    }
    Seen().clear();
    DataFileSeen() = path;
    RedoCarryHooks hooks;
    hooks.recordsDropping = [] { LookAtCheckpoint('b'); };
    hooks.beforeRecordsDropped = [] { LookAtCheckpoint('w'); };
    SetRedoCarryHooks(hooks);
    const OSErr err = CheckpointRedoFile();
    SetRedoCarryHooks(RedoCarryHooks{});
    ASSERT_EQ(err, mac::noErr);
    const std::vector<CheckpointSeen>& seen = Seen();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].hook, 'b');
    EXPECT_FALSE(seen[0].inPlace) << "begun before the pieces go in place";
    EXPECT_EQ(seen[1].hook, 'w');
    EXPECT_TRUE(seen[1].inPlace) << "waited for once they are in place";
    EXPECT_EQ(seen[1].flushes, 2) << "and before the records are given up";
    EXPECT_EQ(CountRedoFileFlushes(RedoFilePath()), 0);
}

// Frozen on disk (a backup copies the segments): a flush larger than the
// in-place bound and more than a cycle's bytes stay held and are read at
// their places, nothing reaches the file, a direct write and a checkpoint
// are refused; once thawed the checkpoint puts every byte in place.
TEST_F(RedoFileTest, FrozenSegmentsStayAsTheyAreOnDiskUntilThawed) {
    const int64_t large = kRedoLargeFlushBytes + 4096;
    ExtendFile(TheDataFile().segments.front().fileRef, int32_t(kAt + 3 * large));
    ASSERT_EQ(LastToolboxError(), 0);
    original = ReadWholeBytes(path);
    SetSegmentsFrozenOnDisk(true);
    std::vector<Flush> flushes;
    for (int64_t n = 0; n < 9; ++n) flushes.push_back({{kAt + (n % 3) * large, Pattern(size_t(large), uint32_t(n + 7))}});
    for (const Flush& flush : flushes) {
        auto pieces = std::make_unique<FlushPieces>();
        for (const auto& [at, bytes] : flush) pieces->AddAt(1, at, bytes);
        ASSERT_EQ(CommitFlushToRedoFile(*pieces), mac::noErr);
        HoldFlushUntilInPlace(std::move(pieces));
    }
    ASSERT_GT(int64_t(std::filesystem::file_size(RedoFilePath())), kRedoCycleBytes) << "past its cycle, nothing dropped";
    EXPECT_EQ(ReadWholeBytes(path), original);
    Bytes read(static_cast<size_t>(large));
    ASSERT_EQ(ReadDataAt(read.data(), uint32_t(kAt + 2 * large), 0, int32_t(read.size()), true), mac::noErr);
    EXPECT_EQ(read, flushes.back().front().second);
    EXPECT_EQ(GuardDirectWrite(), mac::fBsyErr);
    EXPECT_EQ(CheckpointRedoFile(), mac::fBsyErr);
    EXPECT_EQ(ReadWholeBytes(path), original);

    SetSegmentsFrozenOnDisk(false);
    ASSERT_EQ(CheckpointRedoFile(), mac::noErr);
    const Bytes file = ReadWholeBytes(path);
    for (size_t n = flushes.size() - 3; n < flushes.size(); ++n) {
        const auto& [at, bytes] = flushes[n].front();
        ASSERT_GE(file.size(), size_t(at) + bytes.size());
        EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), file.begin() + at)) << n;
    }
    EXPECT_EQ(CountRedoFileFlushes(RedoFilePath()), 0);
}

// A large flush's pieces past the data file's used end and past every
// byte of the cycle's records, apart from the others, go in place before
// the record and are left out of it; one over a place a record holds, and
// two over each other, stay in it. A cut before the record leaves every
// byte an opening restores as the record before left it; a cut after it
// lands the whole flush, as writing it in place does.
TEST_F(RedoFileTest, PiecesPastWhatAnOpeningRestoresGoInPlaceFirstAndEveryCutLandsAWholeFlush) {
    constexpr int64_t kMb = int64_t(1) << 20;
    ASSERT_LE(int64_t(TheDataFile().segments.front().size), kAt);
    ExtendFile(TheDataFile().segments.front().fileRef, int32_t(kAt + 8 * kMb));
    ASSERT_EQ(LastToolboxError(), 0);
    original = ReadWholeBytes(path);
    // The first record holds a place past the used end.
    const Flush first = {{kAt, Pattern(4096, 1)}};
    auto held = std::make_unique<FlushPieces>();
    held->AddAt(1, first[0].first, first[0].second);
    ASSERT_EQ(CommitFlushToRedoFile(*held), mac::noErr);
    HoldFlushUntilInPlace(std::move(held));
    const Bytes afterFirstRecord = ReadWholeBytes(RedoFilePath());
    const int64_t past = kAt + 8192;
    const Flush large = {{kAt + 1000, Pattern(500, 2)},
                         {past, Pattern(size_t(3 * kMb), 3)},
                         {past + 3 * kMb, Pattern(size_t(2 * kMb), 4)},
                         {past + 4 * kMb, Pattern(100, 5)},
                         {past + 5 * kMb, Pattern(size_t(2 * kMb), 6)}};
    const bool goFirst[] = {false, true, false, false, true};
    auto pieces = std::make_unique<FlushPieces>();
    for (const auto& [at, bytes] : large) pieces->AddAt(1, at, bytes);
    ASSERT_GT(pieces->Bytes(), kRedoLargeFlushBytes);
    ASSERT_EQ(WriteUnreachedPiecesInPlace(*pieces), mac::noErr);
    const Bytes cutBefore = ReadWholeBytes(path);
    for (size_t i = 0; i < large.size(); ++i) {
        SCOPED_TRACE(i);
        const auto& [at, bytes] = large[i];
        EXPECT_EQ(pieces->Pieces()[i].inPlace, goFirst[i]);
        EXPECT_EQ(std::equal(bytes.begin(), bytes.end(), cutBefore.begin() + at), goFirst[i]);
    }
    EXPECT_TRUE(std::equal(original.begin(), original.begin() + past, cutBefore.begin())) << "below them, untouched";
    ASSERT_EQ(CommitFlushToRedoFile(*pieces), mac::noErr);
    const Bytes redo = ReadWholeBytes(RedoFilePath());
    EXPECT_LT(redo.size() - afterFirstRecord.size(), size_t(2 * kMb + 4096)) << "only what did not go first";
    HoldFlushUntilInPlace(std::move(pieces));

    Bytes whole = original;
    for (const Flush* flush : {&first, &large})
        for (const auto& [at, bytes] : *flush) std::copy(bytes.begin(), bytes.end(), whole.begin() + at);
    ASSERT_EQ(CheckpointRedoFile(), mac::noErr);
    EXPECT_TRUE(ReadWholeBytes(path) == whole) << "written in place";
    // Cut after the record: the redo file over the data file as the cut left it.
    ASSERT_TRUE(WriteWholeFile(path, cutBefore));
    ASSERT_TRUE(WriteWholeFile(RedoFilePath(), redo));
    EXPECT_EQ(ApplyRedoFile().flushes, 2);
    EXPECT_TRUE(ReadWholeBytes(path) == whole) << "cut after the record";
    // Cut before it: what an opening restores is the first record's state.
    ASSERT_TRUE(WriteWholeFile(path, cutBefore));
    ASSERT_TRUE(WriteWholeFile(RedoFilePath(), afterFirstRecord));
    EXPECT_EQ(ApplyRedoFile().flushes, 1);
    const Bytes restored = ReadWholeBytes(path);
    Bytes state = original;
    std::copy(first[0].second.begin(), first[0].second.end(), state.begin() + kAt);
    EXPECT_TRUE(std::equal(state.begin(), state.begin() + past, restored.begin())) << "cut before the record";
}

// Pieces written ahead of a flush, given out of place order: only those
// past every byte an opening restores and apart from the others go, the
// bytes below untouched; the next record is written only once the data
// file is synced (its sync failing leaves the redo file as it was).
TEST_F(RedoFileTest, PiecesWrittenAheadAreOnlyTheUnreachedOnesAndTheNextRecordFollowsTheirSync) {
    constexpr int64_t kMb = int64_t(1) << 20;
    ExtendFile(TheDataFile().segments.front().fileRef, int32_t(kAt + 4 * kMb));
    ASSERT_EQ(LastToolboxError(), 0);
    original = ReadWholeBytes(path);
    auto held = std::make_unique<FlushPieces>();
    held->AddAt(1, kAt, Pattern(4096, 1));
    ASSERT_EQ(CommitFlushToRedoFile(*held), mac::noErr);
    HoldFlushUntilInPlace(std::move(held));
    const Bytes afterFirstRecord = ReadWholeBytes(RedoFilePath());
    const int64_t past = kAt + 8192;
    const Flush ahead = {{past + kMb, Pattern(100, 2)},
                         {kAt + 1000, Pattern(500, 3)},
                         {past + kMb + 50, Pattern(100, 4)},
                         {past, Pattern(size_t(kMb), 5)}};
    const bool goes[] = {false, false, false, true};
    FlushPieces pieces;
    for (const auto& [at, bytes] : ahead) pieces.AddAt(1, at, bytes);
    ASSERT_EQ(WriteUnreachedAhead(pieces), mac::noErr);
    const Bytes file = ReadWholeBytes(path);
    for (size_t i = 0; i < ahead.size(); ++i) {
        SCOPED_TRACE(i);
        const auto& [at, bytes] = ahead[i];
        EXPECT_EQ(pieces.Pieces()[i].inPlace, goes[i]);
        EXPECT_EQ(std::equal(bytes.begin(), bytes.end(), file.begin() + at), goes[i]);
    }
    EXPECT_TRUE(std::equal(original.begin(), original.begin() + past, file.begin())) << "below them, untouched";
    const Flush next = {{kAt, Pattern(64, 6)}};
    {
        mac::ScopedFileCallFailure failing(mac::FileCallKind::kFlush, 1, mac::ioErr);
        EXPECT_EQ(Commit(next), mac::ioErr);
    }
    EXPECT_TRUE(ReadWholeBytes(RedoFilePath()) == afterFirstRecord) << "no record before the data file's sync";
    ASSERT_EQ(Commit(next), mac::noErr);
    EXPECT_EQ(CountRedoFileFlushes(RedoFilePath()), 2);
}

// Held flushes that change a few bytes of places the cycle already holds:
// each later record holds little more than the changes, and the file
// applied over the data file as last synced, cut after any record, gives
// the places as that record left them. A piece that reaches past what is
// held, and one over an earlier piece of its flush that puts back what was
// held there, land as written.
TEST_F(RedoFileTest, RecordsOfHeldPlacesHoldTheChangesAndApplyToTheWholeAtEveryCut) {
    ExtendFile(TheDataFile().segments.front().fileRef, int32_t(kAt) + 8192);
    ASSERT_EQ(LastToolboxError(), 0);
    original = ReadWholeBytes(path);
    Bytes page = Pattern(3000, 11);
    std::vector<Flush> flushes = {{{kAt, page}}};
    Bytes changed = page;
    changed[7] ^= 1;
    changed[2999] ^= 2;
    flushes.push_back({{kAt, changed}});
    Bytes shifted = changed;
    std::memmove(shifted.data() + 1000, shifted.data() + 1012, 100);
    flushes.push_back({{kAt, shifted}});
    Bytes longer = shifted;
    longer.resize(3500, 0x5A);
    flushes.push_back({{kAt, longer}});
    Bytes over = longer;
    over[200] ^= 0x80;
    flushes.push_back(
        {{kAt, over}, {kAt + 100, Pattern(50, 12)}, {kAt + 120, Bytes(over.begin() + 120, over.begin() + 130)}});

    std::vector<size_t> ends;
    std::vector<Bytes> states;
    Bytes state(3500, 0);
    std::copy(original.begin() + kAt, original.begin() + kAt + 3500, state.begin());
    for (const Flush& flush : flushes) {
        auto pieces = std::make_unique<FlushPieces>();
        for (const auto& [at, bytes] : flush) {
            pieces->AddAt(1, at, bytes);
            std::copy(bytes.begin(), bytes.end(), state.begin() + (at - kAt));
        }
        ASSERT_EQ(CommitFlushToRedoFile(*pieces), mac::noErr);
        HoldFlushUntilInPlace(std::move(pieces));
        ends.push_back(ReadWholeBytes(RedoFilePath()).size());
        states.push_back(state);
    }
    EXPECT_LT(ends[1] - ends[0], size_t(kRedoRecordAlign)) << "two bytes changed";
    EXPECT_LT(ends[3] - ends[2], size_t(2 * kRedoRecordAlign)) << "500 bytes added";
    Bytes read(3500);
    ASSERT_EQ(ReadDataAt(read.data(), uint32_t(kAt), 0, int32_t(read.size()), true), mac::noErr);
    EXPECT_EQ(read, states.back());

    const Bytes redo = ReadWholeBytes(RedoFilePath());
    for (size_t k = 0; k < flushes.size(); ++k) {
        SCOPED_TRACE(k);
        ASSERT_TRUE(WriteWholeFile(path, DataFileUntouched()));
        Bytes file = redo;
        file.resize(std::min(redo.size(), ends[k] + 40));
        ASSERT_TRUE(WriteWholeFile(RedoFilePath(), file));
        const RedoRecovery recovery = ApplyRedoFile();
        EXPECT_EQ(recovery.flushes, int32_t(k + 1));
        const Bytes on = ReadWholeBytes(path);
        ASSERT_GE(on.size(), size_t(kAt) + 3500);
        EXPECT_TRUE(std::equal(states[k].begin(), states[k].end(), on.begin() + kAt));
    }
}

// One piece over many small held places, every byte changed, makes two
// parts each 16 bytes (the gap and the change), far more than its bytes
// bound or eight a piece: the parts outgrow the room taken for them, and
// the record still lands the piece whole, read back and applied over the
// data file.
TEST_F(RedoFileTest, PartsBeyondTheRoomTakenForThemStillLandThePieceWhole) {
    ExtendFile(TheDataFile().segments.front().fileRef, int32_t(kAt) + 8192);
    ASSERT_EQ(LastToolboxError(), 0);
    original = ReadWholeBytes(path);
    constexpr size_t kPage = 4096;
    Flush small;
    for (size_t at = 0; at < kPage; at += 16) small.push_back({kAt + int64_t(at), Pattern(8, uint32_t(at + 1))});
    const Bytes page = Pattern(kPage, 99);
    std::vector<size_t> ends;
    for (const Flush& flush : {small, Flush{{kAt, page}}}) {
        auto pieces = std::make_unique<FlushPieces>();
        for (const auto& [at, bytes] : flush) pieces->AddAt(1, at, bytes);
        ASSERT_EQ(CommitFlushToRedoFile(*pieces), mac::noErr);
        HoldFlushUntilInPlace(std::move(pieces));
        ends.push_back(ReadWholeBytes(RedoFilePath()).size());
    }
    const size_t room = 2 + kPage / 40;
    EXPECT_GT(ends[1] - ends[0], kPage + 2 * room * size_t(kRedoPieceHeadSize)) << "the page went in its many parts";
    Bytes read(kPage);
    ASSERT_EQ(ReadDataAt(read.data(), uint32_t(kAt), 0, int32_t(kPage), true), mac::noErr);
    EXPECT_EQ(read, page);
    ASSERT_TRUE(WriteWholeFile(path, DataFileUntouched()));
    EXPECT_EQ(ApplyRedoFile().flushes, 2);
    const Bytes on = ReadWholeBytes(path);
    ASSERT_GE(on.size(), size_t(kAt) + kPage);
    EXPECT_TRUE(std::equal(page.begin(), page.end(), on.begin() + kAt));
}

// Many flushes over pages that grow and shrink at fixed places (what is
// left of a longer page past a shorter one stays held), each read back at
// once: reads find the latest bytes whatever flush holds them, and so do
// the data file once the cycle is written in place and the redo file
// applied over the data file as it was.
TEST_F(RedoFileTest, ManyFlushesOverPagesThatGrowAndShrinkAreReadAndLandAsTheLatest) {
    constexpr int64_t kPage = 4096;
    constexpr int32_t kPages = 12;
    ExtendFile(TheDataFile().segments.front().fileRef, int32_t(kAt + kPage * kPages));
    ASSERT_EQ(LastToolboxError(), 0);
    original = ReadWholeBytes(path);
    Bytes model(original.begin() + kAt, original.begin() + kAt + kPage * kPages);
    uint32_t seed = 5;
    const auto next = [&] { return seed = seed * 1664525u + 1013904223u; };
    for (int32_t round = 0; round < 60; ++round) {
        auto pieces = std::make_unique<FlushPieces>();
        for (int32_t page = 0; page < kPages; ++page) {
            if (next() % 3 == 0) continue;
            const size_t size = 64 + next() % (kPage - 64);
            Bytes bytes(model.begin() + page * kPage, model.begin() + page * kPage + int64_t(size));
            for (int32_t k = 0; k < 4; ++k) bytes[next() % size] = uint8_t(next() >> 24);
            std::copy(bytes.begin(), bytes.end(), model.begin() + page * kPage);
            pieces->AddAt(1, kAt + page * kPage, bytes);
        }
        ASSERT_EQ(CommitFlushToRedoFile(*pieces), mac::noErr);
        HoldFlushUntilInPlace(std::move(pieces));
        Bytes read(model.size());
        ASSERT_EQ(ReadDataAt(read.data(), uint32_t(kAt), 0, int32_t(read.size()), true), mac::noErr);
        ASSERT_EQ(read, model) << round;
    }
    const Bytes redo = ReadWholeBytes(RedoFilePath());
    ASSERT_EQ(CheckpointRedoFile(), mac::noErr);
    EXPECT_TRUE(std::equal(model.begin(), model.end(), ReadWholeBytes(path).begin() + kAt));
    ASSERT_TRUE(WriteWholeFile(path, DataFileUntouched()));
    ASSERT_TRUE(WriteWholeFile(RedoFilePath(), redo));
    EXPECT_EQ(ApplyRedoFile().flushes, 60);
    EXPECT_TRUE(std::equal(model.begin(), model.end(), ReadWholeBytes(path).begin() + kAt));
}

// The earlier layout, as files written before the redo file held a cycle:
// one flush whole, applied only for a file marked as being written.
Bytes EarlierLayoutFile(const Flush& flush) {
    constexpr uint64_t kPrime = 1099511628211ull;
    const auto fnv = [&](uint64_t h, const uint8_t* p, size_t n) {
        size_t i = 0;
        for (; i + 8 <= n; i += 8) {
            uint64_t w;
            std::memcpy(&w, p + i, 8);
            h = (h ^ w) * kPrime;
        }
        for (; i < n; ++i) h = (h ^ p[i]) * kPrime;
        return h;
    };
    Bytes body;
    for (const auto& [at, bytes] : flush) {
        uint8_t head[16];
        mac::StoreLE32(head, 1);
        mac::StoreLE32(head + 4, uint32_t(at));
        mac::StoreLE32(head + 8, uint32_t(uint64_t(at) >> 32));
        mac::StoreLE32(head + 12, uint32_t(bytes.size()));
        body.insert(body.end(), head, head + 16);
        body.insert(body.end(), bytes.begin(), bytes.end());
    }
    Bytes file(24, 0);
    std::memcpy(file.data(), "Q7REDO01", 8);
    mac::StoreLE32(file.data() + 12, uint32_t(flush.size()));
    mac::StoreLE32(file.data() + 16, uint32_t(body.size()));
    const uint64_t sum = fnv(fnv(14695981039346656037ull, file.data(), 24), body.data(), body.size());
    file.insert(file.end(), body.begin(), body.end());
    uint8_t tail[16];
    mac::StoreLE32(tail, uint32_t(sum));
    mac::StoreLE32(tail + 4, uint32_t(sum >> 32));
    std::memcpy(tail + 8, "Q7REDEND", 8);
    file.insert(file.end(), tail, tail + 16);
    return file;
}

TEST_F(RedoFileTest, AFileInTheEarlierLayoutIsAppliedOnlyForAFileBeingWritten) {
    const Flush flush = {{kAt, Pattern(3000, 7)}, {kAt + 4096, Pattern(10, 8)}};
    const Bytes earlier = EarlierLayoutFile(flush);
    ASSERT_TRUE(WriteWholeFile(RedoFilePath(), earlier));
    EXPECT_EQ(CountRedoFileFlushes(RedoFilePath()), 1);
    EXPECT_EQ(ApplyRedoFile(false).outcome, RedoOutcome::kNone);
    EXPECT_EQ(ReadWholeBytes(path).size(), size_t(test_support::kDataFileZeroBytes));
    const RedoRecovery recovery = ApplyRedoFile(true);
    EXPECT_EQ(recovery.outcome, RedoOutcome::kCompleted);
    EXPECT_EQ(recovery.pieces, 2);
    ExpectInPlace(flush);

    Bytes torn = earlier;
    torn.resize(torn.size() - 20);
    ASSERT_TRUE(WriteWholeFile(path, DataFileUntouched()));
    ASSERT_TRUE(WriteWholeFile(RedoFilePath(), torn));
    EXPECT_EQ(ApplyRedoFile(true).outcome, RedoOutcome::kDropped);
    EXPECT_EQ(ReadWholeBytes(path).size(), size_t(test_support::kDataFileZeroBytes));
}

// What the records carry for another file, given by the gather hook.
std::vector<CarriedPiece>& GivenCarried() {
    static std::vector<CarriedPiece> given;
    return given;
}
bool GatherGiven(std::string* path, uint64_t* identity, std::vector<CarriedPiece>* pieces) {
    *path = "other.Q7L";
    *identity = 7;
    *pieces = GivenCarried();
    return true;
}

// Carried bytes read back as given, whether the record holds them or
// refers to one of its own data pieces holding them: a reference only
// where one piece holds them byte for byte, and, over a place the cycle
// already holds, to the changes the record keeps rather than the flush's
// whole piece.
TEST_F(RedoFileTest, CarriedBytesReadBackAsGivenWhereverTheRecordTakesThemFrom) {
    ExtendFile(TheDataFile().segments.front().fileRef, int32_t(kAt) + 8192);
    ASSERT_EQ(LastToolboxError(), 0);
    const Bytes a = Pattern(1000, 21);
    const Bytes b = Pattern(500, 22);
    const auto cut = [](const Bytes& from, size_t at, size_t n) { return Bytes(from.begin() + at, from.begin() + at + n); };
    Bytes across = cut(a, 900, 100);
    across.insert(across.end(), b.begin(), b.begin() + 100);
    Bytes altered = cut(a, 100, 300);
    altered[150] ^= 1;
    Bytes changed = a;
    changed[10] ^= 1;
    changed[600] ^= 2;
    struct Case {
        const char* what;
        Bytes bytes;
        int32_t segment;
        int64_t dataPosition;
        bool refers;
    };
    const std::vector<std::vector<Case>> flushes = {
        {{"no place", Pattern(36, 23), 0, 0, false},
         {"inside a piece", cut(a, 100, 300), 1, kAt + 100, true},
         {"a whole piece", a, 1, kAt, true},
         {"the second piece", b, 1, kAt + 1000, true},
         {"across two pieces", across, 1, kAt + 900, false},
         {"a byte differing", altered, 1, kAt + 100, false},
         {"another segment", cut(a, 0, 10), 2, kAt, false},
         {"past the last piece", cut(b, 490, 10), 1, kAt + 1495, false},
         {"before the first piece", cut(a, 0, 10), 1, kAt - 5, false}},
        {{"a piece the record keeps only changes of", changed, 1, kAt, false},
         {"the first change kept", cut(changed, 8, 8), 1, kAt + 8, true},
         {"the second change kept", cut(changed, 600, 8), 1, kAt + 600, true}},
    };
    const std::vector<Flush> data = {{{kAt, a}, {kAt + 1000, b}}, {{kAt, changed}}};
    RedoCarryHooks hooks;
    hooks.gather = GatherGiven;
    SetRedoCarryHooks(hooks);
    std::vector<std::pair<int64_t, Bytes>> expected;
    for (size_t f = 0; f < flushes.size(); ++f) {
        GivenCarried().clear();
        uint64_t referred = 0;
        for (size_t i = 0; i < flushes[f].size(); ++i) {
            const Case& c = flushes[f][i];
            const int64_t position = int64_t(10000 * (expected.size() + 1));
            GivenCarried().push_back({position, c.bytes, c.segment, c.dataPosition});
            expected.emplace_back(position, c.bytes);
            if (c.refers) referred += c.bytes.size() - 4;
        }
        const size_t before = ReadWholeBytes(RedoFilePath()).size();
        auto pieces = std::make_unique<FlushPieces>();
        for (const auto& [at, bytes] : data[f]) pieces->AddAt(1, at, bytes);
        ASSERT_EQ(CommitFlushToRedoFile(*pieces), mac::noErr);
        HoldFlushUntilInPlace(std::move(pieces));
        if (f == 0) {
            // Every piece given whole, each carried piece with its source.
            uint64_t whole = kRedoRecordHeadSize + kRedoTailSize + 16 + 9;
            for (const auto& [at, bytes] : data[f]) whole += kRedoPieceHeadSize + bytes.size();
            for (const Case& c : flushes[f]) whole += 16 + c.bytes.size();
            EXPECT_EQ(ReadWholeBytes(RedoFilePath()).size() - std::max<size_t>(before, kRedoRecordsStart),
                      whole - referred);
        }
    }
    SetRedoCarryHooks(RedoCarryHooks{});
    const RedoRecovery recovery = ApplyRedoFile();
    EXPECT_EQ(recovery.flushes, 2);
    ASSERT_EQ(recovery.carried.size(), 1u);
    EXPECT_EQ(recovery.carried[0].path, "other.Q7L");
    EXPECT_EQ(recovery.carried[0].identity, 7u);
    ASSERT_EQ(recovery.carried[0].pieces.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(recovery.carried[0].pieces[i].first, expected[i].first);
        EXPECT_EQ(recovery.carried[0].pieces[i].second, expected[i].second);
    }
}

}  // namespace

namespace {

// A page as the flush stores it: a head, entries a cache block may lend,
// and the offsets after them.
struct StoredPage {
    int64_t at = 0;
    Bytes head, entries, tail;
    int32_t slack = 0;
};

// The redo file with what differs from one run to another (the
// generation, and the checksums that cover it) zeroed.
Bytes WithoutGeneration(Bytes redo) {
    const auto zero = [&](size_t from, size_t to) {
        if (to <= redo.size()) std::fill(redo.begin() + ptrdiff_t(from), redo.begin() + ptrdiff_t(to), 0);
    };
    zero(16, 24);
    zero(56, 64);
    for (size_t at = kRedoRecordsStart; at + kRedoRecordHeadSize <= redo.size() &&
                                        std::memcmp(redo.data() + at, "Q7REDREC", 8) == 0;) {
        const size_t body = mac::LoadLE32(redo.data() + at + 32);
        zero(at + 8, at + 16);
        const size_t tail = at + kRedoRecordHeadSize + body;
        zero(tail, tail + 8);
        at = (tail + kRedoTailSize + kRedoRecordAlign - 1) / kRedoRecordAlign * kRedoRecordAlign;
    }
    return redo;
}

}  // namespace

// Index pages whose entries their blocks lend, address tables lent whole and
// record rooms that follow them, over a flush held before: the record is the
// one their copies make (a page one piece, pages and rooms one after another
// in the file one piece as far as a chunk of copies would reach, a page over
// held bytes only its changes), whether the flush goes in place at once or
// is held; after a cut before the writes in place the file applies to the
// same data file bytes.
TEST_F(RedoFileTest, PiecesLentByCacheBlocksLeaveTheRecordAndTheDataFileTheirCopiesWould) {
    constexpr int64_t kMb = int64_t(1) << 20;
    std::vector<StoredPage> pages;
    uint32_t seed = 7;
    int64_t at = kAt;
    // One after another past a chunk of copies, then apart with slack.
    for (int32_t i = 0; i < 300; ++i, at += 4096)
        pages.push_back({at, Pattern(8, seed++), Pattern(3000, seed++), Pattern(i % 97 == 3 ? 1024 : 1088, seed++)});
    for (int32_t i = 0; i < 20; ++i, at += 1024)
        pages.push_back({at, Pattern(8, seed++), Pattern(900 + i, seed++), Pattern(100 - i, seed++), 16});
    const int64_t tables = at + 4096;
    const Bytes table = Pattern(8 * 600, 99);
    const int64_t large = tables + 8192;
    // Held first, over parts of two pages (across where their parts meet).
    const Flush earlier = {{pages[5].at + 2900, Pattern(300, 1)}, {pages[310].at, Pattern(40, 2)}};

    struct Run {
        Bytes redo, cut, data;
    };
    const auto run = [&](bool lend, bool atOnce) {
        Run out;
        test_support::CloseDataFile();
        ResetCacheFlush();
        // One name for both: the segment table holds it.
        path = folder.Join("lent.Q7D");
        std::filesystem::remove(RedoFilePathFor(path));
        EXPECT_TRUE(test_support::OpenNewDataFile(path, test_support::DataFileLayout{}));
        ExtendFile(TheDataFile().segments.front().fileRef, int32_t(large + 4 * kMb));
        EXPECT_EQ(LastToolboxError(), 0);
        auto first = std::make_unique<FlushPieces>();
        for (const auto& [place, bytes] : earlier) first->AddAt(1, place, bytes);
        EXPECT_EQ(CommitFlushToRedoFile(*first), mac::noErr);
        HoldFlushUntilInPlace(std::move(first));
        auto pieces = std::make_unique<FlushPieces>();
        const auto address = [](int64_t place) { return uint32_t(place & ~int64_t(63)); };
        for (size_t i = 0; i < pages.size(); ++i) {
            const StoredPage& page = pages[i];
            // Laid out among them, an address table.
            if (i == 100 && lend) pieces->AddLent(address(tables), 0, table, 0);
            if (i == 100 && !lend) pieces->Add(address(tables), 0, table);
            const size_t size = page.head.size() + page.entries.size() + page.tail.size();
            if (lend) {
                const auto room = pieces->AddRoomAroundLent(address(page.at), 0, page.head.size(), page.entries,
                                                            page.tail.size(), page.slack, 0);
                std::copy(page.head.begin(), page.head.end(), room.head.begin());
                std::copy(page.tail.begin(), page.tail.end(), room.tail.begin());
            } else {
                const auto room = pieces->AddRoomToFill(address(page.at), 0, size, page.slack);
                Bytes whole = page.head;
                whole.insert(whole.end(), page.entries.begin(), page.entries.end());
                whole.insert(whole.end(), page.tail.begin(), page.tail.end());
                std::copy(whole.begin(), whole.end(), room.begin());
            }
            // A record's room right after some pages joins them.
            if (i < 300 && i % 97 == 3) {
                const Bytes record = Pattern(64, uint32_t(i));
                const auto room = pieces->AddRoomToFill(address(page.at + 4032), 0, record.size());
                std::copy(record.begin(), record.end(), room.begin());
            }
        }
        if (atOnce) pieces->AddAt(1, large, Pattern(size_t(3 * kMb), 5));
        EXPECT_EQ(pieces->Bytes() > kRedoLargeFlushBytes, atOnce);
        pieces->Sort();
        out.cut = ReadWholeBytes(path);
        EXPECT_EQ(CommitFlushToRedoFile(*pieces), mac::noErr);
        out.redo = ReadWholeBytes(RedoFilePath());
        HoldFlushUntilInPlace(std::move(pieces));
        EXPECT_EQ(CheckpointRedoFile(), mac::noErr);
        out.data = ReadWholeBytes(path);
        return out;
    };
    for (const bool atOnce : {false, true}) {
        SCOPED_TRACE(atOnce);
        const Run copied = run(false, atOnce);
        const Run lent = run(true, atOnce);
        ASSERT_GT(copied.redo.size(), size_t(kRedoRecordsStart));
        EXPECT_TRUE(WithoutGeneration(lent.redo) == WithoutGeneration(copied.redo)) << "the same record";
        EXPECT_TRUE(lent.data == copied.data) << "the same bytes in place";
        for (const auto& [place, bytes] : earlier) EXPECT_NE(copied.data[size_t(place)], bytes[0]) << "written over";
        // Cut before the writes in place: the lent flush's file lands it.
        ASSERT_TRUE(WriteWholeFile(path, lent.cut));
        ASSERT_TRUE(WriteWholeFile(RedoFilePath(), lent.redo));
        EXPECT_EQ(ApplyRedoFile().flushes, 2);
        EXPECT_TRUE(ReadWholeBytes(path) == copied.data) << "applied after a cut";
    }
}
