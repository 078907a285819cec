// The executor's entry and exit, the busy rule, the requests it answers
// itself and the dispatch to the request families.
#include "language/enginecalls/EngineCallExecutor.h"

#include <cstring>

#include "engine/core/CheckedMemory.h"
#include "engine/core/SemaphoreAndDigestRequests.h"
#include "engine/core/WindowHelpers.h"
#include "engine/process/ActivityStats.h"
#include "engine/process/Scheduler.h"
#include "engine/resources/PseudoResManager.h"
#include "language/enginecalls/EngineCallFamilies.h"
#include "language/values/RuntimeErrors.h"

namespace {

EngineCallHooks gEngineCallHooks;

// The processor-time category of running language code, whose period a
// request closes while it runs.
constexpr uint32_t kLanguageActivityCategory = 2;
constexpr int16_t kFirstRequest = 1;
constexpr int16_t kLastRequest = 607;
constexpr int16_t kMainApplicationProcess = 1;

// Requests on a table's current record, selection, sets or sort order: the
// ones dropped while the main application process is busy.
bool IsRecordRequest(int16_t r) {
    return (r >= 1 && r <= 8) || (r >= 13 && r <= 16) || (r >= 26 && r <= 29) || r == 36 || (r >= 40 && r <= 44) ||
           r == 51 || (r >= 73 && r <= 76) || r == 96 || r == 146 || r == 559;
}

// Requests this engine accepts and leaves without effect.
bool IsIgnoredRequest(int16_t r) {
    switch (r) {
        case 39:
        case 52:
        case 53:
        case 54:
        case 55:
        case 58:
        case 59:
        case 62:
        case 63:
        case 70:
        case 71:
        case 72:
        case 77:
        case 78:
        case 79:
        case 123:
        case 138:
        case 139:
        case 140:
        case 141:
        case 154:
        case 155:
        case 181:
        case 182:
        case 304:
        case 344:
        case 345:
        case 402:
        case 415:
        case 555:
        case 583:
        case 601: return true;
        default: return false;
    }
}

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
        case 593: b.error = -108; return true;
        default: return false;
    }
}

void RunRequest(int16_t request, EngineBlock& b) {
    if (request < kFirstRequest || request > kLastRequest) {
        b.error = kEngineCallUnknown;
        return;
    }
    if (IsRecordRequest(request) && BusyLevel() != 0 && GetCurrentProcessNumber() == kMainApplicationProcess) return;
    if (IsIgnoredRequest(request)) return;
    if (RunExecutorRequest(request, b) || RunProcessRequest(request, b) || RunResourceRequest(request, b) ||
        RunServiceRequest(request, b) || RunStructureRequest(request, b))
        return;
    b.error = kEngineCallUnknown;
}

}  // namespace

void ExecuteEngineCall(int16_t selector, EngineBlock* block) {
    if (!block) return;
    EngineBlock& b = *block;
    // 602 to 604 sent positive go to the semaphore service alone, outside
    // the frame: nothing traced, nothing saved, Error and NativeReals as
    // they came.
    if (selector >= kRequestTestAndSetSemaphore && selector <= kRequestSemaphoreOwner) {
        RunSemaphore(selector, b);
        return;
    }
    // The end is traced by the routine that traced the beginning.
    void (*const traceEnd)(int16_t) = gEngineCallHooks.traceEnd;
    if (gEngineCallHooks.traceBegin) gEngineCallHooks.traceBegin(selector);
    // The negation of -32768 is no request: it stays out of range.
    const int16_t request = selector < 0 ? (selector == INT16_MIN ? int16_t(0) : int16_t(-selector)) : selector;
    b.nativeReals = 1;
    b.error = 0;
    const uint16_t busyLevel = BusyLevel();
    const uint8_t reserveSwitch = ReserveState().emergencyReserveSwitch;
    const bool timingSuspended = activity_detail::gGate.category == kLanguageActivityCategory;
    if (timingSuspended) EndTimedActivity();

    RunRequest(request, b);

    if (timingSuspended) BeginTimedActivity(kLanguageActivityCategory);
    if (traceEnd) traceEnd(selector);
    lang::ClearPendingRuntimeError();
    ReserveState().emergencyReserveSwitch = reserveSwitch;
    SetBusyLevel(busyLevel);
}

void SetEngineCallHooks(const EngineCallHooks& hooks) { gEngineCallHooks = hooks; }
const EngineCallHooks& GetEngineCallHooks() { return gEngineCallHooks; }
