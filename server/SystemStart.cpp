// The start-up and reset sequences (see SystemStart.h).
#include "server/SystemStart.h"

#include "database/open/EngineFolders.h"
#include "database/properties/SortTableSelection.h"
#include "database/security/SecurityStart.h"
#include "database/structure/FieldHList.h"
#include "database/structure/StructureStart.h"
#include "database/structure/TableTitles.h"
#include "design/debugger/DebuggerStart.h"
#include "design/environment/ResourceStringRefs.h"
#include "design/transactions/SelectionSwapFiles.h"
#include "engine/core/EngineStart.h"
#include "engine/datafile/DataFileSpace.h"
#include "engine/records/RecordAddressTables.h"
#include "engine/records/RecordBuffers.h"
#include "engine/records/RecordLanguageHooks.h"
#include "engine/selection/SelectionStart.h"
#include "engine/support/StartupObjects.h"
#include "forms/objects/HierarchicalLists.h"
#include "language/enginecalls/EngineCallsStart.h"
#include "language/parser/LanguageStart.h"
#include "language/values/ActionErrors.h"
#include "language/values/NameComparison.h"
#include "platform/os/OsStart.h"
#include "platform/toolbox/ToolboxLayerStart.h"
#include "server/ShellServices.h"
#include "server/TableFormInfo.h"
#include "toolbox/intl/IntlSettings.h"
#include "toolbox/streams/archive/BlockCodecInstaller.h"
#include "toolbox/system/ToolboxStart.h"
#include "ui/areas/VPlugIn.h"
#include "ui/base/UiObjects.h"
#include "ui/dialogs/VEngineObjectDialog.h"
#include "ui/menus/EngineLayerUi.h"
#include "ui/pictures/PictureValuesStart.h"
#include "ui/tasks/TaskFramesUi.h"

namespace {

// The language's services as the record state reaches them.
void InstallRecordLanguage() {
    RecordLanguageHooks hooks;
    hooks.compareNames = [](const uint8_t* a, const uint8_t* b) { return lang::CompareNames(a, b); };
    hooks.applyNumberFormat = [](uint8_t* text, const uint8_t* format) { EngineApplyNumberFormat(text, format); };
    hooks.reportActionError = [](int16_t action, int16_t error) { lang::ReportActionError(action, error); };
    SetRecordLanguageHooks(hooks);
}

}  // namespace

bool StartSystem() {
    StartToolbox();
    StartEngine();
    StartDataFileSpace();
    StartRecordTables();
    StartSelections();
    StartSelectionSwapFiles();
    InitTitleLists();
    const bool language = lang::StartLanguage();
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
    InstallRecordLanguage();
    return language && security;
}

void ResetSystem() {
    ResetSelectionSwapFiles();
    ResetSelectionState();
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
    lang::ResetLanguage();
    ResetEngineSupport();
    ResetDataFileSpace();
    ResetRecordStorage();
    ResetEngine();
    ResetToolbox();
    mac::ResetToolboxLayer();
    os::ResetOs();
}
