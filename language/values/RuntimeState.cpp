// The run-time settings consulted by the value and error code.
#include "language/values/RuntimeState.h"

namespace lang {
namespace {

struct RuntimeSettings {
    bool compiledCodeLoaded = false;
    int32_t runningMethod = 0;
    bool indexedNameCompatibility = false;
};

RuntimeSettings& Settings() {
    static RuntimeSettings settings;
    return settings;
}

}  // namespace

bool CompiledCodeLoaded() { return Settings().compiledCodeLoaded; }
void SetCompiledCodeLoaded(bool loaded) { Settings().compiledCodeLoaded = loaded; }
int32_t RunningMethodRef() { return Settings().runningMethod; }
void SetRunningMethodRef(int32_t methodRef) { Settings().runningMethod = methodRef; }
bool IndexedNameCompatibility() { return Settings().indexedNameCompatibility; }
void SetIndexedNameCompatibility(bool on) { Settings().indexedNameCompatibility = on; }
void ResetRuntimeState() { Settings() = RuntimeSettings{}; }

}  // namespace lang
