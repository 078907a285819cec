// The debugger's part of the start-up sequence. It installs nothing below
// it (what lives above installs itself into its hook tables); it only puts
// its state back.
#pragma once

// Back to the state at load: no break manager, no hooks, no expression
// renderer.
void ResetDebugger();
