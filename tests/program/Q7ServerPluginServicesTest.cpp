// The edges of the engine's value and code services as a plug-in reaches
// them under the real q7server, and the change notifiers of a plug-in's
// window checked by its event loop: a client starts a method that calls
// the plug-in's commands, and reads back what the plug-in stored of each
// answer.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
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
namespace q7server_plugin_services {

using namespace program_test;
using namespace test_client;

constexpr int16_t kServicesPluginId = 12410;
constexpr int16_t kServicesId = 30300, kMarkerId = 30301, kWatcherId = 30302, kOtherId = 30303;
const std::vector<std::string> kServicesCommands = {"Check services in plugin", "%Watch area",
                                                    "Open watch in plugin",     "Wait in plugin",
                                                    "Rearm in plugin",          "Remove in plugin"};

std::vector<uint8_t> MethodEntry(const std::string& name, int16_t id) {
    std::vector<uint8_t> entry(44, 0);
    entry[0] = uint8_t(name.size());
    std::memcpy(entry.data() + 1, name.data(), name.size());
    std::memcpy(entry.data() + 32, &id, 2);
    return entry;
}

// "Services" keeps a longint the plug-in asks to make again, gives the
// plug-in a current record, and waits for <>vStop once done so that its
// process is there to be read; "Marker" is what 118 calls.
const char* const kServicesMethod = R"(<>vStop:=0
<>vKept:=5
<>vMarked:=0
Create record([Patients])
[Patients]Name:="Ann"
Check services in plugin
<>vChecked:=1
While (<>vStop=0)
<>vTurns:=1
End while
)";

// "Watcher" opens the plug-in's window with its notifiers and turns its
// event loop ("Wait in plugin", the K-th turn's report in <>vCallsK,
// <>vEntriesK, <>vReferencesK) around changes: nothing (1); the two
// variables of one reference (2); a variable re-armed after its change (3);
// its own selection sorted and a variable changed, which "Other", another
// process, waits on first (4) before it does (5); everything removed, then
// changed (6).
const char* const kWatcherMethod = R"(<>vStop:=0
<>vGo:=0
<>vA:=0
<>vB:=0
<>vC:=0
Open watch in plugin
Wait in plugin
<>vA:=1
<>vB:=1
Wait in plugin
<>vC:=1
Rearm in plugin
Wait in plugin
Create record([Patients])
[Patients]Name:="Bo"
Save record([Patients])
Create record([Patients])
[Patients]Name:="Al"
Save record([Patients])
All records([Patients])
Order by([Patients];[Patients]Name;>)
<>vB:=2
vOther:=New process("Other";0;"other")
While (<>vGo=0)
Delay process(Current process;1)
End while
Wait in plugin
Remove in plugin
<>vA:=3
Order by([Patients];[Patients]Name;<)
Wait in plugin
<>vWatched:=1
While (<>vStop=0)
<>vTurns:=1
End while
)";

void AddServicesMethods(const std::string& structure) {
    DatabaseLayout layout;
    layout.tables = {{"Patients", {{"Name", FieldType::alpha}, {"Weight", FieldType::real}}}};
    layout.pluginCommands = kServicesCommands;
    ASSERT_TRUE(StartSystem());
    {
        ProcessHarness harness;
        ASSERT_EQ(opening::OpenDatabase(structure), 0);
        std::vector<uint8_t> list;
        for (const auto& [name, id] :
             std::vector<std::pair<std::string, int16_t>>{{"Services", kServicesId}, {"Marker", kMarkerId},
                                                          {"Watcher", kWatcherId}, {"Other", kOtherId}}) {
            const std::vector<uint8_t> entry = MethodEntry(name, id);
            list.insert(list.end(), entry.begin(), entry.end());
        }
        ASSERT_EQ(openfolders::WriteSetting(mac::FourCharCode("TPQ7"), 0, list), 0);
        opening::CloseOpenedDatabase();
        ASSERT_EQ(opening::OpenDatabase(structure), 0);
        database_detail::InstallNames(layout);
        database_detail::StoreMethod(kServicesId, kServicesMethod);
        database_detail::StoreMethod(kMarkerId, "<>vMarked:=1\n");
        database_detail::StoreMethod(kWatcherId, kWatcherMethod);
        database_detail::StoreMethod(kOtherId, "Wait in plugin\n<>vGo:=1\n");
        opening::CloseOpenedDatabase();
    }
    ResetSystem();
}

class Q7ServerPluginEdges : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(program.Made());
        AddServicesMethods(program.Database());
        ASSERT_TRUE(StartSystem());
        test_support::MakePluginBundle(program.Folder().Join("var/Plugins"), "Services", Q7_SERVICES_PLUGIN,
                                       kServicesPluginId, kServicesCommands,
                                       reinterpret_cast<const uint8_t*>("\x08Services"));
        ResetSystem();
        const std::string ini = program.Folder().Join("ini");
        std::filesystem::create_directories(ini);
        std::ofstream(ini + "/Q7.INI") << "[Q7_Server]\nDATABASECODE=1\n";
        environment = {"Q7_INI_DIR=" + ini};
    }
    ServedProgram program{"q7server-plugin-services"};
    std::vector<std::string> environment;
};

TEST_F(Q7ServerPluginEdges, APluginsValueAndCodeRequestsKeepToTheirEdges) {
    const uint16_t port = program.Start(environment);
    ASSERT_NE(port, 0) << program.Output();
    {
        LoggedInClient client(port);
        ASSERT_TRUE(client.ok) << client.loginStatus;
        const auto launched = client.Request(kExecuteOnServerCode, LaunchBlock("Services", "Services", {}));
        ASSERT_TRUE(launched);
        ASSERT_EQ(launched->status, 0);
        const int16_t process = int16_t(ReadLongAnswer(*launched).value_or(0));
        ASSERT_GT(process, 0) << program.Output();
        ASSERT_EQ(AwaitInterprocess(client, process, "vChecked"), std::optional<int32_t>(1)) << program.Output();
        const auto value = [&](const char* name) { return AwaitInterprocess(client, process, name).value_or(-999); };
        // 84 with the native-reals flag clear answers the 10-byte real.
        EXPECT_EQ(value("vExtended"), 1);
        // 118 with a count of 0 and no handle runs the method.
        EXPECT_EQ(value("vMarked"), 1);
        EXPECT_EQ(value("vMethodError"), 0);
        // A field that is not a sub-table field: no sub-records, no type.
        EXPECT_EQ(value("vSubCount"), 0);
        EXPECT_EQ(value("vSubType"), 5);
        // 40,000 bytes converted give exactly 32,000; 2 without a
        // destination answers only the length.
        EXPECT_EQ(value("vConverted"), 32000);
        EXPECT_EQ(value("vLengthOnly"), 32000);
        // 514 on a name in use leaves the variable, a longint, and its value.
        EXPECT_EQ(value("vKept"), 5);
        // A key field past the table's last: 4003 and no handle.
        EXPECT_EQ(value("vRangeError"), 4003);
        EXPECT_EQ(value("vRangeHandle"), 0);
        // Toggled twice, the tool bar is as it was.
        EXPECT_EQ(value("vToolBarKept"), 1);
        ASSERT_EQ(client.Request(kSetVariablesCode, SetLongVariable(process, "vStop", kScopeInterprocess, 1))->status, 0);
    }
    EXPECT_EQ(program.Stop(), std::optional<int>(0)) << program.Output();
}

TEST_F(Q7ServerPluginEdges, APluginWindowsLoopReportsWhatChangedOncePerTurn) {
    const uint16_t port = program.Start(environment);
    ASSERT_NE(port, 0) << program.Output();
    {
        LoggedInClient client(port);
        ASSERT_TRUE(client.ok) << client.loginStatus;
        const auto launched = client.Request(kExecuteOnServerCode, LaunchBlock("Watcher", "Watcher", {}));
        ASSERT_TRUE(launched);
        ASSERT_EQ(launched->status, 0);
        const int16_t process = int16_t(ReadLongAnswer(*launched).value_or(0));
        ASSERT_GT(process, 0) << program.Output();
        ASSERT_EQ(AwaitInterprocess(client, process, "vWatched"), std::optional<int32_t>(1)) << program.Output();
        const auto value = [&](const std::string& name) {
            return AwaitInterprocess(client, process, name).value_or(-999);
        };
        ASSERT_EQ(value("vWindowOpen"), 1) << program.Output();
        EXPECT_EQ(value("vWatchError"), 0);
        struct Turn {
            int32_t calls, entries, references;
        };
        const Turn turns[] = {
            {0, 0, 0},   // nothing changed since the notifiers were made
            {1, 2, 14},  // two notifiers of one reference: one call, both entries
            {0, 0, 0},   // re-armed after the change
            {0, 0, 0},   // another process's wait checks no window of this one
            {1, 2, 18},  // its own process's wait reports the variable and the selection
            {0, 0, 0},   // removed, the window's list is gone
        };
        for (size_t k = 0; k < std::size(turns); ++k) {
            const std::string n = std::to_string(k + 1);
            EXPECT_EQ(value("vCalls" + n), turns[k].calls) << "turn " << n;
            EXPECT_EQ(value("vEntries" + n), turns[k].entries) << "turn " << n;
            EXPECT_EQ(value("vReferences" + n), turns[k].references) << "turn " << n;
        }
        ASSERT_EQ(client.Request(kSetVariablesCode, SetLongVariable(process, "vStop", kScopeInterprocess, 1))->status, 0);
    }
    EXPECT_EQ(program.Stop(), std::optional<int>(0)) << program.Output();
}

}  // namespace q7server_plugin_services
