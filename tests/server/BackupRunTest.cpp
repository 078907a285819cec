// The backup run on a database with a log, in an engine process as the backup
// process runs it: set 8 of three kept sets is written beside set 7's log
// archive, sets 5 and 4 go, the archive holds every data segment, the
// resources and the structure under their entry names and reads back whole,
// the set and the last backup's minute advance, the journal tells the run,
// and the log goes on afresh with the archived one kept; the failures (the
// start method's refusal, an uncreatable destination, a cancel in the middle
// of the main archive) end with their codes, keep the set (the only kept one
// too, when old sets go first) and give the log back whole under its part
// number; a scheduled backup that keeps failing is tried again on the
// backups' clock until the count runs out; the backup command refuses inside
// a transaction and while a backup runs; a rollback puts the last backup's
// segments beside the data file, and the database opened again holds the
// logged changes up to the chosen operation only, the whole log and the
// replaced segment kept.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "backup/dialogs/BackupDialogs.h"
#include "backup/dialogs/BackupProgress.h"
#include "backup/dialogs/RestoreProcesses.h"
#include "backup/journal/BackupProcess.h"
#include "backup/log/LogCutter.h"
#include "backup/log/LogLife.h"
#include "backup/log/LogWriter.h"
#include "backup/settings/BackupObjects.h"
#include "database/datafile/DataSegments.h"
#include "database/open/StartupChoice.h"
#include "design/transactions/ProcessTransactions.h"
#include "engine/cache/CacheProcess.h"
#include "engine/core/DataSegmentIO.h"
#include "engine/process/ProcessRecords.h"
#include "engine/records/CurrentRecord.h"
#include "engine/records/RecordAddressTables.h"
#include "engine/records/RecordBuffers.h"
#include "engine/records/RecordStore.h"
#include "engine/records/TableEntries.h"
#include "engine/process/Scheduler.h"
#include "engine/process/SchedulerControl.h"
#include "language/values/VQ7Variables.h"
#include "server/BackupCommands.h"
#include "server/BackupRun.h"
#include "server/ServerHooks.h"
#include "engine/objects/DialogRequests.h"
#include "engine/objects/EngineBinding.h"
#include "tests/support/FakeDialogEngine.h"
#include "tests/support/OwnProcess.h"
#include "tests/support/PathText.h"
#include "tests/support/ServedClinic.h"
#include "tests/support/TempFolder.h"
#include "toolbox/streams/archive/VFileFolderUnStream.h"

namespace backup_run_test {
namespace {

using test_support::Native;
using test_support::Text;

std::vector<std::string> CatalogueOf(const std::string& archive, int16_t* check) {
    VFileFolderUnStream reader;
    reader.SetArchivePath(Text(archive));
    std::vector<std::string> names;
    if (reader.ReadCatalogue() != 0) return names;
    for (int32_t i = 1; i <= reader.GetAllNames().GetCount(); ++i)
        names.push_back(Native(*reader.GetAllNames().GetElementPointer(i)));
    *check = reader.Unpack();
    return names;
}

bool Holds(const std::vector<std::string>& names, const std::string& tag) {
    return std::any_of(names.begin(), names.end(),
                       [&](const std::string& n) { return n.find("::" + tag + "::") != std::string::npos; });
}

void Touch(const std::string& path) { std::ofstream(path) << "old"; }

std::string FileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// ---- engine processes run from the main fiber (rounds without the event
// poll, which waits out its interval even while a process is ready)

// Runs body in a process of its own and schedules until it ends.
void InProcess(std::function<void()> body) { RunInOwnProcess(std::move(body)); }

// ---- the backups' clock: a fixed day, and a time of day the test sets
// (ten seconds a turn of the scheduler while the retries wait)

struct TestClock {
    VDateRecord today{18, 12, 2026};
    int32_t now = 10 * 3600 + 15 * 60 + 42;
};
TestClock& Clock() {
    static TestClock clock;
    return clock;
}
void InstallTestClock() {
    Clock() = TestClock{};
    backup::SetBackupClock(backup::SchedulerClock{[] { return Clock().today; },
                                                  [] { return Clock().now; }, true, 0});
}

// ---- the database methods 9 and 10

struct Methods {
    int32_t startAnswer = 0;
    std::function<void()> onStart;
    std::vector<int32_t> startCalls;  // the clock at each call
    std::vector<int32_t> endStatuses;
};
Methods& Called() {
    static Methods methods;
    return methods;
}
void InstallMethods() {
    Called() = Methods{};
    clientserver::ServerHooks hooks = clientserver::GetServerHooks();
    hooks.hasDatabaseMethod = [](int16_t kind) { return kind == shell::kBackupStartMethod || kind == shell::kBackupEndMethod; };
    hooks.runDatabaseMethod = [](int16_t kind, std::span<const int32_t> parameters) -> int32_t {
        if (kind == shell::kBackupStartMethod) {
            Called().startCalls.push_back(Clock().now);
            if (Called().onStart) Called().onStart();
            return Called().startAnswer;
        }
        Called().endStatuses.push_back(parameters.empty() ? -99 : parameters[0]);
        return 0;
    };
    clientserver::SetServerHooks(hooks);
}

class BackupRun : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder.Ok());
        std::filesystem::create_directories(folder.Join("db"));
        const std::string structure = served_clinic::MakeServedClinic(folder.Join("db"));
        InstallTestClock();
        ASSERT_TRUE(served_clinic::OpenServedClinic(structure));
        InstallTestClock();
        InstallMethods();
        backup::SetDatabaseLogReady(true);
        ASSERT_EQ(backup::SelectLogFileByName(backup::kNewLogMarker), 0);
        log = backup::OpenLogPath();
        settings = backup::TheBackupSettings();
        ASSERT_NE(settings, nullptr);
        std::filesystem::create_directories(folder.Join("backups"));
        settings->destinationFolder = folder.Join("backups/");
        settings->includeDataFile = true;
        settings->includeStructureFile = true;
        settings->setNumberEnabled = true;
        settings->setNumber = 3;
        settings->currentBackupSet = 7;
        settings->checkArchiveFile = true;
        WriteSettings();
    }
    void TearDown() override { served_clinic::CloseServedClinic(); }
    void WriteSettings() {
        if (backup::VBackupPref* pref = backup::TheBackupPref()) pref->WriteSettings();
    }
    std::string Backups(const std::string& name) { return folder.Join("backups/" + name); }
    std::string Journal() {
        const backup::VBackupJournal* journal = backup::TheBackupJournal();
        return journal != nullptr ? FileText(journal->NumberedPath(1)) : std::string();
    }
    TempFolder folder{"backuprun"};
    std::string log;
    backup::BackupSettings* settings = nullptr;
};

TEST_F(BackupRun, SetEightIsWrittenTheOldestSetsGoAndTheJournalTellsIt) {
    // Three segments, as the archive names them.
    ASSERT_TRUE(datafile::AddDataSegment(true, 1, true));
    ASSERT_TRUE(datafile::AddDataSegment(true, 2, true));
    ASSERT_EQ(TheDataFile().segments.size(), 3u);
    // The structure's resource file, beside it.
    Touch(folder.Join("db/Clinic.RSR"));
    std::filesystem::create_directories(folder.Join("backups"));
    Touch(Backups("Clinic[0005].QBK"));
    Touch(Backups("Clinic[0004].QBL"));
    Touch(Backups("Clinic[0006].QBK"));
    InProcess(shell::RunBackup);
    ASSERT_EQ(backup::LastBackupStatus(), 0) << Journal();
    EXPECT_EQ(Called().endStatuses, std::vector<int32_t>{0});
    EXPECT_TRUE(std::filesystem::exists(Backups("Clinic[0008].QBK")));
    EXPECT_TRUE(std::filesystem::exists(Backups("Clinic[0007].QBL")));
    EXPECT_FALSE(std::filesystem::exists(Backups("Clinic[0005].QBK")));
    EXPECT_FALSE(std::filesystem::exists(Backups("Clinic[0004].QBL")));
    EXPECT_TRUE(std::filesystem::exists(Backups("Clinic[0006].QBK")));
    struct stat st {};
    ASSERT_EQ(::stat(Backups("Clinic[0008].QBK").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    int16_t check = -1;
    const auto names = CatalogueOf(Backups("Clinic[0008].QBK"), &check);
    EXPECT_EQ(check, 0);
    for (const char* tag : {"Data-   1", "Data-   2", "Data-   3", "StructRezFile", "StructFile"})
        EXPECT_TRUE(Holds(names, tag)) << tag;
    EXPECT_EQ(Holds(names, "RezData"), std::filesystem::exists(folder.Join("db/Clinic.Q7R")));
    EXPECT_EQ(settings->currentBackupSet, 8);
    EXPECT_EQ(settings->lastBackupTime, 10 * 3600 + 15 * 60) << "10:15:42 is kept as 10:15:00";
    EXPECT_EQ(settings->lastBackupPath, Backups("Clinic[0008].QBK"));
    const std::string journal = Journal();
    for (const char* line : {"*** Full Backup", "Creating archive : ", "Scheduled :", "Starting :", "Ending :"})
        EXPECT_NE(journal.find(line), std::string::npos) << line;
    // The log goes on afresh; the archived one stays beside it, and the
    // work folder of the run is gone.
    EXPECT_TRUE(backup::IsLogFileOpen());
    EXPECT_EQ(backup::OpenLogPath(), log);
    EXPECT_TRUE(std::filesystem::exists(backup::DiscardedLogName(log)));
    EXPECT_FALSE(std::filesystem::exists(shell::BackupWorkFolder(log)));
    EXPECT_TRUE(backup::DatabaseLogReady());
    EXPECT_FALSE(SegmentsFrozenOnDisk());
    EXPECT_FALSE(backup::IsBackupRunning());
    EXPECT_FALSE(backup::IsDatabaseFrozen());
}

TEST_F(BackupRun, AnArchiveAlreadyOnDiskIsNeverWrittenOver) {
    std::filesystem::create_directories(folder.Join("backups"));
    Touch(Backups("Clinic[0008].QBK"));
    InProcess(shell::RunBackup);
    ASSERT_EQ(backup::LastBackupStatus(), 0);
    EXPECT_EQ(FileText(Backups("Clinic[0008].QBK")), "old");
    EXPECT_TRUE(std::filesystem::exists(Backups("Clinic[0009].QBK")));
    EXPECT_EQ(settings->currentBackupSet, 9);
}

TEST_F(BackupRun, TheOnlyKeptSetGoesOnlyAfterItsSuccessorIsWhole) {
    settings->setNumber = 1;
    settings->eraseOldBackupBefore = true;
    WriteSettings();
    Touch(Backups("Clinic[0007].QBK"));
    // A run cancelled while it writes its archive keeps the only set.
    InProcess([] {
        ASSERT_NE(LaunchProcess(
                      [] {
                          while (!(backup::ServerBackupProgress().stage == backup::kStageMainArchive &&
                                   backup::ServerBackupProgress().phase == backup::kProgressReport))
                              YieldAbsolute();
                          backup::ShowServerBackupProgress(nullptr, backup::kProgressCancelClicked, 0, 0);
                          EndCurrentProcess();
                      },
                      -1, 256 * 1024, reinterpret_cast<const uint8_t*>("\x06" "cancel"), false, kOrdinaryProcessKind),
                  0);
        shell::RunBackup();
    });
    EXPECT_EQ(backup::LastBackupStatus(), shell::kBackupCancelled);
    EXPECT_TRUE(std::filesystem::exists(Backups("Clinic[0007].QBK")));
    InProcess(shell::RunBackup);
    ASSERT_EQ(backup::LastBackupStatus(), 0) << Journal();
    EXPECT_TRUE(std::filesystem::exists(Backups("Clinic[0008].QBK")));
    EXPECT_FALSE(std::filesystem::exists(Backups("Clinic[0007].QBK")));
}

TEST_F(BackupRun, FailuresEndWithTheirCodesAndKeepTheSet) {
    // The start method refuses: 1406, and the end method hears its answer.
    Called().startAnswer = 5;
    InProcess(shell::RunBackup);
    EXPECT_EQ(backup::LastBackupStatus(), shell::kBackupCancelled);
    EXPECT_EQ(Called().endStatuses, std::vector<int32_t>{5});
    EXPECT_NE(Journal().find("Backup canceled by user."), std::string::npos);
    Called().startAnswer = 0;
    // A destination that cannot be made (gone between the settings' check
    // and the run): 1407 with the folder named.
    settings->destinationFolder = folder.Join("gone/backups/");
    std::filesystem::create_directories(settings->destinationFolder);
    WriteSettings();
    Called().onStart = [this] {
        std::filesystem::remove_all(folder.Join("gone"));
        Touch(folder.Join("gone"));
    };
    InProcess(shell::RunBackup);
    EXPECT_EQ(backup::LastBackupStatus(), shell::kBackupNoDestination);
    EXPECT_NE(Journal().find("Destination folder can not be created : " + folder.Join("gone/backups/")),
              std::string::npos);
    EXPECT_EQ(settings->currentBackupSet, 7);
    EXPECT_EQ(Called().endStatuses.back(), shell::kBackupNoDestination);
    EXPECT_FALSE(backup::IsBackupRunning());
}

TEST_F(BackupRun, ACancelInTheMainArchiveLeavesNoNewSetAndTheLogWhole) {
    // A second part of the log, with changes in it.
    ASSERT_EQ(backup::SelectLogFileByName("Clinic.Q7L"), 0);
    ASSERT_EQ(backup::DatabaseLogPartNumber(), 2u);
    ASSERT_TRUE(backup::WriteJournalEntry(backup::kLogTransactionStarted, std::vector<uint8_t>{0, 1}));
    ASSERT_TRUE(backup::WriteJournalEntry(backup::kLogTransactionCancelled, std::vector<uint8_t>{0, 1}));
    ASSERT_TRUE(backup::SyncLogFile());
    const uint32_t entries = backup::OpenLogHeader().entryCount;
    // The server window's cancel, clicked once the main archive reports.
    bool backupDone = false;
    InProcess([&] {
        const int16_t record = LaunchProcess(
            [] {
                while (!backup::IsBackupRunning()) YieldAbsolute();
                while (!(backup::ServerBackupProgress().stage == backup::kStageMainArchive &&
                         backup::ServerBackupProgress().phase == backup::kProgressReport) &&
                       backup::IsBackupRunning())
                    YieldAbsolute();
                backup::ShowServerBackupProgress(nullptr, backup::kProgressCancelClicked, 0, 0);
                EndCurrentProcess();
            },
            -1, 256 * 1024, reinterpret_cast<const uint8_t*>("\x06" "cancel"), false, kOrdinaryProcessKind);
        ASSERT_NE(record, 0);
        shell::RunBackup();
        backupDone = true;
    });
    ASSERT_TRUE(backupDone);
    EXPECT_EQ(backup::LastBackupStatus(), shell::kBackupCancelled);
    for (const auto& e : std::filesystem::directory_iterator(folder.Join("backups")))
        EXPECT_EQ(e.path().filename().string().find("[0008"), std::string::npos) << e.path();
    EXPECT_EQ(settings->currentBackupSet, 7);
    ASSERT_TRUE(backup::IsLogFileOpen());
    EXPECT_EQ(backup::OpenLogPath(), folder.Join("db/Clinic.Q7L"));
    EXPECT_EQ(backup::DatabaseLogPartNumber(), 2u) << "2 stays 2";
    EXPECT_EQ(backup::OpenLogHeader().logPartNumber, 2u);
    EXPECT_GE(backup::OpenLogHeader().entryCount, entries) << "the log's content is back";
    EXPECT_EQ(backup::OpenLogHeader().LastMark(), backup::DatabaseIntegrationMark());
    EXPECT_NE(Journal().find("Backup canceled by user."), std::string::npos);
}

TEST_F(BackupRun, AScheduledBackupThatKeepsFailingIsTriedAgainUntilTheCountRunsOut) {
    settings->retryAfter = 60;
    settings->abortIfBackupFail = true;
    settings->retryCountBeforeAbort = 3;
    settings->retryAtNextScheduledDate = false;
    settings->frequency = backup::kFrequencyDaily;
    settings->dailyEvery = 1;
    settings->dailyHour = 0;
    settings->lastBackupDate = VDateRecord{1, 12, 2026};
    settings->lastBackupTime = 0;
    settings->waitForEndOfTransaction = false;
    settings->transactionTimeout = 0;
    WriteSettings();
    // Every attempt finds a transaction open (and waits for none).
    static bool released = false;
    released = false;
    ASSERT_NE(LaunchProcess(
                  [] {
                      transactions::StartTransaction(false, false);
                      while (!released) YieldAbsolute();
                      transactions::CancelTransaction(false);
                      EndCurrentProcess();
                  },
                  -1, 256 * 1024, reinterpret_cast<const uint8_t*>("\x0b" "transaction"), false, kOrdinaryProcessKind),
              0);
    for (int i = 0; i < 10; ++i) RunSchedulerRound(false);
    backup::VBackupScheduler* scheduler = backup::TheBackupScheduler();
    ASSERT_NE(scheduler, nullptr);
    scheduler->Start();
    ASSERT_TRUE(scheduler->IsBackupDue());
    ASSERT_NE(LaunchBackupProcess(), 0);
    while (BackupProcessNumber() != 0 && IsProcessAlive(BackupProcessNumber())) {
        Clock().now += 10;
        RunSchedulerRound(false);
    }
    ASSERT_EQ(Called().startCalls.size(), 3u);
    for (size_t i = 1; i < Called().startCalls.size(); ++i) {
        const int32_t apart = Called().startCalls[i] - Called().startCalls[i - 1];
        EXPECT_GE(apart, 60) << i;
        EXPECT_LT(apart, 90) << i;
    }
    EXPECT_EQ(backup::LastBackupStatus(), shell::kBackupTriesReached);
    EXPECT_FALSE(scheduler->IsStarted());
    EXPECT_NE(Journal().find("*** The number of backup try is reached, the backup scheduler is stopped."),
              std::string::npos);
    EXPECT_NE(Journal().find("Process with transactions are running. The backup can not be started."),
              std::string::npos);
    released = true;
    for (int i = 0; i < 10; ++i) RunSchedulerRound(false);

    // A cancelled attempt only counts one failed attempt and ends.
    scheduler->Start();
    scheduler->ClearFailedAttempts();
    Called() = Methods{};
    Called().startAnswer = 5;
    ASSERT_NE(LaunchBackupProcess(), 0);
    while (BackupProcessNumber() != 0 && IsProcessAlive(BackupProcessNumber())) RunSchedulerRound(false);
    EXPECT_EQ(Called().startCalls.size(), 1u);
    EXPECT_EQ(backup::LastBackupStatus(), shell::kBackupCancelled);
    EXPECT_EQ(scheduler->FailedAttempts(), 1);
    EXPECT_TRUE(scheduler->IsStarted());
}

void RunCommand(int16_t number) {
    for (const lang::CommandBodyEntry& entry : shell::BackupCommandBodies()) {
        if (entry.number != number) continue;
        lang::CommandCall call;
        lang::LangValue* none[1] = {nullptr};
        call.arguments = none;
        entry.body(call);
    }
}

TEST_F(BackupRun, TheBackupCommandRefusesInATransactionAndWhileABackupRuns) {
    InProcess([] {
        transactions::StartTransaction(false, false);
        ASSERT_TRUE(transactions::InTransaction());
        RunCommand(shell::kBackupCommand);
        EXPECT_EQ(backup::LastBackupStatus(), shell::kBackupInTransaction);
        if (const taskuser* record = CurrentProcessRecord()) {
            EXPECT_EQ(lang::ProcessStatusWord(record), 0);
        }
        transactions::CancelTransaction(false);
    });
    EXPECT_FALSE(std::filesystem::exists(Backups("Clinic[0008].QBK")));
    // While one runs: -1 and OK 0, nothing more started.
    static bool released = false;
    released = false;
    backup::BackupHooks hooks = backup::GetBackupHooks();
    const auto body = hooks.processBody;
    hooks.processBody = [] {
        while (!released) YieldAbsolute();
    };
    backup::SetBackupHooks(hooks);
    ASSERT_NE(LaunchBackupProcess(), 0);
    InProcess([] {
        RunCommand(shell::kBackupCommand);
        EXPECT_EQ(backup::LastBackupStatus(), shell::kBackupRunning);
        if (const taskuser* record = CurrentProcessRecord()) {
            EXPECT_EQ(lang::ProcessStatusWord(record), 0);
        }
    });
    released = true;
    while (BackupProcessNumber() != 0 && IsProcessAlive(BackupProcessNumber())) RunSchedulerRound(false);
    hooks.processBody = body;
    backup::SetBackupHooks(hooks);
    EXPECT_EQ(settings->currentBackupSet, 7);
}

// ---- the backup dialog on the real backup: its form requests answered by
// the fake form engine, every other request by the executor

EngineCallback& Executor() {
    static EngineCallback callback = nullptr;
    return callback;
}
void FormsToTheFake(int16_t request, EngineBlock* block) {
    namespace dr = dialog_request;
    const auto& answers = recording_engine::TheState().answers;
    if (answers.count(request) != 0 || request == dr::kCancelValidate || request == dr::kShowHideObject ||
        request == dr::kShowHideVariable)
        recording_engine::Answer(request, block);
    else
        Executor()(request, block);
}

TEST_F(BackupRun, TheBackupDialogsSecondSaveStopsTheBackupWhichEndsCancelled) {
    Executor() = GetEngineCallback();
    recording_engine::TheState() = recording_engine::State();
    fake_dialogs::InstallForms(recording_engine::TheState());
    fake_dialogs::InstallObjects(recording_engine::TheState());
    SetEngineCallback(FormsToTheFake);
    using fake_dialogs::Step;
    auto& steps = fake_dialogs::TheForms().steps;
    Step waitForTheArchive{"", false, false};
    waitForTheArchive.action = [] {
        while (!(backup::ServerBackupProgress().stage == backup::kStageMainArchive && backup::IsBackupRunning()) &&
               BackupProcessNumber() != 0)
            YieldAbsolute();
    };
    Step waitForTheEnd{"", false, false};
    waitForTheEnd.action = [] {
        while (BackupProcessNumber() != 0 && IsProcessAlive(BackupProcessNumber())) YieldAbsolute();
    };
    steps = {Step{"b_Save", false, false}, waitForTheArchive, Step{"b_Save", false, false}, waitForTheEnd,
             Step{"", false, false, 27, mac::EventRecord{}, ""}, Step{"", true, true}};
    bool validated = false;
    InProcess([&] {
        backup::VBackupDialog dialog;
        validated = dialog.RunModal(0, 0);
    });
    SetEngineCallback(Executor());
    EXPECT_TRUE(validated) << "closed by its timer once the backup ended";
    EXPECT_EQ(steps.size(), 1u);
    EXPECT_EQ(backup::LastBackupStatus(), shell::kBackupCancelled);
    EXPECT_NE(Journal().find("Backup canceled by user."), std::string::npos);
    EXPECT_EQ(settings->currentBackupSet, 7);
    EXPECT_EQ(fake_dialogs::TheObjects().texts["txt_BackupFullName"], Backups(""));
    EXPECT_TRUE(fake_dialogs::TheObjects().enabled["b_Cancel"]);
    fake_dialogs::TheForms() = fake_dialogs::Forms();
    recording_engine::TheState() = recording_engine::State();
}

// A new patient stored in the running process (and logged).
void StorePatient() {
    LoadRecordAsCurrent(kNewRecord, served_clinic::kPatients, false, false, 0, 0, 0);
    const TableSelectionEntry* e = TableEntryOf(served_clinic::kPatients);
    ASSERT_TRUE(e != nullptr && e->recordBuffer != 0);
    std::vector<uint8_t> image;
    ASSERT_TRUE(PackRecordImage(StateTableDefinitions(served_clinic::kPatients), e->recordBuffer, &image));
    ASSERT_GE(StoreRecordImageAsNew(served_clinic::kPatients, image, true), 0);
    UnloadCurrentRecord(served_clinic::kPatients);
}

size_t FilesStartingWith(const std::string& folder, const std::string& prefix) {
    size_t n = 0;
    for (const auto& e : std::filesystem::directory_iterator(folder))
        n += e.path().filename().string().rfind(prefix, 0) == 0 ? 1 : 0;
    return n;
}

TEST_F(BackupRun, ARollbackReopensTheDatabaseWithTheChangesUpToTheChosenOperation) {
    // The server chose its database when it started (the one open).
    ASSERT_TRUE(clientserver::GetServerHooks().chooseDatabase(""));
    InProcess([] { StorePatient(); });
    InProcess(shell::RunBackup);
    ASSERT_EQ(backup::LastBackupStatus(), 0) << Journal();
    // Six patients after the backup; the rollback goes back to the fourth.
    int64_t mark = 0;
    InProcess([&] {
        for (int i = 1; i <= 6; ++i) {
            StorePatient();
            if (i == 4) mark = backup::OpenLogHeader().LastMark();
        }
    });
    ASSERT_TRUE(backup::SyncLogFile());
    ASSERT_EQ(TableSlotCount(served_clinic::kPatients), 7);
    const std::string data = folder.Join("db/Clinic.Q7D");
    const auto dataSize = std::filesystem::file_size(data);
    const int64_t lastMark = backup::OpenLogHeader().LastMark();
    ASSERT_GT(lastMark, mark);

    backup::SetRollbackMark(mark);
    InProcess(backup::RestoreLastBackupProcess);
    EXPECT_EQ(backup::LastRestoreResult(), 0);
    // The segments stay; the archive's are beside them for the opening.
    ASSERT_EQ(backup::RollbackFiles(), std::vector<std::string>{data});
    EXPECT_TRUE(std::filesystem::exists(data + ".rollback"));
    EXPECT_EQ(std::filesystem::file_size(data), dataSize);
    ASSERT_TRUE(openfolders::ReopenRequestPending()) << "the database is to be opened again";

    // The server opens its database again, as it does after the stop.
    ASSERT_TRUE(clientserver::GetServerHooks().chooseDatabase(""));
    EXPECT_EQ(TableSlotCount(served_clinic::kPatients), 5) << "the backup's patient and four after it";
    EXPECT_EQ(backup::RollbackMark(), 0);
    EXPECT_TRUE(backup::RollbackFiles().empty());
    EXPECT_FALSE(std::filesystem::exists(data + ".rollback"));
    // The replaced segment and the whole log are kept under stamped names.
    EXPECT_EQ(FilesStartingWith(folder.Join("db"), "Clinic "), 2u);
    for (const auto& e : std::filesystem::directory_iterator(folder.Join("db"))) {
        const std::string name = e.path().filename().string();
        if (name.rfind("Clinic ", 0) == 0 && e.path().extension() == ".Q7L") {
            backup::LogFileHeader whole;
            ASSERT_EQ(backup::ReadLogHeader(e.path().string(), &whole), 0);
            EXPECT_EQ(whole.LastMark(), lastMark);
        } else if (name.rfind("Clinic ", 0) == 0) {
            EXPECT_EQ(e.path().extension(), ".Q7D");
            EXPECT_EQ(std::filesystem::file_size(e.path()), dataSize);
        }
    }
    // The log goes on from the chosen operation.
    ASSERT_TRUE(backup::IsLogFileOpen());
    EXPECT_EQ(backup::OpenLogHeader().LastMark(), mark);
    EXPECT_EQ(backup::DatabaseIntegrationMark(), mark);
}

}  // namespace
}  // namespace backup_run_test
