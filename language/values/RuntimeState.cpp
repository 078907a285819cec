// The run-time settings consulted by the value and error code.
#include "language/values/RuntimeState.h"

namespace lang {
namespace {

detail::RuntimeSettings& Settings() { return detail::gRuntimeSettings; }

}  // namespace

// Loading or unloading compiled code changes what runs: the epoch moves.
void SetCompiledCodeLoaded(bool loaded) {
    Settings().compiledCodeLoaded = loaded;
    NoteCodeMayChange();
}
bool IndexedNameCompatibility() { return Settings().indexedNameCompatibility; }
void SetIndexedNameCompatibility(bool on) { Settings().indexedNameCompatibility = on; }
// The epoch goes on growing: what was kept before the reset is never taken for checked.
void ResetRuntimeState() {
    const uint64_t changes = Settings().codeChanges;
    Settings() = detail::RuntimeSettings{};
    Settings().codeChanges = changes + 1;
}

}  // namespace lang
