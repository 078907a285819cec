// The toolbox layer's part of the start-up sequence: nothing to install
// (the layers above install themselves into it), only state to put back.
#pragma once

namespace mac {

// Back to the state at load: no window, no open resource file or file
// reference, an empty event queue with the layer's own routines, the
// process's port, the system layer's defaults, no lead-byte test, no debug
// message listener, and no budget, grow zone or armed failure in memory.
// Live handles, pointers and registry ids stay: they belong to their owners.
void ResetToolboxLayer();

}  // namespace mac
