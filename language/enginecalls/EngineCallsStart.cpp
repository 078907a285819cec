// The executor's start and reset, and the layer bound to it.
#include "language/enginecalls/EngineCallsStart.h"

#include "engine/objects/EngineBinding.h"
#include "language/enginecalls/EngineCallExecutor.h"
#include "language/enginecalls/EngineCallFamilies.h"

void StartEngineCalls() {}

void ResetEngineCalls() {
    if (IsEngineLayerBound() && GetEngineCallback() == &ExecuteEngineCall) UnbindEngineLayer();
    SetEngineCallHooks(EngineCallHooks());
    ResetResourceRequests();
}

void BindEngineLayerToExecutor(int32_t intlLanguage) { BindEngineLayer(&ExecuteEngineCall, intlLanguage); }
