// The test plug-in built on the support library alone, loaded by the real
// q7server from a database's "Plugins" folder with every symbol bound at
// load: the start-up method calls its commands and stores their results in
// a record that a client reads back over loopback; the plug-ins hear the
// close in reverse order of loading. A method a client starts has the
// plug-in reach the engine's services: the structure, records and their
// fields, a query and a sort, code run and evaluated, an engine folder;
// the client reads the records and the method's variables back.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/program/ProgramDatabase.h"
#include "tests/program/ProgramRunner.h"
#include "tests/support/ClientDesignRequests.h"
#include "tests/support/ClientRecordRequests.h"

// A namespace of its own: the tests of this folder compile in one batch.
namespace q7server_plugin_sdk {

using namespace program_test;
using namespace test_client;

constexpr int16_t kResults = 1;
constexpr int16_t kSum = 1, kText = 2, kVersion = 3, kEcho = 4, kHandles = 5;

const char* const kStartupMethod = R"(vIn:=5
CREATE RECORD([Results])
[Results]Sum:=PA Add(37)
[Results]Text:=vOut
[Results]Version:=PA Init answer
[Results]Echo:=PA Echo("abc")
[Results]Handles:=PA Handles
SAVE RECORD([Results])
)";

std::string CommandOutput(const std::string& command) {
    std::string out;
    const std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    if (!pipe) return out;
    std::array<char, 4096> buffer{};
    while (fgets(buffer.data(), int(buffer.size()), pipe.get())) out += buffer.data();
    return out;
}

std::string Bundle(const std::string& name) {
    return test_support::InBuild(Q7_SDK_PLUGIN_BUNDLES) + "/" + name + ".bundle";
}

TEST(Q7ServerPluginSdk, ThePluginDefinesItsEntryAndNeedsTheProgramsEngineEntry) {
    const std::string symbols = CommandOutput("nm -D '" + Bundle("TestPA") + "/Contents/Linux/TestPA.q7x'");
    EXPECT_TRUE(std::regex_search(symbols, std::regex(" T QSevenPack\n"))) << symbols;
    EXPECT_TRUE(std::regex_search(symbols, std::regex(" U Q7ExecuteEngineCall\n"))) << symbols;
    EXPECT_TRUE(std::regex_search(symbols, std::regex(" U Q7RegisterPluginAddress\n"))) << symbols;
    // Nothing of the library beyond the entry is shown to the engine.
    EXPECT_EQ(symbols.find("PA_GetLongParameter"), std::string::npos) << symbols;
}

class Q7ServerPluginSdkProgram : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(InstallProgram(folder.Join("bin")));
        std::filesystem::create_directories(folder.Join("db"));
        DatabaseLayout layout;
        layout.tables = {{"Results",
                          {{"Sum", FieldType::longInteger},
                           {"Text", FieldType::alpha},
                           {"Version", FieldType::longInteger},
                           {"Echo", FieldType::alpha},
                           {"Handles", FieldType::longInteger}}}};
        layout.pluginCommands = {"PA Add", "PA Init answer", "PA Echo", "PA Handles"};
        layout.startupMethod = kStartupMethod;
        MakeDatabase(Structure(), layout);
        std::filesystem::create_directories(folder.Join("db/Plugins"));
        for (const char* name : {"TestPA", "TestPB"})
            std::filesystem::copy(Bundle(name), folder.Join(std::string("db/Plugins/") + name + ".bundle"),
                                  std::filesystem::copy_options::recursive);
        std::filesystem::create_directories(folder.Join("ini"));
        std::ofstream(folder.Join("ini/Q7.INI")) << "[Q7_Server]\nDATABASECODE=1\n";
    }
    std::string Structure() const { return folder.Join("db/Results.Q7B"); }
    std::string Log() const { return folder.Join("plugins.log"); }
    ScratchFolder folder{"q7server-plugin-sdk"};
};

std::vector<std::vector<uint8_t>> ResultFields(LoggedInClient& c) {
    const auto until = Clock::now() + Ms(20000);
    while (Clock::now() < until) {
        const auto all = c.Request(kSelectAllCode, TableOnly(kResults));
        if (all && ReadLongAnswer(*all).value_or(0) == 1) break;
        std::this_thread::sleep_for(Ms(20));
    }
    const auto loaded = c.Request(kLoadRecordAsSelectionCode, NumberAndTable(0, kResults));
    const auto fields = c.Request(kGetFieldsCode, GetFieldsData(kResults, {kSum, kText, kVersion, kEcho, kHandles}));
    if (!loaded || !fields) return {};
    return ReadFieldSlices(*fields, 5).value_or(std::vector<std::vector<uint8_t>>{});
}

TEST_F(Q7ServerPluginSdkProgram, TheStartupMethodCallsThePluginAndAClientReadsWhatItStored) {
    RunningProgram server(folder.Join("bin"), {Structure()},
                          {"Q7_SERVER_PORT=0", "Q7_INI_DIR=" + folder.Join("ini"), "Q7_TEST_PLUGIN_LOG=" + Log(),
                           "LD_BIND_NOW=1"});
    const uint16_t port = server.WaitForReadyPort(Ms(30000));
    ASSERT_NE(port, 0) << server.Output();
    {
        LoggedInClient client(port);
        ASSERT_TRUE(client.ok) << client.loginStatus;
        const std::vector<std::vector<uint8_t>> values = ResultFields(client);
        ASSERT_EQ(values.size(), 5u) << server.Output();
        // 37 from the parameter and 5 from vIn.
        EXPECT_EQ(ReplyData(values[0]).Long(), 42);
        // The plug-in's ANSI "é" (E9) is the engine's Mac Roman one (8E).
        EXPECT_EQ(AlphaValue(values[1]), "Caf\x8E");
        EXPECT_EQ(ReplyData(values[2]).Long(), 1632);
        EXPECT_EQ(AlphaValue(values[3]), "abc!");
        // Handles written through their locked address, a picture moved.
        EXPECT_EQ(ReplyData(values[4]).Long(), 1);
    }
    server.Signal(SIGTERM);
    EXPECT_EQ(server.WaitForExit(Ms(30000)), std::optional<int>(0)) << server.Output();
    std::ifstream log(Log());
    std::stringstream lines;
    lines << log.rdbuf();
    EXPECT_EQ(lines.str(), "TestPA.q7x init\nTestPB.q7x init\nTestPB.q7x close\nTestPA.q7x close\n") << server.Output();
}

// ---- the engine's services through the plug-in's families --------------

constexpr int16_t kVisits = 1, kPatients = 2;
constexpr int16_t kName = 1, kWeight = 2, kBorn = 3, kNotes = 4;

// "Runner" has the plug-in do its work, keeps each answer in an
// interprocess variable and waits for <>vStop, so that its process is
// there to be read.
const char* const kRunnerMethod = R"(<>vStop:=0
<>vTables:=SDK Count tables
<>vFields1:=SDK Count fields(1)
<>vFields2:=SDK Count fields(2)
<>vNames:=SDK Names
<>vMade:=SDK Make visits(10)
<>vSaved:=SDK Make patient
All records([Visits])
<>vKept:=SDK Query visits(8)
<>vOrder:=SDK Sort visits
<>vExecuted:=SDK Execute
<>vX:=vX
<>vAnswer:=SDK Evaluate
<>vFolder:=SDK Folder
<>vSets:=SDK Sets
<>vAlerts:=SDK Alerts
<>vDialog:=SDK Dialog
<>vProcesses:=SDK Processes(Current process)
<>vResources:=SDK Resources
<>vUsers:=SDK Users
<>vRan:=1
While (<>vStop=0)
<>vTurns:=1
End while
)";

class Q7ServerPluginServices : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(InstallProgram(folder.Join("bin")));
        std::filesystem::create_directories(folder.Join("db"));
        DatabaseLayout layout;
        layout.tables = {{"Visits", {{"Number", FieldType::longInteger}, {"Label", FieldType::alpha}}},
                         {"Patients",
                          {{"Name", FieldType::alpha},
                           {"Weight", FieldType::real},
                           {"Born", FieldType::date},
                           {"Notes", FieldType::text}}}};
        layout.pluginCommands = {"SDK Count tables", "SDK Count fields", "SDK Names",   "SDK Make visits",
                                 "SDK Make patient", "SDK Query visits", "SDK Sort visits", "SDK Execute",
                                 "SDK Evaluate",     "SDK Folder",       "SDK Sets",        "SDK Alerts",
                                 "SDK Dialog",       "SDK Processes",    "SDK Resources",   "SDK Users"};
        layout.projectMethods = {{"Runner", kRunnerMethod}};
        MakeDatabase(Structure(), layout);
        std::filesystem::create_directories(folder.Join("db/Plugins"));
        std::filesystem::copy(Bundle("TestPA"), folder.Join("db/Plugins/TestPA.bundle"),
                              std::filesystem::copy_options::recursive);
        std::filesystem::create_directories(folder.Join("ini"));
        std::ofstream(folder.Join("ini/Q7.INI")) << "[Q7_Server]\nDATABASECODE=1\n";
    }
    std::string Structure() const { return folder.Join("db/Clinic.Q7B"); }
    ScratchFolder folder{"q7server-plugin-services"};
};

// The interprocess variable once the process set it, nullopt when it
// never did.
std::optional<int32_t> Awaited(LoggedInClient& c, int16_t process, const std::string& name) {
    const auto until = Clock::now() + Ms(20000);
    while (Clock::now() < until) {
        const auto r = c.Request(kGetVariablesCode, GetVariables(process, {{name, kScopeInterprocess}}));
        if (!r) return std::nullopt;
        if (r->status == 0) {
            const std::vector<std::optional<int32_t>> values = ReadLongValues(*r);
            if (values.size() == 1 && values[0]) return values[0];
        }
        std::this_thread::sleep_for(Ms(20));
    }
    return std::nullopt;
}

std::vector<std::vector<uint8_t>> FirstRecordFields(LoggedInClient& c, int16_t table, const std::vector<int16_t>& f) {
    const auto all = c.Request(kSelectAllCode, TableOnly(table));
    if (!all || ReadLongAnswer(*all).value_or(0) < 1) return {};
    const auto loaded = c.Request(kLoadRecordAsSelectionCode, NumberAndTable(0, table));
    const auto fields = c.Request(kGetFieldsCode, GetFieldsData(table, f));
    if (!loaded || !fields) return {};
    return ReadFieldSlices(*fields, f.size()).value_or(std::vector<std::vector<uint8_t>>{});
}

TEST_F(Q7ServerPluginServices, APluginReachesTheStructureRecordsSearchesAndLanguageOfTheRealServer) {
    RunningProgram server(folder.Join("bin"), {Structure()},
                          {"Q7_SERVER_PORT=0", "Q7_INI_DIR=" + folder.Join("ini"), "LD_BIND_NOW=1"});
    const uint16_t port = server.WaitForReadyPort(Ms(30000));
    ASSERT_NE(port, 0) << server.Output();
    {
        LoggedInClient client(port);
        ASSERT_TRUE(client.ok) << client.loginStatus;
        const auto launched = client.Request(kExecuteOnServerCode, LaunchBlock("Runner", "Runner", {}));
        ASSERT_TRUE(launched);
        ASSERT_EQ(launched->status, 0);
        const int16_t process = int16_t(ReadLongAnswer(*launched).value_or(0));
        ASSERT_GT(process, 0) << server.Output();
        ASSERT_EQ(Awaited(client, process, "vRan"), std::optional<int32_t>(1)) << server.Output();
        // The structure as the plug-in counted and named it.
        EXPECT_EQ(Awaited(client, process, "vTables"), std::optional<int32_t>(2));
        EXPECT_EQ(Awaited(client, process, "vFields1"), std::optional<int32_t>(2));
        EXPECT_EQ(Awaited(client, process, "vFields2"), std::optional<int32_t>(4));
        EXPECT_EQ(Awaited(client, process, "vNames"), std::optional<int32_t>(1));
        // Ten visits saved, three of them kept by the query, sorted down.
        EXPECT_EQ(Awaited(client, process, "vMade"), std::optional<int32_t>(10));
        EXPECT_EQ(Awaited(client, process, "vKept"), std::optional<int32_t>(3));
        EXPECT_EQ(Awaited(client, process, "vOrder"), std::optional<int32_t>(100908));
        // Code run for the plug-in in the method's process, and an expression.
        EXPECT_EQ(Awaited(client, process, "vExecuted"), std::optional<int32_t>(0));
        EXPECT_EQ(Awaited(client, process, "vX"), std::optional<int32_t>(2));
        EXPECT_EQ(Awaited(client, process, "vAnswer"), std::optional<int32_t>(42));
        EXPECT_EQ(Awaited(client, process, "vFolder"), std::optional<int32_t>(1));
        // Sets and named selections, packed records; the standard dialogs
        // answered as no one is there; a dialog's variables; the process;
        // resources of the structure file; users, the web and the printer.
        EXPECT_EQ(Awaited(client, process, "vSets"), std::optional<int32_t>(1));
        EXPECT_EQ(Awaited(client, process, "vAlerts"), std::optional<int32_t>(1));
        EXPECT_EQ(Awaited(client, process, "vDialog"), std::optional<int32_t>(1));
        EXPECT_EQ(Awaited(client, process, "vProcesses"), std::optional<int32_t>(1));
        EXPECT_EQ(Awaited(client, process, "vResources"), std::optional<int32_t>(1));
        EXPECT_EQ(Awaited(client, process, "vUsers"), std::optional<int32_t>(1));
        // The patient the plug-in made, read back as the client sees it.
        EXPECT_EQ(Awaited(client, process, "vSaved"), std::optional<int32_t>(0));
        const std::vector<std::vector<uint8_t>> patient =
            FirstRecordFields(client, kPatients, {kName, kWeight, kBorn, kNotes});
        ASSERT_EQ(patient.size(), 4u) << server.Output();
        EXPECT_EQ(AlphaValue(patient[0]), "Caf\x8E");
        ASSERT_EQ(patient[1].size(), 10u);
        EXPECT_EQ(GetExtended(patient[1].data()), 71.5);
        EXPECT_EQ(patient[2], RequestData().Word(3).Word(4).Word(1950).Get());
        const std::string notes = "Seen on a Tuesday.";
        EXPECT_EQ(BlockValue(patient[3]), std::vector<uint8_t>(notes.begin(), notes.end()));
        const auto visits = client.Request(kSelectAllCode, TableOnly(kVisits));
        ASSERT_TRUE(visits);
        EXPECT_EQ(ReadLongAnswer(*visits), std::optional<int32_t>(10));
        ASSERT_EQ(client.Request(kSetVariablesCode, SetLongVariable(process, "vStop", kScopeInterprocess, 1))->status,
                  0);
    }
    server.Signal(SIGTERM);
    EXPECT_EQ(server.WaitForExit(Ms(30000)), std::optional<int>(0)) << server.Output();
    // The dialogs no one answered, as the log tells them.
    const std::string log = server.Output();
    EXPECT_NE(log.find("Hello from the plug-in (answered OK)"), std::string::npos) << log;
    EXPECT_NE(log.find("Go on? (answered cancel)"), std::string::npos) << log;
    EXPECT_NE(log.find("Your name? / as typed (answered cancel)"), std::string::npos) << log;
}

}  // namespace q7server_plugin_sdk
