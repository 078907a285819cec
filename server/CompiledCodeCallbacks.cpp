// Filling the compiled-code callback record (see CompiledCodeCallbacks.h).
#include "server/CompiledCodeCallbacks.h"

#include <cstring>
#include <iterator>
#include <vector>

#include "engine/process/ProcessTable.h"
#include "engine/resources/PseudoResManager.h"
#include "language/compiled/CompiledFormats.h"
#include "language/compiled/CompiledRuntime.h"
#include "language/compiled/RuntimeRoutines.h"
#include "language/dispatch/CommandDispatcher.h"
#include "platform/toolbox/ByteOrder.h"
#include "platform/toolbox/DebugMessage.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/ObjectRegistry.h"

namespace shell {

namespace {

// The layer's routines that compiled code is given under its own names;
// where the layer has one routine for two roles, the role's routine is
// that one's.
Handle NewHandleBlockVariant(int32_t size) { return mac::NewHandle(size); }
// The layer keeps no map from data to handles: compiled code that asks
// gets none.
Handle HandleOfData(const void*) { return 0; }
Ptr NewPointerBlock(int32_t size) { return mac::NewPtr(size); }
void DisposePointerBlock(Ptr p) { mac::DisposePtr(p); }
int8_t SaveHandleFlags(Handle h) { return mac::HGetState(h); }
void RestoreHandleFlags(Handle h, int8_t flags) { mac::HSetState(h, flags); }
// No sound is made for compiled code: a server has nobody to hear it.
void AlertBeep(int16_t) {}
void BreakToDebugger() { compiled::DebugBreak(nullptr); }
OSErr MemoryError() { return mac::MemError(); }
// A run-time error of compiled code ends its method: the runtime's check
// raises it (error 1).
void CompiledRuntimeError(int32_t index, int32_t count) { compiled::CheckArrayIndex(index, count, 0); }
void PluginAreaEvent(const uint8_t* area, void* result) {
    if (auto call = compiled::GetRoutineHooks().pluginArea) call(area, {}, result);
}
void PluginAreaCall(const uint8_t* area, void* result) { PluginAreaEvent(area, result); }

struct CallbackState {
    CompiledCodeCallbacks record{};
    std::vector<mac::PointerId> ids;
};
CallbackState& Callbacks() {
    static CallbackState state;
    return state;
}

template <typename F>
uint32_t Id(F* routine) {
    const mac::PointerId id = mac::RegisterPointer(routine);
    Callbacks().ids.push_back(id);
    return id;
}

}  // namespace

const CompiledCodeCallbacks& GetCompiledCodeCallbacks() { return Callbacks().record; }

void InitCompiledCodeCallbacks() {
    ResetCompiledCodeCallbacks();
    CompiledCodeCallbacks& r = Callbacks().record;
    r.version = 1;
    r.newHandle = Id(&mac::NewHandle);
    r.newHandleBlockVariant = Id(&NewHandleBlockVariant);
    r.disposeHandle = Id(&mac::DisposeHandle);
    r.blockMove = Id(&mac::BlockMove);
    r.setHandleSize = Id(&mac::SetHandleSize);
    r.memError = Id(&MemoryError);
    r.handleOfData = Id(&HandleOfData);
    r.newPointerBlock = Id(&NewPointerBlock);
    r.disposePointerBlock = Id(&DisposePointerBlock);
    r.hLock = Id(&mac::HLock);
    r.hUnlock = Id(&mac::HUnlock);
    r.saveHandleFlags = Id(&SaveHandleFlags);
    r.restoreHandleFlags = Id(&RestoreHandleFlags);
    r.getHandleSize = Id(&mac::GetHandleSize);
    r.freeStackSpace = Id(&GetFreeStackSpace);
    r.alertBeep = Id(&AlertBeep);
    r.breakToDebugger = Id(&BreakToDebugger);
    r.showDebugMessage = Id(&mac::ShowDebugMessage);
    r.commandDispatcher = Id(&lang::DispatchCommand);
    r.pseudoGetResource = Id(&PseudoGetResource);
    r.pseudoHPurge = Id(&PseudoHPurge);
    r.runtimeError = Id(&CompiledRuntimeError);
    r.pluginAreaEvent = Id(&PluginAreaEvent);
    r.pluginAreaCall = Id(&PluginAreaCall);
    // The variables from offset 108 on are the runtime's: its block keeps
    // them at the same offsets.
    static_assert(offsetof(CompiledCodeCallbacks, interfaceVariables) == compiled::kInterfaceMethodNumber);
    static_assert(sizeof(CompiledCodeCallbacks) == compiled::kInterfaceSize);
    const uint8_t* runtime = compiled::EngineInterface();
    uint32_t words[(compiled::kInterfaceSize - compiled::kInterfaceMethodNumber) / 4];
    for (size_t i = 0; i < std::size(words); ++i)
        words[i] = mac::LoadLE32(runtime + compiled::kInterfaceMethodNumber + 4 * i);
    std::memcpy(reinterpret_cast<uint8_t*>(&r) + compiled::kInterfaceMethodNumber, words, sizeof words);
}

void ResetCompiledCodeCallbacks() {
    for (const mac::PointerId id : Callbacks().ids) mac::UnregisterPointer(id);
    Callbacks() = CallbackState{};
}

}  // namespace shell
