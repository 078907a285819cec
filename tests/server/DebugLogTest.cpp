// The debug log's gate inside a plug-in's form-dialog context: while the
// process runs there nothing is written, not even the file's opening;
// outside it the same trace writes its line.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>

#include "database/opening/OpenDatabase.h"
#include "engine/process/Scheduler.h"
#include "server/DebugLog.h"
#include "server/SystemStart.h"
#include "tests/support/MethodRunner.h"
#include "tests/support/ServedClinic.h"
#include "tests/support/TempFolder.h"

namespace debug_log_test {
namespace {

using namespace method_runner;

size_t CountOf(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

// A served clinic opened by the real start-up, processes to run in and the
// debug log's path beside the structure; closed with the test.
class OpenedClinic {
public:
    explicit OpenedClinic(const char* folder) : fFolder{folder} {}
    ~OpenedClinic() {
        if (!fProcesses) return;
        opening::CloseOpenedDatabase();
        ResetSystem();
    }
    OpenedClinic(const OpenedClinic&) = delete;
    OpenedClinic& operator=(const OpenedClinic&) = delete;

    // False when the clinic could not be made or opened.
    bool Open() {
        const std::string database = served_clinic::MakeServedClinic(fFolder.Path());
        if (database.empty()) return false;
        fHarness.emplace();
        fProcesses.emplace(*fHarness);
        if (!StartSystem() || opening::OpenDatabase(database) != 0) return false;
        fLogPath = (std::filesystem::path(database).parent_path() / shell::kDebugLogName).string();
        return true;
    }
    Processes& processes() { return *fProcesses; }
    const std::string& LogPath() const { return fLogPath; }

private:
    TempFolder fFolder;
    std::optional<ProcessHarness> fHarness;
    std::optional<Processes> fProcesses;
    std::string fLogPath;
};

TEST(DebugLogGate, NothingIsLoggedInsideAPluginsFormDialogContext) {
    OpenedClinic clinic("debuglog");
    ASSERT_TRUE(clinic.Open());
    const std::string& path = clinic.LogPath();
    Processes& processes = clinic.processes();
    processes.Run([&path] {
        taskuser* record = CurrentProcessRecord();
        ASSERT_NE(record, nullptr);
        // As entering a plug-in's form-dialog context sets it.
        record->savedRunFlags[1] = 1;
        shell::DebugLogSetLevel(1);
        EXPECT_FALSE(shell::DebugLogEnsureOpen());
        shell::TraceCommandBegin(1);
        shell::TraceEngineCallEnd();
        shell::TraceOnErrCallBegin();
        shell::TraceOnErrCallEnd();
        EXPECT_FALSE(std::filesystem::exists(path));
        record->savedRunFlags[1] = 0;
        EXPECT_TRUE(shell::DebugLogEnsureOpen());
        shell::TraceCommandBegin(1);
        shell::TraceEngineCallEnd();
        shell::DebugLogStop();
    });
    std::ifstream in(path, std::ios::binary);
    const std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(CountOf(log, "-- Startup on "), 1u) << log;
    EXPECT_EQ(CountOf(log, "\tcmd: "), 1u) << log;
    EXPECT_EQ(CountOf(log, "onErrCall"), 0u) << log;
}

std::string FileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

bool EndsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// What a crash would find: each trace call returns with all it wrote in the
// file, a command's line while the command runs, and a line begun while
// another was open with that one's end.
TEST(DebugLogEntries, EveryTraceLeavesItsLinesInTheFile) {
    OpenedClinic clinic("debuglogflush");
    ASSERT_TRUE(clinic.Open());
    const std::string& path = clinic.LogPath();
    Processes& processes = clinic.processes();
    processes.Run([&path] {
        shell::DebugLogSetLevel(1);
        std::string log = FileText(path);
        EXPECT_EQ(CountOf(log, "-- Startup on "), 1u) << log;
        EXPECT_TRUE(EndsWith(log, "] Log level: 1\r\n")) << log;
        shell::TraceCommandBegin(1);
        log = FileText(path);
        const size_t command = log.rfind("\tcmd: ");
        ASSERT_NE(command, std::string::npos) << log;
        EXPECT_EQ(log.find("\r\n", command), std::string::npos) << log;
        shell::TraceTriggerBegin(served_clinic::kPatients, 1);
        log = FileText(path);
        const size_t ended = log.find("\r\n", command);
        ASSERT_NE(ended, std::string::npos) << log;
        const size_t trigger = log.find("trigger: ", ended);
        ASSERT_NE(trigger, std::string::npos) << log;
        EXPECT_TRUE(EndsWith(log, ";1\r\n")) << log;
        EXPECT_EQ(log.find("\r\n", ended + 2), log.size() - 2) << log;
        shell::TraceTriggerEnd();
        EXPECT_TRUE(EndsWith(FileText(path), "] end_trigger\r\n")) << FileText(path);
        shell::DebugLogStop();
    });
}

// A URL is what a browser sent: its entry holds at most 4 KB of it, on a
// line of its own, and its end on the next.
TEST(DebugLogEntries, AWebEntryIsBoundedAndEndsOnItsLine) {
    OpenedClinic clinic("debuglogweb");
    ASSERT_TRUE(clinic.Open());
    const std::string& path = clinic.LogPath();
    Processes& processes = clinic.processes();
    processes.Run([] {
        shell::DebugLogSetLevel(1);
        shell::TraceWebUrlBegin("/" + std::string(10000, 'u'));
        shell::TraceWebUrlEnd();
        shell::DebugLogStop();
    });
    std::ifstream in(path, std::ios::binary);
    const std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t at = log.find("webUrl: /");
    ASSERT_NE(at, std::string::npos) << log;
    const size_t end = log.find("\r\n", at);
    ASSERT_NE(end, std::string::npos);
    EXPECT_EQ(end - at, std::string("webUrl: ").size() + 4096) << log.substr(at, 80);
    EXPECT_EQ(log.find("] end_webUrl\r\n", end), log.find("] ", end + 2)) << log.substr(end, 80);
}

}  // namespace
}  // namespace debug_log_test
