// The executor's start and reset, and the layer bound to it.
#include "language/enginecalls/EngineCallsStart.h"

#include "database/structure/StructureSettings.h"
#include "engine/objects/EngineBinding.h"
#include "engine/objects/VEngine.h"
#include "engine/resources/VDesignResFile.h"
#include "language/commands/support/errors/ErrorReporters.h"
#include "language/enginecalls/EngineCallExecutor.h"
#include "language/enginecalls/EngineCallFamilies.h"
#include "language/enginecalls/ExecutorSwitches.h"
#include "language/enginecalls/FieldRequests.h"
#include "language/enginecalls/FormulaRequests.h"
#include "language/enginecalls/LogRequests.h"
#include "language/enginecalls/RecordRequests.h"
#include "language/enginecalls/RequestSearches.h"

namespace {

// Each call allocates a new object and keeps no pointer to it here, so releasing it falls to the
// receiver.
VResourceFile* NewDatabaseDesignFile() { return new VDesignResFile; }

bool CreateNewStructureResources(int16_t reference) { return structure::CreateStructureResources(reference); }

}  // namespace

void StartEngineCalls() {
    SetDesignResFileFactory(&NewDatabaseDesignFile);
    // SetEngineCallHooks replaces the whole set, so the current one is copied and a single member
    // changed; hooks installed before this call survive.
    EngineCallHooks hooks = GetEngineCallHooks();
    hooks.createStructureResources = &CreateNewStructureResources;
    SetEngineCallHooks(hooks);
    // 13 and 14 run the engine's sort and a search of the table's records.
    SetFieldRequestHooks(EngineSearchRequestHooks());
    // The command layer's error dialog becomes the language's reporter.
    InstallErrorReporters();
}

void ResetEngineCalls() {
    // Only a layer whose callback is this executor is unbound; one bound to another function stays
    // as it is.
    if (IsEngineLayerBound() && GetEngineCallback() == &ExecuteEngineCall) UnbindEngineLayer();
    // Asked separately, because the executor can be the callback while no layer is bound.
    if (GetEngineCallback() == &ExecuteEngineCall) SetEngineCallback(nullptr);
    SetDesignResFileFactory(nullptr);
    // Empty trace hooks also clear gTraced, which lets requests 19 and 20 take the untraced path
    // again.
    SetEngineCallHooks(EngineCallHooks());
    ResetResourceRequests();
    ResetTaskLoopRequests();
    ResetEngineInfoRequests();
    ResetExecutorSwitches();
    ResetLogRequests();
    ResetStandardRequests();
    SetRecordRequestHooks(RecordRequestHooks());
    SetFieldRequestHooks(FieldRequestHooks());
    SetFormulaRuntime(FormulaRuntime());
    ResetErrorReporters();
}

// ResetEngineCalls recognises this binding by the function's address, so passing a wrapper here
// would leave the layer bound after a reset.
void BindEngineLayerToExecutor(int32_t intlLanguage) { BindEngineLayer(&ExecuteEngineCall, intlLanguage); }
