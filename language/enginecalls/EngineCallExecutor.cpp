// The executor's entry and exit, the busy rule, the requests it answers
// itself and the dispatch to the request families.
#include "language/enginecalls/EngineCallExecutor.h"

#include <cassert>
#include <cstring>

#include "database/structure/StructureState.h"
#include "engine/core/CheckedMemory.h"
#include "engine/core/DateTimeText.h"
#include "engine/core/SemaphoreAndDigestRequests.h"
#include "engine/core/WindowHelpers.h"
#include "engine/process/ActivityStats.h"
#include "engine/process/ProcessRecords.h"
#include "engine/process/Scheduler.h"
#include "engine/resources/PseudoResManager.h"
#include "language/enginecalls/EngineCallFamilies.h"
#include "language/enginecalls/EngineRequestTable.h"
#include "language/enginecalls/LogRequests.h"
#include "language/values/RuntimeErrors.h"
#include "platform/toolbox/QuickDrawText.h"
#include "platform/toolbox/Windows.h"

namespace {

EngineCallHooks gEngineCallHooks;
// Either trace hook is installed: one test for the plain variable path.
bool gTraced = false;
// The native-reals flag of the call being served, as its caller sent it.
bool gCallerNativeReals = true;

// The processor-time category of running language code, whose period a
// request closes while it runs.
constexpr uint32_t kLanguageActivityCategory = 2;
constexpr int16_t kMainApplicationProcess = 1;
// The century answered when the database sets none.
constexpr int32_t kDefaultCenturyPivot = 30;
constexpr int32_t kDefaultCentury = 19;

void SetBusyLevel(uint16_t level) {
    while (BusyLevel() > level) DecrementBusyLevel();
    while (BusyLevel() < level) IncrementBusyLevel();
}

int16_t StructureFileReference() {
    CPseudoResFile* file = StructureFile();
    return file ? file->GetFileRef() : int16_t(0);
}

int16_t AskReference(int16_t (*hook)()) { return hook ? hook() : int16_t(0); }

// 56: what the engine reports about itself.
void AnswerEngineInfo(EngineBlock& b) {
    const EngineCallHooks& h = gEngineCallHooks;
    b.handle = 0;
    b.tableNumber = StructureFileReference();
    b.fieldNumber = AskReference(h.logFileReference);
    b.recordNumber = AskReference(h.dataFileReference);
    b.shortValue = AskReference(h.secondResourceFile);
    b.longValue = kEnginePlatformCode;
    if (h.databaseReadOnly && h.databaseReadOnly()) b.handle |= 1u << 30;
    uint32_t mode = (1u << 30) | (1u << 25);
    if (h.showsMessages ? h.showsMessages() : true) mode |= 1u << 28;
    if (h.runsCompiledCode && h.runsCompiledCode()) mode |= 1u << 27;
    if (h.isWebProcess && h.isWebProcess()) mode |= 1u << 24;
    b.param1 = int32_t(mode);
    b.param2 = kEngineVersion;
    b.param3 = 0;
    b.param4 = 0;
    uint8_t name[256] = {};
    if (h.databaseName) h.databaseName(name);
    if (name[0] > 247) name[0] = 247;
    std::memcpy(b.name, name, size_t(name[0]) + 1);
    uint8_t folder[256] = {};
    if (h.engineFolderName) h.engineFolderName(folder);
    if (folder[0] > 80) folder[0] = 80;
    std::memcpy(b.stringValue, folder, size_t(folder[0]) + 1);
    b.day = 0;
    b.realValue = 0;
    b.oneToMany = 0;
}

// 164: the platform interface code, or -1 outside a process, during a
// plug-in call and for an older structure.
void AnswerPlatformInterface(EngineBlock& b) {
    const EngineCallHooks& h = gEngineCallHooks;
    const bool refused = GetCurrentProcessNumber() == 0 || (h.inPluginCall && h.inPluginCall()) ||
                         (h.structureVersion && h.structureVersion() >= 15);
    b.param1 = refused ? -1 : kPlatformInterfaceCode;
}

// 531: the pivot year and century that complete two-digit years.
void AnswerCenturyInfo(EngineBlock& b) {
    const DateTimeTextSettings& settings = DateTimeTextState();
    if (settings.defaultCentury == 0) {
        b.param1 = kDefaultCenturyPivot;
        b.param2 = kDefaultCentury;
        return;
    }
    b.param1 = settings.centuryPivot;
    b.param2 = settings.defaultCentury;
}

// 161: the layer has no operating-system windows or drawing contexts of its
// own kind; it names both by its window ids: Handle keeps the window (the
// current port's when 0), Param1 the window of the current port.
void AnswerWindowHandles(EngineBlock& b) {
    const mac::WindowRef portWindow = mac::GetWindowFromPort(mac::GetPort());
    if (b.handle == 0) b.handle = portWindow;
    b.param1 = int32_t(portWindow);
}

// The requests whose whole work is done here; false for the others.
bool RunExecutorRequest(int16_t request, EngineBlock& b) {
    switch (request) {
        case 45: b.param1 = 1; return true;
        case 56: AnswerEngineInfo(b); return true;
        case 119:
            b.error = kEngineCallUnknown;
            b.param2 = 10000;
            return true;
        case 129: b.handle = 0; return true;
        case 164: AnswerPlatformInterface(b); return true;
        case 347:
            b.tableNumber = StructureFileReference();
            b.fieldNumber = AskReference(gEngineCallHooks.secondResourceFile);
            return true;
        case 146: return true;
        case 161: AnswerWindowHandles(b); return true;  // the table check is all it does
        case 523: {
            const taskuser* process = CurrentProcessRecord();
            b.tableNumber = process ? process->defaultTable : int16_t(0);
            return true;
        }
        case 531: AnswerCenturyInfo(b); return true;
        case 593: b.error = -108; return true;
        default: return RunExecutorSwitchRequest(request, b);
    }
}

// A request on a table's current record, selection, sets or sort order
// while the main application process is busy is dropped before any other
// check; it answers -1 so that a dropped save never reads as success.
bool DroppedByBusyRule(const EngineRequestRow& row) {
    return row.droppedWhenBusy && BusyLevel() != 0 && GetCurrentProcessNumber() == kMainApplicationProcess;
}

bool TableNumberAccepted(const EngineRequestRow& row, int16_t table) {
    switch (row.tableCheck) {
        case TableCheck::kNone: return true;
        case TableCheck::kAllTables:
            if (table == -1) return true;
            [[fallthrough]];
        case TableCheck::kTable: return table >= 1 && table <= structure::TableCount();
    }
    return false;
}

bool RunFamily(RequestFamily family, int16_t request, EngineBlock& b) {
    switch (family) {
        case RequestFamily::kExecutor: return RunExecutorRequest(request, b);
        case RequestFamily::kProcess: return RunProcessRequest(request, b);
        case RequestFamily::kResource: return RunResourceRequest(request, b);
        case RequestFamily::kService: return RunServiceRequest(request, b);
        case RequestFamily::kStructure: return RunStructureRequest(request, b);
        case RequestFamily::kTaskLoop: return RunTaskLoopRequest(request, b);
        case RequestFamily::kDialog: return RunDialogRequest(request, b);
        case RequestFamily::kFormula: return RunFormulaRequest(request, b);
        case RequestFamily::kValues: return RunValueRequest(request, b);
        case RequestFamily::kFields: return RunFieldRequest(request, b);
        case RequestFamily::kShell:
            return RunShellRuntimeRequest(request, b) ||
                   (gEngineCallHooks.shellRequest && gEngineCallHooks.shellRequest(request, b));
        case RequestFamily::kEngine: return RunEngineInfoRequest(request, b);
        case RequestFamily::kLog: return RunLogRequest(request, b);
        case RequestFamily::kDatabase: return RunDatabaseRequest(request, b);
        case RequestFamily::kStandard: return RunStandardRequest(request, b);
        case RequestFamily::kIgnored: return true;
        case RequestFamily::kRecords: return RunRecordRequest(request, b);
        case RequestFamily::kLater:
        case RequestFamily::kNone: return false;
    }
    return false;
}

// The rows the plain variable path answers without looking them up: never
// dropped, no table checked, the shell's.
[[maybe_unused]] bool PlainVariableRow(const EngineRequestRow& row) {
    return row.family == RequestFamily::kShell && !row.droppedWhenBusy && row.tableCheck == TableCheck::kNone;
}

void RunRequest(int16_t request, EngineBlock& b) {
    const EngineRequestRow* row = FindEngineRequest(request);
    if (!row || DroppedByBusyRule(*row)) {
        b.error = kEngineCallUnknown;
        return;
    }
    if (!TableNumberAccepted(*row, b.tableNumber)) {
        b.error = kEngineCallBadTable;
        return;
    }
    if (!RunFamily(row->family, request, b)) b.error = kEngineCallUnknown;
}

// Whether a plain variable call's frame reduces to what the block shows:
// no trace is installed and no language timing is to be suspended (its run
// leaves no busy level, reserve or native-reals state to put back).
bool NothingTracedOrTimed() { return !gTraced && activity_detail::gGate.category != kLanguageActivityCategory; }

}  // namespace

// The whole frame: traces, the caller's reals flag, the timing suspension,
// the busy level and the reserve switch kept around the request.
[[gnu::noinline]] void ExecuteInWholeFrame(int16_t selector, EngineBlock& b) {
    // 602 to 604 go to the semaphore service alone, outside the frame:
    // nothing traced, nothing saved, Error and NativeReals as they came.
    // Plug-ins negate every request, so the negated numbers act the same.
    const int32_t magnitude = selector < 0 ? -int32_t(selector) : selector;
    if (magnitude >= kRequestTestAndSetSemaphore && magnitude <= kRequestSemaphoreOwner) {
        RunSemaphore(int16_t(magnitude), b);
        return;
    }
    // The end is traced by the routine that traced the beginning.
    void (*const traceEnd)(int16_t) = gEngineCallHooks.traceEnd;
    if (gEngineCallHooks.traceBegin) gEngineCallHooks.traceBegin(selector);
    // The negation of -32768 is no request: it stays out of range.
    const int16_t request = magnitude > INT16_MAX ? int16_t(0) : int16_t(magnitude);
    const bool outerNativeReals = gCallerNativeReals;
    gCallerNativeReals = b.nativeReals != 0;
    b.nativeReals = 1;
    b.error = 0;
    const bool timingSuspended = activity_detail::gGate.category == kLanguageActivityCategory;
    if (timingSuspended) EndTimedActivity();

    // A plain variable read or write changes no busy level and no reserve:
    // it needs neither kept.
    const bool plain = (request == 19 || request == 20) && RunPlainVariableRequest(request, b, gCallerNativeReals);
    assert(!plain || PlainVariableRow(*FindEngineRequest(request)));
    if (plain) {
        gCallerNativeReals = outerNativeReals;
        if (timingSuspended) BeginTimedActivity(kLanguageActivityCategory);
        if (traceEnd) traceEnd(selector);
        lang::ClearPendingRuntimeError();
        return;
    }
    const uint16_t busyLevel = BusyLevel();
    MemoryReserveState& reserve = ReserveState();
    const uint8_t reserveSwitch = reserve.emergencyReserveSwitch;

    RunRequest(request, b);
    gCallerNativeReals = outerNativeReals;

    if (timingSuspended) BeginTimedActivity(kLanguageActivityCategory);
    if (traceEnd) traceEnd(selector);
    lang::ClearPendingRuntimeError();
    reserve.emergencyReserveSwitch = reserveSwitch;
    if (BusyLevel() != busyLevel) SetBusyLevel(busyLevel);
}

namespace {

[[gnu::always_inline]] inline void ExecuteEngineCallOn(int16_t selector, EngineBlock* block) {
    if (!block) return;
    // 19 and 20, sent negated or not, told apart in a few instructions,
    // which every other request pays; negated first, as plug-ins send them.
    assert(PlainVariableRow(*FindEngineRequest(19)) && PlainVariableRow(*FindEngineRequest(20)));
    // -20 and -19, then 20 and 19, each pair by one comparison.
    if (uint32_t(selector + 20) <= 1) {
        if (NothingTracedOrTimed()) {
            if (selector == -19) return RunUntracedPlainVariableRead(selector, *block);
            return RunUntracedPlainVariableWrite(selector, *block);
        }
    } else if (uint32_t(selector - 19) <= 1 && NothingTracedOrTimed()) {
        if (selector == 19) return RunUntracedPlainVariableRead(selector, *block);
        return RunUntracedPlainVariableWrite(selector, *block);
    }
    ExecuteInWholeFrame(selector, *block);
}

}  // namespace

void ExecuteEngineCall(int16_t selector, EngineBlock* block) { ExecuteEngineCallOn(selector, block); }
void ExecutePluginEngineCall(int16_t selector, void* block) {
    ExecuteEngineCallOn(selector, static_cast<EngineBlock*>(block));
}

bool CallerSentNativeReals() { return gCallerNativeReals; }

void SetEngineCallHooks(const EngineCallHooks& hooks) {
    gEngineCallHooks = hooks;
    gTraced = hooks.traceBegin || hooks.traceEnd;
}
const EngineCallHooks& GetEngineCallHooks() { return gEngineCallHooks; }
