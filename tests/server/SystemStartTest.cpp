// The start-up sequence: each library's part is installed, the reset takes
// the whole system back to its state at load, and both can run again.
#include "server/SystemStart.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "database/open/LifecycleHooks.h"
#include "database/open/StructureConversion.h"
#include "database/security/SecurityManager.h"
#include "database/structure/FieldHList.h"
#include "engine/core/EngineSecurityHooks.h"
#include "engine/core/Semaphores.h"
#include "engine/lifecycle/ProcessEnd.h"
#include "engine/lifecycle/QuitSequence.h"
#include "engine/objects/EngineBinding.h"
#include "engine/process/ProcessHooks.h"
#include "engine/resources/DamageRegisters.h"
#include "engine/resources/PseudoResManager.h"
#include "engine/resources/ResourceScopes.h"
#include "language/commands/support/errors/ErrorReporters.h"
#include "language/dispatch/CommandTable.h"
#include "language/enginecalls/EngineCallExecutor.h"
#include "language/interpreter/Interpreter.h"
#include "language/interpreter/ValueOperators.h"
#include "language/values/CommandCall.h"
#include "language/values/LangValueOps.h"
#include "language/values/VQ7Variables.h"
#include "platform/toolbox/DebugMessage.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Resources.h"
#include "server/CharacterTables.h"
#include "server/CommandBodies.h"
#include "server/IniOptions.h"
#include "server/NetworkHost.h"
#include "server/OpeningServices.h"
#include "server/SecurityLibrary.h"
#include "server/ServiceMode.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/support/TempFolder.h"
#include "toolbox/intl/registry/VIntlRegistry.h"
#include "toolbox/streams/archive/BlockCodecHooks.h"
#include "toolbox/system/VSystem.h"
#include "toolbox/system/hooks/EngineCallbacks.h"
#include "toolbox/system/hooks/UiHooks.h"
#include "toolbox/system/memory/VMemoryMgr.h"
#include "toolbox/values/BufferByteSwap.h"
#include "toolbox/values/LangArrays.h"

namespace {

// What StartSystem puts in place, one mark per library part; all false at load.
struct Installed {
    bool growZone, engineCallbacks, semaphores, pseudoResources, engineArrays;
    bool byteSwaps, processVariables, interprocess, blockCodecs, uiObjects, sharedBlocks, fieldLists, security;
};

// Nor does the memory manager tell its shared-block reader.
bool SharedBlockReaderInstalled() {
    const SharedBlockReader reader = SetSharedBlockReader(nullptr);
    SetSharedBlockReader(reader);
    return reader != nullptr;
}

// The toolbox tells its array factory only by exchanging it.
const LangArrayFactory* InstalledArrayFactory() {
    const LangArrayFactory* factory = InstallLangArrayFactory(nullptr);
    InstallLangArrayFactory(factory);
    return factory;
}

Installed WhatIsInstalled() {
    return Installed{mac::GetGrowZone() != nullptr,
                     GetEngineCallbacks().yield != nullptr,
                     SemaphoreList() != nullptr,
                     CurrentPseudoResManager() != nullptr,
                     InstalledArrayFactory() != nullptr,
                     InstalledBufferByteSwapInterface() != nullptr,
                     GetProcessHooks().newProcessVariables != nullptr,
                     lang::InterprocessVariables() != nullptr,
                     GetBlockCodecTable() != nullptr,
                     GetUiHooks().newCommand != nullptr,
                     SharedBlockReaderInstalled(),
                     GetHListServices().newList != nullptr,
                     VSecurityManager::Get() != nullptr && GetEngineSecurityHooks().currentUserId != nullptr};
}

void ExpectAll(const Installed& i, bool on) {
    EXPECT_EQ(i.growZone, on);
    EXPECT_EQ(i.engineCallbacks, on);
    EXPECT_EQ(i.semaphores, on);
    EXPECT_EQ(i.pseudoResources, on);
    EXPECT_EQ(i.engineArrays, on);
    EXPECT_EQ(i.byteSwaps, on);
    EXPECT_EQ(i.processVariables, on);
    EXPECT_EQ(i.interprocess, on);
    EXPECT_EQ(i.blockCodecs, on);
    EXPECT_EQ(i.uiObjects, on);
    EXPECT_EQ(i.sharedBlocks, on);
    EXPECT_EQ(i.fieldLists, on);
    EXPECT_EQ(i.security, on);
}

}  // namespace

TEST(SystemStart, StartInstallsEachLibraryAndResetTakesItAllBack) {
    const int32_t handles = mac::LiveHandleCount();
    ExpectAll(WhatIsInstalled(), false);
    for (int round = 0; round < 2; ++round) {
        ASSERT_TRUE(StartSystem()) << round;
        ExpectAll(WhatIsInstalled(), true);
        ResetSystem();
        ExpectAll(WhatIsInstalled(), false);
        EXPECT_EQ(mac::LiveHandleCount(), handles) << round;
    }
}

TEST(SystemStart, TheInterpreterIsWiredAtStartUpAndResetUnwiresIt) {
    ASSERT_TRUE(StartSystem());
    EXPECT_NE(lang::InstalledCommandBody(227), nullptr);
    EXPECT_NE(lang::InstalledInternalOperation(2050), nullptr);
    EXPECT_NE(lang::GetInterpreterHooks().loadMethodTokens, nullptr);
    lang::LangValue two = lang::UndefinedValue(), three = lang::UndefinedValue(), sum;
    lang::SetValueToReal(two, 2);
    lang::SetValueToReal(three, 3);
    EXPECT_EQ(lang::ApplyOperator(two, three, 0, sum, false), 0);
    EXPECT_EQ(sum.Real(lang::kOffPayload), 5.0);
    ResetSystem();
    EXPECT_EQ(lang::InstalledCommandBody(227), nullptr);
    EXPECT_EQ(lang::GetInterpreterHooks().loadMethodTokens, nullptr);
    EXPECT_NE(lang::ApplyOperator(two, three, 0, sum, false), 0);
}

TEST(SystemStart, TheValueCommandsJoinTheCommandTable) {
    ASSERT_TRUE(StartSystem());
    EXPECT_TRUE(shell::InstallCommandBodies());
    for (int16_t number : {8, 12, 16, 17, 98, 393, 533, 605, 676})
        EXPECT_NE(lang::InstalledCommandBody(lang::CommandTraitsOf(number).body), nullptr) << number;
    // 8 through the table: the integer part of -2.5 is -3.
    lang::LangValue argument = lang::UndefinedValue(), result = lang::UndefinedValue();
    lang::SetValueToReal(argument, -2.5);
    lang::SetValueToReal(result, 0);
    lang::LangValue* arguments[] = {&argument};
    lang::CommandCall call;
    call.commandNumber = 8;
    call.result = &result;
    call.arguments = arguments;
    call.argumentCount = 1;
    lang::InstalledCommandBody(8)(call, {});
    EXPECT_EQ(result.Real(lang::kOffPayload), -3.0);
    ResetSystem();
    EXPECT_EQ(lang::InstalledCommandBody(8), nullptr);
}

TEST(SystemStart, TheShellsStartStepsRunHeadlessAndResetForgetsThem) {
    TempFolder folder("start");
    std::ofstream(folder.Path() + "/Q7.INI") << "[All]\nDIB8=1\n";
    ScopedEnvironment ini("Q7_INI_DIR", folder.Path().c_str());
    ScopedEnvironment display("DISPLAY", nullptr);
    ScopedEnvironment wayland("WAYLAND_DISPLAY", nullptr);
    ASSERT_TRUE(StartSystem());
    // The clipboard options of "Q7.INI", the tables, the forced dialect
    // (no mapping file: none) and the built-in network component.
    EXPECT_EQ(shell::GetIniOptions().dibFlags, 0x0400u);
    EXPECT_EQ(shell::CharUpperCase()['a'], 'A');
    EXPECT_EQ(StartupForcedDialect(), -2);
    ASSERT_EQ(CountNetworkComponents(), 1);
    EXPECT_EQ(GetComponentName(1), "TCP/IP v2004");
    // No "Q7SLI.so" beside the test program: no secure sockets.
    EXPECT_EQ(GetSecurityManager(), nullptr);
    // The engine object layer is bound to the executor, with its engine
    // object, the system services and the language registry.
    EXPECT_EQ(GetEngineCallback(), &ExecuteEngineCall);
    EXPECT_NE(GetLayerEngine(), nullptr);
    EXPECT_NE(VSystem::Get(), nullptr);
    EXPECT_NE(GetIntlRegistry(), nullptr);
    ResetSystem();
    EXPECT_FALSE(IsEngineLayerBound());
    EXPECT_EQ(VSystem::Get(), nullptr);
    EXPECT_EQ(GetIntlRegistry(), nullptr);
    EXPECT_EQ(CountNetworkComponents(), 0);
    EXPECT_EQ(shell::GetIniOptions().dibFlags, 0x1000u);
}

TEST(SystemStart, TheLifecycleStagesAreInstalledAndTheConversionLogGoesToTheMaintenanceLog) {
    ASSERT_TRUE(StartSystem());
    const lifecycle::QuitHooks& quit = lifecycle::GetQuitHooks();
    for (const auto hook : {quit.purgeCache, quit.closeSecurityManager, quit.freeCacheZone, quit.closeNetworkComponents,
                            quit.flushVolumes, quit.stopNetworkComponents, quit.closeWindowsOfCaller,
                            quit.releasePackages})
        EXPECT_NE(hook, nullptr);
    EXPECT_NE(lifecycle::GetProcessEndHooks().removePendingRecords, nullptr);
    EXPECT_NE(lifecycle::GetProcessEndHooks().cancelTransaction, nullptr);
    const openfolders::ConversionHooks& conversion = openfolders::GetConversionHooks();
    ASSERT_NE(conversion.appendMaintenanceLog, nullptr);
    EXPECT_NE(conversion.runningAsService, nullptr);
    ASSERT_NE(conversion.loginAsFirstUser, nullptr);
    // The main fiber has no process record: the login gives it no token.
    EXPECT_EQ(conversion.loginAsFirstUser(), openfolders::FirstUserLogin::kNoToken);
    TempFolder folder("lifecycle-log");
    conversion.appendMaintenanceLog(folder.Path(), "Form 5 is damaged: F\r\n \r\n");
    std::string written;
    for (const auto& entry : std::filesystem::directory_iterator(folder.Path())) written += ReadWholeFile(entry.path());
    EXPECT_NE(written.find("Form 5 is damaged: F\r\n \r\n"), std::string::npos) << written;
    ResetSystem();
    EXPECT_EQ(lifecycle::GetQuitHooks().flushVolumes, nullptr);
    EXPECT_EQ(openfolders::GetConversionHooks().appendMaintenanceLog, nullptr);
}

// A data file as its first segment holds it: the header's signature, the
// preferences block's size and address, the block padded with blanks.
std::vector<uint8_t> DataFileWithLink(const std::string& structurePath, uint32_t address) {
    const std::string xml =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><PreferencesQ7><PreferencesDatabase>"
        "<StructurePath>" +
        structurePath + "</StructurePath></PreferencesDatabase></PreferencesQ7>";
    std::vector<uint8_t> file(128 + 256, ' ');
    std::fill(file.begin(), file.begin() + 128, uint8_t(0));
    const uint32_t signature = 0xFEFFFFFF, size = 256;
    std::memcpy(file.data(), &signature, 4);
    std::memcpy(file.data() + 24, &size, 4);
    std::memcpy(file.data() + 28, &address, 4);
    std::memcpy(file.data() + 128, xml.data(), xml.size());
    return file;
}

TEST(SystemStart, ALaunchedDataFileIsFollowedToTheStructureItsLinkNames) {
    ASSERT_TRUE(StartSystem());
    const auto lookup = openfolders::GetLifecycleHooks().structureOfDataFile;
    ASSERT_NE(lookup, nullptr);
    TempFolder folder("launch-data");
    const std::string data = folder.Join("Clinic.Q7D");
    const auto write = [&](const std::vector<uint8_t>& bytes) {
        WriteWholeFile(data, std::string(bytes.begin(), bytes.end()));
    };
    write(DataFileWithLink("/srv/Clinic.Q7B", 128));
    std::string structure;
    EXPECT_TRUE(lookup(data, &structure));
    EXPECT_EQ(structure, "/srv/Clinic.Q7B");
    // Not a data file, a block past the end, a block in another segment.
    std::vector<uint8_t> bad = DataFileWithLink("/srv/Clinic.Q7B", 128);
    bad[0] = 0;
    write(bad);
    EXPECT_FALSE(lookup(data, &structure));
    write(DataFileWithLink("/srv/Clinic.Q7B", 256));
    EXPECT_FALSE(lookup(data, &structure));
    write(DataFileWithLink("/srv/Clinic.Q7B", 128 + 1));
    EXPECT_FALSE(lookup(data, &structure));
    EXPECT_FALSE(lookup(folder.Join("missing.Q7D"), &structure));
    ResetSystem();
}

namespace {

// The data file's resource file the damage registers go to in the next test.
std::string gDamageFile;

TEST(SystemStart, ADamageCodeReportedOnAStoredRecordMarksItInTheRegister) {
    ASSERT_TRUE(StartSystem());
    // A lock code recounts the process's locks in the table (RecordLocks).
    EXPECT_NE(GetErrorReportHooks().updateLockedState, nullptr);
    TempFolder folder("damage-report");
    gDamageFile = folder.Join("Clinic.Q7R");
    SetResourceFileScopeHooks({[] { return true; }, [] { return mac::OpenResourceFile(gDamageFile); },
                               [](int16_t) { mac::CreateResourceFile(gDamageFile); }, [] { return int16_t(-1); }});
    SetErrorDialogsOn(0);
    const auto marked = [](int16_t table) {
        AUseRsrcFile scope(kScopeDataResourceFile, false);
        RecordRegister r{};
        const Handle h = mac::GetResourceFromCurrentFile(kRegisterRecords, table);
        if (h && mac::HandleData(h) && mac::GetHandleSize(h) == int32_t(sizeof r))
            std::memcpy(&r, mac::HandleData(h), sizeof r);
        std::vector<int32_t> out;
        for (int32_t i = 0; i < r.header.count && i < kRecordRegisterCapacity; ++i) out.push_back(r.records[i]);
        return out;
    };
    struct Case {
        int32_t code;
        int16_t table;
        int32_t record;
        bool quiet;
    };
    // A damaged record on table 3 is marked; a quiet report, a number outside
    // the table and no number, on tables 4 to 6, mark nothing.
    for (const Case& c :
         {Case{-10502, 3, 5, false}, Case{-10502, 4, 6, true}, Case{-10503, 5, 7, false}, Case{-10502, 6, -1, false}})
        ReportDatabaseError(1, c.code, c.table, c.record, c.quiet);
    EXPECT_EQ(marked(3), std::vector<int32_t>{5});
    for (int16_t table = 4; table <= 6; ++table) EXPECT_TRUE(marked(table).empty()) << table;
    SetResourceFileScopeHooks({});
    ResetSystem();
    EXPECT_EQ(GetErrorReportHooks().markRecordDamaged, nullptr);
    EXPECT_EQ(GetErrorReportHooks().updateLockedState, nullptr);
}

// The web server, the About box and the picture services answer their
// requests once the system has started: a web server that cannot start (its
// port is taken) answers -1 and says so, a headless About box ends at once, a
// PICT converts to a PICT.
TEST(SystemStart, TheLaterSubsystemsAnswerTheirRequests) {
    ASSERT_TRUE(StartSystem());
    const int taken = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    socklen_t size = sizeof address;
    ASSERT_EQ(::bind(taken, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(taken, 1), 0);
    ASSERT_EQ(::getsockname(taken, reinterpret_cast<sockaddr*>(&address), &size), 0);
    const std::string port = std::to_string(ntohs(address.sin_port));
    ScopedEnvironment webPort("Q7_WEB_PORT", port.c_str());
    std::vector<std::string> log;
    mac::DebugMessageHook old = mac::SetDebugMessageHook([&](std::string_view text) { log.emplace_back(text); });
    EngineBlock start{};
    ExecuteEngineCall(-172, &start);
    mac::SetDebugMessageHook(old);
    EXPECT_EQ(+start.error, -1);
    bool told = false;
    for (const std::string& line : log) told = told || line.find("web server cannot be started") != std::string::npos;
    EXPECT_TRUE(told);
    ::close(taken);
    EngineBlock stop{};
    ExecuteEngineCall(-173, &stop);
    EXPECT_EQ(+stop.error, 0);
    EngineBlock about{};
    ExecuteEngineCall(-220, &about);
    EXPECT_EQ(+about.error, 0);
    const Handle picture = mac::NewHandleClear(20);
    EngineBlock convert{};
    convert.handle = picture;
    convert.param2 = 0x5154494D;  // 'QTIM'
    convert.param3 = 0x50494354;  // 'PICT'
    ExecuteEngineCall(-254, &convert);
    EXPECT_EQ(+convert.error, 0);
    ASSERT_NE(+convert.param1, 0);
    EXPECT_EQ(mac::GetHandleSize(Handle(convert.param1)), 20);
    mac::DisposeHandle(Handle(convert.param1));
    EngineBlock repair{};
    repair.handle = picture;
    ExecuteEngineCall(-562, &repair);
    EXPECT_EQ(+repair.error, 0);
    mac::DisposeHandle(picture);
    ResetSystem();
}

// A plug-in's quit is the stop a signal asks: one stop request waits for
// the engine's next event wait.
TEST(SystemStart, APluginsQuitAsksTheServerToStop) {
    ASSERT_TRUE(StartSystem());
    shell::ResetServiceMode();
    EngineBlock block{};
    ExecuteEngineCall(-136, &block);
    EXPECT_EQ(+block.error, 0);
    ServiceRequest request;
    ASSERT_TRUE(shell::GetPendingServiceRequest(&request));
    EXPECT_EQ(request.code, kServiceRequestStop);
    shell::ResetServiceMode();
    ResetSystem();
}

// The structure's address list reaches the TCP/IP component as patterns:
// the mark, then the Pascal pattern; an empty pattern is skipped and a
// list of another size gives none.
TEST(SystemStart, TheAddressListBecomesAccessPatterns) {
    std::vector<uint8_t> list(3 * 34, 0);
    auto put = [&](size_t entry, char mark, const std::string& pattern) {
        uint8_t* at = list.data() + entry * 34;
        at[0] = uint8_t(mark);
        at[2] = uint8_t(pattern.size());
        std::memcpy(at + 3, pattern.data(), pattern.size());
    };
    put(0, '+', "192.168.*");
    put(1, '-', "");
    put(2, '-', "*");
    EXPECT_EQ(shell::AllowedAddressPatterns(list), (std::vector<std::string>{"+192.168.*", "-*"}));
    list.pop_back();
    EXPECT_TRUE(shell::AllowedAddressPatterns(list).empty());
}

}  // namespace
