// The executor's own requests on engine-wide switches and on what the
// engine hands a package by registry id: the package and filter strings of
// the current process, the database lock and data-modified marks, the grow
// zone, the progress procedures, the speller hook, the tips and the engine's
// date, time and format routines.
#include <cstring>

#include "engine/core/CheckedMemory.h"
#include "engine/core/DateTimeText.h"
#include "engine/objects/EngineBlock.h"
#include "language/enginecalls/EngineCallExecutor.h"
#include "language/enginecalls/EngineCallFamilies.h"
#include "language/enginecalls/ExecutorSwitches.h"
#include "language/values/DisplayFormats.h"
#include "platform/toolbox/ObjectRegistry.h"

namespace {

ExecutorSwitches gSwitches;

constexpr int16_t kSwitchBadSubRequest = -2;
constexpr int16_t kSwitchProcedureInUse = -3;
constexpr int16_t kSwitchUnknownId = -1;

template <typename Answer, typename... Args>
Answer Ask(Answer (*hook)(Args...), Answer fallback, Args... args) {
    return hook ? hook(args...) : fallback;
}

// 168: a package's progress or print-progress procedure, refused while
// the one it replaces is in use.
void InstallProgressProcedure(EngineBlock& b) {
    const EngineCallHooks& h = GetEngineCallHooks();
    const int16_t value = int16_t(b.param3 & 0xFFFF);
    switch (b.param1) {
        case 1:
            if (h.progressOpen && h.progressOpen()) {
                b.error = kSwitchProcedureInUse;
                return;
            }
            gSwitches.progressProcedure = uint32_t(b.param2);
            gSwitches.progressValue = value;
            return;
        case 2:
            if (h.printJobOpen && h.printJobOpen()) {
                b.error = kSwitchProcedureInUse;
                return;
            }
            gSwitches.printProgressProcedure = uint32_t(b.param2);
            gSwitches.printProgressValue = value;
            return;
        default: b.error = kSwitchBadSubRequest; return;
    }
}

template <typename F>
uint32_t RoutineId(uint32_t& slot, F* routine) {
    if (slot == 0) slot = mac::RegisterPointer(routine);
    return slot;
}

// 401: the six routines, by registry id, into the caller's table.
void HandFormatRoutines(EngineBlock& b) {
    auto* table = mac::PointerFromId<uint8_t>(uint32_t(b.param1));
    if (!table) {
        b.error = kSwitchUnknownId;
        return;
    }
    uint32_t* ids = gSwitches.formatRoutineIds;
    const uint32_t routines[6] = {
        RoutineId(ids[0], &TextToDate),
        RoutineId(ids[1], &DateToText),
        RoutineId(ids[2], &TimeToText),
        RoutineId(ids[3], &TextToTime),
        RoutineId(ids[4], &lang::ApplyNumberFormat),
        RoutineId(ids[5], &lang::ApplyTextFormat),
    };
    std::memcpy(table, routines, sizeof routines);
}

}  // namespace

bool RunExecutorSwitchRequest(int16_t request, EngineBlock& b) {
    const EngineCallHooks& h = GetEngineCallHooks();
    switch (request) {
        case 23: b.param1 = Ask(h.currentPackage, int16_t(0)); return true;
        case 24:
        case 25: b.handle = h.filterString ? h.filterString(request == 25) : 0u; return true;
        case 57:
            if (h.setMessagesOff) h.setMessagesOff(b.param1 == 0);
            return true;
        case 69: b.handle = RoutineId(gSwitches.growZoneId, &GrowZone); return true;
        case 107: gSwitches.databaseLocked = true; return true;
        case 108: gSwitches.databaseLocked = false; return true;
        case 113:
            b.handle = h.databaseHeader ? h.databaseHeader() : 0u;
            b.param1 = h.dataFileReference ? h.dataFileReference() : 0;
            b.param2 = int32_t(h.segmentTable ? h.segmentTable() : 0u);
            return true;
        case 114:
            gSwitches.dataModified = true;
            gSwitches.tablesModified = true;
            return true;
        case 134: gSwitches.mainFrameWindows = true; return true;
        case 149: b.param1 = (h.backupRunning && h.backupRunning()) ? 1 : 0; return true;
        // No platform globals record nor standard colour records are kept
        // for packages on this system: none is handed out.
        case 159:
        case 163: b.handle = 0; return true;
        case 168: InstallProgressProcedure(b); return true;
        case 175:
            gSwitches.webPort = int16_t(b.param1 & 0xFFFF);
            if (h.setWebPort) h.setWebPort(gSwitches.webPort);
            return true;
        case 183: gSwitches.spellerHook = b.handle; return true;
        case 184: b.handle = gSwitches.spellerHook; return true;
        case 256: b.param1 = gSwitches.tipsEnabled ? 1 : 0; return true;
        case 257: gSwitches.tipsEnabled = (b.param1 & 0xFF) != 0; return true;
        // No virtual structure is defined on this engine.
        case 301: b.param1 = 0; return true;
        case 401: HandFormatRoutines(b); return true;
        case 426: b.param4 = Ask(h.printerResourceFile, int16_t(0)); return true;
        // No port is tracked apart from the print job's, so a process that
        // prints draws on the printing port.
        case 550: b.param1 = (h.printJobOpen && h.printJobOpen()) ? 1 : 0; return true;
        default: return false;
    }
}

ExecutorSwitches& EngineSwitches() { return gSwitches; }

void ResetExecutorSwitches() {
    if (gSwitches.growZoneId) mac::UnregisterPointer(gSwitches.growZoneId);
    for (uint32_t id : gSwitches.formatRoutineIds)
        if (id) mac::UnregisterPointer(id);
    gSwitches = ExecutorSwitches();
}
