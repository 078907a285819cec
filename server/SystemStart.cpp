// The start-up and reset sequences (see SystemStart.h).
#include "server/SystemStart.h"

#include "database/datafile/DataFileStart.h"
#include "database/open/EngineFolders.h"
#include "database/properties/SortTableSelection.h"
#include "database/security/SecurityStart.h"
#include "database/structure/CharAndNameTables.h"
#include "database/structure/FieldHList.h"
#include "database/structure/StructureStart.h"
#include "database/structure/TableTitles.h"
#include "design/debugger/DebuggerStart.h"
#include "design/environment/ResourceStringRefs.h"
#include "engine/core/EngineStart.h"
#include "engine/datafile/DataFileSpace.h"
#include "engine/records/RecordAddressTables.h"
#include "engine/records/RecordBuffers.h"
#include "engine/support/StartupObjects.h"
#include "forms/objects/HierarchicalLists.h"
#include "language/compiled/CompiledRuntime.h"
#include "language/enginecalls/EngineCallsStart.h"
#include "language/parser/LanguageStart.h"
#include "platform/os/OsStart.h"
#include "platform/toolbox/ToolboxLayerStart.h"
#include "server/CharacterTables.h"
#include "server/IniOptions.h"
#include "server/KeyboardMapping.h"
#include "server/PlatformServices.h"
#include "server/PropertySets.h"
#include "server/ResourceByteOrderByType.h"
#include "server/ShellServices.h"
#include "server/TableFormInfo.h"
#include "server/ToolboxGlue.h"
#include "server/UpperLayerBinding.h"
#include "toolbox/streams/archive/BlockCodecInstaller.h"
#include "toolbox/system/ToolboxStart.h"
#include "ui/areas/VPlugIn.h"
#include "ui/base/UiObjects.h"
#include "ui/dialogs/VEngineObjectDialog.h"
#include "ui/menus/EngineLayerUi.h"
#include "ui/pictures/PictureValuesStart.h"
#include "ui/tasks/TaskFramesUi.h"
#include "xml/XmlDataPrefs.h"

bool StartSystem() {
    StartToolbox();
    StartEngine();
    StartDataFileSpace();
    datafile::StartDataFile();
    xml::InstallDataPrefsDocuments();
    StartRecordTables();
    InitTitleLists();
    const bool language = lang::StartLanguage();
    compiled::StartCompiledRuntime();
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
    shell::InstallCharacterTables();
    shell::InstallKeyboardMapping();
    shell::InstallShellResourceConversion();
    shell::InstallTableFormInfo();
    InstallHListServices();
    shell::InstallUpperLayerServices();
    StartDebugger();
    StartDesign();
    return language && security;
}

void ResetSystem() {
    shell::ResetUpperLayerServices();
    shell::ResetPlatformServices();
    shell::ResetIniOptions();
    shell::ResetCharacterTables();
    structure::ResetCharAndNameTables();
    ResetDesign();
    ResetDebugger();
    ResetHierarchicalLists();
    shell::ResetToolboxGlue();
    shell::ResetPropertySets();
    ResetFieldHList();
    ResetEngineCalls();
    ResetSecurity();
    ResetEngineFolders();
    ResetTableTitles();
    properties::ResetSortTableSelection();
    structure::ResetDatabaseStructure();
    compiled::ResetCompiledRuntime();
    lang::ResetLanguage();
    ResetEngineSupport();
    datafile::ResetDataFile();
    ResetDataFileSpace();
    ResetRecordStorage();
    ResetEngine();
    ResetToolbox();
    mac::ResetToolboxLayer();
    os::ResetOs();
}
