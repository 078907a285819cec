// Where the real program puts its windows: on the X display it is given
// when it runs in the foreground, nowhere when told "headless" or when it
// runs as a service, which opens no connection at all. The witness is the
// X server's own list of top-level windows, to which a connected backend
// adds its first, never-shown window. A plug-in window the program opens
// there is a toolkit window: xdotool's click and keys reach its area view.
// Text on the program's clipboard is on the X clipboard, and the other way.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "tests/program/ProgramDatabase.h"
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

// The top-level windows the X server maps now.
std::vector<Window> ViewableWindows(Display* x) {
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    XSync(x, False);
    std::vector<Window> out;
    if (!XQueryTree(x, DefaultRootWindow(x), &root, &parent, &children, &count)) return out;
    for (unsigned i = 0; i < count; ++i) {
        XWindowAttributes a{};
        if (XGetWindowAttributes(x, children[i], &a) && a.map_state == IsViewable) out.push_back(children[i]);
    }
    if (children) XFree(children);
    return out;
}

std::string AreaLog(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

bool Xdotool(const std::string& display, const std::string& arguments) {
    const std::string line = "DISPLAY=" + display + " timeout 10 xdotool " + arguments + " >/dev/null 2>&1";
    return std::system(line.c_str()) == 0;
}

TEST(Q7ServerDisplay, AClickAWheelTurnAndKeysInAPluginWindowReachItsAreaView) {
    test_support::XvfbDisplay& screen = test_support::ProgramDisplay();
    if (!screen.Available()) GTEST_SKIP() << "no X server: " << screen.Why();
    Display* x = XOpenDisplay(screen.Name().c_str());
    ASSERT_NE(x, nullptr);
    ScratchFolder folder("q7server-view-input");
    ASSERT_TRUE(InstallProgram(folder.Join("bin")));
    std::filesystem::create_directories(folder.Join("db/Plugins"));
    std::filesystem::create_directories(folder.Join("ini"));
    std::ofstream(folder.Join("ini/Q7.INI")) << "[Q7_Server]\nDATABASECODE=1\n";
    std::filesystem::copy(test_support::InBuild(Q7_SDK_PLUGIN_BUNDLES) + "/TestPA.bundle",
                          folder.Join("db/Plugins/TestPA.bundle"), std::filesystem::copy_options::recursive);
    DatabaseLayout layout;
    layout.pluginCommands = {"SDK Open area"};
    // The window stays when the method has ended: its own task takes its
    // events.
    layout.startupMethod = "vArea:=SDK Open area(\"%SDK Probe\")\n";
    MakeDatabase(folder.Join("db/Clinic.Q7B"), layout);
    const std::string log = folder.Join("area.txt");
    const size_t before = ViewableWindows(x).size();
    RunningProgram server(folder.Join("bin"), {folder.Join("db/Clinic.Q7B")},
                          {"Q7_SERVER_ADDRESS=127.0.0.1", "Q7_SERVER_PORT=0", "DISPLAY=" + screen.Name(),
                           "Q7_DISPLAY=x11", "Q7_TEST_AREA_LOG=" + log,
                           "Q7_INI_DIR=" + folder.Join("ini")});
    std::vector<Window> shown;
    const auto until = Clock::now() + kDisplayReadyWithin;
    while (Clock::now() < until && (shown = ViewableWindows(x)).size() <= before) server.WaitForLine("\x01", Ms(20));
    ASSERT_GT(shown.size(), before) << server.Stderr();
    const std::string id = std::to_string(shown.back());
    // The window's task takes its events once the method that opened it
    // has ended, and a first press may only activate it: pressed until one
    // reaches the area, at its local point.
    ASSERT_TRUE(Xdotool(screen.Name(), "windowfocus --sync " + id));
    ASSERT_TRUE(Xdotool(screen.Name(), "mousemove --window " + id + " --sync 20 30"));
    while (Clock::now() < until && AreaLog(log).find("down") == std::string::npos) {
        ASSERT_TRUE(Xdotool(screen.Name(), "click 1"));
        server.WaitForLine("\x01", Ms(200));
    }
    EXPECT_NE(AreaLog(log).find("down 20 30\n"), std::string::npos) << AreaLog(log) << server.Stderr();
    // A wheel turn down, one notch.
    ASSERT_TRUE(Xdotool(screen.Name(), "click 5"));
    while (Clock::now() < until && AreaLog(log).find("wheel") == std::string::npos) server.WaitForLine("\x01", Ms(50));
    EXPECT_NE(AreaLog(log).find("wheel -1\n"), std::string::npos) << AreaLog(log);
    // A key goes down the focused area's key chain; Tab, which the area
    // leaves, goes on to the focus manager. Waited for with its line's end:
    // "key 9" alone is already in the line of the "a" before it.
    ASSERT_TRUE(Xdotool(screen.Name(), "key a Tab"));
    while (Clock::now() < until && AreaLog(log).find("key 9\n") == std::string::npos)
        server.WaitForLine("\x01", Ms(50));
    const std::string got = AreaLog(log);
    EXPECT_NE(got.find("key 97\nkey 9\n"), std::string::npos) << got << server.Stderr();
    server.Signal(SIGTERM);
    EXPECT_EQ(server.WaitForExit(kDisplayReadyWithin), std::optional<int>(0)) << server.Stderr();
    XCloseDisplay(x);
}

// The X clipboard as another client sees it: the text its owner converts
// to UTF-8, empty when none came within 2 s.
std::string ReadXClipboard(Display* x) {
    const Window me = XCreateSimpleWindow(x, DefaultRootWindow(x), 0, 0, 1, 1, 0, 0, 0);
    const Atom clipboard = XInternAtom(x, "CLIPBOARD", False);
    const Atom utf8 = XInternAtom(x, "UTF8_STRING", False);
    const Atom into = XInternAtom(x, "Q7_TEST_CLIP", False);
    XConvertSelection(x, clipboard, utf8, into, me, CurrentTime);
    XFlush(x);
    std::string text;
    const auto until = Clock::now() + Ms(2000);
    while (Clock::now() < until) {
        if (!XPending(x)) {
            pollfd p{ConnectionNumber(x), POLLIN, 0};
            ::poll(&p, 1, 20);
            continue;
        }
        XEvent e;
        XNextEvent(x, &e);
        if (e.type != SelectionNotify || e.xselection.requestor != me) continue;
        if (e.xselection.property != None) {
            Atom type = None;
            int format = 0;
            unsigned long count = 0, after = 0;
            unsigned char* data = nullptr;
            if (XGetWindowProperty(x, me, into, 0, 1 << 16, True, AnyPropertyType, &type, &format, &count, &after,
                                   &data) == Success &&
                data) {
                text.assign(reinterpret_cast<char*>(data), count);
                XFree(data);
            }
        }
        break;
    }
    XDestroyWindow(x, me);
    return text;
}

// Owns the X clipboard with text, then runs owned and answers the requests
// of others (in UTF-8 whatever text target they ask for) until done holds.
void OwnXClipboardUntil(Display* x, const std::string& text, const std::function<void()>& owned,
                        const std::function<bool()>& done) {
    const Window me = XCreateSimpleWindow(x, DefaultRootWindow(x), 0, 0, 1, 1, 0, 0, 0);
    const Atom clipboard = XInternAtom(x, "CLIPBOARD", False);
    const Atom targets = XInternAtom(x, "TARGETS", False);
    const Atom utf8 = XInternAtom(x, "UTF8_STRING", False);
    XSetSelectionOwner(x, clipboard, me, CurrentTime);
    XSync(x, False);
    owned();
    while (!done()) {
        if (!XPending(x)) {
            pollfd p{ConnectionNumber(x), POLLIN, 0};
            ::poll(&p, 1, 20);
            continue;
        }
        XEvent e;
        XNextEvent(x, &e);
        if (e.type != SelectionRequest) continue;
        const XSelectionRequestEvent& r = e.xselectionrequest;
        XSelectionEvent reply{};
        reply.type = SelectionNotify;
        reply.display = x;
        reply.requestor = r.requestor;
        reply.selection = r.selection;
        reply.target = r.target;
        reply.time = r.time;
        reply.property = r.property == None ? r.target : r.property;
        if (r.target == targets) {
            const Atom offered[] = {targets, utf8, XA_STRING};
            XChangeProperty(x, r.requestor, reply.property, XA_ATOM, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(offered), 3);
        } else {
            XChangeProperty(x, r.requestor, reply.property, r.target, 8, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(text.data()), int(text.size()));
        }
        XSendEvent(x, r.requestor, False, 0, reinterpret_cast<XEvent*>(&reply));
        XFlush(x);
    }
    XDestroyWindow(x, me);
    XFlush(x);
}

TEST(Q7ServerDisplay, TheProgramsClipboardTextIsTheXClipboardsBothWays) {
    test_support::XvfbDisplay& screen = test_support::ProgramDisplay();
    if (!screen.Available()) GTEST_SKIP() << "no X server: " << screen.Why();
    Display* x = XOpenDisplay(screen.Name().c_str());
    ASSERT_NE(x, nullptr);
    const std::vector<std::string> environment = {"Q7_SERVER_ADDRESS=127.0.0.1", "Q7_SERVER_PORT=0",
                                                  "DISPLAY=" + screen.Name(), "Q7_DISPLAY=x11"};
    {
        // Copied in the program, read by another X client.
        ScratchFolder folder("q7server-x-copy");
        ASSERT_TRUE(InstallProgram(folder.Join("bin")));
        DatabaseLayout layout;
        layout.startupMethod = "Declare BLOB(vB)\nText to BLOB(\"Hello from Q7\";vB;3)\nSet clipboard data(\"TEXT\";vB)\n";
        MakeDatabase(folder.Join("Base.Q7B"), layout);
        RunningProgram server(folder.Join("bin"), {folder.Join("Base.Q7B")}, environment);
        ASSERT_TRUE(server.WaitForLine("ready:", kDisplayReadyWithin)) << server.Stderr();
        std::string copied;
        const auto until = Clock::now() + kDisplayReadyWithin;
        while (Clock::now() < until && (copied = ReadXClipboard(x)) != "Hello from Q7")
            server.WaitForLine("\x01", Ms(20));
        EXPECT_EQ(copied, "Hello from Q7");
        server.Signal(SIGTERM);
        EXPECT_EQ(server.WaitForExit(kDisplayReadyWithin), std::optional<int>(0)) << server.Stderr();
    }
    {
        // Copied by another X client, pasted in the program: "Grüße" in
        // UTF-8 arrives as 'TEXT' in Mac Roman.
        ScratchFolder folder("q7server-x-paste");
        ASSERT_TRUE(InstallProgram(folder.Join("bin")));
        const std::string out = folder.Join("pasted");
        DatabaseLayout layout;
        layout.startupMethod = "Declare BLOB(vP)\nGet clipboard data(\"TEXT\";vP)\nBLOB to document(\"" + out + "\";vP)\n";
        MakeDatabase(folder.Join("Base.Q7B"), layout);
        std::unique_ptr<RunningProgram> server;
        const auto until = Clock::now() + kDisplayReadyWithin;
        OwnXClipboardUntil(
            x, "Gr\xC3\xBC\xC3\x9F" "e",
            [&] { server = std::make_unique<RunningProgram>(folder.Join("bin"), std::vector<std::string>{folder.Join("Base.Q7B")}, environment); },
            [&] { return Clock::now() >= until || AreaLog(out).size() == 5; });
        EXPECT_EQ(AreaLog(out), "Gr\x9F\xA7" "e") << server->Stderr();
        server->Signal(SIGTERM);
        EXPECT_EQ(server->WaitForExit(kDisplayReadyWithin), std::optional<int>(0)) << server->Stderr();
    }
    XCloseDisplay(x);
}

}  // namespace
