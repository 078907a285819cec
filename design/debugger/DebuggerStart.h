// The debugger's part of the start-up sequence: it installs the language's
// token text as its expression renderer, and puts its state back.
#pragma once

// Installs the expression renderer (tokens to text).
void StartDebugger();

// Back to the state at load: no break manager, no hooks, no expression
// renderer.
void ResetDebugger();
