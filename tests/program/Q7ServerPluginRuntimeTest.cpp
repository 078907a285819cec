// A plug-in of the database's "Plugins" folder that has the real q7server
// run code for it: the program exports the engine's entry and the plug-in
// address entries, a client starts a method on the server that calls the
// plug-in's commands, and their results, stored by the plug-in in
// interprocess variables, are read back by the client.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "database/open/SettingResources.h"
#include "database/opening/OpenDatabase.h"
#include "platform/toolbox/FourCharCode.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Resources.h"
#include "tests/program/ProgramDatabase.h"
#include "tests/program/ServedProgram.h"
#include "tests/support/ClientDesignRequests.h"
#include "tests/support/ProcessHarness.h"
#include "tests/support/StringLists.h"

// A namespace of its own: the tests of this folder compile in one batch.
namespace q7server_plugin_runtime {

using namespace program_test;
using namespace test_client;

constexpr int16_t kRuntimePluginId = 12400;
constexpr int16_t kRunnerId = 30200, kDoublerId = 30201;

std::vector<uint8_t> RuntimeMethodEntry(const std::string& name, int16_t id) {
    std::vector<uint8_t> entry(44, 0);
    entry[0] = uint8_t(name.size());
    std::memcpy(entry.data() + 1, name.data(), name.size());
    std::memcpy(entry.data() + 32, &id, 2);
    return entry;
}

// "Runner" calls both commands; "Doubler" (method 2) answers twice its
// parameter.
void AddRuntimeMethods(const std::string& structure) {
    DatabaseLayout layout;
    layout.pluginCommands = {"Compute in plugin", "Double in plugin"};
    ASSERT_TRUE(StartSystem());
    {
        ProcessHarness harness;
        ASSERT_EQ(opening::OpenDatabase(structure), 0);
        database_detail::InstallNames(layout);
        // It waits for <>vStop once done, so that its process is there to be read.
        database_detail::StoreMethod(kRunnerId,
                                     "<>vStop:=0\nCompute in plugin\nDouble in plugin\n<>vRan:=1\n"
                                     "While (<>vStop=0)\n<>vTurns:=1\nEnd while\n");
        database_detail::StoreMethod(kDoublerId, "$0:=$1*2\n");
        std::vector<uint8_t> list = RuntimeMethodEntry("Runner", kRunnerId);
        const std::vector<uint8_t> doubler = RuntimeMethodEntry("Doubler", kDoublerId);
        list.insert(list.end(), doubler.begin(), doubler.end());
        ASSERT_EQ(openfolders::WriteSetting(mac::FourCharCode("TPQ7"), 0, list), 0);
        opening::CloseOpenedDatabase();
    }
    ResetSystem();
}

void AddRuntimeResource(mac::ResType type, int16_t id, const std::vector<uint8_t>& bytes) {
    Handle h = 0;
    mac::PtrToHand(bytes.data(), &h, int32_t(bytes.size()));
    mac::AddResourceToFile(h, type, id, nullptr);
}

void MakeRuntimeBundle(const std::string& pluginsFolder) {
    ASSERT_TRUE(StartSystem());
    const std::string contents = pluginsFolder + "/Runtime.bundle/Contents/Linux";
    std::filesystem::create_directories(contents);
    std::filesystem::copy_file(test_support::InBuild(Q7_RUNTIME_PLUGIN), contents + "/Runtime.q7x");
    const std::string resources = contents + "/Runtime.rsr";
    mac::CreateResourceFile(resources);
    const int16_t saved = mac::CurResFile();
    const int16_t ref = mac::OpenResourceFile(resources);
    ASSERT_NE(ref, -1);
    mac::UseResFile(ref);
    std::vector<uint8_t> qbnx(10, 0);
    const uint16_t list = uint16_t(kRuntimePluginId);
    std::memcpy(qbnx.data() + 8, &list, 2);
    AddRuntimeResource(mac::FourCharCode("QBNX"), kRuntimePluginId, qbnx);
    AddRuntimeResource(mac::FourCharCode("STR#"), kRuntimePluginId,
                       test_support::StringListBytes({"Compute in plugin", "Double in plugin"}));
    mac::CloseResourceFile(ref);
    mac::UseResFile(saved);
    ResetSystem();
}

// The interprocess variable's value once the process set it (149 asked
// until then), nullopt when it never did.
std::optional<int32_t> AwaitInterprocess(LoggedInClient& c, int16_t process, const std::string& name) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < until) {
        const auto r = c.Request(kGetVariablesCode, GetVariables(process, {{name, kScopeInterprocess}}));
        if (!r) return std::nullopt;
        if (r->status == 0) {
            const std::vector<std::optional<int32_t>> values = ReadLongValues(*r);
            if (values.size() == 1 && values[0]) return values[0];
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return std::nullopt;
}

std::string DynamicSymbols(const std::string& program) {
    std::string out;
    const std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(("nm -D --defined-only '" + program + "'").c_str(), "r"),
                                                     pclose);
    if (!pipe) return out;
    std::array<char, 4096> buffer{};
    while (fgets(buffer.data(), int(buffer.size()), pipe.get())) out += buffer.data();
    return out;
}

TEST(Q7ServerPluginRuntime, TheProgramExportsTheEngineEntryAndThePluginAddressesOnly) {
    const std::string symbols = DynamicSymbols(test_support::InBuild(Q7_SERVER_PROGRAM));
    for (const char* entry : {"Q7ExecuteEngineCall", "Q7RegisterPluginAddress", "Q7ReleasePluginAddress"})
        EXPECT_NE(symbols.find(std::string(" T ") + entry + "\n"), std::string::npos) << entry << "\n" << symbols;
    // Nothing else of the program's own: no engine routine is reachable by name.
    EXPECT_EQ(symbols.find("ExecuteMethodChecked"), std::string::npos);
    EXPECT_EQ(symbols.find("CParser"), std::string::npos);
}

TEST(Q7ServerPluginRuntime, AMethodStartedByAClientHasThePluginRunCodeAndCallAMethod) {
    ServedProgram program("q7server-plugin-runtime");
    ASSERT_TRUE(program.Made());
    AddRuntimeMethods(program.Database());
    MakeRuntimeBundle(program.Folder().Join("var/Plugins"));
    const std::string ini = program.Folder().Join("ini");
    std::filesystem::create_directories(ini);
    std::ofstream(ini + "/Q7.INI") << "[Q7_Server]\nDATABASECODE=1\n";
    const uint16_t port = program.Start({"Q7_INI_DIR=" + ini});
    ASSERT_NE(port, 0) << program.Output();
    {
        LoggedInClient client(port);
        ASSERT_TRUE(client.ok) << client.loginStatus;
        const auto launched = client.Request(kExecuteOnServerCode, LaunchBlock("Runner", "Runner", {}));
        ASSERT_TRUE(launched);
        ASSERT_EQ(launched->status, 0);
        const int16_t process = int16_t(ReadLongAnswer(*launched).value_or(0));
        ASSERT_GT(process, 0) << program.Output();
        EXPECT_EQ(AwaitInterprocess(client, process, "vRan"), std::optional<int32_t>(1)) << program.Output();
        // 31 on "1+1", stored by 20.
        EXPECT_EQ(AwaitInterprocess(client, process, "vSum"), std::optional<int32_t>(2));
        // A text that does not parse: no value, the language's error.
        const std::optional<int32_t> bad = AwaitInterprocess(client, process, "vBadError");
        ASSERT_TRUE(bad);
        EXPECT_NE(*bad, 0);
        EXPECT_NE(*bad, -1);
        // The method called by its number on 21.
        EXPECT_EQ(AwaitInterprocess(client, process, "vDoubled"), std::optional<int32_t>(42));
        // The notifier had no owner here: nothing kept, no error.
        EXPECT_EQ(AwaitInterprocess(client, process, "vNotifier"), std::optional<int32_t>(0));
        ASSERT_EQ(client.Request(kSetVariablesCode, SetLongVariable(process, "vStop", kScopeInterprocess, 1))->status, 0);
    }
    EXPECT_EQ(program.Stop(), std::optional<int>(0)) << program.Output();
}

}  // namespace q7server_plugin_runtime
