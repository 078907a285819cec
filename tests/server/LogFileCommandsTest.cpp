// The log file commands of the language on a database with a log: 928
// names the log in use; 345 with a bare name stops it and starts the new
// one, refuses any other name and changes nothing then, and with "*" only
// stops logging; the refusals are reported, not raised.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "backup/log/LogLife.h"
#include "backup/log/LogWriter.h"
#include "language/values/ActionErrors.h"
#include "language/values/CommandCall.h"
#include "server/LogCommands.h"
#include "tests/support/LangValues.h"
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
    lang::LangValue result = lang::test_values::Text("");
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

}  // namespace
}  // namespace log_commands_test
