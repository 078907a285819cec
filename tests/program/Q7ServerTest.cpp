// The q7server program as an administrator meets it: started on a database
// made on first run, ready within a second, serving a client's login and
// its requests, stopped by SIGTERM with the database closed so that the
// next start opens it as it is; a second copy from the same folder, the
// systemd notices, and the starts that must fail with one clear line.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>
#include <string>
#include <thread>

#include "tests/program/ProgramRunner.h"
#include "tests/support/ClientLink.h"

namespace {

using namespace program_test;
using namespace test_client;

// The times the program promises, on this machine now.
Ms Promised(int ms) { return Ms(int(ms * kSanitizerFactor * LoadFactor())); }
// A wait that is not itself what is tested.
constexpr Ms kReadyWithin{20000};
// SIGTERM to the end of the process.
Ms StopWithin() { return Promised(5000); }

// The port the ready line names.
uint16_t ReadyPort(const std::string& text) {
    std::smatch m;
    static const std::regex ready("ready: .* on 127\\.0\\.0\\.1:([0-9]+)");
    return std::regex_search(text, m, ready) ? uint16_t(std::stoi(m[1].str())) : 0;
}

// The processor time pid has had so far, its own and the system's on its
// behalf; unlike the time on the clock, it does not grow while the process
// waits for a core.
Ms ProcessorTime(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t name = text.rfind(')');
    if (name == std::string::npos) return Ms::max();
    std::istringstream fields(text.substr(name + 2));
    std::string field;
    // After the name: state, then ten more, then the user and system times.
    for (int i = 0; i < 11; ++i) fields >> field;
    long long user = 0, system = 0;
    if (!(fields >> user >> system)) return Ms::max();
    const long long perSecond = ::sysconf(_SC_CLK_TCK);
    return Ms((user + system) * 1000 / perSecond);
}

const std::vector<std::string> kLoopback{"Q7_SERVER_ADDRESS=127.0.0.1", "Q7_SERVER_PORT=0"};

struct Served {
    bool admitted = false;
    int16_t loginStatus = 1;
    int16_t tablesStatus = 1;
};

Served LogInAndCountTables(uint16_t port) {
    Served out;
    TransportConnection connection(port, 5000);
    if (!connection.ok) return out;
    ClientSession session(connection, 1);
    if (!session.Open()) return out;
    out.admitted = session.ReadAdmission() == std::optional<int16_t>(-1);
    if (const auto login = session.Identify(PlaceholderUser(), Pascal(""))) out.loginStatus = login->status;
    if (const auto tables = session.Request(51)) out.tablesStatus = tables->status;
    return out;
}

TEST(Q7Server, MakesServesStopsAndOpensAgain) {
    ScratchFolder folder("q7server-run");
    ASSERT_TRUE(InstallProgram(folder.Join("bin")));
    const std::string database = folder.Join("var/Default.Q7B");
    std::filesystem::create_directories(folder.Join("var"));
    for (int run = 0; run < 2; ++run) {
        RunningProgram server(folder.Join("bin"), {database}, kLoopback);
        ASSERT_TRUE(server.WaitForLine("ready", kReadyWithin)) << server.Stderr();
        // Ready within a second of the program's own work, whatever else
        // the machine is doing.
        EXPECT_LT(ProcessorTime(server.Pid()).count(), Ms(int(1000 * kSanitizerFactor)).count());
        const uint16_t port = ReadyPort(server.Stderr());
        ASSERT_NE(port, 0) << server.Stderr();
        const Served served = LogInAndCountTables(port);
        EXPECT_TRUE(served.admitted);
        EXPECT_EQ(served.loginStatus, 0);
        EXPECT_EQ(served.tablesStatus, 0);
        server.Signal(SIGTERM);
        EXPECT_EQ(server.WaitForExit(StopWithin()), std::optional<int>(0)) << server.Stderr();
        EXPECT_EQ(server.Stderr().find("making") != std::string::npos, run == 0) << server.Stderr();
        EXPECT_EQ(server.Stderr().find("repair"), std::string::npos) << server.Stderr();
        EXPECT_TRUE(std::filesystem::exists(folder.Join("var/Default.Q7D")));
    }
}

// Once its database is open the program holds its hook registry against
// the list of unowned hooks and says so in one line: every entry installed
// or listed, on a database it makes and on one it opens.
TEST(Q7Server, EveryHookIsInstalledOrListedOnceTheDatabaseIsOpen) {
    ScratchFolder folder("q7server-hooks");
    ASSERT_TRUE(InstallProgram(folder.Join("bin")));
    static const std::regex summary("hooks: ([0-9]+) of ([0-9]+) entries installed, ([0-9]+) listed as unowned(.*)");
    for (int run = 0; run < 2; ++run) {
        RunningProgram server(folder.Join("bin"), {folder.Join("Hooks.Q7B")}, kLoopback);
        ASSERT_TRUE(server.WaitForLine("ready", kReadyWithin)) << server.Stderr();
        std::smatch m;
        const std::string text = server.Stderr();
        ASSERT_TRUE(std::regex_search(text, m, summary)) << text;
        EXPECT_EQ(m[4].str(), "") << "run " << run << ": " << m[0].str();
        EXPECT_EQ(std::stoi(m[1].str()) + std::stoi(m[3].str()), std::stoi(m[2].str())) << m[0].str();
        server.Signal(SIGTERM);
        EXPECT_EQ(server.WaitForExit(StopWithin()), std::optional<int>(0)) << server.Stderr();
    }
}

// A start that did not happen fails, so that systemd and scripts see it.
TEST(Q7Server, SecondCopyFromTheSameFolderFailsAtOnceNamingTheFirst) {
    ScratchFolder folder("q7server-twice");
    ASSERT_TRUE(InstallProgram(folder.Join("a")));
    ASSERT_TRUE(InstallProgram(folder.Join("b")));
    RunningProgram first(folder.Join("a"), {folder.Join("one.Q7B")}, kLoopback);
    ASSERT_TRUE(first.WaitForLine("ready", kReadyWithin)) << first.Stderr();
    // At once: little work of its own, and no wait on the clock. The clock's
    // bound is loose and the fastest of three tries counts, since a start of
    // other test programs beside this one can stall a single exec; a copy
    // that waited for the first to let go would still miss it.
    Ms fastest = Ms::max();
    Ms leastWork = Ms::max();
    for (int attempt = 0; attempt < 3 && fastest >= Promised(1000); ++attempt) {
        const auto start = Clock::now();
        RunningProgram second(folder.Join("a"), {folder.Join("two.Q7B")}, kLoopback);
        EXPECT_EQ(second.WaitForExit(kReadyWithin), std::optional<int>(1));
        fastest = std::min(fastest, std::chrono::duration_cast<Ms>(Clock::now() - start));
        leastWork = std::min(leastWork, second.ProcessorTimeAtExit());
        EXPECT_NE(second.Stderr().find("pid " + std::to_string(first.Pid())), std::string::npos) << second.Stderr();
    }
    EXPECT_LT(fastest.count(), Promised(1000).count());
    EXPECT_LT(leastWork.count(), Ms(int(200 * kSanitizerFactor)).count()) << fastest.count() << " ms on the clock";
    EXPECT_FALSE(std::filesystem::exists(folder.Join("two.Q7B")));
    // A copy in another folder is another server.
    RunningProgram elsewhere(folder.Join("b"), {folder.Join("two.Q7B")}, kLoopback);
    EXPECT_TRUE(elsewhere.WaitForLine("ready", kReadyWithin)) << elsewhere.Stderr();
    elsewhere.Signal(SIGTERM);
    first.Signal(SIGTERM);
    EXPECT_EQ(elsewhere.WaitForExit(StopWithin()), std::optional<int>(0));
    EXPECT_EQ(first.WaitForExit(StopWithin()), std::optional<int>(0));
}

// A datagram socket of the test's own as systemd's notification socket.
class NotifySocket {
public:
    explicit NotifySocket(const std::string& path) : fPath(path) {
        fFd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        std::strncpy(a.sun_path, path.c_str(), sizeof a.sun_path - 1);
        ::bind(fFd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    }
    ~NotifySocket() { ::close(fFd); }
    // The datagrams that came within the time, joined by '|'.
    std::string Read(Ms within) {
        std::string all;
        const auto end = Clock::now() + within;
        while (Clock::now() < end) {
            pollfd p{fFd, POLLIN, 0};
            if (::poll(&p, 1, 20) <= 0) continue;
            char buffer[1024];
            const ssize_t n = ::recv(fFd, buffer, sizeof buffer, 0);
            if (n > 0) all.append(buffer, size_t(n)).append("|");
        }
        return all;
    }

private:
    std::string fPath;
    int fFd = -1;
};

TEST(Q7Server, TellsSystemdWhenReadyAndWhenStopping) {
    ScratchFolder folder("q7server-notify");
    ASSERT_TRUE(InstallProgram(folder.Join("bin")));
    NotifySocket socket(folder.Join("notify"));
    NotifySocket log(folder.Join("log"));
    std::vector<std::string> environment = kLoopback;
    environment.push_back("NOTIFY_SOCKET=" + folder.Join("notify"));
    environment.push_back("Q7_LOG_SOCKET=" + folder.Join("log"));
    RunningProgram server(folder.Join("bin"), {"-s", folder.Join("Base.Q7B")}, environment);
    // A service's lines go to the system log alone, as the daemon's notices
    // (facility 3, severity 5).
    std::string logged;
    const auto until = Clock::now() + kReadyWithin;
    while (logged.find("ready") == std::string::npos && Clock::now() < until) logged += log.Read(Ms(50));
    ASSERT_NE(logged.find("<29>"), std::string::npos) << logged << server.Stderr();
    ASSERT_NE(logged.find("ready"), std::string::npos) << logged << server.Stderr();
    EXPECT_EQ(server.Stderr().find("ready"), std::string::npos) << server.Stderr();
    const std::string start = socket.Read(Ms(300));
    EXPECT_NE(start.find("READY=1"), std::string::npos) << start;
    EXPECT_EQ(start.find("STOPPING=1"), std::string::npos) << start;
    // A second stop changes nothing.
    server.Signal(SIGTERM);
    server.Signal(SIGTERM);
    EXPECT_EQ(server.WaitForExit(StopWithin()), std::optional<int>(0)) << server.Stderr();
    const std::string stop = socket.Read(Ms(100));
    ASSERT_NE(stop.find("STOPPING=1"), std::string::npos) << stop;
    EXPECT_EQ(stop.find("STOPPING=1"), stop.rfind("STOPPING=1")) << stop;
    EXPECT_EQ(stop.find("READY=1"), std::string::npos) << stop;
}

TEST(Q7Server, AServiceThatCannotListenFailsWithoutSayingReady) {
    ScratchFolder folder("q7server-notify-taken");
    ASSERT_TRUE(InstallProgram(folder.Join("bin")));
    NotifySocket socket(folder.Join("notify"));
    const int taken = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(taken, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(::listen(taken, 1), 0);
    socklen_t length = sizeof a;
    ASSERT_EQ(::getsockname(taken, reinterpret_cast<sockaddr*>(&a), &length), 0);
    RunningProgram server(folder.Join("bin"), {"-s", folder.Join("Base.Q7B")},
                          {"Q7_SERVER_ADDRESS=127.0.0.1", "Q7_SERVER_PORT=" + std::to_string(ntohs(a.sin_port)),
                           "NOTIFY_SOCKET=" + folder.Join("notify")});
    EXPECT_EQ(server.WaitForExit(kReadyWithin), std::optional<int>(1)) << server.Stderr();
    ::close(taken);
    EXPECT_EQ(socket.Read(Ms(50)).find("READY=1"), std::string::npos);
}

TEST(Q7Server, WithoutTheServiceSwitchSendsNoNotices) {
    ScratchFolder folder("q7server-console");
    ASSERT_TRUE(InstallProgram(folder.Join("bin")));
    NotifySocket socket(folder.Join("notify"));
    std::vector<std::string> environment = kLoopback;
    environment.push_back("NOTIFY_SOCKET=" + folder.Join("notify"));
    RunningProgram server(folder.Join("bin"), {folder.Join("Base.Q7B")}, environment);
    ASSERT_TRUE(server.WaitForLine("ready", kReadyWithin)) << server.Stderr();
    server.Signal(SIGINT);
    EXPECT_EQ(server.WaitForExit(StopWithin()), std::optional<int>(0)) << server.Stderr();
    EXPECT_EQ(socket.Read(Ms(50)), "");
}

// Whether SIGTERM is among the blocked signals /proc shows for pid.
bool WaitForStopSignalsBlocked(pid_t pid, Ms within) {
    const auto end = Clock::now() + within;
    while (Clock::now() < end) {
        std::ifstream status("/proc/" + std::to_string(pid) + "/status");
        std::string line;
        while (std::getline(status, line)) {
            if (line.rfind("SigBlk:", 0) != 0) continue;
            const unsigned long long mask = std::stoull(line.substr(7), nullptr, 16);
            if (mask & (1ull << (SIGTERM - 1))) return true;
        }
        std::this_thread::sleep_for(Ms(1));
    }
    return false;
}

TEST(Q7Server, AStopDuringTheStartQuitsOnceTheSchedulerRuns) {
    ScratchFolder folder("q7server-early");
    ASSERT_TRUE(InstallProgram(folder.Join("bin")));
    // A loaded machine may let the start finish before the signal lands; that
    // run proves nothing about the start, so another is made, a few at most.
    bool stoppedDuringTheStart = false;
    for (int attempt = 0; attempt < 5 && !stoppedDuringTheStart; ++attempt) {
        SCOPED_TRACE(testing::Message() << "attempt " << attempt);
        const std::string data = folder.Join("Early" + std::to_string(attempt) + ".Q7B");
        RunningProgram server(folder.Join("bin"), {data}, kLoopback);
        // Before its main the program cannot help dying of the signal; from its
        // first step on, the stop waits for the scheduler.
        ASSERT_TRUE(WaitForStopSignalsBlocked(server.Pid(), kReadyWithin));
        server.Signal(SIGTERM);
        ASSERT_EQ(server.WaitForExit(kReadyWithin), std::optional<int>(0)) << server.Stderr();
        stoppedDuringTheStart = server.Stderr().find("ready") == std::string::npos;
    }
    EXPECT_TRUE(stoppedDuringTheStart);
}

// Starts that cannot serve: one clear line, a status that is not 0.
TEST(Q7Server, StartsThatCannotServeSayWhyAndFail) {
    ScratchFolder folder("q7server-fail");
    ASSERT_TRUE(InstallProgram(folder.Join("bare"), false));
    ASSERT_TRUE(InstallProgram(folder.Join("bin")));
    {
        RunningProgram server(folder.Join("bare"), {folder.Join("x.Q7B")}, kLoopback);
        EXPECT_NE(server.WaitForExit(StopWithin()).value_or(0), 0);
        EXPECT_NE(server.Stderr().find("ResQ7.RSR"), std::string::npos) << server.Stderr();
    }
    {
        std::ofstream(folder.Join("Broken.Q7B")) << "not a structure file at all";
        RunningProgram server(folder.Join("bin"), {folder.Join("Broken.Q7B")}, kLoopback);
        EXPECT_NE(server.WaitForExit(StopWithin()).value_or(0), 0);
        EXPECT_NE(server.Stderr().find("could not be opened"), std::string::npos) << server.Stderr();
    }
    {
        // A port somebody else holds.
        const int holder = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ASSERT_EQ(::bind(holder, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        ASSERT_EQ(::listen(holder, 1), 0);
        socklen_t size = sizeof a;
        ::getsockname(holder, reinterpret_cast<sockaddr*>(&a), &size);
        const std::string port = std::to_string(ntohs(a.sin_port));
        RunningProgram server(folder.Join("bin"), {folder.Join("Port.Q7B")},
                              {"Q7_SERVER_ADDRESS=127.0.0.1", "Q7_SERVER_PORT=" + port});
        EXPECT_NE(server.WaitForExit(StopWithin()).value_or(0), 0);
        EXPECT_NE(server.Stderr().find(":" + port + " cannot be used"), std::string::npos) << server.Stderr();
        ::close(holder);
    }
}

}  // namespace
