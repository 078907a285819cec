// The database log file on the real q7server: a database made with a log
// (as a backup leaves it) logs every change its clients make, read back by
// an independent reader of the format, and so does a page's method before
// the page is sent; after SIGKILL at seeded moments of a
// client's changes every change the client saw acknowledged has its entry,
// in order, and the next start goes on logging after the last whole entry;
// a database that requires its log is not served without it.
#include <gtest/gtest.h>

#include <signal.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "backup/log/LogLife.h"
#include "backup/log/LogWriter.h"
#include "tests/program/ProgramDatabase.h"
#include "tests/program/ServedProgram.h"
#include "tests/support/BuildTree.h"
#include "tests/support/ClientRecordRequests.h"
#include "tests/support/ClientSetRequests.h"

namespace q7server_log {

using namespace program_test;
using namespace test_client;
using namespace served_clinic;
using namespace test_client::sets;

// The name of the log file in use.
constexpr int16_t kLogNameCode = 199;

struct ReadEntry {
    int kind = 0;
    uint32_t record = 0;
    int table = 0;
    uint32_t length = 0;
    std::string data;
};
struct ReadLog {
    bool ok = false;
    uint32_t count = 0;
    uint32_t part = 0;
    std::vector<ReadEntry> entries;
    int64_t torn = -1;
};

// The log as the independent reader sees it.
ReadLog ReadWithReader(const std::string& path) {
    ReadLog log;
    const std::string command =
        "python3 '" + test_support::InBuild(Q7_SOURCE_DIR "/tests/support/q7l_reader.py") + "' '" + path + "'";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return log;
    std::string text;
    char buffer[4096];
    while (size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) text.append(buffer, n);
    log.ok = ::pclose(pipe) == 0;
    std::istringstream in(text);
    std::string word;
    while (in >> word) {
        if (word == "header") {
            int64_t last, start, stamp, offset;
            in >> log.count >> last >> start >> log.part >> stamp >> offset;
        } else if (word == "entry") {
            ReadEntry e;
            int64_t offset, process, user;
            in >> offset >> e.kind >> process >> user >> e.record >> e.table >> e.length >> e.data;
            log.entries.push_back(e);
        } else if (word == "torn") {
            in >> log.torn;
        }
    }
    return log;
}

int32_t NewPatient(LoggedInClient& c, const std::string& name, int32_t number) {
    const auto r = c.Request(kNewRecordCode, FieldValues(kPatients).Alpha(kName, name).LongInteger(kNumber, number));
    if (!r || r->status != 0) return -1;
    return ReadLongAnswer(*r).value_or(-1);
}

class Q7ServerLogFile : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(program.Made());
        // The database as a backup leaves it: ready for a log, and logging.
        ASSERT_TRUE(OpenServedClinic(program.Database()));
        backup::SetDatabaseLogReady(true);
        ASSERT_EQ(backup::SelectLogFileByName(backup::kNewLogMarker), 0);
        log = backup::OpenLogPath();
        CloseServedClinic();
        ASSERT_FALSE(log.empty());
    }
    ServedProgram program{"q7server-log"};
    std::string log;
};

TEST_F(Q7ServerLogFile, EveryChangeOfAClientIsInTheLogBeforeItIsAnswered) {
    ASSERT_NE(program.Start(), 0) << program.Output();
    const size_t before = ReadWithReader(log).entries.size();
    LoggedInClient c(program.Port());
    ASSERT_TRUE(c.ok) << c.loginStatus;
    // The log in use is named to a client, without its folder.
    const auto named = c.Request(kLogNameCode);
    ASSERT_TRUE(named);
    EXPECT_EQ(std::string(named->data.begin(), named->data.end()), log.substr(log.rfind('/') + 1));
    ASSERT_EQ(NewPatient(c, "Ann", 10), 0);
    ASSERT_EQ(NewPatient(c, "Bob", 20), 1);
    ASSERT_EQ(c.Request(kLoadRecordAsSelectionCode, NumberAndTable(1, kPatients))->status, 0);
    ASSERT_EQ(c.Request(kModifyRecordCode, FieldValues(kPatients).Alpha(kName, "Bea"))->status, 0);
    ASSERT_EQ(c.Request(kDeleteRecordCode, NumberAndTable(0, kPatients))->status, 0);
    ASSERT_EQ(c.Request(kStartTransaction, StartTransaction(false))->status, 0);
    ASSERT_GE(NewPatient(c, "Cid", 30), 0);
    ASSERT_EQ(c.Request(kLoadRecordAsSelectionCode, NumberAndTable(1, kPatients))->status, 0);
    ASSERT_EQ(c.Request(kModifyRecordCode, FieldValues(kPatients).Alpha(kName, "Bee"))->status, 0);
    ASSERT_EQ(c.Request(kValidateTransaction, ValidateTransaction({-1, -1, -1}, false))->status, 0);
    // Read while the server runs: what was answered is in the file.
    const ReadLog running = ReadWithReader(log);
    ASSERT_TRUE(running.ok);
    EXPECT_EQ(running.torn, 0);
    std::vector<int> kinds;
    for (size_t i = before; i < running.entries.size(); ++i)
        if (running.entries[i].kind <= 6) kinds.push_back(running.entries[i].kind);
    EXPECT_EQ(kinds, (std::vector<int>{1, 1, 3, 2, 4, 1, 3, 5})) << program.Output();
    std::vector<ReadEntry> changes;
    for (size_t i = before; i < running.entries.size(); ++i)
        if (running.entries[i].kind <= 3) changes.push_back(running.entries[i]);
    ASSERT_GE(changes.size(), 4u);
    EXPECT_EQ(changes[0].table, kPatients);
    EXPECT_EQ(changes[0].record, 0u);
    EXPECT_GT(changes[0].length, 0u);
    EXPECT_EQ(changes[1].record, 1u);
    EXPECT_EQ(changes[2].record, 1u);
    EXPECT_EQ(changes[3].record, 0u);
    EXPECT_EQ(changes[3].length, 0u);
    // The validation names its process first, then 6-byte record items.
    const ReadEntry& validated = running.entries.back();
    EXPECT_EQ(validated.kind, 5);
    EXPECT_EQ((validated.length - 2) % 6, 0u);
    EXPECT_NE(validated.data.substr(0, 4), "0000");
    ASSERT_TRUE(program.Stop().has_value());
    const ReadLog closed = ReadWithReader(log);
    ASSERT_FALSE(closed.entries.empty());
    EXPECT_EQ(closed.entries.back().kind, 8);
    EXPECT_EQ(closed.count, closed.entries.size());
    EXPECT_EQ(closed.torn, 0);
}

TEST_F(Q7ServerLogFile, AfterEachKillEveryAcknowledgedChangeHasItsEntry) {
    std::mt19937 seeds(20261218);
    std::atomic<int32_t> number{0};
    auto saves = [&] {
        std::vector<int32_t> logged;
        for (const ReadEntry& e : ReadWithReader(log).entries)
            if (e.kind == 1 && e.table == kPatients) logged.push_back(int32_t(e.record));
        return logged;
    };
    for (int round = 0; round < 3; ++round) {
        const size_t base = saves().size();
        ASSERT_NE(program.Start(), 0) << program.Output();
        std::atomic<bool> stop{false};
        std::atomic<size_t> count{0};
        std::vector<int32_t> seen(100000);
        std::thread client([&] {
            LoggedInClient c(program.Port());
            if (!c.ok) return;
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
            while (!stop && count < seen.size() && std::chrono::steady_clock::now() < until) {
                const int32_t n = number++;
                const int32_t record = NewPatient(c, "P" + std::to_string(n), n);
                if (record < 0) break;
                seen[count] = record;
                ++count;
            }
        });
        // Killed at a seeded moment once changes are under way.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (count < 5 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        std::this_thread::sleep_for(std::chrono::milliseconds(seeds() % 300));
        program.Kill();
        stop = true;
        client.join();
        const size_t acknowledged = count;
        ASSERT_GE(acknowledged, 5u) << program.Output();
        const ReadLog after = ReadWithReader(log);
        ASSERT_TRUE(after.ok);
        const std::vector<int32_t> logged = saves();
        // Every acknowledged save, in order; at most the one under way more,
        // and at most one torn entry at the end.
        ASSERT_GE(logged.size(), base + acknowledged) << "round " << round;
        EXPECT_LE(logged.size(), base + acknowledged + 1) << "round " << round;
        for (size_t i = 0; i < acknowledged; ++i) ASSERT_EQ(logged[base + i], seen[i]) << "round " << round << " " << i;
        EXPECT_GE(after.torn, 0);
    }
    // The last start finds the log whole again and closes it properly.
    ASSERT_NE(program.Start(), 0) << program.Output();
    ASSERT_TRUE(program.Stop().has_value());
    const ReadLog closed = ReadWithReader(log);
    EXPECT_EQ(closed.torn, 0);
    EXPECT_EQ(closed.entries.back().kind, 8);
    EXPECT_EQ(closed.count, closed.entries.size());
}

}  // namespace q7server_log

namespace q7server_log {

// A database that requires a log file whose log is gone is not served: the
// program says why and ends with status 1, the database closed.
TEST_F(Q7ServerLogFile, ADatabaseThatRequiresALogIsNotServedWithoutOne) {
    ASSERT_TRUE(std::filesystem::remove(log));
    EXPECT_EQ(program.Start(), 0);
    const std::optional<int> status = program.Stop();
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(*status, 1);
    EXPECT_NE(program.Output().find("is not served: it requires a log file"), std::string::npos) << program.Output();
}

}  // namespace q7server_log

namespace q7server_log {

// A change a page's method made is in the log before the page leaves: its
// entry waits in memory for a sync like a client's, and the web server's
// send is one. The cache's own flush (which syncs too) is put off.
TEST(Q7ServerLogFileWeb, AChangeAPageMadeIsInTheLogBeforeThePageIsSent) {
    ScratchFolder folder("q7server-log-web");
    ASSERT_TRUE(InstallProgram(folder.Join("bin")));
    DatabaseLayout layout;
    layout.tables = {{"Patient", {{"Name", FieldType::alpha}, {"Number", FieldType::longInteger}}}};
    layout.flushTicks = 60 * 60 * 60;
    layout.projectMethods = {
        {"AddOne", "Create record([Patient])\n[Patient]Number:=7\nSave record([Patient])\nUnload record([Patient])"}};
    const std::string structure = folder.Join("var/Base.Q7B");
    std::filesystem::create_directories(folder.Join("var/WebFolder"));
    MakeDatabase(structure, layout);
    ASSERT_TRUE(OpenServedClinic(structure));
    backup::SetDatabaseLogReady(true);
    ASSERT_EQ(backup::SelectLogFileByName(backup::kNewLogMarker), 0);
    const std::string log = backup::OpenLogPath();
    CloseServedClinic();
    RunningProgram server(folder.Join("bin"), {structure}, {"Q7_SERVER_PORT=0", "Q7_WEB_PORT=0"});
    ASSERT_TRUE(server.WaitForLine("ready:", Ms(30000))) << server.Output();
    std::smatch m;
    static const std::regex serving("web server: serving on [0-9.]+:([0-9]+)");
    const std::string output = server.Output();
    ASSERT_TRUE(std::regex_search(output, m, serving)) << output;
    const auto saves = [&] {
        int32_t n = 0;
        for (const ReadEntry& e : ReadWithReader(log).entries) n += e.kind == 1 ? 1 : 0;
        return n;
    };
    ASSERT_EQ(saves(), 0);
    const std::string command = "curl -s -o /dev/null -w '%{http_code}' 'http://127.0.0.1:" + m[1].str() +
                                "/Q7ACTION/AddOne'";
    FILE* pipe = ::popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    char code[8] = {};
    const size_t got = std::fread(code, 1, 3, pipe);
    ::pclose(pipe);
    // The method sends no page of its own: the answer is the web server's.
    ASSERT_EQ(got, 3u) << server.Output();
    // Read while the server runs.
    EXPECT_EQ(saves(), 1) << server.Output();
    server.Signal(SIGTERM);
    EXPECT_EQ(server.WaitForExit(Ms(30000)), std::optional<int>(0)) << server.Output();
}

}  // namespace q7server_log
