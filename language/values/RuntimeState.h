// The few run-time settings the value and error code consults: whether
// compiled code is loaded (it changes how errors are placed and what an
// undefined value keeps), the running method, and the database preference
// that lets an element index on a plain variable pass without an error.
// Their owners (the compiled-code loader, the interpreter, the database
// open) set them; each starts neutral.
#pragma once

#include <cstdint>

#include "platform/fiber/Fiber.h"

namespace lang {

namespace detail {
struct RuntimeSettings {
    bool compiledCodeLoaded = false;
    int32_t runningMethod = 0;
    bool indexedNameCompatibility = false;
    uint64_t codeChanges = 0;
};
// Inline, as the interpreter reads the first two at every line.
inline RuntimeSettings gRuntimeSettings;
}  // namespace detail

// False until compiled code is loaded.
inline bool CompiledCodeLoaded() { return detail::gRuntimeSettings.compiledCodeLoaded; }
void SetCompiledCodeLoaded(bool loaded);

// The method the interpreter is running (0 = none).
inline int32_t RunningMethodRef() { return detail::gRuntimeSettings.runningMethod; }
inline void SetRunningMethodRef(int32_t methodRef) { detail::gRuntimeSettings.runningMethod = methodRef; }

// Set from the database's settings when it opens; false by default.
bool IndexedNameCompatibility();
void SetIndexedNameCompatibility(bool on);

// The code epoch. The interpreter keeps what it read of a method's tokens
// (their decoded form, the method a call names, its line list), and tokens
// and line lists change only while something else than the interpreter's
// decoded lines runs: a command, code run from its tokens, a caller from
// outside, another fiber. Each of those moves the epoch (a fiber switch
// moves it by itself), so what was checked at the epoch that still holds
// needs no second look. It only ever grows.
inline void NoteCodeMayChange() { ++detail::gRuntimeSettings.codeChanges; }
inline uint64_t CodeEpoch() { return detail::gRuntimeSettings.codeChanges + fiber::SwitchCount(); }

// Puts every setting back to its neutral value (between tests).
void ResetRuntimeState();

}  // namespace lang
