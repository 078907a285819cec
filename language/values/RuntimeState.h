// The few run-time settings the value and error code consults: whether
// compiled code is loaded (it changes how errors are placed and what an
// undefined value keeps), the running method, and the database preference
// that lets an element index on a plain variable pass without an error.
// Their owners (the compiled-code loader, the interpreter, the database
// open) set them; each starts neutral.
#pragma once

#include <cstdint>

namespace lang {

// False until compiled code is loaded.
bool CompiledCodeLoaded();
void SetCompiledCodeLoaded(bool loaded);

// The method the interpreter is running (0 = none).
int32_t RunningMethodRef();
void SetRunningMethodRef(int32_t methodRef);

// Set from the database's settings when it opens; false by default.
bool IndexedNameCompatibility();
void SetIndexedNameCompatibility(bool on);

// Puts every setting back to its neutral value (between tests).
void ResetRuntimeState();

}  // namespace lang
