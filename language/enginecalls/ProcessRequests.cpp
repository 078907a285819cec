// The process, window and event requests: thin forwarders to the process
// kernel, the start of a plug-in process (85 and 158), the dying flag of a
// process (414), the pending event (561) and a window entry's flag (600).
#include <cstring>

#include "engine/process/ProcessEvents.h"
#include "engine/process/ProcessRecords.h"
#include "engine/process/ProcessTable.h"
#include "engine/process/Scheduler.h"
#include "engine/process/WindowTable.h"
#include "language/enginecalls/EngineCallFamilies.h"
#include "platform/toolbox/ObjectRegistry.h"
#include "platform/toolbox/Windows.h"

namespace {

// The kind of processes that plug-ins and the engine object layer start.
constexpr int32_t kPluginProcessKind = -9;
// The frontmost process, as a target of request 165.
constexpr int32_t kFrontmostTarget = -2;
constexpr int16_t kStackFull = -9996;

int16_t ProcessOrCurrent(int32_t process) {
    return process == 0 ? int16_t(GetCurrentProcessNumber()) : int16_t(process);
}

// 85 and 158: a process running the routine whose registry id is in the
// handle, with the stack size of param3 and the name of the short string;
// param1 = its number, 0 when it could not be made.
void StartPluginProcess(EngineBlock& b) {
    ProcessEntry entry = mac::PointerFromId<void()>(b.handle);
    b.param1 = 0;
    if (!entry) return;
    uint8_t name[32] = {};
    const uint8_t length = b.stringValue[0] > 31 ? 31 : b.stringValue[0];
    name[0] = length;
    std::memcpy(name + 1, b.stringValue + 1, length);
    const int16_t slot = LaunchProcess(entry, -1, b.param3, name, false, kPluginProcessKind);
    if (slot == 0) return;
    const TaskUserBasic* record = GetProcessRecordBySlot(slot);
    b.param1 = record ? record->processNumber : 0;
}

// 414: 1 while process param1 (0: the running one) is ending or has ended:
// killed, or asked to stop (the server's stop, its client gone).
void AnswerProcessDying(EngineBlock& b) {
    const int16_t process = ProcessOrCurrent(b.param1);
    b.manyToOne = 0;
    if (process < 1 || process > GetProcessCount()) return;
    const ProcessTableEntry* e = GetProcessEntry(process);
    const taskuser* record = GetProcessRecordByNumber(process);
    b.manyToOne = e && (!e->alive || e->killRequested || (record && record->stopRequested)) ? 1 : 0;
}

// 90: the owner of the window in the handle; without one, of the front
// visible window (param2 0) or the front document window (param2 1).
void AnswerWindowProcess(EngineBlock& b) {
    uint32_t window = b.handle;
    if (window == 0) {
        if (b.param2 == 1) {
            const WindowTableServices& s = GetWindowTableServices();
            window = s.frontDocumentWindow ? s.frontDocumentWindow() : 0;
        } else {
            window = FirstVisibleWindow();
        }
    }
    b.param1 = window ? GetWindowOwnerProcess(window) : 0;
}

void CountLiveProcesses(EngineBlock& b) {
    const int16_t slots = GetProcessCount();
    int32_t live = 0;
    for (int16_t p = 1; p <= slots; ++p)
        if (IsProcessAlive(p)) ++live;
    b.param1 = slots;
    b.param2 = live;
}

// 255: the free stack of the running process; below param1 the stack is
// reported full.
void AnswerFreeStack(EngineBlock& b) {
    b.param2 = GetFreeStackSpace();
    if (b.param2 < b.param1) b.error = kStackFull;
}

void PostEvent(EngineBlock& b) {
    const mac::EventRecord* event = mac::PointerFromId<mac::EventRecord>(b.handle);
    if (!event) {
        b.error = -1;
        return;
    }
    const int32_t target = b.param1 == kFrontmostTarget ? GetFrontmostProcessNumber() : b.param1;
    PostMacEvent(event, uint16_t(target));
}

// 362: an event of the mask param1 taken into the record in the handle
// (none: only whether there was one).
void TakeEvent(EngineBlock& b) {
    mac::EventRecord* event = mac::PointerFromId<mac::EventRecord>(b.handle);
    mac::EventRecord scratch;
    b.manyToOne = GetNextProcessEvent(0, uint16_t(b.param1), event ? event : &scratch) ? 1 : 0;
}

// 600: the keep-hidden flag of the window's table entry (made when the
// window has none yet) = param1; a handle that names no window answers -1
// and makes no entry.
void SetWindowEntryFlag(EngineBlock& b) {
    if (!mac::IsWindow(b.handle)) {
        b.error = -1;
        return;
    }
    WindowTableEntry* entry = nullptr;
    if (GetWindowEntry(b.handle, &entry, true) < 1 || !entry) {
        b.error = -1;
        return;
    }
    SetWindowKeepHidden(b.handle, b.param1 != 0);
}

}  // namespace

bool RunProcessRequest(int16_t request, EngineBlock& b) {
    switch (request) {
        // No enterable object is edited without a screen, and the records
        // 116 hands out belong to their callers: there is none to answer.
        case 81: b.handle = 0; return true;
        case 85:
        case 158: StartPluginProcess(b); return true;
        case 86:
            // Ends the running process; on the main fiber there is none.
            if (GetCurrentProcessNumber() != 0) EndCurrentProcess();
            return true;
        case 87: FreezeProcess(int16_t(b.param1)); return true;
        case 88: UnfreezeProcess(int16_t(b.param1)); return true;
        case 89: {
            // A process put to sleep by itself sleeps now, not at its next yield.
            const int16_t process = ProcessOrCurrent(b.param1);
            PutProcessToSleep(process, uint32_t(b.param2));
            if (process != 0 && process == int16_t(GetCurrentProcessNumber())) YieldAbsolute();
            return true;
        }
        case 90: AnswerWindowProcess(b); return true;
        case 91: b.param1 = GetCurrentProcessNumber(); return true;
        case 92: SetWindowProcess(b.handle, int16_t(b.param1)); return true;
        case 93: Yield(); return true;
        case 95: CountLiveProcesses(b); return true;
        case 97: BringProcessToFront(int16_t(b.param1)); return true;
        case 122: YieldAbsolute(); return true;
        case 143: RestoreEventCallsOriginal(); return true;
        case 144: ReinstallEventCallPatches(); return true;
        case 147: RemoveToolboxPatches(); return true;
        case 148:
            InstallToolboxPatches();
            YieldAbsolute();
            return true;
        case 165: PostEvent(b); return true;
        case 255: AnswerFreeStack(b); return true;
        case 362: TakeEvent(b); return true;
        case 380: DisposeWindowSafe(b.handle); return true;
        case 414: AnswerProcessDying(b); return true;
        case 418: SetWindowCanActivate(b.handle, b.manyToOne != 0); return true;
        case 420: b.handle = GetWindowFocused(); return true;
        case 421: SetWindowFocused(b.handle, false, false); return true;
        // The pending event goes out by the registry id of its record, which
        // answers none once the event is released.
        case 561: b.handle = GetPendingProcessEventId(); return true;
        case 567: b.param1 = GetFrontmostProcessNumber(); return true;
        case 600: SetWindowEntryFlag(b); return true;
        default: return false;
    }
}
