// The toolbox's part of the start-up sequence. The toolbox installs nothing
// into the layer below; the layers above install themselves into its hook
// tables, and its managers (the language registry, the system object) are
// made by the start-up with their arguments (CreateIntlRegistry,
// CreateSystem). What is left is putting its state back.
#pragma once

// Back to the state at load: no system object, language registry or font
// list; every hook table of the toolbox empty (engine callbacks, interface
// objects and looks, file dialogs, keyboards, engine data, block codecs,
// byte swaps, pointer relocation, byte-set context, image data, language
// arrays, missing archive segments, the pool's memory handler); only the
// toolbox's own requests; the library loader's default policy; the default
// memory manager.
void ResetToolbox();

// What the toolbox installs into its own lower parts: the reader of shared
// memory blocks (the memory managers sit below the shared-memory service)
// and the object root's memory forms (the object root sits below the
// streams). The reset puts the memory forms back too, as they have no
// other provider; the shared-memory reader it takes away.
void StartToolbox();
