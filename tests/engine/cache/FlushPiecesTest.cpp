// The flush's pieces in the order they go in place: by segment and
// position, and of two pieces at one place the one added later last; the
// zeroing of released records' blocks, one piece for blocks with only free
// space between them, in whatever order they were released.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <utility>
#include <vector>

#include "engine/cache/CacheFlush.h"

namespace {

TEST(FlushPieces, SortByPlaceKeepingTheOrderOfPiecesAtOnePlace) {
    std::mt19937 seeded(5);
    for (int32_t round = 0; round < 50; ++round) {
        FlushPieces pieces;
        struct Added {
            int32_t segment;
            int64_t position;
            int32_t order;
        };
        std::vector<Added> added;
        // Sorted already in some rounds (nothing to move), with repeated places in all.
        const int32_t count = int32_t(seeded() % 300);
        for (int32_t i = 0; i < count; ++i) {
            const int32_t segment = round % 3 == 0 ? 1 : 1 + int32_t(seeded() % 3);
            const int64_t position = round % 3 == 0 ? int64_t(i / 2) * 64 : int64_t(seeded() % 40) * 64;
            const uint8_t bytes[2] = {uint8_t(i), uint8_t(i >> 8)};
            pieces.AddAt(segment, position, bytes);
            added.push_back({segment, position, i});
        }
        std::stable_sort(added.begin(), added.end(), [](const Added& a, const Added& b) {
            return a.segment != b.segment ? a.segment < b.segment : a.position < b.position;
        });
        pieces.Sort();
        ASSERT_EQ(pieces.Pieces().size(), added.size());
        for (size_t i = 0; i < added.size(); ++i) {
            const FlushPiece& p = pieces.Pieces()[i];
            EXPECT_EQ(p.segment, added[i].segment) << round << " " << i;
            EXPECT_EQ(p.position, added[i].position) << round << " " << i;
            EXPECT_EQ(p.bytes[0] | (p.bytes[1] << 8), added[i].order) << round << " " << i;
        }
    }
}

// Room made for blocks that follow each other in one segment, one after
// another, grows one piece holding their bytes in order; a gap, another
// segment or a piece added otherwise in between starts a new one.
TEST(FlushPieces, RoomForBlocksThatFollowEachOtherIsOnePiece) {
    FlushPieces pieces;
    const auto room = [&](uint32_t address, size_t size, uint8_t fill) {
        const std::span<uint8_t> bytes = pieces.AddRoom(address, 0, size);
        ASSERT_EQ(bytes.size(), size);
        EXPECT_TRUE(std::all_of(bytes.begin(), bytes.end(), [](uint8_t b) { return b == 0; }));
        bytes[0] = fill;
    };
    room(1024, 128, 1);
    room(1152, 128, 2);
    room(1280, 64, 3);
    room(1408, 128, 4);      // a gap of 64 bytes
    room(1536 | 1, 128, 5);  // segment 2
    uint8_t other[64] = {};
    other[0] = 9;
    pieces.AddAt(2, 1664, other);
    room(1728 | 1, 60, 6);  // right after, but not made as room
    struct Expected {
        int32_t segment;
        int64_t position;
        std::vector<std::pair<size_t, uint8_t>> marks;
        size_t length;
    };
    const Expected expected[] = {{1, 1024, {{0, 1}, {128, 2}, {256, 3}}, 320},
                                 {1, 1408, {{0, 4}}, 128},
                                 {2, 1536, {{0, 5}}, 128},
                                 {2, 1664, {{0, 9}}, 64},
                                 {2, 1728, {{0, 6}}, 60}};
    ASSERT_EQ(pieces.Pieces().size(), std::size(expected));
    for (size_t i = 0; i < std::size(expected); ++i) {
        const FlushPiece& p = pieces.Pieces()[i];
        EXPECT_EQ(p.segment, expected[i].segment) << i;
        EXPECT_EQ(p.position, expected[i].position) << i;
        ASSERT_EQ(p.bytes.size(), expected[i].length) << i;
        for (const auto& [at, mark] : expected[i].marks) EXPECT_EQ(p.bytes[at], mark) << i << " " << at;
    }
    EXPECT_EQ(pieces.Bytes(), 320 + 128 + 128 + 64 + 60);
}

// Space in use: one block of segment 1 (from 1,024 to 1,088) and nothing
// else; everything else is free.
bool FreeButOneBlock(uint32_t address, int32_t size) {
    const int64_t at = int64_t(address & ~uint32_t(63));
    return (address & 63) != 0 || at + size <= 1024 || at >= 1088;
}

TEST(FlushPieces, ReleasedBlocksWithOnlyFreeSpaceBetweenThemAreZeroedInOnePiece) {
    ResetCacheFlush();
    CacheFlushHooks hooks;
    hooks.isSpaceFree = FreeButOneBlock;
    SetCacheFlushHooks(hooks);
    // Three blocks one after another, the block in use, one after it, the
    // block in use named as released (reused since), one of segment 2, one
    // named twice.
    for (const auto& [address, size] : std::vector<std::pair<uint32_t, int32_t>>{
             {640, 100}, {768, 100}, {896, 50}, {1152, 60}, {1024, 64}, {1920 | 1, 40}, {768, 100}})
        NoteReleasedRecord(address, size);
    FlushPieces pieces;
    ASSERT_EQ(GetCacheFlushStep(kFlushReleasedRecords)(pieces), mac::noErr);
    struct Expected {
        int32_t segment;
        int64_t position;
        size_t length;
    };
    const Expected expected[] = {{1, 640, 896 + 4 - 640}, {1, 1152, 4}, {2, 1920, 4}};
    ASSERT_EQ(pieces.Pieces().size(), std::size(expected));
    for (size_t i = 0; i < std::size(expected); ++i) {
        const FlushPiece& p = pieces.Pieces()[i];
        EXPECT_EQ(p.segment, expected[i].segment) << i;
        EXPECT_EQ(p.position, expected[i].position) << i;
        ASSERT_EQ(p.bytes.size(), expected[i].length) << i;
        EXPECT_TRUE(std::all_of(p.bytes.begin(), p.bytes.end(), [](uint8_t b) { return b == 0; })) << i;
    }
    pieces.RunInPlace();
    EXPECT_EQ(ReleasedRecordCount(), 0u);
    ResetCacheFlush();
}

bool AllFree(uint32_t, int32_t) { return true; }

// A deletion releases its records in no order of theirs: clusters of
// blocks that follow each other, in two segments, as far apart as the
// addresses go, come back as one piece a cluster once the releases are
// shuffled (and one of them named twice).
TEST(FlushPieces, ReleasedBlocksNamedInNoOrderAreJoinedByAddress) {
    ResetCacheFlush();
    CacheFlushHooks hooks;
    hooks.isSpaceFree = AllFree;
    SetCacheFlushHooks(hooks);
    constexpr int32_t kBlocks = 100, kBlockBytes = 128;
    std::vector<uint32_t> starts;
    for (uint32_t c = 0; c < 40; ++c) starts.push_back((c << 20) + 4096);
    for (uint32_t c = 0; c < 10; ++c) starts.push_back(((c << 20) + (1u << 19)) | 1);
    starts.push_back(0x60000000u);
    std::vector<uint32_t> released;
    for (const uint32_t start : starts)
        for (int32_t b = 0; b < kBlocks; ++b) released.push_back(start + uint32_t(b * kBlockBytes));
    released.push_back(starts[7] + 5 * kBlockBytes);
    std::shuffle(released.begin(), released.end(), std::mt19937(62));
    for (const uint32_t address : released) NoteReleasedRecord(address, 100);
    FlushPieces pieces;
    ASSERT_EQ(GetCacheFlushStep(kFlushReleasedRecords)(pieces), mac::noErr);
    std::sort(starts.begin(), starts.end());
    ASSERT_EQ(pieces.Pieces().size(), starts.size());
    for (size_t i = 0; i < starts.size(); ++i) {
        const FlushPiece& p = pieces.Pieces()[i];
        EXPECT_EQ(p.segment, int32_t(starts[i] & 63) + 1) << i;
        EXPECT_EQ(p.position, int64_t(starts[i] & ~63u)) << i;
        EXPECT_EQ(p.bytes.size(), size_t((kBlocks - 1) * kBlockBytes + 4)) << i;
    }
    ResetCacheFlush();
}

}  // namespace
