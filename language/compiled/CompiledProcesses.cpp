// The compiled runtime's registration points (see CompiledProcesses.h).
#include "language/compiled/CompiledProcesses.h"

#include "language/compiled/CompiledRuntime.h"

namespace compiled {

bool CompiledCodeRunning() { return CodeLoaded(); }

void SendCompiledRequest(int32_t selector) {
    if (CodeLoaded() && selector >= INT16_MIN && selector <= INT16_MAX) CallCompiled(int16_t(selector));
}

void CompiledProcessStarted() {
    if (CodeLoaded() && ProcessBlockOf(0) == 0) CallCompiled(kSelNewProcess);
}

void CompiledProcessEnded() {
    if (CodeLoaded() && ProcessBlockOf(0) != 0) CallCompiled(kSelEndProcess);
}

}  // namespace compiled
