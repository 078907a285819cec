// A record's old block, given up when the record grows and moves, holds no
// readable image once the next flush has passed, while the record reads
// back whole from its new block; a move that fails gives its new block back.
#include <gtest/gtest.h>

#include <cstring>
#include <span>
#include <string>

#include "engine/cache/ChangeJournal.h"
#include "engine/datafile/DataFileSpace.h"
#include "platform/toolbox/FileManager.h"
#include "tests/support/HeldChange.h"
#include "tests/support/ProcessHarness.h"
#include "tests/support/StoredTableWorld.h"

namespace {

using W = StoredTableWorld;

void SetAlpha(int16_t table, const std::string& text) {
    TableSelectionEntry& e = *TableEntryOf(table);
    FieldValue a;
    a.alpha[0] = uint8_t(text.size());
    std::memcpy(a.alpha + 1, text.data(), text.size());
    SetRecordFieldValue(W::Definitions(), e.recordBuffer, W::kAlphaField, a);
    e.modified = 1;
}

TEST(ReleasedRecords, AMovedRecordsOldBlockIsZeroedAtTheNextFlush) {
    W world("released");
    world.CreateFile();
    const auto body = [&] {
        ASSERT_EQ(world.Open(), 0);
        CacheFlushHooks flush = GetCacheFlushHooks();
        flush.isSpaceFree = [](uint32_t address, int32_t size) { return IsDataFileSpaceFree(int32_t(address), size); };
        SetCacheFlushHooks(flush);
        ASSERT_TRUE(W::StoreNew(1));
        FlushDataCache(true);
        ASSERT_EQ(LastCacheFlushError(), mac::noErr);
        const int32_t record = W::FindLong(W::LongOf(1));
        ASSERT_GE(record, 0);
        int32_t oldSize = 0;
        const int32_t oldAddress = GetRecordAddress(record, W::kT, &oldSize);
        ASSERT_GT(oldAddress, 0);
        uint8_t header[4] = {};
        ASSERT_EQ(ReadDataAt(header, uint32_t(oldAddress), 0, 4, true), mac::noErr);
        ASSERT_NE(std::memcmp(header, "\0\0\0\0", 4), 0);

        // Loaded with its lock: the test runs on the scheduler's own fiber,
        // which no lock names.
        LoadRecordAsCurrent(record, W::kT, false, false, 0, 0, 0);
        TableEntryOf(W::kT)->lockedElsewhere = 0;
        SetAlpha(W::kT, "A much longer name..");
        W::SetOutOfLine(TableEntryOf(W::kT)->recordBuffer, W::kTextField, std::string(4000, 'n'));
        SaveCurrentRecord(W::kT, false);
        ASSERT_FALSE(StoreFailed()) << LastStoreError();
        int32_t newSize = 0;
        ASSERT_NE(GetRecordAddress(record, W::kT, &newSize), oldAddress);
        FlushDataCache(true);
        ASSERT_EQ(LastCacheFlushError(), mac::noErr);
        ASSERT_EQ(ReadDataAt(header, uint32_t(oldAddress), 0, 4, true), mac::noErr);
        EXPECT_EQ(std::memcmp(header, "\0\0\0\0", 4), 0);
        int32_t number = 0;
        std::string alpha;
        ASSERT_TRUE(W::Read(record, &number, &alpha));
        EXPECT_EQ(number, W::LongOf(1));
        EXPECT_EQ(alpha, "A much longer name..");
        world.Close();
    };
    ASSERT_EQ(W::InChild(body), 0);
}

// The main fiber's store inside a process's change whose moved record's
// slot cannot then be written gives the new block back and keeps the old
// one: taken and not freed, the new block would never be used again.
TEST(ReleasedRecords, TheMainFibersFailedMoveInsideAProcessesChangeGivesItsNewBlockBack) {
    W world("failedmove");
    world.CreateFile();
    const auto body = [&] {
        ASSERT_EQ(world.Open(), 0);
        ASSERT_TRUE(W::StoreNew(1));
        FlushDataCache(true);
        ASSERT_EQ(LastCacheFlushError(), mac::noErr);
        const int32_t record = W::FindLong(W::LongOf(1));
        ASSERT_GE(record, 0);
        int32_t oldSize = 0;
        const int32_t oldAddress = GetRecordAddress(record, W::kT, &oldSize);
        ASSERT_GT(oldAddress, 0);
        LoadRecordAsCurrent(record, W::kT, false, false, 0, 0, 0);
        TableEntryOf(W::kT)->lockedElsewhere = 0;
        SetAlpha(W::kT, "A much longer name..");
        W::SetOutOfLine(TableEntryOf(W::kT)->recordBuffer, W::kTextField, std::string(4000, 'n'));
        // Once the image is cached at its new block, the address page
        // leaves memory and neither memory nor the file takes the slot.
        static int32_t newAddress = 0, newSize = 0;
        RecordStoreHooks hooks;
        hooks.logEnabled = [] { return true; };
        hooks.writeLogEntry = [](int16_t, int16_t, int32_t, std::span<const uint8_t> image, uint32_t address) {
            newAddress = int32_t(address);
            newSize = int32_t(image.size()) + kRecordBlockHeaderSize;
            FailSlotWriteOnceCached(W::kT);
        };
        SetRecordStoreHooks(hooks);
        ProcessHarness harness;
        HeldChange held;
        ASSERT_TRUE(LaunchHoldingAChange(harness, held));
        SaveCurrentRecord(W::kT, false);
        mac::FailAllAllocations(false);
        mac::ClearFileCallFailures();
        SetRecordStoreHooks(DefaultRecordStoreHooks());
        EXPECT_TRUE(StoreFailed());
        held.release = true;
        EXPECT_TRUE(harness.RunUntil([&] { return held.done; }));
        ASSERT_GT(newAddress, 0);
        ASSERT_NE(newAddress, oldAddress);
        EXPECT_TRUE(IsDataFileSpaceFree(newAddress, newSize));
        EXPECT_FALSE(IsDataFileSpaceFree(oldAddress, oldSize));
        int32_t size = 0;
        EXPECT_EQ(GetRecordAddress(record, W::kT, &size), oldAddress);
        EXPECT_EQ(size, oldSize);
        LoadRecordAsCurrent(kNoRecord, W::kT, false, false, 0, 0, 0);
        FlushDataCache(true);
        int32_t number = 0;
        std::string alpha;
        ASSERT_TRUE(W::Read(record, &number, &alpha));
        EXPECT_EQ(number, W::LongOf(1));
        EXPECT_EQ(alpha, W::AlphaOf(1));
        world.Close();
    };
    ASSERT_EQ(W::InChild(body), 0);
}

}  // namespace
