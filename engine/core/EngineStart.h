// The engine's part of the start-up sequence: what it installs into the
// toolbox and the toolbox layer, the state it sets up before the first
// process, and putting all of its state back. It lives here, beside the
// engine's resource files, because this folder may call every other part of
// the engine.
#pragma once

// Installs the grow zone (with the ready marker and the emergency reserve),
// the engine's text conversions and arrays behind the toolbox's hooks, then
// builds the process tables, the event side (with the window table's event
// services, the replaced calls and the engine's callbacks), the semaphore
// list and the pseudo-resource manager. Once, before the first process.
void StartEngine();

// Back to the state at load: every engine table, file, list, cache and
// setting freed or cleared, every hook table of the engine empty, the grow
// zone out of the layer. Not from inside a process.
void ResetEngine();
