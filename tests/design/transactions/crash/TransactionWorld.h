// The stored table's world with transactions on, for the crash and
// disk-full tests: the store and the indexes ask the process's transaction,
// and a validation replays through the store.
#pragma once

#include <gtest/gtest.h>

#include "design/transactions/ProcessTransactions.h"
#include "tests/support/StoredTableWorld.h"
#include "tests/support/TempFolder.h"

class TransactionWorld {
public:
    using W = StoredTableWorld;

    explicit TransactionWorld(const char* name) : fTable(name) {
        EXPECT_TRUE(fFolder.Ok());
        IndexHooks index;
        index.inTransaction = [] { return transactions::InTransaction(); };
        SetIndexHooks(index);
        RecordStateHooks state = GetRecordStateHooks();
        state.inTransaction = [] { return transactions::InTransaction(); };
        SetRecordStateHooks(state);
        transactions::StartProcessTransactions();
        transactions::SetTransactionFolder(fFolder.Path());
        transactions::TransactionReplayHooks replay;
        replay.tableCount = [] { return int16_t(1); };
        replay.replayModified = transactions::ReplayModifiedThroughStore;
        replay.replayNew = transactions::ReplayNewThroughStore;
        transactions::SetTransactionReplayHooks(replay);
    }
    ~TransactionWorld() { transactions::ResetProcessTransactions(); }
    TransactionWorld(const TransactionWorld&) = delete;
    TransactionWorld& operator=(const TransactionWorld&) = delete;

    W& Table() { return fTable; }
    const std::string& Folder() const { return fFolder.Path(); }

private:
    W fTable;
    TempFolder fFolder{"transactioncrash"};
};
