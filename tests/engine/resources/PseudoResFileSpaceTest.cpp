// The free-space map of a pseudo resource file: allocation and release,
// pages added past 256 KB, the map and the page directory moving as they
// grow (also past 32 KB), the 4 GiB limit and the check of the map against
// the stored pages.
#include "platform/toolbox/BitOrder.h"
#include "tests/engine/resources/PseudoResFileTestSupport.h"

using namespace pseudo;
using namespace pseudotest;

namespace {

// Each test starts with a freshly created file that is still open. The fixture owns fFile: a test
// that closes it by itself must leave nullptr behind, or TearDown would close the same file twice.
class PseudoResFileSpaceTest : public PseudoFileTest {
protected:
    void SetUp() override {
        PseudoFileTest::SetUp();
        fFile = CreatePseudo(fPath);
        ASSERT_NE(fFile, nullptr);
    }
    void TearDown() override {
        if (fFile != nullptr) fFile->CloseResFile(false);
        PseudoFileTest::TearDown();
    }
    // Closes with true, so pending changes reach the disk before the file is read again, and then
    // replaces fFile. Pointers and offsets taken earlier belong to the old object.
    void Reopen() {
        fFile->CloseResFile(true);
        fFile = OpenPseudo(fPath, false, false);
        ASSERT_NE(fFile, nullptr) << PseudoResError;
    }
    bool BlocksFree(uint32_t offset, uint32_t bytes) {
        // Both ends count: 100 bytes at 5696 cover blocks 89 and 90, since (5696 + 99) / 64 is 90.
        // The size must be at least 1, because the last byte is found by subtracting one.
        for (uint32_t b = offset / 64; b <= (offset + bytes - 1) / 64; ++b)
            if (fFile->IsBlockInUse(b)) return false;
        return true;
    }
    // Not the opposite of BlocksFree: a range that is only partly in use fails both, so a test
    // must ask for the state it means.
    bool BlocksUsed(uint32_t offset, uint32_t bytes) {
        for (uint32_t b = offset / 64; b <= (offset + bytes - 1) / 64; ++b)
            if (!fFile->IsBlockInUse(b)) return false;
        return true;
    }
    PseudoMapEntry Entry(uint32_t type, int16_t id) {
        int16_t t, e;
        PseudoMapEntry entry;
        EXPECT_TRUE(fFile->FindEntry(type, id, &t, &e, true));
        fFile->GetEntry(t, e, &entry);
        return entry;
    }

    CPseudoResFile* fFile = nullptr;
};

TEST_F(PseudoResFileSpaceTest, AllocationTakesWholeBlocksAndReusesStoredFrees) {
    // Offsets are in bytes. A new file ends at 5696, which is block 89, so that is the first room
    // to be had.
    int64_t a = fFile->AllocateSpace(100);
    int64_t b = fFile->AllocateSpace(64);
    EXPECT_EQ(a, 5696);
    EXPECT_EQ(b, 5696 + 128) << "100 bytes take two blocks";
    EXPECT_EQ(fFile->GetLogicalSize(), 5696u + 192u);
    // Room never stored is free again at once.
    fFile->FreeSpace(uint32_t(b), 64);
    EXPECT_EQ(fFile->AllocateSpace(64), b);
    ASSERT_TRUE(fFile->UpdateResFile());
    // Room the stored header may point to is free only after the next update.
    fFile->FreeSpace(uint32_t(a), 100);
    EXPECT_TRUE(BlocksUsed(uint32_t(a), 100));
    // The old room is still held back, so the same size has to land elsewhere. Handing it out now
    // would let new data overwrite bytes the header on disk still leads to.
    EXPECT_NE(fFile->AllocateSpace(100), a);
    ASSERT_TRUE(fFile->UpdateResFile());
    EXPECT_TRUE(BlocksFree(uint32_t(a), 100));
    EXPECT_EQ(fFile->AllocateSpace(100), a);
}

TEST_F(PseudoResFileSpaceTest, MapOutgrowingItsAreaMovesAndFreesTheOldOne) {
    // Three types with 49 entries: 2 + 3 x 6 + 49 x 20 = 1,000 bytes.
    for (int16_t i = 0; i < 49; ++i) ASSERT_TRUE(fFile->AddResource(0, kTEST + uint32_t(i % 3), i, 0));
    ASSERT_TRUE(fFile->UpdateResFile());
    EXPECT_EQ(fFile->GetMapSize(), 1000u);
    // Taken after the first update, because a write-back may already have moved the map from where
    // the new file had it.
    const uint32_t oldMap = fFile->GetMapOffset();
    // Five of the entries move to five new types: 2 + 8 x 6 + 49 x 20 = 1,030.
    for (int16_t i = 0; i < 5; ++i) {
        ASSERT_TRUE(fFile->RemoveResource(kTEST + uint32_t(i % 3), i, true));
        ASSERT_TRUE(fFile->AddResource(0, kDATA + uint32_t(i), i, 0));
    }
    ASSERT_TRUE(fFile->UpdateResFile());
    EXPECT_EQ(fFile->GetMapSize(), 1030u);
    // The area holds 1,024 bytes. 1,000 fit in it and 1,030 do not, so the map must go to a new
    // place; the old one may be released only once the header names the new one.
    EXPECT_NE(fFile->GetMapOffset(), oldMap);
    EXPECT_EQ(fFile->GetMapOffset() % 64, 0u);
    EXPECT_TRUE(BlocksUsed(fFile->GetMapOffset(), 2048));
    EXPECT_TRUE(BlocksFree(oldMap, 1024));
    Reopen();
    EXPECT_EQ(fFile->CountTypes(), 8);
    // The third type began with 16 entries, ids 2, 5 and so on to 47, and lost id 2 to the move.
    EXPECT_EQ(fFile->Count1Resources(kTEST + 2, true), 15);
}

TEST_F(PseudoResFileSpaceTest, FileOf300000BytesHasTwoPages) {
    // The record's 8-byte head and its data fill the file from 5696 to exactly 300,000. One page
    // of 4,096 bits maps 262,144 bytes, so a second is needed.
    const Bytes big = Pattern(300000 - 5696 - 8, 1);
    ASSERT_TRUE(fFile->AddResource(MakeHandle(big), kTEST, 1, 0));
    // Room is taken when the resource is added, so the page count rises before anything is written
    // back.
    EXPECT_EQ(fFile->GetPageCount(), 2);
    Reopen();
    EXPECT_EQ(fFile->GetPageCount(), 2);
    EXPECT_GE(fFile->GetLogicalSize(), 300000u);
    EXPECT_LT(fFile->GetLogicalSize(), 2u * 262144u);
    EXPECT_EQ(HandleBytes(fFile->Get1Resource(kTEST, 1, false)), big);
    EXPECT_TRUE(fFile->VerifyFreeMap(nullptr, 0));
}

TEST_F(PseudoResFileSpaceTest, NewPageGoesOnTheNext512ByteBoundary) {
    // Fill up to exactly 256 KB, then free only the last block.
    int64_t at = fFile->AllocateSpace(262144 - 5696);
    ASSERT_EQ(at, 5696);
    ASSERT_EQ(fFile->GetLogicalSize(), 262144u);
    ASSERT_EQ(fFile->GetPageCount(), 1);
    ASSERT_TRUE(fFile->UpdateResFile());
    fFile->FreeSpace(262080, 64);
    // The first update made the last block stored room, so its release takes effect only with this
    // second one.
    ASSERT_TRUE(fFile->UpdateResFile());
    // 100 bytes need two blocks: 4095, the last one page 0 maps, and 4096, the first one of the
    // new page. The run crosses the page border.
    EXPECT_EQ(fFile->AllocateSpace(100), 262080);
    EXPECT_EQ(fFile->GetPageCount(), 2);
    // Data ends at block 4097: the page takes blocks 4104 to 4111.
    EXPECT_TRUE(BlocksUsed(4104 * 64, 512));
    // The blocks between the data and the aligned page stay free for later use; only the page's
    // own eight are taken.
    EXPECT_FALSE(fFile->IsBlockInUse(4098));
    EXPECT_EQ(fFile->GetLogicalSize(), 4112u * 64u);
    ASSERT_TRUE(fFile->UpdateResFile());
    Reopen();
    EXPECT_EQ(fFile->GetPageCount(), 2);
    EXPECT_TRUE(BlocksUsed(4104 * 64, 512));
}

TEST_F(PseudoResFileSpaceTest, DirectoryGrowsPast32KBAndOffsetsStopBefore4GiB) {
    // 2 GiB of logical size: 8,192 pages, more than a 32 KB directory holds.
    ASSERT_GE(fFile->AllocateSpace(0x7FFF0000), 0);
    EXPECT_GT(fFile->GetPageCount(), 8192);
    ASSERT_TRUE(fFile->UpdateResFile()) << PseudoResError;
    // The first directory area has 4,096 bytes, enough for 1,024 pages, so a directory this large
    // cannot still be at offset 64.
    EXPECT_NE(fFile->GetDirectoryOffset(), 64u);
    const int32_t pages = fFile->GetPageCount();
    // About 2.25 GiB on top of the 2 GiB in use would pass what a 32-bit offset can reach.
    EXPECT_EQ(fFile->AllocateSpace(0x90000000), -1);
    EXPECT_EQ(PseudoResError, kErrFileTooLarge);
    EXPECT_EQ(fFile->GetPageCount(), pages) << "a refused allocation changes nothing";
    Reopen();
    EXPECT_EQ(fFile->GetPageCount(), pages);
    ASSERT_TRUE(fFile->AddResource(MakeHandle(Pattern(100, 1)), kTEST, 1, 0));
    Reopen();
    EXPECT_EQ(HandleBytes(fFile->Get1Resource(kTEST, 1, false)), Pattern(100, 1));
    // No entry owns the big reservation, yet the check passes: marked blocks that nobody claims
    // are no failure.
    EXPECT_TRUE(fFile->VerifyFreeMap(nullptr, 0));
}

TEST_F(PseudoResFileSpaceTest, VerifyFlagsUnmarkedAndSharedBlocks) {
    for (int16_t id = 1; id <= 3; ++id) ASSERT_TRUE(fFile->AddResource(MakeHandle(Pattern(100, 1)), kTEST, id, 0));
    fFile->CloseResFile(true);
    fFile = nullptr;
    const Bytes good = ReadFileBytes(fPath);
    const uint32_t mapAt = LE32(good, 8), pageAt = LE32(good, LE32(good, 12));
    // Entries count from 1. The map starts with a 2-byte type count and one 6-byte type head,
    // which holds because there is a single type.
    auto entryAt = [&](int e) { return mapAt + 2 + 6 + 20 * (e - 1); };
    struct Case {
        const char* what;
        int badEntry;  // 0: sound
    } cases[] = {
        {"sound file", 0}, {"a block not marked", 2}, {"two records share a block", 3}, {"record without data", 1}};
    for (const Case& c : cases) {
        Bytes b = good;
        if (c.badEntry == 2) {
            // A record of 108 bytes takes two blocks. The second one is unmarked, so a check of
            // first blocks alone would miss the damage.
            uint32_t block = LE32(b, entryAt(2) + 4) / 64 + 1;
            mac::ClearBitLsbFirst(b.data() + pageAt, block);
        } else if (c.badEntry == 3) {
            // Entry 3 now points at entry 1's record. The entry that comes later is the one
            // reported, hence 3.
            PutLE32(b, entryAt(3) + 4, LE32(b, entryAt(1) + 4));
        } else if (c.badEntry == 1) {
            PutLE32(b, entryAt(1) + 8, 0);
        }
        WriteFileBytes(fPath, b);
        fFile = OpenPseudo(fPath, true, false);
        ASSERT_NE(fFile, nullptr) << c.what;
        EXPECT_EQ(fFile->VerifyFreeMap(nullptr, 0), c.badEntry == 0) << c.what;
        int16_t t, e;
        EXPECT_EQ(fFile->GetVerifyFailure(&t, &e), c.badEntry != 0) << c.what;
        // The failing entry is set for the sound file too, where it must be 0.
        EXPECT_EQ(e, c.badEntry) << c.what;
        fFile->CloseResFile(false);
        fFile = nullptr;
    }
    fFile = OpenPseudo(fPath, true, false);
    // A progress function that answers nonzero stops the check. The result is false as for a bad
    // map, so PseudoResError has to tell the two apart.
    EXPECT_FALSE(fFile->VerifyFreeMap([](int32_t, int32_t, int32_t) { return int32_t(1); }, 0));
    EXPECT_EQ(PseudoResError, kErrCancelled);
}

TEST_F(PseudoResFileSpaceTest, DamagedEntryNeverFreesTheFileStructures) {
    ASSERT_TRUE(fFile->AddResource(MakeHandle(Pattern(100, 1)), kTEST, 1, 0));
    fFile->CloseResFile(true);
    fFile = nullptr;
    Bytes b = ReadFileBytes(fPath);
    const size_t entryAt = LE32(b, 8) + 2 + 6;
    PutLE32(b, entryAt + 4, 64);    // the record "lies" over the directory,
    PutLE32(b, entryAt + 8, 5632);  // page 0 and the first map
    WriteFileBytes(fPath, b);
    fFile = OpenPseudo(fPath, false, false);
    ASSERT_NE(fFile, nullptr);
    const uint32_t map = fFile->GetMapOffset();
    // The entry claims blocks 1 to 88. Releasing them as asked would open the directory, page 0
    // and the first map area to new data.
    ASSERT_TRUE(fFile->RemoveResource(kTEST, 1, true));
    ASSERT_TRUE(fFile->UpdateResFile());
    // A second round, so releases the first one held back have taken effect before the blocks are
    // looked at.
    ASSERT_TRUE(fFile->UpdateResFile());
    EXPECT_TRUE(BlocksUsed(64, 4096)) << "directory area";
    EXPECT_TRUE(BlocksUsed(4160, 512)) << "page 0";
    // Asked for again because the write-backs moved the map away from the offset kept above.
    EXPECT_TRUE(BlocksUsed(fFile->GetMapOffset(), 1024)) << "the map in use";
    EXPECT_FALSE(fFile->IsBlockInUse(map / 64)) << "an old map area is free";
    Reopen();
    EXPECT_EQ(fFile->CountTypes(), 0);
}

TEST_F(PseudoResFileSpaceTest, SpaceStatisticsCountDataAndOverhead) {
    ASSERT_TRUE(fFile->AddResource(MakeHandle(Pattern(100, 1)), kTEST, 1, 0));
    ASSERT_TRUE(fFile->UpdateResFile());
    uint32_t data = 0, overhead = 0;
    int64_t length = 0;
    fFile->GetSpaceStatistics(&data, &overhead, &length);
    EXPECT_EQ(data, 116u);
    // 36 bytes of header, a map of 2 + 6 + 20, and one 512-byte page with its 4-byte directory
    // slot.
    EXPECT_EQ(overhead, 36u + 28u + 516u);
    EXPECT_EQ(length, int64_t(fFile->GetLogicalSize()));
}

}  // namespace
