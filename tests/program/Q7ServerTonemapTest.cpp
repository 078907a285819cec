// The audiogram plug-in ZRN_Tonemap in the real q7server: a database made
// on disk with the host's three tables holds the bundle in its "Plugins"
// folder; the program loads it, sends it -1 as the database opens (the
// package table a client reads shows its answer), the start-up method
// calls its commands and stores their answers in a record that a client
// reads back over loopback, and the close sends it -2 before the program
// exits cleanly.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/plugins/tonemap/HostStructure.h"
#include "tests/program/ProgramDatabase.h"
#include "tests/program/ProgramRunner.h"
#include "tests/support/ClientRecordRequests.h"
#include "tests/support/ClientStructureRequests.h"

// A namespace of its own: the tests of this folder compile in one batch.
namespace q7server_tonemap {

using namespace program_test;
using namespace test_client;

constexpr int16_t kResults = 4;
constexpr int16_t kEncoded = 1, kEncodedHigh = 2, kDecoded = 3, kIsNR = 4, kVersion = 5, kCopyright = 6,
                  kErrors = 7, kAverage = 8;
constexpr size_t kPackageEntrySize = 350;
constexpr size_t kApi650At = 81, kApi660At = 83, kNormalInitAt = 48;

const char* const kStartupMethod = R"(CREATE RECORD([Results])
[Results]Encoded:=TM_Encode_NR_dBLevel(0)
[Results]EncodedHigh:=TM_Encode_NR_dBLevel(300)
[Results]Decoded:=TM_Decode_NR_dBLevel(-180)
[Results]IsNR:=TM_Is_NR_dBLevel(-300)
[Results]Version:=TM_GetPlugInVersion
[Results]Copyright:=TM_GetPlugInCopyright
[Results]Errors:=TM_GetTonemapErrs
[Results]Average:=TM_GetLastPTAverageModified(123456)
SAVE RECORD([Results])
)";

std::string InBuildFolder(const std::string& relative) { return test_support::InBuild(relative); }

class Q7ServerTonemap : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(InstallProgram(folder.Join("bin")));
        std::filesystem::create_directories(folder.Join("db/Plugins"));
        DatabaseLayout layout;
        for (const tonemap_host::HostTable& t : tonemap_host::AllTables()) {
            TableLayout table{t.name, {}};
            for (const tonemap_host::HostField& f : t.fields) table.fields.push_back({f.name, FieldType(f.type)});
            layout.tables.push_back(table);
        }
        layout.tables.push_back({"Results",
                                 {{"Encoded", FieldType::longInteger},
                                  {"EncodedHigh", FieldType::longInteger},
                                  {"Decoded", FieldType::longInteger},
                                  {"IsNR", FieldType::longInteger},
                                  {"Version", FieldType::alpha},
                                  {"Copyright", FieldType::text},
                                  {"Errors", FieldType::text},
                                  {"Average", FieldType::longInteger}}});
        layout.pluginCommands = {"TM_Encode_NR_dBLevel", "TM_Decode_NR_dBLevel", "TM_Is_NR_dBLevel",
                                 "TM_GetPlugInVersion",  "TM_GetPlugInCopyright", "TM_GetTonemapErrs",
                                 "TM_GetLastPTAverageModified"};
        layout.startupMethod = kStartupMethod;
        MakeDatabase(Structure(), layout);
        // The test plug-in beside it notes the close that reaches it after
        // ZRN_Tonemap's, which loads after it.
        // The library lies in ZRN_Tonemap.bundle/Contents/Linux.
        const std::filesystem::path tonemap =
            std::filesystem::path(InBuildFolder(Q7_TONEMAP_BUNDLE_LIBRARY)).parent_path().parent_path().parent_path();
        std::filesystem::copy(tonemap, folder.Join("db/Plugins/ZRN_Tonemap.bundle"),
                              std::filesystem::copy_options::recursive);
        std::filesystem::copy(InBuildFolder(Q7_SDK_PLUGIN_BUNDLES) + "/TestPA.bundle",
                              folder.Join("db/Plugins/TestPA.bundle"), std::filesystem::copy_options::recursive);
        std::filesystem::create_directories(folder.Join("ini"));
        std::ofstream(folder.Join("ini/Q7.INI")) << "[Q7_Server]\nDATABASECODE=1\n";
    }
    std::string Structure() const { return folder.Join("db/Clinic.Q7B"); }
    std::string Log() const { return folder.Join("plugins.log"); }
    ScratchFolder folder{"q7server-tonemap"};
};

std::vector<std::vector<uint8_t>> ResultFields(LoggedInClient& c) {
    const auto until = Clock::now() + Ms(20000);
    while (Clock::now() < until) {
        const auto all = c.Request(kSelectAllCode, TableOnly(kResults));
        if (all && ReadLongAnswer(*all).value_or(0) == 1) break;
        std::this_thread::sleep_for(Ms(20));
    }
    const auto loaded = c.Request(kLoadRecordAsSelectionCode, NumberAndTable(0, kResults));
    const std::vector<int16_t> fields = {kEncoded, kEncodedHigh, kDecoded, kIsNR, kVersion, kCopyright, kErrors, kAverage};
    const auto values = c.Request(kGetFieldsCode, GetFieldsData(kResults, fields));
    if (!loaded || !values) return {};
    return ReadFieldSlices(*values, fields.size()).value_or(std::vector<std::vector<uint8_t>>{});
}

TEST_F(Q7ServerTonemap, TheProgramLoadsThePluginAndAMethodStoresItsAnswersForAClient) {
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
        // The package table: ZRN_Tonemap was initialised and answered the
        // interface version 1632 (0x660).
        const auto packages = client.Request(kPackageTableCode);
        ASSERT_TRUE(packages);
        ASSERT_EQ(packages->status, 0);
        bool found = false;
        for (size_t at = 0; at + kPackageEntrySize <= packages->data.size(); at += kPackageEntrySize) {
            const uint8_t* e = packages->data.data() + at;
            if (std::string(reinterpret_cast<const char*>(e + 1), e[0]) != "ZRN_Tonemap") continue;
            found = true;
            EXPECT_EQ(e[kNormalInitAt], 1);
            EXPECT_EQ(e[kApi650At], 1);
            EXPECT_EQ(e[kApi660At], 1);
        }
        EXPECT_TRUE(found) << server.Output();

        const std::vector<std::vector<uint8_t>> values = ResultFields(client);
        ASSERT_EQ(values.size(), 8u) << server.Output();
        EXPECT_EQ(ReplyData(values[0]).Long(), -200);
        EXPECT_EQ(ReplyData(values[1]).Long(), -300);
        EXPECT_EQ(ReplyData(values[2]).Long(), -20);
        EXPECT_EQ(ReplyData(values[3]).Long(), 0);
        EXPECT_EQ(AlphaValue(values[4]), "1.0.0");
        const std::string copyright = "Copyright 2024 the Q7 project. All rights reserved.";
        EXPECT_EQ(BlockValue(values[5]), std::vector<uint8_t>(copyright.begin(), copyright.end()));
        EXPECT_TRUE(BlockValue(values[6]).empty());
        EXPECT_EQ(ReplyData(values[7]).Long(), 0);
    }
    server.Signal(SIGTERM);
    EXPECT_EQ(server.WaitForExit(Ms(30000)), std::optional<int>(0)) << server.Output();
    // The random area reference was reported, not followed.
    EXPECT_NE(server.Output().find("TM_RecalcPTAverage param 1 is not a valid %TM_AudioArea."), std::string::npos)
        << server.Output();
    std::ifstream log(Log());
    std::stringstream lines;
    lines << log.rdbuf();
    EXPECT_EQ(lines.str(), "TestPA.q7x init\nTestPA.q7x close\n") << server.Output();
}

}  // namespace q7server_tonemap
