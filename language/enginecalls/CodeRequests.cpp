// The requests that run language code for a plug-in inside the calling
// process: a text run as statements (30) or as an expression (31), tokens
// run as statements (83) or as an expression (84), a project method by
// number (118). Each run is made in the host's context when the process
// has entered a plug-in's form dialog, with the process's run flags clear,
// and reals cross in the caller's form.
#include "language/enginecalls/CodeRequests.h"

#include <cstring>

#include "engine/core/WindowHelpers.h"
#include "engine/objects/EngineBlock.h"
#include "engine/process/ProcessRecords.h"
#include "engine/process/Scheduler.h"
#include "language/enginecalls/EngineCallExecutor.h"
#include "language/enginecalls/EngineCallFamilies.h"
#include "language/enginecalls/FormulaRequests.h"
#include "language/tokens/TokenizedCode.h"
#include "language/values/FormDialogs.h"
#include "language/values/LangValueOps.h"
#include "language/values/RuntimeErrors.h"
#include "platform/toolbox/ObjectRegistry.h"
#include "toolbox/streams/ExtendedReal.h"

namespace {

constexpr int16_t kCodeRunMainProcess = 1;

uint32_t gEngineCallRuns = 0;
PluginRuntime gPluginRuntime;

// One code block kept for the texts run (30, 31): each text's tokens are
// written over the last's, so a call makes and frees no block. A text run
// while the block is in use (from code such a run runs, or by another
// process while this one waits inside its run) gets a block of its own.
struct KeptCode {
    Handle block = 0;
    bool inUse = false;
};
KeptCode gKeptCode;

// The kept block, taken for a run; 0 when it is in use or cannot be made.
Handle TakeKeptCode() {
    if (gKeptCode.inUse) return 0;
    if (gKeptCode.block == 0 || !mac::IsValidHandle(gKeptCode.block)) gKeptCode.block = lang::NewGrowingCodeHandle();
    if (gKeptCode.block == 0) return 0;
    gKeptCode.inUse = true;
    return gKeptCode.block;
}

// The run's code freed, or the kept block given back; a block that grew
// past the first step is not kept.
void ReleaseCode(Handle code) {
    if (code == 0) return;
    if (code != gKeptCode.block) {
        mac::DisposeHandle(code);
        return;
    }
    gKeptCode.inUse = false;
    if (mac::GetHandleSize(code) > lang::kCodeGrowStep) {
        mac::DisposeHandle(code);
        gKeptCode.block = 0;
    }
}

// The main process runs no code while the engine is busy.
bool SkippedWhileBusy() { return BusyLevel() != 0 && GetCurrentProcessNumber() == kCodeRunMainProcess; }

void RealToCallerForm(lang::LangValue& value) {
    if (value.Kind() != lang::kKindReal) return;
    const double real = value.Real(lang::kOffPayload);
    DoubleToExtended80(&real, value.bytes + lang::kOffPayload);
}

void RealToEngineForm(lang::LangValue& value) {
    if (value.Kind() != lang::kKindReal) return;
    double real = 0;
    Extended80ToDouble(value.bytes + lang::kOffPayload, &real);
    value.SetReal(lang::kOffPayload, real);
}

// The values of a handle of count + 1 language values, within its size.
int32_t ValuesIn(Handle values, int16_t count) {
    if (values == 0 || !mac::IsValidHandle(values)) return 0;
    const int32_t held = mac::GetHandleSize(values) / lang::kLangValueSize;
    return count + 1 < held ? count + 1 : held;
}

void ConvertValues(Handle values, int32_t n, void (*convert)(lang::LangValue&)) {
    for (int32_t i = 0; i < n; ++i) {
        lang::LangValue value;
        std::memcpy(value.bytes, mac::HandleData(values) + i * lang::kLangValueSize, lang::kLangValueSize);
        convert(value);
        std::memcpy(mac::HandleData(values) + i * lang::kLangValueSize, value.bytes, lang::kLangValueSize);
    }
}

// 30, 31, 83, 84: the code obtained, run, and given back.
void RunCodeOfBlock(int16_t request, EngineBlock& b) {
    const FormulaRuntime& formulas = GetFormulaRuntime();
    const PluginRuntime& runtime = gPluginRuntime;
    const bool asFunction = request == 31 || request == 84;
    lang::LangValue* result = asFunction ? mac::PointerFromId<lang::LangValue>(uint32_t(b.param1)) : nullptr;
    if (result) result->MakeUndefined();
    const bool fromText = request == 30 || request == 31;
    Handle code = 0;
    if (fromText) {
        if (b.handle != 0 && mac::IsValidHandle(b.handle) && runtime.tokenizeCode) {
            const Handle kept = TakeKeptCode();
            code = runtime.tokenizeCode(b.handle, kept);
            if (code != kept) ReleaseCode(kept);
        }
        if (code == 0) {
            b.error = kFormulaNoTokens;
            return;
        }
    } else if (const int16_t imported = ImportTokens(b.handle, &code); imported != 0) {
        // The caller's tokens stay the caller's; the run is on the importer's copy.
        b.error = imported;
        return;
    }
    const bool runs = asFunction ? formulas.runAsFunction != nullptr : runtime.runAsStatements != nullptr;
    if (!runs) {
        b.error = kFormulaNoTokens;
    } else {
        PluginRunScope scope;
        PluginCallByte call;
        ++gEngineCallRuns;
        const int8_t state = mac::HGetState(code);
        mac::HLock(code);
        if (!asFunction) {
            b.error = runtime.runAsStatements(code);
        } else if (result) {
            b.error = formulas.runAsFunction(code, *result);
        } else {
            lang::LangValue local;
            local.MakeUndefined();
            b.error = formulas.runAsFunction(code, local);
            lang::ClearValue(local);
        }
        mac::HSetState(code, state);
        --gEngineCallRuns;
    }
    ReleaseCode(code);
    if (result && !CallerSentNativeReals()) RealToCallerForm(*result);
}

// 118: the values made the engine's, the method run, the result given
// back in the caller's form; the error word is the run's language error.
void ExecuteMethodById(EngineBlock& b) {
    const int16_t method = int16_t(b.param1);
    const int16_t count = b.handle != 0 ? int16_t(b.param2 < 0 ? 0 : b.param2) : int16_t(-1);
    const Handle values = b.handle != 0 && mac::IsValidHandle(b.handle) ? Handle(b.handle) : Handle(0);
    const int32_t held = values ? ValuesIn(values, count) : 0;
    // A handle too small for its count is not read past its end.
    if (b.handle != 0 && (values == 0 || held < count + 1)) {
        b.error = kEngineCallUnknown;
        return;
    }
    if (!CallerSentNativeReals() && values) ConvertValues(values, held, RealToEngineForm);
    const PluginRuntime& runtime = gPluginRuntime;
    if (runtime.callMethod) {
        // Every value is still to be bound by the method's frame.
        for (int32_t i = 0; i < held; ++i) mac::HandleData(values)[i * lang::kLangValueSize + lang::kOffFlags] = 0;
        PluginRunScope scope;
        PluginCallByte call;
        runtime.callMethod(method, values ? count : int16_t(-1), values);
        b.error = lang::PendingRuntimeError();
    }
    if (!CallerSentNativeReals() && values) ConvertValues(values, 1, RealToCallerForm);
}

}  // namespace

PluginRunScope::PluginRunScope() : fProcess(int16_t(GetCurrentProcessNumber())) {
    if (fProcess != 0) AdjustProcessBusyCount(fProcess, false);
    lang::GetProcessRunFlags(fFlags);
    fPlain = fFlags[0] == 0 && fFlags[1] == 0 && fFlags[2] == 0;
    if (fPlain) return;
    lang::SuspendFormDialogContext(fSave);
    uint8_t ignored[3];
    lang::SaveProcessRunFlags(ignored, false, false, false);
}

PluginRunScope::~PluginRunScope() {
    if (!fPlain) lang::ResumeFormDialogContext(fSave);
    if (fProcess != 0) AdjustProcessBusyCount(fProcess, true);
    // Whatever the run left set is cleared again.
    lang::RestoreProcessRunFlags(fFlags);
}

PluginCallByte::PluginCallByte() {
    if (taskuser* record = CurrentProcessRecord()) {
        fSaved = record->pluginCall;
        record->pluginCall = 1;
    }
}

PluginCallByte::~PluginCallByte() {
    if (taskuser* record = CurrentProcessRecord()) record->pluginCall = fSaved;
}

bool InPluginCall() {
    const taskuser* record = CurrentProcessRecord();
    return record != nullptr && record->pluginCall != 0;
}

uint32_t EngineCallCodeRuns() { return gEngineCallRuns; }

void SetPluginRuntime(const PluginRuntime& runtime) {
    gPluginRuntime = runtime;
    // Another tokeniser starts from a block of its own (one in use stays with its run).
    if (!gKeptCode.inUse && gKeptCode.block != 0) mac::DisposeHandle(gKeptCode.block);
    if (!gKeptCode.inUse) gKeptCode.block = 0;
}
const PluginRuntime& GetPluginRuntime() { return gPluginRuntime; }

// The three families answer numbers of their own: the variable requests,
// the ones plug-ins send most, are asked first.
bool RunShellRuntimeRequest(int16_t request, EngineBlock& b) {
    return RunVariableRequest(request, b) || RunCodeRequest(request, b) || RunNotifierRequest(request, b);
}

bool RunCodeRequest(int16_t request, EngineBlock& b) {
    switch (request) {
        case 30:
        case 31:
        case 83:
        case 84:
            if (SkippedWhileBusy()) return true;
            RunCodeOfBlock(request, b);
            return true;
        // No modal loop here picks up a deferred call, so every call,
        // Param3 0x6F6F or not, runs directly.
        case 118: ExecuteMethodById(b); return true;
        default: return false;
    }
}
