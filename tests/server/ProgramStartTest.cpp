// The program's start apart from the running program: the debug switches,
// the single-instance lock, the interface settings, the engine's resource
// files and their order, the values the engine's start sets, the HTTP
// proxy, the service switch and the hand-over of stop requests between the
// service layer and the engine.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <bit>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "engine/core/NumberText.h"
#include "engine/process/ServiceRequests.h"
#include "forms/context/ApplicationEventHandler.h"
#include "platform/toolbox/FileManager.h"
#include "platform/toolbox/FourCharCode.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Resources.h"
#include "server/ApplicationMain.h"
#include "server/EngineStartup.h"
#include "server/ProgramEntry.h"
#include "server/ServiceMode.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/support/TempFolder.h"
#include "xml/XmlLibraries.h"

namespace shell {
namespace {

// Opening the stream truncates the file, so a case can't inherit switches from the one before it.
// The unnamed stream is destroyed at the end of its statement, which flushes and closes the file
// before the path reaches a reader.
std::string WriteDebugIni(const TempFolder& folder, const std::string& text) {
    const std::string path = folder.Join("Q7DEBUG.INI");
    std::ofstream(path) << text;
    return path;
}

TEST(DebugSwitches, ReadWithTheirDefaultsAndEffects) {
    TempFolder folder("debugini");
    const DebugSwitches none = ReadDebugSwitches(folder.Join("missing.INI"));
    // These defaults are the baseline for the cases below. 0x120001 has bits 0, 17 and 20 set:
    // MDI=0 clears bit 0, DEBUGSTR=1 clears bit 17 and leaves 0x100001, and CHECK_LEAKS=1 adds bit
    // 21 and gives 0x320001.
    EXPECT_EQ(none.layerOptionFlags, 0x120001u);
    EXPECT_EQ(none.printClipping, 3);
    EXPECT_EQ(none.printMethod, 0);
    EXPECT_EQ(none.handleExceptions, 1);
    EXPECT_FALSE(none.immediateStop);
    struct Case {
        const char* text;
        uint32_t flags;
        int16_t clipping;
    };
    // Method=1 brings clipping down to 1 even where the text asks for 3, while Method=2 lets the
    // stated 2 stand. DEBUGSTR=0 must give the same flags as leaving the key out.
    const Case cases[] = {
        {"[PRINTING]\nMethod=1\nClipping=3\n", 0x120001u, 1},
        {"[PRINTING]\nMethod=2\nClipping=2\n", 0x120001u, 2},
        {"[TESTING]\nMDI=0\n", 0x120000u, 3},
        {"[TESTING]\nDEBUGSTR=1\n", 0x100001u, 3},
        {"[TESTING]\nDEBUGSTR=0\n", 0x120001u, 3},
        {"[TESTING]\nCHECK_LEAKS=1\n", 0x320001u, 3},
    };
    for (const Case& c : cases) {
        const DebugSwitches d = ReadDebugSwitches(WriteDebugIni(folder, c.text));
        EXPECT_EQ(d.layerOptionFlags, c.flags) << c.text;
        EXPECT_EQ(d.printClipping, c.clipping) << c.text;
    }
    EXPECT_TRUE(ReadDebugSwitches(WriteDebugIni(folder, "[TESTING]\nIMMEDIAT_STOP=1\n")).immediateStop);
}

TEST(InstanceLock, OneHolderPerFolderAndNoLinksFollowed) {
    TempFolder folder("lock");
    // Pointing the runtime folder at the temporary one keeps the test away from the lock of a
    // server running on the same machine, and makes the prefix checked below predictable.
    ScopedEnvironment runtime("XDG_RUNTIME_DIR", folder.Path().c_str());
    const std::string path = InstanceLockPath("/opt/q7/bin");
    // rfind with position 0 can match only at the start, so this is a prefix test. What follows
    // the prefix depends on the program's folder: bin and bin2 must differ, while bin asked twice
    // must give the same path.
    EXPECT_EQ(path.rfind(folder.Path() + "/q7server-", 0), 0u) << path;
    EXPECT_NE(path, InstanceLockPath("/opt/q7/bin2"));
    EXPECT_EQ(path, InstanceLockPath("/opt/q7/bin"));
    {
        InstanceLock first(path);
        ASSERT_TRUE(first.ok) << first.error;
        struct stat st;
        ASSERT_EQ(::stat(path.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        // Both holders live in one process. A classic fcntl record lock would be granted to the
        // same process a second time, so the refusal here needs a lock that also tells two
        // openings within one process apart.
        InstanceLock second(path);
        EXPECT_FALSE(second.ok);
        // An empty error with ok false means that somebody else holds the lock, and holder then
        // names that process. A real failure, such as the planted link below, fills error instead,
        // so a caller can tell the two apart.
        EXPECT_TRUE(second.error.empty());
        EXPECT_EQ(second.holder, getpid());
    }
    // Both objects ended with the block above. The path must be free again at once, without anyone
    // having to remove a file by hand.
    InstanceLock again(path);
    EXPECT_TRUE(again.ok);
    // A link planted where the lock goes is never followed.
    const std::string planted = InstanceLockPath("/elsewhere");
    // The link's target does not exist. An open that creates files and follows links would make
    // it, which is why the last check looks for the target as well as for the refusal.
    std::filesystem::create_symlink(folder.Join("target"), planted);
    InstanceLock linked(planted);
    EXPECT_FALSE(linked.ok);
    EXPECT_FALSE(linked.error.empty());
    EXPECT_FALSE(std::filesystem::exists(folder.Join("target")));
}

// The block's address is fetched on each call, so the reading stays right after a repair has
// resized the handle. The index is not checked: in the 34-byte block it must stay within 0 to 16.
int16_t InterfaceWord(Handle h, int i) {
    int16_t w = 0;
    std::memcpy(&w, mac::HandleData(h) + 2 * i, 2);
    return w;
}

TEST(InterfaceSettings, AShortBlockGrowsAndItsWordsAreRepaired) {
    // Ten zeroed bytes are five words, so the repair has to add twelve more to reach 34 bytes and
    // must not leave the added ones undefined.
    Handle h = mac::NewHandleClear(10);
    ASSERT_TRUE(RepairInterfaceSettings(h));
    ASSERT_EQ(mac::GetHandleSize(h), 34);
    // A zero is a good value in words 0, 3, 5 and 8 and stays, but words 1, 2, 4, 6, 7 and 9 do
    // not accept it and become 12 or 9.
    const int16_t expected[17] = {0, 12, 9, 0, 9, 0, 12, 9, 0, 9, 0, 0, 0, 0, 0, 0, 0};
    for (int i = 0; i < 17; ++i) EXPECT_EQ(InterfaceWord(h, i), expected[i]) << i;
    // Negative words take their defaults; good ones stay.
    const int16_t negative[10] = {-1, -1, 3, -2, -5, -1, 14, -9, -4, 0};
    // This overwrites the first 20 of the 34 bytes; the seven words behind them keep what the
    // first repair left.
    std::memcpy(mac::HandleData(h), negative, sizeof negative);
    ASSERT_TRUE(RepairInterfaceSettings(h));
    // Word 0 shows the difference between zero and negative: 0 stayed 0 above, while -1 becomes 1
    // here. Words 2 and 6 keep their 3 and 14, and the 0 in word 9 is still replaced by 9.
    const int16_t repaired[10] = {1, 12, 3, 4, 9, 1, 14, 9, 4, 9};
    for (int i = 0; i < 10; ++i) EXPECT_EQ(InterfaceWord(h, i), repaired[i]) << i;
    mac::DisposeHandle(h);
}

constexpr uint32_t kMarkType = mac::FourCharCode("zmrk");

// A resource file with a one-byte 'zmrk' resource for each id given.
void MakeMarkedResourceFile(const std::string& path, std::initializer_list<int16_t> ids, uint8_t mark) {
    mac::CreateResourceFile(path);
    const int16_t ref = mac::OpenResourceFile(path);
    // A failed ASSERT leaves this helper but not the test that called it, so the caller's own
    // checks run on and fail too.
    ASSERT_NE(ref, mac::kNoResFile);
    // AddResourceToFile below takes no file argument, so the new file has to be the current one
    // before the loop.
    mac::UseResFile(ref);
    for (const int16_t id : ids) {
        Handle h = mac::NewHandle(1);
        mac::HandleData(h)[0] = mark;
        // The handle is not disposed here: once added, it belongs to the open resource file.
        mac::AddResourceToFile(h, kMarkType, id, nullptr);
    }
    mac::CloseResourceFile(ref);
}

// Zero stands for a resource that was not found, so the marks used in the files must not be zero.
// The mark is copied out before the release, after which the handle's data may no longer be read.
uint8_t ResourceMarkOf(int16_t id) {
    Handle h = mac::GetResource(kMarkType, id);
    if (h == 0) return 0;
    const uint8_t mark = mac::HandleData(h)[0];
    mac::ReleaseResource(h);
    return mark;
}

TEST(EngineResourceFiles, ExtensionsAreSearchedFirstInNameOrder) {
    TempFolder program("engineres");
    const std::string extensions = program.Join(kExtensionsFolderName);
    // This is a folder whose name fits the pattern, so the listing has to look at the kind of
    // entry and not just at its name. The call also creates the extensions folder that the files
    // below go into.
    std::filesystem::create_directories(extensions + "/skipped.Qxr");
    // The ids overlap on purpose. Id 1 is in all three resource files and shows who comes first,
    // id 2 shows b.Qxr before the engine's file, id 3 is in the engine's file alone, and id 4
    // exists only in notes.txt, which must not be opened.
    MakeMarkedResourceFile(program.Join(kEngineResourceFileName), {1, 2, 3}, 'R');
    MakeMarkedResourceFile(extensions + "/b.Qxr", {1, 2}, 'b');
    MakeMarkedResourceFile(extensions + "/a.Qxr", {1}, 'a');
    MakeMarkedResourceFile(extensions + "/notes.txt", {1, 2, 3, 4}, 'n');
    EXPECT_EQ(ExtensionResourceFiles(extensions), (std::vector<std::string>{"a.Qxr", "b.Qxr"}));
    OpenEngineResourceFiles(program.Path());
    EXPECT_EQ(ResourceMarkOf(1), 'a');
    EXPECT_EQ(ResourceMarkOf(2), 'b');
    EXPECT_EQ(ResourceMarkOf(3), 'R');
    EXPECT_EQ(ResourceMarkOf(4), 0);
    // With extensions present, the file recorded as the engine's is the first one searched, a.Qxr,
    // and not the base file. It is also left as the current file.
    const int16_t engine = EngineStartup().engineResFile;
    EXPECT_EQ(std::filesystem::path(std::string(mac::ResourceFilePath(engine))).filename(), "a.Qxr");
    EXPECT_EQ(mac::CurResFile(), engine);
}

TEST(EngineResourceFiles, TypeOrExtensionWithoutCaseMarksAnExtensionFile) {
    TempFolder folder("extfiles");
    // In byte order "C.QXR" would come before "a.qxr", so the expected list shows that sorting
    // ignores case as well as matching. In "b.Qxr.bak" the extension is not at the end, so the
    // file is left out.
    for (const char* name : {"C.QXR", "a.qxr", "typed.bin", "plain.bin", "b.Qxr.bak"})
        std::ofstream(folder.Join(name)) << "x";
    bool written = false;
    // The call can succeed without the type having been stored, and written tells which happened.
    // The expected list follows it, so the test passes whether or not the type could be kept.
    ASSERT_EQ(mac::SetFileTypeAndCreator(folder.Join("typed.bin").c_str(), kExtensionResourceType, 0, &written), 0);
    std::vector<std::string> expected{"a.qxr", "C.QXR"};
    if (written) expected.push_back("typed.bin");
    EXPECT_EQ(ExtensionResourceFiles(folder.Path()), expected);
}

TEST(EngineStart, SetsTheRealToleranceAndTakesTheProxy) {
    TempFolder program("enginestart");
    ScopedEnvironment proxy("http_proxy", "http://cache.clinic.example:8080/");
    // A wrong value is planted first, so the check below shows that the start sets the tolerance
    // itself. That check compares bits, because a value off by one rounding step would pass a
    // looser comparison.
    NumberTextState().realEpsilon = 0.5;
    InitEngine(program.Path());
    EXPECT_EQ(std::bit_cast<uint64_t>(NumberTextState().realEpsilon), 0x3EB0C6F7A0B5ED8Dull);
    EXPECT_EQ(EngineStartup().httpProxyHost, "cache.clinic.example");
    EXPECT_EQ(EngineStartup().httpProxyPort, 8080);
    EXPECT_EQ(EngineStartup().readyMarker, 0x44440502u);
    EXPECT_EQ(EngineStartup().engineResFile, -1);  // no "ResQ7.RSR" there
    EXPECT_EQ(forms::ApplicationEventHandlerObjects(), 4);
    EXPECT_NE(xml::GetXmlManager(), nullptr);
    EXPECT_TRUE(xml::XsltTransformerReady());
}

TEST(EngineStart, ProxyTexts) {
    struct Case {
        const char* text;
        bool ok;
        const char* host;
        int32_t port;
    };
    // A missing port or one above 65535 becomes 80 without failing the text, and a user and
    // password before the @ are dropped. Only a text without a host is refused.
    const Case cases[] = {{"http://proxy:3128", true, "proxy", 3128},
                          {"proxy", true, "proxy", 80},
                          {"http://user:pw@proxy/", true, "proxy", 80},
                          {"proxy:99999", true, "proxy", 80},
                          {"http://", false, "", 80},
                          {"", false, "", 80}};
    for (const Case& c : cases) {
        std::string host;
        // The port starts at 0 so that the last check can see it being written: even a refused
        // text must leave 80 there. The host is compared only after success.
        int32_t port = 0;
        EXPECT_EQ(ParseHttpProxy(c.text, &host, &port), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(host, c.host) << c.text;
        }
        EXPECT_EQ(port, c.port) << c.text;
    }
}

TEST(QuitStatus, AnUncleanOrForcedQuitIsNotSuccess) {
    struct Case {
        int32_t stage;
        bool keptOpen;
        uint64_t asked, now;
        int status;
    };
    // The limit lies at 600 after the request: 699 - 100 = 599 is still success, 700 - 100 = 600
    // is not. An asked of 0 means no request time, otherwise 5000 - 0 would fail the first case.
    // Stage 2 and keptOpen fail although only 20 has passed.
    const Case cases[] = {{5, false, 0, 5000, 0},
                          {5, false, 100, 699, 0},
                          {5, false, 100, 700, 1},
                          {2, false, 100, 120, 1},
                          {5, true, 100, 120, 1}};
    for (const Case& c : cases) {
        std::string why;
        EXPECT_EQ(ExitStatusAfterQuit(c.stage, c.keptOpen, c.asked, c.now, &why), c.status) << c.stage << " " << c.now;
        EXPECT_EQ(why.empty(), c.status == 0);
    }
}

TEST(ServiceMode, OnlyAPieceBeginningWithDashSIsTheSwitch) {
    // The switch may stand at any place in the list and may have more letters after it, as "-sx"
    // in second place shows.
    const std::vector<std::string> withX{"base.Q7B", "-sx"}, slash{"/s", "base.Q7B"}, none{"-x"};
    EXPECT_TRUE(HasServiceSwitch(withX));
    EXPECT_FALSE(HasServiceSwitch(slash));
    EXPECT_FALSE(HasServiceSwitch(none));
}

int gServiceQuits = 0;
// The quit hook below captures nothing, so it reports through these globals. The argument starts
// at -1, which is neither the 1 of a stop nor the 0 of a shutdown.
int32_t gServiceQuitArgument = -1;

TEST(ServiceMode, AStopReachesTheEngineOnceAndIsAnswered) {
    ScopedEnvironment notify("NOTIFY_SOCKET", nullptr);
    ASSERT_EQ(InitServiceMode(), 0);
    EXPECT_FALSE(IsRunningAsService());
    EXPECT_TRUE(ServiceMayInteract());
    // The engine's quit, seen from here.
    ServiceRequestHooks hooks;
    hooks.getPendingRequest = &GetPendingServiceRequest;
    hooks.completeRequest = &CompleteServiceRequest;
    hooks.requestQuit = [](int32_t argument) {
        ++gServiceQuits;
        gServiceQuitArgument = argument;
    };
    SetServiceRequestHooks(hooks);
    gServiceQuits = 0;
    PollServiceRequests();
    EXPECT_EQ(gServiceQuits, 0);
    // The handler is called directly here, without raising a signal. SIGQUIT must not turn into a
    // request, so the following poll finds nothing to pass on.
    ServiceControlHandler(SIGQUIT);
    PollServiceRequests();
    EXPECT_EQ(gServiceQuits, 0);
    // A closed terminal stops the server like SIGTERM and SIGINT.
    ServiceControlHandler(SIGHUP);
    EXPECT_FALSE(PostServiceRequest(kServiceRequestStop));  // one request at a time
    // The poll takes the waiting request, asks the engine to quit once and moves the state to stop
    // pending. The slot is empty afterwards, as the check with left shows.
    PollServiceRequests();
    EXPECT_EQ(gServiceQuits, 1);
    EXPECT_EQ(gServiceQuitArgument, 1);
    EXPECT_EQ(CurrentServiceState(), kServiceStopPending);
    ServiceRequest left;
    EXPECT_FALSE(GetPendingServiceRequest(&left));
    // A second stop changes nothing.
    ServiceControlHandler(SIGTERM);
    ServiceControlHandler(SIGINT);
    PollServiceRequests();
    EXPECT_EQ(gServiceQuits, 1);
    // The system's shutdown quits with argument 0.
    ResetServiceMode();
    SetServiceRequestHooks(hooks);
    ASSERT_TRUE(PostServiceRequest(kServiceRequestShutdown));
    PollServiceRequests();
    EXPECT_EQ(gServiceQuits, 2);
    EXPECT_EQ(gServiceQuitArgument, 0);
    // An interrogation is answered from the current state without the engine.
    ASSERT_TRUE(PostServiceRequest(5));
    EXPECT_FALSE(GetPendingServiceRequest(&left));
    // Hooks stay installed beyond the test, so they are emptied here to keep later tests from
    // reaching this one's counters.
    SetServiceRequestHooks({});
}

TEST(ServiceMode, ASignalWaitsInTheSignalfdUntilTheEnginePolls) {
    ScopedEnvironment notify("NOTIFY_SOCKET", nullptr);
    ASSERT_EQ(InitServiceMode(), 0);
    // InitServiceMode must have run before this: with SIGTERM unblocked, its default action would
    // end the whole test program.
    ASSERT_EQ(::kill(::getpid(), SIGTERM), 0);  // blocked: waits for the poll
    EXPECT_FALSE(ServiceQuitAsked());
    // Reading the signalfd takes the signal off the pending set, which is why the quit shows up
    // only now and why sigismember finds nothing at the end.
    PollServiceRequests();
    EXPECT_TRUE(ServiceQuitAsked());
    ShutdownServiceMode();
    // The signal stays blocked for the rest of the program; nothing pends.
    sigset_t pending;
    sigpending(&pending);
    EXPECT_FALSE(sigismember(&pending, SIGTERM));
}

}  // namespace
}  // namespace shell
