// Validated transactions on a real data file, cut and killed: a child runs
// ten transactions of 1,000 records, each validated through the record
// store and flushed; after a cut write or sync of a flush, or a SIGKILL at a
// seeded moment, a fresh opening finds every flushed transaction whole,
// none in part, and each index agreeing with its table.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <thread>

#include "design/transactions/ProcessTransactions.h"
#include "engine/cache/RedoFile.h"
#include "tests/design/transactions/crash/TransactionWorld.h"
#include "tests/support/DataFiles.h"
#include "tests/support/KillAtMoment.h"
#include "tests/support/StoredTableWorld.h"
#include "tests/support/TempFolder.h"

namespace {

using W = StoredTableWorld;
using Bytes = std::vector<uint8_t>;
constexpr int32_t kPerTransaction = 1000;
constexpr int32_t kTransactions = 10;

// Transaction t (from 1): records (t - 1) x 1,000 to t x 1,000 - 1
// created, validated and flushed; false when any step failed.
bool RunTransaction(int32_t t) {
    transactions::StartTransaction(false, false);
    if (!transactions::InTransaction()) return false;
    for (int32_t n = (t - 1) * kPerTransaction; n < t * kPerTransaction; ++n)
        if (!W::StoreNew(n)) return false;
    transactions::ValidateTransaction(false);
    if (transactions::TransactionOK() != 1) return false;
    FlushDataCache(true);
    return LastCacheFlushError() == mac::noErr && !LastCacheFlushDeferred();
}

// The file as a fresh opening finds it: whole transactions only (at least
// acked, at most one more), records 0 to count - 1 with their values, both
// indexes holding exactly their keys, the state clean.
void ExpectWholeTransactions(W& world, int32_t acked) {
    ASSERT_EQ(world.Open(), 0);
    EXPECT_EQ(TheDataFile().header[kHeaderStateOffset], 0);
    const int32_t count = TableSlotCount(W::kT);
    EXPECT_EQ(count % kPerTransaction, 0) << count;
    EXPECT_GE(count, acked * kPerTransaction);
    EXPECT_LE(count, (acked + 1) * kPerTransaction);
    EXPECT_EQ(TableFreeHead(W::kT), kEmptyFreeChain);
    std::vector<W::Key> longs, alphas;
    ASSERT_TRUE(W::AllKeys(W::kLongIndex, &longs));
    ASSERT_TRUE(W::AllKeys(W::kAlphaIndex, &alphas));
    ASSERT_EQ(int32_t(longs.size()), count);
    ASSERT_EQ(int32_t(alphas.size()), count);
    std::vector<bool> seen(size_t(count), false);
    for (const W::Key& k : longs) {
        ASSERT_TRUE(k.record >= 0 && k.record < count && !seen[size_t(k.record)]) << k.record;
        seen[size_t(k.record)] = true;
        EXPECT_EQ(k.number, W::LongOf(k.record)) << k.record;
    }
    for (const W::Key& k : alphas) {
        ASSERT_TRUE(k.record >= 0 && k.record < count) << k.record;
        EXPECT_EQ(k.alpha, W::AlphaOf(k.record)) << k.record;
    }
    // The first and last record of each transaction, and a spread between.
    for (int32_t r = 0; r < count; r += 89) EXPECT_TRUE(W::Matches(r, r)) << r;
    for (int32_t t = 0; t < count / kPerTransaction; ++t) {
        EXPECT_TRUE(W::Matches(t * kPerTransaction, t * kPerTransaction));
        EXPECT_TRUE(W::Matches((t + 1) * kPerTransaction - 1, (t + 1) * kPerTransaction - 1));
    }
    world.Close();
}

void Acknowledge(const std::string& ack, int32_t t) {
    // Renamed into place, so that a kill never leaves it torn.
    std::ofstream(ack + ".new") << t;
    std::filesystem::rename(ack + ".new", ack);
}

int32_t Acknowledged(const std::string& ack) {
    int32_t acked = 0;
    std::ifstream(ack) >> acked;
    return acked;
}

TEST(TransactionCrash, TenValidatedTransactionsComeBackWhole) {
    TransactionWorld world("transactionten");
    world.Table().CreateFile();
    const auto run = [&] {
        ASSERT_EQ(world.Table().Open(), 0);
        for (int32_t t = 1; t <= kTransactions; ++t) {
            ASSERT_TRUE(RunTransaction(t)) << t;
            EXPECT_EQ(TheDataFile().header[kHeaderStateOffset], 0);
        }
        world.Table().Close();
    };
    ASSERT_EQ(W::InChild(run), 0);
    const auto check = [&] { ExpectWholeTransactions(world.Table(), kTransactions); };
    EXPECT_EQ(W::InChild(check), 0);
}

// Every write and every sync of the second transaction's flush cut in turn
// (the first is flushed whole before): the reopened file holds one or two
// transactions, the second only once its flush ended.
TEST(TransactionCrash, ACutAtAnyWriteOrSyncOfItsFlushLeavesTheTransactionWholeOrOut) {
    TransactionWorld world("transactioncut");
    world.Table().CreateFile();
    const Bytes fresh = ReadWholeBytes(world.Table().Path());
    const std::string ack = world.Table().Path() + ".ack";
    for (const mac::FileCallKind kind : {mac::FileCallKind::kWrite, mac::FileCallKind::kFlush}) {
        for (int32_t n = 1;; ++n) {
            SCOPED_TRACE(testing::Message() << (kind == mac::FileCallKind::kWrite ? "write " : "sync ") << n);
            WriteWholeFile(world.Table().Path(), fresh);
            std::filesystem::remove(RedoFilePathFor(world.Table().Path()));
            std::filesystem::remove(ack);
            const pid_t child = ::fork();
            ASSERT_GE(child, 0);
            if (child == 0) {
                if (world.Table().Open() != 0 || !RunTransaction(1)) ::_exit(3);
                Acknowledge(ack, 1);
                transactions::StartTransaction(false, false);
                for (int32_t r = kPerTransaction; r < 2 * kPerTransaction; ++r)
                    if (!W::StoreNew(r)) ::_exit(3);
                transactions::ValidateTransaction(false);
                if (transactions::TransactionOK() != 1) ::_exit(3);
                mac::FailFileCallAfter(kind, n, mac::ioErr, 1 << 30);
                FlushDataCache(true);
                const bool flushed = LastCacheFlushError() == mac::noErr && !LastCacheFlushDeferred();
                mac::ClearFileCallFailures();
                if (flushed) Acknowledge(ack, 2);
                ::_exit(flushed ? 0 : 1);
            }
            int status = 0;
            ::waitpid(child, &status, 0);
            ASSERT_TRUE(WIFEXITED(status));
            ASSERT_NE(WEXITSTATUS(status), 3);
            const int32_t acked = Acknowledged(ack);
            ASSERT_GE(acked, 1);
            const auto check = [&] { ExpectWholeTransactions(world.Table(), acked); };
            ASSERT_EQ(W::InChild(check), 0);
            if (WEXITSTATUS(status) == 0) break;
            ASSERT_LT(n, 2000) << "the flush never ends";
        }
    }
}

// Kills at seeded moments of the ten transactions, each followed by a
// fresh opening. The kills run in lanes (one per core), each on a file of
// its own; a lane times a whole run first, while the other lanes time
// theirs, so that its moments spread over a run as the machine makes it with
// every lane going. Each lane draws the whole seeded sequence and takes its
// share of the kills.
TEST(TransactionCrash, KillsAtSeededMomentsLeaveEveryFlushedTransactionWhole) {
    constexpr int32_t kKills = 200;
    const int32_t lanes = test_support::KillLanes();
    test_support::RunInLanes(lanes, [&](int32_t lane) {
        TransactionWorld world(("transactionkills" + std::to_string(lane)).c_str());
        world.Table().CreateFile();
        const Bytes fresh = ReadWholeBytes(world.Table().Path());
        const std::string ack = world.Table().Path() + ".ack";
        // The delays spread over a whole run as this machine makes it.
        const auto started = std::chrono::steady_clock::now();
        const auto whole = [&] {
            ASSERT_EQ(world.Table().Open(), 0);
            for (int32_t t = 1; t <= kTransactions; ++t) ASSERT_TRUE(RunTransaction(t));
            ::_exit(0);
        };
        ASSERT_EQ(W::InChild(whole), 0);
        const auto runMicros =
            std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - started).count();
        std::mt19937 seeded(171);
        std::uniform_int_distribution<int64_t> delay(0, std::max<int64_t>(runMicros, 1000) * 11 / 10);
        for (int32_t kill = 0; kill < kKills; ++kill) {
            const auto moment = std::chrono::microseconds(delay(seeded));
            if (kill % lanes != lane) continue;
            SCOPED_TRACE(kill);
            WriteWholeFile(world.Table().Path(), fresh);
            std::filesystem::remove(RedoFilePathFor(world.Table().Path()));
            std::filesystem::remove(ack);
            const pid_t child = ::fork();
            ASSERT_GE(child, 0);
            if (child == 0) {
                if (world.Table().Open() != 0) ::_exit(3);
                for (int32_t t = 1; t <= kTransactions; ++t) {
                    if (!RunTransaction(t)) ::_exit(1);
                    Acknowledge(ack, t);
                }
                ::_exit(0);
            }
            const int status = test_support::KillAfter(child, moment);
            ASSERT_TRUE(WIFSIGNALED(status) || (WIFEXITED(status) && WEXITSTATUS(status) == 0));
            const int32_t acked = Acknowledged(ack);
            const auto check = [&] { ExpectWholeTransactions(world.Table(), acked); };
            ASSERT_EQ(W::InChild(check), 0) << "acknowledged " << acked;
        }
    });
}

}  // namespace
