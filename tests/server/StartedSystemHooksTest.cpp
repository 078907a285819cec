// The started system on a database it made and opened, as the program has
// them: a table's save trigger runs from its stored method; a plug-in's
// formula is tokenised, evaluated on the current record and written back
// with the table's and field's names; a field a plug-in marks indexed is
// queued for its build; the structure's modules answer which methods have
// code; the cache process carries the system token; a plug-in reads what
// the engine reports about itself and totals a field through the commands;
// an index error names the index's table and field; when memory runs
// short the web server's cache is emptied and its idle processes end.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "database/open/NewDatabase.h"
#include "database/open/SettingResources.h"
#include "database/opening/OpenDatabase.h"
#include "database/opening/StructureLoading.h"
#include "database/security/SecurityManager.h"
#include "database/structure/StructureState.h"
#include "database/structure/TableDefinitions.h"
#include "design/environment/MethodTokens.h"
#include "engine/cache/CacheProcess.h"
#include "engine/core/CheckedMemory.h"
#include "engine/index/IndexAccess.h"
#include "engine/index/IndexingProcess.h"
#include "engine/objects/EngineBlock.h"
#include "engine/query/Queries.h"
#include "engine/records/RecordAddressTables.h"
#include "engine/records/RecordCaches.h"
#include "engine/resources/ModuleManager.h"
#include "language/enginecalls/EngineCallExecutor.h"
#include "language/values/CommandLookups.h"
#include "platform/toolbox/FourCharCode.h"
#include "platform/toolbox/ObjectRegistry.h"
#include "reports/PrintingState.h"
#include "server/LanguageServices.h"
#include "server/ShellServices.h"
#include "server/SystemStart.h"
#include "tests/support/MethodRunner.h"
#include "tests/support/TempFolder.h"
#include "toolbox/upper/UpperLayerServices.h"
#include "web/PageCache.h"
#include "web/WebProcess.h"
#include "web/WebServer.h"

namespace started_system_hooks_test {
namespace {

using namespace method_runner;

constexpr int16_t kTriggerMethodId = 2001;
constexpr int16_t kName = 1, kAge = 2, kVisits = 3;

std::vector<uint8_t> MethodBytes(const std::string& text) {
    std::vector<CodeHandle> codes;
    for (const std::string& line : SplitLines(text)) codes.push_back(ParseLine(line));
    const std::vector<Handle> handles(codes.begin(), codes.end());
    std::vector<uint8_t> bytes = design::MethodResourceFromLines(handles);
    for (CodeHandle c : codes) mac::DisposeHandle(c);
    return bytes;
}

// Runs method text in the current process, as a method of the started system.
void RunLines(const std::string& text) {
    std::vector<CodeHandle> codes;
    for (const std::string& line : SplitLines(text)) codes.push_back(ParseLine(line));
    const Handle lines = LineList(codes);
    const Handle parameters = NewParameterArray();
    CallMethod(lines, int16_t(-int16_t(codes.size())), 0, 0, 0, 0, 0, -1, parameters, 0);
    LangValue none;
    FinishParameterArray(parameters, 0, &none);
    ClearValue(none);
    DisposeLineList(lines, codes.size());
    EXPECT_EQ(PendingRuntimeError(), 0) << text;
}

double Number(const char* name) {
    LangValue v;
    GetVariable(kScopeInterprocess, *PName(name), &v, 0);
    return v.Kind() == kKindReal ? v.Real(kOffPayload) : v.Kind() == kKindLongint ? v.I32(kOffPayload) : -1;
}

class StartedSystemHooks : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(StartSystem());
        ASSERT_EQ(openfolders::CreateNewDatabase({}, true, fFolder.Join("Clinic"), 0), 0);
        int16_t field = 0;
        const int16_t file = opening::StructurePseudoFile();
        ASSERT_EQ(structure::CreateTableDefinition(file, *PName("Patients"), false, true, 10, 10, &fTable), 0);
        ASSERT_EQ(structure::AddFieldDefinition(file, *PName("Name"), fTable, 0, 0, 20, 0, &field), 0);
        ASSERT_EQ(structure::AddFieldDefinition(file, *PName("Age"), fTable, 0, 9, 0, 0, &field), 0);
        ASSERT_EQ(structure::AddFieldDefinition(file, *PName("Visits"), fTable, 0, 9, 0, 0, &field), 0);
        Reopen();
    }
    void TearDown() override {
        // Outside a cache zone the table's cached records and address
        // pages are plain handles that closing leaves.
        DisposeRecordCache(fTable);
        DropAddressTableMemory(fTable);
        opening::CloseOpenedDatabase();
        ResetSystem();
    }
    void Reopen() {
        opening::CloseOpenedDatabase();
        ASSERT_EQ(opening::OpenDatabase(fFolder.Join("Clinic.Q7B")), 0);
    }
    // The table's stored definitions get a method and its save trigger.
    void GiveTableASaveTrigger(const std::string& text) {
        ASSERT_EQ(openfolders::WriteSetting(design::kMethodResourceType, kTriggerMethodId, MethodBytes(text)), 0);
        TableListEntry entry{};
        ASSERT_TRUE(structure::GetTableListEntry(fTable, &entry));
        std::vector<uint8_t> bytes;
        ASSERT_TRUE(openfolders::ReadSetting(structure::kDefinitionsType, entry.definitionsId, &bytes));
        TableDefinition header{};
        std::memcpy(&header, bytes.data(), sizeof header);
        header.reserved2 = kTriggerMethodId;
        header.triggerOnSaveNew = 1;
        std::memcpy(bytes.data(), &header, sizeof header);
        ASSERT_EQ(openfolders::WriteSetting(structure::kDefinitionsType, entry.definitionsId, bytes), 0);
        Reopen();
    }

    TempFolder fFolder{"startedhooks"};
    int16_t fTable = 0;
    ProcessHarness fHarness;
    Processes fProcesses{fHarness};
};

TEST_F(StartedSystemHooks, TheTablesSaveTriggerRunsFromItsStoredMethod) {
    GiveTableASaveTrigger("[Patients]Visits:=[Patients]Age+1");
    fProcesses.Run([] {
        RunLines("Create record([Patients])\n[Patients]Name:=\"Ann\"\n[Patients]Age:=40\nSave record([Patients])\n"
                 "Unload record([Patients])\nAll records([Patients])\n<>vVisits:=[Patients]Visits");
    });
    EXPECT_EQ(Number("vVisits"), 41);
}

// What a plug-in does with a formula: 82 tokenises it (names resolved
// against the structure), 84 evaluates it on the process's current
// record, 185 gives its text back with the names as the structure has
// them; a formula naming what the structure lacks gives no tokens.
TEST_F(StartedSystemHooks, AFormulaIsTokenisedEvaluatedAndWrittenBackWithItsNames) {
    fProcesses.Run([] {
        RunLines("Create record([Patients])\n[Patients]Age:=40");
        const char* const formula = "[Patients]Age*2+1";
        EngineFrame tokenize;
        tokenize.block.handle = mac::NewHandle(int32_t(std::strlen(formula)));
        std::memcpy(mac::HandleData(tokenize.block.handle), formula, std::strlen(formula));
        ExecuteEngineCall(-82, &tokenize.block);
        const Handle tokens = Handle(uint32_t(tokenize.block.param1));
        ASSERT_NE(tokens, Handle(0));

        LangValue result;
        const uint32_t resultId = mac::RegisterPointer(&result);
        EngineFrame run;
        run.block.handle = tokens;
        run.block.param1 = int32_t(resultId);
        run.block.nativeReals = 1;  // the real as the engine holds it, not the 10-byte form
        ExecuteEngineCall(-84, &run.block);
        EXPECT_EQ(+run.block.error, 0);
        ASSERT_EQ(result.Kind(), kKindReal);
        EXPECT_EQ(result.Real(kOffPayload), 81);
        mac::UnregisterPointer(resultId);

        EngineFrame text;
        text.block.param1 = int32_t(tokens);
        ExecuteEngineCall(-185, &text.block);
        EXPECT_EQ(+text.block.error, 0);
        const Handle textHandle = text.block.handle;
        ASSERT_NE(textHandle, Handle(0));
        const std::string written(reinterpret_cast<const char*>(mac::HandleData(textHandle)),
                                  size_t(mac::GetHandleSize(textHandle)));
        EXPECT_EQ(written, "[Patients]Age*2+1");
        mac::DisposeHandle(textHandle);
        mac::DisposeHandle(tokens);

        const char* const unknown = "[Doctors]Age";
        EngineFrame refused;
        refused.block.handle = mac::NewHandle(int32_t(std::strlen(unknown)));
        std::memcpy(mac::HandleData(refused.block.handle), unknown, std::strlen(unknown));
        ExecuteEngineCall(-82, &refused.block);
        EXPECT_EQ(+refused.block.param1, 0);
        mac::DisposeHandle(tokenize.block.handle);
        mac::DisposeHandle(refused.block.handle);
    });
}

TEST_F(StartedSystemHooks, AFieldAPluginMarksIndexedIsQueuedForItsBuild) {
    ASSERT_TRUE(IndexRequests().empty());
    const Handle loaded = structure::TableDefinitions(fTable);
    ASSERT_NE(loaded, Handle(0));
    Handle plugin = loaded;
    ASSERT_EQ(mac::HandToHand(&plugin), mac::noErr);
    FieldDefinition age{};
    ASSERT_TRUE(structure::ReadFieldDefinition(plugin, kAge, &age));
    age.attributes |= kFieldIndexed;
    structure::WriteFieldDefinition(plugin, kAge, age);
    ASSERT_EQ(structure::InstallTableDefinition(plugin), 0);
    mac::DisposeHandle(plugin);
    ASSERT_EQ(IndexRequests().size(), 1u);
    EXPECT_EQ(IndexRequests()[0].path.Table(), fTable);
    EXPECT_EQ(IndexRequests()[0].path.Field(), kAge);
    EXPECT_EQ(IndexRequests()[0].kind, kCreateIndexRequest);
}

// The method list's code is present for the name look-ups that take only
// methods with code (the structure has no modules that hide any).
TEST_F(StartedSystemHooks, TheStructuresModulesAnswerWhichMethodsHaveCode) {
    std::vector<uint8_t> list(kMethodEntrySize, 0);
    const PName name("Twice");
    std::memcpy(list.data() + kMethodOffName, name.bytes, size_t(name.bytes[0]) + 1);
    std::memcpy(list.data() + kMethodOffId, &kTriggerMethodId, 2);
    ASSERT_EQ(openfolders::WriteSetting(mac::FourCharCode("TPQ7"), 0, list), 0);
    ASSERT_EQ(openfolders::WriteSetting(design::kMethodResourceType, kTriggerMethodId, MethodBytes("$0:=$1*2")), 0);
    Reopen();
    ASSERT_NE(CurrentModuleMgr(), nullptr);
    EXPECT_EQ(FindMethodByName(opening::ProjectMethodNames(), opening::ProjectMethodCount(), *name, false), 1);
    opening::CloseOpenedDatabase();
    EXPECT_EQ(CurrentModuleMgr(), nullptr);
}

// 56 names the open database, its data file and the program's folder; 510
// runs the aggregate commands on a field of the selection; 23 names no
// package outside a package's call; 164 refuses the old platform interface
// to a structure of the current version.
TEST_F(StartedSystemHooks, APluginReadsTheEnginesStateAndTotalsAField) {
    fProcesses.Run([this] {
        EngineFrame info;
        ExecuteEngineCall(-56, &info.block);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(info.block.name + 1), info.block.name[0]), "Clinic.Q7B");
        EXPECT_NE(info.block.recordNumber, 0);
        EXPECT_EQ(uint32_t(info.block.handle) & (1u << 30), 0u);
        EXPECT_NE(uint32_t(info.block.param1) & (1u << 28), 0u);
        EXPECT_EQ(uint32_t(info.block.param1) & (1u << 27), 0u);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(info.block.stringValue + 1), info.block.stringValue[0]),
                  std::filesystem::path(shell::ProgramFolderPath()).filename().string());
        RunLines("Create record([Patients])\n[Patients]Age:=40\nSave record([Patients])\n"
                 "Create record([Patients])\n[Patients]Age:=52\nSave record([Patients])\nAll records([Patients])");
        struct Case {
            int32_t command;
            double value;
        };
        for (const Case& c : {Case{1, 92}, Case{2, 46}, Case{3, 52}, Case{4, 40}, Case{5, 0}}) {
            EngineFrame total;
            total.block.param1 = c.command;
            total.block.tableNumber = fTable;
            total.block.fieldNumber = kAge;
            ExecuteEngineCall(-510, &total.block);
            EXPECT_EQ(total.block.realValue, c.value) << c.command;
        }
        EXPECT_EQ(PendingRuntimeError(), 0);
        EngineFrame package;
        package.block.param1 = -1;
        ExecuteEngineCall(-23, &package.block);
        EXPECT_EQ(+package.block.param1, 0);
        EngineFrame platform;
        ExecuteEngineCall(-164, &platform.block);
        EXPECT_EQ(+platform.block.param1, -1);
    });
}

TEST_F(StartedSystemHooks, AnIndexErrorNamesTheTableAndFieldOfTheIndexInUse) {
    uint8_t names[256] = {};
    shell::CurrentIndexEntryNames(names);
    EXPECT_EQ(names[0], 0);
    IndexFieldPath path;
    path.words[0] = kAge;
    path.words[1] = fTable;
    const int16_t index = AddIndexEntry(uint8_t(::FieldType::longInteger), 0, path);
    ASSERT_GT(index, 0);
    const int16_t saved = CurrentIndexAccess().index;
    CurrentIndexAccess().index = index;
    shell::CurrentIndexEntryNames(names);
    CurrentIndexAccess().index = saved;
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(names + 1), names[0]), "[Patients]Age");
}

TEST_F(StartedSystemHooks, TheCacheProcessActsWithTheSystemToken) {
    const int16_t cache = StartCacheProcess();
    ASSERT_NE(cache, 0);
    ASSERT_TRUE(fHarness.RunUntil([&] { return GetProcessRecordByNumber(cache) != nullptr; }, 1000));
    ASSERT_TRUE(fHarness.RunUntil(
        [&] { return ProcessToken(GetProcessRecordByNumber(cache)) != nullptr; }, 1000));
    VSecurityToken* token = ProcessToken(GetProcessRecordByNumber(cache));
    EXPECT_NE(dynamic_cast<VSecurityToken_System*>(token), nullptr);
    RequestCacheProcessQuit(true);
    ASSERT_TRUE(fHarness.RunUntil([&] { return !IsProcessAlive(cache); }, 100000));
}

TEST_F(StartedSystemHooks, WhenMemoryRunsShortTheWebCacheEmptiesAndIdleWebProcessesEnd) {
    web::PageCache& cache = web::ThePageCache();
    cache.Reset(100000, true);
    cache.Insert("a.html", 0, std::string(1000, 'a'), 0);
    ASSERT_EQ(cache.Count(), 1);
    bool askedAsWeb = false, ended = false;
    const int16_t idle = fHarness.Launch([&] {
        const int16_t me = int16_t(GetCurrentProcessNumber());
        web::AddWebProcessState(me).idleWaiting = true;
        askedAsWeb = GetQueryHooks().isWebProcess() && GetEngineCallHooks().isWebProcess();
        while (!web::ProcessAskedToEnd()) YieldAbsolute();
        ended = true;
        web::ForgetWebProcessState(me);
    });
    ASSERT_GT(idle, 0);
    ASSERT_TRUE(fHarness.RunUntil([] { return web::CountIdleWebProcesses() == 1; }));
    EXPECT_TRUE(askedAsWeb);
    EXPECT_FALSE(GetQueryHooks().isWebProcess());
    // More than anything can give: every stage runs; the reserve stays.
    MemoryReserveState& reserve = ReserveState();
    const uint8_t savedSwitch = reserve.emergencyReserveSwitch;
    reserve.emergencyReserveSwitch = 0;
    EXPECT_GE(GrowZone(1 << 30), 1000);
    reserve.emergencyReserveSwitch = savedSwitch;
    EXPECT_EQ(cache.Count(), 0);
    EXPECT_EQ(web::CountIdleWebProcesses(), 0);
    EXPECT_TRUE(fHarness.RunUntil([&] { return ended; }));
    cache.Reset(0, false);
}

// A process that holds the printer with a page open shows a job to the
// engine's requests; before another part takes the screen its job is
// ended, the printer freed and `OK` told (no spooler here: 0). A job of
// another process is left alone.
TEST_F(StartedSystemHooks, ARunningProcessesPrintJobIsSeenAndEndedBeforeTheScreenIsTaken) {
    struct Holder final : PrintProcess {
        explicit Holder(int16_t n) : number(n) {}
        int16_t Number() const override { return number; }
        bool StopRequested() const override { return true; }
        void SetStatus(int16_t) override {}
        void SleepAndYield() override {}
        int16_t number;
    };
    PrintingState& s = ThePrintingState();
    bool sawJob = false, freed = false, otherKept = false;
    double ok = -1;
    const int16_t printing = fHarness.Launch([&] {
        Holder me{static_cast<int16_t>(GetCurrentProcessNumber())};
        OpenPrinterForProcess(me);
        OpenPrintPage(me, &s.printPort);
        sawJob = GetEngineCallHooks().printJobOpen();
        upper::GetUpperLayerServices().finishPrintJobIfOwner(nullptr);
        freed = s.owner == 0 && s.printPort == nullptr && !GetEngineCallHooks().printJobOpen();
        LangValue v;
        GetVariable(kScopeProcess, *PName("OK"), &v, 0);
        ok = v.Kind() == kKindReal ? v.Real(kOffPayload) : v.Kind() == kKindLongint ? v.I32(kOffPayload) : -1;
        Holder other{static_cast<int16_t>(me.number + 1)};
        OpenPrinterForProcess(other);
        OpenPrintPage(other, &s.printPort);
        upper::GetUpperLayerServices().finishPrintJobIfOwner(nullptr);
        otherKept = s.owner == other.number;
        EndPrintJob(other);
    });
    ASSERT_GT(printing, 0);
    ASSERT_TRUE(fHarness.RunUntil([&] { return !IsProcessAlive(printing); }));
    EXPECT_TRUE(sawJob);
    EXPECT_TRUE(freed);
    EXPECT_EQ(ok, 0);
    EXPECT_TRUE(otherKept);
    EXPECT_EQ(s.owner, 0);
    ResetPrintingState();
}

}  // namespace
}  // namespace started_system_hooks_test
