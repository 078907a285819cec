// What the q7server program lets strangers do: peers that have not logged in
// cost it little memory whatever they announce and are bounded in number
// (in all and from one address, refusals logged); a database without a
// password system is served to this machine alone unless an address is set,
// one with a password system to every machine (an empty password opening
// nothing for a user who has one); and the request log is switched on from
// the environment.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <thread>

#include "tests/program/ProgramRunner.h"
#include "tests/support/ClientLink.h"
#include "tests/support/PasswordSystem.h"

// A namespace of its own: the tests of this folder compile in one batch.
namespace q7server_network {

using namespace program_test;
using namespace test_client;

constexpr Ms kWithin{20000};

// A field of /proc/<pid>/status in kB (VmRSS, VmHWM); 0 when unreadable.
long StatusKb(pid_t pid, const std::string& field) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind(field + ":", 0) == 0) return std::stol(line.substr(field.size() + 1));
    return 0;
}

// A logged-in session of its own connection: the placeholder login of a
// database without a password system, or user and password.
struct LoggedIn {
    explicit LoggedIn(uint16_t port, const char* address = "127.0.0.1", const std::string& user = {},
                      const std::string& password = {})
        // The login's hash costs what the machine's load makes it: the
        // replies are waited for as long as the program's start is.
        : connection(port, int(kWithin.count()), address), session(connection, 1) {
        if (!connection.ok || !session.Open() || session.ReadAdmission() != std::optional<int16_t>(-1)) return;
        const auto login = session.Identify(user.empty() ? PlaceholderUser() : Pascal(user), Pascal(password));
        status = login ? login->status : int16_t(-9999);
        ok = login && login->status == 0;
    }
    // A request only a logged-in client is served.
    bool Served() {
        const auto tables = session.Request(51);
        return tables && tables->status == 0;
    }
    TransportConnection connection;
    ClientSession session;
    int16_t status = -9999;
    bool ok = false;
};

// A connection the server refused at once: eight zero bytes instead of its hello.
bool RefusedAt(uint16_t port, const char* address = "127.0.0.1", const char* from = nullptr) {
    TransportConnection connection(port, 5000, address, from);
    return !connection.ok && connection.failure == "hello: 8 bytes";
}

// The server ended the connection (at most its admission came first).
bool EndedByServer(TransportConnection& c) {
    int messages = 0;
    while (c.ReadMessage(1)) ++messages;
    char byte = 0;
    return messages <= 1 && recv(c.fd, &byte, 1, MSG_DONTWAIT) == 0;
}

std::string MakeDatabase(const ScratchFolder& folder, const std::string& name) {
    std::filesystem::create_directories(folder.Join("var"));
    const std::string database = folder.Join("var/" + name);
    RunningProgram server(folder.Join("bin"), {database}, {"Q7_SERVER_PORT=0"});
    EXPECT_TRUE(server.WaitForLine("ready:", kWithin)) << server.Output();
    server.Signal(SIGTERM);
    EXPECT_EQ(server.WaitForExit(kWithin), std::optional<int>(0)) << server.Output();
    return database;
}

TEST(Q7ServerNetwork, StrangersAnnouncingHugeMessagesCostLittleMemory) {
    ScratchFolder folder("q7server-strangers");
    ASSERT_TRUE(InstallProgram(folder.Join("bin")));
    RunningProgram server(
        folder.Join("bin"), {folder.Join("Base.Q7B")},
        {"Q7_SERVER_PORT=0", "Q7_MAX_UNIDENTIFIED_CONNECTIONS=150", "Q7_MAX_UNIDENTIFIED_PER_ADDRESS=150"});
    ASSERT_TRUE(server.WaitForLine("ready:", kWithin)) << server.Output();
    const uint16_t port = ReadyPortIn(server.Output());
    LoggedIn client(port);
    ASSERT_TRUE(client.ok) << client.status;
    ASSERT_TRUE(client.Served());
    const long before = StatusKb(server.Pid(), "VmHWM");
    ASSERT_GT(before, 0);
    // Half announce 256 MB in a link header, half in a request header;
    // each then sends 5 KB of it.
    std::vector<std::unique_ptr<TransportConnection>> strangers;
    const std::vector<uint8_t> fiveKb(5 * 1024, 0x5A);
    for (int i = 0; i < 100; ++i) {
        auto c = std::make_unique<TransportConnection>(port, 5000);
        ASSERT_TRUE(c->ok) << i << ": " << c->failure;
        ASSERT_TRUE(c->OpenLink(1));
        std::vector<uint8_t> bytes;
        if (i % 2 == 1) {
            const std::vector<uint8_t> request = BlockHeader(44, 256 << 20);
            bytes = LinkHeader(kLinkData, 1, uint32_t(request.size()));
            bytes.insert(bytes.end(), request.begin(), request.end());
        }
        const std::vector<uint8_t> announced = LinkHeader(kLinkData, 1, 256u << 20);
        bytes.insert(bytes.end(), announced.begin(), announced.end());
        bytes.insert(bytes.end(), fiveKb.begin(), fiveKb.end());
        c->Write(bytes);  // the server may have ended it already
        strangers.push_back(std::move(c));
        if (i % 25 == 24) {
            EXPECT_TRUE(client.Served()) << "after " << i + 1;
        }
    }
    // Each of them is ended, and the client was served all along.
    for (auto& c : strangers) EXPECT_TRUE(EndedByServer(*c));
    EXPECT_TRUE(client.Served());
    const long after = StatusKb(server.Pid(), "VmHWM");
    ::testing::Test::RecordProperty("peak_resident_growth_kb", std::to_string(after - before));
    EXPECT_LT(after - before, 64 * 1024) << "peak resident grew from " << before << " kB to " << after << " kB";
    server.Signal(SIGTERM);
    EXPECT_EQ(server.WaitForExit(kWithin), std::optional<int>(0)) << server.Output();
}

TEST(Q7ServerNetwork, PastTheBoundsNewStrangersAreRefusedAndLogged) {
    ScratchFolder folder("q7server-bounds");
    ASSERT_TRUE(InstallProgram(folder.Join("bin")));
    RunningProgram server(
        folder.Join("bin"), {folder.Join("Base.Q7B")},
        {"Q7_SERVER_PORT=0", "Q7_MAX_UNIDENTIFIED_CONNECTIONS=6", "Q7_MAX_UNIDENTIFIED_PER_ADDRESS=4"});
    ASSERT_TRUE(server.WaitForLine("ready:", kWithin)) << server.Output();
    const uint16_t port = ReadyPortIn(server.Output());
    LoggedIn client(port);
    ASSERT_TRUE(client.ok);
    // Four from one address, then that address is refused; another
    // address still comes in, until six wait in all.
    std::vector<std::unique_ptr<TransportConnection>> waiting;
    for (int i = 0; i < 4; ++i) {
        waiting.push_back(std::make_unique<TransportConnection>(port, 5000));
        ASSERT_TRUE(waiting.back()->ok) << i;
    }
    EXPECT_TRUE(RefusedAt(port));
    for (int i = 0; i < 2; ++i) {
        waiting.push_back(std::make_unique<TransportConnection>(port, 5000, "127.0.0.1", "127.0.0.2"));
        ASSERT_TRUE(waiting.back()->ok) << waiting.back()->failure;
    }
    EXPECT_TRUE(RefusedAt(port, "127.0.0.1", "127.0.0.3"));
    EXPECT_TRUE(server.WaitForLine("refused a connection from 127.0.0.1: 4 connections not logged in from this address",
                                   kWithin))
        << server.Output();
    // The logged-in client is not one of them; a stranger that logs in
    // frees its place.
    EXPECT_TRUE(client.Served());
    LoggedIn late(port);
    EXPECT_FALSE(late.connection.ok);
    {
        ClientSession session(*waiting.front(), 1);
        ASSERT_TRUE(session.Open());
        ASSERT_EQ(session.ReadAdmission(), std::optional<int16_t>(-1));
        const auto login = session.Identify(PlaceholderUser(), Pascal(""));
        ASSERT_TRUE(login && login->status == 0);
    }
    LoggedIn another(port);
    EXPECT_TRUE(another.ok);
    server.Signal(SIGTERM);
    EXPECT_EQ(server.WaitForExit(kWithin), std::optional<int>(0)) << server.Output();
    // The refusals soon after the first are counted into a later line, not
    // each told.
    const std::string& out = server.Output();
    size_t lines = 0;
    for (size_t at = out.find("refused a connection"); at != std::string::npos;
         at = out.find("refused a connection", at + 1))
        ++lines;
    EXPECT_EQ(lines, 1u) << out;
}

TEST(Q7ServerNetwork, BoundsThatAreNotNumbersStopTheStart) {
    ScratchFolder folder("q7server-bound-settings");
    ASSERT_TRUE(InstallProgram(folder.Join("bin")));
    for (const char* setting :
         {"Q7_MAX_UNIDENTIFIED_CONNECTIONS=lots", "Q7_MAX_UNIDENTIFIED_PER_ADDRESS=-1", "Q7_REQUEST_LOG=x",
          "Q7_IDLE_SPIN_US=10001"}) {
        RunningProgram server(folder.Join("bin"), {folder.Join("Base.Q7B")}, {"Q7_SERVER_PORT=0", setting});
        EXPECT_EQ(server.WaitForExit(kWithin), std::optional<int>(2)) << setting << "\n" << server.Output();
        const std::string name = std::string(setting).substr(0, std::string(setting).find('='));
        EXPECT_NE(server.Output().find("q7server: error: " + name + " is not a number"), std::string::npos)
            << server.Output();
        EXPECT_FALSE(std::filesystem::exists(folder.Join("Base.Q7B")));
    }
}

TEST(Q7ServerNetwork, TheRequestLogIsSwitchedOnFromTheEnvironment) {
    ScratchFolder folder("q7server-request-log");
    ASSERT_TRUE(InstallProgram(folder.Join("bin")));
    std::filesystem::create_directories(folder.Join("var"));
    RunningProgram server(folder.Join("bin"), {folder.Join("var/Base.Q7B")}, {"Q7_SERVER_PORT=0", "Q7_REQUEST_LOG=3"});
    ASSERT_TRUE(server.WaitForLine("ready:", kWithin)) << server.Output();
    {
        LoggedIn client(ReadyPortIn(server.Output()));
        ASSERT_TRUE(client.ok);
        ASSERT_TRUE(client.Served());
    }
    server.Signal(SIGTERM);
    ASSERT_EQ(server.WaitForExit(kWithin), std::optional<int>(0)) << server.Output();
    std::ifstream in(folder.Join("var/Q7RequestsLog_3.txt"));
    ASSERT_TRUE(in) << "no request log in the database's folder";
    std::string opening, header, line;
    std::getline(in, opening);
    std::getline(in, header);
    EXPECT_EQ(opening.rfind("3 nth log opened on ", 0), 0u) << opening;
    EXPECT_EQ(header, "time\tpid\tuid\tcid\trequest\tbytes in\tbytes out\tduration\trequest name");
    std::vector<std::string> codes;
    while (std::getline(in, line)) {
        std::vector<std::string> columns;
        std::istringstream fields(line);
        for (std::string column; std::getline(fields, column, '\t');) columns.push_back(column);
        ASSERT_EQ(columns.size(), 9u) << line;
        codes.push_back(columns[4] + " " + columns[8]);
    }
    EXPECT_NE(std::find(codes.begin(), codes.end(), "44 req_sendid"), codes.end()) << ::testing::PrintToString(codes);
    EXPECT_NE(std::find(codes.begin(), codes.end(), "51 req_CountFiles"), codes.end())
        << ::testing::PrintToString(codes);
}

// Runs body in a thread of its own network namespace, in which this
// machine has the address 10.77.0.1 beside loopback: the server it starts
// and the connections it makes live there. False (with why) when the
// sandbox allows no namespace.
bool InOwnNetwork(const std::function<void()>& body, std::string* why) {
    bool made = false;
    std::thread t([&] {
        if (unshare(CLONE_NEWNET) != 0) {
            *why = std::string("unshare(CLONE_NEWNET): ") + std::strerror(errno);
            return;
        }
        const int status = std::system(
            "ip link set lo up && ip link add q7v0 type veth peer name q7v1 && "
            "ip addr add 10.77.0.1/24 dev q7v0 && ip link set q7v1 up && ip link set q7v0 up");
        if (status != 0) {
            *why = "ip could not make the address 10.77.0.1 (status " + std::to_string(status) + ")";
            return;
        }
        made = true;
        body();
    });
    t.join();
    return made;
}

TEST(Q7ServerNetwork, WithoutAPasswordSystemOnlyThisMachineIsServed) {
    ScratchFolder folder("q7server-loopback");
    ASSERT_TRUE(InstallProgram(folder.Join("bin")));
    std::string why;
    const bool ran = InOwnNetwork(
        [&] {
            {
                RunningProgram server(folder.Join("bin"), {folder.Join("Base.Q7B")}, {"Q7_SERVER_PORT=0"});
                ASSERT_TRUE(server.WaitForLine("ready:", kWithin)) << server.Output();
                EXPECT_NE(server.Output().find("q7server: notice: only connections from this machine are accepted"),
                          std::string::npos)
                    << server.Output();
                const uint16_t port = ReadyPortIn(server.Output());
                LoggedIn local(port);
                EXPECT_TRUE(local.ok && local.Served());
                EXPECT_TRUE(RefusedAt(port, "10.77.0.1"));
                EXPECT_TRUE(
                    server.WaitForLine("refused a connection from 10.77.0.1: only connections from this "
                                       "machine are accepted",
                                       kWithin))
                    << server.Output();
                server.Signal(SIGTERM);
                EXPECT_EQ(server.WaitForExit(kWithin), std::optional<int>(0)) << server.Output();
            }
            // An address set is the administrator's choice: every machine.
            RunningProgram open(folder.Join("bin"), {folder.Join("Base.Q7B")},
                                {"Q7_SERVER_PORT=0", "Q7_SERVER_ADDRESS=0.0.0.0"});
            ASSERT_TRUE(open.WaitForLine("ready:", kWithin)) << open.Output();
            EXPECT_EQ(open.Output().find("only connections from this machine"), std::string::npos);
            LoggedIn remote(ReadyPortIn(open.Output()), "10.77.0.1");
            EXPECT_TRUE(remote.ok && remote.Served());
            open.Signal(SIGTERM);
            EXPECT_EQ(open.WaitForExit(kWithin), std::optional<int>(0)) << open.Output();
        },
        &why);
    if (!ran) {
        // Loopback alone can be tried here: it is served, and the rule is told.
        RunningProgram server(folder.Join("bin"), {folder.Join("Base.Q7B")}, {"Q7_SERVER_PORT=0"});
        ASSERT_TRUE(server.WaitForLine("ready:", kWithin)) << server.Output();
        EXPECT_NE(server.Output().find("only connections from this machine are accepted"), std::string::npos);
        LoggedIn local(ReadyPortIn(server.Output()));
        EXPECT_TRUE(local.ok && local.Served());
        GTEST_SKIP() << "no network namespace for another address: " << why;
    }
}

TEST(Q7ServerNetwork, WithAPasswordSystemEveryMachineIsServedAndAnEmptyPasswordOpensNothing) {
    ScratchFolder folder("q7server-passwords");
    ASSERT_TRUE(InstallProgram(folder.Join("bin")));
    const std::string database = MakeDatabase(folder, "Clinic.Q7B");
    ASSERT_TRUE(password_system::GivePasswordSystem(database, {{"Designer", "sesame"}, {"Clerk", ""}}));
    auto check = [&](const char* remoteAddress) {
        RunningProgram server(folder.Join("bin"), {database}, {"Q7_SERVER_PORT=0"});
        ASSERT_TRUE(server.WaitForLine("ready:", kWithin)) << server.Output();
        EXPECT_EQ(server.Output().find("only connections from this machine"), std::string::npos) << server.Output();
        const uint16_t port = ReadyPortIn(server.Output());
        for (const char* address : {"127.0.0.1", remoteAddress}) {
            if (address == nullptr) continue;
            LoggedIn empty(port, address, "Designer", "");
            EXPECT_TRUE(empty.connection.ok) << address << ": " << empty.connection.failure;
            EXPECT_FALSE(empty.ok) << address;
            EXPECT_FALSE(empty.Served()) << address;
            LoggedIn right(port, address, "Designer", "sesame");
            EXPECT_TRUE(right.ok && right.Served()) << address << ": " << right.status;
            LoggedIn clerk(port, address, "Clerk", "");
            EXPECT_TRUE(clerk.ok) << address << ": " << clerk.status;
        }
        server.Signal(SIGTERM);
        EXPECT_EQ(server.WaitForExit(kWithin), std::optional<int>(0)) << server.Output();
    };
    std::string why;
    if (!InOwnNetwork([&] { check("10.77.0.1"); }, &why)) {
        check(nullptr);
        GTEST_SKIP() << "no network namespace for another address: " << why;
    }
}

}  // namespace q7server_network
