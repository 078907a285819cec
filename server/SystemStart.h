// The composition root: the one sequence that starts every library of the
// system bottom-up, and the one that puts every library back as it was at
// load, top-down. Each library brings its own part (StartEngine and
// ResetEngine, ResetToolbox, ...); only the order lives here, at the top of
// the library graph, where every library is in reach.
#pragma once

#include <cstdint>

// Installs each library's implementations into the hook tables of the ones
// below and sets up what must exist before the first process: the toolbox
// (the shared-memory reader, the object root's memory forms), the engine
// (grow zone, text and array hooks, process tables, events, semaphores,
// pseudo-resources), the language runtime, the database's security
// manager (with the engine's security hooks), the command support's block
// codecs, the interface toolkit's objects (and the frames of the engine's
// task loop) and the shell's services, then binds the engine object layer
// to the engine-call executor (its engine object, the system services and
// the language registry of the forced dialect). The
// operating-system layer, the toolbox layer and the debugger have nothing to
// install. Once, at start-up; false when a library could
// not start (the others are started all the same).
bool StartSystem();

// Puts the layer's windows on a screen: the `display` setting (environment
// variable Q7_DISPLAY, "x11" or "headless"; X11 when DISPLAY is set and SDL
// starts on it), always headless for a service. The program calls it once
// StartSystem ran; tests that start no display never do.
void StartSystemDisplay(bool serviceMode);

// Puts every library back as it was at load, from the top down, so that the
// higher ones let go of what they hold in the lower ones first: the
// debugger, the language runtime, the engine, the toolbox, the toolbox
// layer, the operating-system layer. After it, StartSystem may run again.
void ResetSystem();

// The forced keyboard dialect the start read (-2: none), with which the
// engine object layer was bound.
int32_t StartupForcedDialect();
