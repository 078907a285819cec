// The store inside a transaction and its validation through the store:
// records created in a transaction take numbers from 18,000,000 and stay
// out of the data file and its indexes; a cancel leaves none of them; a
// validation saves them under ordinary numbers with their keys, replays
// changes with their keys replaced, and runs the save trigger on each.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "design/transactions/ProcessTransactions.h"
#include "engine/cache/CacheFlush.h"
#include "engine/cache/CachePurge.h"
#include "engine/cache/CacheZone.h"
#include "engine/core/Semaphores.h"
#include "engine/index/IndexAccess.h"
#include "engine/index/IndexKeys.h"
#include "engine/index/IndexPages.h"
#include "engine/index/IndexSearch.h"
#include "engine/index/IndexTrees.h"
#include "engine/lifecycle/ProcessEnd.h"
#include "engine/records/RecordCaches.h"
#include "engine/records/RecordStore.h"
#include "engine/records/TableEntries.h"
#include "tests/support/ProcessHarness.h"
#include "tests/support/RecordStateWorld.h"
#include "tests/support/TempFolder.h"

namespace {

using namespace transactions;
constexpr int16_t kT = RecordStateWorld::kTable;
using W = RecordStateWorld;

std::vector<int16_t>& TriggerEvents() {
    static std::vector<int16_t> events;
    return events;
}

class TransactionStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder.Ok());
        TriggerEvents().clear();
        SetTableFreeHead(kT, kEmptyFreeChain);
        StartRecordTables();
        ResetIndexes();
        StartIndexes();
        IndexHooks index;
        index.inTransaction = [] { return transactions::InTransaction(); };
        index.allocateSpace = [](int32_t size) {
            uint32_t address = 0;
            return GetDataFileHooks().allocateSpace(size, &address) ? int32_t(address) : -1;
        };
        index.freeSpace = [](int32_t, int32_t) {};
        SetIndexHooks(index);
        RecordStateHooks state = GetRecordStateHooks();
        state.inTransaction = [] { return transactions::InTransaction(); };
        SetRecordStateHooks(state);
        RecordStoreHooks store;
        store.saveTrigger = [](int16_t, int16_t event) {
            TriggerEvents().push_back(event);
            return int16_t(0);
        };
        SetRecordStoreHooks(store);
        StartProcessTransactions();
        SetTransactionFolder(folder.Path());
        TransactionReplayHooks replay;
        replay.replayModified = ReplayModifiedThroughStore;
        replay.replayNew = ReplayNewThroughStore;
        SetTransactionReplayHooks(replay);
        // The table has both save triggers, the long field an index.
        TableDefinition t;
        std::memcpy(&t, mac::HandleData(W::Definitions()), sizeof t);
        t.triggerOnSaveNew = 1;
        t.triggerOnSaveExisting = 1;
        std::memcpy(mac::HandleData(W::Definitions()), &t, sizeof t);
        FieldDefinition d;
        uint8_t* at = mac::HandleData(W::Definitions()) + FieldDefinitionOffset(W::kLongField);
        std::memcpy(&d, at, sizeof d);
        IndexFieldPath path;
        path.words[0] = W::kLongField;
        path.words[1] = kT;
        index_ = AddIndexEntry(d.type, 0, path);
        d.indexNumber = uint16_t(index_);
        d.attributes = kFieldIndexed;
        std::memcpy(at, &d, sizeof d);
        // Records 0 to 2 (values 100, 101, 102) exist before.
        for (int32_t n = 0; n < 3; ++n) ASSERT_TRUE(Store(100 + n));
        TriggerEvents().clear();
    }
    void TearDown() override {
        if (transactions::InTransaction()) CancelTransaction(false);
        LoadRecordAsCurrent(kNoRecord, kT, false, false, 0, 0, 0);
        DisposeTransactionStore();
        ResetProcessTransactions();
        SetRecordStoreHooks(RecordStoreHooks{});
        TableRuntimeEntry& runtime = AddressTableWorld::World().runtime;
        if (runtime.pending.entries) mac::DisposeHandle(runtime.pending.entries);
        runtime.pending = PendingRecordList{};
        DisposeIndexPageCache();
        for (int16_t i = 1; i <= IndexCount(); ++i) DropIndexAddressMemory(i);
        ResetIndexes();
    }

    static TableSelectionEntry& E() { return *TableEntryOf(kT); }

    // A new record of this value saved; its number, or -1.
    static bool Store(int32_t value, int32_t* number = nullptr) {
        LoadRecordAsCurrent(kNewRecord, kT, false, false, 0, 0, 0);
        FieldValue v;
        v.number = value;
        SetRecordFieldValue(W::Definitions(), E().recordBuffer, W::kLongField, v);
        E().modified = 1;
        SaveCurrentRecord(kT, false);
        if (number) *number = E().currentRecord;
        return !StoreFailed();
    }
    static bool Change(int32_t record, int32_t value) {
        LoadRecordAsCurrent(record, kT, false, false, 0, 0, 0);
        E().lockedElsewhere = 0;
        FieldValue v;
        v.number = value;
        SetRecordFieldValue(W::Definitions(), E().recordBuffer, W::kLongField, v);
        E().modified = 1;
        SaveCurrentRecord(kT, false);
        return !StoreFailed();
    }

    // The data file's index: (key, record) in key order.
    std::vector<std::pair<int32_t, int32_t>> Keys() {
        std::vector<std::pair<int32_t, int32_t>> out;
        EXPECT_TRUE(BeginTableIndexAccess(index_));
        const uint8_t privateSwitch = CurrentIndexAccess().privateSwitch;
        CurrentIndexAccess().privateSwitch = 0;
        int32_t count = 0;
        EXPECT_TRUE(VerifyIndexTree(GetIndexEntry(index_)->root, &count));
        Collect(GetIndexEntry(index_)->root, &out, 0);
        CurrentIndexAccess().privateSwitch = privateSwitch;
        EndTableIndexAccess();
        EXPECT_EQ(int32_t(out.size()), count);
        return out;
    }

    static int32_t StoredLong(int32_t record) {
        LoadRecordAsCurrent(record, kT, false, false, 0, 0, 0);
        const int32_t value = E().loaded && E().currentRecord == record ? W::CurrentLong() : -999;
        LoadRecordAsCurrent(kNoRecord, kT, false, false, 0, 0, 0);
        return value;
    }

    static void Collect(int32_t root, std::vector<std::pair<int32_t, int32_t>>* out, int32_t depth) {
        if (root == kNoIndexPage || depth > 40) return;
        Handle page = 0;
        LoadIndexPage(root, &page);
        IndexPageContents c;
        ASSERT_TRUE(DecodeIndexPage(page, &c));
        ReleaseIndexPage(&page);
        Collect(c.firstChild, out, depth + 1);
        for (const IndexKeyRecord& e : c.entries) {
            out->emplace_back(int32_t(e.integer), e.record);
            Collect(e.child, out, depth + 1);
        }
    }

    // The engine's own zone, as the server has it: the purge's places in
    // the transaction file (odd words) are then never taken for blocks.
    struct Zone {
        std::vector<uint8_t> memory = std::vector<uint8_t>(size_t(16) << 20);
        Zone() { EXPECT_TRUE(SetUpCacheZone(memory)); }
        ~Zone() { TearDownCacheZone(); }
    } zone;
    RecordStateWorld world;
    TempFolder folder{"transactionstore"};
    int16_t index_ = 0;
};

using KeyList = std::vector<std::pair<int32_t, int32_t>>;

TEST_F(TransactionStoreTest, RecordsCreatedInATransactionAreNumberedFrom18MillionAndACancelLeavesNone) {
    const KeyList before = Keys();
    ASSERT_EQ(before, (KeyList{{100, 0}, {101, 1}, {102, 2}}));
    StartTransaction(false, false);
    ASSERT_TRUE(transactions::InTransaction());
    int32_t first = -1, second = -1;
    ASSERT_TRUE(Store(500, &first));
    ASSERT_TRUE(Store(400, &second));
    EXPECT_EQ(first, kTransactionRecordBase);
    EXPECT_EQ(second, kTransactionRecordBase + 1);
    ASSERT_TRUE(Change(1, 111));
    // Nothing reached the data file or its index.
    EXPECT_EQ(TableSlotCount(kT), 3);
    EXPECT_EQ(TransactionRecordNumbers(kT, true),
              (std::vector<int32_t>{kTransactionRecordBase, kTransactionRecordBase + 1}));
    EXPECT_EQ(TransactionRecordNumbers(kT, false), (std::vector<int32_t>{1}));
    CancelTransaction(false);
    EXPECT_FALSE(transactions::InTransaction());
    EXPECT_EQ(TableSlotCount(kT), 3);
    EXPECT_EQ(Keys(), before);
    EXPECT_EQ(StoredLong(1), 101);
    EXPECT_TRUE(TransactionRecordNumbers(kT, true).empty());
}

TEST_F(TransactionStoreTest, AValidationStoresTheRecordsUnderOrdinaryNumbersWithTheirKeys) {
    StartTransaction(false, false);
    ASSERT_TRUE(Store(500));
    ASSERT_TRUE(Store(400));
    ASSERT_TRUE(Change(1, 111));
    TriggerEvents().clear();
    ValidateTransaction(false);
    EXPECT_EQ(TransactionOK(), 1);
    EXPECT_EQ(TransactionCurrentError(), 0);
    EXPECT_FALSE(transactions::InTransaction());
    // The change first, then the new records in the order they were made,
    // each through the save trigger.
    EXPECT_EQ(TriggerEvents(), (std::vector<int16_t>{kSaveExistingEvent, kSaveNewEvent, kSaveNewEvent}));
    ASSERT_EQ(TableSlotCount(kT), 5);
    EXPECT_EQ(StoredLong(1), 111);
    EXPECT_EQ(StoredLong(3), 500);
    EXPECT_EQ(StoredLong(4), 400);
    EXPECT_EQ(Keys(), (KeyList{{100, 0}, {102, 2}, {111, 1}, {400, 4}, {500, 3}}));
    // A second transaction starts from clean private trees.
    StartTransaction(false, false);
    ASSERT_TRUE(Store(50));
    ValidateTransaction(false);
    EXPECT_EQ(TransactionOK(), 1);
    EXPECT_EQ(Keys(), (KeyList{{50, 5}, {100, 0}, {102, 2}, {111, 1}, {400, 4}, {500, 3}}));
}

TEST_F(TransactionStoreTest, AReplayedDuplicateFailsTheValidationWithItsError) {
    StartTransaction(false, false);
    ASSERT_TRUE(Change(0, 102));
    ASSERT_TRUE(Store(600));
    // The field becomes unique before the validation: the change's value
    // 102 clashes with record 2 when it is replayed.
    FieldDefinition d;
    uint8_t* at = mac::HandleData(W::Definitions()) + FieldDefinitionOffset(W::kLongField);
    std::memcpy(&d, at, sizeof d);
    d.attributes = uint16_t(kFieldIndexed | kFieldUnique);
    std::memcpy(at, &d, sizeof d);
    ValidateTransaction(false);
    EXPECT_EQ(TransactionOK(), 0);
    EXPECT_EQ(TransactionCurrentError(), kDuplicateValueCode);
    EXPECT_FALSE(transactions::InTransaction());
    // Nothing of the transaction was written: not the new record replayed
    // before the clash either.
    EXPECT_EQ(StoredLong(0), 100);
    EXPECT_EQ(TableSlotCount(kT), 3);
}

// The current record around the end of a transaction: a validation with
// buffers gives a record created in the transaction back under its real
// number; a cancel makes it an unsaved new record with its values.
TEST_F(TransactionStoreTest, TheCurrentRecordComesBackAfterTheTransaction) {
    StartTransaction(false, false);
    ASSERT_TRUE(Store(700));
    ASSERT_TRUE(Store(800));
    ASSERT_EQ(E().currentRecord, kTransactionRecordBase + 1);
    ValidateTransaction(true);
    EXPECT_EQ(TransactionOK(), 1);
    EXPECT_EQ(E().currentRecord, 4);
    EXPECT_TRUE(E().loaded);
    EXPECT_EQ(W::CurrentLong(), 800);
    EXPECT_EQ(StoredLong(4), 800);

    StartTransaction(false, false);
    ASSERT_TRUE(Store(900));
    ASSERT_EQ(E().currentRecord, kTransactionRecordBase);
    CancelTransaction(false);
    EXPECT_EQ(E().currentRecord, kNewRecord);
    EXPECT_TRUE(E().modified);
    EXPECT_EQ(W::CurrentLong(), 900);
    EXPECT_EQ(TableSlotCount(kT), 5);
}

// A process ended by force while its transaction is open: the clean-up
// runs on the main fiber, yet the transaction goes with its changes, its
// file and its exclusive lock, and a later process given the same number
// starts with none and validates one of its own.
TEST_F(TransactionStoreTest, AnEndedProcessLeavesNoTransactionBehind) {
    const KeyList before = Keys();
    ProcessHarness harness;
    lifecycle::StartProcessEnd();
    lifecycle::ProcessEndHooks end;
    end.cancelTransaction = CancelEndingProcessTransaction;
    lifecycle::SetProcessEndHooks(end);
    // One reference captured: the body's copy on the stack of the fiber
    // that is never unwound holds no memory of its own.
    struct Kept {
        bool stored = false, waiting = false;
        std::string path;
    } kept;
    const int16_t first = harness.Launch([&kept] {
        StartTransaction(true, false);
        kept.stored = Store(500) && Store(400) && Change(1, 111) && OpenTransactionFile() == 0;
        kept.path = TransactionFilePath();
        kept.waiting = true;
        for (;;) YieldAbsolute();
    });
    ASSERT_NE(first, 0);
    ASSERT_TRUE(harness.RunUntil([&] { return kept.waiting; }));
    ASSERT_TRUE(kept.stored);
    const std::string path = kept.path;
    ASSERT_FALSE(path.empty());
    ASSERT_TRUE(std::filesystem::exists(path));
    ASSERT_EQ(ExclusiveTransactionOwner(), uint16_t(first));
    lifecycle::ForceProcessEnd(first);
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_EQ(ExclusiveTransactionOwner(), 0);
    EXPECT_EQ(TableSlotCount(kT), 3);
    EXPECT_EQ(StoredLong(1), 101);
    EXPECT_EQ(Keys(), before);

    struct Seen {
        bool done = false, inTransaction = true, noFile = false, noRecords = false;
        int32_t created = -1;
        int16_t ok = 0;
    } seen;
    const int16_t second = harness.Launch([&] {
        seen.inTransaction = transactions::InTransaction();
        seen.noFile = TransactionFilePath().empty();
        seen.noRecords = TransactionRecordNumbers(kT, false).empty() && TransactionRecordNumbers(kT, true).empty();
        StartTransaction(true, false);
        if (Store(600, &seen.created)) ValidateTransaction(false);
        seen.ok = TransactionOK();
        seen.done = true;
    });
    ASSERT_EQ(second, first);
    ASSERT_TRUE(harness.RunUntil([&] { return seen.done; }));
    EXPECT_FALSE(seen.inTransaction);
    EXPECT_TRUE(seen.noFile);
    EXPECT_TRUE(seen.noRecords);
    EXPECT_EQ(seen.created, kTransactionRecordBase);
    EXPECT_EQ(seen.ok, 1);
    EXPECT_EQ(ExclusiveTransactionOwner(), 0);
    EXPECT_EQ(StoredLong(1), 101);
    EXPECT_EQ(StoredLong(3), 600);
    EXPECT_EQ(Keys(), (KeyList{{100, 0}, {101, 1}, {102, 2}, {600, 3}}));
    lifecycle::ResetProcessEnd();
}

// A validation in a process leaves the engine's exclusive section as it
// found it; a process ended by force in the middle of its replay is let
// finish it: its records are all in, and neither the section nor its
// writes hold the other processes and the flush off.
TEST_F(TransactionStoreTest, AValidationLeavesTheExclusiveSectionAndAForcedEndLetsItFinish) {
    ProcessHarness harness;
    lifecycle::StartProcessEnd();
    lifecycle::ProcessEndHooks end;
    end.cancelTransaction = CancelEndingProcessTransaction;
    lifecycle::SetProcessEndHooks(end);
    for (const bool byForce : {false, true}) {
        SCOPED_TRACE(byForce ? "ended by force in its replay" : "validates and ends");
        static bool validated = false;
        validated = false;
        const int32_t first = 500 + (byForce ? 10 : 0);
        const int16_t process = harness.Launch([first] {
            StartTransaction(false, false);
            for (int32_t v = first; v < first + 3; ++v) Store(v);
            ValidateTransaction(false);
            validated = TransactionOK() == 1;
            for (;;) YieldAbsolute();
        });
        ASSERT_NE(process, 0);
        if (byForce) {
            ASSERT_TRUE(harness.RunUntil([] { return ValidationsInProgress() > 0; }));
            ASSERT_GT(WritesInProgressOf(uint16_t(process)), 0);
            lifecycle::ForceProcessEnd(process);
        } else {
            ASSERT_TRUE(harness.RunUntil([] { return validated; }));
            EXPECT_EQ(ProcessExclusiveOwner(), 0);
            lifecycle::ForceProcessEnd(process);
        }
        EXPECT_TRUE(validated);
        EXPECT_EQ(ProcessExclusiveOwner(), 0);
        EXPECT_EQ(WritesInProgress(), 0);
        EXPECT_EQ(ValidationsInProgress(), 0);
    }
    EXPECT_EQ(TableSlotCount(kT), 9);
    EXPECT_EQ(Keys(),
              (KeyList{{100, 0}, {101, 1}, {102, 2}, {500, 3}, {501, 4}, {502, 5}, {510, 6}, {511, 7}, {512, 8}}));
    lifecycle::ResetProcessEnd();
}

// The validation's log entry (kind 5): the process number, then each
// record of the table's list of records being created with its table
// number - 1; the transaction's own numbers are left out.
TEST_F(TransactionStoreTest, TheValidationsLogEntryListsTheReservedRecords) {
    static std::vector<std::pair<int16_t, std::vector<uint8_t>>> entries;
    entries.clear();
    TransactionReplayHooks replay;
    replay.replayModified = ReplayModifiedThroughStore;
    replay.replayNew = ReplayNewThroughStore;
    replay.writeJournalEntry = [](int16_t kind, std::span<const uint8_t> data) {
        entries.emplace_back(kind, std::vector<uint8_t>(data.begin(), data.end()));
    };
    SetTransactionReplayHooks(replay);
    StartTransaction(false, false);
    ASSERT_TRUE(Store(500));
    // Another process is creating records 7 and 9 meanwhile.
    PendingRecordList& pending = AddressTableWorld::World().runtime.pending;
    const int32_t count = pending.count;
    ASSERT_EQ(count, 0);
    if (pending.entries != 0) mac::DisposeHandle(pending.entries);
    pending.entries = mac::NewHandle(3 * int32_t(sizeof(PendingRecordEntry)));
    pending.capacity = 3;
    pending.count = 3;
    // Entries of 6 bytes, copied in as they lie.
    const PendingRecordEntry list[3] = {{7, 5}, {kTransactionRecordBase + 4, 5}, {9, 6}};
    std::memcpy(mac::HandleData(pending.entries), list, sizeof list);
    ValidateTransaction(false);
    EXPECT_EQ(TransactionOK(), 1);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].first, 4);
    EXPECT_EQ(entries[1].first, 5);
    EXPECT_EQ(entries[1].second, (std::vector<uint8_t>{0, 0, 0, 0, 0, 7, 0, 0, 0, 0, 0, 9, 0, 0}));
}

// The purge's steps for transactions: the kept images and private index
// pages go to the transaction file (their slots keep the place + 1), come
// back when asked for, go back to their own place when set aside again,
// and the validation stores the records with their values and keys.
TEST_F(TransactionStoreTest, ThePurgeSetsTheKeptImagesAsideInTheTransactionFile) {
    const auto swap = GetCachePurgeHooks().swapTransactionImages;
    ASSERT_NE(swap, nullptr);
    StartTransaction(false, false);
    int32_t created = -1;
    ASSERT_TRUE(Store(500, &created));
    ASSERT_TRUE(Store(400));
    ASSERT_TRUE(Change(1, 111));
    LoadRecordAsCurrent(kNoRecord, kT, false, false, 0, 0, 0);
    EXPECT_GT(swap(1 << 30), 0);
    const Handle leaf = GetTransactionRecord(created, true, kT);
    ASSERT_NE(leaf & 1u, 0u);
    EXPECT_EQ(GetTransactionRecord(1, true, kT) & 1u, 1u);
    const int32_t end = TransactionFileEnd();
    EXPECT_GT(end, 0);
    EXPECT_EQ(end % 2, 0);
    // Read back, then set aside again: the same place, the file no longer.
    const Handle image = GetTransactionRecord(created, false, kT);
    ASSERT_NE(image, 0u);
    ASSERT_NE(image, leaf);
    EXPECT_GT(swap(1 << 30), 0);
    EXPECT_EQ(GetTransactionRecord(created, true, kT), leaf);
    EXPECT_EQ(TransactionFileEnd(), end);
    // Nothing left in memory to set aside.
    EXPECT_EQ(swap(1 << 30), 0);
    // The private index pages go too, and come back for the next store.
    const auto swapPages = GetCachePurgeHooks().swapTransactionIndexPages;
    ASSERT_NE(swapPages, nullptr);
    EXPECT_GT(swapPages(1 << 30), 0);
    EXPECT_EQ(swapPages(1 << 30), 0);
    ASSERT_TRUE(Store(450));
    ValidateTransaction(false);
    EXPECT_EQ(TransactionOK(), 1);
    EXPECT_EQ(StoredLong(1), 111);
    EXPECT_EQ(StoredLong(3), 500);
    EXPECT_EQ(StoredLong(4), 400);
    EXPECT_EQ(StoredLong(5), 450);
    EXPECT_EQ(Keys(), (KeyList{{100, 0}, {102, 2}, {111, 1}, {400, 4}, {450, 5}, {500, 3}}));
}

}  // namespace
