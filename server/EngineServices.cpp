// The engine layers' services from the subsystems above them (see
// EngineServices.h).
#include "server/EngineServices.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <string>

#include "database/opening/OpenDatabase.h"
#include "database/packages/PackageTable.h"
#include "database/packages/PluginLoader.h"
#include "database/structure/StructureState.h"
#include "database/structure/TableDefinitions.h"
#include "design/environment/ModuleTipsManager.h"
#include "engine/cache/CachePurge.h"
#include "engine/core/Alerts.h"
#include "engine/core/CheckedMemory.h"
#include "engine/core/ConstantLists.h"
#include "engine/core/NumberText.h"
#include "engine/core/PluginWindows.h"
#include "engine/core/RecordLocks.h"
#include "engine/core/ResourceStrings.h"
#include "engine/core/TableContexts.h"
#include "engine/lifecycle/QuitSequence.h"
#include "engine/process/ProcessEvents.h"
#include "engine/process/ProcessHooks.h"
#include "engine/process/Scheduler.h"
#include "engine/process/SchedulerControl.h"
#include "engine/records/RecordAddressTables.h"
#include "engine/records/RecordCaches.h"
#include "engine/resources/AlternateResFile.h"
#include "engine/resources/PseudoResFile.h"
#include "engine/resources/PseudoResManager.h"
#include "forms/plugins/PluginAreaCalls.h"
#include "language/compiled/CompiledRuntime.h"
#include "language/interpreter/RecordAccess.h"
#include "language/values/DialogVariables.h"
#include "language/values/FormDialogs.h"
#include "language/values/RuntimeErrors.h"
#include "platform/toolbox/FourCharCode.h"
#include "platform/toolbox/Windows.h"
#include "server/DialogAvailability.h"
#include "server/EngineStartup.h"
#include "server/ServerMain.h"
#include "server/ServerWindow.h"
#include "toolbox/intl/EngineDataHooks.h"
#include "toolbox/system/memory/CheckedMemory.h"
#include "toolbox/system/memory/PoolBlock.h"
#include "server/PluginWindowViews.h"

namespace shell {

namespace {

constexpr mac::ResType kLookType = mac::FourCharCode("Look");
constexpr int16_t kLookId = 128;
constexpr mac::ResType kProceduresType = mac::FourCharCode("PRQ7");
constexpr int16_t kProceduresId = 1;
// A package without a resource file of its own has this reference.
constexpr int16_t kNoPackageFile = -1;
// The pseudo resources' answers of the two-button confirmation.
constexpr int16_t kConfirmAccepted = 0;
constexpr int16_t kConfirmCancelled = -128;
// The engine's standard dialog window: a modal dialog of window type 5.
constexpr int16_t kModalDialogKind = 1;
constexpr int16_t kModalWindowType = 5;

// A resource of the open structure (its pseudo resource file made current
// for the look-up), 0 when closed or missing.
Handle StructureResource(mac::ResType type, int16_t id) {
    if (!opening::IsDatabaseOpen() || opening::StructurePseudoFile() == 0) return 0;
    const int16_t former = PseudoCurResFile();
    PseudoUseResFile(opening::StructurePseudoFile());
    const Handle found = PseudoGet1Resource(type, id);
    PseudoUseResFile(former);
    return found;
}

int16_t FieldCountOfTable(int16_t table) {
    if (table < 1 || table > structure::TableCount()) return 0;
    return structure::DefinitionsFieldCount(structure::TableDefinitions(table));
}

// The toolbox's view of the open structure and of the running process.
void InstallToolboxEngineData() {
    EngineDataHooks hooks = GetEngineDataHooks();
    hooks.structureTableCount = structure::TableCount;
    hooks.structureFieldCount = FieldCountOfTable;
    hooks.lookSetting = [] { return StructureResource(kLookType, kLookId); };
    // Every system this runs on is past the version that brought the look.
    hooks.shellVersionFlag = [] { return true; };
    hooks.currentProcessNumber = [] { return int16_t(GetCurrentProcessNumber()); };
    SetEngineDataHooks(hooks);
}

void ResetToolboxEngineData() {
    EngineDataHooks hooks = GetEngineDataHooks();
    hooks.structureTableCount = nullptr;
    hooks.structureFieldCount = nullptr;
    hooks.lookSetting = nullptr;
    hooks.shellVersionFlag = nullptr;
    hooks.currentProcessNumber = nullptr;
    SetEngineDataHooks(hooks);
}

// The constants are looked for from the plug-in file the scan recorded
// down the chain.
void InstallConstantLists() {
    ConstantListHooks hooks = GetConstantListHooks();
    hooks.pluginResourceFile = [] {
        const int16_t file = packages::CurrentPluginResFile();
        return file > 0 ? file : int16_t(0);
    };
    hooks.decimalSeparator = [] { return char(DecimalSeparatorChar()); };
    SetConstantListHooks(hooks);
}

void ResetConstantLists() {
    ConstantListHooks hooks = GetConstantListHooks();
    hooks.pluginResourceFile = nullptr;
    hooks.decimalSeparator = nullptr;
    SetConstantListHooks(hooks);
}

// The exclusive process the warning replaced, put back when it is down.
uint16_t& ExclusiveBeforeWarning() {
    static uint16_t process = 0;
    return process;
}

// The grow zone's stages that lie above the engine core.
void InstallGrowZoneStages() {
    GrowZoneHooks hooks = GetGrowZoneHooks();
    hooks.pseudoResources = PurgePseudoResources;
    hooks.compiledCodeInUse = [] { return opening::IsDatabaseOpen() && compiled::CodeLoaded(); };
    hooks.callCompiledCode = [](int32_t request) {
        if (request >= INT16_MIN && request <= INT16_MAX) compiled::CallCompiled(int16_t(request));
    };
    hooks.callPackages = [](int32_t selector) { return packages::CallPackages(selector, 0); };
    hooks.insideEventWait = InsideEventWait;
    hooks.enterWarningModal = [](uint16_t process) {
        ExclusiveBeforeWarning() = GetExclusiveProcess();
        SetExclusiveProcess(process);
    };
    hooks.leaveWarningModal = [] { SetExclusiveProcess(ExclusiveBeforeWarning()); };
    hooks.lowMemoryDialog = [] {
        ShowToolboxDialog(kLowMemoryDialogId, nullptr);
        return true;
    };
    SetGrowZoneHooks(hooks);
    // The small blocks of the toolbox take what the cache can give back.
    SetBlockPoolMemoryHandler(
        nullptr, [](uint32_t size) { return PurgeCache(int32_t(std::min<uint32_t>(size, uint32_t(INT32_MAX)))) > 0; });
}

void ResetGrowZoneStages() {
    GrowZoneHooks hooks = GetGrowZoneHooks();
    hooks.pseudoResources = nullptr;
    hooks.compiledCodeInUse = nullptr;
    hooks.callCompiledCode = nullptr;
    hooks.callPackages = nullptr;
    hooks.insideEventWait = nullptr;
    hooks.enterWarningModal = nullptr;
    hooks.leaveWarningModal = nullptr;
    hooks.lowMemoryDialog = nullptr;
    SetGrowZoneHooks(hooks);
    SetBlockPoolMemoryHandler(nullptr, nullptr);
    ExclusiveBeforeWarning() = 0;
}

// A record whose address the table holds can still be read from the data
// file; a record of the running transaction has none yet.
bool RecordStillStored(int16_t table, int32_t record) {
    if (record < 0 || record >= TableSlotCount(table)) return false;
    int32_t size = 0;
    return GetRecordAddress(record, table, &size) > 0 && !RecordTableIOError();
}

void InstallRecordLockServices() {
    RecordLockHooks hooks = GetRecordLockHooks();
    hooks.transactionHoldsRecord = [](int16_t table, int32_t record) {
        return GetTransactionRecord(record, true, table) != 0;
    };
    hooks.tableReadOnly = [](int16_t table) {
        lang::RecordAccess* access = lang::GetRecordAccess();
        return access != nullptr && !access->ProcessMayChange(table);
    };
    hooks.recordReadable = RecordStillStored;
    hooks.tableCount = structure::TableCount;
    hooks.alert = [](int16_t list, int16_t item) { ShowAlertStrings(list, item, 0, 0); };
    hooks.recordBusyDialog = [](int16_t list, int16_t item, const uint8_t* processName) {
        uint8_t message[256];
        GetResourceString(message, list, item);
        ShowRecordBusyDialogNamed(message, processName);
    };
    SetRecordLockHooks(hooks);
}

void ResetRecordLockServices() {
    RecordLockHooks hooks = GetRecordLockHooks();
    hooks.transactionHoldsRecord = nullptr;
    hooks.tableReadOnly = nullptr;
    hooks.recordReadable = nullptr;
    hooks.tableCount = nullptr;
    hooks.alert = nullptr;
    hooks.recordBusyDialog = nullptr;
    SetRecordLockHooks(hooks);
}

// A package's theme names are its 'THM#' of its package id, in its own
// resource file or, without one, the engine's.
bool PackageThemeList(int16_t package, int16_t* listId, int16_t* resFile) {
    const packages::PackageEntry* entry = packages::GetPackage(package);
    if (entry == nullptr) return false;
    *listId = entry->packageId;
    *resFile = entry->resourceFile != kNoPackageFile ? entry->resourceFile : EngineStartup().engineResFile;
    return *resFile != kNoPackageFile;
}

void InstallResourceStringServices() {
    ResourceStringHooks hooks = GetResourceStringHooks();
    hooks.packageThemeList = PackageThemeList;
    hooks.tableList = structure::TableList;
    hooks.proceduresHandle = [] { return StructureResource(kProceduresType, kProceduresId); };
    SetResourceStringHooks(hooks);
    TableContextHooks contexts = GetTableContextHooks();
    // The data segments leave their last result in the toolbox error word.
    contexts.dataFileError = [] { return int16_t(LastToolboxError()); };
    SetTableContextHooks(contexts);
}

void ResetResourceStringServices() {
    ResourceStringHooks hooks = GetResourceStringHooks();
    hooks.packageThemeList = nullptr;
    hooks.tableList = nullptr;
    hooks.proceduresHandle = nullptr;
    SetResourceStringHooks(hooks);
    TableContextHooks contexts = GetTableContextHooks();
    contexts.dataFileError = nullptr;
    SetTableContextHooks(contexts);
}

// A plug-in area is the command whose declared name ("%" and the area's
// name) is the name asked for; 0 when no package declares it.
int16_t FindPluginAreaByName(const uint8_t* name) {
    if (name == nullptr || name[0] == 0 || name[1] != '%') return 0;
    for (int16_t n = 1; n <= packages::PluginCommandCount(); ++n) {
        const packages::PluginCommandEntry* c = packages::GetPluginCommand(n);
        if (c && c->markedName && c->name[0] == name[0] && std::memcmp(c->name + 1, name + 1, name[0]) == 0) return n;
    }
    return 0;
}

// The kernel tells the packages of each new process, gives new processes
// their record contexts while a database is open, and puts the engine's
// resource file back after each slice.
void InstallProcessServices() {
    ProcessHooks hooks = GetProcessHooks();
    hooks.callPackages = [](int32_t selector) { packages::CallPackages(selector, 0); };
    hooks.databaseOpen = opening::IsDatabaseOpen;
    hooks.processResourceFile = [] { return EngineStartup().engineResFile; };
    SetProcessHooks(hooks);
    ProcessEventServices events = GetProcessEventServices();
    events.serviceMode = RunningAsService;
    // The system's quit event asks the server to stop, as a signal does.
    events.quitApplication = clientserver::RaiseServerQuitRequest;
    SetProcessEventServices(events);
    PluginWindowServices plugins = GetPluginWindowServices();
    plugins.callPluginArea = [](Handle record, int16_t action) { forms::CallPluginArea(record, action); };
    plugins.findAreaByName = FindPluginAreaByName;
    SetPluginWindowServices(plugins);
}

void ResetProcessServices() {
    ProcessHooks hooks = GetProcessHooks();
    hooks.callPackages = nullptr;
    hooks.databaseOpen = nullptr;
    hooks.processResourceFile = nullptr;
    SetProcessHooks(hooks);
    ProcessEventServices events = GetProcessEventServices();
    events.serviceMode = nullptr;
    events.quitApplication = nullptr;
    SetProcessEventServices(events);
    PluginWindowServices plugins = GetPluginWindowServices();
    plugins.callPluginArea = nullptr;
    plugins.findAreaByName = nullptr;
    SetPluginWindowServices(plugins);
}

// A claimed pseudo resource is waited for by sleeping the process; the
// open-mark question and the alternate files' close come from above.
void InstallPseudoResourceServices() {
    PseudoProcessHooks processes;
    processes.currentProcess = GetCurrentProcessNumber;
    processes.sleepAndYield = [](uint16_t process, uint32_t ticks) {
        PutProcessToSleep(int16_t(process), ticks);
        YieldAbsolute();
    };
    SetPseudoProcessHooks(processes);
    PseudoResHooks hooks = GetPseudoResHooks();
    hooks.confirm = [](int16_t list, int16_t item) {
        return ShowConfirmDialogFormatted(0, list, item) ? kConfirmAccepted : kConfirmCancelled;
    };
    hooks.closeAlternateFile = [](CPseudoCustResFile* file) { file->CloseWithOwner(); };
    SetPseudoResHooks(hooks);
}

void ResetPseudoResourceServices() {
    SetPseudoProcessHooks(PseudoProcessHooks());
    PseudoResHooks hooks = GetPseudoResHooks();
    hooks.confirm = nullptr;
    hooks.closeAlternateFile = nullptr;
    SetPseudoResHooks(hooks);
}

// One run of an alert form: its texts set, then stepped to its end; the
// texts read back for the caller (what the person typed). A form that
// cannot be opened counts as cancelled.
bool RunAlertForm(AlertFormRun& run) {
    lang::FormDialogContext* dialog = lang::NewFormDialogContext(true);
    if (dialog == nullptr) return true;
    if (run.hasUserValue) dialog->userData = uint32_t(run.userValue);
    for (AlertTextObject& object : run.objects) {
        uint8_t name[32] = {};
        if (lang::DialogNameToPString(object.name, name)) lang::SetDialogTextVariable(dialog, name, object.text);
    }
    bool cancelled = true;
    const std::string form(run.form);
    if (lang::OpenFormDialogByName(form.c_str(), nullptr, nullptr, kModalDialogKind, kModalWindowType, false, dialog,
                                   false)) {
        uint8_t hit[32] = {};
        while (!lang::RunFormDialogStep(dialog, hit, &cancelled, nullptr)) {
        }
        for (AlertTextObject& object : run.objects) {
            uint8_t name[32] = {};
            if (lang::DialogNameToPString(object.name, name)) lang::GetDialogTextVariable(dialog, name, object.text);
        }
    }
    lang::DisposeFormDialogContext(dialog, false);
    return cancelled;
}

// The engine's alerts run as form dialogs where someone can answer them;
// the focus is the window layer's, the error the running method's.
void InstallAlerts() {
    AlertHooks hooks = GetAlertHooks();
    hooks.runForm = RunAlertForm;
    hooks.headless = [] { return !CanShowDialogs(); };
    hooks.processQuitting = [] { return lifecycle::GetQuitState().quitting; };
    hooks.focusedWindow = [] { return mac::GetWindowFromSystemHandle(mac::GetSystemFocus()); };
    hooks.setFocusedWindow = [](mac::WindowRef window) { mac::SetSystemFocus(mac::GetWindowSystemHandle(window)); };
    hooks.closeSplashWindow = design::CloseSplash;
    hooks.setCurrentError = lang::SetPendingRuntimeError;
    SetAlertHooks(hooks);
}

void ResetAlertServices() {
    AlertHooks hooks = GetAlertHooks();
    hooks.runForm = nullptr;
    hooks.headless = nullptr;
    hooks.processQuitting = nullptr;
    hooks.focusedWindow = nullptr;
    hooks.setFocusedWindow = nullptr;
    hooks.closeSplashWindow = nullptr;
    hooks.setCurrentError = nullptr;
    SetAlertHooks(hooks);
}

}  // namespace

void InstallEngineServices() {
    InstallAlerts();
    InstallToolboxEngineData();
    InstallConstantLists();
    InstallGrowZoneStages();
    InstallRecordLockServices();
    InstallResourceStringServices();
    InstallProcessServices();
    InstallPluginWindowViews();
    InstallPseudoResourceServices();
}

void ResetEngineServices() {
    ResetPseudoResourceServices();
    ResetPluginWindowViews();
    ResetProcessServices();
    ResetResourceStringServices();
    ResetRecordLockServices();
    ResetGrowZoneStages();
    ResetConstantLists();
    ResetToolboxEngineData();
    ResetAlertServices();
}

}  // namespace shell
