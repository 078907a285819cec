// The executor's part of the start-up sequence, and the binding of the
// engine object layer to it: the layer's one callback is the executor, so a
// request of the layer runs through both.
#pragma once

#include <cstdint>

// Installs what the executor gives the layers below: the engine object's
// design resource file; and the first resources of a new structure file.
// Once, after the engine's start.
void StartEngineCalls();

// Back to the state at load: the hooks empty, the resource requests'
// current-file-only switch off, the layer unbound when this bound it.
void ResetEngineCalls();

// Binds the engine object layer with the executor as its callback
// (intlLanguage as BindEngineLayer takes it).
void BindEngineLayerToExecutor(int32_t intlLanguage);
