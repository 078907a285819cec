// A plug-in of the database's "Plugins" folder that has the real q7server
// run code for it: the program exports the engine's entry and the plug-in
// address entries, a client starts a method on the server that calls the
// plug-in's commands, and their results, stored by the plug-in in
// interprocess variables, are read back by the client.
#include <gtest/gtest.h>

#include <array>
#include <regex>
#include <sys/stat.h>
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
#include "tests/program/RuntimePluginBundle.h"
#include "tests/program/ServedProgram.h"
#include "tests/support/ClientDesignRequests.h"
#include "tests/support/ProcessHarness.h"
#include "tests/support/PluginBundles.h"

// A namespace of its own: the tests of this folder compile in one batch.
namespace q7server_plugin_runtime {

using namespace program_test;
using namespace test_client;

constexpr int16_t kRunnerId = 30200, kDoublerId = 30201, kLoggedId = 30202, kDriverId = 30203, kFailingId = 30204,
                  kCatcherId = 30205, kIntegratorId = 30206, kIdlerId = 30207, kFormulasId = 30208,
                  kShownId = 30209, kTextsId = 30210, kHangingId = 30211;

std::vector<uint8_t> RuntimeMethodEntry(const std::string& name, int16_t id) {
    std::vector<uint8_t> entry(44, 0);
    entry[0] = uint8_t(name.size());
    std::memcpy(entry.data() + 1, name.data(), name.size());
    std::memcpy(entry.data() + 32, &id, 2);
    return entry;
}

// "Runner" calls both commands; "Doubler" (method 2) answers twice its
// parameter; "Logged" runs one command; "Failing" raises an error that its
// error method "Catcher" takes; "Driver" switches the debug log through its
// levels around them, a record saved with the table's trigger and the
// plug-in's command.
const char* const kDriverMethod = R"(<>vStop:=0
Set database parameter([Patients];34;1)
Logged
Failing
Create record([Patients])
Save record([Patients])
Set database parameter([Patients];34;0)
Set database parameter([Patients];34;1)
Compute in plugin
Set database parameter([Patients];34;2)
Compute in plugin
Set database parameter([Patients];34;3)
Compute in plugin
Set database parameter([Patients];34;0)
<>vLogged:=1
While (<>vStop=0)
<>vTurns:=1
End while
)";

// "Integrator" pauses one of two idle processes, brackets a log
// integration around the two processes' states, reads them after it, and
// has the plug-in ask the engine its questions.
const char* const kIntegratorMethod = R"(<>vStop:=0
vA:=New process("Idler";0;"idle a")
vB:=New process("Idler";0;"idle b")
Delay process(Current process;10)
Pause process(vA)
<>vBeforeB:=Process state(vB)
Begin integration in plugin
<>vDuringA:=Process state(vA)
<>vDuringB:=Process state(vB)
End integration in plugin
<>vAfterA:=Process state(vA)
<>vAfterB:=Process state(vB)
Resume process(vA)
Ask the engine in plugin
<>vAsked:=1
While (<>vStop=0)
<>vTurns:=1
End while
)";

// A method naming the table and its fields, for its text to be shown.
const char* const kShownMethod = "[Patients]Weight:=[Patients]Weight+1\nvName:=[Patients]Name";
const char* const kTextsMethod = R"(<>vStop:=0
<>vShow:=0
<>vShown:=0
While (<>vStop=0)
If (<>vShow=1)
<>vShow:=0
Method text in plugin
Text to BLOB(<>vMethodText;vOut;3)
BLOB to document("METHOD";vOut)
<>vShown:=<>vShown+1
End if
Delay process(Current process;1)
End while
)";

void AddRuntimeMethods(const std::string& structure) {
    DatabaseLayout layout;
    // The clinic's first fields, as the methods name them.
    layout.tables = {{"Patients", {{"Name", FieldType::alpha}, {"Weight", FieldType::real}}, "<>vTriggered:=1"}};
    layout.pluginCommands = kRuntimeCommands;
    ASSERT_TRUE(StartSystem());
    {
        ProcessHarness harness;
        ASSERT_EQ(opening::OpenDatabase(structure), 0);
        std::vector<uint8_t> list;
        for (const auto& [name, id] : std::vector<std::pair<std::string, int16_t>>{
                 {"Runner", kRunnerId}, {"Doubler", kDoublerId}, {"Logged", kLoggedId}, {"Driver", kDriverId},
                 {"Failing", kFailingId}, {"Catcher", kCatcherId}, {"Integrator", kIntegratorId},
                 {"Idler", kIdlerId}, {"Formulas", kFormulasId}, {"Shown", kShownId}, {"Texts", kTextsId},
                 {"Hanging", kHangingId}}) {
            const std::vector<uint8_t> entry = RuntimeMethodEntry(name, id);
            list.insert(list.end(), entry.begin(), entry.end());
        }
        ASSERT_EQ(openfolders::WriteSetting(mac::FourCharCode("TPQ7"), 0, list), 0);
        // Opened again, so that the methods may name each other.
        opening::CloseOpenedDatabase();
        ASSERT_EQ(opening::OpenDatabase(structure), 0);
        database_detail::InstallNames(layout);
        // It waits for <>vStop once done, so that its process is there to be read.
        database_detail::StoreMethod(kRunnerId,
                                     "<>vStop:=0\nCompute in plugin\nDouble in plugin\n<>vRan:=1\n"
                                     "While (<>vStop=0)\n<>vTurns:=1\nEnd while\n");
        database_detail::StoreMethod(kDoublerId, "$0:=$1*2\n");
        database_detail::StoreMethod(kLoggedId, "Clear variable(vGone)\n");
        database_detail::StoreMethod(kDriverId, kDriverMethod);
        database_detail::StoreMethod(kFailingId, "On err call(\"Catcher\")\nvBad:=1/\"a\"\n");
        database_detail::StoreMethod(kCatcherId, "<>vCaught:=1\n");
        database_detail::StoreMethod(kIntegratorId, kIntegratorMethod);
        database_detail::StoreMethod(kIdlerId, "While (<>vStop=0)\nDelay process(Current process;1)\nEnd while\n");
        // The plug-in's formula on a record of its own; its text in a document.
        database_detail::StoreMethod(kFormulasId,
                                     "<>vStop:=0\nCreate record([Patients])\n[Patients]Weight:=40\nFormula in plugin\n"
                                     "Text to BLOB(<>vFormulaText;vOut;3)\nBLOB to document(\"FORMULA\";vOut)\n"
                                     "<>vRan:=1\nWhile (<>vStop=0)\n<>vTurns:=1\nEnd while\n");
        // A method the plug-in reads back as text ("Shown", never run), and
        // one that has it do so whenever a client sets <>vShow.
        database_detail::StoreMethod(kShownId, kShownMethod);
        database_detail::StoreMethod(kTextsId, kTextsMethod);
        // Logs a command, then one that does not end before the program is killed.
        database_detail::StoreMethod(kHangingId,
                                     "Set database parameter([Patients];34;1)\nClear variable(vGone)\n<>vHanging:=1\n"
                                     "Delay process(Current process;1000000)\n");
        database_detail::StoreTriggers(layout);
        opening::CloseOpenedDatabase();
    }
    ResetSystem();
}

int CountOf(const std::string& text, const std::string& piece) {
    int n = 0;
    for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++n;
    return n;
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

// The served database with the methods and the plug-in, its code allowed.
class Q7ServerPluginRuntimeProgram : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(program.Made());
        AddRuntimeMethods(program.Database());
        MakeRuntimeBundle(program.Folder().Join("var/Plugins"));
        const std::string ini = program.Folder().Join("ini");
        std::filesystem::create_directories(ini);
        std::ofstream(ini + "/Q7.INI") << "[Q7_Server]\nDATABASECODE=1\n";
        environment = {"Q7_INI_DIR=" + ini};
    }
    ServedProgram program{"q7server-plugin-runtime"};
    std::vector<std::string> environment;
};

TEST_F(Q7ServerPluginRuntimeProgram, AMethodStartedByAClientHasThePluginRunCodeAndCallAMethod) {
    const uint16_t port = program.Start(environment);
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

// A plug-in's formula in the real program: 82 tokenises it against the
// structure, 84 evaluates it on the method's record, 185 writes it back
// with the table's and field's names.
TEST_F(Q7ServerPluginRuntimeProgram, APluginsFormulaIsTokenisedEvaluatedAndWrittenBackWithItsNames) {
    const uint16_t port = program.Start(environment);
    ASSERT_NE(port, 0) << program.Output();
    {
        LoggedInClient client(port);
        ASSERT_TRUE(client.ok) << client.loginStatus;
        const auto launched = client.Request(kExecuteOnServerCode, LaunchBlock("Formulas", "Formulas", {}));
        ASSERT_TRUE(launched);
        const int16_t process = int16_t(ReadLongAnswer(*launched).value_or(0));
        ASSERT_GT(process, 0) << program.Output();
        EXPECT_EQ(AwaitInterprocess(client, process, "vRan"), std::optional<int32_t>(1)) << program.Output();
        EXPECT_EQ(AwaitInterprocess(client, process, "vFormula"), std::optional<int32_t>(81));
        ASSERT_EQ(client.Request(kSetVariablesCode, SetLongVariable(process, "vStop", kScopeInterprocess, 1))->status, 0);
    }
    EXPECT_EQ(program.Stop(), std::optional<int>(0)) << program.Output();
    std::ifstream in(program.Folder().Join("var/FORMULA"), std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, "[Patients]Weight*2+1");
}

// The interprocess variable once it holds want (149 asked until then).
bool AwaitInterprocessValue(LoggedInClient& c, int16_t process, const std::string& name, int32_t want) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < until) {
        const auto r = c.Request(kGetVariablesCode, GetVariables(process, {{name, kScopeInterprocess}}));
        if (!r) return false;
        if (r->status == 0 && ReadLongValues(*r) == std::vector<std::optional<int32_t>>{want}) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

std::string FileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A stored method's text as a plug-in reads it from the structure and has
// the program write it back: the names of its table and fields, and after
// a client renames both in the structure, their new names.
TEST_F(Q7ServerPluginRuntimeProgram, AStoredMethodsTextShowsTheStructuresNamesAsTheyAreNow) {
    using namespace served_clinic;
    const uint16_t port = program.Start(environment);
    ASSERT_NE(port, 0) << program.Output();
    const std::string shown = program.Folder().Join("var/METHOD");
    {
        LoggedInClient client(port);
        ASSERT_TRUE(client.ok) << client.loginStatus;
        const auto launched = client.Request(kExecuteOnServerCode, LaunchBlock("Texts", "Texts", {}));
        ASSERT_TRUE(launched);
        const int16_t process = int16_t(ReadLongAnswer(*launched).value_or(0));
        ASSERT_GT(process, 0) << program.Output();
        ASSERT_TRUE(AwaitInterprocessValue(client, process, "vShown", 0)) << program.Output();
        ASSERT_EQ(client.Request(kSetVariablesCode, SetLongVariable(process, "vShow", kScopeInterprocess, 1))->status, 0);
        ASSERT_TRUE(AwaitInterprocessValue(client, process, "vShown", 1)) << program.Output();
        EXPECT_EQ(FileText(shown), "[Patients]Weight:=[Patients]Weight+1\rvName:=[Patients]Name");

        // The field renamed through the table's new definitions (68), the
        // table through the structure's table names ('WNQ7').
        const uint32_t file = StructureReference(client);
        ASSERT_NE(file, 0u);
        const int16_t id = DefinitionsId(client, file, kPatients);
        std::vector<uint8_t> definitions = StoredResource(client, file, "FIQ7", id);
        ASSERT_EQ(definitions.size(), 30u + 66u * kPatientFields);
        SetWord(definitions.data() + 6, uint16_t(kPatients));
        std::memcpy(FieldRecord(definitions, kWeight), "\x04" "Mass", 5);
        ASSERT_EQ(client.Request(kChangeTableCode, definitions)->status, 0) << program.Output();
        std::vector<uint8_t> names = StoredResource(client, file, "WNQ7", 0);
        ASSERT_GE(names.size(), 32u * kTables);
        std::fill(names.begin(), names.begin() + 32, uint8_t(0));
        std::memcpy(names.data(), "\x07" "Clients", 8);
        ASSERT_EQ(client.Request(kWriteResourceCode, ResourceWrite(file, FourCC("WNQ7"), 0, names))->status, 0);

        ASSERT_EQ(client.Request(kSetVariablesCode, SetLongVariable(process, "vShow", kScopeInterprocess, 1))->status, 0);
        ASSERT_TRUE(AwaitInterprocessValue(client, process, "vShown", 2)) << program.Output();
        EXPECT_EQ(FileText(shown), "[Clients]Mass:=[Clients]Mass+1\rvName:=[Clients]Name");
        ASSERT_EQ(client.Request(kSetVariablesCode, SetLongVariable(process, "vStop", kScopeInterprocess, 1))->status, 0);
    }
    EXPECT_EQ(program.Stop(), std::optional<int>(0)) << program.Output();
}

// The log's sections, one for each "Log level" line, in order.
std::vector<std::string> LevelSections(const std::string& log) {
    std::vector<std::string> sections;
    static const std::regex level("\\] Log level: [0-9]+\r\n");
    for (auto it = std::sregex_iterator(log.begin(), log.end(), level); it != std::sregex_iterator(); ++it) {
        const size_t from = size_t(it->position());
        auto next = std::next(it);
        const size_t to = next == std::sregex_iterator() ? log.size() : size_t(next->position());
        sections.push_back(log.substr(from, to - from));
    }
    return sections;
}

TEST_F(Q7ServerPluginRuntimeProgram, TheDebugLogRecordsWhatRanByLevel) {
    const std::string path = program.Folder().Join("var/Q7DebugLog.txt");
    std::ofstream(path) << "what an earlier run left\n";
    const uint16_t port = program.Start(environment);
    ASSERT_NE(port, 0) << program.Output();
    {
        LoggedInClient client(port);
        ASSERT_TRUE(client.ok) << client.loginStatus;
        const auto launched = client.Request(kExecuteOnServerCode, LaunchBlock("Driver", "Driver", {}));
        ASSERT_TRUE(launched);
        const int16_t process = int16_t(ReadLongAnswer(*launched).value_or(0));
        ASSERT_GT(process, 0) << program.Output();
        EXPECT_EQ(AwaitInterprocess(client, process, "vLogged"), std::optional<int32_t>(1)) << program.Output();
        ASSERT_EQ(client.Request(kSetVariablesCode, SetLongVariable(process, "vStop", kScopeInterprocess, 1))->status, 0);
    }
    EXPECT_EQ(program.Stop(), std::optional<int>(0)) << program.Output();
    std::ifstream in(path, std::ios::binary);
    const std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    struct stat info{};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    // The first opening of the run emptied the file; dates in the C locale.
    // The first line's time is what the start took, which load decides.
    static const std::regex start(
        "^-- Startup on [A-Z][a-z]+day, [A-Z][a-z]+ [0-9]{2}, [0-9]{4} [0-9]{2}:[0-9]{2}:[0-9]{2} [AP]M "
        "\\([0-9-]+\\) --\r\n[0-9]+ \\[[0-9]+\\] Log level: 1\r\n");
    EXPECT_TRUE(std::regex_search(log, start)) << log;
    // The method, its one command ended on its line, the method's end.
    static const std::regex method("[0-9]+ \\[[0-9]+\\] meth: Logged\r\n[0-9]+ \\[[0-9]+\\] \t(\\([0-9]+\\) )?cmd: "
                                   "Clear variable\\.\r\n[0-9]+ \\[[0-9]+\\] end_meth\r\n");
    EXPECT_TRUE(std::regex_search(log, method)) << log;
    // The error method's call around its run.
    static const std::regex handler("[0-9]+ \\[[0-9]+\\] onErrCall\r\n[0-9]+ \\[[0-9]+\\] meth: Catcher\r\n"
                                    "[0-9]+ \\[[0-9]+\\] end_meth\r\n[0-9]+ \\[[0-9]+\\] end_onErrCall\r\n");
    EXPECT_TRUE(std::regex_search(log, handler)) << log;
    // The table's trigger inside the command that saves the record.
    static const std::regex trigger("\t(\\([0-9]+\\) )?cmd: Save record\r\n[0-9]+ \\[[0-9]+\\] trigger: Patients;1\r\n"
                                    "[0-9]+ \\[[0-9]+\\] end_trigger\r\n");
    EXPECT_TRUE(std::regex_search(log, trigger)) << log;
    // Stopped and started again: appended after an empty line.
    EXPECT_EQ(CountOf(log, "-- Startup on "), 2) << log;
    EXPECT_NE(log.find("\r\n\r\n-- Startup on "), std::string::npos) << log;
    const std::vector<std::string> sections = LevelSections(log);
    ASSERT_EQ(sections.size(), 4u) << log;
    // Level 1 and 3 alike: the plug-in's command, no engine call of it.
    for (size_t i : {size_t(1), size_t(3)}) {
        EXPECT_NE(sections[i].find("\tplugInName: Runtime; cmd: Compute in plugin.\r\n"), std::string::npos)
            << sections[i];
        EXPECT_EQ(sections[i].find("externCall"), std::string::npos) << sections[i];
        EXPECT_EQ(sections[i].find("packMsg"), std::string::npos) << sections[i];
    }
    EXPECT_NE(sections[2].find("plugInName: Runtime; externCall: -31.\r\n"), std::string::npos) << sections[2];
    EXPECT_NE(sections[2].find("plugInName: Runtime; externCall: -20.\r\n"), std::string::npos) << sections[2];
}

// The program killed (SIGKILL) while a command runs: the command's line is
// in the debug log from its start, after the lines of the commands before
// it with their ".", and nothing follows it.
TEST_F(Q7ServerPluginRuntimeProgram, AKilledProgramLeavesTheRunningCommandsLineInTheDebugLog) {
    const std::string path = program.Folder().Join("var/Q7DebugLog.txt");
    const uint16_t port = program.Start(environment);
    ASSERT_NE(port, 0) << program.Output();
    LoggedInClient client(port);
    ASSERT_TRUE(client.ok) << client.loginStatus;
    const auto launched = client.Request(kExecuteOnServerCode, LaunchBlock("Hanging", "Hanging", {}));
    ASSERT_TRUE(launched);
    const int16_t process = int16_t(ReadLongAnswer(*launched).value_or(0));
    ASSERT_GT(process, 0) << program.Output();
    ASSERT_EQ(AwaitInterprocess(client, process, "vHanging"), std::optional<int32_t>(1)) << program.Output();
    // The process waits inside the command from here on.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (FileText(path).find("cmd: Delay process") == std::string::npos && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    program.Kill();
    const std::string log = FileText(path);
    EXPECT_EQ(log.find('\0'), std::string::npos);
    // Its argument, "Current process", is a command of its own, run before it.
    static const std::regex last("\tcmd: Clear variable\\.\r\n[0-9]+ \\[[0-9]+\\] \t(\\([0-9]+\\) )?"
                                 "cmd: Current process\\.\r\n[0-9]+ \\[[0-9]+\\] \t(\\([0-9]+\\) )?"
                                 "cmd: Delay process$");
    EXPECT_TRUE(std::regex_search(log, last)) << log;
}

// A process paused before the integration began is still paused after it
// ended; one running before is held for its length and goes on after.
// The plug-in's questions: the preferences file's path and name agree, the
// table's load group is everybody's, a table that is none answers 0 and a
// group number the request does not know is left; no table set was sent;
// no compiled method is known.
TEST_F(Q7ServerPluginRuntimeProgram, AnIntegrationHoldsTheProcessesAndLeavesThePausedOnesPaused) {
    const uint16_t port = program.Start(environment);
    ASSERT_NE(port, 0) << program.Output();
    {
        LoggedInClient client(port);
        ASSERT_TRUE(client.ok) << client.loginStatus;
        const auto launched = client.Request(kExecuteOnServerCode, LaunchBlock("Integrator", "Integrator", {}));
        ASSERT_TRUE(launched);
        const int16_t process = int16_t(ReadLongAnswer(*launched).value_or(0));
        ASSERT_GT(process, 0) << program.Output();
        ASSERT_EQ(AwaitInterprocess(client, process, "vAsked"), std::optional<int32_t>(1)) << program.Output();
        const auto value = [&](const char* name) { return AwaitInterprocess(client, process, name).value_or(-999); };
        constexpr int32_t kPaused = 5;
        EXPECT_EQ(value("vIntegration"), 0);
        EXPECT_NE(value("vBeforeB"), kPaused);
        EXPECT_EQ(value("vDuringA"), kPaused);
        EXPECT_EQ(value("vDuringB"), kPaused);
        EXPECT_EQ(value("vAfterA"), kPaused);
        EXPECT_NE(value("vAfterB"), kPaused);
        EXPECT_EQ(value("vPrefs"), 1);
        EXPECT_EQ(value("vLoadGroup"), 1);
        EXPECT_EQ(value("vNoTable"), 0);
        EXPECT_EQ(value("vOtherGroup"), 7);
        EXPECT_EQ(value("vTableClear"), 1);
        EXPECT_EQ(value("vCompiled"), -1);
        ASSERT_EQ(client.Request(kSetVariablesCode, SetLongVariable(process, "vStop", kScopeInterprocess, 1))->status, 0);
    }
    EXPECT_EQ(program.Stop(), std::optional<int>(0)) << program.Output();
}

}  // namespace q7server_plugin_runtime
