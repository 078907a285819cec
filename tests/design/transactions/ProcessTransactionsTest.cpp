// Process transactions over a real data file: a validation replays the
// kept images (in memory and set aside in the transaction file), the
// deletions and the new records through the storage core and a flush
// writes them; failures end with OK 0 and the first error; a bad
// transaction and a cancel write nothing.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "design/transactions/ProcessTransactions.h"
#include "engine/cache/CacheFlush.h"
#include "engine/cache/CachePurge.h"
#include "engine/cache/CacheZone.h"
#include "engine/core/DataSegmentIO.h"
#include "engine/datafile/DataFileSpace.h"
#include "engine/records/RecordAddressTables.h"
#include "engine/records/RecordCaches.h"
#include "platform/toolbox/ByteOrder.h"
#include "tests/support/DataFiles.h"
#include "tests/support/TempFolder.h"
#include "toolbox/system/memory/CheckedMemory.h"

namespace {

using namespace transactions;

constexpr int16_t kTable = 1;

TableRuntimeEntry& Runtime() {
    static TableRuntimeEntry runtime{};
    return runtime;
}

Handle& Directory() {
    static Handle directory = 0;
    return directory;
}

// A kept image: the cache's 6-byte prefix, then bytes marking record n.
Handle KeptImage(int32_t n, uint8_t version) {
    const Handle h = NewCacheHandle(6 + 40, kCacheKindRecordImage);
    std::memset(CacheHandleData(h), 0, 46);
    mac::StoreLE32(CacheHandleData(h) + 6, uint32_t(n));
    CacheHandleData(h)[10] = version;
    return h;
}

class ProcessTransactionsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder.Ok());
        StartDataFileSpace();
        StartRecordTables();
        StartProcessTransactions();
        SetTransactionFolder(folder.Path());
        test_support::DataFileLayout layout;
        ASSERT_TRUE(test_support::OpenNewDataFile(folder.Join("Clinic.Q7D"), layout));
        Directory() = mac::NewHandleClear(kTableDirectoryHeaderSize + kTableDirectoryEntrySize);
        mac::StoreLE16(mac::HandleData(Directory()), 1);
        DataFileHooks file = GetDataFileHooks();
        file.tableDirectory = [] { return Directory(); };
        SetDataFileHooks(file);
        Runtime() = TableRuntimeEntry{};
        Runtime().cachedRecordCount = -1;
        RecordTableHooks hooks;
        hooks.runtimeEntry = [](int16_t table) { return table == kTable ? &Runtime() : nullptr; };
        SetRecordTableHooks(hooks);
        SetTableFreeHead(kTable, kEmptyFreeChain);
        SetTableAddressDirectory(kTable, kUnsetDataAddress2);
        // Records 0 to 4 exist before the transaction.
        StartTransaction(false, false);
        for (int32_t n = 0; n < 5; ++n) SetTransactionRecord(kTransactionRecordBase + n, kTable, KeptImage(n, 0));
        ValidateTransaction(false);
        ASSERT_EQ(TransactionOK(), 1);
        ASSERT_EQ(TableSlotCount(kTable), 5);
    }
    void TearDown() override {
        DisposeTransactionStore();
        DisposeRecordCache(kTable);
        DropAddressTableMemory(kTable);
        ResetProcessTransactions();
        ResetDataFileSpace();
        test_support::CloseDataFile();
        ResetDataFileHooks();
        ResetRecordTables();
        ResetRecordCaches();
        ResetCacheFlush();
        mac::DisposeHandle(Directory());
        Directory() = 0;
    }

    // The version byte of record n's cached image, -1 when none is cached.
    static int32_t CachedVersion(int32_t n) {
        const Handle h = FindCachedRecord(n, kTable);
        if (h == 0) return -1;
        EXPECT_EQ(int32_t(mac::LoadLE32(CacheHandleData(h) + 6)), n);
        return CacheHandleData(h)[10];
    }

    TempFolder folder{"transactions"};
};

TEST_F(ProcessTransactionsTest, StartingTwiceOrEndingWithoutOneChangesNothing) {
    StartTransaction(false, false);
    SetTransactionRecord(2, kTable, KeptImage(2, 7));
    StartTransaction(false, false);
    EXPECT_TRUE(InTransaction());
    EXPECT_NE(GetTransactionRecord(2, true, kTable), 0u);
    CancelTransaction(true);
    EXPECT_FALSE(InTransaction());
    EXPECT_EQ(GetTransactionRecord(2, true, kTable), 0u);
    EXPECT_EQ(CachedVersion(2), 0);
    ValidateTransaction(false);
    EXPECT_EQ(TransactionCurrentError(), 0);
    CancelTransaction(true);
    EXPECT_FALSE(InTransaction());
}

TEST_F(ProcessTransactionsTest, AValidationReplaysChangesDeletionsAndNewRecordsInOrder) {
    StartTransaction(true, false);
    EXPECT_EQ(ExclusiveTransactionOwner(), 0);  // the main fiber is process 0
    SetTransactionRecord(3, kTable, KeptImage(3, 1));
    SetTransactionRecord(1, kTable, kTransactionDeleted);
    SetTransactionRecord(kTransactionRecordBase + 0, kTable, KeptImage(5, 1));
    // A reserved number without an image is never stored.
    SetTransactionRecord(kTransactionRecordBase + 1, kTable, kTransactionDeleted);
    // An image set aside in the transaction file is read back.
    ASSERT_EQ(OpenTransactionFile(), 0);
    EXPECT_EQ(std::filesystem::path(TransactionFilePath()).filename(), "$0$.trs");
    const Handle aside = KeptImage(4, 2);
    const int32_t at =
        AppendTransactionBlock(std::span<const uint8_t>(CacheHandleData(aside), size_t(GetCacheHandleSize(aside))));
    DisposeCacheHandle(aside);
    ASSERT_EQ(at, 0);
    ASSERT_TRUE(SetTransactionRecordAside(4, kTable, at));
    const std::string file = TransactionFilePath();
    ValidateTransaction(false);
    EXPECT_EQ(TransactionOK(), 1);
    EXPECT_EQ(TransactionCurrentError(), 0);
    EXPECT_FALSE(InTransaction());
    EXPECT_FALSE(std::filesystem::exists(file));
    EXPECT_EQ(CachedVersion(3), 1);
    EXPECT_EQ(CachedVersion(4), 2);
    EXPECT_EQ(CachedVersion(5), 1);
    EXPECT_EQ(CachedVersion(1), -1);
    EXPECT_EQ(TableSlotCount(kTable), 6);
    EXPECT_EQ(TableFreeHead(kTable), 1);
    int32_t size = 0;
    EXPECT_EQ(GetRecordAddress(1, kTable, &size), ~kEmptyFreeChain);
    // The flush writes what the replay left in the cache, and ends clean.
    FlushDataCache(true);
    EXPECT_EQ(LastCacheFlushError(), mac::noErr);
    EXPECT_EQ(TheDataFile().header[kHeaderStateOffset], 0);
    const int32_t address = GetRecordAddress(3, kTable, &size);
    uint8_t block[14 + 40];
    ASSERT_EQ(ReadDataAt(block, uint32_t(address), 0, int32_t(sizeof block), true), mac::noErr);
    EXPECT_EQ(mac::LoadLE16(block), kRecordBlockTag);
    EXPECT_EQ(mac::LoadLE32(block + 6), uint32_t(3 * 256 + kTable));
    EXPECT_EQ(block[14 + 4], 1);
}

TEST_F(ProcessTransactionsTest, FailuresEndWithOKZeroAndTheFirstError) {
    // An image set aside at a place the file does not hold: 9444.
    StartTransaction(false, false);
    SetTransactionRecord(2, kTable, KeptImage(2, 3));
    ASSERT_TRUE(SetTransactionRecordAside(0, kTable, 4000));
    ValidateTransaction(false);
    EXPECT_EQ(TransactionOK(), 0);
    EXPECT_EQ(TransactionCurrentError(), kValidationFailed);
    // A transaction reaches the database whole or not at all: the change
    // replayed before the failure was put back.
    EXPECT_EQ(CachedVersion(2), 0);
    EXPECT_FALSE(InTransaction());

    // A deletion of a record that is not there: its error is the first.
    StartTransaction(false, false);
    SetTransactionRecord(40, kTable, kTransactionDeleted);
    ValidateTransaction(false);
    EXPECT_EQ(TransactionOK(), 0);
    EXPECT_EQ(TransactionCurrentError(), kRecordOutsideTableErr);

    // A transaction marked bad is cancelled, not replayed: 9445.
    StartTransaction(false, false);
    SetTransactionRecord(2, kTable, KeptImage(2, 9));
    MarkTransactionBad();
    ValidateTransaction(false);
    EXPECT_EQ(TransactionOK(), 0);
    EXPECT_EQ(TransactionCurrentError(), kTransactionWasBad);
    EXPECT_EQ(CachedVersion(2), 0);
}

TEST_F(ProcessTransactionsTest, AStartWithoutMemoryOpensNothingAndTheFlushKnowsOfTransactions) {
    {
        mac::ScopedAllocationFailure noMemory(1);
        StartTransaction(true, false);
    }
    EXPECT_FALSE(InTransaction());
    EXPECT_EQ(ExclusiveTransactionOwner(), 0);
    StartTransaction(false, false);
    ASSERT_NE(GetCacheFlushHooks().transactionOpen, nullptr);
    EXPECT_TRUE(GetCacheFlushHooks().transactionOpen());
    CancelTransaction(true);
    EXPECT_FALSE(GetCacheFlushHooks().transactionOpen());
}

}  // namespace
