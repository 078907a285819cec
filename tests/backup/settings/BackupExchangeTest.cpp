// The exchange with the running backup, between real engine processes: a
// second client's request waits until the backup has taken the first; each
// gets its own answer; with no backup, or a backup that never takes its
// request, the client's wait ends with -9961 on the bound.
#include <gtest/gtest.h>

#include <optional>

#include "backup/settings/BackupExchange.h"
#include "tests/support/ProcessHarness.h"

namespace {

bool gRunning = false;
bool Running() { return gRunning; }

struct Outcome {
    std::optional<int16_t> status;
    std::vector<uint8_t> answer;
};

TEST(BackupExchangeTest, ASecondRequestWaitsUntilTheFirstIsTaken) {
    ProcessHarness harness;
    backup::ResetBackupExchange();
    gRunning = true;
    Outcome first, second;
    harness.Launch([&] { first.status = backup::SendToBackup({1}, 5, Running, 3600, &first.answer); }, "client A");
    harness.Launch([&] { second.status = backup::SendToBackup({2}, 6, Running, 3600, &second.answer); }, "client B");
    ASSERT_TRUE(harness.RunUntil([] { return backup::BackupRequestPending(); }));
    // Rounds pass and the second is still waiting: the slot holds the first.
    harness.RunUntil([] { return false; }, 10);
    std::vector<uint8_t> taken;
    ASSERT_TRUE(backup::TakeBackupRequest(&taken));
    EXPECT_EQ(taken, std::vector<uint8_t>{1});
    EXPECT_FALSE(backup::TakeBackupRequest(&taken)) << "nothing until the next is handed over";
    backup::AnswerBackupRequest({10}, 0);
    ASSERT_TRUE(harness.RunUntil([&] { return first.status.has_value(); }));
    EXPECT_EQ(*first.status, 0);
    EXPECT_EQ(first.answer, std::vector<uint8_t>{10});
    ASSERT_TRUE(harness.RunUntil([] { return backup::BackupRequestPending(); }));
    ASSERT_TRUE(backup::TakeBackupRequest(&taken));
    EXPECT_EQ(taken, std::vector<uint8_t>{2});
    backup::AnswerBackupRequest({}, -3);
    ASSERT_TRUE(harness.RunUntil([&] { return second.status.has_value(); }));
    EXPECT_EQ(*second.status, -3);
    EXPECT_TRUE(second.answer.empty());
    gRunning = false;
}

TEST(BackupExchangeTest, NoBackupOrABackupThatNeverTakesEndsTheWait) {
    ProcessHarness harness;
    backup::ResetBackupExchange();
    std::vector<uint8_t> answer;
    gRunning = false;
    EXPECT_EQ(backup::SendToBackup({1}, 5, Running, 3600, &answer), backup::kExchangeNoBackup);

    gRunning = true;
    Outcome waiting;
    harness.Launch([&] { waiting.status = backup::SendToBackup({1}, 5, Running, 60, &waiting.answer); });
    ASSERT_TRUE(harness.RunUntil([] { return backup::BackupRequestPending(); }));
    harness.RunUntil([] { return false; }, 5);
    EXPECT_FALSE(waiting.status.has_value());
    ProcessHarness::AdvanceTicks(60);
    ASSERT_TRUE(harness.RunUntil([&] { return waiting.status.has_value(); }));
    EXPECT_EQ(*waiting.status, backup::kExchangeNoBackup);
    EXPECT_FALSE(backup::BackupRequestPending()) << "the request is withdrawn";

    // A backup owned by another process refuses.
    backup::SetBackupOwner(9);
    EXPECT_EQ(backup::SendToBackup({1}, 5, Running, 60, &answer), backup::kExchangeOtherOwner);
    backup::ResetBackupExchange();
    gRunning = false;
}

}  // namespace
