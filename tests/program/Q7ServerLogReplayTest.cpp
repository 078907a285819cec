// The log's replay on the real q7server's work: a copy of the database
// taken when its log began, given the log the program wrote while a client
// created, changed and deleted records and ran a validated and a cancelled
// transaction, integrates the log when it opens and then holds the same
// records, slot by slot, as the program's own data file; and after SIGKILL
// in the middle of a client's saves the next start integrates what the
// last flush had not written, so every acknowledged save is there; after
// SIGKILL while a method on the server saves record after record (no
// answer, so no sync, between its entries) the next start integrates every
// whole entry the log holds; and a
// backup taken through the remote request while the program runs,
// restored after SIGKILL into a new folder and over the program's own data
// file, given the log begun at the backup, holds every acknowledged
// change, the same slot by slot either way.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "backup/log/LogLife.h"
#include "backup/log/LogParser.h"
#include "backup/log/LogWriter.h"
#include "backup/restore/RestoreArchive.h"
#include "database/open/SettingResources.h"
#include "platform/toolbox/FourCharCode.h"
#include "server/SystemStart.h"
#include "engine/records/CurrentRecord.h"
#include "engine/records/RecordAddressTables.h"
#include "engine/records/RecordStore.h"
#include "engine/records/TableEntries.h"
#include "tests/program/ProgramDatabase.h"
#include "tests/program/ServedProgram.h"
#include "tests/support/ClientDesignRequests.h"
#include "tests/support/ClientRecordRequests.h"
#include "tests/support/ClientSetRequests.h"

namespace q7server_replay {

using namespace program_test;
using namespace test_client;
using namespace test_client::sets;

constexpr int16_t kReplayPatients = served_clinic::kPatients;

int32_t AddPatient(LoggedInClient& c, const std::string& name, int32_t number) {
    const auto r = c.Request(kNewRecordCode, FieldValues(kReplayPatients)
                                                 .Alpha(served_clinic::kName, name)
                                                 .LongInteger(served_clinic::kNumber, number));
    if (!r || r->status != 0) return -1;
    return ReadLongAnswer(*r).value_or(-1);
}

bool Status0(const std::optional<Reply>& r) { return r && r->status == 0; }

// Every slot of [Patients] of the database open in this process: its
// packed image, empty for a free slot.
std::vector<std::vector<uint8_t>> PatientSlots() {
    std::vector<std::vector<uint8_t>> slots;
    for (int32_t n = 0; n < TableSlotCount(kReplayPatients); ++n) {
        int32_t size = 0;
        std::vector<uint8_t> image;
        if (GetRecordAddress(n, kReplayPatients, &size) >= 0) {
            LoadRecordAsCurrent(n, kReplayPatients, false, false, 0, 0, 0);
            const TableSelectionEntry* e = TableEntryOf(kReplayPatients);
            if (e != nullptr && e->currentRecord == n && e->recordBuffer != 0)
                PackRecordImage(StateTableDefinitions(kReplayPatients), e->recordBuffer, &image);
            else
                image = {0xEE};  // a slot in use that does not load
            UnloadCurrentRecord(kReplayPatients);
        }
        slots.push_back(image);
    }
    return slots;
}

std::vector<std::vector<uint8_t>> SlotsOf(const std::string& structure) {
    if (!served_clinic::OpenServedClinic(structure)) return {};
    auto slots = PatientSlots();
    served_clinic::CloseServedClinic();
    return slots;
}

class Q7ServerLogReplay : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(program.Made());
        ASSERT_TRUE(served_clinic::OpenServedClinic(program.Database()));
        backup::SetDatabaseLogReady(true);
        ASSERT_EQ(backup::SelectLogFileByName(backup::kNewLogMarker), 0);
        log = backup::OpenLogPath();
        served_clinic::CloseServedClinic();
        ASSERT_FALSE(log.empty());
        folder = std::filesystem::path(program.Database()).parent_path();
    }
    ServedProgram program{"q7server-replay"};
    std::string log;
    std::filesystem::path folder;
};

TEST_F(Q7ServerLogReplay, ACopyFromTheLogsStartGivenTheLogHoldsTheSameRecords) {
    // The copy as a backup taken when the log began would restore it.
    const std::filesystem::path copy = folder.parent_path() / "copy";
    std::filesystem::copy(folder, copy, std::filesystem::copy_options::recursive);
    ASSERT_NE(program.Start(), 0) << program.Output();
    {
        LoggedInClient c(program.Port());
        ASSERT_TRUE(c.ok) << c.loginStatus;
        for (int32_t n = 0; n < 6; ++n) ASSERT_EQ(AddPatient(c, "P" + std::to_string(n), n), n);
        ASSERT_TRUE(Status0(c.Request(kLoadRecordAsSelectionCode, NumberAndTable(1, kReplayPatients))));
        ASSERT_TRUE(Status0(c.Request(kModifyRecordCode, FieldValues(kReplayPatients).Alpha(served_clinic::kName, "Bea"))));
        ASSERT_TRUE(Status0(c.Request(kDeleteRecordCode, NumberAndTable(0, kReplayPatients))));
        ASSERT_TRUE(Status0(c.Request(kDeleteRecordCode, NumberAndTable(3, kReplayPatients))));
        // Validated: a creation (it takes a freed number) and a change.
        ASSERT_TRUE(Status0(c.Request(kStartTransaction, StartTransaction(false))));
        ASSERT_GE(AddPatient(c, "Cid", 30), 0);
        ASSERT_TRUE(Status0(c.Request(kLoadRecordAsSelectionCode, NumberAndTable(2, kReplayPatients))));
        ASSERT_TRUE(Status0(c.Request(kModifyRecordCode, FieldValues(kReplayPatients).Alpha(served_clinic::kName, "Dee"))));
        ASSERT_TRUE(Status0(c.Request(kValidateTransaction, ValidateTransaction({-1, -1, -1}, false))));
        // Cancelled: nothing of it stays.
        ASSERT_TRUE(Status0(c.Request(kStartTransaction, StartTransaction(false))));
        ASSERT_GE(AddPatient(c, "Eve", 40), 0);
        ASSERT_TRUE(Status0(c.Request(kLoadRecordAsSelectionCode, NumberAndTable(4, kReplayPatients))));
        ASSERT_TRUE(Status0(c.Request(kModifyRecordCode, FieldValues(kReplayPatients).Alpha(served_clinic::kName, "Fay"))));
        ASSERT_TRUE(Status0(c.Request(kCancelTransaction)));
        ASSERT_EQ(AddPatient(c, "Gus", 50), 0) << "a freed number is taken again";
        ASSERT_TRUE(Status0(c.Request(kDeleteRecordCode, NumberAndTable(5, kReplayPatients))));
    }
    ASSERT_TRUE(program.Stop().has_value());
    const std::string logName = std::filesystem::path(log).filename();
    std::filesystem::copy_file(log, copy / logName, std::filesystem::copy_options::overwrite_existing);
    const auto expected = SlotsOf(program.Database());
    ASSERT_EQ(expected.size(), 6u);
    EXPECT_TRUE(expected[5].empty());
    EXPECT_FALSE(expected[3].empty()) << "the transaction's creation took the freed number";
    const auto replayed = SlotsOf((copy / std::filesystem::path(program.Database()).filename()).string());
    ASSERT_EQ(replayed.size(), expected.size());
    for (size_t n = 0; n < expected.size(); ++n) EXPECT_EQ(replayed[n], expected[n]) << "slot " << n;
    // Opened again, the copy's log matches it: nothing is replayed twice.
    EXPECT_EQ(SlotsOf((copy / std::filesystem::path(program.Database()).filename()).string()), expected);
}

TEST_F(Q7ServerLogReplay, AfterAKillTheNextStartIntegratesWhatTheFlushHadNotWritten) {
    ASSERT_NE(program.Start(), 0) << program.Output();
    std::atomic<bool> stop{false};
    std::atomic<int32_t> acknowledged{0};
    std::thread client([&] {
        LoggedInClient c(program.Port());
        if (!c.ok) return;
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        for (int32_t n = 0; !stop && n < 100000 && std::chrono::steady_clock::now() < until; ++n) {
            if (AddPatient(c, "K" + std::to_string(n), n) != n) break;
            acknowledged = n + 1;
        }
    });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (acknowledged < 200 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    program.Kill();
    stop = true;
    client.join();
    const int32_t saved = acknowledged;
    ASSERT_GE(saved, 200) << program.Output();
    // The start integrates; a graceful stop then flushes everything.
    ASSERT_NE(program.Start(), 0) << program.Output();
    ASSERT_TRUE(program.Stop().has_value());
    const auto slots = SlotsOf(program.Database());
    ASSERT_GE(int32_t(slots.size()), saved) << program.Output();
    for (int32_t n = 0; n < saved; ++n) EXPECT_FALSE(slots[size_t(n)].empty()) << "record " << n;
}

// The project method "SaveMany", which creates records until it is stopped.
void AddSaveManyMethod(const std::string& structure) {
    constexpr int16_t kSaveManyId = 30200;
    ASSERT_TRUE(served_clinic::OpenServedClinic(structure));
    database_detail::StoreMethod(kSaveManyId, "For ($i;0;999999)\nCreate record([Patients])\n"
                                              "[Patients]Number:=$i\nSave record([Patients])\nEnd for\n");
    std::vector<uint8_t> entry(44, 0);
    const std::string name = "SaveMany";
    entry[0] = uint8_t(name.size());
    std::memcpy(entry.data() + 1, name.data(), name.size());
    std::memcpy(entry.data() + 32, &kSaveManyId, 2);
    ASSERT_EQ(openfolders::WriteSetting(mac::FourCharCode("TPQ7"), 0, entry), 0);
    served_clinic::CloseServedClinic();
}

TEST_F(Q7ServerLogReplay, AfterAKillBetweenAMethodsEntriesEveryWholeEntryIsIntegrated) {
    AddSaveManyMethod(program.Database());
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_NE(program.Start(), 0) << program.Output();
    int64_t logged = 0;
    {
        LoggedInClient c(program.Port());
        ASSERT_TRUE(c.ok) << c.loginStatus;
        const auto launched = c.Request(kExecuteOnServerCode, LaunchBlock("SaveMany", "Saving", {}));
        ASSERT_TRUE(launched);
        ASSERT_EQ(launched->status, 0) << program.Output();
        // Killed once a few hundred records are logged, at a moment the
        // method chose: most likely between two of its entries.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (std::filesystem::file_size(log) < 64 * 1024 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        program.Kill();
    }
    // What the independent count of the file says is there, whole.
    {
        backup::xBackupLogParser parser(log);
        ASSERT_EQ(parser.Open().Code(), 0);
        while (const backup::LogEntryHeader* e = parser.SkipNextEntry())
            if (e->kind == backup::kLogNewRecord && e->tableNumber == uint16_t(kReplayPatients)) ++logged;
    }
    ASSERT_GE(logged, 100) << program.Output();
    // The start integrates every one of them; a graceful stop flushes.
    ASSERT_NE(program.Start(), 0) << program.Output();
    ASSERT_TRUE(program.Stop().has_value());
    const auto slots = SlotsOf(program.Database());
    int64_t stored = 0;
    for (const auto& slot : slots) stored += slot.empty() ? 0 : 1;
    EXPECT_EQ(stored, logged) << program.Output();
    backup::LogFileHeader header;
    ASSERT_EQ(backup::ReadLogHeader(log, &header), 0);
    backup::xBackupLogParser parser(log);
    ASSERT_EQ(parser.Open().Code(), 0);
    parser.Scan(false);
    EXPECT_EQ(header.entryCount, uint32_t(parser.EntriesOfLastScan()));
    EXPECT_EQ(header.LastMark(), header.StartMark() + parser.OperationsRead());
}

// Every archive below folder.
std::vector<std::string> ArchivesBelow(const std::filesystem::path& folder) {
    std::vector<std::string> found;
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(folder, ec);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
        if (it->path().extension() == ".QBK") found.push_back(it->path().string());
    return found;
}

TEST_F(Q7ServerLogReplay, ARestoredBackupGivenItsLogHoldsEveryAcknowledgedChange) {
    constexpr int16_t kFullBackupCode = 112;
    ASSERT_NE(program.Start(), 0) << program.Output();
    {
        LoggedInClient c(program.Port());
        ASSERT_TRUE(c.ok) << c.loginStatus;
        for (int32_t n = 0; n < 40; ++n) ASSERT_EQ(AddPatient(c, "B" + std::to_string(n), n), n);
        const auto backup = c.Request(kFullBackupCode, RequestData().Byte(0));
        ASSERT_TRUE(backup);
        ASSERT_EQ(backup->status, 0) << program.Output();
        for (int32_t n = 40; n < 80; ++n) ASSERT_EQ(AddPatient(c, "A" + std::to_string(n), n), n);
        ASSERT_TRUE(Status0(c.Request(kLoadRecordAsSelectionCode, NumberAndTable(7, kReplayPatients))));
        ASSERT_TRUE(Status0(c.Request(kModifyRecordCode, FieldValues(kReplayPatients).Alpha(served_clinic::kName, "Changed"))));
        ASSERT_TRUE(Status0(c.Request(kDeleteRecordCode, NumberAndTable(50, kReplayPatients))));
    }
    program.Kill();
    const auto archives = ArchivesBelow(folder.parent_path());
    ASSERT_EQ(archives.size(), 1u) << program.Output();
    std::string restored;
    ASSERT_TRUE(StartSystem());
    ASSERT_EQ(backup::RestoreArchive(archives[0], &restored), 0);
    ResetSystem();
    const std::filesystem::path copy(restored);
    const std::string structure = (copy / std::filesystem::path(program.Database()).filename()).string();
    ASSERT_TRUE(std::filesystem::exists(structure));
    EXPECT_FALSE(std::filesystem::exists(copy / "Clinic.Q7W")) << "no redo file of another generation";
    std::filesystem::copy_file(log, copy / std::filesystem::path(log).filename(),
                               std::filesystem::copy_options::overwrite_existing);
    const auto expected = SlotsOf(structure);
    ASSERT_EQ(expected.size(), 80u);
    EXPECT_TRUE(expected[50].empty());
    // The same backup over the killed program's own data file: its redo
    // file set aside, the start integrates the log.
    std::vector<std::string> aside;
    ASSERT_TRUE(StartSystem());
    ASSERT_EQ(backup::RestoreSegmentsOver(archives[0], {program.DataFile()}, false, &aside), 0);
    ResetSystem();
    EXPECT_FALSE(aside.empty());
    ASSERT_NE(program.Start(), 0) << program.Output();
    ASSERT_TRUE(program.Stop().has_value());
    const auto replayed = SlotsOf(program.Database());
    ASSERT_EQ(replayed.size(), expected.size()) << program.Output();
    for (size_t n = 0; n < expected.size(); ++n) EXPECT_EQ(replayed[n], expected[n]) << "slot " << n;
}

}  // namespace q7server_replay
