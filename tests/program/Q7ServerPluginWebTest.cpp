// The web server driven by a plug-in under the real q7server: a method a
// client starts calls the plug-in's commands, which ask the engine for the
// web server's port and listener, stop it and start it again; curl then
// reaches the server the plug-in started. The plug-in's filters, given as
// the ids it registered, see only a request served for a context process:
// other pages reach curl as they were built, and a session's page is
// rewritten by the page filter, which reads the session's variables.
// The engine tells a plug-in called from a web request that it runs in a
// web process, and a port the plug-in sets is the one the server listens
// on at its next start.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "database/open/SettingResources.h"
#include "database/opening/OpenDatabase.h"
#include "platform/toolbox/FourCharCode.h"
#include "tests/program/ProgramDatabase.h"
#include "tests/program/ServedProgram.h"
#include "tests/support/ClientDesignRequests.h"
#include "tests/support/PluginBundles.h"
#include "tests/support/ProcessHarness.h"

// A namespace of its own: the tests of this folder compile in one batch.
namespace q7server_plugin_web {

using namespace program_test;
using namespace test_client;

constexpr int16_t kWebPluginId = 12420;
constexpr int16_t kDriveId = 30400;
constexpr int16_t kFilterId = 30401;
constexpr int16_t kProvideId = 30402;
constexpr int16_t kPortId = 30403;
constexpr int16_t kBitsId = 30404;
constexpr int16_t kWebBitId = 30405;
const std::vector<std::string> kWebCommands = {"Web info in plugin",    "Web stop in plugin",
                                               "Web start in plugin",   "Web filters in plugin",
                                               "Web filter calls in plugin", "Web provide in plugin",
                                               "Web provided in plugin", "Web flood in plugin",
                                               "Web flooded in plugin", "Web process in plugin",
                                               "Web port in plugin"};

// Running, stopped, started again; then it waits for <>vStop so that its
// process is there to be read.
const char* const kDriveMethod = R"(<>vStop:=0
Web info in plugin
Web stop in plugin
Web info in plugin
Web start in plugin
Web info in plugin
<>vDriven:=1
While (<>vStop=0)
<>vTurns:=1
End while
)";

// Installs the filters, counts their calls once the client has fetched its
// pages (<>vGo), then waits for <>vStop.
const char* const kFilterMethod = R"(<>vStop:=0
<>vGo:=0
Web filters in plugin
<>vInstalled:=1
While (<>vGo=0)
Delay process(Current process;1)
End while
Web filter calls in plugin
<>vCounted:=1
While (<>vStop=0)
Delay process(Current process;1)
End while
)";

// Serves the web from the plug-in's connections: one page, then more
// connections than web processes; waits for <>vStop.
const char* const kProvideMethod = R"(<>vStop:=0
<>vProviding:=1
Web provide in plugin
While (<>vProviding=1)
Delay process(Current process;1)
Web provided in plugin
End while
<>vProviding:=1
Web flood in plugin
While (<>vProviding=1)
Delay process(Current process;1)
Web flooded in plugin
End while
While (<>vStop=0)
Delay process(Current process;1)
End while
)";

// Moves the web server to a port the plug-in chose, restarts it there and
// reads its port; then waits for <>vStop.
const char* const kPortMethod = R"(<>vStop:=0
Web port in plugin
<>vStored:=Get database parameter(15)
Web stop in plugin
Web start in plugin
Web info in plugin
<>vPorted:=1
While (<>vStop=0)
Delay process(Current process;1)
End while
)";

// Asks in a process that is not a web process; the web method asks again.
const char* const kBitsMethod = R"(<>vStop:=0
Web process in plugin
<>vAsked:=1
While (<>vStop=0)
Delay process(Current process;1)
End while
)";

std::vector<uint8_t> MethodEntry(const std::string& name, int16_t id) {
    std::vector<uint8_t> entry(44, 0);
    entry[0] = uint8_t(name.size());
    std::memcpy(entry.data() + 1, name.data(), name.size());
    std::memcpy(entry.data() + 32, &id, 2);
    return entry;
}

// The web settings and database methods of a test.
struct WebSetUp {
    std::vector<DatabaseLayout::SettingLong> settings;
    std::vector<DatabaseLayout::DatabaseMethod> methods;
};

void AddDriveMethod(const std::string& structure, const WebSetUp& web) {
    DatabaseLayout layout;
    layout.settingLongs = web.settings;
    layout.databaseMethods = web.methods;
    layout.tables = {{"Patients", {{"Name", FieldType::alpha}}}};
    layout.pluginCommands = kWebCommands;
    ASSERT_TRUE(StartSystem());
    {
        ProcessHarness harness;
        ASSERT_EQ(opening::OpenDatabase(structure), 0);
        std::vector<uint8_t> list;
        for (const auto& [name, id] : std::vector<std::pair<std::string, int16_t>>{
                 {"Drive", kDriveId}, {"Filter", kFilterId}, {"Provide", kProvideId}, {"Port", kPortId},
                 {"Bits", kBitsId}, {"WebBit", kWebBitId}}) {
            const std::vector<uint8_t> entry = MethodEntry(name, id);
            list.insert(list.end(), entry.begin(), entry.end());
        }
        ASSERT_EQ(openfolders::WriteSetting(mac::FourCharCode("TPQ7"), 0, list), 0);
        opening::CloseOpenedDatabase();
        ASSERT_EQ(opening::OpenDatabase(structure), 0);
        database_detail::InstallNames(layout);
        database_detail::StoreMethod(kDriveId, kDriveMethod);
        database_detail::StoreMethod(kFilterId, kFilterMethod);
        database_detail::StoreMethod(kProvideId, kProvideMethod);
        database_detail::StoreMethod(kPortId, kPortMethod);
        database_detail::StoreMethod(kBitsId, kBitsMethod);
        database_detail::StoreMethod(kWebBitId, "Web process in plugin");
        database_detail::StoreDatabaseMethods(layout);
        database_detail::WriteSettings(layout);
        opening::CloseOpenedDatabase();
    }
    ResetSystem();
}

std::string Curl(const std::string& arguments) {
    std::string out;
    FILE* f = ::popen(("curl -s " + arguments + " 2>/dev/null").c_str(), "r");
    if (!f) return out;
    char buffer[4096];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) out.append(buffer, n);
    ::pclose(f);
    return out;
}

class Q7ServerPluginWeb : public ::testing::Test {
protected:
    void SetUp() override { Prepare({}, "as built"); }
    void Prepare(const WebSetUp& web, const std::string& index) {
        ASSERT_TRUE(program.Made());
        AddDriveMethod(program.Database(), web);
        ASSERT_TRUE(StartSystem());
        test_support::MakePluginBundle(program.Folder().Join("var/Plugins"), "WebDriver", Q7_WEB_PLUGIN, kWebPluginId,
                                       kWebCommands, reinterpret_cast<const uint8_t*>("\x09WebDriver"));
        std::filesystem::create_directories(program.Folder().Join("var/WebFolder"));
        std::ofstream(program.Folder().Join("var/WebFolder/index.html")) << index;
        ResetSystem();
        // Code of the database's folders may be loaded: the plug-in is.
        const std::string ini = program.Folder().Join("ini");
        std::filesystem::create_directories(ini);
        std::ofstream(ini + "/Q7.INI") << "[Q7_Server]\nDATABASECODE=1\n";
        environment = {"Q7_INI_DIR=" + ini, "Q7_WEB_PORT=0"};
    }
    // The program started, a client logged in and `method` launched on the
    // server as a process of that name.
    void Launch(const char* method) {
        const uint16_t port = program.Start(environment);
        ASSERT_NE(port, 0) << program.Output();
        client.emplace(port);
        ASSERT_TRUE(client->ok) << client->loginStatus;
        const auto launched = client->Request(kExecuteOnServerCode, LaunchBlock(method, method, {}));
        ASSERT_TRUE(launched);
        ASSERT_EQ(launched->status, 0);
        process = int16_t(ReadLongAnswer(*launched).value_or(0));
        ASSERT_GT(process, 0) << program.Output();
    }
    // The web server's address as curl takes it, from the program's log.
    std::string Site() {
        std::smatch m;
        const std::string output = program.Output();
        if (!std::regex_search(output, m, std::regex("web server: serving on [0-9.]+:([0-9]+)"))) return "";
        return "'http://127.0.0.1:" + m[1].str();
    }
    // The launched process's interprocess variable once it is set, -999 never.
    int32_t Value(const std::string& name) { return AwaitInterprocess(*client, process, name).value_or(-999); }
    void Tell(const char* name, int32_t value) {
        ASSERT_EQ(client->Request(kSetVariablesCode, SetLongVariable(process, name, kScopeInterprocess, value))->status,
                  0);
    }
    ServedProgram program{"q7server-plugin-web"};
    std::vector<std::string> environment;
    std::optional<LoggedInClient> client;
    int16_t process = 0;
};

TEST_F(Q7ServerPluginWeb, APluginStopsAndStartsTheWebServerAndReadsItsState) {
    ASSERT_NO_FATAL_FAILURE(Launch("Drive"));
    ASSERT_EQ(Value("vDriven"), 1) << program.Output();

    // Running at launch: its port and the listener's process number.
    EXPECT_GT(Value("vPort1"), 0);
    EXPECT_GT(Value("vListener1"), 0);
    // Stopped: no listener.
    EXPECT_EQ(Value("vStopError"), 0);
    EXPECT_EQ(Value("vListener2"), 0);
    // Started again by the plug-in, and serving.
    EXPECT_EQ(Value("vStartError"), 0);
    const int32_t webPort = Value("vPort3");
    ASSERT_GT(webPort, 0);
    EXPECT_GT(Value("vListener3"), 0);
    const std::string answer = Curl("-i 'http://127.0.0.1:" + std::to_string(webPort) + "/Q7BLANK'");
    EXPECT_EQ(answer.substr(0, 15), "HTTP/1.1 200 OK") << answer << program.Output();
    ASSERT_NO_FATAL_FAILURE(Tell("vStop", 1));
}

TEST_F(Q7ServerPluginWeb, FiltersGivenByIdLeavePagesWithoutAContextProcessAlone) {
    ASSERT_NO_FATAL_FAILURE(Launch("Filter"));
    const std::string site = Site();
    ASSERT_NE(site, "") << program.Output();
    ASSERT_EQ(Value("vInstalled"), 1) << program.Output();
    EXPECT_EQ(Value("vFiltersGiven"), 1);
    EXPECT_EQ(Value("vFiltersError"), 0);
    // A static page and a built-in page: neither is served for a context process.
    EXPECT_EQ(Curl(site + "/index.html'"), "as built") << program.Output();
    EXPECT_NE(Curl(site + "/Q7BLANK'").find("<HTML>"), std::string::npos);
    ASSERT_NO_FATAL_FAILURE(Tell("vGo", 1));
    ASSERT_EQ(Value("vCounted"), 1);
    EXPECT_EQ(Value("vFilterCalls"), 0);
    ASSERT_NO_FATAL_FAILURE(Tell("vStop", 1));
}

TEST_F(Q7ServerPluginWeb, APluginLearnsItRunsInAWebProcess) {
    ASSERT_NO_FATAL_FAILURE(Launch("Bits"));
    const std::string site = Site();
    ASSERT_NE(site, "") << program.Output();
    ASSERT_EQ(Value("vAsked"), 1) << program.Output();
    EXPECT_EQ(Value("vWebBit1"), 0);
    Curl(site + "/Q7ACTION/WebBit'");
    EXPECT_EQ(Value("vWebBit2"), 1) << program.Output();
    ASSERT_NO_FATAL_FAILURE(Tell("vStop", 1));
}

TEST_F(Q7ServerPluginWeb, APortSetByAPluginIsStoredAndListenedOnAtTheNextStart) {
    ASSERT_NO_FATAL_FAILURE(Launch("Port"));
    ASSERT_EQ(Value("vPorted"), 1) << program.Output();
    const int32_t port = Value("vNewPort");
    ASSERT_GT(port, 0);
    EXPECT_EQ(Value("vPortError"), 0);
    EXPECT_EQ(Value("vStored"), port);
    EXPECT_EQ(Value("vStartError"), 0);
    EXPECT_EQ(Value("vPort1"), port);
    const std::string answer = Curl("-i 'http://127.0.0.1:" + std::to_string(port) + "/Q7BLANK'");
    EXPECT_EQ(answer.substr(0, 15), "HTTP/1.1 200 OK") << answer << program.Output();
    ASSERT_NO_FATAL_FAILURE(Tell("vStop", 1));
}

// A session's answers pass through the filters, which run in the session's
// context: the page filter writes the session's vVisits into its page.
class Q7ServerPluginWebSession : public Q7ServerPluginWeb {
protected:
    // Sessions serve every page, and their connection method sets vVisits.
    void SetUp() override { Prepare({{{"wcgi", -1, 0}}, {{6, "vVisits:=42"}}}, "as built @@"); }
};

TEST_F(Q7ServerPluginWebSession, APageFilterRewritesASessionsPageWithTheSessionsVariables) {
    ASSERT_NO_FATAL_FAILURE(Launch("Filter"));
    const std::string site = Site();
    ASSERT_NE(site, "") << program.Output();
    ASSERT_EQ(Value("vInstalled"), 1) << program.Output();
    // "/" opens a session; its home page, served for it, is rewritten.
    EXPECT_EQ(Curl("-L " + site + "/'"), "as built 42") << program.Output();
    ASSERT_NO_FATAL_FAILURE(Tell("vGo", 1));
    ASSERT_EQ(Value("vCounted"), 1);
    // The request filter saw the session's requests, the page filter their answers.
    EXPECT_GE(Value("vFilterCalls"), 3);
    ASSERT_NO_FATAL_FAILURE(Tell("vStop", 1));
}

// A plug-in's connection provider in place of the network: the listener
// takes its connections, the web process reads the request and sends the
// answer through it and closes the connection through it; with every web
// process taken, the next connection gets the 503 answer through it too.
class Q7ServerPluginWebProvider : public Q7ServerPluginWeb {
protected:
    void SetUp() override { Prepare({{{"wprs", -3, 10}, {"keTI", -1, 2}}, {}}, "as built"); }
};

TEST_F(Q7ServerPluginWebProvider, ConnectionsOfAPluginAreServedAndRefusedThroughIt) {
    ASSERT_NO_FATAL_FAILURE(Launch("Provide"));
    ASSERT_EQ(Value("vProvided"), 1) << program.Output();
    EXPECT_EQ(Value("vProviderError"), 0);
    EXPECT_EQ(Value("vStartError"), 0);
    EXPECT_EQ(Value("vStatus"), 200);
    EXPECT_EQ(Value("vServerField"), 1);
    EXPECT_EQ(Value("vBlankBody"), 1);
    ASSERT_EQ(Value("vFlooded"), 1) << program.Output();
    EXPECT_EQ(Value("vBusyStatus"), 503);
    EXPECT_EQ(Value("vBusyBody"), 1);
    EXPECT_EQ(Value("vUnanswered"), 10);
    ASSERT_NO_FATAL_FAILURE(Tell("vStop", 1));
}

}  // namespace q7server_plugin_web
