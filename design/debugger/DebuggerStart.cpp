// The debugger's start and reset (see DebuggerStart.h).
#include "design/debugger/DebuggerStart.h"

#include "design/debugger/ABreakManager.h"
#include "design/debugger/ExpressionText.h"
#include "design/debugger/MethodFrames.h"
#include "design/debugger/TraceDesc.h"
#include "language/parser/CTokens2Text.h"

// Installs only the renderer; break manager and trace hooks are left untouched.
void StartDebugger() { SetCodeToTextRenderer(&CodeToPlainText); }

void ResetDebugger() {
    // The manager is disposed of while its hooks and the renderer are still installed.
    DisposeBreakManager();
    SetBreakManagerHooks(BreakManagerHooks());
    SetTraceHooks(TraceHooks());
    SetCodeToTextRenderer(nullptr);
    debugger::ResetMethodFrames();
}
