// The formula requests over the installed language runtime.
#include "language/enginecalls/FormulaRequests.h"

#include "engine/objects/EngineBlock.h"
#include "language/enginecalls/CodeRequests.h"
#include "language/enginecalls/EngineCallFamilies.h"
#include "language/enginecalls/TextEditRecords.h"

namespace {

FormulaRuntime gFormulaRuntime;

bool EmptyTokens(Handle tokens) {
    return tokens == 0 || !mac::IsValidHandle(tokens) || mac::GetHandleSize(tokens) == 0;
}

}  // namespace

bool RunFormulaRequest(int16_t request, EngineBlock& b) {
    switch (request) {
        case 82:
            b.param1 = gFormulaRuntime.tokenize && b.handle != 0 && mac::IsValidHandle(b.handle)
                           ? int32_t(gFormulaRuntime.tokenize(b.handle))
                           : 0;
            return true;
        case 84: return RunCodeRequest(84, b);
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
