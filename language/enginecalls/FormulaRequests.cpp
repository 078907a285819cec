// The formula requests over the installed language runtime.
#include "language/enginecalls/FormulaRequests.h"

#include "engine/core/WindowHelpers.h"
#include "engine/objects/EngineBlock.h"
#include "engine/process/Scheduler.h"
#include "language/enginecalls/EngineCallFamilies.h"
#include "language/enginecalls/TextEditRecords.h"
#include "platform/toolbox/ObjectRegistry.h"

namespace {

FormulaRuntime gFormulaRuntime;

bool EmptyTokens(Handle tokens) {
    return tokens == 0 || !mac::IsValidHandle(tokens) || mac::GetHandleSize(tokens) == 0;
}

void RunTokensAsFunction(EngineBlock& b) {
    // The main process runs no code while the engine is busy.
    if (BusyLevel() != 0 && GetCurrentProcessNumber() == 1) return;
    lang::LangValue* result = mac::PointerFromId<lang::LangValue>(uint32_t(b.param1));
    if (result) result->MakeUndefined();
    if (EmptyTokens(b.handle) || !gFormulaRuntime.runAsFunction) {
        b.error = kFormulaNoTokens;
        return;
    }
    lang::LangValue local;
    local.MakeUndefined();
    lang::LangValue& target = result ? *result : local;
    // The executor sets the native-reals flag at entry, so the result
    // stays an 8-byte real.
    b.error = gFormulaRuntime.runAsFunction(b.handle, target);
}

}  // namespace

bool RunFormulaRequest(int16_t request, EngineBlock& b) {
    switch (request) {
        case 82:
            b.param1 = gFormulaRuntime.tokenize && b.handle != 0 && mac::IsValidHandle(b.handle)
                           ? int32_t(gFormulaRuntime.tokenize(b.handle))
                           : 0;
            return true;
        case 84: RunTokensAsFunction(b); return true;
        case 185: {
            b.handle = 0;
            const Handle tokens = Handle(uint32_t(b.param1));
            if (EmptyTokens(tokens) || !gFormulaRuntime.detokenize) {
                b.error = kFormulaNoTokens;
                return true;
            }
            Handle text = 0;
            b.error = gFormulaRuntime.detokenize(tokens, &text);
            b.handle = b.error == 0 ? text : 0;
            if (b.error != 0 && text) mac::DisposeHandle(text);
            return true;
        }
        // The tokens' text in a new text-edit record, an empty one after
        // an error.
        case 116: {
            b.handle = 0;
            const Handle tokens = Handle(uint32_t(b.param1));
            Handle text = 0;
            if (EmptyTokens(tokens) || !gFormulaRuntime.detokenize)
                b.error = kFormulaNoTokens;
            else
                b.error = gFormulaRuntime.detokenize(tokens, &text);
            if (b.error != 0 && text) {
                mac::DisposeHandle(text);
                text = 0;
            }
            b.handle = NewTextEditRecord(text);
            if (!b.handle && b.error == 0) b.error = int16_t(mac::memFullErr);
            return true;
        }
        case 162:
            b.error = !EmptyTokens(b.handle) && gFormulaRuntime.byteSwapTokens
                          ? gFormulaRuntime.byteSwapTokens(b.handle)
                          : kFormulaConversionFailed;
            return true;
        default: return false;
    }
}

void SetFormulaRuntime(const FormulaRuntime& runtime) { gFormulaRuntime = runtime; }
const FormulaRuntime& GetFormulaRuntime() { return gFormulaRuntime; }
