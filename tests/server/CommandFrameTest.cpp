// The command frame as the start-up sequence wires it: a bracketed document
// command runs in the structure file's folder and leaves the caller's
// default folder as it was, also when that folder cannot be opened; the
// executor's record deletion and progress switch reach the layers above;
// its save and pack reach the write path; a process's end chains the
// clean-up installed before it.
#include "server/CommandFrame.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "engine/objects/EngineBlock.h"
#include "engine/process/ProcessHooks.h"
#include "engine/records/RecordStore.h"
#include "engine/records/TableEntries.h"
#include "engine/resources/PseudoResFile.h"
#include "engine/resources/PseudoResManager.h"
#include "language/compiled/RuntimeRoutines.h"
#include "language/dispatch/CommandDispatcher.h"
#include "language/dispatch/CommandTable.h"
#include "language/enginecalls/EngineCallExecutor.h"
#include "language/enginecalls/RecordRequests.h"
#include "language/values/LangValueOps.h"
#include "platform/toolbox/FileManager.h"
#include "server/SystemStart.h"
#include "tests/support/RecordStateWorld.h"
#include "tests/support/TempFolder.h"

namespace {

lang::FolderRef gInsideBody;

void RunNegated(int16_t number) {
    lang::SetCurrentCommandNumber(int16_t(-number));
    lang::DispatchCommand(nullptr, 0);
}

TEST(CommandFrame, ABracketedCommandRunsInTheStructureFolderAndLeavesTheCallersAsItWas) {
    ASSERT_TRUE(StartSystem());
    TempFolder folder("frame-structure");
    ASSERT_TRUE(folder.Ok());
    const std::string inner = folder.Join("base");
    std::filesystem::create_directory(inner);
    mac::FSSpec location;
    ASSERT_EQ(mac::GetToolboxSpecFromPath((inner + "/clinic.Q7B").c_str(), &location), mac::fnfErr);
    CPseudoResFile file(location, true);
    SetStructureFile(&file);
    ASSERT_TRUE(lang::InstallCommandBody(
        39, [](lang::CommandCall&, std::span<const int32_t>) { gInsideBody = lang::ProcessDefaultFolder(); }));
    const lang::FolderRef caller{0, 12345};
    lang::SetProcessDefaultFolder(caller);
    RunNegated(39);
    EXPECT_EQ(gInsideBody, (lang::FolderRef{location.vRefNum, location.parID}));
    EXPECT_EQ(lang::ProcessDefaultFolder(), caller);
    // The same through the bracket's own calls.
    lang::FolderRef saved;
    shell::EnterStructureFolder(saved);
    EXPECT_EQ(lang::ProcessDefaultFolder(), (lang::FolderRef{location.vRefNum, location.parID}));
    shell::LeaveStructureFolder(saved);
    EXPECT_EQ(lang::ProcessDefaultFolder(), caller);
    // A folder that cannot be opened leaves the default folder alone.
    std::filesystem::remove_all(inner);
    gInsideBody = lang::FolderRef{};
    RunNegated(39);
    EXPECT_EQ(gInsideBody, caller);
    EXPECT_EQ(lang::ProcessDefaultFolder(), caller);
    SetStructureFile(nullptr);
    lang::SetProcessDefaultFolder(lang::FolderRef{});
}

TEST(CommandFrame, TheExecutorsHooksReachTheDispatcherAndTheInterpreter) {
    ASSERT_TRUE(StartSystem());
    EXPECT_NE(GetRecordRequestHooks().deleteRecord, nullptr);
    // No record access is installed: a deletion is refused with an error.
    EXPECT_NE(GetRecordRequestHooks().deleteRecord(1, 0), 0);
    EngineFrame frame;
    frame.block.param1 = 0;
    ExecuteEngineCall(-57, &frame.block);
    EXPECT_EQ(lang::CurrentLanguageState().progressOff, 1);
    frame.block.param1 = 1;
    ExecuteEngineCall(-57, &frame.block);
    EXPECT_EQ(lang::CurrentLanguageState().progressOff, 0);
    // The compiled runtime is registered with the dispatcher and its
    // routines reach the dispatcher and the field commands.
    const lang::DispatcherServices& services = lang::GetDispatcherServices();
    ASSERT_NE(services.compiledCodeRunning, nullptr);
    EXPECT_FALSE(services.compiledCodeRunning());  // no compiled code loaded
    EXPECT_NE(services.compiledRequest, nullptr);
    EXPECT_NE(compiled::GetRoutineHooks().dispatchCommand, nullptr);
    EXPECT_NE(compiled::GetRoutineHooks().fieldValue, nullptr);
    lang::LangValue node = lang::UndefinedValue(), value = lang::UndefinedValue();
    EXPECT_FALSE(compiled::GetRoutineHooks().fieldValue(false, node, value));  // no field resolves
    ResetSystem();
    EXPECT_EQ(GetRecordRequestHooks().deleteRecord, nullptr);
    EXPECT_EQ(compiled::GetRoutineHooks().fieldValue, nullptr);
}

int gCleanUps = 0;

TEST(CommandFrame, AProcessEndGoesOnToTheCleanUpInstalledBeforeAndAResetTakesItOut) {
    const ProcessHooks saved = GetProcessHooks();
    ProcessHooks hooks = saved;
    hooks.endProcessCleanup = [](int16_t) { ++gCleanUps; };
    SetProcessHooks(hooks);
    gCleanUps = 0;
    shell::InstallCommandFrame();
    shell::InstallCommandFrame();  // installed once: the chain never loops back
    ASSERT_NE(GetProcessHooks().endProcessCleanup, hooks.endProcessCleanup);
    GetProcessHooks().endProcessCleanup(3);
    EXPECT_EQ(gCleanUps, 1);
    shell::ResetCommandFrame();
    EXPECT_EQ(GetProcessHooks().endProcessCleanup, hooks.endProcessCleanup);
    SetProcessHooks(saved);
    SetRecordRequestHooks({});
}

TEST(CommandFrame, SaveAndPackRequestsGoThroughTheWritePath) {
    constexpr int16_t kT = RecordStateWorld::kTable;
    RecordStateWorld world;
    SetTableFreeHead(kT, kEmptyFreeChain);
    StartRecordTables();
    shell::InstallCommandFrame();
    const RecordRequestHooks& requests = GetRecordRequestHooks();
    ASSERT_NE(requests.saveRecord, nullptr);
    ASSERT_NE(requests.packRecord, nullptr);
    TableSelectionEntry& e = *TableEntryOf(kT);
    int16_t error = 1;
    EXPECT_EQ(requests.packRecord(kT, &error), 0u);  // nothing loaded: no handle, no error
    EXPECT_EQ(error, 0);

    LoadRecordAsCurrent(kNewRecord, kT, false, false, 0, 0, 0);
    FieldValue v;
    v.number = 42;
    SetRecordFieldValue(RecordStateWorld::Definitions(), e.recordBuffer, RecordStateWorld::kLongField, v);
    e.modified = 1;
    EXPECT_EQ(requests.saveRecord(kT), 0);
    EXPECT_EQ(e.currentRecord, 0);
    EXPECT_NE(FindCachedRecord(0, kT), 0u);
    const Handle packed = requests.packRecord(kT, &error);
    ASSERT_NE(packed, 0u);
    EXPECT_EQ(error, 0);
    EXPECT_EQ(mac::GetHandleSize(packed), PackedRecordImageSize(RecordStateWorld::Definitions(), e.recordBuffer));
    mac::DisposeHandle(packed);

    // A record another process holds is refused with the store's code.
    e.lockedElsewhere = 1;
    e.modified = 1;
    EXPECT_NE(requests.saveRecord(kT), 0);
    e.lockedElsewhere = 0;
    UnloadCurrentRecord(kT);
    TableRuntimeEntry& runtime = AddressTableWorld::World().runtime;
    if (runtime.pending.entries) mac::DisposeHandle(runtime.pending.entries);
    runtime.pending = PendingRecordList{};
    shell::ResetCommandFrame();
    SetRecordRequestHooks({});
}

}  // namespace
