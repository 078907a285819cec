// The start-up and reset sequences (see SystemStart.h).
#include "server/SystemStart.h"

#include "database/security/SecurityStart.h"
#include "design/debugger/DebuggerStart.h"
#include "design/environment/ResourceStringRefs.h"
#include "engine/core/EngineStart.h"
#include "language/enginecalls/EngineCallsStart.h"
#include "language/parser/LanguageStart.h"
#include "platform/os/OsStart.h"
#include "platform/toolbox/ToolboxLayerStart.h"
#include "server/ShellServices.h"
#include "server/TableFormInfo.h"
#include "toolbox/streams/archive/BlockCodecInstaller.h"
#include "toolbox/system/ToolboxStart.h"
#include "ui/base/UiObjects.h"
#include "ui/menus/EngineLayerUi.h"
#include "ui/pictures/PictureValuesStart.h"

bool StartSystem() {
    StartToolbox();
    StartEngine();
    const bool language = lang::StartLanguage();
    const bool security = StartSecurity();
    InstallBlockCodecs();
    StartEngineCalls();
    InstallUiObjects();
    InstallPictureValues();
    InstallEngineLayerUi();
    shell::InstallShellHooks();
    shell::InstallTableFormInfo();
    StartDebugger();
    StartDesign();
    return language && security;
}

void ResetSystem() {
    ResetDesign();
    ResetDebugger();
    ResetEngineCalls();
    ResetSecurity();
    lang::ResetLanguage();
    ResetEngine();
    ResetToolbox();
    mac::ResetToolboxLayer();
    os::ResetOs();
}
