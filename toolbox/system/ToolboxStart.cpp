// The toolbox's reset (see ToolboxStart.h). The objects that hold others go
// first; the memory manager they allocate through goes last.
#include "toolbox/system/ToolboxStart.h"

#include "toolbox/intl/EngineDataHooks.h"
#include "toolbox/intl/ToolboxRequests.h"
#include "toolbox/intl/VIntlCodecs.h"
#include "toolbox/intl/VIntlMgr.h"
#include "toolbox/intl/registry/VIntlRegistry.h"
#include "toolbox/intl/registry/VKeyboards.h"
#include "toolbox/streams/ObjectMemoryForms.h"
#include "toolbox/streams/archive/BlockCodecHooks.h"
#include "toolbox/streams/archive/VFileStreamCutter.h"
#include "toolbox/system/VFileDialogs.h"
#include "toolbox/system/VFontList.h"
#include "toolbox/system/VLibrary.h"
#include "toolbox/system/VSharedMemory.h"
#include "toolbox/system/VSystem.h"
#include "toolbox/system/hooks/EngineCallbacks.h"
#include "toolbox/system/hooks/UiHooks.h"
#include "toolbox/system/memory/CheckedMemory.h"
#include "toolbox/system/memory/PoolBlock.h"
#include "toolbox/system/memory/VMemoryMgr.h"
#include "toolbox/values/BufferByteSwap.h"
#include "toolbox/values/ImageDataHook.h"
#include "toolbox/values/LangArrays.h"
#include "toolbox/values/PackedPointerRecord.h"

// Works in two stages: the live objects go first, while the hook tables are still filled, so a
// teardown step that calls through a hook still finds it. Emptying the tables before the disposals
// would take that away.
void ResetToolbox() {
    DisposeSystem();
    DisposeIntlRegistry();
    FreeFontList();
    ResetToolboxRequests();

    SetEngineCallbacks(EngineCallbacks());
    // The previous table that the call returns is dropped here, so whoever wants its hooks after a
    // reset must install them again.
    InstallUiHooks(nullptr);
    InstallLookHooks(nullptr);
    // Passing a temporary works because the setter assigns it to its own table. With runDialog
    // null again, RunFileDialogRequest answers a cancel.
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
    // Comes after the disposals and hook changes, so an error code they leave behind does not
    // outlive the reset.
    SetLastToolboxError(0);

    VLibrary::ClearDatabaseFolders();
    VLibrary::SetLoadFromDatabaseFolders(false);
    SetDefaultMemoryMgr(nullptr);
    SetSharedBlockReader(nullptr);
    // The object root's memory forms have no other provider than the stream
    // layer below: they are put back rather than emptied.
    InstallObjectMemoryForms();
}

// May follow a reset, which has already put the memory forms back, so installing those forms must
// stand being repeated.
void StartToolbox() {
    InstallSharedMemoryBlocks();
    InstallObjectMemoryForms();
}
