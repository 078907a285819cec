// The debugger's reset (see DebuggerStart.h).
#include "design/debugger/DebuggerStart.h"

#include "design/debugger/ABreakManager.h"
#include "design/debugger/ExpressionText.h"
#include "design/debugger/TraceDesc.h"

void ResetDebugger() {
    DisposeBreakManager();
    SetBreakManagerHooks(BreakManagerHooks());
    SetTraceHooks(TraceHooks());
    SetCodeToTextRenderer(nullptr);
}
