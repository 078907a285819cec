// The engine's start and reset (see EngineStart.h). The reset goes top-down
// through the engine's folders: resource files first (they reach the
// others), then the common services, then the process kernel, which the
// others call while they let go of their state.
#include "engine/core/EngineStart.h"

#include "engine/cache/CachePurge.h"
#include "engine/cache/CacheSizing.h"
#include "engine/cache/CacheZone.h"
#include "engine/core/Alerts.h"
#include "engine/core/CheckedMemory.h"
#include "engine/core/ConstantLists.h"
#include "engine/core/DataSegmentIO.h"
#include "engine/core/DateTimeText.h"
#include "engine/core/EngineColors.h"
#include "engine/core/EngineSecurityHooks.h"
#include "engine/core/EngineUtilities.h"
#include "engine/core/FlushWriteAccounting.h"
#include "engine/core/InputHelpers.h"
#include "engine/core/NumberText.h"
#include "engine/core/PascalStringHelpers.h"
#include "engine/core/PluginWindows.h"
#include "engine/core/RecordLocks.h"
#include "engine/core/ResourceStrings.h"
#include "engine/core/ResourceValues.h"
#include "engine/core/Semaphores.h"
#include "engine/core/SslLibraryState.h"
#include "engine/core/TableContexts.h"
#include "engine/core/TextComparison.h"
#include "engine/core/WindowHelpers.h"
#include "engine/objects/EngineArrays.h"
#include "engine/objects/EngineBinding.h"
#include "engine/objects/EngineValueHooks.h"
#include "engine/process/ActivityStats.h"
#include "engine/process/ProcessEvents.h"
#include "engine/process/ProcessHooks.h"
#include "engine/process/ProcessTable.h"
#include "engine/process/SchedulerControl.h"
#include "engine/process/ShellHooks.h"
#include "engine/process/WindowTable.h"
#include "engine/resources/ModuleManager.h"
#include "engine/resources/PseudoResFile.h"
#include "engine/resources/PseudoResManager.h"
#include "engine/resources/ResourceByteOrder.h"
#include "engine/resources/ResourceChangeCounters.h"
#include "engine/resources/ResourceScopes.h"
#include "platform/toolbox/Windows.h"

// Brings the engine up in one fixed sequence and takes it down again in groups. Start-up runs from
// memory services through text and arrays to the scheduler, events, semaphores and resources, and
// ends with the cache zone. The reset lets go of the object layer first, then resources, services
// and processes. Within a group, a part is generally shut down before its hook table is replaced
// by an empty one, so its own clean-up still finds the callbacks it was running with.
void StartEngine() {
    InstallGrowZone();
    MarkEngineReady();
    AllocateEmergencyReserve();
    InstallEngineTextHooks();
    InstallEngineArrays();
    InitScheduler();
    // Takes the event services installed so far, passes them through the window table and installs
    // the result. This has to come before InitProcessEvents, which starts the event side on the
    // services in force.
    SetProcessEventServices(WindowTableEventServices(GetProcessEventServices()));
    InitProcessEvents();
    CreateSemaphoreList();
    InitPseudoResManager();
    BuildCodedTextIndex();
    StartCacheZone();
}

namespace {

void ResetEngineResources() {
    // The manager shuts down while its hooks are still installed; the two calls after it then
    // empty them. Swapped, the shutdown would run against empty tables.
    ShutdownPseudoResManager();
    SetPseudoProcessHooks(PseudoProcessHooks());
    SetPseudoResHooks(PseudoResHooks());
    // These variables are plain globals that no reset function covers, so their load-time values
    // are written here by hand.
    PseudoResError = 0;
    PseudoResLoad = 1;
    gPseudoFileRefCounter = 1;
    DisposeResourceChangeTree();
    SetResourceFileScopeHooks(ResourceFileScopeHooks());
    SetModuleMethodTableHooks(ModuleMethodTableHooks());
    SetCurrentModuleMgr(nullptr);
    InstallByteSwapTemplateInterface(nullptr);
    InstallShellResourceConverter(nullptr);
    SetPasswordScrambleKey(kDefaultPasswordScrambleKey);
    gSwapFailed = 0;
}

void ResetEngineServices() {
    ResetCacheSizing();
    ResetCacheZone();
    ResetCachePurge();
    ResetEngineUtilities();
    SetEngineSecurityHooks(EngineSecurityHooks());
    SetEngineValueHooks(EngineValueHooks());
    ResetPluginWindows();
    ResetSemaphores();
    ReleaseConstantsTable();
    SetConstantListHooks(ConstantListHooks());
    ResetResourceValues();
    ResetStringListCache();
    SetResourceStringHooks(ResourceStringHooks());
    SetDialogScreenHooks(DialogScreenHooks());
    SetKeepNextDialogHidden(false);
    ResetAlerts();
    // The lock directories are dropped before the record-lock hooks are emptied, so the order of
    // these two calls matters.
    DropLockDirectories();
    SetRecordLockHooks(RecordLockHooks());
    TheDataFile() = DataFileContext{};
    ResetDataFileHooks();
    ResetTableContextHooks();
    DateTimeTextState() = DateTimeTextSettings{};
    NumberTextState() = NumberTextSettings{};
    TextComparisonState() = TextComparisonSettings{};
    SetTextHooks(TextHooks());
    SetColorHooks(ColorHooks());
    SetMenuCursorHooks(MenuCursorHooks());
    SetWindowTitleHeight(mac::kTitleBarHeight);
    while (BusyLevel() > 0) DecrementBusyLevel();
    // The busy level above has no setter, so it is counted down: a level of 3 takes three calls,
    // and a level of 0 takes none.
    SetFlushByteCounter(0);
    SetFlushDataWritten(0);
    // Unloading comes first because the binding state and the free hook are still in place at that
    // point; they are cleared only afterwards.
    UnloadSslLibrary();
    GetSslBindingState() = SslBindingState{};
    SetFreeSslLibraryHook(nullptr);
    // The grow zone is shut down before its hooks and the reserve's record are overwritten, since
    // a cleared record no longer knows of any reserve.
    ShutDownGrowZone();
    SetGrowZoneHooks(GrowZoneHooks());
    SetPictureDrawer(nullptr);
    ReserveState() = MemoryReserveState{};
}

void ResetProcesses() {
    // The event side is disposed before its services are emptied and before the kernel below it is
    // reset.
    DisposeProcessEvents();
    SetProcessEventServices(ProcessEventServices());
    ResetProcessKernel();
    SetWindowTableServices(WindowTableServices());
    SetProcessHooks(ProcessHooks());
    SetShellHooks(ShellHooks());
    SetSchedulerClock(nullptr);
    SetSchedulerResourceHooks(SchedulerResourceHooks());
    ResetActivityStats();
}

}  // namespace

void ResetEngine() {
    ResetEngineObjectLayer();
    ResetEngineResources();
    ResetEngineServices();
    ResetProcesses();
}
