// The executor's start and reset, and the layer bound to it.
#include "language/enginecalls/EngineCallsStart.h"

#include "engine/objects/EngineBinding.h"
#include "engine/objects/VEngine.h"
#include "engine/resources/VDesignResFile.h"
#include "language/enginecalls/EngineCallExecutor.h"
#include "language/enginecalls/EngineCallFamilies.h"
#include "language/enginecalls/FormulaRequests.h"

namespace {

VResourceFile* NewDatabaseDesignFile() { return new VDesignResFile; }

}  // namespace

void StartEngineCalls() { SetDesignResFileFactory(&NewDatabaseDesignFile); }

void ResetEngineCalls() {
    if (IsEngineLayerBound() && GetEngineCallback() == &ExecuteEngineCall) UnbindEngineLayer();
    if (GetEngineCallback() == &ExecuteEngineCall) SetEngineCallback(nullptr);
    SetDesignResFileFactory(nullptr);
    SetEngineCallHooks(EngineCallHooks());
    ResetResourceRequests();
    SetFormulaRuntime(FormulaRuntime());
}

void BindEngineLayerToExecutor(int32_t intlLanguage) { BindEngineLayer(&ExecuteEngineCall, intlLanguage); }
