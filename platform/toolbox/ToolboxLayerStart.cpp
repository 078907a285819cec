// The toolbox layer's reset (see ToolboxLayerStart.h). Windows and resource
// files go first: they hold regions and handles of the memory manager.
#include "platform/toolbox/ToolboxLayerStart.h"

#include "platform/toolbox/NativeMessages.h"

#include "platform/toolbox/DebugMessage.h"
#include "platform/toolbox/Events.h"
#include "platform/toolbox/FileManager.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Profile.h"
#include "platform/toolbox/QuickDrawPorts.h"
#include "platform/toolbox/QuickDrawText.h"
#include "platform/toolbox/Resources.h"
#include "platform/toolbox/Scrap.h"
#include "platform/toolbox/ScriptManager.h"
#include "platform/toolbox/SystemLayer.h"
#include "platform/toolbox/Windows.h"

namespace mac {

void ResetToolboxLayer() {
    ResetWindowList();
    ResetResourceManager();
    ResetScrap();
    ResetFileManager();
    ResetEvents();
    ResetNativeMessages();
    ResetProfile();
    ResetQuickDrawPorts();
    ResetQuickDrawText();
    ResetSystemLayer();
    SetCurrentScriptLeadByteTest(nullptr);
    SetDebugMessageHook(nullptr);
    ResetMemoryControls();
}

}  // namespace mac
