// The log file commands of the language on a database with a log: 928
// names the log in use; 345 with a bare name stops it and starts the new
// one, refuses any other name and changes nothing then, and with "*" only
// stops logging; the refusals are reported, not raised. Run in an engine
// process as a method runs them: 799 is refused; 926 refuses inside a
// transaction, with or without a log, and keeps the log under the set and
// part it belongs to; 927 integrates nothing while another process holds a
// record locked (the journal names the table), and taking the current log
// again keeps its part.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "backup/journal/BackupJournal.h"
#include "backup/log/LogLife.h"
#include "backup/log/LogWriter.h"
#include "backup/settings/BackupObjects.h"
#include "design/transactions/ProcessTransactions.h"
#include "engine/core/RecordLocks.h"
#include "engine/process/ProcessRecords.h"
#include "engine/records/CurrentRecord.h"
#include "engine/records/RecordBuffers.h"
#include "engine/records/RecordStore.h"
#include "engine/records/TableEntries.h"
#include "engine/process/Scheduler.h"
#include "engine/process/SchedulerControl.h"
#include "language/values/ActionErrors.h"
#include "language/values/CommandCall.h"
#include "language/values/RuntimeErrors.h"
#include "language/values/RuntimeState.h"
#include "language/values/VQ7Variables.h"
#include "server/LogCommands.h"
#include "tests/support/LangValues.h"
#include "tests/support/OwnProcess.h"
#include "tests/support/ServedClinic.h"
#include "tests/support/TempFolder.h"

namespace log_commands_test {
namespace {

using lang::test_values::gActionReport;

void RunLogCommand(int16_t number, lang::LangValue* argument, lang::LangValue* result) {
    for (const lang::CommandBodyEntry& entry : shell::LogCommandBodies()) {
        if (entry.number != number) continue;
        lang::LangValue* arguments[1] = {argument};
        lang::CommandCall call;
        call.commandNumber = number;
        call.result = result;
        call.arguments = arguments;
        call.argumentCount = argument != nullptr ? 1 : 0;
        entry.body(call);
        return;
    }
    ADD_FAILURE() << "no body for " << number;
}

std::string LogInUse() {
    lang::LangValue result = lang::UndefinedValue();
    RunLogCommand(shell::kDatabaseLogFileCommand, nullptr, &result);
    const std::string path = lang::test_values::TextOf(result);
    lang::ClearValue(result);
    return path;
}

TEST(LogFileCommands, TheLogIsNamedStoppedAndReplacedOnlyByName) {
    TempFolder folder("logcommands");
    ASSERT_TRUE(folder.Ok());
    std::filesystem::create_directories(folder.Join("db"));
    const std::string structure = served_clinic::MakeServedClinic(folder.Join("db"));
    ASSERT_TRUE(served_clinic::OpenServedClinic(structure));
    const lang::ActionErrorReporter previous = lang::SetActionErrorReporter(lang::test_values::RecordActionError);
    gActionReport = {};
    backup::SetDatabaseLogReady(true);
    ASSERT_EQ(backup::SelectLogFileByName(backup::kNewLogMarker), 0);
    const std::string first = backup::OpenLogPath();
    EXPECT_EQ(LogInUse(), first);
    // Nothing but a bare log name can become the log.
    for (const char* bad : {"../Other.Q7L", "Other.txt", "/tmp/Other.Q7L"}) {
        lang::LangValue name = lang::test_values::Text(bad);
        RunLogCommand(shell::kLogFileCommand, &name, nullptr);
        lang::ClearValue(name);
        EXPECT_EQ(gActionReport.action, shell::kLogFileAction) << bad;
        EXPECT_EQ(gActionReport.error, backup::kErrBadLogName) << bad;
        EXPECT_EQ(LogInUse(), first) << bad;
    }
    lang::LangValue name = lang::test_values::Text("Other.Q7L");
    RunLogCommand(shell::kLogFileCommand, &name, nullptr);
    lang::ClearValue(name);
    EXPECT_EQ(LogInUse(), folder.Join("db/Other.Q7L"));
    EXPECT_TRUE(std::filesystem::exists(first)) << "the stopped log is kept";
    lang::LangValue star = lang::test_values::Text("*");
    RunLogCommand(shell::kLogFileCommand, &star, nullptr);
    lang::ClearValue(star);
    EXPECT_FALSE(backup::IsLogFileOpen());
    EXPECT_EQ(LogInUse(), "");
    lang::SetActionErrorReporter(previous);
    served_clinic::CloseServedClinic();
}

// ---- commands run in an engine process, as a method runs them

// Runs body in a process of its own and schedules until it ends.
void InProcess(std::function<void()> body) { RunInOwnProcess(std::move(body), "\x07" "command"); }

struct Outcome {
    int16_t error = 0;
    int16_t ok = -1;
    std::string text;
};
// The command in the current process inside a running method: the error
// it raised, "OK" and its text.
Outcome InMethod(int16_t number, const std::string* argument = nullptr) {
    Outcome out;
    lang::SetRunningMethodRef(1);
    lang::ClearPendingRuntimeError();
    lang::LangValue result = lang::UndefinedValue();
    if (argument != nullptr) {
        lang::LangValue text = lang::test_values::Text(argument->c_str());
        RunLogCommand(number, &text, &result);
        lang::ClearValue(text);
    } else {
        RunLogCommand(number, nullptr, &result);
    }
    out.error = lang::PendingRuntimeError();
    lang::ClearPendingRuntimeError();
    lang::SetRunningMethodRef(0);
    if (const taskuser* record = CurrentProcessRecord()) out.ok = lang::ProcessStatusWord(record);
    if (number == shell::kNewLogFileCommand) out.text = lang::test_values::TextOf(result);
    lang::ClearValue(result);
    return out;
}

std::string FileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

size_t Occurrences(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

class LogCommandsInMethods : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder.Ok());
        std::filesystem::create_directories(folder.Join("db"));
        ASSERT_TRUE(served_clinic::OpenServedClinic(served_clinic::MakeServedClinic(folder.Join("db"))));
        backup::SetDatabaseLogReady(true);
        // The second part of the log.
        ASSERT_EQ(backup::SelectLogFileByName(backup::kNewLogMarker), 0);
        ASSERT_EQ(backup::SelectLogFileByName("Clinic.Q7L"), 0);
        ASSERT_EQ(backup::DatabaseLogPartNumber(), 2u);
        backup::TheBackupSettings()->currentBackupSet = 7;
    }
    void TearDown() override { served_clinic::CloseServedClinic(); }
    TempFolder folder{"logcommandsinmethods"};
};

TEST_F(LogCommandsInMethods, TheNewLogIsRefusedInATransactionAndKeepsTheOldOneUnderItsSetAndPart) {
    InProcess([&] {
        EXPECT_EQ(InMethod(shell::kLogUnavailableCommand).error, shell::kErrCommandUnavailable);
        // Inside a transaction, with the log and without one.
        for (const bool withLog : {true, false}) {
            SCOPED_TRACE(withLog);
            if (!withLog) backup::CloseLogFile();
            transactions::StartTransaction(false, false);
            const Outcome refused = InMethod(shell::kNewLogFileCommand);
            transactions::CancelTransaction(false);
            EXPECT_EQ(refused.error, shell::kErrInTransaction);
            EXPECT_EQ(refused.ok, 0);
        }
        backup::OpenLogFileAtStartup();
        ASSERT_TRUE(backup::IsLogFileOpen());
        const Outcome made = InMethod(shell::kNewLogFileCommand);
        EXPECT_EQ(made.error, 0);
        EXPECT_EQ(made.ok, 1);
        EXPECT_EQ(made.text, folder.Join("db/Clinic[0007-0002].Q7L"));
        EXPECT_TRUE(std::filesystem::exists(made.text));
        EXPECT_EQ(backup::OpenLogPath(), folder.Join("db/Clinic.Q7L"));
        EXPECT_EQ(backup::OpenLogHeader().logPartNumber, 3u);
    });
}

TEST_F(LogCommandsInMethods, IntegrationWaitsForNoLockAndTheCurrentLogKeepsItsPart) {
    // Another process stores a patient and holds it locked.
    static bool locked = false, release = false;
    locked = release = false;
    const std::string log = backup::OpenLogPath();
    int64_t lastMark = 0, integrated = 0;
    InProcess([&] {
        ASSERT_NE(LaunchProcess(
                      [] {
                          // Scoped: the process's end does not return here.
                          {
                              LoadRecordAsCurrent(kNewRecord, served_clinic::kPatients, false, false, 0, 0, 0);
                              const TableSelectionEntry* e = TableEntryOf(served_clinic::kPatients);
                              std::vector<uint8_t> image;
                              locked = e != nullptr && e->recordBuffer != 0 &&
                                       PackRecordImage(StateTableDefinitions(served_clinic::kPatients),
                                                       e->recordBuffer, &image) &&
                                       StoreRecordImageAsNew(served_clinic::kPatients, image, true) == 0 &&
                                       LockRecord(served_clinic::kPatients, 0);
                              UnloadCurrentRecord(served_clinic::kPatients);
                          }
                          while (!release) YieldAbsolute();
                          if (locked) UnlockRecord(0, served_clinic::kPatients);
                          EndCurrentProcess();
                      },
                      -1, 256 * 1024, reinterpret_cast<const uint8_t*>("\x06" "locker"), false, kOrdinaryProcessKind),
                  0);
        for (int i = 0; i < 100 && !locked; ++i) YieldAbsolute();
        ASSERT_TRUE(locked);
        lastMark = backup::OpenLogHeader().LastMark();
        integrated = backup::DatabaseIntegrationMark();
        const Outcome refused = InMethod(shell::kIntegrateLogFileCommand, &log);
        EXPECT_EQ(refused.error, shell::kErrRecordsLocked);
        EXPECT_EQ(refused.ok, 0);
    });
    const backup::VBackupJournal* journal = backup::TheBackupJournal();
    ASSERT_NE(journal, nullptr);
    const std::string lines = FileText(journal->NumberedPath(1));
    EXPECT_EQ(Occurrences(lines, "Table \""), 1u) << lines;
    EXPECT_EQ(Occurrences(lines, "Table \"Patients\" have 1 locked record(s)."), 1u) << lines;
    // No operation was logged or replayed, and the log stayed in use.
    EXPECT_EQ(backup::OpenLogPath(), log);
    EXPECT_EQ(backup::OpenLogHeader().LastMark(), lastMark);
    EXPECT_EQ(backup::DatabaseIntegrationMark(), integrated);
    release = true;
    for (int i = 0; i < 10; ++i) RunSchedulerRound(false);
    // The current log taken again: the same log, the same part.
    InProcess([&] {
        const Outcome again = InMethod(shell::kIntegrateLogFileCommand, &log);
        EXPECT_EQ(again.error, 0);
        EXPECT_EQ(again.ok, 1);
    });
    EXPECT_EQ(backup::OpenLogPath(), log);
    EXPECT_EQ(backup::DatabaseLogPartNumber(), 2u);
    EXPECT_EQ(backup::OpenLogHeader().logPartNumber, 2u);
}

}  // namespace
}  // namespace log_commands_test
