// The toolbox's reset (see ToolboxStart.h). The objects that hold others go
// first; the memory manager they allocate through goes last.
#include "toolbox/system/ToolboxStart.h"

#include "toolbox/intl/EngineRoutines.h"
#include "toolbox/intl/VIntlCodecs.h"
#include "toolbox/intl/VIntlMgr.h"
#include "toolbox/intl/VKeyboards.h"
#include "toolbox/streams/BlockCodecHooks.h"
#include "toolbox/streams/VFileStreamCutter.h"
#include "toolbox/system/CheckedMemory.h"
#include "toolbox/system/EngineCallbacks.h"
#include "toolbox/system/PoolBlock.h"
#include "toolbox/system/ToolboxRequests.h"
#include "toolbox/system/UiHooks.h"
#include "toolbox/system/VFileDialogs.h"
#include "toolbox/system/VFontList.h"
#include "toolbox/system/VLibrary.h"
#include "toolbox/system/VMemoryMgr.h"
#include "toolbox/system/VSystem.h"
#include "toolbox/values/BufferByteSwap.h"
#include "toolbox/values/ImageDataHook.h"
#include "toolbox/values/LangArrays.h"
#include "toolbox/values/PackedPointerRecord.h"

void ResetToolbox() {
    DisposeSystem();
    DisposeIntlRegistry();
    FreeFontList();
    ResetToolboxRequests();

    SetEngineCallbacks(EngineCallbacks());
    InstallUiHooks(nullptr);
    InstallLookHooks(nullptr);
    SetFileDialogHooks(FileDialogHooks());
    SetKeyboardHooks(KeyboardHooks());
    SetEngineDataHooks(EngineDataHooks());
    SetBlockCodecTable(nullptr);
    InstallBufferByteSwapInterface(nullptr);
    lang::SetPointerRelocationHooks(lang::PointerRelocationHooks());
    SetIntlByteSetContextProvider(nullptr);
    SetNewImageDataHook(nullptr);
    InstallLangArrayFactory(nullptr);
    VFileStreamCutter::SetMissingSegmentHook(nullptr);
    SetBlockPoolMemoryHandler(nullptr, nullptr);
    SetLastToolboxError(0);

    VLibrary::ClearDatabaseFolders();
    VLibrary::SetLoadFromDatabaseFolders(false);
    SetDefaultMemoryMgr(nullptr);
}
