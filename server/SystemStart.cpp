// The start-up and reset sequences (see SystemStart.h).
#include "server/SystemStart.h"

#include <span>

#include "database/open/EngineFolders.h"
#include "database/properties/SortTableSelection.h"
#include "database/security/SecurityStart.h"
#include "database/structure/FieldHList.h"
#include "database/structure/StructureStart.h"
#include "database/structure/TableTitles.h"
#include "design/debugger/DebuggerStart.h"
#include "design/environment/MethodTokens.h"
#include "design/environment/ResourceStringRefs.h"
#include "engine/core/EngineStart.h"
#include "engine/datafile/DataFileSpace.h"
#include "engine/records/RecordAddressTables.h"
#include "engine/records/RecordBuffers.h"
#include "engine/support/StartupObjects.h"
#include "forms/misc/ValueOperators.h"
#include "forms/objects/HierarchicalLists.h"
#include "language/commands/ArrayCommands.h"
#include "language/dispatch/CommandDispatcher.h"
#include "language/dispatch/CommandTable.h"
#include "language/enginecalls/EngineCallsStart.h"
#include "language/interpreter/Interpreter.h"
#include "language/interpreter/InterpreterStart.h"
#include "language/parser/LanguageStart.h"
#include "platform/os/OsStart.h"
#include "platform/toolbox/ToolboxLayerStart.h"
#include "server/ShellServices.h"
#include "server/TableFormInfo.h"
#include "toolbox/streams/archive/BlockCodecInstaller.h"
#include "toolbox/system/ToolboxStart.h"
#include "ui/areas/VPlugIn.h"
#include "ui/base/UiObjects.h"
#include "ui/dialogs/VEngineObjectDialog.h"
#include "ui/menus/EngineLayerUi.h"
#include "ui/pictures/PictureValuesStart.h"
#include "ui/tasks/TaskFramesUi.h"

namespace {

// The interpreter loads project methods through the design environment's
// loader; the command bodies built so far join the dispatcher's table.
void InstallMethodLoader() {
    lang::InterpreterHooks hooks = lang::GetInterpreterHooks();
    hooks.loadMethodTokens = design::LoadMethodTokens;
    lang::SetInterpreterHooks(hooks);
    lang::InstallCommandBody(227, [](lang::CommandCall& call, std::span<const int32_t> selectors) {
        lang::ArrayElementsCommand(call, selectors.empty() ? uint8_t(0) : uint8_t(selectors[0]));
    });
}

}  // namespace

bool StartSystem() {
    StartToolbox();
    StartEngine();
    StartDataFileSpace();
    StartRecordTables();
    InitTitleLists();
    const bool language = lang::StartLanguage();
    lang::StartInterpreter();
    forms::InstallValueOperators();
    InstallMethodLoader();
    const bool security = StartSecurity();
    InstallBlockCodecs();
    structure::StartDatabaseStructure();
    StartEngineCalls();
    InstallUiObjects();
    InstallPictureValues();
    InstallEngineLayerUi();
    InstallDialogToolkit();
    InstallEngineObjectDialog();
    InstallTaskFrames();
    shell::InstallShellHooks();
    shell::InstallTableFormInfo();
    InstallHListServices();
    StartDebugger();
    StartDesign();
    return language && security;
}

void ResetSystem() {
    ResetDesign();
    ResetDebugger();
    ResetHierarchicalLists();
    ResetFieldHList();
    ResetEngineCalls();
    ResetSecurity();
    ResetEngineFolders();
    ResetTableTitles();
    properties::ResetSortTableSelection();
    structure::ResetDatabaseStructure();
    design::DropMethodTokens();
    lang::ResetInterpreter();
    lang::ResetDispatcher();
    lang::ResetLanguage();
    ResetEngineSupport();
    ResetDataFileSpace();
    ResetRecordStorage();
    ResetEngine();
    ResetToolbox();
    mac::ResetToolboxLayer();
    os::ResetOs();
}
