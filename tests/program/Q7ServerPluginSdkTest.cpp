// The test plug-in built on the support library alone, loaded by the real
// q7server from a database's "Plugins" folder with every symbol bound at
// load: the start-up method calls its commands and stores their results in
// a record that a client reads back over loopback; the plug-ins hear the
// close in reverse order of loading.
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
    ASSERT_TRUE(server.WaitForLine("ready:", Ms(30000))) << server.Output();
    std::smatch m;
    const std::string text = server.Output();
    ASSERT_TRUE(std::regex_search(text, m, std::regex("ready: .* on [0-9.]+:([0-9]+)"))) << text;
    {
        LoggedInClient client(uint16_t(std::stoi(m[1].str())));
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

}  // namespace q7server_plugin_sdk
