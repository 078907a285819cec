// Where the real program puts its windows: on the X display it is given
// when it runs in the foreground, nowhere when told "headless" or when it
// runs as a service, which opens no connection at all. The witness is the
// X server's own list of top-level windows, to which a connected backend
// adds its first, never-shown window.
#include <X11/Xlib.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/program/ProgramRunner.h"
#include "tests/support/XvfbDisplay.h"

#if defined(__SANITIZE_ADDRESS__)
// libX11 keeps one-time allocations of a connection past exit (its locale
// tables); they are the library's, not ours.
extern "C" const char* __lsan_default_suppressions() { return "leak:libX11.so\n"; }
#endif

namespace {

using namespace program_test;

constexpr Ms kDisplayReadyWithin{20000};

// A datagram socket of the test's own, for the service's system log and
// its notices to systemd.
class DisplayTestDatagrams {
public:
    explicit DisplayTestDatagrams(const std::string& path) {
        fFd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        std::strncpy(a.sun_path, path.c_str(), sizeof a.sun_path - 1);
        ::bind(fFd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    }
    ~DisplayTestDatagrams() { ::close(fFd); }
    // Reads until the text came or the time is up.
    bool WaitFor(const std::string& text, Ms within) {
        const auto end = Clock::now() + within;
        while (fAll.find(text) == std::string::npos && Clock::now() < end) {
            pollfd p{fFd, POLLIN, 0};
            if (::poll(&p, 1, 20) <= 0) continue;
            char buffer[2048];
            const ssize_t n = ::recv(fFd, buffer, sizeof buffer, 0);
            if (n > 0) fAll.append(buffer, size_t(n)).append("|");
        }
        return fAll.find(text) != std::string::npos;
    }
    const std::string& All() const { return fAll; }

private:
    int fFd = -1;
    std::string fAll;
};

size_t TopLevelWindows(Display* x) {
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    XSync(x, False);
    if (!XQueryTree(x, DefaultRootWindow(x), &root, &parent, &children, &count)) return 0;
    if (children) XFree(children);
    return count;
}

TEST(Q7ServerDisplay, TheForegroundProgramShowsOnTheDisplayAndAServiceOpensNone) {
    test_support::XvfbDisplay& screen = test_support::ProgramDisplay();
    if (!screen.Available()) GTEST_SKIP() << "no X server: " << screen.Why();
    Display* x = XOpenDisplay(screen.Name().c_str());
    ASSERT_NE(x, nullptr);
    const std::string display = "DISPLAY=" + screen.Name();
    struct Case {
        const char* what;
        bool service;
        std::vector<std::string> environment;
        const char* line;
        bool connects;
    };
    const std::vector<Case> cases = {
        {"in the foreground", false, {display}, "windows on the X display", true},
        {"told headless", false, {display, "Q7_DISPLAY=headless"}, "windows headless", false},
        {"without a display", false, {"DISPLAY="}, "windows headless", false},
        {"as a service", true, {display, "Q7_DISPLAY=x11"}, "windows headless", false},
    };
    for (const Case& c : cases) {
        ScratchFolder folder("q7server-display");
        ASSERT_TRUE(InstallProgram(folder.Join("bin")));
        const size_t before = TopLevelWindows(x);
        std::vector<std::string> environment = {"Q7_SERVER_ADDRESS=127.0.0.1", "Q7_SERVER_PORT=0"};
        environment.insert(environment.end(), c.environment.begin(), c.environment.end());
        std::vector<std::string> arguments = {folder.Join("Base.Q7B")};
        DisplayTestDatagrams log(folder.Join("log"));
        DisplayTestDatagrams notify(folder.Join("notify"));
        if (c.service) {
            arguments.insert(arguments.begin(), "-s");
            environment.push_back("NOTIFY_SOCKET=" + folder.Join("notify"));
            environment.push_back("Q7_LOG_SOCKET=" + folder.Join("log"));
        }
        RunningProgram server(folder.Join("bin"), arguments, environment);
        if (c.service) {
            ASSERT_TRUE(log.WaitFor("ready", kDisplayReadyWithin)) << c.what << log.All() << server.Stderr();
            EXPECT_NE(log.All().find(c.line), std::string::npos) << c.what << log.All();
        } else {
            ASSERT_TRUE(server.WaitForLine("ready:", kDisplayReadyWithin)) << c.what << server.Stderr();
            EXPECT_NE(server.Stderr().find(c.line), std::string::npos) << c.what << server.Stderr();
        }
        EXPECT_EQ(TopLevelWindows(x) > before, c.connects) << c.what;
        server.Signal(SIGTERM);
        EXPECT_EQ(server.WaitForExit(kDisplayReadyWithin), std::optional<int>(0)) << c.what << server.Stderr();
    }
    XCloseDisplay(x);
}

}  // namespace
