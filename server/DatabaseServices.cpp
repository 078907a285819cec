// The database's services to the layers below it (see DatabaseServices.h).
#include "server/DatabaseServices.h"

#include "database/datafile/DataSegments.h"
#include "database/open/EngineFolders.h"
#include "database/open/StructureUpgrade.h"
#include "database/structure/DatabaseParameters.h"
#include "database/structure/StructureState.h"
#include "engine/core/Alerts.h"
#include "engine/core/DataSegmentIO.h"
#include "engine/core/Semaphores.h"
#include "engine/index/IndexBuilding.h"
#include "engine/index/IndexChanges.h"
#include "engine/index/IndexPages.h"
#include "engine/index/IndexingProcess.h"
#include "engine/process/ProcessRecords.h"
#include "engine/process/Scheduler.h"
#include "engine/resources/PseudoResFile.h"
#include "engine/resources/PseudoResManager.h"
#include "engine/selection/Aggregates.h"
#include "language/commands/lists/ChoiceLists.h"
#include "language/interpreter/RuntimeSupport.h"
#include "language/values/ActionErrors.h"
#include "platform/toolbox/FileManager.h"
#include "platform/toolbox/FourCharCode.h"
#include "platform/toolbox/Resources.h"
#include "server/ClientTable.h"
#include "server/DialogAvailability.h"
#include "server/IniOptions.h"
#include "server/NetworkHost.h"
#include "server/ServerMain.h"
#include "server/StartupLog.h"
#include "server/SystemText.h"
#include "toolbox/files/VFolder.h"

#include <algorithm>
#include <string>

namespace shell {

namespace {

// The switch of the program's own resources under which segments moved
// with their data file are looked for beside it.
constexpr mac::ResType kSwitchType = mac::FourCharCode("TRUC");
constexpr int16_t kFindMovedSegmentsSwitch = 129;

// The resource's presence is the whole answer: its contents are not looked at, and it is released
// again at once.
bool FindMovedSegmentsSwitch() {
    const Handle found = mac::GetResource(kSwitchType, kFindMovedSegmentsSwitch);
    if (found == 0) return false;
    mac::ReleaseResource(found);
    return true;
}

// The engine's folder of a kind, not made when missing.
std::string EngineFolderPath(int16_t kind) {
    // The folder object belongs to this function, which deletes it on success and failure alike;
    // deleting a null pointer does nothing.
    VFolder* folder = GetEngineFolder(kind, false);
    char native[4096] = {};
    const bool ok = folder != nullptr && folder->GetNativePath(native, sizeof native);
    delete folder;
    // A missing folder and a path that could not be had both come back as "", so a caller cannot
    // tell the two apart.
    return ok ? std::string(native) : std::string();
}

// The database parameter that the engine keeps: the index-page purge (4).
// The request log's (28) is the application's, chained on top of these.
constexpr int16_t kIndexPagePurgeParameter = 4;

// False means the selector is not handled here, and *value is then left untouched. A handler
// chained on top, as the debug log's is, keeps its own selector and passes the others down to this
// one. The table argument plays no part.
bool GetEngineParameter(int16_t, int16_t selector, int32_t* value) {
    if (selector != kIndexPagePurgeParameter) return false;
    *value = IndexPagePurgeSetting() ? 1 : 0;
    return true;
}

// Any non-zero value turns the setting on: 5 has the same effect as 1.
bool SetEngineParameter(int16_t, int16_t selector, int32_t value) {
    if (selector != kIndexPagePurgeParameter) return false;
    SetIndexPagePurgeSetting(value != 0);
    return true;
}

}  // namespace

std::string OpenStructurePath() {
    const CPseudoResFile* file = StructureFile();
    if (file == nullptr) return {};
    const mac::FSSpec& place = file->GetFileSpec();
    std::string folder;
    if (mac::GetDirectoryPath(place.vRefNum, place.parID, &folder) != mac::noErr) return {};
    // The separator is added only when it is missing, so folder "/db" and "/db/" both give
    // "/db/App" for a file named App.
    if (folder.empty() || folder.back() != '/') folder += '/';
    // The name is a Pascal string: byte 0 holds the length and the characters start at byte 1,
    // with no reliance on a closing zero.
    return folder + std::string(reinterpret_cast<const char*>(place.name + 1), place.name[0]);
}

std::string OpenDataFilePath() {
    const auto& segments = TheDataFile().segments;
    if (segments.empty() || segments[0].path[0] == 0) return {};
    return std::string(reinterpret_cast<const char*>(segments[0].path + 1), segments[0].path[0]);
}

// Only waiting create requests count as duplicates; a request of another kind for the same field
// does not hold this one back.
void QueueFieldIndexBuild(int16_t table, int16_t field) {
    IndexRequest request;
    // The path holds the field first and the table second, the reverse of this function's
    // parameters.
    request.path.words[0] = field;
    request.path.words[1] = table;
    for (const IndexRequest& waiting : IndexRequests())
        if (waiting.kind == kCreateIndexRequest && SameFieldPath(waiting.path, request.path)) return;
    QueueIndexRequest(request);
}

// Owner 0 means that nobody holds the database, and a process's own hold does not count: with
// owner 3, process 3 gets false and process 5 gets true.
bool DatabaseHeldByAnotherProcess() {
    const uint16_t owner = ProcessExclusiveOwner();
    return owner != 0 && owner != GetCurrentProcessNumber();
}

bool AnyProcessInTransaction() {
    // Slots count from 1 up to and including the record count.
    for (int16_t slot = 1; slot <= GetProcessRecordCount(); ++slot) {
        // The cast gives null for an empty slot as well as for a record that is not a taskuser, so
        // both are passed over.
        const auto* record = dynamic_cast<const taskuser*>(GetProcessRecordBySlot(slot));
        if (record != nullptr && record->ended == 0 && record->transactionId != -1) return true;
    }
    return false;
}

// Must run before InstallDebugLog, which saves the parameter hooks it finds and puts its own get
// and set over them. Run afterwards, this would replace those and cut the log's parameter off.
void InstallDatabaseServices() {
    // The structure hooks are read, changed and written back, so members set elsewhere survive.
    // The other sets below start from their defaults and replace whatever was installed.
    structure::StructureHooks structureHooks = structure::GetStructureHooks();
    structureHooks.heldExclusively = DatabaseHeldByAnotherProcess;
    structureHooks.queueIndexBuild = QueueFieldIndexBuild;
    structure::SetStructureHooks(structureHooks);
    IndexStopHooks stop;
    stop.flushVolumes = lang::FlushDatabaseVolumes;
    SetIndexStopHooks(stop);
    AggregateHooks aggregates;
    aggregates.mainLoopTick = clientserver::ServerLoopTick;
    SetAggregateHooks(aggregates);
    datafile::DataSegmentHooks segments;
    segments.structurePath = OpenStructurePath;
    segments.findMovedSegments = FindMovedSegmentsSwitch;
    segments.interactive = CanShowDialogs;
    datafile::SetDataSegmentHooks(segments);
    lang::RuntimeSupportHooks support;
    support.structurePath = OpenStructurePath;
    support.engineFolder = EngineFolderPath;
    lang::SetRuntimeSupportHooks(support);
    openfolders::UpgradeHooks upgrade;
    upgrade.alert = [](int16_t list, int16_t item) { ShowAlertStrings(list, item, 0, 0); };
    upgrade.actionError = [](int16_t code, int16_t error) { lang::ReportActionError(code, error); };
    upgrade.storeChoiceList = lists::StoreOlderChoiceList;
    upgrade.readChoiceList = lists::ReadOlderChoiceList;
    openfolders::SetUpgradeHooks(upgrade);
    structure::DatabaseParameterHooks parameters;
    parameters.get = GetEngineParameter;
    parameters.set = SetEngineParameter;
    parameters.networkTimeout = [](int32_t seconds) { NetSetTimeout(seconds); };
    // The process's own form keeps the negated minutes in its record.
    parameters.processTimeout = [](int32_t value) {
        // Without a current process record the value is dropped. The cast keeps the bits of a
        // negative number: -5 is stored as 4294967291 and reads as -5 again when taken as a signed
        // 32-bit value.
        if (taskuser* record = CurrentProcessRecord()) record->requestTimeout = uint32_t(value);
    };
    // What a method sends the system's debugger goes to the program's log.
    parameters.debuggerOutput = [](const uint8_t* text) {
        std::string line = MacToUtf8(text);
        // Each line break becomes a space, so one message stays one line of the log; a CR LF pair
        // leaves two spaces.
        std::replace_if(line.begin(), line.end(), [](char c) { return c == '\r' || c == '\n'; }, ' ');
        LogStartupLine(StartupLogLevel::kInfo, line);
    };
    structure::SetDatabaseParameterHooks(parameters);
    ShellForwardHooks forward;
    forward.anyTransactionOpen = AnyProcessInTransaction;
    SetShellForwardHooks(forward);
}

// Puts back default hooks throughout, including structure hooks that the installation had left as
// they were. ResetDebugLog belongs before this call: it restores the parameter hooks it saved, and
// run later it would bring back the ones cleared here.
void ResetDatabaseServices() {
    structure::SetStructureHooks(structure::StructureHooks());
    SetIndexStopHooks(IndexStopHooks());
    SetAggregateHooks(AggregateHooks());
    datafile::SetDataSegmentHooks(datafile::DataSegmentHooks());
    lang::ResetRuntimeSupport();
    openfolders::SetUpgradeHooks(openfolders::UpgradeHooks());
    SetShellForwardHooks(ShellForwardHooks());
    structure::SetDatabaseParameterHooks(structure::DatabaseParameterHooks());
}

}  // namespace shell
