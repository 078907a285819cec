// Storing records with their index keys on a real data file, reopened by a
// fresh process: 50,000 mixed records (sub-records, texts, blobs) stored
// and flushed come back with their fields and keys, and a storing child killed at seeded moments of its
// stores and flushes leaves a consistent file holding every acknowledged
// record with its keys and no part of a later flush.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <thread>

#include "engine/cache/RedoFile.h"
#include "tests/support/KillAtMoment.h"
#include "tests/support/StoredTableWorld.h"
#include "tests/support/DataFiles.h"

namespace {

using W = StoredTableWorld;
using Bytes = std::vector<uint8_t>;

// The file as a fresh opening finds it: its records numbered 0 to count - 1
// each holding the values of its number (sub-records, text and blob
// included), both indexes holding exactly
// their keys, the state clean. Checks every record's fields when asked,
// else a spread of them.
void ExpectConsistent(W& world, int32_t acked, int32_t perRound, bool everyRecord) {
    ASSERT_EQ(world.Open(), 0);
    EXPECT_EQ(TheDataFile().header[kHeaderStateOffset], 0);
    ASSERT_EQ(IndexCount(), 2);
    const int32_t count = TableSlotCount(W::kT);
    EXPECT_GE(count, acked);
    EXPECT_LE(count, acked + perRound);
    EXPECT_EQ(count % perRound, 0) << count;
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
    const int32_t step = everyRecord ? 1 : 97;
    for (int32_t r = 0; r < count; r += (r + step >= count || r + 1 >= count - 3) ? 1 : step) {
        EXPECT_TRUE(W::Matches(r, r)) << r;
    }
    world.Close();
}

TEST(StoreCrash, FiftyThousandRecordsComeBackWithTheirFieldsAndKeys) {
    constexpr int32_t kRecords = 50000;
    W world("storefifty");
    world.CreateFile();
    const auto store = [&] {
        ASSERT_EQ(world.Open(), 0);
        for (int32_t n = 0; n < kRecords; ++n) ASSERT_TRUE(W::StoreNew(n)) << n;
        FlushDataCache(true);
        ASSERT_EQ(LastCacheFlushError(), mac::noErr);
        ASSERT_FALSE(LastCacheFlushDeferred());
        EXPECT_EQ(TheDataFile().header[kHeaderStateOffset], 0);
        world.Close();
    };
    ASSERT_EQ(W::InChild(store), 0);
    const auto check = [&] { ExpectConsistent(world, kRecords, kRecords, true); };
    EXPECT_EQ(W::InChild(check), 0);
}

// Rounds of stores, each ended by a flush and acknowledged once the flush
// is in place; kills at seeded moments, each followed by a fresh opening.
TEST(StoreCrash, KillsAtSeededMomentsLeaveEveryAcknowledgedRecordWithItsKeys) {
    constexpr int32_t kPerRound = 250;
    constexpr int32_t kRounds = 16;
    W world("storekills");
    world.CreateFile();
    const Bytes fresh = ReadWholeBytes(world.Path());
    const std::string ack = world.Path() + ".ack";
    std::mt19937 seeded(45);
    std::uniform_int_distribution<int32_t> delay(0, 300000);
    for (int32_t kill = 0; kill < 200; ++kill) {
        SCOPED_TRACE(kill);
        WriteWholeFile(world.Path(), fresh);
        std::filesystem::remove(RedoFilePathFor(world.Path()));
        std::filesystem::remove(ack);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            if (world.Open() != 0) ::_exit(3);
            for (int32_t round = 1; round <= kRounds; ++round) {
                for (int32_t n = (round - 1) * kPerRound; n < round * kPerRound; ++n)
                    if (!W::StoreNew(n)) ::_exit(1);
                FlushDataCache(true);
                if (LastCacheFlushError() != mac::noErr || LastCacheFlushDeferred()) ::_exit(2);
                // Renamed into place, so that a kill never leaves it torn.
                std::ofstream(ack + ".new") << round * kPerRound;
                std::filesystem::rename(ack + ".new", ack);
            }
            ::_exit(0);
        }
        const int status = test_support::KillAfter(child, std::chrono::microseconds(delay(seeded)));
        ASSERT_TRUE(WIFSIGNALED(status) || (WIFEXITED(status) && WEXITSTATUS(status) == 0));
        int32_t acked = 0;
        std::ifstream(ack) >> acked;
        const auto check = [&] { ExpectConsistent(world, acked, kPerRound, false); };
        ASSERT_EQ(W::InChild(check), 0) << "acknowledged " << acked;
    }
}

}  // namespace
