// How the q7server program starts and stops for an administrator: the
// answers of its command line and their exit statuses, the starts that
// cannot serve (each one line naming why, nothing of the files touched),
// the stop signals that all close the database, a restart at once under
// connected clients that listens when it says ready, and the files it
// writes of its own accord (only the database's folder and the user's
// state folder).
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <thread>

#include "tests/program/ProgramRunner.h"
#include "tests/support/ClientLink.h"

// A namespace of its own: the tests of this folder compile in one batch.
namespace q7server_start {

using namespace program_test;
using namespace test_client;

constexpr Ms kWithin{20000};

const std::vector<std::string> kAnyPort{"Q7_SERVER_ADDRESS=127.0.0.1", "Q7_SERVER_PORT=0"};

std::string FileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Every file under folder with its bytes.
std::map<std::string, std::string> Contents(const std::string& folder) {
    std::map<std::string, std::string> all;
    std::error_code ec;
    for (const auto& e : std::filesystem::recursive_directory_iterator(folder, ec))
        if (e.is_regular_file()) all[e.path().string()] = FileText(e.path().string());
    return all;
}

// The files whose bytes differ or that came or went, by name.
std::string Changes(const std::map<std::string, std::string>& before, const std::map<std::string, std::string>& after) {
    std::string changed;
    for (const auto& [path, bytes] : before) {
        const auto it = after.find(path);
        if (it == after.end())
            changed += "gone: " + path + "\n";
        else if (it->second != bytes)
            changed += "changed: " + path + "\n";
    }
    for (const auto& [path, bytes] : after)
        if (!before.count(path)) changed += "new: " + path + "\n";
    return changed;
}

// The lines of the output that are errors.
std::vector<std::string> ErrorLines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (line.rfind("q7server: error: ", 0) == 0) lines.push_back(line);
    return lines;
}

// The header's flags word of a structure file: bit 0 while a writer has it open.
uint32_t OpenMark(const std::string& structure) {
    const std::string bytes = FileText(structure);
    if (bytes.size() < 24) return 0xFFFFFFFF;
    const auto* b = reinterpret_cast<const uint8_t*>(bytes.data() + 20);
    return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
}

bool LogsIn(uint16_t port) {
    TransportConnection connection(port, 5000);
    if (!connection.ok) return false;
    ClientSession session(connection, 1);
    if (!session.Open() || session.ReadAdmission() != std::optional<int16_t>(-1)) return false;
    const auto login = session.Identify(PlaceholderUser(), Pascal(""));
    const auto tables = session.Request(51);
    return login && login->status == 0 && tables && tables->status == 0;
}

// Makes the default database of a program folder by one run; its path.
std::string MakeDatabase(const ScratchFolder& folder, const std::string& name) {
    std::filesystem::create_directories(folder.Join("var"));
    const std::string database = folder.Join("var/" + name);
    RunningProgram server(folder.Join("bin"), {database}, kAnyPort);
    EXPECT_TRUE(server.WaitForLine("ready:", kWithin)) << server.Output();
    server.Signal(SIGTERM);
    EXPECT_EQ(server.WaitForExit(kWithin), std::optional<int>(0)) << server.Output();
    return database;
}

TEST(Q7ServerStart, HelpAndVersionAnswerWithoutStartingOrLocking) {
    ScratchFolder folder("q7server-help");
    ASSERT_TRUE(InstallProgram(folder.Join("bin")));
    // A server of the same folder runs: the answers come all the same.
    RunningProgram running(folder.Join("bin"), {folder.Join("Base.Q7B")}, kAnyPort);
    ASSERT_TRUE(running.WaitForLine("ready:", kWithin)) << running.Output();
    const struct {
        std::vector<std::string> arguments;
        int status;
        std::string says;
    } cases[] = {
        {{"--help"}, 0, "usage: q7server [-s] [--help] [--version] <structure file>"},
        {{"-h"}, 0, "usage: q7server"},
        {{"--version"}, 0, "q7server (Q7) "},
        {{"--bogus", folder.Join("Other.Q7B")}, 2, "error: unknown switch --bogus"},
        {{"-x"}, 2, "error: unknown switch -x"},
        {{folder.Join("One.Q7B"), folder.Join("Two.Q7B")}, 2, "error: more than one structure file named"},
        {{}, 2, "error: no structure file named"},
        {{folder.Join("Other.Q7B")},
         1,
         "already running from " + folder.Join("bin") + " (pid " + std::to_string(running.Pid()) + ")"},
    };
    for (const auto& c : cases) {
        RunningProgram answer(folder.Join("bin"), c.arguments, kAnyPort);
        EXPECT_EQ(answer.WaitForExit(kWithin), std::optional<int>(c.status)) << c.says << answer.Output();
        EXPECT_NE(answer.Output().find(c.says), std::string::npos) << answer.Output();
        EXPECT_EQ(answer.Output().find("ready:"), std::string::npos) << answer.Output();
    }
    // Nothing named on a refused command line was made.
    for (const char* name : {"Other.Q7B", "One.Q7B", "Two.Q7B"})
        EXPECT_FALSE(std::filesystem::exists(folder.Join(name))) << name;
    running.Signal(SIGTERM);
    EXPECT_EQ(running.WaitForExit(kWithin), std::optional<int>(0));
}

// The bad starts an administrator meets: one error line that names why,
// a status that is not 0, and every file as it was.
TEST(Q7ServerStart, EachBadStartSaysWhyAndLeavesEveryFileAsItWas) {
    ScratchFolder folder("q7server-bad");
    ASSERT_TRUE(InstallProgram(folder.Join("bin")));
    ASSERT_TRUE(InstallProgram(folder.Join("other")));
    const std::string database = MakeDatabase(folder, "Default.Q7B");
    const std::string structure = FileText(database);
    auto write = [](const std::string& path, const std::string& bytes) {
        std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    };
    std::filesystem::create_directories(folder.Join("bad"));
    write(folder.Join("bad/Empty.Q7B"), "");
    write(folder.Join("bad/Text.Q7B"), "not a structure file at all\n");
    write(folder.Join("bad/Cut.Q7B"), structure.substr(0, 4096));
    struct Case {
        std::string what;
        std::string database;
        std::string says;
    };
    const std::vector<Case> cases = {
        {"folder missing", folder.Join("none/Default.Q7B"), "does not exist"},
        {"empty", folder.Join("bad/Empty.Q7B"), "the structure file is empty"},
        {"not a database", folder.Join("bad/Text.Q7B"), "not a Q7 structure file"},
        {"cut short", folder.Join("bad/Cut.Q7B"), "cut short (4096 of " + std::to_string(structure.size())},
    };
    auto databases = [&] {
        auto all = Contents(folder.Join("var"));
        all.merge(Contents(folder.Join("bad")));
        return all;
    };
    for (const Case& c : cases) {
        const auto before = databases();
        RunningProgram server(folder.Join("bin"), {c.database}, kAnyPort);
        EXPECT_EQ(server.WaitForExit(kWithin), std::optional<int>(1)) << c.what << server.Output();
        const std::vector<std::string> errors = ErrorLines(server.Output());
        ASSERT_EQ(errors.size(), 1u) << c.what << server.Output();
        EXPECT_NE(errors[0].find(c.says), std::string::npos) << c.what << server.Output();
        EXPECT_EQ(server.Output().find("ready:"), std::string::npos) << c.what;
        EXPECT_EQ(Changes(before, databases()), "") << c.what;
    }
    {
        // In use by a server of another program folder.
        RunningProgram first(folder.Join("other"), {database}, kAnyPort);
        ASSERT_TRUE(first.WaitForLine("ready:", kWithin)) << first.Output();
        const auto before = Contents(folder.Join("var"));
        RunningProgram second(folder.Join("bin"), {database}, kAnyPort);
        EXPECT_EQ(second.WaitForExit(kWithin), std::optional<int>(1)) << second.Output();
        const std::vector<std::string> errors = ErrorLines(second.Output());
        ASSERT_EQ(errors.size(), 1u) << second.Output();
        EXPECT_NE(errors[0].find("in use by pid " + std::to_string(first.Pid())), std::string::npos) << second.Output();
        EXPECT_EQ(Changes(before, Contents(folder.Join("var"))), "");
        first.Signal(SIGTERM);
        EXPECT_EQ(first.WaitForExit(kWithin), std::optional<int>(0));
    }
    {
        // A port somebody else holds: refused before the database opens.
        const int holder = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ASSERT_EQ(::bind(holder, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        ASSERT_EQ(::listen(holder, 1), 0);
        socklen_t size = sizeof a;
        ::getsockname(holder, reinterpret_cast<sockaddr*>(&a), &size);
        const std::string port = std::to_string(ntohs(a.sin_port));
        const auto before = databases();
        RunningProgram server(folder.Join("bin"), {database},
                              {"Q7_SERVER_ADDRESS=127.0.0.1", "Q7_SERVER_PORT=" + port});
        EXPECT_EQ(server.WaitForExit(kWithin), std::optional<int>(1)) << server.Output();
        const std::vector<std::string> errors = ErrorLines(server.Output());
        ASSERT_EQ(errors.size(), 1u) << server.Output();
        EXPECT_NE(errors[0].find(":" + port + " cannot be used: Address already in use"), std::string::npos)
            << server.Output();
        EXPECT_EQ(server.Output().find("ready:"), std::string::npos);
        EXPECT_EQ(Changes(before, databases()), "");
        ::close(holder);
    }
}

// A folder the server may read but not write: under another user when the
// test runs as root (whom no permission stops), else by its own modes.
TEST(Q7ServerStart, AFolderThatIsNotWritableIsNamedAndLeftAlone) {
    std::vector<std::string> launcher;
    if (::geteuid() == 0) {
        if (::access("/usr/bin/setpriv", X_OK) != 0) GTEST_SKIP() << "root without setpriv cannot drop its rights";
        launcher = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
    }
    ScratchFolder folder("q7server-readonly");
    if (::geteuid() == 0) {
        // The other user must reach the folder: a build inside a folder
        // closed to others (mktemp's 0700) leaves nothing to test.
        for (std::filesystem::path p = std::filesystem::path(folder.Path()).parent_path(); p != p.root_path();
             p = p.parent_path()) {
            struct stat info {};
            if (::stat(p.c_str(), &info) == 0 && (info.st_mode & S_IXOTH) == 0)
                GTEST_SKIP() << p << " is closed to other users";
        }
    }
    ASSERT_TRUE(InstallProgram(folder.Join("bin")));
    const std::string database = MakeDatabase(folder, "Default.Q7B");
    namespace fs = std::filesystem;
    const auto readable = fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read;
    const auto traversable = readable | fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec;
    fs::permissions(folder.Path(), traversable);
    fs::permissions(folder.Join("bin"), traversable);
    // The program is the build's own file, hard-linked: only the copied
    // resource file needs opening up.
    fs::permissions(folder.Join("bin/ResQ7.RSR"), readable);
    for (const auto& e : fs::directory_iterator(folder.Join("var")))
        if (e.is_regular_file()) fs::permissions(e.path(), readable);
    fs::permissions(folder.Join("var"), traversable);
    // The user's own folders stay the user's.
    const std::string home = folder.Join("home");
    fs::create_directories(home);
    if (::geteuid() == 0) {
        ASSERT_EQ(::chown(home.c_str(), 65534, 65534), 0);
    }
    const std::vector<std::string> environment{"Q7_SERVER_ADDRESS=127.0.0.1", "Q7_SERVER_PORT=0", "HOME=" + home,
                                               "XDG_STATE_HOME=" + home + "/state", "XDG_RUNTIME_DIR=" + home};
    struct Case {
        std::string what;
        std::string database;
        std::string says;
    };
    const std::vector<Case> cases = {
        {"existing database", database, "not writable"},
        {"new database", folder.Join("var/New.Q7B"), "its folder is not writable"},
    };
    for (const Case& c : cases) {
        const auto before = Contents(folder.Join("var"));
        RunningProgram server(folder.Join("bin"), {c.database}, environment, launcher);
        EXPECT_EQ(server.WaitForExit(kWithin), std::optional<int>(1)) << c.what << server.Output();
        const std::vector<std::string> errors = ErrorLines(server.Output());
        ASSERT_EQ(errors.size(), 1u) << c.what << server.Output();
        EXPECT_NE(errors[0].find(c.says), std::string::npos) << c.what << server.Output();
        EXPECT_EQ(Changes(before, Contents(folder.Join("var"))), "") << c.what;
    }
    // The scratch folder goes with its modes put back.
    for (const char* name : {"", "var", "bin"}) fs::permissions(folder.Join(name), fs::perms::owner_all);
}

// SIGHUP (the terminal of a foreground server closing), SIGINT and SIGTERM
// all close the database: the next start finds it closed.
TEST(Q7ServerStart, EveryStopSignalClosesTheDatabase) {
    ScratchFolder folder("q7server-signals");
    ASSERT_TRUE(InstallProgram(folder.Join("bin")));
    const std::string database = MakeDatabase(folder, "Default.Q7B");
    Ms fastest = Ms::max();
    for (const int signal : {SIGHUP, SIGINT, SIGTERM}) {
        RunningProgram server(folder.Join("bin"), {database}, kAnyPort);
        ASSERT_TRUE(server.WaitForLine("ready:", kWithin)) << server.Output();
        ASSERT_TRUE(LogsIn(ReadyPortIn(server.Output()))) << server.Output();
        EXPECT_EQ(OpenMark(database) & 1u, 1u);  // open while it serves
        const auto signalled = Clock::now();
        server.Signal(signal);
        EXPECT_EQ(server.WaitForExit(kWithin), std::optional<int>(0)) << signal << server.Output();
        fastest = std::min(fastest, std::chrono::duration_cast<Ms>(Clock::now() - signalled));
        EXPECT_NE(server.Output().find(std::string("stopping (SIG") + (signal == SIGHUP   ? "HUP"
                                                                       : signal == SIGINT ? "INT"
                                                                                          : "TERM")),
                  std::string::npos)
            << server.Output();
        EXPECT_EQ(OpenMark(database), 0u) << signal;
    }
    // With nobody connected the stop does not sit out the server window's
    // event wait (120 ticks, 2 s); the fastest of the three, as a loaded
    // machine can stall any one of them.
    EXPECT_LT(fastest.count(), 2000);
}

// A port of this machine nobody listens on now.
uint16_t FreePort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t size = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &size);
    ::close(fd);
    return ntohs(a.sin_port);
}

// Stopped with 20 clients connected (their connections linger on the port
// for a minute), the server starts again at once: when it says ready it
// listens, and a client logs in.
TEST(Q7ServerStart, ARestartAtOnceUnderConnectedClientsListensWhenReady) {
    ScratchFolder folder("q7server-restart");
    ASSERT_TRUE(InstallProgram(folder.Join("bin")));
    const std::string database = MakeDatabase(folder, "Default.Q7B");
    for (const int signal : {SIGTERM, SIGKILL}) {
        const uint16_t port = FreePort();
        const std::vector<std::string> environment{"Q7_SERVER_ADDRESS=127.0.0.1",
                                                   "Q7_SERVER_PORT=" + std::to_string(port)};
        std::vector<std::unique_ptr<TransportConnection>> clients;
        {
            RunningProgram server(folder.Join("bin"), {database}, environment);
            ASSERT_TRUE(server.WaitForLine("ready:", kWithin)) << server.Output();
            for (int i = 0; i < 20; ++i) {
                auto connection = std::make_unique<TransportConnection>(port, 5000);
                ASSERT_TRUE(connection->ok) << connection->failure;
                ClientSession session(*connection, 1);
                ASSERT_TRUE(session.Open());
                ASSERT_EQ(session.ReadAdmission(), std::optional<int16_t>(-1));
                const auto login = session.Identify(PlaceholderUser(), Pascal(""));
                ASSERT_TRUE(login && login->status == 0);
                clients.push_back(std::move(connection));
            }
            server.Signal(signal);
            const auto status = server.WaitForExit(kWithin);
            ASSERT_TRUE(status.has_value());
            if (signal == SIGTERM) {
                EXPECT_EQ(*status, 0) << server.Output();
            }
        }
        RunningProgram again(folder.Join("bin"), {database}, environment);
        ASSERT_TRUE(again.WaitForLine("ready:", kWithin)) << signal << again.Output();
        // The first connection after the ready line is taken.
        EXPECT_TRUE(LogsIn(port)) << signal << again.Output();
        EXPECT_EQ(again.Output().find("could not listen"), std::string::npos) << again.Output();
        clients.clear();
        again.Signal(SIGTERM);
        EXPECT_EQ(again.WaitForExit(kWithin), std::optional<int>(0)) << again.Output();
    }
}

// What the program writes of its own accord: the database's files, and
// the recent-databases list in the user's state folder; nothing in its
// own folder (which may be read-only) nor anywhere else of the user's.
TEST(Q7ServerStart, WritesOnlyInTheDatabasesFolderAndTheStateFolder) {
    ScratchFolder folder("q7server-files");
    ASSERT_TRUE(InstallProgram(folder.Join("bin")));
    for (const char* name : {"home", "config", "run", "var"}) std::filesystem::create_directories(folder.Join(name));
    const std::vector<std::string> environment{"Q7_SERVER_ADDRESS=127.0.0.1",
                                               "Q7_SERVER_PORT=0",
                                               "HOME=" + folder.Join("home"),
                                               "XDG_STATE_HOME=",
                                               "XDG_CONFIG_HOME=" + folder.Join("config"),
                                               "XDG_RUNTIME_DIR=" + folder.Join("run")};
    const auto program = Contents(folder.Join("bin"));
    const std::string database = folder.Join("var/Default.Q7B");
    for (int run = 0; run < 2; ++run) {
        RunningProgram server(folder.Join("bin"), {database}, environment);
        ASSERT_TRUE(server.WaitForLine("ready:", kWithin)) << server.Output();
        EXPECT_TRUE(LogsIn(ReadyPortIn(server.Output())));
        server.Signal(SIGTERM);
        EXPECT_EQ(server.WaitForExit(kWithin), std::optional<int>(0)) << server.Output();
    }
    EXPECT_EQ(Changes(program, Contents(folder.Join("bin"))), "");
    EXPECT_EQ(Contents(folder.Join("config")).size(), 0u);
    const std::string recent = folder.Join("home/.local/state/Q7/Q7 Open Database.XML");
    EXPECT_NE(FileText(recent).find("Default.Q7B"), std::string::npos) << FileText(recent);
    for (const auto& [path, bytes] : Contents(folder.Join("home")))
        EXPECT_EQ(path.rfind(folder.Join("home/.local/state/Q7/"), 0), 0u) << path;
    struct stat st {};
    ASSERT_EQ(::stat(folder.Join("home/.local/state/Q7").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

}  // namespace q7server_start
